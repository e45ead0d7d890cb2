// The station page model against a setup in memory: load, every check of
// the save, the identifier look-ups, the enabling rules, timeouts, rename,
// the order of the questions and the logging order group.

#include "PageFixture.h"

#include "explorer/ExplorerTree.h"

#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/Messages.h"

#include <QTest>

using qv::Answer;
using qv::StationPage;
using qv::TStationSetup;
using qvtest::PageFixture;
using qvtest::SystemFlags;

// Registers SystemFlags as a metatype so data-driven tests can carry it in a QTest column.
Q_DECLARE_METATYPE(SystemFlags)

namespace {

// A station that saves without questions in an SSP system.
TStationSetup plainStation(const QString& name) {
    TStationSetup rec = qv::DefaultStation(name);
    // Gives each station its own unit ID, e.g. "U_S1", so stations made this way never clash on
    // the unit check.
    rec.UnitId = QStringLiteral("U_") + name;
    rec.Enabled = true;
    return rec;
}

QString errorsOf(const PageFixture& f) {
    // All error texts shown so far, joined with "|", so tests can check which message came first
    // or last with startsWith and endsWith.
    return f.ui.texts(qv::ScriptedOperatorUi::Shown::Error).join(QLatin1Char('|'));
}

} // namespace

class TestStationPage : public QObject {
    Q_OBJECT
private slots:
    void loadDefaults();
    void loadStored();
    void fieldCheck_data();
    void fieldCheck();
    void everyBadFieldIsMarked();
    void installationDate_data();
    void installationDate();
    void duplicateIds_data();
    void duplicateIds();
    void satelliteId_data();
    void satelliteId();
    void enabling_data();
    void enabling();
    void operatorSiteTypeSetsAutoProtocol();
    void timeoutAtPortDefaultIsNotStored();
    void secondOnlyValuesKeepTheirPlace();
    void rename();
    void renameRefused_data();
    void renameRefused();
    void saveKeepsOtherDesktopsChanges();
    void questionOrder_data();
    void questionOrder();
    void readOnlyPageSavesNothing_data();
    void readOnlyPageSavesNothing();
    void defaultNameAndTakenName();
    void dataStoreFailureFailsTheSave();
    void loggingOrder();
    void keysAndExits();
    void treeNodeFollowsTheSave();
};

// S1 was never stored, so the page shows a default record: the last poll holds the fixed clock's
// time, while the installation date and the last update show the all-zero date text.
void TestStationPage::loadDefaults() {
    PageFixture f;
    StationPage& p = f.open(QStringLiteral("S1"));
    QCOMPARE(p.text(u"edtStation"_qs), QStringLiteral("S1"));
    QCOMPARE(p.currentText(u"cbxSiteType"_qs), QStringLiteral("6630"));
    QVERIFY(p.checked(u"chkStationEnable"_qs));
    QCOMPARE(p.text(u"edtLogfile"_qs), QStringLiteral("[default]"));
    QCOMPARE(p.text(u"edtHours"_qs), QStringLiteral("0.0"));
    QCOMPARE(p.text(u"edtLatitudeDeg"_qs), QStringLiteral("0.00000"));
    QCOMPARE(p.text(u"edtElevation"_qs), QStringLiteral("0.00"));
    QCOMPARE(p.text(u"valedtLastPoll"_qs), QStringLiteral("03/04/2026 05:06:07"));
    QCOMPARE(p.text(u"valedtInstallationDate"_qs), QStringLiteral("00/00/0000 00:00:00"));
    QCOMPARE(p.text(u"lblLastUpdate"_qs), QStringLiteral("00/00/0000 00:00:00"));
    QCOMPARE(p.currentText(u"cbxPrimaryPort"_qs), QStringLiteral("None"));
    // No port: the timeouts show a port's defaults.
    QCOMPARE(p.text(u"edtPrimaryRXTimeout"_qs), QStringLiteral("10.0"));
    QCOMPARE(p.text(u"edtPrimaryTXTimeout"_qs), QStringLiteral("30.0"));
    QCOMPARE(p.text(u"edtStnMBBaseRegister"_qs), QStringLiteral("1"));
    QCOMPARE(p.caption(), QStringLiteral("Station - S1"));
    // Loading alone must leave the page unmodified.
    QVERIFY(!p.modified());
}

void TestStationPage::loadStored() {
    PageFixture f;
    // Ports are added in reverse name order to show the combo sorts them. COM2 keeps timeouts of
    // 20000 and 40000 ms, which show later as "20.0" and "40.0" seconds.
    f.addPort(QStringLiteral("COM2"), 2, 1, 20000, 40000);
    f.addPort(QStringLiteral("COM1"), 1, 1);
    TStationSetup rec = plainStation(QStringLiteral("S1"));
    rec.UnitId = QStringLiteral("u7");
    rec.SiteType = 1;
    rec.Latitude = 45.123456f;
    rec.HoursAhead = 1.5f;
    rec.WeightingFactor = 1234567.8f;
    rec.Elevation = 12345678.0f;
    rec.RadioPathList = QStringLiteral("r1,r2");
    rec.PhoneNumberList = QStringLiteral("\"555-1234\",\"555,9\"");
    // The first list item is the primary port and the second the secondary.
    rec.ComPortList = QStringLiteral("COM1,COM2");
    // Only one stored RX value: the primary shows 12.5, while the secondary falls back to COM2's
    // port default.
    rec.AckDelayList = QStringLiteral("12.5");
    rec.TemplateName = QStringLiteral("STATION:TPL");
    rec.TzoneCode = QStringLiteral("XYZ");
    // 3661 seconds is 1 h 1 min 1 s, shown as "01:01:01".
    rec.RdiBaseTime = 3661;
    rec.LastUpdate = qv::EncodeSecondsTime(2020, 1, 2, 3, 4, 5);
    rec.MsgParity = 3;
    rec.MbRegisterType = 2;
    f.addStation(rec);

    StationPage& p = f.open(QStringLiteral("S1"));
    QCOMPARE(p.currentText(u"cbxSiteType"_qs), QStringLiteral("4700"));
    // The unit ID and the radio paths are shown upper-cased.
    QCOMPARE(p.text(u"edtUnitId"_qs), QStringLiteral("U7"));
    // Latitude shows five decimals: 45.123456 rounds to 45.12346.
    QCOMPARE(p.text(u"edtLatitudeDeg"_qs), QStringLiteral("45.12346"));
    QCOMPARE(p.text(u"edtHours"_qs), QStringLiteral("1.5"));
    // Single-precision values show their rounding. 1234567.8 appears as "1234568.00", and an
    // elevation this large switches to exponent form.
    QCOMPARE(p.text(u"edtWeightingFactor"_qs), QStringLiteral("1234568.00"));
    QCOMPARE(p.text(u"edtElevation"_qs), QStringLiteral("1.234568E+07"));
    QCOMPARE(p.text(u"edtPrimaryRadio"_qs), QStringLiteral("R1"));
    QCOMPARE(p.text(u"edtSecondaryRadio"_qs), QStringLiteral("R2"));
    // Phone numbers are stored as quoted, comma-separated items, so the comma inside "555,9" stays
    // part of the second number.
    QCOMPARE(p.text(u"edtPrimaryPhone"_qs), QStringLiteral("555-1234"));
    QCOMPARE(p.text(u"edtSecondaryPhone"_qs), QStringLiteral("555,9"));
    // Ports: "None", then the names sorted.
    QCOMPARE(p.items(u"cbxPrimaryPort"_qs),
             (QStringList{u"None"_qs, u"COM1"_qs, u"COM2"_qs}));
    QCOMPARE(p.currentText(u"cbxPrimaryPort"_qs), QStringLiteral("COM1"));
    QCOMPARE(p.currentText(u"cbxSecondaryPort"_qs), QStringLiteral("COM2"));
    QCOMPARE(p.text(u"edtPrimaryRXTimeout"_qs), QStringLiteral("12.5"));
    QCOMPARE(p.text(u"edtSecondaryRXTimeout"_qs), QStringLiteral("20.0"));
    QCOMPARE(p.text(u"edtSecondaryTXTimeout"_qs), QStringLiteral("40.0"));
    // A stored template name loses its "STATION:" prefix on the page.
    QCOMPARE(p.templateName(), QStringLiteral("TPL"));
    QCOMPARE(p.text(u"cbxTimeZone"_qs), QStringLiteral("XYZ"));
    // A time zone code that is not in the list still shows as text, while no entry is selected
    // (index -1).
    QCOMPARE(p.currentIndex(u"cbxTimeZone"_qs), -1);
    QCOMPARE(p.text(u"valedtRDIBaseTime"_qs), QStringLiteral("01:01:01"));
    QCOMPARE(p.text(u"lblLastUpdate"_qs), QStringLiteral("01/02/2020 03:04:05"));
    QCOMPARE(p.currentText(u"cbxMSGParityType"_qs), QStringLiteral("Odd"));
    QCOMPARE(p.currentText(u"cbxStnMBRegisterType"_qs), QStringLiteral("Coil"));

    // Saved back unchanged, the record is the same but for its time stamp.
    p.editText(u"edtComment"_qs, QStringLiteral("x"));
    p.editText(u"edtComment"_qs, QString());
    QVERIFY2(p.SaveItem(), qPrintable(errorsOf(f)));
    TStationSetup back = f.stored(QStringLiteral("S1"));
    // The save stamps DateModified with the fixed clock's current time.
    QCOMPARE(back.DateModified, qv::NowSeconds());
    // The expected record takes the values as the page normalised them: IDs upper-cased, and
    // floats as reread from their shown text, e.g. elevation 12345678 shown as 1.234568E+07 comes
    // back as 12345680.
    back.DateModified = rec.DateModified;
    rec.UnitId = QStringLiteral("U7");
    rec.RadioPathList = QStringLiteral("R1,R2");
    rec.WeightingFactor = 1234568.0f;
    rec.Elevation = 12345680.0f;
    rec.Latitude = 45.12346f;
    // Single fields are compared first so a mismatch names the field before the whole-record
    // comparison.
    QCOMPARE(back.PhoneNumberList, rec.PhoneNumberList);
    QCOMPARE(back.AckDelayList, rec.AckDelayList);
    QCOMPARE(back.ComPortList, rec.ComPortList);
    QCOMPARE(back.TzoneCode, rec.TzoneCode);
    QCOMPARE(back, rec);
}

void TestStationPage::fieldCheck_data() {
    // Each row edits one field of a stored plain station and states whether the save accepts that
    // text.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("hours not a number") << u"edtHours"_qs << u"abc"_qs << false;
    QTest::newRow("hours") << u"edtHours"_qs << u"-1.5"_qs << true;
    QTest::newRow("latitude 90") << u"edtLatitudeDeg"_qs << u"90"_qs << true;
    QTest::newRow("latitude 90.0001") << u"edtLatitudeDeg"_qs << u"90.0001"_qs << false;
    QTest::newRow("latitude -90.0001") << u"edtLatitudeDeg"_qs << u"-90.0001"_qs << false;
    QTest::newRow("longitude -180") << u"edtLongitudeDeg"_qs << u"-180"_qs << true;
    QTest::newRow("longitude 180.01") << u"edtLongitudeDeg"_qs << u"180.01"_qs << false;
    QTest::newRow("site code") << u"edtSiteCode"_qs << u"12"_qs << true;
    QTest::newRow("site code with decimals") << u"edtSiteCode"_qs << u"1.5"_qs << false;
    // 99999999999 does not fit in 32 bits, so it is refused even though it is a whole number.
    QTest::newRow("site code past 32 bits") << u"edtSiteCode"_qs << u"99999999999"_qs << false;
    QTest::newRow("elevation with exponent") << u"edtElevation"_qs << u"1e3"_qs << true;
    QTest::newRow("elevation with a comma") << u"edtElevation"_qs << u"1,5"_qs << false;
    // 1e40 is beyond single-precision range, so the coefficient is refused.
    QTest::newRow("coefficient infinite") << u"edtStationCoeff1"_qs << u"1e40"_qs << false;
    QTest::newRow("channel") << u"edtSTChannel"_qs << u"-7"_qs << true;
    QTest::newRow("RDI base time") << u"valedtRDIBaseTime"_qs << u"01:00:00"_qs << true;
    QTest::newRow("RDI minutes past 59") << u"valedtRDIBaseTime"_qs << u"1:70:00"_qs << false;
    QTest::newRow("RDI not a time") << u"valedtDwell"_qs << u"ab"_qs << false;
    QTest::newRow("negative interval") << u"valedtSTReportInterval"_qs << u"-00:15:00"_qs << true;
    QTest::newRow("time with trailing text") << u"valedtSTReportTime"_qs << u"01:00:00x"_qs << false;
    QTest::newRow("last poll") << u"valedtLastPoll"_qs << u"03/04/2026 05:06:08"_qs << true;
    QTest::newRow("last poll 30 February") << u"valedtLastPoll"_qs << u"02/30/2026 00:00:00"_qs << false;
    QTest::newRow("timeout not a number") << u"edtPrimaryRXTimeout"_qs << u"x"_qs << false;
    QTest::newRow("timeout negative") << u"edtPrimaryTXTimeout"_qs << u"-1"_qs << false;
    // Radio paths are stored as a plain comma list, so a comma or a leading quote in a path is
    // refused.
    QTest::newRow("radio path with a comma") << u"edtPrimaryRadio"_qs << u"A,B"_qs << false;
    QTest::newRow("radio path with a leading quote") << u"edtSecondaryRadio"_qs << u"\"A"_qs << false;
    // Phones are stored quoted, so a comma is allowed but a double quote is not.
    QTest::newRow("phone with a comma") << u"edtPrimaryPhone"_qs << u"555,1"_qs << true;
    QTest::newRow("phone with a double quote") << u"edtSecondaryPhone"_qs << u"5\"5"_qs << false;
}

void TestStationPage::fieldCheck() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    PageFixture f;
    f.addStation(plainStation(QStringLiteral("S1")));
    StationPage& p = f.open(QStringLiteral("S1"));
    p.editText(field, text);
    // A refused field fails the save, keeps the red mark and message 942, and leaves the page
    // modified; an accepted one saves and clears the modified state.
    QCOMPARE(p.SaveItem(), valid);
    QCOMPARE(p.isInvalid(field), !valid);
    QCOMPARE(errorsOf(f).contains(qv::Message(942)), !valid);
    QCOMPARE(p.modified(), !valid);
    if (!valid) {
        // Nothing was written.
        QCOMPARE(f.stored(QStringLiteral("S1")).DateModified,
                 plainStation(QStringLiteral("S1")).DateModified);
        // Editing the field again takes its red mark away.
        p.editText(field, text + QLatin1Char(' '));
        QVERIFY(!p.isInvalid(field));
    }
}

// One save checks all fields and marks every bad one, rather than stopping at the first.
void TestStationPage::everyBadFieldIsMarked() {
    PageFixture f;
    f.addStation(plainStation(QStringLiteral("S1")));
    StationPage& p = f.open(QStringLiteral("S1"));
    p.editText(u"edtHours"_qs, u"?"_qs);
    p.editText(u"edtLatitudeDeg"_qs, u"91"_qs);
    p.editText(u"edtSiteCode"_qs, u"x"_qs);
    p.editText(u"valedtDwell"_qs, u"x"_qs);
    QVERIFY(!p.SaveItem());
    QStringList bad = p.invalidFields();
    bad.sort();
    QCOMPARE(bad, (QStringList{u"edtHours"_qs, u"edtLatitudeDeg"_qs, u"edtSiteCode"_qs,
                               u"valedtDwell"_qs}));
    // Mended, the page saves and no mark is left.
    p.editText(u"edtHours"_qs, u"0"_qs);
    p.editText(u"edtLatitudeDeg"_qs, u"9"_qs);
    p.editText(u"edtSiteCode"_qs, u"3"_qs);
    p.editText(u"valedtDwell"_qs, u"00:00:10"_qs);
    QVERIFY(p.SaveItem());
    QVERIFY(p.invalidFields().isEmpty());
    // The dwell text "00:00:10" is stored as 10 seconds in RdiStayOn.
    QCOMPARE(f.stored(QStringLiteral("S1")).RdiStayOn, 10);
}

void TestStationPage::installationDate_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // "stored" is the InstallationDate the store should hold after the save. 77 is the test's
    // starting value, so rows that expect 77 show a refused save left it alone.
    QTest::addColumn<qint32>("stored");
    QTest::newRow("empty is no date") << QString() << true << 0;
    // An empty text and the all-zero date text both store 0 and are accepted.
    QTest::newRow("zero date is no date") << u"00/00/0000 00:00:00"_qs << true << 0;
    QTest::newRow("a date") << u"01/02/2020 03:04:05"_qs << true
                            << qv::EncodeSecondsTime(2020, 1, 2, 3, 4, 5);
    QTest::newRow("unreadable is marked, not 0") << u"soon"_qs << false << 77;
    // Month comes first, so "13/01" has month 13 and is refused; dates before 1985 are refused
    // too.
    QTest::newRow("month 13") << u"13/01/2020 00:00:00"_qs << false << 77;
    QTest::newRow("before 1985") << u"06/01/1980 00:00:00"_qs << false << 77;
}

void TestStationPage::installationDate() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint32, stored);
    PageFixture f;
    TStationSetup rec = plainStation(QStringLiteral("S1"));
    rec.InstallationDate = 77;
    f.addStation(rec);
    StationPage& p = f.open(QStringLiteral("S1"));
    p.editText(u"valedtInstallationDate"_qs, text);
    QCOMPARE(p.SaveItem(), valid);
    QCOMPARE(p.isInvalid(u"valedtInstallationDate"_qs), !valid);
    QCOMPARE(f.stored(QStringLiteral("S1")).InstallationDate, stored);
}

void TestStationPage::duplicateIds_data() {
    QTest::addColumn<SystemFlags>("flags");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("message");
    // Unit and satellite ID clashes refuse the save; MODBUS device, SMS number and IMEI clashes
    // only show a warning and the save goes on. Each message names the upper-cased value and the
    // station that owns it.
    SystemFlags ssp;
    SystemFlags modbus;
    modbus.modbus = true;
    SystemFlags link;
    link.ssp = false;
    link.link = true;
    SystemFlags mux;
    mux.ssp = false;
    mux.satellite = true;
    mux.mux = true;
    QTest::newRow("unit of another station")
        << ssp << u"edtUnitId"_qs << u"u9"_qs << false << qv::Message(938, {u"U9"_qs, u"OTHER"_qs});
    // The ID is compared after upper-casing, so "u_s1" is S1's own unit ID and clashes with
    // nothing.
    QTest::newRow("own unit, other case") << ssp << u"edtUnitId"_qs << u"u_s1"_qs << true << QString();
    QTest::newRow("free unit") << ssp << u"edtUnitId"_qs << u"U5"_qs << true << QString();
    QTest::newRow("satellite ID of another station")
        << mux << u"edtSatID"_qs << u"abcdef12"_qs << false
        << qv::Message(940, {u"ABCDEF12"_qs, u"OTHER"_qs});
    QTest::newRow("MODBUS device of another station only warns")
        << modbus << u"edtMBDeviceID"_qs << u"d9"_qs << true << qv::Message(984, {u"D9"_qs, u"OTHER"_qs});
    QTest::newRow("SMS number of another station only warns")
        << link << u"edtSMSId"_qs << u"555"_qs << true << qv::Message(987, {u"555"_qs, u"OTHER"_qs});
    QTest::newRow("IMEI of another station only warns")
        << link << u"edtIMEIID"_qs << u"imei9"_qs << true
        << qv::Message(988, {u"IMEI9"_qs, u"OTHER"_qs});
}

void TestStationPage::duplicateIds() {
    QFETCH(SystemFlags, flags);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, saved);
    QFETCH(QString, message);
    PageFixture f(flags);
    // OTHER holds every value the rows clash with.
    TStationSetup other = plainStation(QStringLiteral("OTHER"));
    other.UnitId = QStringLiteral("U9");
    other.SatelliteId = QStringLiteral("ABCDEF12");
    other.MbDeviceId = QStringLiteral("D9");
    other.SmsId = QStringLiteral("555");
    other.ImeiId = QStringLiteral("IMEI9");
    f.addStation(other);
    // S1's own IDs are non-blank, so no blank-ID question comes up in any of these systems.
    TStationSetup rec = plainStation(QStringLiteral("S1"));
    rec.SatelliteId = QStringLiteral("SAT00001");
    rec.MbDeviceId = QStringLiteral("D1");
    rec.SmsId = QStringLiteral("111");
    rec.ImeiId = QStringLiteral("IMEI1");
    f.addStation(rec);

    StationPage& p = f.open(QStringLiteral("S1"));
    p.editText(field, value);
    QCOMPARE(p.SaveItem(), saved);
    if (message.isEmpty())
        QCOMPARE(errorsOf(f), QString());
    else
        QVERIFY2(errorsOf(f).startsWith(message), qPrintable(errorsOf(f)));
    if (saved) {
        // A saved ID is shown and stored upper-cased.
        QCOMPARE(p.text(field), value.toUpper());
        const TStationSetup back = f.stored(QStringLiteral("S1"));
        const QString got = field == u"edtUnitId"_qs       ? back.UnitId
                            : field == u"edtMBDeviceID"_qs ? back.MbDeviceId
                            : field == u"edtSMSId"_qs      ? back.SmsId
                            : field == u"edtIMEIID"_qs     ? back.ImeiId
                                                           : back.SatelliteId;
        QCOMPARE(got, value.toUpper());
    } else {
        // A refused save always ends its error list with message 942.
        QVERIFY(errorsOf(f).endsWith(qv::Message(942)));
    }
}

void TestStationPage::satelliteId_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("message");
    // A satellite ID must be exactly 8 characters. A blank one asks one question instead: Yes
    // saves it blank, No refuses without an error.
    QTest::newRow("7 characters") << u"ABCDEFG"_qs << QList<Answer>{} << false << qv::Message(939);
    QTest::newRow("9 characters") << u"ABCDEFGHI"_qs << QList<Answer>{} << false << qv::Message(939);
    QTest::newRow("8 characters, upper-cased") << u"abcdefgh"_qs << QList<Answer>{} << true << QString();
    QTest::newRow("blank, ignored") << QString() << QList<Answer>{Answer::Yes} << true << QString();
    QTest::newRow("blank, not ignored") << QString() << QList<Answer>{Answer::No} << false << QString();
}

void TestStationPage::satelliteId() {
    QFETCH(QString, id);
    QFETCH(QList<Answer>, answers);
    QFETCH(bool, saved);
    QFETCH(QString, message);
    SystemFlags flags;
    flags.ssp = false;
    flags.satellite = true;
    flags.dds = true;
    PageFixture f(flags);
    TStationSetup rec = plainStation(QStringLiteral("S1"));
    rec.SatelliteId = QStringLiteral("OLDID123");
    f.addStation(rec);
    StationPage& p = f.open(QStringLiteral("S1"));
    f.ui.answers = answers;
    p.editText(u"edtSatID"_qs, id);
    QCOMPARE(p.SaveItem(), saved);
    const QStringList questions = f.ui.texts(qv::ScriptedOperatorUi::Shown::Question);
    // One question is asked per scripted answer: none for a non-blank ID and one for a blank ID.
    QCOMPARE(questions.size(), answers.size());
    if (!message.isEmpty())
        QVERIFY(errorsOf(f).startsWith(message));
    // A refused save leaves the stored ID as it was.
    QCOMPARE(f.stored(QStringLiteral("S1")).SatelliteId,
             saved ? id.toUpper() : QStringLiteral("OLDID123"));
}

void TestStationPage::enabling_data() {
    QTest::addColumn<SystemFlags>("flags");
    // expected is a space-separated list of name=0/1 pairs, and only the named fields are checked.
    // Record site types are one above the combo index: record 8 is PC and the combo's index 7 is
    // PC.
    QTest::addColumn<int>("siteType"); // the record's SiteType (1 = 4700)
    QTest::addColumn<int>("portType");
    // Port type and protocol positions count from 1, so port type 3 is MODEM, 4 is VIRTUAL and 5
    // is SMS MODEM, and protocol 2 is MODBUS.
    QTest::addColumn<int>("protocol"); // 0: no port
    QTest::addColumn<QString>("expected");
    SystemFlags ssp;
    SystemFlags modbus;
    modbus.modbus = true;
    SystemFlags link;
    link.link = true;
    link.ssp = false;
    SystemFlags satellite;
    satellite.ssp = false;
    satellite.satellite = true;
    satellite.mux = true;
    SystemFlags msg = satellite;
    msg.msg = true;
    QTest::newRow("SSP 4700, direct SSP port")
        << ssp << 1 << 1 << 1
        << u"gbxLoggingOrder=1 gbxPrimary=1 gbxSecondary=1 gbxLogin=1 gbxModemConnection=0 edtIMEIID=0 edtSMSId=0 edtSatID=0 edtIPAdd=0"_qs;
    QTest::newRow("SSP PC: no logging order")
        << ssp << 8 << 1 << 1 << u"gbxLoggingOrder=0 gbxPrimary=1 gbxSecondary=1"_qs;
    QTest::newRow("modem port") << ssp << 1 << 3 << 1 << u"gbxModemConnection=1"_qs;
    QTest::newRow("virtual port") << ssp << 1 << 4 << 1 << u"edtIPAdd=1 gbxEDACSRDI=1"_qs;
    QTest::newRow("MODBUS port")
        << modbus << 3 << 1 << 2
        << u"gbxStationMODBUS=1 gbxLoggingOrder=0 gbxSecondary=0 cbxMSGParityType=1"_qs;
    QTest::newRow("CELLNODE site")
        << link << 13 << 5 << 4
        << u"gbxLoggingOrder=0 gbxSecondary=0 gbxLogin=0 gbxPrimary=1 gbxStationMODBUS=0 gbxModemConnection=0 edtIMEIID=0 edtSMSId=1"_qs;
    QTest::newRow("IRIDIUMNODE site")
        << link << 14 << 5 << 5
        << u"gbxLoggingOrder=0 gbxSecondary=0 gbxPrimary=1 edtIMEIID=1 edtSMSId=0"_qs;
    QTest::newRow("SMS port on an SSP site type")
        << ssp << 3 << 1 << 3 << u"gbxStationMODBUS=0 gbxLoggingOrder=0 gbxPrimary=1 gbxSecondary=1"_qs;
    QTest::newRow("CELLNODE port on another site type")
        << link << 3 << 5 << 4 << u"gbxPrimary=1 edtIMEIID=0 edtSMSId=1"_qs;
    // With no port and satellite only, both port groups and the hours field are greyed; the parity
    // combo is enabled only once MSG is also in use.
    QTest::newRow("satellite only")
        << satellite << 3 << 0 << 0
        << u"gbxPrimary=0 gbxSecondary=0 gbxLoggingOrder=0 edtSatID=1 edtHours=0 cbxMSGParityType=0"_qs;
    QTest::newRow("MSG satellite") << msg << 3 << 0 << 0 << u"cbxMSGParityType=1 edtSatID=1"_qs;
}

void TestStationPage::enabling() {
    QFETCH(SystemFlags, flags);
    QFETCH(int, siteType);
    QFETCH(int, portType);
    QFETCH(int, protocol);
    QFETCH(QString, expected);
    PageFixture f(flags);
    TStationSetup rec = plainStation(QStringLiteral("S1"));
    rec.SiteType = quint8(siteType);
    if (protocol) {
        f.addPort(QStringLiteral("P1"), portType, protocol);
        rec.ComPortList = QStringLiteral("P1");
    }
    f.addStation(rec);
    StationPage& p = f.open(QStringLiteral("S1"));
    for (const QString& pair : expected.split(QLatin1Char(' '))) {
        const QString name = pair.section(QLatin1Char('='), 0, 0);
        const bool on = pair.section(QLatin1Char('='), 1) == u"1"_qs;
        // Every named field's enabled state must match its expected value.
        QVERIFY2(p.isEnabled(name) == on, qPrintable(pair));
        // A field that does not apply is greyed, not red.
        if (!on && p.field(name).kind != qv::FieldKind::Group)
            QVERIFY2(p.mark(name) != qv::FieldMark::Invalid, qPrintable(pair));
    }
}

// Choosing PC on the page turns auto protocol on and greys the logging order group, though the
// loaded record had auto protocol off.
void TestStationPage::operatorSiteTypeSetsAutoProtocol() {
    PageFixture f;
    TStationSetup rec = plainStation(QStringLiteral("S1"));
    rec.AutoProtocol = false;
    f.addStation(rec);
    StationPage& p = f.open(QStringLiteral("S1"));
    QVERIFY(!p.checked(u"chkAutoProtocol"_qs));
    // Combo index 7 is record site type 8, PC.
    p.editIndex(u"cbxSiteType"_qs, 7); // PC
    QVERIFY(p.checked(u"chkAutoProtocol"_qs));
    QVERIFY(!p.isEnabled(u"gbxLoggingOrder"_qs));
    QVERIFY(p.modified());
}

void TestStationPage::timeoutAtPortDefaultIsNotStored() {
    PageFixture f;
    f.addPort(QStringLiteral("COM1"), 1, 1, 10000, 30000);
    f.addPort(QStringLiteral("COM2"), 1, 1, 20000, 40000);
    TStationSetup rec = plainStation(QStringLiteral("S1"));
    rec.ComPortList = QStringLiteral("COM1");
    // The radio path is already filled, so the save has no blank path to deal with.
    rec.RadioPathList = rec.UnitId;
    rec.AckDelayList = QStringLiteral("15");
    f.addStation(rec);
    StationPage& p = f.open(QStringLiteral("S1"));
    // A stored ack delay of 15 overrides COM1's 10000 ms default.
    QCOMPARE(p.text(u"edtPrimaryRXTimeout"_qs), QStringLiteral("15.0"));
    // Typing COM1's own default of 10 seconds drops the override: both timeout lists are stored
    // empty.
    p.editText(u"edtPrimaryRXTimeout"_qs, u"10"_qs);
    QVERIFY(p.SaveItem());
    QCOMPARE(f.stored(QStringLiteral("S1")).AckDelayList, QString());
    QCOMPARE(f.stored(QStringLiteral("S1")).ResponseTimeoutList, QString());

    StationPage& again = f.open(QStringLiteral("S1"));
    QCOMPARE(again.text(u"edtPrimaryRXTimeout"_qs), QStringLiteral("10.0"));
    // Another port: the default shown is that port's.
    again.editCurrentText(u"cbxPrimaryPort"_qs, u"COM2"_qs);
    QCOMPARE(again.text(u"edtPrimaryRXTimeout"_qs), QStringLiteral("20.0"));
    QCOMPARE(again.text(u"edtPrimaryTXTimeout"_qs), QStringLiteral("40.0"));
    // A value of the station's own stays when the port changes.
    again.editText(u"edtPrimaryTXTimeout"_qs, u"7"_qs);
    again.editCurrentText(u"cbxPrimaryPort"_qs, u"COM1"_qs);
    QCOMPARE(again.text(u"edtPrimaryTXTimeout"_qs), QStringLiteral("7"));
    QCOMPARE(again.text(u"edtPrimaryRXTimeout"_qs), QStringLiteral("10.0"));
}

void TestStationPage::secondOnlyValuesKeepTheirPlace() {
    PageFixture f;
    f.addPort(QStringLiteral("COM1"), 1, 1, 10000, 30000);
    f.addPort(QStringLiteral("COM2"), 1, 1, 20000, 40000);
    TStationSetup rec = plainStation(QStringLiteral("S1"));
    rec.UnitId.clear();
    // The primary slot is "None", so every value entered goes to the secondary slot only.
    rec.ComPortList = QStringLiteral("None,COM2");
    f.addStation(rec);
    StationPage& p = f.open(QStringLiteral("S1"));
    p.editText(u"edtSecondaryRadio"_qs, u"r2"_qs);
    p.editText(u"edtSecondaryRXTimeout"_qs, u"25"_qs);
    p.editText(u"edtSecondaryPhone"_qs, u"555"_qs);
    // The blank unit ID asks one question.
    f.ui.answers = {Answer::Yes}; // blank unit ID
    QVERIFY2(p.SaveItem(), qPrintable(errorsOf(f)));
    const TStationSetup back = f.stored(QStringLiteral("S1"));
    // Each list keeps an empty first item so the secondary value stays second: ",R2", ",25" and an
    // empty quoted primary phone.
    QCOMPARE(back.RadioPathList, QStringLiteral(",R2"));
    QCOMPARE(back.AckDelayList, QStringLiteral(",25"));
    QCOMPARE(back.PhoneNumberList, QStringLiteral("\"\",\"555\""));

    StationPage& again = f.open(QStringLiteral("S1"));
    QCOMPARE(again.text(u"edtPrimaryRadio"_qs), QString());
    QCOMPARE(again.text(u"edtSecondaryRadio"_qs), QStringLiteral("R2"));
    // With no primary port, the primary RX shows the default of 10.0, as in loadDefaults.
    QCOMPARE(again.text(u"edtPrimaryRXTimeout"_qs), QStringLiteral("10.0"));
    QCOMPARE(again.text(u"edtSecondaryRXTimeout"_qs), QStringLiteral("25.0"));
    QCOMPARE(again.text(u"edtPrimaryPhone"_qs), QString());
    QCOMPARE(again.text(u"edtSecondaryPhone"_qs), QStringLiteral("555"));
}

void TestStationPage::rename() {
    PageFixture f;
    f.addStation(plainStation(QStringLiteral("S1")));
    f.addStation(plainStation(QStringLiteral("S2")));
    qv::TSensorSetup sensor = qv::DefaultSensor(QStringLiteral("S1"), QStringLiteral("T1"));
    QVERIFY(qv::WriteSensorSetup(f.store, sensor).ok());
    // Gives S1 a logging order with ID 0 holding T1, so the rename has an order to carry.
    QVERIFY(f.store.WriteKey(QStringLiteral("LOGINFO:S1"), QStringLiteral("0"), QStringLiteral("T1")).ok());
    f.names = QStringList{u"S1"_qs, u"S2"_qs};

    StationPage& p = f.open(QStringLiteral("S1"));
    p.editText(u"edtStation"_qs, u"S9"_qs);
    // Clearing the log keeps only the broadcasts made by this save.
    f.stores.calls.clear();
    QVERIFY2(p.SaveItem(), qPrintable(errorsOf(f)));
    QVERIFY(!f.exists(QStringLiteral("S1")));
    QVERIFY(f.exists(QStringLiteral("S9")));
    QCOMPARE(f.stored(QStringLiteral("S9")).UnitId, QStringLiteral("U_S1"));
    // The station's sensors and logging order went with it.
    QCOMPARE(f.store.GetValue(u"Sensor:S9:T1,Tagname"_qs).valueOr(QString()), QStringLiteral("T1"));
    QCOMPARE(f.store.GetValue(u"LOGINFO:S9,0"_qs).valueOr(QString()), QStringLiteral("T1"));
    // The unit ID now belongs to the new name.
    QCOMPARE(f.store.GetValue(u"UNITS,U_S1"_qs).valueOr(QString()), QStringLiteral("S9"));
    qv::TGeneralSetup g;
    qv::ReadGeneralSetup(f.store, g, f.store.homeDir());
    // S1 is gone and S9 is in the stored station list; the fixture's copy and its name list must
    // match it.
    QCOMPARE(g.Stations, QStringLiteral("S2,S9"));
    QCOMPARE(f.general.Stations, g.Stations);
    QCOMPARE(f.names, (QStringList{u"S2"_qs, u"S9"_qs}));
    // The broadcasts must come in this order: the logging order under the old name, then the
    // delete of S1, then the save of S9.
    QCOMPARE(f.stores.calls, (QStringList{u"saveLoggingOrder S1 0 T1"_qs, u"deleteStation S1"_qs,
                                          u"saveStation S9"_qs}));
    QCOMPARE(f.nodeUpdates.last().oldName, QStringLiteral("S1"));
    QCOMPARE(f.nodeUpdates.last().name, QStringLiteral("S9"));
    QCOMPARE(p.caption(), QStringLiteral("Station - S9"));
    QCOMPARE(p.loadedName(), QStringLiteral("S9"));
}

void TestStationPage::renameRefused_data() {
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("otherField");
    QTest::addColumn<QString>("otherText");
    QTest::addColumn<bool>("intoCopy");
    QTest::newRow("name of another station") << u"s2"_qs << QString() << QString() << false;
    // An invalid field elsewhere on the page also refuses the rename.
    QTest::newRow("page invalid") << u"S9"_qs << u"edtLatitudeDeg"_qs << u"100"_qs << false;
    // SaveStationPage(true) puts the renamed record into the copy slot instead of writing it to
    // the store.
    QTest::newRow("into the copy") << u"S9"_qs << QString() << QString() << true;
    QTest::newRow("name with a point") << u"S.9"_qs << QString() << QString() << false;
    QTest::newRow("name with a comma") << u"S,9"_qs << QString() << QString() << false;
}

void TestStationPage::renameRefused() {
    QFETCH(QString, newName);
    QFETCH(QString, otherField);
    QFETCH(QString, otherText);
    QFETCH(bool, intoCopy);
    PageFixture f;
    f.addStation(plainStation(QStringLiteral("S1")));
    f.addStation(plainStation(QStringLiteral("S2")));
    StationPage& p = f.open(QStringLiteral("S1"));
    p.editText(u"edtStation"_qs, newName);
    if (!otherField.isEmpty())
        p.editText(otherField, otherText);
    if (intoCopy) {
        QVERIFY(p.SaveStationPage(true));
        QVERIFY(f.copy.present);
        QCOMPARE(f.copy.station.StationId, newName);
    } else {
        QVERIFY(!p.SaveItem());
    }
    // In every row the store still has S1 and no S9, no station broadcast was made, and the
    // station list is unchanged.
    QVERIFY(f.exists(QStringLiteral("S1")));
    QVERIFY(!f.exists(QStringLiteral("S9")));
    // filter is case-sensitive, so it catches saveStation and deleteStation but not
    // saveLoggingOrder.
    QVERIFY(f.stores.calls.filter(u"Station"_qs).isEmpty());
    qv::TGeneralSetup g;
    qv::ReadGeneralSetup(f.store, g, f.store.homeDir());
    QCOMPARE(g.Stations, QStringLiteral("S1,S2"));
}

void TestStationPage::saveKeepsOtherDesktopsChanges() {
    PageFixture f;
    f.addStation(plainStation(QStringLiteral("S1")));
    StationPage& p = f.open(QStringLiteral("NEW1"), /*newUnsaved=*/true);
    // Another desktop adds a station and renames the system meanwhile.
    f.addStation(plainStation(QStringLiteral("S3")));
    qv::TGeneralSetup theirs;
    qv::ReadGeneralSetup(f.store, theirs, f.store.homeDir());
    theirs.SystemName = QStringLiteral("THEIRS");
    QVERIFY(qv::WriteGeneralSetup(f.store, theirs).ok());
    // The fixture's general setup now holds a stale station list and the old system name.
    f.general.Stations = QStringLiteral("S1"); // what this desktop read earlier

    p.editText(u"edtUnitId"_qs, u"N1"_qs);
    QVERIFY2(p.SaveItem(), qPrintable(errorsOf(f)));
    QVERIFY(!p.newUnsaved());
    qv::TGeneralSetup g;
    qv::ReadGeneralSetup(f.store, g, f.store.homeDir());
    // The save works from the stored general setup, not from the stale copy. NEW1 goes after
    // S1,S3, and the other desktop's system name survives.
    QCOMPARE(g.Stations, QStringLiteral("S1,S3,NEW1"));
    QCOMPARE(g.SystemName, QStringLiteral("THEIRS"));
    QCOMPARE(f.general.Stations, g.Stations);
    QVERIFY(f.names.contains(u"NEW1"_qs));
}

void TestStationPage::questionOrder_data() {
    QTest::addColumn<SystemFlags>("flags");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<bool>("saved");
    // SSP is on by default, so this set has SSP, MODBUS and Mux; the link set turns SSP off, so no
    // unit or device question is asked there.
    SystemFlags polling;
    polling.modbus = true;
    polling.mux = true;
    SystemFlags link;
    link.ssp = false;
    link.link = true;
    link.dds = true;
    const Answer Y = Answer::Yes;
    QTest::newRow("SSP, MODBUS and Mux")
        << polling << true << QList<Answer>{Y, Y, Y, Y}
        << QStringList{StationPage::UnitBlankQuestion(), StationPage::DeviceBlankQuestion(),
                       StationPage::SatelliteBlankQuestion(), StationPage::NotEnabledQuestion()}
        << true;
    // An unchanged page first asks whether to save anyway, before the blank-ID and enabling
    // questions.
    QTest::newRow("link and DDS, unchanged page")
        << link << false << QList<Answer>{Y, Y, Y, Y, Y}
        << QStringList{qv::NoChangesQuestion(), StationPage::SmsBlankQuestion(),
                       StationPage::ImeiBlankQuestion(), StationPage::SatelliteBlankQuestion(),
                       StationPage::NotEnabledQuestion()}
        << true;
    // A No ends the questions at once: nothing later is asked and nothing is saved.
    QTest::newRow("No stops at the first blank ID")
        << polling << true << QList<Answer>{Answer::No}
        << QStringList{StationPage::UnitBlankQuestion()} << false;
    QTest::newRow("No to a disabled station")
        << polling << true << QList<Answer>{Y, Y, Y, Answer::No}
        << QStringList{StationPage::UnitBlankQuestion(), StationPage::DeviceBlankQuestion(),
                       StationPage::SatelliteBlankQuestion(), StationPage::NotEnabledQuestion()}
        << false;
    QTest::newRow("No to saving an unchanged page")
        << polling << false << QList<Answer>{Answer::No} << QStringList{qv::NoChangesQuestion()}
        << false;
}

void TestStationPage::questionOrder() {
    QFETCH(SystemFlags, flags);
    QFETCH(bool, edit);
    QFETCH(QList<Answer>, answers);
    QFETCH(QStringList, questions);
    QFETCH(bool, saved);
    PageFixture f(flags);
    // Every ID is blank and the station is disabled, so each question that applies to the system
    // is asked.
    TStationSetup rec = qv::DefaultStation(QStringLiteral("S1"));
    rec.Enabled = false;
    f.addStation(rec);
    StationPage& p = f.open(QStringLiteral("S1"));
    if (edit)
        p.editText(u"edtComment"_qs, u"c"_qs);
    f.ui.answers = answers;
    QCOMPARE(p.SaveItem(), saved);
    QCOMPARE(f.ui.texts(qv::ScriptedOperatorUi::Shown::Question), questions);
    // The comment is stored only when the page was edited and the save went through.
    QCOMPARE(f.stored(QStringLiteral("S1")).SiteComment, saved && edit ? u"c"_qs : QString());
}

void TestStationPage::readOnlyPageSavesNothing_data() {
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("mayEdit");
    QTest::addColumn<bool>("loggingMenu");
    // A page opened read-only and a page without edit rights behave the same: the save returns
    // true but checks, shows, writes and broadcasts nothing.
    QTest::newRow("opened read-only") << true << true << false;
    QTest::newRow("no rights for stations") << false << false << false;
    QTest::newRow("read-only, logging order menu") << true << true << true;
}

void TestStationPage::readOnlyPageSavesNothing() {
    QFETCH(bool, readOnly);
    QFETCH(bool, mayEdit);
    QFETCH(bool, loggingMenu);
    PageFixture f;
    f.addStation(plainStation(QStringLiteral("S1")));
    QVERIFY(f.store.WriteKey(u"LOGINFO:S1"_qs, u"0"_qs, u"T1"_qs).ok());
    StationPage& p = f.open(QStringLiteral("S1"), false, readOnly);
    p.setMayEdit(mayEdit);
    p.setLoggingOrderContext(loggingMenu);
    p.editText(u"edtComment"_qs, u"changed"_qs);
    p.editText(u"edtLatitudeDeg"_qs, u"100"_qs); // not even checked
    // Removing a sensor from the order changes nothing on such a page either.
    p.RemoveSensorFromOrder();
    QVERIFY(p.SaveItem());
    QVERIFY(!p.modified());
    QCOMPARE(f.stored(QStringLiteral("S1")).SiteComment, QString());
    QCOMPARE(f.store.GetValue(u"LOGINFO:S1,0"_qs).valueOr(QString()), QStringLiteral("T1"));
    // Adding a logging ID is refused; deleting returns true yet leaves ID "0" in place.
    QVERIFY(!p.AddLoggingId());
    QVERIFY(p.DeleteLoggingId());
    QCOMPARE(p.loggingIds(), QStringList{u"0"_qs});
    QVERIFY(f.stores.calls.isEmpty());
    QVERIFY(f.ui.shown.isEmpty());
}

void TestStationPage::defaultNameAndTakenName() {
    PageFixture f;
    f.addStation(plainStation(QStringLiteral("S1")));
    StationPage& p = f.open(QStringLiteral("New Station"), /*newUnsaved=*/true);
    p.editText(u"edtUnitId"_qs, u"N1"_qs);
    // The default name "New Station" is refused with message 969, and the name edit is marked.
    QVERIFY(!p.SaveItem());
    QVERIFY(errorsOf(f).startsWith(qv::Message(969)));
    QVERIFY(p.isInvalid(u"edtStation"_qs));

    f.ui.shown.clear();
    // "s1" takes S1's name, which is refused with message 937; the edit goes back to the record's
    // name and the page stays new and unsaved.
    p.editText(u"edtStation"_qs, u"s1"_qs);
    QVERIFY(!p.SaveItem());
    QVERIFY(errorsOf(f).startsWith(qv::Message(937)));
    // The edit gets the record's name back.
    QCOMPARE(p.text(u"edtStation"_qs), QStringLiteral("New Station"));
    QVERIFY(p.newUnsaved());
    // S1's stored record is untouched.
    QCOMPARE(f.stored(QStringLiteral("S1")).UnitId, QStringLiteral("U_S1"));

    // A station another desktop added after this one read the list.
    f.addStation(plainStation(QStringLiteral("S8")));
    // The fixture's list does not know S8, yet the name is still refused, so the check is not
    // limited to that list.
    f.general.Stations = QStringLiteral("S1");
    f.ui.shown.clear();
    p.editText(u"edtStation"_qs, u"S8"_qs);
    QVERIFY(!p.SaveItem());
    QVERIFY(errorsOf(f).startsWith(qv::Message(937)));
    QCOMPARE(f.stored(QStringLiteral("S8")).UnitId, QStringLiteral("U_S8"));
}

void TestStationPage::dataStoreFailureFailsTheSave() {
    PageFixture f;
    f.addStation(plainStation(QStringLiteral("S1")));
    StationPage& p = f.open(QStringLiteral("S1"));
    f.stores.failSaveStation = true;
    f.stores.saveStationErr = QStringLiteral("primary database is down");
    p.editText(u"edtComment"_qs, u"x"_qs);
    QVERIFY(!p.SaveItem());
    // Errors come in this order: the data store's own text, then 928, then 942. The record keeps
    // its old comment and the page stays modified.
    QCOMPARE(f.ui.texts(qv::ScriptedOperatorUi::Shown::Error),
             (QStringList{u"primary database is down"_qs, qv::Message(928), qv::Message(942)}));
    QCOMPARE(f.stored(QStringLiteral("S1")).SiteComment, QString());
    QVERIFY(p.modified());
}

void TestStationPage::loggingOrder() {
    PageFixture f;
    TStationSetup rec = plainStation(QStringLiteral("S1"));
    rec.SiteType = 1; // 4700: logging ID "0" without a question
    f.addStation(rec);
    for (const char* s : {"T1", "T2"})
        QVERIFY(qv::WriteSensorSetup(f.store, qv::DefaultSensor(u"S1"_qs, QString::fromLatin1(s))).ok());
    StationPage& p = f.open(QStringLiteral("S1"));
    QVERIFY(p.loggingIds().isEmpty());
    // The group is enabled at once, but the sensor list only once a logging ID exists.
    QVERIFY(p.isEnabled(u"gbxLoggingOrder"_qs));
    QVERIFY(!p.isEnabled(u"lbxSensors"_qs));

    // Save from the group's menu before any logging ID exists.
    p.setLoggingOrderContext(true);
    p.editText(u"edtComment"_qs, u"x"_qs);
    QVERIFY(!p.SaveItem());
    QCOMPARE(f.ui.texts(qv::ScriptedOperatorUi::Shown::Error),
             (QStringList{qv::Message(975), qv::Message(942)}));
    QVERIFY(p.isInvalid(u"cbxLoggingOrder"_qs));
    p.setLoggingOrderContext(false);
    f.ui.shown.clear();

    // For 4700 the ID "0" is created without calling askName, and the "*" entry lists the IDs.
    QVERIFY(p.AddLoggingId());
    QVERIFY(f.asked.isEmpty());
    QCOMPARE(p.loggingIds(), QStringList{u"0"_qs});
    QVERIFY(p.isEnabled(u"lbxSensors"_qs));
    QCOMPARE(f.store.GetValue(u"LOGINFO:S1,*"_qs).valueOr(QString()), QStringLiteral("0"));
    // Adding it again only selects it.
    QVERIFY(p.AddLoggingId());
    QCOMPARE(p.loggingIds(), QStringList{u"0"_qs});

    // An empty sensor order is refused.
    p.editText(u"edtComment"_qs, u"x"_qs);
    QVERIFY(!p.SaveItem());
    QVERIFY(p.isInvalid(u"lbxSensors"_qs));
    QVERIFY(errorsOf(f).endsWith(qv::Message(942)));

    // The list is filled from the station's sensors, T1 then T2.
    p.RefreshSensors();
    QCOMPARE(p.items(u"lbxSensors"_qs), (QStringList{u"T1"_qs, u"T2"_qs}));
    // Row 1, T2, moves up one place, giving T2,T1, stored as a comma list.
    p.selectRow(u"lbxSensors"_qs, 1);
    p.MoveSensor(-1);
    QCOMPARE(p.items(u"lbxSensors"_qs), (QStringList{u"T2"_qs, u"T1"_qs}));
    QVERIFY(p.SaveItem());
    QCOMPARE(f.store.GetValue(u"LOGINFO:S1,0"_qs).valueOr(QString()), QStringLiteral("T2,T1"));

    // Save from the group's menu writes the order, not the station.
    p.MoveSensor(1);
    p.setLoggingOrderContext(true);
    const qint32 stamp = f.stored(QStringLiteral("S1")).DateModified;
    // The clock moves on; the station's unchanged DateModified then shows only the order was
    // written.
    f.setNow(QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
    QVERIFY(p.SaveItem());
    QCOMPARE(f.store.GetValue(u"LOGINFO:S1,0"_qs).valueOr(QString()), QStringLiteral("T1,T2"));
    QCOMPARE(f.stored(QStringLiteral("S1")).DateModified, stamp);
    p.setLoggingOrderContext(false);

    // Another site type asks for the ID.
    p.editIndex(u"cbxSiteType"_qs, 2);
    f.nameAnswers = {u"A"_qs};
    QVERIFY(p.AddLoggingId());
    QCOMPARE(f.asked, QStringList{u"Create new Log ID"_qs});
    QCOMPARE(p.loggingIds(), (QStringList{u"0"_qs, u"A"_qs}));

    // Deleting the IDs; the last one takes the section with it.
    p.selectLoggingId(0);
    QVERIFY(p.DeleteLoggingId());
    QCOMPARE(f.store.GetValue(u"LOGINFO:S1,0"_qs).valueOr(QString()), QStringLiteral("ERROR"));
    QVERIFY(p.DeleteLoggingId());
    QVERIFY(p.loggingIds().isEmpty());
    // With no ID left the "*" entry is gone too, and the sensor list is greyed again.
    QCOMPARE(f.store.GetValue(u"LOGINFO:S1,*"_qs).valueOr(QString()), QStringLiteral("ERROR"));
    QVERIFY(!p.isEnabled(u"lbxSensors"_qs));
    QVERIFY(f.stores.calls.contains(u"deleteLoggingId S1 A"_qs));
}

void TestStationPage::keysAndExits() {
    PageFixture f;
    f.addPort(QStringLiteral("COM1"), 1, 1);
    TStationSetup rec = plainStation(QStringLiteral("S1"));
    rec.ComPortList = QStringLiteral("COM1");
    rec.LoginReqd = false;
    f.addStation(rec);
    StationPage& p = f.open(QStringLiteral("S1"));

    // Enter toggles a check box and runs its rule; other keys do nothing.
    QVERIFY(!p.isEnabled(u"edtUserName"_qs));
    // Key 32, a space, does nothing through this handler; key 13 toggles the box and enables the
    // user name.
    p.ControlKeyDown(u"chkLogreqd"_qs, 32);
    QVERIFY(!p.checked(u"chkLogreqd"_qs));
    p.ControlKeyDown(u"chkLogreqd"_qs, 13);
    QVERIFY(p.checked(u"chkLogreqd"_qs));
    QVERIFY(p.isEnabled(u"edtUserName"_qs));
    QVERIFY(p.modified());
    // Enter in an edit changes nothing.
    p.ControlKeyDown(u"edtComment"_qs, 13);
    QCOMPARE(p.text(u"edtComment"_qs), QString());

    // Leaving the unit ID fills the empty radio paths; not the secondary
    // while no secondary port is chosen.
    p.editText(u"edtPrimaryRadio"_qs, QString());
    p.editText(u"edtUnitId"_qs, u"u5"_qs);
    // Leaving the edit upper-cases the unit ID and copies it into the empty primary radio path.
    p.ControlExit(u"edtUnitId"_qs);
    QCOMPARE(p.text(u"edtUnitId"_qs), QStringLiteral("U5"));
    QCOMPARE(p.text(u"edtPrimaryRadio"_qs), QStringLiteral("U5"));
    QCOMPARE(p.text(u"edtSecondaryRadio"_qs), QString());
    // Once a secondary port is chosen, leaving the unit ID again also fills the secondary path.
    p.editCurrentText(u"cbxSecondaryPort"_qs, u"COM1"_qs);
    p.ControlExit(u"edtUnitId"_qs);
    QCOMPARE(p.text(u"edtSecondaryRadio"_qs), QStringLiteral("U5"));

    // Leaving the name edit shows the new name in the tab caption.
    p.editText(u"edtStation"_qs, u"S7"_qs);
    p.ControlExit(u"edtStation"_qs);
    QCOMPARE(p.caption(), QStringLiteral("Station - S7"));
}

void TestStationPage::treeNodeFollowsTheSave() {
    PageFixture f;
    f.addStation(plainStation(QStringLiteral("S1")));
    qv::TSensorSetup sensor = qv::DefaultSensor(QStringLiteral("S1"), QStringLiteral("T1"));
    // The sensor is disabled, so the node's child is expected to carry Enabled false.
    sensor.Enabled = false;
    QVERIFY(qv::WriteSensorSetup(f.store, sensor).ok());
    qv::ExplorerTree tree;
    tree.setServer(&f.store);
    qv::AppSetups setups;
    setups.general = f.general;
    QStringList errors;
    // A real explorer tree is built from the store, and refreshNode updates it through
    // RefreshStationNode.
    tree.buildTree(setups, false, errors);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'|')));

    qv::PageContext ctx;
    ctx.server = &f.store;
    ctx.ui = &f.ui;
    qv::StationPageContext sctx;
    sctx.general = &f.general;
    sctx.refreshNode = [&](const qv::StationNodeUpdate& u) { return qv::RefreshStationNode(tree, u); };
    StationPage page(ctx, sctx);
    page.LoadStationPage(QStringLiteral("S1"));
    page.editText(u"edtStation"_qs, u"S5"_qs);
    // Combo index 12 is record site type 13, CELLNODE; the node's icon index equals that combo
    // index.
    page.editIndex(u"cbxSiteType"_qs, 12); // CELLNODE
    page.editChecked(u"chkStationEnable"_qs, false);
    // The disabled station asks one question, answered Yes.
    f.ui.answers = {Answer::Yes}; // not enabled: go on
    QVERIFY2(page.SaveItem(), qPrintable(errorsOf(f)));

    qv::ExplorerNode* root = tree.fixedNode(qv::SetupNodeKind::StationsRoot);
    // The S1 node is gone and an S5 node replaces it, with CELLNODE as its type, a greyed icon and
    // one child named S5.
    QVERIFY(!qv::ExplorerTree::childByCaption(root, u"S1"_qs));
    qv::ExplorerNode* node = qv::ExplorerTree::childByCaption(root, u"S5"_qs);
    QVERIFY(node);
    QCOMPARE(node->rec.Name, QStringLiteral("S5"));
    QCOMPARE(node->rec.ItemType.toUpper(), QStringLiteral("CELLNODE"));
    QCOMPARE(node->iconIndex, 12);
    QVERIFY(node->iconDisabled);
    QCOMPARE(node->childCount(), 1);
    QCOMPARE(node->child(0)->rec.Name, QStringLiteral("S5"));
    QVERIFY(!node->child(0)->rec.Enabled);
}

// Runs the tests without creating a GUI application.
QTEST_GUILESS_MAIN(TestStationPage)
#include "tst_stationpage.moc"
