// The main window, offscreen, against a real qvsetup serving the sample home
// of the run command: what the operator saves, renames and deletes on the
// pages reaches the sample's SQLite store, read back with the sqlite3 tool.

#include "QvsetupProcess.h"
#include "app/MainWindow.h"
#include "app/PageArea.h"
#include "explorer/DesktopStores.h"
#include "explorer/LinkConnector.h"
#include "explorer/PageHost.h"
#include "explorer/SaveAllCommand.h"
#include "explorer/pages/DataStorePage.h"
#include "storage/DataStoreGroups.h"
#include "setup/SetupLink.h"
#include "util/MachineSettings.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

// Members initialise in declaration order, which this relies on: the temporary directory exists
// before the qvsetup process is built on its path, and home is read from that process afterwards.
class SampleHome {
public:
    QTemporaryDir dir;
    test::QvsetupProcess proc{dir.path()};
    QString home = proc.home();

    // Success needs three things: qvsetup starts, its home is written to the machine settings, and
    // the sample script exits normally with code 0 within 120 s. The script is bash-run from
    // QV_SOURCE_DIR and gets the home and the qvtool program as arguments.
    bool start() {
        proc.forwardOutput();
        if (!proc.start() || !MachineSettings::setValue(u"Settings"_s, u"Home"_s, home))
            return false;
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedChannels);
        script.start(u"bash"_s, {qEnvironmentVariable("QV_SOURCE_DIR") + u"/scripts/sample-home.sh"_s,
                                 home, test::qvtoolProgram()});
        return script.waitForFinished(120000) && script.exitStatus() == QProcess::NormalExit &&
               script.exitCode() == 0;
    }
    // The path is home + file with no separator added, so "qvdata.db" names the sample's primary
    // store in the home. Rows come back one per line, trimmed. A failure or timeout returns a
    // marker text, so a QCOMPARE against expected rows fails rather than matching an empty answer.
    QString sqlite3(const QString& sql, const QString& file = u"qvdata.db"_s) const {
        QProcess p;
        p.start(u"sqlite3"_s, {home + file, sql});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return u"<sqlite3 failed>"_s;
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
};

// Yes to every question (the delete confirmation among them).
class Operator : public ScriptedOperatorUi {
public:
    // Each question is recorded under Shown::Question before the Yes is returned, so the save-all
    // test can check which questions were asked.
    Answer question(const QString& text, bool) override {
        shown.append({Shown::Question, text});
        return Answer::Yes;
    }
};

// The ui member is declared before win, so the operator exists when the window is built with it.
// Delete confirmation is replaced by one that always agrees, so DeleteItem proceeds without a
// dialog. Whether the window became active is ignored.
struct Desktop {
    Operator ui;
    LinkConnector conn;
    MainWindow win;
    explicit Desktop(const QString& home) : conn(home), win(conn, ui) {
        conn.setLaunchProbes(2, 100);
        win.pageHost().confirmDelete = [](const QString&, const QString&, bool&) { return true; };
        win.start();
        win.show();
        win.activateWindow();
        (void)QTest::qWaitForWindowActive(&win);
    }
    // Depth-first search over column 0, parent before its children, returning the first node whose
    // caption matches. It returns an invalid index when no node matches. A plain number can
    // therefore hit a poll group before a data store group.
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
    // The tests then read the node's page from the page area, as type and storePage do.
    bool select(const QString& caption) {
        const QModelIndex i = find(caption);
        if (!i.isValid())
            return false;
        win.treeView()->setCurrentIndex(i);
        return true;
    }
    // Returns false when the action is disabled, so QVERIFY(run(...)) also checks that the command
    // is offered at that point.
    bool run(Command c) {
        QAction* a = win.action(c);
        if (!a->isEnabled())
            return false;
        a->trigger();
        return true;
    }
    // The field is looked up by object name on the page now shown. selectAll makes the typed text
    // replace the old value, and Tab moves focus off the field as an operator leaving it would.
    // Returns false when no page or no such field is shown.
    bool type(const QString& name, const QString& text) {
        QWidget* page = win.pageArea().widget();
        auto* e = page ? page->findChild<QLineEdit*>(name) : nullptr;
        if (!e)
            return false;
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Tab);
        return true;
    }
    QString errors() const { return ui.texts(ScriptedOperatorUi::Shown::Error).join(u" | "_s); }
    DataStorePage* storePage() { return win.pageHost().dataStorePage(); }
    // A data store group's node (poll groups have numbers too).
    QModelIndex group(const QString& name) { return find(name, find(u"Data Storage"_s)); }
    bool selectGroup(const QString& name) {
        const QModelIndex i = group(name);
        if (!i.isValid())
            return false;
        win.treeView()->setCurrentIndex(i);
        return true;
    }
};

// Returns -1 when qvtool does not finish within 120 s; otherwise its exit code. Standard output is
// kept only when out is given.
int qvtool(const QString& home, const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.start(test::qvtoolProgram(), QStringList{u"--home"_s, home} + args);
    if (!p.waitForFinished(120000))
        return -1;
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitCode();
}

} // namespace

class TestDesktopStoresGui : public QObject {
    Q_OBJECT
private slots:
    void pagesReachTheSampleStore();
    void dataStoreGroupsThroughTheWindow();
    void saveAllThroughTheWindow();
    void dataStoreParamsCopied();
};

// Each save is checked twice: no error was shown, and the SQLite row was read back. The apostrophe
// in the comment checks that the text is stored as typed.
void TestDesktopStoresGui::pagesReachTheSampleStore() {
    SampleHome s;
    QVERIFY(s.start());
    Desktop d(s.home);
    QVERIFY2(d.ui.shown.isEmpty(), qPrintable(d.ui.shown.value(0).text));
    QVERIFY(d.win.stores().groups().HasPrimary());

    // A station edited and saved on its page.
    QVERIFY(d.select(u"ELK RIVER"_s));
    QVERIFY(d.type(u"edtComment"_s, u"Below O'Hara dam"_s));
    QVERIFY(d.run(Command::SaveItem));
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
    QCOMPARE(s.sqlite3(u"SELECT STATION_ID || '|' || SITE_COMMENT FROM QV_SITES"_s),
             u"ELK RIVER|Below O'Hara dam"_s);

    // A sensor saved, then renamed.
    const QString sensors =
        u"SELECT SENSORNAME FROM QV_SITESENSORS WHERE STE_STATION_ID = 'ELK RIVER' ORDER BY 1"_s;
    // FLOW is renamed to DISCHARGE on its page. The query then shows one row under the new name.
    QVERIFY(d.select(u"FLOW"_s));
    QVERIFY(d.type(u"edtSensor"_s, u"DISCHARGE"_s));
    QVERIFY(d.run(Command::SaveItem));
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
    QCOMPARE(s.sqlite3(sensors), u"DISCHARGE"_s);
    QVERIFY(d.select(u"WTEMP"_s));
    QVERIFY(d.type(u"edtEquation"_s, u"X/10"_s));
    QVERIFY(d.run(Command::SaveItem));
    // Both sensors are listed, ordered by name, so the rename left no row under FLOW.
    QCOMPARE(s.sqlite3(sensors), u"DISCHARGE\nWTEMP"_s);

    // A sensor deleted from the tree.
    QVERIFY(d.select(u"DISCHARGE"_s));
    // The delete goes through because confirmDelete agrees and Operator answers Yes.
    QVERIFY(d.run(Command::DeleteItem));
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
    QCOMPARE(s.sqlite3(sensors), u"WTEMP"_s);
}

// Two Desktop scopes: the first is destroyed and closed before the second starts on the same home,
// so what is checked in the second came through storage, not through window state.
void TestDesktopStoresGui::dataStoreGroupsThroughTheWindow() {
    SampleHome s;
    QVERIFY(s.start());
    const QString db2 = s.home + u"group2.db"_s;
    {
        Desktop d(s.home);
        // Add: the lowest free number (the sample has group 1), on its page.
        QVERIFY(d.select(u"Data Storage"_s));
        QVERIFY(d.run(Command::AddItem));
        QVERIFY(d.group(u"2"_s).isValid());
        DataStorePage* p = d.storePage();
        QVERIFY(p);
        // The sample has group 1, so the first free number is 2.
        QCOMPARE(p->text(u"lblDataStore"_s), u"2"_s);
        // An SQLite store: a file path, no login.
        p->editChecked(u"chkDataStoreEnable"_s, true);
        p->editIndex(u"cbxDataStoreType"_s, 10);
        p->editCurrentText(u"cbxQVDatabase"_s, u"sqlite:"_s + db2);
        // With this type chosen, the password field is disabled.
        QVERIFY(!p->isEnabled(u"edtQVPassword"_s));
        QVERIFY(d.run(Command::SaveItem));
        QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
        // The group list serves it at once, and a refresh keeps it.
        QVERIFY(d.win.stores().groups().IndexOf(u"2"_s) >= 0);
        QVERIFY(d.run(Command::Refresh));
        QVERIFY(d.group(u"2"_s).isValid());
        QVERIFY(d.win.stores().groups().IndexOf(u"2"_s) >= 0);
        // qvtool store schema 2 exiting with 0 shows the new group is usable outside the window
        // too.
        QCOMPARE(qvtool(s.home, {u"store"_s, u"schema"_s, u"2"_s}), 0);
        // A station save reaches it.
        QVERIFY(d.select(u"ELK RIVER"_s));
        QVERIFY(d.type(u"edtComment"_s, u"first"_s));
        QVERIFY(d.run(Command::SaveItem));
        QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
        QCOMPARE(s.sqlite3(u"SELECT SITE_COMMENT FROM QV_SITES WHERE STATION_ID = 'ELK RIVER'"_s, u"group2.db"_s),
                 u"first"_s);

        // A binary-file group with a data file.
        QVERIFY(d.select(u"Data Storage"_s));
        QVERIFY(d.run(Command::AddItem));
        p = d.storePage();
        QVERIFY(p);
        QCOMPARE(p->text(u"lblDataStore"_s), u"3"_s);
        p->editIndex(u"cbxDataStoreType"_s, 1);
        p->editText(u"edtBinaryPath"_s, s.home + u"bin/"_s);
        // The binary directory is created before the save that uses it.
        QVERIFY(QDir().mkpath(s.home + u"bin/"_s));
        QVERIFY(d.run(Command::SaveItem));
        QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
        p = d.storePage();
        QVERIFY(p);
        // askName answers the name prompt of AddLogbin2File with RIVER, which becomes RIVER.DAT in
        // the binary path.
        d.win.pageHost().askName = [](const QString&, const QString&, QString& text) {
            text = u"RIVER"_s;
            return true;
        };
        QVERIFY(d.run(Command::AddLogbin2File));
        QVERIFY(p->dataFileNew());
        p->editIndex(u"cbxAllStations"_s, int(p->items(u"cbxAllStations"_s).indexOf(u"ELK RIVER"_s)));
        // The first sensor of ELK RIVER is selected and added; after the restart this is listed as
        // ELK RIVER.STAGE.
        p->selectSensors({0});
        p->BitBtnAddClick();
        QVERIFY(d.run(Command::SaveItem));
        QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
        QVERIFY(QFileInfo::exists(s.home + u"bin/RIVER.DAT"_s));
        // Answers the exit question with true, so close goes on.
        d.ui.exitAnswers = {true};
        d.win.close();
    }
    {
        // After a restart the file is listed.
        Desktop d(s.home);
        QVERIFY(d.selectGroup(u"3"_s));
        DataStorePage* p = d.storePage();
        QVERIFY(p);
        QCOMPARE(p->items(u"cbxBinaryFile"_s), QStringList{u"RIVER"_s});
        QCOMPARE(p->items(u"lbxStationSensors"_s), QStringList{u"ELK RIVER.STAGE"_s});
        // Deleting group 2: a station save no longer reaches its store.
        QVERIFY(d.selectGroup(u"2"_s));
        QVERIFY(d.run(Command::DeleteItem));
        QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
        QVERIFY(!d.group(u"2"_s).isValid());
        // Removing the node also removes the group from the loaded list, so later saves skip its
        // store.
        QCOMPARE(d.win.stores().groups().IndexOf(u"2"_s), -1);
        QVERIFY(d.select(u"ELK RIVER"_s));
        QVERIFY(d.type(u"edtComment"_s, u"second"_s));
        QVERIFY(d.run(Command::SaveItem));
        // The primary store gets the new comment, while group2.db keeps "first" from before the
        // delete.
        QCOMPARE(s.sqlite3(u"SELECT SITE_COMMENT FROM QV_SITES WHERE STATION_ID = 'ELK RIVER'"_s), u"second"_s);
        QCOMPARE(s.sqlite3(u"SELECT SITE_COMMENT FROM QV_SITES WHERE STATION_ID = 'ELK RIVER'"_s, u"group2.db"_s),
                 u"first"_s);
        d.ui.exitAnswers = {true};
        d.win.close();
    }
}

// Save-all runs in the background: the loop waits up to 120 s in 10 ms event-loop turns. A
// positive turn count shows the window kept handling events meanwhile. wait then joins the
// finished run.
void TestDesktopStoresGui::saveAllThroughTheWindow() {
    SampleHome s;
    QVERIFY(s.start());
    Desktop d(s.home);
    QCOMPARE(s.sqlite3(u"SELECT COUNT(*) FROM QV_SITES"_s), u"0"_s);
    // The run goes on its own thread; the window keeps turning meanwhile.
    QVERIFY(d.win.saveAll().start());
    int turns = 0;
    QElapsedTimer t;
    t.start();
    while (d.win.saveAll().busy() && t.elapsed() < 120000) {
        QTest::qWait(10);
        ++turns;
    }
    QVERIFY(d.win.saveAll().wait(1000));
    QVERIFY(turns > 0);
    const SaveAllResult& r = d.win.saveAll().lastResult();
    QVERIFY2(r.complete(), qPrintable(SaveAllCommand::FailureReport(r)));
    // Counts of the sample home: 4 stations with 14 sensors in all, and 3 poll groups, each stored
    // once.
    QCOMPARE(r.stations, 4);
    QCOMPARE(r.pollGroups, 3);
    // Status panel 2 shows the completed text once the run ends.
    QCOMPARE(d.win.model().statusPanel(2), SaveAllRun::CompletedText());
    QCOMPARE(s.sqlite3(u"SELECT COUNT(*) FROM QV_SITES"_s), u"4"_s);
    QCOMPARE(s.sqlite3(u"SELECT COUNT(*) FROM QV_SITESENSORS"_s), u"14"_s);
    QCOMPARE(s.sqlite3(u"SELECT COUNT(*) FROM QV_POLLGROUPS"_s), u"3"_s);
    // The question was asked once, and nothing else was shown.
    QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Question), QStringList{SaveAllRun::Question()});
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
}

// Copy Params on one group's page, Paste Params on another's: the second
// group takes the first one's store settings under its own number and
// keeps its own connection; Restore Params brings back what is stored.
void TestDesktopStoresGui::dataStoreParamsCopied() {
    // Group 2 is created and saved as an SQLite store before Copy Params, so the copied settings
    // are saved ones.
    SampleHome s;
    QVERIFY(s.start());
    const QString db2 = u"sqlite:"_s + s.home + u"group2.db"_s;
    Desktop d(s.home);
    QVERIFY(d.select(u"Data Storage"_s));
    QVERIFY(d.run(Command::AddItem));
    DataStorePage* p = d.storePage();
    QVERIFY(p);
    p->editChecked(u"chkDataStoreEnable"_s, true);
    p->editIndex(u"cbxDataStoreType"_s, 10);
    p->editCurrentText(u"cbxQVDatabase"_s, db2);
    QVERIFY(d.run(Command::SaveItem));
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
    QVERIFY(d.run(Command::CopyParams));
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));

    // A new group 3 pasted: group 2's type and database, its own number.
    QVERIFY(d.select(u"Data Storage"_s));
    QVERIFY(d.run(Command::AddItem));
    p = d.storePage();
    QVERIFY(p);
    QCOMPARE(p->text(u"lblDataStore"_s), u"3"_s);
    QVERIFY(d.run(Command::PasteParams));
    // Paste keeps the page's own group number.
    QCOMPARE(p->text(u"lblDataStore"_s), u"3"_s);
    QCOMPARE(p->currentIndex(u"cbxDataStoreType"_s), 10);
    QVERIFY(d.win.pageHost().desktop().modified());
    // The connection (database, user, password) is the page's own, not pasted.
    QCOMPARE(p->currentText(u"cbxQVDatabase"_s), QString());
    const QString db3 = u"sqlite:"_s + s.home + u"group3.db"_s;
    p->editCurrentText(u"cbxQVDatabase"_s, db3);
    QVERIFY(d.run(Command::SaveItem));
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
    // Leaving for group 2 and coming back loads group 3's page again from what was saved. The page
    // pointer is therefore fetched anew.
    QVERIFY(d.selectGroup(u"2"_s));
    QVERIFY(d.selectGroup(u"3"_s));
    p = d.storePage();
    QVERIFY(p);
    QCOMPARE(p->currentIndex(u"cbxDataStoreType"_s), 10);
    QCOMPARE(p->currentText(u"cbxQVDatabase"_s), db3);

    // Restore undoes an unsaved change.
    p->editIndex(u"cbxDataStoreType"_s, 0);
    QVERIFY(d.win.pageHost().desktop().modified());
    // Restore Params is looked up by object name on the window rather than through run.
    auto* restore = d.win.findChild<QAction*>(u"RestoreParams"_s);
    QVERIFY(restore);
    restore->trigger();
    QCOMPARE(p->currentIndex(u"cbxDataStoreType"_s), 10);
    // After Restore the page matches what is stored again, so the desktop no longer counts it as
    // modified.
    QVERIFY(!d.win.pageHost().desktop().modified());
}

QTEST_MAIN(TestDesktopStoresGui)
#include "tst_desktopstores_gui.moc"
