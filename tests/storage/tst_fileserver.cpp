// The binary data file store on real files in temporary folders.

#include "FakeSetup.h"

#include "storage/FileServer.h"
#include "storage/StoreFactory.h"
#include "util/Clock.h"
#include "util/DateTime.h"
#include "util/FormatText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstring>
#include <vector>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

// Builds a local date and time, with the time parts defaulting to zero. init and the clock-moving
// tests use it to pin the fake clock, for example to 03/05/2020 12:00.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Counts seconds with 12/31/1984 00:00 as zero, so secs(1985, 1, 1) is 86400. The server's time
// tags use the same count: the binary reads carry it, %j formats it, and an unreadable time tag is
// reported as 12/31/1984 00:00:00.
qint32 secs(int y, int mo, int d, int h = 0, int mi = 0) {
    return qint32(QDate(1984, 12, 31).daysTo(QDate(y, mo, d)) * 86400 + h * 3600 + mi * 60);
}

// Two sensors at 15 minutes from 03/01/2020.
const QString kDef = u"\"River\",03/01/2020,00:00:00,00:15:00,No,ST.A,2,ST.B,1"_s;

// Returns an empty array when the file cannot be opened. Tests compare whole files with it to show
// that a refused operation left every byte as it was.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file of `records` records: ST.A = k / 4, ST.B = k except every third
// record, where it is missing.
void fillFile(const QString& path, const QString& def, int records) {
    TDataFile f(path);
    QVERIFY2(f.CreateFile(def), qPrintable(path));
    // One slot per sensor in the header, all starting as the missing value. Sensors after the
    // second stay missing in every record.
    std::vector<float> v(size_t(f.Header().SensorCount), MissingValue());
    for (int k = 0; k < records; ++k) {
        // Record k holds k / 4 for the first sensor. Record 2 at 00:30 is 0.50, which the text
        // reads print with ST.A's two decimals.
        v[0] = float(k) / 4;
        // A one-sensor definition, such as A1 or OTHER, has no second slot to fill.
        if (v.size() > 1)
            v[1] = k % 3 == 2 ? MissingValue() : float(k);
        // Record k lies k intervals after the start. With kDef's 900-second interval, record 4 is
        // 01:00 and record 96 is the next midnight. The product is taken in 64 bits before it is
        // narrowed.
        QVERIFY(f.WriteRecord(qint32(f.StartTime() + qint64(k) * f.Header().Interval),
                              v.data()));
    }
    // The close is checked as well as each write, so a failure while the file is finished also
    // fails the calling test.
    QVERIFY(f.CloseFile());
}

} // namespace

// Qt Test runs each private slot in turn and calls init before and cleanup after each one. A slot
// whose name ends in _data supplies the rows for the slot of the same name.
class TestFileServer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pathRule_data();
    void pathRule();
    void strictDates_data();
    void strictDates();
    void factoryMakesTheStore();
    void createActivateDelete();
    void createRefusals();
    void connectOpensTheListAndSkipsBadFiles();
    void duplicateSensorStaysWithTheFirstFile();
    void valueOperations_data();
    void valueOperations();
    void readValue();
    void currentValueAndPause();
    void dataLines_data();
    void dataLines();
    void storeDescriptions();
    void textReads_data();
    void textReads();
    void textReadRefusals_data();
    void textReadRefusals();
    void continuedPortionsJoin_data();
    void continuedPortionsJoin();
    void cutReadSaysSo();
    void capacityIsNeverPassed();
    void readOfAStoreNotOpen();
    void binaryReads();
    void binaryReadRefusals_data();
    void binaryReadRefusals();
    void binaryWrites();
    void textWrites();
    void layoutChange();
    void layoutRefusals();
    void archiveMovePurge();
    void qualityFilesOverMidnight();
    void callsFromTwoThreadsAreSerialised();

private:
    // Members are destroyed in reverse order. The server goes first and closes its files while the
    // setup it points to still exists, and the temporary folder is removed last.
    struct Fixture {
        QTemporaryDir dir;
        test::FakeSetup setup;
        std::unique_ptr<TFileServer> server;
        // Joins a bare file name onto the temporary folder, giving the full path the server
        // reports in logs and errors.
        QString path(const QString& name) const { return dir.filePath(name); }
    };
    // A server whose group lists `files` (made beforehand by the caller) in
    // the temporary folder, which is also the binary data directory.
    std::unique_ptr<Fixture> make(const QStringList& files = {}, int dataLimit = 0);
    // Replaces the fixture's server with a freshly connected one whose group lists the
    // comma-separated files.
    void connect(Fixture& f, const QString& files, int dataLimit = 0);
    // Shared with the global clock, so a test can move time with set and the server sees the
    // change without being rebuilt.
    std::shared_ptr<FixedClock> m_clock;
};

void TestFileServer::init() {
    // Fixing now at 03/05/2020 12:00 makes NOW, TODAY and YESTERDAY resolve to the same values in
    // every test. For example, TODAY-0/2/0 is 03/03/2020 00:00.
    m_clock = std::make_shared<FixedClock>(local(2020, 3, 5, 12, 0, 0));
    setClock(m_clock);
}

// Clearing the global clock keeps the fake time from reaching code outside this test.
void TestFileServer::cleanup() { setClock(nullptr); }

std::unique_ptr<TestFileServer::Fixture> TestFileServer::make(const QStringList& files,
                                                              int dataLimit) {
    auto f = std::make_unique<Fixture>();
    // The setup knows ST.A, ST.B and ST.C, but kDef files hold only A and B. Storing to ST.C
    // therefore finds a known sensor with no file.
    for (const char* se : {"A", "B", "C"})
        f->setup.sensor(u"ST"_s, QLatin1StringView(se));
    // The decoder and the RTU server both log quality data in the QUAL subfolder under dated
    // names. qualityFilesOverMidnight checks how yyyymmdd is replaced.
    TDecoderSetup dec = DefaultDecoder(f->dir.path() + u"/"_s);
    dec.QualityPath = f->dir.filePath(u"QUAL/"_s);
    dec.QualityFile = u"QLyyyymmdd.Log"_s;
    TRTUServerSetup rtu = DefaultRtuServer(f->dir.path() + u"/"_s);
    rtu.QualityPath = f->dir.filePath(u"QUAL/"_s);
    rtu.QualityFile = u"RTUQLyyyymmdd.Log"_s;
    f->setup.decoder = dec;
    f->setup.rtu = rtu;
    // Each listed file gets 4 × 96 = 384 records, 03/01 00:00 through 03/04 23:45. The files are
    // written before connect because Connect opens the list.
    for (const QString& name : files)
        fillFile(f->path(name), kDef, 4 * 96);
    // The names become the group's comma-separated BinaryFile list.
    connect(*f, files.join(u','), dataLimit);
    return f;
}

void TestFileServer::connect(Fixture& f, const QString& files, int dataLimit) {
    TDataStoreGroupSetup g = DefaultDataStoreGroup(u"1"_s, f.dir.path() + u"/"_s);
    // Store type 1 selects TFileServer, as factoryMakesTheStore checks through MakeDataServer.
    g.StoreType = 1;
    g.BinaryPath = f.dir.path();
    g.BinaryFile = files;
    g.DataLimit = dataLimit;
    g.RealtimeSensors = u"*"_s;
    g.TimetagSensors = u"*"_s;
    // The old server is destroyed before the new one is built, so two servers never hold the same
    // files at once.
    f.server.reset();
    f.server = std::make_unique<TFileServer>(g, &f.setup);
    // The binary directory is set, then Initialize, then Connect, the order every fixture server
    // goes through.
    f.server->SetBinaryDirectory(f.dir.path() + u"/"_s);
    f.server->Initialize();
    QString err;
    // Connect succeeds with an empty error even when the list names bad or missing files.
    // connectOpensTheListAndSkipsBadFiles shows that those are reported through Notices instead.
    QVERIFY(f.server->Connect(u"test"_s, err));
    QVERIFY(err.isEmpty());
}

// The rows show the rules of DataFilePath. ".DAT" is added only when the file name has no point. A
// point in a folder name does not count. A missing slash after the directory is supplied. A name
// with its own folder ignores the directory. An empty directory leaves the name alone.
void TestFileServer::pathRule_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("path");
    QTest::newRow("bare name") << u"RIVER"_s << u"/srv/qv/"_s << u"/srv/qv/RIVER.DAT"_s;
    QTest::newRow("directory without slash") << u"RIVER"_s << u"/srv/qv"_s
                                             << u"/srv/qv/RIVER.DAT"_s;
    QTest::newRow("name with a point") << u"RIVER.BIN"_s << u"/srv/qv/"_s
                                       << u"/srv/qv/RIVER.BIN"_s;
    QTest::newRow("name with a folder") << u"/data/RIVER.DAT"_s << u"/srv/qv/"_s
                                        << u"/data/RIVER.DAT"_s;
    QTest::newRow("folder name without point") << u"/data/RIVER"_s << u"/srv/qv/"_s
                                               << u"/data/RIVER.DAT"_s;
    QTest::newRow("folder with a point") << u"RIVER"_s << u"/srv/qv.data/"_s
                                         << u"/srv/qv.data/RIVER.DAT"_s;
    QTest::newRow("no directory") << u"RIVER"_s << QString() << u"RIVER.DAT"_s;
}

void TestFileServer::pathRule() {
    QFETCH(QString, name);
    QFETCH(QString, dir);
    QFETCH(QString, path);
    QCOMPARE(DataFilePath(name, dir), path);
}

void TestFileServer::strictDates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("expected"); // 0: refused
    // The fixed clock from init, so NOW must give exactly this count.
    const qint32 now = secs(2020, 3, 5, 12);
    QTest::newRow("date-time") << u"03/02/2020 10:07:00"_s << secs(2020, 3, 2, 10, 7);
    QTest::newRow("NOW") << u"NOW"_s << now;
    // The middle field of the offset counts days: 03/05 minus two days is 03/03 at midnight.
    QTest::newRow("word with offset") << u"TODAY-0/2/0"_s << secs(2020, 3, 3);
    // Case is ignored and surrounding spaces are trimmed. YESTERDAY is 03/04 at midnight.
    QTest::newRow("word any case") << u" yesterday "_s << secs(2020, 3, 4);
    QTest::newRow("unknown word") << u"SOMETIME"_s << 0;
    // An offset does not rescue an unknown word.
    QTest::newRow("unknown word with offset") << u"LATER+0/1/0"_s << 0;
    QTest::newRow("empty") << QString() << 0;
    // Month 13 and day 45 are refused rather than rolled into another date.
    QTest::newRow("impossible date") << u"13/45/2020"_s << 0;
}

void TestFileServer::strictDates() {
    QFETCH(QString, text);
    QFETCH(qint32, expected);
    const auto t = StrictQueryDate(text);
    // A refusal is an empty optional, which value_or turns into 0 to match the expected column.
    QCOMPARE(t.value_or(0), expected);
}

void TestFileServer::factoryMakesTheStore() {
    // A type-1 group gets this store, no longer a refusal.
    TDataStoreGroupSetup g;
    g.StoreType = 1;
    QString err;
    // No setup is passed, so this checks only what the factory builds for type 1 and that err
    // stays empty.
    auto server = MakeDataServer(g, nullptr, err);
    QVERIFY(server);
    QVERIFY(dynamic_cast<TFileServer*>(server.get()));
    QVERIFY(err.isEmpty());
}

void TestFileServer::createActivateDelete() {
    auto f = make();
    TFileServer& s = *f->server;
    const QString path = f->path(u"RIVER.DAT"_s);
    // The codes used throughout are 1 when a store is made or opened, 2 when it is refused with
    // LastError set, and 3 when it is already open.
    QCOMPARE(s.CreateStore(u"RIVER"_s, kDef, true), 1);
    QVERIFY(QFileInfo::exists(path));
    // A new file is a 180-byte header plus 50 bytes per sensor, 280 for kDef's two, and holds no
    // records yet.
    QCOMPARE(QFileInfo(path).size(), 180 + 2 * 50);
    // The group's BinaryFile follows the stores that are open.
    QCOMPARE(s.Group().BinaryFile, u"RIVER"_s);
    QVERIFY(s.StoreExists(path));
    // StoreExists accepts either a file path or a sensor name.
    QVERIFY(s.StoreExists(u"st.a"_s)); // case is ignored
    QCOMPARE(s.CreateStore(u"RIVER"_s, kDef, true), 3); // already open
    // The lower-case name with its extension still finds the same open file.
    QCOMPARE(s.CreateStore(u"river.dat"_s, kDef, false), 3);

    QString err, log;
    // The 10:07 tag lands in the 10:00 slot, where the read below finds 1.50 with ST.A's two
    // decimals.
    QVERIFY(s.StoreValue(u"ST"_s, u"A"_s, err, log, false, u"1.5"_s, u"03/01/2020 10:07:00"_s,
                         u"RTUTT"_s));
    const QByteArray before = readAll(path);

    // Delete without Erase forgets the store and keeps the file.
    QVERIFY(s.DeleteStore(u"RIVER"_s, 0));
    QVERIFY(!s.StoreExists(path));
    QVERIFY(!s.StoreExists(u"ST.A"_s));
    QCOMPARE(s.Group().BinaryFile, QString());
    QCOMPARE(readAll(path), before);
    QVERIFY(!s.DeleteStore(u"RIVER"_s, 0)); // not open any more

    // Activation without a header opens it again, data and all.
    QCOMPARE(s.CreateStore(u"RIVER"_s, QString(), false), 1);
    QCOMPARE(s.Group().BinaryFile, u"RIVER"_s);
    QString value;
    QVERIFY(s.ReadValue(u"ST"_s, u"A"_s, err, log, value, false, u"03/01/2020 10:00:00"_s, {}));
    QCOMPARE(value, u"1.50"_s);

    // Delete with Erase removes the file.
    QVERIFY(s.DeleteStore(u"RIVER"_s, 1));
    QVERIFY(!QFileInfo::exists(path));
    // After the erase there is no file to open, so activation is refused.
    QCOMPARE(s.CreateStore(u"RIVER"_s, QString(), false), 2); // nothing to activate
    QVERIFY(!s.LastError().isEmpty());
}

void TestFileServer::createRefusals() {
    auto f = make();
    TFileServer& s = *f->server;
    // A file that exists is never replaced by a new store.
    const QString path = f->path(u"OLD.DAT"_s);
    fillFile(path, kDef, 10);
    const QByteArray before = readAll(path);
    QCOMPARE(s.CreateStore(u"OLD"_s, kDef, true), 2);
    QVERIFY2(s.LastError().contains(u"exists"_s), qPrintable(s.LastError()));
    QCOMPARE(readAll(path), before);
    QVERIFY(!s.StoreExists(path));
    QCOMPARE(s.Group().BinaryFile, QString());

    // A definition that cannot make a file leaves no file behind.
    const QString bad = f->path(u"BAD.DAT"_s);
    // A definition with a zero interval is refused, and no partial file may remain.
    QCOMPARE(s.CreateStore(u"BAD"_s, u"\"x\",03/01/2020,00:00:00,00:00:00,No,ST.Q,1"_s, true),
             2);
    QVERIFY(!QFileInfo::exists(bad));
    // An empty store name is refused even with a good definition.
    QCOMPARE(s.CreateStore(QString(), kDef, true), 2);
}

void TestFileServer::connectOpensTheListAndSkipsBadFiles() {
    auto f = make({u"ONE.DAT"_s});
    QFile junk(f->path(u"JUNK.DAT"_s));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    // 300 bytes of filler, long enough to hold a header but not a readable one.
    junk.write(QByteArray(300, 'x'));
    junk.close();
    // A second layout: hourly, five records, one sensor with no decimals.
    fillFile(f->path(u"TWO.DAT"_s),
             u"\"Two\",03/01/2020,00:00:00,01:00:00,No,ST2.X,0"_s, 5);
    // Spaces around JUNK are trimmed. MISSING names no file. The empty item ends the list, so
    // LATER is never looked at.
    connect(*f, u"ONE, JUNK ,MISSING,TWO,,LATER"_s);
    TFileServer& s = *f->server;
    QVERIFY(s.IsConnected());
    QStringList stores;
    QVERIFY(s.GetStoreList(false, stores));
    // Only the two readable files become stores, in list order.
    QCOMPARE(stores, (QStringList{u"ONE"_s, u"TWO"_s}));
    QCOMPARE(s.Notices().size(), 2); // JUNK and MISSING; the list ends at the empty item
    QVERIFY(s.StoreExists(u"ST2.X"_s));
    // After Disconnect no sensor resolves, so the sensor map does not outlive the connection.
    QVERIFY(s.Disconnect());
    QVERIFY(!s.IsConnected());
    QVERIFY(!s.StoreExists(u"ST2.X"_s));
}

void TestFileServer::duplicateSensorStaysWithTheFirstFile() {
    auto f = make();
    // A1 holds ST.A alone. A2 holds ST.A again plus ST.B and ST.C, and comes second in the list.
    fillFile(f->path(u"A1.DAT"_s), u"\"1\",03/01/2020,00:00:00,00:15:00,No,ST.A,2"_s, 1);
    fillFile(f->path(u"A2.DAT"_s),
             u"\"2\",03/01/2020,00:00:00,00:15:00,No,ST.A,2,ST.B,1,ST.C,0"_s, 1);
    connect(*f, u"A1,A2"_s);
    TFileServer& s = *f->server;
    QString table;
    s.GetDataTable(u"ST"_s, u"A"_s, table, false);
    QCOMPARE(table, u"A1"_s);
    // The sensors after the duplicate are still stored.
    s.GetDataTable(u"ST"_s, u"B"_s, table, false);
    QCOMPARE(table, u"A2"_s);
    s.GetDataTable(u"ST"_s, u"C"_s, table, false);
    QCOMPARE(table, u"A2"_s);
    // The duplicate costs one notice naming ST.A. It does not refuse the whole second file.
    QCOMPARE(s.Notices().size(), 1);
    QVERIFY(s.Notices().first().contains(u"ST.A"_s));
    // Deleting the second file leaves the first one's sensor alone.
    QVERIFY(s.DeleteStore(u"A2"_s, 0));
    s.GetDataTable(u"ST"_s, u"A"_s, table, false);
    QCOMPARE(table, u"A1"_s);
    s.GetDataTable(u"ST"_s, u"B"_s, table, false);
    QCOMPARE(table, QString());
}

// In the expected texts "@" stands for the temporary folder and is replaced when the row runs,
// because that path differs on every run.
void TestFileServer::valueOperations_data() {
    QTest::addColumn<QString>("sensor");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("timeTag");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("stored"); // ReadValue of ST.A at 03/02/2020 10:00 afterwards
    // 12.345 is rounded to ST.A's two decimals, and the 10:07 tag is logged as its 10:00 slot.
    QTest::newRow("stored") << u"A"_s << u"12.345"_s << u"03/02/2020 10:07:00"_s << true
                            << u"Inserted value: \"ST.A\" for 03/02/2020 10:00:00 is \"12.35\""_s
                            << QString() << u"12.35"_s;
    // A value that does not parse is still a successful store. It writes the missing value, logged
    // as "" and read back empty.
    QTest::newRow("not a number stores the missing value")
        << u"A"_s << u"abc"_s << u"03/02/2020 10:00:00"_s << true
        << u"Inserted value: \"ST.A\" for 03/02/2020 10:00:00 is \"\""_s << QString()
        << QString();
    // 1e400 lies outside float's range and is treated like a non-number.
    QTest::newRow("infinity stores the missing value")
        << u"A"_s << u"1e400"_s << u"03/02/2020 10:00:00"_s << true
        << u"Inserted value: \"ST.A\" for 03/02/2020 10:00:00 is \"\""_s << QString()
        << QString();
    // ST.C is known to the setup but is in no open file, which gives error 621.
    QTest::newRow("sensor no file holds")
        << u"C"_s << u"1"_s << u"03/02/2020 10:00:00"_s << false << QString()
        << u"Error 621: No data file found to store ST.C"_s << QString();
    // An unreadable time tag is reported at time zero of the seconds count, 12/31/1984 00:00:00.
    QTest::newRow("unknown word is refused")
        << u"A"_s << u"1"_s << u"SOMETIME"_s << false << QString()
        << u"Error 609: Unable to insert data into \"@/R.DAT\" for \"ST.A\" for 12/31/1984 "
           "00:00:00\r\nThe time tag \"SOMETIME\" is not a date and time"_s
        << QString();
    // TODAY-0/3/0 is 03/02 00:00, so the later read at 10:00 finds nothing.
    QTest::newRow("relative word") << u"A"_s << u"2"_s << u"TODAY-0/3/0"_s << true
                                   << u"Inserted value: \"ST.A\" for 03/02/2020 00:00:00 is "
                                      "\"2.00\""_s
                                   << QString() << QString();
    // A tag before the file's 03/01 start returns true, with only a log line and no write.
    QTest::newRow("before the start is dropped")
        << u"A"_s << u"3"_s << u"02/01/2020 10:00:00"_s << true
        << u"Value \"ST.A\" for 02/01/2020 10:00:00 lies before the start of @/R.DAT and is not "
           "stored"_s
        << QString() << QString();
}

void TestFileServer::valueOperations() {
    QFETCH(QString, sensor);
    QFETCH(QString, value);
    QFETCH(QString, timeTag);
    QFETCH(bool, result);
    QFETCH(QString, log);
    QFETCH(QString, err);
    QFETCH(QString, stored);
    auto f = make();
    // Each row makes the empty store R from scratch, so the only value at 03/02 10:00 can be the
    // one the row stores.
    QCOMPARE(f->server->CreateStore(u"R"_s, kDef, true), 1);
    const QString dir = f->dir.path();
    QString e, l;
    QCOMPARE(f->server->StoreValue(u"ST"_s, sensor, e, l, false, value, timeTag, u"RTUTT"_s),
             result);
    QCOMPARE(l, QString(log).replace(u"@"_s, dir));
    QCOMPARE(e, QString(err).replace(u"@"_s, dir));
    QString v;
    // The read succeeds whether or not anything was stored. An empty result shows a missing value.
    QVERIFY(f->server->ReadValue(u"ST"_s, u"A"_s, e, l, v, false, u"03/02/2020 10:00:00"_s, {}));
    QCOMPARE(v, stored);
}

void TestFileServer::readValue() {
    auto f = make({u"R.DAT"_s});
    TFileServer& s = *f->server;
    QString err, log, v;
    // The sensor name is matched without regard to case.
    QVERIFY(s.ReadValue(u"ST"_s, u"b"_s, err, log, v, false, u"03/01/2020 00:15:00"_s, {}));
    // Record 1 at 00:15 holds 1 for ST.B. The returned value has one decimal, while the log line
    // shows two.
    QCOMPARE(v, u"1.0"_s); // RightDigits 1
    QCOMPARE(log, u"Read data value: \"ST.B\" for 03/01/2020 00:15:00 is \"1.00\""_s);
    QVERIFY(err.isEmpty());
    // Beyond the file's end: true, and empty.
    QVERIFY(s.ReadValue(u"ST"_s, u"A"_s, err, log, v, false, u"03/20/2020 00:00:00"_s, {}));
    QCOMPARE(v, QString());
    // Not held: false with no error.
    QVERIFY(!s.ReadValue(u"ST"_s, u"Q"_s, err, log, v, false, u"03/01/2020 00:30:00"_s, {}));
    QCOMPARE(err, QString());
    // A time tag that is no date is refused, not read as "this hour".
    QVERIFY(!s.ReadValue(u"ST"_s, u"A"_s, err, log, v, false, u"HOURLY"_s, {}));
    QVERIFY2(err.startsWith(u"Error 608: Unable to read data from \""_s), qPrintable(err));
}

void TestFileServer::currentValueAndPause() {
    auto f = make({u"R.DAT"_s});
    TFileServer& s = *f->server;
    // err starts non-empty to show that a new message is added after a CRLF instead of replacing
    // what was there.
    QString err = u"earlier"_s, log;
    QVERIFY(!s.StoreCurrentValue(u"ST.Q"_s, u"RTURT"_s, err, log, false, u"5"_s));
    QCOMPARE(err, u"earlier\r\nNo data file to store realtime data from station ST.Q for data "
                  "\"5\""_s);
    s.SetPaused(true);
    err.clear();
    // Paused: StoreValue stores nothing, StoreCurrentValue still stores.
    QVERIFY(s.StoreValue(u"ST"_s, u"A"_s, err, log, false, u"9"_s, u"03/05/2020 11:00:00"_s,
                         u"RTUTT"_s));
    // The current value goes to the clock's 12:00 slot even while paused. 7.125 is logged rounded
    // to 7.13.
    QVERIFY(s.StoreCurrentValue(u"ST.A"_s, u"RTURT"_s, err, log, false, u"7.125"_s));
    QCOMPARE(log, FormatText("Inserted value: \"%p\" for 03/05/2020 12:00:00 is \"7.13\"",
                             {f->path(u"R.DAT"_s)}));
    s.SetPaused(false);
    QString v;
    QVERIFY(s.ReadValue(u"ST"_s, u"A"_s, err, log, v, false, u"03/05/2020 11:00:00"_s, {}));
    QCOMPARE(v, QString());
    // NOW reads the 12:00 slot that StoreCurrentValue filled.
    QVERIFY(s.ReadValue(u"ST"_s, u"A"_s, err, log, v, false, u"NOW"_s, {}));
    QCOMPARE(v, u"7.13"_s);
}

void TestFileServer::dataLines_data() {
    QTest::addColumn<bool>("qualified");
    QTest::addColumn<bool>("realtime");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("err");
    const QString in = u"Inserted value: \"@/R.DAT\" for 03/02/2020 10:00:00 is "_s;
    // A line is a time followed by sensor/value pairs for the station. A trailing CRLF is
    // accepted, and each stored pair adds its own log line.
    QTest::newRow("pairs") << false << false << u"03/02/2020 10:00:00,A,1.5,B,2\r\n"_s << true
                           << in + u"\"1.50\"\r\n"_s + in + u"\"2.00\""_s << QString();
    // Pairs before an unknown sensor are still stored. The line as a whole returns false.
    QTest::newRow("last pair unknown")
        << false << false << u"03/02/2020 10:00:00,A,1.5,Q,2"_s << false
        << in + u"\"1.50\""_s
        << u"No data file to store timetag data from station ST for data \"Q\""_s;
    QTest::newRow("no pairs") << false << false << u"03/02/2020 10:00:00"_s << true << QString()
                              << QString();
    // When the time does not read, nothing is stored and the whole line is quoted in the error.
    QTest::newRow("bad time") << false << false << u"yesterday,A,1"_s << false << QString()
                              << u"No data file to store timetag data from station ST for data "
                                 "\"yesterday,A,1\""_s;
    // Qualified lines name the station with each sensor. With realtime set, an unknown sensor
    // gives error 612 after the known one is stored.
    QTest::newRow("qualified") << true << true << u"03/02/2020 10:00:00,ST.A,1.5,ST.Q,2"_s
                               << false << in + u"\"1.50\""_s
                               << u"Error 612: Unable to decode wildcard realtime data \"ST.Q\""_s;
    // A bad time in a qualified line gives error 611, worded for timetag data because realtime is
    // false here.
    QTest::newRow("qualified bad time")
        << true << false << u"x,ST.A,1"_s << false << QString()
        << u"Error 611: Unable to decode date/time in wildcard timetag data for data \"x,ST.A,1\""_s;
}

void TestFileServer::dataLines() {
    QFETCH(bool, qualified);
    QFETCH(bool, realtime);
    QFETCH(QString, line);
    QFETCH(bool, result);
    QFETCH(QString, log);
    QFETCH(QString, err);
    auto f = make();
    QCOMPARE(f->server->CreateStore(u"R"_s, kDef, true), 1);
    QString e, l;
    // Both entry points receive the same station, source and line. Only the qualified one takes
    // the realtime flag.
    const bool ok = qualified
                        ? f->server->StoreQualifiedLine(u"ST"_s, u"GOES"_s, e, l, false, realtime,
                                                        line)
                        : f->server->StoreDataLine(u"ST"_s, u"GOES"_s, e, l, false, line);
    QCOMPARE(ok, result);
    QCOMPARE(l, QString(log).replace(u"@"_s, f->dir.path()));
    QCOMPARE(e, err);
}

void TestFileServer::storeDescriptions() {
    auto f = make({u"R.DAT"_s});
    TFileServer& s = *f->server;
    QStringList list;
    // A store is named by its file name without folder and extension.
    QVERIFY(s.GetStoreList(false, list));
    QCOMPARE(list, QStringList{u"R"_s});
    QString table;
    s.GetDataTable(u"st"_s, u"b"_s, table, false);
    QCOMPARE(table, u"R"_s);
    QVERIFY(s.GetSensorList(u"R"_s, false, list));
    // Sensors come back in the order of the definition.
    QCOMPARE(list, (QStringList{u"ST.A"_s, u"ST.B"_s}));
    QVERIFY(!s.GetSensorList(u"NONE"_s, false, list));
    QVERIFY(list.isEmpty());
    QString text;
    s.GetSensorInfoList(u"R"_s, list, text);
    // Each entry is a sensor name and its decimal count. The text is the same pairs joined by
    // commas.
    QCOMPARE(list, (QStringList{u"ST.A,2"_s, u"ST.B,1"_s}));
    QCOMPARE(text, u"ST.A,2,ST.B,1"_s);
    QVERIFY(s.GetStoreInfo(u"R"_s, true, text));
    QCOMPARE(text, kDef);
    QVERIFY(s.GetStoreInfo(u"R"_s, false, text));
    // The short form gives title, start date, end time, base time, interval, end-of-interval flag
    // and sensor count. The end, 03/05 00:00, is one interval after the last record at 03/04
    // 23:45.
    QCOMPARE(text, u"\"River\",03/01/2020,03/05/2020 00:00:00,00:00:00,00:15:00,No,2"_s);
    QVERIFY(!s.GetStoreInfo(u"NONE"_s, false, text));
    QCOMPARE(text, QString());

    // The desktop's record of a file, a title with a comma and an empty one.
    QCOMPARE(s.CreateStore(u"T2"_s, u"\"Upper, lower\",03/02/2020,-01:00:00,01:00:00,Yes,X.Y,3"_s,
                           true),
             1);
    QCOMPARE(s.CreateStore(u"T3"_s, u"\"\",03/02/2020,00:00:00,00:05:00,No,X.Z,0"_s, true), 1);
    TDataFileRec rec;
    QVERIFY(LoadDataFileRec(s, u"T2"_s, rec));
    QCOMPARE(rec.Description, u"Upper, lower"_s);
    QCOMPARE(rec.StartDate, u"03/02/2020"_s);
    // A file with no records ends where it starts.
    QCOMPARE(rec.EndDate, u"03/02/2020 00:00:00"_s);
    QCOMPARE(rec.BaseTime, u"-01:00:00"_s);
    QCOMPARE(rec.Interval, u"01:00:00"_s);
    QVERIFY(rec.EndOfInterval);
    QCOMPARE(rec.SensorCount, 1);
    QCOMPARE(rec.Sensors, QStringList{u"X.Y"_s});
    QCOMPARE(rec.Name, u"T2"_s);
    QCOMPARE(rec.Path, f->path(u"T2.DAT"_s));
    QVERIFY(LoadDataFileRec(s, u"T3"_s, rec));
    QCOMPARE(rec.Description, QString());
    QVERIFY(!rec.EndOfInterval);
    QVERIFY(!LoadDataFileRec(s, u"NONE"_s, rec));
}

// A selection is start, end, then optionally a step and sensors. Both ends are included: 00:00 to
// 00:45 at 15 minutes gives four rows.
void TestFileServer::textReads_data() {
    QTest::addColumn<QString>("selection");
    QTest::addColumn<bool>("bare");
    QTest::addColumn<bool>("skipEmpty");
    QTest::addColumn<QString>("text");
    // Record 2 at 00:30 has ST.B missing, which shows as an empty cell after the last comma.
    QTest::newRow("heading and rows")
        << u"03/01/2020 00:00:00,03/01/2020 00:45:00"_s << false << false
        << u"DATE/TIME,ST.A,ST.B\r\n03/01/2020 00:00:00,0.00,0.0\r\n"
           "03/01/2020 00:15:00,0.25,1.0\r\n03/01/2020 00:30:00,0.50,\r\n"
           "03/01/2020 00:45:00,0.75,3.0\r\n"_s;
    // A requested sensor the file lacks reads as #NAME? in every row, and the others are still
    // read.
    QTest::newRow("sensor the file lacks")
        << u"03/01/2020 00:00:00,03/01/2020 00:15:00,00:15:00,ST.A,ST.X"_s << false << false
        << u"DATE/TIME,ST.A,ST.X\r\n03/01/2020 00:00:00,0.00,#NAME?\r\n"
           "03/01/2020 00:15:00,0.25,#NAME?\r\n"_s;
    // Bare text has no heading and no time column, and the values follow the requested order. ST.B
    // is missing at 00:30, so that row starts with a comma.
    QTest::newRow("bare row with a missing first value")
        << u"03/01/2020 00:30:00,03/01/2020 00:45:00,00:15:00,ST.B,ST.A"_s << true << false
        << u",0.50\r\n3.0,0.75\r\n"_s;
    // A 30-minute step takes records 0, 2 and 4. ST.B is 0.0, missing and 4.0.
    QTest::newRow("step of thirty minutes")
        << u"03/01/2020 00:00:00,03/01/2020 01:00:00,00:30:00,st.b"_s << false << false
        << u"DATE/TIME,ST.B\r\n03/01/2020 00:00:00,0.0\r\n03/01/2020 00:30:00,\r\n"
           "03/01/2020 01:00:00,4.0\r\n"_s;
    // Skip empty drops the 00:30 row, where the only sensor asked for is missing, leaving four of
    // the five rows.
    QTest::newRow("skip empty")
        << u"03/01/2020 00:00:00,03/01/2020 01:00:00,00:15:00,ST.B"_s << true << true
        << u"0.0\r\n1.0\r\n3.0\r\n4.0\r\n"_s;
    // A relative step of one day. 06:00 is record 24, so 6.00, and the next day is record 120, so
    // 30.00. 03/05 06:00 lies past the data and gives no row.
    QTest::newRow("daily step as a relative step")
        << u"03/01/2020 06:00:00,03/05/2020 06:00:00,0/1/0,ST.A"_s << false << false
        << u"DATE/TIME,ST.A\r\n03/01/2020 06:00:00,6.00\r\n03/02/2020 06:00:00,30.00\r\n"
           "03/03/2020 06:00:00,54.00\r\n03/04/2020 06:00:00,78.00\r\n"_s; // file ends 03/05
    // A third field that is not a step ends the selection, so every sensor is read at the file's
    // interval.
    QTest::newRow("remainder without a step")
        << u"03/01/2020 00:00:00,03/01/2020 00:00:00,ST.B"_s << false << false
        << u"DATE/TIME,ST.A,ST.B\r\n03/01/2020 00:00:00,0.00,0.0\r\n"_s;
    // "abc" is ignored the same way.
    QTest::newRow("remainder without a step is ignored")
        << u"03/01/2020 00:00:00,03/01/2020 00:15:00,abc,ST.A"_s << true << false
        << u"0.00,0.0\r\n0.25,1.0\r\n"_s;
    // A third field with a colon counts as a step. When it does not read it falls back to the
    // interval, and the sensors after it are kept.
    QTest::newRow("unreadable step with a time is the interval")
        << u"03/01/2020 00:00:00,03/01/2020 00:15:00,ab:c,ST.A"_s << true << false
        << u"0.00\r\n0.25\r\n"_s;
    // End before start is not refused: the read succeeds with no text.
    QTest::newRow("end before start") << u"03/02/2020 00:00:00,03/01/2020 00:00:00"_s << true
                                      << false << QString();
}

void TestFileServer::textReads() {
    QFETCH(QString, selection);
    QFETCH(bool, bare);
    QFETCH(bool, skipEmpty);
    QFETCH(QString, text);
    auto f = make({u"R.DAT"_s});
    StoreDataBuffer b;
    b.Bare = bare;
    b.SkipEmpty = skipEmpty;
    QString err, log;
    QVERIFY2(f->server->ReadStoreData(u"R"_s, selection, err, log, b), qPrintable(err));
    // The text comes back as Latin-1 bytes.
    QCOMPARE(QString::fromLatin1(b.Text), text);
    QCOMPARE(log, u"Reading - "_s + f->path(u"R.DAT"_s));
}

void TestFileServer::textReadRefusals_data() {
    QTest::addColumn<QString>("selection");
    QTest::addColumn<bool>("skipEmpty");
    QTest::addColumn<QString>("why");
    // A negative or zero step would never reach the end, so it is refused, with or without skip
    // empty.
    QTest::newRow("negative step") << u"03/01/2020 00:00:00,03/02/2020 00:00:00,-00:30:00"_s
                                   << false << u"does not move forward"_s;
    QTest::newRow("zero relative step") << u"03/01/2020 00:00:00,03/02/2020 00:00:00,0/0/0"_s
                                        << true << u"does not move forward"_s;
    QTest::newRow("no end") << u"03/01/2020 00:00:00"_s << false << u"no end"_s;
    QTest::newRow("unknown word") << u"SOMEDAY,TODAY"_s << false << u"is not a date"_s;
}

void TestFileServer::textReadRefusals() {
    QFETCH(QString, selection);
    QFETCH(bool, skipEmpty);
    QFETCH(QString, why);
    auto f = make({u"R.DAT"_s});
    StoreDataBuffer b;
    b.SkipEmpty = skipEmpty;
    QString err, log;
    QVERIFY(!f->server->ReadStoreData(u"R"_s, selection, err, log, b));
    // Every refusal carries error 606 and states its reason after the file name.
    QVERIFY2(err.startsWith(u"Error 606: Unable to read data from file "_s) && err.contains(why),
             qPrintable(err));
}

void TestFileServer::continuedPortionsJoin_data() {
    QTest::addColumn<QString>("tail"); // step and sensors
    QTest::addColumn<bool>("bare");
    QTest::addColumn<bool>("skipEmpty");
    QTest::newRow("every record") << QString() << false << false;
    QTest::newRow("thirty minutes, bare") << u",00:30:00"_s << true << false;
    QTest::newRow("skip empty, one sensor") << u",00:15:00,ST.B"_s << false << true;
}

void TestFileServer::continuedPortionsJoin() {
    QFETCH(QString, tail);
    QFETCH(bool, bare);
    QFETCH(bool, skipEmpty);
    // The clock is moved past the twelve days of data written below.
    m_clock->set(local(2020, 6, 1, 12));
    auto f = make();
    // Twelve days, 12 × 96 = 1152 records, replace the file so the text runs to several portions.
    fillFile(f->path(u"R.DAT"_s), kDef, 12 * 96);
    connect(*f, u"R"_s);
    TFileServer& s = *f->server;
    const QString end = u"03/12/2020 23:45:00"_s;
    StoreDataBuffer one;
    one.Bare = bare;
    one.SkipEmpty = skipEmpty;
    QString err, log;
    // A single read without Continued gives the whole range. It stays under 60000 bytes and is the
    // reference the portions must rebuild.
    QVERIFY(s.ReadStoreData(u"R"_s, u"03/01/2020 00:00:00,"_s + end + tail, err, log, one));
    QVERIFY(one.Text.size() < 60000);

    QByteArray joined;
    QString start = u"03/01/2020 00:00:00"_s;
    int portions = 0;
    for (;;) {
        // Each portion copies the reference's Bare and SkipEmpty settings and clears the text.
        StoreDataBuffer b = one;
        b.Text.clear();
        b.Continued = true;
        QVERIFY(s.ReadStoreData(u"R"_s, start + u","_s + end + tail, err, log, b));
        // A continued portion never exceeds 4096 bytes.
        QVERIFY(b.Text.size() <= 4096);
        ++portions;
        // A bound so that a server that never reports the end cannot loop forever.
        QVERIFY(portions < 100);
        // The first line of a portion is where the next one should start, or 00/00/0000 00:00:00
        // once the range is done.
        const qsizetype eol = b.Text.indexOf("\r\n");
        const QString first = QString::fromLatin1(b.Text.left(eol));
        QByteArray body = b.Text.mid(eol + 2);
        // In text with a heading, every portion after the first repeats the heading, which is
        // dropped so the joined text matches the reference.
        if (!bare && portions > 1)
            body = body.mid(body.indexOf("\r\n") + 2); // the heading again
        joined += body;
        if (first == u"00/00/0000 00:00:00"_s)
            break;
        start = first;
    }
    // At least two portions, so the joining itself is exercised.
    QVERIFY2(portions >= 2, qPrintable(QString::number(portions)));
    QCOMPARE(QString::fromLatin1(joined), QString::fromLatin1(one.Text));
}

void TestFileServer::cutReadSaysSo() {
    m_clock->set(local(2020, 6, 1, 12));
    auto f = make();
    // 40 days is 3840 records of at least 30 bytes each in text. That is far above 60000, so an
    // uncontinued read must stop early.
    fillFile(f->path(u"BIG.DAT"_s), kDef, 40 * 96);
    connect(*f, u"BIG"_s);
    StoreDataBuffer b;
    QString err, log;
    QVERIFY(f->server->ReadStoreData(u"BIG"_s, u"03/01/2020 00:00:00,04/30/2020 00:00:00"_s, err,
                                     log, b));
    // The text is cut within the last thousand bytes before 60000, and the log says where it ends.
    QVERIFY(b.Text.size() <= 60000);
    QVERIFY(b.Text.size() > 59000);
    QVERIFY2(log.contains(u"The text ends before "_s), qPrintable(log));
}

void TestFileServer::capacityIsNeverPassed() {
    auto f = make({u"R.DAT"_s});
    QString err, log;
    StoreDataBuffer b;
    b.Continued = true;
    // The continuation line and the heading are 21 bytes each, and a row is 30, making 72. A
    // second row would reach 102, so the continuation line names 00:15.
    b.Capacity = 100; // the continuation line, the heading and one row (72 bytes)
    QVERIFY(f->server->ReadStoreData(u"R"_s, u"03/01/2020 00:00:00,03/02/2020 00:00:00"_s, err,
                                     log, b));
    QCOMPARE(QString::fromLatin1(b.Text),
             u"03/01/2020 00:15:00\r\nDATE/TIME,ST.A,ST.B\r\n03/01/2020 00:00:00,0.00,0.0\r\n"_s);
    // 30 bytes cannot hold even the 42 bytes of continuation line and heading, so the read fails
    // with no text.
    b.Capacity = 30; // not even the heading
    QVERIFY(!f->server->ReadStoreData(u"R"_s, u"03/01/2020 00:00:00,03/02/2020 00:00:00"_s, err,
                                      log, b));
    QVERIFY(b.Text.isEmpty());
    // 45 bytes hold the 42 bytes but not one 30-byte row, and the error says so.
    b.Capacity = 45; // the heading, but not one row
    QVERIFY(!f->server->ReadStoreData(u"R"_s, u"03/01/2020 00:00:00,03/02/2020 00:00:00"_s, err,
                                      log, b));
    QVERIFY2(err.contains(u"one row"_s), qPrintable(err));
}

void TestFileServer::readOfAStoreNotOpen() {
    auto f = make({u"R.DAT"_s});
    // OTHER is hourly with one decimal. Its three records, 0, 0.25 and 0.5, read as 0.0, 0.3 and
    // 0.5.
    fillFile(f->path(u"OTHER.DAT"_s), u"\"O\",03/01/2020,00:00:00,01:00:00,No,ST2.Z,1"_s, 3);
    TFileServer& s = *f->server;
    StoreDataBuffer b;
    b.Bare = true;
    QString err, log;
    // A file that is not open can still be read whole, from 00:00 to 02:00 inclusive.
    QVERIFY(s.ReadStoreData(u"OTHER"_s, u"03/01/2020 00:00:00,03/01/2020 02:00:00"_s, err, log,
                            b));
    QCOMPARE(QString::fromLatin1(b.Text), u"0.0\r\n0.3\r\n0.5\r\n"_s);
    // The open store still answers, the list is as it was, the other file
    // is not kept open.
    QCOMPARE(s.Group().BinaryFile, u"R.DAT"_s);
    QVERIFY(s.StoreExists(u"ST.A"_s));
    QVERIFY(!s.StoreExists(u"ST2.Z"_s));
    QVERIFY(s.StoreValue(u"ST"_s, u"A"_s, err, log, false, u"1"_s, u"03/02/2020 00:00:00"_s,
                         u"RTUTT"_s));
    QVERIFY(!s.ReadStoreData(u"NOFILE"_s, u"03/01/2020 00:00:00,03/01/2020 02:00:00"_s, err,
                             log, b));
    QVERIFY(err.startsWith(u"Error 606: Unable to read data from file "_s));
}

void TestFileServer::binaryReads() {
    auto f = make({u"R.DAT"_s});
    TFileServer& s = *f->server;
    const QByteArray file = readAll(f->path(u"R.DAT"_s));
    // The header of a two-sensor file, 280 bytes, after which the records lie as 8 bytes each.
    const int header = 180 + 2 * 50;
    // Whole range in continued calls: 96 x 4 records of 8 bytes, 512 per call.
    QByteArray joined;
    QString start = u"03/01/2020 00:00:00"_s;
    const QString end = u"03/04/2020 23:45:00"_s;
    int calls = 0;
    for (;;) {
        StoreDataBuffer b;
        b.Binary = true;
        QString err, log;
        // Each binary reply is a 4-byte time tag followed by records. A zero tag means the range
        // is finished.
        QVERIFY2(s.ReadStoreData(u"R"_s, start + u","_s + end, err, log, b), qPrintable(err));
        QCOMPARE(log, u"Reading - "_s + f->path(u"R.DAT"_s));
        QCOMPARE(b.Length, b.Text.size());
        QVERIFY(b.Length <= 4096 + 4);
        ++calls;
        QVERIFY(calls < 20);
        qint32 tag = 0;
        // The tag is read in the machine's own byte order.
        std::memcpy(&tag, b.Text.constData(), 4);
        joined += b.Text.mid(4);
        if (tag == 0)
            break;
        // A non-zero tag, formatted with %j, becomes the start of the next call.
        start = FormatText("%j", {tag});
    }
    // 384 records of 8 bytes are 3072 bytes, under 4096, so 3072 / 4096 is 0 and a single call is
    // expected.
    QCOMPARE(calls, 1 + (4 * 96 * 8) / 4096);
    // The joined records equal the file's bytes after the header, so the records are returned as
    // stored.
    QCOMPARE(joined, file.mid(header));

    // A short range: a zero tag and just those records.
    StoreDataBuffer b;
    b.Binary = true;
    QString err, log;
    QVERIFY(s.ReadStoreData(u"R"_s, u"03/01/2020 00:15:00,03/01/2020 00:30:00"_s, err, log, b));
    // 00:15 and 00:30 are two records, 16 bytes, after a zero tag. They begin 8 bytes into the
    // records, past record 0.
    QCOMPARE(b.Length, 4 + 16);
    QCOMPARE(b.Text, QByteArray(4, '\0') + file.mid(header + 8, 16));
}

void TestFileServer::binaryReadRefusals_data() {
    QTest::addColumn<QString>("selection");
    // Unlike text, a binary read refuses end before start, ranges outside the file and these
    // words.
    QTest::newRow("end before start") << u"03/02/2020 00:00:00,03/01/2020 00:00:00"_s;
    QTest::newRow("before the file") << u"02/01/2020 00:00:00,03/01/2020 00:00:00"_s;
    QTest::newRow("after the file") << u"04/01/2020 00:00:00,04/02/2020 00:00:00"_s;
    QTest::newRow("not dates") << u"TODAY,NOW"_s;
}

void TestFileServer::binaryReadRefusals() {
    QFETCH(QString, selection);
    auto f = make({u"R.DAT"_s});
    StoreDataBuffer b;
    b.Binary = true;
    QString err, log;
    QVERIFY(!f->server->ReadStoreData(u"R"_s, selection, err, log, b));
    QVERIFY2(err.startsWith(u"Error 606: Unable to read data from file "_s + f->path(u"R.DAT"_s)),
             qPrintable(err));
    // A refused read leaves Length at 0.
    QCOMPARE(b.Length, 0);
}

void TestFileServer::binaryWrites() {
    auto f = make();
    TFileServer& s = *f->server;
    QCOMPARE(s.CreateStore(u"W"_s, kDef, true), 1);
    StoreDataBuffer b;
    b.Binary = true;
    // The values fill slots in order: A and B at 00:15, A and B at 00:30, then A at 00:45. "x"
    // stores the missing value.
    b.Text = "1.5,2,x,4,5.25";
    QString err, log;
    // Five slots from 03/01 00:15: A,B of 00:15, A,B of 00:30, A of 00:45.
    QVERIFY2(s.WriteStoreData(u"W"_s, u"03/01/2020 00:15:00"_s, err, log, b), qPrintable(err));
    // The text read back shows the 00:00 record created as missing and B at 00:45 left missing.
    QCOMPARE(log, u"Inserted data into file "_s + f->path(u"W.DAT"_s));
    b.Binary = false;
    b.Text.clear();
    QVERIFY(s.ReadStoreData(u"W"_s, u"03/01/2020 00:00:00,03/01/2020 01:00:00"_s, err, log, b));
    QCOMPARE(QString::fromLatin1(b.Text),
             u"DATE/TIME,ST.A,ST.B\r\n03/01/2020 00:00:00,,\r\n03/01/2020 00:15:00,1.50,2.0\r\n"
             "03/01/2020 00:30:00,,4.0\r\n03/01/2020 00:45:00,5.25,\r\n"_s);

    // More than 1024 values are refused whole.
    b.Binary = true;
    // 1025 values, one more than the limit of 1024. None of them may be written.
    b.Text = QByteArray("1,").repeated(1025);
    b.Text.chop(1);
    QVERIFY(!s.WriteStoreData(u"W"_s, u"03/02/2020 00:00:00"_s, err, log, b));
    QVERIFY2(err.startsWith(u"Error 607: Unable to write data for file "_s), qPrintable(err));
    // The file still ends with the four records of 00:00 to 00:45 after its 280-byte header.
    QCOMPARE(QFileInfo(f->path(u"W.DAT"_s)).size(), 180 + 100 + 4 * 8);
    // Before the start, and a store that is not open.
    b.Text = "1";
    // A start before 03/01 and a store that is not open are both refused with error 607.
    QVERIFY(!s.WriteStoreData(u"W"_s, u"02/01/2020 00:00:00"_s, err, log, b));
    QVERIFY(!s.WriteStoreData(u"NONE"_s, u"03/02/2020 00:00:00"_s, err, log, b));
    QVERIFY(err.startsWith(u"Error 607: "_s));
}

void TestFileServer::textWrites() {
    auto f = make();
    TFileServer& s = *f->server;
    QCOMPARE(s.CreateStore(u"W"_s, kDef, true), 1);
    StoreDataBuffer b;
    // The heading gives the column order. ST.X is not in the file and its values are left out. "x"
    // and an empty cell store the missing value.
    b.Text = "DATE/TIME,ST.B,ST.X,ST.A\r\n03/01/2020 00:15:00,2,9,1.5\r\n"
             "03/01/2020 00:45:00,,9,x\r\n";
    QString err, log;
    QVERIFY2(s.WriteStoreData(u"W"_s, QString(), err, log, b), qPrintable(err));
    // The log shows only the last value written, ST.A at 00:45 as "".
    QCOMPARE(log, FormatText("Inserted value: \"%p\" for 03/01/2020 00:45:00 is \"\"",
                             {f->path(u"W.DAT"_s)}));
    // Bare: a start, a step and the sensors in the order of the values.
    b.Bare = true;
    // Rows go at 01:00 and 01:30 for A then B. The empty second cell leaves B missing at 01:30.
    b.Text = "7,8\r\n9,\r\n";
    QVERIFY2(s.WriteStoreData(u"W"_s, u"03/01/2020 01:00:00,00:30:00,ST.A,ST.B"_s, err, log, b),
             qPrintable(err));
    b.Text = "3\r\n";
    // A zero step means the file's interval, and no sensors means all of them in file order, so 3
    // goes to ST.A at 02:00.
    QVERIFY(s.WriteStoreData(u"W"_s, u"03/01/2020 02:00:00,00:00:00"_s, err, log, b)); // all, interval
    StoreDataBuffer r;
    QVERIFY(s.ReadStoreData(u"W"_s, u"03/01/2020 00:00:00,03/01/2020 02:00:00"_s, err, log, r));
    QCOMPARE(QString::fromLatin1(r.Text),
             u"DATE/TIME,ST.A,ST.B\r\n03/01/2020 00:00:00,,\r\n03/01/2020 00:15:00,1.50,2.0\r\n"
             "03/01/2020 00:30:00,,\r\n03/01/2020 00:45:00,,\r\n03/01/2020 01:00:00,7.00,8.0\r\n"
             "03/01/2020 01:15:00,,\r\n03/01/2020 01:30:00,9.00,\r\n03/01/2020 01:45:00,,\r\n"
             "03/01/2020 02:00:00,3.00,\r\n"_s);
    // A row whose time does not read stops the write and says which.
    b.Bare = false;
    b.Text = "DATE/TIME,ST.A\r\nsoon,1\r\n";
    QVERIFY(!s.WriteStoreData(u"W"_s, QString(), err, log, b));
    QVERIFY2(err.contains(u"Line 2"_s), qPrintable(err));
    b.Bare = true;
    // In bare form, the start time in the selection must read too.
    QVERIFY(!s.WriteStoreData(u"W"_s, u"later,00:15:00"_s, err, log, b));
}

void TestFileServer::layoutChange() {
    auto f = make({u"R.DAT"_s});
    TFileServer& s = *f->server;
    // Drop ST.B, add ST.C, keep ST.A.
    const QString def = u"\"River\",03/01/2020,00:00:00,00:15:00,No,ST.C,3,ST.A,2"_s;
    QVERIFY2(s.SaveStoreLayout(u"R"_s, def), qPrintable(s.LastError()));
    QString text;
    QVERIFY(s.GetStoreInfo(u"R"_s, true, text));
    QCOMPARE(text, def);
    QVERIFY(!s.StoreExists(u"ST.B"_s));
    QVERIFY(s.StoreExists(u"ST.C"_s));
    QCOMPARE(s.Group().BinaryFile, u"R.DAT"_s);
    // No new or backup copy of the file is left behind.
    QVERIFY(!QFileInfo::exists(f->path(u"R.NEW"_s)));
    QVERIFY(!QFileInfo::exists(f->path(u"R.BAK"_s)));
    QString err, log, v;
    QVERIFY(s.ReadValue(u"ST"_s, u"A"_s, err, log, v, false, u"03/02/2020 00:15:00"_s, {}));
    // 03/02 00:15 is record 97, and 97 / 4 is 24.25.
    QCOMPARE(v, u"24.25"_s);
    QVERIFY(s.ReadValue(u"ST"_s, u"C"_s, err, log, v, false, u"03/02/2020 00:15:00"_s, {}));
    QCOMPARE(v, QString());
    // The new sensor takes values.
    QVERIFY(s.StoreValue(u"ST"_s, u"C"_s, err, log, false, u"1.2345"_s, u"03/02/2020 00:15:00"_s,
                         u"RTUTT"_s));
    QVERIFY(s.ReadValue(u"ST"_s, u"C"_s, err, log, v, false, u"03/02/2020 00:15:00"_s, {}));
    // ST.C's three decimals turn 1.2345 into 1.235.
    QCOMPARE(v, u"1.235"_s);
    // After a reconnect the file opens under its name with the new layout.
    connect(*f, u"R.DAT"_s);
    QVERIFY(f->server->GetStoreInfo(u"R"_s, true, text));
    QCOMPARE(text, def);

    // A store that is not open gets a new file.
    QVERIFY(f->server->SaveStoreLayout(u"FRESH"_s, kDef));
    QVERIFY(f->server->StoreExists(f->path(u"FRESH.DAT"_s)));
}

void TestFileServer::layoutRefusals() {
    auto f = make({u"R.DAT"_s});
    TFileServer& s = *f->server;
    const QByteArray before = readAll(f->path(u"R.DAT"_s));
    // A definition with another interval and a single sensor is refused. The file and ST.B both
    // stay.
    QVERIFY(!s.SaveStoreLayout(u"R"_s, u"\"x\",03/01/2020,00:00:00,00:07:00,No,ST.A,1"_s));
    QCOMPARE(readAll(f->path(u"R.DAT"_s)), before);
    QVERIFY(s.StoreExists(u"ST.B"_s));
    // A file that exists but is not open is never written over.
    fillFile(f->path(u"LOOSE.DAT"_s), kDef, 3);
    const QByteArray loose = readAll(f->path(u"LOOSE.DAT"_s));
    QVERIFY(!s.SaveStoreLayout(u"LOOSE"_s, kDef));
    QCOMPARE(readAll(f->path(u"LOOSE.DAT"_s)), loose);
}

void TestFileServer::archiveMovePurge() {
    auto f = make({u"R.DAT"_s}, 0);
    TFileServer& s = *f->server;
    QString text;
    // Unknown words and an empty date never move the start.
    QVERIFY(!s.MoveStoreStart(u"R"_s, QString()));
    QVERIFY(!s.MoveStoreStart(u"R"_s, u"SOMEDAY"_s));
    QVERIFY(!s.ArchiveStoreStart(u"R"_s, u"SOMEDAY"_s));
    QVERIFY(s.GetStoreInfo(u"R"_s, false, text));
    QVERIFY(text.startsWith(u"\"River\",03/01/2020,"_s));

    // TODAY-0/2/0 is 03/03. The two days before it move to R.OLD.
    QVERIFY2(s.ArchiveStoreStart(u"R"_s, u"TODAY-0/2/0"_s), qPrintable(s.LastError()));
    QVERIFY(s.GetStoreInfo(u"R"_s, false, text));
    QCOMPARE(text, u"\"River\",03/03/2020,03/05/2020 00:00:00,00:00:00,00:15:00,No,2"_s);
    // R.OLD is a 280-byte header plus 2 × 96 records of 8 bytes, 1816 bytes.
    QCOMPARE(QFileInfo(f->path(u"R.OLD"_s)).size(), 280 + 2 * 96 * 8);

    // Moving the start back to 03/02 puts a day of missing records in front of the data.
    QVERIFY2(s.MoveStoreStart(u"R"_s, u"03/02/2020"_s), qPrintable(s.LastError()));
    QVERIFY(s.GetStoreInfo(u"R"_s, false, text));
    QCOMPARE(text, u"\"River\",03/02/2020,03/05/2020 00:00:00,00:00:00,00:15:00,No,2"_s);
    QString err, log, v;
    QVERIFY(s.ReadValue(u"ST"_s, u"A"_s, err, log, v, false, u"03/02/2020 00:15:00"_s, {}));
    QCOMPARE(v, QString()); // the day put in front is missing
    QVERIFY(s.ReadValue(u"ST"_s, u"A"_s, err, log, v, false, u"03/03/2020 00:15:00"_s, {}));
    // 03/03 00:15 is record 2 × 96 + 1 = 193, and 193 / 4 is 48.25.
    QCOMPARE(v, u"48.25"_s);

    // Purge: nothing with no limit; with a limit of one day, the days before
    // yesterday go to the archive.
    auto g = make({u"P.DAT"_s}, 1);
    QString plog, perr;
    QVERIFY(g->server->PurgeOldData(plog, perr));
    QCOMPARE(plog, FormatText("Archived data file - \"%p\"", {g->path(u"P.DAT"_s)}));
    QCOMPARE(perr, QString());
    QVERIFY(g->server->GetStoreInfo(u"P"_s, false, text));
    QVERIFY2(text.startsWith(u"\"River\",03/04/2020,"_s), qPrintable(text));
    // The clock moves on: the store now lies more than a day back, but its
    // data ends before the cut.
    m_clock->set(local(2020, 3, 9, 12));
    plog.clear();
    QVERIFY(g->server->PurgeOldData(plog, perr));
    QVERIFY2(perr.startsWith(u"Error 617: Unable to archive/split data files"_s), qPrintable(perr));
    // A server with no stores and no limit purges nothing and succeeds.
    QVERIFY(make({}, 0)->server->PurgeOldData(plog, perr));
}

void TestFileServer::qualityFilesOverMidnight() {
    auto f = make();
    TFileServer& s = *f->server;
    QString err, log;
    // The seventh field, CE1234, names the entry in the log.
    const QString goes = u"a,b,c,d,e,f,CE1234,h"_s;
    // The file is chosen from the tag's date, not the clock's: 23:59 on 03/04 goes to the 03/04
    // file.
    QVERIFY(s.StoreGoesQuality(u"ST"_s, u"GOES"_s, err, log, goes, u"03/04/2020 23:59:00"_s));
    QCOMPARE(log, u"Updated Quality data: \"CE1234 - ST\" at \"03/04/2020 23:59:00\""_s);
    QCOMPARE(s.GoesQualityPath(), f->path(u"QUAL/QL20200304.Log"_s));
    QVERIFY(s.StoreGoesQuality(u"ST"_s, u"GOES"_s, err, log, goes, u"03/05/2020 00:01:00"_s));
    QCOMPARE(s.GoesQualityPath(), f->path(u"QUAL/QL20200305.Log"_s));
    // Each day's file holds just its own line, ended by CRLF.
    QCOMPARE(readAll(f->path(u"QUAL/QL20200304.Log"_s)), (goes + u"\r\n"_s).toUtf8());
    QCOMPARE(readAll(f->path(u"QUAL/QL20200305.Log"_s)), (goes + u"\r\n"_s).toUtf8());

    // With no time given, the file follows the date at the start of the line, 03/04, not the
    // clock's 03/05.
    QVERIFY(s.StoreRtuQuality(u"ST"_s, err, log, u"03/04/2020 23:58:00,ok"_s, QString()));
    QCOMPARE(log, u"Logged RTU Quality data: \"ST\" at \"\""_s);
    QCOMPARE(s.RtuQualityPath(), f->path(u"QUAL/RTUQL20200304.Log"_s));
    QVERIFY(s.StoreRtuQuality(u"ST"_s, err, log, u"line"_s, u"03/05/2020 00:00:00"_s));
    QCOMPARE(s.RtuQualityPath(), f->path(u"QUAL/RTUQL20200305.Log"_s));

    // A changed decoder setup at the setup server moves the GOES file.
    f->setup.decoder->QualityFile = u"GQyyyymmdd.txt"_s;
    s.OnSetupEvent(SetupEvent{int(SetupEventId::DecoderChanged), {u"other"_s}});
    QVERIFY(s.StoreGoesQuality(u"ST"_s, u"GOES"_s, err, log, goes, u"03/05/2020 00:02:00"_s));
    QCOMPARE(s.GoesQualityPath(), f->path(u"QUAL/GQ20200305.txt"_s));

    // A directory that cannot be made.
    QFile blocker(f->path(u"BLOCK"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TDecoderSetup dec = *f->setup.decoder;
    dec.QualityPath = f->path(u"BLOCK/Q/"_s);
    s.SetQualitySetups(dec, *f->setup.rtu);
    QVERIFY(!s.StoreGoesQuality(u"ST"_s, u"GOES"_s, err, log, goes, u"03/05/2020 00:01:00"_s));
    QCOMPARE(err, u"Error 614: Unable to update quality data for \"CE1234\" at 03/05/2020 "
                  "00:01:00"_s);
    QVERIFY(s.Disconnect());
    // Disconnect forgets the current quality file.
    QCOMPARE(s.GoesQualityPath(), QString());
}

void TestFileServer::callsFromTwoThreadsAreSerialised() {
    auto f = make({u"R.DAT"_s});
    TFileServer& s = *f->server;
    // One thread stores a day of ST.A while another reads ranges and changes
    // the layout back and forth; every value arrives and reads back.
    std::atomic<bool> failed{false};
    // The writer stores 96 values for 03/04 at 900-second steps, 1000 through 1095.
    QThread* writer = QThread::create([&] {
        for (int k = 0; k < 96; ++k) {
            QString err, log;
            const QString tag = FormatText("%j", {secs(2020, 3, 4) + k * 900});
            if (!s.StoreValue(u"ST"_s, u"A"_s, err, log, false, QString::number(k + 1000), tag,
                              u"RTUTT"_s))
                failed = true;
        }
    });
    // The reader alternates layouts, three sensors and then kDef's two. ST.A is kept in both, so
    // the writer's values survive each change.
    QThread* reader = QThread::create([&] {
        const QString wide = u"\"River\",03/01/2020,00:00:00,00:15:00,No,ST.A,2,ST.B,1,ST.C,0"_s;
        for (int k = 0; k < 40; ++k) {
            StoreDataBuffer b;
            b.Continued = true;
            QString err, log;
            if (!s.ReadStoreData(u"R"_s, u"03/01/2020 00:00:00,03/04/2020 23:45:00"_s, err, log, b))
                failed = true;
            // k runs 0 to 39, so the last save, at k = 39, leaves kDef's layout.
            if (!s.SaveStoreLayout(u"R"_s, k % 2 ? kDef : wide))
                failed = true;
        }
    });
    writer->start();
    reader->start();
    // Each thread gets up to 60 seconds. The threads have no parent and are deleted here.
    QVERIFY(writer->wait(60000));
    QVERIFY(reader->wait(60000));
    delete writer;
    delete reader;
    QVERIFY(!failed);
    for (int k = 0; k < 96; ++k) {
        QString err, log, v;
        QVERIFY(s.ReadValue(u"ST"_s, u"A"_s, err, log, v, false,
                            FormatText("%j", {secs(2020, 3, 4) + k * 900}), {}));
        // ST.A's two decimals turn k + 1000 into, for example, 1000.00.
        QCOMPARE(v, QString::number(k + 1000) + u".00"_s);
    }
}

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestFileServer)
#include "tst_fileserver.moc"
