/*
 * Builds the sensor page over three inner pages. In the model's field order, placement moves to
 * the second page at edtSensorUnits and to the third at edtSensorCoeff1. Group fields become boxes
 * placed right where they occur, and their members go into the box's form. pnlDecodeButtons
 * becomes a panel with Previous and Next scheme buttons. The three day edits get up and down
 * buttons beside them. Besides the shared binding, the page binds the save-decoding button and
 * focus entering the RTU name, and tracks application-wide focus so the model knows whether the
 * focus is inside the decoding groups.
 */
#include "app/SensorPageWidget.h"

#include <QApplication>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace qv {

namespace {

constexpr CaptionEntry kCaptions[] = {
    {u"edtSensor", u"Sensor:"},
    {u"edtRTUTagname", u"RTU Name:"},
    {u"chkSensorEnable", u"Enabled:"},
    {u"chkIsText", u"Store as Text:"},
    {u"edtEquation", u"Equation:"},
    {u"edtRawList", u"Raw List:"},
    {u"cbxRightDigits", u"Right Digits:"},
    {u"cbxLeftDigits", u"Left Digits:"},
    {u"valedtSensorRoundoff", u"Round Off:"},
    {u"valedtStoreInterval", u"Store Interval:"},
    {u"edtAlertID", u"ALERT ID:"},
    {u"cbxAlertType", u"ALERT Type:"},
    {u"gbxSensorModbus", u"MODBUS"},
    {u"edtMBBaseRegister", u"Register:"},
    {u"cbxMBRegisterType", u"Register Type:"},
    {u"cbxMBTagType", u"Tag Type:"},
    {u"cbxMBMSW", u"MSW:"},
    {u"lblMBRegisterRange", u"Range:"},
    {u"cbxSensorStatus", u"Status:"},
    {u"lblSDI", u""},
    {u"edtSDI", u"ID:"},
    {u"gbxDecodeSensor", u"Decoding"},
    {u"gbxDecodeRelative", u"Relative"},
    {u"cbxSensorSource", u"Source:"},
    {u"chkDecodeEnable", u"Enabled"},
    {u"cbxDecodeFormat", u"Format:"},
    {u"chkRelativeTime", u"Time"},
    {u"chkRelativePos", u"Position"},
    {u"chkAddBase", u"Data"},
    {u"edtBitSize", u"Bit Size:"},
    {u"edtByteSize", u"Size:"},
    {u"edtAmount", u"Amount:"},
    {u"edtSkipBlank", u"Skip Blank:"},
    {u"edtSkipComma", u"Skip Comma:"},
    {u"edtSkipLF", u"Skip Line Feed:"},
    {u"edtSkipPlus", u"Skip Plus:"},
    {u"edtBytePos", u"Position:"},
    {u"edtBitPos", u"Bit Position:"},
    {u"edtNext", u"Next:"},
    {u"edtBitNext", u"Bit Next:"},
    {u"edtBound1", u"Bound #1:"},
    {u"edtBound2", u"Bound #2:"},
    {u"edtBlockID", u"Block ID:"},
    {u"chkIgnoreCase", u"Ignore Case"},
    {u"valedtDecodeOffset", u"Offset:"},
    {u"valedtDecodeRoundoff", u"Round Off:"},
    {u"valedtDecodeInterval", u"Interval:"},
    {u"lblScheme", u"Scheme:"},
    {u"btnSaveDecoding", u"Save Decoding"},
    {u"edtSensorUnits", u"Units:"},
    {u"edtParmCode", u"Parameter Code:"},
    {u"edtSHEFPECode", u"SHEF PE Code:"},
    {u"edtModel", u"Model:"},
    {u"edtManufacturer", u"Manufacturer:"},
    {u"edtSensorDescription", u"Description:"},
    {u"edtReference1", u"Reference 1:"},
    {u"edtReference2", u"Reference 2:"},
    {u"cbxHighHigh", u"High High:"},
    {u"cbxHigh", u"High:"},
    {u"cbxLow", u"Low:"},
    {u"cbxLowLow", u"Low Low:"},
    {u"cbxText", u"Text:"},
    {u"cbxROC", u"Rate of Change:"},
    {u"cbxNoChange", u"No Change:"},
    {u"cbxStdDev", u"Std. Deviation:"},
    {u"cbxAverage", u"Average:"},
    {u"edtHighHighValue", u"High High Value:"},
    {u"edtHighValue", u"High Value:"},
    {u"edtLowValue", u"Low Value:"},
    {u"edtLowLowValue", u"Low Low Value:"},
    {u"edtROCValue", u"ROC Value:"},
    {u"edtDeadbandValue", u"Deadband:"},
    {u"edtStdDevValue", u"Std. Deviation Value:"},
    {u"edtAverageValue", u"Average Value:"},
    {u"edtTextValue", u"Text Value:"},
    {u"valedtROCInterval", u"ROC Interval:"},
    {u"valedtStdDevInterval", u"Std. Deviation Interval:"},
    {u"edtNoChangeInterval", u"No Change Interval (days):"},
    {u"valedtNoChangeInterval", u"No Change Interval (time):"},
    {u"edtAverageInterval", u"Average Interval (days):"},
    {u"valedtAverageInterval", u"Average Interval (time):"},
    {u"edtEnhancedAlarmInterval", u"Alarm Notification Interval (days):"},
    {u"valedtEnhancedAlarmInterval", u"Alarm Notification Interval (time):"},
    {u"edtSensorCoeff1", u"Coefficient 1:"},
    {u"edtSensorCoeff2", u"Coefficient 2:"},
    {u"edtSensorCoeff3", u"Coefficient 3:"},
    {u"edtSensorCoeff4", u"Coefficient 4:"},
    {u"edtSensorCoeff5", u"Coefficient 5:"},
    {u"edtSensorGPNumber1", u"GP Number 1:"},
    {u"edtSensorGPNumber2", u"GP Number 2:"},
    {u"edtShift", u"Shift:"},
    {u"edtOffset", u"Offset:"},
    {u"edtRejectLow", u"Reject Low:"},
    {u"edtRejectHigh", u"Reject High:"},
    {u"chkRejectLow", u"Use Reject Low"},
    {u"chkRejectHigh", u"Use Reject High"},
    {u"edtSensorAltCharID1", u"Alt Char ID 1:"},
    {u"edtSensorAltCharID2", u"Alt Char ID 2:"},
    {u"edtSensorGPString1", u"GP String 1:"},
    {u"edtSensorGPString2", u"GP String 2:"},
    {u"edtRatingTable", u"Rating Table:"},
    {u"edtDataExNum", u"Data Exchange Number:"},
    {u"edtMIKE11_1", u"MIKE 11 Label 1:"},
    {u"edtMIKE11_2", u"MIKE 11 Label 2:"},
};

// The day edits and the spin buttons beside them.
bool IsDayEdit(const QString& name) {
    // Only these three fields are laid out with their day spin buttons.
    return name == u"edtNoChangeInterval" || name == u"edtAverageInterval" ||
           name == u"edtEnhancedAlarmInterval";
}

} // namespace

// Builds the page for the main window; the caller places and owns it through `parent`.
SensorPageWidget* createSensorPage(SensorPage* model, QWidget* parent) {
    return new SensorPageWidget(model, parent);
}

SensorPageWidget::SensorPageWidget(SensorPage* model, QWidget* parent)
    : PageWidget(model, kCaptions, parent), m_model(model) {
    setObjectName(QStringLiteral("tbsSensor"));
    build();
    // focusChanged fires for focus moves in any window of the application; trackFocus() keeps only
    // those inside this page.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { trackFocus(now); });
    // Runs after build(), so every control already exists to be drawn.
    refreshAll();
}

SensorPageWidget::~SensorPageWidget() {
    // The controls give up the focus while the base class destroys them:
    // the focus tracking must not run on a page that is half gone.
    disconnect(qApp, nullptr, this, nullptr);
}

void SensorPageWidget::build() {
    const QList<QFormLayout*> forms = buildPages(3);

    QHash<QString, QFormLayout*> groupForms;
    // The page index carries over between fields: everything before edtSensorUnits goes to
    // forms[0], the inner page "Page 1".
    int page = 0;
    for (const QString& name : m_model->fieldNames()) {
        const PageField& f = m_model->field(name);
        if (name == u"edtSensorUnits")
            page = 1;
        else if (name == u"edtSensorCoeff1")
            page = 2;
        if (f.kind == FieldKind::Group) {
            // Each box is added to its page at once, so it appears at its own place in field
            // order, between the rows around it.
            auto* box = new QGroupBox(captionOf(name), forms[page]->parentWidget());
            box->setObjectName(name);
            groupForms.insert(name, new QFormLayout(box));
            registerControl(name, box);
            forms[page]->addRow(box);
            continue;
        }
        // A grouped field goes into its box's form, whatever the current page.
        QFormLayout* form = f.group.isEmpty() ? forms[page] : groupForms.value(f.group);
        if (name == u"pnlDecodeButtons") {
            auto* panel = new QWidget(form->parentWidget());
            panel->setObjectName(name);
            auto* row = new QHBoxLayout(panel);
            row->setContentsMargins(0, 0, 0, 0);
            auto* prev = new QPushButton(QStringLiteral("< Previous"), panel);
            auto* next = new QPushButton(QStringLiteral("Next >"), panel);
            prev->setObjectName(QStringLiteral("BitBtnPreviousDecode"));
            next->setObjectName(QStringLiteral("BitBtnNextDecode"));
            row->addWidget(prev);
            row->addWidget(next);
            // The panel is not made by addControl(), so its buttons are connected straight to the
            // model's scheme commands here.
            connect(prev, &QPushButton::clicked, m_model, &SensorPage::PreviousScheme);
            connect(next, &QPushButton::clicked, m_model, &SensorPage::NextScheme);
            // The panel and both buttons are registered under their object names so control()
            // finds them.
            registerControl(name, panel);
            registerControl(prev->objectName(), prev);
            registerControl(next->objectName(), next);
            // The empty caption lets the panel take the row without a label.
            form->addRow(QString(), panel);
            continue;
        }
        QWidget* w = addControl(f, form->parentWidget());
        if (IsDayEdit(name)) {
            // The edit with its day spin buttons.
            auto* holder = new QWidget(form->parentWidget());
            auto* row = new QHBoxLayout(holder);
            row->setContentsMargins(0, 0, 0, 0);
            // The control was created in the form's widget; it is moved into the holder so the
            // holder's row lays it out.
            w->setParent(holder);
            row->addWidget(w);
            // The "edt" prefix is replaced by "spnbtn": edtAverageInterval gives
            // spnbtnAverageIntervalUp and spnbtnAverageIntervalDown.
            const QString spin = QStringLiteral("spnbtn") + name.mid(3);
            // +1 makes the up-arrow button and -1 the down-arrow one; each steps the edit's field
            // by that many days.
            for (int delta : {1, -1}) {
                auto* b = new QToolButton(holder);
                b->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
                b->setObjectName(spin + (delta > 0 ? QStringLiteral("Up") : QStringLiteral("Down")));
                connect(b, &QToolButton::clicked, this, [this, name, delta] { m_model->StepDays(name, delta); });
                registerControl(b->objectName(), b);
                row->addWidget(b);
            }
            // The row holds the holder rather than the control, so the caption comes from
            // captionOf() instead of addRow().
            form->addRow(captionOf(name), holder);
        } else {
            addRow(form, f, w);
        }
    }
}

void SensorPageWidget::bind(const PageField& f, QWidget* w) {
    // Of the push buttons, only btnSaveDecoding is connected; no push button gets the shared
    // binding.
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        if (f.name == u"btnSaveDecoding")
            connect(b, &QPushButton::clicked, m_model, &SensorPage::SaveDecodingScheme);
        return;
    }
    PageWidget::bind(f, w);
    // The filter is installed after the shared binding, so the RTU name edit keeps its normal edit
    // forwarding.
    if (f.name == u"edtRTUTagname")
        w->installEventFilter(this);
}

bool SensorPageWidget::eventFilter(QObject* watched, QEvent* event) {
    // Focus entering the RTU name tells the model. The event then goes on to the base filter,
    // which handles Enter on check boxes, and its result is returned.
    if (event->type() == QEvent::FocusIn && watched->objectName() == u"edtRTUTagname") {
        m_model->RtuTagnameEnter();
    }
    return PageWidget::eventFilter(watched, event);
}

void SensorPageWidget::trackFocus(QWidget* now) {
    // Delete acts on the decoding scheme while the focus is in its group.
    QWidget* decode = control(QStringLiteral("gbxDecodeSensor"));
    QWidget* relative = control(QStringLiteral("gbxDecodeRelative"));
    // Focus leaving the application (null) or moving outside this page leaves the model's flag as
    // it was.
    if (!now || !isAncestorOf(now))
        return;
    // The flag is true when the focused widget lies inside either decoding group, and false
    // anywhere else on the page.
    m_model->setDecodingFocused((decode && decode->isAncestorOf(now)) ||
                                (relative && relative->isAncestorOf(now)));
}

} // namespace qv
