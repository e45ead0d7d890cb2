// Values stored per second into the relational store: one StoreValue at a
// time, through StoreDataLine, and a plain parameterised INSERT loop in one
// transaction on the same table, on SQLite and (when QV_PG_PORT is set) on
// PostgreSQL, natively and through unixODBC. Target: at least 10,000 values/s through StoreDataLine, within
// 3x of the plain loop.
//
//   bench_dbstore [LINES [ROUNDS]]   (default 500 lines of 20 values, 3 rounds)
//
// Each round starts from an empty schema. The machine is shared, so the
// summary takes each figure's best round, and the median of the rounds'
// ratios (a round measures the line path and the plain loop moments
// apart); every round is printed too. A round whose rows do not all arrive
// is reported and left out.

#include "../tests/dbstore/DbFixture.h"
#include "../tests/storage/FakeSetup.h"

#include "storage/DbServer.h"
#include "util/DateTime.h"
#include "util/FormatText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int kSensors = 20;

struct Figures {
    double single = 0, perLine = 0, plain = 0;
};

int count(QSqlDatabase db, const QString& sql) {
    QSqlQuery q(db);
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

// One round; false when the store could not be set up or rows went missing.
bool round(Engine engine, const QString& dir, int lines, Figures& f) {
    QString alias, user;
    storeAlias(engine, dir, alias, user);
    const QString why = freshSchema(alias, user);
    if (!why.isEmpty()) {
        std::printf("%s: %s\n", qPrintable(engineName(engine)), qPrintable(why));
        return false;
    }
    FakeSetup setup;
    TDataStoreGroupSetup g;
    g.StoreType = 10;
    g.Database = alias;
    g.UserName = user;
    g.TimetagSensors = u"*"_s;
    g.RealtimeSensors = u"*"_s;
    g.LogPath = dir + u"/log/"_s;
    g.LogFileName = u"yyyymmdd.log"_s;
    TDbServer srv(g, &setup);
    srv.Initialize();
    QString err, log;
    srv.Connect(u"bench"_s, err);
    for (int s = 0; s < kSensors; ++s) {
        TSensorSetup rec;
        rec.StationId = u"ST1"_s;
        rec.SensorName = u"S%1"_s.arg(s);
        rec.Enabled = true;
        srv.SaveSensorSetup(rec, log, err);
        setup.sensor(u"ST1"_s, rec.SensorName);
    }
    const qint32 t0 = EncodeSecondsTime(2026, 1, 1, 0, 0, 0);

    // One value at a time.
    QElapsedTimer timer;
    timer.start();
    const int singles = lines * kSensors / 4;
    for (int i = 0; i < singles; ++i)
        srv.StoreValue(u"ST1"_s, u"S%1"_s.arg(i % kSensors), err, log, false, u"1.5"_s,
                       FormatText("%j", {t0 + (i / kSensors) * 60}), u"GOESTIMED"_s);
    f.single = singles / (timer.nsecsElapsed() / 1e9);

    // Whole lines.
    QStringList text;
    for (int i = 0; i < lines; ++i) {
        QString line = FormatText("%j", {t0 + 86400 + i * 60});
        for (int s = 0; s < kSensors; ++s)
            line += u",S%1,%2"_s.arg(s).arg(i + s);
        text << line;
    }
    timer.restart();
    for (const QString& line : std::as_const(text))
        srv.StoreDataLine(u"ST1"_s, u"GOESTIMED"_s, err, log, false, line);
    f.perLine = lines * kSensors / (timer.nsecsElapsed() / 1e9);

    // The plain loop on the same table and connection.
    QSqlDatabase db = srv.Database();
    timer.restart();
    db.transaction();
    {
        QSqlQuery q(db);
        q.prepare(u"INSERT INTO QV_DATA1 (SENSORNAME,STATION_ID,TIME_TAG,SOURCE,ORIG_VALUE,ED_VALUE) VALUES (?,?,?,?,?,?)"_s);
        for (int i = 0; i < lines * kSensors; ++i) {
            q.bindValue(0, u"S%1"_s.arg(i % kSensors));
            q.bindValue(1, u"ST2"_s);
            q.bindValue(2, QDateTime(QDate(2026, 2, 1), QTime(0, 0)).addSecs(qint64(i / kSensors) * 60)
                               .toString(u"yyyy-MM-dd HH:mm:ss"_s));
            q.bindValue(3, u"S"_s);
            q.bindValue(4, 1.5);
            q.bindValue(5, 1.5);
            q.exec();
        }
    }
    db.commit();
    f.plain = lines * kSensors / (timer.nsecsElapsed() / 1e9);

    const int want = singles + 2 * lines * kSensors;
    const int rows = count(db, u"SELECT COUNT(*) FROM QV_DATA1"_s);
    const int last = count(db, u"SELECT COUNT(*) FROM QV_LASTVALUES"_s);
    if (rows != want || last != kSensors) {
        std::printf("%s: %d value rows and %d last values stored, %d and %d expected\n",
                    qPrintable(engineName(engine)), rows, last, want, kSensors);
        return false;
    }
    return true;
}

void run(Engine engine, const QString& dir, int lines, int rounds) {
    Figures best;
    QList<double> ratios; // of each round: line and plain measured moments apart
    for (int r = 1; r <= rounds; ++r) {
        Figures f;
        if (!round(engine, dir, lines, f))
            continue;
        ratios << f.plain / f.perLine;
        std::printf("  %-14s round %d: StoreValue %9.0f | StoreDataLine %9.0f | plain %9.0f "
                    "values/s | line/plain %.2fx\n",
                    qPrintable(engineName(engine)), r, f.single, f.perLine, f.plain, ratios.last());
        best.single = std::max(best.single, f.single);
        best.perLine = std::max(best.perLine, f.perLine);
        best.plain = std::max(best.plain, f.plain);
    }
    if (ratios.isEmpty())
        return;
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-16s StoreValue %9.0f values/s | StoreDataLine %9.0f values/s | plain INSERT loop "
                "%9.0f values/s | line/plain %.2fx (median of the rounds' ratios)\n",
                qPrintable(engineName(engine)), best.single, best.perLine, best.plain,
                ratios.at(ratios.size() / 2));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 500;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 3;
    QTemporaryDir dir;
    std::printf("%d lines of %d values, best of %d rounds\n", lines, kSensors, rounds);
    run(Engine::SQLite, dir.path(), lines, rounds);
    if (pgAvailable()) {
        run(Engine::PostgreSQL, dir.path(), lines, rounds);
        // For comparison: the same server through unixODBC, which has no
        // upserts and stores a line value by value inside its transaction.
        run(Engine::OdbcPostgreSQL, dir.path(), lines, rounds);
    }
    else
        std::printf("postgresql: skipped (QV_PG_PORT unset)\n");
    return 0;
}
