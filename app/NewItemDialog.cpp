/*
 * Runs the name dialog for a caller's string. The dialog holds that string by reference and writes
 * it only in accept, so ask hands in a local copy and copies it back on OK, which leaves the
 * caller's text untouched on Cancel. showEvent builds the edit's tooltip from whatever label was
 * set before showing, and browse fills the edit from a file picker.
 */
#include "app/NewItemDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

NewItemDialog::NewItemDialog(QString& text, QWidget* parent) : QDialog(parent), m_text(text) {
    setObjectName(QStringLiteral("fmNewItem"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_label = new QLabel(QStringLiteral("Name:"), this);
    m_edit = new QLineEdit(text, this);
    m_edit->setObjectName(QStringLiteral("edtItem"));
    m_browse = new QPushButton(QStringLiteral("Browse..."), this);
    m_browse->setObjectName(QStringLiteral("btnBrowse"));
    m_browse->setVisible(false);
    row->addWidget(m_label);
    row->addWidget(m_edit, 1);
    row->addWidget(m_browse);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &NewItemDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_edit, &QLineEdit::returnPressed, this, &NewItemDialog::accept);
    connect(m_browse, &QPushButton::clicked, this, &NewItemDialog::browse);
}

void NewItemDialog::setLabel(const QString& label) { m_label->setText(label); }

void NewItemDialog::setBrowseVisible(bool visible) { m_browse->setVisible(visible); }

void NewItemDialog::showEvent(QShowEvent* event) {
    QString label = m_label->text();
    // The label is read at show time, so a setLabel after construction still counts; with "&Name:"
    // the ampersand is removed, chop drops the colon, and the tooltip reads "New Name".
    label.remove(QLatin1Char('&'));
    if (!label.isEmpty())
        label.chop(1);
    m_edit->setToolTip(QStringLiteral("New ") + label);
    QDialog::showEvent(event);
}

void NewItemDialog::accept() {
    m_text = m_edit->text();
    QDialog::accept();
}

void NewItemDialog::browse() {
    QString selected;
    // The picker opens in the folder of the edit's current text.
    const QString file = QFileDialog::getOpenFileName(
        this, QString(), QFileInfo(m_edit->text()).path(),
        QStringLiteral("LogBin2 Binary Files (*.dat *.DAT);;All files (*)"), &selected);
    if (file.isEmpty())
        return;
    QString name = file;
    // A picked file without a suffix gets ".DAT", so "/data/run" becomes "/data/run.DAT"; a
    // cancelled picker leaves the edit as it was.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".DAT");
    m_edit->setText(name);
}

bool NewItemDialog::ask(const QString& caption, const QString& label, QString& text, QWidget* parent,
                        bool browse) {
    QString value = text;
    NewItemDialog d(value, parent);
    d.setWindowTitle(caption);
    d.setLabel(label);
    d.setBrowseVisible(browse);
    if (d.exec() != QDialog::Accepted)
        return false;
    text = value;
    return true;
}

} // namespace qv
