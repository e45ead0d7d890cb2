// The decoder, Mux and DDS page models with their channel and demodulator
// editors, over a setup server in this process whose machine is this one
// (folders under a temporary directory).

#include "explorer/DesktopModel.h"
#include "explorer/PageHost.h"
#include "explorer/pages/DdsPage.h"
#include "explorer/pages/DecoderPage.h"
#include "explorer/pages/MuxPage.h"
#include "setup/Params.h"
#include "setup/Record.h"
#include "setup/ServerMachine.h"
#include "setup/SetupStore.h"
#include "util/Clock.h"
#include "util/GmtOffset.h"
#include "util/Messages.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace qv;

namespace {

// A setup server whose machine is this one; key writes can be made to fail.
class Store : public SetupStore, public IServerMachine {
public:
    // The setup store is rooted at the test's home folder. Its machine has no device roots and
    // keeps its serial port map in the given file, so port mapping stays under the test's
    // temporary folder.
    Store(const QString& home, const QString& mapFile) : SetupStore(home), machine(DeviceRoots{}, mapFile) {}
    LocalMachine machine;
    // The IServerMachine calls go straight to the local machine. Pages that list ports or check
    // folders work against this computer's real folders.
    Result<QList<PortListEntry>> GetPortList() override { return machine.GetPortList(); }
    Status MapPort(const QString& n, const QString& d) override { return machine.MapPort(n, d); }
    Status UnmapPort(const QString& n) override { return machine.UnmapPort(n); }
    Result<FolderState> CheckFolder(const QString& p, bool c) override { return machine.CheckFolder(p, c); }
    // Only the key is compared, never the section. For example, "017" refuses "Channel,017", and
    // "03" refuses "DEMOD,03". An empty value turns refusal off.
    QString failKey; // a write of this key is refused
    // When set, the decoder record is refused as a whole, so the channel writes and the record can
    // each be made to fail on their own.
    bool failDecoder = false;
    int batches = 0;
    // A refused key returns an Error before the base store is called, so nothing of that key
    // reaches the store. Every other key is written normally.
    Status WriteKey(const QString& section, const QString& key, const QString& value) override {
        if (!failKey.isEmpty() && key == failKey)
            return Error{"refused"};
        return SetupStore::WriteKey(section, key, value);
    }
    Status PutDecoderSetup(const QVariant& rec) override {
        return failDecoder ? Status(Error{"refused"}) : SetupStore::PutDecoderSetup(rec);
    }
};

// Members are set up in declaration order, and that order is needed here: root reads dir.path()
// and home builds on root, so dir must come first. Each test makes its own Fixture, so every test
// starts from an empty temporary folder.
struct Fixture {
    QTemporaryDir dir;
    QString root = dir.path();
    QString home = root + "/home/";
    Store store{home, root + "/serialports.conf"};
    // The scripted UI records each message it shows by kind. Its questions are answered from the
    // answers list that a test fills before the call that asks.
    ScriptedOperatorUi ui;
    AppSetups setups;
    AppSetupCopies copies;
    // The Mux page sets this flag through actx when its demodulator list changes. Tests check it
    // and reset it between steps.
    bool demodChanged = false;
    // Every test here leaves this false, so the pages see no file store.
    bool fileStore = false;

    // Each setup is read first and then written back with only a few fields changed, so the other
    // fields keep what the store already holds. With the default, the Mux is an HDR DDRGS on COM2
    // at 9600 baud. The other DDRGS types are passed in by the editor and Mux tests.
    explicit Fixture(int ddrgsType = DdrgsHdr) {
        // RAW and LOG are made under home. Pages checking folders below home then find them, for
        // example the Mux raw path home + "RAW" in muxSaveStoresRowsAndOwnFields.
        QDir().mkpath(home + "RAW");
        QDir().mkpath(home + "LOG");
        TGeneralSetup g;
        ReadGeneralSetup(store, g, home);
        g.SetupState = "3";
        g.UseSatellite = true;
        g.UseMux = true;
        g.Stations = "WEIR";
        WriteGeneralSetup(store, g);
        TMuxSetup m;
        ReadMuxSetup(store, m, QString(), home);
        m.DdrgsType = quint8(ddrgsType);
        m.ComPort = "COM2";
        m.BaudRate = 9600;
        WriteMuxSetup(store, m);
        // Loads what was just written into the in-memory setups that the pages are given.
        reread();
    }
    // Reloads all four held setups from the store. Tests that change the store after construction
    // call this before opening a page, so the page starts from the new values.
    void reread() {
        ReadGeneralSetup(store, setups.general, home);
        ReadDecoderSetup(store, setups.decoder, home);
        ReadMuxSetup(store, setups.mux, QString(), home);
        ReadDdsSetup(store, setups.dds);
    }
    // A fresh context on each call, pointing the page at the store as its server and at the
    // scripted UI.
    PageContext ctx() {
        PageContext c;
        c.server = &store;
        c.ui = &ui;
        return c;
    }
    // The page gets pointers into this fixture. A save therefore changes f.setups, f.copies and
    // f.demodChanged, and tests read these afterwards to see what the page left in memory.
    AppPageContext actx() {
        AppPageContext a;
        a.setups = &setups;
        a.homeDir = home;
        a.copies = &copies;
        a.hasFileStore = fileStore;
        a.demodChanged = &demodChanged;
        return a;
    }
    // Each factory builds a page and loads it at once, so the returned page already shows the
    // store's values. Store changes made after this call are not seen until a reload or a save.
    std::unique_ptr<DecoderPage> decoder() {
        auto p = std::make_unique<DecoderPage>(ctx(), actx());
        p->LoadDecoderPage();
        return p;
    }
    std::unique_ptr<MuxPage> mux() {
        auto p = std::make_unique<MuxPage>(ctx(), actx());
        p->LoadMuxPage();
        return p;
    }
    std::unique_ptr<DdsPage> dds() {
        auto p = std::make_unique<DdsPage>(ctx(), actx());
        p->LoadDdsPage();
        return p;
    }
    // "<failed>" stands in when the read fails, so a comparison then fails visibly instead of
    // matching an empty value. A path like "-CHANNEL,*" gives a section's keys joined by commas,
    // as the comparisons below show.
    QString value(const QString& path) { return store.GetValue(path).valueOr("<failed>"); }
    // These collect every text shown since the fixture was made, not only the texts from the last
    // action.
    QStringList errors() const { return ui.texts(ScriptedOperatorUi::Shown::Error); }
    QStringList infos() const { return ui.texts(ScriptedOperatorUi::Shown::Information); }
    QStringList questions() const { return ui.texts(ScriptedOperatorUi::Shown::Question); }
};

// Fills the demodulator editor.
void EditDemod(MuxPage& p, const QString& number, const QString& channel, const QString& location,
               const QString& baud, const QString& format, const QString& threshold) {
    // The combo boxes are set by index into the page's option lists. A value missing from a list
    // gives index -1.
    p.editText("DemodEdit", number);
    p.editText("MuxChannelEdit", channel);
    p.editIndex("LocationComboBox", DemodLocations().indexOf(location));
    p.editIndex("BaudComboBox", DemodBauds().indexOf(baud));
    p.editIndex("MuxFormatComboBox", ChannelFormats().indexOf(format));
    p.editText("ThresholdEdit", threshold);
}

// Types a channel and picks its format by index, the same way the demodulator editor above does
// it.
void EditChannel(DecoderPage& p, const QString& channel, const QString& format) {
    p.editText("ChannelEdit", channel);
    // An empty format gives indexOf -1, which leaves no format chosen. The "no format refused" row
    // relies on this.
    p.editIndex("FormatComboBox", ChannelFormats().indexOf(format));
}

} // namespace

// For each slot ending in _data, QTest first builds the rows, then runs the slot of the same name
// once per row.
class TestGoesPages : public QObject {
    Q_OBJECT
private slots:
    void channelEditor_data();
    void channelEditor();
    void demodEditor_data();
    void demodEditor();
    void demodUpdateKeepsOwnNumber();
    void tablesLoadFromServer();
    void decoderAutoDecodePath_data();
    void decoderAutoDecodePath();
    void decoderSaveWritesOnePieceOfEach();
    void failedBatchChangesNothing_data();
    void failedBatchChangesNothing();
    void muxSaveStoresRowsAndOwnFields();
    void rawCopies_data();
    void rawCopies();
    void ddsMessageTypes_data();
    void ddsMessageTypes();
    void ddsPortsAndFields_data();
    void ddsPortsAndFields();
    void gmtOffset_data();
    void gmtOffset();
    void decoderGmtRules();
    void restoreParamsReloadsFromTheServer();
    void hostOpensPagesReadOnlyAndReloads();
};

// ---- The channel editor ------------------------------------------------------

void TestGoesPages::channelEditor_data() {
    // Each row runs one add or update on a decoder page seeded with channels 005 and 150. It then
    // checks the result, the channel edit text, the channel keys in the list, and any message
    // shown.
    QTest::addColumn<QString>("action"); // add / update
    QTest::addColumn<int>("select");     // the selected row before the action
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("edit");   // the channel edit afterwards
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("shown");  // an error or information shown
    // This text appears both for an add that repeats a row and for an update onto another row's
    // number.
    const QString dup = "Duplicate channel number. Click update to change settings";
    // The table starts with "005 GOESTimed" and "150 GOESRandom".
    QTest::newRow("5 becomes 005, a duplicate") << "add" << -1 << "5" << "GOESRandom" << false << "005"
                                                << QStringList{"005", "150"} << dup;
    // Here the channel is new, so it is padded to "017" and appended at the end of the list.
    QTest::newRow("new channel appended") << "add" << -1 << "17" << "INTLTimed" << true << "017"
                                          << QStringList{"005", "150", "017"} << "";
    // The input is trimmed and upper-cased, then padded: " ab " becomes "AB" and then "0AB".
    QTest::newRow("DSR letters upper-cased") << "add" << -1 << " ab " << "ARGOS" << true << "0AB"
                                             << QStringList{"005", "150", "0AB"} << "";
    // An 11-character channel is neither cut short nor padded.
    QTest::newRow("long channel kept whole") << "add" << -1 << "ABCDEFGHIJK" << "ARGOS" << true
                                             << "ABCDEFGHIJK" << QStringList{"005", "150", "ABCDEFGHIJK"} << "";
    // Refused with no message shown. The edit keeps "1,2", and the field is marked invalid
    // instead, as the else branch checks.
    QTest::newRow("comma refused") << "add" << -1 << "1,2" << "ARGOS" << false << "1,2"
                                   << QStringList{"005", "150"} << "";
    QTest::newRow("control character refused") << "add" << -1 << "1\t2" << "ARGOS" << false << "1\t2"
                                               << QStringList{"005", "150"} << "";
    // " " trims to an empty channel. The edit is left empty and the field is marked invalid.
    QTest::newRow("empty channel refused") << "add" << -1 << " " << "ARGOS" << false << ""
                                           << QStringList{"005", "150"} << "";
    // The channel is still padded to "020", but with no format chosen the add is refused.
    QTest::newRow("no format refused") << "add" << -1 << "20" << "" << false << "020"
                                       << QStringList{"005", "150"} << "";
    // An update may keep the selected row's own number while changing its format.
    QTest::newRow("update own row, new format") << "update" << 0 << "5" << "INTLRandom" << true << "005"
                                                << QStringList{"005", "150"} << "";
    // Row 0 is selected, and its number is changed to the number of row 1, so the update is
    // refused as a duplicate.
    QTest::newRow("update onto another row refused") << "update" << 0 << "150" << "ARGOS" << false << "150"
                                                     << QStringList{"005", "150"} << dup;
    // With no row selected, the update is refused with an information message, and the edit keeps
    // "7" unpadded.
    QTest::newRow("update without selection") << "update" << -1 << "7" << "ARGOS" << false << "7"
                                              << QStringList{"005", "150"} << "No channel selected to update";
}

// In this test, modified() is expected to be true exactly when the action succeeds.
void TestGoesPages::channelEditor() {
    QFETCH(QString, action);
    QFETCH(int, select);
    QFETCH(QString, channel);
    QFETCH(QString, format);
    QFETCH(bool, ok);
    QFETCH(QString, edit);
    QFETCH(QStringList, rows);
    QFETCH(QString, shown);
    Fixture f;
    QVERIFY(f.store.SetValue("Channel,005", "GOESTimed").ok());
    QVERIFY(f.store.SetValue("Channel,150", "GOESRandom").ok());
    auto p = f.decoder();
    // A selection of -1 clears the selection. Clicking the row then loads the selected row, if
    // any, into the editor before the test types over it.
    p->selectRow("ChannelListBox", select);
    p->rowClicked("ChannelListBox");
    EditChannel(*p, channel, format);
    // The typing may mark the page modified. Clearing the flag here lets the check below see only
    // what the button did.
    p->setModified(false);
    const bool done = action == "add" ? p->btnChannelAddClick() : p->btnChannelUpdateClick();
    QCOMPARE(done, ok);
    QCOMPARE(p->text("ChannelEdit"), edit);
    QStringList channels;
    for (const ChannelRow& r : p->channelRows())
        channels.append(r.channel);
    QCOMPARE(channels, rows);
    QCOMPARE(p->modified(), ok);
    // Errors and information messages are joined, so a row's "shown" may be of either kind but
    // must be the only message.
    const QStringList messages = f.errors() + f.infos();
    QCOMPARE(messages, shown.isEmpty() ? QStringList{} : QStringList{shown});
    if (ok) {
        // An add puts its row last, while an update replaces the selected row in place.
        const qsizetype at = action == "add" ? rows.size() - 1 : select;
        QCOMPARE(p->channelRows().at(at).format, format);
        // The list line must match the text that FormatText builds from the padded channel and the
        // format with this pattern.
        QCOMPARE(p->items("ChannelListBox").at(at), FormatText("%8p %25p", {edit, format}));
    } else if (shown.isEmpty()) {
        // A refusal without a message must mark the channel edit or the format box invalid
        // instead.
        QVERIFY(p->isInvalid("ChannelEdit") || p->isInvalid("FormatComboBox"));
    }
}

// ---- The demodulator editor --------------------------------------------------

void TestGoesPages::demodEditor_data() {
    // Each row types into the Mux page's demodulator editor for the given DDRGS type. It expects
    // either the field marked red or the exact list line added.
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("edits"); // number, channel, location, baud, format, threshold
    QTest::addColumn<QString>("red");       // the red field, empty when added
    QTest::addColumn<QString>("row");       // the row added
    // Every row starts from these defaults and changes one field: demod 3, channel 17, location E,
    // baud 300, GOESRandom and threshold 25.
    const QStringList dflt{"3", "17", "E", "300", "GOESRandom", "25"};
    // Returns a copy of the defaults with field i replaced, so each row differs from them in a
    // single field.
    auto with = [&](int i, const QString& v) {
        QStringList e = dflt;
        e[i] = v;
        return e;
    };
    // The number is padded to two digits, the channel to three and the baud to four: "3" becomes
    // "03", "17" becomes "017", and "300" becomes "0300".
    QTest::newRow("HDR row") << int(DdrgsHdr) << dflt << ""
                             << DemodRowText({"03", "017", "E", "0300", "GOESRandom", "25"});
    // On a 100-BPS DDRGS the baud shown is 0100 even though 300 was chosen in the combo box.
    QTest::newRow("100-BPS demod 9") << int(Ddrgs100Bps) << with(0, "9") << ""
                                     << DemodRowText({"09", "017", "E", "0100", "GOESRandom", "25"});
    // On 100-BPS, demod 9 is accepted and 10 is refused, while HDR accepts numbers up to 16.
    QTest::newRow("100-BPS demod 10") << int(Ddrgs100Bps) << with(0, "10") << "DemodEdit" << "";
    QTest::newRow("100-BPS baud 300 set back") << int(Ddrgs100Bps) << dflt << ""
                                               << DemodRowText({"03", "017", "E", "0100", "GOESRandom", "25"});
    QTest::newRow("HDR demod 16") << int(DdrgsHdr) << with(0, "16") << ""
                                  << DemodRowText({"16", "017", "E", "0300", "GOESRandom", "25"});
    QTest::newRow("HDR demod 17") << int(DdrgsHdr) << with(0, "17") << "DemodEdit" << "";
    QTest::newRow("demod not a number") << int(DdrgsHdr) << with(0, "x") << "DemodEdit" << "";
    // For HDR the threshold range is 2 to 499: 1 and 500 are refused, and 2 and 499 are kept as
    // typed.
    QTest::newRow("HDR threshold 1") << int(DdrgsHdr) << with(5, "1") << "ThresholdEdit" << "";
    QTest::newRow("HDR threshold 2") << int(DdrgsHdr) << with(5, "2") << ""
                                     << DemodRowText({"03", "017", "E", "0300", "GOESRandom", "2"});
    QTest::newRow("HDR threshold 499") << int(DdrgsHdr) << with(5, "499") << ""
                                       << DemodRowText({"03", "017", "E", "0300", "GOESRandom", "499"});
    QTest::newRow("HDR threshold 500") << int(DdrgsHdr) << with(5, "500") << "ThresholdEdit" << "";
    // The channel must fit in three places, so 1000 is refused. Letters are accepted only on a DSR
    // DRGS.
    QTest::newRow("channel 1000") << int(DdrgsHdr) << with(1, "1000") << "MuxChannelEdit" << "";
    QTest::newRow("channel letters off DSR") << int(DdrgsHdr) << with(1, "AB") << "MuxChannelEdit" << "";
    // On DSR, "ab" is upper-cased and padded to "0AB", the same as in the decoder's channel
    // editor.
    QTest::newRow("DSR letters") << int(DrgsDsr) << with(1, "ab") << ""
                                 << DemodRowText({"03", "0AB", "E", "0300", "GOESRandom", "25"});
    QTest::newRow("DSR channel empty") << int(DrgsDsr) << with(1, "") << "MuxChannelEdit" << "";
    // On DSR, a comma is refused both in the channel and in the threshold.
    QTest::newRow("DSR channel with comma") << int(DrgsDsr) << with(1, "A,B") << "MuxChannelEdit" << "";
    QTest::newRow("DSR threshold with comma") << int(DrgsDsr) << with(5, "2,5") << "ThresholdEdit" << "";
    // "1" pads to "01", which is the number of the seeded row. This case alone shows an error
    // message.
    QTest::newRow("duplicate number") << int(DdrgsHdr) << with(0, "1") << "DemodEdit" << "";
}

// The seeded row "DEMOD,01" is the row that the duplicate case collides with. The list must still
// hold only that row after any refusal.
void TestGoesPages::demodEditor() {
    QFETCH(int, type);
    QFETCH(QStringList, edits);
    QFETCH(QString, red);
    QFETCH(QString, row);
    Fixture f(type);
    QVERIFY(f.store.SetValue("DEMOD,01", "005,W,0100,10").ok());
    auto p = f.mux();
    QCOMPARE(p->demodRows().size(), 1);
    EditDemod(*p, edits[0], edits[1], edits[2], edits[3], edits[4], edits[5]);
    const bool added = p->btnAddDemodClick();
    QCOMPARE(added, red.isEmpty());
    // demodChanged is set only when a row was really added.
    QCOMPARE(f.demodChanged, added);
    if (added) {
        QCOMPARE(p->items("DemodListBox").last(), row);
        return;
    }
    // On failure, QVERIFY2 prints the fields that were actually marked invalid, to show which
    // check refused the row.
    QVERIFY2(p->isInvalid(red), qPrintable(p->invalidFields().join(",")));
    QCOMPARE(p->demodRows().size(), 1);
    if (QTest::currentDataTag() == QByteArray("duplicate number"))
        QCOMPARE(f.errors(), QStringList{"Duplicate demod number. Click update to change settings"});
}

// Two seeded rows, 01 and 02, exercise the guards on Update before a successful update, a refused
// renumbering and a delete.
void TestGoesPages::demodUpdateKeepsOwnNumber() {
    Fixture f;
    QVERIFY(f.store.SetValue("DEMOD,01", "005,W,0100,10").ok());
    QVERIFY(f.store.SetValue("DEMOD,02", "006,E,1200,20").ok());
    auto p = f.mux();
    // Nothing selected.
    QVERIFY(!p->btnUpdateDemodClick());
    QCOMPARE(f.infos(), QStringList{"No demod selected to update"});
    // Two rows selected: Update refuses.
    p->selectDemodRows({1, 0});
    QCOMPARE(p->currentIndex("DemodListBox"), 0);
    QVERIFY(!p->btnUpdateDemodClick());
    QCOMPARE(f.errors(), QStringList{"Please select only one demod for update"});
    QVERIFY(!f.demodChanged);
    p->selectDemodRows({0});
    // The row's own number with new values replaces the row in place.
    p->selectRow("DemodListBox", 0);
    p->rowClicked("DemodListBox");
    QCOMPARE(p->text("DemodEdit"), "01");
    QCOMPARE(p->currentText("BaudComboBox"), "100");
    p->editText("ThresholdEdit", "30");
    // The seeded value has only channel, location, baud and threshold, so the row's GOESTimed
    // format comes from the page's loading. Only the threshold changes, to 30.
    QVERIFY(p->btnUpdateDemodClick());
    QCOMPARE(p->demodRows().at(0), (DemodRow{"01", "005", "W", "0100", "GOESTimed", "30"}));
    QVERIFY(f.demodChanged);
    // Another row's number is refused.
    f.demodChanged = false;
    // "2" pads to "02", which belongs to the other row. Update refuses it, leaves row 0's number
    // as "01" and does not set the flag.
    p->editText("DemodEdit", "2");
    QVERIFY(!p->btnUpdateDemodClick());
    QVERIFY(p->isInvalid("DemodEdit"));
    QCOMPARE(p->demodRows().at(0).number, "01");
    QVERIFY(!f.demodChanged);
    // Delete takes the selected row and sets the flag.
    p->selectRow("DemodListBox", 1);
    QVERIFY(p->btnDeleteDemodClick());
    QCOMPARE(p->demodRows().size(), 1);
    QVERIFY(f.demodChanged);
}

// Keys are kept as stored, unpadded: "45" stays "45", while the list line pads it to "045". An
// empty format is shown as GOESRandom.
void TestGoesPages::tablesLoadFromServer() {
    Fixture f;
    // As the import registers them: unpadded and upper-case format names.
    QVERIFY(f.store.SetValue("Channel,45", "GOESTIMED").ok());
    QVERIFY(f.store.SetValue("Channel,151", "").ok());
    QVERIFY(f.store.SetValue("DEMOD,3", "151,C,1200,40").ok());
    auto d = f.decoder();
    QCOMPARE(d->channelKeys(), (QStringList{"45", "151"}));
    QCOMPARE(d->items("ChannelListBox"),
             (QStringList{FormatText("%8p %25p", {"045", "GOESTIMED"}), FormatText("%8p %25p", {"151", "GOESRandom"})}));
    d->selectRow("ChannelListBox", 0);
    d->rowClicked("ChannelListBox");
    QCOMPARE(d->text("ChannelEdit"), "045");
    // The stored name "GOESTIMED" still selects "GOESTimed" in the combo box, so that match
    // ignores case. The list line keeps the stored spelling.
    QCOMPARE(d->currentText("FormatComboBox"), "GOESTimed");
    auto m = f.mux();
    // The demodulator key "3" and the row number "3" are also kept unpadded on load. Padding comes
    // only from editing.
    QCOMPARE(m->demodKeys(), QStringList{"3"});
    QCOMPARE(m->demodRows().at(0), (DemodRow{"3", "151", "C", "1200", "GOESRandom", "40"}));
}

// ---- The decoder page's save -------------------------------------------------

void TestGoesPages::decoderAutoDecodePath_data() {
    // Each row sets the auto-decode path and the Mux raw file pattern, then saves the decoder
    // page. It checks whether a question was asked, whether the save went through, and what the
    // store holds.
    QTest::addColumn<QString>("path");    // "@" stands for the root folder
    QTest::addColumn<QString>("rawFile"); // the Mux setup's raw file pattern
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("stored");
    // The path's extension matches the raw file's, so no question is asked.
    QTest::newRow("*.raw against .raw") << "@/*.raw" << "yyyymmdd.raw" << false << false << true << "@/*.raw";
    // The extension .raw differs from .nes, so the page asks. "No" refuses the save, and the
    // stored path stays as it was.
    QTest::newRow("*.raw against .nes, No") << "@/*.raw" << "yyyymmdd.nes" << true << false << false << "";
    QTest::newRow("*.raw against .nes, Yes") << "@/*.raw" << "yyyymmdd.nes" << true << true << true << "@/*.raw";
    // Of the two comma-separated entries, the second one's extension matches "x.NES", so no
    // question is asked.
    QTest::newRow("two entries") << "@/a/*.RAW,@/b/*.NES" << "x.NES" << false << false << true
                                 << "@/a/*.RAW,@/b/*.NES";
    QTest::newRow("empty") << "" << "x.RAW" << false << false << false << "";
    // A bare pattern and a relative folder are both refused without a question, as is an empty
    // path.
    QTest::newRow("entry without folder") << "*.RAW" << "x.RAW" << false << false << false << "";
    QTest::newRow("relative folder") << "raw/*.RAW" << "x.RAW" << false << false << false << "";
}

void TestGoesPages::decoderAutoDecodePath() {
    QFETCH(QString, path);
    QFETCH(QString, rawFile);
    QFETCH(bool, asked);
    QFETCH(bool, answer);
    QFETCH(bool, saved);
    QFETCH(QString, stored);
    Fixture f;
    // These folders are made so that the two entries of the "two entries" row name folders that
    // exist.
    QDir().mkpath(f.root + "/a");
    QDir().mkpath(f.root + "/b");
    // Only the held Mux setup changes, not the store. The asked column shows that the page's check
    // reads this held value.
    f.setups.mux.RawFile = rawFile;
    // Read before the page saves, so a refused save can be checked to leave the store value
    // unchanged.
    const QString before = f.value("Decoder,AutoDecodePath");
    auto p = f.decoder();
    path.replace("@", f.root);
    stored.replace("@", f.root);
    p->editText("edtAutoDecodePath", path);
    // The table path is set to a folder that exists, so it cannot be the field that stops the
    // save.
    p->editText("edtDecoderTablePath", f.root);
    f.ui.answers = {answer ? Answer::Yes : Answer::No};
    QCOMPARE(p->SaveItem(), saved);
    QCOMPARE(f.questions().size(), asked ? 1 : 0);
    QCOMPARE(f.value("Decoder,AutoDecodePath"), saved ? stored : before);
    QCOMPARE(p->isInvalid("edtAutoDecodePath"), !saved);
    if (!saved)
        QCOMPARE(f.errors().last(), Message(942));
}

// The page loads channels 005 and 150. The store then gains station DAM and channel 099 behind the
// page's back, and the save must merge them instead of overwriting them.
void TestGoesPages::decoderSaveWritesOnePieceOfEach() {
    Fixture f;
    QVERIFY(f.store.SetValue("Channel,005", "GOESTimed").ok());
    QVERIFY(f.store.SetValue("Channel,150", "GOESRandom").ok());
    auto p = f.decoder();
    // Meanwhile another desktop adds a station and registers a channel.
    QVERIFY(WriteStationSetup(f.store, DefaultStation("DAM")).ok());
    QVERIFY(f.store.SetValue("General,Stations", "WEIR,DAM").ok());
    QVERIFY(f.store.SetValue("Channel,099", "ARGOS").ok());
    int events = 0;
    QList<int> ids;
    // The sink is installed after those outside writes, so only events caused by the save are
    // counted.
    f.store.setEventSink([&](const SetupEvent& e) {
        ++events;
        ids.append(e.dispId);
    });

    p->selectRow("ChannelListBox", 0);
    QVERIFY(p->btnChannelDeleteClick());
    EditChannel(*p, "17", "INTLRandom");
    QVERIFY(p->btnChannelAddClick());
    p->editText("edtAutoDecodePath", f.home + "*.RAW");
    // "00:30:00" is stored as 1800, the interval in seconds.
    p->editText("valedtDecodeInterval", "00:30:00");
    p->editChecked("chkCustomGMT", true);
    p->editText("edtGMT", "7");
    p->editText("edtDecoderTablePath", f.root + "/tables");
    // The table folder does not exist yet. This Yes answers the question about making it, and the
    // folder exists after the save.
    f.ui.answers = {Answer::Yes}; // create the table folder
    QVERIFY(p->SaveItem());
    QVERIFY(QDir(f.root + "/tables").exists());

    // 005 was deleted on the page, 150 is kept, 099 is kept though the page never loaded it, and
    // 017 is appended.
    QCOMPARE(f.value("-CHANNEL,*"), "150,099,017");
    QCOMPARE(f.value("Channel,017"), "INTLRandom");
    QCOMPARE(f.value("Decoder,Interval"), "1800");
    const TGeneralSetup g = [&] {
        TGeneralSetup out;
        ReadGeneralSetup(f.store, out, f.home);
        return out;
    }();
    // The save leaves the stations written meanwhile ("WEIR,DAM") and updates the held copy to
    // match. The table path gains a trailing slash.
    QCOMPARE(g.Stations, "WEIR,DAM");
    QCOMPARE(g.GmtOffset, 7);
    QVERIFY(g.CustomGmt);
    QCOMPARE(g.TablePath, f.root + "/tables/");
    QCOMPARE(f.setups.general.Stations, "WEIR,DAM");
    QCOMPARE(f.setups.decoder.Interval, 1800);
    // One change: each event once.
    QCOMPARE(ids.count(int(SetupEventId::DecoderChanged)), 1);
    QCOMPARE(ids.count(int(SetupEventId::Notice)), 1);
    QCOMPARE(events, 2);
    // The next save deletes what this one wrote and no row keeps.
    p->selectRow("ChannelListBox", 1);
    QVERIFY(p->btnChannelDeleteClick());
    QVERIFY(p->SaveItem());
    QCOMPARE(f.value("-CHANNEL,*"), "150,099");
}

void TestGoesPages::failedBatchChangesNothing_data() {
    // tableFails picks which write to refuse: a channel or demodulator key when set, otherwise the
    // decoder record. The error column is the Message number expected first.
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("tableFails");
    QTest::addColumn<int>("error");
    QTest::newRow("decoder, channel write") << "decoder" << true << 503;
    QTest::newRow("decoder, record") << "decoder" << false << 501;
    QTest::newRow("mux, demod write") << "mux" << true << 403;
}

// The four seeded rows are given their key lists captured before the page runs. After a refused
// save, both lists, the stored values and the held setup must all be unchanged.
void TestGoesPages::failedBatchChangesNothing() {
    QFETCH(QString, page);
    QFETCH(bool, tableFails);
    QFETCH(int, error);
    Fixture f;
    QVERIFY(f.store.SetValue("Channel,005", "GOESTimed").ok());
    QVERIFY(f.store.SetValue("Channel,150", "GOESRandom").ok());
    QVERIFY(f.store.SetValue("DEMOD,01", "005,W,0100,10").ok());
    QVERIFY(f.store.SetValue("DEMOD,02", "150,W,0100,10").ok());
    const QString channels = f.value("-CHANNEL,*"), demods = f.value("-DEMOD,*");
    // A copy of the held decoder setup, to show that a refused save does not change it in memory.
    const TDecoderSetup heldDecoder = f.setups.decoder;
    std::unique_ptr<AppPage> p;
    if (page == "decoder") {
        auto d = f.decoder();
        d->selectRow("ChannelListBox", 0);
        QVERIFY(d->btnChannelDeleteClick());
        EditChannel(*d, "17", "ARGOS");
        QVERIFY(d->btnChannelAddClick());
        d->editText("edtDecoderClients", "CHANGED");
        d->editText("edtDecoderTablePath", f.root);
        // The new channel key 017 is refused. In the other case the decoder record is refused, and
        // the channel keys go through.
        f.store.failKey = tableFails ? "017" : QString();
        f.store.failDecoder = !tableFails;
        p = std::move(d);
    } else {
        auto m = f.mux();
        m->selectRow("DemodListBox", 0);
        QVERIFY(m->btnDeleteDemodClick());
        EditDemod(*m, "3", "17", "E", "300", "ARGOS", "25");
        QVERIFY(m->btnAddDemodClick());
        // The new demodulator key 03 is refused.
        f.store.failKey = "03";
        p = std::move(m);
    }
    const QStringList rows = p->items(page == "decoder" ? "ChannelListBox" : "DemodListBox");
    // After the refusal, the deleted 005 is still in the store, Clients is still empty, and the
    // page stays modified with the rows the user edited.
    QVERIFY(!p->SaveItem());
    QCOMPARE(f.errors().first(), Message(error));
    QCOMPARE(f.value("-CHANNEL,*"), channels);
    QCOMPARE(f.value("-DEMOD,*"), demods);
    QCOMPARE(f.value("Channel,005"), "GOESTimed");
    QCOMPARE(f.value("Decoder,Clients"), "");
    QVERIFY(p->modified());
    QCOMPARE(p->items(page == "decoder" ? "ChannelListBox" : "DemodListBox"), rows);
    QCOMPARE(f.setups.decoder.Clients, heldDecoder.Clients);
    // Once the server takes it, the same save goes through.
    f.store.failKey.clear();
    f.store.failDecoder = false;
    QVERIFY(p->SaveItem());
    QVERIFY(f.value("-CHANNEL,*").contains("017"));
}

// ---- The Mux page's save -----------------------------------------------------

void TestGoesPages::muxSaveStoresRowsAndOwnFields() {
    // The labels show the Mux fields written by the Fixture. For an HDR DDRGS the IP address field
    // is disabled.
    Fixture f;
    QVERIFY(f.store.SetValue("DEMOD,01", "005,W,0100,10").ok());
    auto p = f.mux();
    QCOMPARE(p->text("lblDDRGSType"), "HDR DDRGS");
    QCOMPARE(p->text("lblPort"), "COM2");
    QCOMPARE(p->text("lblBaud"), "9600");
    QVERIFY(!p->isEnabled("edtMuxIPAdd"));
    // Another client registers a demodulator and moves the port meanwhile.
    QVERIFY(f.store.SetValue("DEMOD,09", "009,E,0300,10").ok());
    QVERIFY(f.store.SetValue("MUX,Comport", "COM5").ok());
    p->selectRow("DemodListBox", 0);
    QVERIFY(p->btnDeleteDemodClick());
    EditDemod(*p, "3", "17", "E", "300", "GOESRandom", "25");
    QVERIFY(p->btnAddDemodClick());
    p->editText("edtMuxRawPath", f.home + "RAW");
    p->editText("edtMuxIPAdd", "10.0.0.1");
    p->editText("edtTimeOffset", "1.5");
    QVERIFY(p->SaveItem());
    // The demodulator is stored as channel, location, baud and threshold with padding, and its
    // channel is registered under its format. The key list drops 01, keeps 09 and appends 03.
    QCOMPARE(f.value("DEMOD,03"), "017,E,0300,25");
    QCOMPARE(f.value("Channel,017"), "GOESRandom");
    QCOMPARE(f.value("-DEMOD,*"), "09,03");
    QCOMPARE(f.value("MUX,Comport"), "COM5");
    QCOMPARE(f.value("MUX,IPAddress"), "10.0.0.1");
    QCOMPARE(f.value("MUX,TimeOffset"), "1.5");
    // The raw path is stored with a trailing slash.
    QCOMPARE(f.value("MUX,RawPath"), f.home + "RAW/");
    QCOMPARE(f.setups.mux.ComPort, "COM5");
    QVERIFY(f.demodChanged);
    QVERIFY(f.questions().isEmpty()); // ".RAW" is decoded: "*.RAW"

    // With a DSR DRGS, the IP port stands in the port label and the demodulators are off.
    Fixture dsr(DrgsDsr);
    auto q = dsr.mux();
    QCOMPARE(q->text("lblPort"), "5010");
    QCOMPARE(q->text("lblBaud"), "");
    QVERIFY(!q->isEnabled("DemodEdit"));
    QVERIFY(q->isEnabled("edtMuxIPAdd"));
    // No type: the port is missing.
    Fixture none(DdrgsNone);
    // The page is dropped at once. Only the error shown while it loads matters here.
    none.mux();
    QCOMPARE(none.errors(), QStringList{MuxPortMissingText()});
}

// Each row stores a raw copy count and types a new one, then saves. It checks the store and held
// counts, the notice, and the Copy folders left under the raw folder.
void TestGoesPages::rawCopies_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("timeOffset"); // "x" makes the page invalid
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<int>("after");           // the server's count afterwards
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QStringList>("folders"); // made under the raw folder
    const QString gone = RawCopiesDeleteNotice();
    // Lowering the count to 0 asks nothing and shows the delete notice. The raw folder is left
    // with no Copy folders.
    QTest::newRow("2 to 0") << 2 << "0" << "0.0" << false << true << 0 << gone << QStringList{};
    // Raising the count from 0 to 2 asks first. Yes saves and makes Copy1 and Copy2, while No
    // refuses the save and keeps 0.
    QTest::newRow("0 to 2, Yes") << 0 << "2" << "0.0" << true << true << 2 << ""
                                 << QStringList{"Copy1", "Copy2"};
    QTest::newRow("0 to 2, No") << 0 << "2" << "0.0" << false << false << 0 << "" << QStringList{};
    // With the count unchanged, no question is asked, and the save still makes both Copy folders.
    QTest::newRow("2 stays 2") << 2 << "2" << "0.0" << false << true << 2 << "" << QStringList{"Copy1", "Copy2"};
    // A time offset of "x" makes the save fail before the count is checked, so 2 is kept.
    QTest::newRow("invalid page keeps 2") << 2 << "0" << "x" << false << false << 2 << "" << QStringList{};
    QTest::newRow("not a number") << 2 << "two" << "0.0" << false << false << 2 << "" << QStringList{};
}

void TestGoesPages::rawCopies() {
    QFETCH(int, stored);
    QFETCH(QString, typed);
    QFETCH(QString, timeOffset);
    QFETCH(bool, answer);
    QFETCH(bool, saved);
    QFETCH(int, after);
    QFETCH(QString, notice);
    QFETCH(QStringList, folders);
    Fixture f;
    // The raw path names a folder that does not exist yet. Saving asks to make it, and the last
    // scripted Yes answers that question.
    QVERIFY(f.store.SetValue("MUX,RawCopies", QString::number(stored)).ok());
    QVERIFY(f.store.SetValue("MUX,RawPath", f.root + "/raw/").ok());
    f.reread();
    auto p = f.mux();
    // The raw copy label shows only when the stored count is above 0.
    QCOMPARE(p->isVisible("lblRawCopy"), stored > 0);
    p->editText("sedtRawCopy", typed);
    p->editText("edtTimeOffset", timeOffset);
    p->editText("edtMuxIPAdd", "10.1.1.1");
    // The copies are asked about while checking, the missing raw folder after.
    const bool copiesAsked = timeOffset != "x" && typed.toInt() >= 1 && typed.toInt() != stored;
    f.ui.answers = {Answer::Yes};
    // The copies question comes before the raw folder question, so its answer goes to the front of
    // the list.
    if (copiesAsked)
        f.ui.answers.prepend(answer ? Answer::Yes : Answer::No);
    QCOMPARE(p->SaveItem(), saved);
    QCOMPARE(f.value("MUX,RawCopies"), QString::number(after));
    QCOMPARE(f.setups.mux.RawCopies, after);
    QCOMPARE(f.infos(), notice.isEmpty() ? QStringList{} : QStringList{notice});
    QStringList made = QDir(f.root + "/raw").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(made, folders);
    // When the raise to 2 is refused, the field is set back to 0.
    if (typed == "2" && stored == 0 && !answer)
        QCOMPARE(p->text("sedtRawCopy"), "0");
}

// ---- The DDS page ------------------------------------------------------------

void TestGoesPages::ddsMessageTypes_data() {
    // Each row stores DDS message letters, sets or clears "Default (All)", ticks boxes in order,
    // saves, and compares the letters stored.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("defaultAll");   // "Default (All)" after the edits
    QTest::addColumn<QStringList>("check"); // boxes checked, in this order
    QTest::addColumn<QString>("saved");
    // The saved letters follow a fixed order, not the order of the clicks, so both orders give
    // "GM".
    QTest::newRow("G and M") << "" << false << QStringList{"chkDDSGoodMsg", "chkDDSMissingMsg"} << "GM";
    QTest::newRow("M and G") << "" << false << QStringList{"chkDDSMissingMsg", "chkDDSGoodMsg"} << "GM";
    QTest::newRow("parity and PDT") << "" << false << QStringList{"chkDDSPDTMsg", "chkDDSParityErrors"} << "?N";
    // With "Default (All)" on, the letters are cleared, the same as when no box is ticked.
    QTest::newRow("Default (All)") << "GM" << true << QStringList{} << "";
    QTest::newRow("unchecked, none") << "" << false << QStringList{} << "";
    // Of "NXG", the letters with a box are kept and put in the fixed order, giving "GN". The X has
    // no box and is dropped.
    QTest::newRow("stored letters kept") << "NXG" << false << QStringList{} << "GN";
}

void TestGoesPages::ddsMessageTypes() {
    QFETCH(QString, stored);
    QFETCH(bool, defaultAll);
    QFETCH(QStringList, check);
    QFETCH(QString, saved);
    Fixture f;
    QVERIFY(f.store.SetValue("DDS,Messages", stored).ok());
    // The raw path names a folder that exists, so it does not stop the saves checked here.
    QVERIFY(f.store.SetValue("DDS,RawPath", f.root + "/").ok());
    f.reread();
    auto p = f.dds();
    // "Default (All)" starts checked exactly when nothing is stored. The message boxes are enabled
    // only when letters are stored.
    QCOMPARE(p->checked("chkDDSDefaultMsg"), stored.isEmpty());
    QCOMPARE(p->isEnabled("chkDDSGoodMsg"), !stored.isEmpty());
    // Checking "Default (All)" disables every message box and clears them. Unchecking it enables
    // them again.
    p->editChecked("chkDDSDefaultMsg", defaultAll);
    for (const QString& box : DdsPage::messageBoxes())
        QCOMPARE(p->isEnabled(box), !defaultAll);
    if (defaultAll)
        QVERIFY(!p->checked("chkDDSGoodMsg"));
    for (const QString& box : check)
        p->editChecked(box, true);
    p->editText("edtDDSRawFile", "R.RAW");
    QVERIFY(p->SaveItem());
    QCOMPARE(f.value("DDS,Messages"), saved);
}

// Port 2 is accepted from 1 to 65535. Zero, 65536, trailing letters and an empty value are
// refused.
void TestGoesPages::ddsPortsAndFields_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("ok");
    QTest::newRow("16003") << "16003" << true;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("65535") << "65535" << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("65536") << "65536" << false;
    QTest::newRow("letters") << "16003a" << false;
    QTest::newRow("empty") << "" << false;
}

void TestGoesPages::ddsPortsAndFields() {
    QFETCH(QString, port);
    QFETCH(bool, ok);
    Fixture f;
    QVERIFY(f.store.SetValue("DDS,RawPath", f.root + "/").ok());
    f.reread();
    auto p = f.dds();
    // Port 2 shows 16003 after load, with no port stored by the Fixture.
    QCOMPARE(p->text("edtDDSPort2"), "16003");
    p->editText("edtDDSPort2", port);
    // The password is stored exactly as typed, with its spaces and comma.
    p->editText("edtDDSPassword1", " pa,ss ");
    p->editText("edtDDSUsername3", "user");
    p->editText("edtDDSRetries", "5");
    QCOMPARE(p->SaveItem(), ok);
    QCOMPARE(p->isInvalid("edtDDSPort2"), !ok);
    if (!ok) {
        // A refused port leaves the stored value at 16003, and the field is marked invalid.
        QCOMPARE(f.value("DDS,Port2"), "16003");
        return;
    }
    // The accepted port is stored in its number form.
    QCOMPARE(f.value("DDS,Port2"), QString::number(port.toInt()));
    QCOMPARE(f.value("DDS,Password1"), " pa,ss ");
    QCOMPARE(f.value("DDS,UserName3"), "user");
    QCOMPARE(f.value("DDS,Retries"), "5");
}

// ---- The GMT offset ------------------------------------------------------------

void TestGoesPages::gmtOffset_data() {
    // Each row gives a time zone, a UTC instant and the whole-hour offset the pages should show.
    // The sign counts hours west of UTC.
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<int>("hours");
    const QDateTime jan(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
    const QDateTime jul(QDate(2026, 7, 15), QTime(12, 0), Qt::UTC);
    // New York is 5 hours behind UTC in January and 4 in July, giving 5 and 4. London in summer is
    // 1 hour ahead, giving -1.
    QTest::newRow("New York, January") << QByteArray("America/New_York") << jan << 5;
    QTest::newRow("New York, July") << QByteArray("America/New_York") << jul << 4;
    QTest::newRow("London, July") << QByteArray("Europe/London") << jul << -1;
    QTest::newRow("London, January") << QByteArray("Europe/London") << jan << 0;
    // A half-hour offset becomes whole hours as traced here. Kolkata at +5:30 gives -6. St John's
    // at -3:30 in January gives 4, and at -2:30 in July gives 2.
    QTest::newRow("Kolkata") << QByteArray("Asia/Kolkata") << jan << -6;
    QTest::newRow("St John's, January") << QByteArray("America/St_Johns") << jan << 4;
    QTest::newRow("St John's, July") << QByteArray("America/St_Johns") << jul << 2;
}

void TestGoesPages::gmtOffset() {
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, instant);
    QFETCH(int, hours);
    const QTimeZone tz(zone);
    // Skipped rather than failed when the system's time-zone database has no such zone.
    if (!tz.isValid())
        QSKIP("the time-zone database lacks this zone");
    QCOMPARE(GmtOffsetHours(tz, instant), hours);
    // The pages show the machine's offset at the clock's instant.
    setGmtOffsetZone(tz);
    setClock(std::make_shared<FixedClock>(instant));
    const auto restore = qScopeGuard([] {
        setClock(nullptr);
        setGmtOffsetZone(QTimeZone());
    });
    Fixture f;
    // The held offset of 99 is ignored: with GMT-to-local on, both pages show the offset computed
    // from the zone at the clock's instant.
    f.setups.general.GmtToLocal = true;
    f.setups.general.GmtOffset = 99;
    auto d = f.decoder();
    QCOMPARE(d->text("edtGMT"), QString::number(hours));
    QCOMPARE(f.dds()->text("edtDDSGMT"), QString::number(hours));
    // The shown offset reaches the server with the save, not before.
    QCOMPARE(f.value("General,GmtOffset"), "0");
    // These two fields are set so the save passes its path checks and writes the shown offset.
    d->editText("edtAutoDecodePath", f.home + "*.RAW");
    d->editText("edtDecoderTablePath", f.root);
    QVERIFY(d->SaveItem());
    QCOMPARE(f.value("General,GmtOffset"), QString::number(hours));
}

// The custom offset is editable only while "Custom GMT" is checked. "GMT to local" unchecks and
// disables "Custom GMT", and unchecking it again enables the box but leaves the edit disabled.
void TestGoesPages::decoderGmtRules() {
    Fixture f;
    auto p = f.decoder();
    QVERIFY(!p->isEnabled("edtGMT"));
    p->editChecked("chkCustomGMT", true);
    QVERIFY(p->isEnabled("edtGMT"));
    QVERIFY(!p->checked("chkGMTToLocal"));
    p->editChecked("chkGMTToLocal", true);
    QVERIFY(!p->checked("chkCustomGMT"));
    QVERIFY(!p->isEnabled("chkCustomGMT"));
    QVERIFY(!p->isEnabled("edtGMT"));
    p->editChecked("chkGMTToLocal", false);
    QVERIFY(p->isEnabled("chkCustomGMT"));
    QVERIFY(!p->isEnabled("edtGMT"));
    // The quality folder follows "Store Quality:".
    p->editChecked("chkStoreQuality", false);
    QVERIFY(!p->isEnabled("edtQualityPath"));
    p->editChecked("chkStoreQuality", true);
    QVERIFY(p->isEnabled("edtQualityPath"));
    // A custom offset must be a whole number.
    p->editChecked("chkCustomGMT", true);
    // A custom offset of "5.5" is refused and marked invalid, because only whole numbers pass.
    p->editText("edtGMT", "5.5");
    p->editText("edtDecoderTablePath", f.root);
    QVERIFY(!p->SaveItem());
    QVERIFY(p->isInvalid("edtGMT"));
}

// Each page is edited, then the store is changed from outside. RestoreParams must drop the edits
// and show the store's new values.
void TestGoesPages::restoreParamsReloadsFromTheServer() {
    Fixture f;
    auto d = f.decoder();
    auto m = f.mux();
    auto s = f.dds();
    d->editText("edtDecoderClients", "EDITED");
    m->editText("edtMuxRawFile", "EDITED");
    s->editText("edtDDSRawFile", "EDITED");
    // Another client changes the server meanwhile.
    QVERIFY(f.store.SetValue("Channel,077", "ARGOS").ok());
    QVERIFY(f.store.SetValue("DEMOD,05", "077,W,0300,9").ok());
    QVERIFY(f.store.SetValue("DDS,RawFile", "OTHER.RAW").ok());
    QVERIFY(d->RestoreParams());
    QVERIFY(m->RestoreParams());
    QVERIFY(s->RestoreParams());
    QCOMPARE(d->text("edtDecoderClients"), "");
    QCOMPARE(d->channelKeys(), QStringList{"077"});
    // The Mux raw file returns to what the store holds, "yyyymmdd.RAW", and the demodulator list
    // becomes the outside row 05.
    QCOMPARE(m->text("edtMuxRawFile"), "yyyymmdd.RAW");
    QCOMPARE(m->demodKeys(), QStringList{"05"});
    QCOMPARE(s->text("edtDDSRawFile"), "OTHER.RAW");
    // Restoring also updates the held DDS setup, and all three pages are left unmodified.
    QCOMPARE(f.setups.dds.RawFile, "OTHER.RAW");
    QVERIFY(!d->modified() && !m->modified() && !s->modified());
}

// ---- The host ------------------------------------------------------------------

namespace {
// A connector that always finds the server running and hands out the fixture's store. subscribe
// drops the sink, and the test feeds events by calling onServerEvent itself.
class StoreConnector : public IServerConnector {
public:
    explicit StoreConnector(SetupStore& store) : m_store(store) {}
    bool serverRunning() override { return true; }
    bool launchServer() override { return true; }
    std::shared_ptr<IQVSetupCom> connectServer(const QString&, QString*) override {
        // The empty deleter keeps the shared pointer from deleting the store, which belongs to the
        // Fixture.
        return std::shared_ptr<IQVSetupCom>(&m_store, [](IQVSetupCom*) {});
    }
    void disconnectServer() override {}
    bool subscribe(EventSink) override { return true; }

private:
    SetupStore& m_store;
};

// Depth-first search in child order that returns the first node with this caption, or nullptr when
// none has it.
ExplorerNode* FindNode(ExplorerNode* n, const QString& caption) {
    for (const auto& c : n->children) {
        if (c->caption == caption)
            return c.get();
        if (ExplorerNode* f = FindNode(c.get(), caption))
            return f;
    }
    return nullptr;
}
} // namespace

// For each page, the page is opened once with its System Init selection off and once with it on.
// Off, it must open read-only. On, an outside change followed by an event must reload the page
// only when the question is answered Yes.
void TestGoesPages::hostOpensPagesReadOnlyAndReloads() {
    struct Row {
        const char* node;
        PageKind kind;
        const char* flag; // the System Init selection the page needs
        SetupEventId event;
        const char* key;  // a value another client changes
        const char* field;
        const char* value;
    };
    const Row rows[] = {
        {"QV Decode", PageKind::Decoder, "UseSatellite", SetupEventId::DecoderChanged, "Decoder,Clients",
         "edtDecoderClients", "OTHER"},
        {"QV Mux", PageKind::Mux, "UseMux", SetupEventId::MuxChanged, "MUX,RawFile", "edtMuxRawFile", "X.RAW"},
        {"QV DDS", PageKind::Dds, "UseDds", SetupEventId::DdsChanged, "DDS,RawFile", "edtDDSRawFile", "Y.RAW"},
    };
    for (const Row& row : rows) {
        for (bool selected : {false, true}) {
            Fixture f;
            TGeneralSetup g;
            ReadGeneralSetup(f.store, g, f.home);
            const QString flag = row.flag;
            // Only the selection this row needs is set, and only in the selected pass. The other
            // two are always off.
            g.UseSatellite = selected && flag == "UseSatellite";
            g.UseMux = selected && flag == "UseMux";
            g.UseDds = selected && flag == "UseDds";
            g.IniFileName = f.home + "QUORVANE.INI";
            QVERIFY(WriteGeneralSetup(f.store, g).ok());
            StoreConnector conn(f.store);
            DesktopModel model(conn, f.ui);
            PageHost host(model, f.ui);
            model.setHomeDir(f.home);
            // Connects through the StoreConnector, after which the tree holds the page nodes
            // searched for below.
            model.startConnection(QString());
            ExplorerNode* node = FindNode(model.tree().root(), row.node);
            QVERIFY2(node, row.node);
            model.selectNode(node);
            QCOMPARE(host.kind(), row.kind);
            QVERIFY(host.appPage());
            QCOMPARE(host.readOnly(), !selected);
            if (!selected)
                continue;
            // The store changes first, then the event announces it. The idle pass asks about
            // reloading, and No keeps the page's old text.
            QVERIFY(f.store.SetValue(row.key, row.value).ok());
            model.onServerEvent(SetupEvent{int(row.event), {"OTHER"}});
            f.ui.answers = {Answer::No};
            model.onIdle();
            QVERIFY(host.appPage()->text(row.field) != row.value);
            // The event is sent again for the second question. This time Yes reloads, and the
            // model is left unmodified.
            model.onServerEvent(SetupEvent{int(row.event), {"OTHER"}});
            f.ui.answers = {Answer::Yes};
            model.onIdle();
            QCOMPARE(host.appPage()->text(row.field), row.value);
            QVERIFY(!model.modified());
        }
    }
}

// QTEST_GUILESS_MAIN runs the tests without a GUI application. The moc include supplies the
// Q_OBJECT code for the class declared in this file.
QTEST_GUILESS_MAIN(TestGoesPages)
#include "tst_goespages.moc"
