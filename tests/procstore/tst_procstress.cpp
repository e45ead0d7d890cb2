// Four threads storing 2,500 values each through one InSQL server: every
// value reaches its procedure exactly once, with the code it was answered
// with, and every answer matches that code. Built with ThreadSanitizer by
// scripts/tsan-procstress.sh.

#include "ProcFixture.h"
#include "../storage/FakeSetup.h"

#include "storage/LogServer.h"
#include "storage/procs/InSQLSvr.h"
#include "util/FormatText.h"

#include <QThread>
#include <QtTest>

#include <atomic>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

class TestProcStress : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // The process id in the name keeps concurrent runs apart in one cluster.
    QString m_db = u"qv_insqlstress_%1"_s.arg(QCoreApplication::applicationPid());

private slots:
    void initTestCase() {
        QV_REQUIRE_PG();
        // The "InSQL" flavour of the fixture records every procedure call in qv_proc_calls and
        // takes answer codes from qv_proc_control.
        const QString why = installProcFixture(m_db, u"InSQL"_s);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void fourThreadsOneServer() {
        // 4 × 2500 gives 10000 values in total.
        constexpr int kThreads = 4, kValues = 2500;
        FakeSetup setup;
        TDataStoreGroupSetup g;
        g.Name = u"9"_s;
        g.StoreType = 9;
        g.Database = pgAlias(m_db);
        g.UserName = pgUser();
        g.TimetagSensors = u"*"_s;
        g.RealtimeSensors = u"*"_s;
        g.LogPath = m_dir.path() + u"/log/"_s;
        g.LogFileName = u"yyyymmdd.log"_s;
        // A single server object is shared by all four threads; this sharing is what the test
        // exercises.
        TInSQLSvr srv(g, &setup);
        srv.Initialize();
        QString err, log;
        QVERIFY2(srv.Connect(u"qvtest"_s, err), qPrintable(err));
        // ST2's values are refused with code 3.
        for (const QString& st : {u"ST1"_s, u"ST2"_s})
            for (int t = 0; t < kThreads; ++t) {
                // Sensors S0 to S3 exist on both stations, one per thread, so each thread writes
                // only under its own sensor name. Each sensor is also registered in the fake
                // setup.
                TSensorSetup s = DefaultSensor(st, u"S%1"_s.arg(t));
                s.Enabled = true;
                QVERIFY2(srv.SaveSensorSetup(s, log, err), qPrintable(err));
                setup.sensor(st, s.SensorName);
            }
        {
            auto db = OpenDatabase(u"qv-stress-check"_s, pgAlias(m_db), pgUser(), QString());
            QVERIFY2(db.ok(), qPrintable(db.error()));
            QSqlQuery q(*db);
            // Removes calls recorded by any earlier run, so the counts below see only this run.
            QVERIFY(q.exec(u"DELETE FROM qv_proc_calls"_s));
            QVERIFY(q.exec(u"INSERT INTO qv_proc_control VALUES ('ST2', '3')"_s));
        }
        // The scope has already released the connection, so the named connection can be removed
        // here.
        CloseDatabase(u"qv-stress-check"_s);

        // Shared by all threads, so they are atomic. Each value bumps exactly one of stored or
        // refused.
        std::atomic<int> wrongAnswers{0}, stored{0}, refused{0};
        QList<QThread*> threads;
        for (int t = 0; t < kThreads; ++t)
            threads << QThread::create([&, t] {
                for (int i = 0; i < kValues; ++i) {
                    // Every fifth value (i = 0, 5, 10, …) goes to ST2, which is 500 of each
                    // thread's 2500.
                    const QString st = i % 5 == 0 ? u"ST2"_s : u"ST1"_s;
                    const QString tag = FormatText("%j", {qint32(1300000000 + i)});
                    QString e, l;
                    // The value t*100000 + i encodes the thread. For example, thread 2 sending
                    // value 37 gives 200037; the later query divides by 100000, gets 2 and
                    // compares it with sensor S2.
                    const bool ok = srv.StoreValue(st, u"S%1"_s.arg(t), e, l, false,
                                                   QString::number(t * 100000 + i), tag,
                                                   u"GOESTIMED"_s);
                    const bool want = st == u"ST1";
                    // A refused value must carry the code from qv_proc_control, written as "\r\n3"
                    // in its error text.
                    if (ok != want || (!ok && !e.contains(u"\r\n3"_s)))
                        ++wrongAnswers;
                    ++(ok ? stored : refused);
                }
            });
        for (QThread* th : threads)
            th->start();
        for (QThread* th : threads) {
            QVERIFY(th->wait(600000));
            delete th;
        }
        QCOMPARE(wrongAnswers.load(), 0);
        // Four fifths of 10000 gives 8000 stored values.
        QCOMPARE(stored.load(), kThreads * kValues * 4 / 5);
        // The backup log must gain one line per refused value and none per stored one.
        QCOMPARE(srv.BackupLog()->LinesWritten(), qint64(refused.load()));

        auto db = OpenDatabase(u"qv-stress-check"_s, pgAlias(m_db), pgUser(), QString());
        QVERIFY(db.ok());
        {
            QSqlQuery q(*db);
            // Each value once, under its own sensor and time, with its code.
            QVERIFY(q.exec(u"SELECT count(*), count(DISTINCT (args->>'@IN_SENSORNAME') || "
                           u"(args->>'@IN_TIME_TAG')), sum(CASE WHEN code = 3 THEN 1 ELSE 0 END), "
                           u"sum(CASE WHEN station = 'ST2' AND code <> 3 THEN 1 ELSE 0 END) "
                           u"FROM qv_proc_calls WHERE name = 'QV_INSERT_OR_UPDATE_DATA_ONLY'"_s));
            QVERIFY(q.next());
            // Every one of the 10000 values was called exactly once, with no value lost and no
            // duplicate sensor and time pair.
            QCOMPARE(q.value(0).toInt(), kThreads * kValues);
            QCOMPARE(q.value(1).toInt(), kThreads * kValues);
            QCOMPARE(q.value(2).toInt(), refused.load());
            QCOMPARE(q.value(3).toInt(), 0);
            // The value each thread sent is the one logged for its sensor.
            QVERIFY(q.exec(u"SELECT count(*) FROM qv_proc_calls WHERE "
                           u"floor((args->>'@IN_ED_VALUE')::float / 100000)::int <> "
                           u"substr(args->>'@IN_SENSORNAME', 2)::int"_s));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 0);
            // qv_data1 must hold one row per value the server reported as stored.
            QVERIFY(q.exec(u"SELECT count(*) FROM qv_data1"_s));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), stored.load());
        }
        // Replacing db drops its handle to the connection, so CloseDatabase can remove it.
        db = Error{QString()};
        CloseDatabase(u"qv-stress-check"_s);
    }
};

QTEST_GUILESS_MAIN(TestProcStress)
#include "tst_procstress.moc"
