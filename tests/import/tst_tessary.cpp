// The Tessary (.TYR) reader through the import plan: the sample transmitter,
// the format's edge cases, the mended faults and the refusals with their
// byte offsets.

// Test tables are written with plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "FakeSetupServer.h"
#include "PlanTestHelpers.h"
#include "RefusalRows.h"
#include "TyrBuilder.h"
#include "import/ImportPlan.h"
#include "import/TTessarySetup.h"
#include "util/Clock.h"

#include <QTest>

#include <limits>

using namespace qv;
using namespace qv::test;

namespace {

// One path serves every source, so SetupFileName can be compared against it after planning.
const char* const kPath = "/data/tx.tyr";

// Plans the builder's bytes under kPath against the fake server, with default options unless the
// caller gives some.
PlanOutcome plan(FakeSetupServer& server, const TyrBuilder& t, ImportOptions o = {}) {
    return PlanBytes(server, QString::fromLatin1(kPath), t.bytes(), o);
}

// Timing of a scheme: offset, interval, roundoff.
QString timing(const TSensorDecodeSetup& d) {
    // Joins the three values into one string so the offsets rows compare a single value.
    return QStringLiteral("%1/%2/%3").arg(d.OffsetTime).arg(d.DeltaTime).arg(d.RoundoffTime);
}

} // namespace

class TestTessary : public QObject {
    Q_OBJECT

private slots:
    // Fixes the clock at one moment for the whole class, so any time read during planning is the
    // same on every run; cleanupTestCase clears it again.
    void initTestCase() {
        setClock(std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0))));
    }
    void cleanupTestCase() { setClock(nullptr); }

    // Plans the sample transmitter and checks the station, the two channels, the decode schemes
    // and the sensors. It then applies the plan and checks what the fake server holds.
    void sampleFile() {
        FakeSetupServer server;
        const PlanOutcome p = plan(server, TessarySample());
        QVERIFY2(p.ok(), qPrintable(p.message + " " + p.detail));
        const ImportPlan& pl = *p.plan;
        QCOMPARE(pl.stationName, QStringLiteral("TX1"));
        QCOMPARE(pl.confirmation, QStringLiteral("Are you sure you would like to create a new "
                                                 "station called TX1 based on the Tessary setup?"));
        QVERIFY(pl.goes);
        QVERIFY(pl.general.UseSatellite);
        const TStationSetup& st = pl.station;
        QCOMPARE(st.UnitId, QStringLiteral("TX1"));
        QCOMPARE(st.RadioPathList, QStringLiteral("TX1"));
        QCOMPARE(int(st.SiteType), 5); // TESSARY
        QVERIFY(st.Enabled);
        QCOMPARE(st.SetupFileName, QString::fromLatin1(kPath));
        QCOMPARE(st.SatelliteId, QStringLiteral("3A21C7E4"));
        QCOMPARE(st.SensorList, QStringLiteral("STAGE,RAIN,Battery"));
        QCOMPARE(pl.satelliteId, QStringLiteral("3A21C7E4"));
        QCOMPARE(pl.channels.size(), 2);
        // One channel is timed and one is random, each listed with its GOES kind.
        QCOMPARE(pl.channels[0].channel + "=" + pl.channels[0].kind, QStringLiteral("33=GOESTIMED"));
        QCOMPARE(pl.channels[1].channel + "=" + pl.channels[1].kind, QStringLiteral("133=GOESRANDOM"));

        // 300 baud binary: sensors of 4 and 2 values at 2 and 14, the battery at 20.
        QCOMPARE(layouts(pl),
                 (QStringList{
                     "GOESTIMED:STAGE 6BIT blk=B1 b=2,3 skip=0 pos=2 next=3 bitnext=0 n=4 dt=-3600 "
                     "off=600 size=3 more= on=true",
                     "GOESRANDOM:STAGE 6BIT blk=2 b=2,3 skip=0 pos=2 next=3 bitnext=0 n=2 dt=-300 "
                     "off=0 size=3 more= on=true",
                     "GOESTIMED:RAIN 6BIT blk=B1 b=2,3 skip=0 pos=14 next=3 bitnext=0 n=2 dt=-3600 "
                     "off=1396 size=3 more= on=true",
                     "GOESTIMED:Battery 6BIT blk=B1 b=2,3 skip=0 pos=20 next=3 bitnext=0 n=1 dt=-900 "
                     "off=0 size=1 more= on=true",
                     "GOESRANDOM:Battery 6BIT blk=2 b=2,3 skip=0 pos=8 next=3 bitnext=0 n=1 dt=-900 "
                     "off=0 size=1 more= on=true"}));
        // The timed and random schemes of the same sensor get different roundoffs, 60 and 300.
        QCOMPARE(schemeOf(pl, "GOESTIMED", "STAGE")->RoundoffTime, 60);
        QCOMPARE(schemeOf(pl, "GOESRANDOM", "STAGE")->RoundoffTime, 300);
        struct Row {
            const char* name;
            int digits;
            const char* equation;
        };
        // X/100 gives two right digits, while X/10 and the battery equation give one each.
        for (const Row& r : {Row{"STAGE", 2, "X/100"}, Row{"RAIN", 1, "X/10"},
                             Row{"Battery", 1, "X*0.234+10.6"}}) {
            const ImportSensor* s = sensorOf(pl, r.name);
            QVERIFY2(s, r.name);
            QCOMPARE(int(s->sensor.RightDigit), r.digits);
            QCOMPARE(s->sensor.Equation, QString::fromLatin1(r.equation));
            QCOMPARE(s->sensor.TagName, QString::fromLatin1(r.name));
        }

        // Applying must succeed with no failures. Afterwards the satellite ID maps to the station,
        // and RAIN's timed scheme keeps byte position 14.
        const ApplyReport r = ApplyImport(server, pl);
        QVERIFY2(r.ok, qPrintable(r.failures.join("\n")));
        QCOMPARE(server.value("SATID,3A21C7E4"), QStringLiteral("TX1"));
        QCOMPARE(server.scheme("GOESTIMED", "TX1", "RAIN").BytePos, 14);
    }

    // The sat and satid keys read the station's and the plan's satellite ID. eq:Name reads a
    // sensor's equation, and any other key, KIND:Name, reads a scheme's printed layout.
    void cases_data() {
        QTest::addColumn<int>("variant");
        QTest::addColumn<QStringList>("expect"); // key=value checks
        QTest::newRow("satellite ID 00 00 AB CD") << 1 << QStringList{"sat=0000ABCD", "satid=0000ABCD"};
        QTest::newRow("random only: block 1's satellite ID") << 2 << QStringList{"sat=3A21C7E4", "satid=3A21C7E4"};
        QTest::newRow("satellite ID 0: none registered") << 3 << QStringList{"sat=", "satid="};
        // At 4800 baud a sensor of three timed values becomes A, A-1 and A-2, each chained to the
        // next through more. The blk numbers run on across sensors, so B gets :3.
        QTest::newRow("4800 baud: chained ASCII values numbered across sensors")
            << 4 << QStringList{"GOESTIMED:A=ASCII blk=:0 b=0,0 skip=1 pos=1 next=3 bitnext=0 n=1 dt=-900 off=900 size=0 more=GOESTIMED:TX1:A-1 on=true",
                                "GOESTIMED:A-1=ASCII blk=:1 b=0,0 skip=1 pos=1 next=3 bitnext=0 n=1 dt=-900 off=900 size=0 more=GOESTIMED:TX1:A-2 on=true",
                                "GOESTIMED:A-2=ASCII blk=:2 b=0,0 skip=1 pos=1 next=3 bitnext=0 n=1 dt=-900 off=900 size=0 more= on=true",
                                "GOESTIMED:B=ASCII blk=:3 b=0,0 skip=1 pos=1 next=3 bitnext=0 n=1 dt=-900 off=900 size=0 more= on=true",
                                "eq:A=INT((X-1.500000)/2.000000)/100", "eq:B="};
        QTest::newRow("ASCII timed: battery keeps the guarded form")
            << 5 << QStringList{"eq:Battery=(ASCII=0)*(X*0.234+10.6)+ASCII*X", "eq:S=(ASCII=0)*(X/100)+ASCII*X",
                                "GOESTIMED:S=ASCII blk=:S b=0,0 skip=3 pos=1 next=0 bitnext=0 n=3 dt=-900 off=900 size=0 more= on=true",
                                "GOESTIMED:Battery=ASCII blk=:BATTLOAD b=0,0 skip=2 pos=1 next=3 bitnext=0 n=1 dt=-900 off=0 size=0 more= on=true"};
        QTest::newRow("ASCII timed without random: no equation") << 6 << QStringList{"eq:S="};
        // A name of exactly eight characters is kept whole as the sensor name.
        QTest::newRow("eight-character name taken whole") << 7 << QStringList{"eq:ABCDEFGH=X/100"};
    }
    // Every variant starts from timed channel 12, satellite ID 0x3A21C7E4 and one sensor S with
    // three timed values, and the switch changes only what that row needs.
    void cases() {
        QFETCH(int, variant);
        QFETCH(QStringList, expect);
        TyrBuilder t;
        t.timed.enabled = 1;
        t.timed.channel = 12;
        t.timed.satelliteId = 0x3A21C7E4;
        TyrSensor s{"S"};
        s.timedValues = 3;
        switch (variant) {
        case 1: t.timed.satelliteId = 0x0000ABCD; t.sensors = {s}; break;
        case 2: t.timed.enabled = 0; t.random.enabled = 1; t.random.channel = 140; t.sensors = {s}; break;
        case 3: t.timed.satelliteId = 0; t.sensors = {s}; break;
        case 4: {
            t.timed.baud = 4800;
            TyrSensor a{"A"};
            a.timedValues = 3;
            a.slope = 2.0f;
            a.offset = 1.5f;
            TyrSensor b{"B"};
            t.sensors = {a, b};
            break;
        }
        case 5: t.timed.format = 1; t.timed.battery = 1; t.random.enabled = 1; t.sensors = {s}; break;
        case 6: t.timed.format = 2; t.sensors = {s}; break;
        case 7: t.sensors = {TyrSensor{"ABCDEFGH"}}; break;
        }
        FakeSetupServer server;
        const PlanOutcome p = plan(server, t);
        QVERIFY2(p.ok(), qPrintable(p.message + " " + p.detail));
        const ImportPlan& pl = *p.plan;
        for (const QString& e : expect) {
            // The key ends at the first '=' and the wanted value is everything after it, so values
            // may themselves contain '='.
            const QString key = e.section('=', 0, 0), want = e.section('=', 1);
            QString got;
            if (key == "sat")
                got = pl.station.SatelliteId;
            else if (key == "satid")
                got = pl.satelliteId;
            else if (key.startsWith("eq:"))
                got = sensorOf(pl, key.mid(3)) ? sensorOf(pl, key.mid(3))->sensor.Equation : "(none)";
            else if (const TSensorDecodeSetup* d = schemeOf(pl, key.section(':', 0, 0), key.section(':', 1)))
                got = layout(*d);
            else
                got = "(no scheme)";
            QCOMPARE(got, want);
        }
    }

    // The offset of a sensor measured from T1: (T1 - A) as an unsigned
    // 32-bit value, modulo B; 60 or less becomes B.
    void offsets_data() {
        QTest::addColumn<quint32>("t1");
        QTest::addColumn<quint32>("a");
        QTest::addColumn<quint32>("b");
        QTest::addColumn<QString>("timing");
        // Worked: 0 - 300 as unsigned 32-bit is 4294966996, and that modulo 3600 is 1396. In the
        // other rows, 3600 mod 3600 is 0 and 960 mod 900 is 60, both at most 60, so each becomes
        // B.
        QTest::newRow("A 300, B 3600, T1 0") << 0u << 300u << 3600u << "1396/-3600/60";
        QTest::newRow("exactly on the interval") << 3600u << 0u << 3600u << "3600/-3600/3600";
        QTest::newRow("60 s becomes B") << 960u << 0u << 900u << "900/-900/900";
        QTest::newRow("61 s stays") << 961u << 0u << 900u << "61/-900/900";
    }
    void offsets() {
        QFETCH(quint32, t1);
        QFETCH(quint32, a);
        QFETCH(quint32, b);
        QFETCH(QString, timing);
        TyrBuilder t;
        t.timed.enabled = 1;
        t.timed.t1 = t1;
        TyrSensor s{"S"};
        s.a = a;
        s.b = b;
        t.sensors = {s};
        FakeSetupServer server;
        const PlanOutcome p = plan(server, t);
        QVERIFY2(p.ok(), qPrintable(p.detail));
        // The leading :: reaches the helper, because the fetched timing variable hides its name
        // here.
        QCOMPARE(::timing(*schemeOf(*p.plan, "GOESTIMED", "S")), timing);
    }

    // The rows come from TyrRefusals: each file, the byte offset its fault must name and a word
    // its reason must contain.
    void refusals_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("reason");
        for (const RefusalRow& r : TyrRefusals())
            QTest::newRow(r.name) << r.bytes << r.offset << r.reason;
    }
    void refusals() {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, offset);
        QFETCH(QString, reason);
        // Opening alone must refuse, with the general import message and the fault's offset.
        // Planning the unready source must also fail and send nothing to the server.
        const ImportSource src = OpenImportSource(QString::fromLatin1(kPath), bytes);
        QVERIFY(!src.ready);
        QCOMPARE(src.message, QStringLiteral("Error 957: Invalid setup. Import failed"));
        QCOMPARE(src.fault.offset, offset);
        QVERIFY2(src.fault.reason.contains(reason, Qt::CaseInsensitive), qPrintable(src.fault.reason));
        FakeSetupServer server;
        QVERIFY(!PlanImport(server, src, {}).ok());
        QVERIFY(server.log.isEmpty());
    }

    // Every truncation point refuses with the offset of the piece cut short.
    void truncated() {
        const QByteArray whole = TessarySample().bytes();
        // These are the start offsets of the sample file's pieces: 0, 4, 5, 38, then 102 onward in
        // steps of 128 up to 1638.
        const QList<qint64> pieces{0, 4, 5, 38, 102, 230, 358, 486, 614, 742, 870, 998, 1126, 1254, 1382, 1510, 1638};
        // For each length n, the expected fault offset is the last piece start not past n. For
        // example, n = 100 gives 38, and n = 102 gives 102.
        for (qsizetype n = 0; n < whole.size(); ++n) {
            const ImportSource src = OpenImportSource(QString::fromLatin1(kPath), whole.left(n));
            QVERIFY(!src.ready);
            qint64 piece = 0;
            for (qint64 p : pieces)
                if (p <= n)
                    piece = p;
            QCOMPARE(src.fault.offset, piece);
        }
        QVERIFY(OpenImportSource(QString::fromLatin1(kPath), whole).ready);
        // Bytes after the last piece do not stop the file from being ready.
        QVERIFY(OpenImportSource(QString::fromLatin1(kPath), whole + "extra").ready);
    }
};

QTEST_GUILESS_MAIN(TestTessary)
#include "tst_tessary.moc"
