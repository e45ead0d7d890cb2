/*
 * Builds the System Init tab from check boxes, line edits, a radio-button group and two arrow
 * buttons, and registers most of them in m_controls under their field name. Operator edits go
 * straight to the model through editChecked, editText, editIndex and spinLoggingDays. The model's
 * fieldChanged signal then drives refresh, which redraws one control from the model's value,
 * enabling and invalid mark. m_updating is set while refresh runs, so that toggles caused by
 * redrawing are not sent back to the model as edits.
 */
#include "app/SystemInitPageWidget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

SystemInitPageWidget::SystemInitPageWidget(SystemInitPage* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    auto* box = new QVBoxLayout(this);
    // Creates a check box named after its field, registers it for refresh and puts it into the
    // given layout; toggles that happen while refresh is running are dropped.
    auto check = [this](const QString& name, const QString& caption, QLayout* into) {
        auto* c = new QCheckBox(caption, this);
        c->setObjectName(name);
        connect(c, &QCheckBox::toggled, this, [this, name](bool on) {
            if (!m_updating)
                m_model->editChecked(name, on);
        });
        m_controls.insert(name, c);
        into->addWidget(c);
        return c;
    };
    // No m_updating guard is needed here: textEdited fires only when the operator types, never on
    // the setText that refresh uses.
    auto edit = [this](const QString& name, QLayout* into) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        connect(e, &QLineEdit::textEdited, this,
                [this, name](const QString& t) { m_model->editText(name, t); });
        m_controls.insert(name, e);
        into->addWidget(e);
        return e;
    };

    check(QStringLiteral("chkConventional"),
          QStringLiteral("Is this a Conventional system using radio, modem, or direct connect?"), box);
    auto* proto = new QGroupBox(QStringLiteral("Communication Protocol Type"), this);
    proto->setObjectName(QStringLiteral("gbxComProtocol"));
    // The group box is registered only so that refresh can enable or disable it as a whole; it
    // carries no value of its own.
    m_controls.insert(proto->objectName(), proto);
    auto* protoBox = new QHBoxLayout(proto);
    check(QStringLiteral("chkSSP"), QStringLiteral("SSP"), protoBox);
    check(QStringLiteral("chkModbus"), QStringLiteral("Modbus"), protoBox);
    check(QStringLiteral("chkPelor"), QStringLiteral("CellNode/IridiumNode"), protoBox);
    box->addWidget(proto);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("System name:"), this));
    edit(QStringLiteral("edtSysName"), nameRow);
    box->addLayout(nameRow);

    auto* sat = new QGroupBox(QStringLiteral("Satellite Type"), this);
    sat->setObjectName(QStringLiteral("rgrpSatellite"));
    m_controls.insert(sat->objectName(), sat);
    auto* satBox = new QVBoxLayout(sat);
    // Each button's id is its item index, so the clicked id is passed to the model as the
    // satellite index unchanged. The radio buttons themselves are not in m_controls; refresh finds
    // them by their "rgrpSatellite_<index>" names.
    auto* group = new QButtonGroup(sat);
    const QStringList items = SystemInitPage::satelliteItems();
    for (int i = 0; i < items.size(); ++i) {
        auto* r = new QRadioButton(items[i], sat);
        r->setObjectName(QStringLiteral("rgrpSatellite_%1").arg(i));
        group->addButton(r, i);
        satBox->addWidget(r);
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        if (!m_updating)
            m_model->editIndex(QStringLiteral("rgrpSatellite"), id);
    });
    box->addWidget(sat);
    check(QStringLiteral("chkMux"),
          QStringLiteral("Will you be using DDRGS hardware to receive NESDIS messages?"), box);
    check(QStringLiteral("chkDDS"), QStringLiteral("Will you be using QV DDS to receive NESDIS data?"),
          box);

    auto* nv = new QHBoxLayout;
    check(QStringLiteral("chkUseNoValue"), QStringLiteral("Use a No Value Indicator:"), nv);
    edit(QStringLiteral("edtNoValue"), nv);
    check(QStringLiteral("chkAllNoValue"), QStringLiteral("Forward No Value Indicator:"), nv);
    box->addLayout(nv);

    auto* log = new QHBoxLayout;
    check(QStringLiteral("chkSystemLog"), QStringLiteral("Enable System Logging:"), log);
    log->addWidget(new QLabel(QStringLiteral("Keep system logs for:"), this));
    edit(QStringLiteral("edtLoggingDays"), log);
    // The arrow buttons are not registered, so refresh never enables or disables them, even on a
    // read-only page.
    auto* up = new QToolButton(this);
    up->setObjectName(QStringLiteral("sbtnLoggingDays_up"));
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(this);
    down->setObjectName(QStringLiteral("sbtnLoggingDays_down"));
    down->setArrowType(Qt::DownArrow);
    connect(up, &QToolButton::clicked, this, [this] { m_model->spinLoggingDays(true); });
    connect(down, &QToolButton::clicked, this, [this] { m_model->spinLoggingDays(false); });
    log->addWidget(up);
    log->addWidget(down);
    log->addWidget(new QLabel(QStringLiteral("day(s)"), this));
    box->addLayout(log);
    box->addStretch();

    // The connection is made before refreshAll, so no change the model reports after construction
    // is missed.
    connect(m_model, &PageModel::fieldChanged, this, &SystemInitPageWidget::refresh);
    refreshAll();
}

void SystemInitPageWidget::refreshAll() {
    // Names that have no registered control are skipped inside refresh.
    for (const QString& n : m_model->fieldNames())
        refresh(n);
}

void SystemInitPageWidget::refresh(const QString& name) {
    QWidget* w = m_controls.value(name);
    if (!w)
        return;
    m_updating = true;
    const bool readOnly = m_model->context().readOnly;
    // A read-only context disables every registered control, whatever the model says about that
    // field's enabling.
    w->setEnabled(m_model->isEnabled(name) && !readOnly);
    if (auto* c = qobject_cast<QCheckBox*>(w))
        c->setChecked(m_model->checked(name));
    else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // Comparing first keeps the caret where it is when the model echoes back the text being
        // typed, because setText moves the caret.
        if (e->text() != m_model->text(name))
            e->setText(m_model->text(name));
        e->setStyleSheet(m_model->isInvalid(name) ? QStringLiteral("background: #ffc0c0")
                                                  : QString());
    } else if (name == u"rgrpSatellite") {
        const int i = m_model->currentIndex(name);
        if (auto* r = w->findChild<QRadioButton*>(QStringLiteral("rgrpSatellite_%1").arg(i)))
            r->setChecked(true);
    }
    m_updating = false;
}

} // namespace qv
