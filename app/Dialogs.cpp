#include "app/Dialogs.h"

#include "explorer/Messages.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

ExitConfirmDialog::ExitConfirmDialog(bool privileged, int timeoutMs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("TfrmExitConfirm"));
    setWindowTitle(QStringLiteral("Exit..."));
    setModal(true);
    auto* lay = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    m_question = new QLabel(msg::Text(msg::Id::ExitQuestion), this);
    m_notice = new QLabel(msg::Text(msg::Id::ExitNoPrivilege), this);
    texts->addWidget(m_question);
    texts->addWidget(m_notice);
    row->addLayout(texts, 1);
    lay->addLayout(row);
    auto* buttons = new QHBoxLayout;
    m_ok = new QPushButton(QStringLiteral("&OK"), this);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    if (!privileged)
        buttons->addStretch(); // the lone OK button sits in the middle
    lay->addLayout(buttons);
    m_question->setVisible(privileged);
    m_notice->setVisible(!privileged);
    m_cancel->setVisible(privileged);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(timeoutMs);
    connect(m_timer, &QTimer::timeout, this, &QDialog::reject);
    m_timer->start();
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        adjustSize();
        move(s->availableGeometry().center() - rect().center());
    }
}

ConnectDialog::ConnectDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TfrmConnect"));
    setWindowTitle(QStringLiteral("Connect..."));
    setModal(true);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(msg::Text(msg::Id::ConnectPrompt), this));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lbxSelect"));
    m_list->addItems({QStringLiteral("Start QV Setup on this machine"),
                      QStringLiteral("Connect to remote QV Setup"), QStringLiteral("Do Nothing")});
    m_list->setMaximumHeight(m_list->sizeHintForRow(0) * 3 + 2 * m_list->frameWidth() + 4);
    lay->addWidget(m_list);
    lay->addWidget(new QLabel(QStringLiteral("Remote computer (host or host:port):"), this));
    m_host = new QLineEdit(this);
    m_host->setObjectName(QStringLiteral("edtHost"));
    m_host->setPlaceholderText(QStringLiteral("hydro-server or hydro-server:47310"));
    lay->addWidget(m_host);
    auto* box = new QDialogButtonBox(this);
    m_ok = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("btnOk"));
    auto* cancel = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    m_ok->setDefault(true);
    lay->addWidget(box);
    connect(m_ok, &QPushButton::clicked, this, &ConnectDialog::onOk);
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_choice = ConnectChoice{};
        reject();
    });
    connect(m_list, &QListWidget::currentRowChanged, this, &ConnectDialog::onSelect);
    m_list->setCurrentRow(0);
    onSelect();
}

void ConnectDialog::onSelect() {
    m_host->setEnabled(m_list->currentRow() == 1);
    if (m_list->currentRow() == 1)
        m_host->setFocus();
}

void ConnectDialog::onOk() {
    const int row = m_list->currentRow();
    if (row < 0) {
        m_list->setStyleSheet(QStringLiteral("QListWidget { background: #ff8080; }"));
        return;
    }
    m_list->setStyleSheet(QString());
    QString host;
    if (row == 1) {
        host = m_host->text().trimmed();
        if (host.isEmpty()) {
            m_host->setFocus();
            return; // stays open, no message
        }
    }
    m_choice = ConnectChoice{row, host};
    accept();
}

QString AboutVersionText(const QString& version) {
    const QStringList parts = version.split(u'.');
    QString text = QStringLiteral("Version ") + version;
    if (parts.size() >= 4)
        text += QStringLiteral(" (Build ") + parts[3] + u')';
    return text;
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TfmAbout"));
    setWindowTitle(QStringLiteral("About QV Desktop"));
    auto* lay = new QHBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(64, 64));
    lay->addWidget(picture, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    auto* name = new QLabel(QStringLiteral("QV Desktop"), this);
    QFont f = name->font();
    f.setPointSize(f.pointSize() + 4);
    f.setBold(true);
    name->setFont(f);
    col->addWidget(name);
    auto* version = new QLabel(AboutVersionText(QStringLiteral(QV_VERSION)), this);
    version->setObjectName(QStringLiteral("lblVersion"));
    col->addWidget(version);
    col->addWidget(new QLabel(QStringLiteral("XXXX-XXXX"), this));
    col->addWidget(new QLabel(QStringLiteral("Configuration desktop of the Quorvane telemetry system"), this));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    col->addWidget(ok, 0, Qt::AlignRight);
    lay->addLayout(col);
}

void WidgetOperatorUi::error(const QString& text) {
    qWarning("%s", qPrintable(text));
    QMessageBox::critical(m_parent, QStringLiteral("QV Desktop"), text);
}

void WidgetOperatorUi::information(const QString& text) {
    qInfo("%s", qPrintable(text));
    QMessageBox::information(m_parent, QStringLiteral("QV Desktop"), text);
}

Answer WidgetOperatorUi::question(const QString& text, bool withCancel) {
    qInfo("%s", qPrintable(text));
    auto buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel)
        buttons |= QMessageBox::Cancel;
    const auto r = QMessageBox::question(m_parent, QStringLiteral("Confirm"), text, buttons);
    if (r == QMessageBox::Yes)
        return Answer::Yes;
    if (r == QMessageBox::No)
        return Answer::No;
    return withCancel ? Answer::Cancel : Answer::No;
}

bool WidgetOperatorUi::confirmExit(bool privileged, int timeoutMs) {
    ExitConfirmDialog d(privileged, timeoutMs);
    return d.exec() == QDialog::Accepted && privileged;
}

ConnectChoice WidgetOperatorUi::connectDialog() {
    ConnectDialog d(m_parent);
    if (d.exec() != QDialog::Accepted)
        return ConnectChoice{};
    return d.choice();
}

} // namespace qv
