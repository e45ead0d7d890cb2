// The desktop's data store groups against a real qvsetup serving a sample
// home (scripts/sample-home.sh) whose primary database is an SQLite file:
// page saves reach the store, renames and deletes follow, bad groups are
// left out with a clear error, and a primary store that is gone is reported.

#include "QvsetupProcess.h"
#include "explorer/DataStoreBroadcast.h"
#include "explorer/DesktopModel.h"
#include "explorer/DesktopStores.h"
#include "explorer/LinkConnector.h"
#include "explorer/SensorPage.h"
#include "explorer/StationPage.h"
#include "storage/DataStoreGroups.h"
#include "setup/SetupLink.h"
#include "storage/DbConnection.h"
#include "util/MachineSettings.h"

#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

QString qvtool() { return test::qvtoolProgram(); }

// A qvsetup process serving a temporary home filled by the sample script.
class SampleHome {
public:
    QTemporaryDir dir;
    test::QvsetupProcess proc{dir.path()};
    QString home = proc.home();

    bool start() {
        proc.forwardOutput();
        if (!proc.start() || !MachineSettings::setValue(u"Settings"_s, u"Home"_s, home))
            return false;
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedChannels);
        script.start(u"bash"_s, {qEnvironmentVariable("QV_SOURCE_DIR") + u"/scripts/sample-home.sh"_s,
                                 home, qvtool()});
        return script.waitForFinished(120000) && script.exitStatus() == QProcess::NormalExit &&
               script.exitCode() == 0;
    }
    QString database() const { return home + u"qvdata.db"_s; }

    // One setup value, written as another desktop would.
    bool set(const QString& path, const QString& value) {
        QProcess p;
        p.start(qvtool(), {u"--home"_s, home, u"setup"_s, u"set"_s, path, value});
        return p.waitForFinished(30000) && p.exitCode() == 0;
    }
};

// The answer of the sqlite3 command-line tool, one row per line.
QString sqlite3(const QString& file, const QString& sql) {
    QProcess p;
    p.start(u"sqlite3"_s, {file, sql});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return u"<sqlite3 failed: "_s + QString::fromLocal8Bit(p.readAllStandardError()) + u'>';
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The same through Qt SQL, with a bound parameter.
QStringList qtSql(const QString& file, const QString& sql, const QVariantList& params) {
    const QString name = u"tst-desktopstores-read"_s;
    QStringList out;
    {
        auto db = OpenDatabase(name, u"sqlite:"_s + file, QString(), QString());
        if (!db)
            return {u"<"_s + db.error() + u'>'};
        QSqlQuery q(*db);
        q.prepare(sql);
        for (const QVariant& v : params)
            q.addBindValue(v);
        if (!q.exec())
            return {u"<query failed>"_s};
        while (q.next())
            out << q.value(0).toString();
    }
    CloseDatabase(name);
    return out;
}

// The desktop without its window: model, data stores, pages.
struct Desktop {
    ScriptedOperatorUi ui;
    LinkConnector conn;
    DesktopModel model;
    DesktopStores stores;
    QStringList stationNames;
    TGeneralSetup general;
    std::unique_ptr<StationPage> station;
    std::unique_ptr<SensorPage> sensor;

    explicit Desktop(const QString& home) : conn(home), model(conn, ui), stores(model) {
        conn.setLaunchProbes(2, 100);
    }
    bool start() {
        model.formCreate();
        return model.connected();
    }
    PageContext context() {
        PageContext ctx;
        ctx.server = model.server();
        ctx.ui = &ui;
        ctx.stores = model.hooks().dataStores ? model.hooks().dataStores() : nullptr;
        return ctx;
    }
    StationPage& openStation(const QString& name) {
        StationPageContext sctx;
        general = model.setups().general;
        sctx.general = &general;
        sctx.rtuPorts = u"COM1"_s;
        sctx.hasDataStoreGroups = true;
        sctx.homeDir = model.homeDir();
        sctx.stationNames = &stationNames;
        sctx.refreshNode = [](const StationNodeUpdate&) { return true; };
        station = std::make_unique<StationPage>(context(), sctx);
        station->LoadStationPage(name);
        return *station;
    }
    SensorPage& openSensor(const QString& st, const QString& name) {
        SensorPageContext sctx;
        sctx.general = &model.setups().general;
        sensor = std::make_unique<SensorPage>(context(), sctx);
        sensor->LoadSensorPage(st, name);
        return *sensor;
    }
    QString errors() const { return ui.texts(ScriptedOperatorUi::Shown::Error).join(u" | "_s); }
};

} // namespace

class TestDesktopStores : public QObject {
    Q_OBJECT
private slots:
    void stationSaveReachesTheStore_data();
    void stationSaveReachesTheStore();
    void sensorSaveRenameDelete();
    void decodingLinesFollowTheSchemes();
    void workbookGroupIsLoaded();
    void missingPrimaryIsReportedOnSave();
};

void TestDesktopStores::stationSaveReachesTheStore_data() {
    QTest::addColumn<QString>("newName"); // empty: keep the name
    QTest::newRow("edit") << QString();
    QTest::newRow("rename with an apostrophe") << u"O'NEILL RD"_s;
}

void TestDesktopStores::stationSaveReachesTheStore() {
    QFETCH(QString, newName);
    SampleHome s;
    QVERIFY(s.start());
    QCOMPARE(sqlite3(s.database(), u"SELECT COUNT(*) FROM QV_SITES"_s), u"0"_s);

    Desktop d(s.home);
    QVERIFY(d.start());
    // The sample's groups (the SQLite primary, a log store) load without a word.
    QVERIFY2(d.ui.shown.isEmpty(), qPrintable(d.errors()));
    QCOMPARE(d.stores.groups().Count(), 2);
    QVERIFY(d.stores.groups().HasPrimary());

    StationPage& page = d.openStation(u"BEAR CREEK"_s);
    page.editText(u"edtComment"_s, u"Gauge at O'Neill's bridge"_s);
    if (!newName.isEmpty())
        page.editText(u"edtStation"_s, newName);
    QVERIFY2(page.SaveItem(), qPrintable(d.errors()));
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));

    const QString name = newName.isEmpty() ? u"BEAR CREEK"_s : newName;
    // The row, as an operator would look at it.
    QCOMPARE(sqlite3(s.database(), u"SELECT STATION_ID || '|' || SITE_COMMENT FROM QV_SITES"_s),
             name + u"|Gauge at O'Neill's bridge"_s);
    // And through Qt SQL, by key.
    QCOMPARE(qtSql(s.database(), u"SELECT SITE_COMMENT FROM QV_SITES WHERE STATION_ID = ?"_s,
                   {name}),
             QStringList{u"Gauge at O'Neill's bridge"_s});
}

void TestDesktopStores::sensorSaveRenameDelete() {
    SampleHome s;
    QVERIFY(s.start());
    Desktop d(s.home);
    QVERIFY(d.start());
    QVERIFY2(d.ui.shown.isEmpty(), qPrintable(d.errors()));
    const QString rows =
        u"SELECT SENSORNAME FROM QV_SITESENSORS WHERE STE_STATION_ID = 'ELK RIVER' ORDER BY 1"_s;

    // A save stores the sensor's row.
    SensorPage& page = d.openSensor(u"ELK RIVER"_s, u"STAGE"_s);
    page.editText(u"edtEquation"_s, u"X*2"_s);
    QVERIFY2(page.SaveItem(), qPrintable(d.errors()));
    QCOMPARE(sqlite3(s.database(), rows), u"STAGE"_s);
    QCOMPARE(qtSql(s.database(),
                   u"SELECT EQUATION FROM QV_SITESENSORS WHERE STE_STATION_ID = ? AND SENSORNAME = ?"_s,
                   {u"ELK RIVER"_s, u"STAGE"_s}),
             QStringList{u"X*2"_s});

    // The logging order names it; a rename carries the row and the order.
    IDataStoreBroadcast& b = d.stores.broadcast();
    QVERIFY(b.saveLoggingOrder(u"ELK RIVER"_s, u"0"_s, u"FLOW,STAGE"_s).ok);
    SensorPage& again = d.openSensor(u"ELK RIVER"_s, u"STAGE"_s);
    again.editText(u"edtSensor"_s, u"STAGE_HT"_s);
    QVERIFY2(again.SaveItem(), qPrintable(d.errors()));
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
    QCOMPARE(sqlite3(s.database(), rows), u"STAGE_HT"_s);
    QCOMPARE(sqlite3(s.database(), u"SELECT EQUATION FROM QV_SITESENSORS"_s), u"X*2"_s);
    QCOMPARE(sqlite3(s.database(), u"SELECT SENSORS FROM QV_RECORDIDS"_s), u"FLOW,STAGE_HT"_s);

    // A delete removes it.
    const BroadcastResult del = b.deleteSensor(u"ELK RIVER"_s, u"STAGE_HT"_s);
    QVERIFY2(del.ok, qPrintable(del.err));
    QCOMPARE(sqlite3(s.database(), u"SELECT COUNT(*) FROM QV_SITESENSORS"_s), u"0"_s);
}

void TestDesktopStores::decodingLinesFollowTheSchemes() {
    SampleHome s;
    QVERIFY(s.start());
    Desktop d(s.home);
    QVERIFY(d.start());
    IDataStoreBroadcast& b = d.stores.broadcast();
    auto scheme = [](const QString& key, int index, const QString& format) {
        TSensorDecodeSetup r;
        r.Topic = u"GOES"_s;
        r.Station = u"MILL POND"_s;
        r.Sensor = key;
        r.SeqNum = index;
        r.Format = format;
        return r;
    };
    const QString lines =
        u"SELECT SENSOR || ':' || SEQNUM || ':' || FORMAT FROM QV_SITESENSORSDECODE ORDER BY SEQNUM"_s;
    TSensorSetup level;
    level.StationId = u"MILL POND"_s;
    level.SensorName = u"LEVEL"_s;
    QVERIFY(b.saveSensor(level).ok);

    // Scheme keys LEVEL, LEVEL-1, LEVEL-2 are the sensor's lines 1 to 3,
    // whatever index the record carries (the import leaves it at 0).
    QVERIFY(b.saveDecodeScheme(scheme(u"LEVEL"_s, 0, u"F1"_s), u"LEVEL"_s).ok);
    QVERIFY(b.saveDecodeScheme(scheme(u"LEVEL-1"_s, 0, u"F2"_s), u"LEVEL"_s).ok);
    QVERIFY(b.saveDecodeScheme(scheme(u"LEVEL-2"_s, 2, u"F3"_s), u"LEVEL"_s).ok);
    QCOMPARE(sqlite3(s.database(), lines), u"LEVEL:1:F1\nLEVEL:2:F2\nLEVEL:3:F3"_s);
    QVERIFY(b.refreshDecodeSchemes(u"MILL POND"_s, u"LEVEL"_s).err.isEmpty());

    // Deleting the page's second scheme (index 1) renumbers the rest.
    QVERIFY(b.deleteDecodeScheme(u"GOES"_s, u"MILL POND"_s, 1, u"LEVEL"_s).ok);
    QCOMPARE(sqlite3(s.database(), lines), u"LEVEL:1:F1\nLEVEL:2:F3"_s);
    // A scheme the store never received is nothing to delete.
    QVERIFY(b.deleteDecodeScheme(u"GOES"_s, u"MILL POND"_s, 5, u"LEVEL"_s).ok);
    QCOMPARE(sqlite3(s.database(), u"SELECT COUNT(*) FROM QV_SITESENSORSDECODE"_s), u"2"_s);

    // A renamed sensor takes its lines along.
    const BroadcastResult r = b.renameSensor(u"MILL POND"_s, u"LEVEL"_s, u"POOL"_s);
    QVERIFY2(r.ok, qPrintable(r.err));
    QCOMPARE(sqlite3(s.database(), lines), u"POOL:1:F1\nPOOL:2:F3"_s);
    QCOMPARE(sqlite3(s.database(), u"SELECT SENSORNAME FROM QV_SITESENSORS"_s), u"POOL"_s);
    // The only line goes too.
    QVERIFY(b.deleteDecodeScheme(u"GOES"_s, u"MILL POND"_s, 0, u"POOL"_s).ok);
    QVERIFY(b.deleteDecodeScheme(u"GOES"_s, u"MILL POND"_s, 0, u"POOL"_s).ok);
    QCOMPARE(sqlite3(s.database(), u"SELECT COUNT(*) FROM QV_SITESENSORSDECODE"_s), u"0"_s);
}

void TestDesktopStores::workbookGroupIsLoaded() {
    SampleHome s;
    QVERIFY(s.start());
    QVERIFY(s.set(u"DataStoreGroup:2,Name"_s, u"2"_s));
    QVERIFY(s.set(u"DataStoreGroup:2,Enabled"_s, u"YES"_s));
    QVERIFY(s.set(u"DataStoreGroup:2,StoreType"_s, u"5"_s)); // Excel workbooks
    QVERIFY(s.set(u"DataServer,StoreGroups"_s, u"1,2"_s));

    // The workbook group loads beside the others, without a word.
    Desktop d(s.home);
    QVERIFY(d.start());
    QVERIFY2(d.ui.texts(ScriptedOperatorUi::Shown::Error).isEmpty(), qPrintable(d.errors()));
    QCOMPARE(d.stores.groups().Count(), 3); // the primary, the log store and the workbooks
    d.ui.shown.clear();

    // Setup saves go through every group; workbooks keep no setup.
    StationPage& page = d.openStation(u"NORTH RIDGE"_s);
    page.editText(u"edtComment"_s, u"ridge"_s);
    QVERIFY2(page.SaveItem(), qPrintable(d.errors()));
    QCOMPARE(sqlite3(s.database(), u"SELECT STATION_ID FROM QV_SITES"_s), u"NORTH RIDGE"_s);
}

void TestDesktopStores::missingPrimaryIsReportedOnSave() {
    SampleHome s;
    QVERIFY(s.start());
    Desktop d(s.home);
    QVERIFY(d.start());
    QVERIFY(d.stores.groups().HasPrimary());

    // The data storage setup changes to a database that cannot be opened;
    // the reload of the setup rebuilds the groups.
    const QString gone = s.home + u"no-such-dir/qvdata.db"_s;
    QVERIFY(s.set(u"DataServer,DataSource"_s, u"sqlite:"_s + gone));
    d.ui.shown.clear();
    QVERIFY(d.model.loadSetup());
    QVERIFY(!d.stores.groups().HasPrimary());
    // The load keeps the server's reason; the operator hears of it at the
    // first change that cannot reach the database.
    QVERIFY2(d.ui.shown.isEmpty(), qPrintable(d.errors()));
    QCOMPARE(d.stores.lastLoadErrors().size(), 1);
    QVERIFY2(d.stores.lastLoadErrors().first().startsWith(u"Data store group 0 (sqlite:"_s + gone +
                                                          u"): "_s),
             qPrintable(d.stores.lastLoadErrors().first()));

    // The page save says that the store did not get it; the setup itself
    // is still saved, so that it can be edited while the database is down.
    d.ui.shown.clear();
    StationPage& page = d.openStation(u"BEAR CREEK"_s);
    page.editText(u"edtComment"_s, u"kept by the setup server"_s);
    QVERIFY(page.SaveItem());
    QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Error).size(), 1);
    QVERIFY2(d.errors().contains(u"is not connected"_s) && d.errors().contains(gone),
             qPrintable(d.errors()));
    // A sensor rename is said once, by the sensor's save that follows it.
    const BroadcastResult moved = d.stores.broadcast().renameSensor(u"BEAR CREEK"_s, u"RAIN"_s,
                                                                    u"PRECIP"_s);
    QVERIFY(moved.ok && moved.err.isEmpty());
    TSensorSetup precip;
    precip.StationId = u"BEAR CREEK"_s;
    precip.SensorName = u"PRECIP"_s;
    QVERIFY(d.stores.broadcast().saveSensor(precip).err.contains(u"is not connected"_s));

    const TStationSetup rec = page.record();
    QCOMPARE(d.openStation(u"BEAR CREEK"_s).text(u"edtComment"_s), u"kept by the setup server"_s);

    // The import's road: the change goes on, the warning waits for the import.
    QVERIFY(d.stores.importBroadcast().BroadcastStation(rec).ok());
    const QStringList warnings = d.stores.takeImportWarnings();
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(u"is not connected"_s), qPrintable(warnings.first()));
    QVERIFY(d.stores.takeImportWarnings().isEmpty());
    QVERIFY(!QFile::exists(gone));
}

QTEST_MAIN(TestDesktopStores)
#include "tst_desktopstores.moc"
