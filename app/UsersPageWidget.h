#pragma once
// The Users page: one user's name, password, description and access level,
// bound to qv::UsersPageModel. Read-only pages never show passwords.

#include "explorer/Users.h"

#include <QWidget>

class QComboBox;
class QGroupBox;
class QLineEdit;

namespace qv {

class UsersPageWidget : public QWidget {
    Q_OBJECT
public:
    UsersPageWidget(UsersPageModel& model, QWidget* parent = nullptr);
    // Shows what the model holds (after open()).
    void load();
    // Takes the edits into the model and saves; false when refused.
    bool save();
    UsersPageModel& model() { return m_model; }

private:
    void takeEdits();
    void showBad();
    UsersPageModel& m_model;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLineEdit* m_confirm;
    QLineEdit* m_description;
    QComboBox* m_level;
    QGroupBox* m_custom;
    QList<QComboBox*> m_areas;
    bool m_updating = false;
};

} // namespace qv
