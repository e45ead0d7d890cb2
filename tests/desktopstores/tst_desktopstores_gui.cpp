// The main window, offscreen, against a real qvsetup serving the sample home
// of the run command: what the operator saves, renames and deletes on the
// pages reaches the sample's SQLite store, read back with the sqlite3 tool.

#include "QvsetupProcess.h"
#include "app/MainWindow.h"
#include "app/PageArea.h"
#include "explorer/DesktopStores.h"
#include "explorer/LinkConnector.h"
#include "explorer/PageHost.h"
#include "storage/DataStoreGroups.h"
#include "setup/SetupLink.h"
#include "util/MachineSettings.h"

#include <QAction>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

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
                                 home, test::qvtoolProgram()});
        return script.waitForFinished(120000) && script.exitStatus() == QProcess::NormalExit &&
               script.exitCode() == 0;
    }
    QString sqlite3(const QString& sql) const {
        QProcess p;
        p.start(u"sqlite3"_s, {home + u"qvdata.db"_s, sql});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return u"<sqlite3 failed>"_s;
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
};

// Yes to every question (the delete confirmation among them).
class Operator : public ScriptedOperatorUi {
public:
    Answer question(const QString& text, bool) override {
        shown.append({Shown::Question, text});
        return Answer::Yes;
    }
};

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
    bool select(const QString& caption) {
        const QModelIndex i = find(caption);
        if (!i.isValid())
            return false;
        win.treeView()->setCurrentIndex(i);
        return true;
    }
    bool run(Command c) {
        QAction* a = win.action(c);
        if (!a->isEnabled())
            return false;
        a->trigger();
        return true;
    }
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
};

} // namespace

class TestDesktopStoresGui : public QObject {
    Q_OBJECT
private slots:
    void pagesReachTheSampleStore();
};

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
    QVERIFY(d.select(u"FLOW"_s));
    QVERIFY(d.type(u"edtSensor"_s, u"DISCHARGE"_s));
    QVERIFY(d.run(Command::SaveItem));
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
    QCOMPARE(s.sqlite3(sensors), u"DISCHARGE"_s);
    QVERIFY(d.select(u"WTEMP"_s));
    QVERIFY(d.type(u"edtEquation"_s, u"X/10"_s));
    QVERIFY(d.run(Command::SaveItem));
    QCOMPARE(s.sqlite3(sensors), u"DISCHARGE\nWTEMP"_s);

    // A sensor deleted from the tree.
    QVERIFY(d.select(u"DISCHARGE"_s));
    QVERIFY(d.run(Command::DeleteItem));
    QVERIFY2(d.errors().isEmpty(), qPrintable(d.errors()));
    QCOMPARE(s.sqlite3(sensors), u"WTEMP"_s);
}

QTEST_MAIN(TestDesktopStoresGui)
#include "tst_desktopstores_gui.moc"
