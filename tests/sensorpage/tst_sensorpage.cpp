// The sensor page model against a setup in memory: the fields and their text
// forms, the checks of the save, renaming, the MODBUS register rules, the
// raw-list check and the decoding scheme chain on page 1.

#include "SensorFixture.h"

#include "explorer/ValidatedEdit.h"
#include "util/FormatText.h"
#include "util/Messages.h"

#include <QTest>

using namespace Qt::StringLiterals;
using qv::Answer;
using qv::FieldMark;
using qv::SensorPage;
using qvtest::SensorFixture;

namespace {

// The station the fixture constructor creates, and the one addChain always uses.
const QString kSt = QStringLiteral("ST");

// Writes COM1 with protocol 2 and rewrites ST to use it with register type 3, which puts the
// page's MODBUS group in play. With consecutive set, the registerBound rows show base 100 and
// count 10 accepting 100 through 110 inclusive.
void addModbusStation(SensorFixture& f, bool consecutive, int base, int count) {
    qv::TComSetup port = qv::DefaultComPort(QStringLiteral("COM1"));
    port.ComProtocol = 2; // MODBUS
    qvtest::check(qv::WriteComSetup(f.store, port));
    qv::TStationSetup st = qv::DefaultStation(kSt);
    st.Enabled = true;
    st.ComPortList = QStringLiteral("COM1");
    st.MbConsecRegister = consecutive;
    st.MbBaseRegister = base;
    st.MbRegisterCount = count;
    st.MbRegisterType = 3; // holding register
    qvtest::check(qv::WriteStationSetup(f.store, st));
}

} // namespace

class TestSensorPage : public QObject {
    Q_OBJECT
private slots:
    void loadShowsTheRecord();
    void daysPlusTime_data();
    void daysPlusTime();
    void stepDays_data();
    void stepDays();
    void registerBound_data();
    void registerBound();
    void registerRangeLabel_data();
    void registerRangeLabel();
    void rawList_data();
    void rawList();
    void nameChecks_data();
    void nameChecks();
    void saveWritesOnlyTheSensorList();
    void renameMovesRecordSchemesAndLogging();
    void renameToTakenNameChangesNothing();
    void disabledSensorAsks();
    void schemeChainWalk();
    void chainCycleStops();
    void formatRules_data();
    void formatRules();
    void sourceNoneDisablesGroup();
    void sourceChangeAsksBeforeDroppingEdits();
    void addSchemeLinksOnlyAfterValidSave();
    void deleteMiddleScheme();
    void reloadOnEvent();
};

// Stores a record with values that differ from the defaults and checks how each appears.
// Reference1 1.5 shows as 1.50000. The roundoff of 900 uses the %t text form. AlertType 2 shows as
// Wind Run. Template SENSOR:TPL:LEVEL shows as TPL.LEVEL. storeType 8 is set before opening, and
// with it the SDI field is visible with its label. The MODBUS group stays disabled because ST has
// no MODBUS port. A fresh load does not count as modified.
void TestSensorPage::loadShowsTheRecord() {
    SensorFixture f;
    qv::TSensorSetup s = qv::DefaultSensor(kSt, QStringLiteral("STAGE"));
    s.Enabled = true;
    s.Reference1 = 1.5f;
    s.RoundoffTime = 900;
    s.RightDigit = 2;
    s.AlertType = 2;
    s.TagName = QStringLiteral("STG");
    s.TemplateName = QStringLiteral("SENSOR:TPL:LEVEL");
    qvtest::check(qv::WriteSensorSetup(f.store, s));
    f.storeType = 8;
    SensorPage& p = f.open(kSt, QStringLiteral("STAGE"));
    QCOMPARE(p.text(QStringLiteral("edtSensor")), QStringLiteral("STAGE"));
    QCOMPARE(p.text(QStringLiteral("edtReference1")), QStringLiteral("1.50000"));
    QCOMPARE(p.text(QStringLiteral("valedtSensorRoundoff")), qv::FormatText("%t", {900}));
    QCOMPARE(p.currentIndex(QStringLiteral("cbxRightDigits")), 2);
    QCOMPARE(p.currentText(QStringLiteral("cbxAlertType")), QStringLiteral("Wind Run"));
    QCOMPARE(p.templateReference(), QStringLiteral("TPL.LEVEL"));
    QCOMPARE(p.caption(), QStringLiteral("Sensor - ST.STAGE"));
    QVERIFY(p.isVisible(QStringLiteral("edtSDI")));
    QCOMPARE(p.text(QStringLiteral("lblSDI")), QStringLiteral("Site Datatype ID:"));
    QVERIFY(!p.isEnabled(QStringLiteral("gbxSensorModbus")));
    QVERIFY(!p.modified());
}

// stored is days times 86400 plus the time in seconds. For example, 2 days 01:30:00 is 172800 +
// 5400 = 178200, and 365 days is 31536000. Rows with -1 name the field that must be marked
// invalid: a fractional day count, or a time whose minutes exceed 59.
void TestSensorPage::daysPlusTime_data() {
    QTest::addColumn<QString>("days");
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("stored"); // -1: the save fails
    QTest::addColumn<QString>("red");
    QTest::newRow("2 days 01:30:00") << "2" << "01:30:00" << 178200 << "";
    QTest::newRow("0 days") << "0" << "00:00:10" << 10 << "";
    QTest::newRow("365 days") << "365" << "00:00:00" << 365 * 86400 << "";
    QTest::newRow("fraction of a day") << "1.5" << "00:00:00" << -1 << "edtNoChangeInterval";
    QTest::newRow("not a time") << "1" << "1:75:00" << -1 << "valedtNoChangeInterval";
}

// After a good save the page is reopened, so the stored seconds must split back into the same days
// and time. The times are compared after parsing, so only the duration has to round-trip, not its
// spelling.
void TestSensorPage::daysPlusTime() {
    QFETCH(QString, days);
    QFETCH(QString, time);
    QFETCH(int, stored);
    QFETCH(QString, red);
    SensorFixture f;
    f.addSensor(kSt, QStringLiteral("S1"));
    SensorPage& p = f.open(kSt, QStringLiteral("S1"));
    p.editText(QStringLiteral("edtNoChangeInterval"), days);
    p.editText(QStringLiteral("valedtNoChangeInterval"), time);
    const bool ok = p.SaveItem();
    QCOMPARE(ok, stored >= 0);
    if (stored < 0) {
        QCOMPARE(p.mark(red), FieldMark::Invalid);
        QVERIFY(f.errors().contains(qv::Message(942)));
        return;
    }
    QCOMPARE(f.stored(kSt, QStringLiteral("S1")).NoChangeInterval, stored);
    SensorPage& again = f.open(kSt, QStringLiteral("S1"));
    QCOMPARE(again.text(QStringLiteral("edtNoChangeInterval")), days);
    QCOMPARE(qv::ParseDuration(again.text(QStringLiteral("valedtNoChangeInterval"))),
             qv::ParseDuration(time));
}

// The day counters wrap within 0..365: 365 stepped up gives 0, and 0 stepped down gives 365. A
// value that is not a whole number stays as typed, and each field shows its own message.
void TestSensorPage::stepDays_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("delta");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("error");
    QTest::newRow("up") << "edtNoChangeInterval" << "5" << 1 << "6" << "";
    QTest::newRow("365 up wraps") << "edtAverageInterval" << "365" << 1 << "0" << "";
    QTest::newRow("0 down wraps") << "edtEnhancedAlarmInterval" << "0" << -1 << "365" << "";
    QTest::newRow("no change: not a number") << "edtNoChangeInterval" << "x" << 1 << "x"
                                             << qv::Message(963);
    QTest::newRow("average: not a number") << "edtAverageInterval" << "" << -1 << "" << qv::Message(981);
    QTest::newRow("alarm: not a number") << "edtEnhancedAlarmInterval" << "1.2" << 1 << "1.2"
                                         << qv::Message(983);
}

// When a row's error is empty, the comparison proves that no error was shown at all.
void TestSensorPage::stepDays() {
    QFETCH(QString, edit);
    QFETCH(QString, before);
    QFETCH(int, delta);
    QFETCH(QString, after);
    QFETCH(QString, error);
    SensorFixture f;
    f.addSensor(kSt, QStringLiteral("S1"));
    SensorPage& p = f.open(kSt, QStringLiteral("S1"));
    p.editText(edit, before);
    p.StepDays(edit, delta);
    QCOMPARE(p.text(edit), after);
    QCOMPARE(f.errors(), error);
}

// With consecutive registers, base 100 and count 10, the accepted range is 100 through 110, so
// both ends are inclusive. Without them, any non-negative whole number is accepted.
void TestSensorPage::registerBound_data() {
    QTest::addColumn<bool>("consecutive");
    QTest::addColumn<QString>("reg");
    QTest::addColumn<bool>("ok");
    QTest::newRow("base + count accepted") << true << "110" << true;
    QTest::newRow("base accepted") << true << "100" << true;
    QTest::newRow("past base + count") << true << "111" << false;
    QTest::newRow("below base") << true << "99" << false;
    QTest::newRow("free register") << false << "500" << true;
    QTest::newRow("negative") << false << "-1" << false;
    QTest::newRow("not a number") << false << "4x" << false;
}

// The sensor stores register type 1. With consecutive registers the combo shows the station's type
// 3 and is locked. A rejected register fails the save and marks the field; the stored value is
// checked only when the save succeeds.
void TestSensorPage::registerBound() {
    QFETCH(bool, consecutive);
    QFETCH(QString, reg);
    QFETCH(bool, ok);
    SensorFixture f;
    addModbusStation(f, consecutive, 100, 10);
    qv::TSensorSetup s = qv::DefaultSensor(kSt, QStringLiteral("S1"));
    s.Enabled = true;
    s.MbRegisterType = 1;
    s.MbTagType = 1;
    s.MbMsw = 1;
    qvtest::check(qv::WriteSensorSetup(f.store, s));
    SensorPage& p = f.open(kSt, QStringLiteral("S1"));
    QVERIFY(p.isEnabled(QStringLiteral("gbxSensorModbus")));
    // Consecutive registers: the station's register type, not the sensor's.
    QCOMPARE(p.isEnabled(QStringLiteral("cbxMBRegisterType")), !consecutive);
    QCOMPARE(p.currentIndex(QStringLiteral("cbxMBRegisterType")), consecutive ? 3 : 1);
    p.editText(QStringLiteral("edtMBBaseRegister"), reg);
    QCOMPARE(p.SaveItem(), ok);
    QCOMPARE(p.isInvalid(QStringLiteral("edtMBBaseRegister")), !ok);
    if (ok)
        QCOMPARE(f.stored(kSt, QStringLiteral("S1")).MbBaseRegister, reg.toInt());
}

// The label runs from the first register to the last. Float and Integer take two registers (40001
// gives 40001 - 40002), the Short types take one, and text that is not a number clears the label.
void TestSensorPage::registerRangeLabel_data() {
    QTest::addColumn<QString>("reg");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("label");
    QTest::newRow("float takes two") << "40001" << "Float" << "40001 - 40002";
    QTest::newRow("integer takes two") << "7" << "Integer" << "7 - 8";
    QTest::newRow("short takes one") << "40001" << "Short" << "40001 - 40001";
    QTest::newRow("unsigned short") << "3" << "Unsigned Short" << "3 - 3";
    QTest::newRow("not a number") << "abc" << "Float" << "";
}

// Register type index 3 enables the base register. The label is recomputed when the field is left
// through ControlExit, not while typing. Index 0 then disables both the register and the tag type.
void TestSensorPage::registerRangeLabel() {
    QFETCH(QString, reg);
    QFETCH(QString, tag);
    QFETCH(QString, label);
    SensorFixture f;
    addModbusStation(f, false, 1, 10);
    f.addSensor(kSt, QStringLiteral("S1"));
    SensorPage& p = f.open(kSt, QStringLiteral("S1"));
    p.editIndex(QStringLiteral("cbxMBRegisterType"), 3);
    QVERIFY(p.isEnabled(QStringLiteral("edtMBBaseRegister")));
    p.editCurrentText(QStringLiteral("cbxMBTagType"), tag);
    p.editText(QStringLiteral("edtMBBaseRegister"), reg);
    p.ControlExit(QStringLiteral("edtMBBaseRegister"));
    QCOMPARE(p.text(QStringLiteral("lblMBRegisterRange")), label);
    p.editIndex(QStringLiteral("cbxMBRegisterType"), 0);
    QVERIFY(!p.isEnabled(QStringLiteral("edtMBBaseRegister")));
    QVERIFY(!p.isEnabled(QStringLiteral("cbxMBTagType")));
}

// An item without a station prefix is looked up on the page's station, so A is ST.A. Each item
// must match the sensor's text or number type. A name with no sensor behind it counts as a number,
// so NOPE passes for a number sensor. The expected warning texts are given verbatim.
void TestSensorPage::rawList_data() {
    QTest::addColumn<bool>("isText");
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("warning");
    QTest::newRow("same station and other station") << false << "A,ST2.B" << true << "";
    QTest::newRow("text item for a number")
        << false << "A,ST2.T" << false
        << "Error 927: Raw list sensor ST2.T has Is Text checked where S1 is a number.\r\n"
           "Raw list sensors must be same type as sensor.";
    QTest::newRow("number item for a text sensor")
        << true << "A" << false << "Raw list sensor A is a number where S1 has Is Text checked";
    QTest::newRow("missing sensor counts as a number") << false << "NOPE" << true << "";
    QTest::newRow("text items for a text sensor") << true << "ST2.T" << true << "";
}

// A and B are numbers and T is text. On failure the type warning comes first, then message 942,
// joined by '|'.
void TestSensorPage::rawList() {
    QFETCH(bool, isText);
    QFETCH(QString, list);
    QFETCH(bool, ok);
    QFETCH(QString, warning);
    SensorFixture f;
    f.addStation(QStringLiteral("ST2"));
    f.addSensor(kSt, QStringLiteral("A"));
    f.addSensor(QStringLiteral("ST2"), QStringLiteral("B"));
    f.addSensor(QStringLiteral("ST2"), QStringLiteral("T"), true);
    f.addSensor(kSt, QStringLiteral("S1"), isText);
    SensorPage& p = f.open(kSt, QStringLiteral("S1"));
    p.editText(QStringLiteral("edtRawList"), list);
    QCOMPARE(p.SaveItem(), ok);
    QCOMPARE(p.isInvalid(QStringLiteral("edtRawList")), !ok);
    if (ok) {
        QCOMPARE(f.stored(kSt, QStringLiteral("S1")).RawList, list);
        QCOMPARE(f.errors(), QString());
    } else {
        QCOMPARE(f.errors(), warning + QLatin1Char('|') + qv::Message(942));
    }
}

// New rows open an unsaved page called New Sensor. The lowercase rows show that names are compared
// without regard to case, both against the default name and against the taken S0. shownAfter is
// the field text after the failed save: only a new sensor given a taken name falls back to New
// Sensor.
void TestSensorPage::nameChecks_data() {
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("shownAfter");
    QTest::newRow("default name") << true << "new sensor" << qv::Message(970) << "new sensor";
    QTest::newRow("new: taken") << true << "s0" << qv::Message(936) << "New Sensor";
    QTest::newRow("dot") << false << "A.B" << qv::Message(942) << "A.B";
    QTest::newRow("scheme key collision") << false << "S0-1" << qv::Message(942) << "S0-1";
    QTest::newRow("rename: taken") << false << "S0" << qv::Message(936) << "S0";
}

// After every failed save the station's sensor list is unchanged and a new page stays unsaved. The
// check uses startsWith because more messages may follow the first.
void TestSensorPage::nameChecks() {
    QFETCH(bool, isNew);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QFETCH(QString, shownAfter);
    SensorFixture f;
    f.addSensor(kSt, QStringLiteral("S0"));
    if (!isNew)
        f.addSensor(kSt, QStringLiteral("S1"));
    SensorPage& p = f.open(kSt, isNew ? QStringLiteral("New Sensor") : QStringLiteral("S1"), isNew);
    p.editText(QStringLiteral("edtSensor"), name);
    QVERIFY(!p.SaveItem());
    QVERIFY2(f.errors().startsWith(error), qPrintable(f.errors()));
    QCOMPARE(p.mark(QStringLiteral("edtSensor")), FieldMark::Invalid);
    QCOMPARE(p.text(QStringLiteral("edtSensor")), shownAfter);
    QCOMPARE(f.value(QStringLiteral("Station:ST,Sensors")), isNew ? QStringLiteral("S0") : QStringLiteral("S0,S1"));
    QCOMPARE(p.newUnsaved(), isNew);
}

// The UnitId change is written straight to the store after the page has loaded. Keeping U77 proves
// that the save adds S1 to the Sensors list without writing back a station copy read earlier. The
// only broadcast is the one saveSensor call.
void TestSensorPage::saveWritesOnlyTheSensorList() {
    SensorFixture f;
    f.addSensor(kSt, QStringLiteral("S0"));
    SensorPage& p = f.open(kSt, QStringLiteral("New Sensor"), true);
    // Another desktop changes the station meanwhile.
    qvtest::check(f.store.SetValue(QStringLiteral("Station:ST,UnitId"), QStringLiteral("U77")));
    p.editText(QStringLiteral("edtSensor"), QStringLiteral("S1"));
    QVERIFY(p.SaveItem());
    QVERIFY(!p.newUnsaved());
    QCOMPARE(f.value(QStringLiteral("Station:ST,Sensors")), QStringLiteral("S0,S1"));
    QCOMPARE(f.value(QStringLiteral("Station:ST,UnitId")), QStringLiteral("U77"));
    QVERIFY(f.sensorExists(kSt, QStringLiteral("S1")));
    QCOMPARE(f.stores.calls, QStringList{QStringLiteral("saveSensor ST.S1")});
    QCOMPARE(p.caption(), QStringLiteral("Sensor - ST.S1"));
}

// The units edit and the rename go out in one save. The station list drops S1 and adds S9 at the
// end, giving S0,S2,S9, while logging order 1 keeps its position, giving S0,S9,S2. Both schemes
// move to the new keys with More rewritten, and the old keys read as ERROR. The rename is reported
// once to renameNode and broadcast once.
void TestSensorPage::renameMovesRecordSchemesAndLogging() {
    SensorFixture f(true);
    for (const char* n : {"S0", "S1", "S2"})
        f.addSensor(kSt, QString::fromLatin1(n));
    f.addChain(QStringLiteral("S1"), 2);
    qvtest::check(qv::WriteLoggingOrder(f.store, kSt, QStringLiteral("1"), QStringLiteral("S0,S1,S2")));
    SensorPage& p = f.open(kSt, QStringLiteral("S1"));
    p.editText(QStringLiteral("edtSensorUnits"), QStringLiteral("ft"));
    p.editText(QStringLiteral("edtSensor"), QStringLiteral("S9"));
    QVERIFY(p.SaveItem());
    QCOMPARE(f.value(QStringLiteral("Station:ST,Sensors")), QStringLiteral("S0,S2,S9"));
    QVERIFY(!f.sensorExists(kSt, QStringLiteral("S1")));
    QCOMPARE(f.stored(kSt, QStringLiteral("S9")).Units, QStringLiteral("ft"));
    QCOMPARE(f.value(QStringLiteral("GOESTimed:ST:S9,More")), QStringLiteral("GOESTimed:ST:S9-1"));
    QCOMPARE(f.value(QStringLiteral("GOESTimed:ST:S9-1,BlockId")), QStringLiteral("B2"));
    QCOMPARE(f.value(QStringLiteral("GOESTimed:ST:S1,BlockId")), QStringLiteral("ERROR"));
    QCOMPARE(qv::ReadLoggingOrder(f.store, kSt, QStringLiteral("1")).sensors, QStringLiteral("S0,S9,S2"));
    QCOMPARE(f.renames, QStringList{QStringLiteral("ST.S1>S9")});
    QVERIFY(f.stores.calls.contains(QStringLiteral("renameSensor ST.S1 S9")));
    QCOMPARE(p.loadedName(), QStringLiteral("S9"));
}

// s0 differs from S0 only in case, so the rename is refused before anything moves. The page stays
// modified, so the edit is not lost.
void TestSensorPage::renameToTakenNameChangesNothing() {
    SensorFixture f;
    f.addSensor(kSt, QStringLiteral("S0"));
    f.addSensor(kSt, QStringLiteral("S1"));
    SensorPage& p = f.open(kSt, QStringLiteral("S1"));
    p.editText(QStringLiteral("edtSensor"), QStringLiteral("s0"));
    QVERIFY(!p.SaveItem());
    QCOMPARE(f.value(QStringLiteral("Station:ST,Sensors")), QStringLiteral("S0,S1"));
    QVERIFY(f.sensorExists(kSt, QStringLiteral("S1")));
    QVERIFY(f.renames.isEmpty());
    QVERIFY(p.modified());
}

// Answers are queued before each save. No aborts the save and the stored record stays enabled; Yes
// stores it disabled. The first question shown must be NotEnabledQuestion.
void TestSensorPage::disabledSensorAsks() {
    SensorFixture f;
    f.addSensor(kSt, QStringLiteral("S1"));
    SensorPage& p = f.open(kSt, QStringLiteral("S1"));
    p.editChecked(QStringLiteral("chkSensorEnable"), false);
    f.ui.answers = {Answer::No};
    QVERIFY(!p.SaveItem());
    QVERIFY(f.stored(kSt, QStringLiteral("S1")).Enabled);
    f.ui.answers = {Answer::Yes};
    QVERIFY(p.SaveItem());
    QVERIFY(!f.stored(kSt, QStringLiteral("S1")).Enabled);
    QCOMPARE(f.ui.texts(qv::ScriptedOperatorUi::Shown::Question).first(), SensorPage::NotEnabledQuestion());
}

// The counter reads position/count. NextScheme at the last scheme stays at 3/3, and PreviousScheme
// steps back, loading that scheme's fields.
void TestSensorPage::schemeChainWalk() {
    SensorFixture f(true);
    f.addSensor(kSt, QStringLiteral("STAGE"));
    f.addChain(QStringLiteral("STAGE"), 3);
    SensorPage& p = f.open(kSt, QStringLiteral("STAGE"));
    QCOMPARE(p.source(), QStringLiteral("GOESTimed"));
    QCOMPARE(p.text(QStringLiteral("lblScheme")), QStringLiteral("1/3"));
    QVERIFY(p.isVisible(QStringLiteral("pnlDecodeButtons")));
    QCOMPARE(p.text(QStringLiteral("edtBlockID")), QStringLiteral("B1"));
    p.NextScheme();
    p.NextScheme();
    QCOMPARE(p.text(QStringLiteral("lblScheme")), QStringLiteral("3/3"));
    QCOMPARE(p.text(QStringLiteral("edtBlockID")), QStringLiteral("B3"));
    p.NextScheme();
    QCOMPARE(p.text(QStringLiteral("lblScheme")), QStringLiteral("3/3"));
    p.PreviousScheme();
    QCOMPARE(p.text(QStringLiteral("lblScheme")), QStringLiteral("2/3"));
    QCOMPARE(p.text(QStringLiteral("edtBlockID")), QStringLiteral("B2"));

    // An edited scheme asks before moving; No drops the edit.
    p.editText(QStringLiteral("edtBlockID"), QStringLiteral("X"));
    // Answering No moves on without saving: STAGE-1 keeps B2 in the store and the page shows
    // scheme 3.
    f.ui.answers = {Answer::No};
    p.NextScheme();
    QCOMPARE(f.ui.texts(qv::ScriptedOperatorUi::Shown::Question).last(), SensorPage::SchemeModifiedQuestion());
    QCOMPARE(f.value(QStringLiteral("GOESTimed:ST:STAGE-1,BlockId")), QStringLiteral("B2"));
    QCOMPARE(p.text(QStringLiteral("lblScheme")), QStringLiteral("3/3"));

    // A single scheme shows no counter.
    f.addSensor(kSt, QStringLiteral("ONE"));
    f.addChain(QStringLiteral("ONE"), 1);
    // Opening ONE replaces the page, so p is not touched after this.
    SensorPage& one = f.open(kSt, QStringLiteral("ONE"));
    QCOMPARE(one.text(QStringLiteral("lblScheme")), QString());
    QVERIFY(!one.isVisible(QStringLiteral("pnlDecodeButtons")));
}

// Pointing S-1's More back at S closes a loop. The loaded chain still counts two schemes, so the
// walk ends instead of cycling.
void TestSensorPage::chainCycleStops() {
    SensorFixture f(true);
    f.addSensor(kSt, QStringLiteral("S"));
    f.addChain(QStringLiteral("S"), 2);
    qvtest::check(f.store.SetValue(QStringLiteral("GOESTimed:ST:S-1,More"), QStringLiteral("GOESTimed:ST:S")));
    SensorPage& p = f.open(kSt, QStringLiteral("S"));
    QCOMPARE(p.schemeCount(), 2);
    QCOMPARE(p.text(QStringLiteral("lblScheme")), QStringLiteral("1/2"));
}

// Fields in enabled must be effectively enabled. Fields in greyed must be disabled and marked
// Greyed. Each values entry is field=text. 6BITC forces fixed sizes, positions and times (interval
// -900, offset 0, roundoff 900). 6BITD forces byte size 3 and shows skip plus as 0, but keeps the
// stored byte position 17 and offset 120.
void TestSensorPage::formatRules_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("greyed");
    QTest::addColumn<QStringList>("values"); // field=text
    const QStringList bits{u"edtBitSize"_s, u"edtBitPos"_s, u"edtBitNext"_s};
    const QStringList skips{u"edtSkipLF"_s, u"edtSkipComma"_s, u"edtSkipBlank"_s};
    const QStringList times{u"valedtDecodeInterval"_s, u"valedtDecodeOffset"_s, u"valedtDecodeRoundoff"_s};
    QTest::newRow("8BIT") << u"8BIT"_s << bits + times + QStringList{u"edtSkipPlus"_s} << skips << QStringList{};
    QTest::newRow("ASCII") << u"ASCII"_s << skips + times + QStringList{u"edtSkipPlus"_s} << bits << QStringList{};
    QTest::newRow("6BITC") << u"6BITC"_s << QStringList{u"edtSkipPlus"_s} << bits + skips + times
                           << QStringList{u"edtByteSize=3"_s, u"edtBitSize=0"_s, u"edtBytePos=8"_s, u"edtBitPos=1"_s,
                                          u"edtNext=3"_s, u"edtBitNext=0"_s, u"edtBound1=0"_s, u"edtSkipBlank=0"_s,
                                          u"valedtDecodeInterval="_s + qv::FormatText("%t", {-900}),
                                          u"valedtDecodeOffset="_s + qv::FormatText("%t", {0}),
                                          u"valedtDecodeRoundoff="_s + qv::FormatText("%t", {900})};
    QTest::newRow("6BITD") << u"6BITD"_s << QStringList{u"valedtDecodeInterval"_s, u"valedtDecodeRoundoff"_s}
                           << bits + skips + QStringList{u"edtSkipPlus"_s, u"valedtDecodeOffset"_s}
                           << QStringList{u"edtByteSize=3"_s, u"edtBytePos=17"_s, u"edtNext=3"_s, u"edtSkipPlus=0"_s,
                                          u"valedtDecodeOffset="_s + qv::FormatText("%t", {120})};
}

// The stored scheme has BytePos 17, SkipPlus 4, OffsetTime 120 and IgnoreCase set, so the rows can
// tell which stored values a format overrides and which it keeps.
void TestSensorPage::formatRules() {
    QFETCH(QString, format);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, greyed);
    QFETCH(QStringList, values);
    SensorFixture f(true);
    f.addSensor(kSt, QStringLiteral("S"));
    qv::TSensorDecodeSetup d = qv::DefaultSensorDecode(QStringLiteral("GOESTimed"), kSt, QStringLiteral("S"));
    d.BytePos = 17;
    d.SkipPlus = 4;
    d.OffsetTime = 120;
    d.IgnoreCase = true;
    qvtest::check(qv::WriteSensorDecodeSetup(f.store, d));
    SensorPage& p = f.open(kSt, QStringLiteral("S"));
    p.editCurrentText(QStringLiteral("cbxDecodeFormat"), format);
    for (const QString& n : enabled)
        QVERIFY2(p.isEffectivelyEnabled(n), qPrintable(n));
    for (const QString& n : greyed) {
        QVERIFY2(!p.isEnabled(n), qPrintable(n));
        QCOMPARE(p.mark(n), FieldMark::Greyed);
    }
    for (const QString& v : values) {
        // section with index 1 and no end takes everything after the first '=', so an expected
        // text may itself be empty.
        const QString name = v.section(QLatin1Char('='), 0, 0);
        QCOMPARE(p.text(name), v.section(QLatin1Char('='), 1));
    }
    // The fixed settings are what is stored.
    QVERIFY(p.SaveDecodingScheme());
    qv::TSensorDecodeSetup back;
    qv::ReadSensorDecodeSetup(f.store, back, QStringLiteral("GOESTimed"), kSt, QStringLiteral("S"));
    QCOMPARE(back.Format, format);
    // For 6BITC the forced times are stored, SkipPlus keeps its stored 4, and IgnoreCase is
    // cleared.
    if (format == QLatin1String("6BITC")) {
        QCOMPARE(back.DeltaTime, -900);
        QCOMPARE(back.RoundoffTime, 900);
        QCOMPARE(back.SkipPlus, quint16(4));
        QVERIFY(!back.IgnoreCase);
    }
}

// Choosing NONE disables every decoding field but leaves the source combo usable, and switching
// source is not an edit. The second fixture has no satellite setting, and there the whole group is
// off.
void TestSensorPage::sourceNoneDisablesGroup() {
    SensorFixture f(true);
    f.addSensor(kSt, QStringLiteral("S"));
    SensorPage& p = f.open(kSt, QStringLiteral("S"));
    QVERIFY(p.isEffectivelyEnabled(QStringLiteral("edtBlockID")));
    p.editCurrentText(QStringLiteral("cbxSensorSource"), QStringLiteral("NONE"));
    QCOMPARE(p.source(), QStringLiteral("NONE"));
    QVERIFY(p.isEffectivelyEnabled(QStringLiteral("cbxSensorSource")));
    for (const char* n : {"edtBlockID", "cbxDecodeFormat", "chkDecodeEnable", "chkRelativeTime", "edtAmount"})
        QVERIFY2(!p.isEffectivelyEnabled(QString::fromLatin1(n)), n);
    QVERIFY(!p.modified());

    // Without a satellite system or the link the group is off.
    SensorFixture conventional;
    conventional.addSensor(kSt, QStringLiteral("S"));
    QVERIFY(!conventional.open(kSt, QStringLiteral("S")).isEnabled(QStringLiteral("gbxDecodeSensor")));
}

// A source change with unsaved sensor edits asks exactly once. No drops the edit on the page and
// writes nothing, and the source still changes. Yes stores the edit before switching.
void TestSensorPage::sourceChangeAsksBeforeDroppingEdits() {
    SensorFixture f(true);
    f.addSensor(kSt, QStringLiteral("S"));
    SensorPage& p = f.open(kSt, QStringLiteral("S"));
    p.editText(QStringLiteral("edtSensorUnits"), QStringLiteral("ft"));
    f.ui.answers = {Answer::No};
    p.editCurrentText(QStringLiteral("cbxSensorSource"), QStringLiteral("ARGOS"));
    QCOMPARE(f.ui.texts(qv::ScriptedOperatorUi::Shown::Question).size(), 1);
    QCOMPARE(p.source(), QStringLiteral("ARGOS"));
    QCOMPARE(p.text(QStringLiteral("edtSensorUnits")), QString());
    QCOMPARE(f.stored(kSt, QStringLiteral("S")).Units, QString());

    p.editText(QStringLiteral("edtSensorUnits"), QStringLiteral("m"));
    f.ui.answers = {Answer::Yes};
    p.editCurrentText(QStringLiteral("cbxSensorSource"), QStringLiteral("GOESRandom"));
    QCOMPARE(f.stored(kSt, QStringLiteral("S")).Units, QStringLiteral("m"));
    QCOMPARE(p.source(), QStringLiteral("GOESRandom"));
}

// AddDecodeScheme appends an unsaved scheme and shows 2/2. A rejected Amount leaves the first
// scheme's More empty and no S-1 record. A valid save writes S-1 with SeqNum 1 and only then links
// S to it. A sensor with no stored scheme cannot add one and gets message 915 followed by its
// name.
void TestSensorPage::addSchemeLinksOnlyAfterValidSave() {
    SensorFixture f(true);
    f.addSensor(kSt, QStringLiteral("S"));
    f.addChain(QStringLiteral("S"), 1);
    SensorPage& p = f.open(kSt, QStringLiteral("S"));
    QVERIFY(p.AddDecodeScheme());
    QCOMPARE(p.text(QStringLiteral("lblScheme")), QStringLiteral("2/2"));
    p.editText(QStringLiteral("edtAmount"), QStringLiteral("many"));
    QVERIFY(!p.SaveDecodingScheme());
    QCOMPARE(p.mark(QStringLiteral("edtAmount")), FieldMark::Invalid);
    QCOMPARE(f.value(QStringLiteral("GOESTimed:ST:S,More")), QString());
    QCOMPARE(f.value(QStringLiteral("GOESTimed:ST:S-1,Amount")), QStringLiteral("ERROR"));

    p.editText(QStringLiteral("edtAmount"), QStringLiteral("2"));
    QVERIFY(p.SaveDecodingScheme());
    QCOMPARE(f.value(QStringLiteral("GOESTimed:ST:S,More")), QStringLiteral("GOESTimed:ST:S-1"));
    QCOMPARE(f.value(QStringLiteral("GOESTimed:ST:S-1,Amount")), QStringLiteral("2"));
    QCOMPARE(f.value(QStringLiteral("GOESTimed:ST:S-1,SeqNum")), QStringLiteral("1"));

    // A sensor without a stored scheme has no chain to add to.
    f.addSensor(kSt, QStringLiteral("T"));
    SensorPage& t = f.open(kSt, QStringLiteral("T"));
    QVERIFY(!t.AddDecodeScheme());
    QCOMPARE(f.errors(), qv::Message(915) + QStringLiteral("T"));
}

// Deleting the second scheme (S-1, SeqNum 1) broadcasts seq 1 and shifts the tail up: B3 moves
// into S-1 without a More, S-2 disappears, and S still links to S-1. The counter shows 2/2, and
// R's chain is left alone.
void TestSensorPage::deleteMiddleScheme() {
    SensorFixture f(true);
    f.addSensor(kSt, QStringLiteral("S"));
    f.addSensor(kSt, QStringLiteral("R"));
    f.addChain(QStringLiteral("S"), 3);
    f.addChain(QStringLiteral("R"), 2);
    SensorPage& p = f.open(kSt, QStringLiteral("S"));
    p.NextScheme();
    QVERIFY(p.DeleteDecodeScheme());
    QCOMPARE(f.stores.calls.last(), QStringLiteral("deleteDecodeScheme GOESTimed ST 1 S"));
    QCOMPARE(p.text(QStringLiteral("lblScheme")), QStringLiteral("2/2"));
    QCOMPARE(f.value(QStringLiteral("GOESTimed:ST:S,BlockId")), QStringLiteral("B1"));
    QCOMPARE(f.value(QStringLiteral("GOESTimed:ST:S,More")), QStringLiteral("GOESTimed:ST:S-1"));
    QCOMPARE(f.value(QStringLiteral("GOESTimed:ST:S-1,BlockId")), QStringLiteral("B3"));
    QCOMPARE(f.value(QStringLiteral("GOESTimed:ST:S-1,More")), QString());
    QCOMPARE(f.value(QStringLiteral("GOESTimed:ST:S-2,BlockId")), QStringLiteral("ERROR"));
    // Another sensor's chain is untouched.
    QCOMPARE(f.value(QStringLiteral("GOESTimed:ST:R-1,BlockId")), QStringLiteral("B2"));

    // The data stores refuse: nothing changes on the server.
    f.stores.refuse = true;
    QVERIFY(!p.DeleteDecodeScheme());
    QVERIFY(f.errors().endsWith(qv::Message(921)));
    QCOMPARE(f.value(QStringLiteral("GOESTimed:ST:S-1,BlockId")), QStringLiteral("B3"));
}

// NEW is written directly to the store. A reload for another topic leaves the page showing B1. The
// lowercase topic and station still match, so the second reload shows NEW.
void TestSensorPage::reloadOnEvent() {
    SensorFixture f(true);
    f.addSensor(kSt, QStringLiteral("S"));
    f.addChain(QStringLiteral("S"), 1);
    SensorPage& p = f.open(kSt, QStringLiteral("S"));
    qvtest::check(f.store.SetValue(QStringLiteral("GOESTimed:ST:S,BlockId"), QStringLiteral("NEW")));
    p.ReloadDecodeScheme(QStringLiteral("GOESRandom"), kSt, QStringLiteral("S"));
    QCOMPARE(p.text(QStringLiteral("edtBlockID")), QStringLiteral("B1"));
    p.ReloadDecodeScheme(QStringLiteral("goestimed"), QStringLiteral("st"), QStringLiteral("S"));
    QCOMPARE(p.text(QStringLiteral("edtBlockID")), QStringLiteral("NEW"));
}

QTEST_GUILESS_MAIN(TestSensorPage)
#include "tst_sensorpage.moc"
