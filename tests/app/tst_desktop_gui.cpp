// The desktop window, offscreen, against a real qvsetup serving a temporary home.

#include "QvsetupProcess.h"
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "explorer/LinkConnector.h"
#include "explorer/Messages.h"
#include "setup/SetupLink.h"
#include "util/MachineSettings.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace qv;

namespace {

// Directory of the built programs, taken from the environment; the tests launch qvdesktop and
// qvtool from below it.
QString BinaryDir() {
    return qEnvironmentVariable("QV_BINARY_DIR");
}

// A qvsetup process serving a temporary home.
class ServerFixture {
public:
    // Members initialise in declaration order: the temporary directory exists before the process
    // is created on its path, and home is read from the process after that.
    QTemporaryDir dir;
    test::QvsetupProcess proc{dir.path()};
    QString home = proc.home();

    // Starts the server, then records its home as the desktop's home in the machine settings;
    // false if either step fails.
    bool start() {
        proc.forwardOutput();
        // The desktop finds its home in the machine settings.
        return proc.start() && MachineSettings::setValue("Settings", "Home", home);
    }
    // A second client of the same server (another desktop).
    std::unique_ptr<SetupLink> client(const QString& id) {
        // The id names the other desktop or setup tool in a test. The link connects with an empty
        // first argument and the fixture's home, and nullptr is returned if that fails.
        auto link = std::make_unique<SetupLink>();
        link->setClientId(id);
        if (!ConnectServer(*link, QString(), home).ok())
            return nullptr;
        return link;
    }
    // On failure, QVERIFY2 inside this helper returns only from set; the failure is recorded, but
    // the calling test goes on.
    void set(SetupLink& l, const QString& path, const QString& value) {
        QVERIFY2(l.SetValue(path, value).ok(), qPrintable(path));
    }
};

// Members are destroyed in reverse order, so the window goes before the connector and the scripted
// UI it was built with.
struct Desktop {
    ScriptedOperatorUi ui;
    std::unique_ptr<LinkConnector> conn;
    std::unique_ptr<MainWindow> win;
    explicit Desktop(const QString& home) {
        conn = std::make_unique<LinkConnector>(home);
        conn->setLaunchProbes(2, 100);
        win = std::make_unique<MainWindow>(*conn, ui);
    }
    // Captions of column 0 under parent in the tree view's model; an invalid parent gives the
    // top-level rows.
    QStringList childCaptions(const QModelIndex& parent) {
        QStringList out;
        auto* m = win->treeView()->model();
        for (int r = 0; r < m->rowCount(parent); ++r)
            out << m->index(r, 0, parent).data().toString();
        return out;
    }
    // First top-level row with that caption, or an invalid index, which then fails any comparison
    // with a real current index.
    QModelIndex topIndex(const QString& caption) {
        auto* m = win->treeView()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data().toString() == caption)
                return m->index(r, 0);
        return {};
    }
    // Captions of column 0 in the list view, in the model's current order, so the result reflects
    // sorting.
    QStringList listColumn0() {
        QStringList out;
        auto* m = win->listView()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString();
        return out;
    }
};

} // namespace

class TestDesktopGui : public QObject {
    Q_OBJECT
private slots:
    void emptyInitialisedSetup();
    void newSystemGoesToSystemInit();
    void sampleSetupTreeListsAndSorting();
    void eventsFromOthersAskAtIdle();
    void exitConfirmationTimesOut();
    void f1OpensHelpAtTopic();
    void secondInstanceHandsOver();
    void noServerWithDoNothingKeepsConnectUsable();
    void serverGoneLeavesConnectUsable();
    void connectDialog_data();
    void connectDialog();
    void aboutVersion_data();
    void aboutVersion();
};

// Another client sets SetupState to 3 before the desktop starts, so the desktop opens on an
// initialised setup and shows no message.
void TestDesktopGui::emptyInitialisedSetup() {
    ServerFixture s;
    QVERIFY(s.start());
    auto other = s.client("{SETUP-TOOL}");
    QVERIFY(other);
    s.set(*other, "General,SetupState", "3");
    Desktop d(s.home);
    d.win->start();
    d.win->show();
    // shown.value(0) gives an empty entry when nothing was shown, so the failure message needs no
    // check of its own.
    QVERIFY2(d.ui.shown.isEmpty(), qPrintable(d.ui.shown.value(0).text));
    QCOMPARE(d.win->model().tree().nodeCount(), 14);
    QCOMPARE(d.childCaptions({}), QStringList({"Stations", "Communication Ports", "Poll Groups",
                                               "Data Storage", "Conventional Systems",
                                               "Satellite Systems", "System Init", "Templates",
                                               "Users"}));
    // With an initialised setup the Stations node is current, and its list pane is shown.
    QCOMPARE(d.win->treeView()->currentIndex(), d.topIndex("Stations"));
    QVERIFY(d.win->listPaneShown());
    QCOMPARE(d.win->listHeader()->text(), QStringLiteral("Stations"));
    QCOMPARE(d.win->statusPanel(2)->text(), QStringLiteral("Total Stations: 0"));
    QCOMPARE(d.win->statusPanel(0)->text(), QStringLiteral("NONE\\FULL"));
    QCOMPARE(d.win->windowTitle(), QStringLiteral("QV Desktop"));
    QVERIFY(d.win->action(Command::Refresh)->isEnabled());
    QVERIFY(d.win->minimumSize().width() >= 737);
}

// No client sets SetupState here, so the fresh home brings the NewSystem information and the
// System Init page instead of a list.
void TestDesktopGui::newSystemGoesToSystemInit() {
    ServerFixture s;
    QVERIFY(s.start());
    Desktop d(s.home); // a fresh home is not initialised
    d.win->start();
    d.win->show();
    QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Information),
             QStringList({msg::Text(msg::Id::NewSystem)}));
    QCOMPARE(d.win->treeView()->currentIndex(), d.topIndex("System Init"));
    QVERIFY(!d.win->listPaneShown());
    QCOMPARE(d.win->pages()->tabText(0), QStringLiteral("System Init"));
}

void TestDesktopGui::sampleSetupTreeListsAndSorting() {
    ServerFixture s;
    QVERIFY(s.start());
    // The sample home of the run script.
    QProcess script;
    // sample-home.sh fills the home using the built qvtool; it must finish within 60 seconds, with
    // exit code 0, before the desktop starts.
    script.start("bash", {QString::fromLocal8Bit(qgetenv("QV_SOURCE_DIR")) + "/scripts/sample-home.sh",
                          s.home, BinaryDir() + "/cli/qvtool"});
    QVERIFY(script.waitForFinished(60000));
    QCOMPARE(script.exitCode(), 0);
    Desktop d(s.home);
    d.win->start();
    d.win->show();
    QVERIFY2(d.ui.shown.isEmpty(), qPrintable(d.ui.shown.value(0).text));
    const QModelIndex stations = d.topIndex("Stations");
    QCOMPARE(d.childCaptions(stations), QStringList({"BEAR CREEK", "ELK RIVER", "MILL POND", "NORTH RIDGE"}));
    auto* tm = d.win->treeView()->model();
    // Row 1 under Stations is ELK RIVER, in the order checked just above.
    QCOMPARE(d.childCaptions(tm->index(1, 0, stations)), QStringList({"STAGE", "FLOW", "WTEMP", "BATTERY"}));
    QCOMPARE(d.listColumn0(), QStringList({"BEAR CREEK", "ELK RIVER", "MILL POND", "NORTH RIDGE"}));
    QCOMPARE(d.win->listView()->model()->index(1, 1).data().toString(), QStringLiteral("KEPRA"));
    QCOMPARE(d.win->statusPanel(2)->text(), QStringLiteral("Total Stations: 4"));
    QCOMPARE(d.childCaptions(d.topIndex("Communication Ports")), QStringList({"COM1"}));
    QCOMPARE(d.childCaptions(d.topIndex("Data Storage")), QStringList({"1"}));

    // Poll groups: text order in the tree, numeric on the column click, then reversed.
    const QModelIndex groups = d.topIndex("Poll Groups");
    // The tree keeps text order, where "10" sorts before "2".
    QCOMPARE(d.childCaptions(groups), QStringList({"1", "10", "2"}));
    d.win->treeView()->setCurrentIndex(groups);
    QCOMPARE(d.win->listHeader()->text(), QStringLiteral("Poll Groups"));
    QCOMPARE(d.win->statusPanel(2)->text(), QStringLiteral("Total PollGroups: 3"));
    QCOMPARE(d.listColumn0(), QStringList({"1", "10", "2"}));
    QHeaderView* header = d.win->listView()->header();
    // A point 5 pixels into the first header section, at half its height; two clicks on it sort
    // numerically ascending, then descending.
    const QPoint col0(header->sectionViewportPosition(0) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, col0);
    QCOMPARE(d.listColumn0(), QStringList({"1", "2", "10"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, col0);
    QCOMPARE(d.listColumn0(), QStringList({"10", "2", "1"}));

    // A click on a row opens that item's page.
    d.win->model().activateListRow(0);
    // After the descending sort, row 0 of the list is "10", so activating it selects that node in
    // the tree: list rows follow the view's sort order.
    QCOMPARE(d.win->treeView()->currentIndex().data().toString(), QStringLiteral("10"));
    QVERIFY(!d.win->listPaneShown());
    // The view styles: icons, then details again.
    d.win->action(Command::ViewLargeIcons)->trigger();
    // 0 and 3 are the values viewStyle reports for large icons and for details.
    QCOMPARE(d.win->viewStyle(), 0);
    QCOMPARE(d.win->iconView()->viewMode(), QListView::IconMode);
    d.win->action(Command::ViewDetails)->trigger();
    QCOMPARE(d.win->viewStyle(), 3);
}

void TestDesktopGui::eventsFromOthersAskAtIdle() {
    ServerFixture s;
    QVERIFY(s.start());
    auto other = s.client("{OTHER-DESKTOP}");
    QVERIFY(other);
    s.set(*other, "General,SetupState", "3");
    Desktop d(s.home);
    d.win->start();
    d.win->show();
    // Messages from startup are cleared, so only those caused by the change count.
    d.ui.shown.clear();
    // Another desktop changes the RTU server's settings: we are asked, at idle.
    auto rtu = other->GetRTUServerSetup();
    QVERIFY(rtu.ok());
    // Writing back the unchanged setup through the other client is enough to raise the change
    // event.
    QVERIFY(other->PutRTUServerSetup(*rtu).ok());
    // QTRY_COMPARE runs the event loop until the question appears or its timeout passes.
    QTRY_COMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Question),
                 QStringList({msg::Text(msg::Id::RtuReload)}));
    // The same change made by ourselves asks nothing.
    d.ui.shown.clear();
    // The same change made through the desktop's own server link raises no question after 300 ms
    // and leaves no idle work pending.
    QVERIFY(d.win->model().server()->PutRTUServerSetup(*rtu).ok());
    QTest::qWait(300);
    QVERIFY(d.ui.shown.isEmpty());
    QVERIFY(!d.win->model().idleWorkPending());
}

void TestDesktopGui::exitConfirmationTimesOut() {
    ServerFixture s;
    QVERIFY(s.start());
    auto other = s.client("{SETUP-TOOL}");
    s.set(*other, "General,SetupState", "3");
    // WidgetOperatorUi shows real dialogs, so the exit confirmation runs with its timeout.
    WidgetOperatorUi ui;
    LinkConnector conn(s.home);
    MainWindow win(conn, ui);
    win.start();
    win.show();
    win.model().setExitConfirmTimeoutMs(200);
    QElapsedTimer t;
    t.start();
    // With a 200 ms timeout and nobody answering, close returns false; the 150 ms lower bound
    // leaves room for timer slack.
    QVERIFY(!win.close()); // nobody answers: the dialog closes itself, the window stays
    QVERIFY(t.elapsed() >= 150);
    QVERIFY(win.isVisible());
    QVERIFY(win.model().connected());

    // Answered with OK the window closes.
    QTimer::singleShot(50, [] {
        // The timer fires while the confirmation is open and clicks OK on any ExitConfirmDialog
        // among the top-level widgets.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<ExitConfirmDialog*>(w))
                dlg->okButton()->click();
    });
    // The timeout is raised to 5 s, so the click at 50 ms comes before the dialog closes itself.
    win.model().setExitConfirmTimeoutMs(5000);
    QVERIFY(win.close());
}

void TestDesktopGui::f1OpensHelpAtTopic() {
    // The help text comes from the application's resources; each recorded topic must appear in it
    // as an anchor name.
    QFile help(":/help/qvdesktop.html");
    QVERIFY(help.open(QIODevice::ReadOnly));
    const QByteArray html = help.readAll();
    ServerFixture s;
    QVERIFY(s.start());
    auto other = s.client("{SETUP-TOOL}");
    s.set(*other, "General,SetupState", "3");
    Desktop d(s.home);
    QStringList topics;
    // openHelp is replaced, so topics are recorded instead of opening a viewer.
    d.win->openHelp = [&](const QString& t) { topics << t; };
    d.win->start();
    d.win->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.win.get()));
    QCOMPARE(d.win->action(Command::HelpIndex)->shortcut(), QKeySequence(QKeySequence::HelpContents));
    // With Stations current, HelpIndex opens "stations"; with Poll Groups current it opens
    // "pollgroups"; HelpContents opens "contents".
    d.win->action(Command::HelpIndex)->trigger();
    d.win->treeView()->setCurrentIndex(d.topIndex("Poll Groups"));
    d.win->action(Command::HelpIndex)->trigger();
    d.win->action(Command::HelpContents)->trigger();
    QCOMPARE(topics, QStringList({"stations", "pollgroups", "contents"}));
    for (const QString& t : topics)
        QVERIFY2(html.contains("name=\"" + t.toUtf8() + "\""), qPrintable(t));
}

void TestDesktopGui::secondInstanceHandsOver() {
    // The test holds the default single-instance name itself, so the started desktop finds a first
    // instance and hands over to it.
    SingleInstance first(SingleInstance::DefaultName());
    QVERIFY(first.listen());
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(BinaryDir() + "/app/qvdesktop", {});
    QVERIFY(second.waitForStarted(5000));
    // The second start ends at once, without a window, after the hand-over.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE(raised.count(), 1);
}

void TestDesktopGui::noServerWithDoNothingKeepsConnectUsable() {
    QTemporaryDir home;
    MachineSettings::setValue("Settings", "Home", home.path());
    ScriptedOperatorUi ui;
    // The scripted answer to the connect dialog is DoNothing, so start shows the dialog once and
    // ends unconnected.
    ui.connectAnswers << ConnectChoice{ConnectChoice::DoNothing, QString()};
    LinkConnector conn(home.path());
    MainWindow win(conn, ui);
    win.start();
    QCOMPARE(ui.texts(ScriptedOperatorUi::Shown::Connect).size(), 1);
    QVERIFY(!win.model().connected());
    // While unconnected, Connect, Exit and HelpIndex stay enabled and Refresh is disabled.
    QVERIFY(win.action(Command::Connect)->isEnabled());
    QVERIFY(win.action(Command::Exit)->isEnabled());
    QVERIFY(win.action(Command::HelpIndex)->isEnabled());
    QVERIFY(!win.action(Command::Refresh)->isEnabled());
}

void TestDesktopGui::serverGoneLeavesConnectUsable() {
    ServerFixture s;
    QVERIFY(s.start());
    auto other = s.client("{SETUP-TOOL}");
    s.set(*other, "General,SetupState", "3");
    // The second client is closed before the desktop connects.
    other.reset();
    Desktop d(s.home);
    d.win->start();
    d.win->show();
    QVERIFY(d.win->action(Command::Refresh)->isEnabled());
    // kill9 ends the server abruptly; QTRY_VERIFY waits until the model sees the lost connection.
    s.proc.kill9();
    QTRY_VERIFY(!d.win->model().connected());
    QVERIFY(d.win->statusPanel(1)->text().startsWith("Connection to QV Setup lost"));
    QVERIFY(d.win->action(Command::Connect)->isEnabled());
    QVERIFY(!d.win->action(Command::Refresh)->isEnabled());
}

void TestDesktopGui::connectDialog_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("chosenHost");
    QTest::newRow("start here") << 0 << "ignored" << true << 0 << "";
    // The typed host has surrounding blanks, and the choice holds it trimmed.
    QTest::newRow("remote with host") << 1 << " hydro1:47310 " << true << 1 << "hydro1:47310";
    // Refused: the choice handed in (0, no host) stays.
    QTest::newRow("remote without host stays open") << 1 << "" << false << 0 << "";
    QTest::newRow("do nothing") << 2 << "" << true << 2 << "";
    // Row -1 leaves no row selected.
    QTest::newRow("nothing selected stays open") << -1 << "" << false << 0 << "";
}

void TestDesktopGui::connectDialog() {
    QFETCH(int, row);
    QFETCH(QString, host);
    QFETCH(bool, closes);
    QFETCH(int, choice);
    QFETCH(QString, chosenHost);
    // A network with no servers on it: the typed host is what counts.
    struct NoServers : IServerBrowser {
        QString providerName() const override { return "Quorvane Network"; }
        // browse returns an empty result, so no server appears and only a typed host can be
        // chosen.
        DiscoveryResult browse(const std::atomic<bool>&) override { return {}; }
    };
    ScriptedOperatorUi ui;
    ConnectDialog d(nullptr, std::make_shared<NoServers>(), &ui);
    QCOMPARE(d.windowTitle(), QStringLiteral("Connect..."));
    // The first row is selected when the dialog opens.
    QCOMPARE(d.list()->currentRow(), 0);
    d.show();
    d.list()->setCurrentRow(row);
    // Host text is typed only while the edit is enabled.
    if (d.hostEdit()->isEnabled()) {
        d.hostEdit()->setFocus();
        QTest::keyClicks(d.hostEdit(), host);
    }
    d.okButton()->click();
    // No message is shown for any row, the refused ones included.
    QVERIFY(ui.shown.isEmpty());
    QCOMPARE(d.result() == QDialog::Accepted, closes);
    QCOMPARE(d.isVisible(), !closes);
    QCOMPARE(d.choice().choice, choice);
    QCOMPARE(d.choice().host, chosenHost);
}

void TestDesktopGui::aboutVersion_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("text");
    QTest::newRow("three parts") << "0.1.0" << "Version 0.1.0";
    // A four-part version repeats its last part as the build number; three parts give no build.
    QTest::newRow("four parts") << "2.3.1.417" << "Version 2.3.1.417 (Build 417)";
}

void TestDesktopGui::aboutVersion() {
    QFETCH(QString, version);
    QFETCH(QString, text);
    QCOMPARE(AboutVersionText(version), text);
}

QTEST_MAIN(TestDesktopGui)
#include "tst_desktop_gui.moc"
