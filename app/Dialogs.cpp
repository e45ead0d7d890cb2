/*
 * Builds the exit confirmation and About dialogs and implements the operator seam with modal
 * message boxes. The exit dialog shows one of two texts, depending on whether the caller is
 * privileged, and rejects itself when its single-shot timer fires. confirmExit turns the dialog's
 * result into a yes only for privileged callers. question maps the box's buttons onto Answer, and
 * connectDialog hands back an empty choice unless the connect dialog is accepted. Errors,
 * information and questions are also written to the Qt log before their box appears.
 */
#include "app/Dialogs.h"

#include "explorer/Messages.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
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
    // Privileged callers see the question with OK and Cancel; others see only the notice and a
    // centred OK.
    m_question->setVisible(privileged);
    m_notice->setVisible(!privileged);
    m_cancel->setVisible(privileged);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The timer is a child of the dialog and ends with it; its time-out calls reject, which gives
    // the same result as Cancel.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(timeoutMs);
    connect(m_timer, &QTimer::timeout, this, &QDialog::reject);
    m_timer->start();
    // adjustSize fixes the final size first, so rect().center() is right for the move. Without a
    // primary screen the dialog keeps the position the window system gives it.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        adjustSize();
        move(s->availableGeometry().center() - rect().center());
    }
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
    // Escape or the close box returns neither Yes nor No. That counts as Cancel when Cancel was
    // offered, and as No otherwise.
    if (r == QMessageBox::Yes)
        return Answer::Yes;
    if (r == QMessageBox::No)
        return Answer::No;
    return withCancel ? Answer::Cancel : Answer::No;
}

bool WidgetOperatorUi::confirmExit(bool privileged, int timeoutMs) {
    ExitConfirmDialog d(privileged, timeoutMs);
    // A non-privileged caller gets false even after OK, so only a privileged caller can confirm
    // the exit.
    return d.exec() == QDialog::Accepted && privileged;
}

ConnectChoice WidgetOperatorUi::connectDialog() {
    ConnectDialog d(m_parent);
    // Any result but Accepted yields a default-constructed choice.
    if (d.exec() != QDialog::Accepted)
        return ConnectChoice{};
    return d.choice();
}

} // namespace qv
