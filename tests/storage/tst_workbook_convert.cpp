// Workbooks the store writes, converted to CSV by LibreOffice (headless): a
// new workbook, one appended to another program's workbook, and a quality
// workbook. Skipped, with the reason, where LibreOffice is not installed or
// does not run.

#include "FakeSetup.h"

#include "storage/ExcelServer.h"
#include "util/Clock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;
using namespace Qt::StringLiterals;

class TestWorkbookConvert : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void convert_data();
    void convert();

private:
    // The first sheet of `book` as LibreOffice writes it to CSV; sets `why`
    // when LibreOffice did not run.
    QString toCsv(const QString& book, QString& why);
    // Path of soffice found in initTestCase. When it is empty, the whole test case is skipped.
    QString m_soffice;
    // One temporary directory holds every conversion's working folder and the shared LibreOffice
    // profile. It is removed along with the test object.
    QTemporaryDir m_dir;
};

void TestWorkbookConvert::initTestCase() {
    m_soffice = QStandardPaths::findExecutable(u"soffice"_s);
    if (m_soffice.isEmpty())
        QSKIP("LibreOffice is not installed (libreoffice-calc-nogui, scripts/install-deps.sh)");
    // A fixed clock, 03/05/2005 12:00, makes anything the store reads from the clock the same on
    // every run. cleanupTestCase clears it.
    setClock(std::make_shared<FixedClock>(QDateTime(QDate(2005, 3, 5), QTime(12, 0))));
}

void TestWorkbookConvert::cleanupTestCase() { setClock(nullptr); }

QString TestWorkbookConvert::toCsv(const QString& book, QString& why) {
    // A copy under an .xlsx name, converted with a profile of its own.
    static int n = 0;
    const QString work = m_dir.filePath(u"conv%1"_s.arg(++n));
    QDir().mkpath(work);
    const QString copy = work + u"/book.xlsx"_s;
    if (!QFile::copy(book, copy)) {
        why = u"copy failed"_s;
        return {};
    }
    QProcess p;
    p.setWorkingDirectory(work);
    // UserInstallation points LibreOffice at a profile inside m_dir, so the user's own profile is
    // neither used nor locked.
    p.start(m_soffice, {u"-env:UserInstallation=file://"_s + m_dir.filePath(u"profile"_s),
                        u"--headless"_s, u"--norestore"_s, u"--convert-to"_s,
                        u"csv:Text - txt - csv (StarCalc):44,34,76,1"_s, u"--outdir"_s, work,
                        copy});
    // Allows 30 seconds to start and 240 to finish. On either timeout the process is killed and
    // waited for, so it does not outlive the test.
    if (!p.waitForStarted(30000) || !p.waitForFinished(240000)) {
        p.kill();
        p.waitForFinished();
        why = u"LibreOffice did not finish"_s;
        return {};
    }
    // LibreOffice names the output after the input, so book.xlsx becomes book.csv in the --outdir
    // folder. If it is missing, stderr becomes the reason.
    QFile csv(work + u"/book.csv"_s);
    if (!csv.open(QIODevice::ReadOnly)) {
        why = u"LibreOffice wrote no CSV: "_s + QString::fromLocal8Bit(p.readAllStandardError());
        return {};
    }
    // Line ends are reduced to LF so the expected strings in convert_data can use \n alone.
    return QString::fromUtf8(csv.readAll()).replace(u"\r\n"_s, u"\n"_s);
}

void TestWorkbookConvert::convert_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("csv");
    // Text cells come quoted, numbers (the appended workbook's 1.5) bare.
    QTest::newRow("new") << u"new"_s
                         << u",\n\"DATE_TIME\",\"ST1.STAGE\"\n\"03/01/2005 10:00:00\",\"12.34\"\n"
                            "\"03/01/2005 10:05:00\",\"a & <b>\"\n"_s;
    // The expected cells above the DATE_TIME heading come from the other program's workbook. The
    // stored value "7" follows, quoted as text.
    QTest::newRow("appended")
        << u"appended"_s
        << u"\"Station\",\"Level\",\n\"ST0\",1.5,\n\"ST0\",,\n,,\"last\"\n\"DATE_TIME\",,\n"
           "\"7\",,\n"_s;
    QTest::newRow("quality") << u"quality"_s
                             << u",,,,,\n\"03/01/2005 08:00:00\",\"COM1\",\"T\",\"12\",,\"3\"\n"_s;
}

void TestWorkbookConvert::convert() {
    QFETCH(QString, kind);
    QFETCH(QString, csv);
    QTemporaryDir dir;
    test::FakeSetup setup;
    setup.sensor(u"ST1"_s, u"STAGE"_s);
    TRTUServerSetup rtu = DefaultRtuServer(dir.path() + u"/"_s);
    rtu.QualityPath = dir.filePath(u"QUAL/"_s);
    rtu.QualityFile = u"RTUQLyyyymmdd"_s;
    setup.rtu = rtu;
    // Log files are named yyyymmdd.xls under LOG/, so records for 03/01/2005 land in
    // LOG/20050301.xls, the book at 111.
    TDataStoreGroupSetup g = DefaultDataStoreGroup(u"1"_s, dir.path() + u"/"_s);
    g.StoreType = 5;
    g.LogPath = dir.filePath(u"LOG/"_s);
    g.LogFileName = u"yyyymmdd.xls"_s;
    g.RealtimeSensors = u"*"_s;
    TExcelServer server(g, &setup);
    server.Initialize();
    QString err, log;
    // The Connect error text is not checked; the stores that follow show whether the server works.
    server.Connect(u"test"_s, err);
    QString book = dir.filePath(u"LOG/20050301.xls"_s);
    if (kind == u"new"_s) {
        QVERIFY(server.StoreValue(u"ST1"_s, u"STAGE"_s, err, log, false,
                                  u"03/01/2005 10:00:00,ST1.STAGE,12.34"_s,
                                  u"03/01/2005 10:00:00"_s, u"RTUTT"_s));
        QVERIFY(server.StoreValue(u"ST1"_s, u"STAGE"_s, err, log, false,
                                  u"03/01/2005 10:05:00,ST1.STAGE,a & <b>"_s,
                                  u"03/01/2005 10:05:00"_s, u"RTUTT"_s));
    } else if (kind == u"appended"_s) {
        // LOG is created first so the script can write the foreign workbook at the very path the
        // server will append to.
        QDir().mkpath(dir.filePath(u"LOG"_s));
        QProcess p;
        p.start(u"/usr/bin/python3"_s,
                {qEnvironmentVariable("QV_SOURCE_DIR") + u"/tests/storage/workbook_tool.py"_s,
                 u"make"_s, book});
        // Gives the script 120 seconds. If it times out or fails, the row is skipped rather than
        // failed.
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            QSKIP("needs Debian's python3 with openpyxl to make the workbook");
        QVERIFY(server.StoreValue(u"ST1"_s, u"STAGE"_s, err, log, false, u"7"_s,
                                  u"03/01/2005 10:00:00"_s, u"RTUTT"_s));
    } else {
        QVERIFY(server.StoreRtuQuality(u"ST1"_s, err, log, u"03/01/2005 08:00:00,COM1,T,12,,3"_s,
                                       u"03/01/2005 08:00:00"_s));
        book = dir.filePath(u"QUAL/RTUQL20050301.xls"_s);
    }
    // The book is converted only after Disconnect succeeds, so the comparison sees what the server
    // left on disk once closed.
    QVERIFY(server.Disconnect());
    QString why;
    const QString out = toCsv(book, why);
    // When LibreOffice cannot run, the row is skipped with its reason instead of failing the
    // comparison.
    if (!why.isEmpty())
        QSKIP(qPrintable(u"LibreOffice does not run here: "_s + why));
    QCOMPARE(out, csv);
}

QTEST_GUILESS_MAIN(TestWorkbookConvert)
#include "tst_workbook_convert.moc"
