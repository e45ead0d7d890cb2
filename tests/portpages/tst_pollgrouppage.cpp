// The poll group page model against a setup in memory: load, the time sync
// rules and question, the checks of the save, the RTU server's poll group
// list, the list buttons and what another desktop changed meanwhile.

#include "PortFixture.h"

#include "util/Messages.h"

#include <QTest>

using namespace Qt::StringLiterals;
using qv::Answer;
using qv::PollGroupPage;
using qvtest::PortFixture;
using qvtest::Systems;

namespace {

// Writes a default poll group record named name for the fixture's system, with the given
// comma-separated station list, and fails the test through PortFixture::check if the write reports
// an error. It leaves RTUServer,PollGroups alone, so callers that want the group listed set that
// key themselves, as groupListRebuilt does.
void writeGroup(PortFixture& f, const QString& name, const QString& stations = QString()) {
    qv::TPollGroupSetup g = qv::DefaultPollGroup(name, f.general.SystemName);
    g.StationList = stations;
    PortFixture::check(qv::WritePollGroupSetup(f.store, g));
}

} // namespace

// Each private slot is a QTest case. A slot ending in _data supplies the rows that QFETCH reads in
// the slot of the same name, which runs once per row and builds its own PortFixture.
class TestPollGroupPage : public QObject {
    Q_OBJECT
private slots:
    void load();
    void times_data();
    void times();
    void timeSyncPorts();
    void radioQuestion_data();
    void radioQuestion();
    void groupListRebuilt_data();
    void groupListRebuilt();
    void listButtons();
    void controlCommandJoinsTheList();
    void failures();
    void readOnlyWithoutPolling();
    void copyWritesNothing();
};

// Traces a stored record onto the controls. 3600 s shows as 01:00:00 and 90 s as 00:01:30. The
// poll list keeps the stored order C, A rather than the order of all stations, and lblTotal counts
// those two entries. Loading marks nothing modified and raises no notice.
void TestPollGroupPage::load() {
    PortFixture f;
    f.allStations = {u"A"_s, u"B"_s, u"C"_s};
    qv::TPollGroupSetup g = qv::DefaultPollGroup(u"3"_s, f.general.SystemName);
    g.StationList = u"C,A"_s;
    g.Interval = 3600;
    g.BaseTime = 90;
    g.PollType = 4;
    g.Description = u"hourly"_s;
    PortFixture::check(qv::WritePollGroupSetup(f.store, g));
    PollGroupPage& p = f.openGroup(u"3"_s);
    QCOMPARE(p.text(u"lblPoll"_s), u"3"_s);
    QCOMPARE(p.items(u"lbxAllStations"_s), f.allStations);
    QCOMPARE(p.items(u"lbxPollStations"_s), (QStringList{u"C"_s, u"A"_s}));
    QCOMPARE(p.text(u"lblTotal"_s), u"2"_s);
    QCOMPARE(p.text(u"valedtInterval"_s), u"01:00:00"_s);
    QCOMPARE(p.text(u"valedtBase"_s), u"00:01:30"_s);
    // The stored PollType 4 reads back as the "No Wait" choice.
    QCOMPARE(p.currentText(u"radPollType"_s), u"No Wait"_s);
    // The stored time sync reads by the record's table: 1 is "Yes".
    QCOMPARE(p.currentText(u"cbxTimeSync"_s), u"Yes"_s);
    QCOMPARE(p.text(u"edtPollDescription"_s), u"hourly"_s);
    QVERIFY(p.checked(u"chkPollEnable"_s));
    QVERIFY(!p.modified());
    QVERIFY(f.notices().isEmpty());
}

// Each row edits one time field and says whether the save passes. The interval has to be above
// zero, while a zero base is accepted. 12:75:00 fails because 75 is not a valid minute. The limit
// takes 48 hours, so hours there are not capped at 23.
void TestPollGroupPage::times_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("interval zero") << u"valedtInterval"_s << u"00:00:00"_s << false;
    QTest::newRow("interval negative") << u"valedtInterval"_s << u"-00:10:00"_s << false;
    QTest::newRow("interval not a time") << u"valedtInterval"_s << u"soon"_s << false;
    QTest::newRow("base zero") << u"valedtBase"_s << u"00:00:00"_s << true;
    QTest::newRow("base not a time") << u"valedtBase"_s << u"12:75:00"_s << false;
    QTest::newRow("limit") << u"valedtLimit"_s << u"48:00:00"_s << true;
}

void TestPollGroupPage::times() {
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    PortFixture f;
    // The true argument opens group 1 as a group not yet in RTUServer,PollGroups, which is why a
    // valid save puts 1 into that list.
    PollGroupPage& p = f.openGroup(u"1"_s, true);
    p.editText(control, text);
    // A rejected save marks only the edited control as invalid and writes nothing, so the list key
    // stays unset. An accepted save lists the group and writes its GroupNum.
    QCOMPARE(p.SavePollGroupPage(), valid);
    QCOMPARE(p.invalidFields(), valid ? QStringList() : QStringList{control});
    QCOMPARE(f.value(u"RTUServer,PollGroups"_s), valid ? u"1"_s : QString());
    if (valid)
        QCOMPARE(f.value(u"PollGroup:1,GroupNum"_s), u"1"_s);
}

// The ports are added by type and protocol. COM1 and COM9 use SSP, COM5 protocol 3 and COM2
// protocol 4. The expected list is not a plain sort by name, since COM9 comes before COM2. None
// leads the list and is the default choice, which keeps the port box disabled.
void TestPollGroupPage::timeSyncPorts() {
    PortFixture f({.ssp = true, .link = true});
    f.addPort(u"COM9"_s, 2, 1);
    f.addPort(u"COM1"_s, 1, 1);
    f.addPort(u"COM5"_s, 1, 3);
    f.addPort(u"COM2"_s, 1, 4);
    PollGroupPage& p = f.openGroup(u"1"_s, true);
    QCOMPARE(p.items(u"cbxTimeSyncPort"_s),
             (QStringList{u"None"_s, u"COM1"_s, u"COM9"_s, u"COM2"_s, u"COM5"_s}));
    QCOMPARE(p.currentText(u"cbxTimeSyncPort"_s), u"None"_s);
    QVERIFY(!p.isEnabled(u"cbxTimeSyncPort"_s));
    // Time sync index 3 enables the port box and index 2 disables it again.
    p.editIndex(u"cbxTimeSync"_s, 3);
    QVERIFY(p.isEnabled(u"cbxTimeSyncPort"_s));
    p.editIndex(u"cbxTimeSync"_s, 2);
    QVERIFY(!p.isEnabled(u"cbxTimeSyncPort"_s));
}

// With time sync set to all, saving with a port that is not a radio port asks NotRadioQuestion,
// and the answer decides whether the save goes on. A radio port or None saves without asking, so
// those rows script no answers.
void TestPollGroupPage::radioQuestion_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("saved");
    QTest::newRow("radio port") << u"COM1"_s << QList<Answer>{} << false << true;
    QTest::newRow("direct port, yes") << u"COM2"_s << QList<Answer>{Answer::Yes} << true << true;
    QTest::newRow("direct port, no") << u"COM2"_s << QList<Answer>{Answer::No} << true << false;
    QTest::newRow("no port: nothing to read") << u"None"_s << QList<Answer>{} << false << true;
}

void TestPollGroupPage::radioQuestion() {
    QFETCH(QString, port);
    QFETCH(QList<Answer>, answers);
    QFETCH(bool, asked);
    QFETCH(bool, saved);
    PortFixture f;
    f.addPort(u"COM1"_s, 2, 1);
    PortFixture::check(f.store.SetValue(u"COM1,Type"_s, u"RADIO"_s)); // any case
    f.addPort(u"COM2"_s, 1, 1);
    PollGroupPage& p = f.openGroup(u"1"_s, true);
    // Index 3 of cbxTimeSync is the choice saved below as TimeSync "ALL", and it enables the port
    // box so that a port can be picked.
    p.editIndex(u"cbxTimeSync"_s, 3);
    p.editCurrentText(u"cbxTimeSyncPort"_s, port);
    // The scripted operator UI hands out these answers to the questions it is asked. In the
    // "direct port, no" row, a No stops the save and nothing is written.
    f.ui.answers = answers;
    QCOMPARE(p.SavePollGroupPage(), saved);
    // The question text appears exactly once when the port is not a radio port, and no question is
    // shown otherwise.
    QCOMPARE(f.ui.texts(qv::ScriptedOperatorUi::Shown::Question),
             asked ? QStringList{PollGroupPage::NotRadioQuestion()} : QStringList());
    if (saved) {
        QCOMPARE(f.value(u"PollGroup:1,TimeSync"_s), u"ALL"_s);
        QCOMPARE(f.value(u"PollGroup:1,TimeSyncPort"_s), port);
    }
}

// The rows trace how a save rebuilds RTUServer,PollGroups. A new group goes in by number, so 5
// lands between 2 and 10, where a text sort would have given 1,10,2,5. A group already listed
// leaves the list as stored, even when it is out of order. The save works on the list as it stands
// at save time, so entries added or dropped elsewhere while the page was open keep that change.
void TestPollGroupPage::groupListRebuilt_data() {
    QTest::addColumn<QString>("before");
    // The list as another desktop left it while the page was open.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("after");
    QTest::newRow("5 beside 1, 2, 10") << u"1,2,10"_s << QString() << u"5"_s << u"1,2,5,10"_s;
    QTest::newRow("first group") << QString() << QString() << u"7"_s << u"7"_s;
    QTest::newRow("already listed keeps the order") << u"10,2"_s << QString() << u"2"_s << u"10,2"_s;
    QTest::newRow("a group added elsewhere meanwhile stays")
        << u"1,10"_s << u"1,2,10"_s << u"5"_s << u"1,2,5,10"_s;
    QTest::newRow("a group dropped elsewhere meanwhile stays dropped")
        << u"1,2,10"_s << u"1,10"_s << u"5"_s << u"1,5,10"_s;
}

// Every group in the stored list gets a record first, so the list names real groups. A null
// meanwhile means nothing changes while the page is open.
void TestPollGroupPage::groupListRebuilt() {
    QFETCH(QString, before);
    QFETCH(QString, meanwhile);
    QFETCH(QString, group);
    QFETCH(QString, after);
    PortFixture f;
    for (const QString& g : before.split(u',', Qt::SkipEmptyParts))
        writeGroup(f, g);
    PortFixture::check(f.store.SetValue(u"RTUServer,PollGroups"_s, before));
    // The page opens as new only when group is absent from before. For an empty before, split
    // without SkipEmptyParts yields one empty entry, which never matches a group name.
    PollGroupPage& p = f.openGroup(group, !before.split(u',').contains(group));
    if (!meanwhile.isNull()) {
        for (const QString& g : meanwhile.split(u',', Qt::SkipEmptyParts))
            writeGroup(f, g);
        PortFixture::check(f.store.SetValue(u"RTUServer,PollGroups"_s, meanwhile));
    }
    // One save makes exactly one store call for the group and one node update, and afterwards the
    // page no longer counts as new and unsaved. The 00:15:00 interval is the one DefaultPollGroup
    // gave the record.
    QVERIFY(p.SavePollGroupPage());
    QCOMPARE(f.value(u"RTUServer,PollGroups"_s), after);
    QCOMPARE(f.stores.calls, QStringList{u"savePollGroup "_s + group});
    QCOMPARE(f.groupNodes.size(), 1);
    QCOMPARE(f.groupNodes.last().name, group);
    QCOMPARE(f.groupNodes.last().interval, u"00:15:00"_s);
    QVERIFY(!p.newUnsaved());
}

// Walks the two-list buttons. With nothing selected, Add shows NothingToAddText and leaves the
// page unmodified.
void TestPollGroupPage::listButtons() {
    PortFixture f;
    f.allStations = {u"A"_s, u"B"_s, u"C"_s, u"D"_s};
    writeGroup(f, u"1"_s, u"B"_s);
    PortFixture::check(f.store.SetValue(u"RTUServer,PollGroups"_s, u"1"_s));
    PollGroupPage& p = f.openGroup(u"1"_s);
    p.BitBtnAddClick();
    QCOMPARE(f.notices(), qv::DualListModel::NothingToAddText());
    QVERIFY(!p.modified());
    // Rows 0, 1 and 3 of A, B, C, D pick A, B and D. B is already in the poll list, so only A and
    // D are appended after it, giving B, A, D and a total of 3.
    p.selectStations({0, 1, 3});
    p.BitBtnAddClick();
    QCOMPARE(p.items(u"lbxPollStations"_s), (QStringList{u"B"_s, u"A"_s, u"D"_s}));
    QCOMPARE(p.text(u"lblTotal"_s), u"3"_s);
    QVERIFY(p.modified());
    // Up with the first item selected moves nothing, whatever else is selected.
    p.selectPollStations({0, 2});
    p.BitBtnUpClick();
    QCOMPARE(p.items(u"lbxPollStations"_s), (QStringList{u"B"_s, u"A"_s, u"D"_s}));
    // Up on D at row 2 swaps it with A to give B, D, A. The selection moves with D to row 1, so
    // the next Delete removes D.
    p.selectPollStations({2});
    p.BitBtnUpClick();
    QCOMPARE(p.items(u"lbxPollStations"_s), (QStringList{u"B"_s, u"D"_s, u"A"_s}));
    QCOMPARE(p.lists().targetSelection(), QList<int>{1});
    p.BitBtnDeleteClick();
    QCOMPARE(p.items(u"lbxPollStations"_s), (QStringList{u"B"_s, u"A"_s}));
    // Clearing what was shown leaves notices() with only the second Delete's message. No poll
    // station is still selected after the first Delete, so the second one shows
    // NothingToDeleteText.
    f.ui.shown.clear();
    p.BitBtnDeleteClick();
    QCOMPARE(f.notices(), qv::DualListModel::NothingToDeleteText());
    // The station list is saved in the order shown, "B,A". After Delete All it is saved as an
    // empty value.
    QVERIFY(p.SavePollGroupPage());
    QCOMPARE(f.value(u"PollGroup:1,StationList"_s), u"B,A"_s);
    p.BitBtnAddAllClick();
    QCOMPARE(p.text(u"lblTotal"_s), u"4"_s);
    p.BitBtnDeleteAllClick();
    QCOMPARE(p.text(u"lblTotal"_s), u"0"_s);
    QVERIFY(p.SavePollGroupPage());
    QCOMPARE(f.value(u"PollGroup:1,StationList"_s), QString());
}

void TestPollGroupPage::controlCommandJoinsTheList() {
    PortFixture f;
    f.commands = {u"GETTAG,%p,STAGE"_s};
    qv::TPollGroupSetup g = qv::DefaultPollGroup(u"2"_s, f.general.SystemName);
    g.Control = u"RESET,%p"_s;
    PortFixture::check(qv::WritePollGroupSetup(f.store, g));
    PollGroupPage& p = f.openGroup(u"2"_s);
    QCOMPARE(p.items(u"cbxControl"_s), (QStringList{u"GETTAG,%p,STAGE"_s, u"RESET,%p"_s}));
    QCOMPARE(p.currentText(u"cbxControl"_s), u"RESET,%p"_s);
    p.editCurrentText(u"cbxControl"_s, u"CLEAR,%p"_s);
    QVERIFY(p.SavePollGroupPage());
    QCOMPARE(f.commands, (QStringList{u"GETTAG,%p,STAGE"_s, u"RESET,%p"_s, u"CLEAR,%p"_s}));
    QCOMPARE(f.value(u"PollGroup:2,Control"_s), u"CLEAR,%p"_s);
}

// Covers two failure points. When the store call refuses, its error text is shown, the group is
// not added to RTUServer,PollGroups, and its record is never written, so GroupName reads back
// "ERROR".
void TestPollGroupPage::failures() {
    PortFixture f;
    PollGroupPage& p = f.openGroup(u"4"_s, true);
    // The primary database refuses: nothing reaches the server.
    f.stores.refuse = true;
    QVERIFY(!p.SavePollGroupPage());
    QCOMPARE(f.errors(), u"store says no"_s);
    QCOMPARE(f.value(u"RTUServer,PollGroups"_s), QString());
    QCOMPARE(f.value(u"PollGroup:4,GroupName"_s), u"ERROR"_s);
    f.stores.refuse = false;
    // Clears the earlier error so that errors() holds only the second failure's text: Message 935
    // with the group name, and no tree node update.
    f.ui.shown.clear();
    f.store.refusePutPollGroup = true;
    QVERIFY(!p.SavePollGroupPage());
    QCOMPARE(f.errors(), qv::Message(935, {u"4"_s}));
    QVERIFY(f.groupNodes.isEmpty());
}

// With SSP off and the link server on, opening a group shows ConventionalOnlyNotice and makes the
// page read-only, so Add leaves the poll list empty.
void TestPollGroupPage::readOnlyWithoutPolling() {
    PortFixture f({.ssp = false, .link = true});
    f.allStations = {u"A"_s};
    PollGroupPage& p = f.openGroup(u"1"_s);
    QCOMPARE(f.notices(), PollGroupPage::ConventionalOnlyNotice());
    QVERIFY(p.context().readOnly);
    p.selectStations({0});
    p.BitBtnAddClick();
    QVERIFY(p.items(u"lbxPollStations"_s).isEmpty());
    // A setup with Modbus on and SSP off opens the same group editable and shows no notice.
    PortFixture modbus({.ssp = false, .modbus = true});
    modbus.openGroup(u"1"_s);
    QVERIFY(modbus.notices().isEmpty());
    QVERIFY(!modbus.groupPage->context().readOnly);
}

// Saving with true copies the page into f.groupCopy, including its station list. It does not touch
// RTUServer,PollGroups and makes no store call.
void TestPollGroupPage::copyWritesNothing() {
    PortFixture f;
    f.allStations = {u"A"_s};
    PollGroupPage& p = f.openGroup(u"6"_s, true);
    p.selectStations({0});
    p.BitBtnAddClick();
    QVERIFY(p.SavePollGroupPage(true));
    QVERIFY(f.groupCopy.present);
    QCOMPARE(f.groupCopy.group.StationList, u"A"_s);
    QCOMPARE(f.value(u"RTUServer,PollGroups"_s), QString());
    QVERIFY(f.stores.calls.isEmpty());
    // Pasted onto another group: its name stays its own.
    PollGroupPage& q = f.openGroup(u"7"_s, true);
    // Loading with true pastes the copy from group 6. The stations come across, while the saved
    // GroupNum stays 7.
    q.LoadPollGroupPage(u"7"_s, true);
    QCOMPARE(q.items(u"lbxPollStations"_s), QStringList{u"A"_s});
    QVERIFY(q.SavePollGroupPage());
    QCOMPARE(f.value(u"PollGroup:7,GroupNum"_s), u"7"_s);
    QCOMPARE(f.value(u"PollGroup:7,StationList"_s), u"A"_s);
}

// QTEST_GUILESS_MAIN runs the cases under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPollGroupPage)
#include "tst_pollgrouppage.moc"
