/*
 * Backs the station property page. buildFields registers each control under its widget name, with
 * its group box where it has one. LoadStationPage reads a station record (optionally overlaid by
 * the copied parameters), fills the port lists, the controls, the timeouts and the logging order,
 * and then runs the enable rules. The rules depend on the System Init choices, on the protocols
 * and port types of the chosen ports (read once per port into m_portCache), and on the site type.
 * SaveStationPage reads every control back into a copy of the record and checks names and
 * identifiers against the server's indexes. It then stores the record into the copy buffer or
 * passes it to writeStation, which writes the data stores, the server records, the general station
 * list and finally the tree node.
 */
#include "explorer/StationPage.h"

#include "explorer/DualListModel.h"
#include "explorer/ExplorerTree.h"
#include "explorer/PageText.h"
#include "explorer/ValidatedEdit.h"
#include "setup/IndexTables.h"
#include "setup/Params.h"
#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/Messages.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Field names.
#define QV_FIELD(id, text) const QString id = QStringLiteral(text)
// Each constant holds the object name of one control; the page model looks its fields up by these
// names.
QV_FIELD(kStation, "edtStation");
QV_FIELD(kSiteType, "cbxSiteType");
QV_FIELD(kEnable, "chkStationEnable");
QV_FIELD(kUnitId, "edtUnitId");
QV_FIELD(kSatId, "edtSatID");
QV_FIELD(kIpAdd, "edtIPAdd");
QV_FIELD(kImei, "edtIMEIID");
QV_FIELD(kSms, "edtSMSId");
QV_FIELD(kLogfile, "edtLogfile");
QV_FIELD(kPollType, "cbxPollType");
QV_FIELD(kConcentrator, "chkConcentrator");
QV_FIELD(kHours, "edtHours");
QV_FIELD(kPrimaryPort, "cbxPrimaryPort");
QV_FIELD(kSecondaryPort, "cbxSecondaryPort");
QV_FIELD(kPrimaryRadio, "edtPrimaryRadio");
QV_FIELD(kSecondaryRadio, "edtSecondaryRadio");
QV_FIELD(kPrimaryRx, "edtPrimaryRXTimeout");
QV_FIELD(kSecondaryRx, "edtSecondaryRXTimeout");
QV_FIELD(kPrimaryTx, "edtPrimaryTXTimeout");
QV_FIELD(kSecondaryTx, "edtSecondaryTXTimeout");
QV_FIELD(kPrimaryPhone, "edtPrimaryPhone");
QV_FIELD(kSecondaryPhone, "edtSecondaryPhone");
QV_FIELD(kInitStr, "edtStationInitStr");
QV_FIELD(kHangupStr, "edtStationHangupStr");
QV_FIELD(kLogReqd, "chkLogreqd");
QV_FIELD(kAutoProtocol, "chkAutoProtocol");
QV_FIELD(kUserName, "edtUserName");
QV_FIELD(kPassword, "edtPassword");
QV_FIELD(kMbDevice, "edtMBDeviceID");
QV_FIELD(kMbConsec, "chkMBConsecRegister");
QV_FIELD(kMbBase, "edtStnMBBaseRegister");
QV_FIELD(kMbType, "cbxStnMBRegisterType");
QV_FIELD(kMbCount, "edtStnMBRegisterCount");
QV_FIELD(kParity, "cbxMSGParityType");
QV_FIELD(kLastPoll, "valedtLastPoll");
QV_FIELD(kRdiBase, "valedtRDIBaseTime");
QV_FIELD(kRdiInterval, "valedtRDIInterval");
QV_FIELD(kDwell, "valedtDwell");
QV_FIELD(kStatus, "cbxStationStatus");
QV_FIELD(kSiteCode, "edtSiteCode");
QV_FIELD(kComment, "edtComment");
QV_FIELD(kShef, "edtSHEFID");
QV_FIELD(kUsgs, "edtUSGSID");
QV_FIELD(kLongName, "edtLongName");
QV_FIELD(kPicture, "edtPictureFilename");
QV_FIELD(kLastUpdate, "lblLastUpdate");
QV_FIELD(kInstall, "valedtInstallationDate");
QV_FIELD(kWeighting, "edtWeightingFactor");
QV_FIELD(kLatitude, "edtLatitudeDeg");
QV_FIELD(kLongitude, "edtLongitudeDeg");
QV_FIELD(kElevation, "edtElevation");
QV_FIELD(kRiverMile, "edtRiverMile");
QV_FIELD(kAgency, "edtAgency");
QV_FIELD(kBasin, "edtBasin");
QV_FIELD(kCounty, "edtCounty");
QV_FIELD(kDistrict, "edtDistrict");
QV_FIELD(kCity, "edtCity");
QV_FIELD(kState, "edtState");
QV_FIELD(kCountry, "edtCountry");
QV_FIELD(kReservoir, "edtReservoir");
QV_FIELD(kReportTime, "valedtSTReportTime");
QV_FIELD(kReportInterval, "valedtSTReportInterval");
QV_FIELD(kStChannel, "edtSTChannel");
QV_FIELD(kRrChannel, "edtRRChannel");
QV_FIELD(kGmtOffset, "edtGMTOffset");
QV_FIELD(kTimeZone, "cbxTimeZone");
QV_FIELD(kCoeff1, "edtStationCoeff1");
QV_FIELD(kCoeff2, "edtStationCoeff2");
QV_FIELD(kCoeff3, "edtStationCoeff3");
QV_FIELD(kGpNumber1, "edtStationGPNumber1");
QV_FIELD(kGpNumber2, "edtStationGPNumber2");
QV_FIELD(kAltId1, "edtStationAltCharID1");
QV_FIELD(kAltId2, "edtStationAltCharID2");
QV_FIELD(kGpString1, "edtStationGPString1");
QV_FIELD(kGpString2, "edtStationGPString2");
// Groups.
QV_FIELD(kGbxLogging, "gbxLoggingOrder");
// The group boxes. Fields added with a group name belong to that group, and isEffectivelyEnabled
// on the MODBUS group decides at save whether its register fields are read.
QV_FIELD(kGbxPrimary, "gbxPrimary");
QV_FIELD(kGbxSecondary, "gbxSecondary");
QV_FIELD(kGbxModem, "gbxModemConnection");
QV_FIELD(kGbxLogin, "gbxLogin");
QV_FIELD(kGbxModbus, "gbxStationMODBUS");
QV_FIELD(kGbxRdi, "gbxEDACSRDI");
// Logging order group.
QV_FIELD(kLoggingOrder, "cbxLoggingOrder");
QV_FIELD(kSensors, "lbxSensors");
QV_FIELD(kBtnRefresh, "BitBtnRefreshSensors");
QV_FIELD(kBtnUp, "BitBtnSensorUp");
QV_FIELD(kBtnDown, "BitBtnSensorDown");
QV_FIELD(kBtnDeleteSensor, "BitBtnDeleteSensor");
#undef QV_FIELD

// Entry 0 of both port lists, meaning no port is chosen; the checks below compare the shown port
// against "NONE" through KeyEquals.
const QString kNone = QStringLiteral("None");

// Protocol positions in "SSP,MODBUS,SMS,CELLNODE,IRIDIUMNODE".
constexpr int kProtoModbus = 2;
constexpr int kProtoSms = 3;
constexpr int kProtoCellNode = 4;
constexpr int kProtoIridiumNode = 5;
// Port type positions in "DIRECT,RADIO,MODEM,VIRTUAL,SMS MODEM,SOCKET".
constexpr int kModemType = 3;
constexpr int kVirtualType = 4;
// Site types by 0-based position in the list.
constexpr int kSite4700 = 0;
constexpr int kSite4710 = 1;
constexpr int kSiteKepra = 3;
constexpr int kSite4104 = 6;
constexpr int kSiteCellNode = 12;
constexpr int kSiteIridiumNode = 13;

// Zero is formatted by a DateTime ValidatedEdit, so an unset time reads as that edit shows zero;
// any other value goes through the %j format.
QString DateTimeOrNone(qint32 t) {
    if (t == 0)
        return ValidatedEdit(ValidatedEdit::Kind::DateTime).format(0);
    return FormatText("%j", {t});
}

QString Item(const QString& list, int n) {
    // ListItem answers the first field for n <= 1 and empty past the end;
    // an empty list has no fields at all.
    return list.isEmpty() ? QString() : ListItem(list, n);
}

// Counts the fields of a comma list by scanning one field at a time from the 1-based position pos.
// Example: "A,B" scans A and then B, so n = 2. "A,B," also stops after B, and its trailing comma
// adds an empty third item, so n = 3.
int ItemCount(const QString& list) {
    if (list.isEmpty())
        return 0;
    int n = 0;
    int pos = 1;
    while (pos <= list.size()) {
        QString field;
        const int before = pos;
        ScanText(list, pos, "%\",", {&field});
        ++n;
        if (pos <= before)
            break; // a line end or control character ends the list
    }
    if (list.endsWith(QLatin1Char(',')))
        ++n;
    return n;
}

// Gives the ports of a comma list, without empty and NONE entries, sorted without regard to case.
// A list that is itself NONE gives no ports.
QStringList SortedPortNames(const QString& list) {
    if (list.isEmpty() || KeyEquals(list, "NONE"))
        return {};
    QStringList names;
    const int n = ItemCount(list);
    for (int i = 1; i <= n; ++i) {
        const QString name = Item(list, i);
        if (!name.isEmpty() && !KeyEquals(name, "NONE"))
            names.append(name);
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

// Joins the items of a two-place list: the first place is kept empty when
// only the second is set, so that each value reads back into its own place.
QString TwoPlaceList(const QString& first, const QString& second) {
    if (second.isEmpty())
        return first.isEmpty() ? QString() : FormatText("%P", {first});
    // A leading comma goes before the second value, so Item(list, 1) reads back empty and
    // Item(list, 2) gives the value.
    if (first.isEmpty())
        return FormatText(",%p", {second});
    return FormatText("%P%P", {first, second});
}

// Gives every item of a comma list in order, empty items included; an empty list gives an empty
// result.
QStringList SplitList(const QString& list) {
    QStringList out;
    const int n = ItemCount(list);
    for (int i = 1; i <= n; ++i)
        out.append(Item(list, i));
    return out;
}

// A station name the page refuses: the separators of key paths and comma
// lists, and names that read back as something else.
bool NameUsable(const QString& name) {
    // A name with a dot is refused here, before CheckStationName applies its own rules.
    if (name.contains(QLatin1Char('.')))
        return false;
    return CheckStationName(name).ok();
}

} // namespace

// ---- Texts ----

QString StationPage::UnitBlankQuestion() {
    // These are the questions the save asks. Answering yes to one through askYesNo keeps a blank
    // identifier or a disabled station.
    return QStringLiteral("Unit ID is blank in a SSP conventional system. Ignore error?");
}
QString StationPage::DeviceBlankQuestion() {
    return QStringLiteral("MODBUS Devicee ID is blank in a MODBUS conventional system. Ignore error?");
}
QString StationPage::SmsBlankQuestion() {
    return QStringLiteral("Phone number is blank in a SMS. Ignore error?");
}
QString StationPage::ImeiBlankQuestion() {
    return QStringLiteral("IMEI number is blank in for Iridium. Ignore error?");
}
QString StationPage::SatelliteBlankQuestion() {
    return QStringLiteral("Satellite ID is blank in a satellite system. Ignore error?");
}
QString StationPage::NotEnabledQuestion() {
    return QStringLiteral("Station is not enabled. No polling or decoding will occur. Continue?");
}

// The order matters: the combo index + 1 is stored as SiteType, and the kSite constants above are
// positions in this list.
QStringList StationPage::SiteTypeItems() {
    return {QStringLiteral("4700"),     QStringLiteral("4710"),    QStringLiteral("6630"),
            QStringLiteral("Kepra"),    QStringLiteral("TESSARY"), QStringLiteral("6090"),
            QStringLiteral("4104"),     QStringLiteral("PC"),      QStringLiteral("Other"),
            QStringLiteral("Alert"),    QStringLiteral("2950"),    QStringLiteral("4850"),
            QStringLiteral("CELLNODE"), QStringLiteral("IRIDIUMNODE")};
}

// These are the items of the editable time zone combo; text typed there that is not in the list is
// still saved as it stands.
QStringList StationPage::TimeZoneItems() {
    return {QStringLiteral("GMT"),  QStringLiteral("UTC"),  QStringLiteral("EST"),
            QStringLiteral("EDT"),  QStringLiteral("CST"),  QStringLiteral("CDT"),
            QStringLiteral("MST"),  QStringLiteral("MDT"),  QStringLiteral("PST"),
            QStringLiteral("PDT"),  QStringLiteral("AKST"), QStringLiteral("AKDT"),
            QStringLiteral("HST")};
}

// ---- Construction ----

StationPage::StationPage(PageContext ctx, StationPageContext sctx, QObject* parent)
    : PageModel(std::move(ctx), parent), m_sctx(std::move(sctx)) {
    // The fields are registered before the default record is made; the controls stay unfilled
    // until LoadStationPage runs.
    buildFields();
    m_rec = DefaultStation(QString());
}

StationPage::~StationPage() = default;

// Registers every control with its kind and, for the controls inside a group box, the group's
// name. The groups themselves are registered before any field that names them.
void StationPage::buildFields() {
    auto edit = [&](const QString& n, const QString& g = QString()) {
        addField(n, FieldKind::Edit, g);
    };
    auto check = [&](const QString& n, const QString& g = QString()) {
        addField(n, FieldKind::Check, g);
    };
    auto combo = [&](const QString& n, const QStringList& items, const QString& g = QString()) {
        addField(n, FieldKind::Combo, g).items = items;
    };
    auto group = [&](const QString& n) { addField(n, FieldKind::Group); };

    group(kGbxLogging);
    group(kGbxPrimary);
    group(kGbxSecondary);
    group(kGbxModem);
    group(kGbxLogin);
    group(kGbxModbus);
    group(kGbxRdi);

    // Page 1.
    edit(kStation);
    combo(kSiteType, SiteTypeItems());
    check(kEnable);
    edit(kUnitId);
    edit(kSatId);
    edit(kIpAdd);
    edit(kImei);
    edit(kSms);
    edit(kLogfile);
    // The poll type and status combos take their items from index tables. The combo index is saved
    // as the value, so the table's order fixes the stored numbers.
    combo(kPollType, IndexTableItems(kPollTypeTable, 0));
    check(kConcentrator);
    edit(kHours);
    // The port combos start out holding only None; fillPortLists replaces their items on each
    // load.
    combo(kPrimaryPort, {kNone}, kGbxPrimary);
    edit(kPrimaryRadio, kGbxPrimary);
    edit(kPrimaryRx, kGbxPrimary);
    edit(kPrimaryTx, kGbxPrimary);
    combo(kSecondaryPort, {kNone}, kGbxSecondary);
    edit(kSecondaryRadio, kGbxSecondary);
    edit(kSecondaryRx, kGbxSecondary);
    edit(kSecondaryTx, kGbxSecondary);
    edit(kPrimaryPhone, kGbxModem);
    edit(kSecondaryPhone, kGbxModem);
    edit(kInitStr, kGbxModem);
    edit(kHangupStr, kGbxModem);
    check(kLogReqd, kGbxLogin);
    check(kAutoProtocol, kGbxLogin);
    edit(kUserName, kGbxLogin);
    edit(kPassword, kGbxLogin);
    edit(kMbDevice, kGbxModbus);
    check(kMbConsec, kGbxModbus);
    edit(kMbBase, kGbxModbus);
    // The register type and parity combos are saved as index + 1, so their first item is stored as
    // 1.
    combo(kMbType, IndexTableItems(kMbRegisterTypeTable, 1), kGbxModbus);
    edit(kMbCount, kGbxModbus);
    combo(kParity, IndexTableItems(kParityTable, 1));
    edit(kLastPoll);
    edit(kRdiBase, kGbxRdi);
    edit(kRdiInterval, kGbxRdi);
    edit(kDwell, kGbxRdi);
    // The logging ids and the sensor list of the selected id are filled by loadLoggingOrder.
    combo(kLoggingOrder, {}, kGbxLogging);
    addField(kSensors, FieldKind::List, kGbxLogging);
    addField(kBtnRefresh, FieldKind::Button, kGbxLogging);
    addField(kBtnUp, FieldKind::Button, kGbxLogging);
    addField(kBtnDown, FieldKind::Button, kGbxLogging);
    addField(kBtnDeleteSensor, FieldKind::Button, kGbxLogging);
    // Page 2.
    combo(kStatus, IndexTableItems(kStatusTable, 0));
    edit(kSiteCode);
    edit(kComment);
    edit(kShef);
    edit(kUsgs);
    edit(kLongName);
    edit(kPicture);
    addField(kLastUpdate, FieldKind::Label);
    edit(kInstall);
    edit(kWeighting);
    edit(kLatitude);
    edit(kLongitude);
    edit(kElevation);
    edit(kRiverMile);
    edit(kAgency);
    edit(kBasin);
    edit(kCounty);
    edit(kDistrict);
    edit(kCity);
    edit(kState);
    edit(kCountry);
    edit(kReservoir);
    // Page 3.
    edit(kReportTime);
    edit(kReportInterval);
    edit(kStChannel);
    edit(kRrChannel);
    edit(kGmtOffset);
    {
        // The time zone combo is editable, so a code outside TimeZoneItems can be typed in and is
        // kept.
        PageField& tz = addField(kTimeZone, FieldKind::Combo);
        tz.items = TimeZoneItems();
        tz.editableCombo = true;
    }
    edit(kCoeff1);
    edit(kCoeff2);
    edit(kCoeff3);
    edit(kGpNumber1);
    edit(kGpNumber2);
    edit(kAltId1);
    edit(kAltId2);
    edit(kGpString1);
    edit(kGpString2);
}

// ---- Ports ----

const StationPage::PortInfo& StationPage::portInfo(const QString& port) {
    // Keeps port settings under the upper-cased port name and reads each port once.
    // LoadStationPage clears the cache, so a port edited elsewhere is read again at the next load.
    // Without a server, DefaultComPort gives the values.
    const QString key = port.toUpper();
    auto it = m_portCache.constFind(key);
    if (it != m_portCache.constEnd())
        return *it;
    PortInfo info;
    TComSetup rec;
    if (m_ctx.server)
        ReadComSetup(*m_ctx.server, rec, port);
    else
        DefaultComPort(rec, port);
    info.type = rec.PortType;
    info.protocol = rec.ComProtocol;
    info.rxTimeoutMs = rec.RxTimeout;
    info.txTimeoutMs = rec.TxTimeout;
    return *m_portCache.insert(key, info);
}

QString StationPage::primaryPort() const { return currentText(kPrimaryPort); }
QString StationPage::secondaryPort() const { return currentText(kSecondaryPort); }

// No port is chosen when the combo text is empty or shows None.
bool StationPage::portSelected(const QString& port) const {
    return !port.isEmpty() && !KeyEquals(port, "NONE");
}

// The 0-based combo position, -1 with no selection; it is compared with the kSite constants.
int StationPage::siteTypeIndex() const { return currentIndex(kSiteType); }

// ---- Load ----

void StationPage::LoadStationPage(const QString& name, bool paste) {
    // While m_loading is set, SetupChanged ignores the control changes made by the fill.
    m_loading = true;
    m_portCache.clear();
    TStationSetup rec;
    if (m_ctx.server)
        ReadStationSetup(*m_ctx.server, rec, name);
    else
        DefaultStation(rec, name);
    if (paste && m_sctx.copy) {
        // The copy's parameters (empty ones before any copy); the station's
        // own structure and the fields the page does not edit stay. The
        // general setup is never pasted: the station and template lists
        // stay as the server holds them.
        const TStationSetup own = rec;
        rec = m_sctx.copy->station;
        rec.StationText = own.StationText;
        rec.SetupFileName = own.SetupFileName;
        rec.SensorList = own.SensorList;
        rec.QuickProtocol = own.QuickProtocol;
        rec.LastPoll = own.LastPoll;
        rec.TemplateName = own.TemplateName;
        rec.LastUpdate = own.LastUpdate;
        rec.DateModified = own.DateModified;
    }
    // The id is always the name that was asked for, even after a paste, so pasting parameters
    // never renames the station.
    rec.StationId = name;
    m_rec = rec;
    m_loadedName = name;
    // TemplateName has the form "kind:template"; only the part after the colon is kept, and
    // nothing is kept when it does not scan.
    m_templateName.clear();
    if (!rec.TemplateName.isEmpty()) {
        QString kind;
        QString templ;
        if (ScanText(rec.TemplateName, "%s:%p", {&kind, &templ}))
            m_templateName = templ;
    }

    resetMarks();
    fillPortLists(rec);
    // The ports shown now are remembered, so SetupChanged can tell which port's default timeouts
    // the edits show.
    m_shownPort[0] = primaryPort();
    m_shownPort[1] = secondaryPort();
    fillControls(rec);
    // The timeouts are filled after the port lists, because an empty timeout place falls back to
    // the chosen port's default.
    fillTimeouts(rec);
    // After a paste the logging order is not read again; the ids and sensors shown before stay.
    if (!paste)
        loadLoggingOrder();
    setCaption(QStringLiteral("Station - ") + name);
    m_loading = false;

    // The rules run after m_loading is cleared, and in the same order as applyRules. System Init
    // goes first because it calls ApplyPortRules, which fills m_protocols, and the site type rules
    // read that mask. byOperator is false here, so Auto Protocol is left as loaded.
    ApplySystemInitRules();
    ApplySiteTypeRules(false);
    applyCheckRules();
    // Loading ends unmodified; a paste counts as an edit.
    setModified(paste);
}

// Both combos get None, then the RTU ports, then the link ports, each group sorted on its own. A
// place that has no port in ComPortList selects None. A stored port found in neither list gets
// IndexOfName's answer for a missing name.
void StationPage::fillPortLists(const TStationSetup& rec) {
    QStringList ports{kNone};
    ports += SortedPortNames(m_sctx.rtuPorts);
    ports += SortedPortNames(m_sctx.linkPorts);
    const QString primary = Item(rec.ComPortList, 1);
    const QString secondary = Item(rec.ComPortList, 2);
    setItems(kPrimaryPort, ports, primary.isEmpty() ? 0 : IndexOfName(ports, primary));
    setItems(kSecondaryPort, ports, secondary.isEmpty() ? 0 : IndexOfName(ports, secondary));
}

// Copies each record field into its control. SiteType, MbRegisterType and MsgParity are stored
// from 1 and shown at value − 1, while PollType and Status are combo indexes as stored. Floats are
// shown with a fixed number of decimals, durations through %t, and times through DateTimeOrNone.
void StationPage::fillControls(const TStationSetup& r) {
    setText(kStation, r.StationId);
    setIndex(kSiteType, int(r.SiteType) - 1);
    setChecked(kEnable, r.Enabled);
    setText(kUnitId, r.UnitId.toUpper());
    setText(kSatId, r.SatelliteId);
    setText(kIpAdd, r.IpAddress);
    setText(kImei, r.ImeiId);
    setText(kSms, r.SmsId);
    setText(kLogfile, r.LogFileName);
    setIndex(kPollType, r.PollType);
    setChecked(kConcentrator, r.Concentrator);
    setText(kHours, FloatFieldText(r.HoursAhead, 1));
    // The radio paths and the phones are two-place lists: item 1 belongs to the primary port and
    // item 2 to the secondary.
    setText(kPrimaryRadio, Item(r.RadioPathList, 1).toUpper());
    setText(kSecondaryRadio, Item(r.RadioPathList, 2).toUpper());
    setText(kPrimaryPhone, Item(r.PhoneNumberList, 1).toUpper());
    setText(kSecondaryPhone, Item(r.PhoneNumberList, 2).toUpper());
    setText(kInitStr, r.ModemInitString);
    setText(kHangupStr, r.ModemHangupString);
    setChecked(kLogReqd, r.LoginReqd);
    setChecked(kAutoProtocol, r.AutoProtocol);
    setText(kUserName, r.UserName);
    setText(kPassword, r.Password);
    setText(kMbDevice, r.MbDeviceId);
    setChecked(kMbConsec, r.MbConsecRegister);
    setText(kMbBase, QString::number(r.MbBaseRegister));
    setIndex(kMbType, int(r.MbRegisterType) - 1);
    setText(kMbCount, QString::number(r.MbRegisterCount));
    setIndex(kParity, int(r.MsgParity) - 1);
    setText(kLastPoll, DateTimeOrNone(r.LastPoll));
    setText(kRdiBase, FormatText("%t", {r.RdiBaseTime}));
    setText(kRdiInterval, FormatText("%t", {r.RdiInterval}));
    setText(kDwell, FormatText("%t", {r.RdiStayOn}));
    setIndex(kStatus, r.Status);
    setText(kSiteCode, QString::number(r.SiteCode));
    setText(kComment, r.SiteComment);
    setText(kShef, r.ShefId);
    setText(kUsgs, r.UsgsId);
    setText(kLongName, r.SiteLongName);
    setText(kPicture, r.PictureFileName);
    setText(kLastUpdate, DateTimeOrNone(r.LastUpdate));
    setText(kInstall, DateTimeOrNone(r.InstallationDate));
    setText(kWeighting, FloatFieldText(r.WeightingFactor, 2));
    setText(kLatitude, FloatFieldText(r.Latitude, 5));
    setText(kLongitude, FloatFieldText(r.Longitude, 5));
    setText(kElevation, FloatFieldText(r.Elevation, 2));
    setText(kRiverMile, FloatFieldText(r.RiverMile, 2));
    setText(kAgency, r.Agency);
    setText(kBasin, r.Basin);
    setText(kCounty, r.County);
    setText(kDistrict, r.District);
    setText(kCity, r.City);
    setText(kState, r.State);
    setText(kCountry, r.Country);
    setText(kReservoir, r.Reservoir);
    setText(kReportTime, FormatText("%t", {r.ReportingTime}));
    setText(kReportInterval, FormatText("%t", {r.ReportingInterval}));
    setText(kStChannel, QString::number(r.PrimaryChannel));
    setText(kRrChannel, QString::number(r.RandomChannel));
    setText(kGmtOffset, QString::number(r.GmtOffset));
    setCurrentText(kTimeZone, r.TzoneCode);
    setText(kCoeff1, FloatFieldText(r.Coefficient1, 5));
    setText(kCoeff2, FloatFieldText(r.Coefficient2, 5));
    setText(kCoeff3, FloatFieldText(r.Coefficient3, 5));
    setText(kGpNumber1, FloatFieldText(r.GpNumber1, 5));
    setText(kGpNumber2, FloatFieldText(r.GpNumber2, 5));
    setText(kAltId1, r.AlternateCharId1);
    setText(kAltId2, r.AlternateCharId2);
    setText(kGpString1, r.GpString1);
    setText(kGpString2, r.GpString2);
}

// A timeout place the record holds is shown as stored. An empty or unreadable place shows the
// chosen port's default, converted from milliseconds. Example: a port RxTimeout of 2500 shows as
// 2.5.
void StationPage::fillTimeouts(const TStationSetup& r) {
    struct Slot {
        const QString& edit;
        const QString* list;
        int place;
        bool primary;
        bool rx;
    };
    // AckDelayList fills the RX edits and ResponseTimeoutList the TX edits, with place 1 for the
    // primary port and place 2 for the secondary.
    const Slot places[] = {
        {kPrimaryRx, &r.AckDelayList, 1, true, true},
        {kSecondaryRx, &r.AckDelayList, 2, false, true},
        {kPrimaryTx, &r.ResponseTimeoutList, 1, true, false},
        {kSecondaryTx, &r.ResponseTimeoutList, 2, false, false},
    };
    for (const Slot& s : places) {
        const std::optional<float> own = ParseFloat(Item(*s.list, s.place));
        if (own) {
            setText(s.edit, FloatFieldText(*own, 1));
            continue;
        }
        const PortInfo& port = portInfo(s.primary ? primaryPort() : secondaryPort());
        const qint32 ms = s.rx ? port.rxTimeoutMs : port.txTimeoutMs;
        setText(s.edit, FloatFieldText(float(ms / 1000.0), 1));
    }
}

// Reads every logging id of the station, and each id's sensor list, into m_loggingLists. It then
// selects the first id and shows its sensors. Without a server there are no ids, and the combo is
// left with no selection.
void StationPage::loadLoggingOrder() {
    m_loggingLists.clear();
    QStringList ids;
    if (m_ctx.server)
        ids = ReadLoggingIds(*m_ctx.server, m_rec.StationId);
    for (const QString& id : ids)
        m_loggingLists.insert(id, m_ctx.server ? ReadLoggingOrder(*m_ctx.server, m_rec.StationId, id).sensors
                                               : QString());
    setItems(kLoggingOrder, ids, ids.isEmpty() ? -1 : 0);
    setItems(kSensors, ids.isEmpty() ? QStringList() : SplitList(m_loggingLists.value(ids.first())));
}

// ---- Rules ----

void StationPage::SetupChanged(const QString& name) {
    if (m_loading)
        return;
    if (name == kPrimaryPort || name == kSecondaryPort) {
        // A timeout that shows the old port's default shows the new port's.
        const int place = name == kPrimaryPort ? 0 : 1;
        // Copied rather than bound by reference, because the next portInfo call may insert into
        // the cache and move its entries.
        const PortInfo before = portInfo(m_shownPort[place]);
        const PortInfo& after = portInfo(place == 0 ? primaryPort() : secondaryPort());
        const QString& rx = place == 0 ? kPrimaryRx : kSecondaryRx;
        const QString& tx = place == 0 ? kPrimaryTx : kSecondaryTx;
        // An edit counts as showing the default when its value, rounded to milliseconds, equals
        // that default. Example: "2.5" is 2500 ms and matches a default of 2500, so it follows the
        // new port; "2.4" stays as typed.
        auto showsDefault = [&](const QString& edit, qint32 ms) {
            const std::optional<float> v = ParseFloat(text(edit));
            return v && std::llround(double(*v) * 1000.0) == ms;
        };
        if (showsDefault(rx, before.rxTimeoutMs))
            setText(rx, FloatFieldText(float(after.rxTimeoutMs / 1000.0), 1));
        if (showsDefault(tx, before.txTimeoutMs))
            setText(tx, FloatFieldText(float(after.txTimeoutMs / 1000.0), 1));
        // The new port becomes the reference for the next port change.
        m_shownPort[place] = place == 0 ? primaryPort() : secondaryPort();
    }
    // The base handling runs after the timeouts are adjusted. A site type change then runs the
    // site type rules with byOperator true, which may turn Auto Protocol on.
    PageModel::SetupChanged(name);
    if (name == kSiteType)
        ApplySiteTypeRules(true);
}

void StationPage::applyRules() {
    ApplySystemInitRules();
    ApplySiteTypeRules(false);
    applyCheckRules();
}

void StationPage::applyCheckRules() {
    // "Login Req'd" and "Consecutive Registers:" enable their fields.
    const bool link = m_sctx.general && m_sctx.general->UseLinkServer;
    const bool login = checked(kLogReqd);
    // With the link server, ApplySystemInitRules decides the login fields, so the Login Req'd box
    // is not applied to them here.
    if (!link) {
        setEnabled(kUserName, login, true);
        setEnabled(kPassword, login, true);
    }
    const bool consec = checked(kMbConsec);
    setEnabled(kMbBase, consec, true);
    setEnabled(kMbType, consec, true);
    setEnabled(kMbCount, consec, true);
}

void StationPage::ApplyPortRules() {
    // Rebuilds both masks from nothing, using only the chosen ports. Bit n of m_protocols stands
    // for ComProtocol n and bit n of m_portTypes for PortType n, and values outside 0..31 are
    // ignored. Example: a MODBUS primary (2) with an SSP secondary (1) gives m_protocols = 0b110.
    m_protocols = 0;
    m_portTypes = 0;
    for (const QString& port : {primaryPort(), secondaryPort()}) {
        if (!portSelected(port))
            continue;
        const PortInfo& info = portInfo(port);
        if (info.protocol >= 0 && info.protocol < 32)
            m_protocols |= 1u << info.protocol;
        if (info.type >= 0 && info.type < 32)
            m_portTypes |= 1u << info.type;
    }
    // The modem fields need a MODEM port; the IP address and the RDI group need a VIRTUAL one.
    setEnabled(kGbxModem, m_portTypes & (1u << kModemType));
    const bool isVirtual = m_portTypes & (1u << kVirtualType);
    setEnabled(kIpAdd, isVirtual, true);
    setEnabled(kGbxRdi, isVirtual);
    // MODBUS takes precedence: its register group is enabled. The logging order is turned off for
    // MODBUS, SMS, CELLNODE and IRIDIUMNODE ports alike.
    if (hasProtocol(kProtoModbus)) {
        setEnabled(kGbxModbus, true);
        setEnabled(kGbxLogging, false);
    } else if (hasProtocol(kProtoSms) || hasProtocol(kProtoCellNode) || hasProtocol(kProtoIridiumNode)) {
        setEnabled(kGbxModbus, false);
        setEnabled(kGbxLogging, false);
    } else {
        setEnabled(kGbxModbus, false);
        setEnabled(kGbxLogging, true);
    }
}

void StationPage::ApplySystemInitRules() {
    // Without a general setup, the rules read a default-constructed TGeneralSetup.
    const TGeneralSetup def;
    const TGeneralSetup& g = m_sctx.general ? *m_sctx.general : def;
    // Polling (SSP or MODBUS) enables the port, login and polling fields. The logging order
    // buttons and the sensor list also need data store groups and at least one logging id.
    const bool polling = g.UseSsp || g.UseModbus;
    if (polling) {
        setEnabled(kGbxPrimary, true);
        setEnabled(kGbxSecondary, true);
        setEnabled(kGbxLogin, true);
        ApplyPortRules();
        setEnabled(kHours, true);
        setEnabled(kPollType, true);
        setEnabled(kMbDevice, true);
        setEnabled(kUserName, checked(kLogReqd), true);
        setEnabled(kPassword, checked(kLogReqd), true);
        if (m_sctx.hasDataStoreGroups) {
            const bool hasIds = !items(kLoggingOrder).isEmpty();
            for (const QString& n : {kBtnRefresh, kBtnUp, kBtnDown, kBtnDeleteSensor, kSensors})
                setEnabled(n, hasIds);
            setEnabled(kLastPoll, true);
        } else {
            setEnabled(kGbxLogging, false);
            setEnabled(kLastPoll, false);
        }
    } else {
        // The protocols still decide what the link groups need.
        ApplyPortRules();
        for (const QString& n : {kGbxLogging, kGbxPrimary, kGbxSecondary, kGbxLogin, kGbxModem, kGbxRdi})
            setEnabled(n, false);
        for (const QString& n : {kMbDevice, kIpAdd, kImei, kSms, kHours, kPollType, kLastPoll})
            setEnabled(n, false, true);
    }
    if (polling) {
        // IMEI and SMS belong to the link protocols; the site type decides below.
        setEnabled(kImei, g.UseLinkServer, true);
        setEnabled(kSms, g.UseLinkServer, true);
    }
    setEnabled(kSatId, g.UseSatellite, true);
    setEnabled(kParity, g.UseSatellite && g.UseMsg, true);
    // The link server settings come last and override what polling set: Auto Protocol, Login Req'd
    // and the user name are disabled, while the password stays enabled.
    if (g.UseLinkServer) {
        setEnabled(kImei, true);
        setEnabled(kSms, true);
        setEnabled(kGbxLogin, true);
        setEnabled(kAutoProtocol, false);
        setEnabled(kLogReqd, false);
        setEnabled(kUserName, false);
        setEnabled(kPassword, true);
    } else {
        setEnabled(kAutoProtocol, true);
        setEnabled(kLogReqd, true);
    }
}

// Picks one case in this order: cell node, MODBUS port, SMS port, an SSP system whose site index
// is at most Kepra (or -1, with nothing selected), any other site, and last the iridium node. A
// CELLNODE or IRIDIUMNODE protocol on a chosen port counts as that site type, and the cell node
// case is taken before the iridium one. byOperator is true only when the operator changed the site
// type.
void StationPage::ApplySiteTypeRules(bool byOperator) {
    const TGeneralSetup def;
    const TGeneralSetup& g = m_sctx.general ? *m_sctx.general : def;
    const int site = siteTypeIndex();
    const bool cell = site == kSiteCellNode || hasProtocol(kProtoCellNode);
    const bool iridium = site == kSiteIridiumNode || hasProtocol(kProtoIridiumNode);
    // The link node layout: of the groups, only the primary port group stays enabled, plus the
    // register group when modbus is true.
    auto linkNode = [&](bool modbus) {
        setEnabled(kGbxLogging, false);
        setEnabled(kGbxSecondary, false);
        setEnabled(kGbxLogin, false);
        setEnabled(kGbxPrimary, true);
        setEnabled(kGbxModbus, modbus);
        setEnabled(kGbxRdi, false);
        setEnabled(kGbxModem, false);
    };
    if (cell) {
        linkNode(false);
        setEnabled(kImei, false, true);
        setEnabled(kSms, true);
    } else if (!iridium) {
        if (hasProtocol(kProtoModbus)) {
            linkNode(true);
            setEnabled(kImei, false, true);
            setEnabled(kSms, true);
            setEnabled(kParity, true);
        } else if (hasProtocol(kProtoSms)) {
            // A station reached through an SMS port has no logging order and
            // no MODBUS registers, whatever its site type.
            setEnabled(kGbxLogging, false);
            setEnabled(kGbxModbus, false);
        } else if (g.UseSsp && site >= -1 && site <= kSiteKepra) {
            for (const QString& n : {kGbxLogging, kGbxPrimary, kGbxSecondary, kGbxLogin, kGbxModbus, kGbxRdi})
                setEnabled(n, true);
            for (const QString& n : {kSecondaryPhone, kInitStr, kHangupStr})
                setEnabled(n, true);
            // Without a data store group there is nothing to keep the order in.
            if (!m_sctx.hasDataStoreGroups)
                setEnabled(kGbxLogging, false);
        } else {
            // Only a site type chosen by the operator turns Auto Protocol on, in both the record
            // and the check box; a load keeps the stored value.
            setEnabled(kGbxLogging, false);
            if (byOperator) {
                m_rec.AutoProtocol = true;
                setChecked(kAutoProtocol, true);
            }
        }
    } else {
        linkNode(false);
        setEnabled(kImei, true);
        setEnabled(kSms, false, true);
    }
}

// ---- Exit rules ----

void StationPage::ControlExit(const QString& name) {
    // Leaving Unit ID upper-cases it and copies it into empty radio path edits. The primary edit
    // always takes it; the secondary only when a secondary port is chosen.
    if (name == kUnitId) {
        const QString unit = text(kUnitId).toUpper();
        setText(kUnitId, unit);
        if (text(kPrimaryRadio).isEmpty() && !unit.isEmpty())
            editText(kPrimaryRadio, unit);
        if (text(kSecondaryRadio).isEmpty() && !unit.isEmpty() &&
            !KeyEquals(secondaryPort(), "NONE"))
            editText(kSecondaryRadio, unit);
    } else if (name == kSms) {
        const QString sms = text(kSms).toUpper();
        setText(kSms, sms);
        // For a CELLNODE site, the SMS id fills an empty primary phone.
        if (text(kPrimaryPhone).isEmpty() && siteTypeIndex() == kSiteCellNode && !sms.isEmpty())
            editText(kPrimaryPhone, sms);
    } else if (name == kStation) {
        // The caption follows the typed name at once, before any save.
        setCaption(QStringLiteral("Station - ") + text(kStation));
    }
}

// ---- Logging order ----

bool StationPage::rightsForLogging() const { return !m_ctx.readOnly && m_ctx.mayEdit; }

// False when the page is not in the logging order context, so the normal save runs. Otherwise
// result holds the logging order save, or true when the operator may not edit.
bool StationPage::saveSpecial(bool& result) {
    if (!m_loggingContext)
        return false;
    result = rightsForLogging() ? SaveLoggingOrder() : true;
    return true;
}

// Shows the sensors of the selected id from m_loggingLists, without reading the server.
void StationPage::selectLoggingId(int index) {
    setIndex(kLoggingOrder, index);
    const QString id = currentText(kLoggingOrder);
    setItems(kSensors, id.isEmpty() ? QStringList() : SplitList(m_loggingLists.value(id)));
}

// Sites 4700, 4710 and 4104 always use id "0", and other sites ask for an id. An id already in the
// list is selected rather than added. A new id is written with an empty sensor list, first to the
// data stores and then to the server, and it is appended and selected only when both writes
// succeed.
bool StationPage::AddLoggingId() {
    if (!rightsForLogging())
        return false;
    const int site = siteTypeIndex();
    QString id;
    if (site == kSite4700 || site == kSite4710 || site == kSite4104) {
        id = QStringLiteral("0");
    } else {
        // Without a name prompt, or when the operator cancels, nothing is added.
        if (!m_ctx.askName ||
            !m_ctx.askName(QStringLiteral("Create new Log ID"), QStringLiteral("Log ID:"), id))
            return false;
        id = id.trimmed();
    }
    if (id.isEmpty())
        return false;
    const QStringList ids = items(kLoggingOrder);
    const int existing = IndexOfName(ids, id);
    if (existing >= 0) {
        selectLoggingId(existing);
        return true;
    }
    const QString station = m_loadedName;
    // err may hold a message even when ok is true, so it is shown either way; only a false ok
    // stops the add.
    const BroadcastResult b = stores().saveLoggingOrder(station, id, QString());
    if (!b.err.isEmpty())
        showError(b.err);
    if (!b.ok)
        return false;
    if (m_ctx.server) {
        const Status st = WriteLoggingOrder(*m_ctx.server, station, id, QString());
        if (!st.ok()) {
            showError(st.error());
            return false;
        }
    }
    m_loggingLists.insert(id, QString());
    setItems(kLoggingOrder, ids + QStringList{id}, int(ids.size()));
    setItems(kSensors, {});
    setModified(true);
    for (const QString& n : {kBtnRefresh, kBtnUp, kBtnDown, kBtnDeleteSensor, kSensors})
        setEnabled(n, true);
    return true;
}

// Removes the selected id, first from the data stores and then from the server. When no id is
// left, DeleteLoggingOrder is called once more with "*" and the list controls are disabled;
// otherwise the first remaining id is selected.
bool StationPage::DeleteLoggingId() {
    if (!rightsForLogging())
        return true; // nothing may be changed: counts as done
    const QString id = currentText(kLoggingOrder);
    if (id.isEmpty())
        return false;
    const QString station = m_loadedName;
    const BroadcastResult b = stores().deleteLoggingId(station, id);
    if (!b.err.isEmpty())
        showError(b.err);
    if (!b.ok)
        return false;
    if (m_ctx.server) {
        const Status st = DeleteLoggingOrder(*m_ctx.server, station, id);
        if (!st.ok()) {
            showError(st.error());
            return false;
        }
    }
    m_loggingLists.remove(id);
    QStringList ids = items(kLoggingOrder);
    // The selected index is read before setItems replaces the items.
    ids.removeAt(currentIndex(kLoggingOrder));
    setItems(kLoggingOrder, ids, ids.isEmpty() ? -1 : 0);
    setItems(kSensors, {});
    if (ids.isEmpty()) {
        if (m_ctx.server)
            DeleteLoggingOrder(*m_ctx.server, station, QStringLiteral("*"));
        for (const QString& n : {kBtnRefresh, kBtnUp, kBtnDown, kBtnDeleteSensor, kSensors})
            setEnabled(n, false);
    } else {
        selectLoggingId(0);
    }
    return true;
}

// Saves the selected id's sensors, joined into one name list. An empty id shows an error and marks
// the combo, while an empty list only marks the sensor list. The data stores are written before
// the server, and m_loggingLists changes only when both writes succeed.
bool StationPage::SaveLoggingOrder() {
    const QString id = currentText(kLoggingOrder);
    if (id.isEmpty()) {
        showError(Message(975));
        markInvalid(kLoggingOrder);
        return false;
    }
    const QString list = JoinNameList(items(kSensors));
    if (list.isEmpty()) {
        markInvalid(kSensors);
        return false;
    }
    const QString station = m_loadedName;
    const BroadcastResult b = stores().saveLoggingOrder(station, id, list);
    if (!b.err.isEmpty())
        showError(b.err);
    if (!b.ok)
        return false;
    if (m_ctx.server) {
        const Status st = WriteLoggingOrder(*m_ctx.server, station, id, list);
        if (!st.ok()) {
            showError(st.error());
            return false;
        }
    }
    m_loggingLists.insert(id, list);
    return true;
}

// Replaces the order with the station's current Sensors value from the server, or with the
// record's list when there is no server. SetupChanged then treats the list as edited.
void StationPage::RefreshSensors() {
    if (currentText(kLoggingOrder).isEmpty())
        return;
    QString sensors = m_rec.SensorList;
    if (m_ctx.server)
        sensors = ReadSetupValue(*m_ctx.server, section::Station(m_loadedName), QString(), QString(),
                                 m_rec.SensorList, QStringLiteral("Sensors"));
    setItems(kSensors, SplitList(sensors));
    SetupChanged(kSensors);
}

// A negative delta moves up and any other moves down; the moved row stays selected, and nothing
// changes at either end.
void StationPage::MoveSensor(int delta) {
    // The shared list buttons over the order (it has no source list).
    DualListModel order;
    order.setTarget(items(kSensors));
    order.setTargetSelection({currentIndex(kSensors)});
    const auto moved = delta < 0 ? order.moveUp() : order.moveDown();
    if (moved != DualListModel::Outcome::Changed)
        return;
    setItems(kSensors, order.target(), order.targetSelection().value(0, -1));
    SetupChanged(kSensors);
}

// After the remove, the same row stays selected, or the last row when the removed row was last. An
// emptied list gets -1.
void StationPage::RemoveSensorFromOrder() {
    DualListModel order;
    order.setTarget(items(kSensors));
    const int row = currentIndex(kSensors);
    order.setTargetSelection({row});
    if (order.remove() != DualListModel::Outcome::Changed)
        return;
    setItems(kSensors, order.target(), std::min(row, order.total() - 1));
    SetupChanged(kSensors);
}

// ---- Save helpers ----

bool StationPage::readFloatRange(const QString& name, float& out, double lo, double hi) {
    float v = 0;
    if (!readFloat(name, v))
        return false;
    // An out-of-range value is marked invalid and out is left unchanged. Example: a latitude of 91
    // fails the -90..90 range.
    if (double(v) < lo || double(v) > hi) {
        markInvalid(name);
        return false;
    }
    out = v;
    return true;
}

// Gives the station that holds id in an index section, read as the value stored under the key id.
// The answer is empty without a server or for an empty id.
QString StationPage::indexOwner(const QString& sectionName, const QString& id) {
    if (!m_ctx.server || id.isEmpty())
        return QString();
    return ReadSetupValue(*m_ctx.server, sectionName, QString(), QString(), QString(), id);
}

// An id counts as this station's when no station holds it, or when it is held under the new name
// or the loaded name, so a rename does not clash with itself.
bool StationPage::ownedByThisStation(const QString& owner, const QString& name) const {
    return owner.isEmpty() || KeyEquals(owner, name) || KeyEquals(owner, m_loadedName);
}

// ---- Save ----

bool StationPage::SaveStationPage(bool intoCopy) {
    // Reads every control into a copy of m_rec; m_rec changes only once the whole page is valid.
    // Some errors return false at once. Others only clear valid, so that every bad field is marked
    // before the save returns.
    const TGeneralSetup def;
    const TGeneralSetup& g = m_sctx.general ? *m_sctx.general : def;
    bool valid = true;
    bool result = true;
    clearInvalidMarks();
    TStationSetup rec = m_rec;

    // 1. The default name of a new station is not a name.
    const QString name = text(kStation).trimmed();
    if (KeyEquals(name, "New Station")) {
        showError(Message(969));
        markInvalid(kStation);
        return false;
    }

    // 2. Name.
    bool rename = false;
    if (!NameUsable(name)) {
        markInvalid(kStation);
        valid = false;
    }
    // Taken: in the station list, or a station the server already holds
    // (another desktop may have added it since the list was read).
    auto taken = [&](const QString& n) {
        // ListIndex answers 0 for a name that is not in the list, so > 0 means the name is listed.
        if (ListIndex(n, g.Stations) > 0)
            return true;
        if (!m_ctx.server)
            return false;
        const Result<QVariant> r = m_ctx.server->GetStationSetup(n);
        return r.ok() && !r->isNull();
    };
    // A new station's name must be free; on a clash, the edit shows the record's id again.
    if (newUnsaved()) {
        if (!name.isEmpty() && taken(name)) {
            showError(Message(937));
            markInvalid(kStation);
            setText(kStation, rec.StationId);
            return false;
        }
        rec.StationId = name;
    } else if (name != m_loadedName) {
        // A rename: the new name must be free (another spelling of this
        // station's own name is not another station).
        if (!KeyEquals(name, m_loadedName) && taken(name)) {
            showError(Message(937));
            markInvalid(kStation);
            return false;
        }
        rename = true;
        rec.StationId = name;
    }

    // 3. Simple fields.
    const int site = siteTypeIndex();
    // Stored 1-based; no selection stores 0.
    rec.SiteType = quint8(site < 0 ? 0 : site + 1);
    rec.Enabled = checked(kEnable);
    // The identifier edits are upper-cased in place, so the checks below and the saved values read
    // the upper-case text.
    setText(kUnitId, text(kUnitId).toUpper());
    setText(kSatId, text(kSatId).toUpper());
    setText(kMbDevice, text(kMbDevice).toUpper());
    setText(kImei, text(kImei).toUpper());
    setText(kSms, text(kSms).toUpper());
    rec.IpAddress = text(kIpAdd);
    rec.LogFileName = text(kLogfile);
    rec.PollType = quint8(std::max(0, currentIndex(kPollType)));
    rec.Concentrator = checked(kConcentrator);
    {
        float hours = 0;
        if (!readFloat(kHours, hours))
            valid = false;
        else {
            rec.HoursAhead = hours;
            // Without SSP or MODBUS the hours are still saved, and the field is marked greyed.
            if (!g.UseSsp && !g.UseModbus)
                setMark(kHours, FieldMark::Greyed);
        }
    }
    rec.ModemInitString = text(kInitStr);
    rec.ModemHangupString = text(kHangupStr);
    rec.LoginReqd = checked(kLogReqd);
    rec.AutoProtocol = checked(kAutoProtocol);
    rec.UserName = text(kUserName);
    rec.Password = text(kPassword);
    // The register fields are read only while the MODBUS group is enabled in effect; otherwise the
    // record keeps its stored values. The base register must be at least 1.
    if (isEffectivelyEnabled(kGbxModbus)) {
        rec.MbConsecRegister = checked(kMbConsec);
        qint32 base = 0;
        if (!readInt(kMbBase, base) || base < 1) {
            markInvalid(kMbBase);
            valid = false;
        } else {
            rec.MbBaseRegister = base;
        }
        rec.MbRegisterType = quint8(std::max(0, currentIndex(kMbType) + 1));
        qint32 count = 0;
        if (!readInt(kMbCount, count))
            valid = false;
        else
            rec.MbRegisterCount = count;
    }
    rec.MsgParity = quint8(std::max(0, currentIndex(kParity) + 1));

    // 4. Logging order.
    if (!intoCopy && !items(kLoggingOrder).isEmpty()) {
        if (!SaveLoggingOrder())
            valid = false;
    }

    // 5. Ports and radio paths.
    {
        QString ports;
        // ComPortList always holds the primary place, None included. The secondary is appended
        // only when one is chosen.
        FormatText(ports, "%P", {primaryPort()});
        if (!KeyEquals(secondaryPort(), "NONE") && !secondaryPort().isEmpty())
            FormatText(ports, "%P", {secondaryPort()});
        rec.ComPortList = ports;
        const QString primaryRadio = text(kPrimaryRadio).trimmed().toUpper();
        const QString secondaryRadio = text(kSecondaryRadio).trimmed().toUpper();
        // A primary radio path is required only with a unit id and a chosen primary port. A
        // secondary path is required whenever a secondary port is chosen.
        if (primaryRadio.isEmpty() && !text(kUnitId).trimmed().isEmpty() &&
            portSelected(primaryPort())) {
            markInvalid(kPrimaryRadio);
            valid = false;
        }
        if (secondaryRadio.isEmpty() && portSelected(secondaryPort())) {
            markInvalid(kSecondaryRadio);
            valid = false;
        }
        // A comma or a leading quote would split or swallow a list item.
        for (const auto& [edit, path] : {std::pair{kPrimaryRadio, primaryRadio},
                                         std::pair{kSecondaryRadio, secondaryRadio}}) {
            if (path.contains(QLatin1Char(',')) || path.startsWith(QLatin1Char('"')) ||
                path.startsWith(QLatin1Char('\''))) {
                markInvalid(edit);
                valid = false;
            }
        }
        rec.RadioPathList = TwoPlaceList(primaryRadio, secondaryRadio);
    }

    // 6. Timeouts: only values that differ from the port's own are kept.
    {
        auto timeout = [&](const QString& edit, bool primary, bool rx) -> QString {
            const QString t = text(edit).trimmed();
            // An empty secondary timeout is stored as an empty place without being checked.
            // Example: "2.5" against a port default of 2500 ms stores an empty place, while "3"
            // stores "3".
            if (!primary && t.isEmpty())
                return QString();
            const std::optional<float> v = ParseFloat(t);
            if (!v || *v < 0) {
                markInvalid(edit);
                valid = false;
                return QString();
            }
            const PortInfo& port = portInfo(primary ? primaryPort() : secondaryPort());
            const qint64 ms = qint64(std::llround(double(*v) * 1000.0));
            const qint64 def = rx ? port.rxTimeoutMs : port.txTimeoutMs;
            return ms == def ? QString() : t;
        };
        // Joined through TwoPlaceList, so a kept secondary value stays in place 2 even when the
        // primary matches its port's default.
        rec.AckDelayList = TwoPlaceList(timeout(kPrimaryRx, true, true),
                                        timeout(kSecondaryRx, false, true));
        rec.ResponseTimeoutList = TwoPlaceList(timeout(kPrimaryTx, true, false),
                                               timeout(kSecondaryTx, false, false));
    }

    // 7. Phones.
    {
        // For a CELLNODE site, an empty primary phone takes the SMS id, just as ControlExit does.
        if (text(kPrimaryPhone).trimmed().isEmpty() && site == kSiteCellNode)
            setText(kPrimaryPhone, text(kSms));
        const QString primary = text(kPrimaryPhone);
        const QString secondary = text(kSecondaryPhone);
        // Phones are stored in double quotes: one inside would end the item.
        for (const QString& edit : {kPrimaryPhone, kSecondaryPhone}) {
            if (text(edit).contains(QLatin1Char('"'))) {
                markInvalid(edit);
                valid = false;
            }
        }
        // Both phones are written quoted. Once either one is set, an empty one is still written as
        // an empty quoted item in its place.
        if (primary.trimmed().isEmpty() && secondary.trimmed().isEmpty()) {
            rec.PhoneNumberList.clear();
        } else {
            QString phones = FormatText("\"%p\"", {primary});
            FormatText(phones, ",\"%p\"", {secondary});
            rec.PhoneNumberList = phones;
        }
    }

    // 8. Identifiers that another station may already use.
    const QString unit = text(kUnitId).trimmed();
    // The unit id is checked in SSP or link systems without satellite. A blank id asks the
    // operator, and a unit held by another station stops the save.
    if ((g.UseSsp || g.UseLinkServer) && !g.UseSatellite) {
        if (unit.isEmpty()) {
            if (!askYesNo(UnitBlankQuestion()))
                return false;
        } else {
            const QString owner = indexOwner(section::Units(), unit);
            if (!ownedByThisStation(owner, rec.StationId)) {
                showError(Message(938, {unit, owner}));
                markInvalid(kUnitId);
                return false;
            }
        }
        rec.UnitId = unit;
    } else {
        rec.UnitId = unit;
    }
    // A blank identifier is kept once the operator agrees; one that another
    // station holds is kept with a warning. False: the operator said no.
    auto sharedIdOk = [&](const QString& id, const QString& blankQuestion, const QString& index,
                          int inUseMessage) {
        if (id.isEmpty())
            return askYesNo(blankQuestion);
        const QString owner = indexOwner(index, id);
        if (!ownedByThisStation(owner, rec.StationId))
            showError(Message(inUseMessage, {id, owner}));
        return true;
    };
    // The MODBUS device id is checked the same way in a MODBUS system without satellite. Otherwise
    // it is taken only while the MODBUS group is enabled.
    if (g.UseModbus && !g.UseSatellite) {
        const QString device = text(kMbDevice).trimmed();
        if (!sharedIdOk(device, DeviceBlankQuestion(), section::MbDevIds(), 984))
            return false;
        rec.MbDeviceId = device;
    } else if (isEffectivelyEnabled(kGbxModbus)) {
        rec.MbDeviceId = text(kMbDevice).trimmed();
    }
    // With the link server, SMS and then IMEI are checked; a no to either stops the save before
    // anything is written.
    if (g.UseLinkServer) {
        const QString sms = text(kSms).trimmed();
        if (!sharedIdOk(sms, SmsBlankQuestion(), section::SmsIds(), 987))
            return false;
        const QString imei = text(kImei).trimmed();
        if (!sharedIdOk(imei, ImeiBlankQuestion(), section::ImeiIds(), 988))
            return false;
        rec.SmsId = sms;
        rec.ImeiId = imei;
    } else {
        rec.SmsId = text(kSms).trimmed();
        rec.ImeiId = text(kImei).trimmed();
    }
    const QString sat = text(kSatId).trimmed();
    // The satellite id is checked only with MUX or DDS: it must have exactly 8 characters and must
    // not be held by another station. It is stored in every case.
    if (g.UseMux || g.UseDds) {
        if (sat.isEmpty()) {
            if (!askYesNo(SatelliteBlankQuestion()))
                return false;
        } else {
            if (sat.size() != 8) {
                showError(Message(939));
                markInvalid(kSatId);
                return false;
            }
            const QString owner = indexOwner(section::SatIds(), sat);
            if (!ownedByThisStation(owner, rec.StationId)) {
                showError(Message(940, {sat, owner}));
                markInvalid(kSatId);
                return false;
            }
        }
    }
    rec.SatelliteId = sat;

    // 9. The remaining fields.
    {
        qint32 lastPoll = 0;
        if (!readDateTime(kLastPoll, lastPoll))
            valid = false;
        else {
            rec.LastPoll = lastPoll;
            if (!g.UseSsp && !g.UseModbus)
                setMark(kLastPoll, FieldMark::Greyed);
        }
    }
    // Member pointers let one loop read each duration or integer edit into its record field. A bad
    // value clears valid and the loop goes on, so every bad field is marked.
    struct NumberField {
        const QString& name;
        qint32 TStationSetup::*member;
    };
    for (const NumberField& d : {NumberField{kRdiBase, &TStationSetup::RdiBaseTime},
                                 NumberField{kRdiInterval, &TStationSetup::RdiInterval},
                                 NumberField{kDwell, &TStationSetup::RdiStayOn},
                                 NumberField{kReportTime, &TStationSetup::ReportingTime},
                                 NumberField{kReportInterval, &TStationSetup::ReportingInterval}}) {
        if (!readDuration(d.name, rec.*d.member))
            valid = false;
    }
    rec.Status = quint8(std::max(0, currentIndex(kStatus)));
    for (const NumberField& f : {NumberField{kSiteCode, &TStationSetup::SiteCode},
                                 NumberField{kStChannel, &TStationSetup::PrimaryChannel},
                                 NumberField{kRrChannel, &TStationSetup::RandomChannel},
                                 NumberField{kGmtOffset, &TStationSetup::GmtOffset}}) {
        if (!readInt(f.name, rec.*f.member))
            valid = false;
    }
    rec.SiteComment = text(kComment);
    rec.ShefId = text(kShef);
    rec.UsgsId = text(kUsgs);
    rec.SiteLongName = text(kLongName);
    rec.PictureFileName = text(kPicture);
    {
        // An empty date and the all-zero date mean "no date"; anything else
        // must be a date.
        qint32 installed = 0;
        if (!readDateTime(kInstall, installed))
            valid = false;
        else
            rec.InstallationDate = installed;
    }
    struct FloatField {
        const QString& name;
        float TStationSetup::*member;
    };
    for (const FloatField& f : {FloatField{kWeighting, &TStationSetup::WeightingFactor},
                                FloatField{kElevation, &TStationSetup::Elevation},
                                FloatField{kRiverMile, &TStationSetup::RiverMile},
                                FloatField{kCoeff1, &TStationSetup::Coefficient1},
                                FloatField{kCoeff2, &TStationSetup::Coefficient2},
                                FloatField{kCoeff3, &TStationSetup::Coefficient3},
                                FloatField{kGpNumber1, &TStationSetup::GpNumber1},
                                FloatField{kGpNumber2, &TStationSetup::GpNumber2}}) {
        if (!readFloat(f.name, rec.*f.member))
            valid = false;
    }
    // Latitude and longitude must also lie within their degree ranges.
    if (!readFloatRange(kLatitude, rec.Latitude, -90.0, 90.0))
        valid = false;
    if (!readFloatRange(kLongitude, rec.Longitude, -180.0, 180.0))
        valid = false;
    rec.Agency = text(kAgency);
    rec.Basin = text(kBasin);
    rec.County = text(kCounty);
    rec.District = text(kDistrict);
    rec.City = text(kCity);
    rec.State = text(kState);
    rec.Country = text(kCountry);
    rec.Reservoir = text(kReservoir);
    rec.TzoneCode = currentText(kTimeZone);
    rec.AlternateCharId1 = text(kAltId1);
    rec.AlternateCharId2 = text(kAltId2);
    rec.GpString1 = text(kGpString1);
    rec.GpString2 = text(kGpString2);

    // 10. A disabled station is polled and decoded no more.
    if (!rec.Enabled && !askYesNo(NotEnabledQuestion()))
        valid = false;

    // 11. Modification time.
    if (valid)
        rec.DateModified = NowSeconds();

    // 12. Copy Params keeps the record and the general setup, and writes nothing.
    if (intoCopy) {
        if (valid && m_sctx.copy) {
            m_sctx.copy->present = true;
            m_sctx.copy->station = rec;
            m_sctx.copy->general = g;
        }
        return valid;
    }

    // 13. Write.
    if (valid) {
        m_rec = rec;
        result = writeStation(rec.StationId, rename);
    }

    // 14, 15.
    if (!valid)
        result = false;
    // Cleared once the record was valid, whatever writeStation answered; an invalid record keeps
    // the station marked new.
    if (newUnsaved())
        setNewUnsaved(!valid);
    return result;
}

// Writes in a fixed order: the data stores (deleting the old name's rows first on a rename), the
// server's rename, the general setup's station list, the station record, and then the tree node.
// Each failure shows a message and returns false at that step.
bool StationPage::writeStation(const QString& name, bool rename) {
    const QString oldName = m_loadedName;

    // Data stores: a renamed station's rows go under the new name.
    if (rename) {
        const BroadcastResult del = stores().deleteStation(oldName);
        if (!del.err.isEmpty())
            showError(del.err);
        if (!del.ok) {
            showError(Message(928));
            return false;
        }
    }
    const BroadcastResult b = stores().saveStation(m_rec);
    if (!b.err.isEmpty())
        showError(b.err);
    if (!b.ok) {
        showError(Message(928));
        return false;
    }

    // Without a server the data stores are still written, but the save answers false.
    if (!m_ctx.server)
        return false;
    IQVSetupCom& server = *m_ctx.server;

    // Everything that belongs to the station moves in one step.
    if (rename) {
        const Status st = server.RenameStation(oldName, name);
        if (!st.ok()) {
            showError(Message(928) + QStringLiteral("\r\n") + st.error());
            return false;
        }
    }

    // The general setup as the server holds it now (another desktop may have
    // added a station or changed System Init since we read it), with this
    // station in its list.
    TGeneralSetup fresh;
    QString why;
    if (!ReadGeneralSetup(server, fresh, m_sctx.homeDir, &why)) {
        showError(Message(928) + QStringLiteral("\r\n") + why);
        return false;
    }
    bool listChanged = false;
    // Both names are removed first, so the new name is appended once, at the end.
    if (rename) {
        // A renamed station goes to the end of the list.
        ListDelete(oldName, fresh.Stations);
        ListDelete(name, fresh.Stations);
        listChanged = true;
    }
    // A station not yet listed (ListIndex 0) is appended. A listed station keeps its place and
    // causes no general setup write.
    if (ListIndex(name, fresh.Stations) == 0) {
        FormatText(fresh.Stations, "%P", {name});
        listChanged = true;
    }
    // The shared name list is kept sorted without regard to case; on a rename the old name leaves
    // it.
    if (m_sctx.stationNames) {
        if (rename)
            m_sctx.stationNames->removeIf([&](const QString& s) { return KeyEquals(s, oldName); });
        if (IndexOfName(*m_sctx.stationNames, name) < 0) {
            m_sctx.stationNames->append(name);
            std::sort(m_sctx.stationNames->begin(), m_sctx.stationNames->end(),
                      [](const QString& a, const QString& b) {
                          return a.compare(b, Qt::CaseInsensitive) < 0;
                      });
        }
    }
    if (listChanged) {
        const Status st = WriteGeneralSetup(server, fresh);
        if (!st.ok()) {
            showError(Message(928) + QStringLiteral("\r\n") + st.error());
            return false;
        }
    }
    // The shared general setup takes the server's fresh copy even when the station list did not
    // change.
    if (m_sctx.general)
        *m_sctx.general = fresh;

    const Status st = WriteStationSetup(server, m_rec);
    if (!st.ok()) {
        showError(Message(928) + QStringLiteral("\r\n") + st.error());
        return false;
    }
    // From here on the new name counts as the loaded name, so the next rename and the logging
    // order writes use it.
    m_loadedName = name;

    bool result = true;
    if (m_sctx.refreshNode) {
        StationNodeUpdate u;
        u.oldName = oldName;
        u.name = name;
        const int site = int(m_rec.SiteType);
        u.siteTypeIndex = site;
        // The site type name for the node. SiteType is 1-based, so 0 or a value past the list
        // gives an empty name.
        u.itemType = (site > 0 && site <= SiteTypeItems().size()) ? SiteTypeItems().at(site - 1)
                                                                   : QString();
        u.connection = Item(m_rec.ComPortList, 1);
        u.dateModified = m_rec.DateModified;
        u.enabled = m_rec.Enabled;
        // A failed node refresh is shown, but the station stays written; the save then answers
        // false.
        if (!m_sctx.refreshNode(u)) {
            showError(QStringLiteral("Error refreshing treeview..."));
            result = false;
        }
    }
    setCaption(QStringLiteral("Station - ") + name);
    return result;
}

// ---- The tree node ----

bool RefreshStationNode(ExplorerTree& tree, const StationNodeUpdate& u) {
    // Finds the station's node under the stations root by its old caption and then by its new one.
    // Finding no node means there is nothing to update, and that counts as success. The node's
    // record comes from the server's station summary, keeping the node's own kind.
    ExplorerNode* root = tree.fixedNode(SetupNodeKind::StationsRoot);
    ExplorerNode* node = root ? ExplorerTree::childByCaption(root, u.oldName) : nullptr;
    if (!node && root)
        node = ExplorerTree::childByCaption(root, u.name);
    if (!node)
        return true;
    IQVSetupCom* server = tree.server();
    if (!server)
        return false;
    const Result<QVariant> row = server->GetStationSummary(QStringLiteral("Station:") + u.name);
    TSetupRec rec;
    if (!row.ok() || !StationRowFromSummary(*row, rec))
        return false;
    rec.Kind = node->rec.Kind;
    rec.Name = u.name;
    // The icon is the 1-based position of the site type in lookup::kSiteTypes, less one, so
    // position 1 gives icon 0. A type not found there gives icon 14.
    const int pos = ListIndex(rec.ItemType.toUpper(), QString::fromLatin1(lookup::kSiteTypes));
    node->caption = u.name;
    node->iconIndex = pos > 0 ? pos - 1 : 14;
    node->iconDisabled = !rec.Enabled;
    node->rec = rec;
    emit tree.nodeChanged(node);
    // Each sensor child takes the station's name, item type and icon, and then sensorEnabled reads
    // its enabled state again.
    for (int i = 0; i < node->childCount(); ++i) {
        ExplorerNode* sensor = node->child(i);
        if (sensor->kind() != SetupNodeKind::Sensor)
            continue;
        sensor->rec.Name = u.name;
        sensor->rec.ItemType = rec.ItemType;
        sensor->iconIndex = node->iconIndex;
        // The sensor's own flag is read again (under the new name).
        sensor->sensorStateKnown = false;
        tree.sensorEnabled(sensor);
        emit tree.nodeChanged(sensor);
    }
    return true;
}

} // namespace qv
