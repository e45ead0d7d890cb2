// The setup kept in its settings file and change journal: reopening,
// checkpoints, refused files, and crashes (a child process killed right after
// an acknowledged change and in the middle of a save).

#include "server/SetupDatabase.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;

namespace {

// Wraps a record as the array form that the store's Put calls take and its Get calls return, so
// records can be compared directly with what the store gives back.
QVariant Arr(const auto& rec) {
    return QVariant(ToArray(rec));
}

// Every field depends only on i, so a record built in the killed child and one built in the parent
// compare equal. Latitude is a quarter step that a float holds exactly, for example i = 3 gives
// 0.75.
TStationSetup NumberedStation(int i) {
    TStationSetup st = DefaultStation(QStringLiteral("ST%1").arg(i));
    st.UnitId = QStringLiteral("U%1").arg(i);
    st.Latitude = float(i) / 4.0f;
    st.LastPoll = 1000 + i; // not "now": the records are compared across processes
    st.DateModified = 2000 + i;
    return st;
}

// Returns an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `child` in a forked process. It writes one byte to `ack` after each
// acknowledged change; the parent kills it with SIGKILL once `acks` bytes
// arrived (and `delayUs` later). Returns the number of acknowledgements read.
template <class F>
int RunAndKill(F child, int acks, int delayUs) {
    // fds[0] is the read end and fds[1] the write end. Returning -1 makes every caller's "at least
    // N acknowledgements" check fail.
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    // The child only writes. _exit ends it without running exit handlers or returning into the
    // test framework it inherited from the parent.
    if (pid == 0) {
        ::close(fds[0]);
        child(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    int got = 0;
    char c;
    // Each byte read is one acknowledged change. If the child exits early, read returns 0 because
    // the parent closed its own write end, and the loop stops with fewer than acks.
    while (got < acks && ::read(fds[0], &c, 1) == 1)
        ++got;
    // The delay moves the kill later than the last awaited acknowledgement, for example into a
    // save the child starts right after it.
    if (delayUs > 0)
        ::usleep(useconds_t(delayUs));
    ::kill(pid, SIGKILL);
    // Count what else was acknowledged before the kill landed.
    while (::read(fds[0], &c, 1) == 1)
        ++got;
    ::close(fds[0]);
    // Reaps the child so no zombie is left behind. Its exit status is not looked at.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return got;
}

// One byte per change. The result of write is deliberately ignored.
void Ack(int fd) {
    const char c = 'A';
    [[maybe_unused]] auto n = ::write(fd, &c, 1);
}

} // namespace

class TestSetupDatabase : public QObject {
    Q_OBJECT

    QString homeOf(const QTemporaryDir& dir) { return dir.path() + u'/'; }

private slots:
    // No save is made here, so the settings file is never written and everything must come back
    // from replaying the journal alone.
    void reopenWithoutSaveLosesNothing() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("QUORVANE.INI"));
        {
            SetupStore s(homeOf(dir));
            SetupDatabase db(s);
            QVERIFY(db.Open(ini).ok());
            for (int i = 0; i < 5; ++i)
                QVERIFY(s.PutStationSetup(QStringLiteral("ST%1").arg(i), Arr(NumberedStation(i))).ok());
            QVERIFY(s.DeleteStation(QStringLiteral("ST3")).ok());
            QVERIFY(s.SetLogin(QStringLiteral("{c}"), QStringLiteral("ANN"), QStringLiteral("1000000000")).ok());
            // The general setup reports the file being served, whatever is written there.
            TGeneralSetup g = DefaultGeneral(homeOf(dir));
            // A different path is written on purpose; reads still report the file actually being
            // served.
            g.IniFileName = QStringLiteral("/elsewhere/OTHER.INI");
            QVERIFY(s.PutGeneralSetup(Arr(g)).ok());
            QVERIFY(s.SetValue(QStringLiteral("General,IniFileName"), QStringLiteral("/x.ini")).ok());
            QCOMPARE(s.GetValue(QStringLiteral("General,IniFileName")).value(), ini);
        }
        // Confirms the settings file was never created, so the reopen below has only the journal
        // to go on.
        QVERIFY(!QFile::exists(ini));
        SetupStore s(homeOf(dir));
        SetupDatabase db(s);
        QVERIFY(db.Open(ini).ok());
        // Nine changes were recorded: five puts, one delete, the login, the general setup and the
        // SetValue.
        QCOMPARE(db.replayed(), 9);
        // ST0 to ST4 were put and ST3 was deleted, which leaves four.
        QCOMPARE(s.stationCount(), 4);
        QCOMPARE(s.GetStationSetup(QStringLiteral("ST4")).value(), Arr(NumberedStation(4)));
        QVERIFY(s.GetStationSetup(QStringLiteral("ST3")).value().isNull());
        // The UNITS index is rebuilt by the replay: NumberedStation(2) has UnitId U2, so U2 maps
        // to ST2.
        QCOMPARE(s.GetValue(QStringLiteral("UNITS,U2")).value(), QStringLiteral("ST2"));
        QCOMPARE(s.GetLogin().value().user, QStringLiteral("ANN"));
        QCOMPARE(s.GetValue(QStringLiteral("General,IniFileName")).value(), ini);
    }

    // Each save writes the file and starts a fresh journal. The generation counts the saves, so
    // here it goes 1 and then 2, and C is left only in the second journal.
    void saveCheckpointsAndStartsANewJournal() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("QUORVANE.INI"));
        {
            SetupStore s(homeOf(dir));
            SetupDatabase db(s);
            QVERIFY(db.Open(ini).ok());
            QVERIFY(s.PutStationSetup(QStringLiteral("A"), Arr(NumberedStation(1))).ok());
            QVERIFY(s.SaveSettings().ok());
            QCOMPARE(db.generation(), quint64(1));
            QVERIFY(s.PutStationSetup(QStringLiteral("B"), Arr(NumberedStation(2))).ok());
            QVERIFY(s.SaveSettings().ok());
            QVERIFY(s.PutStationSetup(QStringLiteral("C"), Arr(NumberedStation(3))).ok());
        }
        QVERIFY(QFile::exists(ini));
        // After two saves, a .bak copy sits beside the settings file.
        QVERIFY(QFile::exists(ini + QStringLiteral(".bak")));
        SetupStore s(homeOf(dir));
        SetupDatabase db(s);
        QVERIFY(db.Open(ini).ok());
        QCOMPARE(db.generation(), quint64(2));
        QCOMPARE(db.replayed(), 1); // only C came after the last save
        // The station list keeps the order in which the stations were put.
        QCOMPARE(s.GetValue(QStringLiteral("General,Stations")).value(), QStringLiteral("A,B,C"));
    }

    // A journal older than the file (a crash between writing the file and
    // starting its journal) is already contained in the file.
    void olderJournalIsIgnored() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("QUORVANE.INI"));
        const QString journal = ini + QStringLiteral(".journal");
        {
            SetupStore s(homeOf(dir));
            SetupDatabase db(s);
            QVERIFY(db.Open(ini).ok());
            QVERIFY(s.PutStationSetup(QStringLiteral("A"), Arr(NumberedStation(1))).ok());
            // Keeps the journal as it was before the first save, while it still held the change
            // for A.
            QVERIFY(QFile::copy(journal, dir.filePath(QStringLiteral("old.journal"))));
            QVERIFY(s.SaveSettings().ok());
        }
        // Puts that earlier journal back in place of the current one, as if the process had
        // crashed after writing the file but before starting the new journal.
        QFile::remove(journal);
        QVERIFY(QFile::copy(dir.filePath(QStringLiteral("old.journal")), journal));
        SetupStore s(homeOf(dir));
        SetupDatabase db(s);
        QVERIFY(db.Open(ini).ok());
        // A is already in the file, so nothing is replayed and A is not counted twice.
        QCOMPARE(db.replayed(), 0);
        QCOMPARE(s.stationCount(), 1);
        // Once the stale journal is ignored, the database still accepts and records new changes.
        QVERIFY(s.PutStationSetup(QStringLiteral("B"), Arr(NumberedStation(2))).ok());
    }

    // An older settings file put back by hand beside the journal of a newer
    // one: replaying would mix the two, so the start is refused.
    void journalOfANewerFileIsRefused() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("QUORVANE.INI"));
        {
            SetupStore s(homeOf(dir));
            SetupDatabase db(s);
            QVERIFY(db.Open(ini).ok());
            QVERIFY(s.PutStationSetup(QStringLiteral("A"), Arr(NumberedStation(1))).ok());
            QVERIFY(s.SaveSettings().ok());
            // Keeps a copy of the generation 1 file. The second save then makes generation 2, and
            // its journal records B.
            QVERIFY(QFile::copy(ini, dir.filePath(QStringLiteral("gen1.ini"))));
            QVERIFY(s.SaveSettings().ok());
            QVERIFY(s.PutStationSetup(QStringLiteral("B"), Arr(NumberedStation(2))).ok());
        }
        QVERIFY(QFile::remove(ini));
        // Puts the generation 1 file back beside the journal of generation 2.
        QVERIFY(QFile::copy(dir.filePath(QStringLiteral("gen1.ini")), ini));
        const QByteArray before = ReadAll(ini);
        SetupStore s(homeOf(dir));
        SetupDatabase db(s);
        Status st = db.Open(ini);
        QVERIFY(!st.ok());
        QVERIFY(st.error().contains(QStringLiteral("newer")));
        // The refusal leaves the settings file unchanged, byte for byte.
        QCOMPARE(ReadAll(ini), before);
    }

    // Each row is a settings file that must be refused: an unclosed section header, an unknown
    // key, a generation that is not a number, and text that is not UTF-8.
    void unreadableFilesAreRefusedAndKept_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not an ini file") << QByteArray("[Station:A\nUnitId=1\n");
        QTest::newRow("unknown key") << QByteArray("[Station:A]\nNoSuchKey=1\n");
        QTest::newRow("bad generation") << QByteArray("[QVSetupFile]\nGeneration=x\n");
        QTest::newRow("not utf-8") << QByteArray("[General]\nSystemName=\xff\xfe\n");
    }
    void unreadableFilesAreRefusedAndKept() {
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("QUORVANE.INI"));
        {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        SetupStore s(homeOf(dir));
        SetupDatabase db(s);
        Status st = db.Open(ini);
        QVERIFY(!st.ok());
        QVERIFY(st.error().contains(QStringLiteral("left as it is")));
        // A refused file leaves the database closed.
        QVERIFY(!db.isOpen());
        // Nothing is recorded or saved over the file.
        QVERIFY(!s.SaveSettings().ok() || ReadAll(ini) == text);
        QCOMPARE(ReadAll(ini), text);
        // No journal is started for a file that was refused.
        QVERIFY(!QFile::exists(ini + QStringLiteral(".journal")));
    }

    // The child keeps putting stations and acknowledges each put; it is killed as soon as the 50th
    // acknowledgement arrives.
    void killedRightAfterAcknowledgedPuts() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("QUORVANE.INI"));
        const QString home = homeOf(dir);
        const int acked = RunAndKill(
            [&](int ack) {
                SetupStore s(home);
                SetupDatabase db(s);
                // Ending here sends no more acknowledgements, so the parent's count falls short
                // and the test fails.
                if (!db.Open(ini).ok())
                    ::_exit(2);
                for (int i = 0; i < 100000; ++i) {
                    if (!s.PutStationSetup(QStringLiteral("ST%1").arg(i), Arr(NumberedStation(i))).ok())
                        ::_exit(3);
                    Ack(ack);
                }
            },
            50, 0);
        // More than 50 may have been counted, because acknowledgements sent before the kill landed
        // are drained too.
        QVERIFY(acked >= 50);
        SetupStore s(home);
        SetupDatabase db(s);
        QVERIFY(db.Open(ini).ok());
        // At least the acknowledged stations are present. A put can be recorded and then killed
        // before its acknowledgement is sent.
        QVERIFY(s.stationCount() >= acked);
        for (int i = 0; i < acked; ++i)
            QCOMPARE(s.GetStationSetup(QStringLiteral("ST%1").arg(i)).value(), Arr(NumberedStation(i)));
    }

    // The delays spread the moment of the kill from immediately up to 20 ms after the 300th
    // acknowledgement.
    void killedDuringSave_data() {
        QTest::addColumn<int>("delayUs");
        for (int d : {0, 300, 1000, 3000, 8000, 20000})
            QTest::newRow(qPrintable(QStringLiteral("%1 us").arg(d))) << d;
    }
    // The child saves over and over while it changes the setup; whenever the
    // kill lands, every acknowledged change is there and the file loads.
    void killedDuringSave() {
        QFETCH(int, delayUs);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("QUORVANE.INI"));
        const QString home = homeOf(dir);
        const int acked = RunAndKill(
            [&](int ack) {
                SetupStore s(home);
                SetupDatabase db(s);
                if (!db.Open(ini).ok())
                    ::_exit(2);
                for (int i = 0; i < 100000; ++i) {
                    if (!s.PutStationSetup(QStringLiteral("ST%1").arg(i), Arr(NumberedStation(i))).ok())
                        ::_exit(3);
                    Ack(ack);
                    // Saves begin only after 200 puts and then happen every 20th put. The 300th
                    // acknowledgement comes at i = 299, and the save at i = 300 follows at once,
                    // so the varied delays can land the kill before, during or after a save.
                    if (i >= 200 && i % 20 == 0 && !s.SaveSettings().ok())
                        ::_exit(4);
                }
            },
            300, delayUs);
        QVERIFY(acked >= 300);
        SetupStore s(home);
        SetupDatabase db(s);
        Status st = db.Open(ini);
        // The file must load whatever point of the save the kill interrupted.
        QVERIFY2(st.ok(), qPrintable(st.error()));
        for (int i = 0; i < acked; ++i)
            QCOMPARE(s.GetStationSetup(QStringLiteral("ST%1").arg(i)).value(), Arr(NumberedStation(i)));
        // The recovered store can be checkpointed again.
        QVERIFY(s.SaveSettings().ok());
    }
};

QTEST_GUILESS_MAIN(TestSetupDatabase)
#include "tst_setup_database.moc"
