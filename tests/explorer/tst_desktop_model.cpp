// The main window's life without a window: start-up, loading, events, rights,
// selection and closing, over a scripted server and a scripted operator.

#include "FakeServer.h"
#include "explorer/DesktopModel.h"
#include "explorer/Messages.h"
#include "util/QVEncrypt.h"

#include <QSignalSpy>
#include <QTest>

using namespace qv;
using namespace qvtest;

namespace {

// Members are built in declaration order: the server, then the connector over it, then the
// scripted operator, and the model last because it takes both the connector and the operator.
struct Fixture {
    std::shared_ptr<FakeServer> srv = std::make_shared<FakeServer>();
    FakeConnector conn{srv};
    ScriptedOperatorUi ui;
    DesktopModel model{conn, ui};
    Fixture() { model.setHomeDir(QStringLiteral("/home/qv/")); }
    void start() {
        // Empties the machine settings variable before formCreate, which runs the model's whole
        // start-up.
        qputenv("QV_CONFIG_DIR", QByteArray()); // home comes from setHomeDir below
        model.formCreate();
    }
};

} // namespace

class TestDesktopModel : public QObject {
    Q_OBJECT
private slots:
    void init();
    void startsConnectedWithStationsSelected();
    void caption_data();
    void caption();
    void newSystemGoesToSystemInit();
    void failedGeneralReadDoesNotOfferInit();
    void loadErrorsShowInOneBox();
    void noServerShowsConnectDialogFirst_data();
    void noServerShowsConnectDialogFirst();
    void connectFailuresLeaveUsableCommands_data();
    void connectFailuresLeaveUsableCommands();
    void rightsGateCommands_data();
    void rightsGateCommands();
    void ownEventsChangeNothing();
    void appEventsAskAtIdleInOrder();
    void exitEvent_data();
    void exitEvent();
    void loginEventAdoptsRights();
    void eventDuringLoadIsQueuedNotNested();
    void reloadUnderModifiedPageIsDeferred();
    void selectionGuard();
    void defaultNameBlocksLeaving();
    void closeQuery_data();
    void closeQuery();
    void closeWithUnsavedEdits_data();
    void closeWithUnsavedEdits();
    void refreshKeepsNode();
    void pageRights_data();
    void pageRights();
};

void TestDesktopModel::init() {
    // Each test has its own machine settings directory (no users, no home).
    qputenv("QV_CONFIG_DIR", QByteArray());
}

void TestDesktopModel::startsConnectedWithStationsSelected() {
    // One station and a running server: start-up should ask nothing, select the stations root,
    // count one station, subscribe to events and hold a loaded general setup.
    Fixture f;
    f.srv->addStation("A", "4700", {"S"});
    f.model.startConnection(QString());
    QVERIFY(f.ui.shown.isEmpty());
    QVERIFY(f.model.connected());
    QCOMPARE(f.model.tree().currentNode(), f.model.tree().fixedNode(SetupNodeKind::StationsRoot));
    QCOMPARE(f.model.statusPanel(2), QStringLiteral("Total Stations: 1"));
    QCOMPARE(f.model.statusPanel(0), QStringLiteral("NONE\\FULL")); // no users: full rights
    QCOMPARE(f.model.caption(), QStringLiteral("QV Desktop"));
    QCOMPARE(f.model.loginCaption(), QStringLiteral("&Login"));
    // A non-empty sink shows the model subscribed to the connector during start-up.
    QVERIFY(f.conn.sink);
    QVERIFY(f.model.generalSetupLoaded());
}

void TestDesktopModel::caption_data() {
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("caption");
    // The default file name is matched without regard to case. Any other file is appended after "
    // - ".
    QTest::newRow("default") << "/home/qv/QUORVANE.INI" << "QV Desktop";
    QTest::newRow("default, other case") << "/home/qv/quorvane.ini" << "QV Desktop";
    QTest::newRow("other file") << "/data/site2.ini" << "QV Desktop - /data/site2.ini";
}

void TestDesktopModel::caption() {
    QFETCH(QString, ini);
    QFETCH(QString, caption);
    Fixture f;
    f.srv->general.IniFileName = ini;
    f.model.startConnection(QString());
    QCOMPARE(f.model.caption(), caption);
}

void TestDesktopModel::newSystemGoesToSystemInit() {
    Fixture f;
    // With SetupState "2" the model is expected to show the new-system message, select the
    // SystemInit node and build 14 tree nodes.
    f.srv->general.SetupState = "2";
    f.model.startConnection(QString());
    QCOMPARE(f.ui.texts(ScriptedOperatorUi::Shown::Information),
             QStringList({msg::Text(msg::Id::NewSystem)}));
    QCOMPARE(f.model.tree().currentNode(), f.model.tree().fixedNode(SetupNodeKind::SystemInit));
    QCOMPARE(f.model.shownPage(), PageKind::SystemInit);
    QCOMPARE(f.model.tree().nodeCount(), 14);
}

void TestDesktopModel::failedGeneralReadDoesNotOfferInit() {
    Fixture f;
    // Only the general read fails. The model must report that and must not mistake the failure for
    // a new system.
    f.srv->failing << "GetGeneralSetup";
    f.model.startConnection(QString());
    QCOMPARE(f.ui.texts(ScriptedOperatorUi::Shown::Error),
             QStringList({msg::Text(msg::Id::GeneralReadFailed)}));
    QVERIFY(f.ui.texts(ScriptedOperatorUi::Shown::Information).isEmpty());
    QVERIFY(f.model.shownPage() != PageKind::SystemInit);
    QVERIFY(!f.model.generalSetupLoaded());
    // Nothing built on the defaults may overwrite the server's setup.
    TGeneralSetup g = DefaultGeneral("/home/qv/");
    // Expected to be refused inside the model: the server's call count for PutGeneralSetup stays
    // 0.
    const Status s = f.model.putGeneralSetup(g);
    QVERIFY(!s.ok());
    QCOMPARE(f.srv->calls.value("PutGeneralSetup"), 0);
    // Once the read works, the save goes through.
    f.srv->failing.clear();
    // A refresh that reads the general setup successfully marks it loaded and lets the same put
    // through.
    f.model.refresh();
    QVERIFY(f.model.generalSetupLoaded());
    QVERIFY(f.model.putGeneralSetup(g).ok());
}

void TestDesktopModel::loadErrorsShowInOneBox() {
    Fixture f;
    // Two setup reads fail, and two of the four stations have failing sensor reads (S0 and S2,
    // keyed by their value paths).
    f.srv->failing << "GetRTUServerSetup" << "GetDDSSetup";
    for (int i = 0; i < 4; ++i)
        f.srv->addStation(QStringLiteral("S%1").arg(i), "4700", {"X"});
    f.srv->failing << "Station:S0,Sensors" << "Station:S2,Sensors";
    f.model.startConnection(QString());
    const QStringList errors = f.ui.texts(ScriptedOperatorUi::Shown::Error);
    // Failures are gathered into one box per stage, joined with CRLF, in load order: RTU before
    // DDS, then S0 before S2.
    QCOMPARE(errors.size(), 2); // one box for the setups, one for the tree
    QCOMPARE(errors[0], msg::Text(msg::Id::RtuReadFailed) + "\r\n" + msg::Text(msg::Id::DdsReadFailed));
    QCOMPARE(errors[1], msg::Text(msg::Id::StationDetailsFailed, "S0") + "\r\n" +
                            msg::Text(msg::Id::StationDetailsFailed, "S2"));
}

void TestDesktopModel::noServerShowsConnectDialogFirst_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QStringList>("hosts");
    // Each row gives the operator's choice, the host typed into the dialog, whether the model ends
    // up connected and the hosts the connector was asked for. Start here connects with an empty
    // host; remote passes the typed host.
    QTest::newRow("start here") << int(ConnectChoice::StartHere) << "" << true << QStringList({""});
    QTest::newRow("remote") << int(ConnectChoice::Remote) << "hydro1:7400" << true << QStringList({"hydro1:7400"});
    // Neither of these two rows may try to connect, so hosts stays empty.
    QTest::newRow("do nothing") << int(ConnectChoice::DoNothing) << "" << false << QStringList();
    QTest::newRow("cancel") << int(ConnectChoice::Cancelled) << "" << false << QStringList();
}

void TestDesktopModel::noServerShowsConnectDialogFirst() {
    QFETCH(int, choice);
    QFETCH(QString, host);
    QFETCH(bool, connected);
    QFETCH(QStringList, hosts);
    Fixture f;
    f.conn.running = false;
    f.ui.connectAnswers << ConnectChoice{choice, host};
    f.model.formCreate();
    // The connect dialog must be the first thing shown to the operator.
    QCOMPARE(f.ui.shown.value(0).kind, ScriptedOperatorUi::Shown::Connect);
    QCOMPARE(f.model.connected(), connected);
    QCOMPARE(f.conn.hosts, hosts);
    // The client id is expected whatever the choice, even with no connection.
    QVERIFY(f.model.clientId().startsWith('{'));
}

void TestDesktopModel::connectFailuresLeaveUsableCommands_data() {
    QTest::addColumn<bool>("launchOk");
    QTest::addColumn<QString>("message");
    // With launchOk false the launch itself fails. With launchOk true the launch works, but
    // connectOk is false in both rows, so the connect returns nullptr and a different message is
    // expected.
    QTest::newRow("launch fails") << false << msg::Text(msg::Id::ServerNotRunning);
    QTest::newRow("connect fails") << true << msg::Text(msg::Id::ServerNotCreated);
}

void TestDesktopModel::connectFailuresLeaveUsableCommands() {
    QFETCH(bool, launchOk);
    QFETCH(QString, message);
    Fixture f;
    f.conn.running = false;
    f.conn.launchOk = launchOk;
    f.conn.connectOk = false;
    f.model.startConnection(QString());
    // Exactly one error box appears per failure.
    QCOMPARE(f.ui.texts(ScriptedOperatorUi::Shown::Error), QStringList({message}));
    QVERIFY(f.model.accessRights().hasNone());
    // Without a connection the rights are none, but connecting again, logging in, exiting, help
    // and about must stay usable.
    for (Command c : {Command::Connect, Command::Login, Command::Exit, Command::HelpIndex,
                      Command::HelpContents, Command::About})
        QVERIFY(f.model.commandEnabled(c));
    // Every command that needs the server or the tree stays off.
    for (Command c : {Command::Refresh, Command::AddItem, Command::DeleteItem, Command::ShowForm,
                      Command::CopyParams})
        QVERIFY(!f.model.commandEnabled(c));
}

void TestDesktopModel::rightsGateCommands_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("addEnabled");
    QTest::addColumn<bool>("copyEnabled");
    QTest::addColumn<QString>("panel");
    // Each code goes with the rights named in its row. An empty code must behave like the none
    // row.
    QTest::newRow("full") << "1000000000" << true << true << "Operator\\FULL";
    QTest::newRow("read-only") << "2000000000" << false << false << "Operator\\READ-ONLY";
    QTest::newRow("custom") << "31200000000" << true << false << "Operator\\CUSTOM";
    QTest::newRow("none") << "0000000000" << false << false << "Operator\\NONE";
    QTest::newRow("empty code") << "" << false << false << "Operator\\NONE";
}

void TestDesktopModel::rightsGateCommands() {
    QFETCH(QString, code);
    QFETCH(bool, addEnabled);
    QFETCH(bool, copyEnabled);
    QFETCH(QString, panel);
    Fixture f;
    // Supplying a user list makes the model take the server's login and rights code instead of the
    // full rights it gets with no users.
    f.model.hooks().userNames = [] { return QStringList({"Operator"}); };
    f.srv->login = {"Operator", code};
    f.model.startConnection(QString());
    QCOMPARE(f.model.commandEnabled(Command::AddItem), addEnabled);
    // Refresh is expected to follow the same rights as AddItem.
    QCOMPARE(f.model.commandEnabled(Command::Refresh), addEnabled);
    QCOMPARE(f.model.commandEnabled(Command::CopyParams), copyEnabled);
    QVERIFY(f.model.commandEnabled(Command::Exit));
    QVERIFY(f.model.commandEnabled(Command::HelpIndex));
    QVERIFY(f.model.commandEnabled(Command::Login));
    QCOMPARE(f.model.statusPanel(0), panel);
    // A logged-in user turns the login command into LogOff.
    QCOMPARE(f.model.loginCaption(), QStringLiteral("&LogOff"));
    // NONE rights build no tree.
    const bool none = AccessRights::fromCode(code).hasNone();
    // Under none rights the tree is expected to keep its 14 nodes but have no current node. Under
    // any other rights the tree has more nodes or a selection.
    QCOMPARE(f.model.tree().nodeCount() == 14 && f.model.tree().currentNode() == nullptr, none);
}

void TestDesktopModel::ownEventsChangeNothing() {
    Fixture f;
    f.model.formCreate();
    const int loads = f.srv->calls.value("GetGeneralSetup");
    // Every event carries this model's own client id as its sender, so each must be ignored: no
    // reload, no queued idle work and no forced exit.
    for (int id : {1, 2, 3, 4, 6, 7, 8, 12, 13})
        f.conn.raise(id, {f.model.clientId()});
    QCOMPARE(f.srv->calls.value("GetGeneralSetup"), loads);
    QVERIFY(!f.model.idleWorkPending());
    QVERIFY(!f.model.forceExit());
    // Even a later idle pass must show the operator nothing.
    f.model.onIdle();
    QVERIFY(f.ui.shown.isEmpty());
}

void TestDesktopModel::appEventsAskAtIdleInOrder() {
    Fixture f;
    f.model.formCreate();
    QSignalSpy idle(&f.model, &DesktopModel::idleWorkRequested);
    // Five events from another desktop. Each should only queue a question and request idle work,
    // one signal per event.
    for (int id : {13, 12, 8, 7, 6})
        f.conn.raise(id, {"{OTHER}"});
    QVERIFY(f.ui.shown.isEmpty()); // nothing asked inside the events
    QCOMPARE(idle.count(), 5);
    // The answers go out in order: only the third question, the RTU reload, gets Yes. So exactly
    // one extra GetRTUServerSetup is expected.
    f.ui.answers = {Answer::No, Answer::No, Answer::Yes, Answer::No, Answer::No};
    const int rtuReads = f.srv->calls.value("GetRTUServerSetup");
    f.model.onIdle();
    QCOMPARE(f.ui.texts(ScriptedOperatorUi::Shown::Question),
             QStringList({msg::Text(msg::Id::MuxReload), msg::Text(msg::Id::DecoderReload),
                          msg::Text(msg::Id::RtuReload), msg::Text(msg::Id::LinkReload),
                          msg::Text(msg::Id::DdsReload)}));
    QCOMPARE(f.srv->calls.value("GetRTUServerSetup"), rtuReads + 1);
    QVERIFY(!f.model.idleWorkPending());
    // The queue was emptied by the first pass, so a second pass adds nothing to the five shown.
    f.model.onIdle();
    QCOMPARE(f.ui.shown.size(), 5);
}

void TestDesktopModel::exitEvent_data() {
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("closes");
    // Only another desktop's exit event closes the model. Sender "0" and the model's own id do
    // not.
    QTest::newRow("another desktop") << "{OTHER}" << true;
    QTest::newRow("the server, as 0") << "0" << false;
    QTest::newRow("ourselves") << "self" << false;
}

void TestDesktopModel::exitEvent() {
    QFETCH(QString, sender);
    QFETCH(bool, closes);
    Fixture f;
    f.model.formCreate();
    QSignalSpy close(&f.model, &DesktopModel::closeRequested);
    // "self" is swapped for the model's real client id, which the data table cannot know in
    // advance.
    f.conn.raise(3, {sender == "self" ? f.model.clientId() : sender});
    QCOMPARE(close.count(), closes ? 1 : 0);
    QCOMPARE(f.model.forceExit(), closes);
    if (closes) {
        // After a forced exit the close query succeeds without an exit confirmation.
        QVERIFY(f.model.closeQuery()); // no confirmation for a forced exit
        QVERIFY(f.ui.texts(ScriptedOperatorUi::Shown::ExitConfirm).isEmpty());
    }
}

void TestDesktopModel::loginEventAdoptsRights() {
    Fixture f;
    f.model.hooks().userNames = [] { return QStringList({"Operator"}); };
    f.srv->login = {"Operator", "1000000000"};
    f.model.formCreate();
    QVERIFY(f.model.commandEnabled(Command::AddItem));
    TXEncrypt cipher;
    // The login event carries the sender, the user and the rights code sealed by TXEncrypt and
    // turned into text. The model is expected to unseal it and adopt read-only rights.
    f.conn.raise(11, {"{OTHER}", "Operator", TXEncrypt::ToText(cipher.Seal("2000000000"))});
    QVERIFY(f.model.accessRights().hasReadOnly());
    QVERIFY(!f.model.commandEnabled(Command::AddItem));
    QCOMPARE(f.model.statusPanel(0), QStringLiteral("Operator\\READ-ONLY"));
    // A NONE user with an empty code logs off: the caption goes back to Login and the rights
    // become none.
    f.conn.raise(11, {"{OTHER}", "NONE", ""});
    QCOMPARE(f.model.loginCaption(), QStringLiteral("&Login"));
    QVERIFY(f.model.accessRights().hasNone());
}

void TestDesktopModel::eventDuringLoadIsQueuedNotNested() {
    Fixture f;
    f.srv->addStation("A", "4700", {});
    f.model.formCreate();
    // depth goes up at GetGeneralSetup and down at GetLinkSetup. This relies on a load reading the
    // general setup first and the link setup last, so maxDepth above 1 would mean one load ran
    // inside another.
    int depth = 0, maxDepth = 0, raised = 0;
    f.srv->onCall = [&](const QString& op) {
        if (op == "GetGeneralSetup") {
            ++depth;
            maxDepth = std::max(maxDepth, depth);
        }
        // During the first two RTU reads, another desktop raises event 2 from inside the server
        // call, the same way a real event could arrive mid-load.
        if (op == "GetRTUServerSetup" && raised < 2) {
            ++raised;
            // Another desktop replaces the setup while we are loading.
            f.conn.raise(2, {"{OTHER}"});
        }
        if (op == "GetLinkSetup")
            --depth;
    };
    f.conn.raise(1, {"{OTHER}"});
    QCOMPARE(maxDepth, 1);
    QCOMPARE(raised, 2);
    // One read at start-up, one for event 1, and one each for the two events queued during loads:
    // 1 + 3 = 4, with no nesting.
    QCOMPARE(f.srv->calls.value("GetGeneralSetup"), 1 + 3); // start, the event, the two queued
    QCOMPARE(f.model.tree().fixedNode(SetupNodeKind::StationsRoot)->childCount(), 1);
}

void TestDesktopModel::reloadUnderModifiedPageIsDeferred() {
    Fixture f;
    f.srv->addStation("A", "4700", {});
    f.model.formCreate();
    ExplorerNode* a = f.model.tree().fixedNode(SetupNodeKind::StationsRoot)->child(0);
    f.model.selectNode(a);
    QCOMPARE(f.model.shownPage(), PageKind::Station);
    // The station page has unsaved edits when event 4 arrives for a setup that now has a second
    // station.
    f.model.setModified(true);
    f.srv->addStation("B", "4700", {});
    f.conn.raise(4, {"{OTHER}"});
    // The page and its edits stay; the tree waits.
    QCOMPARE(f.model.shownPage(), PageKind::Station);
    QVERIFY(f.model.modified());
    // The tree still shows one station: the rebuild waits until the edits are gone.
    QVERIFY(f.model.rebuildPending());
    QCOMPARE(f.model.tree().fixedNode(SetupNodeKind::StationsRoot)->childCount(), 1);
    // Saved: the tree catches up and shows the station list.
    f.model.setModified(false);
    QVERIFY(!f.model.rebuildPending());
    QCOMPARE(f.model.tree().fixedNode(SetupNodeKind::StationsRoot)->childCount(), 2);
    QCOMPARE(f.model.tree().currentNode(), f.model.tree().fixedNode(SetupNodeKind::StationsRoot));
}

void TestDesktopModel::selectionGuard() {
    Fixture f;
    f.srv->addStation("A", "4700", {});
    f.srv->addStation("B", "4700", {});
    f.model.formCreate();
    ExplorerNode* a = f.model.tree().fixedNode(SetupNodeKind::StationsRoot)->child(0);
    ExplorerNode* b = f.model.tree().fixedNode(SetupNodeKind::StationsRoot)->child(1);
    int deleted = 0;
    // The hook counts how often the model throws away a new, never-saved item.
    f.model.hooks().deleteNewItem = [&] { ++deleted; };
    f.model.selectNode(a);
    f.model.setModified(true);
    f.model.setNewUnsaved(true);
    // Answering No to the save question discards the edits and deletes the unsaved new item once.
    // The selection change is still refused for this event.
    f.ui.answers = {Answer::No};
    f.model.selectNode(b);
    QCOMPARE(f.ui.texts(ScriptedOperatorUi::Shown::Question), QStringList({msg::Text(msg::Id::SaveChanges)}));
    QCOMPARE(deleted, 1);
    QCOMPARE(f.model.tree().currentNode(), a); // not moved in this event
    QVERIFY(!f.model.modified());
    // With nothing modified any more, the second attempt moves to B and the page caption follows.
    f.model.selectNode(b);
    QCOMPARE(f.model.tree().currentNode(), b);
    QCOMPARE(f.model.pageCaption(), QStringLiteral("Station - B"));
}

void TestDesktopModel::defaultNameBlocksLeaving() {
    Fixture f;
    f.srv->addStation("A", "4700", {});
    f.model.formCreate();
    ExplorerNode* a = f.model.tree().fixedNode(SetupNodeKind::StationsRoot)->child(0);
    f.model.selectNode(a);
    // The page now reports the default station name, which must block leaving the page with an
    // error and keep A selected.
    f.model.hooks().pageItemName = [] { return QStringLiteral("new station"); };
    f.model.selectNode(f.model.tree().fixedNode(SetupNodeKind::PollGroupsRoot));
    QCOMPARE(f.ui.texts(ScriptedOperatorUi::Shown::Error), QStringList({msg::Text(msg::Id::DefaultStationName)}));
    QCOMPARE(f.model.tree().currentNode(), a);
}

void TestDesktopModel::closeQuery_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("dialog");
    // Full rights get the privileged exit dialog and close only on OK. The read-only and custom
    // rows get the other dialog and stay open even when answering OK.
    QTest::newRow("full, OK") << "1000000000" << true << true << "privileged";
    QTest::newRow("full, cancel or time-out") << "1000000000" << false << false << "privileged";
    QTest::newRow("read-only") << "2000000000" << true << false << "no-privilege";
    QTest::newRow("custom") << "3111111111" << true << false << "no-privilege";
}

void TestDesktopModel::closeQuery() {
    QFETCH(QString, code);
    QFETCH(bool, answer);
    QFETCH(bool, closes);
    QFETCH(QString, dialog);
    Fixture f;
    f.model.hooks().userNames = [] { return QStringList({"Operator"}); };
    f.srv->login = {"Operator", code};
    f.model.formCreate();
    f.ui.exitAnswers = {answer};
    QCOMPARE(f.model.closeQuery(), closes);
    QCOMPARE(f.ui.texts(ScriptedOperatorUi::Shown::ExitConfirm), QStringList({dialog}));
    // A successful close also leaves the model disconnected; a refused one keeps the connection.
    QCOMPARE(f.model.connected(), !closes);
    // Exit from the menu closes without the dialog.
    f.model.exitApp();
    QVERIFY(f.model.closeQuery());
    QCOMPARE(f.ui.texts(ScriptedOperatorUi::Shown::ExitConfirm).size(), 1);
}

void TestDesktopModel::closeWithUnsavedEdits_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saveOk");
    QTest::addColumn<bool>("items");
    QTest::addColumn<bool>("ports");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("notified");
    // Columns: the answer to the save question, the save result, whether items or ports were noted
    // as changed, whether the close goes through, and which server notice is expected. In the
    // "yes, items" row both flags are set, yet only NotifySetupChanged is expected and
    // ReInitialize is not.
    QTest::newRow("cancel") << int(Answer::Cancel) << true << true << false << false << "";
    QTest::newRow("no") << int(Answer::No) << true << true << false << true << "";
    // A failed save keeps the window open and sends no notice.
    QTest::newRow("yes, save fails") << int(Answer::Yes) << false << true << false << false << "";
    QTest::newRow("yes, items") << int(Answer::Yes) << true << true << true << true << "NotifySetupChanged";
    QTest::newRow("yes, ports") << int(Answer::Yes) << true << false << true << true << "ReInitialize";
    QTest::newRow("yes, nothing") << int(Answer::Yes) << true << false << false << true << "";
}

void TestDesktopModel::closeWithUnsavedEdits() {
    QFETCH(int, answer);
    QFETCH(bool, saveOk);
    QFETCH(bool, items);
    QFETCH(bool, ports);
    QFETCH(bool, closes);
    QFETCH(QString, notified);
    Fixture f;
    f.srv->addStation("A", "4700", {});
    f.model.formCreate();
    f.model.selectNode(f.model.tree().fixedNode(SetupNodeKind::StationsRoot)->child(0));
    int saves = 0;
    // Counts saves and returns the row's result. Only a Yes answer may call it.
    f.model.hooks().saveItem = [&] { ++saves; return saveOk; };
    f.model.setModified(true);
    if (items)
        f.model.noteItemsChanged();
    if (ports)
        f.model.notePortsChanged();
    // The exit dialog is always confirmed, so only the save question decides the outcome.
    f.ui.exitAnswers = {true};
    f.ui.answers = {Answer(answer)};
    QCOMPARE(f.model.closeQuery(), closes);
    QCOMPARE(saves, answer == int(Answer::Yes) ? 1 : 0);
    const int notify = f.srv->calls.value("NotifySetupChanged");
    const int reinit = f.srv->calls.value("ReInitialize");
    QCOMPARE(notify, notified == "NotifySetupChanged" ? 1 : 0);
    QCOMPARE(reinit, notified == "ReInitialize" ? 1 : 0);
    if (!closes) {
        // A cancelled close or a failed save must keep the edits and the connection.
        QVERIFY(f.model.modified()); // the edits are still there
        QVERIFY(f.model.connected());
    }
}

void TestDesktopModel::refreshKeepsNode() {
    Fixture f;
    f.srv->addPollGroup("1", "00:00:00", "01:00:00", "01/01/2020 00:00:00");
    f.srv->addPollGroup("2", "00:00:00", "01:00:00", "01/01/2020 00:00:00");
    // UseSsp is switched on before loading, alongside two poll groups.
    f.srv->general.UseSsp = true;
    f.model.formCreate();
    ExplorerNode* groups = f.model.tree().fixedNode(SetupNodeKind::PollGroupsRoot);
    // Selects the second group so that the refresh starts from a poll group page.
    f.model.selectNode(groups->child(1));
    QCOMPARE(f.model.shownPage(), PageKind::PollGroup);
    // A third group added on the server appears only after the refresh, when the count panel reads
    // 3.
    f.srv->addPollGroup("3", "00:00:00", "01:00:00", "01/01/2020 00:00:00");
    f.model.refresh();
    // From a poll group page, Refresh comes back to the groups' list.
    QCOMPARE(f.model.tree().currentNode(), groups);
    QCOMPARE(f.model.statusPanel(2), QStringLiteral("Total PollGroups: 3"));
}

void TestDesktopModel::pageRights_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("readOnly");
    // Each row gives a rights code, the node to select, the page expected and whether that page
    // opens read-only. For the custom codes the rows differ only in what they grant for stations,
    // and a custom code without stations opens no page at all.
    QTest::newRow("full, station") << "1000000000" << int(SetupNodeKind::Station) << int(PageKind::Station) << false;
    QTest::newRow("read-only, station") << "2000000000" << int(SetupNodeKind::Station) << int(PageKind::Station) << true;
    QTest::newRow("custom stations full") << "31000000000" << int(SetupNodeKind::Station) << int(PageKind::Station) << false;
    QTest::newRow("custom stations read-only") << "32000000000" << int(SetupNodeKind::Station) << int(PageKind::Station) << true;
    QTest::newRow("custom without stations") << "30100000000" << int(SetupNodeKind::Station) << int(PageKind::None) << false;
    QTest::newRow("full, mux not in use") << "1000000000" << int(SetupNodeKind::Mux) << int(PageKind::Mux) << true;
}

void TestDesktopModel::pageRights() {
    QFETCH(QString, code);
    QFETCH(int, kind);
    QFETCH(int, page);
    QFETCH(bool, readOnly);
    Fixture f;
    f.model.hooks().userNames = [] { return QStringList({"Operator"}); };
    f.srv->login = {"Operator", code};
    f.srv->addStation("A", "4700", {});
    f.model.formCreate();
    // Station rows select the one station under the stations root; the other rows use the fixed
    // node of their kind.
    ExplorerNode* node = kind == int(SetupNodeKind::Station)
                             ? f.model.tree().fixedNode(SetupNodeKind::StationsRoot)->child(0)
                             : f.model.tree().fixedNode(SetupNodeKind(kind));
    f.model.selectNode(node);
    QCOMPARE(int(f.model.shownPage()), page);
    QCOMPARE(f.model.pageReadOnly(), readOnly);
}

// Runs the tests without a GUI application object, since the model is tested without a window.
QTEST_GUILESS_MAIN(TestDesktopModel)
#include "tst_desktop_model.moc"
