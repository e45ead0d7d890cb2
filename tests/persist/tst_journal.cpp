/*
 * Tests the append-only record journal. Records appended under a generation number read back in
 * order. A torn or garbled tail is reported, then cut when the journal is reopened. Opening with a
 * different generation, or calling Reset, starts an empty journal. A file that is not a journal
 * fails to read, while a missing file reads successfully. Each test writes through a Journal
 * object held in a scope, then inspects the file with the static Journal::Read.
 */
#include "setup/Journal.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

class TestJournal : public QObject {
    Q_OBJECT
private slots:
    void appendAndRead();
    void tornTail_data();
    void tornTail();
    void generationMismatchStartsFresh();
    void resetEmpties();
    void notAJournal();
};

namespace {
// These records stress the framing: a plain string, an empty record, one of 70000 bytes, and a few
// binary bytes.
QList<QByteArray> sample() {
    return {QByteArray("first"), QByteArray(), QByteArray(70000, 'x'), QByteArray("\0\1\2", 3)};
}
} // namespace

void TestJournal::appendAndRead() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("setup.journal"));
    {
        Journal j;
        QVERIFY(j.Open(path, 7).ok());
        for (const auto& r : sample())
            QVERIFY(j.Append(r).ok());
    }
    auto c = Journal::Read(path);
    QVERIFY(c.ok());
    QCOMPARE(c->generation, quint64(7));
    QCOMPARE(c->records, sample());
    QVERIFY(!c->tornTail);
    // Reopening keeps the records and appends after them.
    Journal j;
    QVERIFY(j.Open(path, 7).ok());
    QVERIFY(j.Append(QByteArray("more")).ok());
    QCOMPARE(Journal::Read(path)->records.size(), sample().size() + 1);
}

void TestJournal::tornTail_data() {
    QTest::addColumn<int>("cut");          // bytes removed from the end
    QTest::addColumn<QByteArray>("junk");  // bytes appended afterwards
    QTest::addColumn<int>("kept");
    // Each row damages the file after the four sample records are written; kept is the number of
    // whole records that must still read back.
    QTest::newRow("half a record") << 3 << QByteArray() << 3;
    QTest::newRow("only length bytes") << 10 << QByteArray() << 3;
    QTest::newRow("garbage after last") << 0 << QByteArray("\x00\x00\x00\x05zzzzzzzzz", 13) << 4;
    QTest::newRow("huge length") << 0 << QByteArray("\x7f\xff\xff\xff\x00\x00\x00\x00", 8) << 4;
}

void TestJournal::tornTail() {
    QFETCH(int, cut);
    QFETCH(QByteArray, junk);
    QFETCH(int, kept);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("setup.journal"));
    {
        Journal j;
        QVERIFY(j.Open(path, 1).ok());
        for (const auto& r : sample())
            QVERIFY(j.Append(r).ok());
    }
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The file is first shortened by cut bytes, then junk is written at its new end.
        QVERIFY(f.resize(f.size() - cut));
        f.seek(f.size());
        f.write(junk);
    }
    auto c = Journal::Read(path);
    QVERIFY(c.ok());
    QCOMPARE(c->records.size(), kept);
    QCOMPARE(c->records, sample().mid(0, kept));
    QVERIFY(c->tornTail);
    // Reopening cuts the tail; the next record follows the last good one.
    Journal j;
    QVERIFY(j.Open(path, 1).ok());
    QVERIFY(j.Append(QByteArray("after crash")).ok());
    auto again = Journal::Read(path);
    // With kept at 3, for example, the file now holds three sample records followed by "after
    // crash", and nothing is flagged as torn.
    QVERIFY(!again->tornTail);
    QCOMPARE(again->records.size(), kept + 1);
    QCOMPARE(again->records.last(), QByteArray("after crash"));
}

void TestJournal::generationMismatchStartsFresh() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("setup.journal"));
    {
        Journal j;
        QVERIFY(j.Open(path, 3).ok());
        QVERIFY(j.Append(QByteArray("old")).ok());
    }
    Journal j;
    // Opening with generation 4 over a file written under generation 3 discards the old record.
    QVERIFY(j.Open(path, 4).ok());
    auto c = Journal::Read(path);
    QCOMPARE(c->generation, quint64(4));
    QVERIFY(c->records.isEmpty());
}

void TestJournal::resetEmpties() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("setup.journal"));
    Journal j;
    QVERIFY(j.Open(path, 1).ok());
    QVERIFY(j.Append(QByteArray("a")).ok());
    // Reset drops "a" and sets generation 2 on the journal that is already open, and that journal
    // keeps accepting appends.
    QVERIFY(j.Reset(2).ok());
    QVERIFY(j.Append(QByteArray("b")).ok());
    auto c = Journal::Read(path);
    QCOMPARE(c->generation, quint64(2));
    QCOMPARE(c->records, QList<QByteArray>{QByteArray("b")});
}

void TestJournal::notAJournal() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("setup.journal"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("this is not a journal");
    f.close();
    // Unrecognised content is an error, while a missing file reads as a success.
    QVERIFY(!Journal::Read(path).ok());
    QVERIFY(Journal::Read(dir.filePath(QStringLiteral("missing"))).ok());
}

// No QApplication is created, since these tests need none.
QTEST_APPLESS_MAIN(TestJournal)
#include "tst_journal.moc"
