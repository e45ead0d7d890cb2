// The RTU server and link server page models and the folder fields they
// share, over a setup server in this process whose machine is this one
// (folders under a temporary directory).

#include "explorer/DesktopModel.h"
#include "explorer/PageHost.h"
#include "explorer/pages/LinkServerPage.h"
#include "explorer/pages/RtuServerPage.h"
#include "setup/Params.h"
#include "setup/Record.h"
#include "setup/ServerMachine.h"
#include "setup/SetupStore.h"
#include "util/Messages.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

namespace {

// A setup server whose machine is this one, and whose writes can be made to fail.
class Store : public SetupStore, public IServerMachine {
public:
    // The SetupStore side keeps the setups under home. The LocalMachine side lists and maps ports
    // through the map file and checks folders on the real file system. Each of these four
    // overrides only forwards to machine, so the folder checks made by a page touch the temporary
    // directory for real.
    Store(const QString& home, const QString& mapFile) : SetupStore(home), machine(DeviceRoots{}, mapFile) {}
    LocalMachine machine;
    Result<QList<PortListEntry>> GetPortList() override { return machine.GetPortList(); }
    Status MapPort(const QString& n, const QString& d) override { return machine.MapPort(n, d); }
    Status UnmapPort(const QString& n) override { return machine.UnmapPort(n); }
    Result<FolderState> CheckFolder(const QString& p, bool c) override { return machine.CheckFolder(p, c); }
    // When set, each flag makes the matching Put below return Error "refused" without calling
    // SetupStore, so nothing is written. They start false, so the Fixture's own writes go through.
    bool failRtu = false, failGeneral = false, failLink = false;
    Status PutRTUServerSetup(const QVariant& rec) override {
        return failRtu ? Status(Error{"refused"}) : SetupStore::PutRTUServerSetup(rec);
    }
    Status PutGeneralSetup(const QVariant& rec) override {
        return failGeneral ? Status(Error{"refused"}) : SetupStore::PutGeneralSetup(rec);
    }
    Status PutLinkSetup(const QVariant& rec) override {
        return failLink ? Status(Error{"refused"}) : SetupStore::PutLinkSetup(rec);
    }
};

// Every test builds its own Fixture, so no setup, answer or shown message carries from one test or
// data row into the next. The members are initialised in declaration order: dir, then root, then
// home, and only then store, whose constructor uses home and root.
struct Fixture {
    QTemporaryDir dir;
    QString root = dir.path();
    QString home = root + "/home/";
    Store store{home, root + "/serialports.conf"};
    ScriptedOperatorUi ui;
    AppSetups setups;
    AppSetupCopies copies;
    // It is copied into serverRemote each time actx() runs, so it has to be set before the page is
    // made.
    bool remote = false;
    QString chosen;       // what the folder dialog answers
    QString chosenProgram;
    // Holds the start folder of each chooseFolder call, in order. Tests use it to check that the
    // dialog opened at the field's current text, or that it never opened at all.
    QStringList dialogStarts;

    // Each setup is read first and then changed and written back, so its other fields keep the
    // defaults that ReadGeneralSetup and ReadRtuServerSetup give. Calling reread() last makes the
    // held setups match what the server now stores.
    Fixture() {
        // The folders of the default setups are there.
        QDir().mkpath(home + "RAW");
        QDir().mkpath(home + "LOG");
        TGeneralSetup g;
        ReadGeneralSetup(store, g, home);
        g.SetupState = "3";
        g.UseSsp = true;
        g.Stations = "WEIR";
        WriteGeneralSetup(store, g);
        TRTUServerSetup r;
        ReadRtuServerSetup(store, r, home);
        r.ComPorts = "COM1";
        r.QualityPath = "";
        WriteRtuServerSetup(store, r);
        reread();
    }
    // Pages load from these held setups, not from the store, so a test that edits setups directly
    // must do so before the page is made or loaded.
    void reread() {
        ReadGeneralSetup(store, setups.general, home);
        ReadRtuServerSetup(store, setups.rtu, home);
        ReadLinkSetup(store, setups.link, home);
    }
    PageContext ctx(bool readOnly = false) {
        PageContext c;
        c.server = &store;
        c.ui = &ui;
        c.readOnly = readOnly;
        return c;
    }
    // Both lambdas capture this, so the Fixture must outlive any page made from it. chooseFolder
    // reads chosen when it is called, not when the context is built, so a test can change the
    // answer after the page exists. An empty chosen acts as a cancelled dialog. chooseProgram
    // ignores both of its arguments.
    AppPageContext actx() {
        AppPageContext a;
        a.setups = &setups;
        a.homeDir = home;
        a.serverRemote = remote;
        a.chooseFolder = [this](const QString& start) {
            dialogStarts.append(start);
            return chosen;
        };
        a.chooseProgram = [this](const QString&, const QString&) { return chosenProgram; };
        a.copies = &copies;
        return a;
    }
    // The page loads at once, so its fields show the held setups as they are at that moment. Later
    // changes to setups stay invisible until the page loads again.
    std::unique_ptr<RtuServerPage> rtuPage(bool readOnly = false) {
        auto p = std::make_unique<RtuServerPage>(ctx(readOnly), actx());
        p->LoadRtuServerPage();
        return p;
    }
    std::unique_ptr<LinkServerPage> linkPage() {
        auto p = std::make_unique<LinkServerPage>(ctx(), actx());
        p->LoadLinkServerPage();
        return p;
    }
    // Each call reads the record fresh from the store, so it shows what a save actually wrote,
    // unlike setups.rtu.
    TRTUServerSetup serverRtu() {
        TRTUServerSetup r;
        ReadRtuServerSetup(store, r, home);
        return r;
    }
    TGeneralSetup serverGeneral() {
        TGeneralSetup g;
        ReadGeneralSetup(store, g, home);
        return g;
    }
    TPelorSetup serverLink() {
        TPelorSetup l;
        ReadLinkSetup(store, l, home);
        return l;
    }
    // Collects the texts shown through the scripted UI as errors or questions over the Fixture's
    // whole life, in the order they were shown.
    QStringList errors() const { return ui.texts(ScriptedOperatorUi::Shown::Error); }
    QStringList questions() const { return ui.texts(ScriptedOperatorUi::Shown::Question); }
};

// The text form of a record field by its key.
template <class R>
QString FieldByKey(const R& rec, const char* key) {
    // Scans the record type's static field table and returns the text of the first field whose key
    // matches. An unknown key gives "<no field>", so a mistyped key fails the comparison instead
    // of reading out of range.
    const auto& fields = R::fields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (qstrcmp(fields[i].key, key) == 0)
            return FieldText(rec, int(i));
    return "<no field>";
}

} // namespace

class TestAppPages : public QObject {
    Q_OBJECT
private slots:
    void rtuLoadsItsConversions();
    void rtuFieldConversions_data();
    void rtuFieldConversions();
    void foldersOnSave_data();
    void foldersOnSave();
    void exitFilePath_data();
    void exitFilePath();
    void browseTagRouting_data();
    void browseTagRouting();
    void remoteServerDisablesBrowsing();
    void runProgramBrowse();
    void saveFailures_data();
    void saveFailures();
    void copyAndPaste();
    void linkPageSaves();
    void noLostUpdate();
    void hostOpensPagesReadOnlyAndReloads();
};

// RePollLimit is held in seconds and shown as hours:minutes:seconds: 3661 = 3600 + 60 + 1 gives
// "01:01:01". TablePath belongs to the general setup, yet it is shown on the RTU page. Loading
// alone leaves the page unmodified.
void TestAppPages::rtuLoadsItsConversions() {
    Fixture f;
    f.setups.rtu.AutoPoll = 90;
    f.setups.rtu.RePollLimit = 3661;
    f.setups.rtu.PacketSize = 512;
    f.setups.rtu.MbPacketSize = 65535;
    f.setups.rtu.StoreQuality = true;
    f.setups.general.TablePath = "/srv/tables/";
    auto p = f.rtuPage();
    QCOMPARE(p->text("edtAutoPoll"), "90");
    QCOMPARE(p->text("valedtRTURePollLimit"), "01:01:01");
    QCOMPARE(p->text("edtPacketSize"), "512");
    QCOMPARE(p->text("edtMBPacketSize"), "65535");
    QVERIFY(p->checked("chkRtuStoreQuality"));
    QCOMPARE(p->text("edtTablePath"), "/srv/tables/");
    QVERIFY(!p->modified());
}

// Master and listen ids are stored untrimmed, so " M1,M2 " keeps its blanks, while the packet size
// " 256 " is trimmed to 256. Numbers must parse in full, so "12x" and "64k" fail. Packet sizes
// allow 0 to 65535 only, so 65536 and -1 fail, while a negative auto poll is accepted.
void TestAppPages::rtuFieldConversions_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");      // the record field it lands in
    QTest::addColumn<QString>("stored");   // its text form; empty: the save fails, the field red
    QTest::newRow("master id as is") << "edtMasterID" << " M1,M2 " << "MasterId" << " M1,M2 ";
    QTest::newRow("listen ids as is") << "edtListenID" << "L1" << "ListenId" << "L1";
    QTest::newRow("auto poll") << "edtAutoPoll" << "120" << "AutoPoll" << "120";
    QTest::newRow("auto poll negative") << "edtAutoPoll" << "-5" << "AutoPoll" << "-5";
    QTest::newRow("auto poll not a number") << "edtAutoPoll" << "12x" << "AutoPoll" << "";
    QTest::newRow("auto poll empty") << "edtAutoPoll" << "" << "AutoPoll" << "";
    QTest::newRow("auto update") << "edtAutoUpdate" << "3600" << "AutoUpdate" << "3600";
    QTest::newRow("auto update too big") << "edtAutoUpdate" << "99999999999" << "AutoUpdate" << "";
    // 2 h, 0 min and 30 s: 2 × 3600 + 30 = 7230 seconds.
    QTest::newRow("re-poll limit") << "valedtRTURePollLimit" << "02:00:30" << "RePollLimit" << "7230";
    QTest::newRow("re-poll limit minutes over 59") << "valedtRTURePollLimit" << "1:70:00" << "RePollLimit" << "";
    QTest::newRow("re-poll limit words") << "valedtRTURePollLimit" << "soon" << "RePollLimit" << "";
    QTest::newRow("packet size top") << "edtPacketSize" << "65535" << "PacketSize" << "65535";
    QTest::newRow("packet size blanks") << "edtPacketSize" << " 256 " << "PacketSize" << "256";
    QTest::newRow("packet size above 65535") << "edtPacketSize" << "65536" << "PacketSize" << "";
    QTest::newRow("packet size far above") << "edtPacketSize" << "70000" << "PacketSize" << "";
    QTest::newRow("packet size negative") << "edtPacketSize" << "-1" << "PacketSize" << "";
    QTest::newRow("packet size trailing junk") << "edtPacketSize" << "64k" << "PacketSize" << "";
    QTest::newRow("modbus packet size") << "edtMBPacketSize" << "2048" << "MbPacketSize" << "2048";
    QTest::newRow("modbus packet size above 65535") << "edtMBPacketSize" << "99999" << "MbPacketSize" << "";
}

// Only one field is edited per row. Whether the save succeeds must match whether a stored value is
// expected, and on a mismatch the message lists the invalid fields and the errors. A failed save
// must mark only that field invalid, show the single Error 942 and leave the server record equal
// to the one read before the edit.
void TestAppPages::rtuFieldConversions() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    Fixture f;
    auto p = f.rtuPage();
    const TRTUServerSetup before = f.serverRtu();
    p->editText(field, text);
    const bool ok = p->SaveItem();
    QVERIFY2(ok == !stored.isEmpty(), qPrintable(p->invalidFields().join(",") + " / " + f.errors().join(" / ")));
    if (ok) {
        QCOMPARE(FieldByKey(f.serverRtu(), key.toLatin1().constData()), stored);
        QVERIFY(!p->isInvalid(field));
        QVERIFY(f.errors().isEmpty());
    } else {
        QVERIFY(p->isInvalid(field));
        QCOMPARE(p->invalidFields(), QStringList{field});
        QCOMPARE(f.errors(), QStringList{Message(942)});
        QCOMPARE(f.serverRtu(), before); // nothing written
    }
}

// Folder paths are stored with a trailing "/". A blank path is accepted as empty and asks nothing.
// A missing folder draws one question and is made only on Yes. Relative paths, "..", and a file
// are refused without asking. If another field is invalid, nothing is asked or made even with Yes
// queued. The same missing folder typed in two fields is asked about once. A path below a file is
// asked about and then cannot be made.
void TestAppPages::foldersOnSave_data() {
    QTest::addColumn<QString>("typed");     // "@" stands for the temporary root
    QTest::addColumn<QString>("otherField"); // a second edit: "field=text"
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("stored");    // QualityPath afterwards
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("folderExists"); // afterwards
    using A = QList<Answer>;
    QTest::newRow("existing, without /") << "@/logs" << "" << A{} << true << "@/logs/" << 0 << true;
    QTest::newRow("existing, with /") << "@/logs/" << "" << A{} << true << "@/logs/" << 0 << true;
    QTest::newRow("empty accepted") << "" << "" << A{} << true << "" << 0 << false;
    QTest::newRow("blanks only") << "   " << "" << A{} << true << "" << 0 << false;
    QTest::newRow("missing, Yes") << "@/new/deep" << "" << A{Answer::Yes} << true << "@/new/deep/" << 1 << true;
    QTest::newRow("missing, No") << "@/new/deep" << "" << A{Answer::No} << false << "" << 1 << false;
    QTest::newRow("relative") << "logs/" << "" << A{} << false << "" << 0 << false;
    QTest::newRow("dot dot") << "@/logs/../etc" << "" << A{} << false << "" << 0 << false;
    QTest::newRow("a file") << "@/file.txt" << "" << A{} << false << "" << 0 << false;
    QTest::newRow("missing, rest invalid: nothing asked or made")
        << "@/new/deep" << "edtPacketSize=70000" << A{Answer::Yes} << false << "" << 0 << false;
    QTest::newRow("missing twice, one question")
        << "@/new/deep" << "edtTablePath=@/new/deep" << A{Answer::Yes} << true << "@/new/deep/" << 1 << true;
    QTest::newRow("cannot be made") << "@/file.txt/sub" << "" << A{Answer::Yes} << false << "" << 1 << false;
}

void TestAppPages::foldersOnSave() {
    QFETCH(QString, typed);
    QFETCH(QString, otherField);
    QFETCH(QList<Answer>, answers);
    QFETCH(bool, ok);
    QFETCH(QString, stored);
    QFETCH(int, questions);
    QFETCH(bool, folderExists);
    Fixture f;
    // Gives the "existing" rows a real folder and the "a file" rows a real file to point at.
    QDir().mkpath(f.root + "/logs");
    QFile file(f.root + "/file.txt");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    auto at = [&](QString s) { return s.replace("@", f.root); };
    auto p = f.rtuPage();
    f.ui.answers = answers;
    p->editText("edtMasterID", "M");
    p->editText("edtRTUQualityPath", at(typed));
    if (!otherField.isEmpty())
        p->editText(otherField.section('=', 0, 0), at(otherField.section('=', 1)));
    const TRTUServerSetup before = f.serverRtu();
    QCOMPARE(p->SaveItem(), ok);
    QCOMPARE(f.questions().size(), questions);
    // The question names the trimmed typed path with "/" appended, so "@/new/deep" asks about root
    // + "/new/deep/".
    if (questions > 0)
        QCOMPARE(f.questions().first(), CreateFolderQuestion(at(typed).trimmed() + "/"));
    if (ok) {
        QCOMPARE(f.serverRtu().QualityPath, at(stored));
        QCOMPARE(p->text("edtRTUQualityPath"), at(stored)); // written back with its "/"
    } else {
        QCOMPARE(f.serverRtu(), before);
        QVERIFY(f.errors().contains(Message(942)));
        // The quality path itself is required to be invalid only when no other field was edited.
        // In the packet-size row the invalid field is the packet size instead.
        if (otherField.isEmpty())
            QVERIFY(p->isInvalid("edtRTUQualityPath"));
    }
    // The existence check is skipped for blank paths and for the ".." row, where the typed text
    // names no single folder to test.
    if (!typed.trimmed().isEmpty() && !typed.contains(".."))
        QCOMPARE(QFileInfo(at(typed)).isDir(), folderExists);
}

// The "file name" rows end in "quality.log" and "a.log" and draw Error 945 whether or not their
// folder exists, and their text stays as typed. Existing folders named "v1.2" or ".quorvane", or
// lying below "v1.2", pass and get "/" appended. A missing or relative folder draws Error 104, and
// an empty field passes unchanged.
void TestAppPages::exitFilePath_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("error");  // 0, 945 or 104
    QTest::addColumn<QString>("after"); // the edit's text afterwards
    QTest::newRow("file name") << "@/quality.log" << 945 << "@/quality.log";
    QTest::newRow("file name in a missing folder") << "/srv/nowhere/a.log" << 945 << "/srv/nowhere/a.log";
    QTest::newRow("dotted folder that exists") << "@/v1.2" << 0 << "@/v1.2/";
    QTest::newRow("hidden folder that exists") << "@/.quorvane" << 0 << "@/.quorvane/";
    QTest::newRow("dotted folder with /") << "@/v1.2/" << 0 << "@/v1.2/";
    QTest::newRow("dotted parent") << "@/v1.2/logs" << 0 << "@/v1.2/logs/";
    QTest::newRow("plain folder gets its /") << "@/logs" << 0 << "@/logs/";
    QTest::newRow("missing, No") << "@/none/" << 104 << "@/none/";
    QTest::newRow("relative") << "logs/" << 104 << "logs/";
    QTest::newRow("empty") << "" << 0 << "";
}

void TestAppPages::exitFilePath() {
    QFETCH(QString, typed);
    QFETCH(int, error);
    QFETCH(QString, after);
    Fixture f;
    // Makes the existing folders the rows expect. "/v1.2/logs" makes "/v1.2" too.
    for (const char* d : {"/logs", "/v1.2/logs", "/.quorvane"})
        QDir().mkpath(f.root + d);
    auto at = [&](QString s) { return s.replace("@", f.root); };
    auto p = f.rtuPage();
    p->editText("edtSetupPath", at(typed));
    // The check runs when focus leaves the field, not on save, so the appended "/" and the error
    // appear here.
    p->ControlExit("edtSetupPath");
    QCOMPARE(p->text("edtSetupPath"), at(after));
    if (error == 0) {
        QVERIFY(f.errors().isEmpty());
    } else {
        QCOMPARE(f.errors().size(), 1);
        const QString expected = error == 945 ? Message(945) : Message(104, {at(typed)});
        // Only the start of the message is compared, because the shown error may carry more text
        // after it. Error 104 names the typed path.
        QVERIFY2(f.errors().first().startsWith(expected), qPrintable(f.errors().first()));
    }
    // Holds in every row: the "missing, No" row must not leave the folder behind.
    QVERIFY(!QFileInfo::exists(f.root + "/none")); // No creates nothing
}

// On the RTU page, tags 1, 2 and 3 pick the setup, table and quality paths. The link page sends
// all three tags to its one raw path field.
void TestAppPages::browseTagRouting_data() {
    QTest::addColumn<bool>("link");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("field");
    QTest::newRow("rtu 1") << false << 1 << "edtSetupPath";
    QTest::newRow("rtu 2") << false << 2 << "edtTablePath";
    QTest::newRow("rtu 3") << false << 3 << "edtRTUQualityPath";
    QTest::newRow("link 1") << true << 1 << "edtPelorRawPath";
    QTest::newRow("link 2") << true << 2 << "edtPelorRawPath";
    QTest::newRow("link 3") << true << 3 << "edtPelorRawPath";
}

void TestAppPages::browseTagRouting() {
    QFETCH(bool, link);
    QFETCH(int, tag);
    QFETCH(QString, field);
    Fixture f;
    QDir().mkpath(f.root + "/picked");
    std::unique_ptr<AppPage> p;
    if (link)
        p = f.linkPage();
    else
        p = f.rtuPage();
    // The field is seeded and the modified flag cleared afterwards, so the cancelled browse below
    // can be shown to change nothing.
    p->editText(field, f.root + "/before/");
    p->setModified(false);
    // The spy is made after setModified, so it counts only the focus requests made by the browse
    // calls.
    QSignalSpy focus(p.get(), &AppPage::fieldFocusRequested);

    // Cancel: nothing changes.
    QVERIFY(!p->BrowseFilePath(tag));
    QCOMPARE(f.dialogStarts, QStringList{f.root + "/before/"});
    QVERIFY(!p->modified());

    f.chosen = f.root + "/picked";
    QVERIFY(p->BrowseFilePath(tag));
    QCOMPARE(p->text(field), f.root + "/picked/");
    QCOMPARE(focus.size(), 1);
    QCOMPARE(focus.first().first().toString(), field);
    QVERIFY(p->modified());
    // No other folder field of the page may take the picked folder, which shows the tag reached
    // only its own field.
    for (const QString& other : p->folders().fields())
        if (other != field)
            QCOMPARE(p->text(other).contains("picked"), false);

    // A chosen folder that is not there and may not be made: Error 104.
    f.chosen = f.root + "/gone";
    f.ui.answers = {Answer::No};
    // The browse still reports true here, although the field keeps its earlier folder and Error
    // 104 names the chosen path with "/" appended.
    QVERIFY(p->BrowseFilePath(tag));
    QCOMPARE(p->text(field), f.root + "/picked/");
    QCOMPARE(f.errors(), QStringList{Message(104, {f.root + "/gone/"})});
}

// Both chosen and chosenProgram are set, so an empty dialogStarts and false returns show that the
// dialogs were never called rather than cancelled. The second Fixture keeps remote false and shows
// the same page with browsing enabled and no hint.
void TestAppPages::remoteServerDisablesBrowsing() {
    Fixture f;
    f.remote = true;
    f.chosen = f.root;
    f.chosenProgram = "/usr/bin/poller";
    auto p = f.rtuPage();
    QVERIFY(!p->browseEnabled());
    QCOMPARE(p->browseHint(), RemoteBrowseHint());
    QVERIFY(!p->isEnabled("btnSetupPathBrowse"));
    QVERIFY(!p->isEnabled("btnRTURunBrowse"));
    QVERIFY(!p->BrowseFilePath(1));
    QVERIFY(!p->BrowseRunProgram());
    QVERIFY(f.dialogStarts.isEmpty());
    // Typed paths are still checked at the server.
    p->editText("edtSetupPath", f.root);
    p->ControlExit("edtSetupPath");
    QCOMPARE(p->text("edtSetupPath"), f.root + "/");

    Fixture local;
    auto q = local.rtuPage();
    QVERIFY(q->browseEnabled());
    QVERIFY(q->browseHint().isEmpty());
    QVERIFY(q->isEnabled("btnSetupPathBrowse"));
}

void TestAppPages::runProgramBrowse() {
    Fixture f;
    // Set before the page is made, so the page loads it as the existing run list.
    f.setups.rtu.RunPrograms = "/opt/qv/bin/modem-init";
    auto p = f.rtuPage();
    QVERIFY(!p->BrowseRunProgram()); // cancelled
    QVERIFY(!p->modified());
    f.chosenProgram = "/opt/qv/bin/poller";
    QVERIFY(p->BrowseRunProgram());
    // A picked program is appended to the existing list after a comma.
    QCOMPARE(p->text("edtRTURun"), "/opt/qv/bin/modem-init,/opt/qv/bin/poller");
    QVERIFY(p->modified());
    QVERIFY(p->SaveItem());
    QCOMPARE(f.serverRtu().RunPrograms, "/opt/qv/bin/modem-init,/opt/qv/bin/poller");

    // This link page is made after the RTU save, while chosenProgram is still set. Its run field
    // had no earlier entry, so it holds only the picked program.
    auto l = f.linkPage();
    QVERIFY(l->BrowseRunProgram());
    QCOMPARE(l->text("edtPelorRun"), "/opt/qv/bin/poller");
}

// On the RTU page a failed RTU write and a failed general write both give Error 701, since that
// page saves both setups. On the link page a failed link write gives 1901.
void TestAppPages::saveFailures_data() {
    QTest::addColumn<QString>("fail");
    QTest::addColumn<int>("error");
    QTest::newRow("rtu setup") << "rtu" << 701;
    QTest::newRow("general setup") << "general" << 701;
    QTest::newRow("link setup") << "link" << 1901;
}

void TestAppPages::saveFailures() {
    QFETCH(QString, fail);
    QFETCH(int, error);
    Fixture f;
    f.store.failRtu = fail == "rtu";
    f.store.failGeneral = fail == "general";
    f.store.failLink = fail == "link";
    std::unique_ptr<AppPage> p;
    // The error code picks the page: 1901 belongs to the link page.
    if (error == 1901)
        p = f.linkPage();
    else
        p = f.rtuPage();
    // Editing the page's own run-program field gives each page a change to save.
    p->editText(p->runProgramField(), "/bin/true");
    QVERIFY(!p->SaveItem());
    // The specific error comes first and Error 942 follows it, and no other message is shown.
    QCOMPARE(f.errors(), (QStringList{Message(error), Message(942)}));
    QVERIFY(p->modified()); // the edits stay
}

void TestAppPages::copyAndPaste() {
    Fixture f;
    auto p = f.rtuPage();
    p->editText("edtMasterID", "COPIED");
    p->editText("edtSetupPath", f.root + "/nowhere");
    // Copy Params: no question, no folder made, nothing written.
    QVERIFY(p->SaveRtuServerPage(true));
    QVERIFY(f.questions().isEmpty());
    QVERIFY(!QFileInfo::exists(f.root + "/nowhere"));
    QVERIFY(f.copies.rtuPresent);
    QCOMPARE(f.copies.rtu.MasterId, "COPIED");
    QCOMPARE(f.copies.general.SetupPath, f.root + "/nowhere/");
    QVERIFY(f.serverRtu().MasterId != "COPIED");

    auto q = f.rtuPage();
    QVERIFY(q->text("edtMasterID") != "COPIED");
    // Passing true pastes from f.copies rather than loading the held setups, and it also replaces
    // f.setups.rtu with the copy.
    q->LoadRtuServerPage(true);
    QCOMPARE(q->text("edtMasterID"), "COPIED");
    QCOMPARE(q->text("edtSetupPath"), f.root + "/nowhere/");
    QCOMPARE(f.setups.rtu.MasterId, "COPIED"); // the copies replace the held setups

    auto l = f.linkPage();
    l->editText("etdPelorRawFile", "%Y%M.RAW");
    QVERIFY(l->SaveLinkServerPage(true));
    QVERIFY(f.copies.linkPresent);
    QCOMPARE(f.copies.link.RawFile, "%Y%M.RAW");
    // Changing the held link setup after the copy shows that the paste below takes its value from
    // copies, not from setups.
    f.setups.link.RawFile = "other";
    l->LoadLinkServerPage(true);
    QCOMPARE(l->text("etdPelorRawFile"), "%Y%M.RAW");
}

// A save writes the run line with its arguments intact, the raw folder with "/" appended and the
// file pattern as typed. It sets a non-zero DateModified, and the held link setup ends equal to
// what the server stores.
void TestAppPages::linkPageSaves() {
    Fixture f;
    QDir().mkpath(f.root + "/raw");
    auto l = f.linkPage();
    l->editText("edtPelorRun", "/opt/qv/bin/pelor --quiet");
    l->editText("edtPelorRawPath", f.root + "/raw");
    l->editText("etdPelorRawFile", "RAW%j.TXT");
    QVERIFY(l->SaveItem());
    const TPelorSetup s = f.serverLink();
    QCOMPARE(s.RunPrograms, "/opt/qv/bin/pelor --quiet");
    QCOMPARE(s.RawPath, f.root + "/raw/");
    QCOMPARE(s.RawFile, "RAW%j.TXT");
    QVERIFY(s.DateModified != 0);
    QCOMPARE(f.setups.link, s);

    // A raw folder that may not be made: invalid, Error 942, nothing written.
    l->editText("edtPelorRawPath", f.root + "/missing");
    f.ui.answers = {Answer::No};
    QVERIFY(!l->SaveItem());
    QVERIFY(l->isInvalid("edtPelorRawPath"));
    // The server still holds the raw folder from the first save.
    QCOMPARE(f.serverLink().RawPath, f.root + "/raw/");
}

void TestAppPages::noLostUpdate() {
    Fixture f;
    auto p = f.rtuPage();
    auto l = f.linkPage();
    // Meanwhile another desktop adds a station and a port to both servers.
    TStationSetup st = DefaultStation("DAM");
    // The station record is written before the Stations list that names it.
    QVERIFY(WriteStationSetup(f.store, st).ok());
    QVERIFY(f.store.SetValue("General,Stations", "WEIR,DAM").ok());
    QVERIFY(f.store.SetValue("RTUServer,ComPorts", "COM1,COM2").ok());
    QVERIFY(f.store.SetValue("Link,ComPorts", "COM9").ok());

    // Both pages were loaded before these server changes, so their own copies lack DAM, COM2 and
    // COM9. The checks below show that a save writes only the fields the page changed and keeps
    // the server's values for the rest.
    p->editText("edtMasterID", "MINE");
    p->editText("edtTablePath", f.root);
    QVERIFY(p->SaveItem());
    l->editText("etdPelorRawFile", "X.RAW");
    QVERIFY(l->SaveItem());

    QCOMPARE(f.serverGeneral().Stations, "WEIR,DAM");
    // The table path typed on the RTU page lands in the general setup, with "/" appended.
    QCOMPARE(f.serverGeneral().TablePath, f.root + "/");
    QCOMPARE(f.serverRtu().ComPorts, "COM1,COM2");
    QCOMPARE(f.serverRtu().MasterId, "MINE");
    QCOMPARE(f.serverLink().ComPorts, "COM9");
    QCOMPARE(f.serverLink().RawFile, "X.RAW");
    // The desktop holds what was written.
    QCOMPARE(f.setups.general.Stations, "WEIR,DAM");
    QCOMPARE(f.setups.rtu.ComPorts, "COM1,COM2");
}

namespace {
// It always reports the server as running and launching as working. connectServer hands back the
// test's own store, wrapped with a no-op deleter, so the model never frees it and the Fixture must
// outlive the model. subscribe drops the sink, so server events reach the model only through
// direct onServerEvent calls.
class StoreConnector : public IServerConnector {
public:
    explicit StoreConnector(SetupStore& store) : m_store(store) {}
    bool serverRunning() override { return true; }
    bool launchServer() override { return true; }
    std::shared_ptr<IQVSetupCom> connectServer(const QString&, QString*) override {
        return std::shared_ptr<IQVSetupCom>(&m_store, [](IQVSetupCom*) {});
    }
    void disconnectServer() override {}
    bool subscribe(EventSink) override { return true; }

private:
    SetupStore& m_store;
};

// Searches depth first, parents before their children, and returns the first node whose caption
// equals the whole string, or nullptr. A caption such as "QV Rtu/QV MBRtu" is matched as one
// string, not walked as a path.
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

void TestAppPages::hostOpensPagesReadOnlyAndReloads() {
    struct Row {
        bool ssp, modbus, link;
        bool rtuReadOnly, linkReadOnly;
    };
    // Fields in order: ssp, modbus, link, then whether the RTU page and the link page should open
    // read-only. SSP or Modbus makes only the RTU page editable, the link server makes only the
    // link page editable, and none of them leaves both read-only.
    const Row rows[] = {
        {true, false, false, false, true},
        {false, true, false, false, true},
        {false, false, true, true, false},
        {false, false, false, true, true},
    };
    for (const Row& row : rows) {
        // Each row gets a new Fixture, connector, model and host, so no answer or modified flag
        // carries from one row into the next.
        Fixture f;
        TGeneralSetup g = f.serverGeneral();
        g.UseSsp = row.ssp;
        g.UseModbus = row.modbus;
        g.UseLinkServer = row.link;
        g.IniFileName = f.home + "QUORVANE.INI";
        QVERIFY(WriteGeneralSetup(f.store, g).ok());
        StoreConnector conn(f.store);
        DesktopModel model(conn, f.ui);
        PageHost host(model, f.ui);
        model.setHomeDir(f.home);
        model.startConnection(QString());
        // Shown only when the page check fails, to tell which row it was.
        const QString ctxRow = QString("ssp %1 modbus %2 link %3").arg(row.ssp).arg(row.modbus).arg(row.link);

        model.selectNode(FindNode(model.tree().root(), "QV Rtu/QV MBRtu"));
        QCOMPARE(host.kind(), PageKind::RtuServer);
        QVERIFY2(host.appPage(), qPrintable(ctxRow));
        QCOMPARE(host.readOnly(), row.rtuReadOnly);
        if (row.rtuReadOnly) {
            // A read-only page writes nothing and has no Browse buttons.
            host.appPage()->editText("edtMasterID", "RO");
            // Saving a read-only page still reports true, yet the server keeps its old master id.
            QVERIFY(host.save());
            QVERIFY(f.serverRtu().MasterId != "RO");
            QVERIFY(!host.appPage()->browseEnabled());
            host.appPage()->setModified(false);
            model.setModified(false);
        } else {
            // Yes to the reload question of event 8 shows the server's setup.
            host.appPage()->editText("edtMasterID", "EDITED");
            QVERIFY(f.store.SetValue("RTUServer,MasterId", "FROM-ELSEWHERE").ok());
            // The answer is queued only after the event, so the reload question is expected while
            // onIdle handles the pending event, not during onServerEvent.
            model.onServerEvent(SetupEvent{int(SetupEventId::RtuChanged), {"OTHER"}});
            f.ui.answers = {Answer::Yes};
            model.onIdle();
            QCOMPARE(host.appPage()->text("edtMasterID"), "FROM-ELSEWHERE");
            // Answering Yes drops the page's unsaved "EDITED" text along with the model's modified
            // flag.
            QVERIFY(!model.modified());
        }

        model.selectNode(FindNode(model.tree().root(), "QV Pelor"));
        QCOMPARE(host.kind(), PageKind::LinkServer);
        QCOMPARE(host.readOnly(), row.linkReadOnly);
        if (!row.linkReadOnly) {
            QVERIFY(f.store.SetValue("Link,RawFile", "NEW.RAW").ok());
            model.onServerEvent(SetupEvent{int(SetupEventId::LinkChanged), {"OTHER"}});
            f.ui.answers = {Answer::No};
            model.onIdle();
            QVERIFY(host.appPage()->text("etdPelorRawFile") != "NEW.RAW"); // No keeps the page
            // The same event is sent a second time with Yes queued, so the same page does reload
            // after an earlier No.
            model.onServerEvent(SetupEvent{int(SetupEventId::LinkChanged), {"OTHER"}});
            f.ui.answers = {Answer::Yes};
            model.onIdle();
            QCOMPARE(host.appPage()->text("etdPelorRawFile"), "NEW.RAW");
        }
    }
}

// Runs the tests under a QCoreApplication, with no GUI. The moc include that follows is needed
// because the Q_OBJECT test class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestAppPages)
#include "tst_apppages.moc"
