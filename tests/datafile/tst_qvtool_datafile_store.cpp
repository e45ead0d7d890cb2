// Runs the built qvtool on the subcommands that go through the binary data
// file store: range, write, export, layout, archive, move-start.

#include "storage/DataFile.h"
#include "storage/FileServer.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kDef = u"\"River\",03/01/2020,00:00:00,00:15:00,Yes,ST.A,2,ST.B,0"_s;

} // namespace

class TestQvtoolDataFileStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void rangeText_data();
    void rangeText();
    void rangeBinary();
    void writeThenRange();
    void layoutArchiveMoveStart();
    void exportOpensInOpenpyxl();
    void refusals_data();
    void refusals();

private:
    Run run(const QStringList& args, const QByteArray& input = {});
    QString path(const char* name) const { return m_dir->filePath(QString::fromLatin1(name)); }
    // Three days: ST.A = k / 4, ST.B missing in every third record, else k.
    void makeFile(const QString& p);
    // What the store gives for `selection` in one read of the whole range.
    QByteArray oneRead(const QString& file, const QString& selection, bool bare, bool skip);

    QString m_binary;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestQvtoolDataFileStore::initTestCase() {
    m_binary = qEnvironmentVariable("QV_BINARY_DIR") + u"/cli/qvtool"_s;
    QVERIFY2(QFile::exists(m_binary), qPrintable(m_binary));
}

void TestQvtoolDataFileStore::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

Run TestQvtoolDataFileStore::run(const QStringList& args, const QByteArray& input) {
    QProcess p;
    p.setWorkingDirectory(m_dir->path());
    p.start(m_binary, QStringList{u"datafile"_s} + args);
    Run r;
    if (!p.waitForStarted())
        return r;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

void TestQvtoolDataFileStore::makeFile(const QString& p) {
    TDataFile f(p);
    QVERIFY(f.CreateFile(kDef));
    float v[2];
    for (int k = 0; k < 3 * 96; ++k) {
        v[0] = float(k) / 4;
        v[1] = k % 3 == 2 ? MissingValue() : float(k);
        QVERIFY(f.WriteRecord(qint32(f.StartTime() + k * 900), v));
    }
}

QByteArray TestQvtoolDataFileStore::oneRead(const QString& file, const QString& selection,
                                            bool bare, bool skip) {
    TDataStoreGroupSetup g;
    g.StoreType = 1;
    TFileServer s(g);
    s.SetBinaryDirectory(m_dir->path());
    StoreDataBuffer b;
    b.Bare = bare;
    b.SkipEmpty = skip;
    QString err, log;
    if (!s.ReadStoreData(file, selection, err, log, b))
        return "failed: " + err.toUtf8();
    return b.Text;
}

void TestQvtoolDataFileStore::rangeText_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("selection");
    QTest::addColumn<bool>("bare");
    QTest::addColumn<bool>("skip");
    const QString all = u"03/01/2020 00:15:00,03/03/2020 23:00:00"_s;
    QTest::newRow("continued, default portions") << QStringList() << all << false << false;
    QTest::newRow("small portions, bare")
        << QStringList{u"--portion"_s, u"300"_s, u"--bare"_s} << all << true << false;
    QTest::newRow("skip empty, half hours, one sensor")
        << QStringList{u"--skip-empty"_s} << all + u",00:30:00,ST.B"_s << false << true;
    QTest::newRow("one call") << QStringList{u"--portion"_s, u"0"_s}
                              << u"03/01/2020 00:15:00,03/01/2020 05:00:00"_s << false << false;
}

void TestQvtoolDataFileStore::rangeText() {
    QFETCH(QStringList, options);
    QFETCH(QString, selection);
    QFETCH(bool, bare);
    QFETCH(bool, skip);
    makeFile(path("RIVER.DAT"));
    const QByteArray expected = oneRead(u"RIVER"_s, selection, bare, skip);
    QVERIFY(expected.size() > 100 && !expected.startsWith("failed"));
    // The file name without its extension follows the path rule.
    const Run r = run(QStringList{u"range"_s, u"RIVER"_s, selection} + options);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.out, expected);
}

void TestQvtoolDataFileStore::rangeBinary() {
    makeFile(path("RIVER.DAT"));
    const Run r = run({u"range"_s, path("RIVER.DAT"), u"03/01/2020 00:15:00,03/04/2020 00:00:00"_s,
                       u"--binary"_s});
    QCOMPARE(r.exitCode, 0);
    // Every record (the tags mark the end of their intervals).
    QCOMPARE(r.out, readAll(path("RIVER.DAT")).mid(180 + 100));
}

void TestQvtoolDataFileStore::writeThenRange() {
    TDataFile f(path("W.DAT"));
    QVERIFY(f.CreateFile(kDef));
    QVERIFY(f.CloseFile());
    Run r = run({u"write"_s, path("W.DAT")},
                "DATE/TIME,ST.B,ST.A\r\n03/01/2020 00:15:00,1,2.5\r\n03/01/2020 00:45:00,3,x\r\n");
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(QString::fromUtf8(r.out),
             u"Inserted value: \""_s + path("W.DAT") + u"\" for 03/01/2020 00:30:00 is \"\"\n"_s);
    r = run({u"write"_s, path("W.DAT"), u"--bare"_s, u"03/01/2020 01:00:00"_s, u"00:15:00"_s,
             u"ST.A"_s},
            "7\r\n8\r\n");
    QCOMPARE(r.exitCode, 0);
    r = run({u"range"_s, path("W.DAT"), u"03/01/2020 00:15:00,03/01/2020 01:15:00"_s});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("DATE/TIME,ST.A,ST.B\r\n03/01/2020 00:15:00,2.50,1\r\n"
                               "03/01/2020 00:30:00,,\r\n03/01/2020 00:45:00,,3\r\n"
                               "03/01/2020 01:00:00,7.00,\r\n03/01/2020 01:15:00,8.00,\r\n"));
}

void TestQvtoolDataFileStore::layoutArchiveMoveStart() {
    makeFile(path("RIVER.DAT"));
    Run r = run({u"layout"_s, path("RIVER.DAT"),
                 u"\"River\",03/01/2020,00:00:00,00:15:00,Yes,ST.A,2,ST.C,1"_s});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(QString::fromUtf8(r.out),
             u"\"River\",03/01/2020,03/04/2020 00:00:00,00:00:00,00:15:00,Yes,2\n"_s);
    r = run({u"archive"_s, path("RIVER.DAT"), u"03/02/2020"_s});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(QString::fromUtf8(r.out),
             u"archive: "_s + path("RIVER.DAT") + u" now starts on 03/02/2020 and holds 192 "
             "records\narchive: "_s + path("RIVER.OLD") +
                 u"\n\"River\",03/02/2020,03/04/2020 00:00:00,00:00:00,00:15:00,Yes,2\n"_s);
    r = run({u"move-start"_s, path("RIVER.DAT"), u"02/29/2020"_s});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(QString::fromUtf8(r.out),
             u"\"River\",02/29/2020,03/04/2020 00:00:00,00:00:00,00:15:00,Yes,2\n"_s);
}

void TestQvtoolDataFileStore::exportOpensInOpenpyxl() {
    if (!QFile::exists(u"/usr/bin/python3"_s))
        QSKIP("no /usr/bin/python3");
    QProcess probe;
    probe.start(u"/usr/bin/python3"_s, {u"-c"_s, u"import openpyxl"_s});
    probe.waitForFinished();
    if (probe.exitCode() != 0)
        QSKIP("python3-openpyxl is not installed (scripts/install-deps.sh installs it)");
    makeFile(path("RIVER.DAT"));
    // 65,001 rows at 15 minutes: the file's three days and missing values after.
    auto tag = [](qint64 k) {
        return QDateTime(QDate(2020, 3, 1), QTime(0, 15), Qt::UTC)
            .addSecs(900 * k)
            .toString(u"MM/dd/yyyy hh:mm:ss"_s);
    };
    const QString selection = tag(0) + u","_s + tag(65000) + u",00:15:00,ST.A,ST.X"_s;
    const Run r = run({u"export"_s, path("RIVER.DAT"), selection, u"Levels"_s, u"--heading"_s});
    QCOMPARE(r.exitCode, 0);
    const QString book = QString::fromUtf8(r.out).trimmed();
    QCOMPARE(book, path("Levels.xlsx"));
    const QString script = uR"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
print(wb.sheetnames)
for ws in wb.worksheets:
    rows = list(ws.iter_rows(values_only=True))
    print(len(rows), rows[0], rows[1], rows[-1])
)"_s;
    QProcess py;
    py.start(u"/usr/bin/python3"_s, {u"-c"_s, script, book});
    QVERIFY(py.waitForFinished(300000));
    const QString out = QString::fromUtf8(py.readAllStandardOutput());
    QVERIFY2(py.exitCode() == 0, qPrintable(QString::fromUtf8(py.readAllStandardError())));
    const QStringList lines = out.trimmed().split(u'\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], u"['Levels', 'Levels2']"_s);
    // 65,000 rows on the first sheet (heading and 64,999 rows), the heading
    // and the last two rows on the second.
    QCOMPARE(lines[1], u"65000 ('Date/Time', 'ST.A', 'ST.X') ('%1', 0.0, '#NAME?') "
                       "('%2', '-', '#NAME?')"_s.arg(tag(0), tag(64998)));
    QCOMPARE(lines[2], u"3 ('Date/Time', 'ST.A', 'ST.X') ('%1', '-', '#NAME?') "
                       "('%2', '-', '#NAME?')"_s.arg(tag(64999), tag(65000)));
}

void TestQvtoolDataFileStore::refusals_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    const QString file = u"RIVER.DAT"_s;
    QTest::newRow("range without selection") << QStringList{u"range"_s, file} << 2 << u"usage"_s;
    QTest::newRow("range bad portion")
        << QStringList{u"range"_s, file, u"TODAY,NOW"_s, u"--portion"_s, u"x"_s} << 2
        << u"--portion"_s;
    QTest::newRow("range step going nowhere")
        << QStringList{u"range"_s, file, u"03/01/2020 00:15:00,03/02/2020 00:00:00,0/0/0"_s} << 1
        << u"Error 606"_s;
    QTest::newRow("range of a missing file")
        << QStringList{u"range"_s, u"NONE"_s, u"03/01/2020 00:15:00,03/02/2020 00:00:00"_s} << 1
        << u"Error 606"_s;
    QTest::newRow("binary end before start")
        << QStringList{u"range"_s, file, u"03/02/2020 00:00:00,03/01/2020 00:00:00"_s,
                       u"--binary"_s}
        << 1 << u"Error 606"_s;
    QTest::newRow("export topic with a folder")
        << QStringList{u"export"_s, file, u"03/01/2020 00:15:00,03/02/2020 00:00:00"_s,
                       u"../up"_s}
        << 1 << u"topic"_s;
    QTest::newRow("move-start to an unknown word")
        << QStringList{u"move-start"_s, file, u"SOMEDAY"_s} << 1 << u"not a date"_s;
    QTest::newRow("layout of a missing file")
        << QStringList{u"layout"_s, u"NONE.DAT"_s, kDef} << 1 << u"Error 604"_s;
    QTest::newRow("write bare without a step")
        << QStringList{u"write"_s, file, u"--bare"_s, u"03/01/2020 00:00:00"_s} << 2
        << u"usage"_s;
}

void TestQvtoolDataFileStore::refusals() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    makeFile(path("RIVER.DAT"));
    const QByteArray before = readAll(path("RIVER.DAT"));
    const Run r = run(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
    QCOMPARE(readAll(path("RIVER.DAT")), before);
    QVERIFY(!QFileInfo::exists(m_dir->filePath(u"../up.xlsx"_s)));
}

QTEST_GUILESS_MAIN(TestQvtoolDataFileStore)
#include "tst_qvtool_datafile_store.moc"
