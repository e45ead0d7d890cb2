// Save All to Database: a setup in memory pushed into real stores (an SQLite
// file, and a PostgreSQL database of the test cluster when there is one):
// the order and counts, the edge cases (no stations, a station without
// logging IDs, a sensor the setup does not know), a failing second group
// listed while the run goes on, Cancel between stations, an exception on
// one station, a lost setup server link, and a primary database that goes
// away in the middle of the run.

#include "explorer/DataStoreBroadcast.h"
#include "explorer/SaveAll.h"
#include "setup/Params.h"
#include "setup/SetupStore.h"
#include "storage/DataStoreGroups.h"
#include "storage/DbConnection.h"
#include "storage/Schema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace qv;

namespace {

// qFatal ends the whole test program, which also works in fixture code that runs outside any test
// function.
void check(const Status& st) {
    if (!st.ok())
        qFatal("setup write failed: %s", qPrintable(st.error()));
}

// A setup server that can be made to throw or to fail for one station.
class Setup : public SetupStore {
public:
    using SetupStore::SetupStore;
    // Checked by GetSensorSetup before it delegates to the real store.
    QString throwOn; // a sensor read of this station throws
    // Checked by GetStationSetup, which then returns an Error instead of reading.
    QString failOn;  // a station read fails (the link is gone)
    Result<QVariant> GetSensorSetup(const QString& station, const QString& sensor) override {
        if (station == throwOn)
            throw std::runtime_error("the record could not be converted");
        return SetupStore::GetSensorSetup(station, sensor);
    }
    Result<QVariant> GetStationSetup(const QString& station) override {
        if (station == failOn)
            return Error{u"the connection to qvsetup was closed"_s};
        return SetupStore::GetStationSetup(station);
    }
};

// The PostgreSQL cases run only when QV_PG_PORT is set.
bool pgAvailable() { return !qEnvironmentVariableIsEmpty("QV_PG_PORT"); }

QString pgAlias(const QString& db) {
    return u"postgresql://%1:%2/%3"_s.arg(qEnvironmentVariable("QV_PG_HOST", u"127.0.0.1"_s),
                                          qEnvironmentVariable("QV_PG_PORT"), db);
}

QString pgUser() { return qEnvironmentVariable("QV_PG_USER", u"qvtest"_s); }

// Runs one statement on the cluster's own database (creating and dropping
// the test's databases).
bool pgAdmin(const QString& sql) {
    // Connects to the database named by QV_PG_DB rather than to a test database. PostgreSQL cannot
    // create or drop the database a session is connected to.
    const QString name = u"qv-saveall-admin"_s;
    bool ok = false;
    {
        auto db = OpenDatabase(name, pgAlias(qEnvironmentVariable("QV_PG_DB", u"qvtest"_s)), pgUser(), QString());
        if (db) {
            QSqlQuery q(*db);
            ok = q.exec(sql);
            if (!ok)
                qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        }
    }
    CloseDatabase(name);
    return ok;
}

// One primary store per test function. It is built in the constructor and torn down when the test
// function returns.
struct Fixture {
    QTemporaryDir dir;
    // The setup home is a fixed directory under the system temp path, not inside `dir`.
    Setup setup{QDir::tempPath() + u"/qvhome-saveall/"_s};
    TDataStoreGroups groups;
    QString alias, user, pgDb;
    bool pg = false;

    // For PostgreSQL, any leftover database of the same name is dropped before the new one is
    // created. Either store then gets the schema and becomes the data server's source with
    // StoreType 10.
    explicit Fixture(bool postgres) : pg(postgres) {
        if (pg) {
            pgDb = u"qv_saveall_%1"_s.arg(QCoreApplication::applicationPid());
            pgAdmin(u"DROP DATABASE IF EXISTS "_s + pgDb);
            if (!pgAdmin(u"CREATE DATABASE "_s + pgDb))
                qFatal("cannot create the test database");
            alias = pgAlias(pgDb);
            user = pgUser();
        } else {
            alias = u"sqlite:"_s + dir.path() + u"/primary.db"_s;
        }
        schema(alias, user);
        TDataServerSetup ds;
        ReadDataServerSetup(setup, ds);
        ds.DataSource = alias;
        ds.User = user;
        ds.StoreType = 10;
        check(WriteDataServerSetup(setup, ds));
    }
    // Groups are cleared first so their connections are gone before the drop. Connections are
    // re-allowed because primaryGoneEndsTheRun disables them. Remaining sessions are terminated
    // because DROP DATABASE fails while others are connected.
    ~Fixture() {
        groups.Clear();
        if (pg) {
            pgAdmin(u"ALTER DATABASE %1 ALLOW_CONNECTIONS true"_s.arg(pgDb));
            pgAdmin(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1'"_s.arg(pgDb));
            pgAdmin(u"DROP DATABASE IF EXISTS "_s + pgDb);
        }
    }

    // QVERIFY here returns only from schema, not from the calling test; the failure is still
    // recorded for the running test.
    static void schema(const QString& alias, const QString& user) {
        const QString name = u"qv-saveall-schema"_s;
        {
            auto db = OpenDatabase(name, alias, user, QString());
            QVERIFY2(db, qPrintable(db ? QString() : db.error()));
            QSqlDatabase conn = *db;
            QVERIFY(InstallSchema(conn).ok());
        }
        CloseDatabase(name);
    }

    // The sample setup: S1 with two logging IDs, S2 naming a sensor the
    // setup does not know, S3 without logging IDs; poll groups 1 and 2.
    void sample() {
        // S1 gets two logging orders: record 1 with A and B, record 2 with B alone.
        station(u"S1"_s, {u"A"_s, u"B"_s});
        check(WriteLoggingOrder(setup, u"S1"_s, u"1"_s, u"A,B"_s));
        check(WriteLoggingOrder(setup, u"S1"_s, u"2"_s, u"B"_s));
        station(u"S2"_s, {u"C"_s});
        // Rewrites S2's sensor list after station() has run, so that GHOST is listed but has no
        // sensor record.
        check(setup.SetValue(u"Station:S2,Sensors"_s, u"C,GHOST"_s));
        // S3 gets no logging order, which makes it the station without record IDs.
        station(u"S3"_s, {u"D"_s});
        check(setup.SetValue(u"General,Stations"_s, u"S1,S2,S3"_s));
        pollGroups({u"1"_s, u"2"_s});
    }
    // Writes the station record, then one sensor record per listed name.
    void station(const QString& name, const QStringList& sensors) {
        TStationSetup s = DefaultStation(name);
        s.Enabled = true;
        s.SensorList = sensors.join(u',');
        check(WriteStationSetup(setup, s));
        for (const QString& se : sensors) {
            TSensorSetup r = DefaultSensor(name, se);
            r.Description = se + u" at "_s + name;
            check(WriteSensorSetup(setup, r));
        }
    }
    void pollGroups(const QStringList& names) {
        for (const QString& g : names)
            check(WritePollGroupSetup(setup, DefaultPollGroup(g, QString())));
        check(setup.SetValue(u"RTUServer,PollGroups"_s, names.join(u',')));
    }
    // A further SQLite group (without tables when `bare`).
    void group(const QString& name, bool bare) {
        // Kept in `dir`, so the file goes away with the Fixture.
        const QString file = dir.path() + u"/group"_s + name + u".db"_s;
        if (!bare)
            schema(u"sqlite:"_s + file, QString());
        TDataStoreGroupSetup g = DefaultDataStoreGroup(name, setup.homeDir());
        g.StoreType = 10;
        g.Enabled = true;
        g.Database = u"sqlite:"_s + file;
        check(WriteDataStoreGroupSetup(setup, g));
        // "ERROR" is treated as no list. For example, an empty list becomes "2", and adding group
        // 3 then gives "2,3".
        const QString list = setup.GetValue(u"DataServer,StoreGroups"_s).valueOr(QString());
        check(setup.SetValue(u"DataServer,StoreGroups"_s,
                             list.isEmpty() || list == u"ERROR" ? name : list + u',' + name));
    }
    void load() {
        QStringList errors;
        // Fails when no primary store group could be loaded; the load errors are joined into the
        // message.
        QVERIFY(LoadStoreGroups(groups, setup, u"test"_s, setup.homeDir(), errors));
        QVERIFY2(groups.HasPrimary(), qPrintable(errors.join(u'|')));
    }
    // Returns the first column of every row joined with commas, or an error in angle brackets.
    // Without `on` it reads the primary with its user; with `on` it reads that alias with no user.
    QString query(const QString& sql, const QString& on = QString()) {
        const QString name = u"qv-saveall-read"_s;
        QStringList rows;
        {
            auto db = OpenDatabase(name, on.isEmpty() ? alias : on, on.isEmpty() ? user : QString(), QString());
            if (!db)
                return u"<"_s + db.error() + u">"_s;
            QSqlQuery q(*db);
            if (!q.exec(sql))
                return u"<"_s + q.lastError().text() + u">"_s;
            while (q.next())
                rows << q.value(0).toString();
        }
        CloseDatabase(name);
        return rows.join(u',');
    }
};

} // namespace

class TestSaveAll : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sendsEverything_data();
    void sendsEverything();
    // Reuses the sqlite and postgresql rows, so these tests also run once per store.
    void noStationsSendsPollGroups_data() { sendsEverything_data(); }
    void noStationsSendsPollGroups();
    void failingSecondGroupIsListed_data() { sendsEverything_data(); }
    void failingSecondGroupIsListed();
    void refusedSensorKeepsTheRest_data() { sendsEverything_data(); }
    void refusedSensorKeepsTheRest();
    void cancelBetweenStations();
    void exceptionSkipsOneStation();
    void lostLinkEndsTheRun();
    void primaryGoneEndsTheRun();
    void jsonAndSummary();
};

// With QV_PG_REQUIRED set, a missing cluster fails the run instead of letting the PostgreSQL rows
// skip.
void TestSaveAll::initTestCase() {
    if (!pgAvailable() && !qEnvironmentVariableIsEmpty("QV_PG_REQUIRED"))
        QFAIL("QV_PG_REQUIRED is set but QV_PG_PORT is not");
}

void TestSaveAll::sendsEverything_data() {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

void TestSaveAll::sendsEverything() {
    QFETCH(bool, postgres);
    if (postgres && !pgAvailable())
        QSKIP("no PostgreSQL cluster");
    Fixture f(postgres);
    f.sample();
    f.load();
    SaveAllRun run(f.setup, f.groups);
    // Collects every progress report for the order checks below.
    QList<SaveAllProgress> seen;
    run.progress = [&](const SaveAllProgress& p) { seen << p; };
    const SaveAllResult r = run.run();
    QVERIFY2(r.complete(), qPrintable(r.summary()));
    QCOMPARE(r.stations, 3);
    // S1's logging orders 1 and 2 give two record IDs.
    QCOMPARE(r.recordIds, 2); // S3 has none
    QCOMPARE(r.sensors, 5);   // A, B, C, GHOST, D
    QCOMPARE(r.pollGroups, 2);
    QCOMPARE(r.summary(), SaveAllRun::CompletedText());
    QCOMPARE(f.query(u"SELECT STATION_ID FROM QV_SITES ORDER BY 1"_s), u"S1,S2,S3"_s);
    QCOMPARE(f.query(u"SELECT STE_STATION_ID || '.' || SENSORNAME FROM QV_SITESENSORS ORDER BY 1"_s),
             u"S1.A,S1.B,S2.C,S2.GHOST,S3.D"_s);
    QCOMPARE(f.query(u"SELECT RECORD_ID || ':' || SENSORS FROM QV_RECORDIDS ORDER BY 1"_s), u"1:A,B,2:B"_s);
    QCOMPARE(f.query(u"SELECT COUNT(*) FROM QV_POLLGROUPS"_s), u"2"_s);
    // The unknown sensor went with its default record.
    QCOMPARE(f.query(u"SELECT COUNT(*) FROM QV_SITESENSORS WHERE SENSORNAME = 'GHOST'"_s), u"1"_s);
    // Progress after each station, then the poll groups.
    QCOMPARE(seen.size(), 4);
    // The first report follows S1, the first station in "General,Stations".
    QCOMPARE(seen[0].status, SaveAllRun::StationStatus(u"S1"_s));
    // Report index 2 follows the third station, with done 3 of total 3; the fourth report comes
    // after the poll groups.
    QCOMPARE(seen[2].done, 3);
    QCOMPARE(seen[2].total, 3);
    // Nothing was written to the setup server.
    TStationSetup s1;
    // The setup server still reads S1 after the run.
    QVERIFY(ReadStationSetup(f.setup, s1, u"S1"_s));
    // A second run updates in place.
    const SaveAllResult again = run.run();
    QVERIFY(again.complete());
    QCOMPARE(f.query(u"SELECT COUNT(*) FROM QV_SITES"_s), u"3"_s);
}

// With no station list, only poll group 5 is sent.
void TestSaveAll::noStationsSendsPollGroups() {
    QFETCH(bool, postgres);
    if (postgres && !pgAvailable())
        QSKIP("no PostgreSQL cluster");
    Fixture f(postgres);
    f.pollGroups({u"5"_s});
    f.load();
    SaveAllRun run(f.setup, f.groups);
    const SaveAllResult r = run.run();
    QVERIFY(r.complete());
    QCOMPARE(r.stations, 0);
    QCOMPARE(r.pollGroups, 1);
    QCOMPARE(f.query(u"SELECT GROUP_NUM FROM QV_POLLGROUPS"_s), u"5"_s);
}

void TestSaveAll::failingSecondGroupIsListed() {
    QFETCH(bool, postgres);
    if (postgres && !pgAvailable())
        QSKIP("no PostgreSQL cluster");
    Fixture f(postgres);
    f.sample();
    // Group 2 has no tables, so each of its saves fails. Group 3 has the schema and should receive
    // everything.
    f.group(u"2"_s, true); // no tables: every save there fails
    f.group(u"3"_s, false);
    f.load();
    // The primary plus groups 2 and 3 make three groups.
    QCOMPARE(f.groups.Count(), 3);
    SaveAllRun run(f.setup, f.groups);
    const SaveAllResult r = run.run();
    QVERIFY(!r.complete());
    // A failing secondary group is only listed; it neither aborts nor cancels the run.
    QVERIFY(r.abortReason.isEmpty());
    QVERIFY(!r.cancelled);
    // Every item failed once, in group 2 only; the primary and group 3 have all.
    QCOMPARE(r.failures.size(), 3 + 2 + 5 + 2);
    for (const SaveAllFailure& x : r.failures) {
        QCOMPARE(x.group, u"2"_s);
        QVERIFY(!x.error.isEmpty());
    }
    // Failures are listed in run order, so the first one is station S1.
    QCOMPARE(r.failures.first().kind, u"station"_s);
    QCOMPARE(r.failures.first().name, u"S1"_s);
    QCOMPARE(f.query(u"SELECT COUNT(*) FROM QV_SITES"_s), u"3"_s);
    // Group 3's file is read directly to show the run went on past group 2.
    QCOMPARE(f.query(u"SELECT COUNT(*) FROM QV_SITESENSORS"_s, u"sqlite:"_s + f.dir.path() + u"/group3.db"_s),
             u"5"_s);
    QVERIFY(r.summary().contains(u"12 failed"_s));
    QVERIFY(r.summary() != SaveAllRun::CompletedText());
}

// A store that refuses one record of a station: the station goes in one
// transaction per store, and the refusal must not take the station's other
// records with it, nor be listed more than once.
void TestSaveAll::refusedSensorKeepsTheRest() {
    QFETCH(bool, postgres);
    if (postgres && !pgAvailable())
        QSKIP("no PostgreSQL cluster");
    Fixture f(postgres);
    f.sample();
    f.load();
    // One trigger per dialect. The PostgreSQL one fires on insert or update; the SQLite one fires
    // on insert only, which covers a fresh database.
    const QString trigger =
        postgres ? u"CREATE FUNCTION qv_refuse_b() RETURNS trigger AS $$ BEGIN "
                   u"IF NEW.SENSORNAME = 'B' THEN RAISE EXCEPTION 'sensor B refused'; END IF; "
                   u"RETURN NEW; END $$ LANGUAGE plpgsql; "
                   u"CREATE TRIGGER qv_refuse_b BEFORE INSERT OR UPDATE ON QV_SITESENSORS "
                   u"FOR EACH ROW EXECUTE FUNCTION qv_refuse_b()"_s
                 : u"CREATE TRIGGER qv_refuse_b BEFORE INSERT ON QV_SITESENSORS "
                   u"WHEN NEW.SENSORNAME = 'B' BEGIN SELECT RAISE(ABORT, 'sensor B refused'); END"_s;
    // An empty string means the statement succeeded and returned no rows.
    QCOMPARE(f.query(trigger), QString());
    SaveAllRun run(f.setup, f.groups);
    const SaveAllResult r = run.run();
    QVERIFY(r.abortReason.isEmpty());
    // Only B is refused, so one failure is listed and four of the five sensors arrive. The record
    // IDs still include B.
    QCOMPARE(r.failures.size(), 1);
    QCOMPARE(r.failures[0].kind, u"sensor"_s);
    QCOMPARE(r.failures[0].name, u"S1.B"_s);
    QVERIFY2(r.failures[0].error.contains(u"refused"_s), qPrintable(r.failures[0].error));
    QCOMPARE(r.stations, 3);
    QCOMPARE(r.sensors, 4);
    QCOMPARE(f.query(u"SELECT STATION_ID FROM QV_SITES ORDER BY 1"_s), u"S1,S2,S3"_s);
    QCOMPARE(f.query(u"SELECT STE_STATION_ID || '.' || SENSORNAME FROM QV_SITESENSORS ORDER BY 1"_s),
             u"S1.A,S2.C,S2.GHOST,S3.D"_s);
    QCOMPARE(f.query(u"SELECT RECORD_ID || ':' || SENSORS FROM QV_RECORDIDS ORDER BY 1"_s), u"1:A,B,2:B"_s);
}

void TestSaveAll::cancelBetweenStations() {
    Fixture f(false);
    f.sample();
    f.load();
    SaveAllRun run(f.setup, f.groups);
    int done = 0;
    // Records how many stations are done. The cancel check returns true once done reaches 1.
    run.progress = [&](const SaveAllProgress& p) { done = p.done; };
    run.cancelled = [&] { return done >= 1; };
    const SaveAllResult r = run.run();
    // The run stops after S1, before S2 and before the poll groups.
    QVERIFY(r.cancelled);
    QCOMPARE(r.stations, 1);
    QCOMPARE(r.pollGroups, 0);
    QCOMPARE(f.query(u"SELECT STATION_ID FROM QV_SITES"_s), u"S1"_s);
    QVERIFY(r.summary().contains(u"cancelled"_s));
}

void TestSaveAll::exceptionSkipsOneStation() {
    Fixture f(false);
    f.sample();
    // Reading any sensor of S2 now throws.
    f.setup.throwOn = u"S2"_s;
    f.load();
    SaveAllRun run(f.setup, f.groups);
    const SaveAllResult r = run.run();
    // The exception becomes a single station failure for S2 rather than ending the run.
    QCOMPARE(r.failures.size(), 1);
    QCOMPARE(r.failures[0].kind, u"station"_s);
    QCOMPARE(r.failures[0].name, u"S2"_s);
    QVERIFY(r.failures[0].error.contains(u"could not be converted"_s));
    // S2 is skipped whole (nothing of it was sent); S1 and S3 in full; the poll groups too.
    QCOMPARE(f.query(u"SELECT STE_STATION_ID || '.' || SENSORNAME FROM QV_SITESENSORS ORDER BY 1"_s),
             u"S1.A,S1.B,S3.D"_s);
    QCOMPARE(f.query(u"SELECT STATION_ID FROM QV_SITES ORDER BY 1"_s), u"S1,S3"_s);
    QCOMPARE(r.pollGroups, 2);
}

void TestSaveAll::lostLinkEndsTheRun() {
    Fixture f(false);
    f.sample();
    // Reading S2's station record now returns an error, as if the setup server link had closed.
    f.setup.failOn = u"S2"_s;
    f.load();
    SaveAllRun run(f.setup, f.groups);
    const SaveAllResult r = run.run();
    QVERIFY(r.abortReason.contains(u"the connection to qvsetup was closed"_s));
    // Unlike a thrown exception, a lost link ends the whole run after S1, so no poll groups are
    // sent.
    QCOMPARE(r.stations, 1);
    QCOMPARE(r.pollGroups, 0);
    QVERIFY(r.summary().contains(u"stopped"_s));
}

void TestSaveAll::primaryGoneEndsTheRun() {
    if (!pgAvailable())
        QSKIP("no PostgreSQL cluster");
    Fixture f(true);
    f.sample();
    f.load();
    SaveAllRun run(f.setup, f.groups);
    // After the first station the database goes away for good.
    run.progress = [&](const SaveAllProgress& p) {
        if (p.done == 1) {
            pgAdmin(u"ALTER DATABASE %1 ALLOW_CONNECTIONS false"_s.arg(f.pgDb));
            pgAdmin(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1'"_s.arg(f.pgDb));
        }
    };
    const SaveAllResult r = run.run();
    QVERIFY2(!r.abortReason.isEmpty(), qPrintable(r.summary()));
    // Losing the primary aborts the run, and the abort reason mentions the primary.
    QVERIFY(r.abortReason.contains(u"primary"_s));
    QCOMPARE(r.stations, 1);
    QCOMPARE(r.pollGroups, 0);
    QVERIFY(!r.failures.isEmpty());
    // The last failure is listed under group "0".
    QCOMPARE(r.failures.last().group, u"0"_s);
}

// Needs no store: it builds a result by hand and checks its JSON and text forms.
void TestSaveAll::jsonAndSummary() {
    SaveAllResult r;
    r.stations = 2;
    r.sensors = 3;
    // The fields are given in the order kind, name, group, error.
    r.failures.append({u"sensor"_s, u"S1.A"_s, u"2"_s, u"no table"_s});
    const QJsonObject o = QJsonDocument::fromJson(SaveAllJson(r)).object();
    QCOMPARE(o.value(u"stations"_s).toInt(), 2);
    QCOMPARE(o.value(u"complete"_s).toBool(), false);
    // With no abort reason, "aborted" is JSON null.
    QVERIFY(o.value(u"aborted"_s).isNull());
    QCOMPARE(o.value(u"failures"_s).toArray().at(0).toObject().value(u"group"_s).toString(), u"2"_s);
    QCOMPARE(r.countsLine(), u"sent 2 stations, 0 record ids, 3 sensors, 0 poll groups; 1 failed"_s);
}

QTEST_GUILESS_MAIN(TestSaveAll)
#include "tst_saveall.moc"
