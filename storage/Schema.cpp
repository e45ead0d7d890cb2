/*
 * Builds the CREATE TABLE and CREATE INDEX text of the QV_ schema from static column lists and
 * installs it. SchemaStatements turns each list into one statement through createTable, which asks
 * columnType for the dialect's type and QuoteColumn for the name. InstallSchema runs those
 * statements inside one transaction when the driver grants one, then seeds QV_VER. MissingTables
 * checks a connection against SchemaTables, whose order matches the statements.
 */
#include "storage/Schema.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace qv {

namespace {

// Column kinds: T text (length), C one character, F flag, I integer,
// R floating point, D date-time.
struct Col {
    const char* name;
    char kind;
    // Read only for kind T and only outside SQLite, where it becomes the VARCHAR width; other
    // kinds leave it 0.
    int length = 0;
};

struct Table {
    const char* name;
    std::initializer_list<Col> cols;
    const char* key; // primary key column list, or nullptr
};

// Column order here is the column order of the created table; SchemaStatements gives STATION_ID as
// its primary key.
const std::initializer_list<Col> kSites = {
    {"STATION_ID", 'T', 64}, {"ENABLED", 'F'}, {"UNIT_ID", 'T', 64}, {"SITE_COMMENT", 'T', 1024},
    {"INSTALLATION_DATE", 'D'}, {"AGENCY", 'T', 128}, {"COUNTRY", 'T', 128}, {"STATE", 'T', 128},
    {"CITY", 'T', 128}, {"DISTRICT", 'T', 128}, {"COUNTY", 'T', 128}, {"BASIN", 'T', 128},
    {"LATITUDE", 'R'}, {"LONGITUDE", 'R'}, {"ELEVATION", 'R'}, {"COEFFICIENT1", 'R'},
    {"COEFFICIENT2", 'R'}, {"COEFFICIENT3", 'R'}, {"WEIGHTING_FACTOR", 'R'},
    {"SATELLITE_ID", 'T', 64}, {"PRIMARY_CHANNEL", 'I'}, {"RANDOM_CHANNEL", 'I'},
    {"REPORTING_TIME", 'D'}, {"REPORTING_INTERVAL", 'R'}, {"TZONE_CODE", 'T', 32},
    {"GMT_OFFSET", 'I'}, {"SHEF_ID", 'T', 64}, {"ALTERNATE_CHAR_ID_1", 'T', 64},
    {"ALTERNATE_CHAR_ID_2", 'T', 64}, {"GPSTRING1", 'T', 255}, {"GPSTRING2", 'T', 255},
    {"GPNUMBER1", 'R'}, {"GPNUMBER2", 'R'}, {"SETUP_FILE_NAME", 'T', 255},
    {"LOG_FILE_NAME", 'T', 255}, {"SITE_TYPE", 'I'}, {"STATUS", 'I'}, {"POLL_TYPE", 'I'},
    {"IPADDRESS", 'T', 255}, {"RADIO_PATH_LIST", 'T', 1024}, {"PHONE_NUMBER_LIST", 'T', 1024},
    {"MODEM_INIT_STRING", 'T', 255}, {"MODEM_HANGUP_STRING", 'T', 255}, {"USER_NAME", 'T', 128},
    {"PASSWORD", 'T', 255}, {"COMPORT_LIST", 'T', 1024}, {"ACKDELAY_LIST", 'T', 1024},
    {"RESPONSE_TIMEOUT_LIST", 'T', 1024}, {"LAST_POLL", 'D'}, {"LAST_UPDATE", 'D'},
    {"LOGIN_REQD", 'F'}, {"QUICK_PROTOCOL", 'F'}, {"AUTO_PROTOCOL", 'F'}, {"CONCENTRATOR", 'F'},
    {"HOURS_AHEAD", 'R'}, {"RDI_BASE_TIME", 'D'}, {"RDI_INTERVAL", 'D'}, {"RDI_STAYON", 'D'},
    {"TEMPLATE_NAME", 'T', 64}, {"TEMPLATE_FLAG", 'I'}, {"SITE_LONG_NAME", 'T', 255},
    {"USGS_ID", 'T', 64}, {"RESERVOIR", 'T', 128}, {"SITE_CODE", 'I'}, {"RIVER_MILE", 'R'},
    {"PICTURE_FILE_NAME", 'T', 255}, {"MBDEVICE_ID", 'T', 64}, {"MBCONSEC_REGISTER", 'F'},
    {"MBBASE_REGISTER", 'I'}, {"MBREGISTER_TYPE", 'I'}, {"MBREGISTER_COUNT", 'I'},
    {"MSGPARITY", 'I'}, {"IMEI_ID", 'T', 64}, {"SMS_ID", 'T', 64}};

// Holds OFFSET, which QuoteColumn turns into "offset" in the generated statement; the table is
// keyed by STE_STATION_ID and SENSORNAME.
const std::initializer_list<Col> kSensors = {
    {"STE_STATION_ID", 'T', 64}, {"SENSORNAME", 'T', 64}, {"ENABLED", 'F'},
    {"DATA_TABLE", 'T', 64}, {"TAGNAME", 'T', 255}, {"RAWLIST", 'T', 1024},
    {"RIGHT_DIGIT", 'I'}, {"LEFT_DIGIT", 'I'}, {"IS_TEXT", 'F'}, {"ROUNDOFF_TIME", 'I'},
    {"DATA_STORE_INTERVAL", 'I'}, {"UNITS", 'T', 64}, {"DESCRIPTION", 'T', 1024},
    {"MANUFACTURER", 'T', 128}, {"MODEL_NUMBER", 'T', 128}, {"SHEF_PE_CODE", 'T', 32},
    {"PARAMETER_CODE", 'T', 64}, {"ALT_PARAMETER_CODE_1", 'T', 64},
    {"ALT_PARAMETER_CODE_2", 'T', 64}, {"EQUATION", 'T', 1024}, {"RATING_TABLE", 'T', 255},
    {"OFFSET", 'R'}, {"SHIFT", 'R'}, {"HIGH_HIGH_LIMIT", 'R'}, {"HIGH_LIMIT", 'R'},
    {"LOW_LIMIT", 'R'}, {"LOW_LOW_LIMIT", 'R'}, {"ROC_LIMIT", 'R'}, {"STD_DEV_LIMIT", 'R'},
    {"AVG_LIMIT", 'R'}, {"DEADBAND", 'R'}, {"HIGH_HIGH_ALARM", 'I'}, {"HIGH_ALARM", 'I'},
    {"LOW_ALARM", 'I'}, {"LOW_LOW_ALARM", 'I'}, {"ROC_ALARM", 'I'}, {"NO_CHANGE_ALARM", 'I'},
    {"STD_DEV_ALARM", 'I'}, {"AVG_ALARM", 'I'}, {"TEXT_ALARM", 'I'}, {"ROC_INTERVAL", 'I'},
    {"NO_CHANGE_INTERVAL", 'I'}, {"STD_DEV_INTERVAL", 'I'}, {"AVG_INTERVAL", 'I'},
    {"NO_ALARM_INTERVAL", 'I'}, {"TEXT_LIMIT", 'T', 255}, {"COEFFICIENT1", 'R'},
    {"COEFFICIENT2", 'R'}, {"COEFFICIENT3", 'R'}, {"COEFFICIENT4", 'R'}, {"COEFFICIENT5", 'R'},
    {"GPNUMBER1", 'R'}, {"GPNUMBER2", 'R'}, {"GPSTRING1", 'T', 255}, {"GPSTRING2", 'T', 255},
    {"REFERENCE_1", 'T', 64}, {"REFERENCE_2", 'T', 64}, {"ALERT_ID", 'I'}, {"ALERT_TYPE", 'I'},
    {"DATA_EXCH_NUM", 'T', 64}, {"MIKE11_LABEL_1", 'T', 255}, {"MIKE11_LABEL_2", 'T', 255},
    {"WW_TAGKEY", 'T', 64}, {"MBBASE_REGISTER", 'I'}, {"MBREGISTER_TYPE", 'I'},
    {"MBTAG_TYPE", 'I'}, {"MBMSW", 'I'}, {"USE_REJECT_LOW", 'F'}, {"USE_REJECT_HIGH", 'F'},
    {"REJECT_LOW_LIMIT", 'R'}, {"REJECT_HIGH_LIMIT", 'R'}, {"TEMPLATE_NAME", 'T', 64},
    {"STATUS", 'I'}};

// Keyed by TOPIC, STATION, SENSOR and SEQNUM, so one station sensor can have several numbered
// decode rows per topic.
const std::initializer_list<Col> kDecode = {
    {"TOPIC", 'T', 64}, {"STATION", 'T', 64}, {"SENSOR", 'T', 64}, {"SEQNUM", 'I'},
    {"ENABLED", 'F'}, {"FORMAT", 'T', 1024}, {"RELATIVE_TIME", 'F'}, {"RELATIVE_POS", 'F'},
    {"ADD_BASE", 'F'}, {"BYTE_SIZE", 'I'}, {"BIT_SIZE", 'I'}, {"BOUND1", 'I'}, {"BOUND2", 'I'},
    {"BLOCK_ID", 'T', 64}, {"BYTE_POS", 'I'}, {"BIT_POS", 'I'}, {"NEXT", 'I'}, {"BIT_NEXT", 'I'},
    {"AMOUNT", 'I'}, {"DELTA_TIME", 'I'}, {"OFFSET_TIME", 'I'}, {"ROUNDOFF_TIME", 'I'},
    {"SKIP_BLANK", 'I'}, {"SKIP_COMMA", 'I'}, {"SKIP_LF", 'I'}, {"SKIP_PLUS", 'I'},
    {"IGNORE_CASE", 'F'}, {"TEMPLATE_NAME", 'T', 64}};

// Holds INTERVAL, which is written as "interval" by QuoteColumn.
const std::initializer_list<Col> kPollGroups = {
    {"GROUP_NUM", 'T', 16}, {"ENABLED", 'F'}, {"STATION_LIST", 'T', 4000}, {"BASE_TIME", 'I'},
    {"INTERVAL", 'I'}, {"POLL_TYPE", 'I'}, {"CONTROL", 'T', 1024}, {"CONTROL_ONLY", 'F'},
    {"TIME_SYNC", 'I'}, {"TIME_SYNC_PORT", 'T', 64}, {"TIME_LIMIT", 'D'},
    {"OVERRIDE_ORDER", 'F'}, {"DESCRIPTION", 'T', 1024}, {"CLIENTS", 'T', 1024},
    {"LOG_FILE", 'T', 255}, {"LOG_FILE_PATH", 'T', 255}, {"OWNER", 'T', 128},
    {"RESET_RTABLE", 'F'}};

// Passed as the `more` list of both QV_DATA1 and QV_TXTDATA1, so both data tables end with the
// same eight flag columns.
const std::initializer_list<Col> kFlags = {
    {"HIGH_HIGH_FLAG", 'I'}, {"HIGH_FLAG", 'I'}, {"LOW_LOW_FLAG", 'I'}, {"LOW_FLAG", 'I'},
    {"ROC_FLAG", 'I'},       {"ALARM_FLAG", 'I'}, {"STD_DEV_FLAG", 'I'}, {"AVG_DEV_FLAG", 'I'}};

// For example, {"UNITS", 'T', 64} gives VARCHAR(64) on PostgreSQL and ODBC but TEXT on SQLite, and
// a flag gives VARCHAR(1) or TEXT; INTEGER is the same everywhere.
QString columnType(const Col& c, SqlDialect d) {
    const bool lite = d == SqlDialect::SQLite;
    switch (c.kind) {
    case 'T':
        return lite ? QStringLiteral("TEXT") : QStringLiteral("VARCHAR(%1)").arg(c.length);
    case 'C':
    case 'F':
        return lite ? QStringLiteral("TEXT") : QStringLiteral("VARCHAR(1)");
    case 'I':
        return QStringLiteral("INTEGER");
    case 'R':
        return lite ? QStringLiteral("REAL") : QStringLiteral("DOUBLE PRECISION");
    case 'D':
        // SQLite keeps date-times as "YYYY-MM-DD hh:mm:ss" text, which sorts
        // and compares in time order.
        return lite ? QStringLiteral("TEXT") : QStringLiteral("TIMESTAMP");
    }
    // A kind letter outside the listed ones still yields a usable column, typed TEXT.
    return QStringLiteral("TEXT");
}

// Two column lists let a shared set such as kFlags follow a table's own columns without copying
// it. The key text is pasted as given, not passed through QuoteColumn. On PostgreSQL, QV_VER comes
// out as "CREATE TABLE IF NOT EXISTS QV_VER (VERSION VARCHAR(32), INSTALLED TIMESTAMP)".
QString createTable(const char* name, std::initializer_list<Col> cols,
                    std::initializer_list<Col> more, const char* key, SqlDialect d) {
    QStringList defs;
    for (const auto& c : cols)
        defs << QuoteColumn(QLatin1String(c.name)) + u' ' + columnType(c, d);
    for (const auto& c : more)
        defs << QuoteColumn(QLatin1String(c.name)) + u' ' + columnType(c, d);
    if (key)
        defs << QStringLiteral("PRIMARY KEY (%1)").arg(QLatin1String(key));
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
        .arg(QLatin1String(name), defs.join(QStringLiteral(", ")));
}

} // namespace

// Any driver other than QSQLITE and QPSQL, QODBC included, is treated as Odbc and so gets the
// non-SQLite column types.
SqlDialect DialectOf(const QSqlDatabase& db) {
    const QString drv = db.driverName();
    if (drv == u"QSQLITE")
        return SqlDialect::SQLite;
    if (drv == u"QPSQL")
        return SqlDialect::PostgreSQL;
    return SqlDialect::Odbc;
}

// Matches regardless of case, so "Offset" and "OFFSET" both become "offset" in double quotes;
// every other name comes back unchanged.
QString QuoteColumn(const QString& column) {
    if (column.compare(u"OFFSET", Qt::CaseInsensitive) == 0 ||
        column.compare(u"INTERVAL", Qt::CaseInsensitive) == 0)
        return u'"' + column.toLower() + u'"';
    return column;
}

// Thirteen names in the same order as the CREATE TABLE statements of SchemaStatements.
QStringList SchemaTables() {
    return {QStringLiteral("QV_SITES"),      QStringLiteral("QV_SITESENSORS"),
            QStringLiteral("QV_SITESENSORSDECODE"), QStringLiteral("QV_POLLGROUPS"),
            QStringLiteral("QV_RECORDIDS"),  QStringLiteral("QV_DATA1"),
            QStringLiteral("QV_TXTDATA1"),   QStringLiteral("QV_LASTVALUES"),
            QStringLiteral("QV_GOESQC"),     QStringLiteral("QV_RTUQC"),
            QStringLiteral("QV_LOG"),        QStringLiteral("QV_ROUTE"),
            QStringLiteral("QV_VER")};
}

QStringList SchemaStatements(SqlDialect d) {
    QStringList s;
    s << createTable("QV_SITES", kSites, {}, "STATION_ID", d);
    s << createTable("QV_SITESENSORS", kSensors, {}, "STE_STATION_ID, SENSORNAME", d);
    s << createTable("QV_SITESENSORSDECODE", kDecode, {}, "TOPIC, STATION, SENSOR, SEQNUM", d);
    s << createTable("QV_POLLGROUPS", kPollGroups, {}, "GROUP_NUM", d);
    s << createTable("QV_RECORDIDS",
                     {{"STE_STATION_ID", 'T', 64}, {"RECORD_ID", 'T', 64}, {"SENSORS", 'T', 4000}},
                     {}, "STE_STATION_ID, RECORD_ID", d);
    // SOURCE is part of the key, so the same station, sensor and time tag can hold one row per
    // source.
    s << createTable("QV_DATA1",
                     {{"STATION_ID", 'T', 64}, {"SENSORNAME", 'T', 64}, {"TIME_TAG", 'D'},
                      {"SOURCE", 'C'}, {"ORIG_VALUE", 'R'}, {"ED_VALUE", 'R'}},
                     kFlags, "STATION_ID, SENSORNAME, TIME_TAG, SOURCE", d);
    s << createTable("QV_TXTDATA1",
                     {{"STATION_ID", 'T', 64}, {"SENSORNAME", 'T', 64}, {"TIME_TAG", 'D'},
                      {"SOURCE", 'C'}, {"TEXT_VALUE", 'T', 1024}},
                     kFlags, "STATION_ID, SENSORNAME, TIME_TAG, SOURCE", d);
    s << createTable("QV_LASTVALUES",
                     {{"STATION_ID", 'T', 64}, {"SENSORNAME", 'T', 64}, {"TIME_TAG", 'D'},
                      {"IS_TEXT", 'F'}, {"NUM_VALUE", 'R'}, {"TEXT_VALUE", 'T', 1024}},
                     {}, "STATION_ID, SENSORNAME", d);
    s << createTable("QV_GOESQC",
                     {{"NESDIS_ID", 'T', 32}, {"TIME_TAG", 'D'}, {"SOURCE", 'C'},
                      {"STATION_ID", 'T', 64}, {"FAILURE_CODE", 'C'}, {"SIG_STRENGTH", 'I'},
                      {"FREQ_OFFSET", 'I'}, {"MOD_INDEX", 'T', 8}, {"MOD_QUAL", 'C'},
                      {"CHANNEL", 'I'}, {"SAT_LOC", 'C'}, {"UC_STATUS", 'T', 8},
                      {"MESSAGE_LEN", 'I'}, {"ACTUAL_LEN", 'I'}, {"PARITY", 'I'},
                      {"BUFFER_EMPTY", 'I'}, {"BATTERY_VOLTAGE", 'R'}},
                     {}, "TIME_TAG, NESDIS_ID, SOURCE, FAILURE_CODE", d);
    s << createTable("QV_RTUQC",
                     {{"STATION_ID", 'T', 64}, {"TIME_TAG", 'D'}, {"RX_TX", 'C'},
                      {"PORT", 'T', 64}, {"SEQUENCENUM", 'I'}, {"OPCODE", 'I'}, {"STATUS", 'I'},
                      {"RETRIES", 'I'}, {"GOOD", 'I'}, {"BAD", 'I'}, {"CRC", 'I'},
                      {"BATTERY_VOLTAGE", 'R'}},
                     {}, "STATION_ID, TIME_TAG, RX_TX", d);
    s << createTable("QV_LOG",
                     {{"TIME_TAG", 'D'}, {"SOURCE", 'T', 128}, {"DESCRIPTION", 'T', 4000}}, {},
                     "SOURCE, TIME_TAG", d);
    // QV_ROUTE and QV_VER get no primary key, so repeated rows are accepted; routes are reached
    // through the QV_ROUTE_STATION index instead.
    s << createTable("QV_ROUTE",
                     {{"STATION_ID", 'T', 64}, {"TIME_TAG", 'D'}, {"ROUTE", 'T', 1024}}, {},
                     nullptr, d);
    s << createTable("QV_VER", {{"VERSION", 'T', 32}, {"INSTALLED", 'D'}}, {}, nullptr, d);
    // The purge deletes by age; look-ups go by data table and template.
    const char* indexes[][3] = {
        {"QV_DATA1_TIME", "QV_DATA1", "TIME_TAG"},
        {"QV_TXTDATA1_TIME", "QV_TXTDATA1", "TIME_TAG"},
        {"QV_GOESQC_TIME", "QV_GOESQC", "TIME_TAG"},
        {"QV_GOESQC_STATION", "QV_GOESQC", "STATION_ID, TIME_TAG"},
        {"QV_RTUQC_TIME", "QV_RTUQC", "TIME_TAG"},
        {"QV_LOG_TIME", "QV_LOG", "TIME_TAG"},
        {"QV_ROUTE_STATION", "QV_ROUTE", "STATION_ID, TIME_TAG"},
        {"QV_SITES_TEMPLATE", "QV_SITES", "TEMPLATE_NAME"},
        {"QV_SITESENSORS_TEMPLATE", "QV_SITESENSORS", "TEMPLATE_NAME"},
        {"QV_SITESENSORS_TABLE", "QV_SITESENSORS", "DATA_TABLE"},
        {"QV_SITESENSORSDECODE_SENSOR", "QV_SITESENSORSDECODE", "STATION, SENSOR"},
    };
    // The indexes come after every table because each names a table created above; IF NOT EXISTS
    // keeps a second install from failing on them.
    for (const auto& ix : indexes)
        s << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                 .arg(QLatin1String(ix[0]), QLatin1String(ix[1]), QLatin1String(ix[2]));
    return s;
}

// Names are compared regardless of case because engines report them differently; unquoted names
// fold to lower case on PostgreSQL, so QV_SITES comes back as qv_sites.
QStringList MissingTables(const QSqlDatabase& db) {
    const QStringList have = db.tables();
    QStringList missing;
    for (const QString& t : SchemaTables()) {
        bool found = false;
        for (const QString& h : have)
            found = found || h.compare(t, Qt::CaseInsensitive) == 0;
        if (!found)
            missing << t;
    }
    return missing;
}

Status InstallSchema(QSqlDatabase& db) {
    if (!db.isOpen())
        return Error{QStringLiteral("The database is not open.")};
    // When the driver refuses a transaction, the statements run one by one and every rollback
    // below is skipped, so a failure part way leaves the tables already created.
    const bool tx = db.transaction();
    QSqlQuery q(db);
    for (const QString& sql : SchemaStatements(DialectOf(db))) {
        if (!q.exec(sql)) {
            const QString why = q.lastError().text();
            // Releases the failed query's resources before the rollback, as is done after the
            // count below.
            q.finish();
            if (tx)
                db.rollback();
            // The failing statement follows the driver's message on a second line, so the column
            // or type the engine rejected can be seen.
            return Error{QStringLiteral("Unable to create the data store tables: %1\n%2")
                             .arg(why, sql)};
        }
    }
    // Counting rows makes the version row a first-install step: a rerun finds one row and writes
    // nothing, so QV_VER never gets a duplicate.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM QV_VER")) || !q.next()) {
        const QString why = q.lastError().text();
        if (tx)
            db.rollback();
        return Error{QStringLiteral("Unable to read QV_VER: %1").arg(why)};
    }
    const bool empty = q.value(0).toLongLong() == 0;
    q.finish();
    if (empty) {
        // Only VERSION is bound, so INSTALLED is left without a value.
        q.prepare(QStringLiteral("INSERT INTO QV_VER (VERSION) VALUES (?)"));
        q.addBindValue(QStringLiteral("1.0"));
        if (!q.exec()) {
            const QString why = q.lastError().text();
            if (tx)
                db.rollback();
            return Error{QStringLiteral("Unable to write QV_VER: %1").arg(why)};
        }
    }
    q.finish();
    // Without a transaction there is nothing to commit and success is returned. With one, a failed
    // commit is reported, because none of the tables may be stored then.
    if (tx && !db.commit())
        return Error{QStringLiteral("Unable to create the data store tables: %1")
                         .arg(db.lastError().text())};
    return {};
}

} // namespace qv
