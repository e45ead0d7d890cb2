// Logins shared by two desktops on one qvsetup, offscreen.

#include "QvsetupProcess.h"
#include "app/MainWindow.h"
#include "explorer/LinkConnector.h"
#include "explorer/Users.h"
#include "setup/SetupLink.h"
#include "util/MachineSettings.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace qv;

namespace {

class ServerFixture {
public:
    QTemporaryDir dir;
    // Members initialise in declaration order: dir comes before proc, which takes its path, and
    // proc comes before home, which reads it back.
    test::QvsetupProcess proc{dir.path()};
    QString home = proc.home();

    bool start() {
        proc.forwardOutput();
        // Succeeds only if the process starts and Settings/Home is stored, so desktops built later
        // find this server through the machine settings.
        return proc.start() && MachineSettings::setValue("Settings", "Home", home);
    }
    // Uses its own link and client id to write General,SetupState before any desktop exists. A
    // failed connect or write fails the running test through QVERIFY.
    void initialise() {
        SetupLink link;
        link.setClientId("{SETUP-TOOL}");
        QVERIFY(ConnectServer(link, QString(), home).ok());
        QVERIFY(link.SetValue("General,SetupState", "3").ok());
    }
};

// One operator desktop. The scripted UI records every message shown, and win is built last because
// it refers to both conn and ui.
struct Desktop {
    ScriptedOperatorUi ui;
    LinkConnector conn;
    MainWindow win;
    explicit Desktop(const QString& home) : conn(home), win(conn, ui) {
        conn.setLaunchProbes(2, 100);
        win.start();
        win.show();
    }
    // Searches the tree depth-first in pre-order for an exact caption match in column 0. Returns
    // the first hit, or an invalid index when none is found.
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
    // Panel 0 reads "user\rights", for example NONE\FULL before any user exists or
    // Viewer01\READ-ONLY after that login.
    QString panel0() const { return win.statusPanel(0)->text(); }
};

void ResetUsers() {
    QFile::remove(UserStore::defaultPath());
}

} // namespace

class TestUsersGui : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function, so each one starts without a user file.
    void init() { ResetUsers(); }

    void freshInstallRunsWithFullRightsAndNoLogin() {
        ServerFixture s;
        QVERIFY(s.start());
        s.initialise();
        Desktop d(s.home);
        // With no user file nobody logs in. Rights are full, Login is disabled and Refresh is
        // available.
        QCOMPARE(d.panel0(), QString("NONE\\FULL"));
        QVERIFY(!d.win.action(Command::Login)->isEnabled());
        QVERIFY(d.win.action(Command::Refresh)->isEnabled());
        // The File menu's settings commands are there and work.
        for (const char* caption : {"&New Settings...", "&Open Settings...", "Save Sett&ings",
                                    "Startup", "Shutdown", "Re&Initialize Params"}) {
            QAction* a = d.win.settingsAction(caption);
            QVERIFY2(a && a->isEnabled(), caption);
        }
        // New Settings only tells the operator to use the setup program; the scripted UI records
        // the information text.
        d.win.settingsAction("&New Settings...")->trigger();
        QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Information),
                 QStringList{"Please go to QV Setup to create a new INI file."});
    }

    void loginIsSharedAndReadOnlyIsEnforced() {
        UserStore store;
        TUserSetup viewer{"Viewer01", "Secret99", "2000000000", "looks only", 0};
        QVERIFY(store.writeUser(viewer).ok());
        ServerFixture s;
        QVERIFY(s.start());
        s.initialise();
        Desktop a(s.home);
        // Both windows use one server, so a login or log-off on one reaches the other through the
        // server's events.
        Desktop b(s.home);
        QCOMPARE(a.panel0(), QString("NONE\\NONE"));
        QVERIFY(a.win.action(Command::Login)->isEnabled());
        QVERIFY(!a.win.action(Command::Refresh)->isEnabled());

        // A wrong password: Error 2, still nobody.
        a.win.askLogin = [](QString& u, QString& p) {
            u = "Viewer01";
            // This password differs from the stored one only in letter case, so the row requires a
            // case-sensitive comparison.
            p = "secret99";
            return true;
        };
        a.win.action(Command::Login)->trigger();
        QCOMPARE(a.ui.texts(ScriptedOperatorUi::Shown::Error),
                 QStringList{"Error 2: Invalid user/password settings."});
        QCOMPARE(a.panel0(), QString("NONE\\NONE"));

        a.win.askLogin = [](QString& u, QString& p) {
            u = "Viewer01";
            p = "Secret99";
            return true;
        };
        a.win.action(Command::Login)->trigger();
        QCOMPARE(a.panel0(), QString("Viewer01\\READ-ONLY"));
        // Once logged in, the same action offers log-off.
        QCOMPARE(a.win.action(Command::Login)->text(), QString("&LogOff"));
        // The other desktop adopts the login through the server's event.
        QTRY_COMPARE(b.panel0(), QString("Viewer01\\READ-ONLY"));
        QCOMPARE(b.win.action(Command::Login)->text(), QString("&LogOff"));

        // Read-only: commands off, pages open read-only, exit is refused.
        for (Desktop* d : {&a, &b}) {
            QVERIFY(!d->win.action(Command::Refresh)->isEnabled());
            QVERIFY(!d->win.settingsAction("Startup")->isEnabled());
            QVERIFY(d->win.action(Command::Exit)->isEnabled());
            const QModelIndex init = d->find("System Init");
            QVERIFY(init.isValid());
            d->win.treeView()->setCurrentIndex(init);
            QCOMPARE(d->win.model().shownPage(), PageKind::SystemInit);
            QVERIFY(d->win.model().pageReadOnly());
            // Exit stays enabled, yet closing is refused for a read-only user; the scripted UI
            // records "no-privilege" as the exit prompt it was asked for.
            QVERIFY(!d->win.close());
            QCOMPARE(d->ui.texts(ScriptedOperatorUi::Shown::ExitConfirm).value(0),
                     QString("no-privilege"));
        }

        // A log-off on b reaches a too.
        b.win.action(Command::Login)->trigger();
        QCOMPARE(b.panel0(), QString("NONE\\NONE"));
        QTRY_COMPARE(a.panel0(), QString("NONE\\NONE"));
        QCOMPARE(a.win.action(Command::Login)->text(), QString("&Login"));
    }

    void autoLogOffNoticeAndState() {
        UserStore store;
        TUserSetup admin{"Admin001", "Secret99", "1000000000", "", 0};
        QVERIFY(store.writeUser(admin).ok());
        ServerFixture s;
        QVERIFY(s.start());
        s.initialise();
        Desktop d(s.home);
        // A 200 ms interval lets the timer fire well inside QTRY_COMPARE's default wait.
        d.win.login().setAutoLogOffIntervalMs(200);
        d.win.askLogin = [](QString& u, QString& p) {
            u = "Admin001";
            p = "Secret99";
            return true;
        };
        d.win.action(Command::Login)->trigger();
        QCOMPARE(d.panel0(), QString("Admin001\\FULL"));
        QVERIFY(d.win.action(Command::Refresh)->isEnabled());
        // After the automatic log-off, panel 1 carries the notice, rights fall to none, Refresh
        // goes off, no page is shown and the store's current user is NONE again.
        QTRY_COMPARE(d.win.statusPanel(1)->text(), QString("User Admin001 logged off."));
        QCOMPARE(d.panel0(), QString("NONE\\NONE"));
        QVERIFY(!d.win.action(Command::Refresh)->isEnabled());
        QCOMPARE(d.win.model().shownPage(), PageKind::None);
        QCOMPARE(store.currentUser(), QString("NONE"));
    }
};

QTEST_MAIN(TestUsersGui)
#include "tst_users_gui.moc"
