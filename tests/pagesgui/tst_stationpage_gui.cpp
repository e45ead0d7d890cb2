// The station page on screen (offscreen platform): the operator edits
// controls, saves, and the record reads back from the setup server, first
// one in this process, then the qvsetup program over its socket.

#include "QvsetupProcess.h"
#include "app/StationPageWidget.h"
#include "explorer/Seams.h"
#include "setup/Params.h"
#include "setup/SetupLink.h"
#include "setup/SetupStore.h"
#include "util/Messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

// Runs one edit-save-read-back scenario on the station page, once for each data row, against two
// kinds of setup server.
class TestStationPageGui : public QObject {
    Q_OBJECT
private slots:
    void editSaveReadBack_data();
    void editSaveReadBack();

private:
    // Takes the server through the IQVSetupCom interface, so the same steps run against a
    // SetupStore in this process and against a SetupLink to the qvsetup program.
    void runScenario(IQVSetupCom& server);
};

void TestStationPageGui::editSaveReadBack_data() {
    QTest::addColumn<bool>("program");
    QTest::newRow("setup server in this process") << false;
    QTest::newRow("qvsetup over its socket") << true;
}

void TestStationPageGui::editSaveReadBack() {
    QFETCH(bool, program);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString homeDir = home.path() + QLatin1Char('/');
    if (!program) {
        SetupStore store(homeDir);
        runScenario(store);
        return;
    }
    // The socket row is skipped, not failed, when the qvsetup executable has not been built.
    if (!QFileInfo(test::qvsetupProgram()).isExecutable())
        QSKIP("qvsetup is not built");
    test::QvsetupProcess server(homeDir);
    server.forwardOutput();
    QVERIFY2(server.start(), "qvsetup did not answer");
    {
        SetupLink link;
        const Status st = link.connectTo(server.endpoint());
        QVERIFY2(st.ok(), qPrintable(st.error()));
        runScenario(link);
        link.disconnectFromServer();
    }
    // The test fails if qvsetup does not stop within the timeout given here.
    QVERIFY(server.stop(10000));
}

void TestStationPageGui::runScenario(IQVSetupCom& server) {
    // Seeds the server with a general setup that has UseSsp on, and with a station CREEK that has
    // unit C1 and stored site type 1, which the combo shows as 4700.
    TGeneralSetup general;
    ReadGeneralSetup(server, general, QString());
    general.UseSsp = true;
    QVERIFY(WriteGeneralSetup(server, general).ok());
    TStationSetup rec = DefaultStation(QStringLiteral("CREEK"));
    rec.UnitId = QStringLiteral("C1");
    rec.SiteType = 1; // 4700
    QVERIFY(WriteStationSetup(server, rec).ok());
    // General setup is read again after the station write, so the record handed to the page
    // reflects the server as it now stands.
    ReadGeneralSetup(server, general, QString());

    ScriptedOperatorUi ui;
    PageContext ctx;
    ctx.server = &server;
    ctx.ui = &ui;
    StationPageContext sctx;
    sctx.general = &general;
    // The model loads CREEK before the widget is built from it, so the controls start from the
    // stored record.
    StationPage model(ctx, sctx);
    model.LoadStationPage(QStringLiteral("CREEK"));
    std::unique_ptr<StationPageWidget> page(createStationPage(&model, nullptr));
    // The caption starts from the model and then follows captionChanged, so the rename check below
    // sees the latest caption.
    QString caption = model.caption();
    connect(page.get(), &StationPageWidget::captionChanged, this,
            [&](const QString& c) { caption = c; });
    page->show();

    auto* comment = page->findChild<QLineEdit*>(QStringLiteral("edtComment"));
    auto* latitude = page->findChild<QLineEdit*>(QStringLiteral("edtLatitudeDeg"));
    auto* name = page->findChild<QLineEdit*>(QStringLiteral("edtStation"));
    auto* concentrator = page->findChild<QCheckBox*>(QStringLiteral("chkConcentrator"));
    auto* login = page->findChild<QCheckBox*>(QStringLiteral("chkLogreqd"));
    auto* user = page->findChild<QLineEdit*>(QStringLiteral("edtUserName"));
    auto* siteType = page->findChild<QComboBox*>(QStringLiteral("cbxSiteType"));
    // Controls are found by object name, so a renamed control fails this check here rather than
    // causing a crash later.
    QVERIFY(comment && latitude && name && concentrator && login && user && siteType);
    // A stored latitude of zero is shown with five decimals.
    QCOMPARE(latitude->text(), QStringLiteral("0.00000"));
    QCOMPARE(siteType->currentText(), QStringLiteral("4700"));
    // The user name field stays disabled while login is not required.
    QVERIFY(!user->isEnabled());

    QTest::keyClicks(comment, QStringLiteral("new weir"));
    latitude->selectAll();
    // selectAll makes the typed text replace the shown value, so the field holds 95, which the
    // save below rejects.
    QTest::keyClicks(latitude, QStringLiteral("95"));
    // Enter on a check box toggles it, and its rule enables the user name.
    login->setFocus();
    QTest::keyClick(login, Qt::Key_Return);
    QVERIFY(login->isChecked());
    QVERIFY(user->isEnabled());
    // Space turns the concentrator on, and Down moves the site type one entry, from 4700 to 4710.
    QTest::keyClick(concentrator, Qt::Key_Space);
    QTest::keyClick(siteType, Qt::Key_Down);
    QCOMPARE(siteType->currentText(), QStringLiteral("4710"));
    QVERIFY(model.modified());

    // An invalid latitude: red, nothing written, Error 942.
    QVERIFY(!page->saveItem());
    QVERIFY(latitude->styleSheet().contains(QStringLiteral("#ff6060")));
    QCOMPARE(ui.texts(ScriptedOperatorUi::Shown::Error), QStringList{Message(942)});
    TStationSetup back;
    // CREEK's stored comment is still empty, which shows that nothing was written.
    QVERIFY(ReadStationSetup(server, back, QStringLiteral("CREEK")));
    QCOMPARE(back.SiteComment, QString());

    // Mended: the mark goes, the save writes everything.
    latitude->selectAll();
    QTest::keyClicks(latitude, QStringLiteral("45.5"));
    // Typing a valid value clears the red mark at once, before any save.
    QVERIFY(latitude->styleSheet().isEmpty());
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("CREEK2"));
    // Return commits the new name, and the caption is updated from it.
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(caption, QStringLiteral("Station - CREEK2"));
    // The save renames the record: CREEK2 holds every edit, site type 4710 is stored as 2, the
    // unedited UnitId carries over, and CREEK no longer exists.
    QVERIFY(page->saveItem());
    QVERIFY(!model.modified());
    QVERIFY(ReadStationSetup(server, back, QStringLiteral("CREEK2")));
    QCOMPARE(back.SiteComment, QStringLiteral("new weir"));
    QCOMPARE(back.Latitude, 45.5f);
    QVERIFY(back.Concentrator);
    QVERIFY(back.LoginReqd);
    QCOMPARE(int(back.SiteType), 2);
    QCOMPARE(back.UnitId, QStringLiteral("C1"));
    QVERIFY(!ReadStationSetup(server, back, QStringLiteral("CREEK")));
}

QTEST_MAIN(TestStationPageGui)
#include "tst_stationpage_gui.moc"
