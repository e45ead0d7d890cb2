/*
 * Modal yes/no dialog whose "do not ask again" box writes back into a bool owned by the caller.
 * The flag is held by reference, so the caller's bool must outlive the dialog; ask() keeps the
 * dialog on its own stack to satisfy this. The box starts ticked when the flag is false.
 */
#include "app/AskDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

AskDialog::AskDialog(bool& askAgain, QWidget* parent) : QDialog(parent), m_flag(askAgain) {
    setObjectName(QStringLiteral("frmAsk"));
    auto* layout = new QVBoxLayout(this);
    m_memo = new QLabel(this);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setWordWrap(true);
    layout->addWidget(m_memo);
    m_check = new QCheckBox(QStringLiteral("&Do not ask me this question again."), this);
    m_check->setObjectName(QStringLiteral("chkAsk"));
    m_check->setChecked(!askAgain);
    layout->addWidget(m_check);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_cancel = buttons->button(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void AskDialog::setText(const QString& text) { m_memo->setText(text); }

// Every way of closing (OK, Cancel, Escape, the title-bar close) passes through done, so the flag
// is stored whatever the result. Example: askAgain true shows the box unticked; ticking it and
// pressing Cancel sets askAgain to false.
void AskDialog::done(int result) {
    m_flag = !m_check->isChecked();
    QDialog::done(result);
}

// Returns true only on OK; askAgain is updated in either case.
bool AskDialog::ask(const QString& caption, const QString& text, bool& askAgain, QWidget* parent) {
    AskDialog d(askAgain, parent);
    d.setWindowTitle(caption);
    d.setText(text);
    return d.exec() == QDialog::Accepted;
}

} // namespace qv
