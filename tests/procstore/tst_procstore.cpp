// The HDB and InSQL stores against real procedures: one suite per store,
// run on the fixture natively and through unixODBC (PostgreSQL's ODBC
// driver). Every operation that calls a procedure is checked by the row its
// call leaves in qv_proc_calls: the procedure, and each argument by name
// with its value or NULL.

#include "ProcFixture.h"
#include "../storage/FakeSetup.h"

#include "storage/LogServer.h"
#include "storage/StoreFactory.h"
#include "storage/procs/HDBSvr.h"
#include "storage/procs/InSQLSvr.h"
#include "util/DateTime.h"
#include "util/Messages.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// Drives the HDB and InSQL data stores against stored procedures installed in a PostgreSQL
// fixture. One TestProcStore suite runs per store kind and connection path, natively and through
// ODBC, plus a small suite on the store factory. Before every test the fixture tables are emptied
// and a fresh store is connected, so each test starts from empty tables and an empty fake setup.
// Results are read over a separate check connection: the qv_proc_calls rows the procedures write,
// and the tables their bodies change, while qv_proc_control steers how the procedures answer for a
// station. main writes one ODBC configuration for both databases before any suite runs, then ORs
// every suite's exit status into the process result.
enum class Kind { Hdb, InSql };

// Name shown in the run log, also used to install the kind's fixture and to pick the kind's
// entries from the procedure docs.
QString kindName(Kind k) { return k == Kind::Hdb ? u"HDB"_s : u"InSQL"_s; }

// The database of a kind, one per test process.
QString dbName(Kind k) {
    // Adding the process id keeps concurrent test runs from sharing a database; for example, HDB
    // in process 4242 gives qv_hdb_4242.
    return u"qv_%1_%2"_s.arg(k == Kind::Hdb ? u"hdb"_s : u"insql"_s)
        .arg(QCoreApplication::applicationPid());
}

// One row of qv_proc_calls, with the arguments keyed by parameter name, so a SQL NULL argument
// reads back as a JSON null.
struct Call {
    QString name;
    QString station;
    int code = 0;
    QJsonObject args;
};

// The time tag every value is sent with, in month/day/year text; kTagIso is the same instant in
// the ISO form the procedures mostly receive.
const QString kTag = u"01/02/2026 03:04:05"_s;
const QString kTagIso = u"2026-01-02T03:04:05"_s;

} // namespace

// One suite for one store kind and one connection path; main runs four instances, each with its
// own temporary log directory and fake setup.
class TestProcStore : public QObject {
    Q_OBJECT
public:
    TestProcStore(Kind kind, bool odbc) : m_kind(kind), m_odbc(odbc) {}

private:
    Kind m_kind;
    bool m_odbc;
    // Holds the store's log files under log/, removed with the suite object.
    QTemporaryDir m_dir;
    // Fake program setup the store is built with; tests change its sensors to decide which values
    // the store accepts.
    FakeSetup m_setup;
    // Store under test, replaced by init before each test and dropped by cleanup after it.
    std::unique_ptr<THDBSvr> m_srv;
    // Name of the direct PostgreSQL connection all checks run over, kept apart from the store's
    // own connection.
    QString m_check = u"qv-proc-check"_s;

    // Through ODBC the store is given the database name in capitals as its data source; natively,
    // the PostgreSQL alias of the same database.
    QString alias() const { return m_odbc ? dbName(m_kind).toUpper() : pgAlias(dbName(m_kind)); }
    // InSQL's procedure parameters carry an @ before their names and HDB's none; p builds the
    // expected argument keys, e.g. p("IN_RAW") is @IN_RAW for InSQL.
    QString prefix() const { return m_kind == Kind::InSql ? u"@"_s : QString(); }
    QString p(const char* base) const { return prefix() + QLatin1String(base); }

    // Group settings pointing the store at this suite's database, with store type 8 for HDB and 9
    // for InSQL, as the factory suite also checks, and "*" for both sensor lists.
    TDataStoreGroupSetup group() const {
        TDataStoreGroupSetup g;
        g.Name = u"8"_s;
        g.Number = 8;
        g.Enabled = true;
        g.StoreType = m_kind == Kind::Hdb ? 8 : 9;
        g.Database = alias();
        g.UserName = pgUser();
        g.TimetagSensors = u"*"_s;
        g.RealtimeSensors = u"*"_s;
        g.LogPath = m_dir.path() + u"/log/"_s;
        g.LogFileName = u"yyyymmdd.log"_s;
        return g;
    }
    // TInSQLSvr is handed back as a THDBSvr, so every test drives both kinds through one
    // interface.
    std::unique_ptr<THDBSvr> make(const TDataStoreGroupSetup& g) {
        if (m_kind == Kind::Hdb)
            return std::make_unique<THDBSvr>(g, &m_setup);
        return std::make_unique<TInSQLSvr>(g, &m_setup);
    }
    // Builds, initializes and connects a store; with errOut the caller reads the error itself,
    // otherwise a failed connect is only logged and the caller must check IsConnected.
    std::unique_ptr<THDBSvr> connect(QString* errOut = nullptr) {
        auto s = make(group());
        s->SetRetryDelay(3000); // a retry would show as a slow answer
        s->Initialize();
        QString err;
        const bool ok = s->Connect(u"qvtest"_s, err);
        if (errOut)
            *errOut = err;
        else if (!ok)
            qWarning() << err;
        return s;
    }
    // false fetches the connection opened in initTestCase without opening it again.
    QSqlDatabase check() const { return QSqlDatabase::database(m_check, false); }
    // Runs one statement on the check connection; a failure is logged with its SQL and returns
    // false, so callers wrap it in QVERIFY.
    bool sql(const QString& s) {
        QSqlQuery q(check());
        if (!q.exec(s)) {
            qWarning() << q.lastError().text() << s;
            return false;
        }
        return true;
    }
    // First column of the first row, or -1 when the query fails or has no row, so a broken query
    // can never match an expected count of 0.
    int count(const QString& s) {
        QSqlQuery q(check());
        if (!q.exec(s) || !q.next())
            return -1;
        return q.value(0).toInt();
    }
    // Recorded calls in insertion order; args is read as text and parsed, and a row whose args are
    // not a JSON object gives an empty object.
    QList<Call> calls() {
        QList<Call> out;
        QSqlQuery q(check());
        q.exec(u"SELECT name, station, code, args::text FROM qv_proc_calls ORDER BY id"_s);
        while (q.next())
            out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt(),
                        QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object()});
        return out;
    }
    // Clears every control row first, so at most one action is in force, and an empty action only
    // clears; the QVERIFY returns from this helper alone, not from the calling test.
    void setControl(const QString& station, const QString& action) {
        sql(u"DELETE FROM qv_proc_control"_s);
        if (!action.isEmpty())
            QVERIFY(sql(u"INSERT INTO qv_proc_control VALUES ('%1', '%2')"_s.arg(station, action)));
    }
    // -1 when the store has no backup log; callers compare two readings, so with no log both are
    // -1 and the difference is 0.
    qint64 backupLines() const {
        return m_srv->BackupLog() ? m_srv->BackupLog()->LinesWritten() : -1;
    }
    // A numeric and a text sensor of ST1 in QV_SITESENSORS (InSQL checks it).
    void addSensors() {
        // STAGE is numeric and NOTE text; each is saved to the store's tables and its text flag is
        // mirrored in the fake setup, so both sides agree on its kind.
        for (const auto& [name, isText] : {std::pair{u"STAGE"_s, false}, {u"NOTE"_s, true}}) {
            TSensorSetup s = DefaultSensor(u"ST1"_s, name);
            s.Enabled = true;
            s.IsText = isText;
            QString log, err;
            QVERIFY2(m_srv->SaveSensorSetup(s, log, err), qPrintable(err));
            m_setup.sensor(u"ST1"_s, name).IsText = isText;
        }
    }
    // Checks that the last call is `proc` with `expected` among its arguments
    // (a null expected value: the argument is NULL), and that it names
    // exactly the documented parameters.
    void expectCall(const QString& what, const QString& proc, const QJsonObject& expected,
                    int before) {
        // before is the count taken just ahead of the operation, so exactly one new row must have
        // appeared.
        const QList<Call> c = calls();
        QVERIFY2(c.size() == before + 1,
                 qPrintable(u"%1: %2 calls, expected %3"_s.arg(what).arg(c.size()).arg(before + 1)));
        const Call& last = c.last();
        QVERIFY2(last.name == proc, qPrintable(what + u": called "_s + last.name));
        // Only the expected keys are checked here; callsLeaveTheirRow compares the full set of
        // names against the procedure docs.
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            QVERIFY2(last.args.contains(it.key()),
                     qPrintable(what + u": no argument "_s + it.key()));
            const QJsonValue got = last.args.value(it.key());
            // QJsonValue equality tells a number from its text and null from an empty string. Each
            // side is wrapped in a one-element array for printing, since QJsonDocument serializes
            // only arrays and objects.
            QVERIFY2(got == it.value(),
                     qPrintable(u"%1: %2 is %3, expected %4"_s.arg(
                         what, it.key(),
                         QString::fromUtf8(QJsonDocument(QJsonArray{got}).toJson(QJsonDocument::Compact)),
                         QString::fromUtf8(QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact)))));
        }
    }

private slots:
    // Installs the kind's procedures into the kind's database and opens the check connection on
    // it; an empty string from installProcFixture means success, any other text is the reason
    // shown.
    void initTestCase() {
        QV_REQUIRE_PG();
        QVERIFY(m_dir.isValid());
        const QString why = installProcFixture(dbName(m_kind), kindName(m_kind));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // The check connection is always native, even in the ODBC run, and is opened with an empty
        // password.
        auto db = OpenDatabase(m_check, pgAlias(dbName(m_kind)), pgUser(), QString());
        QVERIFY2(db.ok(), qPrintable(db.error()));
    }
    void cleanupTestCase() { CloseDatabase(m_check); }
    // Every fixture table and the fake setup's sensors are emptied, then a fresh store connects,
    // so no test sees rows left by another.
    void init() {
        for (const char* t : {"qv_proc_calls", "qv_proc_control", "qv_sites", "qv_sitesensors",
                              "qv_sitesensorsdecode", "qv_ext_sites", "qv_ext_sitesensors",
                              "qv_data1", "qv_txtdata1", "qv_goesqc", "qv_pollgroups"})
            QVERIFY(sql(u"DELETE FROM "_s + QLatin1String(t)));
        m_setup.sensors.clear();
        m_srv = connect();
        QVERIFY(m_srv->IsConnected());
    }
    void cleanup() { m_srv.reset(); }

    // Connect reports one status per procedure, InSQL one more than HDB, with the numeric value
    // procedure first; the dialect follows the connection path, ODBC call syntax or PostgreSQL
    // syntax.
    void connectPreparesEveryProcedure() {
        const auto status = m_srv->ProcedureStatus();
        QCOMPARE(status.size(), m_kind == Kind::Hdb ? 7 : 8);
        for (const auto& s : status)
            QVERIFY2(s.ok, qPrintable(s.name + u": "_s + s.message));
        QCOMPARE(status.first().name, u"QV_INSERT_OR_UPDATE_DATA_ONLY"_s);
        QCOMPARE(m_srv->Dialect(), m_odbc ? ProcDialect::OdbcCall : ProcDialect::PostgreSQL);
    }

    // Each operation that calls a procedure leaves one row with its
    // arguments by name.
    void callsLeaveTheirRow() {
        const bool insql = m_kind == Kind::InSql;
        addSensors();
        TStationSetup st = DefaultStation(u"st1"_s);
        st.UnitId.clear(); // an empty text is a NULL
        st.SiteComment = u"bridge"_s;
        // 5400 / 3600 = 1.5, the IN_REPORTING_INTERVAL expected below.
        st.ReportingInterval = 5400; // hours
        st.PrimaryChannel = 95;
        // Only the part after STATION: reaches IN_TEMPLATE_NAME, here TPL.
        st.TemplateName = u"STATION:TPL"_s;
        st.InstallationDate = 0; // unset: NULL
        // Encodes the kTag instant, so IN_LAST_POLL must read 2026-01-02T03:04:05.
        st.LastPoll = EncodeSecondsTime(2026, 1, 2, 3, 4, 5);
        TSensorSetup se = DefaultSensor(u"st1"_s, u"flow"_s);
        se.Description.clear();
        se.RawList = u"1,2"_s;
        se.RightDigit = 3;
        se.Offset = 1.5f;
        TPollGroupSetup pg = DefaultPollGroup(u"12"_s, u"QV"_s);
        pg.GroupNum = 12;
        pg.Description.clear();
        // 90 seconds, expected below as the time 00:01:30 on the 1899-12-30 base date.
        pg.TimeLimit = 90;
        pg.StationList = u"ST1"_s;
        pg.PollType = 2;
        // Fields are separated by double commas. The expected arguments take channel 195 from the
        // third field, the NESDIS id from the fourth, failure code G, a blank signal strength as
        // NULL, offset -2 and message length 300, and the text xx, where a number is wanted, as
        // NULL.
        const QString goes = u"a,,b,,195,,CE1234AB,,G,,,,-2,,N,,N,,E,,AB,,300,,xx,,0,,0"_s;
        // The source letter comes from the store itself, so the case holds whatever letter
        // GOESTIMED maps to.
        const QString letter = TGenServer::DataTypeLetter(u"GOESTIMED"_s);

        // One operation, the procedure it must call and the arguments it must pass; insqlOnly
        // cases are skipped for HDB.
        struct Case {
            const char* what;
            std::function<bool(QString&)> op;
            QString proc;
            QJsonObject args;
            bool insqlOnly = false;
        };
        QString log;
        const QList<Case> cases = {
            {"numeric value",
             [&](QString& e) {
                 // Station and sensor go in lowercase; the expected arguments show them in
                 // capitals.
                 return m_srv->StoreValue(u"st1"_s, u"stage"_s, e, log, false, u"12.5"_s, kTag,
                                          u"GOESTIMED"_s);
             },
             u"QV_INSERT_OR_UPDATE_DATA_ONLY"_s,
             {{p("IN_STATION_ID"), u"ST1"_s},
              {p("IN_SENSORNAME"), u"STAGE"_s},
              // InSQL's numeric procedure converts the time-tag text itself.
              {p("IN_TIME_TAG"), insql ? kTag : kTagIso},
              {p("IN_SOURCE"), letter},
              {p("IN_ORIG_VALUE"), 12.5},
              {p("IN_ED_VALUE"), 12.5}}},
            {"text value",
             [&](QString& e) {
                 // With isText set, HDB passes the text yes as 1 and InSQL passes it unchanged.
                 return m_srv->StoreValue(u"st1"_s, u"note"_s, e, log, true, u"yes"_s, kTag,
                                          u"GOESTIMED"_s);
             },
             u"QV_INS_OR_UPD_TXTDATA_ONLY"_s,
             {{p("IN_STATION_ID"), u"ST1"_s},
              {p("IN_SENSORNAME"), u"NOTE"_s},
              {p("IN_TIME_TAG"), kTagIso},
              {p("IN_TEXT_VALUE"), insql ? u"yes"_s : u"1"_s}}},
            {"goes quality",
             [&](QString& e) {
                 return m_srv->StoreGoesQuality(u"st1"_s, u"goestimed"_s, e, log, goes, kTag);
             },
             u"QV_INSERT_OR_UPDATE_GOESQC"_s,
             {{p("IN_NESDIS_ID"), u"CE1234AB"_s},
              {p("IN_TIME_TAG"), kTagIso},
              {p("IN_STATION_ID"), u"ST1"_s},
              {p("IN_FAILURE_CODE"), u"G"_s},
              {p("IN_SIG_STRENGTH"), QJsonValue::Null}, // blank
              {p("IN_FREQ_OFFSET"), -2},
              {p("IN_CHANNEL"), 195},
              {p("IN_MESSAGE_LEN"), 300},
              {p("IN_ACTUAL_LEN"), QJsonValue::Null}, // not a number
              {p("IN_BATTERY_VOLTAGE"), QJsonValue::Null}}},
            {"last update",
             [&](QString& e) {
                 // The encoded seconds must arrive as the ISO text 2026-05-06T07:08:09.
                 return m_srv->UpdateLastUpdate(u"st1"_s, EncodeSecondsTime(2026, 5, 6, 7, 8, 9),
                                                e, log);
             },
             u"QV_UPDATE_LAST_UPDATE"_s,
             {{p("IN_LAST_UPDATE"), u"2026-05-06T07:08:09"_s}, {p("IN_STATION_ID"), u"ST1"_s}}},
            {"last poll",
             [&](QString& e) {
                 return m_srv->UpdateLastPoll(u"st1"_s, EncodeSecondsTime(2026, 5, 6, 7, 8, 10),
                                              e, log);
             },
             u"QV_UPDATE_LAST_POLL"_s,
             {{p("IN_LAST_POLL"), u"2026-05-06T07:08:10"_s}, {p("IN_STATION_ID"), u"ST1"_s}}},
            {"station",
             [&](QString& e) { return m_srv->SaveStationSetup(st, log, e); },
             u"QV_INSERT_OR_UPDATE_SITE"_s,
             {{p("IN_STATION_ID"), u"ST1"_s},
              {p("IN_UNIT_ID"), QJsonValue::Null},
              {p("IN_SITE_COMMENT"), u"bridge"_s},
              {p("IN_INSTALLATION_DATE"), QJsonValue::Null},
              {p("IN_PRIMARY_CHANNEL"), 95},
              {p("IN_REPORTING_INTERVAL"), 1.5},
              {p("IN_LAST_POLL"), kTagIso.left(11) + u"03:04:05"_s},
              {p("IN_TEMPLATE_NAME"), u"TPL"_s},
              {p("IN_ENABLED"), st.Enabled ? u"Y"_s : u"N"_s}}},
            {"sensor",
             [&](QString& e) { return m_srv->SaveSensorSetup(se, log, e); },
             u"QV_INSERT_OR_UPDATE_SENSOR"_s,
             {{p("IN_STE_STATION_ID"), u"ST1"_s},
              {p("IN_SENSORNAME"), u"FLOW"_s},
              {p("IN_DESCRIPTION"), QJsonValue::Null},
              {p("IN_RAW"), u"1,2"_s},
              {p("IN_RIGHT_DIGIT"), 3},
              {p("IN_OFFSET"), 1.5}}},
            {"poll group",
             [&](QString& e) { return m_srv->SavePollGroupSetup(pg, log, e); },
             u"QV_INSERT_OR_UPDATE_POLLGROUPS"_s,
             {{p("IN_GROUP_NUM"), u"12"_s},
              {p("IN_DESCRIPTION"), QJsonValue::Null},
              {p("IN_TIME_LIMIT"), u"1899-12-30T00:01:30"_s},
              {p("IN_POLL_TYPE"), 2},
              {p("IN_STATION_LIST"), u"ST1"_s}},
             true},
        };
        // expectCall's QVERIFYs return only from expectCall, so currentTestFailed is what ends the
        // loop at the first failing case.
        for (const Case& c : cases) {
            if (c.insqlOnly && !insql)
                continue;
            const int before = int(calls().size());
            QString err;
            QVERIFY2(c.op(err), qPrintable(QLatin1String(c.what) + u": "_s + err));
            expectCall(QLatin1String(c.what), c.proc, c.args, before);
            if (QTest::currentTestFailed())
                return;
        }
        // The setup procedures name exactly their documented parameters.
        QString why;
        // Every recorded call whose procedure appears in the kind's docs must name exactly the
        // documented parameters; both lists are sorted, so order does not matter.
        const auto docs = docsOf(readProcedureDocs(why), kindName(m_kind));
        for (const Call& c : calls())
            for (const DocProc& d : docs)
                if (d.name == c.name) {
                    QStringList names;
                    for (const auto& a : d.params)
                        names << a.name;
                    QStringList got = c.args.keys();
                    std::sort(names.begin(), names.end());
                    std::sort(got.begin(), got.end());
                    QCOMPARE(got, names);
                }
        // InSQL's sensor list stops at the second MIKE 11 label.
        const Call sensorCall = calls().at(calls().size() - (insql ? 2 : 1));
        QCOMPARE(sensorCall.args.contains(p("IN_STATUS")), !insql);
        QCOMPARE(sensorCall.args.contains(p("IN_NO_ALARM_INTERVAL")), !insql);
        QVERIFY(sensorCall.args.contains(p("IN_MIKE11_LABEL_2")));
        // The bodies reached the tables.
        QCOMPARE(count(u"SELECT COUNT(*) FROM qv_data1 WHERE ed_value = 12.5 AND time_tag = "
                       u"'2026-01-02 03:04:05'"_s),
                 1);
        QCOMPARE(count(u"SELECT COUNT(*) FROM qv_sites WHERE station_id = 'ST1' AND site_comment = "
                       u"'bridge' AND unit_id IS NULL"_s),
                 1);
        QCOMPARE(count(u"SELECT COUNT(*) FROM qv_goesqc WHERE sig_strength IS NULL"_s), 1);
    }

    // Values that are not stored: the answer, Err, the backup log and
    // whether a procedure was called.
    void valueOutcomes_data() {
        // Each expectation packs four fields split on |: the answer, text Err must contain (empty
        // means no error; backup means Err is not checked), new backup log lines and calls
        // recorded.
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("sensor");
        QTest::addColumn<bool>("isText");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("timeTag");
        QTest::addColumn<QString>("control"); // qv_proc_control action for ST1
        QTest::addColumn<int>("setup");       // 1 paused, 2 sensor not stored, 3 sensor disabled
        QTest::addColumn<QString>("hdb");     // expected: answer|err contains|backup lines|calls
        QTest::addColumn<QString>("insql");
        const QString b = u"01/02/2026 03:04:05"_s;
        QTest::newRow("stored") << u"ST1"_s << u"STAGE"_s << false << u"1"_s << b << QString() << 0
                                << u"true||0|1"_s << u"true||0|1"_s;
        QTest::newRow("paused") << u"ST1"_s << u"STAGE"_s << false << u"1"_s << b << QString() << 1
                                << u"true||0|0"_s << u"true||0|0"_s;
        // An empty value makes no call: HDB answers true with Null value. in Err, and InSQL
        // answers true with no error.
        QTest::newRow("empty value") << u"ST1"_s << u"STAGE"_s << false << QString() << b
                                     << QString() << 0 << u"true|Null value.|0|0"_s
                                     << u"true||0|0"_s;
        // Setup 4 disables the sensor in the fake setup only, so the store's own rules refuse it
        // before any call.
        QTest::newRow("rejected") << u"ST1"_s << u"STAGE"_s << false << u"1"_s << b << QString()
                                  << 4 << u"true|Do not store|0|0"_s << u"true||0|0"_s;
        // Under InSQL the unconvertible value is backed up as one line and its error text is not
        // checked.
        QTest::newRow("not a number") << u"ST1"_s << u"STAGE"_s << false << u"abc"_s << b
                                      << QString() << 0
                                      << u"false|Error converting string to float|0|0"_s
                                      << u"false|backup|1|0"_s;
        // Month 13 and day 45 make the time tag invalid; both kinds refuse it with Error 611
        // before any call.
        QTest::newRow("bad time tag") << u"ST1"_s << u"STAGE"_s << false << u"1"_s
                                      << u"13/45/2026 03:04:05"_s << QString() << 0
                                      << u"false|Error 611|0|0"_s << u"false|Error 611|0|0"_s;
        // OTHER exists only in the fake setup: HDB still calls the procedure, while InSQL, which
        // checks QV_SITESENSORS, refuses it without a call.
        QTest::newRow("sensor not stored") << u"ST1"_s << u"OTHER"_s << false << u"1"_s << b
                                           << QString() << 2 << u"true||0|1"_s
                                           << u"false||0|0"_s;
        QTest::newRow("sensor disabled") << u"ST1"_s << u"STAGE"_s << false << u"1"_s << b
                                         << QString() << 3 << u"true||0|1"_s << u"false||0|0"_s;
        // Control 7 for ST1: HDB accepts the answer, while InSQL fails with the time tag, value
        // and 7 in Err, backs up one line and still records the call.
        QTest::newRow("code 7") << u"ST1"_s << u"STAGE"_s << false << u"12.5"_s << b << u"7"_s
                                << 0 << u"true||0|1"_s
                                << u"false|for 01/02/2026 03:04:05 is 12.5\r\n7|1|1"_s;
        // raise makes the call fail with no call row recorded; HDB reports Error 619, InSQL's Err
        // ends with 99999, and both back the value up.
        QTest::newRow("raise") << u"ST1"_s << u"STAGE"_s << false << u"12.5"_s << b << u"raise"_s
                               << 0 << u"false|Error 619: Unable to insert/update QV_DATA1|1|0"_s
                               << u"false|for 01/02/2026 03:04:05 is 12.5\r\n99999|1|0"_s;
        QTest::newRow("text raise") << u"ST1"_s << u"NOTE"_s << true << u"x"_s << b << u"raise"_s
                                    << 0 << u"false|QV_INS_OR_UPD_TXTDATA_ONLY refused|1|0"_s
                                    << u"false|QV_INS_OR_UPD_TXTDATA_ONLY refused|1|0"_s;
    }
    void valueOutcomes() {
        QFETCH(QString, station);
        QFETCH(QString, sensor);
        QFETCH(bool, isText);
        QFETCH(QString, value);
        QFETCH(QString, timeTag);
        QFETCH(QString, control);
        QFETCH(int, setup);
        QFETCH(QString, hdb);
        QFETCH(QString, insql);
        // Setup 2 puts the sensor into the fake setup only, leaving the store's tables without it.
        if (setup != 2)
            addSensors();
        else
            m_setup.sensor(station, sensor); // in the setup, not in the store
        // Setup 3 disables every sensor in the store's table while the fake setup keeps them
        // enabled.
        if (setup == 3)
            QVERIFY(sql(u"UPDATE qv_sitesensors SET enabled = 'N'"_s));
        if (setup == 4)
            m_setup.sensor(station, sensor).Enabled = false; // the selection rules say no
        if (setup == 1)
            m_srv->SetPaused(true);
        setControl(u"ST1"_s, control);
        // addSensors' saves leave call rows, so they are removed and the calls field counts only
        // this StoreValue.
        QVERIFY(sql(u"DELETE FROM qv_proc_calls"_s));
        const QStringList want = (m_kind == Kind::Hdb ? hdb : insql).split(u'|');
        const qint64 lines = backupLines();
        QString err, log;
        QElapsedTimer t;
        t.start();
        const bool ok = m_srv->StoreValue(station, sensor, err, log, isText, value, timeTag,
                                          u"GOESTIMED"_s);
        // A retry waits the 3000 ms set in connect, so finishing under 2500 ms shows a single
        // attempt.
        QVERIFY2(t.elapsed() < 2500, "one attempt, no retry");
        QCOMPARE(ok, want[0] == u"true");
        if (want[1].isEmpty())
            QVERIFY2(err.isEmpty(), qPrintable(err));
        else if (want[1] != u"backup")
            QVERIFY2(err.contains(want[1]), qPrintable(err));
        // New lines in the backup log, e.g. 1 when a refused value was backed up.
        QCOMPARE(backupLines() - lines, want[2].toLongLong());
        QCOMPARE(int(calls().size()), want[3].toInt());
        // Clears the control row so it cannot steer any later call in this test.
        setControl(u"ST1"_s, QString());
    }

    // The value is stored first so the alarm flag has a qv_data1 row to mark.
    void alarmFlags() {
        addSensors();
        QString err, log;
        QVERIFY(m_srv->StoreValue(u"ST1"_s, u"STAGE"_s, err, log, false, u"3"_s, kTag,
                                  u"GOESTIMED"_s));
        QVERIFY2(m_srv->StoreAlarmFlag(u"ST1"_s, u"STAGE"_s, err, log, false, u"-H"_s, kTag,
                                       u"GOESTIMED"_s),
                 qPrintable(err));
        // An alarm code never changes an HDB store; InSQL sets the flag.
        QCOMPARE(count(u"SELECT COUNT(*) FROM qv_data1 WHERE high_high_flag = -1"_s),
                 m_kind == Kind::Hdb ? 0 : 1);
    }

    // A station with two sensors and a decoding line is deleted by its lowercase name, and the log
    // echoes the name as given.
    void deleteStation() {
        addSensors();
        TStationSetup st = DefaultStation(u"ST1"_s);
        QString log, err;
        QVERIFY2(m_srv->SaveStationSetup(st, log, err), qPrintable(err));
        QVERIFY(sql(u"INSERT INTO qv_sitesensorsdecode (topic, station, sensor, seqnum) VALUES "
                    u"('GOES', 'ST1', 'STAGE', 1)"_s));
        QVERIFY2(m_srv->DeleteStationSetup(u"st1"_s, log, err), qPrintable(err));
        QCOMPARE(log, u"Deleted station Setup for st1"_s);
        QCOMPARE(count(u"SELECT COUNT(*) FROM qv_sitesensorsdecode"_s), 0);
        // HDB keeps the station and both sensors but clears the decoding and external rows; InSQL
        // removes the station and both sensors as well.
        const int kept = m_kind == Kind::Hdb ? 1 : 0;
        QCOMPARE(count(u"SELECT COUNT(*) FROM qv_sites"_s), kept);
        QCOMPARE(count(u"SELECT COUNT(*) FROM qv_sitesensors"_s), 2 * kept);
        if (m_kind == Kind::Hdb) {
            QCOMPARE(count(u"SELECT COUNT(*) FROM qv_ext_sites"_s), 0);
            QCOMPARE(count(u"SELECT COUNT(*) FROM qv_ext_sitesensors"_s), 0);
        }
    }

    // AvgInterval is preset to 7 while the table holds 600, so an unchanged 7 shows
    // LoadSensorSetup leaves it alone; units and site_datatype_id come from the table.
    void loadSetupBack() {
        TSensorSetup se = DefaultSensor(u"ST1"_s, u"FLOW"_s);
        se.AvgInterval = 600;
        se.Units = u"cfs"_s;
        QString log, err;
        QVERIFY2(m_srv->SaveSensorSetup(se, log, err), qPrintable(err));
        QVERIFY(sql(u"UPDATE qv_sitesensors SET site_datatype_id = '1234', avg_interval = 600"_s));
        TSensorSetup got;
        got.AvgInterval = 7;
        QVERIFY2(m_srv->LoadSensorSetup(u"st1"_s, u"flow"_s, err, got), qPrintable(err));
        QCOMPARE(got.Units, u"cfs"_s);
        QCOMPARE(got.SiteDatatypeId, u"1234"_s);
        QCOMPARE(got.AvgInterval, 7); // not read by these stores
    }

    // A template's sensor becomes the station's: HDB takes the columns up to
    // the second MIKE 11 label, and the rest keep their defaults. The copy
    // is the station's and the template's.
    void copyTemplate() {
        // TPL is the template station and ST1 the one receiving its sensor; the copy's columns are
        // then checked on ST1's row.
        QVERIFY(sql(u"INSERT INTO qv_sites (station_id) VALUES ('TPL'), ('ST1')"_s));
        QVERIFY(sql(u"INSERT INTO qv_sitesensors (ste_station_id, sensorname, units, mike11_label_2, "
                    u"mbbase_register, use_reject_high, reject_high_limit, ww_tagkey) VALUES "
                    u"('TPL', 'STAGE', 'ft', 'L2', 40001, 1, 99.5, 'K7')"_s));
        QString err;
        QVERIFY2(m_srv->CopyTemplate(u"st1"_s, u"*"_s, u"STATION:TPL"_s, err, 0), qPrintable(err));
        const QString copy = u" FROM qv_sitesensors WHERE ste_station_id = 'ST1' AND sensorname = 'STAGE' "_s
                             u"AND template_name = 'TPL'"_s;
        QCOMPARE(count(u"SELECT COUNT(*)"_s + copy + u"AND units = 'ft' AND mike11_label_2 = 'L2'"_s), 1);
        // Under HDB these three columns are NULL in the copy, though the template row sets them.
        if (m_kind == Kind::Hdb)
            QCOMPARE(count(u"SELECT COUNT(*)"_s + copy +
                           u"AND mbbase_register IS NULL AND reject_high_limit IS NULL AND ww_tagkey IS NULL"_s),
                     1);
    }

    // A template's decoding line goes from the stations that follow it; a
    // station whose line of that number is its own keeps its numbering.
    void removeTemplateDecodeLine() {
        QVERIFY(sql(u"INSERT INTO qv_sites (station_id, template_name) VALUES ('A', 'TPL'), "
                    u"('B', 'TPL')"_s));
        QVERIFY(sql(u"INSERT INTO qv_sitesensorsdecode (topic, station, sensor, seqnum, "
                    u"template_name) VALUES ('GOES','A','S',1,'TPL'), ('GOES','A','S',2,'TPL'), "
                    u"('GOES','A','S',3,'TPL'), ('GOES','B','S',1,'TPL'), ('GOES','B','S',2,NULL), "
                    u"('GOES','B','S',3,'TPL')"_s));
        QString err;
        QStringList list;
        QVERIFY2(m_srv->RemoveTemplateDecodeLine(u"goes"_s, u"STATION:TPL"_s, u"s"_s, 2, err, list),
                 qPrintable(err));
        QCOMPARE(list, (QStringList{u"A"_s, u"B"_s}));
        QCOMPARE(count(u"SELECT COUNT(*) FROM qv_sitesensorsdecode WHERE station = 'A'"_s), 2);
        QCOMPARE(count(u"SELECT MAX(seqnum) FROM qv_sitesensorsdecode WHERE station = 'A'"_s), 2);
        QCOMPARE(count(u"SELECT COUNT(DISTINCT seqnum) FROM qv_sitesensorsdecode WHERE "
                       u"station = 'B'"_s),
                 3);
        QCOMPARE(count(u"SELECT COUNT(*) FROM qv_sitesensorsdecode WHERE station = 'B' AND "
                       u"seqnum = 2 AND template_name IS NULL"_s),
                 1);
    }

    // A procedure missing, or one parameter renamed, fails Connect naming it.
    void connectChecksProcedures_data() {
        QTest::addColumn<QString>("proc");
        QTest::addColumn<QString>("param"); // renamed; empty: the procedure is dropped
        // Connect looks for IN_LAST_POLL, with InSQL's @, and finds it with _X appended instead.
        QTest::newRow("renamed parameter") << u"QV_UPDATE_LAST_POLL"_s << u"IN_LAST_POLL"_s;
        QTest::newRow("missing procedure") << u"QV_INSERT_OR_UPDATE_SENSOR"_s << QString();
    }
    void connectChecksProcedures() {
        QFETCH(QString, proc);
        QFETCH(QString, param);
        QString why;
        DocProc doc;
        // The documented form of the procedure is kept so it can be created again unchanged at the
        // end.
        for (const DocProc& d : docsOf(readProcedureDocs(why), kindName(m_kind)))
            if (d.name == proc)
                doc = d;
        QVERIFY(!doc.name.isEmpty());
        // The store is dropped before the function is, so the store built by connect meets the
        // changed catalogue.
        m_srv.reset();
        QVERIFY(sql(u"DROP FUNCTION "_s + proc));
        const QString name = prefix() + param;
        if (!param.isEmpty())
            QVERIFY(sql(functionSql(doc, name, name + u"_X"_s)));
        QString err;
        auto s = connect(&err);
        QVERIFY(!s->IsConnected());
        QVERIFY2(err.startsWith(u"Error 504: "_s) && err.contains(proc) &&
                     (param.isEmpty() || err.contains(name)),
                 qPrintable(err));
        // The broken procedure must appear in the list and be marked failed; every other one still
        // reports ok.
        bool listed = false;
        for (const auto& st : s->ProcedureStatus())
            if (st.name == proc) {
                listed = true;
                QVERIFY(!st.ok);
            } else {
                QVERIFY2(st.ok, qPrintable(st.name));
            }
        QVERIFY(listed);
        s.reset();
        // The renamed version exists only when a parameter was renamed; it is dropped, the
        // documented function is created again, and a new store must connect, so the fixture ends
        // as installed.
        if (!param.isEmpty())
            QVERIFY(sql(u"DROP FUNCTION "_s + proc));
        QVERIFY(sql(functionSql(doc)));
        m_srv = connect();
        QVERIFY(m_srv->IsConnected());
    }
};

// The store kinds the factory builds, and an SQLite alias refused.
class TestProcStoreKinds : public QObject {
    Q_OBJECT
private slots:
    // Type 8 must build an HDB store that is not InSQL, which takes both casts because TInSQLSvr
    // is a THDBSvr; type 9 must build InSQL.
    void factoryBuildsBothKinds() {
        TDataStoreGroupSetup g;
        g.Name = u"5"_s;
        QString err;
        g.StoreType = 8;
        auto hdb = MakeDataServer(g, nullptr, err);
        QVERIFY2(dynamic_cast<THDBSvr*>(hdb.get()) && !dynamic_cast<TInSQLSvr*>(hdb.get()),
                 qPrintable(err));
        g.StoreType = 9;
        auto insql = MakeDataServer(g, nullptr, err);
        QVERIFY2(dynamic_cast<TInSQLSvr*>(insql.get()), qPrintable(err));
    }
    // An sqlite: database holds no stored procedures, so Connect fails with Error 504 and leaves
    // the store disconnected.
    void sqliteHoldsNoProcedures() {
        QTemporaryDir dir;
        TDataStoreGroupSetup g;
        g.Name = u"5"_s;
        g.StoreType = 9;
        g.Database = u"sqlite:"_s + dir.path() + u"/x.db"_s;
        g.LogPath = dir.path() + u"/"_s;
        g.LogFileName = u"yyyymmdd.log"_s;
        TInSQLSvr s(g);
        s.Initialize();
        QString err;
        QVERIFY(!s.Connect(u"qvtest"_s, err));
        QVERIFY2(err.startsWith(u"Error 504: "_s) && err.contains(u"no stored procedures"_s),
                 qPrintable(err));
        QVERIFY(!s.IsConnected());
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // One odbc.ini with both databases for the whole run: unixODBC keeps
    // what it read of the file, so it is written once and stays in place.
    QTemporaryDir odbc;
    // Written only when PostgreSQL is reachable; the temporary directory lasts until main returns,
    // covering every suite.
    if (pgAvailable())
        setUpProcOdbc(odbc.path(), {dbName(Kind::Hdb), dbName(Kind::InSql)});
    // Each qExec result is ORed in, so any failing suite gives a nonzero exit status.
    int status = 0;
    {
        TestProcStoreKinds k;
        status |= QTest::qExec(&k, argc, argv);
    }
    // Four TestProcStore runs, HDB and InSQL, each natively and then through ODBC; each is a fresh
    // object that installs its kind's fixture again in initTestCase.
    for (Kind kind : {Kind::Hdb, Kind::InSql})
        for (bool odbc : {false, true}) {
            TestProcStore t(kind, odbc);
            qInfo().noquote() << "==== store:" << kindName(kind) << (odbc ? "through ODBC" : "native");
            status |= QTest::qExec(&t, argc, argv);
        }
    return status;
}

#include "tst_procstore.moc"
