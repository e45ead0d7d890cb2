// Values stored per second through the stored-procedure stores: StoreValue
// of the HDB and of the InSQL store, each beside a bare loop of the same
// prepared procedure call on one connection, in the same run, on the
// PostgreSQL fixture of tests/procstore (natively). Target: StoreValue
// within 3x of the bare loop.
//
//   bench_procstore [VALUES [ROUNDS]]   (default 2000 values, 3 rounds)
//
// Needs the throwaway cluster (QV_PG_PORT, scripts/pg-cluster.sh). The
// machine is shared: the summary takes each figure's best round and the
// median of the rounds' ratios.

#include "../tests/procstore/ProcFixture.h"
#include "../tests/storage/FakeSetup.h"

#include "storage/procs/HDBSvr.h"
#include "storage/procs/InSQLSvr.h"
#include "util/FormatText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace qv;
using namespace qv::test;

namespace {

// Offsetting by round * 1,000,000 keeps the tags of different rounds apart, so round 3, value 5
// formats 1303000005.
QString tagOf(int round, int i) {
    return FormatText("%j", {qint32(1300000000 + round * 1000000 + i)});
}

// The bare loop: the procedure's own call text, prepared once, on one
// connection.
double bareLoop(const QString& db, bool insql, int round, int n) {
    // The inner block destroys the query and the connection before CloseDatabase releases the
    // connection name.
    const QString name = QStringLiteral("qv-bench-bare");
    double rate = 0;
    {
        auto conn = OpenDatabase(name, pgAlias(db), pgUser(), QString());
        if (!conn)
            return 0;
        // A default group setup is built only to read the first procedure's call text, which is
        // then written in the PostgreSQL dialect.
        TDataStoreGroupSetup g;
        std::unique_ptr<THDBSvr> s = insql ? std::make_unique<TInSQLSvr>(g)
                                           : std::make_unique<THDBSvr>(g);
        const ProcCall call = WriteProcCall(ProcDialect::PostgreSQL, s->Procedures().front());
        QSqlQuery q(*conn);
        q.prepare(call.text);
        QElapsedTimer t;
        t.start();
        int ok = 0;
        for (int i = 0; i < n; ++i) {
            const QString tag = tagOf(round, i);
            // The arguments are bound by position: a station, a sensor, the time, a fixed "S", and
            // i twice. InSQL takes the tag itself, while HDB takes it converted to date-time text.
            q.bindValue(0, QStringLiteral("BARE"));
            q.bindValue(1, QStringLiteral("S1"));
            q.bindValue(2, insql ? QVariant(tag)
                                 : QVariant(TDbServer::TimeTagToDateTime(tag).toString(
                                       QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
            q.bindValue(3, QStringLiteral("S"));
            q.bindValue(4, double(i));
            q.bindValue(5, double(i));
            ok += q.exec() ? 1 : 0;
            // finish releases the result of each exec so that the same prepared query can run
            // again.
            q.finish();
        }
        // The rate is values per second, for example 2000 values in 500 ms gives 4000. max(1, …)
        // avoids dividing by zero under 1 ms, and a single failed exec turns the whole round to 0.
        rate = ok == n ? n * 1000.0 / std::max<qint64>(1, t.elapsed()) : 0;
    }
    CloseDatabase(name);
    return rate;
}

// StoreValue gets the same count of values as the bare loop. Error and log strings are fresh for
// each call, and any refusal makes the rate 0.
double throughStore(THDBSvr& s, int round, int n) {
    QElapsedTimer t;
    t.start();
    int ok = 0;
    for (int i = 0; i < n; ++i) {
        QString err, log;
        ok += s.StoreValue(QStringLiteral("ST1"), QStringLiteral("S1"), err, log, false,
                           QString::number(i), tagOf(round, i), QStringLiteral("GOESTIMED"))
                  ? 1
                  : 0;
    }
    return ok == n ? n * 1000.0 / std::max<qint64>(1, t.elapsed()) : 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // atoi returns 0 for text that is not a number, and max clamps that to 1 value and 1 round.
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    // With no cluster the run counts as skipped and exits 0, not as a failure.
    if (!pgAvailable()) {
        std::printf("procedure stores: skipped (QV_PG_PORT unset)\n");
        return 0;
    }
    QTemporaryDir dir;
    FakeSetup setup;
    setup.sensor(QStringLiteral("ST1"), QStringLiteral("S1"));
    std::printf("%d values a round, best of %d rounds\n", n, rounds);
    int status = 0;
    for (bool insql : {false, true}) {
        const QString kind = insql ? QStringLiteral("InSQL") : QStringLiteral("HDB");
        // The kind and the process id go into the database name, so runs of both kinds and
        // parallel runs on the shared cluster each get their own database.
        const QString db = QStringLiteral("qv_bench_%1_%2")
                               .arg(kind.toLower())
                               .arg(QCoreApplication::applicationPid());
        const QString why = installProcFixture(db, kind);
        if (!why.isEmpty()) {
            std::printf("%s: %s\n", qPrintable(kind), qPrintable(why));
            return 1;
        }
        TDataStoreGroupSetup g;
        g.Name = QStringLiteral("1");
        g.StoreType = insql ? 9 : 8;
        g.Database = pgAlias(db);
        g.UserName = pgUser();
        g.TimetagSensors = QStringLiteral("*");
        g.RealtimeSensors = QStringLiteral("*");
        g.LogPath = dir.path() + QStringLiteral("/log/");
        g.LogFileName = QStringLiteral("yyyymmdd.log");
        std::unique_ptr<THDBSvr> s = insql ? std::make_unique<TInSQLSvr>(g, &setup)
                                           : std::make_unique<THDBSvr>(g, &setup);
        s->Initialize();
        QString err, log;
        if (!s->Connect(QStringLiteral("bench"), err)) {
            std::printf("%s: %s\n", qPrintable(kind), qPrintable(err));
            return 1;
        }
        // ST1/S1 is enabled and saved through the store before any timed round, so that StoreValue
        // accepts it.
        TSensorSetup se = DefaultSensor(QStringLiteral("ST1"), QStringLiteral("S1"));
        se.Enabled = true;
        s->SaveSensorSetup(se, log, err);
        double bestStore = 0, bestBare = 0;
        QList<double> ratios;
        for (int r = 0; r < rounds; ++r) {
            // Round r uses tag ranges 2r for the bare loop and 2r + 1 for the store (round 1 uses
            // 2 and 3), so the two never write the same tag.
            const double bare = bareLoop(db, insql, r * 2, n);
            const double store = throughStore(*s, r * 2 + 1, n);
            // A refused round sets status to 1 but does not stop the remaining rounds or the other
            // kind.
            if (bare <= 0 || store <= 0) {
                std::printf("  %-6s round %d: values were refused\n", qPrintable(kind), r + 1);
                status = 1;
                continue;
            }
            std::printf("  %-6s round %d: StoreValue %8.0f values/s | bare call loop %8.0f "
                        "values/s | ratio %.2f\n",
                        qPrintable(kind), r + 1, store, bare, bare / store);
            bestStore = std::max(bestStore, store);
            bestBare = std::max(bestBare, bare);
            // The ratio is bare over store, so 3.0 means StoreValue managed a third of the bare
            // rate.
            ratios << bare / store;
        }
        std::sort(ratios.begin(), ratios.end());
        // For an even count this picks the upper middle. An empty list gives 0, which is printed
        // as NOT MET.
        const double median = ratios.isEmpty() ? 0 : ratios.at(ratios.size() / 2);
        std::printf("%-6s StoreValue %8.0f values/s | bare call loop %8.0f values/s | median "
                    "ratio %.2f (target: within 3x) %s\n",
                    qPrintable(kind), bestStore, bestBare, median,
                    median > 0 && median <= 3.0 ? "met" : "NOT MET");
        s.reset();
    }
    return status;
}
