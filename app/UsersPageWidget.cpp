/*
 * Shows one user of UsersPageModel as a form with name, password, confirmation, description,
 * system access level and a group of per-area levels. The line edits are not copied into the model
 * as they change; typing only marks the model changed. takeEdits copies all four texts in before a
 * save or a level change. load writes the model into the controls with m_updating set, so the
 * combo box changes it causes are not treated as edits. save returns the model's verdict and
 * colours the field the model reports as bad.
 */
#include "app/UsersPageWidget.h"

#include "explorer/AccessRights.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qv {

namespace {
// Returns the names of levels 0 to 3 in order, so a combo box index equals the level number. The
// area boxes take only the first three, which keeps an area level in 0..2.
QStringList LevelNames() {
    return {AccessLevelName(0), AccessLevelName(1), AccessLevelName(2), AccessLevelName(3)};
}
} // namespace

UsersPageWidget::UsersPageWidget(UsersPageModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    auto* box = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto edit = [this](const QString& name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        // textEdited fires only on typing, so the setText calls in load never mark the model
        // changed.
        connect(e, &QLineEdit::textEdited, this, [this] { m_model.markChanged(); });
        return e;
    };
    m_user = edit(QStringLiteral("edtUser"));
    m_password = edit(QStringLiteral("edtUserPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_confirm = edit(QStringLiteral("edtConfirmPassword"));
    m_confirm->setEchoMode(QLineEdit::Password);
    m_description = edit(QStringLiteral("edtDescription"));
    m_level = new QComboBox(this);
    m_level->setObjectName(QStringLiteral("cbxSystemAccess"));
    m_level->addItems(LevelNames());
    form->addRow(QStringLiteral("User name:"), m_user);
    form->addRow(QStringLiteral("Password:"), m_password);
    form->addRow(QStringLiteral("Confirm password:"), m_confirm);
    form->addRow(QStringLiteral("Description:"), m_description);
    form->addRow(QStringLiteral("System access:"), m_level);
    box->addLayout(form);

    m_custom = new QGroupBox(QStringLiteral("Custom Access Options"), this);
    m_custom->setObjectName(QStringLiteral("gbxCustomAccess"));
    auto* cform = new QFormLayout(m_custom);
    const QStringList names = {QStringLiteral("cbxStationSetup"),    QStringLiteral("cbxSensorSetup"),
                               QStringLiteral("cbxComPortSetup"),    QStringLiteral("cbxPollGroupSetup"),
                               QStringLiteral("cbxDataStorageSetup"), QStringLiteral("cbxRtuServerSetup"),
                               QStringLiteral("cbxDecoderSetup"),    QStringLiteral("cbxMuxSetup"),
                               QStringLiteral("cbxDDSsetup"),        QStringLiteral("cbxSystemInitSetup")};
    const QStringList captions = {QStringLiteral("Stations:"),     QStringLiteral("Sensors:"),
                                  QStringLiteral("Com ports:"),    QStringLiteral("Poll groups:"),
                                  QStringLiteral("Data storage:"), QStringLiteral("RTU server:"),
                                  QStringLiteral("Decoder:"),      QStringLiteral("Mux:"),
                                  QStringLiteral("DDS:"),          QStringLiteral("System Init:")};
    // names and captions are parallel lists, and the loop index ties each box to m_model.areas[i].
    for (int i = 0; i < names.size(); ++i) {
        auto* c = new QComboBox(m_custom);
        c->setObjectName(names[i]);
        c->addItems(LevelNames().mid(0, 3));
        connect(c, &QComboBox::currentIndexChanged, this, [this, i](int idx) {
            if (m_updating)
                return;
            // If the model holds fewer areas, the choice is dropped but the page is still marked
            // changed.
            if (m_model.areas.size() > i)
                m_model.areas[i] = idx;
            m_model.markChanged();
        });
        cform->addRow(captions[i], c);
        m_areas << c;
    }
    box->addWidget(m_custom);
    box->addStretch();
    connect(m_level, &QComboBox::currentIndexChanged, this, [this](int idx) {
        if (m_updating)
            return;
        // What was typed so far stays: the reload shows the model's fields.
        takeEdits();
        // setLevel may change the areas and whether custom access is enabled, so load redraws
        // everything afterwards.
        m_model.setLevel(idx);
        load();
        m_model.markChanged();
    });
}

void UsersPageWidget::load() {
    m_updating = true;
    const bool ro = !m_model.editable();
    // Comparing first keeps the caret in place when the name has not changed.
    if (m_user->text() != m_model.userName)
        m_user->setText(m_model.userName);
    m_password->setText(m_model.password);
    m_confirm->setText(m_model.confirm);
    m_description->setText(m_model.description);
    // This runs under m_updating, so the level handler is not triggered again.
    m_level->setCurrentIndex(m_model.level);
    m_custom->setEnabled(m_model.customEnabled() && !ro);
    for (int i = 0; i < m_areas.size(); ++i)
        m_areas[i]->setCurrentIndex(m_model.areas.value(i, 0));
    for (QWidget* w : {static_cast<QWidget*>(m_user), static_cast<QWidget*>(m_password),
                       static_cast<QWidget*>(m_confirm), static_cast<QWidget*>(m_description),
                       static_cast<QWidget*>(m_level)})
        w->setEnabled(!ro);
    m_updating = false;
}

void UsersPageWidget::takeEdits() {
    m_model.userName = m_user->text();
    m_model.password = m_password->text();
    m_model.confirm = m_confirm->text();
    m_model.description = m_description->text();
}

void UsersPageWidget::showBad() {
    using F = UsersPageModel::Field;
    const QString red = QStringLiteral("background: #ffc0c0");
    // Only these three fields can be marked, and at most the one named by badField turns red.
    m_user->setStyleSheet(m_model.badField() == F::UserName ? red : QString());
    m_password->setStyleSheet(m_model.badField() == F::Password ? red : QString());
    m_confirm->setStyleSheet(m_model.badField() == F::Confirm ? red : QString());
}

bool UsersPageWidget::save() {
    // Edits are taken before the model saves, and the marks are redrawn afterwards so that they
    // reflect this attempt.
    takeEdits();
    const bool ok = m_model.save();
    showBad();
    return ok;
}

} // namespace qv
