// A child storing values into a workbook or an XML document is killed at
// random moments, saves included. After the server opens the file again, a
// reader finds every value acknowledged before the kill, once and in order.

#include "FakeSetup.h"

#include "storage/ExcelServer.h"
#include "storage/XmlServer.h"

#include <QDomDocument>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;
using namespace Qt::StringLiterals;

// The test runs the child program named by QV_CRASH_CHILD again and again. It kills each run at a
// random moment and checks the file after a server has reopened it.
class TestFileStoreCrash : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void killed_data();
    void killed();

private:
    // Sets *finished to whether the child exited on its own before the kill. Returns all of
    // stdout, including what was printed after "ready".
    QByteArray runAndKill(const QStringList& args, int maxMs, bool* finished);
    // The numbers stored in the file, in file order.
    QList<qint64> readXml(const QString& path, QString* why);
    // The same contract as readXml: on failure it returns an empty list and puts the reason in
    // *why.
    QList<qint64> readWorkbook(const QString& path, QString* why);
    void reopen(bool xml, const QString& dir);
    QString m_child;
};

// If the variable does not name an existing file, the whole test case fails.
void TestFileStoreCrash::initTestCase() {
    m_child = qEnvironmentVariable("QV_CRASH_CHILD");
    QVERIFY2(QFile::exists(m_child), qPrintable(m_child));
}

QByteArray TestFileStoreCrash::runAndKill(const QStringList& args, int maxMs, bool* finished) {
    QProcess p;
    p.start(m_child, args);
    if (!p.waitForStarted())
        return {};
    QByteArray out;
    // Output can arrive in pieces, so reading goes on until "ready\n" has arrived whole. A child
    // silent for 30 s ends the loop, and the kill still follows.
    while (!out.contains("ready\n") && p.waitForReadyRead(30000))
        out += p.readAllStandardOutput();
    *finished = p.waitForFinished(int(QRandomGenerator::global()->bounded(1, maxMs)));
    if (!*finished) {
        p.kill();
        // Waiting after the kill reaps the process, so its last output can still be read.
        p.waitForFinished();
    } else {
        qWarning("child: %s", p.readAllStandardError().constData());
    }
    return out + p.readAllStandardOutput();
}

// Takes the VALUE child of each top-level element as an integer and skips any element without a
// numeric VALUE, such as reopen's "reopened" row. An unopenable or malformed file gives an empty
// list, with the parser's message in *why.
QList<qint64> TestFileStoreCrash::readXml(const QString& path, QString* why) {
    QDomDocument doc;
    QFile f(path);
    QString msg;
    if (!f.open(QIODevice::ReadOnly) || !doc.setContent(&f, &msg)) {
        *why = u"unreadable: "_s + msg;
        return {};
    }
    QList<qint64> out;
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        bool ok = false;
        const qint64 v = e.firstChildElement(u"VALUE"_s).text().toLongLong(&ok);
        if (ok)
            out.append(v);
    }
    return out;
}

QList<qint64> TestFileStoreCrash::readWorkbook(const QString& path, QString* why) {
    QProcess p;
    p.start(u"/usr/bin/python3"_s,
            {qEnvironmentVariable("QV_SOURCE_DIR") + u"/tests/storage/workbook_tool.py"_s,
             u"read"_s, path});
    // The tool is given 120 s; a timeout or a non-zero exit turns its stderr into the reason.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        *why = QString::fromLocal8Bit(p.readAllStandardError());
        return {};
    }
    const QJsonObject cells =
        QJsonDocument::fromJson(p.readAllStandardOutput()).array().at(0)[u"cells"_s].toObject();
    // Keyed by row number, because QJsonObject iterates its keys in sorted text order, which puts
    // "A10" before "A2". The map returns them in the order 2, 10.
    QMap<int, qint64> byRow;
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        bool ok = false;
        const qint64 v = it.value().toString().toLongLong(&ok);
        // Only column A cells whose text is a number are kept.
        if (ok && it.key().startsWith(u'A'))
            byRow.insert(it.key().mid(1).toInt(), v);
    }
    return byRow.values();
}

void TestFileStoreCrash::reopen(bool xml, const QString& dir) {
    test::FakeSetup setup;
    setup.sensor(u"ST1"_s, u"STAGE"_s);
    // The date pattern makes the 03/01/2005 value below land in 20050301.xml or 20050301.xls, the
    // file killed reads.
    TDataStoreGroupSetup g = DefaultDataStoreGroup(u"1"_s, dir + u"/"_s);
    g.StoreType = xml ? 6 : 5;
    g.LogPath = dir + u"/"_s;
    g.LogFileName = xml ? u"yyyymmdd.xml"_s : u"yyyymmdd.xls"_s;
    g.RealtimeSensors = u"*"_s;
    std::unique_ptr<TGenServer> server;
    if (xml)
        server = std::make_unique<TXMLServer>(g, &setup);
    else
        server = std::make_unique<TExcelServer>(g, &setup);
    // Initialize is called before Connect.
    server->Initialize();
    QString err, log;
    server->Connect(u"test"_s, err);
    // Opens the file (repairing and replaying what a crash left) and adds
    // a row that is no number.
    QVERIFY2(server->StoreValue(u"ST1"_s, u"STAGE"_s, err, log, false, u"reopened"_s,
                                u"03/01/2005 10:00:00"_s, u"RTUTT"_s),
             qPrintable(err));
    QVERIFY(server->Disconnect());
}

void TestFileStoreCrash::killed_data() {
    QTest::addColumn<bool>("xml");
    QTest::newRow("xml") << true;
    QTest::newRow("workbook") << false;
}

void TestFileStoreCrash::killed() {
    QFETCH(bool, xml);
    if (!xml && !QFile::exists(u"/usr/bin/python3"_s))
        QSKIP("needs Debian's python3 with openpyxl (scripts/install-deps.sh)");
    QTemporaryDir dir;
    const QString path = dir.filePath(xml ? u"20050301.xml"_s : u"20050301.xls"_s);
    // -1 means nothing has been acknowledged yet; next is the first number the child is to write.
    qint64 acknowledged = -1, next = 0;
    int kills = 0;
    // All 12 rounds append to the same file, so the repairs of one round are tested again in the
    // next.
    for (int round = 0; round < 12; ++round) {
        bool finished = false;
        const QByteArray out = runAndKill(
            {xml ? u"xml"_s : u"excel"_s, dir.path(), QString::number(next)}, 250, &finished);
        // The child must still be running at the kill; a child that ended on its own has not
        // crashed.
        QVERIFY(!finished);
        ++kills;
        // Every line other than "ready" is a number the child acknowledged, and the highest is
        // kept across rounds.
        for (const QByteArray& l : out.split('\n'))
            if (!l.isEmpty() && l != "ready")
                acknowledged = std::max(acknowledged, l.toLongLong());
        // The reopen runs before the read, so the server's repair of the crashed file is what gets
        // checked.
        reopen(xml, dir.path());
        QString why;
        const QList<qint64> values = xml ? readXml(path, &why) : readWorkbook(path, &why);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // 0, 1, 2, ... each once: every acknowledged one, perhaps one more
        // that was written but not yet answered.
        for (qsizetype i = 0; i < values.size(); ++i)
            QVERIFY2(values[i] == i, qPrintable(u"round %1: position %2 holds %3"_s.arg(round)
                                                     .arg(i)
                                                     .arg(values[i])));
        QVERIFY2(values.size() >= acknowledged + 1,
                 qPrintable(u"round %1: %2 values, %3 acknowledged"_s.arg(round)
                                .arg(values.size())
                                .arg(acknowledged + 1)));
        // The next child continues from what the file holds, so a value written but never
        // acknowledged is not written twice.
        next = values.size();
        // The well-formedness check runs only where xmllint is installed.
        if (xml && !QStandardPaths::findExecutable(u"xmllint"_s).isEmpty()) {
            QProcess lint;
            lint.start(u"xmllint"_s, {u"--noout"_s, path});
            QVERIFY(lint.waitForFinished(30000));
            QCOMPARE(lint.exitCode(), 0);
        }
    }
    qInfo("%d kills, %lld values acknowledged", kills, acknowledged + 1);
}

QTEST_GUILESS_MAIN(TestFileStoreCrash)
#include "tst_filestore_crash.moc"
