// The "RTU Setup" command on a desktop connected to a real qvsetup,
// offscreen: the file choice, the import dialog's fields, the question, and
// the tree and the server afterwards.

#include "../import/SetFileBuilder.h"
#include "../import/TextSetupSamples.h"
#include "../import/TyrBuilder.h"
#include "QvsetupProcess.h"
#include "app/ImportSetupDialog.h"
#include "app/ImportSetupForm.h"
#include "app/MainWindow.h"
#include "explorer/DataStoreBroadcast.h"
#include "explorer/LinkConnector.h"
#include "explorer/Users.h"
#include "setup/Record.h"
#include "setup/SetupLink.h"
#include "util/MachineSettings.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace qv;
using namespace qv::test;

namespace {

// Starts a qvsetup process under a temporary directory, points the machine's "Settings,Home" at
// its home and talks to it over one SetupLink. Members are built in declaration order: proc needs
// dir's path and home needs proc, so reordering these fields would read values not yet
// constructed.
class ServerFixture {
public:
    QTemporaryDir dir;
    QvsetupProcess proc{dir.path()};
    QString home = proc.home();
    SetupLink link;

    // Stops at the first failing step and returns false, so the test's QVERIFY(s.start()) fails
    // before any desktop is built. Output forwarding is set up before the process starts, so its
    // messages appear even when starting fails.
    bool start() {
        proc.forwardOutput();
        if (!proc.start() || !MachineSettings::setValue("Settings", "Home", home))
            return false;
        link.setClientId("{SETUP-TOOL}");
        // An initialised system without a primary database: nothing to broadcast to.
        return ConnectServer(link, QString(), home).ok() &&
               link.SetValue("General,SetupState", "3").ok() &&
               link.SetValue("DataServer,DataSource", "").ok();
    }
    // The destructor body runs before any member is destroyed, so the link disconnects while the
    // qvsetup process and its directory still exist.
    ~ServerFixture() { DisconnectServer(link); }
    // A direct port that the RTU server uses.
    bool addPort(const QString& name) {
        TComSetup port = DefaultComPort(name);
        port.PortType = 1; // Direct
        // Both writes must succeed; "RTUServer,ComPorts" is set to this one name, so a second call
        // would leave only the later port in the list.
        return link.PutComSetup(name, QVariant(ToArray(port))).ok() &&
               link.SetValue("RTUServer,ComPorts", name).ok();
    }
    // Returns a default-constructed record when the read fails or the server holds no such
    // station, so comparisons of its fields fail with readable values instead of stopping here.
    TStationSetup station(const QString& name) {
        TStationSetup st;
        const Result<QVariant> r = link.GetStationSetup(name);
        if (r.ok() && !r->isNull())
            FromArray(*r, st);
        return st;
    }
};

// One operator desktop against the fixture's home: scripted answers in ui, a connector, and the
// main window. win is built from conn and ui, so both must stay declared before it.
struct Desktop {
    ScriptedOperatorUi ui;
    LinkConnector conn;
    MainWindow win;
    explicit Desktop(const QString& home) : conn(home), win(conn, ui) {
        conn.setLaunchProbes(2, 100);
        win.start();
        win.show();
    }
    // Looks only at the direct children of parent, in column 0, for an exact caption and returns
    // the first match; an invalid index means no such row. With the default parent it searches the
    // top level.
    QModelIndex find(const QString& caption, const QModelIndex& parent = {}) const {
        auto* m = win.treeView()->model();
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            if (i.data().toString() == caption)
                return i;
        }
        return {};
    }
    // The station's node under "Stations" and the captions of its sensors.
    QStringList sensorsOf(const QString& station) const {
        // If "Stations" is not found, the invalid index it returns makes the second lookup search
        // the top level instead.
        const QModelIndex node = find(station, find("Stations"));
        // A marker entry instead of an empty list, so a QTRY_COMPARE that times out shows that the
        // node was absent rather than that it had no sensors.
        if (!node.isValid())
            return {"<no node>"};
        QStringList out;
        auto* m = win.treeView()->model();
        for (int r = 0; r < m->rowCount(node); ++r)
            out << m->index(r, 0, node).data().toString();
        return out;
    }
    // Empty when the tree has no current index.
    QString currentCaption() const { return win.treeView()->currentIndex().data().toString(); }
};

// What the scripted file dialog and import dialog saw and did.
struct Script {
    QString file;                 // the file "chosen"
    QString station;              // typed into edtStation (empty: keep the proposal)
    QString port;                 // chosen in cbxCOMType
    bool pressImport = true;      // else Cancel
    // Counts calls to chooseFile; it stays 0 when the command refuses before asking for a file.
    int fileDialogs = 0;
    // The filter and the starting folder that chooseFile was given.
    QString filter, folder;
    bool dialogShown = false;
    // Read from the form when it is shown; status is read again after the button is pressed.
    QString caption, setupFile, unitId, proposedStation, status;
    // These starting values stay when the dialog never runs, and each is the opposite of what
    // importNewThenOntoExisting expects after a run, so a dialog that never opened cannot pass
    // those checks.
    bool unitReadOnly = false, siteTypeVisible = true, portEnabled = false;
    QStringList ports;

    // Points the global seams at lambdas that capture this, so the Script must outlive every
    // command run while installed; the destructor puts default seams back.
    void install() {
        ImportSetupSeams& s = importSetupSeams();
        // Records what the command asked for and returns file as the operator's choice; a null
        // file is what the "cancelled" row uses.
        s.chooseFile = [this](QWidget*, const QString&, const QString& dir, const QString& f) {
            ++fileDialogs;
            folder = dir;
            filter = f;
            return file;
        };
        // Plays the operator in the import dialog: reads the fields the command filled in, types
        // the station, picks the port and presses a button.
        s.runDialog = [this](ImportSetupForm& form) {
            dialogShown = true;
            // isVisible() on a child widget is false while its window is hidden, so the form is
            // shown before siteTypeVisible is read.
            form.show();
            caption = form.windowTitle();
            setupFile = form.edtSetupFile()->text();
            unitId = form.edtUnitID()->text();
            unitReadOnly = form.edtUnitID()->isReadOnly();
            proposedStation = form.edtStation()->text();
            siteTypeVisible = form.cbxSiteType()->isVisible();
            portEnabled = form.cbxCOMType()->isEnabled();
            for (int i = 0; i < form.cbxCOMType()->count(); ++i)
                ports << form.cbxCOMType()->itemText(i);
            status = form.statusImport()->text();
            if (!station.isEmpty()) {
                // Selecting everything first makes the typed text replace the proposed name
                // instead of being inserted into it; keyClicks goes through the editor's key
                // handling as real typing would.
                form.edtStation()->selectAll();
                QTest::keyClicks(form.edtStation(), station);
            }
            if (!port.isEmpty())
                form.cbxCOMType()->setCurrentIndex(form.cbxCOMType()->findText(port));
            QTest::mouseClick(pressImport ? form.btnImport() : form.btnCancel(), Qt::LeftButton);
            if (form.isVisible()) { // still open after an error: the operator gives up
                status = form.statusImport()->text();
                QTest::mouseClick(form.btnCancel(), Qt::LeftButton);
            } else {
                status = form.statusImport()->text();
            }
            // The form's result goes back to the command as the dialog's outcome.
            return form.result();
        };
    }
    // Without this reset, a later test's command would call lambdas that point at this destroyed
    // Script.
    ~Script() { importSetupSeams() = ImportSetupSeams{}; }
};

// A .SET file whose unit id is unitId, with two sensors numbered 1 and 34; after import the tree
// and server show the second as BATTERY.
SetFileBuilder TwoSensors(const QByteArray& unitId) {
    SetFileBuilder b;
    b.unitId = unitId;
    b.sensors = {SetSensor{1, "STAGE"}, SetSensor{34, "Battery"}};
    return b;
}

// Returns the path, or an empty QString when the file cannot be opened or not every byte is
// written; an existing file of the same name is overwritten.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

} // namespace

// m_files lives as long as the test object, so files written by one test function stay for the
// next and are overwritten by name.
class TestImportGui : public QObject {
    Q_OBJECT
    QTemporaryDir m_files;

    // The main window's "RTU Setup" command, as the operator runs it from
    // the menu.
    static void runCommand(Desktop& d) {
        // A failing QVERIFY here returns only from this helper; the calling test goes on, so its
        // later checks report the consequences.
        QAction* a = d.win.action(Command::Import4710Setup);
        QVERIFY(a);
        QVERIFY(a->isEnabled());
        a->trigger();
    }

private slots:
    // Runs before every test function, so each desktop starts without a users file left by an
    // earlier test.
    void init() { QFile::remove(UserStore::defaultPath()); }

    void importNewThenOntoExisting() {
        ServerFixture s;
        QVERIFY(s.start());
        QVERIFY(s.addPort("COM1"));
        Desktop d(s.home);

        Script script;
        script.install();
        // Set after install() and before the command runs, so chooseFile hands back this path.
        script.file = WriteFile(m_files, "SITE.SET", TwoSensors("ABC").bytes());
        script.station = "RIVER";
        script.port = "COM1";
        // One answer for the one question expected; the text of every question shown is kept for
        // the checks below.
        d.ui.answers = {Answer::Yes};
        runCommand(d);

        QCOMPARE(script.fileDialogs, 1);
        // The file dialog opens in the server's home folder.
        QCOMPARE(script.folder, s.home);
        QVERIFY2(script.filter.contains("*.set") && script.filter.contains("*.ETT"),
                 qPrintable(script.filter));
        QVERIFY(script.dialogShown);
        QCOMPARE(script.caption, QString("Import Halvane RTU Setup"));
        QCOMPARE(script.setupFile, script.file);
        QCOMPARE(script.unitId, QString("ABC"));
        QCOMPARE(script.proposedStation, QString("ABC"));
        QVERIFY(script.unitReadOnly);
        QVERIFY(!script.siteTypeVisible);
        QVERIFY(script.portEnabled);
        // The empty first entry means no port; COM1 is the port addPort created.
        QCOMPARE(script.ports, (QStringList{"", "COM1"}));
        QCOMPARE(script.status, QString("Import finished."));
        QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Question),
                 QStringList{"Are you sure you would like to create a new station called RIVER "
                             "based on the 4700/4710 setup?"});
        QVERIFY2(d.ui.texts(ScriptedOperatorUi::Shown::Error).isEmpty(),
                 qPrintable(d.ui.texts(ScriptedOperatorUi::Shown::Error).join('\n')));

        // The tree shows the station with its sensors, selected; the server holds them.
        QTRY_COMPARE(d.sensorsOf("RIVER"), (QStringList{"STAGE", "BATTERY"}));
        QCOMPARE(d.currentCaption(), QString("RIVER"));
        TStationSetup st = s.station("RIVER");
        QCOMPARE(st.UnitId, QString("ABC"));
        QCOMPARE(st.SensorList, QString("STAGE,BATTERY"));
        // Each sensor in the station's list also has its own record on the server.
        for (const char* sensor : {"STAGE", "BATTERY"}) {
            const Result<QVariant> rec = s.link.GetSensorSetup("RIVER", sensor);
            QVERIFY2(rec.ok() && !rec->isNull(), sensor);
        }
        QCOMPARE(st.ComPortList, QString("COM1"));
        QVERIFY(!st.LoginReqd); // a PROTOCOL serial port on a direct line
        QVERIFY(st.AutoProtocol);
        QVERIFY(s.link.GetValue("General,Stations")->split(',').contains("RIVER"));

        // Again onto the same station with a file of one sensor: the old
        // sensors go, the station keeps its port since none is chosen now.
        SetFileBuilder one = TwoSensors("ABC");
        // The same unit id, now with one sensor numbered 2.
        one.sensors = {SetSensor{2, "FLOW"}};
        script.file = WriteFile(m_files, "SITE2.SET", one.bytes());
        // No port is chosen this time, so ComPortList below must still be COM1 from the first
        // import.
        script.port.clear();
        d.ui.answers = {Answer::Yes};
        runCommand(d);
        // Question texts accumulate across both runs, so the second question is at index 1.
        QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Question).value(1),
                 QString("Are you sure you would like to modify an existing station called RIVER "
                         "based on the 4700/4710 setup?"));
        QTRY_COMPARE(d.sensorsOf("RIVER"), QStringList{"FLOW"});
        st = s.station("RIVER");
        QCOMPARE(st.SensorList, QString("FLOW"));
        QCOMPARE(st.ComPortList, QString("COM1"));
        // The sensor that the new file lacks is removed from the server, not only from the list.
        QVERIFY(s.link.GetSensorSetup("RIVER", "STAGE")->isNull());
    }

    // One file of each kind through the command into a real qvsetup: the
    // dialog's fields for the kind, the question, the reader's information
    // boxes, and the tree with the station and its sensors.
    void importEachKind_data() {
        // Each row gives the file name, the station typed in, the expected state of the unit id
        // and site type fields, the question, the sensors in order, and how many information boxes
        // the readers show.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("station");
        QTest::addColumn<bool>("unitReadOnly");
        QTest::addColumn<bool>("siteTypeVisible");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("sensors");
        QTest::addColumn<int>("infos");
        // STAGE and BATTERY come from TwoSensors, whose second sensor is named Battery in the file
        // itself.
        QTest::newRow(".SET") << "EACH.SET" << "S1" << true << false
                              << "Are you sure you would like to create a new station called S1 based on the 4700/4710 setup?"
                              << QStringList{"STAGE", "BATTERY"} << 0;
        QTest::newRow(".KPX") << "EACH.KPX" << "K1" << false << true
                              << "Are you sure you would like to create a new station called K1 based on the Kepra setup?"
                              << QStringList{"STAGE", "RAIN", "FLOW", "AIRTEMP", "WINDSPD"} << 2;
        QTest::newRow(".ETT") << "EACH.ETT" << "E1" << false << true
                              << "Are you sure you would like to create a new station called E1 based on the 4850 setup?"
                              << QStringList{"STAGE", "RAIN", "FLOW"} << 1;
        QTest::newRow(".TYR") << "EACH.TYR" << "T1" << true << false
                              << "Are you sure you would like to create a new station called T1 based on the Tessary setup?"
                              << QStringList{"STAGE", "RAIN", "Battery"} << 0;
    }
    void importEachKind() {
        QFETCH(QString, file);
        QFETCH(QString, station);
        QFETCH(bool, unitReadOnly);
        QFETCH(bool, siteTypeVisible);
        QFETCH(QString, question);
        QFETCH(QStringList, sensors);
        QFETCH(int, infos);
        // Picks the sample bytes by extension; any other name gets a .SET file with unit id EACH.
        const QByteArray bytes = file.endsWith(".KPX")   ? KepraSample()
                                 : file.endsWith(".ETT") ? Setup4850Sample()
                                 : file.endsWith(".TYR") ? TessarySample().bytes()
                                                         : TwoSensors("EACH").bytes();
        // No port is added here, so these runs only choose the station name.
        ServerFixture s;
        QVERIFY(s.start());
        Desktop d(s.home);
        Script script;
        script.install();
        script.file = WriteFile(m_files, file, bytes);
        script.station = station;
        d.ui.answers = {Answer::Yes};
        runCommand(d);
        QVERIFY(script.dialogShown);
        QCOMPARE(script.unitReadOnly, unitReadOnly);
        QCOMPARE(script.siteTypeVisible, siteTypeVisible);
        QCOMPARE(script.status, QString("Import finished."));
        QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Question), QStringList{question});
        QVERIFY2(d.ui.texts(ScriptedOperatorUi::Shown::Error).isEmpty(),
                 qPrintable(d.ui.texts(ScriptedOperatorUi::Shown::Error).join('\n')));
        // Only the number of information boxes is checked, not their texts.
        QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Information).size(), infos);
        QTRY_COMPARE(d.sensorsOf(station), sensors);
        QCOMPARE(d.currentCaption(), station);
        // The server's sensor list keeps the tree's order, joined with commas.
        QCOMPARE(s.station(station).SensorList, sensors.join(','));
        for (const QString& sensor : sensors) {
            const Result<QVariant> rec = s.link.GetSensorSetup(station, sensor);
            QVERIFY2(rec.ok() && !rec->isNull(), qPrintable(sensor));
        }
    }

    // A further data store that cannot take the changes does not stop the
    // import; the operator sees its error once the import is done.
    void storeErrorsShownAfterImport() {
        ServerFixture s;
        QVERIFY(s.start());
        Desktop d(s.home);
        Script script;
        script.install();
        script.file = WriteFile(m_files, "WARN.SET", TwoSensors("WARN").bytes());
        // Both saves return true together with the same error text; the test expects the import to
        // finish and that text to reach the operator as a single error box.
        struct LogsDown : IDataStoreBroadcast {
            const QString err = "Error 611: LOGS: folder is missing";
            BroadcastResult saveStation(const TStationSetup&) override { return {true, err, {}}; }
            BroadcastResult saveSensor(const TSensorSetup&) override { return {true, err, {}}; }
        } groups;
        // Wraps groups as the broadcast the import uses, passed to RunImport4710Setup directly
        // instead of through the menu action.
        StoreBroadcastAdapter stores(groups);
        d.ui.answers = {Answer::Yes};
        QVERIFY(RunImport4710Setup(d.win.model(), d.ui, stores, &d.win));
        QCOMPARE(script.status, QString("Import finished."));
        QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Error), QStringList{groups.err});
        // The station and both sensors are on the server despite the error.
        QCOMPARE(s.station("WARN").SensorList, QString("STAGE,BATTERY"));
        QTRY_COMPARE(d.sensorsOf("WARN"), (QStringList{"STAGE", "BATTERY"}));
    }

    // "@dir" is replaced by the temporary folder. The "cancelled" row gives a null QString and the
    // "empty name" row an empty one; only the latter expects an error.
    void refusedChoices_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QString>("error");
        QTest::newRow("cancelled") << QString() << false << QString();
        QTest::newRow("empty name") << "" << false << "Error 920: Please assign a Setup File name";
        QTest::newRow("missing file") << "@dir/GONE.SET" << false << "@dir/GONE.SET does not exist";
        // A chosen file with an extension the command does not handle ends it with no dialog and
        // no error box.
        QTest::newRow("other extension") << "@dir/NOTES.TXT" << false << QString();
        // PLANT.KPX holds .SET bytes, so the Kepra reader rejects it while the dialog is open;
        // CUT.SET holds only the first 200 bytes of a good file.
        QTest::newRow("binary file named .KPX") << "@dir/PLANT.KPX" << true
                                    << "Error 957: Invalid setup. Import failed";
        QTest::newRow("broken .SET") << "@dir/CUT.SET" << true
                                     << "Error 957: Invalid setup. Import failed";
    }
    void refusedChoices() {
        QFETCH(QString, file);
        QFETCH(bool, dialog);
        QFETCH(QString, error);
        const QString dir = m_files.path();
        // Replaced in both so the expected error names the real path.
        file.replace("@dir", dir);
        error.replace("@dir", dir);
        const QByteArray good = TwoSensors("ABC").bytes();
        // Written on every row; WriteFile overwrites the same names each time.
        WriteFile(m_files, "NOTES.TXT", good);
        WriteFile(m_files, "PLANT.KPX", good);
        WriteFile(m_files, "CUT.SET", good.left(200));

        ServerFixture s;
        QVERIFY(s.start());
        Desktop d(s.home);
        Script script;
        script.install();
        script.file = file;
        d.ui.answers = {Answer::Yes};
        // Taken before the command so the last check can show the station list is unchanged.
        const QString stationsBefore = *s.link.GetValue("General,Stations");
        QVERIFY(!RunImport4710Setup(d.win.model(), d.ui, NoStoreBroadcast(), &d.win));
        QCOMPARE(script.dialogShown, dialog);
        const QStringList errors = d.ui.texts(ScriptedOperatorUi::Shown::Error);
        if (error.isEmpty()) {
            QCOMPARE(errors, QStringList{});
        } else {
            QCOMPARE(errors.size(), 1);
            // Only the start of the error is compared, so any text after it may vary.
            QVERIFY2(errors[0].startsWith(error), qPrintable(errors[0]));
        }
        if (file.endsWith(".KPX")) {
            // The operator learns why before pressing Import.
            QVERIFY2(script.status.contains("Line 1: the file is not a text file"), qPrintable(script.status));
            QVERIFY(!script.unitReadOnly);
            QVERIFY(script.siteTypeVisible);
            // With the file unreadable, the proposed station is the file's base name.
            QCOMPARE(script.proposedStation, QString("PLANT"));
        }
        QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Question), QStringList{});
        // No row adds a station to the server.
        QCOMPARE(*s.link.GetValue("General,Stations"), stationsBefore);
    }

    void answerNoImportsNothing() {
        ServerFixture s;
        QVERIFY(s.start());
        Desktop d(s.home);
        Script script;
        script.install();
        script.file = WriteFile(m_files, "NO.SET", TwoSensors("NOPE").bytes());
        // The operator refuses the confirmation question.
        d.ui.answers = {Answer::No};
        QVERIFY(!RunImport4710Setup(d.win.model(), d.ui, NoStoreBroadcast(), &d.win));
        // The question is still asked exactly once.
        QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Question).size(), 1);
        QVERIFY(s.link.GetStationSetup("NOPE")->isNull());
        // Nothing reaches the tree either.
        QVERIFY(!d.find("NOPE", d.find("Stations")).isValid());
    }

    void needsRightsToChangeStationsAndSensors() {
        ServerFixture s;
        QVERIFY(s.start());
        Desktop d(s.home);
        Script script;
        script.install();
        script.file = WriteFile(m_files, "R.SET", TwoSensors("RIGHTS").bytes());
        // CUSTOM: stations full, sensors read-only.
        d.win.model().setAccessRights(AccessRights::fromCode("31200000000"));
        QVERIFY(!RunImport4710Setup(d.win.model(), d.ui, NoStoreBroadcast(), &d.win));
        // Rights are checked before the file dialog opens.
        QCOMPARE(script.fileDialogs, 0);
        // Exactly one error box.
        QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Error).size(), 1);
        QVERIFY(s.link.GetStationSetup("RIGHTS")->isNull());
    }
};

// QTEST_MAIN creates a QApplication, which the main window and the dialog need.
QTEST_MAIN(TestImportGui)
#include "tst_import_gui.moc"
