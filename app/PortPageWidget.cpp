/*
 * Lays out the COM port page on one inner page. A field of kind Group becomes a group box with its
 * own form. Every other field becomes a row in its group's form, or in the top form when it has no
 * group. The boxes are appended to the top form only after all fields are placed, so they sit
 * below every ungrouped row. The port-type button and the port and baud lists are bound here; the
 * other controls use the shared binding.
 */
#include "app/PortPageWidget.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>

namespace qv {

namespace {

constexpr CaptionEntry kCaptions[] = {
    {u"gbxProtocol", u"Protocol"},
    {u"gbxModem", u"Modem"},
    {u"gbxLOSRadio", u"LOS Radio"},
    {u"gbxVirtual", u"Virtual"},
    {u"gbxAdvanced", u"Advanced"},
    {u"gbxDSRDRGS", u"DSR DRGS"},
    {u"lblCOMType", u"Type:"},
    {u"btnComType", u"***"},
    {u"lbxCOMPort", u"Port:"},
    {u"lbxBaud", u"Baud Rate:"},
    {u"edtMaxParsers", u"Max Parsers:"},
    {u"chkNoWait", u"No Wait"},
    {u"cbxComProtocol", u"Protocol:"},
    {u"cbxMBTransmissionMode", u"MODBUS Mode:"},
    {u"cbxMBParity", u"Parity:"},
    {u"cbxProtocolRetries", u"Retries:"},
    {u"edtRXTimeout", u"Receive Timeout (s):"},
    {u"edtTXTimeout", u"Send Timeout (s):"},
    {u"edtReplyDelay", u"Reply Delay (s):"},
    {u"edtCharTimeout", u"Character Timeout (s):"},
    {u"edtMsgDelay", u"Message Delay (s):"},
    {u"chkSetClockAck", u"Acknowledge Clock Setting"},
    {u"cbxDialRetries", u"Dial Retries:"},
    {u"cbxRings", u"Rings:"},
    {u"edtTimeout", u"Dial Timeout (s):"},
    {u"chkTouchtone", u"Touch Tone"},
    {u"edtConnectTimeout", u"Connect Timeout (s):"},
    {u"edtBusyTimeout", u"Busy Timeout (s):"},
    {u"edtHangUp", u"Hang Up (s):"},
    {u"edtInitStr", u"Init String:"},
    {u"edtHangupStr", u"Hangup String:"},
    {u"chkSIMPin", u"Use SIM PIN"},
    {u"edtSIMPin", u"SIM PIN:"},
    {u"edtCarrier", u"Carrier (s):"},
    {u"edtCarrierOff", u"Carrier Off (s):"},
    {u"edtAutoTimeout", u"Auto Timeout (s):"},
    {u"edtConnectDelay", u"Connect Delay (s):"},
    {u"edtTXPort", u"Send IP Port:"},
    {u"edtRXPort", u"Receive IP Port:"},
    {u"cbxIPProtocol", u"IP Protocol:"},
    {u"chkSWHandshake", u"Software Handshake"},
    {u"chkHWHandshake", u"Hardware Handshake"},
    {u"chkAutoBaud", u"Auto Baud"},
    {u"cbxControlLine", u"Control Line:"},
    {u"edtMuxIPPort", u"IP Port:"},
};

} // namespace

PortPageWidget::PortPageWidget(PortPage* model, QWidget* parent)
    : PageWidget(model, kCaptions, parent), m_model(model) {
    setObjectName(QStringLiteral("tbsCOMPort"));
    build();
    refreshAll();
}

PortPageWidget::~PortPageWidget() = default;

void PortPageWidget::build() {
    const QList<QFormLayout*> forms = buildPages(1);
    QFormLayout* top = forms[0];
    QHash<QString, QFormLayout*> groupForms;
    QList<QGroupBox*> groups;
    for (const QString& name : m_model->fieldNames()) {
        const PageField& f = m_model->field(name);
        // A group's form exists only once its Group field has been met, so its members are
        // expected after it in field order.
        if (f.kind == FieldKind::Group) {
            auto* box = new QGroupBox(captionOf(name), top->parentWidget());
            box->setObjectName(name);
            groupForms.insert(name, new QFormLayout(box));
            groups.append(box);
            // Registered so that control() and the redraw by name reach the box as well.
            registerControl(name, box);
            continue;
        }
        QFormLayout* form = f.group.isEmpty() ? top : groupForms.value(f.group);
        QWidget* w = addControl(f, form->parentWidget());
        if (name == u"lbxCOMPort" || name == u"lbxBaud")
            w->setMaximumHeight(110);
        addRow(form, f, w);
    }
    for (QGroupBox* box : groups)
        top->addRow(box);
}

void PortPageWidget::bind(const PageField& f, QWidget* w) {
    const QString name = f.name;
    if (name == u"btnComType") {
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            b->setMaximumWidth(40);
            // The hold is set before the model's handler runs and released after, so any modal
            // loop the handler opens runs with the server's events held. When modalHold is unset,
            // both steps are skipped.
            connect(b, &QPushButton::clicked, this, [this] {
                if (modalHold)
                    modalHold(true);
                m_model->btnComTypeClick();
                if (modalHold)
                    modalHold(false);
            });
        }
        // Returns even when the cast fails, so btnComType never gets the shared binding.
        return;
    }
    if (auto* l = qobject_cast<QListWidget*>(w)) {
        // Choosing a port or a baud rate is an edit of the page.
        connect(l, &QListWidget::currentRowChanged, this, [this, name](int row) {
            // A redraw sets the current row too; that must not count as an edit.
            if (!updating())
                m_model->editIndex(name, row);
        });
        return;
    }
    PageWidget::bind(f, w);
}

} // namespace qv
