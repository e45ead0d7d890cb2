// The GOES decoding line builder, the conversion of lines into decoding
// schemes, and the channel and demodulator routines.

// Test tables are written with plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "FakeSetupServer.h"
#include "SetFileBuilder.h"
#include "import/GoesSchemes.h"
#include "import/T4700Setup.h"

#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

struct Sensor {
    quint8 code;
    const char* name;
    quint32 interval; // tenths
    quint16 groups;
};

// A V4x GOES file: self-timed every hour at 00:00, data every 15 minutes.
SetFileBuilder goesFile(const QList<Sensor>& sensors) {
    SetFileBuilder b;
    b.row = 11;
    b.transmitMode = 3; // BOTH
    for (const Sensor& s : sensors) {
        SetSensor ss{s.code, s.name};
        ss.interval = s.interval;
        b.sensors << ss;
        SetAlarm a{s.code};
        a.groups = s.groups;
        b.alarms << a;
    }
    return b;
}

QMap<QString, QString> lines(const T4700Setup& r) {
    QMap<QString, QString> out;
    for (const auto& it : r.items())
        if (it.name.startsWith(QLatin1String("GOESIMPORT:")))
            out.insert(it.name, it.value);
    return out;
}

using Lines = QMap<QString, QString>;

} // namespace


class TestGoesSchemes : public QObject {
    Q_OBJECT

private slots:
    void build_data();
    void build();
    void selfTimedTableLimit();
    void firstSensorKeepsItsRandomLines();
    void schemeFromLine_data();
    void schemeFromLine();
    void recordsMatchScannedLines_data();
    void recordsMatchScannedLines();
    void replacedLineIsScanned();
    void channelKinds_data();
    void channelKinds();
    void demods();
};

void TestGoesSchemes::build_data() {
    QTest::addColumn<SetFileBuilder>("file");
    QTest::addColumn<Lines>("expected");

    // One sensor logged every data interval, four data sets per message.
    SetFileBuilder one = goesFile({{1, "STAGE", 9000, 0x0001}});
    QTest::newRow("one timed sensor")
        << one
        << Lines{{"GOESIMPORT:ANALOG1-1", "GOESTIMED,6BIT,B1,1,2,,2,3,4,-00:15:00,00:00:00,,STAGE,00:15:00,"},
                 {"GOESIMPORT:BATTERY-1", "GOESTIMED,6BIT,B1,1,2,,14,0,1,00:00:00,00:00:00,,BATTERY,00:00:00,1"}};

    SetFileBuilder two = goesFile({{1, "STAGE", 9000, 0x0001}, {2, "RAIN", 9000, 0x0001}});
    QTest::newRow("two timed sensors alternate")
        << two
        << Lines{{"GOESIMPORT:ANALOG1-1", "GOESTIMED,6BIT,B1,1,2,,2,6,4,-00:15:00,00:00:00,,STAGE,00:15:00,"},
                 {"GOESIMPORT:ANALOG2-1", "GOESTIMED,6BIT,B1,1,2,,5,6,4,-00:15:00,00:00:00,,RAIN,00:15:00,"},
                 {"GOESIMPORT:BATTERY-1", "GOESTIMED,6BIT,B1,1,2,,26,0,1,00:00:00,00:00:00,,BATTERY,00:00:00,1"}};

    // Logged every 30 minutes: in every other data set of the message.
    SetFileBuilder slow = goesFile({{1, "STAGE", 18000, 0x0001}});
    QTest::newRow("sensor in every other data set")
        << slow
        << Lines{{"GOESIMPORT:ANALOG1-1", "GOESTIMED,6BIT,B1,1,2,,2,3,2,-00:30:00,00:00:00,,STAGE,00:15:00,"},
                 {"GOESIMPORT:BATTERY-1", "GOESTIMED,6BIT,B1,1,2,,8,0,1,00:00:00,00:00:00,,BATTERY,00:00:00,1"}};

    // A measurement interval of 0 makes every data set due.
    SetFileBuilder noMeasure = slow;
    noMeasure.measurementInterval = 0;
    QTest::newRow("measurement interval 0")
        << noMeasure
        << Lines{{"GOESIMPORT:ANALOG1-1", "GOESTIMED,6BIT,B1,1,2,,2,3,4,-00:30:00,00:00:00,,STAGE,00:15:00,"},
                 {"GOESIMPORT:BATTERY-1", "GOESTIMED,6BIT,B1,1,2,,14,0,1,00:00:00,00:00:00,,BATTERY,00:00:00,1"}};

    // Two runs of one sensor: its second value sits two entries after the
    // first, the third only one entry after the second.
    SetFileBuilder runs = goesFile({{1, "STAGE", 9000, 0x0001}, {2, "RAIN", 18000, 0x0001}});
    runs.dataItemsSt = 3;
    QTest::newRow("runs split where the distance changes")
        << runs
        << Lines{{"GOESIMPORT:ANALOG1-1", "GOESTIMED,6BIT,B1,1,2,,2,6,2,-00:15:00,00:00:00,STAGE-1,STAGE,00:15:00,"},
                 {"GOESIMPORT:ANALOG1-2", "GOESTIMED,6BIT,B1,1,2,,11,0,1,-00:15:00,00:30:00,,STAGE-1,00:15:00,"},
                 {"GOESIMPORT:ANALOG2-1", "GOESTIMED,6BIT,B1,1,2,,5,9,2,-00:30:00,00:00:00,,RAIN,00:15:00,"},
                 {"GOESIMPORT:BATTERY-1", "GOESTIMED,6BIT,B1,1,2,,17,0,1,00:00:00,00:00:00,,BATTERY,00:00:00,1"}};

    SetFileBuilder shef = goesFile({{1, "STAGE", 9000, 0x0001}});
    shef.formatSt = 1;
    QTest::newRow("SHEF")
        << shef
        << Lines{{"GOESIMPORT:ANALOG1-1", "GOESTIMED,ASCII,:STAGE,,,3,1,0,4,-00:15:00,00:00:00,,STAGE,00:15:00,0"},
                 {"GOESIMPORT:BATTERY-1", "GOESTIMED,ASCII,:BATTERY,,,2,1,0,1,00:00:00,00:00:00,,BATTERY,00:00:00,0"}};

    // SHEFIX has no binary layout: only the battery line, first in the message.
    SetFileBuilder shefix = one;
    shefix.formatSt = 2;
    QTest::newRow("SHEFIX")
        << shefix
        << Lines{{"GOESIMPORT:BATTERY-1", "GOESTIMED,6BIT,B1,1,2,,2,0,1,00:00:00,00:00:00,,BATTERY,00:00:00,1"}};

    // No self-timed data interval: no self-timed lines at all.
    SetFileBuilder noInterval = one;
    noInterval.dataIntervalSt = 0;
    QTest::newRow("self-timed data interval 0") << noInterval << Lines{};

    // A sensor in groups 1 and 2 that is not the first of group 1.
    SetFileBuilder both = goesFile({{1, "STAGE", 9000, 0x0001}, {2, "RAIN", 9000, 0x0021}});
    both.dataItemsSt = 1;
    both.dataItemsRr = 3;
    QTest::newRow("timed and random")
        << both
        << Lines{{"GOESIMPORT:ANALOG1-1", "GOESTIMED,6BIT,B1,1,2,,2,0,1,-00:15:00,00:00:00,,STAGE,00:15:00,"},
                 {"GOESIMPORT:BATTERY-1", "GOESTIMED,6BIT,B1,1,2,,8,0,1,00:00:00,00:00:00,,BATTERY,00:00:00,1"},
                 {"GOESIMPORT:ANALOG2-1", "GOESTIMED,6BIT,B1,1,2,,5,0,1,-00:15:00,00:00:00,,RAIN,00:15:00,"},
                 {"GOESIMPORT:ANALOG2-2", "GOESRANDOM,6BIT,2,1,1,,2,3,3,-00:15:00,,,RAIN,00:15:00,"},
                 {"GOESIMPORT:BATTERY-2", "GOESRANDOM,6BIT,2,1,1,,5,0,1,00:00:00,,,BATTERY,00:00:00,1"}};

    // More than one measurement per log: the separately measured value first.
    SetFileBuilder mpl = goesFile({{1, "STAGE", 9000, 0x0003}});
    mpl.measurementsPerLog = 2;
    mpl.dataItemsRr = 3;
    QTest::newRow("random, measurements per log 2")
        << mpl
        << Lines{{"GOESIMPORT:ANALOG1-1", "GOESRANDOM,6BIT,3,1,1,,2,3,1,-00:15:00,,STAGE-1,STAGE,00:00:00,"},
                 {"GOESIMPORT:ANALOG1-2", "GOESRANDOM,6BIT,3,1,1,,5,3,2,-00:15:00,,,STAGE-1,00:15:00,"},
                 {"GOESIMPORT:BATTERY-1", "GOESRANDOM,6BIT,3,1,1,,5,0,1,00:00:00,,,BATTERY,00:00:00,1"}};

    // Two random groups: lines chain from the first group into the second,
    // and the first group's battery line links on.
    SetFileBuilder groups = goesFile({{1, "STAGE", 9000, 0x0032}, {2, "RAIN", 9000, 0x0002}});
    groups.dataItemsRr = 1;
    QTest::newRow("two random groups")
        << groups
        << Lines{{"GOESIMPORT:ANALOG1-1", "GOESRANDOM,6BIT,2,1,1,,2,6,1,-00:15:00,,STAGE-1,STAGE,00:15:00,"},
                 {"GOESIMPORT:BATTERY-1", "GOESRANDOM,6BIT,2,1,1,,8,0,1,00:00:00,,BATTERY-2,BATTERY,00:00:00,1"},
                 {"GOESIMPORT:ANALOG1-2", "GOESRANDOM,6BIT,3,1,1,,2,3,1,-00:15:00,,,STAGE-2,00:15:00,"},
                 {"GOESIMPORT:BATTERY-2", "GOESRANDOM,6BIT,3,1,1,,5,0,1,00:00:00,,,BATTERY,00:00:00,1"},
                 {"GOESIMPORT:ANALOG2-1", "GOESRANDOM,6BIT,2,1,1,,5,6,1,-00:15:00,,,RAIN,00:15:00,"}};

    // A battery sensor names the battery lines.
    SetFileBuilder battery = goesFile({{34, "VBATT", 9000, 0x0001}});
    battery.dataItemsSt = 1;
    QTest::newRow("battery sensor names the battery line")
        << battery
        << Lines{{"GOESIMPORT:BATTERY-1", "GOESTIMED,6BIT,B1,1,2,,5,0,1,00:00:00,00:00:00,,VBATT,00:00:00,1"}};

    // An alarm slot whose sensor the logger does not have sends nothing.
    SetFileBuilder orphan = goesFile({{1, "STAGE", 9000, 0x0001}});
    orphan.alarms << SetAlarm{9, 0, 0, 0, 0, 0, 0, 0, 0, 0x0001};
    orphan.dataItemsSt = 1;
    QTest::newRow("alarm slot of no sensor")
        << orphan
        << Lines{{"GOESIMPORT:ANALOG1-1", "GOESTIMED,6BIT,B1,1,2,,2,0,1,-00:15:00,00:00:00,,STAGE,00:15:00,"},
                 {"GOESIMPORT:BATTERY-1", "GOESTIMED,6BIT,B1,1,2,,5,0,1,00:00:00,00:00:00,,BATTERY,00:00:00,1"}};
}

void TestGoesSchemes::build() {
    QFETCH(SetFileBuilder, file);
    QFETCH(Lines, expected);
    T4700Setup r;
    const Status read = r.ReadBytes(file.bytes());
    QVERIFY2(read.ok(), qPrintable(read.error()));
    QString report;
    QVERIFY2(r.BuildItems(report), qPrintable(report));
    const Status built = r.BuildSchemes();
    QVERIFY2(built.ok(), qPrintable(built.error()));
    const Lines got = lines(r);
    if (got != expected) {
        for (auto it = got.cbegin(); it != got.cend(); ++it)
            qWarning("%s = %s", qPrintable(it.key()), qPrintable(it.value()));
    }
    QCOMPARE(got, expected);
    // Building again replaces the lines, it does not add to them.
    QVERIFY(r.BuildSchemes().ok());
    QCOMPARE(lines(r), expected);
}

void TestGoesSchemes::selfTimedTableLimit() {
    SetFileBuilder b = goesFile({{1, "STAGE", 9000, 0x0001}, {2, "RAIN", 9000, 0x0001}});
    b.dataItemsSt = 500; // exactly 1000 values
    T4700Setup r;
    QVERIFY(r.ReadBytes(b.bytes()).ok());
    QVERIFY(r.BuildSchemes().ok());
    QCOMPARE(r.SchemeLines(QStringLiteral("Analog1")).size(), 1);

    b.dataItemsSt = 501;
    const QByteArray bytes = b.bytes();
    T4700Setup over;
    QVERIFY(over.ReadBytes(bytes).ok());
    const Status st = over.BuildSchemes();
    QVERIFY(!st.ok());
    QVERIFY2(st.error().contains(QStringLiteral("offset %1").arg(b.layout.goes + 42)),
             qPrintable(st.error()));
    QVERIFY(lines(over).isEmpty());

    // Ages past what a time holds are refused, not wrapped.
    SetFileBuilder old = goesFile({{1, "STAGE", 0, 0x0001}});
    old.dataIntervalSt = 4294967290u;
    old.dataItemsSt = 10;
    T4700Setup aged;
    QVERIFY(aged.ReadBytes(old.bytes()).ok());
    const Status agedSt = aged.BuildSchemes();
    QVERIFY(!agedSt.ok());
    QVERIFY2(agedSt.error().contains(QStringLiteral("offset %1").arg(old.layout.goes + 38)),
             qPrintable(agedSt.error()));

    // 65535 data sets of a sensor that is never due leave an empty table.
    SetFileBuilder never = goesFile({{1, "STAGE", 18000, 0x0001}});
    never.dataItemsSt = 65535;
    never.dataIntervalSt = 36000;
    never.sensors[0].interval = 36000;
    never.dataTimeSt = 18000; // data sets fall on the half hour
    T4700Setup n;
    QVERIFY(n.ReadBytes(never.bytes()).ok());
    QVERIFY(n.BuildSchemes().ok());
}

void TestGoesSchemes::firstSensorKeepsItsRandomLines() {
    // The first sensor of group 1 is also in group 2; its battery lines must
    // not push its random line out of reach of the import.
    SetFileBuilder b = goesFile({{1, "STAGE", 9000, 0x0021}});
    b.dataItemsSt = 1;
    b.dataItemsRr = 2;
    T4700Setup r;
    QVERIFY(r.ReadBytes(b.bytes()).ok());
    QVERIFY(r.BuildSchemes().ok());
    const QStringList got = r.SchemeLines(QStringLiteral("Analog1"));
    QCOMPARE(got,
             (QStringList{"GOESTIMED,6BIT,B1,1,2,,2,0,1,-00:15:00,00:00:00,,STAGE,00:15:00,",
                          "GOESRANDOM,6BIT,2,1,1,,2,3,2,-00:15:00,,,STAGE,00:15:00,"}));
    QCOMPARE(r.SchemeLines(QStringLiteral("Battery")).size(), 2);
}

void TestGoesSchemes::schemeFromLine_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QVariantList>("expected");
    // Topic, Sensor, Format, BlockId, Bound1, Bound2, SkipBlank, BytePos, Next,
    // Amount, DeltaTime, OffsetTime, RoundoffTime, ByteSize, More
    QTest::newRow("timed run")
        << "GOESTIMED,6BIT,B1,1,2,,2,6,4,-00:15:00,00:30:00,STAGE-1,STAGE,00:15:00,"
        << QVariantList{"GOESTIMED", "STAGE", "6BIT", "B1", 1, 2, 0, 2, 6, 4, -900, 1800, 900, 3,
                        "GOESTIMED:ST1:STAGE-1"};
    QTest::newRow("SHEF")
        << "GOESTIMED,ASCII,:STAGE,,,3,1,0,4,-01:00:00,00:00:00,,STAGE,00:15:00,0"
        << QVariantList{"GOESTIMED", "STAGE", "ASCII", ":STAGE", 0, 0, 3, 1, 0, 4, -3600, 0, 900, 0, ""};
    QTest::newRow("random battery")
        << "GOESRANDOM,6BIT,3,1,1,,5,0,1,00:00:00,,BATTERY-2,BATTERY,00:00:00,1"
        << QVariantList{"GOESRANDOM", "BATTERY", "6BIT", "3", 1, 1, 0, 5, 0, 1, 0, 0, 0, 1,
                        "GOESRANDOM:ST1:BATTERY-2"};
    // A short line leaves the other fields at their defaults.
    QTest::newRow("short line")
        << "GOESRANDOM,ASCII"
        << QVariantList{"GOESRANDOM", "ANALOG1", "ASCII", "", 0, 0, 0, 1, 3, 0, -900, 0, 900, 3, ""};
}

void TestGoesSchemes::schemeFromLine() {
    QFETCH(QString, line);
    QFETCH(QVariantList, expected);
    const TSensorDecodeSetup d = SchemeFromLine(line, QStringLiteral("ST1"), QStringLiteral("ANALOG1"));
    const QVariantList got{d.Topic,  d.Sensor,     d.Format,     d.BlockId,      d.Bound1,
                           d.Bound2, d.SkipBlank,  d.BytePos,    d.Next,         d.Amount,
                           d.DeltaTime, d.OffsetTime, d.RoundoffTime, d.ByteSize, d.More};
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i)
        QVERIFY2(got[i].toString() == expected[i].toString(),
                 qPrintable(QStringLiteral("field %1: %2 != %3")
                                .arg(i)
                                .arg(got[i].toString(), expected[i].toString())));
    QCOMPARE(d.Station, QStringLiteral("ST1"));
    QVERIFY(d.Enabled);
}

void TestGoesSchemes::channelKinds_data() {
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::newRow("blank-padded 12") << " 12 " << "" << true << "Channel,12" << "GOESTimed";
    QTest::newRow("100 is timed") << "100" << "" << true << "Channel,100" << "GOESTimed";
    QTest::newRow("150 is random") << "150" << "" << true << "Channel,150" << "GOESRandom";
    QTest::newRow("kind given") << "7" << "GOESRANDOM" << true << "Channel,7" << "GOESRANDOM";
    QTest::newRow("not a number") << "x1" << "" << false << "Channel,x1" << "";
    QTest::newRow("empty") << "" << "GOESTIMED" << false << "Channel," << "";
}

void TestGoesSchemes::channelKinds() {
    QFETCH(QString, channel);
    QFETCH(QString, kind);
    QFETCH(bool, written);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    FakeSetupServer server;
    QCOMPARE(WriteChannelKind(server, channel, kind), written);
    QCOMPARE(server.value(key), stored);
    if (written)
        QCOMPARE(ReadChannelKind(server, channel), stored);

    // A failing server: false, never an exception.
    FakeSetupServer down;
    down.failing << QStringLiteral("value");
    QVERIFY(!WriteChannelKind(down, QStringLiteral("12"), QString()));
    // Unregistered channels: the kind their number implies.
    QCOMPARE(ReadChannelKind(down, QStringLiteral("150")), QStringLiteral("GOESRandom"));
    QCOMPARE(ReadChannelKind(down, QStringLiteral(" 9")), QStringLiteral("GOESTimed"));
    QCOMPARE(ReadChannelKind(down, QStringLiteral("abc")), QStringLiteral("GOESTimed"));
    down.readsFail = true;
    QCOMPARE(ReadChannelKind(down, QStringLiteral("101")), QStringLiteral("GOESRandom"));
}

void TestGoesSchemes::demods() {
    FakeSetupServer server;
    const DemodEntry e{QStringLiteral("001"), QStringLiteral("A"), QStringLiteral("12"),
                       QStringLiteral("300")};
    QVERIFY(WriteDemod(server, QStringLiteral("1"), e));
    QCOMPARE(server.value(QStringLiteral("DEMOD,1")), QStringLiteral("001,A,300,12"));
    QCOMPARE(ReadDemod(server, QStringLiteral("1")), e);

    // Missing, "ERROR" or failing: the defaults.
    QCOMPARE(ReadDemod(server, QStringLiteral("2")), DemodEntry{});
    server.putValue(QStringLiteral("DEMOD,3"), QStringLiteral("ERROR"));
    QCOMPARE(ReadDemod(server, QStringLiteral("3")), DemodEntry{});
    // Empty values fall back one by one.
    server.putValue(QStringLiteral("DEMOD,4"), QStringLiteral("007,,,"));
    QCOMPARE(ReadDemod(server, QStringLiteral("4")),
             (DemodEntry{QStringLiteral("007"), QStringLiteral("?"), QStringLiteral("00"),
                         QStringLiteral("100")}));
    server.readsFail = true;
    QCOMPARE(ReadDemod(server, QStringLiteral("1")), DemodEntry{});
}

// The records the builder hands the import straight from the fields it made
// are exactly what scanning the stored lines gives.
void TestGoesSchemes::recordsMatchScannedLines_data() {
    QTest::addColumn<SetFileBuilder>("file");
    SetFileBuilder binary = goesFile({{1, "Stage", 9000, 0x0021}, {2, "RAIN", 18000, 0x0031},
                                      {34, "Batt", 0, 0x0001}});
    binary.dataItemsRr = 3;
    binary.measurementsPerLog = 2;
    QTest::newRow("binary, random groups, battery sensor") << binary;
    SetFileBuilder shef = binary;
    shef.formatSt = 1;
    QTest::newRow("SHEF") << shef;
    // Intervals whose hours do not fit the scan's 16 bits: such lines are
    // scanned, and still agree.
    SetFileBuilder huge = goesFile({{1, "LONG", 0xFFFFFFF0u, 0x0021}, {2, "SHORT", 9000, 0x0001}});
    huge.dataItemsRr = 2;
    huge.dataIntervalSt = 3000000000u;
    QTest::newRow("huge intervals") << huge;
    SetFileBuilder big = goesFile({});
    big.dataItemsSt = 4;
    big.dataItemsRr = 3;
    big.measurementsPerLog = 2;
    for (int i = 0; i < 70; ++i) {
        SetSensor ss{quint8(i + 1), "SENSOR" + QByteArray::number(i + 1)};
        ss.interval = (i % 3 == 0) ? 18000 : 9000;
        big.sensors << ss;
        SetAlarm a{quint8(i + 1)};
        a.groups = quint16(i < 12 ? 0x0021 : (0x0002 + (i % 5)));
        big.alarms << a;
    }
    QTest::newRow("full size") << big;
}

void TestGoesSchemes::recordsMatchScannedLines() {
    QFETCH(SetFileBuilder, file);
    T4700Setup r;
    QVERIFY(r.ReadBytes(file.bytes()).ok());
    QString report;
    r.BuildItems(report); // times of a day and more are reported; the lines are built all the same
    QVERIFY(r.BuildSchemes().ok());
    int compared = 0;
    for (const T4700SensorSlot* s : r.usedSensors()) {
        const QString list = s->listName();
        const QStringList texts = r.SchemeLines(list);
        const QList<TSensorDecodeSetup> records = r.SchemeRecords(list, "ST1");
        QCOMPARE(records.size(), texts.size());
        for (int i = 0; i < texts.size(); ++i) {
            const TSensorDecodeSetup scanned = SchemeFromLine(texts[i], "ST1", list);
            QVERIFY2(records[i] == scanned, qPrintable(list + ": " + texts[i]));
            ++compared;
        }
    }
    QVERIFY(compared > 0);
}

// A line replaced after the build is read from its new text.
void TestGoesSchemes::replacedLineIsScanned() {
    T4700Setup r;
    QVERIFY(r.ReadBytes(goesFile({{1, "STAGE", 9000, 0x0001}}).bytes()).ok());
    QString report;
    QVERIFY(r.BuildItems(report));
    QVERIFY(r.BuildSchemes().ok());
    const QString line = "GoesTimed,6BIT,B1,1,2,,8,3,2,-00:15:00,00:30:00,,STAGE,00:15:00,";
    QVERIFY(r.SetItem("GOESIMPORT:Analog1-1", line));
    const QList<TSensorDecodeSetup> records = r.SchemeRecords("Analog1", "ST1");
    QVERIFY(!records.isEmpty());
    QCOMPARE(records[0], SchemeFromLine(AsciiUpper(line), "ST1", "Analog1"));
    QCOMPARE(records[0].BytePos, 8);
}

QTEST_GUILESS_MAIN(TestGoesSchemes)
#include "tst_goesschemes.moc"
