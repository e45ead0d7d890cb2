/*
 * Tests TLOGServer, which appends records as CRLF-ended text lines 'time,STATION.SENSOR,value' to
 * log files named from a date pattern. It also covers the server's quality-day files, purge,
 * delete and backup-log helpers. init installs a FixedClock at 03/05/2005 12:00:00 and cleanup
 * removes it, so empty time tags and purge ages are fixed. make builds each test's Fixture: a
 * temporary directory, a FakeSetup with six sensors, decoder and RTU quality files under QUAL, and
 * a server that has been initialised and connected. Tests then call the Store methods and compare
 * whole files read back.
 */
#include "FakeSetup.h"

#include "storage/LogServer.h"
#include "util/Clock.h"
#include "util/DateTime.h"
#include "util/FormatText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace Qt::StringLiterals;

class TestLogServer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void valueLinesRollOverAtMidnight();
    void notSelectedWritesNothing();
    void emptyTimeTagUsesTheClock();
    void unreadableTimeTagIsRefused();
    void lineBreaksInsideAValue();
    void pausedStoresNothing();
    void dataLine_data();
    void dataLine();
    void qualifiedLine();
    void currentValue();
    void stationNaming_data();
    void stationNaming();
    void qualityDayFiles();
    void writeFailureReportsAndRecovers();
    void tornLineIsEnded();
    void survivesAKilledProcess();
    void deleteAndExists();
    void purge_data();
    void purge();
    void backupLog();

private:
    // Members are destroyed in reverse order. The server, which was handed a pointer to setup,
    // therefore goes before setup, and the temporary directory is removed last.
    struct Fixture {
        QTemporaryDir dir;
        test::FakeSetup setup;
        std::unique_ptr<TLOGServer> server;
        QString logDir() const { return dir.filePath(u"LOG"_s); }
    };
    // naming becomes StationNaming, and dataLimit becomes DataLimit, the age in days the purge
    // keeps (0 keeps everything). An '@' in the pattern is replaced by the temporary directory.
    std::unique_ptr<Fixture> make(const QString& pattern = u"yyyymmdd.log"_s, int naming = 0,
                                  int dataLimit = 0);
    // An unopenable file reads as "<missing>", so a single QCOMPARE can also check that a file is
    // absent.
    static QString read(const QString& path);
    std::shared_ptr<FixedClock> m_clock;
};

namespace {
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}
} // namespace

// setClock installs a process-wide clock, so cleanup must clear it before the next test.
void TestLogServer::init() {
    m_clock = std::make_shared<FixedClock>(local(2005, 3, 5, 12, 0, 0));
    setClock(m_clock);
}

void TestLogServer::cleanup() { setClock(nullptr); }

std::unique_ptr<TestLogServer::Fixture> TestLogServer::make(const QString& pattern, int naming,
                                                            int dataLimit) {
    auto f = std::make_unique<Fixture>();
    // The six sensors are enabled until a test turns one off.
    for (const char* se : {"STAGE", "RAIN", "TEMP"})
        for (const char* st : {"ST1", "ST2"})
            f->setup.sensor(QLatin1StringView(st), QLatin1StringView(se));
    TDecoderSetup dec = DefaultDecoder(f->dir.path() + u"/"_s);
    // The decoder and RTU quality files share QUAL, told apart by their file name patterns.
    dec.QualityPath = f->dir.filePath(u"QUAL/"_s);
    dec.QualityFile = u"QLyyyymmdd.Log"_s;
    TRTUServerSetup rtu = DefaultRtuServer(f->dir.path() + u"/"_s);
    rtu.QualityPath = f->dir.filePath(u"QUAL/"_s);
    rtu.QualityFile = u"RTUQLyyyymmdd.Log"_s;
    f->setup.decoder = dec;
    f->setup.rtu = rtu;

    TDataStoreGroupSetup g = DefaultDataStoreGroup(u"1"_s, f->dir.path() + u"/"_s);
    g.StoreType = 3;
    g.LogPath = f->logDir() + u"/"_s;
    g.LogFileName = QString(pattern).replace(u"@"_s, f->dir.path());
    g.StationNaming = quint8(naming);
    g.DataLimit = dataLimit;
    // Both lists are starred, so every known sensor of either data class is selected.
    g.RealtimeSensors = u"*"_s;
    g.TimetagSensors = u"*"_s;
    f->server = std::make_unique<TLOGServer>(g, &f->setup);
    // Initialize runs before Connect.
    f->server->Initialize();
    QString err;
    f->server->Connect(u"test"_s, err);
    return f;
}

QString TestLogServer::read(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return u"<missing>"_s;
    return QString::fromUtf8(f.readAll());
}

// The file is chosen by each value's time tag, not by the clock: 23:59 goes to 20050301.log and
// 00:01 to 20050302.log. DataLogPath then names the file written last.
void TestLogServer::valueLinesRollOverAtMidnight() {
    auto f = make();
    QString err, log;
    QVERIFY(f->server->StoreValue(u"ST1"_s, u"STAGE"_s, err, log, false, u"12.34"_s,
                                  u"03/01/2005 23:59:00"_s, u"RTUTT"_s));
    QCOMPARE(log, u"Logged data values for: \"ST1\" for 03/01/2005 23:59:00"_s);
    QCOMPARE(f->server->LastLine(), u"03/01/2005 23:59:00,ST1.STAGE,12.34"_s);
    QVERIFY(f->server->StoreValue(u"ST1"_s, u"RAIN"_s, err, log, false, u"0.5"_s,
                                  u"03/01/2005 23:59:30"_s, u"RTUTT"_s));
    QVERIFY(f->server->StoreValue(u"ST1"_s, u"STAGE"_s, err, log, false, u"12.40"_s,
                                  u"03/02/2005 00:01:00"_s, u"RTUTT"_s));
    QVERIFY(err.isEmpty());
    QCOMPARE(read(f->logDir() + u"/20050301.log"_s),
             u"03/01/2005 23:59:00,ST1.STAGE,12.34\r\n03/01/2005 23:59:30,ST1.RAIN,0.5\r\n"_s);
    QCOMPARE(read(f->logDir() + u"/20050302.log"_s), u"03/02/2005 00:01:00,ST1.STAGE,12.40\r\n"_s);
    QCOMPARE(f->server->DataLogPath(), f->logDir() + u"/20050302.log"_s);
}

// A disabled sensor and the unknown station ST9 still return true, but they leave err and log
// untouched and create no file.
void TestLogServer::notSelectedWritesNothing() {
    auto f = make();
    f->setup.sensor(u"ST1"_s, u"TEMP"_s).Enabled = false;
    QString err = u"before"_s, log = u"before"_s;
    QVERIFY(f->server->StoreValue(u"ST1"_s, u"TEMP"_s, err, log, false, u"1"_s,
                                  u"03/01/2005 10:00:00"_s, u"RTUTT"_s));
    QVERIFY(f->server->StoreValue(u"ST9"_s, u"STAGE"_s, err, log, false, u"1"_s,
                                  u"03/01/2005 10:00:00"_s, u"RTUTT"_s));
    QCOMPARE(err, u"before"_s);
    QCOMPARE(log, u"before"_s);
    QVERIFY(!QDir(f->logDir()).exists() || QDir(f->logDir()).isEmpty());
}

// An empty tag takes the clock's time, 03/05/2005 12:00:00, which also picks the file
// 20050305.log. The log message ends with the empty tag as given.
void TestLogServer::emptyTimeTagUsesTheClock() {
    auto f = make();
    QString err, log;
    QVERIFY(f->server->StoreValue(u"ST1"_s, u"STAGE"_s, err, log, false, u"7"_s, QString(),
                                  u"$CURRENT"_s));
    QCOMPARE(log, u"Logged data values for: \"ST1\" for "_s);
    QCOMPARE(read(f->logDir() + u"/20050305.log"_s), u"03/05/2005 12:00:00,ST1.STAGE,7\r\n"_s);
}

// An unparseable tag returns false with Error 611, and no file is written.
void TestLogServer::unreadableTimeTagIsRefused() {
    auto f = make();
    QString err, log;
    QVERIFY(!f->server->StoreValue(u"ST1"_s, u"STAGE"_s, err, log, false, u"7"_s, u"soon"_s,
                                   u"RTUTT"_s));
    QCOMPARE(err, u"Error 611: Unable to decode date/time in ST1 data for data \"soon\""_s);
    QVERIFY(!QFile::exists(f->logDir() + u"/19841231.log"_s));
}

// The CR and the LF inside the value each become a space, so the record stays on one line.
void TestLogServer::lineBreaksInsideAValue() {
    auto f = make();
    QString err, log;
    QVERIFY(f->server->StoreValue(u"ST1"_s, u"STAGE"_s, err, log, true, u"two\r\nlines"_s,
                                  u"03/01/2005 10:00:00"_s, u"RTUTT"_s));
    QCOMPARE(read(f->logDir() + u"/20050301.log"_s),
             u"03/01/2005 10:00:00,ST1.STAGE,two  lines\r\n"_s);
}

// While paused, both calls return true but write no file and add no log text.
void TestLogServer::pausedStoresNothing() {
    auto f = make();
    f->server->SetPaused(true);
    QString err, log;
    QVERIFY(f->server->StoreValue(u"ST1"_s, u"STAGE"_s, err, log, false, u"1"_s,
                                  u"03/01/2005 10:00:00"_s, u"RTUTT"_s));
    QVERIFY(f->server->StoreGoesQuality(u"ST1"_s, u"$GOESTIMED"_s, err, log, u"q"_s,
                                        u"03/01/2005 10:00:00"_s));
    QVERIFY(!QFile::exists(f->logDir() + u"/20050301.log"_s));
    QVERIFY(log.isEmpty());
}

// A data line is a time tag followed by sensor,value pairs for the operation's station, and each
// stored pair adds one file line and one log line. The NOSUCH pair is skipped and the call still
// returns true. With no pairs the call returns false without an error; a bad date gives Error 611
// quoting the whole line.
void TestLogServer::dataLine_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("logLines");

    QTest::newRow("two pairs") << u"03/01/2005 10:00:00,STAGE,1.5,RAIN,0.2"_s << true
                               << u"03/01/2005 10:00:00,ST1.STAGE,1.5\r\n"
                                  "03/01/2005 10:00:00,ST1.RAIN,0.2\r\n"_s
                               << QString() << 2;
    QTest::newRow("unselected last pair decides")
        << u"03/01/2005 10:00:00,STAGE,1.5,NOSUCH,3"_s << true
        << u"03/01/2005 10:00:00,ST1.STAGE,1.5\r\n"_s << QString() << 1;
    QTest::newRow("no pairs") << u"03/01/2005 10:00:00"_s << false << u"<missing>"_s << QString()
                              << 0;
    QTest::newRow("bad date") << u"xx/01/2005 10:00:00,STAGE,1"_s << false << u"<missing>"_s
                              << u"Error 611: Unable to decode date/time in ST1 data for data "
                                 "\"xx/01/2005 10:00:00,STAGE,1\""_s
                              << 0;
}

void TestLogServer::dataLine() {
    QFETCH(QString, line);
    QFETCH(bool, result);
    QFETCH(QString, content);
    QFETCH(QString, err);
    QFETCH(int, logLines);
    auto f = make();
    QString e, l;
    QCOMPARE(f->server->StoreDataLine(u"ST1"_s, u"RTUTT"_s, e, l, false, line), result);
    QCOMPARE(e, err);
    // The log text is split on CRLF to count its lines, and an empty log counts as none.
    QCOMPARE(l.isEmpty() ? 0 : int(l.split(u"\r\n"_s).size()), logLines);
    QCOMPARE(read(f->logDir() + u"/20050301.log"_s), content);
}

void TestLogServer::qualifiedLine() {
    auto f = make();
    QString e, l;
    // The item's station is read and not used: the operation's station counts.
    QVERIFY(f->server->StoreQualifiedLine(u"ST2"_s, u"RTURT"_s, e, l, false, true,
                                          u"03/01/2005 10:00:00,ST1.STAGE,1.5,ST1.RAIN,0.2"_s));
    QCOMPARE(read(f->logDir() + u"/20050301.log"_s),
             u"03/01/2005 10:00:00,ST2.STAGE,1.5\r\n03/01/2005 10:00:00,ST2.RAIN,0.2\r\n"_s);
    // A line that is only a time tag stores nothing and still returns true.
    QVERIFY(f->server->StoreQualifiedLine(u"ST2"_s, u"RTURT"_s, e, l, false, true,
                                          u"03/01/2005 10:00:00"_s));
    // With the second flag false, the unparseable 'x' gives the wildcard form of Error 611.
    QVERIFY(!f->server->StoreQualifiedLine(u"ST2"_s, u"RTURT"_s, e, l, false, false, u"x"_s));
    QCOMPARE(e, u"Error 611: Unable to decode date/time in wildcard timetag data for data \"x\""_s);
}

void TestLogServer::currentValue() {
    auto f = make();
    QString e, l;
    // The item is written as STATION.SENSOR and no time tag is given, so the clock's 12:00:00 on
    // 03/05/2005 is used.
    QVERIFY(f->server->StoreCurrentValue(u"ST1.STAGE"_s, u"$CURRENT"_s, e, l, false, u"3.25"_s));
    QCOMPARE(read(f->logDir() + u"/20050305.log"_s), u"03/05/2005 12:00:00,ST1.STAGE,3.25\r\n"_s);
}

// Station naming names the file, not the directory; each station gets its
// own file.
void TestLogServer::stationNaming_data() {
    QTest::addColumn<int>("naming");
    QTest::addColumn<QString>("st1File");
    QTest::addColumn<QString>("st2File");
    QTest::newRow("none") << 0 << u"20050301.log"_s << u"20050301.log"_s;
    QTest::newRow("before") << 1 << u"ST120050301.log"_s << u"ST220050301.log"_s;
    QTest::newRow("after") << 2 << u"20050301ST1.log"_s << u"20050301ST2.log"_s;
    QTest::newRow("both") << 3 << u"ST120050301ST1.log"_s << u"ST220050301ST2.log"_s;
}

// Naming 1 puts the station before the date, 2 after it, and 3 on both sides. With naming 0, all
// three lines share one file in the order they were stored.
void TestLogServer::stationNaming() {
    QFETCH(int, naming);
    QFETCH(QString, st1File);
    QFETCH(QString, st2File);
    auto f = make(u"yyyymmdd.log"_s, naming);
    QString e, l;
    const QString t = u"03/01/2005 10:00:00"_s;
    QVERIFY(f->server->StoreValue(u"ST1"_s, u"STAGE"_s, e, l, false, u"1"_s, t, u"RTUTT"_s));
    QVERIFY(f->server->StoreValue(u"ST2"_s, u"STAGE"_s, e, l, false, u"2"_s, t, u"RTUTT"_s));
    QVERIFY(f->server->StoreValue(u"ST1"_s, u"RAIN"_s, e, l, false, u"3"_s, t, u"RTUTT"_s));
    const QString l1 = u"03/01/2005 10:00:00,ST1.STAGE,1\r\n"_s;
    const QString l2 = u"03/01/2005 10:00:00,ST2.STAGE,2\r\n"_s;
    const QString l3 = u"03/01/2005 10:00:00,ST1.RAIN,3\r\n"_s;
    if (naming == 0) {
        QCOMPARE(read(f->logDir() + u"/"_s + st1File), l1 + l2 + l3);
    } else {
        QCOMPARE(read(f->logDir() + u"/"_s + st1File), l1 + l3);
        QCOMPARE(read(f->logDir() + u"/"_s + st2File), l2);
    }
}

// Each GOES quality line goes to the decoder's QualityPath under QualityFile, dated by the time
// tag argument, so two days give two files. The log quotes the line's seventh field together with
// the station.
void TestLogServer::qualityDayFiles() {
    auto f = make();
    QString e, l;
    const QString goesLine = u"x,y,z,w,31,v,CE4A1234,G,45,+0,N,N,E,N,300,300,0,0"_s;
    QVERIFY(f->server->StoreGoesQuality(u"ST1"_s, u"$GOESTIMED"_s, e, l, goesLine,
                                        u"03/01/2005 10:00:00"_s));
    QCOMPARE(l, u"Logged Quality data: \"CE4A1234 - ST1\" at \"03/01/2005 10:00:00\""_s);
    QVERIFY(f->server->StoreGoesQuality(u"ST1"_s, u"$GOESTIMED"_s, e, l, goesLine,
                                        u"03/02/2005 10:00:00"_s));
    QCOMPARE(read(f->dir.filePath(u"QUAL/QL20050301.Log"_s)), goesLine + u"\r\n"_s);
    QCOMPARE(read(f->dir.filePath(u"QUAL/QL20050302.Log"_s)), goesLine + u"\r\n"_s);

    const QString rtuLine = u"03/03/2005 08:00:00,COM1,T,12,3,0,0,5,0,1234"_s;
    // With an empty tag, the RTU line is filed under its own leading date (20050303) rather than
    // the clock's, while the log shows the empty tag.
    QVERIFY(f->server->StoreRtuQuality(u"ST1"_s, e, l, rtuLine, QString()));
    QCOMPARE(l, u"Logged RTU Quality data: \"ST1\" at \"\""_s);
    QCOMPARE(read(f->dir.filePath(u"QUAL/RTUQL20050303.Log"_s)), rtuLine + u"\r\n"_s);
    QVERIFY(e.isEmpty());

    // The decoder's quality file moves: the next line follows it.
    f->setup.decoder->QualityPath = f->dir.filePath(u"QUAL2/"_s);
    // The event makes the server read the decoder setup again; without it the old QUAL path would
    // still be used.
    f->server->OnSetupEvent(SetupEvent{int(SetupEventId::DecoderChanged), {u"0"_s}});
    QVERIFY(f->server->StoreGoesQuality(u"ST1"_s, u"$GOESTIMED"_s, e, l, goesLine,
                                        u"03/02/2005 11:00:00"_s));
    QCOMPARE(read(f->dir.filePath(u"QUAL2/QL20050302.Log"_s)), goesLine + u"\r\n"_s);
}

// The failure is not lasting: once the blocking file is removed, the next value creates the
// directory and is written.
void TestLogServer::writeFailureReportsAndRecovers() {
    auto f = make();
    // A plain file where the log directory should be.
    QFile blocker(f->logDir());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString e, l;
    QVERIFY(!f->server->StoreValue(u"ST1"_s, u"STAGE"_s, e, l, false, u"1"_s,
                                   u"03/01/2005 10:00:00"_s, u"RTUTT"_s));
    QCOMPARE(e, u"Error 624: Unable to write to Log file - \"%1/20050301.log\" data for: "
                "\"03/01/2005 10:00:00,ST1.STAGE,1\""_s.arg(f->logDir()));
    QVERIFY(QFile::remove(f->logDir()));
    e.clear();
    QVERIFY(f->server->StoreValue(u"ST1"_s, u"STAGE"_s, e, l, false, u"2"_s,
                                  u"03/01/2005 10:01:00"_s, u"RTUTT"_s));
    QCOMPARE(read(f->logDir() + u"/20050301.log"_s), u"03/01/2005 10:01:00,ST1.STAGE,2\r\n"_s);
}

// A file ending in a partial record gets a CRLF before the new line. The torn fragment stays, and
// the new record starts on its own line.
void TestLogServer::tornLineIsEnded() {
    auto f = make();
    QDir().mkpath(f->logDir());
    QFile old(f->logDir() + u"/20050301.log"_s);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("03/01/2005 09:00:00,ST1.STAGE,1\r\n03/01/2005 09:01:00,ST1.ST");
    old.close();
    QString e, l;
    QVERIFY(f->server->StoreValue(u"ST1"_s, u"STAGE"_s, e, l, false, u"2"_s,
                                  u"03/01/2005 10:00:00"_s, u"RTUTT"_s));
    QCOMPARE(read(old.fileName()), u"03/01/2005 09:00:00,ST1.STAGE,1\r\n03/01/2005 09:01:00,ST1.ST"
                                   "\r\n03/01/2005 10:00:00,ST1.STAGE,2\r\n"_s);
}

// Every acknowledged line is in the file even when the process dies without
// closing anything.
void TestLogServer::survivesAKilledProcess() {
    auto f = make();
    const int count = 200;
    // The forked child uses the fixture it inherited. It stores 200 values with tags one second
    // apart from 10:00:00 and then kills itself with SIGKILL. Exit code 3 means a store failed,
    // and 4 means the kill returned.
    const pid_t pid = fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        QString e, l;
        for (int i = 0; i < count; ++i) {
            const QString t = FormatText("%j", {EncodeSecondsTime(2005, 3, 1, 10, 0, 0) + i});
            if (!f->server->StoreValue(u"ST1"_s, u"STAGE"_s, e, l, false, QString::number(i), t,
                                       u"RTUTT"_s))
                _exit(3);
        }
        ::kill(::getpid(), SIGKILL);
        _exit(4);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFSIGNALED(status));
    const QStringList lines = read(f->logDir() + u"/20050301.log"_s).split(u"\r\n"_s);
    QCOMPARE(lines.size(), count + 1); // the last is empty
    // Value 199 is 199 s after 10:00:00, which is 10:03:19.
    QCOMPARE(lines[count - 1], u"03/01/2005 10:03:19,ST1.STAGE,199"_s);
}

void TestLogServer::deleteAndExists() {
    auto f = make();
    QString e, l;
    QVERIFY(f->server->StoreValue(u"ST1"_s, u"STAGE"_s, e, l, false, u"1"_s,
                                  u"03/01/2005 10:00:00"_s, u"RTUTT"_s));
    // StoreExists and DeleteStore take either a bare name, looked up in LogPath, or a full path.
    // Deleting a file that is already gone returns false.
    QVERIFY(f->server->StoreExists(u"20050301.log"_s));
    QVERIFY(f->server->StoreExists(f->logDir() + u"/20050301.log"_s));
    QVERIFY(!f->server->StoreExists(u"20050302.log"_s));
    QVERIFY(f->server->DeleteStore(u"20050301.log"_s, 0));
    QVERIFY(!QFile::exists(f->logDir() + u"/20050301.log"_s));
    QVERIFY(!f->server->DeleteStore(u"20050301.log"_s, 0));
    // The next value opens the file afresh.
    QVERIFY(f->server->StoreValue(u"ST1"_s, u"STAGE"_s, e, l, false, u"2"_s,
                                  u"03/01/2005 10:01:00"_s, u"RTUTT"_s));
    QCOMPARE(read(f->logDir() + u"/20050301.log"_s), u"03/01/2005 10:01:00,ST1.STAGE,2\r\n"_s);
}

// Today is 03/05/2005 (the fixed clock). Files listed are created in LogPath;
// "deleted" lists those the purge removes.
void TestLogServer::purge_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("naming");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("deleted");

    // 31 days before 03/05/2005 is 02/02/2005; 30 days before is 02/03/2005.
    QTest::newRow("31 days deleted, 30 kept")
        << u"yyyymmdd.log"_s << 0 << 30
        << QStringList{u"20050202.log"_s, u"20050203.log"_s, u"20050305.log"_s}
        << QStringList{u"20050202.log"_s};
    QTest::newRow("undated names skipped, purge goes on")
        << u"yyyymmdd.log"_s << 0 << 30
        << QStringList{u"20040101.log"_s, u"notes.log"_s, u"a-first.log"_s, u"20050101.log"_s,
                       u"20050301.log"_s}
        << QStringList{u"20040101.log"_s, u"20050101.log"_s};
    QTest::newRow("other extensions untouched")
        << u"yyyymmdd.log"_s << 0 << 1 << QStringList{u"20040101.txt"_s, u"20040101.log"_s}
        << QStringList{u"20040101.log"_s};
    QTest::newRow("limit 0 keeps all") << u"yyyymmdd.log"_s << 0 << 0
                                       << QStringList{u"20040101.log"_s} << QStringList{};
    QTest::newRow("two-digit year dates nothing")
        << u"yymmdd.log"_s << 0 << 1 << QStringList{u"040101.log"_s} << QStringList{};
    QTest::newRow("station named files")
        << u"yyyymmdd.log"_s << 1 << 30 << QStringList{u"ST120040101.log"_s, u"ST120050301.log"_s}
        << QStringList{u"ST120040101.log"_s};
    QTest::newRow("date directories")
        << u"yyyy/mmdd.log"_s << 0 << 30
        << QStringList{u"2004/0101.log"_s, u"2005/0301.log"_s, u"2004/notes.log"_s}
        << QStringList{u"2004/0101.log"_s};
    QTest::newRow("emptied date directory removed")
        << u"yyyy/mm/dd.log"_s << 0 << 30
        << QStringList{u"2004/01/01.log"_s, u"2004/01/02.log"_s, u"2005/03/01.log"_s}
        << QStringList{u"2004/01/01.log"_s, u"2004/01/02.log"_s};
    // An absolute pattern names its own directory; LogPath is not used.
    QTest::newRow("absolute pattern")
        << u"@/abs/qv/yyyymmdd.log"_s << 0 << 30
        << QStringList{u"@/abs/qv/20040101.log"_s, u"@/abs/qv/20050301.log"_s}
        << QStringList{u"@/abs/qv/20040101.log"_s};
}

void TestLogServer::purge() {
    QFETCH(QString, pattern);
    QFETCH(int, naming);
    QFETCH(int, limit);
    QFETCH(QStringList, files);
    QFETCH(QStringList, deleted);
    // "@" stands for the temporary directory (absolute patterns and names).
    auto f = make(pattern, naming, limit);
    // '@' stands for the temporary directory, in patterns as well as in names.
    auto expand = [&f](QString s) { return s.replace(u"@"_s, f->dir.path()); };
    // Names starting with '@' are absolute; all others lie under the log directory.
    auto full = [&](const QString& name) {
        return name.startsWith(u'@') ? expand(name) : f->logDir() + u"/"_s + name;
    };
    // Each listed file is created empty, along with any missing parent directories.
    for (const QString& name : files) {
        const QString path = full(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QString log, err;
    QVERIFY(f->server->PurgeOldData(log, err));
    QVERIFY(err.isEmpty());
    QStringList expectedLog;
    for (const QString& name : files) {
        const bool gone = deleted.contains(name);
        // Each file must be present exactly when its row does not list it as deleted.
        QVERIFY2(QFile::exists(full(name)) != gone, qPrintable(name));
        // A date directory goes with its last file.
        const QString parent = QFileInfo(full(name)).absolutePath();
        // A directory must be gone only when no kept file shares it, it is not the log directory
        // itself, and the pattern is relative and has a '/'.
        bool othersThere = false;
        for (const QString& other : files)
            othersThere = othersThere || (!deleted.contains(other) &&
                                          QFileInfo(full(other)).absolutePath() == parent);
        if (gone && !othersThere && parent != f->logDir() && pattern.contains(u'/') &&
            !pattern.startsWith(u'@'))
            QVERIFY2(!QDir(parent).exists(), qPrintable(parent));
    }
    // The purge log names the deleted files in sorted order of their names, joined by CRLF.
    QStringList sortedDeleted = deleted;
    sortedDeleted.sort();
    for (const QString& name : sortedDeleted)
        expectedLog.append(u"Deleted Log file - \"%1\""_s.arg(full(name)));
    QCOMPARE(log, expectedLog.join(u"\r\n"_s));
}

void TestLogServer::backupLog() {
    auto f = make();
    // err already holds a database error, and WriteToBackupLog must append to it rather than
    // replace it.
    QString err = u"Error 619: the database refused it"_s, log;
    // The database server builds its backup log on its own group.
    QString connectErr;
    auto backup = ConnectBackupLog(f->server->Group(), &f->setup, u"test"_s, connectErr);
    QVERIFY(backup);
    QVERIFY(backup->IsConnected());
    QVERIFY(connectErr.isEmpty());
    // The backup server replaces the fixture's server, which is destroyed here.
    f->server = std::move(backup);
    // The whole 'time,STATION.SENSOR,value' record is stored as the value, so the file line
    // repeats the time and the item. The call returns true and appends the backup message to err.
    QVERIFY(WriteToBackupLog(f->server.get(), u"QV_DATA1"_s, u"ST1"_s, u"STAGE"_s, u"RTUTT"_s,
                             false, u"12.34"_s, u"03/01/2005 10:00:00"_s, err, log));
    QCOMPARE(err, u"Error 619: the database refused it\r\nUnable to write data to QV_DATA1. "
                  "Writing data to backup log file: \"ST1.STAGE\" for \"03/01/2005 10:00:00\" is "
                  "12.34"_s);
    QCOMPARE(read(f->logDir() + u"/20050301.log"_s),
             u"03/01/2005 10:00:00,ST1.STAGE,03/01/2005 10:00:00,ST1.STAGE,12.34\r\n"_s);

    // No backup log, or a value the log does not take.
    err.clear();
    // With no backup server, the call returns false with Error 618.
    QVERIFY(!WriteToBackupLog(nullptr, u"QV_DATA1"_s, u"ST1"_s, u"STAGE"_s, u"RTUTT"_s, false,
                              u"1"_s, u"03/01/2005 10:00:00"_s, err, log));
    QCOMPARE(err, u"Error 618: Unable to write data to data store option and backup log files: "
                  "\"ST1.STAGE\" for 03/01/2005 10:00:00 is 1"_s);
    // Unlike StoreValue, which returns true for a disabled sensor, the backup log refuses it with
    // Error 618.
    f->setup.sensor(u"ST1"_s, u"TEMP"_s).Enabled = false;
    err.clear();
    QVERIFY(!WriteToBackupLog(f->server.get(), u"QV_DATA1"_s, u"ST1"_s, u"TEMP"_s, u"RTUTT"_s,
                              false, u"1"_s, u"03/01/2005 10:00:00"_s, err, log));
    QVERIFY(err.startsWith(u"Error 618:"_s));
}

QTEST_GUILESS_MAIN(TestLogServer)
#include "tst_logserver.moc"
