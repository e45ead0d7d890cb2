// The import driver: file checks, the plan built from a setup file and the
// setup server, refusals that write nothing, and the order and outcome of
// applying a plan.

// Test tables are written with plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "FakeSetupServer.h"
#include "SetFileBuilder.h"
#include "import/ImportPlan.h"
#include "setup/IndexTables.h"
#include "setup/SetupStore.h"
#include "util/Clock.h"
#include "util/DateTime.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace qv;
using namespace qv::test;

namespace {

// A conventional station (transmit mode 0) with four sensors: STAGE with elevation 100, Battery
// with code 34, OFFS with flags 0 and RAIN with flags 0x03. newConventionalStation expects three
// planned sensors, STAGE, BATTERY and RAIN, and one skipped.
SetFileBuilder conventional() {
    SetFileBuilder b;
    b.row = 11;
    b.transmitMode = 0;
    b.phone1 = "5551234";
    SetSensor stage{1, "STAGE"};
    // The elevation becomes an offset in STAGE's equation: X+100.
    stage.elevation = 100;
    SetSensor battery{34, "Battery"};
    SetSensor off{2, "OFFS"};
    // With flags 0 this sensor is the one left out of the plan.
    off.flags = 0;
    SetSensor rain{3, "RAIN"};
    rain.flags = 0x03; // enabled, not logged
    b.sensors = {stage, battery, off, rain};
    return b;
}

// A GOES station in both transmit modes with two sensors and an alarm for each; goesStation
// expects two channels, two decode schemes for STAGE and one for RAIN.
SetFileBuilder goes() {
    SetFileBuilder b;
    b.row = 11;
    b.transmitMode = 3; // BOTH
    b.dataItemsRr = 2;
    b.sensors = {SetSensor{1, "STAGE"}, SetSensor{2, "RAIN"}};
    SetAlarm a1{1};
    a1.groups = 0x0021;
    SetAlarm a2{2};
    a2.groups = 0x0001;
    b.alarms = {a1, a2};
    return b;
}

// A fresh temporary folder and fake server for each test, so the server's write log starts empty.
class Fixture {
public:
    QTemporaryDir dir;
    FakeSetupServer server;

    // An empty path is returned when the file cannot be opened.
    QString write(const SetFileBuilder& b, const QString& name = QStringLiteral("SITE.SET")) {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(b.bytes());
        return path;
    }
    // Writes the image as SITE.SET, opens it and plans against the fake server; nothing is
    // applied.
    PlanOutcome plan(const SetFileBuilder& b, const ImportOptions& o = {}) {
        return PlanImport(server, OpenImportSource(write(b)), o);
    }
};

} // namespace

class TestImportPlan : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fileChoice_data();
    void fileChoice();
    void otherKindsRefused_data();
    void otherKindsRefused();
    void newConventionalStation();
    void equations_data();
    void equations();
    void goesStation();
    void existingStation();
    void stationListMembership_data();
    void stationListMembership();
    void staleSchemesRemoved_data();
    void staleSchemesRemoved();
    void refusalsWriteNothing_data();
    void refusalsWriteNothing();
    void zeroSatelliteId();
    void chosenPort_data();
    void chosenPort();
    void failingStepsAreReported();
    void broadcastBeforeEachWrite();
};

// A fixed clock makes NowSeconds() repeatable, so the planned LastPoll can be compared exactly.
void TestImportPlan::initTestCase() {
    setClock(std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0))));
}

// Undoes the fixed clock set by initTestCase.
void TestImportPlan::cleanupTestCase() { setClock(nullptr); }

// kind is the FileChoice kind as an int: 0 for no kind, then 1 to 4 for .SET, .KPX, .TYR and .ETT.
// A "%1" in message is replaced by the path before comparing.
void TestImportPlan::fileChoice_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("create");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    // No name gives an empty path and Error 920.
    QTest::newRow("empty") << "" << false << false << 0 << "Error 920: Please assign a Setup File name";
    // The file is not created, so the check reports that the path does not exist.
    QTest::newRow("missing") << "GONE.SET" << false << false << 0 << "%1 does not exist";
    // An existing file of another extension is refused with an empty message.
    QTest::newRow("other extension") << "notes.txt" << true << false << 0 << "";
    QTest::newRow(".SET any case") << "site.SeT" << true << true << 1 << "";
    QTest::newRow(".KPX") << "plant.kpx" << true << true << 2 << "";
    QTest::newRow(".TYR") << "t.TYR" << true << true << 3 << "";
    QTest::newRow(".ETT") << "plant.ett" << true << true << 4 << "";
}

// Every file created here is empty and the accepted rows still pass, so CheckImportFile decides by
// name and existence alone, with the extension matched in any case.
void TestImportPlan::fileChoice() {
    QFETCH(QString, name);
    QFETCH(bool, create);
    QFETCH(bool, ok);
    QFETCH(int, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = name.isEmpty() ? QString() : dir.filePath(name);
    if (create) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const FileChoice c = CheckImportFile(path);
    QCOMPARE(c.ok, ok);
    QCOMPARE(int(c.kind), kind);
    QCOMPARE(c.message, message.contains(QLatin1String("%1")) ? message.arg(path) : message);
    // The file dialog filter must offer all four extensions together.
    QVERIFY(ImportFileFilter().contains(QLatin1String("*.SET;*.KPX;*.TYR;*.ETT")));
}

// A 4700/4710 image written under a .kpx, .tyr or .ett name; the detail starts with the reader's
// position, a line for the text kinds and a byte offset for .TYR.
void TestImportPlan::otherKindsRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("detail");
    // A 4700/4710 image under another kind's name is read by that kind's
    // reader, which refuses it for what it is.
    QTest::newRow("Kepra") << "plant.kpx" << "Line 1: the file is not a text file";
    QTest::newRow("Tessary") << "t.tyr" << "Offset 0: not a Tessary setup file";
    QTest::newRow("4850") << "plant.ett" << "Line 1: the file is not a text file";
}

// Both OpenImportSource and PlanImport refuse with Error 957, and the server sees no write.
void TestImportPlan::otherKindsRefused() {
    QFETCH(QString, name);
    QFETCH(QString, detail);
    Fixture fx;
    const QString path = fx.write(conventional(), name);
    const ImportSource src = OpenImportSource(path);
    QVERIFY(!src.ready);
    QCOMPARE(src.message, QStringLiteral("Error 957: Invalid setup. Import failed"));
    QVERIFY2(src.detail.startsWith(detail), qPrintable(src.detail));
    const PlanOutcome p = PlanImport(fx.server, src, {});
    QVERIFY(!p.ok());
    QCOMPARE(p.message, QStringLiteral("Error 957: Invalid setup. Import failed"));
    QVERIFY(fx.server.log.isEmpty());
}

void TestImportPlan::newConventionalStation() {
    Fixture fx;
    const QString path = fx.write(conventional());
    const ImportSource src = OpenImportSource(path);
    QVERIFY2(src.ready, qPrintable(src.detail));
    // Transmit mode 0 is not a GOES station.
    QVERIFY(!src.goes);
    // A file named SITE.SET with unit ID ABC proposes ABC.
    QCOMPARE(src.proposedStation, QStringLiteral("ABC"));
    QCOMPARE(src.proposedUnitId, QStringLiteral("ABC"));

    const PlanOutcome p = PlanImport(fx.server, src, {});
    QVERIFY2(p.ok(), qPrintable(p.message + p.detail));
    const ImportPlan& plan = *p.plan;
    QVERIFY(fx.server.log.isEmpty()); // planning writes nothing
    QVERIFY(!plan.existingStation);
    QCOMPARE(plan.confirmation,
             QStringLiteral("Are you sure you would like to create a new station called ABC based "
                            "on the 4700/4710 setup?"));
    // The skip list names the sensor left out, not the file's sensor name.
    QCOMPARE(plan.skippedSensors, QStringList{"Analog2"});
    QCOMPARE(plan.sensors.size(), 3);

    const TStationSetup& st = plan.station;
    QCOMPARE(st.StationId, QStringLiteral("ABC"));
    QVERIFY(st.Enabled);
    QCOMPARE(st.SetupFileName, path);
    QCOMPARE(st.UnitId, QStringLiteral("ABC"));
    QCOMPARE(st.RadioPathList, QStringLiteral("ABC"));
    QCOMPARE(st.UserName, QStringLiteral("ABC"));
    QCOMPARE(st.Password, QStringLiteral("PW1"));
    // Two quoted numbers, the second empty because the builder leaves the second phone unset.
    QCOMPARE(st.PhoneNumberList, QStringLiteral("\"5551234\",\"\""));
    QCOMPARE(int(st.SiteType), 2); // 4710
    QCOMPARE(st.SensorList, QStringLiteral("STAGE,BATTERY,RAIN"));
    QCOMPARE(st.LastPoll, NowSeconds());
    QCOMPARE(st.SatelliteId, QStringLiteral("3A21C7E4")); // recorded, not registered
    // RAIN is planned and stored but not logged: its flags leave it out of the logging order.
    QCOMPARE(plan.loggedSensors, QStringLiteral("STAGE,BATTERY"));
    QCOMPARE(plan.general.Stations, QStringLiteral("ABC"));
    QVERIFY(!plan.general.UseSatellite);

    const ApplyReport r = ApplyImport(fx.server, plan);
    QVERIFY2(r.ok, qPrintable(r.failures.join(QLatin1Char('\n'))));
    // Conventional order: the sensors in file order, then the logging order, the station and the
    // general setup; the station is written after its sensors, and there are no channel or
    // satellite ID writes.
    QCOMPARE(fx.server.log,
             (QStringList{"sensor ABC.STAGE", "sensor ABC.BATTERY", "sensor ABC.RAIN",
                          "value LOGINFO:ABC,0=STAGE,BATTERY", "station ABC", "general"}));
    QCOMPARE(r.storedSensors, (QStringList{"STAGE", "BATTERY", "RAIN"}));
    QVERIFY(r.finalMessage.startsWith(QLatin1String("Import finished.")));
    // The count is of planned sensors, so the skipped one does not appear as a failure.
    QVERIFY2(r.finalMessage.contains(QLatin1String("3 of 3 sensors")), qPrintable(r.finalMessage));
    const TSensorSetup stage = fx.server.sensor("ABC", "STAGE");
    // Elevation 100 gives X+100.
    QCOMPARE(stage.Equation, QStringLiteral("X+100"));
    QCOMPARE(int(stage.RightDigit), 2);
    QVERIFY(stage.Enabled);
    // The new station is in the stored station list.
    QCOMPARE(fx.server.generalSetup().Stations, QStringLiteral("ABC"));
}

// Each row plans one sensor with the given transmit mode, data format and right digits. GOES
// binary divides by ten to the digits: 3 gives X/1000, 9 gives X/1000000000, 0 gives no equation.
// Random SHEF wraps the same scaling so it applies only when ASCII is 0; timed SHEF gets none.
// Battery takes its own equation whatever the digits, storing 1 right digit.
void TestImportPlan::equations_data() {
    QTest::addColumn<int>("transmitMode");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("equation");
    QTest::addColumn<int>("rightDigits");
    QTest::newRow("GOES timed SHEF: no scaling") << 1 << 1 << 1 << QByteArray("STAGE") << 2 << "" << 2;
    QTest::newRow("GOES random SHEF") << 2 << 1 << 1 << QByteArray("STAGE") << 2
                                      << "(ASCII=0)*(X/100)+ASCII*X" << 2;
    QTest::newRow("GOES both binary") << 3 << 0 << 1 << QByteArray("STAGE") << 3 << "X/1000" << 3;
    QTest::newRow("GOES no digits") << 3 << 0 << 1 << QByteArray("STAGE") << 0 << "" << 0;
    QTest::newRow("GOES nine digits") << 2 << 0 << 1 << QByteArray("STAGE") << 9 << "X/1000000000" << 9;
    QTest::newRow("conventional Battery") << 0 << 0 << 34 << QByteArray("Battery") << 2
                                          << "X*0.234+10.6" << 1;
    // Code 5 with a lower-case name still gets the battery equation, so the name is matched in any
    // case.
    QTest::newRow("conventional battery SHEF") << 0 << 1 << 5 << QByteArray("battery") << 3
                                               << "(ASCII=0)*(X*0.234+10.6)+ASCII*X" << 1;
}

// Only the plan is checked; nothing is applied.
void TestImportPlan::equations() {
    QFETCH(int, transmitMode);
    QFETCH(int, format);
    QFETCH(int, code);
    QFETCH(QByteArray, name);
    QFETCH(int, digits);
    QFETCH(QString, equation);
    QFETCH(int, rightDigits);
    SetFileBuilder b;
    b.transmitMode = quint8(transmitMode);
    b.formatSt = quint8(format);
    SetSensor s{quint8(code), name};
    s.rightDigits = quint16(digits);
    b.sensors = {s};
    Fixture fx;
    const PlanOutcome p = fx.plan(b);
    QVERIFY2(p.ok(), qPrintable(p.message + p.detail));
    QCOMPARE(p.plan->sensors.size(), 1);
    QCOMPARE(p.plan->sensors[0].sensor.Equation, equation);
    QCOMPARE(int(p.plan->sensors[0].sensor.RightDigit), rightDigits);
}

void TestImportPlan::goesStation() {
    Fixture fx;
    // A unit ID held by another station does not refuse a GOES plan, unlike the conventional row
    // of refusalsWriteNothing that ends in Error 938.
    fx.server.putValue("UNITS,ABC", "OTHER"); // unit IDs are not checked for GOES stations
    const PlanOutcome p = fx.plan(goes());
    QVERIFY2(p.ok(), qPrintable(p.message + p.detail));
    const ImportPlan& plan = *p.plan;
    QVERIFY(plan.goes);
    QCOMPARE(plan.satelliteId, QStringLiteral("3A21C7E4"));
    QCOMPARE(plan.station.SatelliteId, QStringLiteral("3A21C7E4"));
    QVERIFY(plan.general.UseSatellite);
    QCOMPARE(plan.channels.size(), 2);
    // STAGE: a timed and a random scheme; RAIN: a timed one.
    QCOMPARE(plan.sensors[0].schemes.size(), 2);
    QCOMPARE(plan.sensors[1].schemes.size(), 1);

    const ApplyReport r = ApplyImport(fx.server, plan);
    QVERIFY2(r.ok, qPrintable(r.failures.join(QLatin1Char('\n'))));
    // GOES order: both channel values first, then for each sensor its decode schemes before the
    // sensor itself, then the logging order, the station, the satellite ID registration and the
    // general setup.
    QCOMPARE(fx.server.log,
             (QStringList{"value Channel,12=GOESTIMED", "value Channel,150=GOESRANDOM",
                          "scheme GOESTIMED:ABC:STAGE", "scheme GOESRANDOM:ABC:STAGE",
                          "sensor ABC.STAGE", "scheme GOESTIMED:ABC:RAIN", "sensor ABC.RAIN",
                          "value LOGINFO:ABC,0=STAGE,RAIN", "station ABC", "value SATID,3A21C7E4=ABC",
                          "general"}));
    // The stored timed scheme is read back and its fields are compared with the values the plan
    // derived.
    const TSensorDecodeSetup timed = fx.server.scheme("GOESTIMED", "ABC", "STAGE");
    QVERIFY(timed.Enabled);
    QCOMPARE(timed.BytePos, 2);
    QCOMPARE(timed.Next, 6);
    QCOMPARE(int(timed.Amount), 4);
    QCOMPARE(timed.DeltaTime, -900);
    const TSensorDecodeSetup random = fx.server.scheme("GOESRANDOM", "ABC", "STAGE");
    QCOMPARE(random.BlockId, QStringLiteral("2"));
    QCOMPARE(int(random.Amount), 2);
    QVERIFY(fx.server.generalSetup().UseSatellite);
}

// The old record carries fields the .SET file does not hold; the stored Station:ABC,Sensors value
// lists OLD2, which the record's SensorList lacks.
void TestImportPlan::existingStation() {
    Fixture fx;
    TStationSetup old = DefaultStation("ABC");
    old.TemplateName = "STATION:T1";
    old.Latitude = 45.5f;
    old.SiteComment = "by the bridge";
    old.SensorList = "OLD1,STAGE";
    old.ComPortList = "COM1,COM2";
    fx.server.addStation(old);
    fx.server.addStation(DefaultStation("OTHER"));
    fx.server.putValue("Station:ABC,Sensors", "OLD1,STAGE,OLD2");

    const PlanOutcome p = fx.plan(conventional());
    QVERIFY2(p.ok(), qPrintable(p.message + p.detail));
    const ImportPlan& plan = *p.plan;
    QVERIFY(plan.existingStation);
    QVERIFY(plan.confirmation.contains(QLatin1String("modify an existing station called ABC")));
    // The delete list follows the stored Station:ABC,Sensors value, so OLD2 is deleted too, and
    // STAGE is deleted even though the file holds it again.
    QCOMPARE(plan.sensorsToDelete, (QStringList{"OLD1", "STAGE", "OLD2"}));

    const ApplyReport r = ApplyImport(fx.server, plan);
    QVERIFY(r.ok);
    // Every old sensor goes first, also those the file does not hold.
    QCOMPARE(fx.server.log.mid(0, 3), (QStringList{"delete ABC.OLD1", "delete ABC.STAGE", "delete ABC.OLD2"}));
    const TStationSetup now = fx.server.station("ABC");
    // Fields the file does not hold keep their old values; only the sensor list is replaced by the
    // file's.
    QCOMPARE(now.TemplateName, QStringLiteral("STATION:T1"));
    QCOMPARE(now.Latitude, 45.5f);
    QCOMPARE(now.SiteComment, QStringLiteral("by the bridge"));
    QCOMPARE(now.ComPortList, QStringLiteral("COM1,COM2")); // no port chosen: kept
    QCOMPARE(now.SensorList, QStringLiteral("STAGE,BATTERY,RAIN"));
    // ABC was already listed, so the station list keeps ABC once and keeps OTHER.
    QCOMPARE(fx.server.generalSetup().Stations, QStringLiteral("ABC,OTHER"));
}

void TestImportPlan::stationListMembership_data() {
    // The station list as stored, with no record of ABC unless asked for: the
    // plan finds ABC in it the way every list reader does (case folded, a
    // quoted item unquoted, blank items skipped, nothing after a line end),
    // and lists a new station once.
    QTest::addColumn<QString>("stations");
    // record adds a station record for ABC; existing is whether the plan takes ABC as an existing
    // station; after is the Stations value, both as planned and as stored after applying.
    QTest::addColumn<bool>("record");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("after");
    QTest::newRow("empty list") << "" << false << false << "ABC";
    QTest::newRow("listed, other case") << "OTHER,abc" << false << true << "OTHER,abc";
    QTest::newRow("listed first") << "ABC,OTHER" << false << true << "ABC,OTHER";
    QTest::newRow("quoted item") << "OTHER,\"ABC\",LAST" << false << true
                                 << "OTHER,\"ABC\",LAST";
    QTest::newRow("single quotes") << "'abc'" << false << true << "'abc'";
    QTest::newRow("after a quoted item") << "\"X\",OTHER,abc" << false << true
                                         << "\"X\",OTHER,abc";
    // A quoted item is one item even with a comma inside, so "ABC,D" is not ABC, and ABC is
    // appended.
    QTest::newRow("quoted, not the name") << "\"ABC,D\",X" << false << false
                                          << "\"ABC,D\",X,ABC";
    // A quote inside an item does not start a quoted item: A"BC stays one item and the next item,
    // ABC, matches.
    QTest::newRow("quote inside an item") << "A\"BC,ABC" << false << true << "A\"BC,ABC";
    QTest::newRow("blank items around") << ",,ABC," << false << true << ",,ABC,";
    // Only a whole-item match counts: ABCD, AB and XABC do not.
    QTest::newRow("longer and shorter names") << "ABCD,AB,XABC" << false << false
                                              << "ABCD,AB,XABC,ABC";
    // Blanks inside an item are kept, so "ABC " is not ABC.
    QTest::newRow("blank inside the item") << "ABC ,OTHER" << false << false
                                           << "ABC ,OTHER,ABC";
    // Reading stops at the line end, so the ABC after it is not seen, and the new name is appended
    // after the whole stored text, line end included.
    QTest::newRow("after a line end") << "OTHER\nABC" << false << false << "OTHER\nABC,ABC";
    // A record alone makes the station existing, and it is still added to the list once.
    QTest::newRow("record, not listed") << "OTHER" << true << true << "OTHER,ABC";
    QTest::newRow("record and listed") << "OTHER,ABC" << true << true << "OTHER,ABC";
}

// The general record is replaced with one holding the row's Stations value, then the plan is built
// and applied; the stored value must equal the planned one.
void TestImportPlan::stationListMembership() {
    QFETCH(QString, stations);
    QFETCH(bool, record);
    QFETCH(bool, existing);
    QFETCH(QString, after);
    Fixture fx;
    if (record)
        fx.server.addStation(DefaultStation("ABC"));
    TGeneralSetup g = fx.server.generalSetup();
    g.Stations = stations;
    fx.server.general = QVariant(ToArray(g));

    const PlanOutcome p = fx.plan(conventional());
    QVERIFY2(p.ok(), qPrintable(p.message + p.detail));
    QCOMPARE(p.plan->existingStation, existing);
    QCOMPARE(p.plan->general.Stations, after);
    const ApplyReport r = ApplyImport(fx.server, *p.plan);
    QVERIFY2(r.ok, qPrintable(r.failures.join(QLatin1Char('\n'))));
    QCOMPARE(fx.server.generalSetup().Stations, after);
}

// orphans are topic:key decode schemes stored for ABC after the first import; deleted is the
// plan's schemesToDelete in order; present and absent are checked in the store after the second
// import. The "random messages dropped" and "no longer GOES" rows expect an empty delete list
// while the schemes are still gone afterwards.
void TestImportPlan::staleSchemesRemoved_data() {
    QTest::addColumn<QStringList>("orphans"); // topic:key stored with no sensor before
    QTest::addColumn<SetFileBuilder>("second");
    QTest::addColumn<QStringList>("deleted"); // topic:key
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    // The first import: STAGE in the self-timed message and random group 2,
    // RAIN in the self-timed one.
    SetFileBuilder again = goes();
    SetFileBuilder noRandom = goes();
    // No random data items: STAGE loses its random scheme.
    noRandom.dataItemsRr = 0;
    SetFileBuilder conventionalNow = goes();
    // Transmit mode 0: no GOES schemes are planned at all.
    conventionalNow.transmitMode = 0;
    SetFileBuilder withLevel = goes();
    // LEVEL joins as a sensor, so the stray LEVEL schemes are listed for deletion, including
    // LEVEL-2 with no LEVEL-1 before it, while GoesRandom:RAIN-1 is gone yet not in the list.
    withLevel.sensors << SetSensor{4, "LEVEL"};
    QTest::newRow("same file again")
        << QStringList{} << again << QStringList{}
        << QStringList{"GoesTimed:STAGE", "GoesRandom:STAGE", "GoesTimed:RAIN"} << QStringList{};
    QTest::newRow("random messages dropped")
        << QStringList{} << noRandom << QStringList{}
        << QStringList{"GoesTimed:STAGE", "GoesTimed:RAIN"} << QStringList{"GoesRandom:STAGE"};
    QTest::newRow("no longer GOES")
        << QStringList{} << conventionalNow << QStringList{} << QStringList{}
        << QStringList{"GoesTimed:STAGE", "GoesRandom:STAGE", "GoesTimed:RAIN"};
    // A scheme numbered past a gap is found too.
    QTest::newRow("schemes of no sensor")
        << QStringList{"GoesTimed:LEVEL", "GoesTimed:LEVEL-2", "GoesRandom:LEVEL", "GoesRandom:RAIN-1"}
        << withLevel
        << QStringList{"GoesTimed:LEVEL", "GoesTimed:LEVEL-2", "GoesRandom:LEVEL"}
        << QStringList{"GoesTimed:STAGE", "GoesRandom:STAGE", "GoesTimed:RAIN"}
        << QStringList{"GoesTimed:LEVEL", "GoesTimed:LEVEL-2", "GoesRandom:LEVEL",
                       "GoesRandom:RAIN-1"};
}

// Uses a SetupStore in the temporary folder instead of the fake server, so the stored schemes can
// be read back. run plans and applies, returning the plan or nullopt when either step fails;
// exists counts a read that fails or returns a null value as absent.
void TestImportPlan::staleSchemesRemoved() {
    QFETCH(QStringList, orphans);
    QFETCH(SetFileBuilder, second);
    QFETCH(QStringList, deleted);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    Fixture fx;
    // The store is given the folder path with a trailing slash.
    SetupStore store(fx.dir.path() + QLatin1Char('/'));
    auto run = [&](const SetFileBuilder& b) -> std::optional<ImportPlan> {
        const PlanOutcome p = PlanImport(store, OpenImportSource(fx.write(b)), {});
        if (!p.ok())
            return std::nullopt;
        if (!ApplyImport(store, *p.plan).ok)
            return std::nullopt;
        return p.plan;
    };
    auto exists = [&](const QString& topicKey) {
        const QStringList parts = topicKey.split(':');
        const Result<QVariant> r = store.GetSensorDecodeSetup(parts[0], "ABC", parts[1]);
        return r.ok() && !r->isNull();
    };
    // The first import stores STAGE's and RAIN's schemes.
    QVERIFY(run(goes()));
    // The orphans are stored directly with default contents after the first import, so they exist
    // with no matching planned scheme before the second one.
    for (const QString& o : orphans) {
        const QStringList parts = o.split(':');
        const TSensorDecodeSetup d = DefaultSensorDecode(parts[0], "ABC", parts[1]);
        QVERIFY(store.PutSensorDecodeSetup(parts[0], "ABC", parts[1], QVariant(ToArray(d))).ok());
    }

    const std::optional<ImportPlan> plan = run(second);
    QVERIFY(plan);
    QStringList listed;
    // Each planned deletion is turned into topic:key and the whole list is compared in order.
    for (const SchemeRef& d : plan->schemesToDelete)
        listed << d.topic + ':' + d.key;
    QCOMPARE(listed, deleted);
    for (const QString& k : present)
        QVERIFY2(exists(k), qPrintable(k));
    for (const QString& k : absent)
        QVERIFY2(!exists(k), qPrintable(k));
}

void TestImportPlan::refusalsWriteNothing_data() {
    QTest::addColumn<SetFileBuilder>("file");
    QTest::addColumn<QString>("station");
    // An entry "!general" clears the general record; any other entry is a key=value put on the
    // server.
    QTest::addColumn<QString>("setup"); // "key=value;..." in the server
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");

    const QString e957 = "Error 957: Invalid setup. Import failed";
    const QString e942 = "Error 942: Unable to save changes. Invalid parameters.";
    // The satellite ID already registered to OTHER refuses the GOES file with Error 940 and no
    // detail.
    QTest::newRow("satellite ID of another station")
        << goes() << "" << "SATID,3A21C7E4=OTHER"
        << "Error 940: Satellite ID 3A21C7E4 already exists station OTHER.\r\n"
           "Please assign another Satellite ID for the station"
        << "";
    // A unit ID held by OTHER refuses the conventional file with Error 938.
    QTest::newRow("unit ID of another station")
        << conventional() << "" << "UNITS,ABC=OTHER"
        << "Error 938: Unit ID ABC already exists for station OTHER.\r\n"
           "Please assign another Unit ID for the station"
        << "";
    SetFileBuilder comma = conventional();
    comma.sensors[0].name = "A,B";
    QTest::newRow("sensor name with a comma") << comma << "" << "" << e957 << "cannot contain a comma";
    SetFileBuilder colon = conventional();
    colon.sensors[0].name = "A:B";
    QTest::newRow("sensor name with a colon") << colon << "" << "" << e957 << "cannot contain a colon";
    // The second sensor renamed STAGE duplicates the first.
    SetFileBuilder twice = conventional();
    twice.sensors[1].name = "STAGE";
    QTest::newRow("two sensors of one name") << twice << "" << "" << e957 << "Two sensors";
    // STAGE-1 has the form of a numbered scheme key of STAGE, like LEVEL-2 in staleSchemesRemoved,
    // and is refused.
    SetFileBuilder keys = conventional();
    keys.sensors[1].name = "STAGE-1";
    QTest::newRow("scheme names collide") << keys << "" << "" << e957 << "cannot be used";
    // No unit ID and no station option leave no name to propose: Error 942.
    SetFileBuilder noUnit = conventional();
    noUnit.unitId = "";
    QTest::newRow("no station name") << noUnit << "" << "" << e942 << "required";
    QTest::newRow("station name with a colon") << conventional() << "A:B" << "" << e942 << "colon";
    QTest::newRow("station name ERROR") << conventional() << "ERROR" << "" << e942 << "reserved";
    // The PLANT option gives a valid station name, so the refusal comes from the unit ID alone.
    SetFileBuilder badUnit = conventional();
    badUnit.unitId = "A,B";
    QTest::newRow("unit ID with a comma") << badUnit << "PLANT" << "" << e957 << "Unit ID";
    SetFileBuilder quote = conventional();
    quote.phone1 = "55\"1";
    QTest::newRow("phone number with a quote") << quote << "" << "" << e957 << "double quote";
    SetFileBuilder badPassword = conventional();
    badPassword.password = "P W";
    QTest::newRow("invalid items") << badPassword << "" << "" << e957 << "MAIN Setup\r\nPassword";
    // 600 self-timed data items make the message exceed its limit.
    SetFileBuilder tooMany = goes();
    tooMany.dataItemsSt = 600;
    QTest::newRow("self-timed message too long") << tooMany << "" << "" << e957 << "more than 1000";
    // The general setup cannot be read, so planning stops with Error 7.
    QTest::newRow("general setup unreadable") << conventional() << "" << "!general" << "Error 7: Unable to retrieve General Setup parameters" << "";
}

// Each put splits at the first '=': "SATID,3A21C7E4=OTHER" puts "OTHER" under the key
// "SATID,3A21C7E4". Then the plan must fail with the expected message, contain the expected
// detail, and leave the write log empty.
void TestImportPlan::refusalsWriteNothing() {
    QFETCH(SetFileBuilder, file);
    QFETCH(QString, station);
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    Fixture fx;
    for (const QString& kv : setup.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (kv == QLatin1String("!general"))
            fx.server.general = QVariant();
        else
            fx.server.putValue(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    }
    // ImportOptions takes the station name first and the COM port second.
    const PlanOutcome p = fx.plan(file, ImportOptions{station, QString()});
    QVERIFY(!p.ok());
    QCOMPARE(p.message, message);
    QVERIFY2(p.detail.contains(detail), qPrintable(p.detail));
    QVERIFY(fx.server.log.isEmpty());
}

void TestImportPlan::zeroSatelliteId() {
    Fixture fx;
    SetFileBuilder b = goes();
    // A zero satellite ID is planned as an empty one with a note, and is never registered.
    b.satelliteId = 0;
    const PlanOutcome p = fx.plan(b);
    QVERIFY2(p.ok(), qPrintable(p.message + p.detail));
    QCOMPARE(p.plan->satelliteId, QString());
    QCOMPARE(p.plan->station.SatelliteId, QString());
    QVERIFY(!p.plan->notes.isEmpty());
    // The outcome is not checked; only the absence of a SATID write is.
    ApplyImport(fx.server, *p.plan);
    for (const QString& line : fx.server.log)
        QVERIFY2(!line.startsWith(QLatin1String("value SATID")), qPrintable(line));
}

void TestImportPlan::chosenPort_data() {
    // portType is the stored COM1 record's type; mode is the file's serial port mode; ports, login
    // and autoProtocol are the station fields expected from the plan.
    QTest::addColumn<int>("portType");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("ports");
    QTest::addColumn<bool>("login");
    QTest::addColumn<bool>("autoProtocol");
    // For a direct port the file's mode sets the login and protocol flags; the row names give the
    // modes.
    QTest::newRow("direct, PROTOCOL") << 1 << 2 << "COM1" << false << true;
    QTest::newRow("direct, RADIO") << 1 << 4 << "COM1" << false << true;
    QTest::newRow("direct, USER") << 1 << 0 << "COM1" << false << false;
    QTest::newRow("direct, LOGGER") << 1 << 3 << "COM1" << true << false;
    // A port of type 2 is assigned but keeps the flags as planned without a port, whatever the
    // mode.
    QTest::newRow("radio port keeps the flags") << 2 << 3 << "COM1" << false << true;
    // A port record of type 0 is not assigned, so the list stays empty.
    QTest::newRow("port of no type is not assigned") << 0 << 3 << "" << false << true;
}

void TestImportPlan::chosenPort() {
    QFETCH(int, portType);
    QFETCH(int, mode);
    QFETCH(QString, ports);
    QFETCH(bool, login);
    QFETCH(bool, autoProtocol);
    Fixture fx;
    TComSetup port = DefaultComPort("COM1");
    port.PortType = quint8(portType);
    // The port record is stored under COM1 so the plan can read its type.
    fx.server.ports["COM1"] = QVariant(ToArray(port));
    SetFileBuilder b = conventional();
    b.serialPortMode = quint8(mode);
    const PlanOutcome p = fx.plan(b, ImportOptions{QString(), "COM1"});
    QVERIFY2(p.ok(), qPrintable(p.message + p.detail));
    QCOMPARE(p.plan->station.ComPortList, ports);
    QCOMPARE(p.plan->station.LoginReqd, login);
    QCOMPARE(p.plan->station.AutoProtocol, autoProtocol);

    // A port that does not exist is refused; a GOES station takes none.
    const PlanOutcome missing = fx.plan(b, ImportOptions{QString(), "COM9"});
    // Naming a port with no record refuses the plan with Error 942.
    QVERIFY(!missing.ok());
    QCOMPARE(missing.message, QStringLiteral("Error 942: Unable to save changes. Invalid parameters."));
    // A GOES station ignores the port option and still plans.
    const PlanOutcome g = fx.plan(goes(), ImportOptions{QString(), "COM1"});
    QVERIFY(g.ok());
    QCOMPARE(g.plan->station.ComPortList, QString());
}

void TestImportPlan::failingStepsAreReported() {
    Fixture fx;
    // Each entry matches the fake server's log text of the write that is to fail.
    fx.server.failing = {"sensor ABC.STAGE", "scheme GOESTIMED:ABC:RAIN"};
    const PlanOutcome p = fx.plan(goes());
    QVERIFY(p.ok());
    const ApplyReport r = ApplyImport(fx.server, *p.plan);
    // Both failures are reported in order with their error numbers; the import goes on, but STAGE
    // is not stored and RAIN's sensor write never happens once its scheme fails, so no sensor is
    // stored while the station and general setup still are.
    QVERIFY(!r.ok);
    QCOMPARE(r.failures.size(), 2);
    QVERIFY2(r.failures[0].startsWith(QLatin1String("Error 930: Unable to update Sensor Setup parameters - ABC.STAGE")),
             qPrintable(r.failures[0]));
    QVERIFY2(r.failures[1].startsWith(QLatin1String("Error 932: Unable to update Sensor Decode Setup parameters")),
             qPrintable(r.failures[1]));
    // A failing sensor is skipped, the rest goes on.
    QVERIFY(r.storedSensors.isEmpty());
    QVERIFY(fx.server.log.contains("station ABC"));
    QVERIFY(fx.server.log.contains("general"));
    QVERIFY(!fx.server.log.contains("sensor ABC.RAIN"));
    // The final message counts the failed steps.
    QVERIFY2(r.finalMessage.contains(QLatin1String("2 step(s) failed")), qPrintable(r.finalMessage));
}

// Records every broadcast into the server's log; refuses the station.
class RecordingBroadcast : public IStoreBroadcast {
public:
    // Holds a reference to the server's log so each broadcast lands between the writes; the log
    // must outlive this object.
    explicit RecordingBroadcast(QStringList& log) : m_log(log) {}
    bool refuseStation = false;
    Status BroadcastStation(const TStationSetup& s) override {
        m_log << "bcast station " + s.StationId;
        // An empty Status is success; refuseStation makes only the station broadcast fail.
        return refuseStation ? Status(Error{"primary database down"}) : Status();
    }
    Status BroadcastSensor(const TSensorSetup& s) override {
        m_log << "bcast sensor " + s.SensorName;
        return {};
    }
    Status BroadcastDeleteSensor(const QString& st, const QString& se) override {
        m_log << "bcast delete " + st + "." + se;
        return {};
    }
    Status BroadcastSensorDecode(const TSensorDecodeSetup& d, const QString& sensor) override {
        m_log << "bcast scheme " + d.Topic + ":" + d.Sensor + " of " + sensor;
        return {};
    }
    Status BroadcastLoggingOrder(const QString& st, const QString& id, const QString& sensors) override {
        m_log << "bcast logging " + st + "," + id + "=" + sensors;
        return {};
    }

private:
    // Shared with the fake server, not a copy.
    QStringList& m_log;
};

// An existing ABC with sensor OLD1 is replaced by the GOES file while the station broadcast is
// refused. Each write comes right after its own broadcast; the channel values, the satellite ID
// and the general setup have none.
void TestImportPlan::broadcastBeforeEachWrite() {
    Fixture fx;
    TStationSetup old = DefaultStation("ABC");
    old.SensorList = "OLD1";
    fx.server.addStation(old);
    const PlanOutcome p = fx.plan(goes());
    QVERIFY(p.ok());
    RecordingBroadcast bcast(fx.server.log);
    bcast.refuseStation = true;
    const ApplyReport r = ApplyImport(fx.server, *p.plan, bcast);
    // No "station ABC" write follows "bcast station ABC": the refused broadcast stops that write,
    // while the satellite ID and general setup are still written.
    QCOMPARE(fx.server.log,
             (QStringList{"bcast delete ABC.OLD1", "delete ABC.OLD1", "value Channel,12=GOESTIMED",
                          "value Channel,150=GOESRANDOM", "bcast scheme GOESTIMED:STAGE of STAGE",
                          "scheme GOESTIMED:ABC:STAGE", "bcast scheme GOESRANDOM:STAGE of STAGE",
                          "scheme GOESRANDOM:ABC:STAGE", "bcast sensor STAGE", "sensor ABC.STAGE",
                          "bcast scheme GOESTIMED:RAIN of RAIN", "scheme GOESTIMED:ABC:RAIN",
                          "bcast sensor RAIN", "sensor ABC.RAIN", "bcast logging ABC,0=STAGE,RAIN",
                          "value LOGINFO:ABC,0=STAGE,RAIN", "bcast station ABC",
                          "value SATID,3A21C7E4=ABC", "general"}));
    // A refused broadcast fails the station, which is not stored.
    QVERIFY(!r.ok);
    QCOMPARE(r.failures.size(), 1);
    QVERIFY2(r.failures[0].startsWith("Error 928: Unable to update Station Setup parameters (primary database down)"),
             qPrintable(r.failures[0]));
}

// A GUI-less test main for the plan and apply functions.
QTEST_GUILESS_MAIN(TestImportPlan)
#include "tst_importplan.moc"
