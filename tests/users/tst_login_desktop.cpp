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
};

QTEST_GUILESS_MAIN(TestLoginDesktop)
#include "tst_login_desktop.moc"
