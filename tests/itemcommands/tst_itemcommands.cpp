// Adding and deleting stations, sensors, decoding schemes, ports, poll groups
// and users on the explorer tree against a setup in memory, with scripted
// answers.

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

// qFatal ends the whole test run, so a fixture whose setup cannot be written never goes on to test
// against a partial setup.
void check(const qv::Status& st) {
    if (!st.ok())
        qFatal("setup write failed: %s", qPrintable(st.error()));
}

// Records every delete the commands pass on to other data stores, in call order, as text the tests
// compare. With refuse set, station and poll group deletes fail with the text "store says no" and
// sensor deletes fail with no text; deleteLoggingId always returns a default result.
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
        // No error text here, so a refused sensor shows only the command's own message.
        return {!refuse, {}, {}};
    }
    qv::BroadcastResult deletePollGroup(const QString& group) override {
        calls << QStringLiteral("deletePollGroup ") + group;
        return {!refuse, refuse ? QStringLiteral("store says no") : QString(), {}};
    }
};

struct Fixture {
    // Two enabled stations, ST and TPL; ST has sensors S1 and S2, and logging id "1" lists both.
    // The tree is built from that before the commands are wired up.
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

        // Each page and dialog callback either writes to log or returns one of the fixture's
        // fields, so a test scripts the page's state by setting fields before running a command.
        qv::ItemCommandContext c;
        c.server = &store;
        c.ui = &ui;
        c.stores = &stores;
        c.tree = &tree;
        // Records "caption:text" for each confirmation, sets askAgain from askAgainAnswer and
        // answers with confirmAnswer.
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
        // Also sets newUnsaved to isNew, so a node just shown as new counts as an unsaved new page
        // from then on; a null node logs "-".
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
        c.general = [this] {
            qv::TGeneralSetup g;
            qv::ReadGeneralSetup(store, g, store.homeDir());
            return g;
        };
        // An empty typeAnswer plays a cancelled type dialog and leaves type untouched.
        c.askNewComType = [this](QString& type) {
            log << QStringLiteral("askType");
            if (typeAnswer.isEmpty())
                return false;
            type = typeAnswer;
            return true;
        };
        c.setNewComType = [this](const QString& type) { newComType = type; };
        // Logs portsChanged when ports is true, otherwise groupsChanged.
        c.setupListsChanged = [this](bool ports) { log << (ports ? u"portsChanged"_s : u"groupsChanged"_s); };
        // Built last, after every callback is set; tests that add callbacks later do so through
        // cmds->context().
        cmds = std::make_unique<ItemCommands>(c);
    }

    // Reads every setup section back from the store and rebuilds the tree, dropping any build
    // errors. Tests call it after writing to the store directly; without it the tree keeps its old
    // items.
    void rebuild() {
        qv::AppSetups a;
        qv::ReadGeneralSetup(store, a.general, store.homeDir());
        qv::ReadRtuServerSetup(store, a.rtu, store.homeDir());
        qv::ReadDataServerSetup(store, a.dataServer);
        qv::ReadMuxSetup(store, a.mux, QString(), store.homeDir());
        qv::ReadLinkSetup(store, a.link, store.homeDir());
        tree.setServer(&store);
        QStringList errors;
        tree.buildTree(a, false, errors);
    }
    ExplorerNode* stations() const { return tree.fixedNode(SetupNodeKind::StationsRoot); }
    // Null when there is no child of that caption, which tests use to check that a node is gone.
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
    // A failed read gives "FAILED", so the failure shows in the comparison instead of an empty
    // value.
    QString value(const QString& path) { return store.GetValue(path).valueOr(QStringLiteral("FAILED")); }
    // Joined with '|', so an expected "a|b" means two error boxes in that order.
    QString errors() const { return ui.texts(qv::ScriptedOperatorUi::Shown::Error).join(QLatin1Char('|')); }

    // These are declared before cmds, so the commands are destroyed first while the store, ui,
    // stores and tree they use still exist.
    qv::SetupStore store;
    qv::ScriptedOperatorUi ui;
    Stores stores;
    qv::ExplorerTree tree;
    std::unique_ptr<ItemCommands> cmds;
    QStringList confirms;
    QStringList log;
    QStringList templates;
    QString pageName;
    // By default deletes are confirmed and asking before a delete stays on.
    bool confirmAnswer = true;
    bool askAgainAnswer = true;
    bool modified = false;
    bool newUnsaved = false;
    bool decodingFocused = false;
    bool schemeDeleteOk = true;
    QString typeAnswer;
    QString newComType;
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
    void addPort();
    void addPortNeedsASystem();
    void addPollGroupTakesTheLowestFreeNumber_data();
    void addPollGroupTakesTheLowestFreeNumber();
    void deletePort_data();
    void deletePort();
    void deletePollGroup();
    void deletePollGroupRefused();
    void addDataStoreGroupTakesTheLowestFreeNumber_data();
    void addDataStoreGroupTakesTheLowestFreeNumber();
    void deleteDataStoreGroup();
    void deleteDataFileWhenItHasTheFocus();
};

// AddItem on the stations root adds a node captioned "New Station", makes it current and shows it
// as new.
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

// Each row gives the answer to the save question, whether the open sensor was new, the expected
// log, and whether a "New Station" node is expected.
void TestItemCommands::addAsksToSaveAModifiedPage_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("wasNew");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<bool>("newStationKept");
    QTest::newRow("yes saves") << Answer::Yes << false
                               << QStringList{u"save"_s, u"show New Sensor new"_s} << false;
    QTest::newRow("no discards") << Answer::No << false
                                 << QStringList{u"discard"_s, u"show New Sensor new"_s} << false;
    // Discarding a never-saved sensor also leaves its page before the next new sensor opens.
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
    // Sets up a sensor page that was added and not yet saved; the log is cleared so only the
    // second add is compared.
    if (wasNew) {
        // A new sensor that was never saved is open, and the operator adds another.
        f.tree.setCurrentNode(f.station(QStringLiteral("ST")));
        QVERIFY(f.cmds->AddStationSensor());
        f.log.clear();
        f.tree.setCurrentNode(f.sensor(QStringLiteral("ST"), QStringLiteral("New Sensor")));
    } else {
        f.tree.setCurrentNode(f.sensor(QStringLiteral("ST"), QStringLiteral("S1")));
    }
    // Both fields are set after the setup step, because showNode had already set newUnsaved.
    f.modified = true;
    f.newUnsaved = wasNew;
    f.ui.answers = {answer};
    QVERIFY(f.cmds->AddStationSensor());
    QCOMPARE(f.log, log);
    // In every row exactly one "New Sensor" remains: a never-saved one is replaced, not joined by
    // a second.
    QCOMPARE(f.captions(f.station(QStringLiteral("ST"))).count(QStringLiteral("New Sensor")), 1);
    QCOMPARE(bool(f.station(QStringLiteral("New Station"))), newStationKept);
}

void TestItemCommands::addSensor() {
    Fixture f;
    // With a sensor current, the new sensor goes to that sensor's station, after its existing
    // sensors.
    f.tree.setCurrentNode(f.sensor(QStringLiteral("ST"), QStringLiteral("S2")));
    QVERIFY(f.cmds->AddItem());
    ExplorerNode* added = f.sensor(QStringLiteral("ST"), QStringLiteral("New Sensor"));
    QVERIFY(added);
    // The new sensor's rec.Name holds its station's name.
    QCOMPARE(added->rec.Name, QStringLiteral("ST"));
    QCOMPARE(f.captions(f.station(QStringLiteral("ST"))),
             (QStringList{QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("New Sensor")}));
    QCOMPARE(f.tree.currentNode(), added);
    QCOMPARE(f.log.last(), QStringLiteral("show New Sensor new"));
}

void TestItemCommands::addSensorToUnsavedStationFails() {
    Fixture f;
    f.tree.setCurrentNode(f.stations());
    // The new station is unsaved, so adding a sensor to it is refused with message 914 and it
    // stays childless.
    QVERIFY(f.cmds->AddItem());
    QVERIFY(!f.cmds->AddStationSensor());
    QCOMPARE(f.errors(), qv::Message(914));
    QVERIFY(f.station(QStringLiteral("New Station"))->children.empty());
}

void TestItemCommands::deleteSensor() {
    Fixture f;
    ExplorerNode* st = f.station(QStringLiteral("ST"));
    // Deleting a saved sensor asks once, tells the other stores, removes its record, and takes it
    // out of the station's sensor list and of logging order "1".
    f.tree.setCurrentNode(f.sensor(QStringLiteral("ST"), QStringLiteral("S1")));
    QVERIFY(f.cmds->DeleteItem());
    QCOMPARE(f.confirms, QStringList{QStringLiteral("Delete:") + ItemCommands::DeleteQuestion()});
    QCOMPARE(f.stores.calls, QStringList{QStringLiteral("deleteSensor ST.S1")});
    QVERIFY(f.store.GetSensorSetup(QStringLiteral("ST"), QStringLiteral("S1")).valueOr(QVariant()).isNull());
    QCOMPARE(f.value(QStringLiteral("Station:ST,Sensors")), QStringLiteral("S2"));
    QCOMPARE(qv::ReadLoggingOrder(f.store, QStringLiteral("ST"), QStringLiteral("1")).sensors, QStringLiteral("S2"));
    QCOMPARE(f.captions(st), QStringList{QStringLiteral("S2")});
    QCOMPARE(f.tree.currentNode(), st);
    // The page is discarded and left before its station is shown and made current.
    QCOMPARE(f.log, (QStringList{QStringLiteral("discard"), QStringLiteral("leave"), QStringLiteral("show ST")}));
}

void TestItemCommands::deleteNewSensorTouchesNoServer() {
    Fixture f;
    f.tree.setCurrentNode(f.station(QStringLiteral("ST")));
    // The new sensor is current and unsaved, so deleting it removes only its node.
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
    // The station delete is passed on first, then one delete for each logging id the station has,
    // here just "1".
    QCOMPARE(f.stores.calls,
             (QStringList{QStringLiteral("deleteStation ST"), QStringLiteral("deleteLoggingId ST 1")}));
    QVERIFY(f.store.GetStationSetup(QStringLiteral("ST")).valueOr(QVariant()).isNull());
    QCOMPARE(f.value(QStringLiteral("General,Stations")), QStringLiteral("TPL"));
    QCOMPARE(f.value(QStringLiteral("LOGINFO:ST,*")), QStringLiteral("ERROR"));
    QVERIFY(!f.station(QStringLiteral("ST")));
    QCOMPARE(f.tree.currentNode(), f.stations());

    // A station that was added and never saved only loses its node.
    f.stores.calls.clear();
    // The stations root is current again, so this adds a new station there.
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
    // The template list holds "tpl" in lower case and the row expects TPL to be refused, so names
    // are matched without regard to case.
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
    // A modified page, to show that a refused delete neither discards nor saves it.
    f.modified = true;
    ExplorerNode* node = sensor.isEmpty() ? f.station(station) : f.sensor(station, sensor);
    f.tree.setCurrentNode(node);
    QVERIFY(!f.cmds->DeleteItem());
    QCOMPARE(f.errors(), error);
    // Nothing is gone, and the page keeps its edits.
    QCOMPARE(f.tree.currentNode(), node);
    QVERIFY(!f.store.GetStationSetup(station).valueOr(QVariant()).isNull());
    // ST's sensor list stays S1,S2 in every row, including the refused sensor delete.
    QCOMPARE(f.value(QStringLiteral("Station:ST,Sensors")), QStringLiteral("S1,S2"));
    QVERIFY(f.modified);
    QVERIFY(!f.log.contains(QStringLiteral("discard")));
}

void TestItemCommands::cancelledConfirmation() {
    Fixture f;
    // The confirmation is declined.
    f.confirmAnswer = false;
    f.tree.setCurrentNode(f.sensor(QStringLiteral("ST"), QStringLiteral("S1")));
    f.modified = true;
    f.pageName = QStringLiteral("S1");
    QVERIFY(!f.cmds->DeleteItem());
    QVERIFY(f.modified);
    // Declining on a saved item touches nothing: no save, discard or leave is logged.
    QVERIFY(f.log.isEmpty());
    QVERIFY(f.sensor(QStringLiteral("ST"), QStringLiteral("S1")));

    // Cancel while a new station's page is open drops that page.
    f.tree.setCurrentNode(f.stations());
    QVERIFY(f.cmds->AddItem());
    f.log.clear();
    f.pageName = QStringLiteral("New Station");
    f.modified = true;
    QVERIFY(!f.cmds->DeleteItem());
    // On a new, never-saved station the declined delete still discards and leaves its page.
    QCOMPARE(f.log, (QStringList{QStringLiteral("discard"), QStringLiteral("leave")}));
    QVERIFY(!f.modified);
}

void TestItemCommands::doNotAskAgain() {
    Fixture f;
    // Asking before a delete is on at the start.
    QVERIFY(f.cmds->askBeforeDelete());
    f.askAgainAnswer = false; // the box ticked
    f.tree.setCurrentNode(f.sensor(QStringLiteral("ST"), QStringLiteral("S1")));
    QVERIFY(f.cmds->DeleteItem());
    QVERIFY(!f.cmds->askBeforeDelete());
    f.tree.setCurrentNode(f.sensor(QStringLiteral("ST"), QStringLiteral("S2")));
    QVERIFY(f.cmds->DeleteItem());
    // The second delete did not ask, so only the first confirmation was recorded.
    QCOMPARE(f.confirms.size(), 1);
}

void TestItemCommands::deleteDecodingScheme() {
    Fixture f;
    // With the decoding scheme focused, DeleteItem deletes the scheme through the callback and
    // keeps the sensor.
    f.decodingFocused = true;
    f.tree.setCurrentNode(f.sensor(QStringLiteral("ST"), QStringLiteral("S1")));
    QVERIFY(f.cmds->DeleteItem());
    QCOMPARE(f.log, QStringList{QStringLiteral("deleteScheme")});
    QVERIFY(f.sensor(QStringLiteral("ST"), QStringLiteral("S1")));
    f.schemeDeleteOk = false;
    QVERIFY(!f.cmds->DeleteItem());
    // A failed scheme delete returns false and shows message 919 with "Decoding Scheme".
    QCOMPARE(f.errors(), qv::Message(919) + QStringLiteral("Decoding Scheme"));
}

void TestItemCommands::usersAndOtherKinds() {
    Fixture f;
    f.tree.setCurrentNode(f.tree.fixedNode(SetupNodeKind::UsersRoot));
    // No addUser callback is set, so adding on the users root is not available.
    QVERIFY(!f.cmds->AddItem());
    // A kind whose add is not built says so.
    f.tree.setCurrentNode(f.tree.fixedNode(SetupNodeKind::TemplatesRoot));
    QVERIFY(!f.cmds->AddItem());
    // Both refusals show the same information text, one box each.
    QCOMPARE(f.ui.texts(qv::ScriptedOperatorUi::Shown::Information),
             (QStringList{ItemCommands::NotAvailableText(), ItemCommands::NotAvailableText()}));

    // With the users' operations the commands use them.
    QStringList users;
    // The users' add may return any node; a station node is enough to see that the command used
    // it.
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
    // Counted before, to show the refused add left the stations unchanged.
    const int before = f.stations()->childCount();
    QVERIFY(!f.cmds->AddItem());
    QCOMPARE(f.stations()->childCount(), before);
}

void TestItemCommands::addPort() {
    Fixture f;
    // A port can be added only while some system that uses ports is on.
    check(f.store.SetValue(u"General,UseSsp"_s, u"YES"_s));
    ExplorerNode* ports = f.tree.fixedNode(SetupNodeKind::ComPortsRoot);
    f.tree.setCurrentNode(ports);
    // Cancel in the type dialog: nothing is added.
    QVERIFY(!f.cmds->AddItem());
    QCOMPARE(f.log, QStringList{u"askType"_s});
    QVERIFY(f.captions(ports).isEmpty());
    f.log.clear();
    // The type dialog now answers Radio.
    f.typeAnswer = u"Radio"_s;
    QVERIFY(f.cmds->AddItem());
    QCOMPARE(f.newComType, u"Radio"_s);
    QCOMPARE(f.captions(ports), QStringList{u"New COM"_s});
    ExplorerNode* added = qv::ExplorerTree::childByCaption(ports, u"New COM"_s);
    QCOMPARE(f.tree.currentNode(), added);
    // The chosen type is kept in the new node's record as well as passed to setNewComType.
    QCOMPARE(added->rec.ItemType, u"Radio"_s);
    QCOMPARE(added->kind(), SetupNodeKind::ComPort);
    QCOMPARE(f.log, (QStringList{u"askType"_s, u"show New COM new"_s}));
    // The operator is told once to set up the new port.
    QCOMPARE(f.ui.texts(qv::ScriptedOperatorUi::Shown::Information), QStringList{ItemCommands::SelectNewPortText()});
    // Nothing is stored before the page is saved.
    QVERIFY(f.store.GetComSetup(u"New COM"_s).valueOr(QVariant()).isNull());
    // Add again: the new port opens again, no second one.
    QVERIFY(f.cmds->AddItem());
    QCOMPARE(f.captions(ports), QStringList{u"New COM"_s});
    // Deleting it touches no server.
    f.log.clear();
    // The unsaved port is removed without portsChanged, since the server never held it.
    QVERIFY(f.cmds->DeleteItem());
    QVERIFY(f.captions(ports).isEmpty());
    QVERIFY(!f.log.contains(u"portsChanged"_s));
}

void TestItemCommands::addPortNeedsASystem() {
    Fixture f;
    // Turns off all four systems the command checks for.
    for (const char* key : {"General,UseSSP", "General,UseModbus", "General,UseMux", "General,UseLinkServer"})
        check(f.store.SetValue(QLatin1String(key), u"NO"_s));
    f.tree.setCurrentNode(f.tree.fixedNode(SetupNodeKind::ComPortsRoot));
    f.typeAnswer = u"Direct"_s;
    QVERIFY(!f.cmds->AddItem());
    QCOMPARE(f.errors(), qv::Message(912));
    // Refused before the type dialog: askType is not logged.
    QVERIFY(f.log.isEmpty());
    check(f.store.SetValue(u"General,UseMux"_s, u"YES"_s));
    // Turning one system on is enough; typeAnswer was already set to Direct.
    QVERIFY(f.cmds->AddItem());
}

// Rows give the existing groups and the number expected for the new one; an empty added means no
// number is free.
void TestItemCommands::addPollGroupTakesTheLowestFreeNumber_data() {
    QTest::addColumn<QString>("groups");
    QTest::addColumn<QString>("added");
    QTest::newRow("none") << QString() << u"1"_s;
    QTest::newRow("1, 2, 4") << u"1,2,4"_s << u"3"_s;
    // Builds "1,2,...,99", every number from 1 to 99 taken.
    QString all;
    for (int n = 1; n <= 99; ++n)
        all += (n > 1 ? u","_s : QString()) + QString::number(n);
    QTest::newRow("all taken") << all << QString();
}

void TestItemCommands::addPollGroupTakesTheLowestFreeNumber() {
    QFETCH(QString, groups);
    QFETCH(QString, added);
    Fixture f;
    check(f.store.SetValue(u"RTUServer,PollGroups"_s, groups));
    // Each listed group also gets its record; SkipEmptyParts keeps the "none" row from writing a
    // group with an empty name.
    for (const QString& g : groups.split(u',', Qt::SkipEmptyParts))
        check(qv::WritePollGroupSetup(f.store, qv::DefaultPollGroup(g, QString())));
    f.rebuild();
    ExplorerNode* root = f.tree.fixedNode(SetupNodeKind::PollGroupsRoot);
    const int before = root->childCount();
    f.tree.setCurrentNode(root);
    // AddItem succeeds exactly when a number is free.
    QCOMPARE(f.cmds->AddItem(), !added.isEmpty());
    if (added.isEmpty()) {
        // With all 99 taken: message 913 with "Poll Group", and no new node.
        QCOMPARE(f.errors(), qv::Message(913) + u"Poll Group"_s);
        QCOMPARE(root->childCount(), before);
        return;
    }
    ExplorerNode* node = qv::ExplorerTree::childByCaption(root, added);
    QVERIFY(node);
    QCOMPARE(f.tree.currentNode(), node);
    // The tree's poll group names include the new one before it is saved.
    QVERIFY(f.tree.pollGroupNames().contains(added));
    QCOMPARE(f.log, QStringList{u"show "_s + added + u" new"_s});
    // Nothing stored yet.
    QCOMPARE(f.value(u"RTUServer,PollGroups"_s), groups);
}

// Rows give the Mux DDRGS type, the RTU server's port list, the port deleted, and the type and
// list expected afterwards.
void TestItemCommands::deletePort_data() {
    QTest::addColumn<QString>("muxType");
    QTest::addColumn<QString>("rtuBefore");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("muxTypeAfter");
    QTest::addColumn<QString>("rtuAfter");
    QTest::newRow("rtu port") << u"HDR DDRGS"_s << u"COM1,COM3"_s << u"COM1"_s << u"HDR DDRGS"_s << u"COM3"_s;
    QTest::newRow("mux port") << u"HDR DDRGS"_s << u"COM1,COM3"_s << u"COM2"_s << u"NONE"_s << u"COM1,COM3"_s;
    // The DSR DRGS port is named by the IP port its Mux setup holds.
    QTest::newRow("dsr drgs port on its own ip port")
        << u"DSR DRGS"_s << u"COM1,COM3"_s << u"6001"_s << u"NONE"_s << u"COM1,COM3"_s;
    // A listed port named like the usual DSR DRGS port is an RTU port: the
    // Mux setup stays.
    QTest::newRow("listed port named 5016")
        << u"HDR DDRGS"_s << u"COM1,5016,COM3"_s << u"5016"_s << u"HDR DDRGS"_s << u"COM1,COM3"_s;
}

void TestItemCommands::deletePort() {
    QFETCH(QString, muxType);
    QFETCH(QString, rtuBefore);
    QFETCH(QString, port);
    QFETCH(QString, muxTypeAfter);
    QFETCH(QString, rtuAfter);
    Fixture f;
    // Direct port records for each RTU port and COM5; COM2, the Mux port, gets no record of its
    // own.
    for (const QString& p : rtuBefore.split(u',') + QStringList{u"COM5"_s}) {
        qv::TComSetup rec = qv::DefaultComPort(p);
        rec.PortType = 1;
        check(qv::WriteComSetup(f.store, rec));
    }
    check(f.store.SetValue(u"RTUServer,ComPorts"_s, rtuBefore));
    // COM5 belongs to the Link server and must survive every delete.
    check(f.store.SetValue(u"Link,ComPorts"_s, u"COM5"_s));
    check(f.store.SetValue(u"MUX,DDRGSType"_s, muxType));
    check(f.store.SetValue(u"MUX,Comport"_s, u"COM2"_s));
    check(f.store.SetValue(u"MUX,IpPort"_s, u"6001"_s));
    f.rebuild();
    ExplorerNode* ports = f.tree.fixedNode(SetupNodeKind::ComPortsRoot);
    // The Mux port's node is captioned by the IP port for DSR DRGS and by the Mux COM port
    // otherwise: with "DSR DRGS" the tree shows 6001 instead of COM2.
    const QString muxNode = muxType == u"DSR DRGS" ? u"6001"_s : u"COM2"_s;
    QStringList shown = f.captions(ports);
    QStringList expected = rtuBefore.split(u',') + QStringList({u"COM5"_s, muxNode});
    // Both lists are sorted because only which captions appear is checked, not their order.
    shown.sort();
    expected.sort();
    QCOMPARE(shown, expected);
    f.tree.setCurrentNode(qv::ExplorerTree::childByCaption(ports, port));
    QVERIFY(f.cmds->DeleteItem());
    QVERIFY(!f.captions(ports).contains(port));
    QCOMPARE(f.tree.currentNode(), ports);
    QVERIFY(f.log.contains(u"portsChanged"_s));
    // Deleting an RTU port removes it from this list; deleting the Mux port sets the Mux type to
    // NONE and leaves the list alone.
    QCOMPARE(f.value(u"RTUServer,ComPorts"_s), rtuAfter);
    QCOMPARE(f.value(u"Link,ComPorts"_s), u"COM5"_s);
    QCOMPARE(f.value(u"MUX,DDRGSType"_s), muxTypeAfter);
    // What the server holds builds the same tree.
    f.rebuild();
    QVERIFY(!f.captions(ports).contains(port));
}

void TestItemCommands::deletePollGroup() {
    Fixture f;
    // Groups 1, 2 and 10; the tree is built with these.
    for (const char* g : {"1", "2", "10"})
        check(qv::WritePollGroupSetup(f.store, qv::DefaultPollGroup(QLatin1String(g), QString())));
    check(f.store.SetValue(u"RTUServer,PollGroups"_s, u"1,2,10"_s));
    f.rebuild();
    ExplorerNode* root = f.tree.fixedNode(SetupNodeKind::PollGroupsRoot);
    f.tree.setCurrentNode(qv::ExplorerTree::childByCaption(root, u"2"_s));
    // Another desktop added group 5 meanwhile.
    check(qv::WritePollGroupSetup(f.store, qv::DefaultPollGroup(u"5"_s, QString())));
    check(f.store.SetValue(u"RTUServer,PollGroups"_s, u"1,2,5,10"_s));
    QVERIFY(f.cmds->DeleteItem());
    QCOMPARE(f.stores.calls, QStringList{u"deletePollGroup 2"_s});
    // Removing 2 keeps 5: the delete edits the server's current list, not the tree's copy.
    QCOMPARE(f.value(u"RTUServer,PollGroups"_s), u"1,5,10"_s);
    QVERIFY(f.store.GetPollGroupSetup(u"2"_s).valueOr(QVariant()).isNull());
    // The tree still lacks 5, since it was not rebuilt.
    QCOMPARE(f.captions(root), (QStringList{u"1"_s, u"10"_s}));
    QVERIFY(!f.tree.pollGroupNames().contains(u"2"_s));
    QCOMPARE(f.tree.currentNode(), root);
    QVERIFY(f.log.contains(u"groupsChanged"_s));
}

void TestItemCommands::deletePollGroupRefused() {
    Fixture f;
    check(qv::WritePollGroupSetup(f.store, qv::DefaultPollGroup(u"1"_s, QString())));
    check(f.store.SetValue(u"RTUServer,PollGroups"_s, u"1"_s));
    f.rebuild();
    ExplorerNode* root = f.tree.fixedNode(SetupNodeKind::PollGroupsRoot);
    f.tree.setCurrentNode(qv::ExplorerTree::childByCaption(root, u"1"_s));
    f.stores.refuse = true;
    QVERIFY(!f.cmds->DeleteItem());
    // The store's text, then message 919 with "Poll Group"; the list and node stay.
    QCOMPARE(f.errors(), u"store says no|"_s + qv::Message(919) + u"Poll Group"_s);
    QCOMPARE(f.value(u"RTUServer,PollGroups"_s), u"1"_s);
    QCOMPARE(f.captions(root), QStringList{u"1"_s});
}

// The "all taken" row expects no number free at five groups.
void TestItemCommands::addDataStoreGroupTakesTheLowestFreeNumber_data() {
    QTest::addColumn<QString>("groups");
    QTest::addColumn<QString>("added");
    QTest::newRow("none") << QString() << u"1"_s;
    QTest::newRow("gap") << u"1,2,4"_s << u"3"_s;
    QTest::newRow("last free") << u"1,2,3,4"_s << u"5"_s;
    QTest::newRow("all taken") << u"1,2,3,4,5"_s << QString();
}

void TestItemCommands::addDataStoreGroupTakesTheLowestFreeNumber() {
    QFETCH(QString, groups);
    QFETCH(QString, added);
    Fixture f;
    check(f.store.SetValue(u"DataServer,StoreGroups"_s, groups));
    f.rebuild();
    ExplorerNode* root = f.tree.fixedNode(SetupNodeKind::DataStorageRoot);
    const QStringList before = f.captions(root);
    f.tree.setCurrentNode(root);
    QCOMPARE(f.cmds->AddItem(), !added.isEmpty());
    if (added.isEmpty()) {
        // Message 913 with "Data Storage" when all five numbers are in use.
        QCOMPARE(f.errors(), qv::Message(913) + u"Data Storage"_s);
        QCOMPARE(f.captions(root), before);
        return;
    }
    ExplorerNode* node = qv::ExplorerTree::childByCaption(root, added);
    QVERIFY(node);
    QCOMPARE(f.tree.currentNode(), node);
    QCOMPARE(f.log, QStringList{u"show "_s + added + u" new"_s});
    QVERIFY(f.tree.dataStoreGroupNames().contains(added));
    // Nothing is stored before the page is saved.
    QCOMPARE(f.value(u"DataServer,StoreGroups"_s), groups);
    // A group another desktop added meanwhile is not taken again.
    if (added == u"1") {
        Fixture g;
        g.rebuild();
        check(g.store.SetValue(u"DataServer,StoreGroups"_s, u"1"_s));
        g.tree.setCurrentNode(g.tree.fixedNode(SetupNodeKind::DataStorageRoot));
        QVERIFY(g.cmds->AddItem());
        QVERIFY(qv::ExplorerTree::childByCaption(g.tree.fixedNode(SetupNodeKind::DataStorageRoot), u"2"_s));
    }
}

void TestItemCommands::deleteDataStoreGroup() {
    Fixture f;
    qv::TDataStoreGroupSetup g = qv::DefaultDataStoreGroup(u"2"_s, f.store.homeDir());
    // Store type 3 for group 2, checked again after the delete.
    g.StoreType = 3;
    check(qv::WriteDataStoreGroupSetup(f.store, g));
    check(f.store.SetValue(u"DataServer,StoreGroups"_s, u"1,2,3"_s));
    f.rebuild();
    QStringList gone;
    // Records each group the commands report as deleted.
    f.cmds->context().storeGroupDeleted = [&](const QString& name) { gone << name; };
    ExplorerNode* root = f.tree.fixedNode(SetupNodeKind::DataStorageRoot);
    f.tree.setCurrentNode(qv::ExplorerTree::childByCaption(root, u"2"_s));
    QVERIFY(f.cmds->DeleteItem());
    QCOMPARE(f.value(u"DataServer,StoreGroups"_s), u"1,3"_s);
    // Passes if the record is gone or its store type is no longer 3.
    QVERIFY(f.store.GetDataStoreGroupSetup(u"2"_s).valueOr(QVariant()).isNull() ||
            f.value(u"DataStoreGroup:2,StoreType"_s) != u"3"_s);
    QCOMPARE(gone, QStringList{u"2"_s});
    QCOMPARE(f.captions(root), (QStringList{u"1"_s, u"3"_s}));
    QCOMPARE(f.tree.currentNode(), root);
    QVERIFY(!f.tree.dataStoreGroupNames().contains(u"2"_s));
    // A group added and never saved only loses its node.
    f.tree.setCurrentNode(root);
    // Number 2 is free again, so the new group takes it.
    QVERIFY(f.cmds->AddItem());
    QCOMPARE(f.tree.currentNode()->caption, u"2"_s);
    f.newUnsaved = true;
    QVERIFY(f.cmds->DeleteItem());
    // Deleting the never-saved group does not call storeGroupDeleted again and leaves the server's
    // list as it was.
    QCOMPARE(gone, QStringList{u"2"_s});
    QCOMPARE(f.value(u"DataServer,StoreGroups"_s), u"1,3"_s);
    QCOMPARE(f.captions(root), (QStringList{u"1"_s, u"3"_s}));
}

void TestItemCommands::deleteDataFileWhenItHasTheFocus() {
    Fixture f;
    check(f.store.SetValue(u"DataServer,StoreGroups"_s, u"1"_s));
    f.rebuild();
    bool focused = true, result = true;
    int deletes = 0;
    // With the data file focused, DeleteItem goes to deleteDataFile instead of deleting the group.
    f.cmds->context().dataFileFocused = [&] { return focused; };
    f.cmds->context().deleteDataFile = [&] {
        ++deletes;
        return result;
    };
    ExplorerNode* root = f.tree.fixedNode(SetupNodeKind::DataStorageRoot);
    f.tree.setCurrentNode(qv::ExplorerTree::childByCaption(root, u"1"_s));
    QVERIFY(f.cmds->DeleteItem());
    QCOMPARE(deletes, 1);
    QCOMPARE(f.captions(root), QStringList{u"1"_s}); // the group stays
    result = false;
    QVERIFY(!f.cmds->DeleteItem());
    // A failed data file delete returns false and shows message 919 with "Data file".
    QCOMPARE(f.errors(), qv::Message(919) + u"Data file"_s);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestItemCommands)
#include "tst_itemcommands.moc"
