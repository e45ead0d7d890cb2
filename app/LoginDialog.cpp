/*
 * Builds the login dialog and its static ask helper. The constructor prefills the user name and,
 * when that name is not empty, puts the focus in the password edit. Enter in either edit accepts
 * the dialog like OK. ask copies the edits' text into the caller's strings on acceptance and
 * clears both strings on cancel, so no earlier password stays behind.
 */
#include "app/LoginDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

LoginDialog::LoginDialog(const QString& user, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LoginForm"));
    setWindowTitle(QStringLiteral("Database Login"));
    m_user = new QLineEdit(user, this);
    m_user->setObjectName(QStringLiteral("edtUserName"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("edtPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout;
    auto* userLabel = new QLabel(QStringLiteral("&User name:"), this);
    userLabel->setBuddy(m_user);
    auto* pwLabel = new QLabel(QStringLiteral("&Password:"), this);
    pwLabel->setBuddy(m_password);
    form->addRow(userLabel, m_user);
    form->addRow(pwLabel, m_password);
    auto* note = new QLabel(QStringLiteral("*** User Names and Passwords are case sensitive"), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Enter in either edit presses OK.
    connect(m_user, &QLineEdit::returnPressed, this, &QDialog::accept);
    connect(m_password, &QLineEdit::returnPressed, this, &QDialog::accept);
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(note);
    box->addWidget(buttons);
    if (!user.isEmpty())
        m_password->setFocus();
}

QString LoginDialog::userName() const { return m_user->text(); }
QString LoginDialog::password() const { return m_password->text(); }

bool LoginDialog::ask(QWidget* parent, QString& user, QString& password) {
    LoginDialog dlg(user, parent);
    // Any result but Accepted counts as a cancel, including Escape and the close box.
    if (dlg.exec() != QDialog::Accepted) {
        user.clear();
        password.clear();
        return false;
    }
    user = dlg.userName();
    password = dlg.password();
    return true;
}

} // namespace qv
