/*
 * Serves a data-store group from a relational database reached through Qt SQL: it stores sensor
 * values and their last values, quality and log rows, and loads and saves the station, sensor,
 * decode and poll-group setup tables. Column maps tie each setup record's members to their
 * columns, and toParam and fromValue convert between the two for the load, the save and the
 * procedure column values. Database work runs with the store lock held on one connection; exec and
 * select run cached prepared statements, and a failure that looks like a lost connection closes it
 * so that ensureOpen reopens it later, after a growing pause. A counted transaction depth lets Tx
 * scopes, BeginBatch/EndBatch and the line path nest, and only the outermost end commits or rolls
 * back. Values are written one at a time with retries and a backup log, or a whole line at once in
 * one transaction with multi-row statements.
 */
#include "storage/DbServer.h"
#include "util/QVEncrypt.h"
#include "storage/ColumnValues.h"
#include "util/Messages.h"

#include "storage/DbConnection.h"
#include "storage/LogServer.h"
#include "storage/Schema.h"
#include "storage/StoreLock.h"
#include "util/Clock.h"
#include "util/DateTime.h"
#include "util/FormatText.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>

#include <charconv>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

// ---- Column maps of the setup tables ---------------------------------------

namespace {

// Selects how a column's value is converted between a record field and a bound parameter or result
// value. toParam and fromValue switch on it, and paramTypeOf maps it to a procedure parameter
// type.
enum class K : quint8 {
    Key,         // name, upper-cased
    Text,        // empty -> NULL
    Flag,        // "Y" / "N"
    Int,
    Float,
    Stamp,       // SecondsTime; 0 -> NULL
    TimeOfDay,   // seconds -> date-time on 12/30/1899
    Hours,       // seconds <-> hours
    StnTemplate, // "STATION:NAME" <-> NAME
    SenTemplate, // "KIND:NAME:SENSOR" <-> NAME
    FloatText,   // float kept as text
    GroupNum,    // 16-bit number kept as text
};

// One column of a setup table: its name, a pointer to the record member it maps, and its kind. The
// member pointer is visited by toParam and fromValue, so the member's C++ type picks the branch
// and the kind refines it. A column with saved false is read by the SELECT but left out of the
// INSERT, the UPDATE and the column-value lists.
template <class R>
struct Col {
    const char* name;
    FieldMember<R> m;
    K k;
    bool saved = true; // written by the save (false: read back only)
};

// Builds a saved column of the record type R named by the enclosing function. The columns that are
// only read back are spelled out in full, with Col<R> and false.
#define C(col, mem, kind) Col<R>{col, &R::mem, K::kind}

// Column map of QV_SITES. The first entry is the key that the save passes to upsertSql (key count
// 1). The order is also the order of the SELECT list, so readRow takes row positions one to one
// from it.
const std::vector<Col<TStationSetup>>& stationCols() {
    using R = TStationSetup;
    static const std::vector<Col<R>> v = {
        C("STATION_ID", StationId, Key), C("ENABLED", Enabled, Flag), C("UNIT_ID", UnitId, Text),
        C("SITE_COMMENT", SiteComment, Text), C("INSTALLATION_DATE", InstallationDate, Stamp),
        C("AGENCY", Agency, Text), C("COUNTRY", Country, Text), C("STATE", State, Text),
        C("CITY", City, Text), C("DISTRICT", District, Text), C("COUNTY", County, Text),
        C("BASIN", Basin, Text), C("LATITUDE", Latitude, Float), C("LONGITUDE", Longitude, Float),
        C("ELEVATION", Elevation, Float), C("COEFFICIENT1", Coefficient1, Float),
        C("COEFFICIENT2", Coefficient2, Float), C("COEFFICIENT3", Coefficient3, Float),
        C("WEIGHTING_FACTOR", WeightingFactor, Float), C("SATELLITE_ID", SatelliteId, Text),
        C("PRIMARY_CHANNEL", PrimaryChannel, Int), C("RANDOM_CHANNEL", RandomChannel, Int),
        C("REPORTING_TIME", ReportingTime, TimeOfDay),
        C("REPORTING_INTERVAL", ReportingInterval, Hours), C("TZONE_CODE", TzoneCode, Text),
        C("GMT_OFFSET", GmtOffset, Int), C("SHEF_ID", ShefId, Text),
        C("ALTERNATE_CHAR_ID_1", AlternateCharId1, Text),
        C("ALTERNATE_CHAR_ID_2", AlternateCharId2, Text), C("GPSTRING1", GpString1, Text),
        C("GPSTRING2", GpString2, Text), C("GPNUMBER1", GpNumber1, Float),
        C("GPNUMBER2", GpNumber2, Float), C("SETUP_FILE_NAME", SetupFileName, Text),
        C("LOG_FILE_NAME", LogFileName, Text), C("SITE_TYPE", SiteType, Int),
        C("STATUS", Status, Int), C("POLL_TYPE", PollType, Int), C("IPADDRESS", IpAddress, Text),
        C("RADIO_PATH_LIST", RadioPathList, Text), C("PHONE_NUMBER_LIST", PhoneNumberList, Text),
        C("MODEM_INIT_STRING", ModemInitString, Text),
        C("MODEM_HANGUP_STRING", ModemHangupString, Text), C("USER_NAME", UserName, Text),
        C("PASSWORD", Password, Text), C("COMPORT_LIST", ComPortList, Text),
        C("ACKDELAY_LIST", AckDelayList, Text),
        C("RESPONSE_TIMEOUT_LIST", ResponseTimeoutList, Text), C("LAST_POLL", LastPoll, Stamp),
        Col<R>{"LAST_UPDATE", &R::LastUpdate, K::Stamp, false},
        C("LOGIN_REQD", LoginReqd, Flag), C("QUICK_PROTOCOL", QuickProtocol, Flag),
        C("AUTO_PROTOCOL", AutoProtocol, Flag), C("CONCENTRATOR", Concentrator, Flag),
        C("HOURS_AHEAD", HoursAhead, Float), C("RDI_BASE_TIME", RdiBaseTime, TimeOfDay),
        C("RDI_INTERVAL", RdiInterval, TimeOfDay), C("RDI_STAYON", RdiStayOn, TimeOfDay),
        C("TEMPLATE_NAME", TemplateName, StnTemplate), C("SITE_LONG_NAME", SiteLongName, Text),
        C("USGS_ID", UsgsId, Text), C("RESERVOIR", Reservoir, Text),
        C("SITE_CODE", SiteCode, Int), C("RIVER_MILE", RiverMile, Float),
        C("PICTURE_FILE_NAME", PictureFileName, Text), C("MBDEVICE_ID", MbDeviceId, Text),
        C("MBCONSEC_REGISTER", MbConsecRegister, Flag),
        C("MBBASE_REGISTER", MbBaseRegister, Int), C("MBREGISTER_TYPE", MbRegisterType, Int),
        C("MBREGISTER_COUNT", MbRegisterCount, Int), C("MSGPARITY", MsgParity, Int),
        C("IMEI_ID", ImeiId, Text), C("SMS_ID", SmsId, Text)};
    return v;
}

// Column map of QV_SITESENSORS; the first two entries, station and sensor name, are the key (key
// count 2). SENSORNAME must stay the first column after the station, because SaveTemplateSensor
// drops the first SET item on that basis.
const std::vector<Col<TSensorSetup>>& sensorCols() {
    using R = TSensorSetup;
    static const std::vector<Col<R>> v = {
        C("STE_STATION_ID", StationId, Key), C("SENSORNAME", SensorName, Key),
        C("ENABLED", Enabled, Flag), C("DATA_TABLE", DataTable, Text),
        C("TAGNAME", TagName, Text), C("RAWLIST", RawList, Text),
        C("RIGHT_DIGIT", RightDigit, Int), C("LEFT_DIGIT", LeftDigit, Int),
        C("IS_TEXT", IsText, Flag), C("ROUNDOFF_TIME", RoundoffTime, Int),
        C("DATA_STORE_INTERVAL", DataStoreInterval, Int), C("UNITS", Units, Text),
        C("DESCRIPTION", Description, Text), C("MANUFACTURER", Manufacturer, Text),
        C("MODEL_NUMBER", ModelNumber, Text), C("SHEF_PE_CODE", ShefPeCode, Text),
        C("PARAMETER_CODE", ParameterCode, Text),
        C("ALT_PARAMETER_CODE_1", AltParameterCode1, Text),
        C("ALT_PARAMETER_CODE_2", AltParameterCode2, Text), C("EQUATION", Equation, Text),
        C("RATING_TABLE", RatingTable, Text), C("OFFSET", Offset, Float),
        C("SHIFT", Shift, Float), C("HIGH_HIGH_LIMIT", HighHighLimit, Float),
        C("HIGH_LIMIT", HighLimit, Float), C("LOW_LIMIT", LowLimit, Float),
        C("LOW_LOW_LIMIT", LowLowLimit, Float), C("ROC_LIMIT", RocLimit, Float),
        C("STD_DEV_LIMIT", StdDevLimit, Float), C("AVG_LIMIT", AvgLimit, Float),
        C("DEADBAND", Deadband, Float), C("HIGH_HIGH_ALARM", HighHighAlarm, Int),
        C("HIGH_ALARM", HighAlarm, Int), C("LOW_ALARM", LowAlarm, Int),
        C("LOW_LOW_ALARM", LowLowAlarm, Int), C("ROC_ALARM", RocAlarm, Int),
        C("NO_CHANGE_ALARM", NoChangeAlarm, Int), C("STD_DEV_ALARM", StdDevAlarm, Int),
        C("AVG_ALARM", AvgAlarm, Int), C("TEXT_ALARM", TextAlarm, Int),
        C("ROC_INTERVAL", RocInterval, Int), C("NO_CHANGE_INTERVAL", NoChangeInterval, Int),
        C("STD_DEV_INTERVAL", StdDevInterval, Int), C("AVG_INTERVAL", AvgInterval, Int),
        C("NO_ALARM_INTERVAL", NoAlarmInterval, Int), C("TEXT_LIMIT", TextLimit, Text),
        C("COEFFICIENT1", Coefficient1, Float), C("COEFFICIENT2", Coefficient2, Float),
        C("COEFFICIENT3", Coefficient3, Float), C("COEFFICIENT4", Coefficient4, Float),
        C("COEFFICIENT5", Coefficient5, Float), C("GPNUMBER1", GpNumber1, Float),
        C("GPNUMBER2", GpNumber2, Float), C("GPSTRING1", GpString1, Text),
        C("GPSTRING2", GpString2, Text), C("REFERENCE_1", Reference1, FloatText),
        C("REFERENCE_2", Reference2, FloatText), C("ALERT_ID", AlertId, Int),
        C("ALERT_TYPE", AlertType, Int), C("DATA_EXCH_NUM", DataExchNum, Text),
        C("MIKE11_LABEL_1", Mike11Label1, Text), C("MIKE11_LABEL_2", Mike11Label2, Text),
        C("MBBASE_REGISTER", MbBaseRegister, Int), C("MBREGISTER_TYPE", MbRegisterType, Int),
        C("MBTAG_TYPE", MbTagType, Int), C("MBMSW", MbMsw, Int),
        C("USE_REJECT_LOW", UseRejectLow, Flag), C("USE_REJECT_HIGH", UseRejectHigh, Flag),
        C("REJECT_LOW_LIMIT", RejectLowLimit, Float),
        C("REJECT_HIGH_LIMIT", RejectHighLimit, Float),
        C("TEMPLATE_NAME", TemplateName, SenTemplate), C("STATUS", Status, Int)};
    return v;
}

// Column map of QV_SITESENSORSDECODE, keyed by its first four entries: topic, station, sensor and
// sequence number. STATION and TEMPLATE_NAME are replaced by placeholders when copyTemplateSensor
// copies lines.
const std::vector<Col<TSensorDecodeSetup>>& decodeCols() {
    using R = TSensorDecodeSetup;
    static const std::vector<Col<R>> v = {
        C("TOPIC", Topic, Key), C("STATION", Station, Key), C("SENSOR", Sensor, Key),
        C("SEQNUM", SeqNum, Int), C("ENABLED", Enabled, Flag), C("FORMAT", Format, Text),
        C("RELATIVE_TIME", RelativeTime, Flag), C("RELATIVE_POS", RelativePos, Flag),
        C("ADD_BASE", AddBase, Flag), C("BYTE_SIZE", ByteSize, Int),
        C("BIT_SIZE", BitSize, Int), C("BOUND1", Bound1, Int), C("BOUND2", Bound2, Int),
        C("BLOCK_ID", BlockId, Text), C("BYTE_POS", BytePos, Int), C("BIT_POS", BitPos, Int),
        C("NEXT", Next, Int), C("BIT_NEXT", BitNext, Int), C("AMOUNT", Amount, Int),
        C("DELTA_TIME", DeltaTime, Int), C("OFFSET_TIME", OffsetTime, Int),
        C("ROUNDOFF_TIME", RoundoffTime, Int), C("SKIP_BLANK", SkipBlank, Int),
        C("SKIP_COMMA", SkipComma, Int), C("SKIP_LF", SkipLF, Int),
        C("SKIP_PLUS", SkipPlus, Int), C("IGNORE_CASE", IgnoreCase, Flag),
        C("TEMPLATE_NAME", TemplateName, Text)};
    return v;
}

// Column map of QV_POLLGROUPS, keyed by GROUP_NUM alone. The group number is bound as text
// (K::GroupNum), so LoadPollGroupSetup and DeletePollGroupSetup compare it with the trimmed text
// they are given.
const std::vector<Col<TPollGroupSetup>>& pollCols() {
    using R = TPollGroupSetup;
    static const std::vector<Col<R>> v = {
        C("GROUP_NUM", GroupNum, GroupNum), C("ENABLED", Enabled, Flag),
        C("STATION_LIST", StationList, Text), C("BASE_TIME", BaseTime, Int),
        C("INTERVAL", Interval, Int), C("POLL_TYPE", PollType, Int),
        C("CONTROL", Control, Text), C("CONTROL_ONLY", ControlOnly, Flag),
        C("TIME_SYNC", TimeSync, Int), C("TIME_SYNC_PORT", TimeSyncPort, Text),
        C("TIME_LIMIT", TimeLimit, TimeOfDay), C("OVERRIDE_ORDER", OverrideOrder, Flag),
        C("DESCRIPTION", Description, Text), C("CLIENTS", Clients, Text),
        C("LOG_FILE", LogFile, Text), C("LOG_FILE_PATH", LogFilePath, Text),
        C("OWNER", Owner, Text), C("RESET_RTABLE", ResetRTable, Flag)};
    return v;
}

#undef C

// The day that time-of-day columns are anchored to. K::TimeOfDay writes n seconds as this day's
// midnight plus n seconds and reads back the seconds since that midnight, so 5400 is stored as
// 01:30:00 of this day. A value of a day or more lands on a later date and still reads back as the
// same count.
const QDateTime kDayZero(QDate(1899, 12, 30), QTime(0, 0, 0));

// A NULL that keeps the string type, so the driver binds a text NULL rather than a NULL of unknown
// type.
QVariant nullText() { return QVariant(QMetaType::fromType<QString>()); }

// Takes the name out of a template reference, trimmed and upper-cased: with part 1,
// "STATION:RIVER" gives "RIVER". A text with too few colon-separated parts is returned whole, so a
// bare "river" also gives "RIVER".
QString stripTemplate(const QString& t, int part) {
    // part 1: after the first colon ("STATION:NAME"); 2: the middle of three.
    const QStringList parts = t.split(u':');
    if (parts.size() <= part)
        return t.trimmed().toUpper();
    return parts.at(part).trimmed().toUpper();
}

// A single-precision field as the double a store keeps: widened through its
// shortest text, so a value typed as 45.12345 is stored as 45.12345, not as
// 45.1234512329102 (the float's exact binary value).
double widenFloat(float v) {
    // to_chars with no precision writes the shortest text that reads back as the same float, and
    // from_chars reads that text as a double. If either step fails, the plain widening is used
    // instead.
    char buf[64];
    const auto t = std::to_chars(buf, buf + sizeof buf, v);
    double d = 0;
    if (t.ec != std::errc() || std::from_chars(buf, t.ptr, d).ec != std::errc())
        return double(v);
    return d;
}

// Converts one field to the value bound for its column. The tp callback turns a date-time into the
// bound value: the SQL stores pass timeParam, which gives the dialect's form, while columnValues
// passes a UTC QDateTime.
template <class R>
QVariant toParam(const R& rec, const Col<R>& c, const std::function<QVariant(const QDateTime&)>& tp) {
    return std::visit(
        [&](auto mp) -> QVariant {
            using T = std::remove_cvref_t<decltype(rec.*mp)>;
            const T& v = rec.*mp;
            if constexpr (std::is_same_v<T, QString>) {
                switch (c.k) {
                // Key text is trimmed and upper-cased, the same form that every look-up in this
                // file binds.
                case K::Key:
                    return v.trimmed().toUpper();
                case K::StnTemplate:
                    // A blank station template reference becomes a NULL; otherwise only the name
                    // after the first colon is stored.
                    return v.trimmed().isEmpty() ? nullText() : QVariant(stripTemplate(v, 1));
                case K::SenTemplate:
                    return v.trimmed().isEmpty() ? nullText() : QVariant(stripTemplate(v, 1));
                default:
                    // Any other text: an empty string becomes a typed NULL, while a string of
                    // blanks is stored as it is.
                    return v.isEmpty() ? nullText() : QVariant(v);
                }
            } else if constexpr (std::is_same_v<T, bool>) {
                // Flags go out as "Y" or "N", the values the queries match with ENABLED = 'Y'.
                return v ? u"Y"_s : u"N"_s;
            } else if constexpr (std::is_same_v<T, float>) {
                if (c.k == K::FloatText)
                    return FloatToText(v);
                return widenFloat(v);
            } else {
                // Every integral field is widened to qint64 before the kind decides how it is
                // bound.
                const qint64 n = qint64(v);
                switch (c.k) {
                case K::Stamp:
                    // A stamp of 0 means none and is bound as the NULL that tp gives for an
                    // invalid date-time. Any other value is a SecondsTime, converted to a
                    // date-time first.
                    return n == 0 ? tp(QDateTime()) : tp(SecondsTimeToDateTime(qint32(n)));
                case K::TimeOfDay:
                    return tp(kDayZero.addSecs(n));
                case K::Hours:
                    // Seconds become hours as a double: 5400 is bound as 1.5.
                    return double(n) / 3600.0;
                case K::GroupNum:
                    // The group number is bound as its decimal text, so 12 becomes "12".
                    return QString::number(n);
                default:
                    return n;
                }
            }
        },
        c.m);
}

// Reads a time column whatever type the driver returns. A QDateTime is rebuilt from its date and
// clock time alone, which drops any zone or offset the driver attached; a date gets midnight;
// anything else is read as text. A NULL, or a text in neither format, gives an invalid date-time,
// which fromValue turns into 0.
QDateTime variantToDateTime(const QVariant& v) {
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDateTime) {
        const QDateTime d = v.toDateTime();
        return QDateTime(d.date(), d.time());
    }
    if (v.metaType().id() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    QString s = v.toString().trimmed();
    // An ISO "T" between date and time becomes a blank, and anything past the seconds (fractions,
    // an offset) is cut off at 19 characters. That way the ISO form and the blank-separated form
    // both parse with one pattern.
    s.replace(u'T', u' ');
    if (s.size() > 19)
        s.truncate(19);
    QDateTime d = QDateTime::fromString(s, u"yyyy-MM-dd HH:mm:ss"_s);
    if (!d.isValid())
        d = QDateTime::fromString(s, u"yyyy-MM-dd"_s);
    return d;
}

// Writes one column value into its field, the reverse of toParam. A NULL gives an empty text,
// false, 0 or 0.0. readRow calls it for the key columns before the others, because the sensor
// template needs the sensor name.
template <class R>
void fromValue(R& rec, const Col<R>& c, const QVariant& val) {
    std::visit(
        [&](auto mp) {
            using T = std::remove_cvref_t<decltype(rec.*mp)>;
            T& out = rec.*mp;
            if constexpr (std::is_same_v<T, QString>) {
                const QString s = val.isNull() ? QString() : val.toString();
                // A stored station template name gets back its "STATION:" prefix; a blank one
                // leaves the field empty.
                if (c.k == K::StnTemplate)
                    out = s.trimmed().isEmpty() ? QString() : u"STATION:"_s + s.trimmed();
                else if (c.k == K::SenTemplate) {
                    // Only a record with a SensorName member can rebuild a sensor template
                    // reference, as "SENSOR:" + name + ":" + sensor. On any other record the field
                    // is left untouched.
                    if constexpr (requires { rec.SensorName; })
                        out = s.trimmed().isEmpty()
                                  ? QString()
                                  : u"SENSOR:"_s + s.trimmed() + u':' + rec.SensorName;
                }
                else
                    out = s;
            } else if constexpr (std::is_same_v<T, bool>) {
                // Only "Y", ignoring case and surrounding blanks, reads as true; NULL, "N" and
                // anything else read as false.
                out = val.toString().trimmed().compare(u"Y", Qt::CaseInsensitive) == 0;
            } else if constexpr (std::is_same_v<T, float>) {
                if (c.k == K::FloatText) {
                    float f = 0;
                    // A text that does not read as a float gives 0.
                    out = TextToFloat(val.toString(), f) ? f : 0.0f;
                } else {
                    out = val.isNull() ? 0.0f : float(val.toDouble());
                }
            } else {
                qint64 n = 0;
                if (!val.isNull()) {
                    switch (c.k) {
                    case K::Stamp: {
                        const QDateTime d = variantToDateTime(val);
                        n = d.isValid() ? DateTimeToSecondsTime(d) : 0;
                        break;
                    }
                    case K::TimeOfDay: {
                        const QDateTime d = variantToDateTime(val);
                        n = d.isValid() ? kDayZero.secsTo(d) : 0;
                        break;
                    }
                    case K::Hours:
                        // Hours go back to whole seconds, rounded: 1.5 gives 5400, and 0.0001
                        // hours (0.36 s) gives 0.
                        n = qRound64(val.toDouble() * 3600.0);
                        break;
                    default:
                        // Other integral kinds are read through text, so an integer, a whole
                        // double or a numeric text all parse. A value whose text has a fraction,
                        // such as 2.5, does not parse and gives 0.
                        n = val.toString().trimmed().toLongLong();
                        break;
                    }
                }
                // The result is clamped to the field's own type rather than wrapped: a stored
                // 70000 read into a 16-bit field gives that type's maximum.
                out = T(std::clamp<qint64>(n, std::numeric_limits<T>::min(),
                                           std::numeric_limits<T>::max()));
            }
        },
        c.m);
}

// A record table's INSERT and UPDATE, as upsertSql builds them.
struct UpsertStatements {
    QString insert;
    QString update;
};

// Joins the quoted column names with commas. With savedOnly false it also includes read-back-only
// columns such as LAST_UPDATE, which is how selectRecord reads every mapped column in map order.
template <class R>
QString columnList(const std::vector<Col<R>>& cols, bool savedOnly) {
    QStringList l;
    for (const auto& c : cols)
        if (!savedOnly || c.saved)
            l << QuoteColumn(QLatin1String(c.name));
    return l.join(u',');
}

// The INSERT of the saved columns and the UPDATE of the non-key ones.
template <class R>
void upsertSql(const char* table, const std::vector<Col<R>>& cols, int keyCount,
               QString& insertSql, QString& updateSql, const QSet<QString>& skip = {}) {
    QStringList names, marks, sets, where;
    int i = 0;
    for (const auto& c : cols) {
        // Keys are the first keyCount entries of the map by position. They are counted before the
        // skip test, so a skipped or unsaved column still takes its place in the count.
        const bool key = i++ < keyCount;
        if (!c.saved || skip.contains(QLatin1String(c.name)))
            continue;
        const QString n = QuoteColumn(QLatin1String(c.name));
        names << n;
        marks << u"?"_s;
        // A key column goes into the WHERE of the UPDATE and is never set; every other saved
        // column becomes a SET item. Both statements keep map order, which is the order
        // upsertParams binds in.
        if (key)
            where << n + u" = ?"_s;
        else
            sets << n + u" = ?"_s;
    }
    // For QV_POLLGROUPS this gives INSERT INTO QV_POLLGROUPS (GROUP_NUM,ENABLED,...) VALUES
    // (?,?,...) and UPDATE QV_POLLGROUPS SET ENABLED = ?,... WHERE GROUP_NUM = ?, with each name
    // passed through QuoteColumn.
    insertSql = u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(QLatin1String(table), names.join(u','),
                                                         marks.join(u','));
    updateSql = u"UPDATE %1 SET %2 WHERE %3"_s.arg(QLatin1String(table), sets.join(u','),
                                                   where.join(u" AND "_s));
}

// Wraps upsertSql with no skipped columns. The Save*Setup methods keep its result in a
// function-local static, so the statements are built from the map once and reused for the life of
// the process.
template <class R>
UpsertStatements upsertStatements(const char* table, const std::vector<Col<R>>& cols, int keyCount) {
    UpsertStatements s;
    upsertSql(table, cols, keyCount, s.insert, s.update);
    return s;
}

// Binds a record in the order in which upsertSql names its columns. The insert list takes every
// saved value in map order. The update list takes the non-key values and then the keys, matching
// SET ... WHERE key = ?. Both functions must get the same skip set, or the placeholders and the
// values no longer line up.
template <class R>
void upsertParams(const R& rec, const std::vector<Col<R>>& cols, int keyCount,
                  const std::function<QVariant(const QDateTime&)>& tp, QVariantList& ins,
                  QVariantList& upd, const QSet<QString>& skip = {}) {
    QVariantList keys;
    int i = 0;
    for (const auto& c : cols) {
        const bool key = i++ < keyCount;
        if (!c.saved || skip.contains(QLatin1String(c.name)))
            continue;
        const QVariant v = toParam(rec, c, tp);
        ins << v;
        if (key)
            keys << v;
        else
            upd << v;
    }
    // Keys go last, so for a sensor the update list ends with station and sensor name, the two
    // WHERE placeholders.
    upd << keys;
}

// Numbers the connections of all servers in the process, so that each server gets its own Qt
// connection name: the first is "qv-db-1", the next "qv-db-2". fetchAndAddRelaxed keeps two
// servers constructed at the same time from taking the same number.
QAtomicInt g_connectionCounter;

} // namespace

// ---- Transactions -------------------------------------------------------------

// Begins a transaction unless one is open; the outermost scope commits, or
// rolls back when any statement inside failed.
class TDbServer::Tx {
public:
    // Starts a transaction, or joins the one already open. started() reports whether the begin
    // succeeded; callers chain it in front of their statements so that none of them runs without
    // the transaction.
    explicit Tx(TDbServer& s) : m_s(s) { m_ok = m_s.beginTx(); }
    // A scope left without commit() ends its level as failed. An early return therefore rolls back
    // the whole outer transaction.
    ~Tx() {
        if (!m_done)
            m_s.endTx(false);
    }
    bool started() const { return m_ok; }
    // Ends this level with the caller's verdict. Only at the outermost level is the result the
    // commit's outcome; an inner level just returns the verdict it was given.
    bool commit(bool ok) {
        m_done = true;
        return m_s.endTx(ok);
    }

private:
    TDbServer& m_s;
    bool m_ok = false;
    bool m_done = false;
};

// Counts nesting in m_txDepth: only the step from 0 to 1 opens a database transaction and clears
// m_txFailed, while inner levels only count. When the engine refuses to begin, the depth goes back
// to 0 and markLost checks whether the connection is still there.
bool TDbServer::beginTx() {
    if (m_txDepth++ == 0) {
        m_txFailed = false;
        QSqlError error;
        bool ok = false;
        {
            QSqlDatabase db = Database();
            ok = db.isOpen() && db.transaction();
            if (!ok)
                error = db.lastError();
        }
        if (!ok) {
            m_txDepth = 0;
            markLost(error); // a connection that went away
            return false;
        }
    }
    return true;
}

// Ends one level. A failed inner level sets m_txFailed, which makes the outermost end roll back
// even when the outer code reports success. A call with no open level changes nothing and returns
// ok.
bool TDbServer::endTx(bool ok) {
    if (m_txDepth <= 0)
        return ok;
    if (!ok)
        m_txFailed = true;
    if (--m_txDepth > 0)
        return ok;
    QSqlDatabase db = Database();
    // Every cached statement is finished before the commit or rollback, so none is left holding a
    // result set open across the end of the transaction.
    for (QSqlQuery* q : std::as_const(m_prepared))
        q->finish();
    if (m_txFailed) {
        db.rollback();
        return false;
    }
    // A failed commit is rolled back so the connection is out of the transaction; the caller sees
    // false and reads the driver's error.
    if (!db.commit()) {
        db.rollback();
        return false;
    }
    return true;
}

// Takes the store lock and keeps it after returning: a successful call must be matched by EndBatch
// on the same thread, which ends the transaction and unlocks. On failure the lock is released here
// and err holds the driver's message, or a fixed text when the driver gives none.
bool TDbServer::BeginBatch(QString& err) {
    Lock().lock();
    StoreLockTaken(Lock());
    if (!ensureOpen() || !beginTx()) {
        err = Database().lastError().text();
        if (err.isEmpty())
            err = u"The database is not connected."_s;
        StoreLockReleasing(Lock());
        Lock().unlock();
        return false;
    }
    return true;
}

// Commits the batch transaction, or rolls it back when commit is false, and releases the lock
// taken in BeginBatch. err is set only when a commit was asked for and failed.
bool TDbServer::EndBatch(bool commit, QString& err) {
    const bool ok = endTx(commit);
    if (commit && !ok) {
        err = Database().lastError().text();
        if (err.isEmpty())
            err = u"The transaction was not committed."_s;
    }
    StoreLockReleasing(Lock());
    Lock().unlock();
    return ok;
}

// ---- Construction and connection --------------------------------------------

TDbServer::TDbServer(const TDataStoreGroupSetup& group, IQVSetupCom* setup)
    : TGenServer(group, setup) {
    m_connName = u"qv-db-%1"_s.arg(g_connectionCounter.fetchAndAddRelaxed(1) + 1);
}

// The lock is held while the connection closes, so a thread inside a statement finishes first. The
// backup log is disconnected afterwards.
TDbServer::~TDbServer() {
    StoreLocker lock(Lock());
    closeLocked();
    if (m_backup)
        m_backup->Disconnect();
    m_backup.reset();
}

QSqlDatabase TDbServer::Database() const {
    // The server keeps its open connection: any thread that holds the lock
    // may use it (a look-up by name serves only the thread that opened it).
    return m_db;
}

// Copies the connection settings from the group. openLocked reads them at every connect and
// reconnect, so a changed group takes effect only after Initialize runs again.
void TDbServer::Initialize() {
    m_alias = m_group.Database;
    m_user = m_group.UserName;
    // The routine the data storage page encodes with.
    m_password = DecodeStoredPassword(m_group.Password);
}

// Connected means opened, not marked lost, and with the handle still open. A connection closed by
// markLost reads false until ensureOpen or Reconnect opens it again.
bool TDbServer::IsConnected() {
    StoreLocker lock(Lock());
    return m_open && !m_lost && Database().isOpen();
}

// Tears down in the order Qt needs: the statement objects are deleted while the connection still
// exists, then the handle in m_db is dropped, and only then does CloseDatabase remove the named
// connection, which Qt would otherwise report as still in use. The depth is reset because the
// transaction died with its connection.
void TDbServer::closeLocked() {
    ReleaseStatements();
    qDeleteAll(m_prepared);
    m_prepared.clear();
    m_txDepth = 0;
    if (m_db.isValid())
        m_db.close();
    m_db = QSqlDatabase();
    CloseDatabase(m_connName);
    m_open = false;
}

// Always starts from a closed state, so calling it on an open server replaces the connection. On
// success it reads the dialect from the new connection and clears the lost state and the reconnect
// pause. On failure err carries message 504 with the driver's text and the server stays closed.
bool TDbServer::openLocked(QString& err) {
    closeLocked();
    auto db = OpenDatabase(m_connName, m_alias, m_user, m_password);
    if (!db) {
        err = Message(504,
                         {db.error()});
        return false;
    }
    m_db = *db;
    m_open = true;
    m_dialect = DialectOf(*db);
    m_lost = false;
    m_reconnectDelayMs = 0;
    return true;
}

// Opens the store, then connects the backup log again whatever the open did, so values that cannot
// reach the database still have a log to go to. The result is that of the database open alone.
bool TDbServer::Connect(const QString& appName, QString& err) {
    TakeSelectionLists();
    err.clear();
    StoreLocker lock(Lock());
    m_appName = appName;
    forgetActiveSensors();
    const bool ok = openLocked(err);
    if (m_backup)
        m_backup->Disconnect();
    m_backup = ConnectBackupLog(m_group, SetupServer(), appName, err);
    return ok;
}

// Opens again with the settings already held; the backup log is left as it is.
bool TDbServer::Reconnect(QString& err) {
    StoreLocker lock(Lock());
    err.clear();
    forgetActiveSensors();
    return openLocked(err);
}

// A deliberate disconnect clears m_lost, so ensureOpen will not try to reopen until Connect or
// Reconnect is called.
bool TDbServer::Disconnect() {
    StoreLocker lock(Lock());
    forgetActiveSensors();
    closeLocked();
    m_lost = false;
    return true;
}

void TDbServer::markLost(const QSqlError& error) {
    // Called after a failed statement: a connection that no longer answers
    // is closed, and reopened later with a growing pause.
    if (!m_open)
        return;
    {
        QSqlDatabase db = Database();
        // Outside SQLite, a handle that is no longer open, or any error the driver tags as a
        // connection error, counts as a lost connection.
        bool alive = db.isOpen() && error.type() != QSqlError::ConnectionError;
        if (db.isOpen() && m_dialect == SqlDialect::SQLite) {
            // The SQLite driver reports every failed step as a connection
            // error; a refused statement (a constraint, a trigger, a busy
            // file) leaves the connection as good as it was. Only a file
            // that can no longer be read or written counts as lost: I/O
            // error 10, corrupt 11, cannot open 14, not a database 26.
            bool isNumber = false;
            // SQLite extended codes keep the primary code in the low byte, so an extended I/O code
            // such as 266 masks to 10. A code that is not a number keeps the connection.
            const int code = error.nativeErrorCode().toInt(&isNumber) & 0xff;
            alive = !isNumber || (code != 10 && code != 11 && code != 14 && code != 26);
        }
        // Inside a transaction a probe would fail on the spoiled transaction
        // itself; the transaction's end tells.
        if (alive && m_txDepth == 0 && DialectOf(db) != SqlDialect::SQLite) {
            QSqlQuery probe(db);
            // A connection on another engine that raised a different kind of error is checked with
            // a trivial query; only a failure of that query closes it.
            alive = probe.exec(u"SELECT 1"_s);
        }
        if (alive)
            return;
    }
    // A lost connection is closed and flagged, and the pause before ensureOpen tries again grows.
    // It starts at the base delay, then doubles each time, never above 30 s: with a base of 1000
    // ms the pauses run 1, 2, 4, 8, 16, 30, 30 s.
    closeLocked();
    m_lost = true;
    m_reconnectDelayMs =
        m_reconnectDelayMs <= 0 ? m_reconnectBaseMs : std::min(m_reconnectDelayMs * 2, 30000);
    m_lostSince.start();
}

// Reopens a lost connection on demand, from any statement path, once the pause set by markLost has
// passed. Before that, and for a server never opened or closed by Disconnect, it fails at once
// without touching the database.
bool TDbServer::ensureOpen() {
    if (m_open)
        return true;
    if (!m_lost)
        return false; // never connected, or disconnected on purpose
    if (m_lostSince.isValid() && m_lostSince.elapsed() < m_reconnectDelayMs)
        return false;
    QString err;
    if (openLocked(err))
        return true;
    m_lost = true;
    // A failed reopen doubles the pause, from at least 1 ms, up to 30 s. Its error text is
    // dropped, so callers report their own.
    m_reconnectDelayMs = std::min(std::max(m_reconnectDelayMs, 1) * 2, 30000);
    m_lostSince.start();
    return false;
}

// ---- Statements --------------------------------------------------------------

QSqlQuery* TDbServer::prepared(const QString& sql) {
    // Statements are cached by their exact SQL text, so callers that build the same text share one
    // prepared query, and a text that differs in any character gets its own entry. The cache lives
    // until closeLocked deletes it.
    if (QSqlQuery* q = m_prepared.value(sql))
        return q;
    auto* q = new QSqlQuery(Database());
    // A statement that does not prepare is not cached. A fresh query is prepared again and
    // returned, so the caller's exec fails with the driver's error; the caller sees that it is not
    // in the cache and deletes it.
    if (!q->prepare(sql)) {
        const QSqlError e = q->lastError();
        delete q;
        q = new QSqlQuery(Database());
        // Keep the error for the caller: prepare again without caching.
        q->prepare(sql);
        return q; // not cached; the caller's exec reports the error
    }
    m_prepared.insert(sql, q);
    return q;
}

// Runs SQL unprepared and only on an open connection: it does not call ensureOpen, so a savepoint
// command never runs on a fresh connection that holds no transaction. A failure goes through
// markLost.
bool TDbServer::direct(const QString& sql) {
    // Transaction control cannot be prepared on every engine.
    if (!m_open)
        return false;
    QSqlQuery q(Database());
    const bool ok = q.exec(sql);
    if (!ok)
        markLost(q.lastError());
    return ok;
}

// Runs a statement that returns no rows, through the statement cache, binding the parameters by
// position in list order. why gets the driver's text and rows the affected-row count. A key
// violation leaves the connection as it is, since upsert and the line path meet such violations as
// a normal case; any other failure goes to markLost.
bool TDbServer::exec(const QString& sql, const QVariantList& params, QString* why, int* rows) {
    if (!ensureOpen()) {
        if (why)
            *why = u"Not connected to the database"_s;
        return false;
    }
    // A change to the sensor table may enable or disable a sensor.
    if (sql.contains(u"QV_SITESENSORS"))
        forgetActiveSensors();
    QSqlQuery* q = prepared(sql);
    // Compared after the call because prepared() returns an uncached query when preparing failed;
    // only such a query is deleted here.
    const bool cached = m_prepared.value(sql) == q;
    for (int i = 0; i < params.size(); ++i)
        q->bindValue(i, params.at(i));
    const bool ok = q->exec();
    if (ok && rows)
        *rows = q->numRowsAffected();
    if (!ok && why)
        *why = q->lastError().text();
    const QSqlError error = q->lastError();
    // finish() releases the cached query's result so the query can be reused and holds nothing
    // open when the transaction ends.
    q->finish();
    if (!cached)
        delete q;
    if (!ok && !IsKeyViolation(error))
        markLost(error);
    return ok;
}

// Like exec, but forward-only, and it collects every row into rows as value lists in column order.
// Here any failure, key violation or not, goes to markLost. rows is cleared first, so it is empty
// after every failure.
bool TDbServer::select(const QString& sql, const QVariantList& params,
                       QList<QVariantList>& rows, QString* why) {
    rows.clear();
    if (!ensureOpen()) {
        if (why)
            *why = u"Not connected to the database"_s;
        return false;
    }
    QSqlQuery* q = prepared(sql);
    const bool cached = m_prepared.value(sql) == q;
    q->setForwardOnly(true);
    for (int i = 0; i < params.size(); ++i)
        q->bindValue(i, params.at(i));
    const bool ok = q->exec();
    if (ok) {
        while (q->next()) {
            QVariantList row;
            const int n = q->record().count();
            row.reserve(n);
            for (int i = 0; i < n; ++i)
                row << q->value(i);
            rows << row;
        }
    } else if (why) {
        *why = q->lastError().text();
    }
    const QSqlError error = q->lastError();
    q->finish();
    if (!cached)
        delete q;
    if (!ok)
        markLost(error);
    return ok;
}

// Gives the first row of the result. It returns false both when the query failed (why set) and
// when it returned no rows (why left as it was); callers tell the two apart by why.
bool TDbServer::selectOne(const QString& sql, const QVariantList& params, QVariantList& row,
                          QString* why) {
    QList<QVariantList> rows;
    if (!select(sql, params, rows, why))
        return false;
    if (rows.isEmpty())
        return false;
    row = rows.first();
    return true;
}

// SQLite and PostgreSQL: insert, leaving a row that is there alone (no
// key violation, so no savepoint inside a transaction), then update it.
// Other engines: update first; insert when no row was there; update again
// when another writer inserted the row meanwhile. Inside a transaction the
// insert runs under a savepoint, so a key violation does not abort the
// transaction.
bool TDbServer::upsert(const QString& insertSql, const QVariantList& insertParams,
                       const QString& updateSql, const QVariantList& updateParams,
                       bool& inserted, QString* why) {
    inserted = false;
    int rows = 0;
    if (hasUpsert()) {
        // On the ON CONFLICT path, two rounds cover a row that was deleted between the insert that
        // found it and the update that then missed it.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // ON CONFLICT DO NOTHING is appended to the given INSERT, so insertSql must end with
            // its VALUES list. Zero affected rows means a row with that key was already there.
            if (!exec(insertSql + u" ON CONFLICT DO NOTHING"_s, insertParams, why, &rows))
                return false;
            if (rows > 0) {
                inserted = true;
                return true;
            }
            if (!exec(updateSql, updateParams, why, &rows))
                return false;
            if (rows > 0)
                return true;
            // Another writer deleted the row in between: insert again.
        }
        if (why)
            *why = u"The row was neither inserted nor updated"_s;
        return false;
    }
    if (!exec(updateSql, updateParams, why, &rows))
        return false;
    if (rows > 0)
        return true;
    // The savepoint is needed only inside a transaction; outside one, a failed insert spoils
    // nothing.
    const bool sp = m_txDepth > 0;
    if (sp && !direct(u"SAVEPOINT qv_upsert"_s)) {
        if (why)
            *why = Database().lastError().text();
        return false;
    }
    QString insWhy;
    if (exec(insertSql, insertParams, &insWhy)) {
        if (sp)
            direct(u"RELEASE SAVEPOINT qv_upsert"_s);
        inserted = true;
        return true;
    }
    // Rolling back to the savepoint undoes the failed insert and leaves the outer transaction
    // usable for the update that follows.
    if (sp)
        direct(u"ROLLBACK TO SAVEPOINT qv_upsert"_s);
    // A key violation means the row arrived meanwhile: update it.
    if (m_open && exec(updateSql, updateParams, why, &rows) && rows > 0)
        return true;
    // When the second update also fails or finds no row, the insert's error is the one reported.
    if (why)
        *why = insWhy;
    return false;
}

namespace {

// "MM/DD/YYYY hh:mm:ss" read into a date and a time of day.
bool readTimeTag(const QString& tag, QDate& date, QTime& time) {
    // Reads fixed positions: month 0-1, day 3-4, year 6-9, hour 11-12, minute 14-15, second 17-18.
    // The separators are not checked, and anything after the 19th character is ignored. The result
    // is false for a non-digit, a tag under 19 characters, or a date or time that does not exist,
    // such as a 13th month.
    const QStringView t = QStringView(tag).trimmed();
    if (t.size() < 19)
        return false;
    bool ok = true;
    auto num = [&](int pos, int len) {
        int n = 0;
        int i = pos;
        // Leading blanks are skipped only up to the field's last character, which must be a digit:
        // " 7" reads as 7, but two blanks fail.
        while (i < pos + len - 1 && t.at(i) == u' ')
            ++i; // a field padded with blanks
        for (; i < pos + len; ++i) {
            const char16_t c = t.at(i).unicode();
            if (c < u'0' || c > u'9') {
                ok = false;
                return 0;
            }
            n = n * 10 + int(c - u'0');
        }
        return n;
    };
    const int mo = num(0, 2), d = num(3, 2), y = num(6, 4);
    const int h = num(11, 2), mi = num(14, 2), s = num(17, 2);
    if (!ok)
        return false;
    date = QDate(y, mo, d);
    time = QTime(h, mi, s);
    return date.isValid() && time.isValid();
}

// "yyyy-MM-dd hh:mm:ss", written directly: the stored time is the time
// given, with no look-up of the local time zone on the way.
QString sqlTimeText(QDate d, QTime t) {
    // Writes each field right to left with zero padding into a fixed buffer, so hour 7 becomes
    // "07". The year must fit in four digits, which timeParam checks before calling.
    char16_t buf[19];
    auto put = [&](int pos, int len, int n) {
        for (int i = pos + len - 1; i >= pos; --i) {
            buf[i] = char16_t(u'0' + n % 10);
            n /= 10;
        }
    };
    put(0, 4, d.year());
    buf[4] = u'-';
    put(5, 2, d.month());
    buf[7] = u'-';
    put(8, 2, d.day());
    buf[10] = u' ';
    put(11, 2, t.hour());
    buf[13] = u':';
    put(14, 2, t.minute());
    buf[16] = u':';
    put(17, 2, t.second());
    return QString(reinterpret_cast<const QChar*>(buf), 19);
}

} // namespace

// Binds only the date and clock time of dt; its time zone is never looked at, so a UTC tag and a
// local date-time with the same reading bind the same value. An invalid one binds a typed NULL.
QVariant TDbServer::timeParam(const QDateTime& dt) const {
    if (!dt.isValid())
        return QVariant(QMetaType::fromType<QDateTime>());
    return timeParam(dt.date(), dt.time());
}

QVariant TDbServer::timeParam(QDate date, QTime time) const {
    if (!date.isValid() || !time.isValid())
        return QVariant(QMetaType::fromType<QDateTime>());
    // ODBC gets a QDateTime and the driver converts it; the other dialects get the text form.
    if (m_open && m_dialect == SqlDialect::Odbc)
        return QDateTime(date, time);
    // A year outside 0-9999 does not fit sqlTimeText's four digits, so it goes through QDateTime's
    // own formatting instead.
    if (date.year() < 0 || date.year() > 9999)
        return QDateTime(date, time).toString(u"yyyy-MM-dd HH:mm:ss"_s);
    return sqlTimeText(date, time);
}

// Binds a SecondsTime by its decoded calendar fields, so no time zone conversion happens on the
// way.
QVariant TDbServer::stampParam(qint32 t) const {
    const DateTimeParts p = DecodeSecondsTime(t);
    return timeParam(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
}

QDateTime TDbServer::toDateTime(const QVariant& v) { return variantToDateTime(v); }

QDateTime TDbServer::TimeTagToDateTime(const QString& tag) {
    QDate date;
    QTime time;
    if (!readTimeTag(tag, date, time))
        return {};
    // A wall-clock reading: kept as UTC, where no hour is skipped or doubled.
    return QDateTime(date, time, Qt::UTC);
}

// ---- Stores --------------------------------------------------------------------

int TDbServer::CreateStore(const QString&, const QString&, bool) { return 2; }
// Values of every store live in the shared tables that GetDataTable names, so there is nothing to
// delete for one store and the call reports success.
bool TDbServer::DeleteStore(const QString&, int) { return true; }

// A store exists when some sensor row names it as its DATA_TABLE; the name is compared
// upper-cased.
bool TDbServer::StoreExists(const QString& name) {
    StoreLocker lock(Lock());
    QVariantList row;
    return selectOne(u"SELECT DATA_TABLE FROM QV_SITESENSORS WHERE DATA_TABLE = ?"_s,
                     {name.trimmed().toUpper()}, row);
}

void TDbServer::GetDataTable(const QString&, const QString&, QString& table, bool isText) {
    // Every numeric value goes to QV_DATA1 and every text value to QV_TXTDATA1, whatever the
    // station or sensor.
    table = isText ? u"QV_TXTDATA1"_s : u"QV_DATA1"_s;
}

// There is no per-store data to read: both texts come back empty and the call succeeds.
bool TDbServer::ReadStoreData(const QString&, const QString&, QString& t1, QString& t2,
                              StoreDataBuffer&) {
    t1.clear();
    t2.clear();
    return true;
}

// Nothing is written per store either; both texts are cleared.
bool TDbServer::WriteStoreData(const QString&, const QString&, QString& t1, QString& t2,
                               StoreDataBuffer&) {
    t1.clear();
    t2.clear();
    return true;
}

// Lists station ids, grouped by template name and then ordered by id; with enabledOnly, only rows
// whose ENABLED is 'Y'. False only when the query fails.
bool TDbServer::GetStoreList(bool enabledOnly, QStringList& list) {
    StoreLocker lock(Lock());
    list.clear();
    QList<QVariantList> rows;
    const QString sql = enabledOnly ? u"SELECT STATION_ID FROM QV_SITES WHERE ENABLED = 'Y' "
                                      u"ORDER BY TEMPLATE_NAME, STATION_ID"_s
                                    : u"SELECT STATION_ID FROM QV_SITES ORDER BY "
                                      u"TEMPLATE_NAME, STATION_ID"_s;
    if (!select(sql, {}, rows))
        return false;
    for (const auto& r : rows)
        list << r.at(0).toString();
    return true;
}

// Unlike GetStoreList, this also returns false when the query succeeds but finds no sensor.
bool TDbServer::GetSensorList(const QString& name, bool enabledOnly, QStringList& list) {
    StoreLocker lock(Lock());
    list.clear();
    QList<QVariantList> rows;
    const QString sql =
        enabledOnly
            ? u"SELECT SENSORNAME FROM QV_SITESENSORS WHERE STE_STATION_ID = ? AND ENABLED = 'Y' ORDER BY SENSORNAME"_s
            : u"SELECT SENSORNAME FROM QV_SITESENSORS WHERE STE_STATION_ID = ? ORDER BY SENSORNAME"_s;
    if (!select(sql, {name.trimmed().toUpper()}, rows))
        return false;
    for (const auto& r : rows)
        list << r.at(0).toString();
    return !list.isEmpty();
}

// Lists the station's enabled sensors in station.sensor form with their right-digit count, both as
// list entries and through FormatText into text. m_rightDigits is left at the last sensor's count.
void TDbServer::GetSensorInfoList(const QString& name, QStringList& list, QString& text) {
    StoreLocker lock(Lock());
    list.clear();
    text.clear();
    QList<QVariantList> rows;
    if (!select(u"SELECT SENSORNAME FROM QV_SITESENSORS WHERE STE_STATION_ID = ? AND ENABLED = 'Y' "
                u"ORDER BY SENSORNAME"_s,
                {name.trimmed().toUpper()}, rows))
        return;
    for (const QVariantList& r : std::as_const(rows)) {
        const QString sensor = r.at(0).toString();
        m_rightDigits = GetRightDigits(name, sensor);
        list << FormatText("%P.%p%W", {name, sensor, m_rightDigits});
        FormatText(text, "%P.%p%W", {name, sensor, m_rightDigits});
    }
}

// Returns false when the station row is missing or either span query fails. The title is the long
// name, or the id when the long name is blank. The short form ends with the sensor text; the long
// form ends with the sensor count and also carries the last time.
bool TDbServer::GetStoreInfo(const QString& name, bool shortForm, QString& text) {
    StoreLocker lock(Lock());
    text.clear();
    const QString st = name.trimmed().toUpper();
    QVariantList site;
    if (!selectOne(u"SELECT STATION_ID, SITE_LONG_NAME FROM QV_SITES WHERE STATION_ID = ?"_s, {st},
                   site))
        return false;
    const QString title =
        site.at(1).toString().trimmed().isEmpty() ? site.at(0).toString() : site.at(1).toString();
    // Earliest and latest value of the station over both value tables.
    QDateTime first, last;
    // Both value tables are searched, because a station's numeric and text values are kept in
    // separate tables.
    for (const char* table : {"QV_DATA1", "QV_TXTDATA1"}) {
        QVariantList span;
        if (!selectOne(u"SELECT MIN(TIME_TAG), MAX(TIME_TAG) FROM "_s + QLatin1String(table) +
                           u" WHERE STATION_ID = ?"_s,
                       {st}, span))
            return false;
        const QDateTime a = toDateTime(span.at(0)), b = toDateTime(span.at(1));
        // MIN and MAX come back NULL for a table with no rows of the station, which gives invalid
        // date-times that are not counted. A station with no values at all shows the "00/00/0000"
        // placeholder.
        if (a.isValid() && (!first.isValid() || a < first))
            first = a;
        if (b.isValid() && (!last.isValid() || b > last))
            last = b;
    }
    const auto tagText = [](const QDateTime& d) {
        return d.isValid() ? d.toString(u"MM/dd/yyyy HH:mm:ss"_s) : u"00/00/0000"_s;
    };
    // The flag that stands where a data file's definition says whether its
    // time tags close their intervals: the general setup's first flag.
    const bool flag = KeyEquals(LookupValue(u"General,GeneralFlag1"_s).trimmed(), "YES");
    QStringList sensors;
    QString sensorText;
    GetSensorInfoList(name, sensors, sensorText);
    if (shortForm)
        text = FormatText("\"%p\"%P%P%P%B%P", {title, tagText(first), QString(), QString(), flag,
                                              sensorText});
    else
        text = FormatText("\"%p\"%P%P%P%P%B%W", {title, tagText(first), tagText(last), QString(),
                                                QString(), flag, int(sensors.size())});
    return true;
}

// ---- Values ----------------------------------------------------------------------

bool TDbServer::IsSensorActive(const QString& station, const QString& sensor, QString& err) {
    StoreLocker lock(Lock());
    // The answer is asked once per sensor: every setup change the group
    // hears of, and every write of this server to the sensor table, asks
    // again.
    if (const quint64 g = setupGeneration(); g != m_activeGeneration) {
        m_active.clear();
        m_activeGeneration = g;
    }
    const QString st = station.toUpper(), se = sensor.toUpper();
    // Station and sensor are joined by a line break, so "AB"+"C" and "A"+"BC" make different keys.
    const QString key = st + u'\n' + se;
    auto known = m_active.constFind(key);
    if (known == m_active.constEnd()) {
        QList<QVariantList> rows;
        QString why;
        if (!select(u"SELECT ENABLED FROM QV_SITESENSORS WHERE STE_STATION_ID = ? AND SENSORNAME = ? "
                    u"AND ENABLED = 'Y'"_s,
                    {st, se}, rows, &why)) {
            err = Message(656,
                             {station, sensor, why});
            return false;
        }
        // Both answers are cached, so a missing or disabled sensor is not asked again until the
        // cache is cleared. A failed query caches nothing and reports message 656.
        known = m_active.insert(key, !rows.isEmpty());
    }
    if (!*known) {
        err = station + u'.' + sensor + u" does not exist or not enabled in QV_SITESNSORS"_s;
        return false;
    }
    return true;
}

// Hands a value that could not be stored to the backup log connected in Connect; WriteToBackupLog
// receives err and log along with the value.
void TDbServer::toBackup(const QString& table, const QString& station, const QString& sensor,
                         const QString& dataType, bool isText, const QString& value,
                         const QString& timeTag, QString& err, QString& log) {
    WriteToBackupLog(m_backup.get(), table, station, sensor, dataType, isText, value, timeTag,
                     err, log);
}

// A paused server refuses at once, before taking the lock; otherwise the whole check and write
// runs under the lock.
bool TDbServer::StoreValue(const QString& station, const QString& sensor, QString& err,
                           QString& log, bool isText, const QString& value,
                           const QString& timeTag, const QString& dataType) {
    if (Paused())
        return false;
    StoreLocker lock(Lock());
    return storeValueLocked(station, sensor, err, log, isText, value, timeTag, dataType);
}

// A value on its way through prepareValue and the writers. prepareValue moves it from Refused to
// Backup or Ready, and the writers move it from Ready to Stored. One is built for each value of a
// line, or one for each StoreValue call.
struct TDbServer::LineValue {
    enum State : quint8 {
        Refused, // not stored; Err says why
        Backup,  // not stored; goes to the backup log
        Ready,   // checked and converted, waiting for its statement
        Stored,
    };
    QString sensor;  // as given
    QString value;   // as given; "YES"/"NO" of a text sensor become "1"/"0"
    QString timeTag; // after rounding by ShouldStore
    QString err, log;
    QString se;      // sensor, upper-cased
    QDate date;      // of the time tag
    QTime time;
    QVariant tp;     // the time tag as it is bound
    QVariant bound;  // the value as it is bound
    State state = Refused;
    bool updated = false; // Stored into a row that was there
    bool quiet = false;   // no step reports unless the value stops before its statement
};

// Checks and converts one value, and the order of the checks decides where it goes. An empty
// value, sensor or station, a data type that ShouldStore refuses, or an unreadable time tag leave
// it Refused. A store that cannot be reached, or a sensor that is not active, sends it to Backup.
// A number that does not parse is Refused. Only a value that passes every check is Ready, with its
// bound value and time.
void TDbServer::prepareValue(const QString& station, const QString& dataType, bool isText,
                             const QStringList* active, LineValue& v) {
    v.err.clear();
    v.state = LineValue::Refused;
    if (v.value.isEmpty()) {
        AppendLine(v.err, u"Null value."_s);
        return;
    }
    if (v.sensor.isEmpty()) {
        AppendLine(v.err, u"Null sensor."_s);
        return;
    }
    if (station.isEmpty()) {
        AppendLine(v.err, u"Null station."_s);
        return;
    }
    // ShouldStore may round v.timeTag, so the date and time below are read from the rounded tag.
    if (!ShouldStore(dataType, station, v.sensor, v.timeTag)) {
        AppendLine(v.err,
                   FormatText("Do not store data type %p|%p.%p.", {dataType, station, v.sensor}));
        return;
    }
    QString table;
    GetDataTable(station, v.sensor, table, isText);
    if (!readTimeTag(v.timeTag, v.date, v.time)) {
        v.err = Message(611, {station, v.timeTag});
        return;
    }
    // This check comes after the time tag, so a value with a bad tag is refused outright rather
    // than sent to the backup log.
    if (!ensureOpen()) {
        v.err = Message(504, {m_alias});
        v.state = LineValue::Backup;
        return;
    }
    v.se = v.sensor.toUpper();
    // The line path passes the station's enabled sensors, sorted and read once for the whole line;
    // the single-value path asks IsSensorActive, which caches per sensor.
    if (active) {
        if (!std::binary_search(active->cbegin(), active->cend(), v.se)) {
            v.err = station + u'.' + v.sensor + u" does not exist or not enabled in QV_SITESNSORS"_s;
            v.state = LineValue::Backup;
            return;
        }
    } else {
        QString e;
        if (!IsSensorActive(station, v.sensor, e)) {
            v.err = e;
            if (!v.err.isEmpty())
                v.state = LineValue::Backup;
            return;
        }
    }
    // The line path writes the report of these steps only for a value
    // that stops here; a stored value's report replaces them.
    const auto reportSteps = [&] {
        AppendLine(v.log, FormatText("Data stored to: %p.", {table}));
        if (!isText)
            AppendLine(v.log, FormatText("Value to store: %p.", {v.value}));
    };
    if (!v.quiet)
        reportSteps();
    if (isText) {
        // A text sensor's YES and NO, in any case, are stored as "1" and "0"; other texts pass
        // unchanged.
        if (v.value.compare(u"NO", Qt::CaseInsensitive) == 0)
            v.value = u"0"_s;
        else if (v.value.compare(u"YES", Qt::CaseInsensitive) == 0)
            v.value = u"1"_s;
        v.bound = v.value;
    } else {
        bool ok = false;
        QString t = v.value.trimmed();
        // A decimal comma is accepted, so "12,5" reads as 12.5. NaN and infinities are refused
        // even though they parse.
        t.replace(u',', u'.');
        const double number = t.toDouble(&ok);
        if (!ok || !std::isfinite(number)) {
            // A quiet value gets the report of its steps only here, where it stops; a value that
            // goes on has its report replaced by the stored message.
            if (v.quiet)
                reportSteps();
            AppendLine(v.err, u"Error converting string to float"_s);
            return;
        }
        v.bound = number;
    }
    v.tp = timeParam(v.date, v.time);
    v.state = LineValue::Ready;
}

// Writes one value row, keyed by time, sensor, station and source. A new row takes the value as
// both ORIG_VALUE and ED_VALUE, or as TEXT_VALUE. An existing row has only ED_VALUE or TEXT_VALUE
// replaced, so its original reading stays. updated tells which of the two happened.
bool TDbServer::writeValueRow(const QString& table, bool isText, const QString& st,
                              const QString& src, const LineValue& v, bool& updated,
                              QString* why) {
    const QVariant& tp = v.tp;
    const QString update = u"UPDATE "_s + table +
                           (isText ? u" SET TEXT_VALUE = ?"_s : u" SET ED_VALUE = ?"_s) +
                           u" WHERE TIME_TAG = ? AND SENSORNAME = ? AND STATION_ID = ? AND SOURCE = ?"_s;
    const QString columns = isText ? u" (SENSORNAME,STATION_ID,TIME_TAG,SOURCE,TEXT_VALUE) VALUES (?,?,?,?,?)"_s
                                   : u" (SENSORNAME,STATION_ID,TIME_TAG,SOURCE,ORIG_VALUE,ED_VALUE) VALUES (?,?,?,?,?,?)"_s;
    QVariantList insertParams{v.se, st, tp, src, v.bound};
    if (!isText)
        insertParams << v.bound;
    updated = false;
    if (hasUpsert()) {
        // The insert leaves a row that is there alone; then the edited
        // value is updated and the original value kept.
        int rows = 0;
        if (!exec(u"INSERT INTO "_s + table + columns +
                      u" ON CONFLICT (STATION_ID,SENSORNAME,TIME_TAG,SOURCE) DO NOTHING"_s,
                  insertParams, why, &rows))
            return false;
        // rows is 0 when the key was already taken, and the update then goes to the existing row.
        if (rows > 0)
            return true;
        updated = true;
        return exec(update, {v.bound, tp, v.se, st, src}, why);
    }
    // Without ON CONFLICT, the row is looked up first and then updated or inserted.
    QList<QVariantList> rows;
    if (!select(u"SELECT "_s + (isText ? u"TEXT_VALUE"_s : u"ORIG_VALUE"_s) + u" FROM "_s +
                    table +
                    u" WHERE TIME_TAG = ? AND SENSORNAME = ? AND STATION_ID = ? AND SOURCE = ?"_s,
                {tp, v.se, st, src}, rows, why))
        return false;
    if (!rows.isEmpty()) {
        updated = true;
        return exec(update, {v.bound, tp, v.se, st, src}, why);
    }
    return exec(u"INSERT INTO "_s + table + columns, insertParams, why);
}

bool TDbServer::writeValueAndLast(const QString& table, bool isText, const QString& st,
                                  const QString& src, const LineValue& v, bool& updated,
                                  QString* why) {
    // One statement, one round trip and one commit: the row (inserted, or
    // its edited value updated) and the sensor's last value, which only a
    // newer time moves. "xmax = 0" tells an inserted row from an updated one.
    const QString col = isText ? u"TEXT_VALUE"_s : u"ED_VALUE"_s;
    const QString last = isText ? u"TEXT_VALUE"_s : u"NUM_VALUE"_s;
    const QString sql =
        u"WITH v AS (INSERT INTO "_s + table +
        (isText ? u" (SENSORNAME,STATION_ID,TIME_TAG,SOURCE,TEXT_VALUE) VALUES (?,?,?,?,?)"_s
                : u" (SENSORNAME,STATION_ID,TIME_TAG,SOURCE,ORIG_VALUE,ED_VALUE) VALUES (?,?,?,?,?,?)"_s) +
        u" ON CONFLICT (STATION_ID,SENSORNAME,TIME_TAG,SOURCE) DO UPDATE SET "_s + col +
        u" = excluded."_s + col +
        u" RETURNING (xmax = 0) AS fresh), "
        u"l AS (INSERT INTO QV_LASTVALUES (STATION_ID,SENSORNAME,TIME_TAG,IS_TEXT,"_s + last +
        u") VALUES (?,?,?,?,?) ON CONFLICT (STATION_ID,SENSORNAME) DO UPDATE SET "_s + last +
        u" = excluded."_s + last +
        u", TIME_TAG = excluded.TIME_TAG, IS_TEXT = excluded.IS_TEXT "
        u"WHERE QV_LASTVALUES.TIME_TAG < excluded.TIME_TAG OR QV_LASTVALUES.TIME_TAG IS NULL) "
        u"SELECT fresh FROM v"_s;
    QVariantList params{v.se, st, v.tp, src, v.bound};
    if (!isText)
        params << v.bound;
    // The parameters follow the placeholders: first the row's five or six values, then station,
    // sensor, time, text flag and value for QV_LASTVALUES.
    params << st << v.se << v.tp << (isText ? u"Y"_s : u"N"_s) << v.bound;
    QList<QVariantList> rows;
    if (!select(sql, params, rows, why))
        return false;
    // RETURNING gives one row, whose fresh is false when ON CONFLICT updated an existing row; no
    // row at all is taken as an insert.
    updated = !rows.isEmpty() && !rows.first().isEmpty() && !rows.first().first().toBool();
    return true;
}

// The single-value path, called with the lock held. It prepares the value and sends it to the
// backup log when prepareValue says so; otherwise it writes it, with up to three tries when no
// caller transaction is open. A value that still fails goes to the backup log. Inside a caller's
// transaction, the first failure returns at once and marks the transaction failed.
bool TDbServer::storeValueLocked(const QString& station, const QString& sensor, QString& err,
                                 QString& log, bool isText, const QString& valueIn,
                                 const QString& timeTagIn, const QString& dataType) {
    LineValue v;
    v.sensor = sensor;
    v.value = valueIn;
    v.timeTag = timeTagIn;
    v.log = log;
    prepareValue(station, dataType, isText, nullptr, v);
    err = v.err;
    log = v.log;
    QString table;
    GetDataTable(station, sensor, table, isText);
    if (v.state == LineValue::Backup)
        toBackup(table, station, sensor, dataType, isText, v.value, v.timeTag, err, log);
    if (v.state != LineValue::Ready)
        return false;
    const QString src = DataTypeLetter(dataType);
    const QString st = station.toUpper();
    const QString& value = v.value;
    const QString& timeTag = v.timeTag;

    int attempt = 0;
    for (;;) {
        QString why;
        bool updated = false;
        // On SQLite the row and the last value share one transaction: one
        // commit (the costly part there) instead of two.
        const bool ownTx = m_dialect == SqlDialect::SQLite && m_txDepth == 0 && beginTx();
        bool ok = false;
        bool rowWritten = false;
        if (m_dialect == SqlDialect::PostgreSQL && m_txDepth == 0) {
            // On PostgreSQL the row and the last value go in one statement.
            rowWritten = writeValueAndLast(table, isText, st, src, v, updated, &why);
            ok = rowWritten;
        }
        // This also runs as the fallback when the PostgreSQL statement failed on a connection that
        // is still open, since rowWritten then stays false.
        if (!rowWritten && m_open) {
            // Row by row; a last value that cannot be written does not fail
            // the value.
            ok = writeValueRow(table, isText, st, src, v, updated, &why);
            if (ok)
                UpdateLastValue(station, sensor, isText, value, timeTag);
        }
        // A failed commit turns a written value into a failure, with the driver's error, so it is
        // retried or backed up like a failed statement.
        if (ownTx && !endTx(ok) && ok) {
            ok = false;
            why = Database().lastError().text();
        }
        if (ok) {
            log = FormatText(updated ? "Updated %p value: \"%p.%p\" for \"%p\" is %p"
                                     : "Inserted %p value: \"%p.%p\" for \"%p\" is %p",
                             {dataType, station, sensor, timeTag, value});
            return true;
        }
        // err is overwritten on every failed try with message 619 and the latest driver text; the
        // retry note is appended after it.
        err = Message(619,
                         {dataType, station, sensor, timeTag, value, why});
        ++attempt;
        // Inside a transaction a failed statement may have spoiled it: the
        // caller decides. A lost connection goes to the backup log at once.
        if (m_txDepth > 0) {
            m_txFailed = true;
            return false;
        }
        // Three tries at most: attempts 1 and 2 wait and try again, while the third failure, or a
        // connection found closed, leaves the loop for the backup log.
        if (!m_open || attempt >= 3)
            break;
        err += FormatText(".\r\nPeforming retry: %p", {QString::number(attempt)});
        // Wait without holding the lock, so other threads go on meanwhile.
        StoreLockReleasing(Lock());
        Lock().unlock();
        // A negative m_retryDelayMs means no wait at all.
        QThread::msleep(quint32(std::max(0, m_retryDelayMs)));
        Lock().lock();
        StoreLockTaken(Lock());
        // The reconnect pause may keep the store closed after the wait; the value then goes to the
        // backup log without another try.
        if (!ensureOpen())
            break;
    }
    toBackup(table, station, sensor, dataType, isText, value, timeTag, err, log);
    return false;
}

// Moves a sensor's last value only when the new time is later than the stored one or no time is
// stored. It returns true in every case except a paused server, so a bad tag or a failed statement
// never fails a value that was already written. A number that does not parse is stored as a typed
// NULL.
bool TDbServer::UpdateLastValue(const QString& station, const QString& sensor, bool isText,
                                const QString& value, const QString& timeTag) {
    if (Paused())
        return false;
    StoreLocker lock(Lock());
    QDate date;
    QTime time;
    if (!readTimeTag(timeTag, date, time))
        return true;
    const QString st = station.toUpper(), se = sensor.toUpper();
    const QVariant tp = timeParam(date, time);
    QVariant v;
    if (isText) {
        v = value;
    } else {
        QString t = value.trimmed();
        t.replace(u',', u'.');
        bool ok = false;
        const double d = t.toDouble(&ok);
        v = ok ? QVariant(d) : QVariant(QMetaType::fromType<double>());
    }
    const QString col = isText ? u"TEXT_VALUE"_s : u"NUM_VALUE"_s;
    const QString flag = isText ? u"Y"_s : u"N"_s;
    // Only a newer time moves the last value.
    if (hasUpsert()) {
        // A failed statement spoils a PostgreSQL transaction; on SQLite only
        // the statement itself is undone.
        const bool sp = m_txDepth > 0 && m_dialect == SqlDialect::PostgreSQL;
        if (sp)
            direct(u"SAVEPOINT qv_last"_s);
        // Inserts the row, or, on an existing sensor row, updates it only when its time is older
        // or NULL; an older value leaves the row alone.
        const bool ok = exec(u"INSERT INTO QV_LASTVALUES (STATION_ID,SENSORNAME,TIME_TAG,IS_TEXT,"_s +
                                 col + u") VALUES (?,?,?,?,?) ON CONFLICT (STATION_ID,SENSORNAME) "
                                       u"DO UPDATE SET "_s +
                                 col + u" = excluded."_s + col +
                                 u", TIME_TAG = excluded.TIME_TAG, IS_TEXT = excluded.IS_TEXT "
                                 u"WHERE QV_LASTVALUES.TIME_TAG < excluded.TIME_TAG OR "
                                 u"QV_LASTVALUES.TIME_TAG IS NULL"_s,
                             {st, se, tp, flag, v});
        if (sp)
            direct(ok ? u"RELEASE SAVEPOINT qv_last"_s : u"ROLLBACK TO SAVEPOINT qv_last"_s);
        return true;
    }
    int rows = 0;
    // Without ON CONFLICT: update a row whose time is older or NULL. Zero rows means the row is as
    // new or newer, or is missing.
    if (!exec(u"UPDATE QV_LASTVALUES SET "_s + col +
                  u" = ?, TIME_TAG = ?, IS_TEXT = ? WHERE SENSORNAME = ? AND STATION_ID = ? AND "
                  u"(TIME_TAG < ? OR TIME_TAG IS NULL)"_s,
              {v, tp, flag, se, st, tp}, nullptr, &rows))
        return true;
    if (rows > 0)
        return true;
    QVariantList row;
    if (selectOne(u"SELECT TIME_TAG FROM QV_LASTVALUES WHERE SENSORNAME = ? AND STATION_ID = ?"_s,
                  {se, st}, row))
        return true; // a row as new or newer
    // A savepoint inside a transaction, so that a key violation from a concurrent insert does not
    // spoil the caller's transaction.
    const bool sp = m_txDepth > 0;
    if (sp)
        direct(u"SAVEPOINT qv_last"_s);
    const bool ok = exec(u"INSERT INTO QV_LASTVALUES (STATION_ID,SENSORNAME,TIME_TAG,IS_TEXT,"_s + col +
                             u") VALUES (?,?,?,?,?)"_s,
                         {st, se, tp, flag, v});
    if (sp)
        direct(ok ? u"RELEASE SAVEPOINT qv_last"_s : u"ROLLBACK TO SAVEPOINT qv_last"_s);
    return true;
}

// Sets one alarm flag column on an existing value row. The value's second character picks the
// column, and a leading '-' gives -1 while anything else gives 1: "-H" sets HIGH_HIGH_FLAG to -1,
// "+h" sets HIGH_FLAG to 1. When there is nothing to do (paused, empty input, a data type not
// stored, an unknown letter), it returns true.
bool TDbServer::StoreAlarmFlag(const QString& station, const QString& sensor, QString& err,
                               QString& log, bool isText, const QString& value,
                               const QString& timeTagIn, const QString& dataType) {
    if (Paused() || value.isEmpty() || station.isEmpty() || sensor.isEmpty())
        return true;
    StoreLocker lock(Lock());
    QString timeTag = timeTagIn;
    if (!ShouldStore(dataType, station, sensor, timeTag))
        return true;
    {
        QString e;
        if (!IsSensorActive(station, sensor, e)) {
            err = e;
            // An inactive sensor fails with IsSensorActive's message; the call succeeds only when
            // that message is empty.
            return err.isEmpty();
        }
    }
    QString table;
    GetDataTable(station, sensor, table, isText);
    const int flag = value.startsWith(u'-') ? -1 : 1;
    const QChar which = value.size() > 1 ? value.at(1) : QChar();
    QString column;
    switch (which.unicode()) {
    case 'H': column = u"HIGH_HIGH_FLAG"_s; break;
    case 'h': column = u"HIGH_FLAG"_s; break;
    case 'L': column = u"LOW_LOW_FLAG"_s; break;
    case 'l': column = u"LOW_FLAG"_s; break;
    case 'R': column = u"ROC_FLAG"_s; break;
    case 'A': column = u"ALARM_FLAG"_s; break;
    case 'V': column = u"STD_DEV_FLAG"_s; break;
    case 'G': column = u"AVG_DEV_FLAG"_s; break;
    default: return true;
    }
    const QDateTime when = TimeTagToDateTime(timeTag);
    if (!when.isValid()) {
        err = Message(611,
                         {station, timeTag});
        return false;
    }
    QString why;
    // An UPDATE that matches no row still counts as success; no value row is ever created for a
    // flag.
    if (exec(u"UPDATE "_s + table + u" SET "_s + column +
                 u" = ? WHERE TIME_TAG = ? AND SENSORNAME = ? AND STATION_ID = ? AND SOURCE = ?"_s,
             {flag, timeParam(when), sensor.toUpper(), station.toUpper(), DataTypeLetter(dataType)},
             &why)) {
        log = FormatText("Updated ALARM data value: \"%p.%p\" for \"%p\" is %p",
                         {station, sensor, timeTag, value});
        return true;
    }
    err = Message(619,
                     {dataType, station, sensor, timeTag, value, why});
    return false;
}

// Reads a GOES quality line into 29 fields and upserts its row in QV_GOESQC, keyed by time, NESDIS
// id, source and failure code. Fields 9, 17 and 19 are single characters bound as one-letter
// texts, or as empty texts when absent: the failure code, the modulation quality and the satellite
// location. The address is field 7.
bool TDbServer::StoreGoesQuality(const QString& station, const QString& dataType, QString& err,
                                 QString& log, const QString& line, const QString& timeTag) {
    if (Paused() || station.isEmpty())
        return false;
    QString f[30];
    char failure = 0, quality = 0, craft = 0;
    QString fc, dq, sc;
    // 29 fields; odd positions 5.. carry the values.
    const bool scanned = ScanText(
        line, "%P%P%P%P%P%P%P%P%C%P%P%P%P%P%P%P%C%P%C%P%P%P%P%P%P%P%P%P%p",
        {&f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &failure, &f[10], &f[11],
         &f[12], &f[13], &f[14], &f[15], &f[16], &quality, &f[18], &craft, &f[20], &f[21],
         &f[22], &f[23], &f[24], &f[25], &f[26], &f[27], &f[28], &f[29]});
    if (!scanned)
        return false;
    fc = failure ? QString(QLatin1Char(failure)) : QString();
    dq = quality ? QString(QLatin1Char(quality)) : QString();
    sc = craft ? QString(QLatin1Char(craft)) : QString();
    const QDateTime when = TimeTagToDateTime(timeTag);
    const QString address = f[7];
    if (!when.isValid()) {
        err = Message(613,
                         {address, timeTag});
        return false;
    }
    auto intOf = [](const QString& s) -> QVariant {
        bool ok = false;
        const int n = s.trimmed().toInt(&ok);
        return ok ? QVariant(n) : QVariant();
    };
    // All seven numeric fields must read as integers, or the line is refused with message 613
    // before any statement runs.
    const QVariant sig = intOf(f[11]), freq = intOf(f[13]), chan = intOf(f[5]),
                   mlen = intOf(f[23]), alen = intOf(f[25]), par = intOf(f[27]),
                   buf = intOf(f[29]);
    for (const QVariant& v : {sig, freq, chan, mlen, alen, par, buf})
        if (!v.isValid()) {
            err = Message(613,
                             {address, timeTag});
            return false;
        }
    StoreLocker lock(Lock());
    const QString src = DataTypeLetter(dataType.toUpper());
    const QVariant tp = timeParam(when);
    const QString st = station.toUpper();
    bool inserted = false;
    QString why;
    const bool ok = upsert(
        u"INSERT INTO QV_GOESQC (NESDIS_ID,TIME_TAG,SOURCE,STATION_ID,FAILURE_CODE,SIG_STRENGTH,"
        u"FREQ_OFFSET,MOD_INDEX,MOD_QUAL,CHANNEL,SAT_LOC,UC_STATUS,MESSAGE_LEN,ACTUAL_LEN,PARITY,"
        u"BUFFER_EMPTY) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"_s,
        {address, tp, src, st, fc, sig, freq, f[15], dq, chan, sc, f[21], mlen, alen, par, buf},
        u"UPDATE QV_GOESQC SET STATION_ID = ?, SIG_STRENGTH = ?, FREQ_OFFSET = ?, MOD_INDEX = ?, "
        u"MOD_QUAL = ?, CHANNEL = ?, SAT_LOC = ?, UC_STATUS = ?, MESSAGE_LEN = ?, ACTUAL_LEN = ?, "
        u"PARITY = ?, BUFFER_EMPTY = ? WHERE TIME_TAG = ? AND NESDIS_ID = ? AND SOURCE = ? AND "
        u"FAILURE_CODE = ?"_s,
        {st, sig, freq, f[15], dq, chan, sc, f[21], mlen, alen, par, buf, tp, address, src, fc},
        inserted, &why);
    if (!ok) {
        err = Message(613,
                         {address, timeTag});
        return false;
    }
    log = FormatText(inserted ? "Inserted Quality data: \"%p - %p\" at \"%p\""
                              : "Updated Quality data: \"%p - %p\" at \"%p\"",
                     {address, station, timeTag});
    return true;
}

// Reads an RTU exchange line (time, port, direction and seven counters) and upserts QV_RTUQC,
// keyed by station, time and the first letter of the direction. A time of 0 is refused with
// message 629. log is left as it was.
bool TDbServer::StoreRtuQuality(const QString& station, QString& err, QString& log,
                                const QString& line, const QString& timeTag) {
    if (Paused() || station.isEmpty())
        return false;
    qint32 exchange = 0;
    QString f2, port, f4, dir, f6, f8, f10, f12, f14, f16, f18;
    qint32 seq = 0, opcode = 0, status = 0, retries = 0, good = 0, bad = 0, crc = 0;
    // Fields: time, port, direction, then seven numbers.
    if (!ScanText(line, "%J%P%P%P%P%P%L%P%I%P%I%P%I%P%I%P%I%P%i",
                  {&exchange, &f2, &port, &f4, &dir, &f6, &seq, &f8, &opcode, &f10, &status, &f12,
                   &retries, &f14, &good, &f16, &bad, &f18, &crc}))
        return false;
    if (exchange == 0) {
        err = Message(629,
                         {station, timeTag});
        return false;
    }
    StoreLocker lock(Lock());
    const QString st = station.toUpper();
    const QString rx = dir.left(1).toUpper();
    const QString p = port.trimmed().toUpper();
    // A blank port is bound as a text NULL.
    const QVariant pv = p.isEmpty() ? nullText() : QVariant(p);
    const QVariant tp = stampParam(exchange);
    // The battery voltage is not part of the line; the column is left as it is.
    bool inserted = false;
    QString why;
    const bool ok = upsert(
        u"INSERT INTO QV_RTUQC (STATION_ID,TIME_TAG,RX_TX,PORT,SEQUENCENUM,OPCODE,STATUS,RETRIES,"
        u"GOOD,BAD,CRC) VALUES (?,?,?,?,?,?,?,?,?,?,?)"_s,
        {st, tp, rx, pv, seq, opcode, status, retries, good, bad, crc},
        u"UPDATE QV_RTUQC SET PORT = ?, SEQUENCENUM = ?, OPCODE = ?, STATUS = ?, RETRIES = ?, "
        u"GOOD = ?, BAD = ?, CRC = ? WHERE STATION_ID = ? AND TIME_TAG = ? AND RX_TX = ?"_s,
        {pv, seq, opcode, status, retries, good, bad, crc, st, tp, rx}, inserted, &why);
    if (!ok) {
        err = Message(629,
                         {station, timeTag});
        return false;
    }
    Q_UNUSED(log);
    return true;
}

// Sets BATTERY_VOLTAGE on the GOES quality row of that station, time and source. No row is
// created, and an UPDATE that matches none still counts as success. A bad tag, a voltage that is
// not a number, or a failed statement all give message 658 with the tag appended.
bool TDbServer::StoreBatteryVoltage(const QString& station, const QString& dataType,
                                    QString& err, QString& log, const QString& voltage,
                                    const QString& timeTag) {
    if (Paused() || station.isEmpty())
        return false;
    StoreLocker lock(Lock());
    const QDateTime when = TimeTagToDateTime(timeTag);
    bool okNum = false;
    QString t = voltage.trimmed();
    t.replace(u',', u'.');
    const double v = t.toDouble(&okNum);
    QString why;
    if (when.isValid() && okNum &&
        exec(u"UPDATE QV_GOESQC SET BATTERY_VOLTAGE = ? WHERE TIME_TAG = ? AND SOURCE = ? AND "
             u"STATION_ID = ?"_s,
             {v, timeParam(when), DataTypeLetter(dataType), station.toUpper()}, &why)) {
        log = FormatText("Updated Battery Quality data: \"%p\" at \"%p\"", {station, timeTag});
        return true;
    }
    err = Message(658, {station}) +
          timeTag;
    return false;
}

// LAST_UPDATE only moves forward: an older or equal time matches no row and the call still
// succeeds, as it does for an unknown station.
bool TDbServer::UpdateLastUpdate(const QString& station, qint32 time, QString& err,
                                 QString& log) {
    if (Paused() || station.isEmpty())
        return true;
    StoreLocker lock(Lock());
    const QVariant tp = stampParam(time);
    const QString timeText = FormatText("%j", {time});
    if (exec(u"UPDATE QV_SITES SET LAST_UPDATE = ? WHERE STATION_ID = ? AND (LAST_UPDATE < ? OR "
             u"LAST_UPDATE IS NULL)"_s,
             {tp, station.toUpper(), tp})) {
        log = FormatText("Updated Last Update data: \"%p\" at \"%p\"", {station, timeText});
        return true;
    }
    err = Message(615, {station});
    return false;
}

// LAST_POLL follows the same forward-only rule.
bool TDbServer::UpdateLastPoll(const QString& station, qint32 time, QString& err, QString& log) {
    if (Paused() || station.isEmpty())
        return true;
    StoreLocker lock(Lock());
    const QVariant tp = stampParam(time);
    const QString timeText = FormatText("%j", {time});
    if (exec(u"UPDATE QV_SITES SET LAST_POLL = ? WHERE STATION_ID = ? AND (LAST_POLL < ? OR "
             u"LAST_POLL IS NULL)"_s,
             {tp, station.toUpper(), tp})) {
        log = FormatText("Updated Last Poll data: \"%p\" at \"%p\"", {station, timeText});
        return true;
    }
    err = Message(660, {station});
    return false;
}

// A plain insert with no update path. If the table refuses a duplicate, the call fails with the
// driver's text, and exec keeps the connection open because a key violation does not count as
// lost.
bool TDbServer::StoreRoute(const QString& station, const QString& timeTag, QString& err,
                           QString& log, const QString& route) {
    if (Paused())
        return false;
    StoreLocker lock(Lock());
    const QDateTime when = TimeTagToDateTime(timeTag);
    QString why;
    if (!when.isValid()) {
        err = Message(611,
                         {station, timeTag});
        return false;
    }
    // A failed insert is reported to the caller rather than thrown.
    if (!exec(u"INSERT INTO QV_ROUTE (STATION_ID,TIME_TAG,ROUTE) VALUES (?,?,?)"_s,
              {station.toUpper(), timeParam(when), route}, &why)) {
        err = FormatText("Unable to insert route info for: \"%p - %p\" at \"%p\"\r\n%p",
                         {station, route, timeTag, why});
        return false;
    }
    log = FormatText("Inserted route info for: \"%p - %p\" at \"%p\"", {station, route, timeTag});
    return true;
}

// Upserts the log line, keyed by source and time, with source and message upper-cased. It returns
// true even when the write fails; the failure shows only in err, as message 619.
bool TDbServer::StoreLogMessage(const QString& appName, qint32 time, QString& err, QString& log,
                                const QString& message) {
    if (Paused() || appName.isEmpty())
        return true;
    StoreLocker lock(Lock());
    const QVariant tp = stampParam(time);
    const QString timeText = FormatText("%j", {time});
    bool inserted = false;
    QString why;
    if (upsert(u"INSERT INTO QV_LOG (TIME_TAG,SOURCE,DESCRIPTION) VALUES (?,?,?)"_s,
               {tp, appName.toUpper(), message.toUpper()},
               u"UPDATE QV_LOG SET DESCRIPTION = ? WHERE SOURCE = ? AND TIME_TAG = ?"_s,
               {message.toUpper(), appName.toUpper(), tp}, inserted, &why)) {
        log = FormatText(inserted ? "QV_LOG data inserted by \"%p\" at \"%p\""
                                  : "QV_LOG updated by \"%p\" at \"%p\"",
                         {appName, timeText});
    } else {
        err = Message(619,
                         {u"QV_LOG"_s, appName, QString(), timeText, message, why});
    }
    return true;
}

// Splits "STATION.SENSOR" at the dot and stores the value at the current time; on failure a
// non-empty err gets a trailing line break.
bool TDbServer::StoreCurrentValue(const QString& stationSensor, const QString& dataType,
                                  QString& err, QString& log, bool isText, const QString& value) {
    QString station, sensor;
    ScanText(stationSensor, "%s.%p", {&station, &sensor});
    const QString now = FormatText("%j", {NowSeconds()});
    const bool ok = StoreValue(station, sensor, err, log, isText, value, now, dataType);
    if (!ok && !err.isEmpty())
        err += u"\r\n"_s;
    return ok;
}

// Parses a line made of a time followed by sensor and value fields, then stores it. The preferred
// path writes the whole line in one transaction through storeLineLocked; when that transaction
// cannot start or fails, every value is stored again one at a time by storeValueLocked.
bool TDbServer::runLine(const QString& station, const QString& dataType, QString& err,
                        QString& log, bool isText, const QString& line, bool qualified) {
    err.clear();
    log.clear();
    int pos = 1;
    qint32 t = 0;
    // The time is the first field; a missing or zero time refuses the whole line with message 611.
    if (!ScanText(line, pos, "%J", {&t}) || t == 0) {
        err = Message(611,
                         {station, line});
        return false;
    }
    const QString timeTag = FormatText("%j", {t});
    struct Item {
        QString sensor, value;
    };
    QList<Item> items;
    while (pos <= line.size()) {
        QString part, sensor, value;
        const int before = pos;
        // A qualified item has the form PART.SENSOR VALUE; the part before the dot is read and
        // dropped.
        if (qualified)
            ScanText(line, pos, "%s.%P%P", {&part, &sensor, &value});
        else
            ScanText(line, pos, "%P%P", {&sensor, &value});
        items.append({sensor, value});
        // The loop ends when a scan no longer advances pos.
        if (pos <= before)
            break;
    }
    // Parsing runs before the pause check and the lock, so a paused server does no database work.
    if (Paused())
        return false;
    StoreLocker lock(Lock());
    // The whole line goes in one transaction: all its values or none.
    // Should any statement fail, it is rolled back and the values are
    // stored one at a time instead, so each one meets its own retries and
    // backup log.
    if (m_txDepth == 0 && ensureOpen()) {
        QList<LineValue> values;
        values.reserve(items.size());
        for (const Item& it : std::as_const(items)) {
            LineValue v;
            v.sensor = it.sensor;
            v.value = it.value;
            v.timeTag = timeTag;
            // quiet keeps prepareValue's report of its steps out of a value that ends up stored.
            v.quiet = true;
            values.append(std::move(v));
        }
        if (storeLineLocked(station, dataType, isText, values)) {
            QStringList errs, logs;
            bool result = false;
            for (LineValue& v : values) {
                // Backup values are logged only after storeLineLocked has committed, so a
                // rolled-back line is not backed up here; the fallback path below backs its values
                // up itself.
                if (v.state == LineValue::Backup) {
                    QString table;
                    GetDataTable(station, v.sensor, table, isText);
                    toBackup(table, station, v.sensor, dataType, isText, v.value, v.timeTag,
                             v.err, v.log);
                }
                result = v.state == LineValue::Stored;
                if (!v.err.isEmpty())
                    errs << v.err;
                if (!v.log.isEmpty())
                    logs << v.log;
            }
            err = errs.join(u"\r\n"_s);
            log = logs.join(u"\r\n"_s);
            return result;
        }
    }
    QStringList errs, logs;
    bool result = false;
    for (const Item& it : items) {
        QString e, l;
        result = storeValueLocked(station, it.sensor, e, l, isText, it.value, timeTag, dataType);
        if (!e.isEmpty())
            errs << e;
        if (!l.isEmpty())
            logs << l;
    }
    err = errs.join(u"\r\n"_s);
    log = logs.join(u"\r\n"_s);
    return result;
}

// Writes a prepared line inside one transaction. It reads the enabled sensors once, prepares every
// value against that list, and writes the rows and then the last values. It returns false when the
// transaction could not start, a statement failed or the commit failed, and the caller then stores
// the values singly. The stored messages are built only after the commit.
bool TDbServer::storeLineLocked(const QString& station, const QString& dataType, bool isText,
                                QList<LineValue>& values) {
    if (!beginTx())
        return false;
    // The station's enabled sensors, read once for the line.
    QList<QVariantList> rows;
    bool ok = select(u"SELECT SENSORNAME FROM QV_SITESENSORS WHERE STE_STATION_ID = ? AND "
                     u"ENABLED = 'Y'"_s,
                     {station.toUpper()}, rows);
    if (ok) {
        QStringList active;
        active.reserve(rows.size());
        for (const QVariantList& r : std::as_const(rows))
            active << r.at(0).toString();
        // Sorted so that prepareValue can binary_search each upper-cased sensor name.
        std::sort(active.begin(), active.end());
        for (LineValue& v : values)
            prepareValue(station, dataType, isText, &active, v);
        bool lastValuesWritten = false;
        ok = writeLineRows(station, dataType, isText, values, lastValuesWritten) &&
             (lastValuesWritten || writeLineLastValues(station, isText, values));
    }
    // endTx(false) rolls back every row of the line, and a failed commit also returns false.
    if (!endTx(ok))
        return false;
    for (LineValue& v : values)
        if (v.state == LineValue::Stored)
            v.log = FormatText(v.updated ? "Updated %p value: \"%p.%p\" for \"%p\" is %p"
                                         : "Inserted %p value: \"%p.%p\" for \"%p\" is %p",
                               {dataType, station, v.sensor, v.timeTag, v.value});
    return true;
}

namespace {
// The indexes of the values that `keep` takes, by sensor and, for one
// sensor, in line order. Sorting finds the repeats of a line's few names
// for less than hashing them.
template <class V, class Keep>
QList<int> bySensor(const QList<V>& values, Keep keep) {
    QList<int> ix;
    ix.reserve(values.size());
    for (int i = 0; i < values.size(); ++i)
        if (keep(values.at(i)))
            ix << i;
    // stable_sort keeps line order among the values of one sensor; lastValueRows and writeLineRows
    // rely on that to find each sensor's first value.
    std::stable_sort(ix.begin(), ix.end(),
                     [&](int a, int b) { return values.at(a).se < values.at(b).se; });
    return ix;
}

// Rows per multi-row statement: far below every engine's limit of bound
// parameters.
constexpr int kRowsPerStatement = 100;

// Builds the placeholder groups of a multi-row VALUES list: rowMarks(2, 3) gives
// "(?,?,?),(?,?,?)".
QString rowMarks(int rows, int columns) {
    QString one = u"(?"_s;
    for (int c = 1; c < columns; ++c)
        one += u",?"_s;
    one += u')';
    QString all;
    all.reserve(rows * (one.size() + 1));
    for (int r = 0; r < rows; ++r) {
        if (r)
            all += u',';
        all += one;
    }
    return all;
}
} // namespace

// The values whose last value a line writes: values one at a time would
// leave each sensor's first value of the newest time.
QList<int> TDbServer::lastValueRows(const QList<LineValue>& values) {
    QList<int> order;
    const QList<int> sorted = bySensor(values, [](const LineValue& v) {
        return v.state == LineValue::Ready || v.state == LineValue::Stored;
    });
    // Keeps one index per sensor: the value with the latest date and time. Only a strictly later
    // time replaces the kept one, so a tie keeps the earlier value in line order. PostgreSQL
    // refuses a multi-row ON CONFLICT DO UPDATE that touches one key twice, so each sensor must
    // appear only once in a statement.
    for (int k = 0; k < sorted.size(); ++k) {
        const LineValue& v = values.at(sorted.at(k));
        if (k == 0 || v.se != values.at(sorted.at(k - 1)).se) {
            order << sorted.at(k);
            continue;
        }
        const LineValue& w = values.at(order.last());
        if (w.date < v.date || (w.date == v.date && w.time < v.time))
            order.last() = sorted.at(k);
    }
    // Puts the indexes back in line order, the order in which the statement binds them.
    std::sort(order.begin(), order.end());
    return order;
}

// The upsert of the last values of `rows` (at most kRowsPerStatement).
void TDbServer::lastValuesStatement(const QString& station, bool isText,
                                    const QList<LineValue>& values, const QList<int>& rows,
                                    QString& sql, QVariantList& params) const {
    const QString col = isText ? u"TEXT_VALUE"_s : u"NUM_VALUE"_s;
    const QString flag = isText ? u"Y"_s : u"N"_s;
    const QString st = station.toUpper();
    // SQLite: the shared station and flag bound once (see writeLineRows).
    const bool lite = m_dialect == SqlDialect::SQLite;
    // SQLite form: INSERT ... SELECT ?, column1, column2, ?, column3 FROM (VALUES ...) WHERE true,
    // where column1 to column3 are the names SQLite gives a VALUES list's columns. The WHERE true
    // keeps SQLite from reading ON CONFLICT as part of the SELECT. For n rows this binds 2 + 3n
    // parameters instead of 5n.
    sql = u"INSERT INTO QV_LASTVALUES (STATION_ID,SENSORNAME,TIME_TAG,IS_TEXT,"_s + col +
          (lite ? u") SELECT ?, column1, column2, ?, column3 FROM (VALUES "_s : u") VALUES "_s) +
          rowMarks(int(rows.size()), lite ? 3 : 5) + (lite ? u") WHERE true"_s : QString()) +
          u" ON CONFLICT (STATION_ID,SENSORNAME) DO UPDATE SET "_s + col + u" = excluded."_s + col +
          u", TIME_TAG = excluded.TIME_TAG, IS_TEXT = excluded.IS_TEXT "
          u"WHERE QV_LASTVALUES.TIME_TAG < excluded.TIME_TAG OR "
          u"QV_LASTVALUES.TIME_TAG IS NULL"_s;
    params.reserve(params.size() + 2 + rows.size() * 5);
    if (lite)
        params << st << flag;
    for (int i : rows) {
        const LineValue& v = values.at(i);
        if (lite)
            params << v.se << v.tp << v.bound;
        else
            params << st << v.se << v.tp << flag << v.bound;
    }
}

// Writes the Ready values of a line. With ON CONFLICT, the first value of each sensor goes into
// multi-row inserts of up to 100 rows that return the sensor names they inserted. Later values of
// a sensor, and every value on engines without ON CONFLICT, go through writeValueRow one by one in
// line order. Any failure returns false at once so the caller rolls back.
bool TDbServer::writeLineRows(const QString& station, const QString& dataType, bool isText,
                              QList<LineValue>& values, bool& lastValuesWritten) {
    lastValuesWritten = false;
    QString table;
    GetDataTable(station, QString(), table, isText);
    const QString src = DataTypeLetter(dataType);
    const QString st = station.toUpper();
    // With upserts, the first value of each sensor goes in multi-row
    // inserts that name the rows they made; a sensor that comes again in
    // the line is written on its own afterwards, in line order.
    QList<int> batch, single;
    {
        // Each sensor has at most one value in the batch, so the returned sensor names identify
        // the inserted rows without doubt.
        const QList<int> sorted =
            bySensor(values, [](const LineValue& v) { return v.state == LineValue::Ready; });
        for (int k = 0; k < sorted.size(); ++k) {
            const bool first =
                k == 0 || values.at(sorted.at(k)).se != values.at(sorted.at(k - 1)).se;
            (hasUpsert() && first ? batch : single) << sorted.at(k);
        }
        std::sort(batch.begin(), batch.end());
        std::sort(single.begin(), single.end());
    }
    // SQLite takes the rows as a VALUES list of what differs from row to row
    // (sensor, time, value) with the station and source bound once: fewer
    // parameters to bind. PostgreSQL would need casts for that form; it
    // takes every column of every row.
    const bool lite = m_dialect == SqlDialect::SQLite;
    const QString columns = isText ? u" (SENSORNAME,STATION_ID,TIME_TAG,SOURCE,TEXT_VALUE) "_s
                                   : u" (SENSORNAME,STATION_ID,TIME_TAG,SOURCE,ORIG_VALUE,ED_VALUE) "_s;
    // On SQLite a numeric row repeats column3 for both ORIG_VALUE and ED_VALUE; the text form has
    // a single value column.
    const QString head =
        u"INSERT INTO "_s + table + columns +
        (lite ? (isText ? u"SELECT column1, ?, column2, ?, column3 FROM (VALUES "_s
                        : u"SELECT column1, ?, column2, ?, column3, column3 FROM (VALUES "_s)
              : u"VALUES "_s);
    const QString tail = (lite ? u") WHERE true"_s : QString()) +
                         u" ON CONFLICT (STATION_ID,SENSORNAME,TIME_TAG,SOURCE) DO NOTHING "
                         u"RETURNING SENSORNAME"_s;
    const QString update = u"UPDATE "_s + table +
                           (isText ? u" SET TEXT_VALUE = ?"_s : u" SET ED_VALUE = ?"_s) +
                           u" WHERE TIME_TAG = ? AND SENSORNAME = ? AND STATION_ID = ? AND SOURCE = ?"_s;
    // PostgreSQL writes a line that fits one statement together with its
    // last values: one round trip fewer.
    QList<int> lastRows;
    // lastRows is computed only when the earlier conditions hold. It is taken before the rows are
    // written, but lastValueRows treats Ready and Stored alike, so it picks the rows that
    // writeLineLastValues would pick afterwards.
    const bool together = m_dialect == SqlDialect::PostgreSQL && !batch.isEmpty() &&
                          batch.size() <= kRowsPerStatement &&
                          (lastRows = lastValueRows(values)).size() <= kRowsPerStatement;
    for (int from = 0; from < batch.size(); from += kRowsPerStatement) {
        const int n = std::min<int>(kRowsPerStatement, batch.size() - from);
        QVariantList params;
        if (lite) {
            params.reserve(2 + n * 3);
            params << st << src;
            for (int k = from; k < from + n; ++k) {
                const LineValue& v = values.at(batch.at(k));
                params << v.se << v.tp << v.bound;
            }
        } else {
            params.reserve(n * 6);
            for (int k = from; k < from + n; ++k) {
                const LineValue& v = values.at(batch.at(k));
                params << v.se << st << v.tp << src << v.bound;
                if (!isText)
                    params << v.bound;
            }
        }
        QString sql = head + rowMarks(n, lite ? 3 : isText ? 5 : 6) + tail;
        if (together) {
            QString last;
            lastValuesStatement(station, isText, values, lastRows, last, params);
            // A data-modifying WITH part runs even though the outer SELECT reads only d, so the
            // same statement writes the last values too.
            sql = u"WITH d AS ("_s + sql + u"), l AS ("_s + last + u") SELECT SENSORNAME FROM d"_s;
        }
        QList<QVariantList> made;
        if (!select(sql, params, made))
            return false;
        QStringList inserted;
        inserted.reserve(made.size());
        for (const QVariantList& r : std::as_const(made))
            inserted << r.at(0).toString();
        std::sort(inserted.begin(), inserted.end());
        for (int k = from; k < from + n; ++k) {
            LineValue& v = values[batch.at(k)];
            // A batch value whose sensor did not come back met an existing row: its edited value
            // is updated and the original is kept.
            if (!std::binary_search(inserted.cbegin(), inserted.cend(), v.se)) {
                v.updated = true;
                if (!exec(update, {v.bound, v.tp, v.se, st, src}))
                    return false;
            }
            v.state = LineValue::Stored;
        }
    }
    // Set only after every batch is written; with together there is exactly one batch.
    lastValuesWritten = together;
    for (int i : std::as_const(single)) {
        LineValue& v = values[i];
        if (!writeValueRow(table, isText, st, src, v, v.updated, nullptr))
            return false;
        v.state = LineValue::Stored;
        // Without ON CONFLICT, each single value moves its own last value, and UpdateLastValue's
        // forward-only rule leaves the latest time in place.
        if (!hasUpsert())
            UpdateLastValue(station, v.sensor, isText, v.value, v.timeTag);
    }
    return true;
}

// Writes the last values in chunks of up to 100 sensors. On engines without ON CONFLICT,
// writeLineRows has already written them value by value.
bool TDbServer::writeLineLastValues(const QString& station, bool isText,
                                    const QList<LineValue>& values) {
    if (!hasUpsert())
        return true; // written value by value
    const QList<int> order = lastValueRows(values);
    for (int from = 0; from < order.size(); from += kRowsPerStatement) {
        QString sql;
        QVariantList params;
        lastValuesStatement(station, isText, values,
                            order.mid(from, std::min<int>(kRowsPerStatement, order.size() - from)),
                            sql, params);
        if (!exec(sql, params))
            return false;
    }
    return true;
}

// A line of plain SENSOR VALUE items.
bool TDbServer::StoreDataLine(const QString& station, const QString& dataType, QString& err,
                              QString& log, bool isText, const QString& line) {
    return runLine(station, dataType, err, log, isText, line, false);
}

// A line of PART.SENSOR VALUE items; the unnamed flag is not used.
bool TDbServer::StoreQualifiedLine(const QString& station, const QString& dataType,
                                   QString& err, QString& log, bool isText, bool,
                                   const QString& line) {
    return runLine(station, dataType, err, log, isText, line, true);
}

// Deletes rows older than local midnight DataLimit days back: with DataLimit 30, everything before
// midnight 30 days ago goes. A limit below 1 keeps everything. Each failing table sets its own
// message in err, so err holds the last one, and the tables after it are still purged.
bool TDbServer::PurgeOldData(QString& log, QString& err) {
    Q_UNUSED(log);
    if (m_group.DataLimit < 1)
        return true;
    StoreLocker lock(Lock());
    const QDateTime cut(clock().nowLocal().date().addDays(-qint64(m_group.DataLimit)), QTime(0, 0));
    const QVariant tp = timeParam(cut);
    bool ok = true;
    // Value rows are purged for the Access kind and for the generic SQL kind
    // (10), whose stores are kept by this system alone.
    if (m_group.StoreType == 4 || m_group.StoreType == 10) {
        if (!exec(u"DELETE FROM QV_DATA1 WHERE TIME_TAG < ?"_s, {tp}) ||
            !exec(u"DELETE FROM QV_TXTDATA1 WHERE TIME_TAG < ?"_s, {tp})) {
            err = Message(626);
            ok = false;
        }
    }
    if (!exec(u"DELETE FROM QV_GOESQC WHERE TIME_TAG < ?"_s, {tp})) {
        err = Message(628);
        ok = false;
    }
    if (!exec(u"DELETE FROM QV_RTUQC WHERE TIME_TAG < ?"_s, {tp})) {
        err = Message(627);
        ok = false;
    }
    if (!exec(u"DELETE FROM QV_LOG WHERE TIME_TAG < ?"_s, {tp})) {
        err = Message(655);
        ok = false;
    }
    return ok;
}

// Reads a sensor's value at a time tag, from ORIG_VALUE for numbers (formatted with the sensor's
// right digits) or from TEXT_VALUE, and matches any source. valueText stays "-1" when no row is
// found, with message 625 in err.
bool TDbServer::ReadValue(const QString& station, const QString& sensor, QString& err,
                          QString& log, QString& valueText, bool isText, const QString& timeTag,
                          const QString&) {
    StoreLocker lock(Lock());
    m_rightDigits = GetRightDigits(station, sensor);
    valueText = u"-1"_s;
    QString table;
    GetDataTable(station, sensor, table, isText);
    if (table.isEmpty()) {
        err = Message(622, {station, sensor});
        return false;
    }
    const QDateTime when = TimeTagToDateTime(timeTag);
    QVariantList row;
    if (when.isValid() &&
        selectOne(u"SELECT "_s + (isText ? u"TEXT_VALUE"_s : u"ORIG_VALUE"_s) + u" FROM "_s +
                      table + u" WHERE TIME_TAG = ? AND SENSORNAME = ? AND STATION_ID = ?"_s,
                  {timeParam(when), sensor.toUpper(), station.toUpper()}, row)) {
        valueText = isText ? row.at(0).toString()
                           : FormatText("%1.*r", {m_rightDigits, row.at(0).toDouble()});
        log = FormatText("Read data value: \"%p.%p\" for \"%p\" is %p",
                         {station, sensor, timeTag, valueText});
        return false;
    }
    err = Message(625,
                     {table, station, sensor, timeTag});
    return false;
}

// ---- Setting look-ups ------------------------------------------------------------

float TDbServer::lookupFloat(const QString& sql, const QVariantList& params, int index) {
    // Reads the column at index from the first row as a float. It gives 0 for a failed query, no
    // row, an index out of range or a NULL, so a missing sensor also reads as 0.
    StoreLocker lock(Lock());
    QVariantList row;
    if (!selectOne(sql, params, row) || index < 0 || index >= row.size() || row.at(index).isNull())
        return 0;
    return float(row.at(index).toDouble());
}

// table is left empty when there is no such sensor or its RATING_TABLE is NULL.
void TDbServer::GetRatingTable(const QString& station, const QString& sensor, QString& table) {
    StoreLocker lock(Lock());
    QVariantList row;
    table.clear();
    if (selectOne(u"SELECT RATING_TABLE FROM QV_SITESENSORS WHERE STE_STATION_ID = ? AND SENSORNAME = ?"_s,
                  {station.toUpper(), sensor.toUpper()}, row) &&
        !row.at(0).isNull())
        table = row.at(0).toString();
}

float TDbServer::GetShift(const QString& station, const QString& sensor) {
    return lookupFloat(u"SELECT SHIFT FROM QV_SITESENSORS WHERE STE_STATION_ID = ? AND SENSORNAME = ?"_s,
                       {station.toUpper(), sensor.toUpper()}, 0);
}

float TDbServer::GetOffset(const QString& station, const QString& sensor) {
    // OFFSET is an SQL keyword, so the column name is quoted.
    return lookupFloat(u"SELECT \"offset\" FROM QV_SITESENSORS WHERE STE_STATION_ID = ? AND SENSORNAME = ?"_s,
                       {station.toUpper(), sensor.toUpper()}, 0);
}

float TDbServer::GetElevation(const QString& station) {
    return lookupFloat(u"SELECT ELEVATION FROM QV_SITES WHERE STATION_ID = ?"_s,
                       {station.toUpper()}, 0);
}

// Index 1 to 3 picks COEFFICIENT1 to COEFFICIENT3, at row positions 0 to 2; any other index gives
// 0 without a query. The sensor coefficients and the general numbers below follow the same pattern
// with 5 and 2 columns.
float TDbServer::GetStationCoefficient(const QString& station, int index) {
    if (index < 1 || index > 3)
        return 0;
    // Station names are stored upper-cased, so the look-up upper-cases too.
    return lookupFloat(u"SELECT COEFFICIENT1, COEFFICIENT2, COEFFICIENT3 FROM QV_SITES WHERE STATION_ID = ?"_s,
                       {station.toUpper()}, index - 1);
}

float TDbServer::GetSensorCoefficient(const QString& station, const QString& sensor, int index) {
    if (index < 1 || index > 5)
        return 0;
    return lookupFloat(u"SELECT COEFFICIENT1, COEFFICIENT2, COEFFICIENT3, COEFFICIENT4, "
                       u"COEFFICIENT5 FROM QV_SITESENSORS WHERE STE_STATION_ID = ? AND SENSORNAME = ?"_s,
                       {station.toUpper(), sensor.toUpper()}, index - 1);
}

float TDbServer::GetStationNumber(const QString& station, int index) {
    if (index < 1 || index > 2)
        return 0;
    return lookupFloat(u"SELECT GPNUMBER1, GPNUMBER2 FROM QV_SITES WHERE STATION_ID = ?"_s,
                       {station.toUpper()}, index - 1);
}

float TDbServer::GetSensorNumber(const QString& station, const QString& sensor, int index) {
    if (index < 1 || index > 2)
        return 0;
    return lookupFloat(u"SELECT GPNUMBER1, GPNUMBER2 FROM QV_SITESENSORS WHERE STE_STATION_ID = ? AND SENSORNAME = ?"_s,
                       {station.toUpper(), sensor.toUpper()}, index - 1);
}

// True when QV_VER can be read and has at least one row; no version number is compared.
bool TDbServer::CheckVersion() {
    StoreLocker lock(Lock());
    QVariantList row;
    return selectOne(u"SELECT * FROM QV_VER"_s, {}, row);
}

// ---- Setup operations ------------------------------------------------------------

namespace {
template <class R>
bool readRow(const std::vector<Col<R>>& cols, const QVariantList& row, R& rec) {
    // A row whose column count differs from the map is refused.
    if (row.size() != qsizetype(cols.size()))
        return false;
    // Keys first, so the sensor template can name its sensor.
    for (size_t i = 0; i < cols.size(); ++i)
        if (cols[i].k == K::Key)
            fromValue(rec, cols[i], row.at(qsizetype(i)));
    for (size_t i = 0; i < cols.size(); ++i)
        if (cols[i].k != K::Key)
            fromValue(rec, cols[i], row.at(qsizetype(i)));
    return true;
}

// Reads the one row that `fromWhere` selects into `rec`. False with `why` set
// when the query failed; false with `why` empty when there is no such row.
template <class R, class Select>
bool selectRecord(Select&& select, const std::vector<Col<R>>& cols, const QString& fromWhere,
                  const QVariantList& keys, R& rec, QString& why) {
    QList<QVariantList> rows;
    if (!select(u"SELECT "_s + columnList(cols, false) + u" FROM "_s + fromWhere, keys, rows, &why)) {
        if (why.isEmpty())
            why = u"The query failed."_s;
        return false;
    }
    return !rows.isEmpty() && readRow(cols, rows.first(), rec);
}

} // namespace

// A missing station returns false with err untouched; only a failed query sets message 643.
bool TDbServer::LoadStationSetup(const QString& station, TStationSetup& rec, QString& err) {
    StoreLocker lock(Lock());
    QString why;
    const auto sel = [this](const QString& sql, const QVariantList& p, QList<QVariantList>& rows,
                            QString* w) { return select(sql, p, rows, w); };
    if (selectRecord(sel, stationCols(), u"QV_SITES WHERE STATION_ID = ?"_s,
                     {station.trimmed().toUpper()}, rec, why))
        return true;
    if (!why.isEmpty())
        err = Message(643, {station, why});
    return false;
}

// Upserts every saved column of QV_SITES. A station without a name is refused before any statement
// runs. The log says updated whether the row was inserted or updated.
bool TDbServer::SaveStationSetup(const TStationSetup& rec, QString& log, QString& err) {
    StoreLocker lock(Lock());
    const auto& cols = stationCols();
    // Built once; the initialisation of a function-local static is thread-safe.
    static const UpsertStatements sql = upsertStatements("QV_SITES", cols, 1);
    const QString& ins = sql.insert;
    const QString& upd = sql.update;
    QVariantList pi, pu;
    upsertParams(rec, cols, 1, [this](const QDateTime& d) { return timeParam(d); }, pi, pu);
    bool inserted = false;
    QString why;
    if (rec.StationId.trimmed().isEmpty())
        why = u"The station has no name."_s;
    else if (upsert(ins, pi, upd, pu, inserted, &why)) {
        log = FormatText("Updated Station Setup for %p", {rec.StationId});
        return true;
    }
    err = Message(631,
                     {rec.StationId, why});
    return false;
}

// Deletes the station's decode lines, sensors and record ids before the station row, all in one
// transaction, so either everything goes or nothing does.
bool TDbServer::DeleteStationSetup(const QString& station, QString& log, QString& err) {
    StoreLocker lock(Lock());
    const QString st = station.trimmed().toUpper();
    QString why;
    Tx tx(*this);
    bool ok = tx.started() &&
              exec(u"DELETE FROM QV_SITESENSORSDECODE WHERE STATION = ?"_s, {st}, &why) &&
              exec(u"DELETE FROM QV_SITESENSORS WHERE STE_STATION_ID = ?"_s, {st}, &why) &&
              exec(u"DELETE FROM QV_RECORDIDS WHERE STE_STATION_ID = ?"_s, {st}, &why) &&
              exec(u"DELETE FROM QV_SITES WHERE STATION_ID = ?"_s, {st}, &why);
    // When the transaction did not start, no statement ran, so why is taken from the connection's
    // last error.
    if (!tx.started() && why.isEmpty())
        why = Database().lastError().text();
    ok = tx.commit(ok);
    if (ok) {
        log = FormatText("Deleted station Setup for %p", {station});
        return true;
    }
    err = Message(641, {station, why});
    return false;
}

bool TDbServer::LoadSensorSetup(const QString& station, const QString& sensor, QString& err,
                                TSensorSetup& rec) {
    StoreLocker lock(Lock());
    QString why;
    const auto sel = [this](const QString& sql, const QVariantList& p, QList<QVariantList>& rows,
                            QString* w) { return select(sql, p, rows, w); };
    if (selectRecord(sel, sensorCols(),
                     u"QV_SITESENSORS WHERE STE_STATION_ID = ? AND SENSORNAME = ?"_s,
                     {station.trimmed().toUpper(), sensor.trimmed().toUpper()}, rec, why))
        return true;
    if (!why.isEmpty())
        err = Message(644, {station, sensor, why});
    return false;
}

// Both key parts must be non-blank; a refused record gets message 930 with no driver text.
bool TDbServer::SaveSensorSetup(const TSensorSetup& rec, QString& log, QString& err) {
    StoreLocker lock(Lock());
    const auto& cols = sensorCols();
    // Built once; the initialisation of a function-local static is thread-safe.
    static const UpsertStatements sql = upsertStatements("QV_SITESENSORS", cols, 2);
    const QString& ins = sql.insert;
    const QString& upd = sql.update;
    QVariantList pi, pu;
    upsertParams(rec, cols, 2, [this](const QDateTime& d) { return timeParam(d); }, pi, pu);
    bool inserted = false;
    QString why;
    if (!rec.StationId.trimmed().isEmpty() && !rec.SensorName.trimmed().isEmpty() &&
        upsert(ins, pi, upd, pu, inserted, &why)) {
        log = FormatText(inserted ? "Inserted Sensor Setup for \"%p.%p\""
                                  : "Updated Sensor Setup for \"%p.%p\"",
                         {rec.StationId, rec.SensorName});
        return true;
    }
    err = Message(930,
                     {rec.StationId, rec.SensorName});
    if (!why.isEmpty())
        err += u"\r\n"_s + why;
    return false;
}

// Deletes the decode lines first and then the sensor row, in one transaction.
bool TDbServer::DeleteSensorSetup(const QString& station, const QString& sensor, QString& log,
                                  QString& err) {
    StoreLocker lock(Lock());
    const QString st = station.trimmed().toUpper(), se = sensor.trimmed().toUpper();
    QString why;
    Tx tx(*this);
    bool ok = tx.started() &&
              exec(u"DELETE FROM QV_SITESENSORSDECODE WHERE STATION = ? AND SENSOR = ?"_s, {st, se},
                   &why) &&
              exec(u"DELETE FROM QV_SITESENSORS WHERE STE_STATION_ID = ? AND SENSORNAME = ?"_s,
                   {st, se}, &why);
    ok = tx.commit(ok);
    if (ok) {
        log = FormatText("Deleted Sensor Setup for \"%p.%p\"", {station, sensor});
        return true;
    }
    err = Message(642,
                     {station, sensor, why});
    return false;
}

bool TDbServer::GetPollGroupList(bool enabledOnly, QStringList& list) {
    StoreLocker lock(Lock());
    list.clear();
    QList<QVariantList> rows;
    if (!select(enabledOnly ? u"SELECT GROUP_NUM FROM QV_POLLGROUPS WHERE ENABLED = 'Y'"_s
                            : u"SELECT GROUP_NUM FROM QV_POLLGROUPS"_s,
                {}, rows))
        return false;
    for (const auto& r : rows)
        list << r.at(0).toString();
    return true;
}

// The group key is compared as trimmed text without upper-casing, matching the text form in which
// GroupNum is stored.
bool TDbServer::LoadPollGroupSetup(const QString& group, TPollGroupSetup& rec, QString& err) {
    StoreLocker lock(Lock());
    QString why;
    const auto sel = [this](const QString& sql, const QVariantList& p, QList<QVariantList>& rows,
                            QString* w) { return select(sql, p, rows, w); };
    if (selectRecord(sel, pollCols(), u"QV_POLLGROUPS WHERE GROUP_NUM = ?"_s, {group.trimmed()},
                     rec, why))
        return true;
    if (!why.isEmpty())
        err = Message(645, {group, why});
    return false;
}

bool TDbServer::SavePollGroupSetup(const TPollGroupSetup& rec, QString& log, QString& err) {
    StoreLocker lock(Lock());
    const auto& cols = pollCols();
    // Built once; the initialisation of a function-local static is thread-safe.
    static const UpsertStatements sql = upsertStatements("QV_POLLGROUPS", cols, 1);
    const QString& ins = sql.insert;
    const QString& upd = sql.update;
    QVariantList pi, pu;
    upsertParams(rec, cols, 1, [this](const QDateTime& d) { return timeParam(d); }, pi, pu);
    bool inserted = false;
    QString why;
    // The group number as text, for the messages.
    const QString num = QString::number(rec.GroupNum);
    if (upsert(ins, pi, upd, pu, inserted, &why)) {
        log = FormatText(inserted ? "Inserted Poll Group setup for %p"
                                  : "Updated Poll Group setup for %p",
                         {num});
        return true;
    }
    err = Message(935,
                     {num}) +
          u" - "_s + why;
    return false;
}

// Deleting a group that does not exist still succeeds.
bool TDbServer::DeletePollGroupSetup(const QString& group, QString& log, QString& err) {
    StoreLocker lock(Lock());
    QString why;
    if (exec(u"DELETE FROM QV_POLLGROUPS WHERE GROUP_NUM = ?"_s, {group.trimmed()}, &why)) {
        log = FormatText("Deleted Poll Group setup for %p", {group});
        return true;
    }
    err = Message(646, {group, why});
    return false;
}

bool TDbServer::LoadSensorDecodeSetup(const QString& station, const QString& sensor,
                                      QString& err, TSensorDecodeSetup& rec,
                                      const QString& topic, int seqNum) {
    StoreLocker lock(Lock());
    QString why;
    const auto sel = [this](const QString& sql, const QVariantList& p, QList<QVariantList>& rows,
                            QString* w) { return select(sql, p, rows, w); };
    if (selectRecord(
            sel, decodeCols(),
            u"QV_SITESENSORSDECODE WHERE TOPIC = ? AND STATION = ? AND SENSOR = ? AND SEQNUM = ?"_s,
            {topic.trimmed().toUpper(), station.trimmed().toUpper(), sensor.trimmed().toUpper(),
             seqNum},
            rec, why))
        return true;
    if (!why.isEmpty())
        err = Message(647, {topic, station, sensor, why});
    return false;
}

bool TDbServer::SaveSensorDecodeSetup(const TSensorDecodeSetup& recIn, const QString& topic,
                                      QString& log, QString& err) {
    StoreLocker lock(Lock());
    // A non-blank topic argument replaces the record's own topic before the save, so one record
    // can be saved under another topic.
    TSensorDecodeSetup rec = recIn;
    if (!topic.trimmed().isEmpty())
        rec.Topic = topic;
    const auto& cols = decodeCols();
    // Built once; the initialisation of a function-local static is thread-safe.
    static const UpsertStatements sql = upsertStatements("QV_SITESENSORSDECODE", cols, 4);
    const QString& ins = sql.insert;
    const QString& upd = sql.update;
    QVariantList pi, pu;
    upsertParams(rec, cols, 4, [this](const QDateTime& d) { return timeParam(d); }, pi, pu);
    bool inserted = false;
    QString why;
    if (upsert(ins, pi, upd, pu, inserted, &why)) {
        log = FormatText(inserted ? "Inserted Sensor Decode Setup for %p \"%p.%p\""
                                  : "Updated Sensor Decode Setup for %p \"%p.%p\"",
                         {rec.Topic, rec.Station, rec.Sensor});
        return true;
    }
    err = Message(932,
                     {rec.Topic, rec.Station, rec.Sensor, why});
    return false;
}

// Gives 0 when the query fails or the sensor has no line for the topic, since MAX over no rows is
// NULL.
int TDbServer::GetMaxDecodeSeqNum(const QString& station, const QString& sensor,
                                  const QString& topic) {
    StoreLocker lock(Lock());
    QVariantList row;
    if (!selectOne(u"SELECT MAX(SEQNUM) FROM QV_SITESENSORSDECODE WHERE TOPIC = ? AND STATION = ? AND SENSOR = ?"_s,
                   {topic.trimmed().toUpper(), station.trimmed().toUpper(), sensor.trimmed().toUpper()},
                   row) ||
        row.at(0).isNull())
        return 0;
    return row.at(0).toInt();
}

bool TDbServer::DeleteSensorDecodeSetup(const QString& station, const QString& sensor,
                                        QString& log, QString& err, int seqNum,
                                        const QString& topic) {
    StoreLocker lock(Lock());
    const QString tp = topic.trimmed().toUpper(), st = station.trimmed().toUpper(),
                  se = sensor.trimmed().toUpper();
    // GetMaxDecodeSeqNum takes the store lock again while this call already holds it.
    const int max = GetMaxDecodeSeqNum(station, sensor, topic);
    if (max <= 0)
        return false;
    QString why;
    Tx tx(*this);
    bool ok = tx.started() &&
              exec(u"DELETE FROM QV_SITESENSORSDECODE WHERE TOPIC = ? AND STATION = ? AND SENSOR = ? AND SEQNUM = ?"_s,
                   {tp, st, se, seqNum}, &why);
    for (int k = seqNum + 1; ok && k <= max; ++k)
        ok = exec(u"UPDATE QV_SITESENSORSDECODE SET SEQNUM = ? WHERE TOPIC = ? AND STATION = ? AND SENSOR = ? AND SEQNUM = ?"_s,
                  {k - 1, tp, st, se, k}, &why);
    ok = tx.commit(ok);
    if (ok) {
        log = FormatText("Deleted Sensor Decode Setup for %p \"%p.%p\"", {topic, station, sensor});
        return true;
    }
    err = Message(650,
                     {topic, station, sensor, why});
    return false;
}

bool TDbServer::GetDecodeTopics(const QString& station, const QString& sensor, QString& err,
                                QStringList& list) {
    StoreLocker lock(Lock());
    list.clear();
    QList<QVariantList> rows;
    QString why;
    if (!select(u"SELECT DISTINCT TOPIC FROM QV_SITESENSORSDECODE WHERE STATION = ? AND SENSOR = ? ORDER BY TOPIC"_s,
                {station.trimmed().toUpper(), sensor.trimmed().toUpper()}, rows, &why)) {
        err = Message(648, {why});
        return false;
    }
    for (const auto& r : rows)
        list << r.at(0).toString();
    return true;
}

bool TDbServer::GetDecodeSeqNums(const QString& station, const QString& sensor, QString& err,
                                 QStringList& list, const QString& topic) {
    StoreLocker lock(Lock());
    list.clear();
    QList<QVariantList> rows;
    QString why;
    if (!select(u"SELECT SEQNUM FROM QV_SITESENSORSDECODE WHERE TOPIC = ? AND STATION = ? AND SENSOR = ? ORDER BY SEQNUM"_s,
                {topic.trimmed().toUpper(), station.trimmed().toUpper(), sensor.trimmed().toUpper()},
                rows, &why)) {
        err = Message(648, {why});
        return false;
    }
    for (const auto& r : rows)
        list << QString::number(r.at(0).toInt());
    return true;
}

// Removes every line of one topic for the sensor without renumbering; log is not written.
bool TDbServer::DeleteTopicDecodeLines(const QString& station, const QString& sensor,
                                       QString& log, QString& err, const QString& topic) {
    Q_UNUSED(log);
    StoreLocker lock(Lock());
    if (exec(u"DELETE FROM QV_SITESENSORSDECODE WHERE TOPIC = ? AND STATION = ? AND SENSOR = ?"_s,
             {topic.trimmed().toUpper(), station.trimmed().toUpper(), sensor.trimmed().toUpper()}))
        return true;
    err = u"Can not clear all sensor decode records from the database."_s;
    return false;
}

// Record ids are matched as trimmed text, without the upper-casing the station gets.
bool TDbServer::GetRecordIdList(const QString& station, QStringList& list, QString& err) {
    StoreLocker lock(Lock());
    list.clear();
    QList<QVariantList> rows;
    QString why;
    if (!select(u"SELECT RECORD_ID FROM QV_RECORDIDS WHERE STE_STATION_ID = ? ORDER BY RECORD_ID"_s,
                {station.trimmed().toUpper()}, rows, &why)) {
        err = Message(649, {station, why});
        return false;
    }
    for (const auto& r : rows)
        list << r.at(0).toString();
    return true;
}

bool TDbServer::GetRecordIdSensors(const QString& station, const QString& recordId,
                                   QString& err, QString& sensors) {
    StoreLocker lock(Lock());
    QList<QVariantList> rows;
    QString why;
    sensors.clear();
    if (!select(u"SELECT SENSORS FROM QV_RECORDIDS WHERE STE_STATION_ID = ? AND RECORD_ID = ?"_s,
                {station.trimmed().toUpper(), recordId.trimmed()}, rows, &why)) {
        err = Message(649, {station, why});
        return false;
    }
    // No such record gives false with err untouched.
    if (rows.isEmpty())
        return false;
    sensors = rows.first().at(0).toString();
    return true;
}

bool TDbServer::SaveRecordIdSensors(const QString& station, const QString& recordId,
                                    QString& log, QString& err, const QString& sensors) {
    StoreLocker lock(Lock());
    const QString st = station.trimmed().toUpper(), rid = recordId.trimmed();
    bool inserted = false;
    QString why;
    // An upsert keyed by station and record id; the sensors text is stored as it is given.
    if (upsert(u"INSERT INTO QV_RECORDIDS (STE_STATION_ID,RECORD_ID,SENSORS) VALUES (?,?,?)"_s,
               {st, rid, sensors},
               u"UPDATE QV_RECORDIDS SET SENSORS = ? WHERE STE_STATION_ID = ? AND RECORD_ID = ?"_s,
               {sensors, st, rid}, inserted, &why)) {
        log = FormatText("Saved LogInfo %p for %p", {recordId, station});
        return true;
    }
    err = FormatText("Unable to save LogInfo %p for %p\r\n%p", {recordId, station, why});
    return false;
}

bool TDbServer::DeleteRecordId(const QString& station, const QString& recordId, QString& log,
                               QString& err) {
    StoreLocker lock(Lock());
    QString why;
    if (exec(u"DELETE FROM QV_RECORDIDS WHERE STE_STATION_ID = ? AND RECORD_ID = ?"_s,
             {station.trimmed().toUpper(), recordId.trimmed()}, &why)) {
        log = FormatText("Deleted LogInfo %p for %p", {recordId, station});
        return true;
    }
    err = FormatText("Unable to delete LogInfo %p for %p\r\n%p", {recordId, station, why});
    return false;
}

// ---- Templates -----------------------------------------------------------------

bool TDbServer::GetTemplateStations(int flag, QStringList& list) {
    // Lists the stations whose TEMPLATE_FLAG equals flag, ordered by id.
    StoreLocker lock(Lock());
    list.clear();
    QList<QVariantList> rows;
    if (!select(u"SELECT STATION_ID FROM QV_SITES WHERE TEMPLATE_FLAG = ? ORDER BY STATION_ID"_s,
                {flag}, rows))
        return false;
    for (const auto& r : rows)
        list << r.at(0).toString();
    return true;
}

bool TDbServer::SetTemplateFlag(const QString& station, int flag) {
    StoreLocker lock(Lock());
    return exec(u"UPDATE QV_SITES SET TEMPLATE_FLAG = ? WHERE STATION_ID = ?"_s,
                {flag, station.trimmed().toUpper()});
}

bool TDbServer::ResetTemplateFlag(const QString& station) { return SetTemplateFlag(station, 1); }

// Detaches a station from its template in one transaction: its template name becomes NULL, and the
// sensors and decode lines marked as copied from that template are deleted. The station's own
// sensors stay.
bool TDbServer::DetachTemplate(const QString& station, const QString& templ) {
    StoreLocker lock(Lock());
    const QString st = station.trimmed().toUpper(), t = stripTemplate(templ, 1);
    Tx tx(*this);
    bool ok = tx.started() &&
              exec(u"UPDATE QV_SITES SET TEMPLATE_NAME = ? WHERE STATION_ID = ?"_s,
                   {nullText(), st}) &&
              exec(u"DELETE FROM QV_SITESENSORS WHERE STE_STATION_ID = ? AND TEMPLATE_NAME = ?"_s,
                   {st, t}) &&
              exec(u"DELETE FROM QV_SITESENSORSDECODE WHERE STATION = ? AND TEMPLATE_NAME = ?"_s,
                   {st, t});
    return tx.commit(ok);
}

// Unlinks every station and sensor from the template in one transaction but keeps their rows; the
// decode lines keep their template name.
bool TDbServer::ReleaseTemplate(const QString& templ) {
    StoreLocker lock(Lock());
    const QString t = stripTemplate(templ, 1);
    Tx tx(*this);
    bool ok = tx.started() &&
              exec(u"UPDATE QV_SITES SET TEMPLATE_NAME = ? WHERE TEMPLATE_NAME = ?"_s,
                   {nullText(), t}) &&
              exec(u"UPDATE QV_SITESENSORS SET TEMPLATE_NAME = ? WHERE TEMPLATE_NAME = ?"_s,
                   {nullText(), t});
    return tx.commit(ok);
}

// Copies the template station's settings onto every station whose TEMPLATE_NAME is the template's
// own station id. Identity, template link, the Modbus register settings, message parity and
// LAST_POLL are skipped so each station keeps its own; LAST_UPDATE is never saved. The SET values
// are bound in map order, followed by the id for the WHERE.
bool TDbServer::SaveTemplateStation(const TStationSetup& rec) {
    StoreLocker lock(Lock());
    const auto& cols = stationCols();
    const QSet<QString> skip{u"STATION_ID"_s,       u"TEMPLATE_NAME"_s,   u"MBCONSEC_REGISTER"_s,
                             u"MBBASE_REGISTER"_s,  u"MBREGISTER_TYPE"_s, u"MBREGISTER_COUNT"_s,
                             u"MSGPARITY"_s,        u"LAST_POLL"_s};
    QStringList sets;
    QVariantList params;
    for (const auto& c : cols) {
        if (!c.saved || skip.contains(QLatin1String(c.name)))
            continue;
        sets << QuoteColumn(QLatin1String(c.name)) + u" = ?"_s;
        params << toParam(rec, c, [this](const QDateTime& d) { return timeParam(d); });
    }
    params << rec.StationId.trimmed().toUpper();
    return exec(u"UPDATE QV_SITES SET "_s + sets.join(u',') + u" WHERE TEMPLATE_NAME = ?"_s,
                params);
}

// Copies the template sensor's settings onto the same-named sensor of every station that follows
// the template. After the skips, the first SET item is SENSORNAME and the first parameter is its
// value. Both are dropped so the name is only matched, and the parameters end with the template id
// and sensor name for the WHERE.
bool TDbServer::SaveTemplateSensor(const TSensorSetup& rec) {
    StoreLocker lock(Lock());
    const auto& cols = sensorCols();
    const QSet<QString> skip{u"STE_STATION_ID"_s, u"TEMPLATE_NAME"_s};
    QStringList sets;
    QVariantList params;
    for (const auto& c : cols) {
        if (!c.saved || skip.contains(QLatin1String(c.name)))
            continue;
        sets << QuoteColumn(QLatin1String(c.name)) + u" = ?"_s;
        params << toParam(rec, c, [this](const QDateTime& d) { return timeParam(d); });
    }
    params << rec.StationId.trimmed().toUpper() << rec.SensorName.trimmed().toUpper();
    // Every station that follows the template takes the template sensor's values.
    sets.removeFirst(); // SENSORNAME stays
    params.removeFirst();
    return exec(u"UPDATE QV_SITESENSORS SET "_s + sets.join(u',') +
                    u" WHERE TEMPLATE_NAME = ? AND SENSORNAME = ?"_s,
                params);
}

// Copies the template's sensor row and its decode lines to a station with INSERT ... SELECT from
// the template's own rows, binding the station and template name. Columns are copied up to and
// including lastTemplateCopyColumn(); past it, only the station and template columns are written.
// When that name is empty or not in the map, every column is copied, and WW_TAGKEY as well.
bool TDbServer::copyTemplateSensor(const QString& st, const QString& t, const QString& se,
                                   QString& why) {
    // The template's sensor row and its decoding lines become the station's.
    QStringList sensorSel, sensorNames;
    const QLatin1String last = lastTemplateCopyColumn();
    bool past = false;
    for (const auto& c : sensorCols()) {
        const QLatin1String name(c.name);
        const QString n = QuoteColumn(name);
        if (name == u"STE_STATION_ID"_s || name == u"TEMPLATE_NAME"_s) {
            // The copy is the station's, and marked as the template's.
            sensorNames << n;
            sensorSel << u"?"_s;
        } else if (!past) {
            sensorNames << n;
            sensorSel << n;
        }
        past = past || (!last.isEmpty() && name == last);
    }
    if (!past) {
        sensorNames << u"WW_TAGKEY"_s;
        sensorSel << u"WW_TAGKEY"_s;
    }
    // The placeholders appear in column order: station first, template last
    // but one (STATUS follows it).
    if (!exec(u"INSERT INTO QV_SITESENSORS ("_s + sensorNames.join(u',') + u") SELECT "_s +
                  sensorSel.join(u',') +
                  u" FROM QV_SITESENSORS WHERE STE_STATION_ID = ? AND SENSORNAME = ?"_s,
              {st, t, t, se}, &why))
        return false;
    QStringList decNames, decSel;
    for (const auto& c : decodeCols()) {
        const QString n = QuoteColumn(QLatin1String(c.name));
        decNames << n;
        if (QLatin1String(c.name) == u"STATION"_s || QLatin1String(c.name) == u"TEMPLATE_NAME"_s)
            decSel << u"?"_s;
        else
            decSel << n;
    }
    // In the decode map STATION comes second and TEMPLATE_NAME last, so the four parameters are
    // station and template, then the template's station name and the sensor for the WHERE.
    return exec(u"INSERT INTO QV_SITESENSORSDECODE ("_s + decNames.join(u',') + u") SELECT "_s +
                    decSel.join(u',') +
                    u" FROM QV_SITESENSORSDECODE WHERE STATION = ? AND SENSOR = ?"_s,
                {st, t, t, se}, &why);
}

// Copies the template sensor to a station unless the station has a sensor of that name of its own.
// A missing sensor is copied; one marked with this template is deleted with its decode lines and
// copied again; one marked with another template or with none is kept. Runs inside the caller's
// transaction.
bool TDbServer::refreshTemplateCopy(const QString& st, const QString& t, const QString& se,
                                    QString& why) {
    QList<QVariantList> rows;
    if (!select(u"SELECT TEMPLATE_NAME FROM QV_SITESENSORS WHERE STE_STATION_ID = ? AND SENSORNAME = ?"_s,
                {st, se}, rows, &why))
        return false;
    if (!rows.isEmpty()) {
        const QString from = rows.first().value(0).toString().trimmed();
        if (from.compare(t, Qt::CaseInsensitive) != 0)
            return true; // the station's own sensor, never overwritten
        // The earlier copy, with its decoding lines, makes way for the new one.
        if (!exec(u"DELETE FROM QV_SITESENSORSDECODE WHERE STATION = ? AND SENSOR = ?"_s, {st, se},
                  &why) ||
            !exec(u"DELETE FROM QV_SITESENSORS WHERE STE_STATION_ID = ? AND SENSORNAME = ?"_s,
                  {st, se}, &why))
            return false;
    }
    return copyTemplateSensor(st, t, se, why);
}

// Assigns a template to a station in one transaction and copies its sensors: "*" copies every
// sensor of the template, a name copies just that one, and a blank sensor only sets the link. The
// template argument is stripped to its name, so "STATION:RIVER" and "RIVER" assign the same
// template. The unnamed last argument is not used.
bool TDbServer::CopyTemplate(const QString& station, const QString& sensor, const QString& templ,
                             QString& err, int) {
    if (station.trimmed().isEmpty() || templ.trimmed().isEmpty()) {
        err = u"No site name or template name for the template assignment"_s;
        return false;
    }
    StoreLocker lock(Lock());
    const QString st = station.trimmed().toUpper(), t = stripTemplate(templ, 1);
    QString why;
    Tx tx(*this);
    bool ok = tx.started() &&
              exec(u"UPDATE QV_SITES SET TEMPLATE_NAME = ? WHERE STATION_ID = ?"_s, {t, st}, &why);
    if (ok && !sensor.trimmed().isEmpty()) {
        QStringList sensors;
        if (sensor.trimmed() == u"*") {
            QList<QVariantList> rows;
            // The template's own sensors are the rows whose station id is the template name.
            ok = select(u"SELECT SENSORNAME FROM QV_SITESENSORS WHERE STE_STATION_ID = ?"_s, {t},
                        rows, &why);
            for (const auto& r : rows)
                sensors << r.at(0).toString();
        } else {
            sensors << sensor.trimmed().toUpper();
        }
        for (const QString& se : std::as_const(sensors)) {
            if (!ok)
                break;
            ok = refreshTemplateCopy(st, t, se, why);
        }
    }
    ok = tx.commit(ok);
    if (!ok)
        err = FormatText("Unable to assign template %p to %p\r\n%p", {templ, station, why});
    return ok;
}

// Clears the template mark on the sensor's decode lines, so they count as the station's own; err
// carries only the driver text.
bool TDbServer::ClearDecodeTemplate(const QString& station, const QString& sensor, QString& err) {
    StoreLocker lock(Lock());
    QString why;
    if (exec(u"UPDATE QV_SITESENSORSDECODE SET TEMPLATE_NAME = ? WHERE STATION = ? AND SENSOR = ?"_s,
             {nullText(), station.trimmed().toUpper(), sensor.trimmed().toUpper()}, &why))
        return true;
    err = why;
    return false;
}

// Goes through each station that follows the template: mode 0 refreshes its copy of the sensor,
// and any other mode deletes the copy and its decode lines while keeping rows the station owns.
// Everything runs in one transaction. list gets the stations reached, up to and including the one
// that failed. The unnamed flag is not used.
bool TDbServer::PropagateTemplateSensor(const QString& templ, const QString& sensor,
                                        QString& err, bool, int mode, QStringList& list) {
    StoreLocker lock(Lock());
    const QString t = stripTemplate(templ, 1), se = sensor.trimmed().toUpper();
    QList<QVariantList> rows;
    QString why;
    if (!select(u"SELECT STATION_ID FROM QV_SITES WHERE TEMPLATE_NAME = ?"_s, {t}, rows, &why)) {
        err = why;
        return false;
    }
    list.clear();
    Tx tx(*this);
    bool ok = tx.started();
    for (const auto& r : rows) {
        if (!ok)
            break;
        const QString st = r.at(0).toString();
        list << st;
        if (mode == 0) {
            ok = refreshTemplateCopy(st, t, se, why);
        } else {
            ok = exec(u"DELETE FROM QV_SITESENSORSDECODE WHERE STATION = ? AND SENSOR = ? AND TEMPLATE_NAME = ?"_s,
                      {st, se, t}, &why) &&
                 exec(u"DELETE FROM QV_SITESENSORS WHERE STE_STATION_ID = ? AND SENSORNAME = ? AND TEMPLATE_NAME = ?"_s,
                      {st, se, t}, &why);
        }
    }
    ok = tx.commit(ok);
    if (!ok)
        err = why;
    return ok;
}

// Deletes decode line seqNum of the sensor at every station that follows the template and has at
// least that many lines. Each DeleteSensorDecodeSetup opens its own Tx, which nests inside this
// one: its commit only ends its own level, and a failure there marks the whole transaction failed.
bool TDbServer::RemoveTemplateDecodeLine(const QString& topic, const QString& templ,
                                         const QString& sensor, int seqNum, QString& err,
                                         QStringList& list) {
    StoreLocker lock(Lock());
    const QString t = stripTemplate(templ, 1);
    QList<QVariantList> rows;
    QString why;
    if (!select(u"SELECT STATION_ID FROM QV_SITES WHERE TEMPLATE_NAME = ?"_s, {t}, rows, &why)) {
        err = why;
        return false;
    }
    list.clear();
    Tx tx(*this);
    bool ok = tx.started();
    for (const auto& r : rows) {
        if (!ok)
            break;
        const QString st = r.at(0).toString();
        list << st;
        QString log, e;
        if (GetMaxDecodeSeqNum(st, sensor, topic) >= seqNum) {
            ok = DeleteSensorDecodeSetup(st, sensor, log, e, seqNum, topic);
            if (!ok)
                why = e;
        }
    }
    ok = tx.commit(ok);
    if (!ok)
        err = why;
    return ok;
}

} // namespace qv

// ---- Column values for the procedure stores -----------------------------------------

namespace qv {

// A NULL that keeps the parameter's type, so a procedure call binds a typed NULL; a type not
// listed gives an untyped QVariant.
QVariant NullOf(ParamType type) {
    switch (type) {
    case ParamType::Text: return QVariant(QMetaType::fromType<QString>());
    case ParamType::Integer: return QVariant(QMetaType::fromType<int>());
    case ParamType::Float: return QVariant(QMetaType::fromType<double>());
    case ParamType::DateTime: return QVariant(QMetaType::fromType<QDateTime>());
    }
    return {};
}

namespace {

// Keys, flags, templates, float texts and group numbers are all passed as text; hours go as
// floats, and stamps and times of day go as date-times.
ParamType paramTypeOf(K k) {
    switch (k) {
    case K::Int: return ParamType::Integer;
    case K::Float:
    case K::Hours: return ParamType::Float;
    case K::Stamp:
    case K::TimeOfDay: return ParamType::DateTime;
    default: return ParamType::Text;
    }
}

template <class R>
std::vector<ColumnValue> columnValues(const R& rec, const std::vector<Col<R>>& cols) {
    std::vector<ColumnValue> out;
    out.reserve(cols.size());
    // Date-times go out as UTC QDateTime values built from the date and clock time, so no zone
    // conversion shifts them; an invalid one becomes a typed NULL.
    const auto tp = [](const QDateTime& d) {
        return d.isValid() ? QVariant(QDateTime(d.date(), d.time(), Qt::UTC))
                           : NullOf(ParamType::DateTime);
    };
    for (const auto& c : cols) {
        if (!c.saved)
            continue;
        const ParamType t = paramTypeOf(c.k);
        QVariant v = toParam(rec, c, tp);
        // Any NULL that toParam produced, such as for an empty text or a zero stamp, gets the type
        // its column's kind maps to.
        if (v.isNull())
            v = NullOf(t);
        out.push_back({QLatin1String(c.name), t, v});
    }
    return out;
}

} // namespace

// Lists every saved column of a station record, in map order, for the procedure stores.
std::vector<ColumnValue> StationColumnValues(const TStationSetup& rec) {
    return columnValues(rec, stationCols());
}
std::vector<ColumnValue> SensorColumnValues(const TSensorSetup& rec) {
    return columnValues(rec, sensorCols());
}
std::vector<ColumnValue> PollGroupColumnValues(const TPollGroupSetup& rec) {
    return columnValues(rec, pollCols());
}

} // namespace qv
