// The page host without a screen: which page model a node gets and with what
// rights, the item commands through the host, and the users' add and delete,
// over a setup server in this process.

#include "explorer/DesktopModel.h"
#include "explorer/ItemCommands.h"
#include "explorer/Messages.h"
#include "explorer/PageHost.h"
#include "explorer/SensorPage.h"
#include "explorer/StationPage.h"
#include "explorer/SystemInitPage.h"
#include "explorer/Users.h"
#include "setup/Params.h"
#include "setup/SetupStore.h"
#include "util/QVEncrypt.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

using namespace qv;

namespace {

// Hands out one setup server in this process.
class StoreConnector : public IServerConnector {
public:
    // Holds a reference, so the store must outlive the connector; Fixture declares store before
    // conn, which keeps that order.
    explicit StoreConnector(SetupStore& store) : m_store(store) {}
    // Both report success without doing anything, because the store already lives in this process.
    bool serverRunning() override { return true; }
    bool launchServer() override { return true; }
    std::shared_ptr<IQVSetupCom> connectServer(const QString&, QString*) override {
        // The deleter does nothing, so releasing the last copy of this pointer never deletes the
        // Fixture's store; the store's lifetime stays with the Fixture member.
        return std::shared_ptr<IQVSetupCom>(&m_store, [](IQVSetupCom*) {});
    }
    void disconnectServer() override {}
    // The sink is dropped, so server events reach the model only when a test calls onServerEvent
    // directly.
    bool subscribe(EventSink) override { return true; }

private:
    SetupStore& m_store;
};

// A scripted operator that can act while a question is up (a modal dialog
// lets other things happen meanwhile).
class Operator : public ScriptedOperatorUi {
public:
    // One-shot action run inside the next question, before the scripted answer is returned,
    // standing in for what the operator does while the dialog is open.
    std::function<void()> whileAsked;
    // std::exchange clears the member before the call, so the action runs at most once, even if it
    // raises another question itself.
    Answer question(const QString& text, bool withCancel) override {
        if (whileAsked)
            std::exchange(whileAsked, nullptr)();
        return ScriptedOperatorUi::question(text, withCancel);
    }
};

// Members are built in declaration order: home reads dir, store reads home, conn reads store,
// model reads conn and ui, login reads users, host reads model and ui. Moving a member above one
// it uses would hand it an unbuilt object.
struct Fixture {
    QTemporaryDir dir;
    // Ends with a slash, because it is both the store's root and the prefix of the ini file name
    // below.
    QString home = dir.path() + u'/';
    SetupStore store{home};
    StoreConnector conn{store};
    Operator ui;
    UserStore users{dir.path() + "/users.conf"};
    DesktopModel model{conn, ui};
    LoginModel login{users, ui};
    PageHost host{model, ui};

    // Seeds one enabled station, WEIR, with one enabled sensor, STAGE, and lists each in its
    // parent's list key before any connection starts.
    Fixture() {
        TGeneralSetup g;
        ReadGeneralSetup(store, g, home);
        g.SetupState = "3";
        g.IniFileName = home + "QUORVANE.INI";
        WriteGeneralSetup(store, g);
        TStationSetup st = DefaultStation("WEIR");
        st.Enabled = true;
        WriteStationSetup(store, st);
        store.SetValue("General,Stations", "WEIR");
        TSensorSetup se;
        se.StationId = "WEIR";
        se.SensorName = "STAGE";
        se.Enabled = true;
        WriteSensorSetup(store, se);
        store.SetValue("Station:WEIR,Sensors", "STAGE");
        model.setHomeDir(home);
        // These hooks let the model read user names and tree rows from the UserStore without
        // holding it.
        model.hooks().userNames = [this] { return users.userNames(); };
        model.hooks().userRows = [this] { return UserTreeRows(users); };
        host.setUsers(&users, &login);
        // As the main window does: a login decided here reaches the desktop.
        QObject::connect(&login, &LoginModel::changed, &model, [this] {
            model.applyLocalLogin(login.currentUser(), login.currentAccessCode(), login.rights(),
                                  login.loggedIn());
        });
        // Agrees by default, so deleteItem goes ahead unless a test replaces this; the bool
        // out-parameter is left untouched.
        host.confirmDelete = [](const QString&, const QString&, bool&) { return true; };
    }
    // An empty code applies no login and leaves the model's own rights. Otherwise it logs in as
    // "Someone" with the sealed code and rights parsed from that code. In both cases login.sync
    // then copies the model's user, rights and login flag into the login model, with an empty
    // access code.
    void start(const QString& code = QString()) {
        model.startConnection(QString());
        if (!code.isEmpty())
            model.applyLocalLogin("Someone", SealText(code), AccessRights::fromCode(code), true);
        login.sync(model.currentUser(), QString(), model.accessRights(), model.loggedIn());
    }
    // Depth-first search from the root or the given node. Each child is checked before its own
    // descendants, and the first caption match wins. Returns nullptr when nothing matches.
    ExplorerNode* node(const QString& caption, ExplorerNode* from = nullptr) {
        ExplorerNode* n = from ? from : model.tree().root();
        for (const auto& c : n->children) {
            if (c->caption == caption)
                return c.get();
            if (ExplorerNode* f = node(caption, c.get()))
                return f;
        }
        return nullptr;
    }
    void select(const QString& caption) { model.selectNode(node(caption)); }
};

} // namespace

class TestPageHost : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and sets QV_CONFIG_DIR to an empty value, so every test
    // starts with the same environment value.
    void init() { qputenv("QV_CONFIG_DIR", QByteArray()); }
    void pagesByNodeAndRights_data();
    void pagesByNodeAndRights();
    void modifiedFollowsThePage();
    void refusedDeleteKeepsEdits();
    void sensorReloadOnlyWhileSensorShown();
    void usersAddedAndDeleted();
    void systemInitSaveReachesTheDesktop();
    void lostConnectionKeepsEditsAndWritesNothing();
    void eventsDuringADialogWaitForTheCommand();
    void schemeReloadAfterThePageWent();
    void templateShownWhileItsStationIs();
    void newUserLeftUnsavedIsRemoved();
};

// Kinds travel as int, which QTest columns accept without registration, and are compared as int.
void TestPageHost::pagesByNodeAndRights_data() {
    QTest::addColumn<QString>("code"); // empty: no users, full rights
    QTest::addColumn<QString>("node");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("mayEdit");
    const int st = int(PageKind::Station), se = int(PageKind::Sensor), si = int(PageKind::SystemInit);
    QTest::newRow("full: station") << "" << "WEIR" << st << true << false << true;
    QTest::newRow("full: sensor") << "" << "STAGE" << se << true << false << true;
    QTest::newRow("full: system init") << "" << "System Init" << si << true << false << true;
    QTest::newRow("read-only: station") << "2000000000" << "WEIR" << st << true << true << false;
    // The same code gives an editable station page, a read-only sensor page and no System Init
    // page at all, so rights are judged per page kind.
    QTest::newRow("custom stations full: station") << "31200000000" << "WEIR" << st << true << false << true;
    QTest::newRow("custom sensors read-only: sensor") << "31200000000" << "STAGE" << se << true << true << false;
    QTest::newRow("custom: system init closed") << "31200000000" << "System Init" << si << false << false << false;
}

void TestPageHost::pagesByNodeAndRights() {
    QFETCH(QString, code);
    QFETCH(QString, node);
    QFETCH(int, kind);
    QFETCH(bool, opened);
    QFETCH(bool, readOnly);
    QFETCH(bool, mayEdit);
    Fixture f;
    f.start(code);
    // The spy is created after start, so only pageOpened signals from this selection are counted.
    QSignalSpy opens(&f.host, &PageHost::pageOpened);
    f.select(node);
    if (!opened) {
        QCOMPARE(opens.count(), 0);
        QCOMPARE(f.host.kind(), PageKind::None);
        QVERIFY(!f.host.page());
        return;
    }
    QCOMPARE(opens.count(), 1);
    QCOMPARE(int(f.host.kind()), kind);
    QVERIFY(f.host.page());
    QCOMPARE(f.host.readOnly(), readOnly);
    QCOMPARE(f.host.page()->context().readOnly, readOnly);
    QCOMPARE(f.host.page()->context().mayEdit, mayEdit);
    QCOMPARE(f.host.page()->context().server, f.model.server());
    QVERIFY(!f.host.page()->modified());
    if (kind == int(PageKind::Sensor)) {
        QCOMPARE(f.host.sensorPage()->stationName(), QString("WEIR"));
        QCOMPARE(f.host.sensorPage()->loadedName(), QString("STAGE"));
    }
    if (kind == int(PageKind::Station))
        QCOMPARE(f.host.stationPage()->loadedName(), QString("WEIR"));
    // Leaving for a list releases the page.
    QSignalSpy closes(&f.host, &PageHost::pageClosed);
    // Selecting a list node closes the page exactly once and leaves no page.
    f.select("Stations");
    QCOMPARE(closes.count(), 1);
    QVERIFY(!f.host.page());
}

void TestPageHost::modifiedFollowsThePage() {
    Fixture f;
    f.start();
    f.select("WEIR");
    StationPage* page = f.host.stationPage();
    QVERIFY(page);
    QVERIFY(!f.model.modified());
    // One field edit on the page makes the desktop model report modified; the page's state is what
    // the desktop shows.
    page->editText("edtComment", "edited");
    QVERIFY(f.model.modified());
    // The desktop's save hook saves this page.
    QVERIFY(f.model.hooks().saveItem());
    // After the save, the flag clears and the store read back holds the new comment.
    QVERIFY(!f.model.modified());
    TStationSetup back;
    QVERIFY(ReadStationSetup(f.store, back, "WEIR"));
    QCOMPARE(back.SiteComment, QString("edited"));
    QCOMPARE(f.model.hooks().pageItemName(), QString("WEIR"));
}

void TestPageHost::refusedDeleteKeepsEdits() {
    Fixture f;
    f.start();
    f.select("WEIR");
    f.host.stationPage()->editText("edtComment", "kept");
    // The refusal makes deleteItem return false and leaves the page with its edit, the modified
    // flag and the tree node.
    f.host.confirmDelete = [](const QString&, const QString&, bool&) { return false; };
    QVERIFY(!f.host.deleteItem());
    QVERIFY(f.host.stationPage());
    QCOMPARE(f.host.stationPage()->text("edtComment"), QString("kept"));
    QVERIFY(f.model.modified());
    QVERIFY(f.node("WEIR"));
    // A template cannot go.
    f.host.stationPage()->setModified(false);
    // Listing WEIR among the default stations makes it a template. Even with the confirmation
    // agreed, deleteItem then fails, shows the template warning, and WEIR stays in
    // General,Stations.
    QVERIFY(f.store.SetValue("General,DefaultStations", "WEIR").ok());
    f.model.refresh();
    f.select("WEIR");
    f.host.confirmDelete = [](const QString&, const QString&, bool&) { return true; };
    QVERIFY(!f.host.deleteItem());
    QVERIFY(f.ui.texts(ScriptedOperatorUi::Shown::Error).contains(ItemCommands::TemplateWarning("WEIR")));
    QVERIFY(f.node("WEIR"));
    QCOMPARE(f.store.GetValue("General,Stations").valueOr(QString()), QString("WEIR"));
}

void TestPageHost::sensorReloadOnlyWhileSensorShown() {
    Fixture f;
    f.start();
    f.select("WEIR");
    // The reload hook is set only while a sensor page is shown and is cleared again when the page
    // goes.
    QVERIFY(!f.model.hooks().reloadSensorDecode);
    f.select("STAGE");
    QVERIFY(f.model.hooks().reloadSensorDecode);
    f.select("Stations");
    QVERIFY(!f.model.hooks().reloadSensorDecode);
}

void TestPageHost::usersAddedAndDeleted() {
    Fixture f;
    f.start();
    f.select("Users");
    // Adding on the Users node opens a new, editable user page and marks the desktop modified
    // before anything is saved.
    QVERIFY(f.host.addItem());
    QCOMPARE(f.host.kind(), PageKind::User);
    UsersPageModel* u = f.host.usersPage();
    QVERIFY(u && u->isNew() && u->editable());
    QVERIFY(f.model.modified());
    u->userName = "Operator1";
    u->password = u->confirm = "Secret99";
    u->setLevel(1);
    QVERIFY(f.host.saveCommand());
    QCOMPARE(f.users.userNames(), QStringList{"Operator1"});
    // The saved user shows again, from the store.
    QCOMPARE(f.host.kind(), PageKind::User);
    QCOMPARE(f.model.tree().currentNode(), f.node("Operator1"));
    QVERIFY(!f.model.modified());

    // Deleting the last user: full rights, no login, the node goes.
    QVERIFY(f.host.deleteItem());
    QVERIFY(f.users.userNames().isEmpty());
    QVERIFY(!f.node("Operator1"));
    QVERIFY(f.login.rights().hasFull());
    QCOMPARE(f.model.tree().currentNode(), f.model.tree().fixedNode(SetupNodeKind::UsersRoot));
}

void TestPageHost::systemInitSaveReachesTheDesktop() {
    Fixture f;
    f.start();
    f.select("System Init");
    SystemInitPage* page = f.host.systemInitPage();
    QVERIFY(page);
    // Before the save there is no decoder icon. After it, the model's in-memory general setup, its
    // icons and the store all show satellite use, so one save reaches both the model and the
    // server.
    QVERIFY(!f.model.appIcons().decoder);
    page->editIndex("rgrpSatellite", SystemInitPage::SatGoes);
    QVERIFY(f.model.hooks().saveItem());
    QVERIFY(f.model.setups().general.UseSatellite);
    QVERIFY(f.model.appIcons().decoder);
    TGeneralSetup back;
    QVERIFY(ReadGeneralSetup(f.store, back, f.home));
    QVERIFY(back.UseSatellite);
}

void TestPageHost::lostConnectionKeepsEditsAndWritesNothing() {
    Fixture f;
    f.start();
    // No message appears at start, so the single error counted later comes after the connection
    // loss.
    QVERIFY(f.ui.shown.isEmpty());
    f.select("WEIR");
    f.host.stationPage()->editText("edtComment", "unsent");
    f.model.connectionLost("peer closed");
    QVERIFY(f.host.stationPage());
    // With the connection gone, the save fails but the page, its edit and the modified flag stay,
    // and the store keeps its empty comment.
    QVERIFY(!f.model.hooks().saveItem());
    QCOMPARE(f.ui.texts(ScriptedOperatorUi::Shown::Error), QStringList{msg::Text(msg::Id::ServerNotCreated)});
    QCOMPARE(f.host.stationPage()->text("edtComment"), QString("unsent"));
    QVERIFY(f.model.modified());
    TStationSetup back;
    QVERIFY(ReadStationSetup(f.store, back, "WEIR"));
    QCOMPARE(back.SiteComment, QString());
}

void TestPageHost::eventsDuringADialogWaitForTheCommand() {
    Fixture f;
    f.start();
    f.select("STAGE");
    // Another desktop's change arrives while the delete confirmation is up
    // (a modal dialog delivers events): it must not rebuild the tree under
    // the delete, which still works on the sensor's node.
    ExplorerNode* stage = f.node("STAGE");
    bool sameNode = false;
    // Captured by reference so the delete confirmation can inject the event and record, in
    // sameNode, whether STAGE's node and the selection survived it.
    f.host.confirmDelete = [&](const QString&, const QString&, bool&) {
        f.model.onServerEvent(SetupEvent{int(SetupEventId::SetupChanged), {"{OTHER-DESKTOP}"}});
        sameNode = f.node("STAGE") == stage && f.model.tree().currentNode() == stage;
        return true;
    };
    QVERIFY(f.host.deleteItem());
    QVERIFY(sameNode);
    QCOMPARE(f.store.GetValue("Station:WEIR,Sensors").valueOr(QString()), QString("ERROR"));
    // Then the change is taken in: the tree was read again and shows the stations.
    QVERIFY(!f.node("STAGE"));
    QCOMPARE(f.model.tree().currentNode(), f.model.tree().fixedNode(SetupNodeKind::StationsRoot));
    QCOMPARE(f.host.kind(), PageKind::None);
}

void TestPageHost::schemeReloadAfterThePageWent() {
    Fixture f;
    f.start();
    f.select("STAGE");
    QVERIFY(f.host.sensorPage());
    // The operator leaves the sensor while the reload question is up, then says Yes.
    f.ui.answers = {Answer::Yes};
    f.ui.whileAsked = [&] { f.select("Stations"); };
    f.model.onServerEvent(SetupEvent{int(SetupEventId::SensorDecodeChanged),
                                     {"{OTHER-DESKTOP}", "GOESTimed", "WEIR", "STAGE"}});
    QCOMPARE(f.ui.texts(ScriptedOperatorUi::Shown::Question), QStringList{msg::Text(msg::Id::SensorDecodeReload)});
    QCOMPARE(f.host.kind(), PageKind::None);
}

void TestPageHost::templateShownWhileItsStationIs() {
    Fixture f;
    // The template name is written before start, so the connection reads it with the station.
    TStationSetup st;
    QVERIFY(ReadStationSetup(f.store, st, "WEIR"));
    st.TemplateName = "STATION:BASIN";
    QVERIFY(WriteStationSetup(f.store, st).ok());
    f.start();
    f.select("WEIR");
    // "STATION:BASIN" shows as "BASIN" in status panel 1 while WEIR is selected, and the panel
    // empties on a page without a template.
    QCOMPARE(f.model.statusPanel(1), QString("BASIN"));
    f.select("System Init");
    QCOMPARE(f.model.statusPanel(1), QString());
}

void TestPageHost::newUserLeftUnsavedIsRemoved() {
    Fixture f;
    f.start();
    f.select("Users");
    QVERIFY(f.host.addItem());
    QVERIFY(f.node("User"));
    // Answering No to the save question when leaving drops the unsaved "User" node. The selection
    // returns to the Users node instead of Stations, no user is stored and no page is left.
    f.ui.answers = {Answer::No};
    f.select("Stations");
    QCOMPARE(f.ui.texts(ScriptedOperatorUi::Shown::Question), QStringList{msg::Text(msg::Id::SaveChanges)});
    QVERIFY(!f.node("User"));
    QCOMPARE(f.model.tree().currentNode(), f.model.tree().fixedNode(SetupNodeKind::UsersRoot));
    QVERIFY(f.users.userNames().isEmpty());
    QCOMPARE(f.host.kind(), PageKind::None);
}

// Creates the application object and runs each private slot as a test; the .moc include supplies
// the meta-object for the Q_OBJECT class declared in this .cpp.
QTEST_MAIN(TestPageHost)
#include "tst_page_host.moc"
