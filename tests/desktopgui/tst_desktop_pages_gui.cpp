// The property pages and the item commands inside the main window, offscreen,
// against a real qvsetup serving a temporary home.

#include "QvsetupProcess.h"
#include "app/MainWindow.h"
#include "app/PageArea.h"
#include "app/PollGroupPageWidget.h"
#include "app/PortPageWidget.h"
#include "app/SensorPageWidget.h"
#include "app/StationPageWidget.h"
#include "explorer/ItemCommands.h"
#include "explorer/LinkConnector.h"
#include "explorer/Messages.h"
#include "explorer/PageHost.h"
#include "explorer/StationPage.h"
#include "explorer/Users.h"
#include "setup/Params.h"
#include "setup/SetupLink.h"
#include "util/MachineSettings.h"
#include "util/Messages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace qv;

namespace {

class ServerFixture {
public:
    QTemporaryDir dir;
    // The process is built from the temporary directory's path, so `dir` must stay declared before
    // `proc`; members are initialised in declaration order.
    test::QvsetupProcess proc{dir.path()};
    // Taken from the process once it exists. Every Desktop and every direct read in the tests uses
    // this home.
    QString home = proc.home();
    // The fixture's own link to the server. Tests use it to seed records, to read back what the
    // window saved, and to act as another desktop.
    std::unique_ptr<SetupLink> tool;

    // Returns false if the server process fails to start or the home cannot be stored under
    // Settings/Home. Otherwise it reports whether the tool link connected. Output forwarding is
    // turned on before start so the server's startup output is captured too.
    bool start() {
        proc.forwardOutput();
        if (!proc.start() || !MachineSettings::setValue("Settings", "Home", home))
            return false;
        tool = std::make_unique<SetupLink>();
        // The tests reuse this client id when the tool logs in or announces a change, so the
        // server treats those calls as coming from a second client.
        tool->setClientId("{SETUP-TOOL}");
        return ConnectServer(*tool, QString(), home).ok();
    }
    // The link is released in the destructor body, before any member is destroyed, so it is gone
    // before the server process and the temporary directory.
    ~ServerFixture() { tool.reset(); }
    // An initialised setup; `satellite` makes the sensors' decoding schemes apply.
    void initialise(bool satellite) {
        // Read-modify-write of the general setup. A failed QVERIFY here returns from this helper
        // only; QTest records the failure, but the calling test keeps running.
        TGeneralSetup g;
        QVERIFY(ReadGeneralSetup(*tool, g, home));
        // The System Init test expects this same "3" after its page is saved, so a setup written
        // with it counts as already initialised.
        g.SetupState = "3";
        g.UseSatellite = satellite;
        QVERIFY(WriteGeneralSetup(*tool, g).ok());
        // Runs last so every initialised setup also has the relational store cleared.
        noRelationalStore();
    }
    // No relational store: the saves reach the setup server only.
    void noRelationalStore() {
        TDataServerSetup ds;
        QVERIFY(ReadDataServerSetup(*tool, ds));
        // An empty DataSource leaves the data server with no relational store to write to.
        ds.DataSource.clear();
        QVERIFY(WriteDataServerSetup(*tool, ds).ok());
    }
    // A stored station the tree shows.
    void addStation(const QString& name) {
        // Starts from the default station record and only turns it on, so every other field keeps
        // its default.
        TStationSetup rec = DefaultStation(name);
        rec.Enabled = true;
        QVERIFY(WriteStationSetup(*tool, rec).ok());
        // The name is appended to General,Stations only when absent. Adding the same station twice
        // writes the record again but leaves one list entry.
        const QStringList listed = list("General,Stations");
        if (!listed.contains(name))
            QVERIFY(tool->SetValue("General,Stations", (listed + QStringList{name}).join(',')).ok());
    }
    // Reads a comma-separated key as a list. An empty value, a failed read and the server's
    // "ERROR" answer for a missing key all give an empty list. Empty entries are dropped, so
    // "A,,B" gives {"A","B"}.
    QStringList list(const QString& keyPath) {
        // valueOr(QString()) turns a failed read into the empty string, which the check below maps
        // to an empty list.
        const QString v = tool->GetValue(keyPath).valueOr(QString());
        QStringList out;
        if (v.isEmpty() || v == "ERROR")
            return out;
        for (const QString& s : v.split(','))
            if (!s.isEmpty())
                out << s;
        return out;
    }
};

// Answers every question with `fallback` unless a scripted answer waits.
class Operator : public ScriptedOperatorUi {
public:
    // Yes by default, so questions a test does not script still let the command go ahead.
    Answer fallback = Answer::Yes;
    // Every question is recorded in `shown` before it is answered. Scripted answers are used first
    // in, first out; once they run out, `fallback` answers.
    Answer question(const QString& text, bool) override {
        shown.append({Shown::Question, text});
        return answers.isEmpty() ? fallback : answers.takeFirst();
    }
};

// One main window on the given home, with its own connector and operator. Two instances on one
// home act as two desktops that see each other's changes through the server.
struct Desktop {
    // Declared before `conn` and `win` because the window is built from references to both, and
    // members are constructed in declaration order.
    Operator ui;
    LinkConnector conn;
    MainWindow win;
    explicit Desktop(const QString& home) : conn(home), win(conn, ui) {
        conn.setLaunchProbes(2, 100);
        // The delete confirmation: OK, and ask again next time.
        win.pageHost().confirmDelete = [](const QString&, const QString&, bool&) { return true; };
        win.start();
        win.show();
        // The wait's result is ignored, so a platform that never activates the window does not
        // stop the test.
        win.activateWindow();
        (void)QTest::qWaitForWindowActive(&win);
    }
    // Depth-first search of the tree model in pre-order, matching column 0's text. It returns the
    // first hit, or an invalid index when nothing matches. With duplicate captions the node nearer
    // the top of the tree wins.
    QModelIndex find(const QString& caption, const QModelIndex& parent = {}) {
        auto* m = win.treeView()->model();
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            if (i.data().toString() == caption)
                return i;
            if (QModelIndex c = find(caption, i); c.isValid())
                return c;
        }
        return {};
    }
    // Captions of the direct children of the first node that `find` matches, in model order.
    QStringList children(const QString& caption) {
        QStringList out;
        const QModelIndex p = find(caption);
        auto* m = win.treeView()->model();
        for (int r = 0; r < m->rowCount(p); ++r)
            out << m->index(r, 0, p).data().toString();
        return out;
    }
    void select(const QString& caption) {
        const QModelIndex i = find(caption);
        // If the caption is missing, the check fails and returns from this helper before the
        // current index changes.
        QVERIFY2(i.isValid(), qPrintable(caption));
        win.treeView()->setCurrentIndex(i);
    }
    // Fails rather than triggering when the action is disabled, so a test cannot run a command the
    // operator could not reach.
    void run(Command c) {
        QAction* a = win.action(c);
        QVERIFY2(a->isEnabled(), qPrintable(a->text()));
        a->trigger();
    }
    // The page area's current widget; null when no page is shown, for example on a list node.
    QWidget* page() { return win.pageArea().widget(); }
    // Null when there is no page or the page has no child of that type and object name. Callers
    // check the result before using it.
    template <class W> W* control(const QString& name) {
        return page() ? page()->findChild<W*>(name) : nullptr;
    }
    // Types as an operator would: the existing text is selected, so the keystrokes replace it. Tab
    // then moves the focus out of the edit, as leaving the field would.
    void type(const QString& name, const QString& text) {
        auto* e = control<QLineEdit>(name);
        QVERIFY2(e, qPrintable(name));
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Tab);
    }
    // All error messages joined with " | ", so a failing check prints every error at once.
    QString errors() const { return ui.texts(ScriptedOperatorUi::Shown::Error).join(" | "); }
    // The askLogin hook answers the login prompt with the given credentials. The Login action is
    // triggered directly, not through `run`, so no enabled check is made.
    void login(const QString& user, const QString& password) {
        win.askLogin = [user, password](QString& u, QString& p) {
            u = user;
            p = password;
            return true;
        };
        win.action(Command::Login)->trigger();
    }
};

// Runs before each test through init(), so users written by one test never reach the next.
void ResetUsers() { QFile::remove(UserStore::defaultPath()); }

} // namespace

class TestDesktopPagesGui : public QObject {
    Q_OBJECT
private slots:
    void init() { ResetUsers(); }
    void buildNetworkThroughTheWindow();
    void templatesAndClipboardThroughTheWindow();
    void stationEditSavedAndReadBack();
    void newItemLeftUnsavedIsRemoved_data();
    void newItemLeftUnsavedIsRemoved();
    void readOnlyUserSeesPageDisabled();
    void logOffHereAndAdoptedCloseThePage();
    void adoptedReadOnlyLoginReopensThePageReadOnly();
    void kindsNotBuiltSaySo();
    void userAddedAndDeletedThroughTheWindow();
    void closingWithEditsSavesOnYes_data();
    void closingWithEditsSavesOnYes();
    void listRowContextMenuActsOnTheRow();
    void paramsThroughTheTreeContextMenu();
    void newSystemInitialisedOnItsPage();
    void eventsWaitWhileThePageMenuIsUp();
    void portsAndPollGroupsThroughTheWindow();
};

// Builds a station with two sensors through the window. It renames one sensor, deletes another,
// and checks that the server and the tree agree at every step.
void TestDesktopPagesGui::buildNetworkThroughTheWindow() {
    ServerFixture s;
    QVERIFY(s.start());
    s.initialise(true);
    Desktop d(s.home);
    // Nothing should be shown at startup on an initialised setup. On failure the first shown text
    // is printed; value(0) gives an empty entry when the list is empty.
    QVERIFY2(d.ui.shown.isEmpty(), qPrintable(d.ui.shown.value(0).text));

    // A new station on its page, named and saved.
    d.select("Stations");
    // Add on the Stations node opens an unsaved "New Station" page and marks the model modified
    // until it is saved.
    d.run(Command::AddItem);
    QVERIFY(d.win.pageArea().stationWidget());
    QCOMPARE(d.win.pages()->tabText(0), QString("Station - New Station"));
    QVERIFY(d.win.model().modified());
    d.type("edtStation", "CREEK");
    // A new station starts enabled, and the saved record is checked for the same flag below.
    QVERIFY(d.control<QCheckBox>("chkStationEnable")->isChecked());
    d.run(Command::SaveItem);
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
    // The save must go through without asking the operator anything.
    QVERIFY(d.ui.texts(ScriptedOperatorUi::Shown::Question).isEmpty());
    TStationSetup creek;
    QVERIFY(ReadStationSetup(*s.tool, creek, "CREEK"));
    QVERIFY(creek.Enabled);
    QCOMPARE(d.children("Stations"), QStringList{"CREEK"});
    QCOMPARE(d.win.pages()->tabText(0), QString("Station - CREEK"));
    QVERIFY(!d.win.model().modified());

    // Two sensors, each with a decoding scheme.
    for (const QString& name : {QString("STAGE"), QString("RAIN")}) {
        // After a save the sensor page stays current. This command still adds the next sensor to
        // CREEK, as the tab text "Sensor - CREEK.RAIN" shows on the second pass.
        d.run(Command::AddStationSensor);
        QVERIFY(d.win.pageArea().sensorWidget());
        QCOMPARE(d.win.model().shownPage(), PageKind::Sensor);
        d.type("edtSensor", name);
        // The block id belongs to the sensor's decoding scheme, which applies because the fixture
        // was initialised with satellite on.
        d.type("edtBlockID", "BLK_" + name);
        d.run(Command::SaveItem);
        QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
        QCOMPARE(d.win.pages()->tabText(0), "Sensor - CREEK." + name);
    }
    QCOMPARE(d.children("CREEK"), QStringList({"STAGE", "RAIN"}));

    // STAGE becomes LEVEL.
    d.select("STAGE");
    QCOMPARE(d.control<QLineEdit>("edtBlockID")->text(), QString("BLK_STAGE"));
    // Renaming keeps the decoding scheme. It is read back below under the name LEVEL with block id
    // BLK_STAGE.
    d.type("edtSensor", "LEVEL");
    d.run(Command::SaveItem);
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
    QCOMPARE(d.children("CREEK"), QStringList({"LEVEL", "RAIN"}));

    // RAIN goes; the station's list shows again.
    d.select("RAIN");
    QCOMPARE(d.win.model().shownPage(), PageKind::Sensor);
    // Where the focus sits decides what Delete removes; with the tree focused it is the sensor
    // node. Compare the delete further down with the focus in the block id edit.
    d.win.treeView()->setFocus(); // the sensor itself, not its decoding scheme
    d.run(Command::DeleteItem);
    QCOMPARE(d.children("CREEK"), QStringList{"LEVEL"});
    // After the delete the selection moves to the parent station, and the station page replaces
    // the sensor page.
    QCOMPARE(d.win.treeView()->currentIndex(), d.find("CREEK"));
    QCOMPARE(d.win.model().shownPage(), PageKind::Station);

    // The server holds exactly what the tree shows.
    QCOMPARE(s.list("General,Stations"), d.children("Stations"));
    QCOMPARE(s.list("Station:CREEK,Sensors"), d.children("CREEK"));
    TSensorDecodeSetup scheme;
    QVERIFY(ReadSensorDecodeSetup(*s.tool, scheme, "GOESTimed", "CREEK", "LEVEL"));
    QCOMPARE(scheme.BlockId, QString("BLK_STAGE"));
    // For each old name the sensor setup reads as null, and the block id key answers "ERROR", the
    // server's reply for a missing key.
    for (const char* gone : {"STAGE", "RAIN"}) {
        QVERIFY(s.tool->GetSensorSetup("CREEK", gone).valueOr(QVariant()).isNull());
        QCOMPARE(s.tool->GetValue(QString("GOESTimed:CREEK:") + gone + ",BlockId").valueOr(QString()),
                 QString("ERROR"));
    }
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));

    // Another desktop changes the scheme on show: asked, Yes, the page reads it again.
    d.select("LEVEL");
    QCOMPARE(d.control<QLineEdit>("edtBlockID")->text(), QString("BLK_STAGE"));
    // Cleared so that the reload question is the only question counted below.
    d.ui.shown.clear();
    // The tool acts as the other desktop. QTRY waits for the change notice to arrive, and the
    // operator's default Yes lets the page read the scheme again.
    QVERIFY(s.tool->SetValue("GOESTimed:CREEK:LEVEL,BlockId", "BLK_OTHER").ok());
    QTRY_COMPARE(d.control<QLineEdit>("edtBlockID")->text(), QString("BLK_OTHER"));
    QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Question), QStringList{msg::Text(msg::Id::SensorDecodeReload)});
    QVERIFY(!d.win.model().modified());

    // Delete with the focus in the decoding group removes the scheme, not the sensor.
    d.control<QLineEdit>("edtBlockID")->setFocus();
    d.run(Command::DeleteItem);
    // The scheme's key now answers "ERROR", while the sensor stays in the tree and in the
    // station's list on the server.
    QCOMPARE(s.tool->GetValue("GOESTimed:CREEK:LEVEL,BlockId").valueOr(QString()), QString("ERROR"));
    QCOMPARE(d.children("CREEK"), QStringList{"LEVEL"});
    QCOMPARE(s.list("Station:CREEK,Sensors"), QStringList{"LEVEL"});
    QCOMPARE(d.win.model().shownPage(), PageKind::Sensor);
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
}

// Makes a template from station T and assigns it to X. It checks that sensor edits and deletes on
// the template reach X, and that removing the template unassigns X. It also covers Copy, Paste and
// Restore Params on a station page.
void TestDesktopPagesGui::templatesAndClipboardThroughTheWindow() {
    ServerFixture s;
    QVERIFY(s.start());
    s.initialise(false);
    s.addStation("T");
    s.addStation("X");
    // T gets two enabled sensors. They are written as records first, then listed in T's Sensors
    // key so the tree shows them.
    for (const char* se : {"A", "B"}) {
        TSensorSetup r = DefaultSensor("T", se);
        r.Enabled = true;
        QVERIFY(WriteSensorSetup(*s.tool, r).ok());
    }
    QVERIFY(s.tool->SetValue("Station:T,Sensors", "A,B").ok());
    Desktop d(s.home);
    // Answers the template-name prompt with "T", so the template shares its caption with the
    // station it came from.
    d.win.pageHost().askTemplate = [](QString& t) {
        t = "T";
        return true;
    };

    // Make a template, assign it twice: the tree shows the server's sensors.
    d.select("T");
    d.run(Command::MakeTemplate);
    QCOMPARE(d.children("Templates"), QStringList{"T"});
    // Assigning the same template a second time must leave X with A and B once each, not
    // duplicated.
    for (int i = 0; i < 2; ++i) {
        d.select("X");
        d.run(Command::AssignTemplate);
        QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
        QCOMPARE(d.children("X"), (QStringList{"A", "B"}));
    }
    QCOMPARE(s.list("Station:X,Sensors"), (QStringList{"A", "B"}));

    // An edit of the template's sensor reaches the follower; a delete takes it away.
    d.select("A"); // the template's, listed first
    d.type("edtSensorUnits", "m");
    d.run(Command::SaveItem);
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
    // Saving the template's sensor writes the new units into X's copy on the server.
    QCOMPARE(s.tool->GetValue("Sensor:X:A,Units").valueOr(QString()), "m");
    d.select("B");
    d.run(Command::DeleteItem);
    QCOMPARE(d.children("X"), QStringList{"A"});
    QCOMPARE(s.list("Station:X,Sensors"), QStringList{"A"});

    // Edit Copy and Paste go through the clipboard of the focused edit only.
    d.select("X");
    auto* comment = d.control<QLineEdit>("edtComment");
    QVERIFY(comment);
    // The clipboard part runs only when a probe text reads back, so the test still passes on a
    // platform without a usable clipboard.
    QApplication::clipboard()->setText("probe");
    if (QApplication::clipboard()->text() == "probe") {
        d.type("edtComment", "AB12");
        comment->setFocus();
        comment->selectAll();
        // The Edit menu's actions are found by object name and act on whichever edit has the
        // focus.
        d.win.findChild<QAction*>("CopytoClipboard")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), "AB12");
        auto* unit = d.control<QLineEdit>("edtUnitId");
        unit->setFocus();
        unit->clear();
        d.win.findChild<QAction*>("PastetoClipboard")->trigger();
        QCOMPARE(unit->text(), "AB12");
        d.win.treeView()->setFocus();
        // With the tree focused, Paste must leave the page's edits alone; only the absence of a
        // failure is checked.
        d.win.findChild<QAction*>("PastetoClipboard")->trigger(); // not an edit: nothing happens
    }
    d.type("edtComment", "edited");
    QVERIFY(d.win.pageHost().modified());
    // Restore reads the stored record again. The comment was never saved, so it returns to empty
    // and the page is no longer modified.
    d.win.findChild<QAction*>("RestoreParams")->trigger();
    QCOMPARE(comment->text(), QString());
    QVERIFY(!d.win.pageHost().modified());

    // Removing the template unassigns its follower.
    d.win.treeView()->setCurrentIndex(d.find("T", d.find("Templates")));
    d.run(Command::DeleteItem);
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
    QCOMPARE(d.children("Templates"), QStringList{});
    QCOMPARE(d.children("X"), QStringList{});
    // valueOr("?") separates a failed read from an empty value. TemplateName must be present and
    // empty for the comparison to pass.
    QCOMPARE(s.tool->GetValue("Station:X,TemplateName").valueOr("?"), QString());
}

void TestDesktopPagesGui::stationEditSavedAndReadBack() {
    ServerFixture s;
    QVERIFY(s.start());
    s.initialise(false);
    s.addStation("WEIR");
    Desktop d(s.home);
    d.select("WEIR");
    QVERIFY(d.win.pageArea().stationWidget());
    // A station node shows its page instead of the list pane.
    QVERIFY(!d.win.listPaneShown());
    QVERIFY(!d.win.model().modified());
    d.type("edtComment", "new weir");
    d.type("edtLatitudeDeg", "45.5");
    QVERIFY(d.win.model().modified());
    d.run(Command::SaveItem);
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
    QVERIFY(!d.win.model().modified());
    TStationSetup back;
    QVERIFY(ReadStationSetup(*s.tool, back, "WEIR"));
    QCOMPARE(back.SiteComment, QString("new weir"));
    // 45.5 is exactly representable as a float, so an exact comparison is sound.
    QCOMPARE(back.Latitude, 45.5f);

    // An invalid edit: Error 942, nothing written, and leaving asks first.
    d.type("edtLatitudeDeg", "95");
    d.run(Command::SaveItem);
    // The error is the only one shown, and the record on the server still holds the earlier
    // latitude.
    QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Error), QStringList{Message(942)});
    QVERIFY(ReadStationSetup(*s.tool, back, "WEIR"));
    QCOMPARE(back.Latitude, 45.5f);
    d.ui.shown.clear();
    // One No for the save question raised by leaving the unsaved edit.
    d.ui.answers = {Answer::No};
    d.select("Stations");
    QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Question), QStringList{msg::Text(msg::Id::SaveChanges)});
    // The selection stays in this event; the next one moves on.
    QCOMPARE(d.win.treeView()->currentIndex(), d.find("WEIR"));
    d.select("Stations");
    QVERIFY(d.win.listPaneShown());
    // The Stations node shows the list pane and no page.
    QVERIFY(!d.win.pageArea().widget());
}

// Each row names the node Add runs on, the add command, the node the new item appears under and
// the caption it gets.
void TestDesktopPagesGui::newItemLeftUnsavedIsRemoved_data() {
    QTest::addColumn<QString>("from");   // the node Add runs on
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("parent"); // where the new item appears
    QTest::addColumn<QString>("item");
    // The command is stored as an int and cast back with Command(command) when fetched.
    QTest::newRow("station") << "Stations" << int(Command::AddItem) << "Stations" << "New Station";
    QTest::newRow("sensor") << "WEIR" << int(Command::AddStationSensor) << "WEIR" << "New Sensor";
}

void TestDesktopPagesGui::newItemLeftUnsavedIsRemoved() {
    QFETCH(QString, from);
    QFETCH(int, command);
    QFETCH(QString, parent);
    QFETCH(QString, item);
    ServerFixture s;
    QVERIFY(s.start());
    s.initialise(false);
    s.addStation("WEIR");
    Desktop d(s.home);
    d.select(from);
    const QStringList before = d.children(parent);
    d.run(Command(command));
    // The new item is appended after the existing children and becomes the current node.
    QCOMPARE(d.children(parent), before + QStringList{item});
    QCOMPARE(d.win.treeView()->currentIndex(), d.find(item));
    if (parent == "Stations")
        QCOMPARE(d.win.statusPanel(2)->text(), QString("Total Stations: 2"));
    // Leaving it: the save question, No, and the item is gone.
    d.ui.fallback = Answer::No;
    d.select("System Init");
    QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Question), QStringList{msg::Text(msg::Id::SaveChanges)});
    QCOMPARE(d.children(parent), before);
    // Once the unsaved item is removed, the selection falls back to its parent node.
    QCOMPARE(d.win.treeView()->currentIndex(), d.find(parent));
    QVERIFY(!d.win.model().modified());
    // Nothing from the dropped item reached the server: the station list still holds WEIR alone,
    // and WEIR has no sensors.
    QCOMPARE(s.list("General,Stations"), QStringList{"WEIR"});
    QVERIFY(s.list("Station:WEIR,Sensors").isEmpty());
    // Nothing holds the selection back any more.
    d.select("System Init");
    QCOMPARE(d.win.model().shownPage(), PageKind::SystemInit);
    QVERIFY(d.errors().isEmpty());
}

void TestDesktopPagesGui::readOnlyUserSeesPageDisabled() {
    UserStore store;
    // The status check below ties this access code to READ-ONLY; the other tests pair 1000000000
    // with FULL.
    QVERIFY(store.writeUser(TUserSetup{"Viewer01", "Secret99", "2000000000", "", 0}).ok());
    ServerFixture s;
    QVERIFY(s.start());
    s.initialise(false);
    s.addStation("WEIR");
    Desktop d(s.home);
    d.login("Viewer01", "Secret99");
    // Status panel 0 shows user and access level joined by a backslash, escaped here in the string
    // literal.
    QCOMPARE(d.win.statusPanel(0)->text(), QString("Viewer01\\READ-ONLY"));
    d.select("WEIR");
    QVERIFY(d.win.model().pageReadOnly());
    QVERIFY(d.win.pageArea().stationWidget());
    for (const char* name : {"edtComment", "edtStation", "edtLatitudeDeg"}) {
        auto* e = d.control<QLineEdit>(name);
        QVERIFY2(e && !e->isEnabled(), name);
    }
    QVERIFY(!d.control<QCheckBox>("chkStationEnable")->isEnabled());
    // None of the editing commands is available to a read-only user.
    for (Command c : {Command::SaveItem, Command::AddItem, Command::DeleteItem, Command::AddStationSensor})
        QVERIFY(!d.win.action(c)->isEnabled());
    // A save asked anyway writes nothing and reports success.
    d.ui.answers = {Answer::Yes};
    // Called on the page host directly, because the Save action is disabled and `run` would fail
    // its enabled check. A Yes is queued in case the save asks a question.
    QVERIFY(d.win.pageHost().save());
    QVERIFY(d.errors().isEmpty());
}

// Two desktops share one home. A log-off on one must close the open page on both and drop the
// unsaved edit on the other.
void TestDesktopPagesGui::logOffHereAndAdoptedCloseThePage() {
    UserStore store;
    QVERIFY(store.writeUser(TUserSetup{"Admin001", "Secret99", "1000000000", "", 0}).ok());
    ServerFixture s;
    QVERIFY(s.start());
    s.initialise(false);
    s.addStation("WEIR");
    Desktop a(s.home);
    Desktop b(s.home);
    a.login("Admin001", "Secret99");
    // The second desktop adopts the login through the server, so QTRY waits for it to arrive.
    QTRY_COMPARE(b.win.statusPanel(0)->text(), QString("Admin001\\FULL"));
    for (Desktop* d : {&a, &b}) {
        d->select("WEIR");
        QVERIFY(d->win.pageArea().stationWidget());
        QVERIFY(!d->win.model().pageReadOnly());
    }
    // An unsaved edit on b does not survive a log-off either.
    b.type("edtComment", "half done");
    QVERIFY(b.win.model().modified());
    // While a user is logged in, the Login command logs off.
    a.run(Command::Login); // log off
    QCOMPARE(a.win.model().shownPage(), PageKind::None);
    QVERIFY(!a.win.pageArea().widget());
    QVERIFY(a.win.listPaneShown());
    // NONE\NONE is the status with no one logged in, as adopted from the other desktop.
    QTRY_COMPARE(b.win.statusPanel(0)->text(), QString("NONE\\NONE"));
    QCOMPARE(b.win.model().shownPage(), PageKind::None);
    QVERIFY(!b.win.pageArea().widget());
    QVERIFY(b.win.listPaneShown());
    QVERIFY(!b.win.model().modified());
    TStationSetup back;
    QVERIFY(ReadStationSetup(*s.tool, back, "WEIR"));
    // The edit made on the second desktop was dropped, not saved.
    QCOMPARE(back.SiteComment, QString());
}

void TestDesktopPagesGui::adoptedReadOnlyLoginReopensThePageReadOnly() {
    UserStore store;
    QVERIFY(store.writeUser(TUserSetup{"Admin001", "Secret99", "1000000000", "", 0}).ok());
    QVERIFY(store.writeUser(TUserSetup{"Viewer01", "Secret99", "2000000000", "", 0}).ok());
    ServerFixture s;
    QVERIFY(s.start());
    s.initialise(false);
    s.addStation("WEIR");
    Desktop d(s.home);
    d.login("Admin001", "Secret99");
    d.select("WEIR");
    QVERIFY(!d.win.model().pageReadOnly());
    d.type("edtComment", "not for viewers");
    // Someone else logs in as a viewer: the page opens again, read-only.
    QVERIFY(s.tool->SetLogin("{SETUP-TOOL}", "Viewer01", SealText("2000000000")).ok());
    QTRY_COMPARE(d.win.statusPanel(0)->text(), QString("Viewer01\\READ-ONLY"));
    QCOMPARE(d.win.model().shownPage(), PageKind::Station);
    QVERIFY(d.win.model().pageReadOnly());
    QVERIFY(!d.win.model().modified());
    QVERIFY(!d.control<QLineEdit>("edtComment")->isEnabled());
    // The page opened again from the server, so the admin's unsaved comment is gone.
    QCOMPARE(d.control<QLineEdit>("edtComment")->text(), QString());
    // Closing asks nothing about edits, and nothing was written.
    d.ui.exitAnswers = {true};
    d.win.close();
    QVERIFY(d.ui.texts(ScriptedOperatorUi::Shown::Question).isEmpty());
    TStationSetup back;
    QVERIFY(ReadStationSetup(*s.tool, back, "WEIR"));
    QCOMPARE(back.SiteComment, QString());
}

// Covers adding and dropping a data store group, deleting a poll group after the delete
// confirmation, and where the import command sits in the menus.
void TestDesktopPagesGui::kindsNotBuiltSaySo() {
    ServerFixture s;
    QVERIFY(s.start());
    s.initialise(false);
    Desktop d(s.home);
    // Data store groups are added for real: the lowest free number, on its page.
    d.select("Data Storage");
    d.run(Command::AddItem);
    QVERIFY(d.ui.texts(ScriptedOperatorUi::Shown::Information).isEmpty());
    // The first group in an empty list is numbered 1.
    QCOMPARE(d.children("Data Storage"), QStringList{"1"});
    QVERIFY(d.win.pageHost().dataStorePage());
    // Left without a save, the new group goes again.
    d.ui.answers = {Answer::No};
    d.select("Poll Groups");
    QVERIFY(d.children("Data Storage").isEmpty());
    // "FAILED" marks a failed read. StoreGroups must read back successfully as an empty value.
    QCOMPARE(s.tool->GetValue("DataServer,StoreGroups").valueOr("FAILED"), QString());
    // Poll groups are deleted for real, after the confirmation.
    QVERIFY(s.tool->SetValue("RTUServer,PollGroups", "1").ok());
    QVERIFY(s.tool->SetValue("PollGroup:1,Description", "hourly").ok());
    d.run(Command::Refresh);
    d.select("1");
    bool asked = false;
    // Replaces the default hook so the test can see that the confirmation was asked. `asked` lives
    // for the whole test body.
    d.win.pageHost().confirmDelete = [&asked](const QString&, const QString&, bool&) {
        asked = true;
        return true;
    };
    d.ui.shown.clear();
    d.run(Command::DeleteItem);
    QVERIFY(asked);
    QVERIFY(d.ui.texts(ScriptedOperatorUi::Shown::Information).isEmpty());
    QVERIFY(d.children("Poll Groups").isEmpty());
    QCOMPARE(s.tool->GetValue("RTUServer,PollGroups").valueOr("FAILED"), QString());
    // The group's own keys are removed; the server answers "ERROR" for them.
    QCOMPARE(s.tool->GetValue("PollGroup:1,Description").valueOr("FAILED"), QString("ERROR"));
    // The import command sits in the Tools menu's Import submenu.
    QAction* import = d.win.action(Command::Import4710Setup);
    QCOMPARE(import->text(), QString("RTU Setup"));
    QVERIFY(import->isEnabled());
    auto* submenu = d.win.findChild<QMenu*>("miImport");
    QVERIFY(submenu && submenu->actions().contains(import));
}

// Adds a user on the Users page, saves it to the user store and deletes it again through the
// window.
void TestDesktopPagesGui::userAddedAndDeletedThroughTheWindow() {
    ServerFixture s;
    QVERIFY(s.start());
    s.initialise(false);
    Desktop d(s.home);
    d.select("Users");
    d.run(Command::AddItem);
    QVERIFY(d.win.pageArea().usersWidget());
    // An unsaved new user appears under the caption "User" until it is saved under its name.
    QCOMPARE(d.children("Users"), QStringList{"User"});
    QVERIFY(d.win.model().modified());
    d.type("edtUser", "Operator1");
    d.type("edtUserPassword", "Secret99");
    d.type("edtConfirmPassword", "Secret99");
    auto* level = d.control<QComboBox>("cbxSystemAccess");
    QVERIFY(level);
    level->setFocus();
    // One Down key moves the access combo to FULL.
    QTest::keyClick(level, Qt::Key_Down);
    QCOMPARE(level->currentText(), QString("FULL"));
    // Choosing the level keeps what was typed.
    QCOMPARE(d.control<QLineEdit>("edtUser")->text(), QString("Operator1"));
    d.run(Command::SaveItem);
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
    UserStore store;
    QCOMPARE(store.userNames(), QStringList{"Operator1"});
    // The stored access code of a FULL user starts with "1", like the Admin001 code the other
    // tests write.
    QCOMPARE(store.readUser("Operator1")->AccessCode.left(1), QString("1"));
    // The saved user shows again under its name.
    QCOMPARE(d.children("Users"), QStringList{"Operator1"});
    QCOMPARE(d.win.treeView()->currentIndex(), d.find("Operator1"));
    QVERIFY(d.win.pageArea().usersWidget());
    QVERIFY(!d.win.model().modified());

    // Focus on the tree, so Delete removes the user node.
    d.win.treeView()->setFocus();
    d.run(Command::DeleteItem);
    QVERIFY(store.userNames().isEmpty());
    QVERIFY(d.children("Users").isEmpty());
    QCOMPARE(d.win.treeView()->currentIndex(), d.find("Users"));
    // With no user left in the store, the status reads NONE\FULL.
    QCOMPARE(d.win.statusPanel(0)->text(), QString("NONE\\FULL"));
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
}

// Each row gives the answer to the save question, whether the window closes and the comment
// expected on the server afterwards.
void TestDesktopPagesGui::closingWithEditsSavesOnYes_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("stored");
    QTest::newRow("yes: saved, closed") << int(Answer::Yes) << true << "at close";
    QTest::newRow("no: dropped, closed") << int(Answer::No) << true << "";
    QTest::newRow("cancel: stays open with the edits") << int(Answer::Cancel) << false << "";
}

void TestDesktopPagesGui::closingWithEditsSavesOnYes() {
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(QString, stored);
    ServerFixture s;
    QVERIFY(s.start());
    s.initialise(false);
    s.addStation("WEIR");
    Desktop d(s.home);
    d.select("WEIR");
    d.type("edtComment", "at close");
    d.ui.exitAnswers = {true};
    d.ui.answers = {Answer(answer)};
    // close() reports whether the window actually closed. Cancel keeps it open.
    QCOMPARE(d.win.close(), closes);
    // Whatever the answer, exactly one save question is asked.
    QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Question), QStringList{msg::Text(msg::Id::SaveChanges)});
    TStationSetup back;
    QVERIFY(ReadStationSetup(*s.tool, back, "WEIR"));
    QCOMPARE(back.SiteComment, stored);
    // After Cancel the page keeps the unsaved comment and the model stays modified.
    if (!closes) {
        QVERIFY(d.win.model().modified());
        QCOMPARE(d.control<QLineEdit>("edtComment")->text(), QString("at close"));
    }
}

// The list pane's context menu must act on the row it was opened for and leave the tree on the
// list's node.
void TestDesktopPagesGui::listRowContextMenuActsOnTheRow() {
    ServerFixture s;
    QVERIFY(s.start());
    s.initialise(false);
    s.addStation("CREEK");
    s.addStation("WEIR");
    Desktop d(s.home);
    d.select("Stations");
    QTreeView* list = d.win.listView();
    // Searches only the top-level rows of the list view's model, in column 0.
    auto rowOf = [&](const QString& caption) {
        for (int r = 0; r < list->model()->rowCount(); ++r)
            if (list->model()->index(r, 0).data().toString() == caption)
                return list->model()->index(r, 0);
        return QModelIndex();
    };
    // Picks `caption` from the context menu once it is up (empty: closes it).
    auto choose = [](const QString& caption) {
        // The menu runs its own modal loop and the emit below blocks until it closes, so the
        // choice is made from a timer that fires inside that loop. The menu is closed before the
        // chosen action runs.
        QTimer::singleShot(50, [caption] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            QAction* chosen = nullptr;
            for (QAction* a : menu->actions())
                if (a->text() == caption)
                    chosen = a;
            menu->close();
            if (!caption.isEmpty()) {
                // The action must be present and visible in this menu.
                QVERIFY2(chosen && chosen->isVisible(), qPrintable(caption));
                chosen->trigger();
            }
        });
    };
    list->setFocus();
    list->setCurrentIndex(rowOf("WEIR"));
    // Closed without a choice: the list's node stays current.
    choose(QString());
    // Blocks until the scheduled callback closes the menu.
    emit list->customContextMenuRequested(QPoint(5, 5));
    QCOMPARE(d.win.treeView()->currentIndex(), d.find("Stations"));
    QVERIFY(d.win.listPaneShown());
    // Delete on the row deletes that station.
    list->setCurrentIndex(rowOf("WEIR"));
    // Captions are compared with their mnemonic ampersands, exactly as the actions carry them.
    choose("&Delete");
    emit list->customContextMenuRequested(QPoint(5, 5));
    QCOMPARE(d.children("Stations"), QStringList{"CREEK"});
    QCOMPARE(s.list("General,Stations"), QStringList{"CREEK"});
    QCOMPARE(d.win.treeView()->currentIndex(), d.find("Stations"));
    QVERIFY(d.win.listPaneShown());
    // The list pane now shows the one remaining station.
    QCOMPARE(list->model()->rowCount(), 1);
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
}

// Copy, Paste and Restore Params in the tree's context menu are the Edit
// menu's actions: enabled alike, and they act on the shown page.
void TestDesktopPagesGui::paramsThroughTheTreeContextMenu() {
    ServerFixture s;
    QVERIFY(s.start());
    s.initialise(false);
    s.addStation("CREEK");
    s.addStation("WEIR");
    // CREEK gets a comment so that pasting its parameters into WEIR changes something visible.
    QVERIFY(s.tool->SetValue("Station:CREEK,SiteComment", "upstream").ok());
    Desktop d(s.home);
    // Picks `caption` from the tree's context menu; `enabled` receives the
    // menu's enabled captions.
    auto fromMenu = [&](const QString& caption, QStringList* enabled = nullptr) {
        QTimer::singleShot(50, [caption, enabled] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            QAction* chosen = nullptr;
            for (QAction* a : menu->actions()) {
                // Collects the text of every enabled action that is not a separator, so a test can
                // check the whole menu.
                if (enabled && a->isEnabled() && !a->isSeparator())
                    *enabled << a->text();
                if (a->text() == caption)
                    chosen = a;
            }
            menu->close();
            if (!caption.isEmpty()) {
                QVERIFY2(chosen && chosen->isEnabled(), qPrintable(caption));
                chosen->trigger();
            }
        });
        // A right click on the current node (it selects what it hits).
        QTreeView* tree = d.win.treeView();
        // The click point is the centre of the current node's rectangle, so the hit selects the
        // node that is already current.
        emit tree->customContextMenuRequested(tree->visualRect(tree->currentIndex()).center());
    };
    const QStringList params{"Cop&y Params", "Pas&te Params", "&Restore Params"};

    d.select("CREEK");
    QStringList enabled;
    fromMenu("Cop&y Params", &enabled);
    for (const QString& p : params)
        QVERIFY2(enabled.contains(p), qPrintable(enabled.join(' ')));
    QVERIFY(enabled.contains("&Copy") && enabled.contains("&Paste"));
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));

    d.select("WEIR");
    fromMenu("Pas&te Params");
    auto* comment = d.control<QLineEdit>("edtComment");
    QVERIFY(comment);
    QCOMPARE(comment->text(), "upstream");
    // Pasting copies CREEK's parameters but keeps WEIR's own name.
    QCOMPARE(d.control<QLineEdit>("edtStation")->text(), "WEIR");
    QVERIFY(d.win.pageHost().modified());
    fromMenu("&Restore Params");
    // Restore returns the comment to WEIR's stored empty value and clears the modified state.
    QCOMPARE(comment->text(), QString());
    QVERIFY(!d.win.pageHost().modified());

    // No page with parameters: only Restore stays enabled.
    d.select("Stations");
    enabled.clear();
    // An empty caption only closes the menu after the enabled actions are collected.
    fromMenu(QString(), &enabled);
    QVERIFY(!enabled.contains(params[0]) && !enabled.contains(params[1]));
    QVERIFY(enabled.contains(params[2]));
}

// Without initialise the setup is not yet marked initialised: the desktop tells the operator it is
// a new system and opens the System Init page.
void TestDesktopPagesGui::newSystemInitialisedOnItsPage() {
    ServerFixture s;
    QVERIFY(s.start());
    // The relational store is still cleared, so the save reaches the setup server only.
    s.noRelationalStore();
    Desktop d(s.home);
    QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Information), QStringList{msg::Text(msg::Id::NewSystem)});
    QVERIFY(d.win.pageArea().systemInitWidget());
    QCOMPARE(d.win.pages()->tabText(0), QString("System Init"));
    auto* conventional = d.control<QCheckBox>("chkConventional");
    auto* ssp = d.control<QCheckBox>("chkSSP");
    QVERIFY(conventional && ssp);
    // Ticking Conventional is what enables the SSP box.
    conventional->click();
    QVERIFY(ssp->isEnabled());
    ssp->click();
    QVERIFY(d.win.model().modified());
    d.run(Command::SaveItem);
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
    QVERIFY(!d.win.model().modified());
    TGeneralSetup back;
    QVERIFY(ReadGeneralSetup(*s.tool, back, s.home));
    // Saving the page writes the same state value that initialise writes, and keeps the SSP
    // choice.
    QCOMPARE(back.SetupState, QString("3"));
    QVERIFY(back.UseSsp);
    // The desktop holds what it saved: the RTU server is in use now.
    QVERIFY(d.win.model().appIcons().rtu);
    // The desktop's cached general setup already holds the saved value, with no Refresh.
    QVERIFY(d.win.model().setups().general.UseSsp);
}

// A page's own context menu runs a modal loop: another desktop's change that
// arrives meanwhile must not rebuild the tree and close the page under it.
void TestDesktopPagesGui::eventsWaitWhileThePageMenuIsUp() {
    ServerFixture s;
    QVERIFY(s.start());
    s.initialise(false);
    s.addStation("CREEK");
    Desktop d(s.home);
    d.select("CREEK");
    QCOMPARE(d.win.model().shownPage(), PageKind::Station);
    // The station page's logging order group opens its own context menu; the test opens that menu.
    QWidget* box = d.control<QWidget>("gbxLoggingOrder");
    QVERIFY(box);
    // QPointer goes null if the page widget is destroyed, so a rebuild that closed the page would
    // show here.
    QPointer<QWidget> page = d.page();
    bool menuUp = false;
    bool heldWhileUp = false;
    // Runs inside the menu's modal loop. It notes whether the menu is up, then adds a station and
    // announces the change as another client. A failed announcement clears `menuUp` so the test
    // fails.
    QTimer::singleShot(50, [&] {
        menuUp = qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr;
        s.addStation("WEIR"); // another desktop adds a station and says so
        if (!s.tool->NotifySetupChanged("{SETUP-TOOL}").ok())
            menuUp = false;
    });
    // Its events reach this desktop while the menu is up; then the menu goes.
    QTimer::singleShot(700, [&] {
        heldWhileUp = page && d.children("Stations") == QStringList{"CREEK"} &&
                      d.win.model().shownPage() == PageKind::Station;
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    // Blocks in the menu's modal loop until the later timer closes the popup.
    emit box->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(menuUp);
    QVERIFY(heldWhileUp);
    // Once the menu is gone the change is taken.
    QTRY_VERIFY(d.children("Stations").contains("WEIR"));
}

void TestDesktopPagesGui::portsAndPollGroupsThroughTheWindow() {
    ServerFixture s;
    QVERIFY(s.start());
    s.initialise(false);
    QVERIFY(s.tool->SetValue("General,UseSsp", "YES").ok());
    s.addStation("WEIR");
    s.addStation("DAM");
    Desktop d(s.home);
    // Fixed serial port names, so the port list does not depend on the machine running the test.
    d.win.model().hooks().serialPorts = [] { return QStringList{"COM1", "COM2", "COM3"}; };
    QStringList typeAsked;
    // Records the new-port flag and the type it was offered, then answers Direct. QString::arg on
    // a bool gives "1", so a new port with no type yet records "1:".
    d.win.pageHost().askComType = [&typeAsked](bool newPort, QString& type) {
        typeAsked << QString("%1:%2").arg(newPort).arg(type);
        type = "Direct";
        return true;
    };
    auto pick = [&](const QString& list, const QString& item) {
        auto* l = d.control<QListWidget>(list);
        QVERIFY2(l, qPrintable(list));
        const auto found = l->findItems(item, Qt::MatchExactly);
        QVERIFY2(!found.isEmpty(), qPrintable(item));
        l->setCurrentItem(found.first());
    };
    // setCurrentIndex alone does not emit `activated`, which Qt emits only for user choices, so
    // the signal is emitted by hand as an operator's pick would.
    auto choose = [&](const QString& combo, const QString& item) {
        auto* c = d.control<QComboBox>(combo);
        QVERIFY2(c, qPrintable(combo));
        const int i = c->findText(item);
        QVERIFY2(i >= 0, qPrintable(item));
        c->setCurrentIndex(i);
        emit c->activated(i);
    };
    // Saves the shown page and checks that there were no errors and nothing is left modified.
    auto saved = [&] {
        d.run(Command::SaveItem);
        QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
        QVERIFY(!d.win.model().modified());
    };

    // A Direct SSP port on COM1.
    d.select("Communication Ports");
    d.run(Command::AddItem);
    QCOMPARE(typeAsked, QStringList{"1:"});
    QVERIFY(qobject_cast<PortPageWidget*>(d.page()));
    // A new port is captioned "New COM" until a port name is picked and saved.
    QCOMPARE(d.children("Communication Ports"), QStringList{"New COM"});
    // Adding a port tells the operator to select a port.
    QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Information), QStringList{ItemCommands::SelectNewPortText()});
    QCOMPARE(d.control<QLabel>("lblCOMType")->text(), QString("Direct"));
    pick("lbxCOMPort", "COM1");
    saved();
    QCOMPARE(d.children("Communication Ports"), QStringList{"COM1"});
    QCOMPARE(s.list("RTUServer,ComPorts"), QStringList{"COM1"});

    // A poll group of both stations.
    d.select("Poll Groups");
    d.run(Command::AddItem);
    QCOMPARE(d.children("Poll Groups"), QStringList{"1"});
    QVERIFY(qobject_cast<PollGroupPageWidget*>(d.page()));
    auto* all = d.control<QListWidget>("lbxAllStations");
    QVERIFY(all);
    QCOMPARE(all->count(), 2);
    // Both stations are selected and moved into the group with the Add button; the total label
    // follows the count.
    all->selectAll();
    d.control<QPushButton>("BitBtnAdd")->click();
    QCOMPARE(d.control<QListWidget>("lbxPollStations")->count(), 2);
    QCOMPARE(d.control<QLabel>("lblTotal")->text(), QString("2"));
    saved();
    QCOMPARE(s.list("RTUServer,PollGroups"), QStringList{"1"});
    // The group's stations are stored in the order DAM, WEIR.
    QCOMPARE(s.list("PollGroup:1,StationList"), (QStringList{"DAM", "WEIR"}));

    // WEIR polls through COM1.
    d.select("WEIR");
    // Choosing a primary port and saving stores it in the station's ComPortList.
    choose("cbxPrimaryPort", "COM1");
    saved();
    QCOMPARE(s.list("Station:WEIR,ComPortList"), QStringList{"COM1"});

    // COM1 becomes COM3: the station, the RTU list and the tree follow.
    d.select("COM1");
    // Picking another port name on the port's own page renames it everywhere it is referenced.
    pick("lbxCOMPort", "COM3");
    saved();
    QCOMPARE(d.children("Communication Ports"), QStringList{"COM3"});
    QCOMPARE(s.list("RTUServer,ComPorts"), QStringList{"COM3"});
    QCOMPARE(s.list("Station:WEIR,ComPortList"), QStringList{"COM3"});

    // SMS: the port moves to the link list, and the station's MODBUS and
    // logging order groups turn off.
    choose("cbxComProtocol", "SMS");
    saved();
    QCOMPARE(s.list("RTUServer,ComPorts"), QStringList());
    QCOMPARE(s.list("Link,ComPorts"), QStringList{"COM3"});
    d.select("WEIR");
    QCOMPARE(d.control<QComboBox>("cbxPrimaryPort")->currentText(), QString("COM3"));
    // The station page reports its groups' enabled state by group name.
    QVERIFY(!d.win.pageHost().stationPage()->isEnabled("gbxStationMODBUS"));
    QVERIFY(!d.win.pageHost().stationPage()->isEnabled("gbxLoggingOrder"));

    // The group and the port go.
    d.select("1");
    d.run(Command::DeleteItem);
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
    d.select("COM3");
    d.run(Command::DeleteItem);
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
    QVERIFY(d.children("Poll Groups").isEmpty());
    QVERIFY(d.children("Communication Ports").isEmpty());
    QCOMPARE(s.list("RTUServer,PollGroups"), QStringList());
    QCOMPARE(s.list("Link,ComPorts"), QStringList());
    QVERIFY(s.tool->GetComSetup("COM3").valueOr(QVariant()).isNull());
    // The read itself succeeds ("FAILED" would mark a failed read) and reports the key as missing.
    QCOMPARE(s.tool->GetValue("PollGroup:1,StationList").valueOr("FAILED"), QString("ERROR"));
    // What the server holds builds the same tree.
    d.run(Command::Refresh);
    QVERIFY(d.children("Poll Groups").isEmpty());
    QVERIFY(d.children("Communication Ports").isEmpty());
    QStringList stations = d.children("Stations");
    stations.sort();
    QCOMPARE(stations, (QStringList{"DAM", "WEIR"}));
}

// QTEST_MAIN creates the application and runs every private slot, calling init() before each. The
// .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestDesktopPagesGui)
#include "tst_desktop_pages_gui.moc"
