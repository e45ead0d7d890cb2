// A child process is killed at random moments while it re-lays out,
// archives or writes a data file. Afterwards the file opens and holds either
// the old or the new content, and every acknowledged write is there.

#include "storage/DataFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <bit>
#include <vector>

using namespace qv;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Start 01/01/2020, 20 sensors: 80 bytes a record.
QString definition(int interval) {
    QString d = QStringLiteral("\"Crash\",01/01/2020,00:00:00,00:%1:00,No")
                    .arg(interval / 60, 2, 10, QLatin1Char('0'));
    for (int i = 0; i < 20; ++i)
        d += QStringLiteral(",ST.S%1,2").arg(i);
    return d;
}

// Data in every record: value 1000 * k + i.
void fillFile(const QString& path, int days, int interval) {
    TDataFile f(path);
    QVERIFY(f.CreateFile(definition(interval)));
    std::vector<float> v(20);
    const qint64 records = qint64(days) * 86400 / interval;
    for (qint64 k = 0; k < records; ++k) {
        for (int i = 0; i < 20; ++i)
            v[size_t(i)] = float(1000 * k + i);
        QVERIFY(f.WriteRecord(qint32(f.StartTime() + k * interval), v.data()));
    }
}

} // namespace

class TestDataFileCrash : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void relayoutKilled();
    void archiveKilled();
    void writesKilled();

private:
    // Starts the child and kills it after a random delay up to `maxMs`.
    // Answers what it printed; `finished` tells whether it ended on its own.
    QByteArray runAndKill(const QStringList& args, int maxMs, bool* finished);
    QString m_child;
};

void TestDataFileCrash::initTestCase() {
    m_child = qEnvironmentVariable("QV_CRASH_CHILD");
    QVERIFY2(QFile::exists(m_child), qPrintable(m_child));
}

QByteArray TestDataFileCrash::runAndKill(const QStringList& args, int maxMs, bool* finished) {
    QProcess p;
    p.start(m_child, args);
    if (!p.waitForStarted())
        return {};
    // The delay counts from the moment the child has the file open, so that
    // a slow start on a busy machine does not turn every run into a no-op.
    QByteArray out;
    while (!out.contains("ready\n") && p.waitForReadyRead(30000))
        out += p.readAllStandardOutput();
    *finished = p.waitForFinished(int(QRandomGenerator::global()->bounded(1, maxMs)));
    if (!*finished) {
        p.kill();
        p.waitForFinished();
    } else if (p.exitCode() != 0) {
        qWarning("child: %s", p.readAllStandardError().constData());
    }
    return out + p.readAllStandardOutput();
}

void TestDataFileCrash::relayoutKilled() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("CRASH.DAT"));
    // Five minutes to one minute and back gives the same bytes again.
    fillFile(path, 60, 300); // 1.4 MB, and 6.9 MB at one minute
    const QByteArray contentA = readAll(path);
    // The same data at one minute, made once without interruption.
    const QString copy = dir.filePath(QStringLiteral("COPY.DAT"));
    QVERIFY(QFile::copy(path, copy));
    {
        TDataFile f(copy);
        QVERIFY(f.OpenFile());
        QVERIFY(f.Relayout(*ParseDataFileDefinition(definition(60))));
    }
    const QByteArray contentB = readAll(copy);
    QVERIFY(QFile::remove(copy));
    QVERIFY(contentA != contentB);
    int sawA = 0, sawB = 0;
    for (int round = 0; round < 25; ++round) {
        bool finished = false;
        runAndKill({QStringLiteral("relayout"), path, definition(300), definition(60)}, 400,
                   &finished);
        QVERIFY(!finished);
        const QByteArray now = readAll(path);
        QVERIFY2(now == contentA || now == contentB,
                 qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(now.size())));
        (now == contentA ? sawA : sawB)++;
        TDataFile f(path);
        QVERIFY(f.OpenFile());
    }
    qInfo("killed with the old layout in place %d times, the new one %d times", sawA, sawB);
}

void TestDataFileCrash::archiveKilled() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("CRASH.DAT"));
    const QString archive = dir.filePath(QStringLiteral("CRASH.OLD"));
    const int days = 30;
    fillFile(path, days, 60);
    const QByteArray all = readAll(path);
    const int headerSize = 180 + 50 * 20, perDay = 1440 * 80;
    const QByteArray header = all.left(headerSize);
    // Each run archives one more day; killed runs are simply run again.
    int archivedDays = 0, kills = 0;
    for (int round = 0; round < 60 && archivedDays < days - 1; ++round) {
        bool finished = false;
        // While nothing has been archived yet the kill comes a little later
        // each round, so that a busy machine still lets a run get through.
        runAndKill({QStringLiteral("archive"), path}, archivedDays > 0 ? 60 : 60 + round * 25,
                   &finished);
        kills += finished ? 0 : 1;
        // The data file is whole: some day d onwards, byte for byte.
        TDataFile f(path);
        QVERIFY(f.OpenFile());
        const int d = int((f.StartTime() - qint64(QDate(1984, 12, 31).daysTo(QDate(2020, 1, 1))) *
                                               86400) /
                          86400);
        QVERIFY(d >= archivedDays && d <= archivedDays + 1);
        QCOMPARE(readAll(path).mid(headerSize), all.mid(headerSize + qsizetype(d) * perDay));
        // The archive, when there is one, holds day 0 up to at least d,
        // byte for byte: no record is lost between the two files. A run
        // killed while appending may leave part of a record at its end,
        // which is not part of the file.
        if (d > 0 || QFile::exists(archive)) {
            QByteArray arc = readAll(archive);
            QCOMPARE(arc.left(headerSize), header);
            arc.truncate(headerSize + (arc.size() - headerSize) / 80 * 80);
            QVERIFY(arc.size() >= headerSize + qsizetype(d) * perDay);
            QCOMPARE(arc.mid(headerSize), all.mid(headerSize, arc.size() - headerSize));
            TDataFile a(archive);
            QVERIFY(a.OpenFile());
        }
        archivedDays = d;
        f.CloseFile();
    }
    QVERIFY(archivedDays > 0);
    // No earlier archive was ever set aside: every run appended to the one;
    // and new files that killed runs left half-made were cleared away by
    // the next run.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
             (QStringList{QStringLiteral("CRASH.DAT"), QStringLiteral("CRASH.OLD")}));
    qInfo("%d runs killed, %d days archived", kills, archivedDays);
}

void TestDataFileCrash::writesKilled() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("CRASH.DAT"));
    {
        TDataFile f(path);
        QVERIFY(f.CreateFile(definition(60)));
    }
    qint64 acknowledged = -1;
    for (int round = 0; round < 10; ++round) {
        bool finished = false;
        const QByteArray out =
            runAndKill({QStringLiteral("write"), path}, 200, &finished);
        QVERIFY(!finished);
        const QList<QByteArray> lines = out.split('\n');
        for (const QByteArray& l : lines)
            if (!l.isEmpty() && l != "ready")
                acknowledged = std::max(acknowledged, l.toLongLong());
        TDataFile f(path);
        QVERIFY(f.OpenFile());
        QVERIFY(f.RecordCount() >= acknowledged + 1);
        std::vector<float> v(20);
        for (qint64 k = 0; k <= acknowledged; k += 97) {
            QVERIFY(f.ReadRecord(qint32(f.StartTime() + k * 60), v.data()));
            QCOMPARE(v[0], float(k));
            QVERIFY(IsMissingValue(v[1]));
        }
        QVERIFY(f.ReadRecord(qint32(f.StartTime() + acknowledged * 60), v.data()));
        QCOMPARE(v[0], float(acknowledged));
    }
    QVERIFY(acknowledged > 0);
}

QTEST_GUILESS_MAIN(TestDataFileCrash)
#include "tst_datafile_crash.moc"
