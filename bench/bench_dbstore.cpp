// Values stored per second into the relational store: one StoreValue at a
// time, through StoreDataLine, and a plain parameterised INSERT loop in one
// transaction on the same table, on SQLite and (when QV_PG_PORT is set) on
// PostgreSQL. Target: at least 10,000 values/s through StoreDataLine, within
// 3x of the plain loop.

#include "../tests/dbstore/DbFixture.h"
#include "../tests/storage/FakeSetup.h"

#include "storage/DbServer.h"
#include "util/DateTime.h"
#include "util/FormatText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int kSensors = 20;

void run(Engine engine, const QString& dir, int lines) {
    QString alias, user;
    storeAlias(engine, dir, alias, user);
    const QString why = freshSchema(alias, user);
    if (!why.isEmpty()) {
        std::printf("%s: %s\n", qPrintable(engineName(engine)), qPrintable(why));
        return;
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
    const double single = singles / (timer.nsecsElapsed() / 1e9);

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
    const double perLine = lines * kSensors / (timer.nsecsElapsed() / 1e9);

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
    const double plain = lines * kSensors / (timer.nsecsElapsed() / 1e9);
    std::printf("%-16s StoreValue %9.0f values/s | StoreDataLine %9.0f values/s | plain INSERT loop "
                "%9.0f values/s | line/plain %.2fx\n",
                qPrintable(engineName(engine)), single, perLine, plain, plain / perLine);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 500;
    QTemporaryDir dir;
    run(Engine::SQLite, dir.path(), lines);
    if (pgAvailable())
        run(Engine::PostgreSQL, dir.path(), lines);
    else
        std::printf("postgresql: skipped (QV_PG_PORT unset)\n");
    return 0;
}
