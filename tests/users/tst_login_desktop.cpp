// A login decided on this desktop, as the main window's model takes it:
// log-off closes the page and forgets the setups, a new login reads them again.

#include "FakeServer.h"
#include "explorer/DesktopModel.h"
#include "explorer/Users.h"

#include <QTest>

using namespace qv;
using namespace qvtest;

class TestLoginDesktop : public QObject {
    Q_OBJECT
private slots:
    void logOffForgetsAndLoginRereads() {
        auto srv = std::make_shared<FakeServer>();
        srv->general.SystemName = "Basin";
        FakeConnector conn{srv};
        ScriptedOperatorUi ui;
        DesktopModel model{conn, ui};
        model.setHomeDir("/home/qv/");
        model.hooks().userNames = [] { return QStringList{"Operator1"}; };
        model.formCreate();
        QVERIFY(model.connected());

        model.applyLocalLogin("Operator1", SealText("1000000000"), AccessRights::full(), true);
        QCOMPARE(model.statusPanel(0), QString("Operator1\\FULL"));
        QVERIFY(model.generalSetupLoaded());
        QVERIFY(model.commandEnabled(Command::Refresh));

        model.applyLocalLogin("NONE", QString(), AccessRights::none(), false);
        QCOMPARE(model.statusPanel(0), QString("NONE\\NONE"));
        QCOMPARE(model.shownPage(), PageKind::None);
        QVERIFY(!model.commandEnabled(Command::Refresh));
        QVERIFY(model.commandEnabled(Command::Login));
        // Nothing read before the log-off may be written back.
        QVERIFY(!model.putGeneralSetup(model.setups().general).ok());

        // Meanwhile another desktop changed the system; the next login sees it.
        srv->general.SystemName = "River";
        const int reads = srv->calls.value("GetGeneralSetup");
        model.applyLocalLogin("Operator1", SealText("1000000000"), AccessRights::full(), true);
        QCOMPARE(srv->calls.value("GetGeneralSetup"), reads + 1);
        QCOMPARE(model.setups().general.SystemName, QString("River"));
        QVERIFY(model.putGeneralSetup(model.setups().general).ok());
    }

    // The login the server holds when a desktop connects (or that another
    // desktop sends): "NONE" never carries rights once users exist.
    void adoptedLoginAtConnect_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("usersExist");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<bool>("mayEdit");
        QTest::newRow("first run, no users") << "NONE" << "1000000000" << false << "NONE\\FULL" << true;
        QTest::newRow("nobody, no users") << "NONE" << "" << false << "NONE\\FULL" << true;
        QTest::newRow("first-run code, users exist") << "NONE" << "1000000000" << true << "NONE\\NONE" << false;
        QTest::newRow("nobody, users exist") << "NONE" << "" << true << "NONE\\NONE" << false;
        QTest::newRow("user logged in") << "Operator1" << "2000000000" << true << "Operator1\\READ-ONLY" << false;
        QTest::newRow("user with full rights") << "Operator1" << "1000000000" << true << "Operator1\\FULL" << true;
    }
    void adoptedLoginAtConnect() {
        QFETCH(QString, user);
        QFETCH(QString, code);
        QFETCH(bool, usersExist);
        QFETCH(QString, panel);
        QFETCH(bool, mayEdit);
        auto srv = std::make_shared<FakeServer>();
        srv->login = LoginInfo{user, code};
        FakeConnector conn{srv};
        ScriptedOperatorUi ui;
        DesktopModel model{conn, ui};
        model.setHomeDir("/home/qv/");
        model.hooks().userNames = [usersExist] {
            return usersExist ? QStringList{"Operator1"} : QStringList();
        };
        model.formCreate();
        QVERIFY(model.connected());
        QCOMPARE(model.statusPanel(0), panel);
        QCOMPARE(model.commandEnabled(Command::AddItem), mayEdit);

        // The same login arriving from another desktop gives the same rights.
        SetupEvent ev;
        ev.dispId = int(SetupEventId::Login);
        ev.args = QStringList{"{OTHER}", user, code.isEmpty() ? QString() : SealText(code)};
        model.onServerEvent(ev);
        QCOMPARE(model.statusPanel(0), panel);
        QCOMPARE(model.commandEnabled(Command::AddItem), mayEdit);
    }

    // A user store that exists but cannot be read is not a fresh install:
    // the desktop opens with no rights and says once which file is wrong.
    void unreadableUserStoreGivesNoRights() {
        auto srv = std::make_shared<FakeServer>();
        srv->login = LoginInfo{"NONE", "1000000000"};
        FakeConnector conn{srv};
        ScriptedOperatorUi ui;
        DesktopModel model{conn, ui};
        model.setHomeDir("/home/qv/");
        const QString problem = "The user file /etc/quorvane/users.conf cannot be read: line 3: "
                                "a line that is neither a section, a value nor a comment";
        model.hooks().userNames = [] { return QStringList(); };
        model.hooks().userStoreProblem = [problem] { return problem; };
        model.formCreate();
        QVERIFY(model.connected());
        QCOMPARE(model.statusPanel(0), QString("NONE\\NONE"));
        QVERIFY(!model.commandEnabled(Command::AddItem));
        QVERIFY(model.commandEnabled(Command::Login));
        QStringList errors;
        for (const auto& s : ui.shown)
            errors << s.text;
        QCOMPARE(errors, QStringList{problem});

        SetupEvent ev;
        ev.dispId = int(SetupEventId::Login);
        ev.args = QStringList{"{OTHER}", "NONE", SealText("1000000000")};
        model.onServerEvent(ev);
        QCOMPARE(model.statusPanel(0), QString("NONE\\NONE"));
        QCOMPARE(ui.shown.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLoginDesktop)
#include "tst_login_desktop.moc"
