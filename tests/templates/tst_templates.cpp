// Station templates end to end: make, assign, unassign, pass a template
// sensor on, delete it, remove the template, through the page host over a
// real qvsetup. The desktop's data stores are an SQLite primary database and
// (with a PostgreSQL cluster) a second group; after every case the server
// and every store agree on who follows which template, on the copied
// sensors and on their decoding schemes, and the tree shows what the server
// holds.

#include "../dbstore/DbFixture.h"
#include "QvsetupProcess.h"
#include "explorer/AssignTemplateForm.h"
#include "explorer/DesktopModel.h"
#include "explorer/DesktopStores.h"
#include "explorer/LinkConnector.h"
#include "explorer/PageHost.h"
#include "explorer/SensorPage.h"
#include "explorer/StationPage.h"
#include "explorer/TemplateCommands.h"
#include "explorer/Users.h"
#include "storage/DataStoreGroups.h"
#include "setup/Params.h"
#include "setup/SetupLink.h"
#include "setup/Templates.h"
#include "storage/DbConnection.h"
#include "util/MachineSettings.h"
#include "util/FormatText.h"
#include "util/Messages.h"
#include "util/QVEncrypt.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace qv;

namespace {

struct Store {
    QString alias;
    QString user;
};

QStringList Query(const Store& s, const QString& sql) {
    static int n = 0;
    const QString name = QStringLiteral("tst-templates-%1").arg(++n);
    QStringList out;
    {
        auto db = OpenDatabase(name, s.alias, s.user, QString());
        if (!db)
            return {QStringLiteral("<") + db.error() + QLatin1Char('>')};
        QSqlQuery q(*db);
        if (!q.exec(sql))
            return {QStringLiteral("<query failed: ") + sql + QLatin1Char('>')};
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i).toString().trimmed().toUpper();
            out << row.join(QLatin1Char('|'));
        }
    }
    CloseDatabase(name);
    out.sort();
    return out;
}

struct Fixture {
    QTemporaryDir dir;
    test::QvsetupProcess proc{dir.path()};
    QString home = proc.home();
    std::vector<Store> stores;
    std::shared_ptr<IQVSetupCom> admin; // another client of the same server
    ScriptedOperatorUi ui;
    std::unique_ptr<LinkConnector> conn;
    std::unique_ptr<DesktopModel> model;
    std::unique_ptr<DesktopStores> groups;
    std::unique_ptr<PageHost> host;
    QString choice; // the template dialog's answer; empty: Cancel
    int dialogs = 0;

    bool start() {
        if (!proc.start() || !MachineSettings::setValue("Settings", "Home", home))
            return false;
        auto link = std::make_shared<SetupLink>();
        link->setClientId("{ANOTHER-DESKTOP}");
        if (!ConnectServer(*link, QString(), home).ok())
            return false;
        admin = link;
        stores.push_back({"sqlite:" + home + "qvdata.db", QString()});
        if (test::pgAvailable()) {
            Store pg;
            test::storeAlias(test::Engine::PostgreSQL, dir.path(), pg.alias, pg.user);
            stores.push_back(pg);
        }
        for (const Store& s : stores) {
            if (!test::freshSchema(s.alias, s.user).isEmpty())
                return false;
        }
        TGeneralSetup g;
        ReadGeneralSetup(*admin, g, home);
        g.SetupState = "3";
        g.UseSatellite = true; // the sensors' decoding schemes apply
        WriteGeneralSetup(*admin, g);
        set("DataServer,DataSource", stores[0].alias);
        set("DataServer,StoreType", "10");
        if (stores.size() > 1) {
            set("DataStoreGroup:2,Name", "2");
            set("DataStoreGroup:2,Enabled", "YES");
            set("DataStoreGroup:2,StoreType", "10");
            set("DataStoreGroup:2,Database", stores[1].alias);
            set("DataStoreGroup:2,UserName", stores[1].user);
            set("DataServer,StoreGroups", "2");
        }
        return true;
    }
    void set(const QString& path, const QString& value) { QVERIFY(admin->SetValue(path, value).ok()); }

    // The desktop, once the setup is on the server.
    bool open() {
        conn = std::make_unique<LinkConnector>(home);
        conn->setLaunchProbes(2, 100);
        model = std::make_unique<DesktopModel>(*conn, ui);
        groups = std::make_unique<DesktopStores>(*model);
        model->formCreate();
        host = std::make_unique<PageHost>(*model, ui);
        host->confirmDelete = [](const QString&, const QString&, bool&) { return true; };
        host->askTemplate = [this](QString& t) {
            ++dialogs;
            if (choice.isEmpty())
                return false;
            t = choice;
            return true;
        };
        return model->connected() && groups->groups().HasPrimary();
    }
    IDataStoreBroadcast& bc() { return groups->broadcast(); }

    // Setup written as another desktop would, and saved into the stores.
    void station(const QString& name) {
        TStationSetup st = DefaultStation(name);
        st.Enabled = true;
        QVERIFY(WriteStationSetup(*admin, st).ok());
        QString list = ReadSetupValue(*admin, "General", {}, {}, {}, "Stations");
        if (ListIndex(name, list) == 0) {
            FormatText(list, "%P", {name});
            set("General,Stations", list);
        }
        if (groups)
            QVERIFY(bc().saveStation(st).ok);
    }
    void sensor(const QString& st, const QString& se, const QString& units) {
        TSensorSetup r = DefaultSensor(st, se);
        r.Units = units;
        r.Enabled = true;
        QVERIFY(WriteSensorSetup(*admin, r).ok());
        if (groups)
            QVERIFY(bc().saveSensor(r).ok);
    }
    void scheme(const QString& topic, const QString& st, const QString& sensor, int n, const QString& more) {
        const QString key = SensorPage::SchemeKey(sensor, n);
        TSensorDecodeSetup d = DefaultSensorDecode(topic, st, key);
        d.More = more;
        d.SeqNum = n - 1;
        d.Format = "6BIT";
        QVERIFY(WriteSensorDecodeSetup(*admin, d).ok());
        if (groups)
            QVERIFY(bc().saveDecodeScheme(d, sensor).ok);
    }
    void makeTemplateList(const QString& list) {
        set("General,DefaultStations", list);
    }

    ExplorerNode* node(const QString& caption, SetupNodeKind root = SetupNodeKind::StationsRoot) {
        return ExplorerTree::childByCaption(model->tree().fixedNode(root), caption);
    }
    void select(const QString& caption, SetupNodeKind root = SetupNodeKind::StationsRoot) {
        ExplorerNode* n = node(caption, root);
        QVERIFY2(n, qPrintable(caption));
        model->selectNode(n);
        QCOMPARE(model->tree().currentNode(), n);
    }
    void login(const QString& code) {
        model->applyLocalLogin("Someone", SealText(code), AccessRights::fromCode(code), true);
    }
    QString errors() const { return ui.texts(ScriptedOperatorUi::Shown::Error).join(" | "); }
    QString value(const QString& path) { return admin->GetValue(path).valueOr("<failed>"); }
    // A station's sensor list; the server answers "ERROR" for an empty one.
    QString sensorsOf(const QString& station) {
        const QString v = value("Station:" + station + ",Sensors");
        return v == "ERROR" ? QString() : v;
    }
    QString followers(const QString& t) { return GetTemplateFollowers(*admin, t).valueOr({"<failed>"}).join(','); }

    // The server, every store and the tree agree on followers, copies and schemes.
    void agree() {
        QStringList sites, sensors, lines;
        for (const QString& x : SplitCommaList(value("General,Stations"))) {
            TStationSetup st;
            QVERIFY(ReadStationSetup(*admin, st, x));
            const QString t = TemplateOfStationRef(st.TemplateName).toUpper();
            sites << x.toUpper() + '|' + t;
            const QStringList names = SplitCommaList(st.SensorList);
            // The tree's sensor nodes are the server's list.
            if (ExplorerNode* n = node(x)) {
                QStringList shown;
                for (int i = 0; i < n->childCount(); ++i)
                    shown << n->child(i)->caption;
                QCOMPARE(shown.join(','), names.join(','));
            }
            for (const QString& s : names) {
                TSensorSetup r;
                QVERIFY2(ReadSensorSetup(*admin, r, x, s), qPrintable(x + '.' + s + " is listed but missing"));
                const QString from = TemplateOfSensorRef(r.TemplateName).toUpper();
                if (from.isEmpty())
                    continue;
                sensors << x.toUpper() + '|' + s.toUpper() + '|' + from;
                int count = 0;
                for (const QString& src : TemplateSources()) {
                    QString k = s;
                    QStringList seen;
                    while (!k.isEmpty() && !seen.contains(k, Qt::CaseInsensitive)) {
                        seen << k;
                        TSensorDecodeSetup d;
                        if (!ReadSensorDecodeSetup(*admin, d, src, x, k))
                            break;
                        QCOMPARE(d.Station, x);
                        if (!d.More.isEmpty())
                            QVERIFY2(d.More.section(':', 1, 1).compare(x, Qt::CaseInsensitive) == 0, qPrintable(d.More));
                        if (!d.TemplateName.isEmpty())
                            ++count;
                        k = NextSchemeKey(d.More);
                    }
                }
                if (count)
                    lines << x.toUpper() + '|' + s.toUpper() + '|' + QString::number(count);
            }
        }
        sites.sort();
        sensors.sort();
        lines.sort();
        for (const Store& s : stores) {
            QCOMPARE(Query(s, "SELECT STATION_ID, COALESCE(TEMPLATE_NAME, '') FROM QV_SITES"), sites);
            QCOMPARE(Query(s, "SELECT STE_STATION_ID, SENSORNAME, TEMPLATE_NAME FROM QV_SITESENSORS "
                              "WHERE TEMPLATE_NAME IS NOT NULL AND TEMPLATE_NAME <> ''"),
                     sensors);
            QCOMPARE(Query(s, "SELECT STATION, SENSOR, COUNT(*) FROM QV_SITESENSORSDECODE "
                              "WHERE TEMPLATE_NAME IS NOT NULL AND TEMPLATE_NAME <> '' GROUP BY STATION, SENSOR"),
                     lines);
        }
    }

    // T1: A (a chain of two in GOES timed), B, C (an international random
    // chain that loops back); T2: D. X has a sensor B of its own; Y has none.
    void network() {
        for (const char* s : {"T1", "T2", "X", "Y"})
            station(s);
        for (const char* s : {"A", "B", "C"})
            sensor("T1", s, "tpl");
        set("Station:T1,Sensors", "A,B,C");
        scheme("GOESTimed", "T1", "A", 1, "GOESTimed:T1:A-1");
        scheme("GOESTimed", "T1", "A", 2, QString());
        scheme("INTLRandom", "T1", "C", 1, "INTLRandom:T1:C-1");
        scheme("INTLRandom", "T1", "C", 2, "INTLRandom:T1:C");
        sensor("T2", "D", "t2");
        set("Station:T2,Sensors", "D");
        sensor("X", "B", "own");
        set("Station:X,Sensors", "B");
        makeTemplateList("T1,T2");
    }
    // Assigns through the host with the dialog answering `t`.
    bool assign(const QString& station, const QString& t, QList<Answer> answers = {}) {
        select(station);
        choice = t;
        ui.answers = answers;
        return host->assignTemplate();
    }
};

} // namespace

class TestTemplates : public QObject {
    Q_OBJECT
private slots:
    void assign_data();
    void assign();
    void passOnAndDelete();
    void shortenedChainAndRename();
    void makeAndRemove();
    void rights_data();
    void rights();
    void dialog();
    void copyAndPaste();
};

void TestTemplates::assign_data() {
    QTest::addColumn<QString>("before");      // X's template before (empty: none)
    QTest::addColumn<QString>("choice");      // the dialog's answer (empty: Cancel)
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<QString>("templ");       // X's template after
    QTest::addColumn<QString>("sensors");     // X's sensor list after
    QTest::addColumn<int>("dialogs");
    QTest::newRow("own sensor kept, the rest copied") << "" << "T1" << QList<Answer>{} << "T1" << "B,A,C" << 1;
    QTest::newRow("cancel") << "" << "" << QList<Answer>{} << "" << "B" << 1;
    QTest::newRow("reassign") << "T2" << "T1" << QList<Answer>{Answer::Yes} << "T1" << "B,A,C" << 1;
    QTest::newRow("reassign declined") << "T2" << "T1" << QList<Answer>{Answer::No} << "T2" << "B,D" << 0;
    QTest::newRow("reassign cancelled in the dialog") << "T2" << "" << QList<Answer>{Answer::Yes} << "T2" << "B,D" << 1;
}

void TestTemplates::assign() {
    QFETCH(QString, before);
    QFETCH(QString, choice);
    QFETCH(QList<Answer>, answers);
    QFETCH(QString, templ);
    QFETCH(QString, sensors);
    QFETCH(int, dialogs);
    Fixture f;
    QVERIFY(f.start());
    f.network();
    QVERIFY(f.open());
    f.network(); // the same setup into the stores
    if (!before.isEmpty()) {
        QVERIFY2(f.assign("X", before), qPrintable(f.errors()));
        QCOMPARE(f.sensorsOf("X"), "B,D");
    }
    f.dialogs = 0;
    f.ui.shown.clear();
    f.assign("X", choice, answers);
    QVERIFY2(f.errors().isEmpty(), qPrintable(f.errors()));
    QCOMPARE(f.dialogs, dialogs);
    QCOMPARE(TemplateOfStationRef(f.value("Station:X,TemplateName")), templ);
    QCOMPARE(f.sensorsOf("X"), sensors);
    QCOMPARE(f.value("Sensor:X:B,Units"), "own");
    // Y, which takes everything, and the template itself.
    QVERIFY2(f.assign("Y", "T1"), qPrintable(f.errors()));
    QCOMPARE(f.sensorsOf("Y"), "A,B,C");
    QCOMPARE(f.sensorsOf("T1"), "A,B,C");
    QCOMPARE(f.value("GOESTimed:Y:A,More"), "GOESTimed:Y:A-1");
    f.agree();
    // The station page shows the template in panel 1 once it is opened.
    f.select("Y");
    QCOMPARE(f.model->statusPanel(1), "T1");
}

void TestTemplates::passOnAndDelete() {
    Fixture f;
    QVERIFY(f.start());
    f.network();
    f.station("Z"); // will follow a template without sensors
    f.station("T3");
    f.makeTemplateList("T1,T2,T3");
    QVERIFY(f.open());
    f.network();
    f.station("Z");
    f.station("T3");
    f.makeTemplateList("T1,T2,T3");
    QVERIFY(f.assign("X", "T1"));
    QVERIFY(f.assign("Y", "T1"));
    QVERIFY(f.assign("Z", "T3"));
    QCOMPARE(f.sensorsOf("Z"), QString());
    f.agree();

    // An edit of the template's A reaches both followers; B stays X's own.
    f.model->selectNode(ExplorerTree::childByCaption(f.node("T1"), "A"));
    QVERIFY(f.host->sensorPage());
    f.host->sensorPage()->editText("edtSensorUnits", "m");
    QVERIFY2(f.host->save(), qPrintable(f.errors()));
    for (const char* x : {"X", "Y"})
        QCOMPARE(f.value(QStringLiteral("Sensor:%1:A,Units").arg(x)), "m");
    f.model->selectNode(ExplorerTree::childByCaption(f.node("T1"), "B"));
    f.host->sensorPage()->editText("edtSensorUnits", "cm");
    QVERIFY2(f.host->save(), qPrintable(f.errors()));
    QCOMPARE(f.value("Sensor:X:B,Units"), "own");
    QCOMPARE(f.value("Sensor:Y:B,Units"), "cm");
    f.agree();

    // A new sensor of T3 reaches Z, whose list was empty.
    f.select("T3");
    QVERIFY(f.host->addStationSensor());
    f.host->sensorPage()->editText("edtSensor", "E");
    QVERIFY2(f.host->save(), qPrintable(f.errors()));
    QCOMPARE(f.sensorsOf("Z"), "E");
    QCOMPARE(f.value("Sensor:Z:E,TemplateName"), "SENSOR:T3:E");
    f.agree();

    // Deleting the template's A takes the copies away, list and tree too;
    // deleting B leaves X's own B.
    for (const char* se : {"A", "B"}) {
        f.model->selectNode(ExplorerTree::childByCaption(f.node("T1"), se));
        QVERIFY2(f.host->deleteItem(), qPrintable(f.errors()));
    }
    QCOMPARE(f.sensorsOf("X"), "B,C");
    QCOMPARE(f.sensorsOf("Y"), "C");
    QCOMPARE(f.value("Sensor:X:B,Units"), "own");
    QVERIFY(f.admin->GetSensorDecodeSetup("GOESTimed", "Y", "A-1").value().isNull());
    QVERIFY2(f.errors().isEmpty(), qPrintable(f.errors()));
    f.agree();
}

// A template chain that got shorter leaves no stale schemes in the
// followers' copies; a template sensor renamed takes the followers' copies
// along (their logging orders too), except where a follower has a sensor
// of the new name of its own.
void TestTemplates::shortenedChainAndRename() {
    Fixture f;
    QVERIFY(f.start());
    f.network();
    f.station("W");
    f.sensor("W", "E", "own");
    f.set("Station:W,Sensors", "E");
    QVERIFY(f.open());
    f.network();
    f.station("W");
    f.sensor("W", "E", "own");
    f.set("Station:W,Sensors", "E");
    for (const char* x : {"X", "Y", "W"})
        QVERIFY2(f.assign(x, "T1"), qPrintable(f.errors()));
    QCOMPARE(f.value("GOESTimed:Y:A-1,TemplateName"), "GOESTIMED:T1:A-1");

    // T1's A loses the second scheme of its GOES timed chain, then is saved.
    f.model->selectNode(ExplorerTree::childByCaption(f.node("T1"), "A"));
    SensorPage* page = f.host->sensorPage();
    QVERIFY(page);
    QVERIFY(page->ChangeSource("GOESTimed"));
    page->NextScheme();
    QCOMPARE(page->schemeCurrent(), 2);
    QVERIFY2(page->DeleteDecodeScheme(), qPrintable(f.errors()));
    page->editText("edtSensorUnits", "m");
    QVERIFY2(f.host->save(), qPrintable(f.errors()));
    for (const char* x : {"X", "Y", "W"}) {
        QCOMPARE(f.value(QStringLiteral("Sensor:%1:A,Units").arg(x)), "m");
        QCOMPARE(f.value(QStringLiteral("GOESTimed:%1:A,More").arg(x)), QString());
        QVERIFY2(f.admin->GetSensorDecodeSetup("GOESTimed", x, "A-1").value().isNull(), x);
    }
    f.agree();

    // T1's C becomes E. Y's logging order names C.
    QVERIFY(WriteLoggingOrder(*f.admin, "Y", "1", "A,C").ok());
    f.model->selectNode(ExplorerTree::childByCaption(f.node("T1"), "C"));
    QVERIFY(f.host->sensorPage());
    f.host->sensorPage()->editText("edtSensor", "E");
    f.ui.shown.clear();
    QVERIFY2(f.host->save(), qPrintable(f.errors()));
    QVERIFY2(f.errors().isEmpty(), qPrintable(f.errors()));
    QCOMPARE(f.sensorsOf("T1"), "A,B,E");
    QCOMPARE(f.sensorsOf("X"), "B,A,E");
    QCOMPARE(f.sensorsOf("Y"), "A,B,E");
    QCOMPARE(f.sensorsOf("W"), "E,A,B"); // its own E stays, the copy of C goes
    QCOMPARE(f.value("Sensor:W:E,Units"), "own");
    QCOMPARE(f.value("Sensor:W:E,TemplateName"), QString());
    for (const char* x : {"X", "Y"}) {
        QCOMPARE(f.value(QStringLiteral("Sensor:%1:E,TemplateName").arg(x)), "SENSOR:T1:E");
        QCOMPARE(f.value(QStringLiteral("INTLRandom:%1:E,More").arg(x)), QStringLiteral("INTLRandom:%1:E-1").arg(x));
        QVERIFY2(f.admin->GetSensorSetup(x, "C").value().isNull(), x);
        for (const char* key : {"C", "C-1"})
            QVERIFY2(f.admin->GetSensorDecodeSetup("INTLRandom", x, key).value().isNull(), key);
    }
    QVERIFY(f.admin->GetSensorSetup("W", "C").value().isNull());
    QCOMPARE(ReadLoggingOrder(*f.admin, "Y", "1").sensors, "A,E");
    f.agree();
}

void TestTemplates::makeAndRemove() {
    Fixture f;
    QVERIFY(f.start());
    f.network();
    f.makeTemplateList("T2");
    QVERIFY(f.open());
    f.network();
    f.makeTemplateList("T2");

    // Another desktop adds T2's list entry meanwhile: the fresh list is kept.
    f.select("T1");
    f.set("General,DefaultStations", "T2,OTHER");
    QVERIFY2(f.host->makeTemplate(), qPrintable(f.errors()));
    QCOMPARE(f.value("General,DefaultStations"), "T2,OTHER,T1");
    QVERIFY(f.node("T1", SetupNodeKind::TemplatesRoot));
    // Again: Error 950, nothing changes.
    f.select("T1");
    f.ui.shown.clear();
    QVERIFY(!f.host->makeTemplate());
    QCOMPARE(f.ui.texts(ScriptedOperatorUi::Shown::Information), QStringList{Message(950, {"T1"})});
    QCOMPARE(f.value("General,DefaultStations"), "T2,OTHER,T1");
    for (const Store& s : f.stores)
        QCOMPARE(Query(s, "SELECT TEMPLATE_FLAG FROM QV_SITES WHERE STATION_ID = 'T1'"), QStringList{"0"});

    // A modified page whose save is declined: not saved, no template.
    f.select("Y");
    f.host->stationPage()->editText("edtComment", "edited");
    f.ui.shown.clear();
    f.ui.answers = {Answer::No};
    QVERIFY(!f.host->makeTemplate());
    QCOMPARE(f.errors(), TemplateCommands::NotSavedText());
    QCOMPARE(f.value("General,DefaultStations"), "T2,OTHER,T1");
    f.host->stationPage()->setModified(false);
    f.model->setModified(false);

    QVERIFY(f.assign("X", "T1"));
    QVERIFY(f.assign("Y", "t1"));
    f.agree();

    // No keeps the template, with no error; Yes removes it.
    f.ui.shown.clear();
    f.select("T1", SetupNodeKind::TemplatesRoot);
    f.ui.answers = {Answer::No};
    QVERIFY(!f.host->deleteItem());
    QVERIFY2(f.errors().isEmpty(), qPrintable(f.errors()));
    QCOMPARE(f.followers("T1"), "X,Y");
    f.select("T1", SetupNodeKind::TemplatesRoot);
    f.ui.answers = {Answer::Yes};
    QVERIFY2(f.host->deleteItem(), qPrintable(f.errors()));
    QCOMPARE(f.followers("T1"), QString());
    QCOMPARE(f.value("General,DefaultStations"), "T2,OTHER");
    QVERIFY(!f.node("T1", SetupNodeKind::TemplatesRoot));
    QCOMPARE(f.sensorsOf("X"), "B");
    QCOMPARE(f.sensorsOf("Y"), QString());
    QCOMPARE(f.sensorsOf("T1"), "A,B,C");
    for (const Store& s : f.stores)
        QCOMPARE(Query(s, "SELECT TEMPLATE_FLAG FROM QV_SITES WHERE STATION_ID = 'T1'"), QStringList{"1"});
    f.agree();

    // Unassign of a station that follows nothing says so.
    f.select("X");
    f.ui.shown.clear();
    QVERIFY(!f.host->unassignTemplate());
    QCOMPARE(f.errors(), TemplateCommands::NoTemplateText("X"));
}

void TestTemplates::rights_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("FULL") << "1000000000" << true;
    QTest::newRow("CUSTOM, stations full") << "3122222222" << true;
    QTest::newRow("CUSTOM, stations read-only") << "3211111111" << false;
    QTest::newRow("READ-ONLY") << "2000000000" << false;
}

void TestTemplates::rights() {
    QFETCH(QString, code);
    QFETCH(bool, allowed);
    Fixture f;
    QVERIFY(f.start());
    f.network();
    QVERIFY(f.open());
    f.network();
    f.login(code);
    QCOMPARE(f.model->commandEnabled(Command::AssignTemplate), allowed);
    QCOMPARE(f.model->commandEnabled(Command::UnassignTemplate), allowed);
    f.ui.shown.clear();
    QCOMPARE(f.assign("X", "T1"), allowed);
    if (!allowed) {
        QCOMPARE(f.errors(), TemplateCommands::NoPermissionText("assign"));
        QCOMPARE(f.dialogs, 0);
        QCOMPARE(f.value("Station:X,TemplateName"), QString());
        f.ui.shown.clear();
        QVERIFY(!f.host->unassignTemplate());
        QCOMPARE(f.errors(), TemplateCommands::NoPermissionText("unassign"));
    } else {
        QCOMPARE(f.sensorsOf("X"), "B,A,C");
        QVERIFY2(f.host->unassignTemplate(), qPrintable(f.errors()));
        QCOMPARE(f.sensorsOf("X"), "B");
    }
    f.agree();
}

void TestTemplates::dialog() {
    ScriptedOperatorUi ui;
    // Station templates, then sensor templates; the current one selected.
    TfmAssignTemplate d("T1,T2", "T1.A", "t2", TfmAssignTemplate::StationMode, &ui);
    QCOMPARE(d.entries(), (QStringList{"T1", "T2", "T1.A"}));
    QCOMPARE(d.selected(), 1);
    d.select(0);
    QVERIFY(d.ok());
    QCOMPARE(d.chosen(), "T1");
    // A sensor template refused: OK is dead from then on, Cancel still closes.
    TfmAssignTemplate r("T1", "T1.A", QString(), TfmAssignTemplate::StationMode, &ui);
    QCOMPARE(r.selected(), -1);
    QVERIFY(!r.ok()); // nothing selected: nothing to store
    r.select(1);
    QCOMPARE(ui.texts(ScriptedOperatorUi::Shown::Error), QStringList{Message(966)});
    r.select(0);
    QVERIFY(!r.ok());
    QCOMPARE(r.result(), TfmAssignTemplate::Result::Open);
    r.cancel();
    QCOMPARE(r.result(), TfmAssignTemplate::Result::Cancel);
    // Mode 1 refuses a station template with Error 967.
    TfmAssignTemplate s("T1", "T1.A", QString(), TfmAssignTemplate::SensorMode, &ui);
    s.select(1);
    QVERIFY(s.ok());
    TfmAssignTemplate s2("T1", "T1.A", QString(), TfmAssignTemplate::SensorMode, &ui);
    s2.select(0);
    QCOMPARE(ui.texts(ScriptedOperatorUi::Shown::Error).last(), Message(967));
    QVERIFY(!s2.ok());
}

void TestTemplates::copyAndPaste() {
    Fixture f;
    QVERIFY(f.start());
    f.network();
    QVERIFY(f.open());
    f.network();
    QVERIFY(f.assign("X", "T1"));

    // Paste before any copy brings the empty record (the name stays).
    f.select("Y");
    QVERIFY(f.host->pasteParams());
    QCOMPARE(f.host->stationPage()->text("edtStation"), "Y");
    QCOMPARE(f.host->stationPage()->text("edtComment"), QString());
    QVERIFY(f.model->modified());
    // Restore brings the stored values back and clears Modified.
    QVERIFY(f.host->restoreParams());
    QVERIFY(!f.model->modified());
    QVERIFY(!f.host->stationPage()->modified());

    // A station page that does not validate is not copied: Error 943.
    f.select("X");
    f.host->stationPage()->editText("edtHours", "many");
    f.ui.shown.clear();
    QVERIFY(!f.host->copyParams());
    QCOMPARE(f.errors(), Message(943));
    QVERIFY(f.host->restoreParams());

    // Copy X, paste onto Y and save: Y has X's parameters, its own name,
    // sensor list and template reference; X is unchanged. A station another
    // desktop adds meanwhile stays in the station list.
    f.host->stationPage()->editText("edtComment", "copied from X");
    f.ui.answers = {Answer::Yes, Answer::Yes, Answer::Yes, Answer::Yes};
    QVERIFY2(f.host->copyParams(), qPrintable(f.errors()));
    f.ui.answers.clear();
    QVERIFY(f.host->restoreParams());
    f.station("NEW1");
    f.select("Y");
    QVERIFY(f.host->pasteParams());
    QCOMPARE(f.host->stationPage()->text("edtComment"), "copied from X");
    f.ui.answers = {Answer::Yes, Answer::Yes, Answer::Yes, Answer::Yes};
    QVERIFY2(f.host->save(), qPrintable(f.errors()));
    QCOMPARE(f.value("Station:Y,SiteComment"), "copied from X");
    QCOMPARE(f.sensorsOf("Y"), QString());
    QCOMPARE(f.value("Station:Y,TemplateName"), QString());
    QCOMPARE(f.value("Station:X,SiteComment"), QString());
    QCOMPARE(f.value("Station:X,TemplateName"), "STATION:T1");
    QVERIFY(ListIndex("NEW1", f.value("General,Stations")) > 0);
    QCOMPARE(f.value("General,DefaultStations"), "T1,T2");

    // A sensor with its shown scheme: the parameters travel, the copy's
    // name, template reference and chain link do not.
    f.model->selectNode(ExplorerTree::childByCaption(f.node("X"), "A"));
    QVERIFY(f.host->sensorPage());
    QCOMPARE(f.host->sensorPage()->source(), "GOESTimed");
    QVERIFY(f.host->copyParams());
    QCOMPARE(f.host->sensorCopy().scheme.More, "GOESTimed:X:A-1");
    f.model->selectNode(ExplorerTree::childByCaption(f.node("X"), "B"));
    QVERIFY(f.host->pasteParams());
    QCOMPARE(f.host->sensorPage()->text("edtSensor"), "B");
    QVERIFY2(f.host->save(), qPrintable(f.errors()));
    QCOMPARE(f.value("Sensor:X:B,Units"), "tpl");
    QCOMPARE(f.value("Sensor:X:B,TemplateName"), QString());
    QCOMPARE(f.value("GOESTimed:X:B,More"), QString());
    QCOMPARE(f.value("GOESTimed:X:B,Format"), "6BIT");
    QCOMPARE(f.value("Sensor:X:A,TemplateName"), "SENSOR:T1:A");
    f.agree();
}

QTEST_GUILESS_MAIN(TestTemplates)
#include "tst_templates.moc"
