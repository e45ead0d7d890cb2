// The 4700/4710 setup file reader: firmware rows and forms, refusal of cut
// and corrupt files, the sensor codes, the items and the invalid-items report.

// Test tables are written with plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "SetFileBuilder.h"
#include "import/T4700Setup.h"

#include <QTest>
#include <cmath>
#include <functional>
#include <limits>

using namespace qv;
using namespace qv::test;

namespace {

// Builds the base file most tests start from: the caller's row, a named first sensor, an unnamed
// second one and a single alarm slot. The alarm's 10.5, -2, 0.25 and 1 come back as Hi_Limit,
// Lo_Limit, Deadband and ROC_Level in alarmItems. Its 4 and 0x0001 come back as Unit_Phrase "4"
// and Groups "0001" in rows. Because only one alarm is given, Analog2 has no alarm slot and takes
// the fallback alarm items.
SetFileBuilder twoSensors(int row) {
    SetFileBuilder b;
    b.row = row;
    b.sensors = {SetSensor{1, "STAGE"}, SetSensor{2, ""}};
    b.alarms = {SetAlarm{1, 1, 0, 10.5, -2, 0.25, 1, 3, 4, 0x0001}};
    return b;
}

// Clears the prefix again after the lookup, so later unprefixed GetItem calls are not joined to a
// sensor name. The prefix and name are joined with a point, so "Analog1" with "SensorName" looks
// up "Analog1.SensorName".
QString item(T4700Setup& r, const QString& prefix, const char* name) {
    r.setPrefix(prefix);
    const QString v = r.GetItem(QString::fromLatin1(name));
    r.setPrefix(QString());
    return v;
}

} // namespace

// Each private slot is a Qt Test case; a slot ending in _data fills the table that the slot of the
// same name without the suffix runs once per row.
class TestT4700Setup : public QObject {
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void unknownFirmwareRefused();
    void truncationRefused_data();
    void truncationRefused();
    void corruptValuesRefused_data();
    void corruptValuesRefused();
    void countsBeyondSlots_data();
    void countsBeyondSlots();
    void sensorCodes_data();
    void sensorCodes();
    void mainItems_data();
    void mainItems();
    void timeItems_data();
    void timeItems();
    void invalidItemsReport();
    void alarmItems_data();
    void alarmItems();
    void setItemRules();
};

// Columns: the row the builder writes, whether it writes the signed form and a file header, and
// the set version given to the signed form. Then come the row, the Setup_Version text and the
// sensor slot count the reader must end on. The slot counts by row are 25 for rows 3, 5, 7 and 9,
// 45 for rows 4, 6, 8 and 10, and 70 for rows 11 to 13.
void TestT4700Setup::rows_data() {
    QTest::addColumn<int>("layoutRow");
    QTest::addColumn<bool>("signedForm");
    QTest::addColumn<bool>("header");
    QTest::addColumn<quint16>("setVersion");
    QTest::addColumn<int>("expectedRow");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("slotCount");

    // Signed: model text and version hundreds; any "4700" 3xx lands on G3A.
    QTest::newRow("signed V4x") << 11 << true << false << quint16(0) << 11 << "V4X" << 70;
    QTest::newRow("signed V6x") << 12 << true << false << quint16(0) << 12 << "V6X" << 70;
    QTest::newRow("signed PC") << 13 << true << false << quint16(0) << 13 << "PC" << 70;
    QTest::newRow("signed PC with header") << 13 << true << true << quint16(0) << 13 << "PC" << 70;
    // Two set versions in the 3xx range, with and without a header, must both land on row 10, G3A.
    QTest::newRow("signed 4700 310") << 10 << true << false << quint16(310) << 10 << "G3A" << 45;
    QTest::newRow("signed 4700 381") << 10 << true << true << quint16(381) << 10 << "G3A" << 45;
    // Unsigned: the layout code decides, last row first.
    QTest::newRow("unsigned 1651") << 3 << false << false << quint16(0) << 3 << "R3" << 25;
    QTest::newRow("unsigned 3451") << 4 << false << false << quint16(0) << 4 << "R3A" << 45;
    QTest::newRow("unsigned 1653") << 5 << false << false << quint16(0) << 5 << "R38" << 25;
    QTest::newRow("unsigned 3453") << 6 << false << true << quint16(0) << 6 << "R37" << 45;
    QTest::newRow("unsigned 2018") << 7 << false << false << quint16(0) << 7 << "S3" << 25;
    QTest::newRow("unsigned 3878") << 8 << false << false << quint16(0) << 8 << "S3A" << 45;
    QTest::newRow("unsigned 1735") << 9 << false << false << quint16(0) << 9 << "G3" << 25;
    QTest::newRow("unsigned 3595") << 10 << false << false << quint16(0) << 10 << "G3A" << 45;
    QTest::newRow("unsigned 5985") << 13 << false << false << quint16(0) << 13 << "PC" << 70;
}

// Reads the built file and checks the row, the form, the header flag and the slot count in the
// image. It then builds the items and checks that each optional block gives its written value only
// when the row has that block. The RowHas... helpers choose the expected side, so the test follows
// any change in which rows carry a block.
void TestT4700Setup::rows() {
    QFETCH(int, layoutRow);
    QFETCH(bool, signedForm);
    QFETCH(bool, header);
    QFETCH(quint16, setVersion);
    QFETCH(int, expectedRow);
    QFETCH(QString, version);
    QFETCH(int, slotCount);

    SetFileBuilder b = twoSensors(layoutRow);
    b.signedForm = signedForm;
    b.header = header;
    b.setVersion = setVersion;
    T4700Setup r;
    // The Status error text is handed to QVERIFY2, so a refused row shows the reader's reason in
    // the failure.
    const Status st = r.ReadBytes(b.bytes());
    QVERIFY2(st.ok(), qPrintable(st.error()));
    QCOMPARE(r.image().row, expectedRow);
    QCOMPARE(r.image().signedForm, signedForm);
    QCOMPARE(r.image().fileHeader, header);
    QCOMPARE(r.image().sensors.size(), slotCount);
    QString report;
    // BuildItems returns false when any item is invalid and fills report with them, so the report
    // is printed on failure.
    QVERIFY2(r.BuildItems(report), qPrintable(report));
    QCOMPARE(r.GetItem(QStringLiteral("Setup_Version")), version);

    // Optional blocks: read when the row has them, fallbacks otherwise.
    QCOMPARE(r.GetItem(QStringLiteral("Radio_Baud_Rate")),
             RowHasRadioWord(expectedRow) ? QStringLiteral("4800") : QStringLiteral("1200"));
    // In these checks the left value is what the built file holds and the right value is the
    // reader's fallback when the row lacks the block; a missing modem block leaves Phone_Password
    // empty.
    QCOMPARE(r.GetItem(QStringLiteral("Phone_Password")),
             RowHasModemBlock(expectedRow) ? QStringLiteral("MODEM") : QString());
    QCOMPARE(r.GetItem(QStringLiteral("Satellite_ID")),
             RowHasGoesBlock(expectedRow) ? QStringLiteral("3A21C7E4") : QStringLiteral("00000000"));
    QCOMPARE(r.GetItem(QStringLiteral("Com_Baud_Rate")),
             RowHasExtendedBlock(expectedRow) ? QStringLiteral("19200") : QStringLiteral("9600"));
    QCOMPARE(item(r, QStringLiteral("Analog1"), "Groups"),
             RowHasAlarmGroups(expectedRow) ? QStringLiteral("0001") : QStringLiteral("0000"));
    QCOMPARE(item(r, QStringLiteral("Analog1"), "Unit_Phrase"),
             RowHasAlarmPhrases(expectedRow) ? QStringLiteral("4") : QStringLiteral("0"));
    QCOMPARE(item(r, QStringLiteral("Analog1"), "SensorName"), QStringLiteral("STAGE"));
    // A slot without a name takes its list name.
    QCOMPARE(item(r, QStringLiteral("Analog2"), "SensorName"), QStringLiteral("ANALOG2"));
}

// A layout code that matches no firmware row must refuse the unsigned file with "no firmware" in
// the message and leave the reader unloaded. An empty byte array is refused too.
void TestT4700Setup::unknownFirmwareRefused() {
    SetFileBuilder b = twoSensors(11);
    b.signedForm = false;
    // 9999 is none of the layout codes named in rows_data; the unsigned form is used because that
    // form takes its row from this code.
    b.layoutCode = 9999;
    T4700Setup r;
    const Status st = r.ReadBytes(b.bytes());
    QVERIFY(!st.ok());
    QVERIFY2(st.error().contains(QLatin1String("no firmware")), qPrintable(st.error()));
    QVERIFY(!r.loaded());
    QVERIFY(!T4700Setup().ReadBytes(QByteArray()).ok());
}

// Rows cover both forms, with and without a header, and 25-, 45- and 70-slot layouts, so the cut
// points move with the header and the slot counts.
void TestT4700Setup::truncationRefused_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("signedForm");
    QTest::addColumn<bool>("header");
    QTest::newRow("row 3 unsigned") << 3 << false << false;
    QTest::newRow("row 5 unsigned, header") << 5 << false << true;
    QTest::newRow("row 8 unsigned") << 8 << false << false;
    QTest::newRow("row 10 signed") << 10 << true << false;
    QTest::newRow("row 11 signed, header") << 11 << true << true;
    QTest::newRow("row 13 unsigned") << 13 << false << false;
}

// The whole file and the file with extra bytes after it must read; then each cut is tried on a
// fresh reader.
void TestT4700Setup::truncationRefused() {
    QFETCH(int, row);
    QFETCH(bool, signedForm);
    QFETCH(bool, header);
    SetFileBuilder b = twoSensors(row);
    b.signedForm = signedForm;
    b.header = header;
    const QByteArray full = b.bytes();
    QVERIFY(T4700Setup().ReadBytes(full).ok());
    // Bytes after the last alarm slot do not matter.
    QVERIFY(T4700Setup().ReadBytes(full + QByteArray(7, 'x')).ok());

    // Cuts fall at the start of every part the builder laid out except the end itself. Three more
    // cuts are added: one byte short of the end, one byte into the main part and one byte into the
    // alarm part. So both a missing part and a part cut mid-way must be refused.
    QList<int> cuts = b.layout.boundaries();
    cuts.removeAll(b.layout.end);
    cuts << b.layout.end - 1 << b.layout.main + 1 << b.layout.alarms + 1;
    for (int cut : cuts) {
        T4700Setup r;
        const Status st = r.ReadBytes(full.left(cut));
        QVERIFY2(!st.ok(), qPrintable(QStringLiteral("cut at %1 was read").arg(cut)));
        // A refused read must leave nothing loaded, so no half-read image remains for later calls.
        QVERIFY(!r.loaded());
    }
}

// Each row overwrites one value of the row-11 file: kind 0 writes one byte, kind 1 writes a double
// through patchF64. delta counts from the start of the named part, reportedDelta is where the
// message must point, and refused says whether the read must stop.
void TestT4700Setup::corruptValuesRefused_data() {
    QTest::addColumn<QString>("part");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("kind"); // 0 byte, 1 double
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("reportedDelta"); // offset named in the message, relative to the part
    QTest::addColumn<bool>("refused");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("Serial_Port_Mode past its list") << "main" << 101 << 0 << 9.0 << 101 << true;
    QTest::newRow("Log_Dump_Mode past its list") << "main" << 110 << 0 << 4.0 << 110 << true;
    QTest::newRow("Amp_Gain NaN") << "main" << 14 << 1 << nan << 14 << true;
    QTest::newRow("Answer_Mode past its list") << "modem" << 7 << 0 << 5.0 << 7 << true;
    QTest::newRow("Transmit_Mode past its list") << "goes" << 0 << 0 << 5.0 << 0 << true;
    QTest::newRow("Format_ST past its list") << "goes" << 1 << 0 << 3.0 << 1 << true;
    QTest::newRow("Switched_Power_Mode past its list") << "measurement" << 33 << 0 << 7.0 << 33 << true;
    QTest::newRow("sensor code of no sensor") << "sensors" << 0 << 0 << 200.0 << 0 << true;
    // 157 is the V4x code of SDI9_9, the last sensor in sensorCodes_data, so it reads; 200 is past
    // every sensor and is refused.
    QTest::newRow("last sensor code") << "sensors" << 0 << 0 << 157.0 << 0 << false;
    QTest::newRow("slope infinite") << "sensors" << 36 + 16 << 1 << inf << 36 + 16 << true;
    QTest::newRow("offset NaN") << "sensors" << 24 << 1 << nan << 24 << true;
    QTest::newRow("right digits 10") << "sensors" << 34 << 0 << 10.0 << 34 << true;
    // 9 right digits read while 10 is refused.
    QTest::newRow("right digits 9") << "sensors" << 34 << 0 << 9.0 << 34 << false;
    // These rows treat sensor slots as 36 bytes apart, and the file has two sensors, so 2 * 36
    // lies in the third, unused slot. A value there is not checked.
    QTest::newRow("unused slot may hold anything") << "sensors" << 2 * 36 << 0 << 250.0 << 0 << false;
    QTest::newRow("unused slot NaN") << "sensors" << 2 * 36 + 16 << 1 << nan << 0 << false;
    QTest::newRow("alarm code of no sensor") << "alarms" << 0 << 0 << 250.0 << 0 << true;
    QTest::newRow("alarm Hi_Limit infinite") << "alarms" << 3 << 1 << -inf << 3 << true;
    QTest::newRow("alarm Deadband NaN") << "alarms" << 19 << 1 << nan << 19 << true;
    // Alarm slots are treated as 40 bytes apart, and only one alarm is written, so 40 + 3 lies in
    // the unused second slot and its NaN is not checked.
    QTest::newRow("unused alarm slot NaN") << "alarms" << 40 + 3 << 1 << nan << 0 << false;
}

// base is the offset of the named part in the built file; a part name not listed falls through to
// measurement.
void TestT4700Setup::corruptValuesRefused() {
    QFETCH(QString, part);
    QFETCH(int, delta);
    QFETCH(int, kind);
    QFETCH(double, value);
    QFETCH(int, reportedDelta);
    QFETCH(bool, refused);

    SetFileBuilder b = twoSensors(11);
    QByteArray bytes = b.bytes();
    const int base = part == QLatin1String("main")      ? b.layout.main
                     : part == QLatin1String("modem")   ? b.layout.modem
                     : part == QLatin1String("goes")    ? b.layout.goes
                     : part == QLatin1String("sensors") ? b.layout.sensors
                     : part == QLatin1String("alarms")  ? b.layout.alarms
                                                        : b.layout.measurement;
    // A byte row is narrowed through quint8, so 200.0 and 250.0 each fit one byte.
    if (kind == 0)
        bytes[base + delta] = char(quint8(value));
    else
        patchF64(bytes, base + delta, value);
    T4700Setup r;
    const Status st = r.ReadBytes(bytes);
    QCOMPARE(!st.ok(), refused);
    if (refused) {
        // The offset must be followed by a blank, so a check for offset 14 is not met by a message
        // naming offset 140.
        const QString where = QStringLiteral("offset %1 ").arg(base + reportedDelta);
        QVERIFY2(st.error().contains(where), qPrintable(st.error() + QStringLiteral(" / ") + where));
        QVERIFY(!r.loaded());
    }
}

// refusedAt names the count field the message must point at, or is empty when the file must read.
void TestT4700Setup::countsBeyondSlots_data() {
    QTest::addColumn<int>("sensorCount");
    QTest::addColumn<int>("alarmCount");
    QTest::addColumn<QString>("refusedAt"); // "" when read
    // Row 3: 25 sensor and 15 alarm slots.
    QTest::newRow("every slot used") << 25 << 15 << "";
    QTest::newRow("one sensor too many") << 26 << 2 << "sensors";
    QTest::newRow("sensor count far beyond") << 999 << 2 << "sensors";
    QTest::newRow("one alarm too many") << 2 << 16 << "alarms";
    // A count of 60000 checks that a count far past the slots is refused rather than read.
    QTest::newRow("alarm count far beyond") << 2 << 60000 << "alarms";
}

// A count that fits is kept in the image as written. A count past the slots must be refused, and
// the message must name both the count field's offset and the count itself, e.g. "26".
void TestT4700Setup::countsBeyondSlots() {
    QFETCH(int, sensorCount);
    QFETCH(int, alarmCount);
    QFETCH(QString, refusedAt);
    SetFileBuilder b = twoSensors(3);
    b.signedForm = false;
    b.sensorCount = sensorCount;
    b.alarmCount = alarmCount;
    const QByteArray bytes = b.bytes();
    T4700Setup r;
    const Status st = r.ReadBytes(bytes);
    if (refusedAt.isEmpty()) {
        QVERIFY2(st.ok(), qPrintable(st.error()));
        QCOMPARE(r.image().sensorCount, sensorCount);
        QCOMPARE(r.image().alarmCount, alarmCount);
        return;
    }
    QVERIFY(!st.ok());
    QVERIFY(!r.loaded());
    const int at = refusedAt == "sensors" ? b.layout.sensorCount : b.layout.alarmCount;
    QVERIFY2(st.error().contains(QStringLiteral("offset %1 ").arg(at)), qPrintable(st.error()));
    QVERIFY2(st.error().contains(QString::number(refusedAt == "sensors" ? sensorCount : alarmCount)),
             qPrintable(st.error()));
}

// Each row pairs a code as the logger stores it with the list entry it must map to on that row.
// The same code lands on different entries from row to row. 43 is SDI0_1 on row 3, GoesClock on
// row 9 and Ground on row 11. 47 is SDI0_1 on row 4 but GoesClock on row 10.
void TestT4700Setup::sensorCodes_data() {
    QTest::addColumn<int>("layoutRow");
    QTest::addColumn<bool>("signedForm");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("listName");

    QTest::newRow("small model: 5 is Pressure") << 3 << false << 5 << "Pressure";
    QTest::newRow("small model: 43 is SDI0_1") << 3 << false << 43 << "SDI0_1";
    QTest::newRow("small model: 4 is Analog4") << 3 << false << 4 << "Analog4";
    QTest::newRow("45-slot R3A: 47 is SDI0_1") << 4 << false << 47 << "SDI0_1";
    QTest::newRow("45-slot R3A: 46 is Optional") << 4 << false << 46 << "Optional";
    QTest::newRow("G3A: 47 is GoesClock") << 10 << false << 47 << "GoesClock";
    QTest::newRow("G3A: 48 is SDI0_1") << 10 << false << 48 << "SDI0_1";
    QTest::newRow("G3: 43 is GoesClock") << 9 << false << 43 << "GoesClock";
    QTest::newRow("V4x: 5 is Analog5") << 11 << true << 5 << "Analog5";
    QTest::newRow("V4x: 43 is Ground") << 11 << true << 43 << "Ground";
    QTest::newRow("V4x: 157 is SDI9_9") << 11 << true << 157 << "SDI9_9";
    // Code 0 is not refused; it maps to the first entry of the list.
    QTest::newRow("code 0 gives the first entry") << 11 << true << 0 << "Analog1";
}

// Reads a file holding one sensor with the given code. The first slot must carry the expected list
// name. After BuildItems, that name is the prefix under which SensorNo gives the stored code back.
void TestT4700Setup::sensorCodes() {
    QFETCH(int, layoutRow);
    QFETCH(bool, signedForm);
    QFETCH(int, code);
    QFETCH(QString, listName);

    SetFileBuilder b;
    b.row = layoutRow;
    b.signedForm = signedForm;
    b.sensors = {SetSensor{quint8(code), "S"}};
    T4700Setup r;
    QVERIFY(r.ReadBytes(b.bytes()).ok());
    QCOMPARE(r.image().row, layoutRow);
    QCOMPARE(r.image().sensors.first().listName(), listName);
    QString report;
    QVERIFY(r.BuildItems(report));
    // SensorNo turns the position back into the logger's own code.
    QCOMPARE(item(r, listName, "SensorNo"), QString::number(code));
    // The row-1 rules are the small-model rules.
    QCOMPARE(SensorCodeToPosition(1, 5), 9);
    QCOMPARE(SensorCodeToPosition(1, 43), 68);
}

// Expected item texts for the twoSensors file on row 11, 12 or 13. Names match without regard to
// case, and an unknown name gives an empty string rather than a failure.
void TestT4700Setup::mainItems_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");

    QTest::newRow("Unit_ID") << 11 << "Unit_ID" << "ABC";
    QTest::newRow("names ignore case") << 11 << "unit_id" << "ABC";
    QTest::newRow("SiteType") << 11 << "SiteType" << "4710";
    // The PC row keeps the trailing blank in its SiteType text.
    QTest::newRow("SiteType PC keeps its blank") << 13 << "SiteType" << "VPC ";
    QTest::newRow("Signature") << 12 << "Signature" << "4710";
    QTest::newRow("SetVersion") << 12 << "SetVersion" << "600";
    QTest::newRow("StartOfEEROM") << 11 << "StartOfEEROM" << "5985";
    QTest::newRow("EECheck") << 11 << "EECheck" << "4660";
    QTest::newRow("Amp_Gain") << 11 << "Amp_Gain" << "1.5";
    // LogAddress is written as eight hex digits.
    QTest::newRow("LogAddress in hex") << 11 << "LogAddress" << "00012345";
    QTest::newRow("Rom_Checksum") << 11 << "Rom_Checksum" << "48879";
    QTest::newRow("Master_Name") << 11 << "Master_Name" << "MASTER_1";
    QTest::newRow("Serial_Port_Mode") << 11 << "Serial_Port_Mode" << "PROTOCOL";
    QTest::newRow("Log_Dump_Mode") << 11 << "Log_Dump_Mode" << "ALL-BIN";
    QTest::newRow("Time_Format") << 11 << "Time_Format" << "24 HOUR";
    QTest::newRow("SelfTestOnStartup") << 11 << "SelfTestOnStartup" << "ON";
    QTest::newRow("TX_Normal_Rate") << 11 << "TX_Normal_Rate" << "01:00:00";
    QTest::newRow("Retry_Interval") << 11 << "Retry_Interval" << "00:01:00";
    QTest::newRow("Measurement_Interval") << 11 << "Measurement_Interval" << "00:01:00";
    QTest::newRow("GoesMark decimal on V4x") << 11 << "GoesMark" << "42";
    // On V6x the GoesMark byte is shown as a character, ASCII 42 being '*', where V4x shows the
    // number.
    QTest::newRow("GOESMark a character on V6x") << 12 << "GoesMark" << "*";
    QTest::newRow("GOESRate on V6x") << 12 << "GOESRate" << "300";
    // GOESRate exists only on V6x; on V4x the lookup gives an empty string.
    QTest::newRow("no GOESRate on V4x") << 11 << "GOESRate" << "";
    QTest::newRow("Redial_Delay") << 11 << "Redial_Delay" << "00:10:00";
    QTest::newRow("Auto_Dump_RAM") << 11 << "Auto_Dump_RAM" << "ON";
    QTest::newRow("Channel_RR") << 11 << "Channel_RR" << "150";
    QTest::newRow("Data_Interval_ST") << 11 << "Data_Interval_ST" << "00:15:00";
    QTest::newRow("missing item") << 11 << "No_Such_Item" << "";
}

void TestT4700Setup::mainItems() {
    QFETCH(int, row);
    QFETCH(QString, name);
    QFETCH(QString, value);
    SetFileBuilder b = twoSensors(row);
    T4700Setup r;
    QVERIFY(r.ReadBytes(b.bytes()).ok());
    QString report;
    QVERIFY2(r.BuildItems(report), qPrintable(report));
    QCOMPARE(r.GetItem(name), value);
}

// Intervals are counted in tenths of a second and shown as hh:mm:ss with the tenths dropped. For
// example, 9000 tenths is 900 s, 00:15:00, and 864000 is 86400 s, 24:00:00. The text column is
// compared only when valid is true.
void TestT4700Setup::timeItems_data() {
    QTest::addColumn<quint32>("tenths");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("15 minutes") << quint32(9000) << "00:15:00" << true;
    QTest::newRow("24 hours") << quint32(864000) << "24:00:00" << true;
    QTest::newRow("25 hours") << quint32(900000) << "25:00:00" << false;
    QTest::newRow("24 hours and a second") << quint32(864010) << "24:00:01" << false;
    QTest::newRow("99 hours") << quint32(3564000) << "99:00:00" << true;
    QTest::newRow("tenths dropped") << quint32(9) << "00:00:00" << true;
    QTest::newRow("99 hours and a second") << quint32(3564010) << "" << false;
    QTest::newRow("100 hours") << quint32(3600000) << "" << false;
    QTest::newRow("largest count") << quint32(0xFFFFFFFF) << "" << false;
}

// The interval goes into the first sensor. An invalid one makes BuildItems return false, leaves
// Analog1.Interval empty and puts an Interval line under SENSOR Setup in the report.
void TestT4700Setup::timeItems() {
    QFETCH(quint32, tenths);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    SetFileBuilder b = twoSensors(11);
    b.sensors[0].interval = tenths;
    T4700Setup r;
    QVERIFY(r.ReadBytes(b.bytes()).ok());
    QString report;
    QCOMPARE(r.BuildItems(report), valid);
    // An invalid new item takes its (empty) fallback.
    QCOMPARE(item(r, QStringLiteral("Analog1"), "Interval"), valid ? text : QString());
    QCOMPARE(report.contains(QLatin1String("SENSOR Setup\r\nInterval")), !valid);
}

// Five bad values fall into four groups: "P W", "AB1", "BAD-NAME" and two 900000-tenth intervals.
// The report lists each group's name, then its items, with a blank line between groups and none at
// the end. Only Master_Name carries its value after a colon.
void TestT4700Setup::invalidItemsReport() {
    SetFileBuilder b = twoSensors(11);
    b.password = "P W";
    b.autoStartupKeys = "AB1";
    b.masterName = "BAD-NAME";
    b.txNormalRate = 900000;
    b.sensors[1].interval = 900000;
    T4700Setup r;
    QVERIFY(r.ReadBytes(b.bytes()).ok());
    QString report;
    QVERIFY(!r.BuildItems(report));
    QCOMPARE(report, QStringLiteral("Invalid Items:\r\n"
                                    "MAIN Setup\r\nPassword\r\n\r\n"
                                    "EEROM Setup\r\nAuto_Startup_Keys\r\n\r\n"
                                    "PROTOCOL Setup\r\nMaster_Name:BAD-NAME\r\nTX_Normal_Rate\r\n\r\n"
                                    "SENSOR Setup\r\nInterval"));
    // BuildItems leaves the prefix empty when it returns, even after failing.
    QCOMPARE(r.prefix(), QString());

    // Trailing blanks are ignored.
    b = twoSensors(11);
    b.password = "PW  ";
    T4700Setup ok;
    QVERIFY(ok.ReadBytes(b.bytes()).ok());
    QVERIFY2(ok.BuildItems(report), qPrintable(report));
    // report held the earlier text, so an empty report here shows a successful build clears it.
    QVERIFY(report.isEmpty());
}

// The output bits only count when bit 1 of flagsA is set: 2 and 4 without it give OFF. With it, 2
// gives ORB1, 4 with flagsB 8 gives ORB2&EXT, and all three give 3-WAY.
void TestT4700Setup::alarmItems_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("flagsA");
    QTest::addColumn<int>("flagsB");
    QTest::addColumn<QStringList>("expected"); // Alarm_Enable, Control, High, Low, ROC, Trend

    QTest::newRow("off") << 11 << 0 << 0 << QStringList{"OFF", "OFF", "OFF", "OFF", "OFF", "OFF"};
    QTest::newRow("on, no output") << 11 << 1 << 0 << QStringList{"ON", "OFF", "OFF", "OFF", "OFF", "OFF"};
    QTest::newRow("outputs without the alarm") << 11 << (2 | 4) << 8
                                               << QStringList{"OFF", "OFF", "OFF", "OFF", "OFF", "OFF"};
    QTest::newRow("first output") << 11 << (1 | 2) << 0 << QStringList{"ORB1", "OFF", "OFF", "OFF", "OFF", "OFF"};
    QTest::newRow("second and external") << 11 << (1 | 4) << 8
                                          << QStringList{"ORB2&EXT", "OFF", "OFF", "OFF", "OFF", "OFF"};
    QTest::newRow("all three") << 11 << (1 | 2 | 4) << 8
                               << QStringList{"3-WAY", "OFF", "OFF", "OFF", "OFF", "OFF"};
    QTest::newRow("control, high both, low below")
        << 11 << (1 | 8 | 16 | 32 | 128) << 0 << QStringList{"ON", "ON", "BOTH", "BELOW", "OFF", "OFF"};
    // In flagsB, 1 and 2 together give ROC_Alarm ABOVE, 2 alone gives BELOW, and 4 turns Trend on.
    QTest::newRow("ROC above wins, trend") << 11 << 0 << (1 | 2 | 4)
                                           << QStringList{"OFF", "OFF", "OFF", "OFF", "ABOVE", "ON"};
    // 64 in flagsA alone gives Low_Alarm ABOVE.
    QTest::newRow("ROC below") << 11 << 64 << 2 << QStringList{"OFF", "OFF", "OFF", "ABOVE", "BELOW", "OFF"};
    // Row 10 has no alarm phrase bytes, so flagsB 4 leaves Trend OFF there.
    QTest::newRow("no phrase bytes: trend off") << 10 << 0 << 4
                                                << QStringList{"OFF", "OFF", "OFF", "OFF", "OFF", "OFF"};
}

void TestT4700Setup::alarmItems() {
    QFETCH(int, row);
    QFETCH(int, flagsA);
    QFETCH(int, flagsB);
    QFETCH(QStringList, expected);
    SetFileBuilder b = twoSensors(row);
    b.alarms[0].flagsA = quint8(flagsA);
    b.alarms[0].flagsB = quint8(flagsB);
    T4700Setup r;
    QVERIFY(r.ReadBytes(b.bytes()).ok());
    QString report;
    QVERIFY(r.BuildItems(report));
    const QString a1 = QStringLiteral("Analog1");
    QCOMPARE((QStringList{item(r, a1, "Alarm_Enable"), item(r, a1, "Control"), item(r, a1, "High_Alarm"),
                          item(r, a1, "Low_Alarm"), item(r, a1, "ROC_Alarm"), item(r, a1, "Trend")}),
             expected);
    // Limits print with at least one decimal, so -2 becomes "-2.0" and 1 becomes "1.0".
    QCOMPARE(item(r, a1, "Hi_Limit"), QStringLiteral("10.5"));
    QCOMPARE(item(r, a1, "Lo_Limit"), QStringLiteral("-2.0"));
    QCOMPARE(item(r, a1, "Deadband"), QStringLiteral("0.25"));
    QCOMPARE(item(r, a1, "ROC_Level"), QStringLiteral("1.0"));
    // The second sensor has no alarm slot: the fallback alarm items.
    const QString a2 = QStringLiteral("Analog2");
    QCOMPARE(item(r, a2, "Alarm_Enable"), QStringLiteral("OFF"));
    QCOMPARE(item(r, a2, "Groups"), QStringLiteral("0000"));
    QCOMPARE(item(r, a2, "Hi_Limit"), QStringLiteral("0.0"));
    QCOMPARE(item(r, a2, "Name_Phrase"), QStringLiteral("0"));
}

// An empty reader is enough here. SetItem adds or replaces an item by case-insensitive name and
// upper-cases the stored value. It returns whether the value passed its check.
void TestT4700Setup::setItemRules() {
    T4700Setup r;
    using C = T4700Setup::Check;
    QVERIFY(r.SetItem(QStringLiteral("Password"), QStringLiteral("abc1"), C::AlphaNum));
    QCOMPARE(r.GetItem(QStringLiteral("PASSWORD")), QStringLiteral("ABC1"));
    // Invalid on an existing item: the old value stays.
    QVERIFY(!r.SetItem(QStringLiteral("password"), QStringLiteral("a b"), C::AlphaNum));
    QCOMPARE(r.GetItem(QStringLiteral("Password")), QStringLiteral("ABC1"));
    // Invalid on a new item: the fallback is stored.
    QVERIFY(!r.SetItem(QStringLiteral("Keys"), QStringLiteral("A1"), C::Alpha, QStringLiteral("none")));
    QCOMPARE(r.GetItem(QStringLiteral("Keys")), QStringLiteral("NONE"));
    // Empty is always valid.
    QVERIFY(r.SetItem(QStringLiteral("Keys"), QString(), C::Alpha));
    QCOMPARE(r.GetItem(QStringLiteral("Keys")), QString());
    // The prefix goes before the name with a point.
    r.setPrefix(QStringLiteral("Analog1"));
    QVERIFY(r.SetItem(QStringLiteral("Enable"), QStringLiteral("on")));
    r.setPrefix(QString());
    QCOMPARE(r.GetItem(QStringLiteral("analog1.enable")), QStringLiteral("ON"));
    // The three items are Password, Keys and Analog1.Enable; replacing Password and Keys added
    // none.
    QCOMPARE(r.items().size(), 3);
    // Upper-casing folds ASCII only.
    QVERIFY(r.SetItem(QStringLiteral("Text"), QStringLiteral("\u00e9a")));
    QCOMPARE(r.GetItem(QStringLiteral("Text")), QStringLiteral("\u00e9A"));
}

QTEST_GUILESS_MAIN(TestT4700Setup)
#include "tst_t4700setup.moc"
