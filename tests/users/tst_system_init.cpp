// The System Init page: load rules, the save table, logging days and the
// File menu's system control commands.

#include "explorer/SettingsCommands.h"
#include "explorer/SystemInitPage.h"
#include "setup/Record.h"
#include "setup/SetupStore.h"
#include "util/Messages.h"

#include <QtTest>

using namespace qv;

// Drives SystemInitPage through its named-control accessors (load, edit calls, SaveItem), and
// SettingsCommands and SaveRunPrograms directly, against a ScriptedOperatorUi that records every
// text shown to the operator in ui.shown and hands out scripted answers from ui.answers.
class TstSystemInit : public QObject {
    Q_OBJECT

    struct Fixture {
        ScriptedOperatorUi ui;
        SetupStore server;
        QList<TGeneralSetup> puts;
        // Members are built in declaration order, so ui and server already exist when page takes
        // their addresses in its PageContext; moving page above them would hand it pointers to
        // unbuilt objects.
        SystemInitPage page{PageContext{&server, &ui}};
        Fixture() {
            // Replacing putGeneral keeps SaveItem away from the SetupStore: each save that reaches
            // the put appends its setup to puts, so puts.size() counts saves and puts[0] is what
            // would have been sent.
            page.putGeneral = [this](const TGeneralSetup& g) {
                puts << g;
                return Status();
            };
        }
    };

private slots:
    // The last row sets both UseInsat and UseMsg and expects index 3, so MSG wins over INSAT on
    // load; under INSAT the DDS box is disabled and unchecked, while with no satellite it is
    // disabled but still shows the loaded UseDds.
    void loadShowsTheSetup_data() {
        QTest::addColumn<bool>("useSatellite");
        QTest::addColumn<bool>("insat");
        QTest::addColumn<bool>("msg");
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("muxEnabled");
        QTest::addColumn<bool>("ddsEnabled");
        QTest::addColumn<bool>("ddsChecked");
        QTest::newRow("none") << false << false << false << 0 << false << false << true;
        QTest::newRow("goes") << true << false << false << 1 << true << true << true;
        QTest::newRow("insat") << true << true << false << 2 << true << false << false;
        QTest::newRow("msg wins over insat") << true << true << true << 3 << false << false << false;
    }
    void loadShowsTheSetup() {
        QFETCH(bool, useSatellite);
        QFETCH(bool, insat);
        QFETCH(bool, msg);
        QFETCH(int, choice);
        QFETCH(bool, muxEnabled);
        QFETCH(bool, ddsEnabled);
        QFETCH(bool, ddsChecked);
        Fixture f;
        TGeneralSetup g;
        g.UseSatellite = useSatellite;
        g.UseInsat = insat;
        g.UseMsg = msg;
        g.UseDds = true;
        g.UseModbus = true;
        g.NoValue = 42;
        g.LoggingDays = 7;
        // UseDds and UseModbus are set in every row, so only the satellite flags vary the expected
        // box states.
        f.page.load(g);
        QCOMPARE(f.page.currentIndex("rgrpSatellite"), choice);
        QCOMPARE(f.page.isEnabled("chkMux"), muxEnabled);
        QCOMPARE(f.page.isEnabled("chkDDS"), ddsEnabled);
        QCOMPARE(f.page.checked("chkDDS"), ddsChecked);
        QVERIFY(f.page.checked("chkConventional"));
        QVERIFY(f.page.isEnabled("gbxComProtocol"));
        // edtNoValue shows the stored 42 yet stays disabled after load, and loading alone must
        // never mark the page modified.
        QVERIFY(!f.page.isEnabled("edtNoValue"));
        QCOMPARE(f.page.text("edtNoValue"), QString("42"));
        QCOMPARE(f.page.text("edtLoggingDays"), QString("7"));
        QVERIFY(!f.page.modified());
    }

    void saveTable_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("pelor");
        // Each flag is written as 0 or 1 in this order by the arg chain below. Example, row "msg
        // clears mux and dds": 101000 means UseSatellite and UseMsg on, mux, DDS and DAPS off.
        QTest::addColumn<QString>("expect"); // satellite insat msg mux dds daps
        QTest::newRow("none") << 0 << false << "000110";
        QTest::newRow("goes") << 1 << false << "100110";
        QTest::newRow("insat") << 2 << false << "110100";
        QTest::newRow("msg clears mux and dds") << 3 << false << "101000";
        // Choice 0 would clear UseSatellite, but a checked link-server box keeps it on, so this
        // row matches the GOES row exactly.
        QTest::newRow("link server keeps the satellite path") << 0 << true << "100110";
    }
    void saveTable() {
        QFETCH(int, choice);
        QFETCH(bool, pelor);
        QFETCH(QString, expect);
        Fixture f;
        TGeneralSetup g;
        // Loading GOES first enables the mux and DDS boxes so they can be checked before the
        // satellite choice is changed; UseDaps is loaded true, yet every row expects it cleared on
        // save.
        g.UseSatellite = true; // GOES: mux and DDS boxes enabled
        g.UseDaps = true;
        g.SetupState = "1";
        f.page.load(g);
        f.page.editChecked("chkMux", true);
        f.page.editChecked("chkDDS", true);
        f.page.editChecked("chkConventional", true);
        f.page.editChecked("chkPelor", pelor);
        f.page.editIndex("rgrpSatellite", choice);
        QVERIFY(f.page.SaveItem());
        QCOMPARE(f.puts.size(), 1);
        const TGeneralSetup& s = f.puts[0];
        const QString got = QString("%1%2%3%4%5%6")
                                .arg(int(s.UseSatellite)).arg(int(s.UseInsat)).arg(int(s.UseMsg))
                                .arg(int(s.UseMux)).arg(int(s.UseDds)).arg(int(s.UseDaps));
        QCOMPARE(got, expect);
        // SetupState was loaded as "1" and must be saved as "3" in every row, so SaveItem sets it
        // whatever was loaded.
        QCOMPARE(s.SetupState, QString("3"));
        QCOMPARE(s.UseLinkServer, pelor);
    }

    // Unchecking the conventional box disables the protocol group, and the save must clear the
    // SSP, Modbus and link-server flags that were loaded as true.
    void conventionalOffClearsProtocols() {
        Fixture f;
        TGeneralSetup g;
        g.UseSsp = g.UseModbus = g.UseLinkServer = true;
        f.page.load(g);
        f.page.editChecked("chkConventional", false);
        QVERIFY(!f.page.isEnabled("gbxComProtocol"));
        QVERIFY(f.page.SaveItem());
        QVERIFY(!f.puts[0].UseSsp && !f.puts[0].UseModbus && !f.puts[0].UseLinkServer);
    }

    // Text that parses is stored as its integer; text that does not, empty included, stores the
    // same fixed value 998877.
    void noValue_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("stored");
        QTest::newRow("number") << "-9999" << -9999;
        QTest::newRow("not a number") << "abc" << 998877;
        QTest::newRow("empty") << "" << 998877;
    }
    void noValue() {
        QFETCH(QString, text);
        QFETCH(int, stored);
        Fixture f;
        f.page.load(TGeneralSetup{});
        f.page.editChecked("chkUseNoValue", true);
        // The box was disabled after load and is enabled by checking chkUseNoValue; chkAllNoValue
        // is what sets ForwardNoValue.
        QVERIFY(f.page.isEnabled("edtNoValue"));
        f.page.editText("edtNoValue", text);
        f.page.editChecked("chkAllNoValue", true);
        QVERIFY(f.page.SaveItem());
        QCOMPARE(f.puts[0].NoValue, stored);
        QVERIFY(f.puts[0].ForwardNoValue);
    }

    // Zero and positive whole numbers pass; a negative, a fraction, a word or empty text make
    // SaveItem return false, put nothing, mark the field invalid and show Message(986) first.
    void loggingDaysMustBeAWholeNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("zero") << "0" << true;
        QTest::newRow("thirty") << "30" << true;
        QTest::newRow("negative") << "-1" << false;
        QTest::newRow("fraction") << "1.5" << false;
        QTest::newRow("word") << "ten" << false;
        QTest::newRow("empty") << "" << false;
    }
    void loggingDaysMustBeAWholeNumber() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        Fixture f;
        f.page.load(TGeneralSetup{});
        f.page.editChecked("chkSystemLog", true);
        f.page.editText("edtLoggingDays", text);
        QCOMPARE(f.page.SaveItem(), ok);
        QCOMPARE(f.puts.size(), ok ? 1 : 0);
        if (!ok) {
            QVERIFY(f.page.isInvalid("edtLoggingDays"));
            QCOMPARE(f.ui.shown.value(0).text, Message(986));
        }
    }

    // After load one step down reads 0 and two steps up then read 2, which marks the page
    // modified; on non-numeric text a step leaves the text as it is and shows Message(986).
    void spinButton() {
        Fixture f;
        f.page.load(TGeneralSetup{});
        f.page.spinLoggingDays(false);
        QCOMPARE(f.page.text("edtLoggingDays"), QString("0"));
        f.page.spinLoggingDays(true);
        f.page.spinLoggingDays(true);
        QCOMPARE(f.page.text("edtLoggingDays"), QString("2"));
        QVERIFY(f.page.modified());
        f.page.editText("edtLoggingDays", "x2");
        f.page.spinLoggingDays(true);
        QCOMPARE(f.page.text("edtLoggingDays"), QString("x2"));
        QCOMPARE(f.ui.shown.value(0).text, Message(986));
    }

    // Here putGeneral is left as the page built it, so SaveItem writes to the SetupStore; reading
    // back through GetGeneralSetup and FromArray shows that the new name and SetupState "3"
    // arrived there.
    void saveReachesTheServer() {
        ScriptedOperatorUi ui;
        SetupStore server;
        SystemInitPage page{PageContext{&server, &ui}};
        TGeneralSetup g;
        g.SystemName = "Basin";
        page.load(g);
        page.editText("edtSysName", "River");
        QVERIFY(page.SaveItem());
        auto back = server.GetGeneralSetup();
        QVERIFY(back.ok());
        TGeneralSetup stored;
        QVERIFY(FromArray(*back, stored, nullptr));
        QCOMPARE(stored.SystemName, QString("River"));
        QCOMPARE(stored.SetupState, QString("3"));
    }

    // With no edits the save callback is not called and the command is sent; with edits, Yes saves
    // and sends, while No discards the edits through the clear callback and sends nothing.
    void reInitialize_data() {
        QTest::addColumn<bool>("modified");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("sent");
        QTest::newRow("no edits") << false << int(Answer::No) << false << true;
        QTest::newRow("edits, yes") << true << int(Answer::Yes) << true << true;
        QTest::newRow("edits, no") << true << int(Answer::No) << false << false;
    }
    void reInitialize() {
        QFETCH(bool, modified);
        QFETCH(int, answer);
        QFETCH(bool, saved);
        QFETCH(bool, sent);
        ScriptedOperatorUi ui;
        ui.answers << Answer(answer);
        SetupStore server;
        QList<SetupEvent> events;
        server.setEventSink([&](const SetupEvent& e) { events << e; });
        SettingsCommands cmds(ui);
        cmds.setServer(&server, "C1");
        bool didSave = false, cleared = false, ports = true;
        // reInitialize gets the modified flag, a save callback, a clear callback and a pointer to
        // a ports flag, and returns whether it sent the command; ports starts true and must read
        // false afterwards in every row.
        QCOMPARE(cmds.reInitialize(modified, [&] { return didSave = true; },
                                   [&] { cleared = true; }, &ports),
                 sent);
        QVERIFY(!ports);
        QCOMPARE(didSave, saved);
        QCOMPARE(cleared, modified && !saved);
        // Sending is observed as at least one event reaching the sink that was set on the store.
        QCOMPARE(!events.isEmpty(), sent);
    }

    // No setServer call here: new and open only point the operator elsewhere, while save returns
    // false and shows an error-kind message, three messages in all.
    void fileCommandsTellTheOperator() {
        ScriptedOperatorUi ui;
        SettingsCommands cmds(ui);
        cmds.newSettings();
        cmds.openSettings();
        QVERIFY(!cmds.saveSettings()); // not connected: says so
        QCOMPARE(ui.shown.size(), 3);
        QCOMPARE(ui.shown[0].text, QString("Please go to QV Setup to create a new INI file."));
        QCOMPARE(ui.shown[1].text, QString("Please go to QV Setup to open another INI file."));
        QCOMPARE(ui.shown[2].kind, ScriptedOperatorUi::Shown::Error);
    }

    // The list is comma-separated: a first choice becomes the whole list, a later one is appended
    // after a comma, and an empty choice (cancel) or a path containing a comma leaves the list
    // unchanged and returns false.
    void saveRunPrograms_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("changed");
        QTest::newRow("first") << "" << "/opt/qv/bin/qvdecoder" << "/opt/qv/bin/qvdecoder" << true;
        QTest::newRow("next") << "/a/one" << "/a/two" << "/a/one,/a/two" << true;
        QTest::newRow("cancelled") << "/a/one" << "" << "/a/one" << false;
        QTest::newRow("comma refused") << "/a/one" << "/a/b,c" << "/a/one" << false;
    }
    void saveRunPrograms() {
        QFETCH(QString, before);
        QFETCH(QString, chosen);
        QFETCH(QString, after);
        QFETCH(bool, changed);
        ScriptedOperatorUi ui;
        QString dirSeen;
        QString list = before;
        // The chooser gets the home directory as its start directory; its second argument is
        // ignored here.
        QCOMPARE(SaveRunPrograms(list, "/home/qv/", [&](const QString& dir, const QString&) {
                     dirSeen = dir;
                     return chosen;
                 }, ui),
                 changed);
        QCOMPARE(list, after);
        QCOMPARE(dirSeen, QString("/home/qv/"));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstSystemInit)
#include "tst_system_init.moc"
