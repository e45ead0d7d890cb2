// The Kepra (.KPX) reader through the import plan: the whole plan of a
// sample file, the edge cases of the format, the mended faults and the
// refusals with their lines.

// Test tables are written with plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "FakeSetupServer.h"
#include "PlanTestHelpers.h"
#include "RefusalRows.h"
#include "TextSetupSamples.h"
#include "import/ImportPlan.h"
#include "import/TKepraSetup.h"
#include "util/Clock.h"

#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

// Checks the Kepra reader by planning imports against a fake setup server and comparing the
// resulting plan's station, sensors, decode schemes and channel registrations with fixed
// expectations. Each slot builds its own FakeSetupServer, feeds bytes under the fixed path kPath,
// and reads the plan without writing anything; only sampleFile then applies the plan and checks
// the records written. A fixed clock is installed before every slot and removed after all of them,
// so any time the reader takes is the same on every run. The data-driven slots take their rows
// from cases_data and refusals_data.
const char* const kPath = "/data/plant.kpx";

// Every plan uses kPath as the file name, converted from Latin-1, which is why the station's
// SetupFileName is compared with it; the options default to empty.
PlanOutcome plan(FakeSetupServer& server, const QByteArray& text, ImportOptions o = {}) {
    return PlanBytes(server, QString::fromLatin1(kPath), text, o);
}

} // namespace

// Qt Test runs the private slots in declaration order, with initTestCase first and cleanupTestCase
// last.
class TestKepra : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Pins the clock so every plan in this run sees the same current time.
        setClock(std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0))));
    }
    // Removes the clock installed by initTestCase once every slot has run.
    void cleanupTestCase() { setClock(nullptr); }

    void sampleFile() {
        FakeSetupServer server;
        const PlanOutcome p = plan(server, KepraSample());
        // On failure this prints the outcome's message and detail, so a rejected sample shows why.
        QVERIFY2(p.ok(), qPrintable(p.message + " " + p.detail));
        const ImportPlan& pl = *p.plan;
        // Planning alone must leave the server log empty; writes only happen in ApplyImport below.
        QVERIFY(server.log.isEmpty());
        QCOMPARE(pl.stationName, QStringLiteral("PLANT"));
        QCOMPARE(pl.confirmation, QStringLiteral("Are you sure you would like to create a new "
                                                 "station called PLANT based on the Kepra setup?"));
        QCOMPARE(pl.station.UnitId, QStringLiteral("PLANT"));
        QCOMPARE(pl.station.RadioPathList, QStringLiteral("PLANT"));
        QCOMPARE(pl.station.SetupFileName, QString::fromLatin1(kPath));
        QCOMPARE(int(pl.station.SiteType), 4); // KEPRA
        QCOMPARE(pl.station.SatelliteId, QStringLiteral("3A21C7E4"));
        QCOMPARE(pl.station.SensorList, QStringLiteral("STAGE,RAIN,FLOW,AIRTEMP,WINDSPD"));
        QCOMPARE(pl.satelliteId, QStringLiteral("3A21C7E4"));
        QCOMPARE(pl.channels.size(), 2);
        // Each channel is compared as "channel=kind", the same form the cases slot joins.
        QCOMPARE(pl.channels[0].channel + "=" + pl.channels[0].kind, QStringLiteral("123=GOESTIMED"));
        QCOMPARE(pl.channels[1].channel + "=" + pl.channels[1].kind, QStringLiteral("150=GOESRANDOM"));
        QVERIFY(pl.notes.contains("Please verify sensor decoding parameters. "));
        QVERIFY(pl.notes.contains("Please verify sensor Log IDs with FxSensors. "));
        QVERIFY(pl.loggedSensors.isEmpty()); // a Kepra import writes no logging order
        QVERIFY(!pl.general.UseSatellite);
        QCOMPARE(pl.general.Stations, QStringLiteral("PLANT"));

        // Right digits carry over from module to module; COMSTAG uses them
        // only when asked, FXSENSOR not without USERIGHTDIGITS.
        struct Row {
            const char* name;
            int digits;
            const char* equation;
        };
        for (const Row& r : {Row{"STAGE", 3, "X/1000"}, Row{"RAIN", 3, "X/1000"},
                             Row{"FLOW", 2, ""}, Row{"AIRTEMP", 1, ""}, Row{"WINDSPD", 2, ""}}) {
            // QVERIFY2 returns from the slot when the sensor is missing, so the dereferences below
            // never see a null pointer.
            const ImportSensor* s = sensorOf(pl, r.name);
            QVERIFY2(s, r.name);
            QCOMPARE(int(s->sensor.RightDigit), r.digits);
            QCOMPARE(s->sensor.Equation, QString::fromLatin1(r.equation));
            QVERIFY(s->sensor.Enabled);
            QCOMPARE(s->sensor.StationId, QStringLiteral("PLANT"));
        }
        // The per-sensor logged flag is set for STAGE even though the plan's logging order list is
        // empty.
        QVERIFY(sensorOf(pl, "STAGE")->logged);

        // Timed schemes: BIN INT, positions by sequence, next 3 x 2 modules;
        // the offset reduced by the module interval. The random module sent
        // in groups 1 and 3 makes two chained schemes; only the first is
        // completed (next 3 x 1 random module).
        QCOMPARE(layouts(pl),
                 (QStringList{
                     "GOESTIMED:STAGE 6BIT blk=B1 b=2,3 skip=0 pos=2 next=6 bitnext=0 n=4 dt=-900 "
                     "off=600 size=3 more= on=true",
                     "GOESTIMED:RAIN 6BIT blk=B1 b=2,3 skip=0 pos=5 next=6 bitnext=0 n=4 dt=-900 "
                     "off=600 size=3 more= on=true",
                     "GOESRANDOM:FLOW 6BIT blk=1 b=0,0 skip=0 pos=2 next=3 bitnext=0 n=2 dt=-900 "
                     "off=0 size=3 more=GOESRANDOM:PLANT:FLOW-1 on=true",
                     "GOESRANDOM:FLOW-1 6BIT blk=3 b=0,0 skip=0 pos=2 next=3 bitnext=0 n=2 dt=-900 "
                     "off=0 size=3 more= on=true"}));
        // Whole record: everything else is the scheme defaults.
        TSensorDecodeSetup expected = DefaultSensorDecode("GOESTIMED", "PLANT", "STAGE");
        // The expected record starts from the scheme defaults and overrides only these fields; the
        // == below compares the whole record, so a stray change to any other field also fails.
        // BytePos 2 and RAIN's pos 5 in the layouts above are three bytes apart, one 3-byte value
        // slot per sequence step.
        expected.Enabled = true;
        expected.Amount = 4;
        expected.OffsetTime = 600;
        expected.DeltaTime = -900;
        expected.BytePos = 2;
        expected.Next = 6;
        expected.Bound1 = 2;
        expected.Bound2 = 3;
        expected.BlockId = "B1";
        QVERIFY(*schemeOf(pl, "GOESTIMED", "STAGE") == expected);

        // Applied once per record, with "SATID," and the station list.
        const ApplyReport r = ApplyImport(server, pl);
        QVERIFY2(r.ok, qPrintable(r.failures.join("\n")));
        // The satellite id is stored under a "SATID," key whose value is the station name, and
        // each channel under "Channel," with its kind.
        QCOMPARE(server.value("SATID,3A21C7E4"), QStringLiteral("PLANT"));
        QCOMPARE(server.value("Channel,123"), QStringLiteral("GOESTIMED"));
        QCOMPARE(server.sensor("PLANT", "RAIN").Equation, QStringLiteral("X/1000"));
        // The chained random scheme keeps the group number 3 as its block id.
        QCOMPARE(server.scheme("GOESRANDOM", "PLANT", "FLOW-1").BlockId, QStringLiteral("3"));
        QCOMPARE(server.station("PLANT").SensorList, pl.station.SensorList);
        // Exactly one log entry for the STAGE sensor shows the record is written once.
        QCOMPARE(server.log.filter("sensor PLANT.STAGE").size(), 1);
    }

    // Edge cases of the format and the faults it must not repeat.
    void cases_data() {
        // The schemes column is compared with layouts() in plan order; an empty list means the
        // plan has no schemes at all.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("schemes");
        QTest::addColumn<QString>("sensors"); // name:digits:equation;...
        // Channels are joined as "channel=kind" with ';', and an empty string means no channel is
        // registered.
        QTest::addColumn<QString>("channels");

        // A shared self-timed module with 3 values, sequence 1 and a 15-minute interval, which is
        // where dt=-900 in these rows comes from.
        const QByteArray stage = "<Module\nTYPE=\"SELFTIMED\"\nLABEL=\"STAGE\"\nNUMVALS=\"3\"\n"
                                 "SEQUENCE=\"1\"\nINTERVAL=\"00:15:00\"\n/>\n";
        // ENABLED="0" comes before CHANNEL, yet neither a scheme nor the channel is planned, and
        // STAGE keeps 2 digits and no equation.
        QTest::newRow("self-timed disabled first: no timed schemes, no channel")
            << kpx("<SelfTimed\nENABLED=\"0\"\nCHANNEL=\"12\"\n/>\n", stage) << QStringList{}
            << "STAGE:2:" << "";
        QTest::newRow("quoted values read without their quotes")
            << kpx(kTimedBin, stage)
            << QStringList{"GOESTIMED:STAGE 6BIT blk=B1 b=2,3 skip=0 pos=2 next=3 bitnext=0 n=4 "
                           "dt=-900 off=0 size=3 more= on=true"}
            << "STAGE:2:X/100" << "12=GOESTIMED";
        // n=5 is the self-timed block's NUMVALS, not the module's 3; without a CHANNEL no channel
        // is registered.
        QTest::newRow("no FORMAT, NUMVALS first: binary with the amount")
            << kpx("<SelfTimed\nNUMVALS=\"5\"\nENABLED=\"1\"\n/>\n", stage)
            << QStringList{"GOESTIMED:STAGE 6BIT blk=B1 b=2,3 skip=0 pos=2 next=3 bitnext=0 n=5 "
                           "dt=-900 off=0 size=3 more= on=true"}
            << "STAGE:2:X/100" << "";
        // SHEF gives an ASCII layout with skip 3 and pos 1. The offset is the 20-minute TIME less
        // the 15-minute interval: 1200 - 900 = 300 seconds. Here n=3 follows the module, not the
        // block's 9, and only the random channel is registered.
        QTest::newRow("SHEF self-timed with random on")
            << kpx("<SelfTimed\nENABLED=\"1\"\nFORMAT=\"SHEF\"\nNUMVALS=\"9\"\nTIME=\"00:20:00\"\n/>\n"
                   "<Random\nENABLED=\"1\"\nCHANNEL=\"150\"\n/>\n",
                   stage)
            << QStringList{"GOESTIMED:STAGE ASCII blk=:STAGE b=0,0 skip=3 pos=1 next=0 bitnext=0 "
                           "n=3 dt=-900 off=300 size=0 more= on=true"}
            << "STAGE:2:(ASCII=0)*(X/100)+ASCII*X" << "150=GOESRANDOM";
        // INSAT keeps the ASCII layout but always plans one value, and no equation is set.
        QTest::newRow("INSAT: one value")
            << kpx("<SelfTimed\nENABLED=\"1\"\nFORMAT=\"INSAT\"\n/>\n", stage)
            << QStringList{"GOESTIMED:STAGE ASCII blk=:STAGE b=0,0 skip=3 pos=1 next=0 bitnext=0 "
                           "n=1 dt=-900 off=0 size=0 more= on=true"}
            << "STAGE:2:" << "";
        // B has sequence 1 and sits at pos 2. A has sequence 2 and comes after B's 2 values of 3
        // bytes: 2 + 2*3 = 8. Schemes stay in module order, not sequence order.
        QTest::newRow("BIN NON-INT: positions by sequence and amount")
            << kpx("<SelfTimed\nENABLED=\"1\"\nFORMAT=\"BIN NON-INT\"\n/>\n",
                   "<Module\nTYPE=\"SELFTIMED\"\nLABEL=\"A\"\nNUMVALS=\"4\"\nSEQUENCE=\"2\"\nINTERVAL=\"00:15:00\"\n/>\n"
                   "<Module\nTYPE=\"SELFTIMED\"\nLABEL=\"B\"\nNUMVALS=\"2\"\nSEQUENCE=\"1\"\nINTERVAL=\"00:15:00\"\n/>\n")
            << QStringList{"GOESTIMED:A 6BIT blk=B1 b=2,3 skip=0 pos=8 next=3 bitnext=0 n=4 "
                           "dt=-900 off=0 size=3 more= on=true",
                           "GOESTIMED:B 6BIT blk=B1 b=2,3 skip=0 pos=2 next=3 bitnext=0 n=2 "
                           "dt=-900 off=0 size=3 more= on=true"}
            << "A:2:X/100;B:2:X/100" << "";
        // Groups 1 and 2 give F and its chained F-1 with block 2. The trailing 0 adds no scheme,
        // and F-1 has no further link. Sequence 2 puts both at pos 5.
        QTest::newRow("group map ending in 0 keeps its last scheme")
            << kpx("<Random\nENABLED=\"1\"\n/>\n",
                   "<Module\nTYPE=\"RANDOM\"\nLABEL=\"F\"\nGROUPMAP=\"1,1,0\"\nSEQUENCE=\"2\"\n/>\n")
            << QStringList{"GOESRANDOM:F 6BIT blk=1 b=0,0 skip=0 pos=5 next=3 bitnext=0 n=1 "
                           "dt=-900 off=0 size=3 more=GOESRANDOM:PLANT:F-1 on=true",
                           "GOESRANDOM:F-1 6BIT blk=2 b=0,0 skip=0 pos=5 next=3 bitnext=0 n=1 "
                           "dt=-900 off=0 size=3 more= on=true"}
            << "F:2:" << "";
        // next=6 is 3 bytes times the two random modules.
        QTest::newRow("random BIN INT next counts the random modules, not the timed ones")
            << kpx("<Random\nENABLED=\"1\"\n/>\n",
                   "<Module\nTYPE=\"RANDOM\"\nLABEL=\"F\"\nGROUPMAP=\"1\"\nSEQUENCE=\"1\"\n/>\n"
                   "<Module\nTYPE=\"RANDOM\"\nLABEL=\"G\"\nGROUPMAP=\"1\"\nSEQUENCE=\"2\"\n/>\n")
            << QStringList{"GOESRANDOM:F 6BIT blk=1 b=0,0 skip=0 pos=2 next=6 bitnext=0 n=1 "
                           "dt=-900 off=0 size=3 more= on=true",
                           "GOESRANDOM:G 6BIT blk=1 b=0,0 skip=0 pos=5 next=6 bitnext=0 n=1 "
                           "dt=-900 off=0 size=3 more= on=true"}
            << "F:2:;G:2:" << "";
        // A 30-minute interval gives dt=-1800 and the 5-minute offset gives off=300; this layout
        // has bounds 2,2 and an empty block id.
        QTest::newRow("random group without timed: offset and interval of the module")
            << kpx("<Random\nENABLED=\"1\"\nFORMAT=\"1\"\n/>\n",
                   "<Module\nTYPE=\"RNDGROUP\"\nLABEL=\"R\"\nOFFSET=\"00:05:00\"\nINTERVAL=\"00:30:00\"\n/>\n")
            << QStringList{"GOESRANDOM:R 6BIT blk= b=2,2 skip=0 pos=1 next=3 bitnext=0 n=1 "
                           "dt=-1800 off=300 size=3 more= on=true"}
            << "R:2:X/100" << "";
        // The DATA.LOG module yields no sensor. C ignores its RIGHTDIGITS of 4 and keeps 2, but
        // those 4 digits carry over to the later SSP.LOG module M.
        QTest::newRow("LOG without SSP.LOG, COMSTAG without USERIGHTDIGITS: no schemes")
            << kpx(kTimedBin,
                   "<Module\nTYPE=\"LOG\"\nSENSORNAME=\"L\"\nLOGFILE=\"DATA.LOG\"\n/>\n"
                   "<Module\nTYPE=\"COMSTAG\"\nTAGNAME=\"C\"\nRIGHTDIGITS=\"4\"\n/>\n"
                   "<Module\nTYPE=\"LOG\"\nSENSORNAME=\"M\"\nLOGFILE=\"SSP.LOG\"\n/>\n")
            << QStringList{} << "C:2:;M:4:" << "12=GOESTIMED";
        // The byte-order mark is prepended. Every \n becomes \r\n, then the lines already ending
        // in CRLF, now \r\r\n, collapse back to \r\n.
        QTest::newRow("CRLF, byte-order mark, blanks around = and a comment")
            << QByteArray("\xEF\xBB\xBF") +
                   kpx(kTimedBin, "  <Module  \r\n TYPE  =  \"SELFTIMED\"  # kind\r\n LABEL= \"STAGE\"\r\n"
                                  "SEQUENCE =\"1\"\r\nINTERVAL=\"00:15:00\"\r\n  />\r\n")
                       .replace("\n", "\r\n")
                       .replace("\r\r\n", "\r\n")
            << QStringList{"GOESTIMED:STAGE 6BIT blk=B1 b=2,3 skip=0 pos=2 next=3 bitnext=0 n=4 "
                           "dt=-900 off=0 size=3 more= on=true"}
            << "STAGE:2:X/100" << "12=GOESTIMED";
        // Bare CR line ends must read the same as LF.
        QTest::newRow("CR line ends")
            << kpx(kTimedBin, stage).replace('\n', '\r')
            << QStringList{"GOESTIMED:STAGE 6BIT blk=B1 b=2,3 skip=0 pos=2 next=3 bitnext=0 n=4 "
                           "dt=-900 off=0 size=3 more= on=true"}
            << "STAGE:2:X/100" << "12=GOESTIMED";
    }
    void cases() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, schemes);
        QFETCH(QString, sensors);
        QFETCH(QString, channels);
        FakeSetupServer server;
        const PlanOutcome p = plan(server, text);
        QVERIFY2(p.ok(), qPrintable(p.message + " " + p.detail));
        QCOMPARE(layouts(*p.plan), schemes);
        QStringList got;
        // Sensors are listed in plan order as name:digits:equation, matching the sensors column.
        for (const ImportSensor& s : p.plan->sensors)
            got << QStringLiteral("%1:%2:%3")
                       .arg(s.sensor.SensorName)
                       .arg(s.sensor.RightDigit)
                       .arg(s.sensor.Equation);
        QCOMPARE(got.join(';'), sensors);
        QStringList ch;
        for (const ChannelRegistration& c : p.plan->channels)
            ch << c.channel + "=" + c.kind;
        QCOMPARE(ch.join(';'), channels);
    }

    // An existing station: its old sensors are read as gone, so a module
    // that does not set right digits gets the defaults, not the old record's.
    void existingStationReadsWithoutOldSensors() {
        FakeSetupServer server;
        TStationSetup old = DefaultStation("PLANT");
        old.SensorList = "C,OLD";
        old.StationText = "kept";
        server.addStation(old);
        // C gets its own digits and equation on the server; the plan must ignore them and fall
        // back to 2 digits and no equation.
        TSensorSetup c = DefaultSensor("PLANT", "C");
        c.RightDigit = 5;
        c.Equation = "X*9";
        server.sensors["PLANT:C"] = QVariant(ToArray(c));
        TSensorSetup other = DefaultSensor("PLANT", "N");
        other.Units = "ft";
        server.sensors["PLANT:N"] = QVariant(ToArray(other)); // not listed: still read
        // The empty first kpx argument leaves out the transmit blocks. The options give a unit id,
        // upper-cased into UnitId, and a site kind "6630" that sets SiteType 3 and the
        // confirmation wording.
        const PlanOutcome p =
            plan(server, kpx(QByteArray(), "<Module\nTYPE=\"COMSTAG\"\nTAGNAME=\"C\"\n/>\n"
                                           "<Module\nTYPE=\"COMSTAG\"\nTAGNAME=\"N\"\n/>\n"),
                 ImportOptions{QString(), QString(), "u1", "6630"});
        QVERIFY2(p.ok(), qPrintable(p.message + " " + p.detail));
        const ImportPlan& pl = *p.plan;
        QVERIFY(pl.existingStation);
        // The old station's whole SensorList, in order, is marked for deletion, including C, which
        // is imported again.
        QCOMPARE(pl.sensorsToDelete, (QStringList{"C", "OLD"}));
        QCOMPARE(int(sensorOf(pl, "C")->sensor.RightDigit), 2);
        QCOMPARE(sensorOf(pl, "C")->sensor.Equation, QString());
        // N is not in the old list, yet its stored record is still the base, so Units "ft"
        // survives.
        QCOMPARE(sensorOf(pl, "N")->sensor.Units, QStringLiteral("ft"));
        // Station fields the file does not set are taken from the existing station.
        QCOMPARE(pl.station.StationText, QStringLiteral("kept"));
        QCOMPARE(pl.station.UnitId, QStringLiteral("U1"));
        QCOMPARE(int(pl.station.SiteType), 3); // 6630
        QVERIFY(pl.confirmation.endsWith("based on the 6630 setup?"));
    }

    // Refused files name the line; nothing is planned or written.
    void refusals_data() {
        // Each row gives the bytes, the expected line number of the fault and a substring of its
        // reason.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");
        for (const RefusalRow& r : KepraRefusals())
            QTest::newRow(r.name) << r.bytes << r.line << r.reason;
    }
    void refusals() {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(QString, reason);
        FakeSetupServer server;
        // The source is opened directly, so the refusal is checked before any planning.
        const ImportSource src = OpenImportSource(QString::fromLatin1(kPath), text);
        QVERIFY(!src.ready);
        QCOMPARE(src.message, QStringLiteral("Error 957: Invalid setup. Import failed"));
        QCOMPARE(src.fault.line, line);
        QVERIFY2(src.fault.reason.contains(reason), qPrintable(src.fault.reason));
        // Planning a refused source must also fail, carry the same line and write nothing.
        const PlanOutcome p = PlanImport(server, src, {});
        QVERIFY(!p.ok());
        QCOMPARE(p.fault.line, line);
        QVERIFY(server.log.isEmpty());
    }
};

// Runs the tests without a GUI application; the .moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_GUILESS_MAIN(TestKepra)
#include "tst_kepra.moc"
