// The import dialog's rules without a screen: proposed names, enabling by
// file kind, Error 957/958/942, the question and the result.

// Test tables are written with plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "FakeSetupServer.h"
#include "SetFileBuilder.h"
#include "TextSetupSamples.h"
#include "TyrBuilder.h"
#include "import/ImportDialogModel.h"

#include <QTemporaryDir>
#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

class ScriptedPrompts : public ImportPrompts {
public:
    // The reply confirm() gives; setting it to false drives the model down its Cancelled path
    // without any server write.
    bool answer = true;
    // Filled in call order, so tests compare whole lists and catch both a missing prompt and a
    // prompt shown twice.
    QStringList questions, errors, statuses;
    // When set, each status text also joins this log (the server's writes).
    QStringList* log = nullptr;
    // The question is recorded before the scripted answer is returned, so its exact text can be
    // checked even when the answer is no.
    bool confirm(const QString& q) override {
        questions << q;
        return answer;
    }
    // Message and detail are joined with " | " only when a detail is given, which is why tests
    // match prefixes such as "Error 957: Invalid setup. Import failed | Line".
    void error(const QString& m, const QString& d) override { errors << m + (d.isEmpty() ? QString() : " | " + d); }
    // With log pointing at the fake server's log, status texts and server writes land in one list
    // in the order they happened, which lets statusFollowsTheSteps check that each status comes
    // right before its own writes.
    void status(const QString& t) override {
        statuses << t;
        if (log)
            *log << "status " + t;
    }
};

// Data stores that take every change, while a further store reports the
// same error text for each one.
class WarningBroadcast : public IStoreBroadcast {
public:
    // The text queued on every broadcast; empty means every store took the change and nothing is
    // queued.
    QString perChange;
    // Texts waiting for takeWarnings; storeWarningsShownAfterwards seeds it with an entry from
    // before the import and expects that entry never to be shown.
    QStringList pending;
    // Every broadcast succeeds with an empty Status, so the import never stops here; the only
    // effect is the warning queued by warn().
    Status BroadcastStation(const TStationSetup&) override { return warn(); }
    Status BroadcastSensor(const TSensorSetup&) override { return warn(); }
    Status BroadcastSensorDecode(const TSensorDecodeSetup&, const QString&) override { return warn(); }
    Status BroadcastLoggingOrder(const QString&, const QString&, const QString&) override { return warn(); }
    // Swapping with an empty list hands over every queued text and empties pending in one step, so
    // no text is taken twice.
    QStringList takeWarnings() override {
        QStringList out;
        out.swap(pending);
        return out;
    }

private:
    // One copy is queued per change, so an import of several changes queues the same text several
    // times; the dialog is expected to show it once.
    Status warn() {
        if (!perChange.isEmpty())
            pending << perChange;
        return {};
    }
};

// A minimal .SET image: one sensor STAGE with code 1 and one alarm, with the transmit mode as
// given; mode 0 is the default, and the "GOES .SET" row of fieldsByKind uses 1.
SetFileBuilder file(int transmitMode = 0) {
    SetFileBuilder b;
    b.transmitMode = quint8(transmitMode);
    b.sensors = {SetSensor{1, "STAGE"}};
    SetAlarm a{1};
    a.groups = 1;
    b.alarms = {a};
    return b;
}

} // namespace

// Each test writes a setup file into the temporary folder, opens it with ImportDialogModel and a
// ScriptedPrompts, and drives import() against a FakeSetupServer, checking prompts and the
// server's write log.
class TestImportDialog : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // The path is returned even when the file could not be opened, so a failed write shows up as a
    // refusal of the model rather than here.
    QString write(const QByteArray& bytes, const QString& name) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return path;
    }

private slots:
    // Per file kind: the proposed station name (also expected as the unit ID), whether the unit ID
    // is read-only, whether the site type is shown and whether a COM port may be chosen. The .SET
    // rows propose the unit ID built into the file, ABC; the .ett and .kpx rows expect the
    // upper-cased base file name.
    void fieldsByKind_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("transmitMode");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<bool>("unitReadOnly");
        QTest::addColumn<bool>("siteTypeShown");
        QTest::addColumn<bool>("portEnabled");
        QTest::newRow("SITE.SET") << "SITE.SET" << 0 << "ABC" << true << false << true;
        // The same .SET kind with transmit mode 1 disables the port choice, as a GOES station
        // takes no COM port.
        QTest::newRow("GOES .SET") << "G.SET" << 1 << "ABC" << true << false << false;
        QTest::newRow("plant.ett") << "plant.ett" << 0 << "PLANT" << false << true << true;
        QTest::newRow("site.kpx") << "site.kpx" << 0 << "SITE" << false << true << true;
        QTest::newRow("tx.tyr") << "tx.tyr" << 0 << "TX1" << true << false << false;
    }
    void fieldsByKind() {
        QFETCH(QString, name);
        QFETCH(int, transmitMode);
        QFETCH(QString, proposed);
        QFETCH(bool, unitReadOnly);
        QFETCH(bool, siteTypeShown);
        QFETCH(bool, portEnabled);
        ScriptedPrompts prompts;
        // The suffix checks are case-sensitive, and every row name is lower case except the .SET
        // ones, which fall through to the built image.
        const QByteArray bytes = name.endsWith(".ett")   ? Setup4850Sample()
                                 : name.endsWith(".kpx") ? KepraSample()
                                 : name.endsWith(".tyr") ? TessarySample().bytes()
                                                         : file(transmitMode).bytes();
        ImportDialogModel m(write(bytes, name), prompts);
        // The refusal text is printed when the model is not ready, so a failing row says why.
        QVERIFY2(m.ready(), qPrintable(m.refusal()));
        QCOMPARE(m.stationName(), proposed);
        QCOMPARE(m.unitId(), proposed);
        QCOMPARE(m.unitIdReadOnly(), unitReadOnly);
        QCOMPARE(m.siteTypeShown(), siteTypeShown);
        QCOMPARE(m.comPortEnabled(), portEnabled);
        QVERIFY(prompts.errors.isEmpty());
    }

    // A .SET image cut to its first 100 bytes is refused; nothing is shown when the model is
    // built, and each press of Import shows Error 957 again and leaves the dialog Open, so two
    // presses give two errors.
    void refusedFileAlwaysShows957() {
        ScriptedPrompts prompts;
        ImportDialogModel m(write(file().bytes().left(100), "CUT.SET"), prompts);
        QVERIFY(!m.ready());
        QVERIFY(prompts.errors.isEmpty()); // nothing shown until Import is pressed
        FakeSetupServer server;
        for (int i = 0; i < 2; ++i)
            QCOMPARE(m.import(server), ImportDialogModel::Result::Open);
        QCOMPARE(prompts.errors.size(), 2);
        QVERIFY(prompts.errors[1].startsWith("Error 957: Invalid setup. Import failed"));
        // A refused file never reaches the server: not one write is logged.
        QVERIFY(server.log.isEmpty());
    }

    // A password with a space makes an invalid item; unlike Error 957, Error 958 is shown while
    // the model is being built, with no Import press.
    void invalidItemsShow958AtOnce() {
        SetFileBuilder b = file();
        b.password = "P W";
        ScriptedPrompts prompts;
        ImportDialogModel m(write(b.bytes(), "BAD.SET"), prompts);
        QVERIFY(!m.ready());
        QCOMPARE(prompts.errors.size(), 1);
        QVERIFY(prompts.errors[0].startsWith("Error 958: Unable to read setup file | Invalid Items:"));
    }

    // A name of blanks only counts as no name: the field is flagged, Error 942 is shown, and the
    // model stays ready so the name can be corrected and Import pressed again.
    void missingStationNameIs942() {
        ScriptedPrompts prompts;
        ImportDialogModel m(write(file().bytes(), "S.SET"), prompts);
        m.setStationName("  ");
        FakeSetupServer server;
        QCOMPARE(m.import(server), ImportDialogModel::Result::Open);
        QVERIFY(m.stationNameInvalid());
        QCOMPARE(prompts.errors, QStringList{"Error 942: Unable to save changes. Invalid parameters."});
        QVERIFY(m.ready()); // the operator may try again
        QVERIFY(server.log.isEmpty());
    }

    void answerNoImportsNothing() {
        ScriptedPrompts prompts;
        prompts.answer = false;
        ImportDialogModel m(write(file().bytes(), "S.SET"), prompts);
        FakeSetupServer server;
        // Declining the question returns Cancelled; the question names the proposed station ABC
        // and the 4700/4710 kind.
        QCOMPARE(m.import(server), ImportDialogModel::Result::Cancelled);
        QCOMPARE(prompts.questions,
                 QStringList{"Are you sure you would like to create a new station called ABC "
                             "based on the 4700/4710 setup?"});
        QVERIFY(server.log.isEmpty());
    }

    // Transmit mode 1 and a station renamed to RIVER; the server refuses the only sensor's write,
    // yet the import ends Imported, with the station written and the failure shown once as Error
    // 930.
    void importAndTreeResult() {
        ScriptedPrompts prompts;
        ImportDialogModel m(write(file(1).bytes(), "S.SET"), prompts);
        m.setStationName("RIVER");
        FakeSetupServer server;
        // The entry must match the fake server's log text for that write for the write to fail.
        server.failing << "sensor RIVER.STAGE";
        QCOMPARE(m.import(server), ImportDialogModel::Result::Imported);
        QCOMPARE(prompts.statuses.last(), QStringLiteral("Import finished."));
        QVERIFY(prompts.statuses.contains("Importing Sensor Decode Setup..."));
        // The fake server starts with no stations, so RIVER is a new station.
        QVERIFY(!m.existingStation());
        // The tree shows what was stored: the failed sensor is not there,
        // and the failure was shown with its number.
        QVERIFY(m.storedSensors().isEmpty());
        QCOMPARE(prompts.errors.size(), 1);
        QVERIFY(prompts.errors[0].startsWith("Error 930:"));
        QVERIFY(server.log.contains("station RIVER"));
    }

    // The status panel follows the writes: each text is posted as its step
    // begins, not all of them up front.
    void statusFollowsTheSteps() {
        // An existing station ABC with a sensor OLD makes the plan delete that sensor first, so
        // the delete shows up among the logged steps.
        ScriptedPrompts prompts;
        ImportDialogModel m(write(file(1).bytes(), "S.SET"), prompts);
        FakeSetupServer server;
        TStationSetup old = DefaultStation("ABC");
        old.SensorList = "OLD";
        server.addStation(old);
        // Statuses and writes now share one list. Reading the expected list: "Importing Sensor
        // Setup..." is posted twice, first before the decode schemes and again right before the
        // sensor write, so each text marks the step that follows it.
        prompts.log = &server.log;
        QCOMPARE(m.import(server), ImportDialogModel::Result::Imported);
        QCOMPARE(server.log,
                 (QStringList{"status Importing Station Setup...", "delete ABC.OLD",
                              "value Channel,12=GOESTIMED", "status Importing Sensor Setup...",
                              "status Importing Sensor Decode Setup...",
                              "scheme GOESTIMED:ABC:STAGE",
                              "status Importing Sensor Setup...", "sensor ABC.STAGE",
                              "value LOGINFO:ABC,0=STAGE", "station ABC", "value SATID,3A21C7E4=ABC",
                              "general", "status Import finished."}));
        QVERIFY(prompts.errors.isEmpty());
    }

    // Errors of the further data stores do not stop the import; they are
    // shown once it is done, each text once, and only this import's.
    void storeWarningsShownAfterwards_data() {
        // perChange is the text each store broadcast queues; errors is what the dialog is expected
        // to show after the import.
        QTest::addColumn<QString>("perChange");
        QTest::addColumn<QStringList>("errors");
        const QString down = "The primary data store \"QV\" is not connected: nothing was stored there.";
        // Nothing queued means nothing shown.
        QTest::newRow("all stores took it") << QString() << QStringList{};
        QTest::newRow("one store down") << down << QStringList{down};
        // Two store errors arrive as one text joined by "\r\n" and are shown as one error, not
        // split at the line end.
        QTest::newRow("two stores down") << down + "\r\nError 611: LOGS: folder is missing"
                                         << QStringList{down + "\r\nError 611: LOGS: folder is missing"};
    }
    // Each change of the import broadcasts and queues perChange, yet the expected errors hold it
    // at most once; the earlier entry seeded into pending is not shown, and pending is empty
    // afterwards, so the model took every queued warning. The sensor is still stored.
    void storeWarningsShownAfterwards() {
        QFETCH(QString, perChange);
        QFETCH(QStringList, errors);
        ScriptedPrompts prompts;
        ImportDialogModel m(write(file(1).bytes(), "S.SET"), prompts);
        FakeSetupServer server;
        WarningBroadcast stores;
        stores.perChange = perChange;
        stores.pending = {"left from an earlier change"};
        QCOMPARE(m.import(server, stores), ImportDialogModel::Result::Imported);
        QCOMPARE(prompts.errors, errors);
        QCOMPARE(m.storedSensors(), QStringList{"STAGE"});
        QVERIFY(server.log.contains("station ABC"));
        QVERIFY(stores.pending.isEmpty());
    }

    // The COM port list: the empty entry, then the RTU and link servers'
    // ports, each once (case ignored), in name order.
    void portChoices_data() {
        // Comma lists of COM ports as the RTU and link server records hold them; readsFail makes
        // both reads fail.
        QTest::addColumn<QString>("rtuPorts");
        QTest::addColumn<QString>("linkPorts");
        QTest::addColumn<bool>("readsFail");
        QTest::addColumn<QStringList>("choices");
        // COM1 and com1 collapse into one COM1 entry, and the list is sorted by name after the
        // leading empty entry.
        QTest::newRow("both servers") << "COM2,COM1" << "com1,NET" << false
                                      << QStringList{"", "COM1", "COM2", "NET"};
        // "NONE" is not taken as a port name: only the empty entry remains.
        QTest::newRow("no ports") << "NONE" << "" << false << QStringList{""};
        // A failed read gives no ports and no error: the RTU's COM1 is not offered.
        QTest::newRow("server unreadable") << "COM1" << "" << true << QStringList{""};
    }
    void portChoices() {
        QFETCH(QString, rtuPorts);
        QFETCH(QString, linkPorts);
        QFETCH(bool, readsFail);
        QFETCH(QStringList, choices);
        // Replaces the two reads that PortChoices makes; both fail while the server's readsFail is
        // set, which is copied from the row below.
        class Server : public FakeSetupServer {
        public:
            TRTUServerSetup rtu = DefaultRtuServer("/home/");
            TPelorSetup link = DefaultLink("/home/");
            // The record is handed back as the variant array built by ToArray, the form the real
            // server answers with.
            Result<QVariant> GetRTUServerSetup() override {
                if (readsFail)
                    return Error{"connection lost"};
                return QVariant(ToArray(rtu));
            }
            Result<QVariant> GetLinkSetup() override {
                if (readsFail)
                    return Error{"connection lost"};
                return QVariant(ToArray(link));
            }
        } server;
        server.rtu.ComPorts = rtuPorts;
        server.link.ComPorts = linkPorts;
        server.readsFail = readsFail;
        // PortChoices is static and reads the ports through the server it is given.
        QCOMPARE(ImportDialogModel::PortChoices(server), choices);
    }

    // The other kinds through the dialog: the question names the chosen
    // site type, the status panel follows the kind's steps, the reader's
    // requests to verify come as information boxes.
    void otherKinds_data() {
        // siteType -2 leaves the model's proposed site type; any other value is passed to
        // setSiteType. The chosen value and the stored SiteType are different numbers, so both are
        // listed: choosing 2 for the Kepra sample stores 3.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("siteType");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QStringList>("infos");
        QTest::addColumn<int>("storedType");
        // The .KPX and .ETT kinds post these three statuses in this order.
        const QStringList text{"Importing tessary information...",
                               "Importing station and sensor information...", "Import finished."};
        QTest::newRow(".KPX as 6630") << "site.kpx" << 2
            << "Are you sure you would like to create a new station called SITE based on the 6630 setup?"
            << text
            << QStringList{"Please verify sensor decoding parameters. ",
                           "Please verify sensor Log IDs with FxSensors. "}
            << 3;
        QTest::newRow(".KPX, the proposed type") << "site.kpx" << -2
            << "Are you sure you would like to create a new station called SITE based on the Kepra setup?"
            << text
            << QStringList{"Please verify sensor decoding parameters. ",
                           "Please verify sensor Log IDs with FxSensors. "}
            << 4;
        QTest::newRow(".ETT as 2950") << "plant.ett" << 0
            << "Are you sure you would like to create a new station called PLANT based on the 2950 setup?"
            << text << QStringList{"Please verify sensor decoding parameters. "} << 11;
        // The .TYR kind follows the per-sensor steps: the station, then each sensor's Sensor Setup
        // and Sensor Decode Setup statuses, one more Sensor Setup status, then the end; it asks
        // for no verification.
        QTest::newRow(".TYR") << "tx.tyr" << -2
            << "Are you sure you would like to create a new station called TX1 based on the Tessary setup?"
            << QStringList{"Importing Station Setup...", "Importing Sensor Setup...",
                           "Importing Sensor Decode Setup...", "Importing Sensor Setup...",
                           "Importing Sensor Decode Setup...", "Importing Sensor Setup...",
                           "Importing Sensor Decode Setup...", "Importing Sensor Setup...",
                           "Import finished."}
            << QStringList{} << 5;
    }
    void otherKinds() {
        QFETCH(QString, name);
        QFETCH(int, siteType);
        QFETCH(QString, question);
        QFETCH(QStringList, statuses);
        QFETCH(QStringList, infos);
        QFETCH(int, storedType);
        // Adds information() so the reader's verify requests can be compared; ScriptedPrompts
        // itself does not record them.
        class InfoPrompts : public ScriptedPrompts {
        public:
            QStringList infos;
            void information(const QString& t) override { infos << t; }
        } prompts;
        const QByteArray bytes = name.endsWith(".ett")   ? Setup4850Sample()
                                 : name.endsWith(".kpx") ? KepraSample()
                                                         : TessarySample().bytes();
        ImportDialogModel m(write(bytes, name), prompts);
        // -2 means keep what the model proposed.
        if (siteType != -2)
            m.setSiteType(siteType);
        FakeSetupServer server;
        QCOMPARE(m.import(server), ImportDialogModel::Result::Imported);
        QCOMPARE(prompts.questions, QStringList{question});
        QCOMPARE(prompts.statuses, statuses);
        QCOMPARE(prompts.infos, infos);
        QVERIFY2(prompts.errors.isEmpty(), qPrintable(prompts.errors.join('\n')));
        // The stored record is read back by the model's station name, which is the proposed one,
        // as no row renames it.
        QCOMPARE(int(server.station(m.stationName()).SiteType), storedType);
        QVERIFY(!m.storedSensors().isEmpty());
    }

    // A .KPX or .ETT file needs a unit ID and a site type; a broken one
    // shows Error 957 with its line when Import is pressed.
    void otherKindsChecks() {
        // Both checks fail at once: site type -1 and a blank unit ID are each flagged, yet only
        // one Error 942 is shown.
        ScriptedPrompts prompts;
        ImportDialogModel m(write(KepraSample(), "site.kpx"), prompts);
        // The site type the model proposes for the Kepra sample.
        QCOMPARE(m.siteType(), 3); // Kepra
        m.setSiteType(-1);
        m.setUnitId(" ");
        FakeSetupServer server;
        QCOMPARE(m.import(server), ImportDialogModel::Result::Open);
        QVERIFY(m.siteTypeInvalid());
        QVERIFY(m.unitIdInvalid());
        QCOMPARE(prompts.errors, QStringList{"Error 942: Unable to save changes. Invalid parameters."});

        ScriptedPrompts broken;
        // The numeric NUMVALS value is replaced by text; the reader refuses the file, naming the
        // line and the upper-cased value, but nothing is shown until Import is pressed.
        ImportDialogModel b(write(KepraSample().replace("NUMVALS = \"2\"", "NUMVALS = \"two\""),
                                  "bad.kpx"),
                            broken);
        QVERIFY(!b.ready());
        QVERIFY(broken.errors.isEmpty());
        QVERIFY2(b.refusal().startsWith("Line 18: NUMVALS \"TWO\""), qPrintable(b.refusal()));
        // The same fake server is reused; its log stays empty because both imports were refused
        // before any write.
        QCOMPARE(b.import(server), ImportDialogModel::Result::Open);
        QCOMPARE(broken.errors.size(), 1);
        QVERIFY2(broken.errors[0].startsWith("Error 957: Invalid setup. Import failed | Line 18"),
                 qPrintable(broken.errors[0]));
        QVERIFY(server.log.isEmpty());
    }

    // cancel() returns Cancelled and leaves the model no longer ready.
    void cancelClearsReady() {
        ScriptedPrompts prompts;
        ImportDialogModel m(write(file().bytes(), "S.SET"), prompts);
        QVERIFY(m.ready());
        QCOMPARE(m.cancel(), ImportDialogModel::Result::Cancelled);
        QVERIFY(!m.ready());
    }
};

// A GUI-less test main: the dialog's rules are checked without any widget.
QTEST_GUILESS_MAIN(TestImportDialog)
#include "tst_importdialog.moc"
