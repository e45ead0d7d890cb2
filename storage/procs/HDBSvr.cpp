/*
 * Sends values, GOES quality, last-update and last-poll times, and site, sensor and poll-group
 * setup to a database, through a fixed set of stored procedures, in two flavours: HDB, and InSQL
 * with "@"-prefixed parameters and a shorter sensor list. Procedures() declares each procedure's
 * parameters once per flavour. The constructor makes one TProcedure per declaration, and
 * ensureProcedures prepares them all against the connection's dialect before the first call.
 * callProc picks a procedure by its position in that declaration list, and the *Args helpers must
 * produce the declared names in the declared order. RTU quality, deletions and template updates
 * use plain SQL instead.
 */
#include "storage/procs/HDBSvr.h"

#include "storage/DbConnection.h"
#include "storage/LogServer.h"
#include "storage/StoreLock.h"
#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/Messages.h"

#include <QSet>
#include <QSqlError>

#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// QV_SITES columns the site procedure does not take.
const QSet<QString>& siteLeftOut() {
    // siteCols drops these columns, and the site declaration is built from siteCols as well, so
    // leaving a column out here removes it from both the declaration and every call.
    static const QSet<QString> s{u"IMEI_ID"_s,          u"SMS_ID"_s,          u"LOG_FILE_NAME"_s,
                                 u"MBDEVICE_ID"_s,      u"MBCONSEC_REGISTER"_s,
                                 u"MBBASE_REGISTER"_s,  u"MBREGISTER_TYPE"_s, u"MBREGISTER_COUNT"_s,
                                 u"MSGPARITY"_s,        u"LAST_UPDATE"_s,     u"TEMPLATE_FLAG"_s};
    return s;
}

// QV_SITESENSORS columns the HDB sensor procedure does not take.
const QSet<QString>& hdbSensorLeftOut() {
    // This set applies only to the HDB flavour. The InSQL flavour cuts its sensor list in
    // sensorCols instead.
    static const QSet<QString> s{u"WW_TAGKEY"_s, u"USE_REJECT_HIGH"_s, u"REJECT_HIGH_LIMIT"_s};
    return s;
}

// The parameter of a sensor column (the raw list is "IN_RAW").
QString sensorParamBase(const QString& column) {
    // For example, "RAWLIST" becomes "IN_RAW", and any other column X becomes "IN_X". The "@"
    // prefix is added later, per flavour.
    return column == u"RAWLIST" ? u"IN_RAW"_s : u"IN_"_s + column;
}

// Channels are numbers bound as floats.
ParamType siteParamType(const ColumnValue& c) {
    // Only these two columns change type. Every other column keeps the type that
    // StationColumnValues gives it.
    if (c.column == u"PRIMARY_CHANNEL" || c.column == u"RANDOM_CHANNEL")
        return ParamType::Float;
    return c.type;
}

ParamType pollParamType(const ColumnValue& c) {
    // Poll type and time sync are bound as floats in the same way. pollCols converts their
    // non-null values to double.
    if (c.column == u"POLL_TYPE" || c.column == u"TIME_SYNC")
        return ParamType::Float;
    return c.type;
}

// The columns a procedure of `kind` takes, with the parameter base name
// ("IN_..."), the bound type and the value.
struct ArgCol {
    // The base carries no "@". SiteArgs, SensorArgs and PollGroupArgs add it for InSQL.
    QString base;
    ParamType type;
    QVariant value;
};

// Column order follows StationColumnValues. Procedures() calls this on a default record, and
// SiteArgs on a real one, so the declared parameters and the bound values line up only while the
// column list does not depend on the record's values.
std::vector<ArgCol> siteCols(const TStationSetup& rec) {
    std::vector<ArgCol> out;
    for (const ColumnValue& c : StationColumnValues(rec)) {
        if (siteLeftOut().contains(c.column))
            continue;
        const ParamType t = siteParamType(c);
        QVariant v = c.value;
        // A null value stays null rather than becoming 0.0, so a missing channel is still bound as
        // NULL.
        if (t == ParamType::Float && !v.isNull())
            v = v.toDouble();
        out.push_back({u"IN_"_s + c.column, t, v});
    }
    return out;
}

// In the InSQL branch every column after MIKE11_LABEL_2 is dropped, as is the no-alarm interval.
// The HDB branch keeps everything outside hdbSensorLeftOut.
std::vector<ArgCol> sensorCols(const TSensorSetup& rec, bool insql) {
    std::vector<ArgCol> out;
    for (const ColumnValue& c : SensorColumnValues(rec)) {
        if (insql) {
            // InSQL's list ends with the second MIKE 11 label and has no
            // no-alarm interval.
            if (c.column == u"NO_ALARM_INTERVAL")
                continue;
            out.push_back({sensorParamBase(c.column), c.type, c.value});
            if (c.column == u"MIKE11_LABEL_2")
                break;
            continue;
        }
        if (hdbSensorLeftOut().contains(c.column))
            continue;
        out.push_back({sensorParamBase(c.column), c.type, c.value});
    }
    return out;
}

std::vector<ArgCol> pollCols(const TPollGroupSetup& rec) {
    std::vector<ArgCol> out;
    for (const ColumnValue& c : PollGroupColumnValues(rec)) {
        const ParamType t = pollParamType(c);
        QVariant v = c.value;
        if (t == ParamType::Float && !v.isNull())
            v = v.toDouble();
        if (c.column == u"GROUP_NUM")
            v = v.toString().toUpper();
        out.push_back({u"IN_"_s + c.column, t, v});
    }
    return out;
}

// kGoesParams, kGoesTypes and the values array in GoesArgs are parallel and are matched by index,
// 17 entries each. Reordering one means reordering all three.
const char* const kGoesParams[] = {
    "IN_NESDIS_ID",    "IN_TIME_TAG",  "IN_SOURCE",      "IN_STATION_ID",  "IN_FAILURE_CODE",
    "IN_SIG_STRENGTH", "IN_FREQ_OFFSET", "IN_MOD_INDEX", "IN_MOD_QUAL",    "IN_CHANNEL",
    "IN_SAT_LOC",      "IN_UC_STATUS", "IN_MESSAGE_LEN", "IN_ACTUAL_LEN",  "IN_PARITY",
    "IN_BUFFER_EMPTY", "IN_BATTERY_VOLTAGE"};
const ParamType kGoesTypes[] = {
    ParamType::Text,    ParamType::DateTime, ParamType::Text,    ParamType::Text,
    ParamType::Text,    ParamType::Integer,  ParamType::Integer, ParamType::Text,
    ParamType::Text,    ParamType::Integer,  ParamType::Text,    ParamType::Text,
    ParamType::Integer, ParamType::Integer,  ParamType::Integer, ParamType::Integer,
    ParamType::Float};

// "STATION:NAME" or "NAME" as the bare name, upper-cased.
QString bareTemplate(const QString& t) {
    // For example, "BASIN:tmpl " gives "TMPL" and "tmpl" gives "TMPL". With more than one colon,
    // only the second part is used.
    const QStringList parts = t.split(u':');
    return (parts.size() > 1 ? parts.at(1) : t).trimmed().toUpper();
}

bool readFloat(const QString& text, double& out) {
    // Leading and trailing space is ignored, and a comma counts as the decimal point, so "3,5"
    // reads as 3.5. Infinities and NaN are refused.
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    out = t.toDouble(&ok);
    return ok && std::isfinite(out);
}

} // namespace

// ---- Construction -------------------------------------------------------------

THDBSvr::THDBSvr(const TDataStoreGroupSetup& group, IQVSetupCom* setup)
    : THDBSvr(group, setup, Flavour{}) {}

// The procedure objects are created in declaration order, so m_procs.at(i) belongs to
// Procedures()[i]. Nothing is prepared until ensureProcedures.
THDBSvr::THDBSvr(const TDataStoreGroupSetup& group, IQVSetupCom* setup, Flavour flavour)
    : TDbServer(group, setup), m_flavour(flavour) {
    for (const ProcDecl& s : Procedures())
        m_procs.push_back(std::make_unique<TProcedure>(s));
}

THDBSvr::~THDBSvr() {
    // The lock is held while the statements are released, so no call is running on them at the
    // time.
    StoreLocker lock(Lock());
    for (auto& p : m_procs)
        p->Release();
}

QString THDBSvr::ParamName(const char* base) const {
    // This prefix matches the names that the "n" lambda in Procedures() gives each flavour's
    // declarations.
    return m_flavour.insql ? u"@"_s + QLatin1String(base) : QString(QLatin1String(base));
}

const std::vector<ProcDecl>& THDBSvr::Procedures() const {
    // Both flavours are built once, on the first call, and kept in function statics. The push_back
    // order below fixes the index that callProc uses for each Proc value.
    const auto build = [](bool insql) {
        const auto n = [insql](const QString& base) { return insql ? u'@' + base : base; };
        std::vector<ProcDecl> v;
        const auto valueSpec = [&](const char* name, bool text) {
            ProcDecl s{QLatin1String(name), {}, insql};
            s.params = {{n(u"IN_STATION_ID"_s), ParamType::Text},
                        {n(u"IN_SENSORNAME"_s), ParamType::Text},
                        // InSQL's numeric procedure converts the time-tag text itself.
                        {n(u"IN_TIME_TAG"_s),
                         insql && !text ? ParamType::Text : ParamType::DateTime},
                        {n(u"IN_SOURCE"_s), ParamType::Text}};
            if (text)
                s.params.append({n(u"IN_TEXT_VALUE"_s), ParamType::Text});
            else
                s.params << ProcParam{n(u"IN_ORIG_VALUE"_s), ParamType::Float}
                         << ProcParam{n(u"IN_ED_VALUE"_s), ParamType::Float};
            return s;
        };
        // First declaration, at index 0: the numeric value procedure, with orig and edited values.
        v.push_back(valueSpec("QV_INSERT_OR_UPDATE_DATA_ONLY", false));
        // The time parameter comes before the station, and TimeArgs builds its arguments in this
        // same order.
        v.push_back({u"QV_UPDATE_LAST_UPDATE"_s,
                     {{n(u"IN_LAST_UPDATE"_s), ParamType::DateTime},
                      {n(u"IN_STATION_ID"_s), ParamType::Text}}});
        v.push_back({u"QV_UPDATE_LAST_POLL"_s,
                     {{n(u"IN_LAST_POLL"_s), ParamType::DateTime},
                      {n(u"IN_STATION_ID"_s), ParamType::Text}}});
        ProcDecl goes{u"QV_INSERT_OR_UPDATE_GOESQC"_s, {}};
        // The GOES parameters are declared from the parallel name and type tables, in table order.
        for (size_t i = 0; i < std::size(kGoesParams); ++i)
            goes.params.append({n(QLatin1String(kGoesParams[i])), kGoesTypes[i]});
        v.push_back(goes);
        v.push_back(valueSpec("QV_INS_OR_UPD_TXTDATA_ONLY", true));
        ProcDecl site{u"QV_INSERT_OR_UPDATE_SITE"_s, {}};
        // A default record supplies only the column names and types here. SiteArgs supplies the
        // values later.
        for (const ArgCol& c : siteCols(TStationSetup{}))
            site.params.append({n(c.base), c.type});
        v.push_back(site);
        ProcDecl sensor{u"QV_INSERT_OR_UPDATE_SENSOR"_s, {}};
        for (const ArgCol& c : sensorCols(TSensorSetup{}, insql))
            sensor.params.append({n(c.base), c.type});
        v.push_back(sensor);
        // The poll-group procedure exists only in the InSQL flavour, as the last declaration, so
        // with HDB there is no procedure object at that index.
        if (insql) {
            ProcDecl poll{u"QV_INSERT_OR_UPDATE_POLLGROUPS"_s, {}};
            for (const ArgCol& c : pollCols(TPollGroupSetup{}))
                poll.params.append({n(c.base), c.type});
            v.push_back(poll);
        }
        return v;
    };
    static const std::vector<ProcDecl> hdb = build(false);
    static const std::vector<ProcDecl> insql = build(true);
    return m_flavour.insql ? insql : hdb;
}

QList<THDBSvr::ProcStatus> THDBSvr::ProcedureStatus() const {
    // The lock is needed even for reading because Connect and ensureProcedures rewrite m_status. A
    // copy is returned.
    StoreLocker lock(const_cast<THDBSvr*>(this)->Lock());
    return m_status;
}

// ---- Arguments ----------------------------------------------------------------

QList<ProcArg> THDBSvr::ValueArgs(const QString& station, const QString& sensor, bool isText,
                                  const QString& value, const QString& timeTag,
                                  const QString& dataType) const {
    // Station and sensor are always upper-cased. The argument order matches the valueSpec
    // declarations.
    QList<ProcArg> a;
    a << ProcArg{ParamName("IN_STATION_ID"), station.toUpper()}
      << ProcArg{ParamName("IN_SENSORNAME"), sensor.toUpper()};
    // An InSQL numeric value gets the time tag as text. Every other case gets a date-time, or a
    // typed NULL when the tag does not parse.
    if (m_flavour.insql && !isText)
        a << ProcArg{ParamName("IN_TIME_TAG"), timeTag};
    else {
        const QDateTime when = TimeTagToDateTime(timeTag);
        a << ProcArg{ParamName("IN_TIME_TAG"),
                     when.isValid() ? QVariant(when) : NullOf(ParamType::DateTime)};
    }
    a << ProcArg{ParamName("IN_SOURCE"), DataTypeLetter(dataType)};
    if (isText) {
        a << ProcArg{ParamName("IN_TEXT_VALUE"), value};
    } else {
        // A value that parses is bound as a double, otherwise as its text. The same value goes to
        // both the original and the edited parameter.
        double d = 0;
        const QVariant v = readFloat(value, d) ? QVariant(d) : QVariant(value);
        a << ProcArg{ParamName("IN_ORIG_VALUE"), v} << ProcArg{ParamName("IN_ED_VALUE"), v};
    }
    return a;
}

bool THDBSvr::GoesArgs(const QString& station, const QString& dataType, const QString& line,
                       const QString& timeTag, QList<ProcArg>& args) const {
    QString f[30];
    char failure = 0, quality = 0, craft = 0;
    // The scan fills f[1]..f[29], with three positions read as single characters instead (failure,
    // quality, craft). f[0] and the slots of those characters stay unused. If the scan fails,
    // false is returned and `args` is left as it was.
    if (!ScanText(line, "%P%P%P%P%P%P%P%P%C%P%P%P%P%P%P%P%C%P%C%P%P%P%P%P%P%P%P%P%p",
                  {&f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &failure, &f[10],
                   &f[11], &f[12], &f[13], &f[14], &f[15], &f[16], &quality, &f[18], &craft,
                   &f[20], &f[21], &f[22], &f[23], &f[24], &f[25], &f[26], &f[27], &f[28],
                   &f[29]}))
        return false;
    const auto text = [](const QString& s) {
        return s.trimmed().isEmpty() ? NullOf(ParamType::Text) : QVariant(s);
    };
    // A zero or blank character becomes a typed NULL instead of a one-letter string.
    const auto chr = [&](char c) {
        return c && c != ' ' ? QVariant(QString(QLatin1Char(c))) : NullOf(ParamType::Text);
    };
    // A blank field, or one that is not a number, is a NULL.
    const auto num = [](const QString& s) {
        bool ok = false;
        const int n = s.trimmed().toInt(&ok);
        return ok ? QVariant(n) : NullOf(ParamType::Integer);
    };
    const QDateTime when = TimeTagToDateTime(timeTag);
    // Each value pairs with kGoesParams by position. For example, the first value, f[7], binds
    // IN_NESDIS_ID, and f[5] binds IN_CHANNEL.
    const QVariant values[] = {
        text(f[7]), when.isValid() ? QVariant(when) : NullOf(ParamType::DateTime),
        DataTypeLetter(dataType.toUpper()), station.toUpper(), chr(failure), num(f[11]),
        num(f[13]), text(f[15]), chr(quality), num(f[5]), chr(craft), text(f[21]), num(f[23]),
        num(f[25]), num(f[27]), num(f[29]),
        // The voltage arrives later, through StoreBatteryVoltage.
        NullOf(ParamType::Float)};
    // `args` is replaced, not appended to, so a reused list does not carry earlier arguments.
    args.clear();
    for (size_t i = 0; i < std::size(kGoesParams); ++i)
        args << ProcArg{ParamName(kGoesParams[i]), values[i]};
    return true;
}

QList<ProcArg> THDBSvr::TimeArgs(Proc proc, const QString& station, qint32 time) const {
    // The seconds count is split into parts and taken as UTC. Parts that form no valid date or
    // time bind a typed NULL.
    const DateTimeParts p = DecodeSecondsTime(time);
    const QDateTime when(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second),
                         Qt::UTC);
    return {ProcArg{ParamName(proc == LastPoll ? "IN_LAST_POLL" : "IN_LAST_UPDATE"),
                    when.isValid() ? QVariant(when) : NullOf(ParamType::DateTime)},
            ProcArg{ParamName("IN_STATION_ID"), station.toUpper()}};
}

QList<ProcArg> THDBSvr::SiteArgs(const TStationSetup& rec) const {
    QList<ProcArg> a;
    for (const ArgCol& c : siteCols(rec))
        a << ProcArg{m_flavour.insql ? u'@' + c.base : c.base, c.value};
    return a;
}

QList<ProcArg> THDBSvr::SensorArgs(const TSensorSetup& rec) const {
    QList<ProcArg> a;
    for (const ArgCol& c : sensorCols(rec, m_flavour.insql))
        a << ProcArg{m_flavour.insql ? u'@' + c.base : c.base, c.value};
    return a;
}

QList<ProcArg> THDBSvr::PollGroupArgs(const TPollGroupSetup& rec) const {
    QList<ProcArg> a;
    for (const ArgCol& c : pollCols(rec))
        a << ProcArg{m_flavour.insql ? u'@' + c.base : c.base, c.value};
    return a;
}

// ---- Connection and procedures ------------------------------------------------

void THDBSvr::ReleaseStatements() {
    for (auto& p : m_procs)
        p->Release();
    m_procsReady = false;
}

bool THDBSvr::ensureProcedures(QString& why) {
    // When the statements are already prepared, this path only checks that the connection is still
    // open.
    if (m_procsReady && ensureOpen())
        return true;
    if (!ensureOpen()) {
        why = u"Not connected to the database"_s;
        return false;
    }
    const QSqlDatabase db = Database();
    const QString product = DatabaseProduct(db);
    // The dialect depends on the database product and on whether the QODBC driver is used. A
    // product with no dialect, reported as SQLite when its name is empty, holds no stored
    // procedures.
    const auto dialect = DialectForProduct(product, db.driverName() == u"QODBC");
    m_status.clear();
    if (!dialect) {
        why = FormatText("the %p database %p holds no stored procedures",
                         {product.isEmpty() ? u"SQLite"_s : product, Alias()});
        return false;
    }
    m_procDialect = *dialect;
    QString first;
    // Every procedure is prepared even after one fails, so m_status lists the outcome of each. The
    // first non-empty error message becomes the reason.
    for (auto& p : m_procs) {
        QString e;
        const bool ok = p->Prepare(db, *dialect, e);
        m_status.append({p->Name(), ok, e});
        if (!ok && first.isEmpty())
            first = e;
    }
    // One failure releases them all, so no half-prepared set is ever marked ready.
    if (!first.isEmpty()) {
        for (auto& p : m_procs)
            p->Release();
        why = first;
        return false;
    }
    m_procsReady = true;
    return true;
}

bool THDBSvr::Connect(const QString& appName, QString& err) {
    StoreLocker lock(Lock());
    // Statements from an earlier connection are released before reconnecting, so they are prepared
    // again against the new one.
    m_status.clear();
    ReleaseStatements();
    if (!TDbServer::Connect(appName, err))
        return false;
    QString why;
    if (ensureProcedures(why))
        return true;
    // The backup log's complaint, if any, follows.
    const QString rest = err;
    // Message 504 carries the reason, then any text that TDbServer::Connect left in err. The
    // database is then disconnected, so a store without its procedures is not left connected.
    err = Message(504, {why});
    if (!rest.isEmpty())
        AppendLine(err, rest);
    TDbServer::Disconnect();
    return false;
}

bool THDBSvr::callProc(Proc proc, const QList<ProcArg>& args, QString& why, int* result,
                       bool* raised) {
    // `raised` is set to true only when the call fails with an SQL error. A failure reported
    // without an SQL error leaves it false.
    if (raised)
        *raised = false;
    if (!ensureProcedures(why))
        return false;
    QSqlError error;
    // The Proc value is used directly as the position in m_procs, so it must equal the procedure's
    // place in Procedures().
    const bool ok = m_procs.at(size_t(proc))->Call(args, why, result, &error);
    if (raised)
        *raised = !ok && error.type() != QSqlError::NoError;
    // Any database error other than a key violation makes markLost handle the connection. A key
    // violation leaves it as it is.
    if (!ok && error.type() != QSqlError::NoError && !IsKeyViolation(error))
        markLost(error);
    return ok;
}

// ---- Values --------------------------------------------------------------------

bool THDBSvr::ReadValue(const QString& station, const QString& sensor, QString& err,
                        QString& log, QString& valueText, bool isText, const QString& timeTag,
                        const QString&) {
    StoreLocker lock(Lock());
    // The sensor's right digits are looked up before the read and set how many decimals the
    // numeric value is formatted with.
    m_rightDigits = GetRightDigits(station, sensor);
    valueText = u"-1"_s;
    QString table;
    GetDataTable(station, sensor, table, isText);
    if (table.isEmpty()) {
        err = Message(622, {station, sensor});
        return false;
    }
    const QDateTime when = TimeTagToDateTime(timeTag);
    QList<QVariantList> rows;
    // A time tag that does not parse skips the query and counts as a failed run.
    const bool ran =
        when.isValid() &&
        select(u"SELECT "_s + (isText ? u"TEXT_VALUE"_s : u"ORIG_VALUE"_s) + u" FROM "_s + table +
                   u" WHERE TIME_TAG = ? AND SENSORNAME = ? AND STATION_ID = ?"_s,
               {timeParam(when), sensor.toUpper(), station.toUpper()}, rows);
    if (ran && !rows.isEmpty()) {
        const QVariant& v = rows.first().at(0);
        valueText = isText ? v.toString() : FormatText("%1.*r", {m_rightDigits, v.toDouble()});
        log = FormatText("Read data value: \"%p.%p\" for \"%p\" is %p",
                         {station, sensor, timeTag, valueText});
        return true;
    }
    // If the query ran but found no row, the method still returns true, with err set and valueText
    // left at "-1". A bad time tag or a failed query returns false.
    err = Message(625, {table, station, sensor, timeTag});
    return ran;
}

bool THDBSvr::timeTagParam(const QString& timeTag, QVariant& out) const {
    const QDateTime when = TimeTagToDateTime(timeTag);
    // `out` is assigned even when the date-time is invalid. The return value tells the caller
    // which case it got.
    out = when;
    return when.isValid();
}

bool THDBSvr::StoreValue(const QString& station, const QString& sensor, QString& err,
                         QString& log, bool isText, const QString& valueIn,
                         const QString& timeTagIn, const QString& dataType) {
    // A paused server, an empty or rejected value: nothing to store, and
    // nothing the caller must keep.
    if (Paused())
        return true;
    // The lock is taken only after the pause check, so a paused store returns without waiting.
    StoreLocker lock(Lock());
    err.clear();
    if (valueIn.isEmpty()) {
        AppendLine(err, u"Null value."_s);
        return true;
    }
    if (sensor.isEmpty()) {
        AppendLine(err, u"Null sensor."_s);
        return true;
    }
    if (station.isEmpty()) {
        AppendLine(err, u"Null station."_s);
        return true;
    }
    // From here on the method works on a local copy of the time tag.
    QString timeTag = timeTagIn;
    if (!ShouldStore(dataType, station, sensor, timeTag)) {
        AppendLine(err, FormatText("Do not store data type %p|%p.%p.", {dataType, station, sensor}));
        return true;
    }
    // An HDB value is sent whether or not its sensor is in the sensor table.
    QString table;
    // The table name is used only for the log and error messages. The procedure call does not use
    // it.
    GetDataTable(station, sensor, table, isText);
    AppendLine(log, FormatText("Data stored to: %p.", {table}));
    QString value = valueIn;
    // YES and NO, in any case, become "1" and "0". For example, "yes" is stored as "1", and any
    // other text passes through unchanged.
    if (isText) {
        if (value.compare(u"NO", Qt::CaseInsensitive) == 0)
            value = u"0"_s;
        else if (value.compare(u"YES", Qt::CaseInsensitive) == 0)
            value = u"1"_s;
    } else {
        AppendLine(log, FormatText("Value to store: %p.", {value}));
        double d = 0;
        // The number is only checked here. ValueArgs parses the text again when binding.
        if (!readFloat(value, d)) {
            // Not a value: refused, not kept for later.
            AppendLine(err, u"Error converting string to float"_s);
            return false;
        }
    }
    QVariant when;
    // A time tag that does not parse returns false with message 611, and the value does not go to
    // the backup log.
    if (!timeTagParam(timeTag, when)) {
        err = Message(611, {station, timeTag});
        return false;
    }
    QString why;
    // One attempt: a failed value goes to the backup log at once.
    if (callProc(isText ? TextDataOnly : DataOnly,
                 ValueArgs(station, sensor, isText, value, timeTag, dataType), why)) {
        log = FormatText("Inserted or updated %p value: \"%p.%p\" for \"%p\" is %p",
                         {dataType, station, sensor, timeTag, value});
        return true;
    }
    // Only a failed procedure call reaches this point, so only such values go to the backup log,
    // together with the message 619 text.
    err = Message(619, {table, station, sensor, timeTag, value, why});
    toBackup(table, station, sensor, dataType, isText, value, timeTag, err, log);
    return false;
}

bool THDBSvr::StoreAlarmFlag(const QString&, const QString&, QString&, QString&, bool,
                             const QString&, const QString&, const QString&) {
    // Always returns true, so callers treat the flag as handled.
    return true; // an HDB store keeps no alarm flags
}

bool THDBSvr::StoreGoesQuality(const QString& station, const QString& dataType, QString& err,
                               QString& log, const QString& line, const QString& timeTag) {
    // Unlike StoreValue, a paused store or an empty station returns false here.
    if (Paused() || station.isEmpty())
        return false;
    QList<ProcArg> args;
    if (!GoesArgs(station, dataType, line, timeTag, args))
        return false;
    // The first argument is the NESDIS id taken from the line. It names the record in both the log
    // and the error text.
    const QString address = args.first().value.toString();
    QVariant when;
    if (!timeTagParam(timeTag, when)) {
        err = Message(613, {address, timeTag});
        return false;
    }
    // Parsing and time checks run before the lock is taken. Only the procedure call is done under
    // it.
    StoreLocker lock(Lock());
    QString why;
    if (callProc(GoesQc, args, why)) {
        log = FormatText("Inserted Quality data: \"%p - %p\" at \"%p\"", {address, station, timeTag});
        return true;
    }
    err = Message(613, {address, timeTag});
    AppendLine(err, why);
    return false;
}

bool THDBSvr::StoreRtuQuality(const QString& station, QString& err, QString&,
                              const QString& line, const QString& timeTag) {
    if (Paused() || station.isEmpty())
        return false;
    // The quality line is scanned into an exchange time, text fields and seven counters. A zero
    // exchange time means there is no usable time stamp, and the record is refused with message
    // 629.
    qint32 exchange = 0;
    QString f2, port, f4, dir, f6, f8, f10, f12, f14, f16, f18;
    qint32 seq = 0, opcode = 0, status = 0, retries = 0, good = 0, bad = 0, crc = 0;
    if (!ScanText(line, "%J%P%P%P%P%P%L%P%I%P%I%P%I%P%I%P%I%P%i",
                  {&exchange, &f2, &port, &f4, &dir, &f6, &seq, &f8, &opcode, &f10, &status, &f12,
                   &retries, &f14, &good, &f16, &bad, &f18, &crc}))
        return false;
    if (exchange == 0) {
        err = Message(629, {station, timeTag});
        return false;
    }
    StoreLocker lock(Lock());
    const QString st = station.toUpper();
    // Only the first letter of the direction is kept, upper-cased. For example, "rx" gives "R".
    const QString rx = dir.left(1).toUpper();
    // The port is trimmed, and kept in the case it came in.
    const QString p = port.trimmed();
    const QVariant pv = p.isEmpty() ? NullOf(ParamType::Text) : QVariant(p);
    const QVariant tp = stampParam(exchange);
    bool inserted = false;
    QString why;
    // The row key is station, time and RX_TX. The update's parameters therefore put the key last,
    // after the eight data columns, matching its WHERE clause.
    if (upsert(u"INSERT INTO QV_RTUQC (STATION_ID,TIME_TAG,RX_TX,PORT,SEQUENCENUM,OPCODE,STATUS,"
               u"RETRIES,GOOD,BAD,CRC) VALUES (?,?,?,?,?,?,?,?,?,?,?)"_s,
               {st, tp, rx, pv, seq, opcode, status, retries, good, bad, crc},
               u"UPDATE QV_RTUQC SET PORT = ?, SEQUENCENUM = ?, OPCODE = ?, STATUS = ?, "
               u"RETRIES = ?, GOOD = ?, BAD = ?, CRC = ? WHERE STATION_ID = ? AND TIME_TAG = ? "
               u"AND RX_TX = ?"_s,
               {pv, seq, opcode, status, retries, good, bad, crc, st, tp, rx}, inserted, &why))
        return true;
    err = Message(629, {station, timeTag});
    return false;
}

bool THDBSvr::UpdateLastUpdate(const QString& station, qint32 time, QString& err, QString& log) {
    // Unlike the quality methods, a paused store or an empty station counts as done here and
    // returns true.
    if (Paused() || station.isEmpty())
        return true;
    StoreLocker lock(Lock());
    QString why;
    // The time is formatted only for the log line. The procedure gets a date-time from TimeArgs.
    const QString timeText = FormatText("%j", {time});
    if (callProc(LastUpdate, TimeArgs(LastUpdate, station, time), why)) {
        log = FormatText("Updated Last Update data: \"%p\" at \"%p\"", {station, timeText});
        return true;
    }
    err = Message(615, {station});
    AppendLine(err, why);
    return false;
}

bool THDBSvr::UpdateLastPoll(const QString& station, qint32 time, QString& err, QString& log) {
    if (Paused() || station.isEmpty())
        return true;
    StoreLocker lock(Lock());
    QString why;
    const QString timeText = FormatText("%j", {time});
    if (callProc(LastPoll, TimeArgs(LastPoll, station, time), why)) {
        log = FormatText("Updated Last Poll data: \"%p\" at \"%p\"", {station, timeText});
        return true;
    }
    // Last-poll failures use message 660, while last-update failures use 615.
    err = Message(660, {station});
    AppendLine(err, why);
    return false;
}

bool THDBSvr::UpdateLastValue(const QString& station, const QString& sensor, bool isText,
                              const QString& value, const QString& timeTag) {
    // These members defer directly to TGenServer's behaviour.
    return TGenServer::UpdateLastValue(station, sensor, isText, value, timeTag);
}

bool THDBSvr::StoreRoute(const QString& station, const QString& timeTag, QString& err,
                         QString& log, const QString& route) {
    return TGenServer::StoreRoute(station, timeTag, err, log, route);
}

bool THDBSvr::StoreLogMessage(const QString& appName, qint32 time, QString& err, QString& log,
                              const QString& message) {
    return TGenServer::StoreLogMessage(appName, time, err, log, message);
}

bool THDBSvr::GetStoreList(bool enabledOnly, QStringList& list) {
    StoreLocker lock(Lock());
    list.clear();
    QList<QVariantList> rows;
    // Stations come ordered by TEMPLATE_FLAG, then by station id. With enabledOnly, only rows
    // whose ENABLED is 'Y' are listed.
    if (!select(enabledOnly ? u"SELECT STATION_ID FROM QV_SITES WHERE ENABLED = 'Y' ORDER BY "
                              u"TEMPLATE_FLAG, STATION_ID"_s
                            : u"SELECT STATION_ID FROM QV_SITES ORDER BY TEMPLATE_FLAG, "
                              u"STATION_ID"_s,
                {}, rows))
        return false;
    for (const auto& r : rows)
        list << r.at(0).toString();
    return true;
}

bool THDBSvr::PurgeOldData(QString& log, QString& err) {
    return TGenServer::PurgeOldData(log, err); // the database's owner purges
}

bool THDBSvr::IsSensorActive(const QString& station, const QString& sensor, QString& err) {
    return TGenServer::IsSensorActive(station, sensor, err);
}

// ---- Setup ---------------------------------------------------------------------

bool THDBSvr::LoadStationSetup(const QString& station, TStationSetup& rec, QString& err) {
    StoreLocker lock(Lock());
    // These columns are not read back: the fields keep what the caller set.
    const TStationSetup before = rec;
    const bool ok = TDbServer::LoadStationSetup(station, rec, err);
    rec.ImeiId = before.ImeiId;
    rec.SmsId = before.SmsId;
    rec.LogFileName = before.LogFileName;
    rec.MbDeviceId = before.MbDeviceId;
    rec.MbConsecRegister = before.MbConsecRegister;
    rec.MbBaseRegister = before.MbBaseRegister;
    rec.MbRegisterType = before.MbRegisterType;
    rec.MbRegisterCount = before.MbRegisterCount;
    rec.MsgParity = before.MsgParity;
    return ok;
}

bool THDBSvr::SaveStationSetup(const TStationSetup& rec, QString& log, QString& err) {
    StoreLocker lock(Lock());
    QString why;
    // A blank station id is refused without calling the database, and the error still uses message
    // 631.
    if (rec.StationId.trimmed().isEmpty())
        why = u"The station has no name."_s;
    else if (callProc(Site, SiteArgs(rec), why)) {
        log = FormatText("Updated Station Setup for %p", {rec.StationId});
        return true;
    }
    err = Message(631, {rec.StationId, why});
    return false;
}

bool THDBSvr::DeleteStationSetup(const QString& station, QString& log, QString& err) {
    StoreLocker lock(Lock());
    const QString st = station.trimmed().toUpper();
    QString why;
    // The station's HDB rows go; QV_SITES and QV_SITESENSORS keep theirs.
    const bool started = beginTx();
    // The deletes run in this order and stop at the first failure. endTx is then told whether all
    // of them succeeded.
    bool ok = started &&
              exec(u"DELETE FROM qv_sitesensorsdecode WHERE station = ?"_s, {st}, &why) &&
              exec(u"DELETE FROM qv_ext_sitesensors WHERE ste_station_id = ?"_s, {st}, &why) &&
              exec(u"DELETE FROM qv_ext_sites WHERE station_id = ?"_s, {st}, &why);
    // When the transaction cannot begin, no delete has run, so the reason is taken from the
    // database's last error.
    if (!started && why.isEmpty())
        why = Database().lastError().text();
    ok = started && endTx(ok);
    if (ok) {
        log = FormatText("Deleted station Setup for %p", {station});
        return true;
    }
    err = Message(641, {station, why});
    return false;
}

bool THDBSvr::LoadSensorSetup(const QString& station, const QString& sensor, QString& err,
                              TSensorSetup& rec) {
    StoreLocker lock(Lock());
    const TSensorSetup before = rec;
    // If the base load fails, the method returns before the two intervals are restored, and rec
    // keeps whatever the base load left in them.
    if (!TDbServer::LoadSensorSetup(station, sensor, err, rec))
        return false;
    // HDB keeps no averaging or no-alarm interval; it names the sensor by
    // its site data type.
    rec.AvgInterval = before.AvgInterval;
    rec.NoAlarmInterval = before.NoAlarmInterval;
    QList<QVariantList> rows;
    QString why;
    if (!select(u"SELECT site_datatype_id FROM QV_SITESENSORS WHERE STE_STATION_ID = ? AND "
                u"SENSORNAME = ?"_s,
                {station.trimmed().toUpper(), sensor.trimmed().toUpper()}, rows, &why)) {
        err = Message(644, {station, sensor, why});
        return false;
    }
    // A missing row or a NULL column leaves SiteDatatypeId empty instead of failing the load.
    rec.SiteDatatypeId = rows.isEmpty() || rows.first().at(0).isNull()
                             ? QString()
                             : rows.first().at(0).toString();
    return true;
}

bool THDBSvr::SaveSensorSetup(const TSensorSetup& rec, QString& log, QString& err) {
    StoreLocker lock(Lock());
    QString why;
    // A sensor without a station or a name is refused without calling the database.
    if (rec.StationId.trimmed().isEmpty() || rec.SensorName.trimmed().isEmpty())
        why = u"The sensor has no station or no name."_s;
    else if (callProc(Sensor, SensorArgs(rec), why)) {
        log = FormatText("Inserted Sensor Setup for \"%p.%p\"", {rec.StationId, rec.SensorName});
        return true;
    }
    // The error joins message 930, the reason and the database alias, with CR LF between them.
    err = Message(930, {rec.StationId, rec.SensorName}) + u"\r\n"_s + why + u"\r\n Database - "_s +
          Alias();
    return false;
}

bool THDBSvr::DeleteSensorSetup(const QString& station, const QString& sensor, QString& log,
                                QString& err) {
    StoreLocker lock(Lock());
    const QString st = station.trimmed().toUpper(), se = sensor.trimmed().toUpper();
    QString why;
    const bool started = beginTx();
    // Both deletes run in one transaction and stop at the first failure. The station's other
    // sensors are untouched.
    bool ok = started &&
              exec(u"DELETE FROM qv_sitesensorsdecode WHERE station = ? AND sensor = ?"_s,
                   {st, se}, &why) &&
              exec(u"DELETE FROM qv_ext_sitesensors WHERE ste_station_id = ? AND sensorname = ?"_s,
                   {st, se}, &why);
    ok = started && endTx(ok);
    if (ok) {
        log = FormatText("Deleted Sensor Setup for \"%p.%p\"", {station, sensor});
        return true;
    }
    err = Message(642, {station, sensor, why});
    return false;
}

// The template release and the version check are TGenServer's own.
bool THDBSvr::ReleaseTemplate(const QString& templ) { return TGenServer::ReleaseTemplate(templ); }

bool THDBSvr::CheckVersion() { return TGenServer::CheckVersion(); }

// The HDB sensor table's later columns (MODBUS registers, reject limits)
// are not the template's to give.
QLatin1String THDBSvr::lastTemplateCopyColumn() const { return QLatin1String("MIKE11_LABEL_2"); }

bool THDBSvr::SaveTemplateStation(const TStationSetup& rec) {
    StoreLocker lock(Lock());
    // Every station whose TEMPLATE_NAME equals this record's station id receives the template's
    // columns. The skipped columns keep each station's own identity, registers and names.
    static const QSet<QString> skip{
        u"STATION_ID"_s,      u"TEMPLATE_NAME"_s,   u"MBCONSEC_REGISTER"_s, u"MBBASE_REGISTER"_s,
        u"MBREGISTER_TYPE"_s, u"MBREGISTER_COUNT"_s, u"MSGPARITY"_s,        u"LAST_POLL"_s,
        u"MBDEVICE_ID"_s,     u"IMEI_ID"_s,         u"SMS_ID"_s,            u"LOG_FILE_NAME"_s};
    QStringList sets;
    QVariantList params;
    for (const ColumnValue& c : StationColumnValues(rec)) {
        if (skip.contains(c.column))
            continue;
        sets << QuoteColumn(c.column) + u" = ?"_s;
        // Date-time columns go through timeParam, and other columns are bound as they are. Column
        // names are quoted through QuoteColumn.
        params << (c.type == ParamType::DateTime ? timeParam(c.value.toDateTime()) : c.value);
    }
    // The template's station id is the last parameter and fills the WHERE clause. The result of
    // exec is returned, and no error text is produced.
    params << rec.StationId.trimmed().toUpper();
    return exec(u"UPDATE QV_SITES SET "_s + sets.join(u',') + u" WHERE TEMPLATE_NAME = ?"_s,
                params);
}

bool THDBSvr::SaveTemplateSensor(const TSensorSetup& rec) {
    StoreLocker lock(Lock());
    // The template's sensor columns go to the sensor of the same name in each station created from
    // the template. Identity, MIKE 11 labels, registers and reject limits stay per station.
    static const QSet<QString> skip{
        u"STE_STATION_ID"_s, u"SENSORNAME"_s,       u"TEMPLATE_NAME"_s,   u"MIKE11_LABEL_1"_s,
        u"MIKE11_LABEL_2"_s, u"NO_ALARM_INTERVAL"_s, u"MBBASE_REGISTER"_s, u"MBREGISTER_TYPE"_s,
        u"MBTAG_TYPE"_s,     u"MBMSW"_s,            u"USE_REJECT_LOW"_s,  u"REJECT_LOW_LIMIT"_s,
        u"USE_REJECT_HIGH"_s, u"REJECT_HIGH_LIMIT"_s};
    QStringList sets;
    QVariantList params;
    for (const ColumnValue& c : SensorColumnValues(rec)) {
        if (skip.contains(c.column))
            continue;
        sets << QuoteColumn(c.column) + u" = ?"_s;
        params << (c.type == ParamType::DateTime ? timeParam(c.value.toDateTime()) : c.value);
    }
    // The template station and the sensor name are the last two parameters, in the order of the
    // WHERE clause.
    params << rec.StationId.trimmed().toUpper() << rec.SensorName.trimmed().toUpper();
    return exec(u"UPDATE QV_SITESENSORS SET "_s + sets.join(u',') +
                    u" WHERE TEMPLATE_NAME = ? AND SENSORNAME = ?"_s,
                params);
}

bool THDBSvr::ClearDecodeTemplate(const QString& station, const QString& sensor, QString& err) {
    StoreLocker lock(Lock());
    QString why;
    // The template name of each decode line of this station and sensor is set to NULL, so the
    // lines stay as the station's own.
    if (exec(u"UPDATE qv_sitesensorsdecode SET template_name = ? WHERE station = ? AND sensor = ?"_s,
             {NullOf(ParamType::Text), station.trimmed().toUpper(), sensor.trimmed().toUpper()},
             &why))
        return true;
    err = Message(648, {why});
    return false;
}

bool THDBSvr::RemoveTemplateDecodeLine(const QString& topic, const QString& templ,
                                       const QString& sensor, int seqNum, QString& err,
                                       QStringList& list) {
    StoreLocker lock(Lock());
    // The template is matched by its bare upper-case name. Topic and sensor are trimmed and
    // upper-cased.
    const QString t = bareTemplate(templ), tp = topic.trimmed().toUpper(),
                  se = sensor.trimmed().toUpper();
    QList<QVariantList> rows;
    QString why;
    // `list` gets every station that uses the template, including those where no line was deleted.
    list.clear();
    if (!select(u"SELECT station_id FROM qv_sites WHERE template_name = ? ORDER BY station_id"_s,
                {t}, rows, &why)) {
        err = Message(648, {why});
        return false;
    }
    // Each station gets its own transaction. A failure returns at once, after the earlier
    // stations' transactions have already ended.
    for (const auto& r : std::as_const(rows)) {
        const QString st = r.at(0).toString();
        list << st;
        // The template's line of each station goes, and the later lines
        // move up only where a line went: a station whose line was its own
        // (another template name) keeps its numbering.
        const bool started = beginTx();
        int deleted = 0;
        bool ok = started &&
                  exec(u"DELETE FROM qv_sitesensorsdecode WHERE topic = ? AND station = ? AND "
                       u"sensor = ? AND template_name = ? AND seqnum = ?"_s,
                       {tp, st, se, t, seqNum}, &why, &deleted);
        if (ok && deleted > 0) {
            const int max = GetMaxDecodeSeqNum(st, se, tp);
            for (int k = seqNum + 1; ok && k <= max; ++k)
                ok = exec(u"UPDATE qv_sitesensorsdecode SET seqnum = ? WHERE topic = ? AND "
                          u"station = ? AND sensor = ? AND seqnum = ?"_s,
                          {k - 1, tp, st, se, k}, &why);
        }
        if (!started && why.isEmpty())
            why = Database().lastError().text();
        // When the transaction never began, it counts as a failure, and the reason is taken from
        // the database's last error.
        if (!(started && endTx(ok))) {
            err = Message(648, {why});
            return false;
        }
    }
    return true;
}

} // namespace qv
