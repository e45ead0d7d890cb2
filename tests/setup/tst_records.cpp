// The setup records: layout of the exchanged arrays (element order, wire
// types, counts), defaults, reading arrays all or nothing, the key-path view
// (keys, aliases, text forms) and the index tables with their look-up lists.

#include "setup/IndexTables.h"
#include "setup/Records.h"
#include "util/Clock.h"
#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/MachineSettings.h"

#include <QFile>
#include <QTest>

#include <functional>
#include <map>
#include <memory>

using namespace qv;

namespace {

// Home folder passed to every default that builds paths; the expected defaults in defaults_data,
// such as the LOG/ and RAW/ folders, start with this prefix.
const QString kHome = QStringLiteral("/opt/qv/");

// Turns a UTF-8 literal into a QString; used for every name, key and expected text below.
QString S(const char* s) { return QString::fromUtf8(s); }

// Maps a field's type to the one-letter code used in the layout strings of layout_data. wireType,
// zeroOf and sampleArray all switch on these letters, so the four must agree. A value outside the
// six cases yields '?', which none of them handle.
char typeCode(FieldType t) {
    switch (t) {
    case FieldType::Text: return 'T';
    case FieldType::Bool: return 'B';
    case FieldType::Byte: return 'Y';
    case FieldType::UInt16: return 'W';
    case FieldType::Int32: return 'I';
    case FieldType::Float: return 'F';
    }
    return '?';
}

// The metatype each field type must travel as.
int wireType(char code) {
    switch (code) {
    case 'T': return QMetaType::QString;
    case 'B': return QMetaType::Bool;
    case 'Y': return QMetaType::UChar;
    case 'W': return QMetaType::UShort;
    case 'I': return QMetaType::Int;
    // Float fields travel as double, so a default float element must report QMetaType::Double in
    // layout.
    case 'F': return QMetaType::Double;
    }
    // An unknown code gives UnknownType, which no real element reports, so a stray '?' makes
    // layout fail.
    return QMetaType::UnknownType;
}

// The value a field holds in a default record when defaults_data lists no other: null text, false,
// or a zero built in the field's own wire type. The wire type matters because defaults compares
// with QVariant equality.
QVariant zeroOf(char code) {
    switch (code) {
    case 'T': return QVariant(QString());
    case 'B': return QVariant(false);
    case 'Y': return QVariant::fromValue(quint8(0));
    case 'W': return QVariant::fromValue(quint16(0));
    case 'I': return QVariant::fromValue(qint32(0));
    case 'F': return QVariant(0.0);
    }
    // Unknown codes give an invalid QVariant.
    return {};
}

// One record type seen through its field table, so that every test can run
// over all thirteen records.
struct RecordOps {
    // Element count of the exchanged array, taken from R::kElements; layout checks it equals the
    // number of names expected for the record.
    int elements = 0;
    // Field names, primary keys and aliases in field-table order. Aliases holds only the fields
    // that have one, so its positions do not line up with names or keys.
    QStringList names, keys, aliases;
    // One type code per field, in element order, as typeCode gives them.
    QString types;
    std::function<QVariantList()> defaults; // the default record's array
    // Reads `array` into a default record; `after` is the record's array afterwards.
    std::function<bool(const QVariant& array, QVariantList& after)> read;
    // Sets the field found by `key` from `text` on a default record.
    std::function<bool(const QString& key, const QString& text, QString& textAfter)> setText;
    // Field position for a key, as FieldIndexByKey gives it; keys expects it to accept aliases and
    // any letter case, and setText treats a negative result as not found.
    std::function<int(const QString& key)> indexByKey;
    // Reads `array` into a record, then copies every field by its text form
    // into a default record; answers the fields that did not arrive intact.
    std::function<QStringList(const QVariantList& array)> copyByText;
};

// Builds the closures of RecordOps for record type R from its static field table and a factory for
// its default record. Each closure captures the factory by value and calls it anew, so every read
// and text test starts from a fresh default.
template <class R>
RecordOps makeOps(std::function<R()> def) {
    RecordOps ops;
    ops.elements = R::kElements;
    // One pass over R::fields() fills names, keys and types together, so all three share the
    // element order of the array.
    for (const auto& f : R::fields()) {
        ops.names << S(f.name);
        ops.keys << S(f.key);
        // A field without an alias has a null alias pointer and adds nothing to aliases.
        if (f.alias)
            ops.aliases << S(f.alias);
        // The type code comes from the member the field entry points to, not from anything written
        // in the table.
        ops.types += QLatin1Char(typeCode(fieldTypeOf<R>(f.member)));
    }
    ops.defaults = [def] { return ToArray(def()); };
    // Always reads into a fresh default and always reports the record's array afterwards, even on
    // failure. This lets tests check that a refused array left the defaults untouched.
    ops.read = [def](const QVariant& array, QVariantList& after) {
        R rec = def();
        const bool ok = FromArray(array, rec);
        after = ToArray(rec);
        return ok;
    };
    ops.indexByKey = [](const QString& key) { return FieldIndexByKey<R>(key); };
    // Round-trips each field through its text form. The array is read into one default record, and
    // each field's text from that record is set into a second default record by index. The two
    // arrays are then compared.
    ops.copyByText = [def](const QVariantList& array) {
        QStringList bad;
        R from = def();
        // A refused array returns a single marker entry at once, so the per-field check never
        // runs.
        if (!FromArray(QVariant(array), from))
            return QStringList{S("(array)")};
        R to = def();
        const auto& fields = R::fields();
        for (int i = 0; i < int(fields.size()); ++i) {
            const QString text = FieldText(from, i);
            // A refused text is reported with the field's name and the exact text it could not
            // take back.
            if (!SetFieldText(to, i, text))
                bad << S(fields[size_t(i)].name) + S(" refused \"") + text + S("\"");
        }
        // A field can accept its text yet store a different value, for instance a number that lost
        // digits in its text. This final comparison of whole arrays catches that.
        if (ToArray(to) != ToArray(from))
            bad << S("(values differ)");
        return bad;
    };
    // Looks up the key and sets text on a fresh default. On an unknown key it returns false
    // without touching textAfter.
    ops.setText = [def](const QString& key, const QString& text, QString& textAfter) {
        R rec = def();
        const int i = FieldIndexByKey<R>(key);
        if (i < 0)
            return false;
        const bool ok = SetFieldText(rec, i, text);
        // textAfter is read even when setting failed, so textForms can check that the field still
        // shows its default text.
        textAfter = FieldText(rec, i);
        return ok;
    };
    return ops;
}

// Holds one RecordOps per record type, keyed by the type's name. The immediately invoked lambda
// builds the map once on first use, and all tests share it. std::map keeps the names sorted, so
// data rows built from it come out in alphabetical order.
const std::map<QString, RecordOps>& allRecords() {
    static const std::map<QString, RecordOps> m = [] {
        std::map<QString, RecordOps> r;
        // The names passed to each factory reappear in the expected defaults; for example, the
        // station's StationId is ST1.
        r[S("TStationSetup")] = makeOps<TStationSetup>([] { return DefaultStation(S("ST1")); });
        r[S("TSensorSetup")] = makeOps<TSensorSetup>([] { return DefaultSensor(S("ST1"), S("SE1")); });
        r[S("TSensorDecodeSetup")] = makeOps<TSensorDecodeSetup>(
            [] { return DefaultSensorDecode(S("GOESTimed"), S("ST1"), S("SE1-1")); });
        r[S("TComSetup")] = makeOps<TComSetup>([] { return DefaultComPort(S("COM3")); });
        r[S("TPollGroupSetup")] = makeOps<TPollGroupSetup>([] { return DefaultPollGroup(S("12"), S("SYS")); });
        r[S("TGeneralSetup")] = makeOps<TGeneralSetup>([] { return DefaultGeneral(kHome); });
        r[S("TRTUServerSetup")] = makeOps<TRTUServerSetup>([] { return DefaultRtuServer(kHome); });
        r[S("TDataServerSetup")] = makeOps<TDataServerSetup>([] { return DefaultDataServer(); });
        r[S("TDecoderSetup")] = makeOps<TDecoderSetup>([] { return DefaultDecoder(kHome); });
        // The mux gets an empty name, matching the single system mux described in the key-path
        // table.
        r[S("TMuxSetup")] = makeOps<TMuxSetup>([] { return DefaultMux(QString(), kHome); });
        r[S("TDDSSetup")] = makeOps<TDDSSetup>([] { return DefaultDds(); });
        r[S("TPelorSetup")] = makeOps<TPelorSetup>([] { return DefaultLink(kHome); });
        r[S("TDataStoreGroupSetup")] =
            makeOps<TDataStoreGroupSetup>([] { return DefaultDataStoreGroup(S("3"), kHome); });
        return r;
    }();
    return m;
}

// map::at throws std::out_of_range for an unknown record name, so a misspelt data row fails at
// once instead of testing an empty record.
const RecordOps& ops(const QString& record) { return allRecords().at(record); }

// An array in which every element differs from the default.
QVariantList sampleArray(const RecordOps& o) {
    // Boolean and byte elements are derived from their defaults, so the default array is needed
    // first.
    const QVariantList def = o.defaults();
    QVariantList a;
    // Indexes types by element, relying on one code per element; layout checks that the two
    // lengths agree.
    for (int i = 0; i < o.elements; ++i) {
        switch (o.types.at(i).toLatin1()) {
        case 'T': a << QVariant(QStringLiteral("v%1").arg(i)); break;
        case 'B': a << QVariant(!def.at(i).toBool()); break;
        // Adds 1 to 7 so the byte moves off its default. For the sensor's AlertType at element 12
        // with default 1, this gives 1 + 1 + 12 % 7 = 7.
        case 'Y': a << QVariant::fromValue(quint8(def.at(i).toUInt() + 1 + i % 7)); break;
        case 'W': a << QVariant::fromValue(quint16(1000 + i)); break;
        case 'I': a << QVariant::fromValue(qint32(-100000 - i)); break;
        // Quarter fractions are exact in a 32-bit float, so the value survives storage in a float
        // field and comparison as a double.
        case 'F': a << QVariant(double(i) + 0.25); break;
        }
    }
    return a;
}

// Gives a data function a single record column, with one row per record named after it.
void addRecordRows() {
    QTest::addColumn<QString>("record");
    for (const auto& [name, o] : allRecords())
        QTest::newRow(qPrintable(name)) << name;
}

// A fixed moment in the seconds encoding. initTestCase makes the clock report it, so every default
// stamped with the current time equals kNow and the expected values stay fixed from run to run.
const qint32 kNow = EncodeSecondsTime(2026, 3, 14, 9, 26, 53);

// ---- The key-path table of docs/KEYPATHS.md, generated from the field tables ----

QString tableName(const IndexTable* t) {
    // Pairs each index table's address with the label printed in the key-path document. A table
    // not listed here is labelled '?', and that label would appear in the generated document.
    static const std::pair<const IndexTable*, const char*> names[] = {
        {&kSiteTypeTable, "site type"},       {&kPollTypeTable, "poll type"},
        {&kStatusTable, "status"},            {&kParityTable, "parity"},
        {&kMbRegisterTypeTable, "MODBUS register type"},
        {&kMbTagTypeTable, "MODBUS tag type"}, {&kMbWordOrderTable, "MODBUS word order"},
        {&kAlertTypeTable, "ALERT type"},     {&kLimitAlarmTable, "limit alarm"},
        {&kOnOffAlarmTable, "on/off alarm"},  {&kPortTypeTable, "port type"},
        {&kPortProtocolTable, "port protocol"},
        {&kMbTransmissionModeTable, "MODBUS transmission mode"},
        {&kTimeSyncTable, "time sync"},       {&kDdrgsTypeTable, "DDRGS type"},
        {&kStoreTypeTable, "data store type"},
    };
    // Matches by address, so the label follows the table object rather than its contents.
    for (const auto& [table, name] : names) {
        if (table == t)
            return S(name);
    }
    return S("?");
}

// Renders one record as a Markdown section. The section has a heading with the record name, its
// key-path section, and one row per field giving the element number, field name, key and alias,
// wire type and text form.
template <class R>
QString recordTable(const char* record, const char* section) {
    QString out = QStringLiteral("\n### %1\n\nSection: %2\n\n").arg(S(record), S(section));
    out += S("| Element | Field | Key | Type | Text form |\n|---|---|---|---|---|\n");
    // Element numbers count fields in table order, which is also their order in the exchanged
    // array.
    int i = 0;
    for (const auto& f : R::fields()) {
        const FieldType type = fieldTypeOf<R>(f.member);
        // Indexed by the FieldType value, so the entries must follow that enum's order.
        static const char* const typeNames[] = {"text", "boolean", "byte", "16-bit unsigned",
                                                "32-bit signed", "32-bit float"};
        QString form;
        // Each TextForm case picks the wording the document shows. A TextForm value not handled
        // here would leave the column empty.
        switch (f.form) {
        case TextForm::Plain:
            form = type == FieldType::Text    ? S("as stored")
                   : type == FieldType::Float ? S("decimal number")
                   : type == FieldType::Bool  ? S("YES / NO")
                                              : S("decimal");
            break;
        case TextForm::YesNo: form = S("YES / NO"); break;
        case TextForm::Index:
            form = S("upper-case name in the ") + tableName(f.table) + S(" table; decimal past it");
            break;
        case TextForm::Duration: form = S("hh:mm:ss"); break;
        case TextForm::Time: form = S("MM/DD/YYYY hh:mm:ss"); break;
        }
        QString key = QStringLiteral("`%1`").arg(S(f.key));
        if (f.alias)
            key += QStringLiteral(" (also `%1`)").arg(S(f.alias));
        // The counter is read before it is incremented, so the first row is element 0 and each
        // later row gets the next number.
        out += QStringLiteral("| %1 | `%2` | %3 | %4 | %5 |\n")
                   .arg(i++)
                   .arg(S(f.name), key, S(typeNames[int(type)]), form);
    }
    return out;
}

// Concatenates the sections in a fixed order: first the records with a fixed section name, then
// those whose section is built from station, sensor, port or group names. The order is part of the
// expected document text, so moving a line means regenerating the document.
QString keyPathTable() {
    QString out;
    out += recordTable<TGeneralSetup>("TGeneralSetup", "`General`");
    out += recordTable<TRTUServerSetup>("TRTUServerSetup", "`RTUServer`");
    out += recordTable<TDataServerSetup>("TDataServerSetup", "`DataServer`");
    out += recordTable<TDecoderSetup>("TDecoderSetup", "`Decoder`");
    out += recordTable<TMuxSetup>("TMuxSetup", "`MUX` (the one mux of the system; its name is empty)");
    out += recordTable<TDDSSetup>("TDDSSetup", "`DDS`");
    out += recordTable<TPelorSetup>("TPelorSetup", "`Link`");
    out += recordTable<TStationSetup>("TStationSetup", "`Station:` + station");
    out += recordTable<TSensorSetup>("TSensorSetup", "`Sensor:` + station + `:` + sensor");
    out += recordTable<TSensorDecodeSetup>("TSensorDecodeSetup",
                                           "topic + `:` + station + `:` + sensor key");
    out += recordTable<TComSetup>("TComSetup", "the bare port name (`COM3`, `NET1`)");
    out += recordTable<TPollGroupSetup>("TPollGroupSetup", "`PollGroup:` + group name");
    out += recordTable<TDataStoreGroupSetup>("TDataStoreGroupSetup",
                                             "`DataStoreGroup:` + group name");
    return out;
}

// Everything in the document up to and including this marker is kept as written; the text after it
// must equal what keyPathTable produces.
const char* const kGeneratedMarker =
    "<!-- Generated from the field tables by tst_records (QV_UPDATE_DOCS=1 rewrites it). -->";

} // namespace

// Qt Test runs the private slots in declaration order and feeds each test the rows of its _data
// slot. initTestCase runs before all of them and cleanupTestCase after.
class TestRecords : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void layout_data();
    void layout();
    void defaults_data();
    void defaults();
    void roundTrip_data();
    void roundTrip();
    void everyFieldThroughItsText_data();
    void everyFieldThroughItsText();
    void badArrays_data();
    void badArrays();
    void elementThatDoesNotConvert_data();
    void elementThatDoesNotConvert();
    void elementConversion_data();
    void elementConversion();
    void movedElements();
    void keys_data();
    void keys();
    void keysAreUniqueAndSafe_data();
    void keysAreUniqueAndSafe();
    void textForms_data();
    void textForms();
    void lookupListsMatchTables_data();
    void lookupListsMatchTables();
    void groupNumbers_data();
    void groupNumbers();
    void ddsHostsComeFromMachineSettings();
    void userDefaults();
    void keyPathDocIsCurrent();
};

void TestRecords::initTestCase() {
    // Fixes the clock before any data function or test runs, because defaults and textForms_data
    // compare against kNow. The QCOMPARE also checks that the seconds encoding converts to a
    // date-time and back unchanged.
    setClock(std::make_shared<FixedClock>(SecondsTimeToDateTime(kNow)));
    QCOMPARE(NowSeconds(), kNow);
}

// Replaces the fixed clock with nullptr once every test has run.
void TestRecords::cleanupTestCase() { setClock(nullptr); }

// Each row gives a record's expected type codes, one letter per element, and its field names in
// element order separated by spaces. These rows pin the wire layout, so inserting, removing or
// reordering a field must change them too.
void TestRecords::layout_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("types");
    QTest::addColumn<QString>("names");
    QTest::newRow("TStationSetup") << QStringLiteral("TStationSetup") << QStringLiteral("TTTTTTTTTTTTTTTTYYBBBBIBFIIITYTITTFTITTTTTTTFFFFFFIIIIITITTTTTFFTFTBIYIYTTTI")
        << QStringLiteral("StationId UnitId SatelliteId StationText IpAddress SetupFileName RadioPathList "
            "PhoneNumberList UserName Password ComPortList AckDelayList ResponseTimeoutList SensorList "
            "ModemInitString ModemHangupString SiteType PollType Enabled LoginReqd QuickProtocol "
            "AutoProtocol LastPoll Concentrator HoursAhead RdiBaseTime RdiInterval RdiStayOn "
            "TemplateName Status SiteLongName SiteCode UsgsId Reservoir RiverMile SiteComment "
            "InstallationDate Agency Country District City State County Basin Latitude Longitude "
            "Elevation Coefficient1 Coefficient2 Coefficient3 PrimaryChannel RandomChannel "
            "ReportingTime ReportingInterval LastUpdate TzoneCode GmtOffset ShefId AlternateCharId1 "
            "AlternateCharId2 GpString1 GpString2 GpNumber1 GpNumber2 PictureFileName WeightingFactor "
            "MbDeviceId MbConsecRegister MbBaseRegister MbRegisterType MbRegisterCount MsgParity ImeiId "
            "SmsId LogFileName DateModified ");
    QTest::newRow("TSensorSetup") << QStringLiteral("TSensorSetup") << QStringLiteral("TTTTTTBWBIIIYTWTYFFTTTTTTTTTFFFYFYFYFYFYIFIYTYFYIFYIFFFFFFFTTTTTTIBIYYYBFBF")
        << QStringLiteral("StationId SensorName Equation TagName SensorText RawList Enabled RightDigit IsText "
            "RoundoffTime DataStoreInterval AlertId AlertType TemplateName LeftDigit Units Status "
            "Reference1 Reference2 DataTable Description Manufacturer ModelNumber ShefPeCode "
            "ParameterCode AltParameterCode1 AltParameterCode2 RatingTable Offset Shift HighHighLimit "
            "HighHighAlarm HighLimit HighAlarm LowLimit LowAlarm LowLowLimit LowLowAlarm RocLimit "
            "RocAlarm RocInterval Deadband NoChangeInterval NoChangeAlarm TextLimit TextAlarm "
            "StdDevLimit StdDevAlarm StdDevInterval AvgLimit AvgAlarm AvgInterval Coefficient1 "
            "Coefficient2 Coefficient3 Coefficient4 Coefficient5 GpNumber1 GpNumber2 GpString1 "
            "GpString2 SiteDatatypeId DataExchNum Mike11Label1 Mike11Label2 NoAlarmInterval SensorFlag "
            "MbBaseRegister MbRegisterType MbTagType MbMsw UseRejectHigh RejectHighLimit UseRejectLow "
            "RejectLowLimit ");
    QTest::newRow("TSensorDecodeSetup") << QStringLiteral("TSensorDecodeSetup") << QStringLiteral("TTTBTIBBBWWIITIIIIWIIIWWWWBTT")
        << QStringLiteral("Topic Station Sensor Enabled Format SeqNum RelativeTime RelativePos AddBase ByteSize "
            "BitSize Bound1 Bound2 BlockId BytePos BitPos Next BitNext Amount DeltaTime OffsetTime "
            "RoundoffTime SkipBlank SkipComma SkipLF SkipPlus IgnoreCase More TemplateName ");
    QTest::newRow("TDataStoreGroupSetup") << QStringLiteral("TDataStoreGroupSetup") << QStringLiteral("WTBTTYTTTITTTTYTBBI")
        << QStringLiteral("Number Name Enabled BinaryPath BinaryFile StoreType Database UserName Password DataLimit "
            "TimetagSensors RealtimeSensors LogPath LogFileName StationNaming ReservedText ReservedFlag1 "
            "ReservedFlag2 ChangedAt ");
    QTest::newRow("TComSetup") << QStringLiteral("TComSetup") << QStringLiteral("TYIWWWWIIIIIIIIIIIBBBBBTTTITTTIIYIYYIBTBI")
        << QStringLiteral("PortName PortType BaudRate DialRetries ProtocolRetries Rings MaxParsers CarrierTime "
            "PortValue CarrierOffTime ReplyDelay ConnectTimeout BusyTimeout Timeout AutoTimeout "
            "RxTimeout TxTimeout ConnectDelay SwHandshake HwHandshake TouchTone NoWait AutoBaud "
            "ControlLine InitString HangupString HangupTime TxPort RxPort IpProtocol MsgDelay "
            "CharTimeout ComProtocol PortNumber MbTransmissionMode MbParity PortCount UseSimPin SimPin "
            "SetClockAck DateModified ");
    QTest::newRow("TPollGroupSetup") << QStringLiteral("TPollGroupSetup") << QStringLiteral("WTTTTBBIIYIYBTTTTTBI")
        << QStringLiteral("GroupNum GroupName StationList Clients Control ControlOnly Enabled BaseTime Interval "
            "TimeSync TimeLimit PollType OverrideOrder Description TimeSyncPort LogFile LogFilePath "
            "Owner ResetRTable DateModified ");
    QTest::newRow("TGeneralSetup") << QStringLiteral("TGeneralSetup") << QStringLiteral("TTTTTTTBWWIIIBBBBBBBTTTBBBIBTBBBBBIBI")
        << QStringLiteral("SetupState BinaryFilePath SetupPath TablePath LogPath RawPath Stations GeneralFlag1 "
            "GeneralTime1 GeneralTime2 GeneralTime3 GeneralTime4 GmtOffset GeneralFlag2 UseSsp "
            "UseSatellite UseMux UseDaps UseDds DataStoreDefined DefaultStations DefaultSensors "
            "IniFileName GmtToLocal CustomGmt UseNoValue NoValue ForwardNoValue SystemName GeneralFlag4 "
            "UseInsat UseMsg UseModbus SystemLog LoggingDays UseLinkServer DateModified ");
    QTest::newRow("TRTUServerSetup") << QStringLiteral("TRTUServerSetup") << QStringLiteral("TTTTTTIIIIIWBBBTTBWI")
        << QStringLiteral("MasterId ListenId ComPorts PollGroups RtuText RunPrograms RtuValue1 RtuValue2 AutoPoll "
            "AutoUpdate RePollLimit PacketSize ListenUpdate SaveItems StoreQuality QualityPath "
            "QualityFile FinishPollBeforeReInit MbPacketSize DateModified ");
    QTest::newRow("TDataServerSetup") << QStringLiteral("TDataServerSetup") << QStringLiteral("TTTTYI")
        << QStringLiteral("StoreGroups DataSource User Password StoreType DateModified ");
    QTest::newRow("TDecoderSetup") << QStringLiteral("TDecoderSetup") << QStringLiteral("TTTIITTBBI")
        << QStringLiteral("RunPrograms Clients AutoDecodePath BaseTime Interval QualityPath QualityFile StoreQuality "
            "SaveItems DateModified ");
    QTest::newRow("TMuxSetup") << QStringLiteral("TMuxSetup") << QStringLiteral("TTTYWTTTIIBFIBTTBBBBBI")
        << QStringLiteral("MuxName RunPrograms ComPort DdrgsType BaudRate RawPath RawFile MuxText MuxValue1 MuxValue2 "
            "ListenMode TimeOffset RawCopies SaveItems IpAddress IpPort AddEtx MuxFlag1 MuxFlag2 "
            "ForceTime NoHeader DateModified ");
    QTest::newRow("TDDSSetup") << QStringLiteral("TDDSSetup") << QStringLiteral("TTTTIIITTTTTTTTIIIWWTBBTI")
        << QStringLiteral("RunPrograms Server1 Server2 Server3 Port1 Port2 Port3 UserName1 UserName2 UserName3 "
            "Password1 Password2 Password3 RawPath RawFile LastDownload BaseTime Interval Retries "
            "RetryWait Messages DdsFlag NoDapsHeader DdsText DateModified ");
    QTest::newRow("TPelorSetup") << QStringLiteral("TPelorSetup") << QStringLiteral("TTTTBTI")
        << QStringLiteral("ComPorts RunPrograms RawPath RawFile LinkFlag LinkText DateModified ");}

void TestRecords::layout() {
    QFETCH(QString, record);
    QFETCH(QString, types);
    QFETCH(QString, names);
    const RecordOps& o = ops(record);
    // SkipEmptyParts drops the empty piece left by the trailing space of each names string.
    const QStringList expected = names.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QCOMPARE(o.elements, int(expected.size()));
    QCOMPARE(o.names, expected);
    QCOMPARE(o.types, types);
    const QVariantList a = o.defaults();
    QCOMPARE(a.size(), qsizetype(o.elements));
    // Each default element must carry the exact metatype for its code; a byte field must travel as
    // UChar, for example. A value that would merely convert to the right type is not enough.
    for (int i = 0; i < o.elements; ++i) {
        QVERIFY2(a.at(i).metaType().id() == wireType(types.at(i).toLatin1()),
                 qPrintable(QStringLiteral("element %1 (%2) travels as %3")
                                .arg(i)
                                .arg(expected.at(i), QString::fromLatin1(a.at(i).typeName()))));
    }
}

void TestRecords::defaults_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QVariantMap>("nonZero"); // every other field is empty, false or 0
    // These helpers build each expected value in the wire type of its field, because defaults
    // compares them with QVariant equality against the record's array.
    auto b = [](bool v) { return QVariant(v); };
    auto y = [](int v) { return QVariant::fromValue(quint8(v)); };
    auto w = [](int v) { return QVariant::fromValue(quint16(v)); };
    auto i = [](int v) { return QVariant::fromValue(qint32(v)); };
    auto t = [](const char* v) { return QVariant(QString::fromUtf8(v)); };
    // kNow is a qint32, so now matches the 32-bit fields stamped from the clock, such as LastPoll
    // and DateModified.
    const QVariant now = QVariant::fromValue(kNow);
    // The station's StationId comes from the factory argument ST1 in allRecords.
    QTest::newRow("station") << S("TStationSetup")
                             << QVariantMap{{S("StationId"), t("ST1")},
                                            {S("SiteType"), y(3)},
                                            {S("Enabled"), b(true)},
                                            {S("QuickProtocol"), b(true)},
                                            {S("AutoProtocol"), b(true)},
                                            {S("LastPoll"), now},
                                            {S("MbBaseRegister"), i(1)},
                                            {S("MsgParity"), y(1)},
                                            {S("LogFileName"), t("[default]")},
                                            {S("DateModified"), now}};
    QTest::newRow("sensor") << S("TSensorSetup")
                            << QVariantMap{{S("StationId"), t("ST1")},
                                           {S("SensorName"), t("SE1")},
                                           {S("TagName"), t("SE1")},
                                           {S("Enabled"), b(true)},
                                           {S("RightDigit"), w(2)},
                                           {S("AlertType"), y(1)},
                                           {S("LeftDigit"), w(1)},
                                           {S("DataTable"), t("QV_DATA1")},
                                           {S("MbRegisterType"), y(4)},
                                           {S("MbTagType"), y(5)},
                                           {S("MbMsw"), y(1)}};
    // Topic, station and sensor come from the factory arguments given in allRecords.
    QTest::newRow("decoding scheme") << S("TSensorDecodeSetup")
                                     << QVariantMap{{S("Topic"), t("GOESTimed")},
                                                    {S("Station"), t("ST1")},
                                                    {S("Sensor"), t("SE1-1")},
                                                    {S("Format"), t("6BIT")},
                                                    {S("ByteSize"), w(3)},
                                                    {S("BytePos"), i(1)},
                                                    {S("BitPos"), i(1)},
                                                    {S("Next"), i(3)},
                                                    {S("DeltaTime"), i(-900)},
                                                    {S("RoundoffTime"), i(900)}};
    QTest::newRow("port") << S("TComSetup")
                          << QVariantMap{{S("PortName"), t("COM3")},
                                         {S("BaudRate"), i(9600)},
                                         {S("ProtocolRetries"), w(2)},
                                         {S("Rings"), w(2)},
                                         {S("MaxParsers"), w(16)},
                                         {S("CarrierTime"), i(1000)},
                                         {S("CarrierOffTime"), i(500)},
                                         {S("ConnectTimeout"), i(30000)},
                                         {S("BusyTimeout"), i(60000)},
                                         {S("Timeout"), i(60000)},
                                         {S("AutoTimeout"), i(1000)},
                                         {S("RxTimeout"), i(10000)},
                                         {S("TxTimeout"), i(30000)},
                                         {S("SwHandshake"), b(true)},
                                         {S("TouchTone"), b(true)},
                                         {S("ControlLine"), t("DEFAULT")},
                                         {S("TxPort"), t("600")},
                                         {S("RxPort"), t("500")},
                                         {S("IpProtocol"), t("UDP")},
                                         {S("ComProtocol"), y(1)},
                                         {S("MbTransmissionMode"), y(1)},
                                         {S("MbParity"), y(1)},
                                         {S("PortCount"), i(1)},
                                         {S("DateModified"), now}};
    // The group name 12 passed by the factory also yields GroupNum 12; groupNumbers tests that
    // rule.
    QTest::newRow("poll group") << S("TPollGroupSetup")
                                << QVariantMap{{S("GroupNum"), w(12)},
                                               {S("GroupName"), t("12")},
                                               {S("Enabled"), b(true)},
                                               {S("Interval"), i(900)},
                                               {S("TimeSync"), y(1)},
                                               {S("TimeSyncPort"), t("None")},
                                               {S("LogFile"), t("SSP.LOG")},
                                               {S("LogFilePath"), t("\\FLASH DISK\\")},
                                               {S("Owner"), t("SYS")},
                                               {S("DateModified"), now}};
    // Paths here are kHome followed by a subfolder.
    QTest::newRow("general") << S("TGeneralSetup")
                             << QVariantMap{{S("LogPath"), t("/opt/qv/LOG/")},
                                            {S("RawPath"), t("/opt/qv/RAW/")},
                                            {S("GeneralTime1"), w(60000)},
                                            {S("GeneralTime2"), w(60000)},
                                            {S("GeneralTime3"), i(180000)},
                                            {S("GeneralTime4"), i(2000)},
                                            {S("NoValue"), i(998877)},
                                            {S("DateModified"), now}};
    QTest::newRow("RTU server") << S("TRTUServerSetup")
                                << QVariantMap{{S("MasterId"), t("QUORVANE")},
                                               {S("RtuValue1"), i(10000)},
                                               {S("RtuValue2"), i(60000)},
                                               {S("RePollLimit"), i(3600)},
                                               {S("PacketSize"), w(1024)},
                                               {S("QualityPath"), t("/opt/qv/LOG/")},
                                               {S("QualityFile"), t("RTUQLyymmdd.Log")},
                                               {S("MbPacketSize"), w(1024)},
                                               {S("DateModified"), now}};
    QTest::newRow("data server") << S("TDataServerSetup")
                                 << QVariantMap{{S("DataSource"), t("QVAccess")},
                                                {S("User"), t("aa")},
                                                {S("StoreType"), y(4)},
                                                {S("DateModified"), now}};
    QTest::newRow("decoder") << S("TDecoderSetup")
                             << QVariantMap{{S("AutoDecodePath"), t("/opt/qv/*.RAW")},
                                            {S("Interval"), i(3600)},
                                            {S("QualityPath"), t("/opt/qv/LOG/")},
                                            {S("QualityFile"), t("QLyymmdd.Log")},
                                            {S("DateModified"), now}};
    QTest::newRow("mux") << S("TMuxSetup")
                         << QVariantMap{{S("BaudRate"), w(9600)},
                                        {S("RawPath"), t("/opt/qv/RAW/")},
                                        {S("RawFile"), t("yyyymmdd.RAW")},
                                        {S("MuxValue2"), i(60)},
                                        {S("IpPort"), t("5010")},
                                        {S("DateModified"), now}};
    QTest::newRow("DDS") << S("TDDSSetup")
                         << QVariantMap{{S("Port1"), i(16003)},
                                        {S("Port2"), i(16003)},
                                        {S("Port3"), i(16003)},
                                        {S("RawFile"), t("yyyymmdd.RAW")},
                                        {S("LastDownload"), now},
                                        {S("Retries"), w(2)},
                                        {S("RetryWait"), w(30)},
                                        {S("DateModified"), now}};
    QTest::newRow("link") << S("TPelorSetup")
                          << QVariantMap{{S("RawPath"), t("/opt/qv/RAW/")},
                                         {S("RawFile"), t("yyyymmdd.XRW")},
                                         {S("DateModified"), now}};
    // The data store group stamps ChangedAt instead of DateModified, and its name 3 gives Number
    // 3.
    QTest::newRow("data store group") << S("TDataStoreGroupSetup")
                                      << QVariantMap{{S("Number"), w(3)},
                                                     {S("Name"), t("3")},
                                                     {S("TimetagSensors"), t("*")},
                                                     {S("RealtimeSensors"), t("*")},
                                                     {S("LogPath"), t("/opt/qv/LOG/")},
                                                     {S("LogFileName"), t("yyyymmdd.log")},
                                                     {S("ChangedAt"), now}};
}

void TestRecords::defaults() {
    QFETCH(QString, record);
    QFETCH(QVariantMap, nonZero);
    const RecordOps& o = ops(record);
    const QVariantList a = o.defaults();
    // Rejects any key that names no field, so a misspelt entry cannot pass silently by being
    // ignored.
    for (const QString& k : nonZero.keys())
        QVERIFY2(o.names.contains(k), qPrintable(k));
    for (int i = 0; i < o.elements; ++i) {
        const QString& name = o.names.at(i);
        // A field absent from nonZero must hold the zeroOf value for its type code.
        const QVariant expected = nonZero.value(name, zeroOf(o.types.at(i).toLatin1()));
        QVERIFY2(a.at(i) == expected,
                 qPrintable(QStringLiteral("%1: %2, expected %3")
                                .arg(name, a.at(i).toString(), expected.toString())));
    }
}

void TestRecords::roundTrip_data() { addRecordRows(); }

void TestRecords::roundTrip() {
    QFETCH(QString, record);
    const RecordOps& o = ops(record);
    const QVariantList sample = sampleArray(o);
    QVariantList after;
    // The sample is wrapped in a QVariant as it would arrive, read into a default record and
    // written out again. An element that lands in the wrong field or is narrowed on the way makes
    // after differ from sample.
    QVERIFY(o.read(QVariant(sample), after));
    QCOMPARE(after, sample);
}

void TestRecords::everyFieldThroughItsText_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("extremes");
    for (const auto& [name, o] : allRecords()) {
        // Two rows per record: one with the sample values, one with the ends of each type's range.
        QTest::addRow("%s sample", qPrintable(name)) << name << false;
        QTest::addRow("%s extremes", qPrintable(name)) << name << true;
    }
}

// What GetValue shows of a field, given back to SetValue, is the same value:
// for every field of every record, at ordinary values and at the ends of
// each type's range.
void TestRecords::everyFieldThroughItsText() {
    QFETCH(QString, record);
    QFETCH(bool, extremes);
    const RecordOps& o = ops(record);
    QVariantList a = sampleArray(o);
    // Extremes alternate by element index. Odd indexes take empty text, the top of the unsigned
    // ranges and the bottom of the signed ones; even indexes take awkward text and the opposite
    // ends. Boolean elements keep their sample value.
    if (extremes) {
        for (int i = 0; i < o.elements; ++i) {
            switch (o.types.at(i).toLatin1()) {
            // The non-empty text has leading and trailing spaces, a comma, double quotes, a line
            // break and a colon. A text form that quotes or splits on any of these must still give
            // it back whole.
            case 'T': a[i] = QVariant(S(i % 2 ? "" : " a, \"b\"\r\n:c ")); break;
            case 'Y': a[i] = QVariant::fromValue(quint8(i % 2 ? 255 : 0)); break;
            case 'W': a[i] = QVariant::fromValue(quint16(i % 2 ? 65535 : 0)); break;
            case 'I': a[i] = QVariant::fromValue(i % 2 ? std::numeric_limits<qint32>::min()
                                                       : std::numeric_limits<qint32>::max()); break;
            // Both ends of the 32-bit float range, written as doubles: the most negative value and
            // the smallest positive normal one.
            case 'F': a[i] = QVariant(double(i % 2 ? -3.4028234663852886e38 : 1.17549435e-38)); break;
            default: break;
            }
        }
    }
    // copyByText lists one entry per field that refused its own text, plus one more if the arrays
    // still differ.
    const QStringList bad = o.copyByText(a);
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(S("; "))));
}

// Six rows per record; only the array longer than the record is expected to be accepted.
void TestRecords::badArrays_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("accepted");
    for (const auto& [name, o] : allRecords()) {
        for (const char* shape : {"null", "invalid", "not a list", "empty", "one short"})
            QTest::addRow("%s %s", qPrintable(name), shape) << name << S(shape) << false;
        QTest::addRow("%s longer", qPrintable(name)) << name << S("longer") << true;
    }
}

// Reads are all or nothing: a failed read leaves the record exactly as it
// was (the defaults here); extra elements are ignored.
void TestRecords::badArrays() {
    QFETCH(QString, record);
    QFETCH(QString, shape);
    QFETCH(bool, accepted);
    const RecordOps& o = ops(record);
    QVariantList sample = sampleArray(o);
    QVariant array;
    if (shape == u"null")
        array = QVariant(QMetaType::fromType<QVariantList>()); // typed, but null
    else if (shape == u"invalid")
        array = QVariant();
    else if (shape == u"not a list")
        array = QVariant(QStringLiteral("v0,v1"));
    else if (shape == u"empty")
        array = QVariant(QVariantList());
    else if (shape == u"one short")
        array = QVariant(sample.mid(0, sample.size() - 1));
    else
        array = QVariant(sample + QVariantList{QVariant(QStringLiteral("extra")), QVariant(7)});
    QVariantList after;
    // Every shape is read into a fresh default. On acceptance only the leading elements count, so
    // the string and number appended in the longer shape leave no trace in after.
    QCOMPARE(o.read(array, after), accepted);
    QCOMPARE(after, accepted ? sample : o.defaults());
}

void TestRecords::elementThatDoesNotConvert_data() { addRecordRows(); }

// Whatever element fails, nothing of the array reaches the record.
void TestRecords::elementThatDoesNotConvert() {
    QFETCH(QString, record);
    const RecordOps& o = ops(record);
    const QVariantList sample = sampleArray(o);
    // Breaks one element per pass, at every index from first to last. A read that wrote fields
    // before reaching a bad element would therefore be caught.
    for (int i = 0; i < o.elements; ++i) {
        QVariantList a = sample;
        // Every field type is expected to refuse a nested list.
        a[i] = QVariant(QVariantList{QVariant(1)});
        QVariantList after;
        QVERIFY2(!o.read(QVariant(a), after), qPrintable(o.names.at(i)));
        QVERIFY2(after == o.defaults(), qPrintable(o.names.at(i)));
    }
}

// Rows use element indexes of the sensor record. stored is checked only when ok is true, so
// failing rows carry an invalid placeholder.
void TestRecords::elementConversion_data() {
    // On the sensor record, which has a field of every type.
    QTest::addColumn<int>("element");
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QVariant>("stored");
    const QVariant none;
    // text (Equation, 2)
    QTest::newRow("text from text") << 2 << QVariant(S("x*2")) << true << QVariant(S("x*2"));
    // A number converts to its decimal text, so 42 is stored as "42"; a null variant is refused
    // rather than stored as empty text.
    QTest::newRow("text from int") << 2 << QVariant(42) << true << QVariant(S("42"));
    QTest::newRow("text from null") << 2 << QVariant() << false << none;
    // boolean (IsText, 8)
    QTest::newRow("bool from bool") << 8 << QVariant(true) << true << QVariant(true);
    // Any non-zero number counts as true, so -1 stores true; text is accepted in its YES form.
    QTest::newRow("bool from int") << 8 << QVariant(-1) << true << QVariant(true);
    QTest::newRow("bool from YES") << 8 << QVariant(S("YES")) << true << QVariant(true);
    QTest::newRow("bool from junk text") << 8 << QVariant(S("perhaps")) << false << none;
    // byte (AlertType, 12)
    QTest::newRow("byte from int") << 12 << QVariant(3) << true << QVariant::fromValue(quint8(3));
    QTest::newRow("byte from text") << 12 << QVariant(S("2")) << true << QVariant::fromValue(quint8(2));
    // Byte elements refuse values outside 0 to 255 and fractions, instead of wrapping or
    // truncating them.
    QTest::newRow("byte 256") << 12 << QVariant(256) << false << none;
    QTest::newRow("byte -1") << 12 << QVariant(-1) << false << none;
    QTest::newRow("byte from fraction") << 12 << QVariant(1.5) << false << none;
    // 16-bit unsigned (RightDigit, 7)
    QTest::newRow("word 65535") << 7 << QVariant(65535) << true << QVariant::fromValue(quint16(65535));
    QTest::newRow("word 65536") << 7 << QVariant(65536) << false << none;
    QTest::newRow("word from junk") << 7 << QVariant(S("two")) << false << none;
    // 32-bit signed (RoundoffTime, 9)
    QTest::newRow("int from double") << 9 << QVariant(300.0) << true << QVariant::fromValue(qint32(300));
    QTest::newRow("int from long long") << 9 << QVariant(qlonglong(-5)) << true << QVariant::fromValue(qint32(-5));
    // 1 << 31 is 2147483648, one past the largest qint32, so it is refused; a whole double such as
    // 300.0 is accepted.
    QTest::newRow("int past 32 bits") << 9 << QVariant(qlonglong(1) << 31) << false << none;
    QTest::newRow("int from blank text") << 9 << QVariant(S(" ")) << false << none;
    // float (Reference1, 17), sent as double
    QTest::newRow("float from double") << 17 << QVariant(2.5) << true << QVariant(2.5);
    QTest::newRow("float from int") << 17 << QVariant(-7) << true << QVariant(-7.0);
    QTest::newRow("float from text") << 17 << QVariant(S("0.25")) << true << QVariant(0.25);
    // 1e39 exceeds the largest 32-bit float, so it is refused even though a double can hold it.
    QTest::newRow("float beyond range") << 17 << QVariant(1e39) << false << none;
}

void TestRecords::elementConversion() {
    QFETCH(int, element);
    QFETCH(QVariant, input);
    QFETCH(bool, ok);
    QFETCH(QVariant, stored);
    const RecordOps& o = ops(S("TSensorSetup"));
    // Starts from the full default array, so only the chosen element can make the read fail.
    QVariantList a = o.defaults();
    a[element] = input;
    QVariantList after;
    QCOMPARE(o.read(QVariant(a), after), ok);
    // A refused read must leave every element at its default, not just the one that was changed.
    if (ok)
        QCOMPARE(after.at(element), stored);
    else
        QCOMPARE(after, o.defaults());
}

// Elements that travel out of the fields' natural order land in their own
// fields, both ways.
void TestRecords::movedElements() {
    {
        // Station elements 71 to 74 hold MsgParity, ImeiId, SmsId and LogFileName. Each gets a
        // non-default value so a field read from the wrong element would show.
        TStationSetup r = DefaultStation(S("A"));
        r.MsgParity = 2;
        r.ImeiId = S("300234010753370");
        r.SmsId = S("+6421555");
        r.LogFileName = S("site.log");
        const QVariantList a = ToArray(r);
        QCOMPARE(a.at(71), QVariant::fromValue(quint8(2)));
        QCOMPARE(a.at(72).toString(), r.ImeiId);
        QCOMPARE(a.at(73).toString(), r.SmsId);
        QCOMPARE(a.at(74).toString(), r.LogFileName);
        TStationSetup back = DefaultStation(S("A"));
        QVERIFY(FromArray(QVariant(a), back));
        // Reading the array back into a fresh default must rebuild the whole record, compared with
        // the record's ==.
        QCOMPARE(back, r);
    }
    {
        // General elements 19 to 25 run from DataStoreDefined to UseNoValue. GmtToLocal, CustomGmt
        // and UseNoValue are set true, false, true, so two swapped neighbours would show.
        TGeneralSetup r = DefaultGeneral(kHome);
        r.DataStoreDefined = true;
        r.DefaultStations = S("T1,T2");
        r.DefaultSensors = S("T1:S1");
        r.IniFileName = S("/var/lib/qv/QUORVANE.INI");
        r.GmtToLocal = true;
        r.CustomGmt = false;
        r.UseNoValue = true;
        const QVariantList a = ToArray(r);
        QCOMPARE(a.at(19), QVariant(true));
        QCOMPARE(a.at(20).toString(), r.DefaultStations);
        QCOMPARE(a.at(21).toString(), r.DefaultSensors);
        QCOMPARE(a.at(22).toString(), r.IniFileName);
        QCOMPARE(a.at(23), QVariant(true));
        QCOMPARE(a.at(24), QVariant(false));
        QCOMPARE(a.at(25), QVariant(true));
    }
    {
        TDecoderSetup r = DefaultDecoder(kHome);
        r.QualityFile = S("QL.log");
        r.StoreQuality = true;
        r.SaveItems = false;
        // A distinct value lets element 9 be told apart from the other 32-bit fields BaseTime and
        // Interval at elements 3 and 4.
        r.DateModified = 123456;
        const QVariantList a = ToArray(r);
        QCOMPARE(a.at(6).toString(), r.QualityFile);
        QCOMPARE(a.at(7), QVariant(true));
        QCOMPARE(a.at(8), QVariant(false));
        QCOMPARE(a.at(9), QVariant::fromValue(qint32(123456)));
        // The decoder's element 9 fills DateModified.
        QVariantList in = a;
        in[9] = QVariant(654321);
        TDecoderSetup back = DefaultDecoder(kHome);
        QVERIFY(FromArray(QVariant(in), back));
        QCOMPARE(back.DateModified, 654321);
        QCOMPARE(back.StoreQuality, true);
    }
    {
        // Link elements 3 to 5 are RawFile, LinkFlag and LinkText.
        TPelorSetup r = DefaultLink(kHome);
        r.RawFile = S("x.XRW");
        r.LinkFlag = true;
        r.LinkText = S("lt");
        const QVariantList a = ToArray(r);
        QCOMPARE(a.at(3).toString(), r.RawFile);
        QCOMPARE(a.at(4), QVariant(true));
        QCOMPARE(a.at(5).toString(), r.LinkText);
    }
    {
        // Poll group elements 13 to 15 are Description, TimeSyncPort and LogFile. All three are
        // text, so only distinct values can reveal a swap.
        TPollGroupSetup r = DefaultPollGroup(S("1"), S("SYS"));
        r.Description = S("desc");
        r.TimeSyncPort = S("COM4");
        r.LogFile = S("G1.LOG");
        const QVariantList a = ToArray(r);
        QCOMPARE(a.at(13).toString(), r.Description);
        QCOMPARE(a.at(14).toString(), r.TimeSyncPort);
        QCOMPARE(a.at(15).toString(), r.LogFile);
    }
    {
        // The RTU server's element 18 is MbPacketSize, 19 DateModified.
        QVariantList a = ToArray(DefaultRtuServer(kHome));
        // Element 17 is FinishPollBeforeReInit. Elements 11 and 18 are both 16-bit, so PacketSize
        // keeping its default 1024 while MbPacketSize becomes 512 shows that element 18 did not
        // land in PacketSize.
        a[17] = QVariant(true);
        a[18] = QVariant::fromValue(quint16(512));
        a[19] = QVariant::fromValue(qint32(777777));
        TRTUServerSetup r = DefaultRtuServer(kHome);
        QVERIFY(FromArray(QVariant(a), r));
        QCOMPARE(r.FinishPollBeforeReInit, true);
        QCOMPARE(r.MbPacketSize, quint16(512));
        QCOMPARE(r.DateModified, 777777);
        QCOMPARE(r.PacketSize, quint16(1024));
    }
}

// Each row maps a key as a user might write it to the field it must reach. Some rows differ only
// in letter case; others use an alias such as Enable, Type or RightDigits.
void TestRecords::keys_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("field");
    QTest::newRow("station sensors") << S("TStationSetup") << S("Sensors") << S("SensorList");
    QTest::newRow("station SENSORS") << S("TStationSetup") << S("SENSORS") << S("SensorList");
    QTest::newRow("station register type") << S("TStationSetup") << S("MBRegisterType") << S("MbRegisterType");
    QTest::newRow("station enabled") << S("TStationSetup") << S("Enabled") << S("Enabled");
    QTest::newRow("sensor enabled") << S("TSensorSetup") << S("Enabled") << S("Enabled");
    QTest::newRow("sensor enable") << S("TSensorSetup") << S("Enable") << S("Enabled");
    QTest::newRow("sensor ENABLE") << S("TSensorSetup") << S("ENABLE") << S("Enabled");
    QTest::newRow("sensor is text") << S("TSensorSetup") << S("IsText") << S("IsText");
    QTest::newRow("sensor right digits") << S("TSensorSetup") << S("RightDigits") << S("RightDigit");
    QTest::newRow("sensor round off") << S("TSensorSetup") << S("RoundOffTime") << S("RoundoffTime");
    QTest::newRow("sensor store interval") << S("TSensorSetup") << S("DataStoreInterval") << S("DataStoreInterval");
    QTest::newRow("scheme more") << S("TSensorDecodeSetup") << S("More") << S("More");
    QTest::newRow("port type") << S("TComSetup") << S("Type") << S("PortType");
    QTest::newRow("port protocol") << S("TComSetup") << S("ComProtocol") << S("ComProtocol");
    QTest::newRow("mux port") << S("TMuxSetup") << S("Comport") << S("ComPort");
    QTest::newRow("mux type") << S("TMuxSetup") << S("DDRGSType") << S("DdrgsType");
    QTest::newRow("mux address") << S("TMuxSetup") << S("IPAddress") << S("IpAddress");
    QTest::newRow("rtu poll groups") << S("TRTUServerSetup") << S("PollGroups") << S("PollGroups");
    QTest::newRow("data server groups") << S("TDataServerSetup") << S("StoreGroups") << S("StoreGroups");
    QTest::newRow("general stations") << S("TGeneralSetup") << S("Stations") << S("Stations");
    QTest::newRow("general templates") << S("TGeneralSetup") << S("DefaultStations") << S("DefaultStations");
}

void TestRecords::keys() {
    QFETCH(QString, record);
    QFETCH(QString, key);
    QFETCH(QString, field);
    const RecordOps& o = ops(record);
    // The found position is checked against the field names in element order.
    const int found = o.indexByKey(key);
    QVERIFY2(found >= 0, qPrintable(key));
    QCOMPARE(o.names.at(found), field);
}

void TestRecords::keysAreUniqueAndSafe_data() { addRecordRows(); }

// Two fields under one key (case ignored) would make one of them unreachable;
// a separator inside a key would split the key path.
void TestRecords::keysAreUniqueAndSafe() {
    QFETCH(QString, record);
    const RecordOps& o = ops(record);
    // Primary keys and aliases share one namespace, so they are checked together.
    const QStringList all = o.keys + o.aliases;
    for (int i = 0; i < all.size(); ++i) {
        const QString& k = all.at(i);
        QVERIFY2(!k.isEmpty() && !k.contains(u',') && !k.contains(u':') && k != u"*", qPrintable(k));
        // Each unordered pair is compared once with KeyEquals.
        for (int j = i + 1; j < all.size(); ++j)
            QVERIFY2(!KeyEquals(k, all.at(j)), qPrintable(k + S(" / ") + all.at(j)));
    }
}

// Each row sets one field of a fresh default record from text, recording whether the text was
// accepted and what the field shows afterwards. A refused input must leave the field showing its
// default text.
void TestRecords::textForms_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("shown"); // the field's text afterwards
    const QString sn = S("TSensorSetup"), st = S("TStationSetup"), po = S("TComSetup");
    QTest::newRow("enabled yes") << sn << S("Enabled") << S("yes") << true << S("YES");
    QTest::newRow("enable 0") << sn << S("Enable") << S("0") << true << S("NO");
    QTest::newRow("enabled junk") << sn << S("Enabled") << S("maybe") << false << S("YES");
    QTest::newRow("right digits") << sn << S("RightDigits") << S("3") << true << S("3");
    QTest::newRow("right digits too big") << sn << S("RightDigits") << S("70000") << false << S("2");
    QTest::newRow("right digits junk") << sn << S("RightDigits") << S("two") << false << S("2");
    QTest::newRow("round off as time") << sn << S("RoundOffTime") << S("00:15:00") << true << S("00:15:00");
    // Plain seconds are accepted for durations: 300 seconds shows as 00:05:00.
    QTest::newRow("round off as seconds") << sn << S("RoundOffTime") << S("300") << true << S("00:05:00");
    // Hours do not wrap at a day: 90000 seconds is 25 hours, shown as 25:00:00.
    QTest::newRow("interval past a day") << sn << S("DataStoreInterval") << S("90000") << true << S("25:00:00");
    QTest::newRow("negative duration") << sn << S("DataStoreInterval") << S("-00:01:30") << true << S("-00:01:30");
    // An incomplete hh:mm:ss is refused; DataStoreInterval defaults to 0, which shows as 00:00:00.
    QTest::newRow("duration junk") << sn << S("DataStoreInterval") << S("1:2") << false << S("00:00:00");
    QTest::newRow("limit alarm") << sn << S("HighAlarm") << S("above") << true << S("ABOVE");
    // Index names match regardless of case and are shown upper-case.
    QTest::newRow("register type") << st << S("MBRegisterType") << S("Holding Register") << true << S("HOLDING REGISTER");
    QTest::newRow("register type default") << st << S("MBRegisterType") << S("None") << true << S("NONE");
    QTest::newRow("parity none is 1") << st << S("MsgParity") << S("none") << true << S("NONE");
    // A number picks a table entry directly, here entry 0 of the parity table.
    QTest::newRow("parity index 0") << st << S("MsgParity") << S("0") << true << S("NONEA");
    QTest::newRow("site type by name") << st << S("SiteType") << S("KEPRA") << true << S("KEPRA");
    // Numbers past the table's names are stored and shown as decimals.
    QTest::newRow("site type past table") << st << S("SiteType") << S("200") << true << S("200");
    QTest::newRow("site type past byte") << st << S("SiteType") << S("300") << false << S("6630");
    // A quoted part of a list survives unchanged, including the comma inside it.
    QTest::newRow("sensor list") << st << S("Sensors") << S("A,\"B,C\"") << true << S("A,\"B,C\"");
    QTest::newRow("latitude") << st << S("Latitude") << S("-41.25") << true << S("-41.25");
    QTest::newRow("latitude junk") << st << S("Latitude") << S("south") << false << S("0");
    QTest::newRow("last poll") << st << S("LastPoll") << S("03/01/2005 10:07:31") << true << S("03/01/2005 10:07:31");
    // Invalid dates such as month 13, 30 February or hour 24 are refused. The expected text is the
    // default station's LastPoll, element 22, which holds the clock's time.
    QTest::newRow("last poll bad date") << st << S("LastPoll") << S("13/45/2005 10:07:31") << false
                                        << FieldText(DefaultStation(S("ST1")), 22);
    QTest::newRow("last poll 30 February") << st << S("LastPoll") << S("02/30/2005 10:07:31") << false
                                           << FieldText(DefaultStation(S("ST1")), 22);
    QTest::newRow("last poll hour 24") << st << S("LastPoll") << S("03/01/2005 24:00:00") << false
                                       << FieldText(DefaultStation(S("ST1")), 22);
    QTest::newRow("port socket") << po << S("Type") << S("Socket") << true << S("SOCKET");
    QTest::newRow("port sms modem") << po << S("Type") << S("sms modem") << true << S("SMS MODEM");
    QTest::newRow("port not used") << po << S("Type") << S("6") << true << S("SOCKET");
    // DDRGS names an entry of another table, not a port type, so it is refused. The field keeps
    // its default index 0.
    QTest::newRow("port ddrgs is not a port type") << po << S("Type") << S("DDRGS") << false << S("NOT USED");
    QTest::newRow("port protocol") << po << S("ComProtocol") << S("iridiumnode") << true << S("IRIDIUMNODE");
    // Multi-word names match with their space included.
    QTest::newRow("mux type") << S("TMuxSetup") << S("DDRGSType") << S("hdr ddrgs") << true << S("HDR DDRGS");
    QTest::newRow("time sync") << S("TPollGroupSetup") << S("TimeSync") << S("All") << true << S("ALL");
}

void TestRecords::textForms() {
    QFETCH(QString, record);
    QFETCH(QString, key);
    QFETCH(QString, input);
    QFETCH(bool, ok);
    QFETCH(QString, shown);
    QString after;
    // Every row works on a fresh default, so rows cannot affect each other.
    QCOMPARE(ops(record).setText(key, input, after), ok);
    QCOMPARE(after, shown);
}

// Each row pairs a comma-separated look-up list with its index table. shift is 0 when the table
// has one entry ahead of the list's first name, and -1 when the list's first name is entry 0.
void TestRecords::lookupListsMatchTables_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<const IndexTable*>("table");
    QTest::addColumn<int>("shift"); // table index = list position + shift
    QTest::newRow("site types") << S(lookup::kSiteTypes) << &kSiteTypeTable << 0;
    QTest::newRow("poll types") << S(lookup::kPollTypes) << &kPollTypeTable << 0;
    QTest::newRow("statuses") << S(lookup::kStatuses) << &kStatusTable << 0;
    // The parity names sit at indexes 1 to 3, after "NoneA".
    QTest::newRow("parities") << S(lookup::kParities) << &kParityTable << 0;
    QTest::newRow("register types") << S(lookup::kRegisterTypes) << &kMbRegisterTypeTable << 0;
    QTest::newRow("tag types") << S(lookup::kTagTypes) << &kMbTagTypeTable << 0;
    QTest::newRow("word orders") << S(lookup::kWordOrders) << &kMbWordOrderTable << 0;
    QTest::newRow("alert types") << S(lookup::kAlertTypes) << &kAlertTypeTable << 0;
    QTest::newRow("limit alarms") << S(lookup::kLimitAlarms) << &kLimitAlarmTable << -1;
    // "SOCKET" is position 6, kept as the table's index 6.
    QTest::newRow("port types") << S(lookup::kPortTypes) << &kPortTypeTable << 0;
    QTest::newRow("port protocols") << S(lookup::kPortProtocols) << &kPortProtocolTable << 0;
    QTest::newRow("transmission modes") << S(lookup::kTransmissionModes) << &kMbTransmissionModeTable << 0;
    QTest::newRow("time syncs") << S(lookup::kTimeSyncs) << &kTimeSyncTable << -1;
    QTest::newRow("DDRGS types") << S(lookup::kDdrgsTypes) << &kDdrgsTypeTable << 0;
}

void TestRecords::lookupListsMatchTables() {
    QFETCH(QString, list);
    QFETCH(const IndexTable*, table);
    QFETCH(int, shift);
    const QStringList names = list.split(QLatin1Char(','));
    // The table must have the list length plus 1 + shift entries; a three-name list needs four
    // entries at shift 0 and three at shift -1.
    QCOMPARE(qsizetype(table->names.size()), names.size() + 1 + shift);
    for (int pos = 1; pos <= names.size(); ++pos) {
        const QString& name = names.at(pos - 1);
        // ListIndex counts from 1, so the first name gives 1; each name must find its own
        // position.
        QCOMPARE(ListIndex(name, list), pos);
        QCOMPARE(name, name.toUpper());
        const int index = pos + shift;
        // KeyEquals lets a list name match a table name that differs only in letter case.
        QVERIFY2(KeyEquals(name, table->names[size_t(index)]), qPrintable(name));
    }
}

// A name that is a decimal fitting in 16 bits gives its number. Anything else, including 65536 and
// the empty name, gives 0.
void TestRecords::groupNumbers_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::newRow("number") << S("7") << 7;
    QTest::newRow("largest") << S("65535") << 65535;
    QTest::newRow("too large") << S("65536") << 0;
    QTest::newRow("not a number") << S("North") << 0;
    QTest::newRow("empty") << QString() << 0;
}

// Poll groups and data store groups apply the same rule, and both keep the name unchanged.
void TestRecords::groupNumbers() {
    QFETCH(QString, name);
    QFETCH(int, number);
    const TPollGroupSetup p = DefaultPollGroup(name, S("SYS"));
    QCOMPARE(p.GroupName, name);
    QCOMPARE(int(p.GroupNum), number);
    const TDataStoreGroupSetup d = DefaultDataStoreGroup(name, kHome);
    QCOMPARE(d.Name, name);
    QCOMPARE(int(d.Number), number);
}

// No DDS host is built in; an administrator's machine settings name them.
void TestRecords::ddsHostsComeFromMachineSettings() {
    // Expects no DDS server to be set in the machine settings when the test starts.
    TDDSSetup d = DefaultDds();
    QVERIFY(d.Server1.isEmpty() && d.Server2.isEmpty() && d.Server3.isEmpty());
    // DefaultDds reads the settings on each call, so the second call picks up the values just
    // stored. Server2, left unset, stays empty, and the ports keep their built-in default.
    QVERIFY(MachineSettings::setValue(S("DDS"), S("Server1"), S("dds1.example.net")));
    QVERIFY(MachineSettings::setValue(S("DDS"), S("Server3"), S("192.0.2.7")));
    d = DefaultDds();
    QCOMPARE(d.Server1, S("dds1.example.net"));
    QCOMPARE(d.Server2, QString());
    QCOMPARE(d.Server3, S("192.0.2.7"));
    QCOMPARE(d.Port3, 16003);
    // Both settings are emptied afterwards so the next run again starts with no host.
    QVERIFY(MachineSettings::setValue(S("DDS"), S("Server1"), QString()));
    QVERIFY(MachineSettings::setValue(S("DDS"), S("Server3"), QString()));
}

void TestRecords::userDefaults() {
    TUserSetup u;
    // A non-empty name before the call shows that DefaultUser resets the record it is given rather
    // than keeping existing fields.
    u.UserName = S("someone");
    DefaultUser(u);
    QCOMPARE(u.UserName, QString());
    QCOMPARE(u.Password, QString());
    QCOMPARE(u.AccessCode, S("0000000000"));
    QCOMPARE(u.Description, QString());
    // DateModified comes from the fixed clock set in initTestCase.
    QCOMPARE(u.DateModified, kNow);
}

// docs/KEYPATHS.md carries the table above below its marker; it must match the
// field tables, so the document cannot drift from the code.
void TestRecords::keyPathDocIsCurrent() {
    // QV_SOURCE_DIR must name the source tree; if it is unset the path starts at the file system
    // root.
    const QString path = qEnvironmentVariable("QV_SOURCE_DIR") + S("/docs/KEYPATHS.md");
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    const qsizetype at = text.indexOf(S(kGeneratedMarker));
    QVERIFY2(at >= 0, "generated marker missing");
    // head keeps the document up to and including the marker, plus one newline; whatever followed
    // is replaced by the generated table in expected.
    const QString head = text.left(at + qsizetype(qstrlen(kGeneratedMarker))) + QLatin1Char('\n');
    const QString expected = head + keyPathTable();
    // The file is rewritten only when QV_UPDATE_DOCS is 1 and the text differs. text is then set
    // to expected, so the check below passes on the same run.
    if (qEnvironmentVariableIntValue("QV_UPDATE_DOCS") == 1 && text != expected) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(expected.toUtf8());
        file.close();
        text = expected;
    }
    QVERIFY2(text == expected, "docs/KEYPATHS.md is out of date: run tst_records with QV_UPDATE_DOCS=1");
}

// Runs the tests under a non-GUI application object; the moc include supplies the Q_OBJECT code
// for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
