// Binary data files on real files in a temporary directory, checked against
// bytes built here by hand.

#include "storage/DataFile.h"
#include "util/Clock.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;

namespace {

// SecondsTime worked out independently of the library under test.
qint32 secs(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    // Counts whole days from 12/31/1984 and adds the time of day, so secs(1984, 12, 31) is 0 and
    // secs(1985, 1, 1, 0, 15) is 86400 + 900; the tests use it as the expected record time
    // wherever the library takes or returns a SecondsTime.
    return qint32(QDate(1984, 12, 31).daysTo(QDate(y, mo, d)) * 86400 + h * 3600 + mi * 60 + s);
}
// The same day count as secs, cut to 16 bits to match the start-day field of the header; dayOf(d)
// times 86400 equals secs(d).
quint16 dayOf(int y, int mo, int d) { return quint16(QDate(1984, 12, 31).daysTo(QDate(y, mo, d))); }

// Little-endian 16-bit value, low byte first: le16(257) gives the bytes 0x01 0x01.
QByteArray le16(quint16 v) {
    const char b[2] = {char(v & 0xFF), char(v >> 8)};
    return QByteArray(b, 2);
}
// Little-endian 32-bit value, low byte first; negative numbers go in as their two's-complement
// pattern after the caller's quint32 cast.
QByteArray le32(quint32 v) {
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                       char(v >> 24)};
    return QByteArray(b, 4);
}
// Fixed-width text field that always keeps at least one trailing zero byte: the text is cut to
// size - 1 bytes and zero-padded to size, so field("River", 32) is 5 letters and 27 zeros, and 40
// letters keep only 31.
QByteArray field(const QByteArray& text, int size) {
    QByteArray f = text.left(size - 1);
    f.append(QByteArray(size - f.size(), '\0'));
    return f;
}
// The float's IEEE bit pattern in little-endian order, compared byte for byte against stored
// slots.
QByteArray floatBytes(float v) { return le32(std::bit_cast<quint32>(v)); }
// Four 0xFF bytes, the form a missing slot takes in the file in the byte comparisons below
// (padding records and keep markers written into new records).
const QByteArray kMissing4("\xFF\xFF\xFF\xFF", 4);

// One sensor of an expected header: station and sensor name already split at the point, plus the
// decimals count.
struct SensorSpec {
    const char* station;
    const char* sensor;
    quint16 digits;
};

// Builds the header by hand: a 180-byte fixed part (signatures at 0 and 2, title at 4, start day
// at 36, offset at 42 minus 4 = 38, interval at 42, header size at 46, record size at 50, bytes
// per day at 52, sensor count at 56, flag at 58, zeros to 179) and 50 bytes per sensor (32
// station, 16 sensor, 2 digits). These offsets are the ones openRefusesDamagedFile patches.
QByteArray expectedHeader(const QByteArray& title, quint16 startDay, qint32 offset,
                          qint32 interval, bool eoi, const std::vector<SensorSpec>& sensors) {
    const int n = int(sensors.size());
    QByteArray b;
    b += le16(257);
    b += le16(8193);
    b += field(title, 32);
    b += le16(startDay);
    b += le32(quint32(offset));
    b += le32(quint32(interval));
    // Header size grows by 50 bytes per sensor: three sensors give 180 + 150 = 330.
    b += le32(quint32(180 + 50 * n));
    b += le16(quint16(4 * n));
    // Bytes per day is the record size times the records in a day: 12 bytes times 86400 / 900 = 96
    // records gives 1152. The interval must be nonzero here; callers pass only valid intervals.
    b += le32(quint32(4 * n * (86400 / interval)));
    b += le16(quint16(n));
    b += char(eoi ? 1 : 0);
    b += QByteArray(121, '\0');
    for (const SensorSpec& s : sensors) {
        b += field(QByteArray(s.station), 32);
        b += field(QByteArray(s.sensor), 16);
        b += le16(s.digits);
    }
    return b;
}

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// bytes.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}
// Truncates the file first and reports success only if every byte was written.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// "RIVER" of 12/01/2026 with three sensors at 15 minutes.
const QString kDef3 =
    QStringLiteral("\"River\",12/01/2026,00:00:00,00:15:00,No,ST.A,2,ST.B,1,ST.C,3");

// Short spelling for a row of slot values given as a brace list.
std::vector<float> row(std::initializer_list<float> v) { return std::vector<float>(v); }
float M() { return MissingValue(); }
float K() { return KeepMarker(); }

// Compares bit patterns instead of using float ==, so the check is exact and does not depend on
// how == treats the missing and keep values.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<quint32>(a[i]) != std::bit_cast<quint32>(b[i]))
            return false;
    return true;
}
// Readable form of a row for failure messages, with M for each missing value.
QByteArray show(const std::vector<float>& v) {
    QByteArray s;
    for (float f : v)
        s += IsMissingValue(f) ? QByteArray("M ") : QByteArray::number(f) + ' ';
    return s;
}

// Sized from the open file's sensor count; on a failed read it only warns and returns the vector,
// which starts zero-filled, so the caller's sameBits comparison decides the outcome.
std::vector<float> readRec(TDataFile& f, qint32 t) {
    std::vector<float> v(f.Header().SensorCount);
    const Status s = f.ReadRecord(t, v.data());
    if (!s)
        qWarning("%s", qPrintable(s.error()));
    return v;
}

} // namespace

// QTest runs every private slot as a test, feeding each row of a matching _data slot to it; init
// and cleanup run around every single test, and each test gets its own temporary directory.
class TestDataFile : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void createWritesExactLayout();
    void titleAndNamesInLatin1();
    void definitionRefused_data();
    void definitionRefused();
    void definitionTextRoundTrip();

    void writeAtTenOhSeven();
    void keepMarkers();
    void writeRefusals_data();
    void writeRefusals();
    void readOutsideIsMissing();
    void rangeTransfers();
    void storeAndTagTime_data();
    void storeAndTagTime();

    void openRefusesDamagedFile_data();
    void openRefusesDamagedFile();
    void tornTailOpensAndIsOverwritten();
    void secondWriterRefused();
    void largeOffsets();

    void moveStart_data();
    void moveStart();
    void archiveBeforeTwoDays();
    void archiveAppendsToEarlierArchive();
    void archiveKeepsEarlierArchiveOfOtherLayout();
    void archiveMergesInterruptedArchive();
    void archiveRefusals();

    void relayoutInterval_data();
    void relayoutInterval();
    void relayoutSensorsAndStart();
    void relayoutSameRecords_data();
    void relayoutSameRecords();
    void copyLayoutIntoNewFile();
    void relayoutFailureLeavesOldFile();

private:
    // Absolute path of a file inside this test's temporary directory.
    QString path(const char* name) const { return m_dir->filePath(QString::fromLatin1(name)); }
    // A file with values v(k) = 100*k + sensor at every record k of `days` days.
    void fill(TDataFile& f, int days);

    // Recreated by init for every test; destroying it removes the directory with every file the
    // test left there.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Each test starts with an empty directory and a clock fixed at 12/12/2026 12:00, so the "more
// than a day ahead" rule for writes has a known reference and every date used below lies before
// it.
void TestDataFile::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    setClock(std::make_shared<FixedClock>(QDateTime(QDate(2026, 12, 12), QTime(12, 0))));
}

// Undoes init in reverse order: the fixed clock is handed back before the directory and its files
// are removed.
void TestDataFile::cleanup() {
    setClock(nullptr);
    m_dir.reset();
}

// Records per day come from the header: 86400 / 900 = 96, so fill(f, 2) writes 192 records. The
// value 100 * k + i names both record and sensor, e.g. record 95, sensor 2 holds 9502. A failed
// QVERIFY here returns only from fill; the test is still marked failed.
void TestDataFile::fill(TDataFile& f, int days) {
    const int n = f.Header().SensorCount;
    const qint64 per = 86400 / f.Header().Interval;
    std::vector<float> v(static_cast<size_t>(n));
    for (qint64 k = 0; k < days * per; ++k) {
        for (int i = 0; i < n; ++i)
            v[size_t(i)] = float(100 * k + i);
        QVERIFY(f.WriteRecord(qint32(f.StartTime() + k * f.Header().Interval), v.data()));
    }
}

void TestDataFile::createWritesExactLayout() {
    TDataFile f(path("RIVER.DAT"));
    const Status s = f.CreateFile(kDef3);
    QVERIFY2(s, qPrintable(s.error()));
    // 180 fixed bytes plus 50 per sensor, 4 bytes per sensor in a record, and 12 * 96 bytes a day.
    QCOMPARE(f.Header().HeaderSize, 330);
    QCOMPARE(f.Header().RecordSize, quint16(12));
    QCOMPARE(f.Header().BytesPerDay, 1152);
    // The name is the file's base name, not the title "River" from the definition.
    QCOMPARE(f.Name(), QStringLiteral("RIVER"));
    QCOMPARE(f.RecordCount(), 0);
    // With no records the end time equals the start time, midnight of the start day.
    QCOMPARE(f.EndTime(), qint64(secs(2026, 12, 1)));
    QCOMPARE(readAll(f.Path()),
             expectedHeader("River", dayOf(2026, 12, 1), 0, 900, false,
                            {{"ST", "A", 2}, {"ST", "B", 1}, {"ST", "C", 3}}));
    // Reopened, the same layout comes back.
    QVERIFY(f.CloseFile());
    TDataFile g(path("RIVER.DAT"));
    QVERIFY(g.OpenFile());
    // A second object reading the file from disk must produce the same header as the one that
    // wrote it.
    QCOMPARE(g.Header(), f.Header());
    QCOMPARE(g.Sensors().Count(), 3);
    // The third field matches the sensor's 1-based position; the same holds for ST.B at position 2
    // in definitionTextRoundTrip.
    QCOMPARE(g.Sensors().at(2), (TSensorRec{QStringLiteral("ST.C"), 3, 3}));
    int digits = -1;
    // Find matches names without regard to case, returns the 1-based position and reports the
    // decimals through the pointer; an unknown name gives 0.
    QCOMPARE(g.Sensors().Find(QStringLiteral("st.b"), &digits), 2);
    QCOMPARE(digits, 1);
    QCOMPARE(g.Sensors().Find(QStringLiteral("ST.X")), 0);
}

void TestDataFile::titleAndNamesInLatin1() {
    // A 40-character title is cut to 31 characters; a sensor name may itself
    // hold a point (only the first one splits); Latin-1 characters take one
    // byte each.
    const QString title = QString(40, QLatin1Char('T'));
    // The definition is a quoted title, start date as month/day/year, time offset, interval,
    // end-of-interval flag, then name and decimals pairs. Here the offset is negative and the flag
    // is Yes, which is stored as 1.
    const QString def = QStringLiteral("\"") + title +
                        QStringLiteral("\",12/01/2026,-01:00:00,01:00:00,Yes,Zürich.Pegel.2,1,"
                                       "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234.abcdefghijklmno,4");
    TDataFile f(path("LAKE.DAT"));
    const Status s = f.CreateFile(def);
    QVERIFY2(s, qPrintable(s.error()));
    // 0xFC is the single Latin-1 byte for ü; the 31-character station and 15-character sensor fill
    // their 32- and 16-byte fields with exactly one zero left over.
    QCOMPARE(readAll(f.Path()),
             expectedHeader(QByteArray(31, 'T'), dayOf(2026, 12, 1), -3600, 3600, true,
                            {{"Z\xFCrich", "Pegel.2", 1},
                             {"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", "abcdefghijklmno", 4}}));
    f.CloseFile();
    TDataFile g(path("LAKE.DAT"));
    QVERIFY(g.OpenFile());
    QCOMPARE(g.Sensors().at(0).Name, QStringLiteral("Zürich.Pegel.2"));
    // The title comes back in its cut form, and the negative offset survives the unsigned 32-bit
    // field.
    QCOMPARE(g.Header().Title, QString(31, QLatin1Char('T')));
    QCOMPARE(g.Header().TimeOffset, -3600);
}

// Each row is a definition that CreateFile must refuse and a phrase its error message must
// contain.
void TestDataFile::definitionRefused_data() {
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QString>("reason");
    const QString head = QStringLiteral("\"T\",12/01/2026,00:00:00,00:15:00,No");
    QTest::newRow("no sensors") << head << QStringLiteral("at least one sensor");
    QTest::newRow("zero interval")
        << QStringLiteral("\"T\",12/01/2026,00:00:00,00:00:00,No,S.A,1")
        << QStringLiteral("divides a day");
    QTest::newRow("interval not dividing a day")
        << QStringLiteral("\"T\",12/01/2026,00:00:00,00:07:00,No,S.A,1")
        << QStringLiteral("divides a day");
    QTest::newRow("negative interval")
        << QStringLiteral("\"T\",12/01/2026,00:00:00,-00:15:00,No,S.A,1")
        << QStringLiteral("divides a day");
    QString many = head;
    // One sensor over the limit of 1024.
    for (int i = 0; i < 1025; ++i)
        many += QStringLiteral(",S.N%1,1").arg(i);
    QTest::newRow("1025 sensors") << many << QStringLiteral("at most 1024");
    QTest::newRow("no title quotes")
        << QStringLiteral("T,12/01/2026,00:00:00,00:15:00,No,S.A,1") << QStringLiteral("title");
    QTest::newRow("no start") << QStringLiteral("\"T\",,00:00:00,00:15:00,No,S.A,1")
                              << QStringLiteral("start date");
    QTest::newRow("impossible start")
        << QStringLiteral("\"T\",13/45/2026,00:00:00,00:15:00,No,S.A,1")
        << QStringLiteral("start date");
    QTest::newRow("bad flag") << QStringLiteral("\"T\",12/01/2026,00:00:00,00:15:00,Maybe,S.A,1")
                              << QStringLiteral("Yes or No");
    QTest::newRow("no point") << head + QStringLiteral(",SENSOR,1")
                              << QStringLiteral("STATION.SENSOR");
    QTest::newRow("no digits") << head + QStringLiteral(",S.A,x") << QStringLiteral("decimals");
    // The station part is 26 letters plus six digits, 32 characters, one more than the 31 a
    // station field can hold.
    QTest::newRow("station too long")
        << head + QStringLiteral(",ABCDEFGHIJKLMNOPQRSTUVWXYZ012345.A,1")
        << QStringLiteral("longer than 31");
    // Sixteen letters after the point, one more than the 15 a sensor field can hold.
    QTest::newRow("sensor too long") << head + QStringLiteral(",S.abcdefghijklmnop,1")
                                     << QStringLiteral("longer than 15");
    // U+0394 lies outside Latin-1, so it cannot be stored as one byte.
    QTest::newRow("not Latin-1") << head + QStringLiteral(",S.\u0394h,1")
                                 << QStringLiteral("Latin-1");
    // Names are compared without regard to case, so s.a repeats S.A.
    QTest::newRow("same name twice") << head + QStringLiteral(",S.A,1,s.a,2")
                                     << QStringLiteral("twice");
}

// A file already at the path must survive a refused definition byte for byte, and the object must
// stay closed.
void TestDataFile::definitionRefused() {
    QFETCH(QString, definition);
    QFETCH(QString, reason);
    // An existing file of the path stays as it was.
    const QString p = path("X.DAT");
    QVERIFY(writeAll(p, "keep me"));
    TDataFile f(p);
    const Status s = f.CreateFile(definition);
    QVERIFY(!s);
    // The error opens with the numbered line, the path and CRLF, and the reason follows on the
    // next line.
    QVERIFY2(s.error().startsWith(QStringLiteral("Error 102: Unable to create ") + p + QStringLiteral("\r\n")),
             qPrintable(s.error()));
    QVERIFY2(s.error().contains(reason), qPrintable(s.error()));
    QCOMPARE(readAll(p), QByteArray("keep me"));
    QVERIFY(!f.IsOpen());
}

void TestDataFile::definitionTextRoundTrip() {
    TDataFile f(path("R.DAT"));
    // The quotes let the title hold a comma; C.D.E is split only at its first point, into station
    // C and sensor D.E.
    QVERIFY(f.CreateFile(
        QStringLiteral("\"Flow, upper\",03/01/2005,-00:30:00,00:05:00,Yes,A.B,2,C.D.E,0")));
    // Writing the definition back as text from the header and sensor list reproduces the original
    // text exactly, and parsing that text gives the same header and sensors again.
    const QString text = DataFileDefinitionText(f.Header(), f.Sensors());
    QCOMPARE(text, QStringLiteral("\"Flow, upper\",03/01/2005,-00:30:00,00:05:00,Yes,A.B,2,C.D.E,0"));
    Result<DataFileDefinition> back = ParseDataFileDefinition(text);
    QVERIFY2(back, qPrintable(back.error()));
    QCOMPARE(HeaderOfDefinition(*back), f.Header());
    QCOMPARE(back->Sensors, f.Sensors());
    // Blanks around sensor names are dropped; a trailing comma or line end
    // adds no sensor.
    Result<DataFileDefinition> typed = ParseDataFileDefinition(
        QStringLiteral("\"T\",12/01/2026,00:00:00,00:15:00,No, ST.A ,2,ST.B,1,\r\n"));
    QVERIFY2(typed, qPrintable(typed.error()));
    QCOMPARE(typed->Sensors.Count(), 2);
    QCOMPARE(typed->Sensors.at(0).Name, QStringLiteral("ST.A"));
    QCOMPARE(typed->Sensors.at(1), (TSensorRec{QStringLiteral("ST.B"), 1, 2}));
    // A relative start resolves against the reference; only its day counts.
    Result<DataFileDefinition> rel = ParseDataFileDefinition(
        QStringLiteral("\"T\",TODAY-0/2/0,00:00:00,00:15:00,No,S.A,1"), secs(2026, 12, 12, 15, 30));
    QVERIFY(rel);
    QCOMPARE(rel->StartDay, dayOf(2026, 12, 10));
}

// With the flag No a tag names the start of its interval, so 10:07 falls in the record that begins
// at 10:00.
void TestDataFile::writeAtTenOhSeven() {
    TDataFile f(path("RIVER.DAT"));
    QVERIFY(f.CreateFile(kDef3));
    const qint32 r = f.StoreTime(secs(2026, 12, 1, 10, 7));
    QCOMPARE(r, secs(2026, 12, 1, 10, 0));
    auto v = row({1.5f, K(), K()});
    QVERIFY(f.WriteRecord(r, v.data()));
    // 10:00 is record 40 of the day, since 10 hours make 40 quarters, so the file grows to 41
    // records: 330 + 41 * 12 bytes, ending at 10:15.
    QCOMPARE(f.FileSize(), 330 + 41 * 12);
    QCOMPARE(f.EndTime(), qint64(secs(2026, 12, 1, 10, 15)));
    QByteArray expected = expectedHeader("River", dayOf(2026, 12, 1), 0, 900, false,
                                         {{"ST", "A", 2}, {"ST", "B", 1}, {"ST", "C", 3}});
    // Records 0 to 39 were never written and are padded with missing bytes; the two keep markers
    // in the new record are stored as missing.
    expected += QByteArray(40 * 12, char(0xFF));
    expected += floatBytes(1.5f) + kMissing4 + kMissing4;
    QCOMPARE(readAll(f.Path()), expected);
}

// A keep marker leaves the stored slot as it is, while any other value, missing included, replaces
// it; each step is checked against what a fresh reader sees.
void TestDataFile::keepMarkers() {
    TDataFile f(path("RIVER.DAT"));
    QVERIFY(f.CreateFile(kDef3));
    const qint32 t0 = secs(2026, 12, 1), t1 = t0 + 900;
    auto a = row({1.0f, K(), K()});
    QVERIFY(f.WriteRecord(t0, a.data()));
    auto b = row({K(), 2.0f, K()});
    QVERIFY(f.WriteRecord(t0, b.data()));
    // The second write keeps slots 0 and 2, so the 1.0 from the first write survives and slot 2
    // stays missing.
    QVERIFY(sameBits(readRec(f, t0), row({1.0f, 2.0f, M()})));
    // The same through a fresh object (nothing cached): the stored record is read.
    f.CloseFile();
    TDataFile g(path("RIVER.DAT"));
    QVERIFY(g.OpenFile());
    auto c = row({K(), K(), 3.0f});
    // A fresh object has nothing in memory, so the kept slots must come from the record on disk.
    QVERIFY(g.WriteRecord(t0, c.data()));
    QVERIFY(sameBits(readRec(g, t0), row({1.0f, 2.0f, 3.0f})));
    // A missing value overwrites; only the keep marker keeps.
    auto d = row({M(), K(), K()});
    QVERIFY(g.WriteRecord(t0, d.data()));
    QVERIFY(sameBits(readRec(g, t0), row({M(), 2.0f, 3.0f})));
    // Reading another record between the writes does not confuse the merge.
    auto e = row({7.0f, K(), K()});
    QVERIFY(g.WriteRecord(t1, e.data()));
    QVERIFY(sameBits(readRec(g, t0), row({M(), 2.0f, 3.0f})));
    auto h = row({K(), 8.0f, K()});
    QVERIFY(g.WriteRecord(t1, h.data()));
    QVERIFY(sameBits(readRec(g, t1), row({7.0f, 8.0f, M()})));
    // Values on both sides of a kept slot while another record is cached:
    // the kept slot comes from the file.
    auto m = row({5.0f, K(), 6.0f});
    QVERIFY(g.WriteRecord(t0, m.data()));
    QVERIFY(sameBits(readRec(g, t0), row({5.0f, 2.0f, 6.0f})));
    // Every slot kept: the record stays as it is.
    auto all = row({K(), K(), K()});
    QVERIFY(g.WriteRecord(t0, all.data()));
    auto one = row({K(), K(), 9.0f});
    QVERIFY(g.WriteRecord(t1, one.data()));
    // What the file holds, read by another object.
    TDataFile r(path("RIVER.DAT"));
    // A read-only object opened after the writes shows what actually reached the file.
    QVERIFY(r.OpenReadOnly());
    QVERIFY(sameBits(readRec(r, t0), row({5.0f, 2.0f, 6.0f})));
    QVERIFY(sameBits(readRec(r, t1), row({7.0f, 8.0f, 9.0f})));
    // The keep marker never reaches the file.
    const QByteArray bytes = readAll(g.Path());
    // The whole file is searched for this four-byte pattern.
    QVERIFY(!bytes.contains(QByteArray("\xF9\xFF\xFF\xFF", 4)));
}

// Each row is a record time, whether WriteRecord accepts it and a phrase a refusal must contain.
void TestDataFile::writeRefusals_data() {
    QTest::addColumn<qint32>("recordTime");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("reason");
    // The clock stands at 12/12/2026 12:00.
    QTest::newRow("before the start") << secs(2026, 11, 30, 23, 45) << false
                                      << QStringLiteral("before the start");
    QTest::newRow("first record") << secs(2026, 12, 1) << true << QString();
    // Exactly 24 hours after the clock's 12/12 12:00 is still accepted; 15 minutes later is
    // refused.
    QTest::newRow("exactly a day ahead") << secs(2026, 12, 13, 12) << true << QString();
    QTest::newRow("more than a day ahead")
        << secs(2026, 12, 13, 12, 15) << false << QStringLiteral("more than a day ahead");
    QTest::newRow("years ahead") << secs(2040, 1, 1) << false
                                 << QStringLiteral("more than a day ahead");
}

// A refused write must leave both the bytes on disk and the reported file size as they were.
void TestDataFile::writeRefusals() {
    QFETCH(qint32, recordTime);
    QFETCH(bool, accepted);
    QFETCH(QString, reason);
    TDataFile f(path("RIVER.DAT"));
    QVERIFY(f.CreateFile(kDef3));
    const QByteArray before = readAll(f.Path());
    auto v = row({1.0f, 2.0f, 3.0f});
    const Status s = f.WriteRecord(recordTime, v.data());
    QCOMPARE(bool(s), accepted);
    if (!accepted) {
        QVERIFY2(s.error().contains(reason), qPrintable(s.error()));
        QCOMPARE(readAll(f.Path()), before);
        QCOMPARE(f.FileSize(), before.size());
    } else {
        QVERIFY(sameBits(readRec(f, recordTime), v));
    }
}

// Reads before the start, in a padding record or at and after the end all succeed and give missing
// values rather than an error.
void TestDataFile::readOutsideIsMissing() {
    TDataFile f(path("RIVER.DAT"));
    QVERIFY(f.CreateFile(kDef3));
    auto v = row({1.0f, 2.0f, 3.0f});
    // Writing record 1 (00:15) first leaves record 0 as a padding record.
    QVERIFY(f.WriteRecord(secs(2026, 12, 1, 0, 15), v.data()));
    const auto missing = row({M(), M(), M()});
    QVERIFY(sameBits(readRec(f, secs(2026, 11, 30, 23, 45)), missing));
    QVERIFY(sameBits(readRec(f, secs(2026, 12, 1)), missing)); // padding record
    QVERIFY(sameBits(readRec(f, secs(2026, 12, 1, 0, 15)), v));
    QVERIFY(sameBits(readRec(f, secs(2026, 12, 1, 0, 30)), missing)); // after the end
    // Reading opens a closed file.
    f.CloseFile();
    QVERIFY(sameBits(readRec(f, secs(2026, 12, 1, 0, 15)), v));
    QVERIFY(f.IsOpen());
}

// WriteSlots runs a flat list of slot values across consecutive records, and ReadRaw returns raw
// record bytes.
void TestDataFile::rangeTransfers() {
    TDataFile f(path("RIVER.DAT"));
    QVERIFY(f.CreateFile(kDef3));
    const qint32 t0 = secs(2026, 12, 1);
    auto first = row({9, 9, 9});
    QVERIFY(f.WriteRecord(t0 + 900, first.data()));
    // Seven values from the first slot of record 1 on: records 1 and 2
    // whole, record 3 only its first slot.
    auto v = row({1, 2, K(), 4, 5, 6, 7});
    // Slot 2 of record 1 is a keep marker, so the 9 written before stays; record 3 gets only its
    // first slot and the rest of it is filled with missing.
    QVERIFY(f.WriteSlots(t0 + 900, v.data(), int(v.size())));
    QCOMPARE(f.RecordCount(), 4); // ends on a whole record
    QVERIFY(sameBits(readRec(f, t0 + 900), row({1, 2, 9})));
    QVERIFY(sameBits(readRec(f, t0 + 1800), row({4, 5, 6})));
    QVERIFY(sameBits(readRec(f, t0 + 2700), row({7, M(), M()})));
    // Raw reads: whole records only, never past the end.
    Result<QByteArray> raw = f.ReadRaw(t0 + 900, 4096);
    QVERIFY(raw);
    // Only records 1 to 3 lie after t0 + 900, so the 4096 allowed bytes shrink to 3 * 12.
    QCOMPARE(raw->size(), 3 * 12);
    QCOMPARE(raw->left(12), floatBytes(1) + floatBytes(2) + floatBytes(9));
    // 30 bytes hold two whole records of 12, so the last 6 bytes are not returned.
    raw = f.ReadRaw(t0, 30);
    QVERIFY(raw);
    QCOMPARE(*raw, kMissing4 + kMissing4 + kMissing4 + floatBytes(1) + floatBytes(2) + floatBytes(9));
    // At the end the read succeeds with no bytes; before the start it fails.
    raw = f.ReadRaw(t0 + 3600, 4096);
    QVERIFY(raw);
    QVERIFY(raw->isEmpty());
    QVERIFY(!f.ReadRaw(t0 - 900, 4096));
    // Slots before the start are refused and nothing is written.
    QVERIFY(!f.WriteSlots(t0 - 900, v.data(), int(v.size())));
    QCOMPARE(f.RecordCount(), 4);
    // So are slots that would run more than a day ahead of the clock
    // (12/12/2026 12:00): not even the first record is written.
    const QByteArray before = readAll(f.Path());
    // 98 records from the clock time of 12/12 12:00 reach record 97 at 24 h 15 min ahead, so the
    // whole call is refused even though its first records alone would be allowed.
    std::vector<float> many(3 * 98, 1.0f);
    QVERIFY(!f.WriteSlots(secs(2026, 12, 12, 12), many.data(), int(many.size())));
    QCOMPARE(readAll(f.Path()), before);
}

// Each row is offset, interval and flag, a tag time, the record time StoreTime must give for it,
// and the tag TagTime must give back for that record.
void TestDataFile::storeAndTagTime_data() {
    QTest::addColumn<QString>("timing"); // offset,interval,flag
    QTest::addColumn<qint32>("tag");
    QTest::addColumn<qint32>("record");
    QTest::addColumn<qint32>("tagBack");
    const qint32 day = secs(2026, 12, 1);
    // 36420 is 10:07 and falls in the record of 10:00; with the flag No the tag of a record is its
    // start.
    QTest::newRow("start: inside") << QStringLiteral("00:00:00,00:15:00,No") << day + 36420
                                   << day + 36000 << day + 36000;
    QTest::newRow("start: on the boundary")
        << QStringLiteral("00:00:00,00:15:00,No") << day + 36900 << day + 36900 << day + 36900;
    // With the flag Yes a tag of 10:15 closes the interval that began at 10:00, and that record's
    // tag is its end, record + 900.
    QTest::newRow("end: closes the interval")
        << QStringLiteral("00:00:00,00:15:00,Yes") << day + 36900 << day + 36000 << day + 36900;
    QTest::newRow("end: one second after")
        << QStringLiteral("00:00:00,00:15:00,Yes") << day + 36901 << day + 36900 << day + 37800;
    QTest::newRow("end: one second before")
        << QStringLiteral("00:00:00,00:15:00,Yes") << day + 36899 << day + 36000 << day + 36900;
    // A five-minute offset moves the tags: the 10:00 record carries the tag 10:05, and 10:04:59
    // already belongs to 09:45.
    QTest::newRow("offset +00:05:00")
        << QStringLiteral("00:05:00,00:15:00,No") << day + 36300 << day + 36000 << day + 36300;
    QTest::newRow("offset +00:05:00 before it")
        << QStringLiteral("00:05:00,00:15:00,No") << day + 36299 << day + 35100 << day + 35400;
    // Offset -1 hour and interval 1 hour with the flag Yes: the record at day is tagged day - 3600
    // + 3600, which is day again.
    QTest::newRow("offset -01:00:00 end")
        << QStringLiteral("-01:00:00,01:00:00,Yes") << day << day << day + 0;
    QTest::newRow("first record, end of interval")
        << QStringLiteral("00:00:00,01:00:00,Yes") << day + 3600 << day << day + 3600;
}

// The file is created only for its header; StoreTime and TagTime need no records.
void TestDataFile::storeAndTagTime() {
    QFETCH(QString, timing);
    QFETCH(qint32, tag);
    QFETCH(qint32, record);
    QFETCH(qint32, tagBack);
    TDataFile f(path("T.DAT"));
    QVERIFY(f.CreateFile(QStringLiteral("\"T\",12/01/2026,") + timing + QStringLiteral(",S.A,1")));
    QCOMPARE(f.StoreTime(tag), record);
    QCOMPARE(f.TagTime(record), tagBack);
}

// Each row is a patch applied to a valid one-record file, or a cut of its length, and the phrase
// the refusal must contain; the offsets follow the header layout built by expectedHeader.
void TestDataFile::openRefusesDamagedFile_data() {
    QTest::addColumn<int>("offset"); // byte to patch, -1: cut the file to `value` bytes
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<QString>("reason");
    QTest::newRow("second signature word") << 2 << le16(8192) << QStringLiteral("signature");
    QTest::newRow("no sensors") << 56 << le16(0) << QStringLiteral("no sensors");
    QTest::newRow("2000 sensors") << 56 << le16(2000) << QStringLiteral("at most 1024");
    // 331 and 13 disagree with the 3 sensors actually listed, which call for 330 and 12.
    QTest::newRow("header size") << 46 << le32(331) << QStringLiteral("header size");
    QTest::newRow("record size") << 50 << le16(13) << QStringLiteral("record size");
    QTest::newRow("zero interval") << 42 << le32(0) << QStringLiteral("does not divide a day");
    QTest::newRow("interval 7 minutes") << 42 << le32(420)
                                        << QStringLiteral("does not divide a day");
    QTest::newRow("negative interval") << 42 << le32(quint32(-900))
                                       << QStringLiteral("does not divide a day");
    QTest::newRow("bytes per day") << 52 << le32(1151) << QStringLiteral("bytes per day");
    // Offset 180 is the first station field; blanks there leave no valid name.
    QTest::newRow("station of blanks") << 180 << QByteArray("  ") << QStringLiteral("STATION.SENSOR");
    // Only 0 and 1 are accepted for the flag.
    QTest::newRow("end-of-interval flag 2") << 58 << QByteArray(1, '\2')
                                            << QStringLiteral("end-of-interval");
    // For cuts only the first two bytes of the patch give the new length: 100 is shorter than the
    // 180-byte fixed part, 300 ends inside the 330-byte sensor list.
    QTest::newRow("shorter than a header") << -1 << le32(100) << QStringLiteral("shorter");
    QTest::newRow("sensor list cut short") << -1 << le32(300) << QStringLiteral("sensor list");
    QTest::newRow("empty file") << -1 << le32(0) << QStringLiteral("shorter");
}

void TestDataFile::openRefusesDamagedFile() {
    QFETCH(int, offset);
    QFETCH(QByteArray, patch);
    QFETCH(QString, reason);
    const QString p = path("RIVER.DAT");
    {
        TDataFile f(p);
        QVERIFY(f.CreateFile(kDef3));
        auto v = row({1.0f, 2.0f, 3.0f});
        QVERIFY(f.WriteRecord(secs(2026, 12, 1), v.data()));
    }
    QByteArray bytes = readAll(p);
    // The new length is read from the low two bytes of the patch, little-endian.
    if (offset < 0)
        bytes.truncate(qsizetype(quint8(patch[0])) | qsizetype(quint8(patch[1])) << 8);
    else
        bytes.replace(offset, patch.size(), patch);
    QVERIFY(writeAll(p, bytes));
    TDataFile f(p);
    const Status s = f.OpenFile();
    QVERIFY(!s);
    // Open failures carry the numbered line, the path and CRLF before the reason.
    QVERIFY2(s.error().startsWith(QStringLiteral("Error 604: Unable to read header from file ") +
                                  p + QStringLiteral("\r\n")),
             qPrintable(s.error()));
    QVERIFY2(s.error().contains(reason), qPrintable(s.error()));
    QVERIFY(!f.IsOpen());
    // Refused, never repaired: reads and writes fail too and the bytes stay.
    std::vector<float> v(3, 5.0f);
    QVERIFY(!f.WriteRecord(secs(2026, 12, 1), v.data()));
    QVERIFY(!f.ReadRecord(secs(2026, 12, 1), v.data()));
    // Neither the refused open nor the refused read and write may have changed a byte.
    QCOMPARE(readAll(p), bytes);
    // The first signature word is not checked.
    if (offset == 2) {
        // Restoring the second word while setting the first to 1 must open, showing the first word
        // is ignored; the same object may open again after a failed open.
        bytes.replace(0, 4, le16(1) + le16(8193));
        QVERIFY(writeAll(p, bytes));
        QVERIFY(f.OpenFile());
    }
}

// A file ending in part of a record opens, counts only whole records, and has the partial bytes
// overwritten by the next record.
void TestDataFile::tornTailOpensAndIsOverwritten() {
    const QString p = path("RIVER.DAT");
    {
        TDataFile f(p);
        QVERIFY(f.CreateFile(kDef3));
        fill(f, 1);
    }
    // A crash in the middle of an append leaves 5 bytes of the next record.
    QByteArray bytes = readAll(p);
    const QByteArray whole = bytes;
    // Five stray bytes after the 96 records of the first day.
    bytes += QByteArray("\x01\x02\x03\x04\x05", 5);
    QVERIFY(writeAll(p, bytes));
    TDataFile f(p);
    QVERIFY(f.OpenFile());
    // The 5 bytes are reported but not counted, so the end stays at 12/2 00:00 and reading there
    // gives missing.
    QCOMPARE(f.TornTailBytes(), 5);
    QCOMPARE(f.RecordCount(), 96);
    QCOMPARE(f.EndTime(), qint64(secs(2026, 12, 2)));
    QVERIFY(sameBits(readRec(f, secs(2026, 12, 2)), row({M(), M(), M()})));
    QVERIFY(sameBits(readRec(f, secs(2026, 12, 1, 23, 45)), row({9500, 9501, 9502})));
    // The next record goes where it belongs and covers the partial one.
    auto v = row({1.0f, K(), 3.0f});
    // Record 96 goes at the end of the whole records, and its keep marker becomes missing rather
    // than taking a stray byte.
    QVERIFY(f.WriteRecord(secs(2026, 12, 2), v.data()));
    QCOMPARE(f.TornTailBytes(), 0);
    QCOMPARE(readAll(p), whole + floatBytes(1.0f) + kMissing4 + floatBytes(3.0f));
}

// While one object holds the file for writing, a second OpenFile and a CreateFile over it both
// fail with "in use"; a read-only open works but refuses writes.
void TestDataFile::secondWriterRefused() {
    const QString p = path("RIVER.DAT");
    TDataFile f(p);
    QVERIFY(f.CreateFile(kDef3));
    TDataFile g(p);
    const Status s = g.OpenFile();
    QVERIFY(!s);
    QVERIFY2(s.error().contains(QStringLiteral("in use")), qPrintable(s.error()));
    // Nor over a directory.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("SUB.DAT")));
    TDataFile d(path("SUB.DAT"));
    const Status onDir = d.CreateFile(kDef3);
    QVERIFY(!onDir);
    QVERIFY2(onDir.error().startsWith(QStringLiteral("Error 102: Unable to create ")),
             qPrintable(onDir.error()));
    QVERIFY(QFileInfo(path("SUB.DAT")).isDir());
    // Nor may a new file be created over it.
    TDataFile h(p);
    const Status c = h.CreateFile(kDef3);
    QVERIFY(!c);
    QVERIFY2(c.error().contains(QStringLiteral("in use")), qPrintable(c.error()));
    // A reader may look.
    TDataFile r(p);
    QVERIFY(r.OpenReadOnly());
    std::vector<float> v(3, 1.0f);
    QVERIFY(!r.WriteRecord(secs(2026, 12, 1), v.data()));
    // Once closed, another writer may open it.
    QVERIFY(f.CloseFile());
    QVERIFY(g.OpenFile());
}

// 1024 sensors make 4096-byte records; 86400 of them are 353,894,400 bytes a day.
void TestDataFile::largeOffsets() {
    // 1024 sensors at one second: 354 MB a day, so day 13 lies beyond 4 GB.
    // The file is made long by a sparse extension, not by writing.
    QString def = QStringLiteral("\"Big\",12/01/2026,00:00:00,00:00:01,No");
    for (int i = 0; i < 1024; ++i)
        def += QStringLiteral(",S.N%1,1").arg(i);
    const QString p = path("BIG.DAT");
    TDataFile f(p);
    QVERIFY(f.CreateFile(def));
    // 180 + 51200 = 51380 header bytes; ::truncate extends the file to 14 whole days without
    // writing data.
    const qint64 headerSize = 180 + 50 * 1024;
    const qint64 records = 14LL * 86400;
    QVERIFY(::truncate(QFile::encodeName(p).constData(), headerSize + records * 4096) == 0);
    // The file is reopened so the object sees the length set outside it: 14 * 86400 records,
    // ending on 12/15.
    f.CloseFile();
    QVERIFY(f.OpenFile());
    QCOMPARE(f.RecordCount(), records);
    QCOMPARE(f.EndTime(), qint64(secs(2026, 12, 15)));
    const qint32 t = secs(2026, 12, 13, 6);
    // Only the last slot is written; the other 1023 are keep markers, so they keep what the sparse
    // region holds.
    std::vector<float> v(1024, K());
    v[1023] = 42.0f;
    QVERIFY(f.WriteRecord(t, v.data()));
    f.CloseFile();
    QVERIFY(f.OpenFile());
    std::vector<float> back(1024);
    QVERIFY(f.ReadRecord(t, back.data()));
    QCOMPARE(back[1023], 42.0f);
    // Bytes never written in a sparse extension read as zero, which is the float 0.0, not the
    // missing value.
    QCOMPARE(back[0], 0.0f); // the sparse zeros
    QFile raw(p);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // 12/13 06:00 is record 12 * 86400 + 21600 = 1,058,400; times 4096 this is about 4.34e9, past
    // 2^32, so a 32-bit file offset would land elsewhere.
    const qint64 pos = headerSize + qint64(t - secs(2026, 12, 1)) * 4096 + 1023 * 4;
    QVERIFY(pos > (qint64(1) << 32));
    QVERIFY(raw.seek(pos));
    QCOMPARE(raw.read(4), floatBytes(42.0f));
}

// Each row is the new start time, the days filled before the move, the expected start day and the
// expected record count.
void TestDataFile::moveStart_data() {
    QTest::addColumn<qint32>("to");
    QTest::addColumn<int>("filledDays"); // records written before the move
    QTest::addColumn<quint16>("startDay");
    QTest::addColumn<qint64>("records");
    const qint32 start = secs(2026, 12, 1);
    // Only the date of the new start counts: 17:00 on 11/30 makes 11/30 the start, so a day of
    // missing records comes before the two filled days.
    QTest::newRow("one day earlier") << secs(2026, 11, 30, 17) << 2 << dayOf(2026, 11, 30)
                                     << qint64(3 * 96);
    // Moving to 12/3 drops the first two of three filled days, leaving 96 records.
    QTest::newRow("two days later") << secs(2026, 12, 3, 8) << 3 << dayOf(2026, 12, 3)
                                    << qint64(96);
    QTest::newRow("same day") << start + 3600 << 1 << dayOf(2026, 12, 1) << qint64(96);
    // A start after the end leaves no records; on an empty file an earlier start adds no padding
    // either.
    QTest::newRow("after the end") << secs(2026, 12, 9) << 2 << dayOf(2026, 12, 9) << qint64(0);
    QTest::newRow("empty file earlier: no padding")
        << secs(2026, 11, 20) << 0 << dayOf(2026, 11, 20) << qint64(0);
}

void TestDataFile::moveStart() {
    QFETCH(qint32, to);
    QFETCH(int, filledDays);
    QFETCH(quint16, startDay);
    QFETCH(qint64, records);
    const QString p = path("RIVER.DAT");
    TDataFile f(p);
    QVERIFY(f.CreateFile(kDef3));
    fill(f, filledDays);
    const qint64 oldStart = f.StartTime();
    const qint64 oldEnd = f.EndTime();
    const Status s = f.MoveStart(to);
    QVERIFY2(s, qPrintable(s.error()));
    QCOMPARE(f.Header().StartDay, startDay);
    QCOMPARE(f.RecordCount(), records);
    // File size must follow the new record count both in the object and on disk.
    QCOMPARE(f.FileSize(), 330 + records * 12);
    QCOMPARE(QFileInfo(p).size(), f.FileSize());
    // Every value kept stands at its old time; times before it are missing.
    for (qint64 t = f.StartTime(); t < f.EndTime(); t += 900) {
        const qint64 k = (t - oldStart) / 900;
        const auto expected = t < oldStart || t >= oldEnd
                                  ? row({M(), M(), M()})
                                  : row({float(100 * k), float(100 * k + 1), float(100 * k + 2)});
        const auto got = readRec(f, qint32(t));
        QVERIFY2(sameBits(got, expected), show(got).constData());
    }
    // The file on disk says the same after reopening.
    f.CloseFile();
    TDataFile g(p);
    QVERIFY(g.OpenFile());
    QCOMPARE(g.Header().StartDay, startDay);
    QCOMPARE(g.RecordCount(), records);
    // No temporary file is left behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("RIVER.DAT")});
}

void TestDataFile::archiveBeforeTwoDays() {
    const QString p = path("RIVER.DAT");
    TDataFile f(p);
    QVERIFY(f.CreateFile(kDef3));
    fill(f, 3);
    const QByteArray before = readAll(p);
    const Status s = f.ArchiveBefore(secs(2026, 12, 3, 14, 30));
    QVERIFY2(s, qPrintable(s.error()));
    // The archive is the old header and the first two days.
    QCOMPARE(readAll(path("RIVER.OLD")), before.left(330 + 2 * 1152));
    // The data file starts on 12/03 with the third day.
    QCOMPARE(f.Header().StartDay, dayOf(2026, 12, 3));
    QByteArray expected = expectedHeader("River", dayOf(2026, 12, 3), 0, 900, false,
                                         {{"ST", "A", 2}, {"ST", "B", 1}, {"ST", "C", 3}});
    // The records kept are the old bytes after the first two days, with nothing rewritten.
    expected += before.mid(330 + 2 * 1152);
    QCOMPARE(readAll(p), expected);
    TDataFile arc(path("RIVER.OLD"));
    QVERIFY(arc.OpenFile());
    QCOMPARE(arc.EndTime(), qint64(secs(2026, 12, 3)));
}

// A later archive run of the same layout appends to RIVER.OLD instead of starting a new one or
// renaming it.
void TestDataFile::archiveAppendsToEarlierArchive() {
    const QString p = path("RIVER.DAT");
    TDataFile f(p);
    QVERIFY(f.CreateFile(kDef3));
    fill(f, 4);
    const QByteArray before = readAll(p);
    QVERIFY(f.ArchiveBefore(secs(2026, 12, 2)));
    QVERIFY(f.ArchiveBefore(secs(2026, 12, 4)));
    // One archive holding the first three days, byte for byte.
    QCOMPARE(readAll(path("RIVER.OLD")), before.left(330 + 3 * 1152));
    QVERIFY(!QFile::exists(path("RIVER.OLD.1")));
    QCOMPARE(f.Header().StartDay, dayOf(2026, 12, 4));
    // A gap between the archive's end and the file's start (the start was
    // moved on without archiving) is filled with missing records.
    QVERIFY(f.MoveStart(secs(2026, 12, 4, 12))); // same day: nothing moves
    auto v = row({1.0f, 2.0f, 3.0f});
    QVERIFY(f.WriteRecord(secs(2026, 12, 6), v.data()));
    // Moving the start to 12/5 drops 12/4, the fourth filled day, without archiving it; the
    // archive still ends at 12/4.
    QVERIFY(f.MoveStart(secs(2026, 12, 5)));
    QVERIFY(f.ArchiveBefore(secs(2026, 12, 6)));
    TDataFile arc(path("RIVER.OLD"));
    QVERIFY(arc.OpenFile());
    QCOMPARE(arc.Header().StartDay, dayOf(2026, 12, 1));
    QCOMPARE(arc.EndTime(), qint64(secs(2026, 12, 6)));
    // The skipped day 12/4 appears in the archive as missing records, and the values archived
    // earlier stay where they were: 12/3 23:45 is record 287.
    QVERIFY(sameBits(readRec(arc, secs(2026, 12, 4, 0, 15)), row({M(), M(), M()})));
    QVERIFY(sameBits(readRec(arc, secs(2026, 12, 3, 23, 45)), row({28700, 28701, 28702})));
}

// RIVER.OLD of another layout is moved aside to the first free number, here .2 because .1 exists,
// and a new archive is started.
void TestDataFile::archiveKeepsEarlierArchiveOfOtherLayout() {
    const QString p = path("RIVER.DAT");
    // An earlier archive of another layout (two sensors).
    {
        TDataFile old(path("RIVER.OLD"));
        QVERIFY(old.CreateFile(
            QStringLiteral("\"Old\",01/01/2020,00:00:00,00:15:00,No,ST.A,2,ST.B,1")));
        fill(old, 1);
    }
    const QByteArray earlier = readAll(path("RIVER.OLD"));
    QVERIFY(writeAll(path("RIVER.OLD.1"), "taken")); // the first number is taken
    TDataFile f(p);
    QVERIFY(f.CreateFile(kDef3));
    fill(f, 2);
    const QByteArray before = readAll(p);
    QVERIFY(f.ArchiveBefore(secs(2026, 12, 2)));
    QCOMPARE(readAll(path("RIVER.OLD.2")), earlier);
    QCOMPARE(readAll(path("RIVER.OLD.1")), QByteArray("taken"));
    QCOMPARE(readAll(path("RIVER.OLD")), before.left(330 + 1152));
}

// RIVER.OLD is written by hand exactly as a finished run would have left it, while the data file
// still holds all three days.
void TestDataFile::archiveMergesInterruptedArchive() {
    // An archive run that stopped after the archive was written and before
    // the cut: running it again neither duplicates nor loses a record.
    const QString p = path("RIVER.DAT");
    TDataFile f(p);
    QVERIFY(f.CreateFile(kDef3));
    fill(f, 3);
    const QByteArray before = readAll(p);
    QVERIFY(writeAll(path("RIVER.OLD"), before.left(330 + 2 * 1152)));
    QVERIFY(f.ArchiveBefore(secs(2026, 12, 3)));
    // The repeated run recognizes the archived records and adds none of them a second time.
    QCOMPARE(readAll(path("RIVER.OLD")), before.left(330 + 2 * 1152));
    QCOMPARE(f.Header().StartDay, dayOf(2026, 12, 3));
    // The start moved back after an archive: the archive's values stay where
    // the data file has none, and the data file's own values win.
    QVERIFY(f.MoveStart(secs(2026, 12, 2)));
    auto v = row({-1.0f, K(), K()});
    QVERIFY(f.WriteRecord(secs(2026, 12, 2, 1), v.data()));
    QVERIFY(f.ArchiveBefore(secs(2026, 12, 3)));
    TDataFile arc(path("RIVER.OLD"));
    QVERIFY(arc.OpenFile());
    QCOMPARE(arc.EndTime(), qint64(secs(2026, 12, 3)));
    // 12/2 01:00 is record 100: the data file's -1.0 wins slot 0, while the archive's 10001 and
    // 10002 stay because the data file holds only missing there.
    QVERIFY(sameBits(readRec(arc, secs(2026, 12, 2, 1)), row({-1.0f, 10001, 10002})));
    QVERIFY(sameBits(readRec(arc, secs(2026, 12, 2, 2)), row({10400, 10401, 10402})));
}

// Archiving at or after the end fails and creates nothing; archiving before the start succeeds
// without cutting anything.
void TestDataFile::archiveRefusals() {
    const QString p = path("RIVER.DAT");
    TDataFile f(p);
    QVERIFY(f.CreateFile(kDef3));
    fill(f, 2);
    const QByteArray before = readAll(p);
    // At or after the end: nothing happens.
    QVERIFY(!f.ArchiveBefore(secs(2026, 12, 3)));
    QVERIFY(!f.ArchiveBefore(secs(2026, 12, 9)));
    QCOMPARE(readAll(p), before);
    QVERIFY(!QFile::exists(path("RIVER.OLD")));
    // Before the start: an empty archive, the data file unchanged.
    QVERIFY(f.ArchiveBefore(secs(2026, 11, 1)));
    QCOMPARE(readAll(p), before);
    // With nothing to archive, the new archive is only the header.
    QCOMPARE(readAll(path("RIVER.OLD")), before.left(330));
    // And an earlier archive is not replaced by an empty one.
    QVERIFY(writeAll(path("RIVER.OLD"), "earlier"));
    // Time 0 is before the start as well; here the existing archive keeps its contents and the
    // call still succeeds.
    QVERIFY(f.ArchiveBefore(0));
    QCOMPARE(readAll(path("RIVER.OLD")), QByteArray("earlier"));
    // No date for a move.
    QVERIFY(!f.MoveStart(0));
    QCOMPARE(readAll(p), before);
    f.CloseFile();
    // A data file that carries the archive's own name is not archived into itself.
    QVERIFY(QFile::remove(p));
    QVERIFY(QFile::remove(path("RIVER.OLD")));
    // A valid data file under the name LAKE.OLD would have the archive name of its own path.
    QVERIFY(writeAll(path("LAKE.OLD"), before));
    TDataFile lake(path("LAKE.OLD"));
    const Status s = lake.ArchiveBefore(secs(2026, 12, 2));
    QVERIFY(!s);
    QVERIFY2(s.error().contains(QStringLiteral("its own archive")), qPrintable(s.error()));
    QCOMPARE(readAll(path("LAKE.OLD")), before);
    // The refusal leaves the file unchanged and creates no other file.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("LAKE.OLD")});
}

// Each row is the interval before and after a relayout, in seconds.
void TestDataFile::relayoutInterval_data() {
    QTest::addColumn<int>("oldInterval");
    QTest::addColumn<int>("newInterval");
    QTest::newRow("15 to 5 minutes") << 900 << 300;
    QTest::newRow("5 to 15 minutes") << 300 << 900;
    QTest::newRow("15 to 10 minutes") << 900 << 600;
    QTest::newRow("10 to 15 minutes") << 600 << 900;
    QTest::newRow("same interval") << 900 << 900;
    QTest::newRow("1 hour to 1 day") << 3600 << 86400;
}

void TestDataFile::relayoutInterval() {
    QFETCH(int, oldInterval);
    QFETCH(int, newInterval);
    // Formats whole minutes as HH:MM:00; 86400 gives 24:00:00.
    auto hms = [](int s) {
        return QStringLiteral("%1:%2:00")
            .arg(s / 3600, 2, 10, QLatin1Char('0'))
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
    };
    const QString p = path("RIVER.DAT");
    TDataFile f(p);
    QVERIFY(f.CreateFile(QStringLiteral("\"R\",12/01/2026,00:00:00,") + hms(oldInterval) +
                         QStringLiteral(",No,ST.A,2,ST.B,1")));
    fill(f, 2);
    // Half a day more, so that the file does not end on a day boundary.
    for (qint64 k = 2 * 86400 / oldInterval; k < 5 * 86400 / oldInterval / 2; ++k) {
        auto v = row({float(100 * k), float(100 * k + 1)});
        QVERIFY(f.WriteRecord(qint32(f.StartTime() + k * oldInterval), v.data()));
    }
    const qint64 oldEnd = f.EndTime();
    Result<DataFileDefinition> def = ParseDataFileDefinition(
        QStringLiteral("\"R\",12/01/2026,00:00:00,") + hms(newInterval) +
        QStringLiteral(",No,ST.A,2,ST.B,1"));
    QVERIFY(def);
    const Status s = f.Relayout(*def);
    QVERIFY2(s, qPrintable(s.error()));
    QCOMPARE(f.Header().Interval, newInterval);
    // Every new record holds the old record in force at its start.
    const qint64 start = f.StartTime();
    // The new end is the old end rounded up to a whole new interval counted from the start; for
    // 3600 to 86400 the end at 2.5 days becomes 3 days.
    QCOMPARE(f.EndTime(), start + (oldEnd - start + newInterval - 1) / newInterval * newInterval);
    for (qint64 t = start; t < f.EndTime(); t += newInterval) {
        // The old record in force is the one whose interval contains t: from 5 to 15 minutes every
        // third old record is taken, and from 15 to 10 minutes the record at 00:20 takes old
        // record 1.
        const qint64 k = (t - start) / oldInterval;
        const auto got = readRec(f, qint32(t));
        QVERIFY2(sameBits(got, row({float(100 * k), float(100 * k + 1)})),
                 (QByteArray::number(t - start) + ": " + show(got)).constData());
    }
    QCOMPARE(QFileInfo(p).size(), f.FileSize());
}

// Sensors are matched by name without regard to case: new slot 0 takes old ST.C, ST.D has no
// source and stays missing, st.a takes old ST.A.
void TestDataFile::relayoutSensorsAndStart() {
    const QString p = path("RIVER.DAT");
    TDataFile f(p);
    QVERIFY(f.CreateFile(kDef3));
    fill(f, 3);
    // ST.B dropped, ST.C moved first, ST.D added, st.a in another case; the
    // start one day earlier.
    Result<DataFileDefinition> def = ParseDataFileDefinition(QStringLiteral(
        "\"New\",11/30/2026,00:00:00,00:15:00,Yes,ST.C,1,ST.D,2,st.a,4"));
    QVERIFY(def);
    QVERIFY(f.Relayout(*def));
    QCOMPARE(f.Header().StartDay, dayOf(2026, 11, 30));
    QCOMPARE(f.Header().EndOfInterval, quint8(1));
    QCOMPARE(f.Sensors().at(2).Name, QStringLiteral("st.a"));
    QCOMPARE(f.RecordCount(), 4 * 96);
    QVERIFY(sameBits(readRec(f, secs(2026, 11, 30, 23, 45)), row({M(), M(), M()})));
    // 12/1 00:00 is old record 0, so ST.C gives 2 and st.a gives 0; the earlier start adds a day
    // of missing records before it.
    QVERIFY(sameBits(readRec(f, secs(2026, 12, 1)), row({2, M(), 0})));
    QVERIFY(sameBits(readRec(f, secs(2026, 12, 3, 23, 45)), row({28702, M(), 28700})));
    // And the start two days later: the first days are dropped.
    Result<DataFileDefinition> later = ParseDataFileDefinition(
        QStringLiteral("\"New\",12/02/2026,00:00:00,00:15:00,No,st.a,4"));
    QVERIFY(later);
    // With the start on 12/2 the first of the three filled days is dropped, and 12/2 00:00 is old
    // record 96.
    QVERIFY(f.Relayout(*later));
    QCOMPARE(f.RecordCount(), 2 * 96);
    QVERIFY(sameBits(readRec(f, secs(2026, 12, 2)), row({9600})));
    // The header on disk keeps the new title, the flag No and the name in the case it was given.
    QCOMPARE(readAll(p).left(180 + 50),
             expectedHeader("New", dayOf(2026, 12, 2), 0, 900, false, {{"st", "a", 4}}));
}

// The same sensors at the same interval: the records are copied as they
// stand, behind missing records when the start moves earlier, from the new
// start when it moves later.
void TestDataFile::relayoutSameRecords_data() {
    QTest::addColumn<QString>("start");
    // A positive shift puts the old first record that many records later; a negative one drops
    // that many records from the front.
    QTest::addColumn<int>("shift"); // records the old first record moves by
    QTest::newRow("new title only") << QStringLiteral("12/01/2026") << 0;
    QTest::newRow("start a day earlier") << QStringLiteral("11/30/2026") << 96;
    QTest::newRow("start a day later") << QStringLiteral("12/02/2026") << -96;
    QTest::newRow("start after the last record") << QStringLiteral("12/05/2026") << -4 * 96;
}

void TestDataFile::relayoutSameRecords() {
    QFETCH(QString, start);
    QFETCH(int, shift);
    const QString p = path("RIVER.DAT");
    TDataFile f(p);
    QVERIFY(f.CreateFile(kDef3));
    fill(f, 3);
    const qint64 oldRecords = f.RecordCount();
    Result<DataFileDefinition> def = ParseDataFileDefinition(
        QStringLiteral("\"Renamed\",") + start +
        QStringLiteral(",00:00:00,00:15:00,No,st.a,2,ST.B,1,ST.C,3"));
    QVERIFY(def);
    const Status s = f.Relayout(*def);
    QVERIFY2(s, qPrintable(s.error()));
    QCOMPARE(f.Header().Title, QStringLiteral("Renamed"));
    // A shift past the last record leaves no records rather than a negative count: 288 - 384 gives
    // 0.
    QCOMPARE(f.RecordCount(), std::max<qint64>(0, oldRecords + shift));
    QCOMPARE(QFileInfo(p).size(), f.FileSize());
    for (qint64 j = 0; j < f.RecordCount(); ++j) {
        // Negative k falls in the missing records placed before the old first record.
        const qint64 k = j - shift; // the old record
        const auto got = readRec(f, qint32(f.StartTime() + j * 900));
        const auto want = k < 0 ? row({M(), M(), M()})
                                : row({float(100 * k), float(100 * k + 1), float(100 * k + 2)});
        QVERIFY2(sameBits(got, want), (QByteArray::number(j) + ": " + show(got)).constData());
    }
}

// CopyLayout fills an empty file from another one, matching sensors by name and records by time.
void TestDataFile::copyLayoutIntoNewFile() {
    TDataFile old(path("RIVER.DAT"));
    QVERIFY(old.CreateFile(kDef3));
    fill(old, 1);
    TDataFile neu(path("RIVER.NEW"));
    QVERIFY(neu.CreateFile(
        QStringLiteral("\"River\",12/01/2026,00:00:00,00:05:00,No,ST.B,1,ST.X,2")));
    const Status s = neu.CopyLayout(old);
    QVERIFY2(s, qPrintable(s.error()));
    // One day at 5 minutes is 288 records.
    QCOMPARE(neu.RecordCount(), 288);
    // 00:10 still lies in the old 00:00 record, where ST.B holds 1; 00:15 is old record 1, holding
    // 101. ST.X exists only in the new file and stays missing.
    QVERIFY(sameBits(readRec(neu, secs(2026, 12, 1, 0, 10)), row({1, M()})));
    QVERIFY(sameBits(readRec(neu, secs(2026, 12, 1, 0, 15)), row({101, M()})));
    // Only into a file without records.
    QVERIFY(!neu.CopyLayout(old));
    QCOMPARE(neu.RecordCount(), 288);
}

// Every call that rebuilds the file must fail without touching the old file, its header in memory
// or the directory.
void TestDataFile::relayoutFailureLeavesOldFile() {
    const QString p = path("RIVER.DAT");
    TDataFile f(p);
    QVERIFY(f.CreateFile(kDef3));
    fill(f, 2);
    const QByteArray before = readAll(p);
    DataFileDefinition bad;
    bad.StartDay = dayOf(2026, 12, 1);
    bad.Interval = 900;
    // A definition with no sensors is refused before any file is written.
    QVERIFY(!f.Relayout(bad)); // no sensors
    // The disk "fills up" at 1000 bytes: every new file fails part-way.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
    rlimit small = old;
    // 1000 bytes is less than the 2634 bytes of the existing file, so any replacement file fails
    // part-way.
    small.rlim_cur = 1000;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    Result<DataFileDefinition> def = ParseDataFileDefinition(
        QStringLiteral("\"R\",12/01/2026,00:00:00,00:05:00,No,ST.A,2,ST.B,2"));
    QVERIFY(def);
    const Status relayout = f.Relayout(*def);
    const Status move = f.MoveStart(secs(2026, 11, 1));
    const Status archive = f.ArchiveBefore(secs(2026, 12, 2));
    ::setrlimit(RLIMIT_FSIZE, &old);
    QVERIFY(!relayout);
    QVERIFY(!move);
    QVERIFY(!archive);
    QVERIFY2(archive.error().contains(QStringLiteral("cannot write")), qPrintable(archive.error()));
    QCOMPARE(readAll(p), before);
    QCOMPARE(f.Header().StartDay, dayOf(2026, 12, 1));
    // The header in memory and the values on disk are those of before the failed calls; 12/1 00:15
    // is record 1.
    QVERIFY(sameBits(readRec(f, secs(2026, 12, 1, 0, 15)), row({100, 101, 102})));
    // Nothing half-written is left beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("RIVER.DAT")});
    // And the file still takes writes.
    auto v = row({1, 2, 3});
    // Record 192 at 12/3 is appended to the old file once the limit is restored.
    QVERIFY(f.WriteRecord(secs(2026, 12, 3), v.data()));
}

// Creates a QCoreApplication and runs every test slot; the moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TestDataFile)
#include "tst_datafile.moc"
