// The data storage page model: the type rules for every store type, the
// load and save of each kind with its questions and messages, the group
// list written by the save, the login test (SQLite files, a silent
// PostgreSQL port, a refused login) and the data files of a binary-file
// group on a real file server.

#include "explorer/ExplorerTree.h"
#include "explorer/Messages.h"
#include "explorer/pages/DataStorePage.h"
#include "setup/Params.h"
#include "setup/SetupStore.h"
#include "storage/DataFile.h"
#include "storage/FileServer.h"
#include "storage/OdbcSources.h"
#include "storage/StoreLoginTest.h"
#include "util/Clock.h"
#include "util/Messages.h"
#include "util/QVEncrypt.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using qv::Answer;
using qv::DataStorePage;

namespace {

void check(const qv::Status& st) {
    if (!st.ok())
        qFatal("setup write failed: %s", qPrintable(st.error()));
}

// Records every write the page makes.
class CountingStore : public qv::SetupStore {
public:
    using SetupStore::SetupStore;
    QStringList writes;
    bool refuseGroup = false;
    qv::Status SetValue(const QString& keyPath, const QString& value) override {
        writes << keyPath + u'=' + value;
        return SetupStore::SetValue(keyPath, value);
    }
    qv::Status PutDataServerSetup(const QVariant& rec) override {
        writes << u"PutDataServerSetup"_s;
        return SetupStore::PutDataServerSetup(rec);
    }
    qv::Status PutGeneralSetup(const QVariant& rec) override {
        writes << u"PutGeneralSetup"_s;
        return SetupStore::PutGeneralSetup(rec);
    }
    qv::Status PutDataStoreGroupSetup(const QString& group, const QVariant& rec) override {
        writes << u"PutDataStoreGroupSetup "_s + group;
        if (refuseGroup)
            return qv::Status(qv::Error{u"refused"_s});
        return SetupStore::PutDataStoreGroupSetup(group, rec);
    }
};

const QString kDef = u"\"River\",03/01/2020,00:00:00,00:15:00,No,ST.A,2,ST.B,1"_s;

struct Fixture {
    QTemporaryDir dir;
    CountingStore store;
    qv::ScriptedOperatorUi ui;
    qv::TGeneralSetup general;
    qv::TDataServerSetup ds;
    qv::DataStoreCopy copy;
    std::unique_ptr<qv::TFileServer> files; // the group list's server of a binary-file group
    QString filesGroup;
    QStringList sources{u"QVDATA"_s, u"OTHER"_s};
    QList<qv::TDataStoreGroupSetup> logins;
    bool loginOk = true;
    bool realLogin = false;
    QStringList saved;
    QList<qv::DataStoreNodeUpdate> nodes;
    int purges = 0;
    std::unique_ptr<DataStorePage> page;

    Fixture() : store(QDir::tempPath() + u"/qvhome-dsp/"_s) {
        qv::setClock(std::make_shared<qv::FixedClock>(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))));
        qv::ReadGeneralSetup(store, general, store.homeDir());
        general.BinaryFilePath = binDir();
        QDir().mkpath(binDir());
        qv::ReadDataServerSetup(store, ds);
        ds.DataSource = u"QVDATA"_s;
        ds.User = u"admin"_s;
        ds.Password = qv::EncodeStoredPassword(u"secret"_s);
        ds.StoreType = 2;
        check(qv::WriteDataServerSetup(store, ds));
        check(store.SetValue(u"Station:ST,Sensors"_s, u"A,B,C"_s));
        store.writes.clear();
    }
    ~Fixture() { qv::setClock(nullptr); }

    QString binDir() const { return dir.path() + u"/bin/"_s; }

    qv::TDataStoreGroupSetup group(const QString& name, int type) {
        qv::TDataStoreGroupSetup g = qv::DefaultDataStoreGroup(name, store.homeDir());
        g.StoreType = quint8(type);
        g.Enabled = true;
        return g;
    }
    void write(const qv::TDataStoreGroupSetup& g) {
        check(qv::WriteDataStoreGroupSetup(store, g));
        store.writes.clear();
    }
    // A binary-file group with its connected server, as the group list holds it.
    void binaryGroup(const QString& name, const QStringList& fileDefs = {}) {
        qv::TDataStoreGroupSetup g = group(name, 1);
        g.BinaryPath = binDir();
        files = std::make_unique<qv::TFileServer>(g, &store);
        files->SetBinaryDirectory(binDir());
        files->Initialize();
        QString err;
        QVERIFY2(files->Connect(u"test"_s, err), qPrintable(err));
        for (const QString& def : fileDefs) {
            const QString fileName = def.section(u'|', 0, 0);
            QCOMPARE(files->CreateStore(fileName, def.section(u'|', 1), true), 1);
        }
        QStringList names;
        files->GetStoreList(false, names);
        g.BinaryFile = names.join(u',');
        write(g);
        filesGroup = name;
    }

    DataStorePage& open(const QString& name, bool readOnly = false) {
        qv::PageContext ctx;
        ctx.server = &store;
        ctx.ui = &ui;
        ctx.readOnly = readOnly;
        ctx.mayEdit = !readOnly;
        ctx.askName = [this](const QString&, const QString&, QString& text) {
            if (names.isEmpty())
                return false;
            text = names.takeFirst();
            return true;
        };
        qv::DataStorePageContext p;
        p.general = &general;
        p.dataServer = &ds;
        p.homeDir = store.homeDir();
        p.allStations = stations;
        p.copy = &copy;
        p.groupServer = [this](const QString& g) -> qv::TGenServer* {
            return g == filesGroup ? files.get() : nullptr;
        };
        p.dataSources = [this] { return sources; };
        p.testLogin = [this](const qv::TDataStoreGroupSetup& g, QString& err) {
            logins << g;
            if (realLogin)
                return qv::TestStoreLogin(g, u"test"_s, err);
            if (!loginOk)
                err = u"login refused by the server"_s;
            return loginOk;
        };
        p.refreshNode = [this](const qv::DataStoreNodeUpdate& u) { nodes << u; };
        p.groupSaved = [this](const qv::TDataStoreGroupSetup& g, QString&) { saved << g.Name; };
        p.purgeOldData = [this] {
            ++purges;
            return qv::BroadcastResult{};
        };
        page = std::make_unique<DataStorePage>(ctx, p);
        page->LoadDataStorePage(name);
        return *page;
    }

    qv::TDataStoreGroupSetup stored(const QString& name) {
        qv::TDataStoreGroupSetup g;
        qv::ReadDataStoreGroupSetup(store, g, name, store.homeDir());
        return g;
    }
    QString value(const QString& path) { return store.GetValue(path).valueOr(u"FAILED"_s); }
    QStringList shown(qv::ScriptedOperatorUi::Shown::Kind kind) const { return ui.texts(kind); }
    QString errors() const { return shown(qv::ScriptedOperatorUi::Shown::Error).join(u'|'); }

    QStringList names;
    QStringList stations{u"ST"_s};
};

} // namespace

class TestDataStorePage : public QObject {
    Q_OBJECT
private slots:
    void typeRules_data();
    void typeRules();
    void loadDatabaseGroup();
    void loadWritesNothing();
    void fileKindsSave_data();
    void fileKindsSave();
    void bothNamingQuestion();
    void databaseSave_data();
    void databaseSave();
    void primaryReselected();
    void sqliteStoreHasNoLogin();
    void saveWritesGroupListAndNode();
    void saveFailureSays979();
    void limitAndStarBoxes();
    void archive();
    void dataFilesListedAndShown();
    void dataFileAddExistingAndNew();
    void dataFileCreateFailureKeepsItNew();
    void dataFileDeleteAndDeactivate_data();
    void dataFileDeleteAndDeactivate();
    void endOfIntervalFileUnchangedBySaves();
    void dataFileFieldChecks_data();
    void dataFileFieldChecks();
    void dataFileNamesRefused_data();
    void dataFileNamesRefused();
    void noFileServerSaysSo();
    void odbcSourcesSystemThenUser();
    void loginTests();
    void passwordReachesTheRelationalServer();
};

// ---- Type rules -------------------------------------------------------------

void TestDataStorePage::typeRules_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("limit");
    QTest::addColumn<bool>("defaultDb");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<bool>("database");
    QTest::addColumn<bool>("files");
    QTest::addColumn<QString>("limitText");
    //                                      limit  default binary  db     files
    QTest::newRow("0 None") << 0 << false << false << false << false << false << u"7"_s;
    QTest::newRow("1 binary") << 1 << true << false << true << false << false << u"7"_s;
    QTest::newRow("2 Oracle") << 2 << false << true << false << true << false << u"0"_s;
    QTest::newRow("3 ASCII") << 3 << true << false << false << false << true << u"7"_s;
    QTest::newRow("4 Access") << 4 << true << true << false << true << false << u"7"_s;
    QTest::newRow("5 Excel") << 5 << true << false << false << false << true << u"7"_s;
    QTest::newRow("6 XML") << 6 << true << false << false << false << true << u"7"_s;
    QTest::newRow("7 SQL Server") << 7 << false << true << false << true << false << u"0"_s;
    QTest::newRow("8 HDB") << 8 << false << true << false << true << false << u"0"_s;
    QTest::newRow("9 InSQL") << 9 << false << true << false << true << false << u"0"_s;
    QTest::newRow("10 SQL") << 10 << false << true << false << true << false << u"0"_s;
    QTest::newRow("12 unknown as None") << 12 << false << false << false << false << false << u"7"_s;
}

void TestDataStorePage::typeRules() {
    QFETCH(int, type);
    QFETCH(bool, limit);
    QFETCH(bool, defaultDb);
    QFETCH(bool, binary);
    QFETCH(bool, database);
    QFETCH(bool, files);
    QFETCH(QString, limitText);
    Fixture f;
    qv::TDataStoreGroupSetup g = f.group(u"2"_s, type);
    g.DataLimit = 7;
    g.Database = u"OTHER"_s;
    f.write(g);
    DataStorePage& p = f.open(u"2"_s);
    QCOMPARE(p.currentIndex(u"cbxDataStoreType"_s), type > 10 ? 0 : type);
    QCOMPARE(p.text(u"edtDataLimit"_s), limitText);
    QCOMPARE(p.isEnabled(u"edtDataLimit"_s), limit);
    QCOMPARE(p.isEnabled(u"sbtnArchive"_s), limit);
    QCOMPARE(p.mark(u"edtDataLimit"_s) == qv::FieldMark::Greyed, !limit);
    QCOMPARE(p.isEnabled(u"chkDefaultDB"_s), defaultDb);
    for (const char* n : {"edtBinaryPath", "cbxBinaryFile", "edtFileDescription", "valedtDataInterval",
                          "cbxAllStations", "lbxStationSensors", "BitBtnAdd"})
        QVERIFY2(p.isEnabled(QLatin1String(n)) == binary, n);
    for (const char* n : {"cbxQVDatabase", "edtQVUsername", "edtQVPassword"})
        QVERIFY2(p.isEnabled(QLatin1String(n)) == database, n);
    for (const char* n : {"edtASCIILogPath", "edtASCIILogfile", "chkStationPrefix", "chkStationSuffix"})
        QVERIFY2(p.isEnabled(QLatin1String(n)) == files, n);
    // The four groups themselves stay enabled.
    for (const char* n : {"gbxBinary", "gbxFiles", "gbxDatabase"})
        QVERIFY(p.isEnabled(QLatin1String(n)));
    QCOMPARE(p.isEnabled(u"chkInitRealTime"_s), type != 0 && type <= 10);
    // Choosing the type on the page applies the same rule.
    Fixture f2;
    f2.write(f2.group(u"2"_s, 0));
    DataStorePage& q = f2.open(u"2"_s);
    q.editIndex(u"cbxDataStoreType"_s, type > 10 ? 0 : type);
    QCOMPARE(q.isEnabled(u"edtDataLimit"_s), limit);
    QCOMPARE(q.isEnabled(u"cbxQVDatabase"_s), database);
    QCOMPARE(q.isEnabled(u"edtASCIILogPath"_s), files);
    QCOMPARE(q.isEnabled(u"cbxBinaryFile"_s), binary);
}

// ---- Load --------------------------------------------------------------------

void TestDataStorePage::loadDatabaseGroup() {
    Fixture f;
    qv::TDataStoreGroupSetup g = f.group(u"3"_s, 7);
    g.Database = u"qvdata"_s; // the primary, in another case
    g.UserName = u"ops"_s;
    g.Password = qv::EncodeStoredPassword(u"pa55"_s);
    g.TimetagSensors = u"ST.A,*"_s;
    g.RealtimeSensors = u"ST.A"_s;
    f.write(g);
    DataStorePage& p = f.open(u"3"_s);
    QCOMPARE(p.text(u"lblDataStore"_s), u"3"_s);
    QCOMPARE(p.items(u"cbxQVDatabase"_s), f.sources);
    QCOMPARE(p.currentText(u"cbxQVDatabase"_s), u"QVDATA"_s);
    QCOMPARE(p.text(u"edtQVUsername"_s), u"ops"_s);
    QCOMPARE(p.text(u"edtQVPassword"_s), u"pa55"_s);
    QVERIFY(p.checked(u"chkDefaultDB"_s));
    QVERIFY(p.checked(u"chkInitTimeTag"_s));
    QVERIFY(!p.checked(u"chkInitRealTime"_s));
    QCOMPARE(p.caption(), u"Data Store Group - 3"_s);
    QVERIFY(!p.modified());
    // The sources are read again at every load.
    f.sources = QStringList{u"NEWDSN"_s};
    p.LoadDataStorePage(u"3"_s);
    QCOMPARE(p.items(u"cbxQVDatabase"_s), QStringList{u"NEWDSN"_s});
    // A name that is no group number opens nothing.
    p.LoadDataStorePage(u"x"_s);
    QCOMPARE(p.text(u"lblDataStore"_s), u"3"_s);
}

void TestDataStorePage::loadWritesNothing() {
    // A binary-file group opened read-only (and opened at all) writes nothing.
    for (bool readOnly : {true, false}) {
        Fixture f;
        f.binaryGroup(u"1"_s, {u"RIVER|"_s + kDef});
        f.store.writes.clear();
        DataStorePage& p = f.open(u"1"_s, readOnly);
        QCOMPARE(p.items(u"cbxBinaryFile"_s), QStringList{u"RIVER"_s});
        p.editIndex(u"cbxDataStoreType"_s, 1);
        QCOMPARE(f.store.writes, QStringList());
    }
}

// ---- Saves of each kind ----------------------------------------------------

void TestDataStorePage::fileKindsSave_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("ASCII") << 3 << u"data."_s << u"data.LOG"_s;
    QTest::newRow("Excel") << 5 << u"data."_s << u"data.XLS"_s;
    QTest::newRow("XML") << 6 << u"data."_s << u"data.XML"_s;
    QTest::newRow("named") << 3 << u"yyyymmdd.log"_s << u"yyyymmdd.log"_s;
}

void TestDataStorePage::fileKindsSave() {
    QFETCH(int, type);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    Fixture f;
    f.write(f.group(u"2"_s, type));
    DataStorePage& p = f.open(u"2"_s);
    const QString folder = f.dir.path() + u"/logs/new"_s; // missing: the operator agrees to create it
    p.editText(u"edtASCIILogPath"_s, folder);
    p.editText(u"edtASCIILogfile"_s, typed);
    p.editChecked(u"chkStationSuffix"_s, true);
    f.ui.answers = {Answer::Yes};
    QVERIFY(p.SaveDataStorePage());
    QVERIFY(QFileInfo(folder).isDir());
    const qv::TDataStoreGroupSetup g = f.stored(u"2"_s);
    QCOMPARE(g.LogFileName, saved);
    QCOMPARE(p.text(u"edtASCIILogfile"_s), saved);
    QCOMPARE(g.LogPath, folder + u'/');
    QCOMPARE(g.StationNaming, quint8(2));
    QCOMPARE(int(g.StoreType), type);
    // No to the folder question: the folder edit is red, nothing saved.
    Fixture f2;
    f2.write(f2.group(u"2"_s, type));
    DataStorePage& q = f2.open(u"2"_s);
    q.editText(u"edtASCIILogPath"_s, f2.dir.path() + u"/nope"_s);
    f2.ui.answers = {Answer::No};
    QVERIFY(!q.SaveDataStorePage());
    QVERIFY(q.isInvalid(u"edtASCIILogPath"_s));
    QVERIFY(!f2.store.writes.contains(u"PutDataStoreGroupSetup 2"_s));
}

void TestDataStorePage::bothNamingQuestion() {
    for (Answer a : {Answer::Yes, Answer::No}) {
        Fixture f;
        f.write(f.group(u"2"_s, 3));
        DataStorePage& p = f.open(u"2"_s);
        p.editText(u"edtASCIILogPath"_s, f.dir.path());
        p.editChecked(u"chkStationPrefix"_s, true);
        p.editChecked(u"chkStationSuffix"_s, true);
        f.ui.answers = {a};
        QCOMPARE(p.SaveDataStorePage(), a == Answer::Yes);
        QVERIFY(f.ui.texts(qv::ScriptedOperatorUi::Shown::Question).contains(DataStorePage::BothNamingQuestion()));
        if (a == Answer::Yes)
            QCOMPARE(f.stored(u"2"_s).StationNaming, quint8(3));
    }
}

void TestDataStorePage::databaseSave_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("red");
    QTest::addColumn<bool>("loginTried");
    QTest::newRow("oracle") << 2 << u"OTHER"_s << u"ops"_s << u"pw"_s << true << QString() << true;
    QTest::newRow("no source") << 2 << QString() << u"ops"_s << u"pw"_s << false << u"cbxQVDatabase"_s << false;
    QTest::newRow("no user") << 7 << u"OTHER"_s << QString() << u"pw"_s << false << u"edtQVUsername"_s << false;
    QTest::newRow("no password") << 7 << u"OTHER"_s << u"ops"_s << QString() << false << u"edtQVPassword"_s << false;
    QTest::newRow("access keeps password") << 4 << u"OTHER"_s << u"ops"_s << QString() << true << QString() << true;
    QTest::newRow("same as primary: no login test") << 2 << u"qvdata"_s << u"ADMIN"_s << u"x"_s << true << QString() << false;
    QTest::newRow("typed connection text") << 10 << u"postgresql://127.0.0.1:1/qv"_s << u"ops"_s << u"pw"_s << true << QString() << true;
}

void TestDataStorePage::databaseSave() {
    QFETCH(int, type);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, valid);
    QFETCH(QString, red);
    QFETCH(bool, loginTried);
    Fixture f;
    qv::TDataStoreGroupSetup g = f.group(u"4"_s, type);
    g.Password = u"KEPT"_s;
    f.write(g);
    DataStorePage& p = f.open(u"4"_s);
    p.editCurrentText(u"cbxQVDatabase"_s, database);
    p.editText(u"edtQVUsername"_s, user);
    p.editText(u"edtQVPassword"_s, password);
    QCOMPARE(p.SaveDataStorePage(), valid);
    if (!red.isEmpty())
        QVERIFY(p.isInvalid(red));
    QCOMPARE(!f.logins.isEmpty(), loginTried);
    if (!valid) {
        QVERIFY(!f.store.writes.contains(u"PutDataStoreGroupSetup 4"_s));
        return;
    }
    const qv::TDataStoreGroupSetup s = f.stored(u"4"_s);
    QCOMPARE(s.Database.toUpper(), database.toUpper()); // a source of the list takes its own spelling
    QCOMPARE(s.UserName, user);
    QCOMPARE(s.Password, password.isEmpty() ? u"KEPT"_s : qv::EncodeStoredPassword(password));
    if (!password.isEmpty()) {
        QVERIFY(s.Password != password);
        QCOMPARE(qv::DecodeStoredPassword(s.Password), password);
    }
    if (loginTried) {
        // The test ran on the record about to be saved.
        QCOMPARE(f.logins.first().Database, database);
        QCOMPARE(int(f.logins.first().StoreType), type);
    }
    // A refused login keeps the page unsaved, with the server's text.
    if (loginTried) {
        Fixture f2;
        f2.write(f2.group(u"4"_s, type));
        f2.loginOk = false;
        DataStorePage& q = f2.open(u"4"_s);
        q.editCurrentText(u"cbxQVDatabase"_s, database);
        q.editText(u"edtQVUsername"_s, user);
        q.editText(u"edtQVPassword"_s, u"pw"_s);
        QVERIFY(!q.SaveDataStorePage());
        QCOMPARE(f2.errors(), u"login refused by the server"_s);
        QVERIFY(!f2.store.writes.contains(u"PutDataStoreGroupSetup 4"_s));
    }
}

void TestDataStorePage::primaryReselected() {
    Fixture f;
    qv::TDataStoreGroupSetup g = f.group(u"2"_s, 2);
    g.Database = u"QVDATA"_s;
    g.UserName = u"admin"_s;
    f.write(g);
    DataStorePage& p = f.open(u"2"_s);
    QVERIFY(p.checked(u"chkDefaultDB"_s));
    p.editChecked(u"chkDefaultDB"_s, false);
    p.editText(u"edtQVPassword"_s, u"pw"_s);
    QVERIFY(p.SaveDataStorePage());
    QCOMPARE(f.ui.texts(qv::ScriptedOperatorUi::Shown::Information), QStringList{DataStorePage::PrimaryReselectedNotice()});
    QVERIFY(p.checked(u"chkDefaultDB"_s));
    QVERIFY(f.logins.isEmpty()); // unchanged primary: no login test
}

void TestDataStorePage::sqliteStoreHasNoLogin() {
    Fixture f;
    f.realLogin = true;
    f.write(f.group(u"2"_s, 10));
    DataStorePage& p = f.open(u"2"_s);
    const QString file = f.dir.path() + u"/store.db"_s;
    p.editCurrentText(u"cbxQVDatabase"_s, u"sqlite:"_s + file);
    QVERIFY(!p.isEnabled(u"edtQVUsername"_s));
    QVERIFY(!p.isEnabled(u"edtQVPassword"_s));
    QVERIFY2(p.SaveDataStorePage(), qPrintable(f.errors()));
    QCOMPARE(f.logins.size(), 1);
    QVERIFY(QFileInfo::exists(file)); // the test opened the file
    const qv::TDataStoreGroupSetup s = f.stored(u"2"_s);
    QCOMPARE(s.Database, u"sqlite:"_s + file);
    QVERIFY(s.UserName.isEmpty() && s.Password.isEmpty());
    // A file that cannot be opened fails the test with the driver's reason.
    DataStorePage& q = f.open(u"2"_s);
    q.editCurrentText(u"cbxQVDatabase"_s, u"sqlite:"_s + f.dir.path() + u"/no/such/dir/x.db"_s);
    QVERIFY(!q.SaveDataStorePage());
    QVERIFY(!f.errors().isEmpty());
}

void TestDataStorePage::saveWritesGroupListAndNode() {
    Fixture f;
    check(f.store.SetValue(u"DataServer,StoreGroups"_s, u"4,1"_s));
    f.store.writes.clear();
    // Group 3, never saved: Add made its node only.
    DataStorePage& p = f.open(u"3"_s);
    p.setNewUnsaved(true);
    p.editIndex(u"cbxDataStoreType"_s, 3);
    p.editText(u"edtASCIILogPath"_s, f.dir.path());
    QVERIFY(p.SaveDataStorePage());
    // The list as the server had it, with 3, in number order; that key alone.
    QCOMPARE(f.value(u"DataServer,StoreGroups"_s), u"1,3,4"_s);
    QVERIFY(!f.store.writes.contains(u"PutDataServerSetup"_s));
    QVERIFY(!f.store.writes.contains(u"PutGeneralSetup"_s));
    QVERIFY(f.store.writes.contains(u"General,DataStoreDefined=YES"_s));
    QVERIFY(f.general.DataStoreDefined);
    QCOMPARE(f.ds.StoreGroups, u"1,3,4"_s);
    QCOMPARE(f.stored(u"3"_s).StoreType, quint8(3));
    QCOMPARE(f.stored(u"3"_s).ChangedAt, qv::NowSeconds());
    QCOMPARE(f.saved, QStringList{u"3"_s});
    QVERIFY(!p.newUnsaved());
    QCOMPARE(f.nodes.size(), 1);
    QCOMPARE(f.nodes[0].itemType, u"ASCII Log files"_s);
    QCOMPARE(f.nodes[0].connection, f.dir.path() + u'/');
    // A second save leaves the list alone.
    f.store.writes.clear();
    p.editText(u"edtDataLimit"_s, u"30"_s);
    QVERIFY(p.SaveDataStorePage());
    QVERIFY(!f.store.writes.join(u' ').contains(u"StoreGroups"_s));
    QCOMPARE(f.stored(u"3"_s).DataLimit, 30);
}

void TestDataStorePage::saveFailureSays979() {
    Fixture f;
    f.write(f.group(u"2"_s, 3));
    DataStorePage& p = f.open(u"2"_s);
    p.editText(u"edtASCIILogPath"_s, f.dir.path());
    f.store.refuseGroup = true;
    QVERIFY(!p.SaveDataStorePage());
    QCOMPARE(f.errors(), qv::Message(979) + u"2"_s);
    QVERIFY(f.saved.isEmpty());
    QVERIFY(f.nodes.isEmpty());
}

void TestDataStorePage::limitAndStarBoxes() {
    Fixture f;
    qv::TDataStoreGroupSetup g = f.group(u"2"_s, 3);
    g.TimetagSensors = u"ST.A"_s;
    g.RealtimeSensors = u"*,ST.B"_s;
    f.write(g);
    DataStorePage& p = f.open(u"2"_s);
    p.editText(u"edtASCIILogPath"_s, f.dir.path());
    p.editChecked(u"chkInitTimeTag"_s, true);
    p.editChecked(u"chkInitRealTime"_s, false);
    p.editText(u"edtDataLimit"_s, u"ten"_s);
    QVERIFY(!p.SaveDataStorePage());
    QVERIFY(p.isInvalid(u"edtDataLimit"_s));
    p.editText(u"edtDataLimit"_s, u"10"_s);
    QVERIFY(p.SaveDataStorePage());
    const qv::TDataStoreGroupSetup s = f.stored(u"2"_s);
    QCOMPARE(s.TimetagSensors, u"ST.A,*"_s);
    QCOMPARE(s.RealtimeSensors, u"ST.B"_s);
    QCOMPARE(s.DataLimit, 10);
}

void TestDataStorePage::archive() {
    Fixture f;
    f.write(f.group(u"2"_s, 3));
    DataStorePage& p = f.open(u"2"_s);
    p.editText(u"edtASCIILogPath"_s, f.dir.path());
    f.ui.answers = {Answer::Yes};
    p.sbtnArchiveClick();
    QCOMPARE(f.purges, 1);
    QVERIFY(!p.modified());
    // An invalid page says so and trims nothing.
    p.editText(u"edtDataLimit"_s, u"-"_s);
    p.sbtnArchiveClick();
    QCOMPARE(f.purges, 1);
    QVERIFY(f.errors().contains(qv::Message(942)));
}

// ---- Data files --------------------------------------------------------------

void TestDataStorePage::dataFilesListedAndShown() {
    Fixture f;
    f.binaryGroup(u"1"_s, {u"RIVER|"_s + kDef, u"LAKE|\"Lake\",03/01/2020,00:05:00,01:00:00,No,ST.C,0"_s});
    DataStorePage& p = f.open(u"1"_s);
    QCOMPARE(p.items(u"cbxBinaryFile"_s).size(), 2);
    const QString first = p.items(u"cbxBinaryFile"_s).first();
    QCOMPARE(p.dataFile().Name, first);
    // The station's sensors are offered.
    QCOMPARE(p.items(u"lbxAllSensors"_s), (QStringList{u"A"_s, u"B"_s, u"C"_s}));
    // Switching shows the other file; nothing was edited, nothing is asked.
    const int other = p.items(u"cbxBinaryFile"_s).indexOf(u"LAKE"_s);
    p.editIndex(u"cbxBinaryFile"_s, other);
    QCOMPARE(p.dataFile().Name, u"LAKE"_s);
    QCOMPARE(p.text(u"edtFileDescription"_s), u"Lake"_s);
    QCOMPARE(p.text(u"valedtDataInterval"_s), u"01:00:00"_s);
    QCOMPARE(p.text(u"valedtDataBaseTime"_s), u"00:05:00"_s);
    QCOMPARE(p.items(u"lbxStationSensors"_s), QStringList{u"ST.C"_s});
    QVERIFY(f.ui.texts(qv::ScriptedOperatorUi::Shown::Question).isEmpty());
    QVERIFY(!p.modified());
    // An edit, then a switch: the save question; No drops the edit.
    p.editText(u"edtFileDescription"_s, u"Lake 2"_s);
    f.ui.answers = {Answer::No};
    p.editIndex(u"cbxBinaryFile"_s, p.items(u"cbxBinaryFile"_s).indexOf(u"RIVER"_s));
    QCOMPARE(p.dataFile().Name, u"RIVER"_s);
    QCOMPARE(f.ui.texts(qv::ScriptedOperatorUi::Shown::Question).size(), 1);
    // A file that is not open: Error 923.
    p.ShowDataFile(f.binDir() + u"GONE.DAT"_s);
    QVERIFY(f.errors().contains(qv::Message(923)));
}

void TestDataStorePage::dataFileAddExistingAndNew() {
    Fixture f;
    f.binaryGroup(u"1"_s);
    // A file on disk that is not one of the group's.
    {
        qv::TDataFile file(f.binDir() + u"OLD.DAT"_s);
        QVERIFY(file.CreateFile(kDef).ok());
        file.CloseFile();
    }
    DataStorePage& p = f.open(u"1"_s);
    QVERIFY(p.items(u"cbxBinaryFile"_s).isEmpty());
    // Existing: listed, shown, and one of the group's files at once.
    f.names = {f.binDir() + u"OLD.DAT"_s};
    QVERIFY(p.AddLogbin2File());
    QCOMPARE(p.items(u"cbxBinaryFile"_s), QStringList{u"OLD"_s});
    QCOMPARE(p.text(u"edtFileDescription"_s), u"River"_s);
    QVERIFY(!p.dataFileNew());
    QCOMPARE(f.value(u"DataStoreGroup:1,BinaryFile"_s), u"OLD"_s);
    // New: listed; the next save creates it from the shown fields.
    f.names = {u"NEWFILE"_s};
    QVERIFY(p.AddLogbin2File());
    QVERIFY(p.dataFileNew());
    QVERIFY(p.modified());
    QCOMPARE(p.currentText(u"cbxBinaryFile"_s), u"NEWFILE"_s);
    p.editText(u"edtFileDescription"_s, u"Fresh"_s);
    p.selectSensors({2});
    p.BitBtnAddClick();
    QCOMPARE(p.items(u"lbxStationSensors"_s), QStringList{u"ST.C"_s});
    QVERIFY2(p.SaveDataStorePage(), qPrintable(f.errors()));
    QVERIFY(QFileInfo::exists(f.binDir() + u"NEWFILE.DAT"_s));
    QVERIFY(!p.dataFileNew());
    QCOMPARE(f.value(u"DataStoreGroup:1,BinaryFile"_s), u"OLD,NEWFILE"_s);
    // After a restart of the group's server the file is listed.
    f.files->Disconnect();
    f.files = std::make_unique<qv::TFileServer>(f.stored(u"1"_s), &f.store);
    f.files->Initialize();
    QString err;
    QVERIFY(f.files->Connect(u"test"_s, err));
    QVERIFY(f.files->Notices().isEmpty());
    DataStorePage& q = f.open(u"1"_s);
    QStringList listed = q.items(u"cbxBinaryFile"_s);
    listed.sort();
    QCOMPARE(listed, (QStringList{u"NEWFILE"_s, u"OLD"_s}));
    q.editIndex(u"cbxBinaryFile"_s, int(q.items(u"cbxBinaryFile"_s).indexOf(u"NEWFILE"_s)));
    QCOMPARE(q.text(u"edtFileDescription"_s), u"Fresh"_s);
    // Empty name: Error 913, nothing added.
    f.names = {QString()};
    QVERIFY(!q.AddLogbin2File());
    QVERIFY(f.errors().contains(qv::Message(913) + u"Data Storage"_s));
    QCOMPARE(q.items(u"cbxBinaryFile"_s).size(), 2);
}

void TestDataStorePage::dataFileCreateFailureKeepsItNew() {
    Fixture f;
    f.binaryGroup(u"1"_s);
    DataStorePage& p = f.open(u"1"_s);
    f.names = {u"EMPTY"_s};
    QVERIFY(p.AddLogbin2File());
    // No sensors: the file cannot be made, and the save says so and fails.
    QVERIFY(!p.SaveDataStorePage());
    QVERIFY(f.errors().startsWith(qv::Message(102) + u"EMPTY"_s));
    QVERIFY(p.dataFileNew());
    QVERIFY(!QFileInfo::exists(f.binDir() + u"EMPTY.DAT"_s));
    QVERIFY(!f.store.writes.contains(u"PutDataStoreGroupSetup 1"_s));
}

void TestDataStorePage::dataFileDeleteAndDeactivate_data() {
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("onDisk");
    QTest::newRow("delete") << QList<Answer>{Answer::Yes} << false << false;
    QTest::newRow("deactivate") << QList<Answer>{Answer::No, Answer::Yes} << false << true;
    QTest::newRow("neither") << QList<Answer>{Answer::No, Answer::No} << true << true;
}

void TestDataStorePage::dataFileDeleteAndDeactivate() {
    QFETCH(QList<Answer>, answers);
    QFETCH(bool, listed);
    QFETCH(bool, onDisk);
    Fixture f;
    f.binaryGroup(u"1"_s, {u"RIVER|"_s + kDef});
    DataStorePage& p = f.open(u"1"_s);
    f.ui.answers = answers;
    QVERIFY(p.DeleteDataFile()); // "neither" reports success too
    QCOMPARE(p.items(u"cbxBinaryFile"_s).contains(u"RIVER"_s), listed);
    QCOMPARE(QFileInfo::exists(f.binDir() + u"RIVER.DAT"_s), onDisk);
    // The group's list follows at once, so a reload agrees.
    QCOMPARE(f.value(u"DataStoreGroup:1,BinaryFile"_s), listed ? u"RIVER"_s : QString());
    DataStorePage& q = f.open(u"1"_s);
    QCOMPARE(q.items(u"cbxBinaryFile"_s).contains(u"RIVER"_s), listed);
}

void TestDataStorePage::endOfIntervalFileUnchangedBySaves() {
    Fixture f;
    f.binaryGroup(u"1"_s, {u"EOI|\"Tags\",03/01/2020,00:00:00,00:15:00,Yes,ST.A,2"_s});
    const QByteArray before = [&] {
        QFile file(f.binDir() + u"EOI.DAT"_s);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    DataStorePage& p = f.open(u"1"_s);
    QVERIFY(p.dataFile().EndOfInterval);
    p.editChecked(u"chkDataStoreEnable"_s, false);
    QVERIFY(p.SaveDataStorePage());
    QFile file(f.binDir() + u"EOI.DAT"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before); // not re-laid out
    file.close();
    // A changed title re-lays the file out, keeping its flag.
    p.editText(u"edtFileDescription"_s, u"Tags 2"_s);
    QVERIFY(p.SaveDataStorePage());
    QString info;
    QVERIFY(f.files->GetStoreInfo(f.binDir() + u"EOI.DAT"_s, false, info));
    qv::TDataFileRec rec;
    QVERIFY(qv::ParseDataFileInfo(info, rec));
    QCOMPARE(rec.Description, u"Tags 2"_s);
    QVERIFY(rec.EndOfInterval);
}

void TestDataStorePage::dataFileFieldChecks_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("value");
    QTest::newRow("zero interval") << u"valedtDataInterval"_s << u"00:00:00"_s;
    QTest::newRow("no interval") << u"valedtDataInterval"_s << u"soon"_s;
    QTest::newRow("quote in title") << u"edtFileDescription"_s << u"the \"best\""_s;
    QTest::newRow("long sensor") << u"lbxStationSensors"_s << u"ST.SIXTEENCHARSXXXX"_s;
    QTest::newRow("long station") << u"lbxStationSensors"_s << u"THIRTYTWOCHARACTERSSTATIONNAME_X.A"_s;
    QTest::newRow("bad folder") << u"edtBinaryPath"_s << u"/proc/qv-none"_s;
}

void TestDataStorePage::dataFileFieldChecks() {
    QFETCH(QString, control);
    QFETCH(QString, value);
    Fixture f;
    f.binaryGroup(u"1"_s, {u"RIVER|"_s + kDef});
    const QString station = value.section(u'.', 0, 0), sensor = value.section(u'.', 1);
    if (control == u"lbxStationSensors") {
        f.stations = {station};
        check(f.store.SetValue(u"Station:"_s + station + u",Sensors"_s, sensor));
    }
    DataStorePage& p = f.open(u"1"_s);
    if (control == u"lbxStationSensors") {
        p.selectSensors({0});
        p.BitBtnAddClick();
        QVERIFY(p.items(control).contains(value));
    } else {
        p.editText(control, value);
    }
    QVERIFY(!p.SaveDataStorePage());
    QVERIFY(p.isInvalid(control));
    QVERIFY(!f.store.writes.contains(u"PutDataStoreGroupSetup 1"_s));
    if (control == u"edtBinaryPath")
        QVERIFY(p.isInvalid(u"cbxBinaryFile"_s)); // the folder keeps the page invalid
}

void TestDataStorePage::dataFileNamesRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("slash") << u"a/b"_s;
    QTest::newRow("backslash") << u"a\\b"_s;
    QTest::newRow("comma") << u"a,b"_s;
    QTest::newRow("control") << u"a\tb"_s;
    QTest::newRow("leading point") << u".hidden"_s;
    QTest::newRow("empty") << QString();
}

void TestDataStorePage::dataFileNamesRefused() {
    QFETCH(QString, name);
    QVERIFY(!DataStorePage::BadDataFileName(name).isEmpty());
    QVERIFY(DataStorePage::BadDataFileName(u"RIVER-2"_s).isEmpty());
}

void TestDataStorePage::noFileServerSaysSo() {
    Fixture f;
    f.write(f.group(u"2"_s, 0));
    DataStorePage& p = f.open(u"2"_s);
    p.editIndex(u"cbxDataStoreType"_s, 1); // chosen, not yet saved: no server of that kind
    f.names = {u"X"_s};
    QVERIFY(!p.AddLogbin2File());
    QCOMPARE(f.errors(), DataStorePage::NoFileServerText(u"2"_s));
    QVERIFY(f.names.size() == 1); // nothing was asked
}

// ---- Data sources and logins -----------------------------------------------

void TestDataStorePage::odbcSourcesSystemThenUser() {
    QTemporaryDir dir;
    QFile sys(dir.path() + u"/odbc.ini"_s);
    QVERIFY(sys.open(QIODevice::WriteOnly));
    sys.write("[A]\nDriver=SQLite3\n\n[B]\nDriver=SQLite3\n");
    sys.close();
    QFile user(dir.path() + u"/user.ini"_s);
    QVERIFY(user.open(QIODevice::WriteOnly));
    user.write("[C]\nDriver=SQLite3\n");
    user.close();
    qputenv("ODBCSYSINI", dir.path().toLocal8Bit());
    qputenv("ODBCINI", (dir.path() + u"/user.ini"_s).toLocal8Bit());
    const QStringList names = qv::OdbcDataSources();
    qunsetenv("ODBCSYSINI");
    qunsetenv("ODBCINI");
    QCOMPARE(names, (QStringList{u"A"_s, u"B"_s, u"C"_s}));
}

void TestDataStorePage::loginTests() {
    // A port on loopback that takes the connection and never answers: the
    // login gives up within its bound, and the caller's loop keeps turning.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    qv::TDataStoreGroupSetup g = qv::DefaultDataStoreGroup(u"2"_s, u"/tmp/"_s);
    g.StoreType = 10;
    g.Database = u"postgresql://127.0.0.1:%1/qv"_s.arg(silent.serverPort());
    g.UserName = u"ops"_s;
    g.Password = qv::EncodeStoredPassword(u"pw"_s);
    int turns = 0;
    QElapsedTimer t;
    t.start();
    QString err;
    QVERIFY(!qv::TestStoreLoginThreaded(g, u"test"_s, 20000, [&] { ++turns; }, err));
    QVERIFY2(t.elapsed() < 12000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(!err.isEmpty());
    QVERIFY(turns > 10);
    // A refused connection (nothing listens) fails at once with the driver's text.
    const quint16 port = silent.serverPort();
    silent.close();
    g.Database = u"postgresql://127.0.0.1:%1/qv"_s.arg(port);
    QVERIFY(!qv::TestStoreLogin(g, u"test"_s, err));
    QVERIFY(!err.isEmpty());
    // The worker's own limit, when the driver's wait is longer.
    QTcpServer silent2;
    QVERIFY(silent2.listen(QHostAddress::LocalHost, 0));
    g.Database = u"postgresql://127.0.0.1:%1/qv"_s.arg(silent2.serverPort());
    t.restart();
    QVERIFY(!qv::TestStoreLoginThreaded(g, u"test"_s, 500, {}, err));
    QVERIFY(t.elapsed() < 3000);
    QVERIFY(err.contains(u"did not answer"_s));
    // Let the worker end before the listener goes.
    QTest::qWait(5500);
}

void TestDataStorePage::passwordReachesTheRelationalServer() {
    // The page's encoding is what the relational server decodes: a
    // PostgreSQL login with the stored password (when a server is running).
    const QByteArray host = qgetenv("QV_PG_HOST");
    if (host.isEmpty() || qEnvironmentVariableIsEmpty("QV_PG_PORT"))
        QSKIP("no PostgreSQL cluster (scripts/pg-cluster.sh)");
    Fixture f;
    f.realLogin = true;
    f.write(f.group(u"2"_s, 10));
    DataStorePage& p = f.open(u"2"_s);
    const QString uri = u"postgresql://%1:%2/%3"_s.arg(QString::fromLocal8Bit(host),
                                                         QString::fromLocal8Bit(qgetenv("QV_PG_PORT")),
                                                         QString::fromLocal8Bit(qgetenv("QV_PG_DB")));
    p.editCurrentText(u"cbxQVDatabase"_s, uri);
    p.editText(u"edtQVUsername"_s, QString::fromLocal8Bit(qgetenv("QV_PG_USER")));
    p.editText(u"edtQVPassword"_s, u"pg-pass"_s); // the test cluster trusts its loopback logins
    QVERIFY2(p.SaveDataStorePage(), qPrintable(f.errors()));
    QString err;
    QVERIFY2(qv::TestStoreLogin(f.stored(u"2"_s), u"test"_s, err), qPrintable(err));
    QCOMPARE(qv::DecodeStoredPassword(f.stored(u"2"_s).Password), u"pg-pass"_s);
}

QTEST_GUILESS_MAIN(TestDataStorePage)
#include "tst_datastorepage.moc"
