// Adding and deleting stations, sensors, decoding schemes and users on the
// explorer tree against a setup in memory, with scripted answers.

#include "explorer/ItemCommands.h"
#include "setup/Params.h"
#include "setup/SetupStore.h"
#include "util/Messages.h"

#include <QTest>

using namespace Qt::StringLiterals;
using qv::Answer;
using qv::ExplorerNode;
using qv::ItemCommands;
using qv::SetupNodeKind;

namespace {

void check(const qv::Status& st) {
    if (!st.ok())
        qFatal("setup write failed: %s", qPrintable(st.error()));
}

class Stores : public qv::IDataStoreBroadcast {
public:
    QStringList calls;
    bool refuse = false;
    qv::BroadcastResult deleteStation(const QString& st) override {
        calls << QStringLiteral("deleteStation ") + st;
        return {!refuse, refuse ? QStringLiteral("store says no") : QString(), {}};
    }
    qv::BroadcastResult deleteLoggingId(const QString& st, const QString& id) override {
        calls << QStringLiteral("deleteLoggingId %1 %2").arg(st, id);
        return {};
    }
    qv::BroadcastResult deleteSensor(const QString& st, const QString& se) override {
        calls << QStringLiteral("deleteSensor %1.%2").arg(st, se);
        return {!refuse, {}, {}};
    }
};

struct Fixture {
    Fixture() : store(QStringLiteral("/tmp/qvhome/")) {
        for (const char* st : {"ST", "TPL"}) {
            qv::TStationSetup rec = qv::DefaultStation(QString::fromLatin1(st));
            rec.Enabled = true;
            check(qv::WriteStationSetup(store, rec));
        }
        for (const char* se : {"S1", "S2"}) {
            qv::TSensorSetup s = qv::DefaultSensor(QStringLiteral("ST"), QString::fromLatin1(se));
            check(qv::WriteSensorSetup(store, s));
        }
        check(qv::WriteLoggingOrder(store, QStringLiteral("ST"), QStringLiteral("1"), QStringLiteral("S1,S2")));
        rebuild();

        qv::ItemCommandContext c;
        c.server = &store;
        c.ui = &ui;
        c.stores = &stores;
        c.tree = &tree;
        c.confirmDelete = [this](const QString& caption, const QString& text, bool& askAgain) {
            confirms << caption + QLatin1Char(':') + text;
            askAgain = askAgainAnswer;
            return confirmAnswer;
        };
        c.pageModified = [this] { return modified; };
        c.savePage = [this] {
            log << QStringLiteral("save");
            modified = false;
            return true;
        };
        c.discardPage = [this] {
            log << QStringLiteral("discard");
            modified = false;
        };
        c.pageNewUnsaved = [this] { return newUnsaved; };
        c.pageItemName = [this] { return pageName; };
        c.showNode = [this](ExplorerNode* n, bool isNew) {
            log << QStringLiteral("show %1%2").arg(n ? n->caption : QStringLiteral("-"),
                                                   isNew ? QStringLiteral(" new") : QString());
            newUnsaved = isNew;
        };
        c.leavePage = [this] { log << QStringLiteral("leave"); };
        c.decodingFocused = [this] { return decodingFocused; };
        c.deleteDecodeScheme = [this] {
            log << QStringLiteral("deleteScheme");
            return schemeDeleteOk;
        };
        c.templateNames = [this] { return templates; };
        cmds = std::make_unique<ItemCommands>(c);
    }

    void rebuild() {
        qv::AppSetups a;
        qv::ReadGeneralSetup(store, a.general, store.homeDir());
        qv::ReadRtuServerSetup(store, a.rtu, store.homeDir());
        qv::ReadDataServerSetup(store, a.dataServer);
        tree.setServer(&store);
        QStringList errors;
        tree.buildTree(a, false, errors);
    }
    ExplorerNode* stations() const { return tree.fixedNode(SetupNodeKind::StationsRoot); }
    ExplorerNode* station(const QString& name) const { return qv::ExplorerTree::childByCaption(stations(), name); }
    ExplorerNode* sensor(const QString& st, const QString& se) const {
        return qv::ExplorerTree::childByCaption(station(st), se);
    }
    QStringList captions(const ExplorerNode* parent) const {
        QStringList out;
        for (const auto& c : parent->children)
            out << c->caption;
        return out;
    }
    QString value(const QString& path) { return store.GetValue(path).valueOr(QStringLiteral("FAILED")); }
    QString errors() const { return ui.texts(qv::ScriptedOperatorUi::Shown::Error).join(QLatin1Char('|')); }

    qv::SetupStore store;
    qv::ScriptedOperatorUi ui;
    Stores stores;
    qv::ExplorerTree tree;
    std::unique_ptr<ItemCommands> cmds;
    QStringList confirms;
    QStringList log;
    QStringList templates;
    QString pageName;
    bool confirmAnswer = true;
    bool askAgainAnswer = true;
    bool modified = false;
    bool newUnsaved = false;
    bool decodingFocused = false;
    bool schemeDeleteOk = true;
};

} // namespace

class TestItemCommands : public QObject {
    Q_OBJECT
private slots:
    void addStation();
    void addAsksToSaveAModifiedPage_data();
    void addAsksToSaveAModifiedPage();
    void addSensor();
    void addSensorToUnsavedStationFails();
    void deleteSensor();
    void deleteNewSensorTouchesNoServer();
    void deleteStation();
    void deleteRefused_data();
    void deleteRefused();
    void cancelledConfirmation();
    void doNotAskAgain();
    void deleteDecodingScheme();
    void usersAndOtherKinds();
};

void TestItemCommands::addStation() {
    Fixture f;
    f.tree.setCurrentNode(f.stations());
    QVERIFY(f.cmds->AddItem());
    ExplorerNode* added = f.station(QStringLiteral("New Station"));
    QVERIFY(added);
    QCOMPARE(f.tree.currentNode(), added);
    QCOMPARE(f.log, QStringList{QStringLiteral("show New Station new")});
    // Nothing is stored before the page is saved.
    QVERIFY(f.store.GetStationSetup(QStringLiteral("New Station")).valueOr(QVariant()).isNull());
    // Add again while the new one is open: the same node, not a second one.
    QVERIFY(f.cmds->AddItem());
    QCOMPARE(f.captions(f.stations()).count(QStringLiteral("New Station")), 1);
}

void TestItemCommands::addAsksToSaveAModifiedPage_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("wasNew");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<bool>("newStationKept");
    QTest::newRow("yes saves") << Answer::Yes << false
                               << QStringList{u"save"_s, u"show New Sensor new"_s} << false;
    QTest::newRow("no discards") << Answer::No << false
                                 << QStringList{u"discard"_s, u"show New Sensor new"_s} << false;
    QTest::newRow("no on a new item removes it") << Answer::No << true
                                                 << QStringList{u"discard"_s, u"leave"_s, u"show New Sensor new"_s}
                                                 << false;
}

void TestItemCommands::addAsksToSaveAModifiedPage() {
    QFETCH(Answer, answer);
    QFETCH(bool, wasNew);
    QFETCH(QStringList, log);
    QFETCH(bool, newStationKept);
    Fixture f;
    if (wasNew) {
        // A new sensor that was never saved is open, and the operator adds another.
        f.tree.setCurrentNode(f.station(QStringLiteral("ST")));
        QVERIFY(f.cmds->AddStationSensor());
        f.log.clear();
        f.tree.setCurrentNode(f.sensor(QStringLiteral("ST"), QStringLiteral("New Sensor")));
    } else {
        f.tree.setCurrentNode(f.sensor(QStringLiteral("ST"), QStringLiteral("S1")));
    }
    f.modified = true;
    f.newUnsaved = wasNew;
    f.ui.answers = {answer};
    QVERIFY(f.cmds->AddStationSensor());
    QCOMPARE(f.log, log);
    QCOMPARE(f.captions(f.station(QStringLiteral("ST"))).count(QStringLiteral("New Sensor")), 1);
    QCOMPARE(bool(f.station(QStringLiteral("New Station"))), newStationKept);
}

void TestItemCommands::addSensor() {
    Fixture f;
    f.tree.setCurrentNode(f.sensor(QStringLiteral("ST"), QStringLiteral("S2")));
    QVERIFY(f.cmds->AddItem());
    ExplorerNode* added = f.sensor(QStringLiteral("ST"), QStringLiteral("New Sensor"));
    QVERIFY(added);
    QCOMPARE(added->rec.Name, QStringLiteral("ST"));
    QCOMPARE(f.captions(f.station(QStringLiteral("ST"))),
             (QStringList{QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("New Sensor")}));
    QCOMPARE(f.tree.currentNode(), added);
    QCOMPARE(f.log.last(), QStringLiteral("show New Sensor new"));
}

void TestItemCommands::addSensorToUnsavedStationFails() {
    Fixture f;
    f.tree.setCurrentNode(f.stations());
    QVERIFY(f.cmds->AddItem());
    QVERIFY(!f.cmds->AddStationSensor());
    QCOMPARE(f.errors(), qv::Message(914));
    QVERIFY(f.station(QStringLiteral("New Station"))->children.empty());
}

void TestItemCommands::deleteSensor() {
    Fixture f;
    ExplorerNode* st = f.station(QStringLiteral("ST"));
    f.tree.setCurrentNode(f.sensor(QStringLiteral("ST"), QStringLiteral("S1")));
    QVERIFY(f.cmds->DeleteItem());
    QCOMPARE(f.confirms, QStringList{QStringLiteral("Delete:") + ItemCommands::DeleteQuestion()});
    QCOMPARE(f.stores.calls, QStringList{QStringLiteral("deleteSensor ST.S1")});
    QVERIFY(f.store.GetSensorSetup(QStringLiteral("ST"), QStringLiteral("S1")).valueOr(QVariant()).isNull());
    QCOMPARE(f.value(QStringLiteral("Station:ST,Sensors")), QStringLiteral("S2"));
    QCOMPARE(qv::ReadLoggingOrder(f.store, QStringLiteral("ST"), QStringLiteral("1")).sensors, QStringLiteral("S2"));
    QCOMPARE(f.captions(st), QStringList{QStringLiteral("S2")});
    QCOMPARE(f.tree.currentNode(), st);
    QCOMPARE(f.log, (QStringList{QStringLiteral("discard"), QStringLiteral("leave"), QStringLiteral("show ST")}));
}

void TestItemCommands::deleteNewSensorTouchesNoServer() {
    Fixture f;
    f.tree.setCurrentNode(f.station(QStringLiteral("ST")));
    QVERIFY(f.cmds->AddStationSensor());
    QVERIFY(f.cmds->DeleteItem());
    QVERIFY(f.stores.calls.isEmpty());
    QCOMPARE(f.captions(f.station(QStringLiteral("ST"))), (QStringList{QStringLiteral("S1"), QStringLiteral("S2")}));
    QCOMPARE(f.value(QStringLiteral("Station:ST,Sensors")), QStringLiteral("S1,S2"));
}

void TestItemCommands::deleteStation() {
    Fixture f;
    f.tree.setCurrentNode(f.station(QStringLiteral("ST")));
    QVERIFY(f.cmds->DeleteItem());
    QCOMPARE(f.stores.calls,
             (QStringList{QStringLiteral("deleteStation ST"), QStringLiteral("deleteLoggingId ST 1")}));
    QVERIFY(f.store.GetStationSetup(QStringLiteral("ST")).valueOr(QVariant()).isNull());
    QCOMPARE(f.value(QStringLiteral("General,Stations")), QStringLiteral("TPL"));
    QCOMPARE(f.value(QStringLiteral("LOGINFO:ST,*")), QStringLiteral("ERROR"));
    QVERIFY(!f.station(QStringLiteral("ST")));
    QCOMPARE(f.tree.currentNode(), f.stations());

    // A station that was added and never saved only loses its node.
    f.stores.calls.clear();
    QVERIFY(f.cmds->AddItem());
    QVERIFY(f.cmds->DeleteItem());
    QVERIFY(!f.station(QStringLiteral("New Station")));
    QVERIFY(f.stores.calls.isEmpty());
}

void TestItemCommands::deleteRefused_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("sensor");
    QTest::addColumn<bool>("storesRefuse");
    QTest::addColumn<QString>("error");
    QTest::newRow("template station") << "TPL" << "" << false
                                      << "Template TPL must be removed from the Template List.";
    QTest::newRow("stores refuse the station") << "ST" << "" << true
                                               << u"store says no|"_s + qv::Message(919) + u"Station"_s;
    QTest::newRow("stores refuse the sensor") << "ST" << "S1" << true << qv::Message(919) + u"Sensor"_s;
}

void TestItemCommands::deleteRefused() {
    QFETCH(QString, station);
    QFETCH(QString, sensor);
    QFETCH(bool, storesRefuse);
    QFETCH(QString, error);
    Fixture f;
    f.templates = {QStringLiteral("tpl")};
    f.stores.refuse = storesRefuse;
    f.modified = true;
    ExplorerNode* node = sensor.isEmpty() ? f.station(station) : f.sensor(station, sensor);
    f.tree.setCurrentNode(node);
    QVERIFY(!f.cmds->DeleteItem());
    QCOMPARE(f.errors(), error);
    // Nothing is gone, and the page keeps its edits.
    QCOMPARE(f.tree.currentNode(), node);
    QVERIFY(!f.store.GetStationSetup(station).valueOr(QVariant()).isNull());
    QCOMPARE(f.value(QStringLiteral("Station:ST,Sensors")), QStringLiteral("S1,S2"));
    QVERIFY(f.modified);
    QVERIFY(!f.log.contains(QStringLiteral("discard")));
}

void TestItemCommands::cancelledConfirmation() {
    Fixture f;
    f.confirmAnswer = false;
    f.tree.setCurrentNode(f.sensor(QStringLiteral("ST"), QStringLiteral("S1")));
    f.modified = true;
    f.pageName = QStringLiteral("S1");
    QVERIFY(!f.cmds->DeleteItem());
    QVERIFY(f.modified);
    QVERIFY(f.log.isEmpty());
    QVERIFY(f.sensor(QStringLiteral("ST"), QStringLiteral("S1")));

    // Cancel while a new station's page is open drops that page.
    f.tree.setCurrentNode(f.stations());
    QVERIFY(f.cmds->AddItem());
    f.log.clear();
    f.pageName = QStringLiteral("New Station");
    f.modified = true;
    QVERIFY(!f.cmds->DeleteItem());
    QCOMPARE(f.log, (QStringList{QStringLiteral("discard"), QStringLiteral("leave")}));
    QVERIFY(!f.modified);
}

void TestItemCommands::doNotAskAgain() {
    Fixture f;
    QVERIFY(f.cmds->askBeforeDelete());
    f.askAgainAnswer = false; // the box ticked
    f.tree.setCurrentNode(f.sensor(QStringLiteral("ST"), QStringLiteral("S1")));
    QVERIFY(f.cmds->DeleteItem());
    QVERIFY(!f.cmds->askBeforeDelete());
    f.tree.setCurrentNode(f.sensor(QStringLiteral("ST"), QStringLiteral("S2")));
    QVERIFY(f.cmds->DeleteItem());
    QCOMPARE(f.confirms.size(), 1);
}

void TestItemCommands::deleteDecodingScheme() {
    Fixture f;
    f.decodingFocused = true;
    f.tree.setCurrentNode(f.sensor(QStringLiteral("ST"), QStringLiteral("S1")));
    QVERIFY(f.cmds->DeleteItem());
    QCOMPARE(f.log, QStringList{QStringLiteral("deleteScheme")});
    QVERIFY(f.sensor(QStringLiteral("ST"), QStringLiteral("S1")));
    f.schemeDeleteOk = false;
    QVERIFY(!f.cmds->DeleteItem());
    QCOMPARE(f.errors(), qv::Message(919) + QStringLiteral("Decoding Scheme"));
}

void TestItemCommands::usersAndOtherKinds() {
    Fixture f;
    f.tree.setCurrentNode(f.tree.fixedNode(SetupNodeKind::UsersRoot));
    QVERIFY(!f.cmds->AddItem());
    f.tree.setCurrentNode(f.tree.fixedNode(SetupNodeKind::ComPortsRoot));
    QVERIFY(!f.cmds->AddItem());
    QCOMPARE(f.ui.texts(qv::ScriptedOperatorUi::Shown::Information),
             (QStringList{ItemCommands::NotAvailableText(), ItemCommands::NotAvailableText()}));

    // With the users' operations the commands use them.
    QStringList users;
    f.cmds->context().addUser = [&]() -> ExplorerNode* {
        users << QStringLiteral("add");
        return f.tree.addStationNode(f.stations(), QStringLiteral("New Station"));
    };
    f.tree.setCurrentNode(f.tree.fixedNode(SetupNodeKind::UsersRoot));
    QVERIFY(f.cmds->AddItem());
    QCOMPARE(users, QStringList{QStringLiteral("add")});

    // Without full rights nothing is added.
    f.cmds->context().rights = qv::AccessRights::fromCode(QStringLiteral("2"));
    f.tree.setCurrentNode(f.stations());
    const int before = f.stations()->childCount();
    QVERIFY(!f.cmds->AddItem());
    QCOMPARE(f.stations()->childCount(), before);
}

QTEST_GUILESS_MAIN(TestItemCommands)
#include "tst_itemcommands.moc"
