// A child that changes a store's layout through the store is killed at
// random moments. Afterwards the store opens under its own name with the old
// or the new layout, and its data is whole.

#include "storage/FileServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

using namespace qv;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// 20 sensors at 5 minutes from 01/01/2020; B adds a sensor in front at one
// minute. A to B and back gives A's bytes again.
QString definition(bool b) {
    QString d = QStringLiteral("\"Crash\",01/01/2020,00:00:00,00:%1:00,No")
                    .arg(b ? 1 : 5, 2, 10, QLatin1Char('0'));
    if (b)
        d += QStringLiteral(",ST.NEW,1");
    for (int i = 0; i < 20; ++i)
        d += QStringLiteral(",ST.S%1,2").arg(i);
    return d;
}

} // namespace

class TestFileServerCrash : public QObject {
    Q_OBJECT
private slots:
    void layoutChangeKilled();
};

void TestFileServerCrash::layoutChangeKilled() {
    const QString child = qEnvironmentVariable("QV_CRASH_CHILD");
    QVERIFY2(QFile::exists(child), qPrintable(child));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("STORE.DAT"));
    {
        TDataFile f(path);
        QVERIFY(f.CreateFile(definition(false)));
        std::vector<float> v(20);
        for (qint64 k = 0; k < 30 * 288; ++k) {
            for (int i = 0; i < 20; ++i)
                v[size_t(i)] = float(1000 * k + i);
            QVERIFY(f.WriteRecord(qint32(f.StartTime() + k * 300), v.data()));
        }
    }
    const QByteArray contentA = readAll(path);
    // The same store laid out as B once without interruption.
    const QString copy = dir.filePath(QStringLiteral("COPY.DAT"));
    QVERIFY(QFile::copy(path, copy));
    {
        TDataFile f(copy);
        QVERIFY(f.OpenFile());
        QVERIFY(f.Relayout(*ParseDataFileDefinition(definition(true))));
    }
    const QByteArray contentB = readAll(copy);
    QVERIFY(QFile::remove(copy));

    int sawA = 0, sawB = 0;
    for (int round = 0; round < 20; ++round) {
        QProcess p;
        p.start(child, {dir.path() + QLatin1Char('/'), QStringLiteral("STORE"),
                        definition(false), definition(true)});
        QVERIFY(p.waitForStarted());
        QByteArray out;
        while (!out.contains("ready\n") && p.waitForReadyRead(30000))
            out += p.readAllStandardOutput();
        QVERIFY2(out.contains("ready"), p.readAllStandardError().constData());
        QVERIFY(!p.waitForFinished(int(QRandomGenerator::global()->bounded(1, 500))));
        p.kill();
        p.waitForFinished();

        // The store opens under its own name, laid out as A or as B.
        TDataStoreGroupSetup g;
        g.StoreType = 1;
        g.BinaryPath = dir.path();
        TFileServer server(g);
        server.SetBinaryDirectory(dir.path());
        QCOMPARE(server.CreateStore(QStringLiteral("STORE"), QString(), false), 1);
        QString layout;
        QVERIFY(server.GetStoreInfo(QStringLiteral("STORE"), true, layout));
        QVERIFY2(layout == definition(false) || layout == definition(true), qPrintable(layout));
        const QByteArray now = readAll(path);
        QVERIFY2(now == contentA || now == contentB,
                 qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(now.size())));
        (now == contentA ? sawA : sawB)++;
        // Nothing but the store and the new files a killed run left behind.
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            QVERIFY2(name == QLatin1String("STORE.DAT") || name.startsWith(QLatin1String("STORE.DAT.tmp")),
                     qPrintable(name));
    }
    qInfo("killed with the old layout %d times, the new one %d times", sawA, sawB);
}

QTEST_GUILESS_MAIN(TestFileServerCrash)
#include "tst_fileserver_crash.moc"
