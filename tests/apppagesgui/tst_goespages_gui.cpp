// The decoder, Mux and DDS pages inside the main window, offscreen, against
// a real qvsetup: each page edited through its controls and saved, and what
// it wrote read back with `qvtool setup get`.

#include "QvsetupProcess.h"
#include "app/AppPageWidget.h"
#include "app/MainWindow.h"
#include "app/PageArea.h"
#include "explorer/LinkConnector.h"
#include "setup/Params.h"
#include "setup/SetupLink.h"
#include "util/MachineSettings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace qv;

namespace {

// Every question is recorded in `shown` and answered from `answers`, with Yes once the queue is
// empty.
class Operator : public ScriptedOperatorUi {
public:
    Answer question(const QString& text, bool) override {
        shown.append({Shown::Question, text});
        return answers.isEmpty() ? Answer::Yes : answers.takeFirst();
    }
};

// Same startup order as the RTU tests. `dir` is declared first because `proc` is built from its
// path.
struct Server {
    QTemporaryDir dir;
    test::QvsetupProcess proc{dir.path()};
    QString home = proc.home();
    SetupLink tool;

    bool start() {
        proc.forwardOutput();
        if (!proc.start() || !MachineSettings::setValue("Settings", "Home", home))
            return false;
        tool.setClientId("{SETUP-TOOL}");
        if (!ConnectServer(tool, QString(), home).ok())
            return false;
        TGeneralSetup g;
        ReadGeneralSetup(tool, g, home);
        g.SetupState = "3";
        // The chained assignment turns on all three flags in one statement.
        g.UseSatellite = g.UseMux = g.UseDds = true;
        if (!WriteGeneralSetup(tool, g).ok())
            return false;
        TMuxSetup m;
        ReadMuxSetup(tool, m, QString(), home);
        m.DdrgsType = 2; // HDR DDRGS
        m.ComPort = "COM4";
        // RawPath points at the server home so the raw folder already exists. Together with the
        // DDS RawPath below, this keeps both raw paths set to the server home.
        m.RawPath = home;
        if (!WriteMuxSetup(tool, m).ok())
            return false;
        TDataServerSetup ds;
        ReadDataServerSetup(tool, ds);
        ds.DataSource.clear();
        return WriteDataServerSetup(tool, ds).ok() &&
               tool.SetValue("Channel,005", "GOESTimed").ok() &&
               tool.SetValue("DDS,RawPath", home).ok();
    }
    // `qvtool setup get` of a key path: its output without the line end.
    QString get(const QString& path) {
        QProcess p;
        p.start(test::qvtoolProgram(), {"--home", home, "setup", "get", path});
        // A marker string is returned on timeout, so a failing QCOMPARE shows why. Stderr is
        // ignored, and only trimmed stdout is compared.
        if (!p.waitForFinished(20000))
            return "<timed out>";
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
};

struct Desktop {
    Operator ui;
    LinkConnector conn;
    MainWindow win;
    explicit Desktop(const QString& home) : conn(home), win(conn, ui) {
        conn.setLaunchProbes(2, 100);
        win.start();
        win.show();
        win.activateWindow();
        (void)QTest::qWaitForWindowActive(&win);
    }
    QModelIndex find(const QString& caption, const QModelIndex& parent = {}) {
        auto* m = win.treeView()->model();
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            if (i.data().toString() == caption)
                return i;
            if (QModelIndex c = find(caption, i); c.isValid())
                return c;
        }
        return {};
    }
    bool select(const QString& caption) {
        const QModelIndex i = find(caption);
        if (!i.isValid())
            return false;
        win.treeView()->setCurrentIndex(i);
        return true;
    }
    QWidget* page() { return win.pageArea().widget(); }
    template <class W>
    W* control(const QString& name) {
        return page() ? page()->findChild<W*>(name) : nullptr;
    }
    void type(const QString& name, const QString& text) {
        auto* e = control<QLineEdit>(name);
        QVERIFY2(e, qPrintable(name));
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    // setCurrentIndex emits currentIndexChanged but not activated, which Qt sends only on user
    // interaction. So activated is emitted by hand for pages that listen to it.
    void choose(const QString& name, const QString& item) {
        auto* c = control<QComboBox>(name);
        QVERIFY2(c, qPrintable(name));
        const int i = c->findText(item);
        QVERIFY2(i >= 0, qPrintable(item));
        c->setCurrentIndex(i);
        emit c->activated(i);
    }
    // Fails when the button is missing or disabled, so the test never clicks a control the page
    // has turned off.
    void click(const QString& name) {
        auto* b = control<QPushButton>(name);
        QVERIFY2(b && b->isEnabled(), qPrintable(name));
        b->click();
    }
    bool save() {
        QAction* a = win.action(Command::SaveItem);
        if (!a->isEnabled())
            return false;
        a->trigger();
        return true;
    }
    QString errors() const { return ui.texts(ScriptedOperatorUi::Shown::Error).join(" | "); }
};

} // namespace

class TestGoesPagesGui : public QObject {
    Q_OBJECT
private slots:
    void threePagesSaveThroughTheWindow();
};

void TestGoesPagesGui::threePagesSaveThroughTheWindow() {
    Server s;
    QVERIFY(s.start());
    Desktop d(s.home);

    // The decoder page: a channel added, one deleted, a custom offset.
    QVERIFY(d.select("QV Decode"));
    auto* page = qobject_cast<AppPageWidget*>(d.page());
    QVERIFY(page);
    QCOMPARE(page->objectName(), QString("tbsDecoder"));
    auto* channels = d.control<QListWidget>("ChannelListBox");
    QVERIFY(channels);
    // This is the one channel, 005, written in Server::start.
    QCOMPARE(channels->count(), 1);
    channels->setCurrentRow(0);
    QCOMPARE(d.control<QLineEdit>("ChannelEdit")->text(), QString("005"));
    // 005 is deleted and 150 is added, so the count is back to 1 with a different channel.
    d.click("btnChannelDelete");
    d.type("ChannelEdit", "150");
    d.choose("FormatComboBox", "INTLRandom");
    d.click("btnChannelAdd");
    QCOMPARE(channels->count(), 1);
    d.type("edtDecoderClients", "QVDATA");
    // "00:15:00" is read back as 900, that is 15 × 60 seconds.
    d.type("valedtDecodeInterval", "00:15:00");
    d.type("edtQualityFile", "QLyymmdd.TXT");
    d.control<QCheckBox>("chkDecodeSaveItems")->click();
    d.control<QCheckBox>("chkCustomGMT")->click();
    d.type("edtGMT", "6");
    // The path is typed without a slash and read back with one appended.
    d.type("edtDecoderTablePath", s.home + "tables");
    QVERIFY(d.save());
    QCOMPARE(d.errors(), QString());
    QCOMPARE(s.get("-CHANNEL,*"), QString("150"));
    QCOMPARE(s.get("Channel,150"), QString("INTLRandom"));
    QCOMPARE(s.get("Decoder,Clients"), QString("QVDATA"));
    QCOMPARE(s.get("Decoder,Interval"), QString("900"));
    QCOMPARE(s.get("Decoder,QualityFile"), QString("QLyymmdd.TXT"));
    QCOMPARE(s.get("Decoder,SaveItems"), QString("YES"));
    QCOMPARE(s.get("General,GmtOffset"), QString("6"));
    QCOMPARE(s.get("General,CustomGmt"), QString("YES"));
    QCOMPARE(s.get("General,TablePath"), s.home + "tables/");

    // The Mux page: an HDR demodulator.
    QVERIFY(d.select("QV Mux"));
    QCOMPARE(d.page()->objectName(), QString("tbsMux"));
    // The label text follows from DdrgsType 2, written in Server::start.
    QCOMPARE(d.control<QLabel>("lblDDRGSType")->text(), QString("HDR DDRGS"));
    d.type("DemodEdit", "3");
    d.type("MuxChannelEdit", "17");
    d.choose("LocationComboBox", "E");
    d.choose("BaudComboBox", "300");
    d.choose("MuxFormatComboBox", "GOESRandom");
    d.type("ThresholdEdit", "25");
    // These fields give the row read back as DEMOD,03 = "017,E,0300,25". The channel 17 is padded
    // to three digits, the baud 300 to four, the threshold stays as typed, and demod 3 becomes the
    // key "03".
    d.click("btnAddDemod");
    auto* demods = d.control<QListWidget>("DemodListBox");
    QCOMPARE(demods->count(), 1);
    // A second row, then both selected: Update refuses.
    d.type("DemodEdit", "4");
    d.click("btnAddDemod");
    QCOMPARE(demods->count(), 2);
    demods->selectAll();
    d.click("btnUpdateDemod");
    QVERIFY(d.errors().contains("Please select only one demod for update"));
    // Cleared so that the refusal does not show up in the errors() check after the save.
    d.ui.shown.clear();
    // Row 1 is the second demod added, 4. Deleting it leaves only demod 3 to be saved.
    demods->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    d.click("btnDeleteDemod");
    QCOMPARE(demods->count(), 1);
    d.type("edtMuxRawFile", "yyyymmdd.RAW");
    d.type("edtTimeOffset", "-2.5");
    d.control<QCheckBox>("chkListenMode")->click();
    d.control<QCheckBox>("chkNoHdr")->click();
    QVERIFY(d.save());
    QCOMPARE(d.errors(), QString());
    QCOMPARE(s.get("DEMOD,03"), QString("017,E,0300,25"));
    QCOMPARE(s.get("Channel,017"), QString("GOESRandom"));
    // COM4 comes from Server::start; the page kept it unchanged.
    QCOMPARE(s.get("MUX,Comport"), QString("COM4"));
    QCOMPARE(s.get("MUX,TimeOffset"), QString("-2.5"));
    QCOMPARE(s.get("MUX,ListenMode"), QString("YES"));
    QCOMPARE(s.get("MUX,NoHeader"), QString("YES"));
    QCOMPARE(s.get("MUX,RawFile"), QString("yyyymmdd.RAW"));

    // The DDS page: a port, a password and the message types.
    QVERIFY(d.select("QV DDS"));
    QCOMPARE(d.page()->objectName(), QString("tbsDDS"));
    QCOMPARE(d.control<QLineEdit>("edtDDSPassword1")->echoMode(), QLineEdit::Password);
    d.type("edtDDSPort1", "16010");
    d.type("edtDDSPassword1", "secret");
    d.type("edtDDSIPAddr2", "dds.example.org");
    d.type("edtDDSUsername2", "agency");
    d.type("edtDDSRetries", "4");
    d.type("edtDDSRetryWait", "45");
    // The three message boxes are toggled; their states are saved together as the single
    // DDS,Messages value.
    d.control<QCheckBox>("chkDDSDefaultMsg")->click();
    d.control<QCheckBox>("chkDDSMissingMsg")->click();
    d.control<QCheckBox>("chkDDSGoodMsg")->click();
    QVERIFY(d.save());
    QCOMPARE(d.errors(), QString());
    QCOMPARE(s.get("DDS,Port1"), QString("16010"));
    QCOMPARE(s.get("DDS,Password1"), QString("secret"));
    QCOMPARE(s.get("DDS,Messages"), QString("GM"));
    QCOMPARE(s.get("DDS,Server2"), QString("dds.example.org"));
    QCOMPARE(s.get("DDS,UserName2"), QString("agency"));
    QCOMPARE(s.get("DDS,Retries"), QString("4"));
    QCOMPARE(s.get("DDS,RetryWait"), QString("45"));
}

QTEST_MAIN(TestGoesPagesGui)
#include "tst_goespages_gui.moc"
