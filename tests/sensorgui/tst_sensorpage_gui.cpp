// Building a small network on screen (offscreen platform): a new station,
// two sensors with a decoding scheme each, a rename and a delete, with the
// explorer tree, the add and delete commands and the page widgets; then the
// setup server must hold exactly what the tree shows. First against a setup
// server in this process, then against the qvsetup program over its socket.

#include "QvsetupProcess.h"
#include "app/AskDialog.h"
#include "app/NewItemDialog.h"
#include "app/SensorPageWidget.h"
#include "app/StationPageWidget.h"
#include "explorer/ItemCommands.h"
#include "setup/Params.h"
#include "setup/SetupLink.h"
#include "setup/SetupStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace qv;

namespace {

// Says Yes to every question and records what it was shown.
class YesOperator : public ScriptedOperatorUi {
public:
    // Records every question and always answers Yes, so no test waits for a person.
    Answer question(const QString& text, bool) override {
        shown.append({Shown::Question, text});
        return Answer::Yes;
    }
};

// An empty value or "ERROR" gives an empty list, and empty entries are dropped. For example,
// "A,,B" gives A and B.
QStringList SplitNames(const QString& list) {
    QStringList out;
    if (list.isEmpty() || list == QLatin1String("ERROR"))
        return out;
    for (const QString& s : list.split(QLatin1Char(',')))
        if (!s.isEmpty())
            out << s;
    return out;
}

// selectAll makes the typed text replace the old content. Tab then moves focus away, which
// finishes the edit as a user would.
void typeInto(QWidget* page, const QString& name, const QString& text) {
    auto* e = page->findChild<QLineEdit*>(name);
    QVERIFY2(e, qPrintable(name));
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Tab);
}

} // namespace

class TestSensorPageGui : public QObject {
    Q_OBJECT
private slots:
    void askDialog();
    void newItemDialog();
    void buildNetwork_data();
    void buildNetwork();

private:
    // Shared by both rows of buildNetwork, so the in-process store and qvsetup over its socket are
    // held to the same results.
    void runScenario(IQVSetupCom& server);
};

void TestSensorPageGui::askDialog() {
    bool askAgain = true;
    AskDialog d(askAgain);
    // The check box shows the inverse of askAgain, so askAgain true starts it unchecked.
    QVERIFY(!d.checkBox()->isChecked());
    QCOMPARE(d.checkBox()->text(), QStringLiteral("&Do not ask me this question again."));
    d.checkBox()->setChecked(true);
    d.cancelButton()->click();
    // Even with Cancel, the checked box clears askAgain. A new dialog built with false then starts
    // checked.
    QVERIFY(!askAgain);
    AskDialog again(askAgain);
    QVERIFY(again.checkBox()->isChecked());
}

void TestSensorPageGui::newItemDialog() {
    QString text = QStringLiteral("1");
    NewItemDialog d(text);
    d.setLabel(QStringLiteral("Log ID:"));
    d.show();
    QCOMPARE(d.edit()->text(), QStringLiteral("1"));
    QCOMPARE(d.edit()->toolTip(), QStringLiteral("New Log ID"));
    d.edit()->selectAll();
    QTest::keyClicks(d.edit(), QStringLiteral("7"));
    QTest::keyClick(d.edit(), Qt::Key_Return);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // On acceptance, the dialog writes the edited text back into the variable it was given.
    QCOMPARE(text, QStringLiteral("7"));
}

void TestSensorPageGui::buildNetwork_data() {
    QTest::addColumn<bool>("program");
    QTest::newRow("setup server in this process") << false;
    QTest::newRow("qvsetup over its socket") << true;
}

void TestSensorPageGui::buildNetwork() {
    QFETCH(bool, program);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString homeDir = home.path() + QLatin1Char('/');
    if (!program) {
        SetupStore store(homeDir);
        runScenario(store);
        return;
    }
    // The socket row is skipped, not failed, when qvsetup has not been built.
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
    QVERIFY(server.stop(10000));
}

void TestSensorPageGui::runScenario(IQVSetupCom& server) {
    TGeneralSetup general;
    ReadGeneralSetup(server, general, QString());
    general.UseSsp = false;
    general.UseSatellite = true; // decoding schemes apply
    QVERIFY(WriteGeneralSetup(server, general).ok());

    AppSetups setups;
    setups.general = general;
    ExplorerTree tree;
    tree.setServer(&server);
    QStringList errors;
    tree.buildTree(setups, false, errors);
    // The stations root, under which AddItem creates a new station.
    ExplorerNode* stations = tree.fixedNode(SetupNodeKind::StationsRoot);

    YesOperator ui;
    // The page on show, as the main window keeps it.
    std::unique_ptr<StationPage> stationModel;
    std::unique_ptr<SensorPage> sensorModel;
    std::unique_ptr<QWidget> page;
    bool newUnsaved = false;

    // Mirrors the main window. The widget is destroyed before the models because it was built on a
    // raw pointer to its model. A null node only clears the page.
    auto showNode = [&](ExplorerNode* node, bool isNew) {
        page.reset();
        stationModel.reset();
        sensorModel.reset();
        newUnsaved = isNew;
        if (!node)
            return;
        PageContext ctx;
        ctx.server = &server;
        ctx.ui = &ui;
        if (node->kind() == SetupNodeKind::Station) {
            StationPageContext sctx;
            sctx.general = &general;
            // Station saves refresh the station's tree node through this callback.
            sctx.refreshNode = [&tree](const StationNodeUpdate& u) { return RefreshStationNode(tree, u); };
            stationModel = std::make_unique<StationPage>(ctx, sctx);
            stationModel->setNewUnsaved(isNew);
            stationModel->LoadStationPage(node->caption);
            page.reset(createStationPage(stationModel.get(), nullptr));
        } else if (node->kind() == SetupNodeKind::Sensor) {
            SensorPageContext sctx;
            sctx.general = &general;
            // Sensor saves update the tree node through this callback; the rename check below
            // depends on it.
            sctx.sensorSaved = [&tree](const QString& st, const QString& from, const QString& to, bool on) {
                UpdateSensorNode(tree, st, from, to, on);
            };
            sensorModel = std::make_unique<SensorPage>(ctx, sctx);
            sensorModel->setNewUnsaved(isNew);
            sensorModel->LoadSensorPage(node->rec.Name, node->caption);
            page.reset(createSensorPage(sensorModel.get(), nullptr));
        }
        if (page)
            page->show();
    };
    // Saves through whichever page widget is on show and returns false when there is none.
    auto save = [&]() -> bool {
        if (auto* s = qobject_cast<SensorPageWidget*>(page.get()))
            return s->saveItem();
        if (auto* s = qobject_cast<StationPageWidget*>(page.get()))
            return s->saveItem();
        return false;
    };

    ItemCommandContext c;
    c.server = &server;
    c.ui = &ui;
    c.tree = &tree;
    c.showNode = showNode;
    c.pageNewUnsaved = [&] {
        return (stationModel && stationModel->newUnsaved()) || (sensorModel && sensorModel->newUnsaved());
    };
    c.pageModified = [&] {
        return (stationModel && stationModel->modified()) || (sensorModel && sensorModel->modified());
    };
    c.leavePage = [&] {
        page.reset();
        sensorModel.reset();
        stationModel.reset();
    };
    // The zero-delay timer fires inside the modal dialog's event loop and clicks OK, standing in
    // for the operator.
    c.confirmDelete = [](const QString& caption, const QString& text, bool& askAgain) {
        // The operator reads the question and presses OK.
        QTimer::singleShot(0, [] {
            if (auto* d = qobject_cast<AskDialog*>(QApplication::activeModalWidget()))
                d->okButton()->click();
        });
        return AskDialog::ask(caption, text, askAgain, nullptr);
    };
    ItemCommands cmds(c);

    // A new station.
    tree.setCurrentNode(stations);
    // Adding under the stations root shows a new, unsaved station page.
    QVERIFY(cmds.AddItem());
    QVERIFY(stationModel);
    typeInto(page.get(), QStringLiteral("edtStation"), QStringLiteral("CREEK"));
    page->findChild<QCheckBox*>(QStringLiteral("chkStationEnable"))->setChecked(true);
    // Reports the check box change to the model as well.
    stationModel->editChecked(QStringLiteral("chkStationEnable"), true);
    // On failure, the error texts the operator was shown become the message.
    QVERIFY2(save(), qPrintable(ui.texts(ScriptedOperatorUi::Shown::Error).join(QLatin1Char('|'))));
    ExplorerNode* creek = ExplorerTree::childByCaption(stations, QStringLiteral("CREEK"));
    QVERIFY(creek);

    // Two sensors, each with a decoding scheme.
    const QStringList names{QStringLiteral("STAGE"), QStringLiteral("RAIN")};
    for (const QString& name : names) {
        tree.setCurrentNode(creek);
        // Adds a sensor to the current station and shows its new, unsaved page.
        QVERIFY(cmds.AddStationSensor());
        QVERIFY(sensorModel);
        typeInto(page.get(), QStringLiteral("edtSensor"), name);
        auto* source = page->findChild<QComboBox*>(QStringLiteral("cbxSensorSource"));
        QVERIFY(source && source->isEnabled());
        // GOESTimed is the default source here because UseSatellite is on.
        QCOMPARE(source->currentText(), QStringLiteral("GOESTimed"));
        typeInto(page.get(), QStringLiteral("edtBlockID"), QStringLiteral("BLK_") + name);
        QVERIFY2(save(), qPrintable(ui.texts(ScriptedOperatorUi::Shown::Error).join(QLatin1Char('|'))));
        QVERIFY(ExplorerTree::childByCaption(creek, name));
    }
    // No placeholder "New Sensor" node may remain once the names are saved.
    QVERIFY(!ExplorerTree::childByCaption(creek, QStringLiteral("New Sensor")));

    // Rename STAGE.
    ExplorerNode* stage = ExplorerTree::childByCaption(creek, QStringLiteral("STAGE"));
    tree.setCurrentNode(stage);
    showNode(stage, false);
    // The block ID saved before the rename must load back into the page.
    QCOMPARE(page->findChild<QLineEdit*>(QStringLiteral("edtBlockID"))->text(), QStringLiteral("BLK_STAGE"));
    typeInto(page.get(), QStringLiteral("edtSensor"), QStringLiteral("LEVEL"));
    QVERIFY(save());
    // The rename updates the existing node's caption rather than adding a new node.
    QCOMPARE(stage->caption, QStringLiteral("LEVEL"));

    // Delete RAIN.
    tree.setCurrentNode(ExplorerTree::childByCaption(creek, QStringLiteral("RAIN")));
    showNode(tree.currentNode(), false);
    // The delete passes through confirmDelete and the dialog, then moves the current node back to
    // the station.
    QVERIFY(cmds.DeleteItem());
    QCOMPARE(tree.currentNode(), creek);

    // The server holds what the tree shows.
    QStringList shown;
    for (const auto& child : creek->children)
        shown << child->caption;
    QCOMPARE(shown, QStringList{QStringLiteral("LEVEL")});
    // The station's sensor list on the server must match the tree's children exactly.
    QCOMPARE(SplitNames(server.GetValue(QStringLiteral("Station:CREEK,Sensors")).valueOr(QString())), shown);
    QVERIFY(SplitNames(server.GetValue(QStringLiteral("General,Stations")).valueOr(QString()))
                .contains(QStringLiteral("CREEK")));
    TSensorDecodeSetup scheme;
    // The decoding scheme must follow the rename to LEVEL, keeping its block ID.
    QVERIFY(ReadSensorDecodeSetup(server, scheme, QStringLiteral("GOESTimed"), QStringLiteral("CREEK"),
                                  QStringLiteral("LEVEL")));
    QCOMPARE(scheme.BlockId, QStringLiteral("BLK_STAGE"));
    // The old names STAGE and RAIN must be gone: no sensor record, and their BlockId key reads
    // back as "ERROR".
    for (const char* gone : {"STAGE", "RAIN"}) {
        QVERIFY(server.GetSensorSetup(QStringLiteral("CREEK"), QString::fromLatin1(gone)).valueOr(QVariant()).isNull());
        QCOMPARE(server.GetValue(QStringLiteral("GOESTimed:CREEK:") + QString::fromLatin1(gone) + QStringLiteral(",BlockId"))
                     .valueOr(QString()),
                 QStringLiteral("ERROR"));
    }
    QVERIFY2(ui.texts(ScriptedOperatorUi::Shown::Error).isEmpty(),
             qPrintable(ui.texts(ScriptedOperatorUi::Shown::Error).join(QLatin1Char('|'))));
}

QTEST_MAIN(TestSensorPageGui)
#include "tst_sensorpage_gui.moc"
