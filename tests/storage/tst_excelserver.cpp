// The workbook store, checked with an independent reader (openpyxl, run
// with the system's python3).

#include "FakeSetup.h"

#include "storage/ExcelServer.h"
#include "storage/StoreFactory.h"
#include "util/Clock.h"
#include "util/FormatText.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

// Builds a local-time QDateTime for the FixedClock; the time parts default to midnight.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Fixed interpreter path; initTestCase skips the whole suite when it is absent.
const QString kPython = u"/usr/bin/python3"_s;

// The workbook tool is found under the directory named by QV_SOURCE_DIR; when that variable is
// unset, the path starts at "/tests".
QString tool() { return qEnvironmentVariable("QV_SOURCE_DIR") + u"/tests/storage/workbook_tool.py"_s; }

// Runs the workbook tool; its standard output, or "ERROR ..." when it fails.
QByteArray runTool(const QString& mode, const QString& path) {
    QProcess p;
    p.start(kPython, {tool(), mode, path});
    // Waits up to two minutes. A timeout, a crash or a nonzero exit returns "ERROR " plus the
    // tool's stderr, so a QCOMPARE against an empty QByteArray prints the tool's complaint.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0)
        return "ERROR " + p.readAllStandardError();
    return p.readAllStandardOutput();
}

// The sheets of a workbook as openpyxl reads them: title, cell texts, bold cells.
struct Sheet {
    QString title;
    QMap<QString, QString> cells;
    QStringList bold;
};

// Parses the output of the tool's "read" mode, a JSON array with one object per sheet. Anything
// else, such as an "ERROR" text, is logged with qWarning and gives an empty list.
QList<Sheet> readBook(const QString& path) {
    const QByteArray out = runTool(u"read"_s, path);
    const QJsonDocument doc = QJsonDocument::fromJson(out);
    if (!doc.isArray()) {
        qWarning("%s", out.constData());
        return {};
    }
    QList<Sheet> sheets;
    for (const QJsonValue& v : doc.array()) {
        Sheet s;
        s.title = v[u"title"_s].toString();
        const QJsonObject cells = v[u"cells"_s].toObject();
        for (auto it = cells.begin(); it != cells.end(); ++it)
            s.cells.insert(it.key(), it.value().toString());
        for (const QJsonValue& b : v[u"bold"_s].toArray())
            s.bold.append(b.toString());
        sheets.append(s);
    }
    return sheets;
}

// The first sheet's cells.
QMap<QString, QString> cells(const QString& path) {
    const QList<Sheet> s = readBook(path);
    // An unreadable workbook gives the one-entry map {error: unreadable} rather than an empty map,
    // so it never compares equal to any expected set of cells, an empty one included.
    return s.isEmpty() ? QMap<QString, QString>{{u"error"_s, u"unreadable"_s}} : s.first().cells;
}

using Cells = QMap<QString, QString>;

} // namespace

class TestExcelServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void headerAndValueRows();
    void plainValueAndEmptyTimeTag();
    void periodChangeKeepsTheStation();
    void stationNaming();
    void appendsToAnotherProgramsWorkbook();
    void firstSheetThroughItsRelationship();
    void qualityWorkbooks();
    void textsThatNeedEscapes();
    void foreignFileFailsAndStaysIntact();
    void failedValueIsNotWrittenAtDisconnect();
    void replacedWorkbookIsOpenedAfresh();
    void fullWorksheetRefusesTheValue();
    void cutShortWorkbookIsRepaired();
    void lineOperations();
    void deleteStore();
    void purge_data();
    void purge();
    void factoryBuildsIt();

private:
    struct Fixture {
        QTemporaryDir dir;
        test::FakeSetup setup;
        std::unique_ptr<TExcelServer> server;
        QString logDir() const { return dir.filePath(u"LOG"_s); }
        QString path(const QString& name) const { return logDir() + u'/' + name; }
        // Always passes false and "RTUTT" to StoreValue; err and log are optional outputs for the
        // tests that inspect them.
        bool store(const QString& st, const QString& se, const QString& value,
                   const QString& tag, QString* err = nullptr, QString* log = nullptr) {
            QString e, l;
            const bool ok = server->StoreValue(st, se, e, l, false, value, tag, u"RTUTT"_s);
            if (err)
                *err = e;
            if (log)
                *log = l;
            return ok;
        }
    };
    // Builds a connected TExcelServer with StoreType 5, writing under LOG/ with realtime and
    // timetag sensors set to "*". naming feeds StationNaming, and dataLimit feeds DataLimit, which
    // the purge rows rely on.
    std::unique_ptr<Fixture> make(const QString& pattern = u"yyyymmdd.xls"_s, int naming = 0,
                                  int dataLimit = 0);
    // Shared with setClock in init, so every time the server reads is 03/05/2005 12:00:00.
    std::shared_ptr<FixedClock> m_clock;
};

void TestExcelServer::initTestCase() {
    // Running "parts" on a path that does not exist fails either way; only the text "No module" in
    // its error output means openpyxl is missing.
    if (!QFile::exists(kPython) || runTool(u"parts"_s, u"/nonexistent"_s).contains("No module"))
        QSKIP("needs Debian's python3 with openpyxl (python3-openpyxl, scripts/install-deps.sh)");
}

void TestExcelServer::init() {
    // Values stored without a time tag, and RTU quality records stored without a time, are filed
    // under this date, 20050305.
    m_clock = std::make_shared<FixedClock>(local(2005, 3, 5, 12, 0, 0));
    setClock(m_clock);
}

// Resets the global clock so later code does not inherit the fixed time.
void TestExcelServer::cleanup() { setClock(nullptr); }

std::unique_ptr<TestExcelServer::Fixture> TestExcelServer::make(const QString& pattern,
                                                                int naming, int dataLimit) {
    auto f = std::make_unique<Fixture>();
    // All four station/sensor pairs start out enabled through FakeSetup::sensor.
    for (const char* se : {"STAGE", "RAIN"})
        for (const char* st : {"ST1", "ST2"})
            f->setup.sensor(QLatin1StringView(st), QLatin1StringView(se));
    // qualityWorkbooks shows GOES quality filed under the decoder's QualityFile (QL...) and RTU
    // quality under the RTU server's (RTUQL...), both in QUAL.
    TDecoderSetup dec = DefaultDecoder(f->dir.path() + u"/"_s);
    dec.QualityPath = f->dir.filePath(u"QUAL/"_s);
    dec.QualityFile = u"QLyyyymmdd"_s;
    TRTUServerSetup rtu = DefaultRtuServer(f->dir.path() + u"/"_s);
    rtu.QualityPath = f->dir.filePath(u"QUAL/"_s);
    rtu.QualityFile = u"RTUQLyyyymmdd"_s;
    f->setup.decoder = dec;
    f->setup.rtu = rtu;
    TDataStoreGroupSetup g = DefaultDataStoreGroup(u"1"_s, f->dir.path() + u"/"_s);
    g.StoreType = 5;
    g.LogPath = f->logDir() + u"/"_s;
    g.LogFileName = pattern;
    g.StationNaming = quint8(naming);
    g.DataLimit = dataLimit;
    g.RealtimeSensors = u"*"_s;
    g.TimetagSensors = u"*"_s;
    f->server = std::make_unique<TExcelServer>(g, &f->setup);
    f->server->Initialize();
    QString err;
    // Connect's error text is discarded here.
    f->server->Connect(u"test"_s, err);
    return f;
}

void TestExcelServer::headerAndValueRows() {
    auto f = make();
    QString err, log;
    // The line carries its own sensor name, which becomes the header cell B2.
    const QString line = u"03/01/2005 10:00:00,ST1.STAGE,12.34"_s;
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, line, u"03/01/2005 10:00:00"_s, &err, &log));
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QCOMPARE(log, u"Logged data values for: \"ST1\" for 03/01/2005 10:00:00"_s);
    // Saved with each value: the file is complete while the workbook is open.
    const QString path = f->path(u"20050301.xls"_s);
    // Row 1 stays empty, the header goes in row 2, and values go below it.
    QCOMPARE(cells(path), (Cells{{u"A2"_s, u"DATE_TIME"_s},
                                 {u"B2"_s, u"ST1.STAGE"_s},
                                 {u"A3"_s, u"03/01/2005 10:00:00"_s},
                                 {u"B3"_s, u"12.34"_s}}));
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"03/01/2005 10:05:00,ST1.STAGE,12.40"_s,
                     u"03/01/2005 10:05:00"_s));
    QVERIFY(f->server->Disconnect());
    // Six cells: the header pair in row 2 and one value pair in each of rows 3 and 4. There is no
    // second header, since the station stays ST1.
    const Cells c = cells(path);
    QCOMPARE(c.size(), 6);
    QCOMPARE(c.value(u"A4"_s), u"03/01/2005 10:05:00"_s);
    QCOMPARE(c.value(u"B4"_s), u"12.40"_s);
    QCOMPARE(f->server->LastStation(), u"ST1"_s);
}

void TestExcelServer::plainValueAndEmptyTimeTag() {
    auto f = make();
    QString log;
    // A bare value with no comma lands in column A alone, and the header row then holds only
    // DATE_TIME.
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"12.34"_s, QString(), nullptr, &log));
    QCOMPARE(log, u"Logged data values for: \"ST1\" for "_s);
    // Filed by the clock: 03/05/2005.
    QCOMPARE(cells(f->path(u"20050305.xls"_s)),
             (Cells{{u"A2"_s, u"DATE_TIME"_s}, {u"A3"_s, u"12.34"_s}}));
}

void TestExcelServer::periodChangeKeepsTheStation() {
    auto f = make();
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"03/01/2005 23:59:00,ST1.STAGE,1"_s,
                     u"03/01/2005 23:59:00"_s));
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"03/02/2005 00:01:00,ST1.STAGE,2"_s,
                     u"03/02/2005 00:01:00"_s));
    // 23:59 on the 1st and 00:01 on the 2nd fall in different day files, so the server now holds
    // the second one.
    QCOMPARE(f->server->DataBookPath(), f->path(u"20050302.xls"_s));
    QCOMPARE(cells(f->path(u"20050301.xls"_s)).size(), 4);
    // No second header: the station did not change.
    QCOMPARE(cells(f->path(u"20050302.xls"_s)),
             (Cells{{u"A2"_s, u"03/02/2005 00:01:00"_s}, {u"B2"_s, u"2"_s}}));
}

void TestExcelServer::stationNaming() {
    // With naming 1 the station name goes before the date in the file name, so ST1 and ST2 get
    // separate files for the same day.
    auto f = make(u"yyyymmdd.xls"_s, 1);
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"1"_s, u"03/01/2005 23:59:00"_s));
    QVERIFY(f->store(u"ST2"_s, u"STAGE"_s, u"2"_s, u"03/01/2005 23:59:30"_s));
    QVERIFY(f->store(u"ST2"_s, u"STAGE"_s, u"3"_s, u"03/02/2005 00:01:00"_s));
    QCOMPARE(f->server->DataBookPath(), f->path(u"ST220050302.xls"_s));
    // Each station's first file of the day has its header in row 2 and its value in A3. ST2's
    // next-day file starts at A2 with no header, since the station did not change.
    QCOMPARE(cells(f->path(u"ST120050301.xls"_s)).value(u"A3"_s), u"1"_s);
    QCOMPARE(cells(f->path(u"ST220050301.xls"_s)).value(u"A3"_s), u"2"_s);
    QCOMPARE(cells(f->path(u"ST220050302.xls"_s)).value(u"A2"_s), u"3"_s);
}

void TestExcelServer::appendsToAnotherProgramsWorkbook() {
    auto f = make();
    const QString path = f->path(u"20050301.xls"_s);
    QDir().mkpath(f->logDir());
    // "make" writes a two-sheet workbook whose first sheet, "Readings", ends in C4; an empty
    // answer means the tool succeeded.
    QCOMPARE(runTool(u"make"_s, path), QByteArray());
    const QByteArray partsBefore = runTool(u"parts"_s, path);
    const QList<Sheet> before = readBook(path);
    QCOMPARE(before.size(), 2);
    // Three values of the same station add one header row and three value rows.
    for (int i = 0; i < 3; ++i)
        QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, QString::number(i), u"03/01/2005 10:00:00"_s));
    QVERIFY(f->server->Disconnect());
    const QList<Sheet> after = readBook(path);
    QCOMPARE(after.size(), 2);
    QCOMPARE(after[0].title, u"Readings"_s);
    // Old cells and their styles as they were; new rows below the last cell (C4).
    Cells expected = before[0].cells;
    expected.insert(u"A5"_s, u"DATE_TIME"_s);
    expected.insert(u"A6"_s, u"0"_s);
    expected.insert(u"A7"_s, u"1"_s);
    expected.insert(u"A8"_s, u"2"_s);
    QCOMPARE(after[0].cells, expected);
    QCOMPARE(after[0].bold, before[0].bold);
    QCOMPARE(after[1].cells, before[1].cells);
    // Every other part byte for byte.
    QJsonObject a = QJsonDocument::fromJson(partsBefore).object();
    QJsonObject b = QJsonDocument::fromJson(runTool(u"parts"_s, path)).object();
    QVERIFY(a.contains(u"xl/sharedStrings.xml"_s));
    QVERIFY(a[u"xl/worksheets/sheet1.xml"_s] != b[u"xl/worksheets/sheet1.xml"_s]);
    a.remove(u"xl/worksheets/sheet1.xml"_s);
    b.remove(u"xl/worksheets/sheet1.xml"_s);
    QCOMPARE(b, a);
}

void TestExcelServer::firstSheetThroughItsRelationship() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"odd.xls"_s);
    // "odd" writes a workbook whose first sheet is titled "Second" and starts empty (LastRow 1).
    // AppendRows must write to that sheet and leave the other sheet's A1 alone.
    QCOMPARE(runTool(u"odd"_s, path), QByteArray());
    TXlsxWorkbook wb;
    QString notice;
    QVERIFY2(wb.Open(path, notice), qPrintable(notice));
    QCOMPARE(wb.LastRow(), 1);
    QVERIFY(wb.AppendRows({{u"new"_s, u"row"_s}}, notice));
    wb.Close();
    const QList<Sheet> sheets = readBook(path);
    QCOMPARE(sheets.size(), 2);
    QCOMPARE(sheets[0].title, u"Second"_s);
    QCOMPARE(sheets[0].cells, (Cells{{u"A2"_s, u"new"_s}, {u"B2"_s, u"row"_s}}));
    QCOMPARE(sheets[1].cells, (Cells{{u"A1"_s, u"untouched"_s}}));
    // Opened again, the rows go on below.
    QVERIFY(wb.Open(path, notice));
    QCOMPARE(wb.LastRow(), 2);
    QVERIFY(notice.isEmpty());
}

void TestExcelServer::qualityWorkbooks() {
    auto f = make();
    QString err, log;
    // Fields are split at every comma, so each ",," leaves an empty field. Its 15 values and 14
    // empty fields fill columns A to AC (29 columns), with CE1234AB seventh, in G.
    const QString goes = u"a,,b,,195,,CE1234AB,,G,,44,,-2,,N,,N,,E,,AB,,300,,300,,0,,0"_s;
    // GOES quality is filed by its own time tag, into QUAL/QL20050301. Each call adds one row with
    // no header, so the two calls fill rows 2 and 3.
    QVERIFY(f->server->StoreGoesQuality(u"ST1"_s, u"GOESTIMED"_s, err, log, goes,
                                        u"03/01/2005 10:00:00"_s));
    QCOMPARE(log, u"Inserted Quality data: \"CE1234AB - ST1\" at 03/01/2005 10:00:00"_s);
    QVERIFY(f->server->StoreGoesQuality(u"ST1"_s, u"GOESTIMED"_s, err, log, goes,
                                        u"03/01/2005 11:00:00"_s));
    const QString rtu = u"03/01/2005 08:00:00,COM1,T,12,3"_s;
    // With an empty time, the RTU quality record is filed and logged under the clock's time rather
    // than the line's own 03/01 date, hence RTUQL20050305.
    QVERIFY(f->server->StoreRtuQuality(u"ST1"_s, err, log, rtu, QString()));
    QCOMPARE(log, u"Logged RTU Quality data: \"ST1\" at \"03/05/2005 12:00:00\""_s);
    // A time that does not parse makes the store refuse the record.
    QVERIFY(!f->server->StoreRtuQuality(u"ST1"_s, err, log, rtu, u"never"_s));
    QCOMPARE(err, u"Unable to insert Quality data for ST1 at never"_s);
    const Cells g = cells(f->dir.filePath(u"QUAL/QL20050301.xls"_s));
    QCOMPARE(g.value(u"A2"_s), u"a"_s);
    QCOMPARE(g.value(u"G2"_s), u"CE1234AB"_s);
    QCOMPARE(g.value(u"AC2"_s), u"0"_s);
    QCOMPARE(g.value(u"G3"_s), u"CE1234AB"_s);
    QVERIFY(!g.contains(u"B2"_s)); // an empty field leaves its cell empty
    QCOMPARE(cells(f->dir.filePath(u"QUAL/RTUQL20050305.xls"_s)),
             (Cells{{u"A2"_s, u"03/01/2005 08:00:00"_s},
                    {u"B2"_s, u"COM1"_s},
                    {u"C2"_s, u"T"_s},
                    {u"D2"_s, u"12"_s},
                    {u"E2"_s, u"3"_s}}));
}

void TestExcelServer::textsThatNeedEscapes() {
    // Through the store: a control character in a value.
    auto f = make();
    // A control character passes through the store unchanged and reads back the same through
    // openpyxl.
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"a\u0001b"_s, u"03/01/2005 10:00:00"_s));
    QCOMPARE(cells(f->path(u"20050301.xls"_s)).value(u"A3"_s), u"a\u0001b"_s);
    // Through the workbook: texts as given, one row each.
    const QStringList texts{u"\u0002\u001f"_s, u"_x0041_ stays"_s, u"<&>\"'"_s, u" padded "_s,
                            u"two\r\nlines\tand a tab"_s, u"\U0001F600 \u00e9"_s,
                            QString(QChar(0xD800)) + u"lone"_s};
    QTemporaryDir dir;
    const QString path = dir.filePath(u"texts.xlsx"_s);
    TXlsxWorkbook wb;
    QString notice;
    QVERIFY(wb.Open(path, notice));
    for (const QString& t : texts)
        QVERIFY(wb.AppendRows({{t}}, notice));
    const Cells c = cells(path);
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(c.value(u"A"_s + QString::number(2 + i)), texts[i]);
}

void TestExcelServer::foreignFileFailsAndStaysIntact() {
    auto f = make();
    const QString path = f->path(u"20050301.xls"_s);
    QDir().mkpath(f->logDir());
    // The bytes of a file in another format; the store must refuse it and leave it byte for byte.
    const QByteArray biff("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 an old binary workbook", 31);
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(biff);
    }
    QString err;
    QVERIFY(!f->store(u"ST1"_s, u"STAGE"_s, u"03/01/2005 10:00:00,ST1.STAGE,1"_s,
                      u"03/01/2005 10:00:00"_s, &err));
    QVERIFY2(err.startsWith(u"Unable to write to Excel File: \"%1\" data for: ST1.STAGE"_s.arg(path)),
             qPrintable(err));
    // Disconnect still succeeds after the refused store.
    QVERIFY(f->server->Disconnect());
    QFile in(path);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), biff);
}

void TestExcelServer::failedValueIsNotWrittenAtDisconnect() {
    auto f = make();
    const QString path = f->path(u"20050301.xls"_s);
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"1"_s, u"03/01/2005 10:00:00"_s));
    // Another program puts something that is no workbook in its place.
    const QByteArray junk("not a workbook");
    // The workbook the server wrote is replaced with junk after the first value.
    QVERIFY(QFile::remove(path));
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(junk);
    }
    QString err;
    QVERIFY(!f->store(u"ST2"_s, u"STAGE"_s, u"03/01/2005 10:01:00,ST2.STAGE,2"_s,
                      u"03/01/2005 10:01:00"_s, &err));
    QVERIFY(err.startsWith(u"Unable to write to Excel File: "_s));
    // Disconnect must not save the refused value over the junk.
    QVERIFY(f->server->Disconnect());
    QFile in(path);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), junk);
    in.close();
    // The header is due again for the next value of ST2.
    QVERIFY(QFile::remove(path));
    // A fresh book is made here, and it holds only the new header and value: neither the earlier
    // ST1 value nor the refused one reappears.
    QVERIFY(f->store(u"ST2"_s, u"STAGE"_s, u"03/01/2005 10:02:00,ST2.STAGE,3"_s,
                     u"03/01/2005 10:02:00"_s));
    QCOMPARE(cells(path), (Cells{{u"A2"_s, u"DATE_TIME"_s},
                                 {u"B2"_s, u"ST2.STAGE"_s},
                                 {u"A3"_s, u"03/01/2005 10:02:00"_s},
                                 {u"B3"_s, u"3"_s}}));
}

void TestExcelServer::replacedWorkbookIsOpenedAfresh() {
    auto f = make();
    const QString path = f->path(u"20050301.xls"_s);
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"1"_s, u"03/01/2005 10:00:00"_s));
    QVERIFY(QFile::remove(path));
    // The tool's book, with last cell C4, replaces the one the server has open. The next value
    // goes below C4, at A5, which shows the server reread the file rather than trusting its own
    // row count.
    QCOMPARE(runTool(u"make"_s, path), QByteArray());
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"2"_s, u"03/01/2005 10:00:00"_s));
    const Cells c = cells(path);
    QCOMPARE(c.value(u"C4"_s), u"last"_s);
    QCOMPARE(c.value(u"A5"_s), u"2"_s);
}

void TestExcelServer::fullWorksheetRefusesTheValue() {
    auto f = make();
    const QString path = f->path(u"20050301.xls"_s);
    QDir().mkpath(f->logDir());
    // "full" fills A1048576, the last row a worksheet holds, so no row is left to append to; the
    // file must stay as it was.
    QCOMPARE(runTool(u"full"_s, path), QByteArray());
    QString err;
    QVERIFY(!f->store(u"ST1"_s, u"STAGE"_s, u"1"_s, u"03/01/2005 10:00:00"_s, &err));
    QVERIFY(err.startsWith(u"Unable to write to Excel File: "_s));
    QCOMPARE(cells(path), (Cells{{u"A1048576"_s, u"bottom"_s}}));
}

void TestExcelServer::cutShortWorkbookIsRepaired() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"book.xlsx"_s);
    QByteArray before, after;
    {
        TXlsxWorkbook wb;
        QString notice;
        QVERIFY(wb.Open(path, notice));
        QVERIFY(wb.AppendRows({{u"a"_s}, {u"b"_s}}, notice));
        QFile in(path);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // before holds rows a and b (rows 2 and 3); after is read once c and d are appended,
        // giving rows 2 to 5.
        before = in.readAll();
        in.close();
        QVERIFY(wb.AppendRows({{u"c"_s}, {u"d"_s}}, notice));
        QVERIFY(in.open(QIODevice::ReadOnly));
        after = in.readAll();
    }
    // A save cut short anywhere: the rows before it stay, whole rows of it too.
    const qsizetype start = before.indexOf("</sheetData>");
    const qsizetype rowC = after.indexOf("<row r=\"4\">"), rowD = after.indexOf("<row r=\"5\">");
    struct Case {
        qsizetype cut;
        int lastRow;
    };
    // start + 3 cuts into the old end of sheetData, keeping rows 2 and 3. rowD - 2 cuts the end of
    // row 4's closing tag, so row 4 is dropped. rowD + 5 keeps row 4 whole and cuts into row 5,
    // and 30 bytes before the end keeps both new rows. "e" always goes one row below lastRow.
    for (const Case& c : {Case{start + 3, 3}, Case{rowD - 2, 3}, Case{rowD + 5, 4},
                          Case{qsizetype(after.size() - 30), 5}}) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(after.left(c.cut) + before.mid(c.cut)); // old bytes beyond the cut
        out.close();
        TXlsxWorkbook wb;
        QString notice;
        QVERIFY(wb.Open(path, notice));
        QVERIFY2(notice.contains(u"repaired"_s), qPrintable(notice));
        QCOMPARE(wb.LastRow(), c.lastRow);
        QVERIFY(wb.AppendRows({{u"e"_s}}, notice));
        Cells expected{{u"A2"_s, u"a"_s}, {u"A3"_s, u"b"_s}};
        if (c.lastRow >= 4)
            expected.insert(u"A4"_s, u"c"_s);
        if (c.lastRow >= 5)
            expected.insert(u"A5"_s, u"d"_s);
        expected.insert(u"A"_s + QString::number(c.lastRow + 1), u"e"_s);
        QCOMPARE(cells(path), expected);
    }
    Q_UNUSED(rowC);
}

void TestExcelServer::lineOperations() {
    auto f = make();
    QString err, log;
    QVERIFY(f->server->StoreDataLine(u"ST1"_s, u"RTUTT"_s, err, log, false,
                                     u"03/01/2005 10:00:00,STAGE,1.5,RAIN,0.2"_s));
    // One line with two sensors logs two values, each in its own row in column A, under a single
    // DATE_TIME header.
    QCOMPARE(log.count(u"Logged data values"_s), 2);
    QVERIFY(!f->server->StoreDataLine(u"ST1"_s, u"RTUTT"_s, err, log, false, u"x,STAGE,1"_s));
    QCOMPARE(err, u"Unable to decode timetag data from station ST1 for data \"x,STAGE,1\""_s);
    // A time with no sensor-value pairs after it fails too.
    QVERIFY(!f->server->StoreDataLine(u"ST1"_s, u"RTUTT"_s, err, log, false,
                                      u"03/01/2005 10:00:00"_s));
    // A time alone is accepted by StoreQualifiedLine and writes no cell, so the header at A5 comes
    // only with the next line.
    QVERIFY(f->server->StoreQualifiedLine(u"ST2"_s, u"RTUTT"_s, err, log, false, true,
                                          u"03/01/2005 10:10:00"_s));
    QVERIFY(!f->server->StoreQualifiedLine(u"ST2"_s, u"RTUTT"_s, err, log, false, false,
                                           u"y"_s));
    QCOMPARE(err, u"Unable to decode wildcard timetag data for data \"y\""_s);
    // The station changes from ST1 to ST2, so a new header row goes before the value 3.
    QVERIFY(f->server->StoreQualifiedLine(u"ST2"_s, u"RTUTT"_s, err, log, false, true,
                                          u"03/01/2005 10:10:00,XX.RAIN,3"_s));
    QCOMPARE(cells(f->path(u"20050301.xls"_s)),
             (Cells{{u"A2"_s, u"DATE_TIME"_s},
                    {u"A3"_s, u"1.5"_s},
                    {u"A4"_s, u"0.2"_s},
                    {u"A5"_s, u"DATE_TIME"_s},
                    {u"A6"_s, u"3"_s}}));
}

void TestExcelServer::deleteStore() {
    auto f = make();
    // A missing store counts as deleted.
    QVERIFY(f->server->DeleteStore(u"19990101.xls"_s, 0)); // missing: true, nothing deleted
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"1"_s, u"03/01/2005 10:00:00"_s));
    QVERIFY(f->server->StoreExists(u"20050301.xls"_s));
    QVERIFY(f->server->DeleteStore(u"20050301.xls"_s, 0));
    QVERIFY(!QFile::exists(f->path(u"20050301.xls"_s)));
    // Deleting the open workbook also clears the server's current book path.
    QVERIFY(f->server->DataBookPath().isEmpty());
}

void TestExcelServer::purge_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("deleted");
    // 31 days before 03/05/2005 is 02/02/2005; 30 days before is 02/03/2005.
    QTest::newRow("31 days deleted, 30 kept")
        << u"yyyymmdd.xls"_s << 30
        << QStringList{u"20050202.xls"_s, u"20050203.xls"_s, u"20050305.xls"_s}
        << QStringList{u"20050202.xls"_s};
    // DataLimit 0 turns the purge off, whatever the files' age.
    QTest::newRow("data limit 0 deletes nothing")
        << u"yyyymmdd.xls"_s << 0 << QStringList{u"20040101.xls"_s} << QStringList{};
    // DayFromPatternName gives no date for a two-digit year, so these files are never purged.
    QTest::newRow("yymmdd: no name gives a date")
        << u"yymmdd.xls"_s << 1 << QStringList{u"040101.xls"_s, u"040102.xls"_s}
        << QStringList{};
    // 20040301.xls stays even though it is older than 30 days, because the purge stops at the
    // undated name.
    QTest::newRow("an undated name stops the purge")
        << u"yyyymmdd.xls"_s << 30
        << QStringList{u"20040101.xls"_s, u"20040102x.xls"_s, u"20040301.xls"_s}
        << QStringList{u"20040101.xls"_s};
}

void TestExcelServer::purge() {
    QFETCH(QString, pattern);
    QFETCH(int, limit);
    QFETCH(QStringList, files);
    QFETCH(QStringList, deleted);
    auto f = make(pattern, 0, limit);
    QDir().mkpath(f->logDir());
    for (const QString& name : files) {
        // Empty files are enough here, since the dates come from the names.
        QFile out(f->path(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
    }
    QString log, err;
    QVERIFY(f->server->PurgeOldData(log, err));
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QStringList expectedLog;
    for (const QString& name : files) {
        QCOMPARE(QFile::exists(f->path(name)), !deleted.contains(name));
        if (deleted.contains(name))
            expectedLog.append(u"Deleted Excel file - \"%1\""_s.arg(f->path(name)));
    }
    // Each deleted file adds one log line, and the lines are joined with CR LF.
    QCOMPARE(log, expectedLog.join(u"\r\n"_s));
}

void TestExcelServer::factoryBuildsIt() {
    TDataStoreGroupSetup g = DefaultDataStoreGroup(u"1"_s, u"/tmp/"_s);
    g.StoreType = 5;
    QString err;
    // No setup object is passed; the factory builds the server without one and leaves err empty.
    auto server = MakeDataServer(g, nullptr, err);
    QVERIFY2(dynamic_cast<TExcelServer*>(server.get()), qPrintable(err));
    QVERIFY(err.isEmpty());
}

QTEST_GUILESS_MAIN(TestExcelServer)
#include "tst_excelserver.moc"
