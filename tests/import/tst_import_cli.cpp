// qvtool import against a real qvsetup: dry run, import, re-import onto an
// existing station, refused files and exit codes.

// Test tables are written with plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "QvsetupProcess.h"
#include "SetFileBuilder.h"
#include "TextSetupSamples.h"
#include "TyrBuilder.h"
#include "explorer/ExplorerTree.h"
#include "import/ImportDialogModel.h"
#include "setup/Params.h"
#include "util/FormatText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

// Answers every confirmation with yes and keeps each reported error as its message and detail
// joined by a space, so the dialog model can import without a user and the test can then check
// that nothing was reported.
class YesPrompts : public ImportPrompts {
public:
    QStringList errors;
    bool confirm(const QString&) override { return true; }
    void error(const QString& m, const QString& d) override { errors << m + QLatin1Char(' ') + d; }
};

// The outcome of one qvtool run; code stays -1 when the process does not finish in time, so any
// comparison against an expected exit code fails.
struct Run {
    int code = -1;
    QString out, err;
};

// The .SET used across the tests: row 11, timed transmission, the two sensors STAGE and BATTERY
// and one alarm on group bit 0x0001. The tests expect it to plan the station ABC under satellite
// ID 3A21C7E4.
SetFileBuilder sample() {
    SetFileBuilder b;
    b.row = 11;
    b.transmitMode = 1; // TIMED
    b.sensors = {SetSensor{1, "STAGE"}, SetSensor{34, "BATTERY"}};
    SetAlarm a{1};
    a.groups = 0x0001;
    b.alarms = {a};
    return b;
}

// The samples under satellite IDs of their own (the .SET sample holds 3A21C7E4).
QByteArray kepra() { return KepraSample().replace("3A21C7E4", "5B21C7E4"); }
// The Tessary sample with its timed satellite ID replaced, so that a .TYR import does not share an
// ID with the .SET sample on the same server.
QByteArray tessary() {
    TyrBuilder t = TessarySample();
    t.timed.satelliteId = 0x6C21C7E4;
    return t.bytes();
}

} // namespace

// Runs qvtool as a child process against the one qvsetup started in initTestCase. Every slot
// shares the temporary home and server, so whatever one test stores stays there for the later
// ones. Qt Test runs the slots in declaration order, which is why dryRunWritesNothing can expect
// ABC to be absent before importThenReimport writes it. Each other test uses a station name of its
// own.
class TestImportCli : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Owned here and created once in initTestCase; reset in cleanupTestCase.
    std::unique_ptr<QvsetupProcess> m_server;

    // Puts --home with the shared temporary directory ahead of the test's own arguments, waits up
    // to 30 seconds and then collects the exit code and both outputs decoded as UTF-8. On a
    // timeout the returned Run keeps code -1 and empty texts.
    Run qvtool(const QStringList& args) {
        QProcess p;
        p.setProgram(qvtoolProgram());
        p.setArguments(QStringList{"--home", m_dir.path()} + args);
        p.start();
        Run r;
        if (!p.waitForFinished(30000))
            return r;
        r.code = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    // Writes into the shared temporary directory and overwrites any file of that name left by an
    // earlier test, since several tests reuse names such as SITE.SET and GOOD.SET. Returns an
    // empty path when the file cannot be opened.
    QString writeBytes(const QByteArray& bytes, const QString& name) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(bytes);
        return path;
    }
    QString write(const SetFileBuilder& b, const QString& name) { return writeBytes(b.bytes(), name); }

private slots:
    // Every later slot needs the server, so a failed start stops the test case here and shows the
    // server's output.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_server = std::make_unique<QvsetupProcess>(m_dir.path());
        QVERIFY2(m_server->start(), qPrintable(m_server->output()));
    }
    void cleanupTestCase() { m_server.reset(); }

    // With --dry-run and --json the tool prints the plan as one JSON object. Here existing is
    // false because ABC is not yet stored, goes is true for the timed file, the plan holds both
    // sensors, and its first channel is GOESTIMED.
    void dryRunWritesNothing() {
        const Run r = qvtool({"import", write(sample(), "SITE.SET"), "--dry-run", "--json"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(o.value("station").toString(), QStringLiteral("ABC"));
        QCOMPARE(o.value("existing").toBool(), false);
        QCOMPARE(o.value("goes").toBool(), true);
        const QJsonObject plan = o.value("plan").toObject();
        QCOMPARE(plan.value("sensors").toArray().size(), 2);
        QCOMPARE(plan.value("satelliteId").toString(), QStringLiteral("3A21C7E4"));
        QCOMPARE(plan.value("channels").toArray().first().toObject().value("kind").toString(),
                 QStringLiteral("GOESTIMED"));

        // GetStationSetup succeeds but returns a null variant, which shows that the dry run stored
        // no record for ABC.
        SetupLink link;
        QVERIFY(ConnectServer(link, QString(), m_server->home()).ok());
        const Result<QVariant> st = link.GetStationSetup("ABC");
        QVERIFY(st.ok());
        QVERIFY(st->isNull());
    }

    // A real import of the sample, read back field by field from the server, and then a second
    // file for the same station to show the --yes rule and the replacement of its sensors.
    void importThenReimport() {
        const QString path = write(sample(), "SITE.SET");
        Run r = qvtool({"import", path});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains("Import finished."), qPrintable(r.out));

        SetupLink link;
        QVERIFY(ConnectServer(link, QString(), m_server->home()).ok());
        TStationSetup st;
        // Reads back the satellite ID, the sensor list in file order, STAGE's equation, STAGE's
        // GOESTIMED decoding at byte position 2, the station's entry in General,Stations and the
        // SATID key that maps the satellite ID back to ABC.
        QVERIFY(ReadStationSetup(link, st, "ABC"));
        QCOMPARE(st.SatelliteId, QStringLiteral("3A21C7E4"));
        QCOMPARE(st.SensorList, QStringLiteral("STAGE,BATTERY"));
        TSensorSetup stage;
        QVERIFY(ReadSensorSetup(link, stage, "ABC", "STAGE"));
        QCOMPARE(stage.Equation, QStringLiteral("X/100"));
        TSensorDecodeSetup scheme;
        QVERIFY(ReadSensorDecodeSetup(link, scheme, "GOESTIMED", "ABC", "STAGE"));
        QCOMPARE(scheme.BytePos, 2);
        QVERIFY(ListIndex("ABC", *link.GetValue("General,Stations")) > 0);
        QCOMPARE(*link.GetValue("SATID,3A21C7E4"), QStringLiteral("ABC"));

        // Onto the existing station only with --yes; its sensors are replaced.
        SetFileBuilder fewer = sample();
        // Drops BATTERY, so that after a successful re-import its absence proves the old sensors
        // were replaced and not merged.
        fewer.sensors.removeLast();
        const QString again = write(fewer, "SITE2.SET");
        r = qvtool({"import", again});
        // Without --yes the tool exits 2 and names the option in its error. BATTERY can still be
        // read afterwards, so nothing was written.
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("--yes"), qPrintable(r.err));
        QVERIFY(ReadSensorSetup(link, stage, "ABC", "BATTERY"));
        // With --yes the JSON reports existing as true and applied.ok as true. Afterwards BATTERY
        // can no longer be read and the list holds STAGE alone.
        r = qvtool({"import", again, "--yes", "--json"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(o.value("existing").toBool(), true);
        QCOMPARE(o.value("applied").toObject().value("ok").toBool(), true);
        QVERIFY(!ReadSensorSetup(link, stage, "ABC", "BATTERY"));
        QVERIFY(ReadStationSetup(link, st, "ABC"));
        QCOMPARE(st.SensorList, QStringLiteral("STAGE"));
    }

    // --port is the dialog's port choice: the station's primary port and
    // its login flags come from it; an unknown port refuses the import.
    void chosenPort_data() {
        // Each row gives the extra arguments, the exit code, and the comPortList and loginReqd the
        // plan should hold. An unknown port name exits 1, while --port without a name is a usage
        // error that exits 2.
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("comPorts");
        QTest::addColumn<bool>("loginReqd");
        QTest::newRow("no port") << QStringList{} << 0 << "" << false;
        QTest::newRow("direct port") << QStringList{"--port", "COM7"} << 0 << "COM7" << true;
        QTest::newRow("written with =") << QStringList{"--port=COM7"} << 0 << "COM7" << true;
        QTest::newRow("unknown port") << QStringList{"--port", "COM99"} << 1 << "" << false;
        QTest::newRow("port name missing") << QStringList{"--port"} << 2 << "" << false;
    }
    void chosenPort() {
        QFETCH(QStringList, extra);
        QFETCH(int, code);
        QFETCH(QString, comPorts);
        QFETCH(bool, loginReqd);
        SetupLink link;
        QVERIFY(ConnectServer(link, QString(), m_server->home()).ok());
        // Stores COM7 as a direct port before every row, so the rows that name COM7 find a known
        // port and COM99 stays unknown.
        TComSetup port = DefaultComPort("COM7");
        port.PortType = 1; // Direct
        QVERIFY(link.PutComSetup("COM7", QVariant(ToArray(port))).ok());
        SetFileBuilder b = sample();
        // A polled station under the unit ID PORTED; serialPortMode 1 is what makes loginReqd
        // follow the chosen port.
        b.transmitMode = 0; // a polled station
        b.unitId = "PORTED";
        b.serialPortMode = 1; // SENSOR: on a direct line, login and no auto protocol
        const Run r = qvtool(QStringList{"import", write(b, "PORTED.SET"), "--dry-run", "--json"} + extra);
        QVERIFY2(r.code == code, qPrintable(r.err));
        // For the refused rows only the exit code is checked, because there is no plan to read.
        if (code != 0)
            return;
        const QJsonObject rec = QJsonDocument::fromJson(r.out.toUtf8())
                                    .object()
                                    .value("plan")
                                    .toObject()
                                    .value("stationRecord")
                                    .toObject();
        QCOMPARE(rec.value("comPortList").toString(), comPorts);
        QCOMPARE(rec.value("loginReqd").toBool(), loginReqd);
        // autoProtocol is expected to be true only when no port was chosen, for example false for
        // COM7 and true for the "no port" row.
        QCOMPARE(rec.value("autoProtocol").toBool(), comPorts.isEmpty()); // else the default
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("err");
        QTest::newRow("no file") << QStringList{"import"} << 2 << "usage";
        QTest::newRow("unknown option") << QStringList{"import", "x.set", "--fast"} << 2 << "unknown option";
        QTest::newRow("missing file") << QStringList{"import", "/nonexistent/A.SET"} << 1 << "does not exist";
        QTest::newRow("broken file") << QStringList{"import", "@broken"} << 1 << "Error 957: Invalid setup. Import failed";
        QTest::newRow("binary file named .KPX") << QStringList{"import", "@kepra"} << 1
                                                << "PLANT.KPX:1: the file is not a text file";
        QTest::newRow("station name with a comma") << QStringList{"import", "@good", "--station", "A,B", "--dry-run"} << 1
                                                   << "Error 942";
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, err);
        // Replaces the placeholders in place through the reference. The broken file is the sample
        // cut to its first 300 bytes.
        for (QString& a : args) {
            if (a == "@broken")
                a = writeBytes(sample().bytes().left(300), "B.SET");
            else if (a == "@kepra")
                a = write(sample(), "PLANT.KPX");
            else if (a == "@good")
                a = write(sample(), "GOOD.SET");
        }
        const Run r = qvtool(args);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
    }

    // The other kinds, planned: the kind, the names, the dialog's fields from
    // --unit-id and --site-type, the reader's notes; nothing is written.
    void otherKindsDryRun_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("unitId");
        QTest::addColumn<QString>("siteType");
        QTest::addColumn<int>("sensors");
        QTest::addColumn<QString>("note");
        QTest::newRow(".KPX") << "KEP.KPX" << QStringList{} << "Kepra" << "KEP" << "KEP" << "KEPRA" << 5
                              << "Please verify sensor Log IDs with FxSensors. ";
        QTest::newRow(".KPX as 6630, own unit ID")
            << "KEP.KPX" << QStringList{"--unit-id", "rtu7", "--site-type=6630", "--station", "K6630"}
            << "Kepra" << "K6630" << "RTU7" << "6630" << 5 << "Please verify sensor decoding parameters. ";
        QTest::newRow(".ETT as 2950") << "ETT1.ETT" << QStringList{"--site-type", "2950"} << "4850" << "ETT1"
                                      << "ETT1" << "2950" << 3 << "Please verify sensor decoding parameters. ";
        QTest::newRow(".TYR") << "T.TYR" << QStringList{"--station", "TESS"} << "Tessary" << "TESS" << "TX1"
                              << "TESSARY" << 3 << "";
    }
    void otherKindsDryRun() {
        QFETCH(QString, file);
        QFETCH(QStringList, extra);
        QFETCH(QString, kind);
        QFETCH(QString, station);
        QFETCH(QString, unitId);
        QFETCH(QString, siteType);
        QFETCH(int, sensors);
        QFETCH(QString, note);
        // The extension picks the sample bytes; any name that is neither .KPX nor .ETT gets the
        // .TYR sample.
        const QByteArray bytes = file.endsWith(".KPX")   ? kepra()
                                 : file.endsWith(".ETT") ? Setup4850Sample()
                                                         : tessary();
        const Run r = qvtool(QStringList{"import", writeBytes(bytes, file), "--dry-run", "--json"} + extra);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(o.value("kind").toString(), kind);
        QCOMPARE(o.value("station").toString(), station);
        QCOMPARE(o.value("unitId").toString(), unitId);
        const QJsonObject plan = o.value("plan").toObject();
        QCOMPARE(plan.value("stationRecord").toObject().value("siteType").toString(), siteType);
        QCOMPARE(plan.value("sensors").toArray().size(), sensors);
        if (!note.isEmpty())
            QVERIFY(o.value("notes").toArray().contains(note));
        SetupLink link;
        QVERIFY(ConnectServer(link, QString(), m_server->home()).ok());
        // The planned station must still be absent from the server after the dry run.
        QVERIFY(link.GetStationSetup(station)->isNull());
    }

    // A .KPX imported, then again onto its station only with --yes.
    void otherKindImportThenReimport() {
        const QString path = writeBytes(kepra(), "KIMP.KPX");
        Run r = qvtool({"import", path});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains("note: Please verify sensor decoding parameters."), qPrintable(r.out));
        SetupLink link;
        QVERIFY(ConnectServer(link, QString(), m_server->home()).ok());
        TStationSetup st;
        QVERIFY(ReadStationSetup(link, st, "KIMP"));
        QCOMPARE(st.SensorList, QStringLiteral("STAGE,RAIN,FLOW,AIRTEMP,WINDSPD"));
        QCOMPARE(*link.GetValue("SATID,5B21C7E4"), QStringLiteral("KIMP"));
        TSensorDecodeSetup flow;
        // The decoding record is looked up under GOESRANDOM with the sensor name FLOW-1, although
        // the station's list names the sensor FLOW.
        QVERIFY(ReadSensorDecodeSetup(link, flow, "GOESRANDOM", "KIMP", "FLOW-1"));
        QCOMPARE(flow.BlockId, QStringLiteral("3"));

        // The second import of the same file exits 2 without --yes. With --yes it succeeds and
        // leaves the same five-sensor list.
        r = qvtool({"import", path});
        QCOMPARE(r.code, 2);
        r = qvtool({"import", path, "--yes"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(ReadStationSetup(link, st, "KIMP"));
        QCOMPARE(st.SensorList, QStringLiteral("STAGE,RAIN,FLOW,AIRTEMP,WINDSPD"));
    }

    // Exit codes of the other kinds: 1 a broken file (named by line or
    // offset), 2 options that do not fit the file, 3 a write that failed.
    void otherKindsExitCodes_data() {
        // Exit 1 comes with the file name and a line or byte offset, exit 2 names the kinds an
        // option fits, and exit 3 lists what was written before the failure. The cut .TYR is the
        // Tessary sample's first 500 bytes.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("err");
        QTest::newRow("broken .KPX") << QStringList{"import", "@badkpx"} << 1 << "BAD.KPX:18: NUMVALS \"TWO\"";
        QTest::newRow("cut .TYR") << QStringList{"import", "@cuttyr"} << 1
                                  << "CUT.TYR: offset 486: the file ends in its sensor block 1";
        QTest::newRow("--unit-id on a .SET") << QStringList{"import", "@good", "--unit-id", "X"} << 2 << ".KPX and .ETT";
        QTest::newRow("--site-type on a .TYR") << QStringList{"import", "@tyr", "--site-type", "Kepra"} << 2
                                               << ".KPX and .ETT";
        QTest::newRow("--site-type of another kind") << QStringList{"import", "@kpx", "--site-type", "4850"} << 2
                                                     << "Kepra or 6630";
        QTest::newRow("a write refused while applying") << QStringList{"import", "@kpx", "--station", "ORPH", "--yes"}
                                                        << 3 << "written before the failure:\n  registered channel";
    }
    void otherKindsExitCodes() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, err);
        for (QString& a : args) {
            if (a == "@badkpx")
                a = writeBytes(KepraSample().replace("NUMVALS = \"2\"", "NUMVALS = \"two\""), "BAD.KPX");
            else if (a == "@cuttyr")
                a = writeBytes(TessarySample().bytes().left(500), "CUT.TYR");
            else if (a == "@good")
                a = write(sample(), "GOOD.SET");
            else if (a == "@tyr")
                a = writeBytes(tessary(), "T.TYR");
            else if (a == "@kpx")
                a = writeBytes(KepraSample().replace("3A21C7E4", "00000000"), "ORPH.KPX");
        }
        // Only the row with exit code 3 needs this: it prepares ORPH on the server so that the
        // import, given --yes, goes onto an existing station whose stored FLOW-1 sensor makes one
        // write fail.
        if (code == 3) {
            // The station holds a sensor its list does not name, whose
            // decoding scheme keys the file's FLOW would share: the setup
            // server refuses FLOW.
            SetupLink link;
            QVERIFY(ConnectServer(link, QString(), m_server->home()).ok());
            TStationSetup st = DefaultStation("ORPH");
            QVERIFY(link.PutStationSetup("ORPH", QVariant(ToArray(st))).ok());
            QVERIFY(link.PutSensorSetup("ORPH", "FLOW-1", QVariant(ToArray(DefaultSensor("ORPH", "FLOW-1")))).ok());
            // The station's own list no longer names it.
            QVERIFY(link.PutStationSetup("ORPH", QVariant(ToArray(st))).ok());
        }
        const Run r = qvtool(args);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
    }

    // The dialog's road into a real qvsetup, and the explorer tree built from
    // what the server then holds.
    void treeShowsImportedStation() {
        SetupLink link;
        QVERIFY(ConnectServer(link, QString(), m_server->home()).ok());
        // YesPrompts confirms every question, so the dialog proceeds on its own; an empty error
        // list afterwards shows that no prompt reported a failure.
        YesPrompts prompts;
        SetFileBuilder b = sample();
        b.transmitMode = 0;
        b.unitId = "TREE1";
        ImportDialogModel dialog(write(b, "TREE.SET"), prompts);
        QCOMPARE(dialog.import(link), ImportDialogModel::Result::Imported);
        QVERIFY2(prompts.errors.isEmpty(), qPrintable(prompts.errors.join('\n')));
        // Both sensors of the file are reported as stored in file order, matching what the tree
        // should later show.
        QCOMPARE(dialog.storedSensors(), (QStringList{"STAGE", "BATTERY"}));

        AppSetups setups;
        // The general setup must read for the tree to be built; the result of reading the RTU
        // server setup is not checked.
        QVERIFY(ReadGeneralSetup(link, setups.general, m_server->home()));
        ReadRtuServerSetup(link, setups.rtu, m_server->home());
        ExplorerTree tree;
        tree.setServer(&link);
        QStringList errors;
        // Build problems go into errors, which become the failure message when TREE1 is not found
        // under the stations root.
        tree.buildTree(setups, false, errors);
        const ExplorerNode* stations = tree.fixedNode(SetupNodeKind::StationsRoot);
        QVERIFY(stations);
        const ExplorerNode* station = ExplorerTree::childByCaption(stations, "TREE1");
        QVERIFY2(station, qPrintable(errors.join('\n')));
        QStringList sensors;
        // The station's child captions are compared in order, so the tree must list the sensors in
        // the stored order.
        for (const auto& c : station->children)
            sensors << c->caption;
        QCOMPARE(sensors, (QStringList{"STAGE", "BATTERY"}));
    }

    // Points --home at an empty directory where no qvsetup runs. Even a dry run exits 2 there, so
    // the tool needs a server to plan an import.
    void noServer() {
        QTemporaryDir empty;
        QProcess p;
        p.setProgram(qvtoolProgram());
        p.setArguments({"--home", empty.path(), "import", write(sample(), "S.SET"), "--dry-run"});
        p.start();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
    }
};

// Runs the tests without a GUI application, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TestImportCli)
#include "tst_import_cli.moc"
