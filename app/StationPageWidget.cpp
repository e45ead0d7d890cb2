/*
 * Builds the station page over three inner pages. In field order, placement moves to the second
 * page at cbxStationStatus and to the third at valedtSTReportTime. Group boxes collect their
 * members wherever those appear, and after the loop every box is appended to the first inner page,
 * below its ungrouped rows. Beyond the shared binding, the page binds the logging ID combo box,
 * the password echo and the sensor order buttons. It also gives the logging order group a context
 * menu, run with the server's events held and the model's logging-order context set.
 */
#include "app/StationPageWidget.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QPushButton>

namespace qv {

namespace {

// Captions of the controls and groups.
constexpr CaptionEntry kCaptions[] = {
    {u"gbxLoggingOrder", u"Logging Order"},
    {u"gbxPrimary", u"Primary"},
    {u"gbxSecondary", u"Secondary"},
    {u"gbxModemConnection", u"Modem Connection"},
    {u"gbxLogin", u"Login"},
    {u"gbxStationMODBUS", u"MODBUS"},
    {u"gbxEDACSRDI", u"EDACS RDI"},
    {u"edtStation", u"Station:"},
    {u"cbxSiteType", u"Site Type:"},
    {u"chkStationEnable", u"Enabled:"},
    {u"edtUnitId", u"Unit ID:"},
    {u"edtSatID", u"Satellite ID:"},
    {u"edtIPAdd", u"IP Address:"},
    {u"edtIMEIID", u"IMEI:"},
    {u"edtSMSId", u"SMS:"},
    {u"edtLogfile", u"Log File:"},
    {u"cbxPollType", u"Poll Type:"},
    {u"chkConcentrator", u"Concentrator:"},
    {u"edtHours", u"Hours Ahead:"},
    {u"cbxPrimaryPort", u"Port:"},
    {u"edtPrimaryRadio", u"Radio Path:"},
    {u"edtPrimaryRXTimeout", u"Receive Timeout:"},
    {u"edtPrimaryTXTimeout", u"Send Timeout:"},
    {u"cbxSecondaryPort", u"Port:"},
    {u"edtSecondaryRadio", u"Radio Path:"},
    {u"edtSecondaryRXTimeout", u"Receive Timeout:"},
    {u"edtSecondaryTXTimeout", u"Send Timeout:"},
    {u"edtPrimaryPhone", u"Primary Phone:"},
    {u"edtSecondaryPhone", u"Secondary Phone:"},
    {u"edtStationInitStr", u"Init String:"},
    {u"edtStationHangupStr", u"Hangup String:"},
    {u"chkLogreqd", u"Login Req'd"},
    {u"chkAutoProtocol", u"Auto Protocol:"},
    {u"edtUserName", u"User Name:"},
    {u"edtPassword", u"Password:"},
    {u"edtMBDeviceID", u"Device ID:"},
    {u"chkMBConsecRegister", u"Consecutive Registers:"},
    {u"edtStnMBBaseRegister", u"Base Register:"},
    {u"cbxStnMBRegisterType", u"Register Type:"},
    {u"edtStnMBRegisterCount", u"Register Count:"},
    {u"cbxMSGParityType", u"Message Parity:"},
    {u"valedtLastPoll", u"Last Poll:"},
    {u"valedtRDIBaseTime", u"Base Time:"},
    {u"valedtRDIInterval", u"Interval:"},
    {u"valedtDwell", u"Dwell:"},
    {u"cbxLoggingOrder", u"Logging ID:"},
    {u"lbxSensors", u"Sensors:"},
    {u"BitBtnRefreshSensors", u"Refresh Sensor list"},
    {u"BitBtnSensorUp", u"Up"},
    {u"BitBtnSensorDown", u"Down"},
    {u"BitBtnDeleteSensor", u"Delete Sensor"},
    {u"cbxStationStatus", u"Status:"},
    {u"edtSiteCode", u"Site Code:"},
    {u"edtComment", u"Comment:"},
    {u"edtSHEFID", u"SHEF ID:"},
    {u"edtUSGSID", u"USGS ID:"},
    {u"edtLongName", u"Long Name:"},
    {u"edtPictureFilename", u"Picture File:"},
    {u"lblLastUpdate", u"Last Update:"},
    {u"valedtInstallationDate", u"Installation Date:"},
    {u"edtWeightingFactor", u"Weighting Factor:"},
    {u"edtLatitudeDeg", u"Latitude:"},
    {u"edtLongitudeDeg", u"Longitude:"},
    {u"edtElevation", u"Elevation:"},
    {u"edtRiverMile", u"River Mile:"},
    {u"edtAgency", u"Agency:"},
    {u"edtBasin", u"Basin:"},
    {u"edtCounty", u"County:"},
    {u"edtDistrict", u"District:"},
    {u"edtCity", u"City:"},
    {u"edtState", u"State:"},
    {u"edtCountry", u"Country:"},
    {u"edtReservoir", u"Reservoir:"},
    {u"valedtSTReportTime", u"Reporting Time:"},
    {u"valedtSTReportInterval", u"Reporting Interval:"},
    {u"edtSTChannel", u"Self-Timed Channel:"},
    {u"edtRRChannel", u"Random Channel:"},
    {u"edtGMTOffset", u"GMT Offset:"},
    {u"cbxTimeZone", u"Time Zone:"},
    {u"edtStationCoeff1", u"Coefficient 1:"},
    {u"edtStationCoeff2", u"Coefficient 2:"},
    {u"edtStationCoeff3", u"Coefficient 3:"},
    {u"edtStationGPNumber1", u"GP Number 1:"},
    {u"edtStationGPNumber2", u"GP Number 2:"},
    {u"edtStationAltCharID1", u"Alt Char ID 1:"},
    {u"edtStationAltCharID2", u"Alt Char ID 2:"},
    {u"edtStationGPString1", u"GP String 1:"},
    {u"edtStationGPString2", u"GP String 2:"},
};

} // namespace

StationPageWidget* createStationPage(StationPage* model, QWidget* parent) {
    return new StationPageWidget(model, parent);
}

StationPageWidget::StationPageWidget(StationPage* model, QWidget* parent)
    : PageWidget(model, kCaptions, parent), m_model(model) {
    setObjectName(QStringLiteral("tbsStation"));
    build();
    refreshAll();
}

StationPageWidget::~StationPageWidget() = default;

// Only the last poll and installation date edits take a date-time; every other validated edit
// takes a duration.
ValidatedEdit::Kind StationPageWidget::validatedKind(const QString& name) const {
    if (name == u"valedtLastPoll" || name == u"valedtInstallationDate")
        return ValidatedEdit::Kind::DateTime;
    return ValidatedEdit::Kind::Duration;
}

void StationPageWidget::build() {
    const QList<QFormLayout*> forms = buildPages(3);

    QHash<QString, QFormLayout*> groupForms;
    QList<QGroupBox*> groups;
    int page = 0;
    for (const QString& name : m_model->fieldNames()) {
        const PageField& f = m_model->field(name);
        if (name == u"cbxStationStatus")
            page = 1;
        else if (name == u"valedtSTReportTime")
            page = 2;
        if (f.kind == FieldKind::Group) {
            // Boxes are parented to the first page because that is where every box ends up,
            // whatever the page index is when its field appears.
            auto* box = new QGroupBox(captionOf(name), forms[0]->parentWidget());
            box->setObjectName(name);
            groupForms.insert(name, new QFormLayout(box));
            groups.append(box);
            registerControl(name, box);
            continue;
        }
        // Grouped fields go into their box whatever the current page, so a grouped field after
        // cbxStationStatus still shows on the first page.
        QFormLayout* form = f.group.isEmpty() ? forms[page] : groupForms.value(f.group);
        addRow(form, f, addControl(f, form->parentWidget()));
    }
    for (QGroupBox* box : groups)
        forms[0]->addRow(box);
    // Runs after the loop, once the group is registered; without that group there is no context
    // menu.
    if (auto* box = qobject_cast<QGroupBox*>(control(QStringLiteral("gbxLoggingOrder")))) {
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(box, &QWidget::customContextMenuRequested, this,
                &StationPageWidget::showLoggingMenu);
    }
}

void StationPageWidget::bind(const PageField& f, QWidget* w) {
    const QString name = f.name;
    if (name == u"cbxLoggingOrder") {
        if (auto* cb = qobject_cast<QComboBox*>(w)) {
            // activated fires only on the operator's choice, not when the index is set in code;
            // the updating() check adds the same guard for redraws.
            connect(cb, &QComboBox::activated, this, [this](int i) {
                if (!updating())
                    m_model->selectLoggingId(i);
            });
            // If cbxLoggingOrder is not a combo box, it falls through to the general handling
            // below.
            return;
        }
    }
    // No return here: the password edit still gets the shared binding, so its edits reach the
    // model.
    if (name == u"edtPassword") {
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setEchoMode(QLineEdit::Password);
    }
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        connect(b, &QPushButton::clicked, this, [this, name] {
            if (name == u"BitBtnRefreshSensors")
                m_model->RefreshSensors();
            else if (name == u"BitBtnSensorUp")
                m_model->MoveSensor(-1);
            else if (name == u"BitBtnSensorDown")
                m_model->MoveSensor(1);
            else if (name == u"BitBtnDeleteSensor")
                m_model->RemoveSensorFromOrder();
        });
        // Push buttons never get the shared binding.
        return;
    }
    PageWidget::bind(f, w);
}

void StationPageWidget::showLoggingMenu(const QPoint& pos) {
    QWidget* box = control(QStringLiteral("gbxLoggingOrder"));
    QMenu menu(this);
    QAction* add = menu.addAction(QStringLiteral("&New/Add"));
    QAction* del = menu.addAction(QStringLiteral("&Delete"));
    QAction* save = menu.addAction(QStringLiteral("&Save Changes"));
    // The flag stays set through the chosen command, so a Save chosen from this menu also runs in
    // the logging-order context.
    m_model->setLoggingOrderContext(true);
    if (modalHold)
        modalHold(true);
    // exec() blocks in a nested event loop and returns null when the menu is dismissed, so no
    // command runs.
    QAction* chosen = menu.exec(box->mapToGlobal(pos));
    // The held events run when the command is done (they may close the page).
    auto release = qScopeGuard([this] {
        if (modalHold)
            modalHold(false);
    });
    if (chosen == add)
        m_model->AddLoggingId();
    else if (chosen == del)
        m_model->DeleteLoggingId();
    else if (chosen == save)
        m_model->SaveItem();
    // Cleared on every path, whether or not a command was chosen.
    m_model->setLoggingOrderContext(false);
}

} // namespace qv
