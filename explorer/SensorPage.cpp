/*
 * Model of the sensor page: it builds the page's named fields once, fills them from a sensor
 * record read from the setup server (defaults without a server), keeps the enable rules between
 * fields, and on save checks every field into a TSensorSetup that goes to the data stores, then to
 * the setup server, then through callbacks to the tree and to stations that follow a template. It
 * also edits the sensor's decoding schemes for the shown source: a chain of records under the keys
 * sensor, sensor-1, sensor-2 and so on, each naming the next in its More value, paged with next
 * and previous, added, saved and deleted. m_loading marks changes made by the code, which
 * SetupChanged ignores; m_schemeCount, m_schemeCurrent (1-based), m_schemeNew and m_schemeDirty
 * place the shown scheme in its chain.
 */
#include "explorer/SensorPage.h"

#include "explorer/ExplorerTree.h"
#include "explorer/Messages.h"
#include "explorer/PageText.h"
#include "explorer/ValidatedEdit.h"
#include "setup/IndexTables.h"
#include "setup/Params.h"
#include "util/CommaList.h"
#include "util/FormatText.h"
#include "util/Messages.h"

#include <QLocale>
#include <algorithm>
#include <QSet>
#include <cmath>

namespace qv {

namespace {

// Each QV_FIELD is a QString constant holding a field's name; addField and every getter and setter
// find the field by that text.
#define QV_FIELD(id, text) const QString id = QStringLiteral(text)
// Page 1.
QV_FIELD(kSensor, "edtSensor");
QV_FIELD(kTagname, "edtRTUTagname");
QV_FIELD(kEnable, "chkSensorEnable");
QV_FIELD(kIsText, "chkIsText");
QV_FIELD(kEquation, "edtEquation");
QV_FIELD(kRawList, "edtRawList");
QV_FIELD(kRightDigits, "cbxRightDigits");
QV_FIELD(kLeftDigits, "cbxLeftDigits");
QV_FIELD(kRoundoff, "valedtSensorRoundoff");
QV_FIELD(kStoreInterval, "valedtStoreInterval");
QV_FIELD(kAlertId, "edtAlertID");
QV_FIELD(kAlertType, "cbxAlertType");
QV_FIELD(kGbxModbus, "gbxSensorModbus");
QV_FIELD(kMbBase, "edtMBBaseRegister");
QV_FIELD(kMbType, "cbxMBRegisterType");
QV_FIELD(kMbTag, "cbxMBTagType");
QV_FIELD(kMbMsw, "cbxMBMSW");
QV_FIELD(kMbRange, "lblMBRegisterRange");
QV_FIELD(kStatus, "cbxSensorStatus");
QV_FIELD(kLblSdi, "lblSDI");
QV_FIELD(kSdi, "edtSDI");
// Decoding group.
QV_FIELD(kGbxDecode, "gbxDecodeSensor");
QV_FIELD(kGbxRelative, "gbxDecodeRelative");
QV_FIELD(kSource, "cbxSensorSource");
QV_FIELD(kDecEnable, "chkDecodeEnable");
QV_FIELD(kFormat, "cbxDecodeFormat");
QV_FIELD(kRelTime, "chkRelativeTime");
QV_FIELD(kRelPos, "chkRelativePos");
QV_FIELD(kAddBase, "chkAddBase");
QV_FIELD(kBitSize, "edtBitSize");
QV_FIELD(kByteSize, "edtByteSize");
QV_FIELD(kAmount, "edtAmount");
QV_FIELD(kSkipBlank, "edtSkipBlank");
QV_FIELD(kSkipComma, "edtSkipComma");
QV_FIELD(kSkipLF, "edtSkipLF");
QV_FIELD(kSkipPlus, "edtSkipPlus");
QV_FIELD(kBytePos, "edtBytePos");
QV_FIELD(kBitPos, "edtBitPos");
QV_FIELD(kNext, "edtNext");
QV_FIELD(kBitNext, "edtBitNext");
QV_FIELD(kBound1, "edtBound1");
QV_FIELD(kBound2, "edtBound2");
QV_FIELD(kBlockId, "edtBlockID");
QV_FIELD(kIgnoreCase, "chkIgnoreCase");
QV_FIELD(kDecOffset, "valedtDecodeOffset");
QV_FIELD(kDecRoundoff, "valedtDecodeRoundoff");
QV_FIELD(kDecInterval, "valedtDecodeInterval");
QV_FIELD(kLblScheme, "lblScheme");
QV_FIELD(kDecodeButtons, "pnlDecodeButtons");
QV_FIELD(kBtnSaveDecoding, "btnSaveDecoding");
// Page 2.
QV_FIELD(kUnits, "edtSensorUnits");
QV_FIELD(kParmCode, "edtParmCode");
QV_FIELD(kShefPe, "edtSHEFPECode");
QV_FIELD(kModel, "edtModel");
QV_FIELD(kManufacturer, "edtManufacturer");
QV_FIELD(kDescription, "edtSensorDescription");
QV_FIELD(kRef1, "edtReference1");
QV_FIELD(kRef2, "edtReference2");
QV_FIELD(kHighHigh, "cbxHighHigh");
QV_FIELD(kHigh, "cbxHigh");
QV_FIELD(kLow, "cbxLow");
QV_FIELD(kLowLow, "cbxLowLow");
QV_FIELD(kTextAlarm, "cbxText");
QV_FIELD(kRoc, "cbxROC");
QV_FIELD(kNoChange, "cbxNoChange");
QV_FIELD(kStdDev, "cbxStdDev");
QV_FIELD(kAverage, "cbxAverage");
QV_FIELD(kHighHighValue, "edtHighHighValue");
QV_FIELD(kHighValue, "edtHighValue");
QV_FIELD(kLowValue, "edtLowValue");
QV_FIELD(kLowLowValue, "edtLowLowValue");
QV_FIELD(kRocValue, "edtROCValue");
QV_FIELD(kDeadband, "edtDeadbandValue");
QV_FIELD(kStdDevValue, "edtStdDevValue");
QV_FIELD(kAverageValue, "edtAverageValue");
QV_FIELD(kTextValue, "edtTextValue");
QV_FIELD(kRocInterval, "valedtROCInterval");
QV_FIELD(kStdDevInterval, "valedtStdDevInterval");
QV_FIELD(kNoChangeDays, "edtNoChangeInterval");
QV_FIELD(kNoChangeTime, "valedtNoChangeInterval");
QV_FIELD(kAverageDays, "edtAverageInterval");
QV_FIELD(kAverageTime, "valedtAverageInterval");
QV_FIELD(kAlarmDays, "edtEnhancedAlarmInterval");
QV_FIELD(kAlarmTime, "valedtEnhancedAlarmInterval");
// Page 3.
QV_FIELD(kCoeff1, "edtSensorCoeff1");
QV_FIELD(kCoeff2, "edtSensorCoeff2");
QV_FIELD(kCoeff3, "edtSensorCoeff3");
QV_FIELD(kCoeff4, "edtSensorCoeff4");
QV_FIELD(kCoeff5, "edtSensorCoeff5");
QV_FIELD(kGpNumber1, "edtSensorGPNumber1");
QV_FIELD(kGpNumber2, "edtSensorGPNumber2");
QV_FIELD(kShift, "edtShift");
QV_FIELD(kOffset, "edtOffset");
QV_FIELD(kRejectLowValue, "edtRejectLow");
QV_FIELD(kRejectHighValue, "edtRejectHigh");
QV_FIELD(kRejectLow, "chkRejectLow");
QV_FIELD(kRejectHigh, "chkRejectHigh");
QV_FIELD(kAltId1, "edtSensorAltCharID1");
QV_FIELD(kAltId2, "edtSensorAltCharID2");
QV_FIELD(kGpString1, "edtSensorGPString1");
QV_FIELD(kGpString2, "edtSensorGPString2");
QV_FIELD(kRatingTable, "edtRatingTable");
QV_FIELD(kDataExNum, "edtDataExNum");
QV_FIELD(kMike1, "edtMIKE11_1");
QV_FIELD(kMike2, "edtMIKE11_2");
#undef QV_FIELD

const QString kNoneSource = QStringLiteral("NONE");
// Used as a bit number in m_protocols: a station port of this protocol sets bit 2, which enables
// the MODBUS group.
constexpr int kProtoModbus = 2; // position in "SSP,MODBUS,SMS,CELLNODE,IRIDIUMNODE"
// Values of m_sctx.storeType for which the page shows the row "Site Datatype ID:" (8) or "WW
// TagKey:" (9); other store types hide the row.
constexpr int kStoreHdb = 8;
constexpr int kStoreInSql = 9;
// Seconds in a day: the day-and-time field pairs split and join intervals with it.
constexpr int kDay = 86400;
// Upper bound of every days field; StepDays wraps around it and readDays rejects more.
constexpr int kDaysMax = 365;
// A stored chain longer than this is damaged data, not a sensor's schemes.
constexpr int kChainCap = 256;

// The decoding group's numeric fields: 16-bit ones and 32-bit ones.
const QStringList& WordFields() {
    // Both lists are added to the decoding group in this order; SaveDecodeScheme takes the word
    // fields as 0 to 65535 and the other ones through readInt.
    static const QStringList f{kBitSize, kByteSize, kAmount, kSkipBlank, kSkipComma, kSkipLF, kSkipPlus};
    return f;
}
const QStringList& IntFields() {
    static const QStringList f{kBytePos, kBitPos, kNext, kBitNext, kBound1, kBound2};
    return f;
}

QString FloatText(float value) { return FloatFieldText(value, 5); }

QString TimeText(qint32 seconds) { return FormatText("%t", {seconds}); }

// A text that is empty or only blanks gives an empty list before the list is walked.
QStringList SplitList(const QString& list) {
    QStringList out;
    if (list.trimmed().isEmpty())
        return out;
    // An empty field inside the list is skipped.
    ListWalk walk(list);
    QStringView item;
    while (walk.next(item))
        if (!item.isEmpty())
            out.append(item.toString());
    return out;
}

// Both ends are included, so Numbers(0, 9) gives ten items and an item's index equals its number,
// as the digit combos need.
QStringList Numbers(int from, int to) {
    QStringList out;
    for (int i = from; i <= to; ++i)
        out.append(QString::number(i));
    return out;
}

// Returns the index the name had, or IndexOfName's negative result when it was absent and nothing
// was removed.
int RemoveName(QStringList& list, const QString& name) {
    const int i = IndexOfName(list, name);
    if (i >= 0)
        list.removeAt(i);
    return i;
}

} // namespace

// ---- Texts ----

QString SensorPage::NotEnabledQuestion() {
    // Asked in SaveSensorPage only once every field is valid; No stops the save.
    return QStringLiteral("Sensor is not enabled. No polling or decoding will occur. Continue?");
}

QString SensorPage::SchemeModifiedQuestion() {
    return QStringLiteral("Decode Sensor Setup has been modified.  Do you wish to save the changes?");
}

// False without a general setup; otherwise true when ListIndex puts the station above position 0
// of the general setup's DefaultStations list.
bool SensorPage::stationIsTemplate() const {
    return m_sctx.general && ListIndex(m_stationName, m_sctx.general->DefaultStations) > 0;
}

// Index 0, NONE, is the no-decoding choice; renameSensor walks every other item, from index 1.
QStringList SensorPage::SourceItems() {
    return {kNoneSource,           QStringLiteral("GOESTimed"), QStringLiteral("GOESRandom"),
            QStringLiteral("ARGOS"), QStringLiteral("INTLTimed"), QStringLiteral("INTLRandom")};
}

// Positions count: ApplyFormatRule treats 0 to 3 as bit formats, 4 as ASCII, and 5 and 6 (6BITC,
// 6BITD) as formats with fixed settings.
QStringList SensorPage::FormatItems() {
    return {QStringLiteral("6BIT"),  QStringLiteral("U6BIT"), QStringLiteral("8BIT"),
            QStringLiteral("U8BIT"), QStringLiteral("ASCII"), QStringLiteral("6BITC"),
            QStringLiteral("6BITD")};
}

// n is 1-based: n of 1 or less is the sensor's name itself, and n = 3 for sensor TEMP gives
// "TEMP-2".
QString SensorPage::SchemeKey(const QString& sensor, int n) {
    return n <= 1 ? sensor : sensor + QLatin1Char('-') + QString::number(n - 1);
}

// ---- Construction ----

SensorPage::SensorPage(PageContext ctx, SensorPageContext sctx, QObject* parent)
    : PageModel(std::move(ctx), parent), m_sctx(std::move(sctx)) {
    buildFields();
}

SensorPage::~SensorPage() = default;

// Group names passed here are what setDecodeEnabled and SetupChanged look at; fields of the
// relative group carry "gbxDecodeRelative", not "gbxDecode".
void SensorPage::buildFields() {
    auto edit = [this](const QString& n, const QString& g = QString()) { addField(n, FieldKind::Edit, g); };
    auto check = [this](const QString& n, const QString& g = QString()) { addField(n, FieldKind::Check, g); };
    auto combo = [this](const QString& n, const QStringList& items, const QString& g = QString()) {
        addField(n, FieldKind::Combo, g).items = items;
    };
    edit(kSensor);
    edit(kTagname);
    check(kEnable);
    check(kIsText);
    edit(kEquation);
    edit(kRawList);
    combo(kRightDigits, Numbers(0, 9));
    combo(kLeftDigits, Numbers(0, 9));
    edit(kRoundoff);
    edit(kStoreInterval);
    edit(kAlertId);
    combo(kAlertType, IndexTableItems(kAlertTypeTable, 0));
    addField(kGbxModbus, FieldKind::Group);
    edit(kMbBase, kGbxModbus);
    combo(kMbType, IndexTableItems(kMbRegisterTypeTable, 0), kGbxModbus);
    combo(kMbTag, IndexTableItems(kMbTagTypeTable, 1), kGbxModbus);
    combo(kMbMsw, IndexTableItems(kMbWordOrderTable, 1), kGbxModbus);
    addField(kMbRange, FieldKind::Label, kGbxModbus);
    combo(kStatus, IndexTableItems(kStatusTable, 0));
    addField(kLblSdi, FieldKind::Label);
    edit(kSdi);

    addField(kGbxDecode, FieldKind::Group);
    combo(kSource, SourceItems(), kGbxDecode);
    check(kDecEnable, kGbxDecode);
    combo(kFormat, FormatItems(), kGbxDecode);
    addField(kGbxRelative, FieldKind::Group);
    check(kRelTime, kGbxRelative);
    check(kRelPos, kGbxRelative);
    check(kAddBase, kGbxRelative);
    for (const QString& f : WordFields())
        edit(f, kGbxDecode);
    for (const QString& f : IntFields())
        edit(f, kGbxDecode);
    edit(kBlockId, kGbxDecode);
    check(kIgnoreCase, kGbxDecode);
    edit(kDecOffset, kGbxDecode);
    edit(kDecRoundoff, kGbxDecode);
    edit(kDecInterval, kGbxDecode);
    addField(kLblScheme, FieldKind::Label, kGbxDecode);
    addField(kDecodeButtons, FieldKind::Button, kGbxDecode);
    addField(kBtnSaveDecoding, FieldKind::Button, kGbxDecode);
    // A new page starts on NONE, so no decoding source is shown until LoadSensorPage picks one.
    setIndex(kSource, 0);

    for (const QString& n : {kUnits, kParmCode, kShefPe, kModel, kManufacturer, kDescription, kRef1, kRef2})
        edit(n);
    for (const QString& n : {kHighHigh, kHigh, kLow, kLowLow})
        combo(n, IndexTableItems(kLimitAlarmTable, 0));
    for (const QString& n : {kTextAlarm, kRoc, kNoChange, kStdDev, kAverage})
        combo(n, IndexTableItems(kOnOffAlarmTable, 0));
    for (const QString& n : {kHighHighValue, kHighValue, kLowValue, kLowLowValue, kRocValue, kDeadband,
                             kStdDevValue, kAverageValue, kTextValue, kRocInterval, kStdDevInterval,
                             kNoChangeDays, kNoChangeTime, kAverageDays, kAverageTime, kAlarmDays, kAlarmTime})
        edit(n);
    for (const QString& n : {kCoeff1, kCoeff2, kCoeff3, kCoeff4, kCoeff5, kGpNumber1, kGpNumber2, kShift,
                             kOffset, kRejectLowValue, kRejectHighValue})
        edit(n);
    check(kRejectLow);
    check(kRejectHigh);
    for (const QString& n : {kAltId1, kAltId2, kGpString1, kGpString2, kRatingTable, kDataExNum, kMike1, kMike2})
        edit(n);
}

// ---- Load ----

void SensorPage::LoadSensorPage(const QString& station, const QString& sensor, bool paste) {
    // Kept true until the controls are filled, so the setters' changes do not reach SetupChanged
    // as the operator's edits.
    m_loading = true;
    // The station's record is read fresh whenever the page opens: the
    // register rules and the port protocols come from it.
    if (m_ctx.server)
        ReadStationSetup(*m_ctx.server, m_station, station);
    else
        m_station = DefaultStation(station);
    m_stationName = station;

    TSensorSetup rec;
    if (m_ctx.server)
        ReadSensorSetup(*m_ctx.server, rec, station, sensor);
    else
        rec = DefaultSensor(station, sensor);

    // Protocols of the station's ports.
    m_protocols = 0;
    // Each port's protocol number p from 1 to 31 sets bit p; NONE ports and numbers outside that
    // range are left out, and the shift never goes past bit 31. Without a server the mask stays 0
    // and the MODBUS group is disabled.
    if (m_ctx.server) {
        for (const QString& port : SplitList(m_station.ComPortList)) {
            if (KeyEquals(port, "NONE"))
                continue;
            const int p = PortProtocolByName(*m_ctx.server, port);
            if (p > 0 && p < 32)
                m_protocols |= 1u << p;
        }
    }
    const bool modbus = m_protocols & (1u << kProtoModbus);
    // Set before fillControls, which fills or clears the MODBUS fields by looking at this group's
    // enabled state.
    setEnabled(kGbxModbus, modbus);

    // Without a copy, paste only makes the page count as modified (setModified below).
    if (paste && m_sctx.copy) {
        // The copy's parameters (empty ones before any copy); the sensor's
        // own references and the fields the page does not edit stay.
        const TSensorSetup own = rec;
        rec = m_sctx.copy->sensor;
        rec.SensorText = own.SensorText;
        rec.TemplateName = own.TemplateName;
        rec.DataTable = own.DataTable;
        rec.SiteDatatypeId = own.SiteDatatypeId;
        rec.SensorFlag = own.SensorFlag;
    }
    rec.StationId = station;
    rec.SensorName = sensor;
    m_rec = rec;
    m_loadedName = sensor;
    // m_templateRef is emptied first, so it stays empty when TemplateName is empty or does not
    // read as three colon-separated parts.
    m_templateRef.clear();
    {
        QString kind, st, se;
        // A reference "kind:station:sensor" is kept as "station.sensor"; the kind is read and
        // dropped.
        if (!rec.TemplateName.isEmpty() && ScanText(rec.TemplateName, "%s:%s:%p", {&kind, &st, &se}))
            m_templateRef = FormatText("%p.%p", {st, se});
    }

    // Marks from the sensor shown before are cleared before the new values are set.
    resetMarks();
    fillControls(rec);
    setCaption(QStringLiteral("Sensor - ") + station + QLatin1Char('.') + sensor);
    m_loading = false;

    // These run after m_loading is cleared: they set the range label and the enable rules from the
    // values just filled.
    BaseRegisterExit();
    // A station whose MODBUS registers are consecutive decides the register type for all its
    // sensors: its type is shown and the combo locked.
    if (modbus && m_station.MbConsecRegister) {
        setIndex(kMbType, m_station.MbRegisterType);
        setEnabled(kMbType, false);
    } else {
        setIndex(kMbType, rec.MbRegisterType);
        setEnabled(kMbType, modbus);
    }
    RegisterTypeClick();
    IsTextClick();

    // Site data-type ID or tag key.
    const bool hdb = m_sctx.storeType == kStoreHdb;
    const bool insql = m_sctx.storeType == kStoreInSql;
    setVisible(kLblSdi, hdb || insql);
    setVisible(kSdi, hdb || insql);
    // With neither store type the label is emptied as well as hidden.
    mutableField(kLblSdi).text = hdb ? QStringLiteral("Site Datatype ID:")
                                     : (insql ? QStringLiteral("WW TagKey:") : QString());
    emit fieldChanged(kLblSdi);
    setText(kSdi, rec.SiteDatatypeId);

    // Decoding.
    m_schemeDirty = false;
    m_schemeNew = false;
    // Without satellite or link-server use the decoding groups stay disabled and no scheme is
    // read.
    if (decodeApplies()) {
        setEnabled(kGbxDecode, true);
        setEnabled(kGbxRelative, true);
        if (currentIndex(kSource) < 0)
            setIndex(kSource, 0);
        // A stored NONE is replaced by index 1, the first real source, so a scheme is always
        // loaded when decoding applies.
        if (KeyEquals(source(), kNoneSource))
            setIndex(kSource, 1);
        m_sourceShown = source();
        LoadDecodeSchemes();
        if (paste && m_sctx.copy) {
            // The shown scheme takes the copy's parameters; its source, key,
            // place in the chain, link and template reference stay.
            TSensorDecodeSetup s = m_sctx.copy->scheme;
            s.Topic = m_scheme.Topic;
            s.Station = m_scheme.Station;
            s.Sensor = m_scheme.Sensor;
            s.SeqNum = m_scheme.SeqNum;
            s.More = m_scheme.More;
            s.TemplateName = m_scheme.TemplateName;
            showScheme(s);
            m_schemeDirty = true;
        }
    } else {
        setEnabled(kGbxDecode, false);
        setEnabled(kGbxRelative, false);
    }
    // A pasted page counts as unsaved edits; a plain load does not.
    setModified(paste);
}

void SensorPage::fillControls(const TSensorSetup& r) {
    setText(kSensor, r.SensorName);
    setText(kTagname, r.TagName);
    setChecked(kEnable, r.Enabled);
    setChecked(kIsText, r.IsText);
    setText(kEquation, r.Equation);
    setText(kRawList, r.RawList);
    setIndex(kRightDigits, r.RightDigit);
    setIndex(kLeftDigits, r.LeftDigit);
    setText(kRoundoff, TimeText(r.RoundoffTime));
    setText(kStoreInterval, TimeText(r.DataStoreInterval));
    setText(kAlertId, QString::number(r.AlertId));
    setIndex(kAlertType, r.AlertType);
    // Depends on the MODBUS group's state set by the caller; a disabled group shows empty fields,
    // whatever the record holds.
    if (isEnabled(kGbxModbus)) {
        setText(kMbBase, QString::number(r.MbBaseRegister));
        // The record keeps tag type and word order from 1, the combos from 0: a stored 1 is shown
        // at index 0, and a stored 0 becomes -1, no selection. SaveSensorPage adds the 1 back.
        setIndex(kMbTag, int(r.MbTagType) - 1);
        setIndex(kMbMsw, int(r.MbMsw) - 1);
    } else {
        setText(kMbBase, QString());
        setIndex(kMbTag, -1);
        setIndex(kMbMsw, -1);
    }
    setIndex(kStatus, r.Status);
    setText(kUnits, r.Units);
    setText(kParmCode, r.ParameterCode);
    setText(kShefPe, r.ShefPeCode);
    setText(kModel, r.ModelNumber);
    setText(kManufacturer, r.Manufacturer);
    setText(kDescription, r.Description);
    setText(kRef1, FloatText(r.Reference1));
    setText(kRef2, FloatText(r.Reference2));
    setIndex(kHighHigh, r.HighHighAlarm);
    setIndex(kHigh, r.HighAlarm);
    setIndex(kLow, r.LowAlarm);
    setIndex(kLowLow, r.LowLowAlarm);
    setIndex(kTextAlarm, r.TextAlarm);
    setIndex(kRoc, r.RocAlarm);
    setIndex(kNoChange, r.NoChangeAlarm);
    setIndex(kStdDev, r.StdDevAlarm);
    setIndex(kAverage, r.AvgAlarm);
    setText(kHighHighValue, FloatText(r.HighHighLimit));
    setText(kHighValue, FloatText(r.HighLimit));
    setText(kLowValue, FloatText(r.LowLimit));
    setText(kLowLowValue, FloatText(r.LowLowLimit));
    setText(kRocValue, FloatText(r.RocLimit));
    setText(kDeadband, FloatText(r.Deadband));
    setText(kStdDevValue, FloatText(r.StdDevLimit));
    setText(kAverageValue, FloatText(r.AvgLimit));
    setText(kTextValue, r.TextLimit);
    setText(kRocInterval, TimeText(r.RocInterval));
    setText(kStdDevInterval, TimeText(r.StdDevInterval));
    // Example: v = 90061 seconds gives 1 in the days field and 3661 seconds in the time field. A
    // negative v shows 0 days and the negative value whole in the time field.
    auto days = [this](const QString& d, const QString& t, qint32 v) {
        const qint32 whole = v >= 0 ? v / kDay : 0;
        setText(d, QString::number(whole));
        setText(t, TimeText(v >= 0 ? v % kDay : v));
    };
    days(kNoChangeDays, kNoChangeTime, r.NoChangeInterval);
    days(kAverageDays, kAverageTime, r.AvgInterval);
    days(kAlarmDays, kAlarmTime, r.NoAlarmInterval);
    setText(kCoeff1, FloatText(r.Coefficient1));
    setText(kCoeff2, FloatText(r.Coefficient2));
    setText(kCoeff3, FloatText(r.Coefficient3));
    setText(kCoeff4, FloatText(r.Coefficient4));
    setText(kCoeff5, FloatText(r.Coefficient5));
    setText(kGpNumber1, FloatText(r.GpNumber1));
    setText(kGpNumber2, FloatText(r.GpNumber2));
    setText(kShift, FloatText(r.Shift));
    setText(kOffset, FloatText(r.Offset));
    setText(kRejectLowValue, FloatText(r.RejectLowLimit));
    setText(kRejectHighValue, FloatText(r.RejectHighLimit));
    setChecked(kRejectLow, r.UseRejectLow);
    setChecked(kRejectHigh, r.UseRejectHigh);
    setText(kAltId1, r.AltParameterCode1);
    setText(kAltId2, r.AltParameterCode2);
    setText(kGpString1, r.GpString1);
    setText(kGpString2, r.GpString2);
    setText(kRatingTable, r.RatingTable);
    setText(kDataExNum, r.DataExchNum);
    setText(kMike1, r.Mike11Label1);
    setText(kMike2, r.Mike11Label2);
}

// ---- Rules ----

void SensorPage::applyRules() {}

// The base register, tag type and word order are editable only with a register type past index 0
// and the MODBUS group enabled.
void SensorPage::RegisterTypeClick() {
    const bool on = currentIndex(kMbType) > 0 && isEnabled(kGbxModbus);
    setEnabled(kMbBase, on);
    setEnabled(kMbTag, on);
    setEnabled(kMbMsw, on);
}

// The label is cleared when the base does not read as an integer or no tag type is chosen (index
// -1).
void SensorPage::BaseRegisterExit() {
    const std::optional<qint32> reg = ParseInteger(text(kMbBase));
    QString range;
    if (reg) {
        const int tag = currentIndex(kMbTag);
        // Tag indexes 0 and 1 take one register, 2 and up take two: base 40001 with tag index 2
        // shows "40001 - 40002". The end is computed in 64 bits, so a base of the largest qint32
        // does not overflow.
        if (tag == 0 || tag == 1)
            range = QString::number(*reg) + QStringLiteral(" - ") + QString::number(*reg);
        else if (tag >= 2)
            range = QString::number(*reg) + QStringLiteral(" - ") + QString::number(qint64(*reg) + 1);
    }
    mutableField(kMbRange).text = range;
    emit fieldChanged(kMbRange);
}

// While Is Text is checked the equation is disabled, and SaveSensorPage reads the equation only
// when it is enabled, so a text sensor keeps its stored equation.
void SensorPage::IsTextClick() {
    const bool text = checked(kIsText);
    setEnabled(kEquation, !text);
    setEnabled(kRightDigits, !text);
}

// Only a tag name still reading "New Sensor" (any case) is replaced, by the sensor's name in upper
// case.
void SensorPage::RtuTagnameEnter() {
    if (KeyEquals(text(kTagname), "New Sensor"))
        setText(kTagname, text(kSensor).toUpper());
}

// Steps the days field of a day-and-time pair by one in the delta's direction; a delta of 0 counts
// as a step down.
void SensorPage::StepDays(const QString& edit, int delta) {
    const std::optional<qint32> days = ParseInteger(text(edit));
    if (!days) {
        // Each days field has its own message number; any field other than the no-change and
        // average ones uses the third.
        const int number = edit == kNoChangeDays ? 963 : (edit == kAverageDays ? 981 : 983);
        showError(Message(number));
        return;
    }
    // Wraps around 0 and kDaysMax: 365 + 1 gives 0 and 0 - 1 gives 365. A value already out of
    // range, such as 400, also becomes 0 on a step up.
    qint32 v = *days + (delta > 0 ? 1 : -1);
    if (v > kDaysMax)
        v = 0;
    if (v < 0)
        v = kDaysMax;
    editText(edit, QString::number(v));
}

void SensorPage::ControlExit(const QString& name) {
    if (name == kTagname)
        setText(kTagname, text(kTagname).toUpper());
    else if (name == kMbBase)
        BaseRegisterExit();
}

// m_loading set: the change came from the code and no rule runs.
void SensorPage::SetupChanged(const QString& name) {
    if (m_loading)
        return;
    if (name == kSource) {
        // The operator picked a source: the same rules as a programmatic change.
        const QString chosen = source();
        // The combo goes back to the source shown before ChangeSource runs; ChangeSource moves it
        // to the choice only when it goes on, so a refused change leaves the old source showing.
        setCurrentText(kSource, m_sourceShown);
        ChangeSource(chosen);
        return;
    }
    PageModel::SetupChanged(name);
    // startsWith also covers "gbxDecodeRelative", so a change in the relative group marks the
    // scheme dirty too; fields outside both groups do not.
    if (hasField(name) && field(name).group.startsWith(QStringLiteral("gbxDecode")))
        m_schemeDirty = true;
    if (name == kIsText)
        IsTextClick();
    else if (name == kMbType)
        RegisterTypeClick();
    else if (name == kMbTag)
        BaseRegisterExit();
    else if (name == kFormat)
        ApplyFormatRule();
}

// ---- Save ----

bool SensorPage::readDays(const QString& days, const QString& time, qint32& out) {
    // Joins a days field (0 to kDaysMax) and a time field into seconds: 2 days and a time of 3600
    // give 176400. Each bad field is marked on its own; out is left as it was when either fails.
    const std::optional<qint32> d = ParseInteger(text(days));
    const std::optional<qint32> t = ParseDuration(text(time));
    bool ok = true;
    if (!d || *d < 0 || *d > kDaysMax) {
        markInvalid(days);
        ok = false;
    }
    if (!t) {
        markInvalid(time);
        ok = false;
    }
    if (ok)
        out = *d * kDay + *t;
    return ok;
}

// Every listed sensor must match this sensor's Is Text; the first that does not shows the message
// and ends the check. Without a server every list passes.
bool SensorPage::checkRawList(const QString& list, bool isText, const QString& sensor) {
    if (!m_ctx.server)
        return true;
    for (const QString& item : SplitList(list)) {
        QString st = m_stationName;
        QString se = item;
        // An item with a dot names a sensor of another station ("ST2.FLOW": station ST2, sensor
        // FLOW); one without a dot is a sensor of this station.
        const int dot = item.indexOf(QLatin1Char('.'));
        if (dot >= 0) {
            st = item.left(dot);
            se = item.mid(dot + 1);
        }
        const QString value = ReadSetupValue(*m_ctx.server, section::Sensor(st, se), QString(), QString(),
                                             QStringLiteral("ERROR"), QStringLiteral("IsText"));
        bool other = false;
        // A sensor whose IsText cannot be read, or reads as ERROR, counts as a number.
        if (value == QLatin1String("ERROR") || !ScanText(value, "%b", {&other}))
            other = false;
        if (other != isText) {
            if (isText)
                showError(FormatText("Raw list sensor %p is a number where %p has Is Text checked", {item, sensor}));
            else
                showError(Message(927, {item, sensor}));
            return false;
        }
    }
    return true;
}

// The steps check every field and collect all invalid marks rather than stopping at the first;
// only the New Sensor name (step 1), and later a failed store or server write, return at once.
// intoCopy only fills the copy; otherwise a valid record goes to the stores, the setup server, the
// tree callbacks, the shown scheme and the template's stations, in that order.
bool SensorPage::SaveSensorPage(bool intoCopy) {
    bool valid = true;
    clearInvalidMarks();
    TSensorSetup rec = m_rec;

    // 1. The default name of a new sensor is not a name.
    const QString name = text(kSensor).trimmed();
    // Unlike the later checks this one returns at once, so the rest of the page is not checked
    // while the name is the default.
    if (KeyEquals(name, "New Sensor")) {
        showError(Message(970));
        markInvalid(kSensor);
        return false;
    }

    // 2. Name. The station's list is read from the server, not from a copy.
    QStringList sensors;
    if (m_ctx.server) {
        const QString list = ReadSetupValue(*m_ctx.server, section::Station(m_stationName), QString(), QString(),
                                            QString(), QStringLiteral("Sensors"));
        sensors = SplitList(list);
    }
    bool rename = false;
    // For a stored sensor its own loaded name is passed to the collision check, so keeping the
    // name is not a collision; a new sensor passes an empty one.
    if (name.isEmpty() || name.contains(QLatin1Char('.')) || !CheckSensorName(name).ok() ||
        !CheckSensorKeyCollision(name, sensors, newUnsaved() ? QString() : m_loadedName).ok()) {
        markInvalid(kSensor);
        valid = false;
    } else if (newUnsaved()) {
        // A new sensor whose name is already in the station's list gets its record's name back in
        // the field.
        if (IndexOfName(sensors, name) >= 0) {
            showError(Message(936));
            markInvalid(kSensor);
            setText(kSensor, rec.SensorName);
            valid = false;
        } else {
            rec.SensorName = name;
        }
    } else if (name != m_loadedName) {
        // Another sensor of the station may already have the name; another
        // spelling of this sensor's own name is not another sensor.
        if (!KeyEquals(name, m_loadedName) && IndexOfName(sensors, name) >= 0) {
            showError(Message(936));
            markInvalid(kSensor);
            valid = false;
        } else {
            // Reached also when only the case differs from the loaded name; renameSensor then
            // returns at once and the stores' rename is skipped.
            rename = true;
            rec.SensorName = name;
        }
    }

    // 3. Simple fields.
    rec.Enabled = checked(kEnable);
    rec.IsText = checked(kIsText);
    // A disabled equation, as with Is Text, keeps the record's stored one.
    if (isEnabled(kEquation))
        rec.Equation = text(kEquation);
    // The field is upper-cased too, so the page shows what is stored.
    setText(kTagname, text(kTagname).toUpper());
    rec.TagName = text(kTagname);
    {
        const std::optional<qint32> id = ParseInteger(text(kAlertId));
        if (!id) {
            markInvalid(kAlertId);
            valid = false;
        } else {
            rec.AlertId = *id;
        }
        // No selection (index -1) is stored as 0, as with the other combos read with std::max
        // below.
        rec.AlertType = quint8(std::max(0, currentIndex(kAlertType)));
    }

    // 4. Digits.
    if (currentIndex(kRightDigits) < 0) {
        markInvalid(kRightDigits);
        valid = false;
    } else {
        rec.RightDigit = quint16(currentIndex(kRightDigits));
    }
    if (currentIndex(kLeftDigits) < 0) {
        markInvalid(kLeftDigits);
        valid = false;
    } else {
        rec.LeftDigit = quint16(currentIndex(kLeftDigits));
    }

    // 5. Raw list.
    if (checkRawList(text(kRawList), rec.IsText, name)) {
        rec.RawList = text(kRawList);
    } else {
        markInvalid(kRawList);
        valid = false;
    }

    // 6. Round-off and storage interval.
    for (const auto& [edit, member] : {std::pair{kRoundoff, &TSensorSetup::RoundoffTime},
                                       std::pair{kStoreInterval, &TSensorSetup::DataStoreInterval}}) {
        // Each duration field is read on its own; a bad one is marked by readDuration and fails
        // the save without stopping the loop.
        if (!readDuration(edit, rec.*member))
            valid = false;
    }

    // 7. MODBUS register.
    if (isEnabled(kGbxModbus)) {
        // A disabled base register, as for a register type at index 0, keeps the record's stored
        // base.
        if (isEnabled(kMbBase)) {
            const std::optional<qint32> reg = ParseInteger(text(kMbBase));
            bool ok = reg && *reg >= 0;
            // For a station with consecutive registers the base must lie between the station's
            // base and base plus count, both included: base 100 with count 10 accepts 100 to 110.
            if (ok && m_station.MbConsecRegister) {
                const qint64 lo = m_station.MbBaseRegister;
                const qint64 hi = lo + m_station.MbRegisterCount;
                ok = *reg >= lo && *reg <= hi;
            }
            if (!ok) {
                markInvalid(kMbBase);
                valid = false;
            } else {
                rec.MbBaseRegister = *reg;
            }
        }
        rec.MbRegisterType = quint8(std::max(0, currentIndex(kMbType)));
        if (isEnabled(kMbTag)) {
            // Back from combo indexes to the stored values from 1; no selection stores 0.
            rec.MbTagType = quint8(currentIndex(kMbTag) + 1);
            rec.MbMsw = quint8(currentIndex(kMbMsw) + 1);
        }
        // Refreshes the range label from what was just read.
        BaseRegisterExit();
    }

    // 8. The remaining fields.
    rec.Status = quint8(std::max(0, currentIndex(kStatus)));
    rec.Units = text(kUnits);
    rec.ParameterCode = text(kParmCode);
    rec.ShefPeCode = text(kShefPe);
    rec.ModelNumber = text(kModel);
    rec.Manufacturer = text(kManufacturer);
    rec.Description = text(kDescription);
    rec.TextLimit = text(kTextValue);
    const std::pair<QString, float TSensorSetup::*> floats[] = {
        {kRef1, &TSensorSetup::Reference1},          {kRef2, &TSensorSetup::Reference2},
        {kHighHighValue, &TSensorSetup::HighHighLimit}, {kHighValue, &TSensorSetup::HighLimit},
        {kLowValue, &TSensorSetup::LowLimit},        {kLowLowValue, &TSensorSetup::LowLowLimit},
        {kRocValue, &TSensorSetup::RocLimit},        {kDeadband, &TSensorSetup::Deadband},
        {kStdDevValue, &TSensorSetup::StdDevLimit},  {kAverageValue, &TSensorSetup::AvgLimit},
        {kCoeff1, &TSensorSetup::Coefficient1},      {kCoeff2, &TSensorSetup::Coefficient2},
        {kCoeff3, &TSensorSetup::Coefficient3},      {kCoeff4, &TSensorSetup::Coefficient4},
        {kCoeff5, &TSensorSetup::Coefficient5},      {kGpNumber1, &TSensorSetup::GpNumber1},
        {kGpNumber2, &TSensorSetup::GpNumber2},      {kShift, &TSensorSetup::Shift},
        {kOffset, &TSensorSetup::Offset},            {kRejectLowValue, &TSensorSetup::RejectLowLimit},
        {kRejectHighValue, &TSensorSetup::RejectHighLimit},
    };
    for (const auto& [edit, member] : floats) {
        float v = 0;
        if (readFloat(edit, v))
            rec.*member = v;
        else
            valid = false;
    }
    const std::pair<QString, quint8 TSensorSetup::*> alarms[] = {
        {kHighHigh, &TSensorSetup::HighHighAlarm}, {kHigh, &TSensorSetup::HighAlarm},
        {kLow, &TSensorSetup::LowAlarm},           {kLowLow, &TSensorSetup::LowLowAlarm},
        {kTextAlarm, &TSensorSetup::TextAlarm},    {kRoc, &TSensorSetup::RocAlarm},
        {kNoChange, &TSensorSetup::NoChangeAlarm}, {kStdDev, &TSensorSetup::StdDevAlarm},
        {kAverage, &TSensorSetup::AvgAlarm},
    };
    for (const auto& [combo, member] : alarms)
        rec.*member = quint8(std::max(0, currentIndex(combo)));
    // Intervals read as times; a text that does not read keeps the value.
    if (const std::optional<qint32> v = ParseDuration(text(kRocInterval)))
        rec.RocInterval = *v;
    if (const std::optional<qint32> v = ParseDuration(text(kStdDevInterval)))
        rec.StdDevInterval = *v;
    if (!readDays(kNoChangeDays, kNoChangeTime, rec.NoChangeInterval))
        valid = false;
    if (!readDays(kAverageDays, kAverageTime, rec.AvgInterval))
        valid = false;
    if (!readDays(kAlarmDays, kAlarmTime, rec.NoAlarmInterval))
        valid = false;
    rec.UseRejectLow = checked(kRejectLow);
    rec.UseRejectHigh = checked(kRejectHigh);
    rec.AltParameterCode1 = text(kAltId1);
    rec.AltParameterCode2 = text(kAltId2);
    rec.GpString1 = text(kGpString1);
    rec.GpString2 = text(kGpString2);
    rec.RatingTable = text(kRatingTable);
    rec.DataExchNum = text(kDataExNum);
    rec.Mike11Label1 = text(kMike1);
    rec.Mike11Label2 = text(kMike2);

    // 9. A disabled sensor is confirmed.
    if (valid && !rec.Enabled && !askYesNo(NotEnabledQuestion()))
        valid = false;

    // 10. Copy.
    if (intoCopy) {
        // The copy changes only for a valid page that has a copy; nothing goes to the stores or
        // the server.
        if (valid && m_sctx.copy) {
            m_sctx.copy->present = true;
            m_sctx.copy->sensor = rec;
        }
        return valid;
    }

    // valid here also holds the answer to the not-enabled question: No leaves it false, so nothing
    // is written and a new sensor stays unsaved.
    bool result = valid;
    if (valid) {
        const QString st = m_stationName;
        // 11.1 The data stores: a renamed sensor's rows follow it first.
        if (rename && !KeyEquals(m_loadedName, rec.SensorName)) {
            // The stores rename the sensor's rows before saveSensor writes the record under the
            // new name; a failure returns before the setup server is touched.
            const BroadcastResult r = stores().renameSensor(st, m_loadedName, rec.SensorName);
            if (!r.err.isEmpty())
                showError(r.err);
            if (!r.ok)
                return false;
        }
        const BroadcastResult b = stores().saveSensor(rec);
        if (!b.err.isEmpty())
            showError(b.err);
        if (!b.ok)
            return false;
        // Without a server written stays false and the save fails with message 930 after the
        // stores were saved.
        bool written = false;
        if (m_ctx.server) {
            written = WriteSensorSetup(*m_ctx.server, rec).ok();
            if (written && rename)
                written = renameSensor(m_loadedName, rec.SensorName);
            // 11.2 The station's sensor list: only the list is written, as
            // the server holds it now.
            if (written) {
                // Read again after WriteSensorSetup and the rename, and the name is appended only
                // when missing, so a rename's list is not written twice.
                QStringList now = SplitList(ReadSetupValue(*m_ctx.server, section::Station(st), QString(),
                                                           QString(), QString(), QStringLiteral("Sensors")));
                if (IndexOfName(now, rec.SensorName) < 0) {
                    now.append(rec.SensorName);
                    written = WriteSetupValue(*m_ctx.server, KeyPath(section::Station(st), QString(), QString(),
                                                                      QStringLiteral("Sensors")),
                                              JoinNameList(now));
                }
            }
        }
        if (!written) {
            showError(Message(930, {st, rec.SensorName}));
            return false;
        }
        // The tree and sensorSaved callbacks get the old name, which finds the node still under
        // it.
        if (rename && m_sctx.renameNode)
            m_sctx.renameNode(st, m_loadedName, rec.SensorName);
        // m_loadedName must change before the scheme is saved below: schemeSensor returns it, so
        // the scheme is written under the new name.
        const QString oldCaption = m_loadedName;
        m_rec = rec;
        m_loadedName = rec.SensorName;
        if (m_sctx.sensorSaved)
            m_sctx.sensorSaved(st, oldCaption, rec.SensorName, rec.Enabled);
        setCaption(QStringLiteral("Sensor - ") + st + QLatin1Char('.') + rec.SensorName);
        setNewUnsaved(false);

        // The shown scheme goes with the sensor it belongs to.
        if (decodeApplies() && !KeyEquals(source(), kNoneSource)) {
            // A failed scheme save makes the result false but the sensor stays saved; a failed
            // refresh only shows message 921.
            if (m_schemeDirty && !SaveDecodeScheme(false))
                result = false;
            const BroadcastResult r = stores().refreshDecodeSchemes(st, rec.SensorName);
            if (!r.ok || !r.err.isEmpty())
                showError(Message(921));
        }
        // A template's sensor goes on to the stations that follow it; a
        // renamed one takes their copies under the old name along.
        if (result && stationIsTemplate()) {
            // Runs only when everything above succeeded; a real rename (not a case change) renames
            // the template's copies, any other save spreads the sensor, and the callback's answer
            // becomes the result.
            if (rename && !KeyEquals(oldCaption, rec.SensorName) && m_sctx.renameTemplateSensor)
                result = m_sctx.renameTemplateSensor(st, oldCaption, rec.SensorName);
            else if (m_sctx.spreadTemplateSensor)
                result = m_sctx.spreadTemplateSensor(st, rec.SensorName);
        }
    }
    // A new page stays new when the save was invalid; failures after validation have already
    // returned above.
    if (newUnsaved())
        setNewUnsaved(!valid);
    return result;
}

// Order on the server: every source's scheme chain copied under the new keys, the logging orders
// rewritten, the old sensor deleted, then the station's list. Each write that fails returns false
// at once, with the earlier steps already done.
bool SensorPage::renameSensor(const QString& oldName, const QString& newName) {
    IQVSetupCom& server = *m_ctx.server;
    const QString st = m_stationName;
    // A change of case only: the server keeps one sensor under either spelling.
    if (KeyEquals(oldName, newName))
        return true;
    // The schemes of every source, under the new keys, with their links.
    for (const QString& topic : SourceItems().mid(1)) {
        const QStringList keys = chainKeys(topic, oldName);
        // A scheme that cannot be read ends that source's copy, and the loop goes on with the next
        // source.
        for (int i = 0; i < keys.size(); ++i) {
            TSensorDecodeSetup s;
            if (!ReadSensorDecodeSetup(server, s, topic, st, keys.at(i)))
                break;
            // Copy i goes under SchemeKey(newName, i + 1): the chain TEMP, TEMP-1 becomes FLOW,
            // FLOW-1 for new name FLOW, each More naming the next new key and the last one empty.
            s.Sensor = SchemeKey(newName, i + 1);
            s.Station = st;
            s.More = i + 1 < keys.size() ? section::SensorDecode(topic, st, SchemeKey(newName, i + 2)) : QString();
            if (!WriteSensorDecodeSetup(server, s).ok())
                return false;
        }
    }
    // The logging orders name the sensor.
    for (const QString& id : ReadLoggingIds(server, st)) {
        // Every name of the sensor in a logging order is replaced, in any case; orders that do not
        // name it are not written.
        const LoggingOrderValue v = ReadLoggingOrder(server, st, id);
        QStringList list = SplitList(v.sensors);
        bool changed = false;
        for (QString& s : list) {
            if (KeyEquals(s, oldName)) {
                s = newName;
                changed = true;
            }
        }
        if (changed && !WriteLoggingOrder(server, st, id, JoinNameList(list)).ok())
            return false;
    }
    // Deleted only after the copies are written, so the sensor's setup is never gone from the
    // server under both names.
    if (!server.DeleteSensor(st, oldName).ok())
        return false;
    // The new name ends the station's list.
    QStringList list = SplitList(ReadSetupValue(server, section::Station(st), QString(), QString(), QString(),
                                                QStringLiteral("Sensors")));
    // Both names are taken out and the new one appended: "A,OLD,B" becomes "A,B,NEW".
    RemoveName(list, oldName);
    RemoveName(list, newName);
    list.append(newName);
    return WriteSetupValue(server, KeyPath(section::Station(st), QString(), QString(), QStringLiteral("Sensors")),
                           JoinNameList(list));
}

// ---- Decoding schemes ----

bool SensorPage::decodeApplies() const {
    // Decoding applies only when the general setup is present and uses the satellite or the link
    // server.
    const TGeneralSetup* g = m_sctx.general;
    return g && (g->UseSatellite || g->UseLinkServer);
}

// The chain belongs to the name last loaded or saved, not to the name being typed, so an unsaved
// rename still shows the old name's schemes.
QString SensorPage::schemeSensor() const { return m_loadedName; }

// Returns the chain's keys in order, starting from the sensor's own key; empty without a server or
// when the first scheme does not exist. Each More is followed until it is empty, ERROR, not
// "topic:station:key", names an empty key, or repeats a key (in any case), or until kChainCap
// keys.
QStringList SensorPage::chainKeys(const QString& topic, const QString& sensor) const {
    QStringList keys;
    if (!m_ctx.server)
        return keys;
    IQVSetupCom& server = *m_ctx.server;
    const QString st = m_stationName;
    if (!KeyExists(server, section::SensorDecode(topic, st, sensor), QString(), QString(), QString()))
        return keys;
    keys.append(sensor);
    QSet<QString> seen{sensor.toUpper()};
    QString key = sensor;
    while (keys.size() < kChainCap) {
        const QString more = ReadSetupValue(server, section::SensorDecode(topic, st, key), QString(), QString(),
                                            QString(), QStringLiteral("More"));
        if (more.isEmpty() || more == QLatin1String("ERROR"))
            break;
        // "topic:station:key"; the key is what follows the second colon.
        const int first = more.indexOf(QLatin1Char(':'));
        // Only the second colon matters: "GOESTimed:ST1:TEMP-1" gives key "TEMP-1", and any colon
        // inside the key stays in it.
        const int second = first < 0 ? -1 : more.indexOf(QLatin1Char(':'), first + 1);
        if (second < 0)
            break;
        // A key seen before ends the walk, so a More loop in stored data cannot keep it going.
        key = more.mid(second + 1);
        if (key.isEmpty() || seen.contains(key.toUpper()))
            break;
        seen.insert(key.toUpper());
        keys.append(key);
    }
    return keys;
}

void SensorPage::setDecodeEnabled(bool enabled) {
    // The decoding group itself stays enabled and the source combo is skipped, so the operator can
    // always pick another source; only the other fields of both groups follow enabled.
    setEnabled(kGbxDecode, true);
    setEnabled(kGbxRelative, enabled);
    for (const QString& n : fieldNames()) {
        const PageField& f = field(n);
        if (n == kSource || (f.group != kGbxDecode && f.group != kGbxRelative))
            continue;
        setEnabled(n, enabled);
    }
}

// Returns true when the caller may leave the shown scheme: nothing to save, the scheme was saved,
// or its edits were dropped.
bool SensorPage::askSaveScheme() {
    if (!m_schemeDirty)
        return true;
    if (askYesNo(SchemeModifiedQuestion()))
        return SaveDecodingScheme();
    // Dropped: a scheme that was never stored is not kept.
    m_schemeDirty = false;
    // A dropped scheme added by AddDecodeScheme and never stored leaves the chain: with 3 schemes
    // and the third new, the count and the current one both become 2.
    if (m_schemeNew) {
        m_schemeNew = false;
        // A chain of one is not shortened, so the count stays at least 1.
        if (m_schemeCount > 1 && m_schemeCurrent == m_schemeCount)
            --m_schemeCount;
        if (m_schemeCurrent > m_schemeCount)
            m_schemeCurrent = m_schemeCount;
    }
    setModified(false);
    return true;
}

// False only when the operator chose to save and the save failed; the combo then still shows the
// old source.
bool SensorPage::ChangeSource(const QString& src) {
    if (KeyEquals(src, m_sourceShown))
        return true;
    if (modified()) {
        // Without a ui the answer is No, so the edits are dropped.
        const Answer a = m_ctx.ui ? m_ctx.ui->question(msg::Text(msg::Id::SaveChanges), false) : Answer::No;
        if (a == Answer::Yes) {
            // SaveItem saves the whole page, and with it a dirty scheme for the old source, before
            // the source changes.
            if (!SaveItem())
                return false;
        } else {
            // The edits are dropped: the page shows the stored sensor again.
            m_loading = true;
            fillControls(m_rec);
            m_loading = false;
            IsTextClick();
            RegisterTypeClick();
            BaseRegisterExit();
        }
    }
    // NONE or an empty source disables decoding and forgets the scheme's state; any other source
    // loads its chain from scheme 1.
    setCurrentText(kSource, src);
    m_sourceShown = source();
    if (KeyEquals(m_sourceShown, kNoneSource) || m_sourceShown.isEmpty()) {
        setDecodeEnabled(false);
        m_schemeDirty = false;
        m_schemeNew = false;
    } else {
        setDecodeEnabled(true);
        LoadDecodeSchemes();
    }
    setModified(false);
    return true;
}

// n is 1-based, as in SchemeKey; without a server the scheme is the default one for that key.
void SensorPage::readScheme(int n) {
    TSensorDecodeSetup rec;
    const QString key = SchemeKey(schemeSensor(), n);
    if (m_ctx.server)
        ReadSensorDecodeSetup(*m_ctx.server, rec, source(), m_stationName, key);
    else
        rec = DefaultSensorDecode(source(), m_stationName, key);
    // Topic, station and key are set from the page whatever the read filled in, so a later save
    // writes under the shown key.
    rec.Topic = source();
    rec.Station = m_stationName;
    rec.Sensor = key;
    showScheme(rec);
}

void SensorPage::showScheme(const TSensorDecodeSetup& rec) {
    // m_loading is restored rather than cleared, so a call during a load does not end the load
    // early.
    const bool wasLoading = m_loading;
    m_loading = true;
    m_scheme = rec;
    setChecked(kDecEnable, rec.Enabled);
    setCurrentText(kFormat, rec.Format);
    setChecked(kRelTime, rec.RelativeTime);
    setChecked(kRelPos, rec.RelativePos);
    setChecked(kAddBase, rec.AddBase);
    setText(kBitSize, QString::number(rec.BitSize));
    setText(kByteSize, QString::number(rec.ByteSize));
    setText(kAmount, QString::number(rec.Amount));
    setText(kSkipBlank, QString::number(rec.SkipBlank));
    setText(kSkipComma, QString::number(rec.SkipComma));
    setText(kSkipLF, QString::number(rec.SkipLF));
    setText(kSkipPlus, QString::number(rec.SkipPlus));
    setText(kBytePos, QString::number(rec.BytePos));
    setText(kBitPos, QString::number(rec.BitPos));
    setText(kNext, QString::number(rec.Next));
    setText(kBitNext, QString::number(rec.BitNext));
    setText(kBound1, QString::number(rec.Bound1));
    setText(kBound2, QString::number(rec.Bound2));
    setText(kBlockId, rec.BlockId);
    setChecked(kIgnoreCase, rec.IgnoreCase);
    setText(kDecOffset, TimeText(rec.OffsetTime));
    setText(kDecRoundoff, TimeText(rec.RoundoffTime));
    setText(kDecInterval, TimeText(rec.DeltaTime));
    m_loading = wasLoading;
    // Runs after m_loading is restored, so the enable rule matches the format just shown.
    ApplyFormatRule();
}

// Only formats 5 and 6 (6BITC, 6BITD, compared in upper case) get fixed settings; any other
// format, or one not in the list, leaves the record as it is.
void SensorPage::applyFixedFormat(TSensorDecodeSetup& r) const {
    // 6BITD keeps its byte position and times; 6BITC fixes those and keeps its plus count.
    const int f = FormatItems().indexOf(r.Format.toUpper());
    if (f != 5 && f != 6)
        return;
    r.ByteSize = 3;
    r.BitSize = 0;
    r.Bound1 = 0;
    r.Bound2 = 0;
    r.BitPos = 1;
    r.Next = 3;
    r.BitNext = 0;
    r.SkipBlank = 0;
    r.SkipComma = 0;
    r.SkipLF = 0;
    if (f == 5) {
        r.BytePos = 8;
        r.DeltaTime = -900;
        r.OffsetTime = 0;
        r.RoundoffTime = 900;
        r.IgnoreCase = false;
    } else {
        r.SkipPlus = 0;
    }
}

// No format chosen (index -1) changes nothing; all fields are disabled whenever the source is NONE
// or the decoding group is disabled.
void SensorPage::ApplyFormatRule() {
    const int f = currentIndex(kFormat);
    if (f < 0)
        return;
    // Fields turned on by the format are enabled only while decoding is live; the third argument
    // of setEnabled gets true for the fields the format turns off.
    const bool on = !KeyEquals(source(), kNoneSource) && isEnabled(kGbxDecode);
    auto set = [&](const QStringList& names, bool enabled) {
        for (const QString& n : names)
            setEnabled(n, on && enabled, !enabled);
    };
    const QStringList bits{kBitSize, kBitPos, kBitNext};
    const QStringList skips{kSkipLF, kSkipComma, kSkipBlank};
    const QStringList times{kDecInterval, kDecOffset, kDecRoundoff};
    // Formats 0 to 3 read bits and turn the skip counts of blanks, commas and line feeds off;
    // ASCII (4) is the reverse.
    if (f <= 3) {
        set(bits, true);
        set({kSkipPlus}, true);
        set(times, true);
        set(skips, false);
    } else if (f == 4) {
        set(skips, true);
        set({kSkipPlus}, true);
        set(times, true);
        set(bits, false);
    } else {
        // The fixed settings first, then the rule.
        TSensorDecodeSetup r = m_scheme;
        // The fixed values are applied to a copy of m_scheme, so the stored scheme changes only
        // when SaveDecodeScheme runs.
        r.Format = FormatItems().at(f);
        applyFixedFormat(r);
        const bool wasLoading = m_loading;
        m_loading = true;
        setText(kByteSize, QString::number(r.ByteSize));
        setText(kBitSize, QString::number(r.BitSize));
        setText(kBound1, QString::number(r.Bound1));
        setText(kBound2, QString::number(r.Bound2));
        // Format 6 keeps the byte position typed in; when that text does not read, the scheme's
        // own value is shown.
        setText(kBytePos, QString::number(f == 5 ? r.BytePos : ParseInteger(text(kBytePos)).value_or(r.BytePos)));
        setText(kBitPos, QString::number(r.BitPos));
        setText(kNext, QString::number(r.Next));
        setText(kBitNext, QString::number(r.BitNext));
        setText(kSkipBlank, QStringLiteral("0"));
        setText(kSkipComma, QStringLiteral("0"));
        setText(kSkipLF, QStringLiteral("0"));
        if (f == 5) {
            setText(kDecInterval, TimeText(-900));
            setText(kDecOffset, TimeText(0));
            setText(kDecRoundoff, TimeText(900));
            setChecked(kIgnoreCase, false);
        } else {
            setText(kSkipPlus, QStringLiteral("0"));
        }
        m_loading = wasLoading;
        set(bits, false);
        set(skips, false);
        // 6BITC keeps only its plus count editable; 6BITD keeps its interval and round-off.
        if (f == 5) {
            set({kSkipPlus}, true);
            set(times, false);
        } else {
            set({kDecInterval, kDecRoundoff}, true);
            set({kSkipPlus, kDecOffset}, false);
        }
    }
}

void SensorPage::updateSchemeButtons() {
    // With one scheme the counter and the paging and save buttons are hidden; with more the label
    // reads, for example, "2/3".
    const bool several = m_schemeCount >= 2;
    mutableField(kLblScheme).text =
        several ? QString::number(m_schemeCurrent) + QLatin1Char('/') + QString::number(m_schemeCount) : QString();
    emit fieldChanged(kLblScheme);
    setVisible(kDecodeButtons, several);
    setVisible(kBtnSaveDecoding, several);
}

void SensorPage::LoadDecodeSchemes() {
    m_schemeCurrent = 1;
    m_schemeDirty = false;
    m_schemeNew = false;
    readScheme(1);
    // A chain not yet stored still counts as 1, the default scheme shown under the sensor's own
    // key.
    m_schemeCount = std::max<int>(1, int(chainKeys(source(), schemeSensor()).size()));
    updateSchemeButtons();
}

void SensorPage::NextScheme() { stepScheme(1); }

void SensorPage::PreviousScheme() { stepScheme(-1); }

// An unanswered save keeps the current scheme; a step past either end saves or drops the edits but
// reads nothing.
void SensorPage::stepScheme(int delta) {
    if (!askSaveScheme())
        return;
    const int target = m_schemeCurrent + delta;
    if (target >= 1 && target <= m_schemeCount) {
        m_schemeCurrent = target;
        readScheme(m_schemeCurrent);
    }
    updateSchemeButtons();
    m_schemeDirty = false;
    setModified(false);
}

bool SensorPage::AddDecodeScheme() {
    // A new sensor, a NONE source, no decoding or no write right refuses before anything is asked.
    if (KeyEquals(source(), kNoneSource) || !decodeApplies() || newUnsaved() || !mayWrite()) {
        showError(Message(915) + m_loadedName);
        return false;
    }
    if (!askSaveScheme())
        return false;
    // A chain that is not stored yet has nothing to follow on from.
    if (m_schemeCount == 1 && chainKeys(source(), schemeSensor()).isEmpty()) {
        // Checked after askSaveScheme, which may just have stored the first scheme; without a
        // stored first scheme the new one would have nothing to link from.
        showError(Message(915) + m_loadedName);
        return false;
    }
    // The new scheme goes at the end and is read under its own key, so the page shows whatever the
    // server or the default gives there.
    ++m_schemeCount;
    m_schemeCurrent = m_schemeCount;
    readScheme(m_schemeCurrent);
    // SeqNum counts from 0, one less than the 1-based position.
    m_scheme.SeqNum = m_schemeCurrent - 1;
    m_schemeNew = true;
    m_schemeDirty = true;
    updateSchemeButtons();
    setModified(true);
    return true;
}

// Returns true without writing when neither the scheme nor the page was edited.
bool SensorPage::SaveDecodingScheme() {
    if (!m_schemeDirty && !modified())
        return true;
    // A template's station or a new sensor saves the whole page instead, and SaveSensorPage stores
    // the scheme after the sensor.
    if (!m_station.TemplateName.isEmpty() || newUnsaved())
        return SaveItem();
    if (!SaveDecodeScheme(false))
        return false;
    // The sensor's own fields are saved only when they were edited too.
    return !modified() || SaveItem();
}

// Reads the shown scheme's fields into a record under the shown key. intoCopy fills only the copy;
// otherwise the record goes to the stores and then the server, after which the previous scheme is
// linked to it.
bool SensorPage::SaveDecodeScheme(bool intoCopy) {
    TSensorDecodeSetup rec = m_scheme;
    const QString topic = source();
    const QString st = m_stationName;
    const QString key = SchemeKey(schemeSensor(), m_schemeCurrent);
    rec.Topic = topic;
    rec.Station = st;
    rec.Sensor = key;
    // The sequence number always follows the position, whatever the read record held.
    rec.SeqNum = m_schemeCurrent - 1;
    bool valid = true;
    rec.Enabled = checked(kDecEnable);
    rec.Format = currentText(kFormat);
    rec.RelativeTime = checked(kRelTime);
    rec.RelativePos = checked(kRelPos);
    rec.AddBase = checked(kAddBase);
    const std::pair<QString, quint16 TSensorDecodeSetup::*> words[] = {
        {kBitSize, &TSensorDecodeSetup::BitSize},     {kByteSize, &TSensorDecodeSetup::ByteSize},
        {kAmount, &TSensorDecodeSetup::Amount},       {kSkipBlank, &TSensorDecodeSetup::SkipBlank},
        {kSkipComma, &TSensorDecodeSetup::SkipComma}, {kSkipLF, &TSensorDecodeSetup::SkipLF},
        {kSkipPlus, &TSensorDecodeSetup::SkipPlus},
    };
    for (const auto& [edit, member] : words) {
        const std::optional<qint32> v = ParseInteger(text(edit));
        // Words outside 0 to 65535 are marked; they would not fit the quint16 members.
        if (!v || *v < 0 || *v > 65535) {
            markInvalid(edit);
            valid = false;
        } else {
            rec.*member = quint16(*v);
        }
    }
    const std::pair<QString, qint32 TSensorDecodeSetup::*> ints[] = {
        {kBytePos, &TSensorDecodeSetup::BytePos}, {kBitPos, &TSensorDecodeSetup::BitPos},
        {kNext, &TSensorDecodeSetup::Next},       {kBitNext, &TSensorDecodeSetup::BitNext},
        {kBound1, &TSensorDecodeSetup::Bound1},   {kBound2, &TSensorDecodeSetup::Bound2},
    };
    for (const auto& [edit, member] : ints) {
        if (!readInt(edit, rec.*member))
            valid = false;
    }
    rec.BlockId = text(kBlockId);
    rec.IgnoreCase = checked(kIgnoreCase);
    const std::pair<QString, qint32 TSensorDecodeSetup::*> times[] = {
        {kDecOffset, &TSensorDecodeSetup::OffsetTime},
        {kDecRoundoff, &TSensorDecodeSetup::RoundoffTime},
        {kDecInterval, &TSensorDecodeSetup::DeltaTime},
    };
    for (const auto& [edit, member] : times) {
        if (!readDuration(edit, rec.*member))
            valid = false;
    }
    // The scheme keeps its own link to the next one.
    if (m_schemeCurrent < m_schemeCount)
        rec.More = section::SensorDecode(topic, st, SchemeKey(schemeSensor(), m_schemeCurrent + 1));
    else if (m_schemeNew)
        rec.More.clear();

    // The copy takes the fields as shown, without the fixed settings of formats 5 and 6.
    if (intoCopy) {
        if (valid && m_sctx.copy) {
            m_sctx.copy->schemePresent = true;
            m_sctx.copy->scheme = rec;
        }
        return valid;
    }
    // Applied before the record is stored, so a fixed format's settings go to the stores and the
    // server even when the fields showed other values.
    applyFixedFormat(rec);
    if (!valid)
        return false;
    // Without the right to write, a valid scheme reports success and nothing is stored.
    if (!mayWrite())
        return true;
    const BroadcastResult b = stores().saveDecodeScheme(rec, schemeSensor());
    if (!b.err.isEmpty())
        showError(b.err);
    if (!b.ok)
        return false;
    // Without a server the scheme reaches the stores only, and the save fails.
    if (!m_ctx.server)
        return false;
    Status s = WriteSensorDecodeSetup(*m_ctx.server, rec);
    // The link from the previous scheme only once this one is stored.
    if (s.ok() && m_schemeCurrent >= 2) {
        // The previous scheme's More is written only after this scheme is stored, so a failed
        // write never leaves a link to a key that is not on the server.
        const QString prev = SchemeKey(schemeSensor(), m_schemeCurrent - 1);
        s = m_ctx.server->SetValue(KeyPath(section::SensorDecode(topic, st, prev), QString(), QString(),
                                           QStringLiteral("More")),
                                   section::SensorDecode(topic, st, key));
    }
    if (!s.ok()) {
        showError(Message(932, {topic, st, schemeSensor(), s.error()}));
        return false;
    }
    m_scheme = rec;
    m_schemeNew = false;
    m_schemeDirty = false;
    return true;
}

// False without a server, without the right to write, or for the NONE source; the stores delete
// first, and any failure after that shows message 921.
bool SensorPage::DeleteDecodeScheme() {
    if (!m_ctx.server || !mayWrite() || KeyEquals(source(), kNoneSource))
        return false;
    IQVSetupCom& server = *m_ctx.server;
    const QString topic = source();
    const QString st = m_stationName;
    const QString sensor = schemeSensor();
    // The stores are given the 0-based position of the shown scheme.
    const BroadcastResult b = stores().deleteDecodeScheme(topic, st, m_schemeCurrent - 1, sensor);
    if (!b.ok) {
        if (!b.err.isEmpty())
            showError(b.err);
        showError(Message(921));
        return false;
    }
    // The chain as the setup server holds it, less the shown scheme.
    const QStringList keys = chainKeys(topic, sensor);
    QList<TSensorDecodeSetup> kept;
    for (int i = 0; i < keys.size(); ++i) {
        if (i == m_schemeCurrent - 1)
            continue;
        TSensorDecodeSetup s;
        if (!ReadSensorDecodeSetup(server, s, topic, st, keys.at(i))) {
            showError(Message(921));
            return false;
        }
        kept.append(s);
    }
    // Written back under consecutive keys first; only then the surplus goes.
    for (int i = 0; i < kept.size(); ++i) {
        // The kept schemes close the gap: of TEMP, TEMP-1, TEMP-2 with the second deleted,
        // TEMP-2's scheme is written as TEMP-1, TEMP links to TEMP-1, and TEMP-1's More is empty.
        TSensorDecodeSetup s = kept.at(i);
        s.Sensor = SchemeKey(sensor, i + 1);
        s.SeqNum = i;
        s.More = i + 1 < kept.size() ? section::SensorDecode(topic, st, SchemeKey(sensor, i + 2)) : QString();
        if (!WriteSensorDecodeSetup(server, s).ok()) {
            showError(Message(921));
            return false;
        }
    }
    // Only then are the keys past the new end removed; in the example, TEMP-2.
    for (int i = int(kept.size()); i < keys.size(); ++i) {
        if (!server.DeleteKey(section::SensorDecode(topic, st, SchemeKey(sensor, i + 1)), QStringLiteral("*"))
                 .ok()) {
            showError(Message(921));
            return false;
        }
    }
    // Deleting the only scheme still leaves a count of 1 and shows the default scheme; otherwise
    // the page stays at the same position or the last one.
    m_schemeCount = std::max<int>(1, int(kept.size()));
    m_schemeCurrent = std::min(m_schemeCurrent, m_schemeCount);
    m_schemeNew = false;
    m_schemeDirty = false;
    readScheme(m_schemeCurrent);
    updateSchemeButtons();
    setModified(false);
    return true;
}

// Handles a scheme change reported for some key: only the shown source and station matter, and
// only keys of this sensor's chain, its own name or a name starting with the name and a hyphen, in
// any case.
void SensorPage::ReloadDecodeScheme(const QString& topic, const QString& station, const QString& key) {
    if (!KeyEquals(topic, source()) || !KeyEquals(station, m_stationName))
        return;
    const QString sensor = schemeSensor();
    if (!KeyEquals(key, sensor) && !key.startsWith(sensor + QLatin1Char('-'), Qt::CaseInsensitive))
        return;
    // While a scheme added on the page is not stored, the page's count is kept, since the server's
    // chain is one short.
    const int count = std::max<int>(1, int(chainKeys(source(), sensor).size()));
    if (!m_schemeNew)
        m_schemeCount = count;
    // Only a change to the shown scheme's own key reloads it, and its unsaved edits are dropped; a
    // new scheme is never reloaded.
    if (KeyEquals(key, SchemeKey(sensor, m_schemeCurrent)) && !m_schemeNew) {
        readScheme(m_schemeCurrent);
        m_schemeDirty = false;
    }
    updateSchemeButtons();
}

// ---- The tree node ----

bool UpdateSensorNode(ExplorerTree& tree, const QString& station, const QString& oldCaption,
                      const QString& sensor, bool enabled) {
    // Looks under the stations root first, then under the templates root; the first station with a
    // node under the old caption is updated.
    for (SetupNodeKind rootKind : {SetupNodeKind::StationsRoot, SetupNodeKind::TemplatesRoot}) {
        ExplorerNode* st = ExplorerTree::childByCaption(tree.fixedNode(rootKind), station);
        ExplorerNode* node = st ? ExplorerTree::childByCaption(st, oldCaption) : nullptr;
        if (!node)
            continue;
        node->caption = sensor;
        node->rec.Name = st->caption;
        node->rec.Enabled = enabled;
        node->sensorStateKnown = true;
        // The icon shows disabled when either the sensor or its station is disabled.
        node->iconDisabled = !enabled || !st->rec.Enabled;
        emit tree.nodeChanged(node);
        return true;
    }
    // False when no station under either root holds a node with the old caption; nothing is
    // emitted then.
    return false;
}

} // namespace qv
