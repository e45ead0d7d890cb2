// The 4850 (.ETT) reader through the import plan: the sample file, the
// format's edge cases, the mended faults and the refusals with their lines.

// Test tables are written with plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "FakeSetupServer.h"
#include "PlanTestHelpers.h"
#include "RefusalRows.h"
#include "TextSetupSamples.h"
#include "import/ImportPlan.h"
#include "util/Clock.h"

#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

// The expected station name PLANT in sampleFile matches this file name, upper-cased.
const char* const kPath = "/data/plant.ett";

// Plans with this fixed path. The default ImportOptions give no station, unit ID or site type.
PlanOutcome plan(FakeSetupServer& server, const QByteArray& text, ImportOptions o = {}) {
    return PlanBytes(server, QString::fromLatin1(kPath), text, o);
}

} // namespace

class Test4850 : public QObject {
    Q_OBJECT

private slots:
    // A fixed clock keeps the planned output the same on every run. cleanupTestCase clears it
    // after the last test.
    void initTestCase() {
        setClock(std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0))));
    }
    void cleanupTestCase() { setClock(nullptr); }

    // Checks the plan made from the sample, then applies it to the fake server and checks what was
    // stored.
    void sampleFile() {
        FakeSetupServer server;
        const PlanOutcome p = plan(server, Setup4850Sample());
        QVERIFY2(p.ok(), qPrintable(p.message + " " + p.detail));
        const ImportPlan& pl = *p.plan;
        QCOMPARE(pl.confirmation, QStringLiteral("Are you sure you would like to create a new "
                                                 "station called PLANT based on the 4850 setup?"));
        QCOMPARE(int(pl.station.SiteType), 12); // 4850
        QCOMPARE(pl.station.SensorList, QStringLiteral("STAGE,RAIN,FLOW"));
        QCOMPARE(pl.station.SatelliteId, QStringLiteral("4B21C7E5"));
        QCOMPARE(pl.satelliteId, QStringLiteral("4B21C7E5"));
        // One registration per enabled message: channel 45 from SelfTimedMsgr and 151 from
        // RandomMsgr.
        QCOMPARE(pl.channels.size(), 2);
        QCOMPARE(pl.channels[0].channel + "=" + pl.channels[0].kind, QStringLiteral("45=GOESTIMED"));
        QCOMPARE(pl.channels[1].channel + "=" + pl.channels[1].kind, QStringLiteral("151=GOESRANDOM"));
        QCOMPARE(pl.notes.filter("Please verify").size(), 1);
        QVERIFY(sensorOf(pl, "STAGE")->logged);
        QCOMPARE(sensorOf(pl, "STAGE")->sensor.Equation, QStringLiteral("X/100"));
        QCOMPARE(sensorOf(pl, "RAIN")->sensor.Equation, QStringLiteral("X/100"));
        QCOMPARE(int(sensorOf(pl, "FLOW")->sensor.RightDigit), 1);
        QCOMPARE(sensorOf(pl, "FLOW")->sensor.Equation, QString()); // the timed message is on
        // Tag values carry over (RAIN's tag has no NUMVALS nor DATAINTERVAL);
        // the random next counts the random tags.
        QCOMPARE(layouts(pl),
                 (QStringList{
                     "GOESTIMED:STAGE 6BIT blk=B1 b=2,3 skip=0 pos=2 next=6 bitnext=0 n=4 dt=-900 "
                     "off=300 size=3 more= on=true",
                     "GOESTIMED:RAIN 6BIT blk=B1 b=2,3 skip=0 pos=5 next=6 bitnext=0 n=4 dt=-900 "
                     "off=300 size=3 more= on=true",
                     "GOESRANDOM:FLOW 6BIT blk=G1 b=2,2 skip=0 pos=2 next=3 bitnext=0 n=2 dt=-900 "
                     "off=0 size=3 more= on=true"}));
        // 3600 matches the self-timed INTERVAL of 01:00:00. The random scheme gets 900, the
        // 15-minute data interval.
        QCOMPARE(schemeOf(pl, "GOESTIMED", "STAGE")->RoundoffTime, 3600);
        QCOMPARE(schemeOf(pl, "GOESRANDOM", "FLOW")->RoundoffTime, 900);

        // Apply runs against the same server that planning read from.
        const ApplyReport r = ApplyImport(server, pl);
        QVERIFY2(r.ok, qPrintable(r.failures.join("\n")));
        // The satellite ID key now names the new station.
        QCOMPARE(server.value("SATID,4B21C7E5"), QStringLiteral("PLANT"));
        QCOMPARE(server.scheme("GOESRANDOM", "PLANT", "FLOW").BlockId, QStringLiteral("G1"));
        // Each record once, though the file stores FLOW twice.
        QCOMPARE(server.log.filter("sensor PLANT.FLOW").size(), 1);
    }

    // Columns: expected layout strings, then sensors as name:rightdigits:equation joined by ';',
    // then channels as channel=kind joined by ';'.
    void cases_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("schemes");
        QTest::addColumn<QString>("sensors");
        QTest::addColumn<QString>("channels");
        const QByteArray logged = "NAME=\"s\"\nLOG=\"DATA.LOG\"\n";
        // With no satellite section, the layout falls back to blk=:S, b=0,0 and skip=3. n=3 and
        // dt=-900 come from the tag's NUMVALS and 00:15:00.
        QTest::newRow("no satellite section: outputs without equations")
            << ett("", output(logged, timedTag("NUMVALS=\"3\"\nDATAINTERVAL=\"00:15:00\"\n")))
            << QStringList{"GOESTIMED:S 6BIT blk=:S b=0,0 skip=3 pos=1 next=3 bitnext=0 n=3 dt=-900 "
                           "off=0 size=3 more= on=true"}
            << "S:2:" << "";
        // A disabled self-timed message still registers its channel 45, but the sensor gets no
        // equation.
        QTest::newRow("self-timed disabled: channel registered, no timed equation")
            << ett("<SelfTimedMsgr\nENABLED=\"0\"\nCHANNEL=\"45\"\nFORMAT=\"Bin Int\"\n/>\n",
                   output(logged, timedTag("SEQUENCE=\"1\"\nDATAINTERVAL=\"00:15:00\"\n")))
            << QStringList{"GOESTIMED:S 6BIT blk=B1 b=2,3 skip=0 pos=2 next=3 bitnext=0 n=1 dt=-900 "
                           "off=0 size=3 more= on=true"}
            << "S:2:" << "45=GOESTIMED";
        QTest::newRow("random disabled: channel not registered")
            << ett("<RandomMsgr\nENABLED=\"0\"\nCHANNEL=\"151\"\n/>\n", output(logged)) << QStringList{}
            << "S:2:" << "";
        QTest::newRow("excluded tag in any case: no sensor, no scheme")
            << ett(kBinInt, output("NAME=\"x\"\n", timedTag("CONTENT=\"Exclude\"\nSEQUENCE=\"1\"\n")))
            << QStringList{} << "" << "45=GOESTIMED";
        // Three-byte values from position 2: 2, 2+3=5, 2+6=8. next is 3 tags × 3 = 9.
        QTest::newRow("Bin Int, three tags: positions 2, 5, 8 and next 9")
            << ett(kBinInt,
                   output("NAME=\"a\"\n", timedTag("SEQUENCE=\"1\"\nDATAINTERVAL=\"00:15:00\"\n")) +
                       output("NAME=\"b\"\n", timedTag("SEQUENCE=\"2\"\n")) +
                       output("NAME=\"c\"\n", timedTag("SEQUENCE=\"3\"\n")))
            << QStringList{"GOESTIMED:A 6BIT blk=B1 b=2,3 skip=0 pos=2 next=9 bitnext=0 n=3 dt=-900 "
                           "off=0 size=3 more= on=true",
                           "GOESTIMED:B 6BIT blk=B1 b=2,3 skip=0 pos=5 next=9 bitnext=0 n=3 dt=-900 "
                           "off=0 size=3 more= on=true",
                           "GOESTIMED:C 6BIT blk=B1 b=2,3 skip=0 pos=8 next=9 bitnext=0 n=3 dt=-900 "
                           "off=0 size=3 more= on=true"}
            << "A:2:X/100;B:2:X/100;C:2:X/100" << "45=GOESTIMED";
        // Placement follows SEQUENCE, not file order. Sequence 1 holds 2 values from position 2,
        // so sequence 2 starts at 2 + 2×3 = 8.
        QTest::newRow("Bin Non-Int: sequence 1 at 2, sequence 2 after its 2 values at 8")
            << ett(kBinNonInt,
                   output("NAME=\"a\"\n", timedTag("SEQUENCE=\"2\"\nNUMVALS=\"4\"\nDATAINTERVAL=\"00:15:00\"\n")) +
                       output("NAME=\"b\"\n", timedTag("SEQUENCE=\"1\"\nNUMVALS=\"2\"\n")))
            << QStringList{"GOESTIMED:A 6BIT blk=B1 b=2,3 skip=0 pos=8 next=3 bitnext=0 n=4 dt=-900 "
                           "off=0 size=3 more= on=true",
                           "GOESTIMED:B 6BIT blk=B1 b=2,3 skip=0 pos=2 next=3 bitnext=0 n=2 dt=-900 "
                           "off=0 size=3 more= on=true"}
            << "A:2:X/100;B:2:X/100" << "";
        // The tag times become seconds: DATAINTERVAL 00:10:00 gives dt=-600 and DATATIME 00:02:00
        // gives off=120. blk takes GROUPLABEL g7.
        QTest::newRow("random only: X/ by right digits, offset and interval of the tag")
            << ett("<RandomMsgr\nENABLED=\"1\"\nFORMAT=\"Bin Non-Int\"\nGROUPLABEL=\"g7\"\n/>\n",
                   output("NAME=\"r\"\nRIGHTDIGITS=\"3\"\n",
                          randomTag("SEQUENCE=\"1\"\nNUMVALS=\"5\"\nDATATIME=\"00:02:00\"\nDATAINTERVAL=\"00:10:00\"\n")))
            << QStringList{"GOESRANDOM:R 6BIT blk=g7 b=2,2 skip=0 pos=2 next=3 bitnext=0 n=5 dt=-600 "
                           "off=120 size=3 more= on=true"}
            << "R:2:X/100" << "";
        // Two random tags of 3 bytes give next=6. The kBinInt text enables the timed message, so
        // channel 45 is registered.
        QTest::newRow("random Bin Int: next counts the random tags")
            << ett(kBinInt + "<RandomMsgr\nENABLED=\"1\"\nFORMAT=\"Bin Int\"\n/>\n",
                   output("NAME=\"r\"\n", randomTag("SEQUENCE=\"1\"\n")) +
                       output("NAME=\"q\"\n", randomTag("SEQUENCE=\"2\"\n")))
            << QStringList{"GOESRANDOM:R 6BIT blk= b=2,2 skip=0 pos=2 next=6 bitnext=0 n=1 dt=-900 "
                           "off=0 size=3 more= on=true",
                           "GOESRANDOM:Q 6BIT blk= b=2,2 skip=0 pos=5 next=6 bitnext=0 n=1 dt=-900 "
                           "off=0 size=3 more= on=true"}
            << "R:2:;Q:2:" << "45=GOESTIMED";
        // The ASCII layout has size=0 and next=0. With random also on, the equation switches on
        // the ASCII term.
        QTest::newRow("SHEF with random on: guarded equation, ASCII layout")
            << ett("<SelfTimedMsgr\nENABLED=\"1\"\nFORMAT=\"SHEF\"\nTIME=\"00:20:00\"\n/>\n"
                   "<RandomMsgr\nENABLED=\"1\"\n/>\n",
                   output(logged + "RIGHTDIGITS=\"1\"\n", timedTag("NUMVALS=\"6\"\nDATAINTERVAL=\"00:15:00\"\n")))
            << QStringList{"GOESTIMED:S ASCII blk=:S b=0,0 skip=3 pos=1 next=0 bitnext=0 n=6 dt=-900 "
                           "off=300 size=0 more= on=true"}
            << "S:1:(ASCII=0)*(X/10)+ASCII*X" << "";
        // A # inside quotes stays in the name. Text after an unquoted # is dropped.
        QTest::newRow("quoted name keeps its #, comments cut from other values")
            << ett("", output("NAME = \"Tank#2\"  # upper tank\nLOG = \"DATA.LOG\" # logged\n"))
            << QStringList{} << "TANK#2:2:" << "";
        // The UTF-8 byte-order mark, CRLF line ends and blanks around = must all be accepted.
        QTest::newRow("CRLF, byte-order mark and blanks around =")
            << QByteArray("\xEF\xBB\xBF") + ett("", output(" NAME   =   \"s\"  \n  LOG=  \"DATA.LOG\"\n")).replace("\n", "\r\n")
            << QStringList{} << "S:2:" << "";
    }
    // Each row must plan cleanly, and its layouts, sensors and channels must match the strings
    // exactly.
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

    // A .ETT onto an existing station: the 2950 site type, the unit ID typed
    // in the dialog, the old sensors deleted first and not read.
    void existingStation() {
        // The station already exists with sensor S set to equation X*3. The plan must list S for
        // deletion and give the new S an empty equation.
        FakeSetupServer server;
        TStationSetup old = DefaultStation("PLANT");
        old.SensorList = "S";
        server.addStation(old);
        TSensorSetup s = DefaultSensor("PLANT", "S");
        s.Equation = "X*3";
        server.sensors["PLANT:S"] = QVariant(ToArray(s));
        // Options in order: two empty fields, then unit ID rtu9, which comes back upper-cased,
        // then site type 2950, which maps to 11.
        const PlanOutcome p = plan(server, ett("", output("NAME=\"s\"\nLOG=\"DATA.LOG\"\n")),
                                   ImportOptions{QString(), QString(), "rtu9", "2950"});
        QVERIFY2(p.ok(), qPrintable(p.message + " " + p.detail));
        QCOMPARE(int(p.plan->station.SiteType), 11); // 2950
        QCOMPARE(p.plan->station.UnitId, QStringLiteral("RTU9"));
        QCOMPARE(p.plan->sensorsToDelete, QStringList{"S"});
        QCOMPARE(sensorOf(*p.plan, "S")->sensor.Equation, QString());
    }

    // The rows come from the shared EttRefusals table, so the reader's refusal lines and reasons
    // are kept in one place.
    void refusals_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");
        for (const RefusalRow& r : EttRefusals())
            QTest::newRow(r.name) << r.bytes << r.line << r.reason;
    }
    // Opening must fail with error 957 at the expected line. Planning from the failed source must
    // also fail, and the empty server log shows nothing was written.
    void refusals() {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(QString, reason);
        FakeSetupServer server;
        const ImportSource src = OpenImportSource(QString::fromLatin1(kPath), text);
        QVERIFY(!src.ready);
        QCOMPARE(src.message, QStringLiteral("Error 957: Invalid setup. Import failed"));
        QCOMPARE(src.fault.line, line);
        QVERIFY2(src.fault.reason.contains(reason), qPrintable(src.fault.reason));
        QVERIFY(!PlanImport(server, src, {}).ok());
        QVERIFY(server.log.isEmpty());
    }
};

// Runs the tests with a non-GUI Qt application object.
QTEST_GUILESS_MAIN(Test4850)
#include "tst_4850.moc"
