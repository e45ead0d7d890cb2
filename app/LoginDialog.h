#pragma once
// "Database Login": the user name and the masked password.

#include <QDialog>

class QLineEdit;

namespace qv {

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoginDialog(const QString& user, QWidget* parent = nullptr);
    QString userName() const;
    QString password() const;
    QLineEdit* userEdit() const { return m_user; }
    QLineEdit* passwordEdit() const { return m_password; }

    // Shows the dialog; false when cancelled (both values then empty).
    static bool ask(QWidget* parent, QString& user, QString& password);

private:
    QLineEdit* m_user;
    QLineEdit* m_password;
};

} // namespace qv
