// Runs the built qvtool binary: "qvtool datafile ...".

#include "storage/DataFile.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

// Seconds from day 0, 12/31/1984, to the given local day and time; for example secs(2020, 3, 2, 0,
// 20) is the day count up to 03/02/2020 times 86400, plus 1200.
qint32 secs(int y, int mo, int d, int h = 0, int mi = 0) {
    return qint32(QDate(1984, 12, 31).daysTo(QDate(y, mo, d)) * 86400 + h * 3600 + mi * 60);
}

// exitCode keeps -1 when the process did not finish within run()'s time limit, so such a run fails
// any check for 0, 1 or 2.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Two sensors: ST.A with 2 decimals and ST.B with 0, at 15 minutes with end-of-interval tags. The
// header is 180 + 50 * 2 = 280 bytes, and each record holds 2 four-byte values, so 8 bytes.
const QString kDef =
    QStringLiteral("\"River\",03/01/2020,00:00:00,00:15:00,Yes,ST.A,2,ST.B,0");

} // namespace

class TestQvtoolDataFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void createAndInfo();
    void readPrintsRecords();
    void validate();
    void moveArchiveRelayout();
    void refusals_data();
    void refusals();
    void headerRulesAreShared_data();
    void headerRulesAreShared();
    void titleWithQuoteIsRefused();

private:
    Run run(const QStringList& args);
    // Joins a bare file name to the current test's temporary directory, so that the test and
    // qvtool, which runs with that directory as its working directory, name the same file.
    QString path(const char* name) const { return m_dir->filePath(QString::fromLatin1(name)); }
    // A file of 2 days with ST.A = k / 4 and ST.B missing in every third record.
    void makeFile(const QString& p);

    QString m_binary;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestQvtoolDataFile::initTestCase() {
    m_binary = qEnvironmentVariable("QV_BINARY_DIR") + QStringLiteral("/cli/qvtool");
    QVERIFY2(QFile::exists(m_binary), qPrintable(m_binary));
}

// QTest calls init before each test function and each data row, so every case starts in a new,
// empty directory. Replacing the unique_ptr deletes the previous one.
void TestQvtoolDataFile::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

Run TestQvtoolDataFile::run(const QStringList& args) {
    QProcess p;
    // Relative names such as R.DAT resolve inside the temporary directory, which is why qvtool's
    // messages show bare names.
    p.setWorkingDirectory(m_dir->path());
    p.start(m_binary, QStringList{QStringLiteral("datafile")} + args);
    Run r;
    // If the process fails to start or hangs, this is false and the Run keeps its defaults.
    if (!p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// 192 records are 2 days of 96 quarter hours, so the file ends at 03/03/2020 00:00:00. ST.B is
// missing for k = 0, 3, 6 and so on.
void TestQvtoolDataFile::makeFile(const QString& p) {
    TDataFile f(p);
    QVERIFY(f.CreateFile(kDef));
    for (int k = 0; k < 192; ++k) {
        std::vector<float> v{float(k) / 4, k % 3 == 0 ? MissingValue() : float(k)};
        QVERIFY(f.WriteRecord(qint32(f.StartTime() + k * 900), v.data()));
    }
}

void TestQvtoolDataFile::createAndInfo() {
    // A file with no records is only its 280-byte header.
    Run r = run({QStringLiteral("create"), QStringLiteral("R.DAT"), kDef});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("created R.DAT: 2 sensors, 280 bytes\n"));
    QCOMPARE(readAll(path("R.DAT")).size(), 280);
    makeFile(path("R.DAT"));
    r = run({QStringLiteral("info"), QStringLiteral("R.DAT")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("title: River\n"
                                   "start day: 03/01/2020\n"
                                   "interval: 00:15:00\n"
                                   "offset: 00:00:00\n"
                                   "end of interval: Yes\n"
                                   "end time: 03/03/2020 00:00:00\n"
                                   "records: 192\n"
                                   "sensors: 2\n"
                                   "sensor 1: ST.A 2\n"
                                   "sensor 2: ST.B 0\n"
                                   "definition: ") +
                 kDef + u'\n');
    // An existing file is replaced only on request.
    const QByteArray before = readAll(path("R.DAT"));
    // Without --force the existing file must stay byte for byte as it was, and the error must
    // point to the flag.
    r = run({QStringLiteral("create"), QStringLiteral("R.DAT"), kDef});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("--force")), qPrintable(r.err));
    QCOMPARE(readAll(path("R.DAT")), before);
    r = run({QStringLiteral("create"), QStringLiteral("R.DAT"), kDef, QStringLiteral("--force")});
    QCOMPARE(r.exitCode, 0);
    // The forced create replaces the filled file with an empty one, so the 192 records are gone.
    QCOMPARE(readAll(path("R.DAT")).size(), 280);
}

void TestQvtoolDataFile::readPrintsRecords() {
    makeFile(path("R.DAT"));
    // End of interval: the tag 00:15 is the record of 00:00.
    Run r = run({QStringLiteral("read"), QStringLiteral("R.DAT"),
                 QStringLiteral("03/01/2020 00:15:00"), QStringLiteral("03/01/2020 01:00:00")});
    // Rows are tag, ST.A with 2 decimals, ST.B with 0. k = 0 and k = 3 have ST.B missing, printed
    // as nothing after the comma.
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("03/01/2020 00:15:00,0.00,\n"
                                   "03/01/2020 00:30:00,0.25,1\n"
                                   "03/01/2020 00:45:00,0.50,2\n"
                                   "03/01/2020 01:00:00,0.75,\n"));
    // A step of an hour; the range is cut to the file.
    r = run({QStringLiteral("read"), QStringLiteral("R.DAT"), QStringLiteral("01/01/2020"),
             QStringLiteral("12/31/2020"), QStringLiteral("12:00:00")});
    // With a 12-hour step the rows are k = 0, 48, 96, 144, so ST.A is k / 4 = 0, 12, 24, 36. Every
    // one of these k is a multiple of 3, so ST.B is empty. The yearly range is clamped to the
    // file's first and last tags.
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("03/01/2020 00:15:00,0.00,\n"
                                   "03/01/2020 12:15:00,12.00,\n"
                                   "03/02/2020 00:15:00,24.00,\n"
                                   "03/02/2020 12:15:00,36.00,\n"));
    r = run({QStringLiteral("dump"), QStringLiteral("R.DAT"), QStringLiteral("03/01/2020 00:15:00"),
             QStringLiteral("03/01/2020 00:30:00")});
    // dump prints the raw 32-bit pattern of each value: 0.0 is 00000000, 0.25 is 3E800000 and 1.0
    // is 3F800000. The missing ST.B of k = 0 shows as FFFFFFFF.
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("0 03/01/2020 00:15:00 00000000 FFFFFFFF\n"
                                   "1 03/01/2020 00:30:00 3E800000 3F800000\n"));
}

void TestQvtoolDataFile::validate() {
    makeFile(path("R.DAT"));
    Run r = run({QStringLiteral("validate"), QStringLiteral("R.DAT")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("ok: R.DAT, 2 sensors, 192 records from 03/01/2020 to "
                                   "03/03/2020 00:00:00\n"));
    // Part of a record at the end: a warning, still readable.
    QByteArray bytes = readAll(path("R.DAT"));
    {
        QFile f(path("R.DAT"));
        QVERIFY(f.open(QIODevice::Append));
        // Three stray bytes are less than the 8-byte record, so they form part of a record.
        f.write("\x01\x02\x03", 3);
    }
    r = run({QStringLiteral("validate"), QStringLiteral("R.DAT")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith(QStringLiteral("warning: the file ends in 3 bytes")), qPrintable(r.out));
    // A foreign file: refused with the reason.
    bytes[2] = 0;
    {
        QFile f(path("R.DAT"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    r = run({QStringLiteral("validate"), QStringLiteral("R.DAT")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("Error 604: Unable to read header from file R.DAT: "
                                           "not a data file")),
             qPrintable(r.err));
    // validate only reads: a refused file is left exactly as it was.
    QCOMPARE(readAll(path("R.DAT")), bytes);
}

void TestQvtoolDataFile::moveArchiveRelayout() {
    makeFile(path("R.DAT"));
    // Moving the start two days earlier adds 2 * 96 records: 192 + 192 = 384.
    Run r = run({QStringLiteral("extend"), QStringLiteral("R.DAT"), QStringLiteral("02/28/2020")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("extend: R.DAT now starts on 02/28/2020 and holds 384 records\n"));
    // Cutting to 02/29 drops the first day: 384 - 96 = 288.
    r = run({QStringLiteral("cut"), QStringLiteral("R.DAT"), QStringLiteral("02/29/2020")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("cut: R.DAT now starts on 02/29/2020 and holds 288 records\n"));
    // The time 03/02 10:00 moves the start back to the day boundary 03/02, so 02/29 and 03/01 (192
    // records) go to R.OLD. The second output line names the archive, and the last line summarizes
    // its contents.
    r = run({QStringLiteral("archive"), QStringLiteral("R.DAT"), QStringLiteral("03/02/2020 10:00:00")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("archive: R.DAT now starts on 03/02/2020 and holds 96 records\n"
                                   "archive: ") +
                 path("R.OLD").section(u'/', -1) +
                 u"\n\"River\",03/02/2020,03/03/2020 00:00:00,00:00:00,00:15:00,Yes,2\n"_s);
    // The archive has its own 280-byte header plus 2 days * 96 records * 8 bytes.
    QCOMPARE(readAll(path("R.OLD")).size(), 280 + 2 * 96 * 8);
    r = run({QStringLiteral("relayout"), QStringLiteral("R.DAT"),
             QStringLiteral("\"River\",03/02/2020,00:00:00,00:05:00,Yes,ST.B,1,ST.C,2")});
    QCOMPARE(r.exitCode, 0);
    // One remaining day at five minutes gives 86400 / 300 = 288 records.
    QCOMPARE(r.out, QStringLiteral("relayout: R.DAT, 2 sensors at 00:05:00, 288 records\n"));
    TDataFile f(path("R.DAT"));
    QVERIFY(f.OpenFile());
    std::vector<float> v(2);
    // The five-minute tag 00:20 lies inside the old record k = 97, which covers 03/02 00:15 to
    // 00:30. ST.B keeps that value, 97, by name. ST.C is new, so it reads as missing.
    QVERIFY(f.ReadRecord(secs(2020, 3, 2, 0, 20), v.data()));
    QCOMPARE(v[0], 97.0f);
    QVERIFY(IsMissingValue(v[1]));
}

void TestQvtoolDataFile::refusals_data() {
    QTest::addColumn<QStringList>("args");
    // Exit code 2 is for a bad command line, and 1 is for a request on the file that fails.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // Turns a list of C strings into a QStringList, so each row can be written as a short literal.
    auto L = [](std::initializer_list<const char*> l) {
        QStringList s;
        for (const char* a : l)
            s << QString::fromUtf8(a);
        return s;
    };
    QTest::newRow("no subcommand") << QStringList{} << 2 << QStringLiteral("missing subcommand");
    QTest::newRow("unknown") << L({"frob"}) << 2 << QStringLiteral("unknown subcommand");
    QTest::newRow("info without file") << L({"info"}) << 2 << QStringLiteral("info needs FILE");
    QTest::newRow("read bad end") << L({"read", "R.DAT", "", "13/45/2020"}) << 2
                                  << QStringLiteral("not a date");
    QTest::newRow("read bad step") << L({"read", "R.DAT", "", "03/02/2020", "soon"}) << 2
                                   << QStringLiteral("STEP");
    QTest::newRow("cut without date") << L({"cut", "R.DAT", ""}) << 2
                                      << QStringLiteral("not a date");
    QTest::newRow("missing file") << L({"info", "NONE.DAT"}) << 1
                                  << QStringLiteral("Error 604: Unable to read header from file "
                                                    "NONE.DAT: cannot open the file");
    QTest::newRow("cut backwards") << L({"cut", "R.DAT", "01/01/2020"}) << 1
                                   << QStringLiteral("nothing to cut");
    QTest::newRow("extend forwards") << L({"extend", "R.DAT", "03/02/2020"}) << 1
                                     << QStringLiteral("nothing to extend");
    QTest::newRow("archive after the end") << L({"archive", "R.DAT", "03/05/2020"}) << 1
                                           << QStringLiteral("Nothing archived");
    // 7 minutes do not divide a day: 1440 / 7 is not a whole number.
    QTest::newRow("relayout bad definition")
        << L({"relayout", "R.DAT", "\"R\",03/01/2020,00:00:00,00:07:00,No,S.A,1"}) << 1
        << QStringLiteral("divides a day");
    QTest::newRow("create bad definition")
        << L({"create", "N.DAT", "\"R\",03/01/2020,00:00:00,00:15:00,No"}) << 1
        << QStringLiteral("Error 102: Unable to create N.DAT: a data file needs at least one "
                          "sensor");
}

void TestQvtoolDataFile::refusals() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // Every row starts from a filled R.DAT, so refusals that need an existing file reach the file
    // checks rather than failing to open it.
    makeFile(path("R.DAT"));
    const QByteArray before = readAll(path("R.DAT"));
    const Run r = run(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // A refused command changes nothing. The directory still holds only R.DAT: no N.DAT, no R.OLD
    // and no leftover temporary file.
    QCOMPARE(readAll(path("R.DAT")), before);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("R.DAT")});
}

// One set of header rules for create, open and validate: each case is
// refused when a file is created from it, when a file patched to hold it is
// opened (for writing or only for reading), and by qvtool datafile validate.
void TestQvtoolDataFile::headerRulesAreShared_data() {
    // Byte offsets in the header of a kDef file: title at 4, start day (16 bits) at 36, time
    // offset (32 bits) at 38, and sensor 1 at 180.
    QTest::addColumn<int>("offset");        // where the patch goes in a file of kDef
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<QString>("field");     // what the definition changes
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason");
    // le16 and le32 encode a value as little-endian bytes, the order the patched header fields are
    // read in.
    auto le16 = [](int v) {
        const char b[2] = {char(v & 0xFF), char((v >> 8) & 0xFF)};
        return QByteArray(b, 2);
    };
    auto le32 = [](qint32 v) {
        const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                           char((v >> 24) & 0xFF)};
        return QByteArray(b, 4);
    };
    auto S = [](const char* s) { return QString::fromLatin1(s); };
    // Sensor 1 is at 180: station (32), sensor (16), decimals (2).
    QTest::newRow("comma in a sensor name")
        << 212 << QByteArray("A,B\0", 4) << S("name") << S("ST.A,B") << S("comma");
    QTest::newRow("line feed in a sensor name")
        << 212 << QByteArray("A\nB\0", 4) << S("name") << S("ST.A\nB") << S("control character");
    QTest::newRow("control byte in a station")
        << 180 << QByteArray("S\x01T\0", 4) << S("name") << S("S\x01T.A") << S("control character");
    // Two zero bytes at 180 leave sensor 1 with an empty station, which matches the name ".A"
    // given to create.
    QTest::newRow("no station part") << 180 << QByteArray(2, '\0') << S("name") << S(".A")
                                     << S("STATION.SENSOR");
    QTest::newRow("double quote in the title")
        << 4 << QByteArray("Ri\"ver\0", 7) << S("title") << S("Ri\"ver") << S("double quote");
    QTest::newRow("tab in the title") << 4 << QByteArray("Ri\tver\0", 7) << S("title") << S("Ri\tver")
                                      << S("control character");
    QTest::newRow("start day 0") << 36 << le16(0) << S("start") << S("0") << S("start date");
    QTest::newRow("start past 2053") << 36 << le16(24856) << S("start") << S("24856") << S("last day");
    QTest::newRow("10 decimals") << 228 << le16(10) << S("digits") << S("10") << S("decimals");
    // An offset of plus or minus 86400 seconds, one full day, is refused in both directions.
    QTest::newRow("offset of a day") << 38 << le32(86400) << S("offset") << S("86400") << S("a day or more");
    QTest::newRow("offset of minus a day")
        << 38 << le32(-86400) << S("offset") << S("-86400") << S("a day or more");
}

void TestQvtoolDataFile::headerRulesAreShared() {
    QFETCH(int, offset);
    QFETCH(QByteArray, patch);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    // Create.
    auto def = ParseDataFileDefinition(kDef);
    QVERIFY(def.ok());
    DataFileDefinition d = *def;
    // field picks the definition member that receives value. Any other field name, here only
    // "offset", sets TimeOffset.
    if (field == QLatin1String("name"))
        d.Sensors.Items[0].Name = value;
    else if (field == QLatin1String("title"))
        d.Title = value;
    else if (field == QLatin1String("start"))
        d.StartDay = quint16(value.toInt());
    else if (field == QLatin1String("digits"))
        d.Sensors.Items[0].RightDigits = value.toInt();
    else
        d.TimeOffset = value.toInt();
    TDataFile made(path("NEW.DAT"));
    const Status created = made.CreateFile(d);
    // The Status is false on failure, and create must leave no file behind.
    QVERIFY(!created);
    QVERIFY2(created.error().contains(reason), qPrintable(created.error()));
    QVERIFY(!QFile::exists(path("NEW.DAT")));

    // Open and validate a file that holds the same.
    makeFile(path("R.DAT"));
    QByteArray bytes = readAll(path("R.DAT"));
    // The patch overwrites bytes in place, so the file keeps its size. The terminating zero in
    // each string patch ends the new text inside the fixed-width field.
    bytes.replace(offset, patch.size(), patch);
    {
        QFile f(path("R.DAT"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The header rules apply to a read-only open as well, not only when the file is opened for
    // writing.
    for (bool readOnly : {false, true}) {
        TDataFile f(path("R.DAT"));
        const Status s = readOnly ? f.OpenReadOnly() : f.OpenFile();
        QVERIFY(!s);
        QVERIFY2(s.error().startsWith(QStringLiteral("Error 604")) && s.error().contains(reason),
                 qPrintable(s.error()));
    }
    const Run r = run({QStringLiteral("validate"), QStringLiteral("R.DAT")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(reason), qPrintable(r.err));
    // validate reports the reason with exit code 1 and does not rewrite the patched file.
    QCOMPARE(readAll(path("R.DAT")), bytes);
}

// A title is never cut at a quote of its own.
void TestQvtoolDataFile::titleWithQuoteIsRefused() {
    // The quote inside the title is part of the title, not its end, so the title is refused as a
    // whole rather than shortened to Ri.
    const Run r = run({QStringLiteral("create"), QStringLiteral("Q.DAT"),
                       QStringLiteral("\"Ri\"ver\",03/01/2020,00:00:00,00:15:00,No,ST.A,2")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("double quote")), qPrintable(r.err));
    QVERIFY(!QFile::exists(path("Q.DAT")));
}

QTEST_GUILESS_MAIN(TestQvtoolDataFile)
#include "tst_qvtool_datafile.moc"
