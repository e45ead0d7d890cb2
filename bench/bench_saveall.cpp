// "Save All to Database" of a large setup, from a running qvsetup into a
// fresh relational store, beside a plain loop that upserts the very rows
// the run wrote (read back from the store) with one prepared statement per
// table and one transaction per station. On SQLite, and on PostgreSQL when
// QV_PG_PORT is set (scripts/pg-cluster.sh). The run goes on its worker
// thread as the desktop runs it, while this thread ticks a 10 ms timer: the
// longest gap between ticks is the stall an operator would feel.
//
//   bench_saveall [STATIONS [SENSORS [ROUNDS]]]   (default 2000 stations, 20 sensors, 1 round)
//
// Each station has two logging IDs (the first and second half of its
// sensors); the RTU server has 20 poll groups. Targets: the run within 3x
// of the loop on each engine; the longest stall below 100 ms.

#include "../tests/dbstore/DbFixture.h"

#include "explorer/DataStoreBroadcast.h"
#include "explorer/SaveAll.h"
#include "setup/Params.h"
#include "setup/SettingsFile.h"
#include "setup/SetupLink.h"
#include "setup/SetupStore.h"
#include "storage/DataStoreGroups.h"
#include "util/MachineSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// QV_QVSETUP wins when set. Otherwise ../server/qvsetup next to this binary is used if it is
// executable, and an empty result makes main skip the whole run.
QString FindQvsetup() {
    const QString env = qEnvironmentVariable("QV_QVSETUP");
    if (!env.isEmpty())
        return env;
    const QString beside = QCoreApplication::applicationDirPath() + u"/../server/qvsetup"_s;
    return QFileInfo(beside).isExecutable() ? QFileInfo(beside).canonicalFilePath() : QString();
}

// Prints the labelled error and returns ok, so calls can be chained with || and stop at the first
// failure.
bool check(const Status& st, const char* what) {
    if (!st.ok())
        std::printf("%s: %s\n", what, qPrintable(st.error()));
    return st.ok();
}

// The setup: stations with their sensors and two logging IDs each, and the
// poll groups, written into `store`.
void fill(SetupStore& store, const QString& home, int nStations, int nSensors) {
    TGeneralSetup g = DefaultGeneral(home);
    g.SetupState = u"3"_s;
    store.PutGeneralSetup(ToArray(g));
    QStringList names;
    for (int j = 0; j < nSensors; ++j)
        names << u"SENSOR%1"_s.arg(j, 2, 10, QLatin1Char('0'));
    // The first logging ID gets the first nSensors/2 names and the second gets the rest: with 20
    // sensors that is SENSOR00–09 and SENSOR10–19, and with 21 the second gets 11.
    const QString first = names.mid(0, nSensors / 2).join(u','), second = names.mid(nSensors / 2).join(u',');
    QStringList stations;
    for (int i = 0; i < nStations; ++i) {
        const QString name = u"STATION%1"_s.arg(i, 5, 10, QLatin1Char('0'));
        stations << name;
        TStationSetup st = DefaultStation(name);
        st.Enabled = true;
        // The site type cycles from 1 to 14 across the stations.
        st.SiteType = quint8(1 + i % 14);
        st.SensorList = names.join(u',');
        WriteStationSetup(store, st);
        for (const QString& s : std::as_const(names)) {
            TSensorSetup r = DefaultSensor(name, s);
            r.Description = s + u" at "_s + name;
            WriteSensorSetup(store, r);
        }
        WriteLoggingOrder(store, name, u"1"_s, first);
        WriteLoggingOrder(store, name, u"2"_s, second);
    }
    // Both lists are stored as comma-joined text: stations under General,Stations, and groups
    // under RTUServer,PollGroups.
    store.SetValue(u"General,Stations"_s, stations.join(u','));
    QStringList groups;
    for (int k = 1; k <= 20; ++k) {
        groups << QString::number(k);
        WritePollGroupSetup(store, DefaultPollGroup(QString::number(k), QString()));
    }
    store.SetValue(u"RTUServer,PollGroups"_s, groups.join(u','));
}

struct Run {
    double elapsed = 0; // ms
    double stall = 0;   // longest gap between 10 ms ticks, beyond the 10 ms
    SaveAllResult result;
    // ok becomes true only when the worker's finished signal arrives; the other fields stay
    // meaningful only then.
    bool ok = false;
};

// Save All on its worker thread, as the desktop runs it.
Run saveAll(const QString& home) {
    Run out;
    // Each call opens its own SetupLink to the qvsetup serving home. A failed connect returns a
    // null pointer, with the reason in error.
    SaveAllWorker::LinkFactory factory = [home](QString& error) -> std::unique_ptr<IQVSetupCom> {
        auto link = std::make_unique<SetupLink>();
        link->setClientId(u"bench-worker"_s);
        const Status s = ConnectServer(*link, QString(), home);
        if (!s.ok()) {
            error = s.error();
            return {};
        }
        return link;
    };
    SaveAllWorker::GroupLoader loader = [home](TDataStoreGroups& groups, IQVSetupCom& link,
                                               QStringList& errors) {
        return LoadStoreGroups(groups, link, u"bench"_s, home, errors);
    };
    SaveAllWorker worker(factory, loader);
    QEventLoop loop;
    QElapsedTimer clock, tick;
    QTimer timer;
    timer.setInterval(10);
    timer.setTimerType(Qt::PreciseTimer);
    // The ticks run on this thread's event loop, so any block here shows as a late tick: a tick 57
    // ms after the last one records a 47 ms stall, and the largest stall is kept.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        out.stall = std::max(out.stall, ms(tick) - 10.0);
        tick.restart();
    });
    // elapsed runs from clock.start to the arrival of the signal on this thread. Quitting the loop
    // returns control to saveAll.
    QObject::connect(&worker, &SaveAllWorker::finished, &loop, [&](const SaveAllResult& r) {
        out.elapsed = ms(clock);
        out.result = r;
        out.ok = true;
        loop.quit();
    });
    // The clock, the tick timer and the 10 ms timer start before the worker, so the first gap and
    // the elapsed time both count from the start.
    clock.start();
    tick.start();
    timer.start();
    worker.start();
    loop.exec();
    timer.stop();
    // Waits up to 10 s for the worker thread to finish after its signal.
    worker.wait(10000);
    return out;
}

// keys are the conflict columns for the upsert. stationColumn groups rows by station and is empty
// for tables that are not per station.
struct Table {
    QString name;
    QStringList keys;
    QString stationColumn;
};

// The order matters: readRows returns its results in this order and plainLoop pairs them by index,
// with index 0 (QV_SITES) driving the per-station loop.
const QList<Table>& tables() {
    static const QList<Table> t = {
        {u"QV_SITES"_s, {u"STATION_ID"_s}, u"STATION_ID"_s},
        {u"QV_RECORDIDS"_s, {u"STE_STATION_ID"_s, u"RECORD_ID"_s}, u"STE_STATION_ID"_s},
        {u"QV_SITESENSORS"_s, {u"STE_STATION_ID"_s, u"SENSORNAME"_s}, u"STE_STATION_ID"_s},
        {u"QV_SITESENSORSDECODE"_s, {u"TOPIC"_s, u"STATION"_s, u"SENSOR"_s, u"SEQNUM"_s}, u"STATION"_s},
        {u"QV_POLLGROUPS"_s, {u"GROUP_NUM"_s}, QString()},
    };
    return t;
}

// The rows the run wrote: per table, its columns and rows, grouped by station.
struct Rows {
    QStringList columns;
    std::map<QString, QList<QVariantList>> byStation; // "" for tables without a station
    qsizetype count = 0;
};

// The inner scope drops the queries and the handle before CloseDatabase. The first failing table
// stops the read, so out may hold fewer entries than tables() and false is returned.
bool readRows(const QString& alias, const QString& user, QList<Rows>& out) {
    const QString name = u"bench-saveall-read"_s;
    bool ok = true;
    {
        auto db = OpenDatabase(name, alias, user, QString());
        if (!db) {
            std::printf("read back: %s\n", qPrintable(db.error()));
            return false;
        }
        for (const Table& t : tables()) {
            Rows rows;
            QSqlQuery q(*db);
            q.setForwardOnly(true);
            if (!q.exec(u"SELECT * FROM "_s + t.name)) {
                std::printf("read back %s: %s\n", qPrintable(t.name), qPrintable(q.lastError().text()));
                ok = false;
                break;
            }
            const QSqlRecord rec = q.record();
            int stationAt = -1;
            for (int i = 0; i < rec.count(); ++i) {
                // Column names are upper-cased so that they compare with the upper-case keys and
                // station column whatever case the engine reports.
                rows.columns << rec.fieldName(i).toUpper();
                if (rows.columns.last() == t.stationColumn)
                    stationAt = i;
            }
            while (q.next()) {
                QVariantList row;
                row.reserve(rec.count());
                for (int i = 0; i < rec.count(); ++i)
                    row << q.value(i);
                // Rows are grouped by the value of their station column, while tables without one
                // put every row under the empty key.
                rows.byStation[stationAt < 0 ? QString() : row[stationAt].toString()].append(row);
                ++rows.count;
            }
            out.append(rows);
        }
    }
    CloseDatabase(name);
    return ok;
}

// The plain loop: one prepared upsert per table, one transaction per station.
double plainLoop(const QString& alias, const QString& user, const QList<Rows>& data, bool& ok) {
    const QString name = u"bench-saveall-plain"_s;
    double elapsed = -1;
    ok = false;
    {
        auto db = OpenDatabase(name, alias, user, QString());
        if (!db) {
            std::printf("plain loop: %s\n", qPrintable(db.error()));
            return -1;
        }
        QSqlDatabase conn = *db;
        // One statement per table is prepared before the timer starts, so the timed figure covers
        // only binding and executing.
        std::vector<std::unique_ptr<QSqlQuery>> stmts;
        for (int i = 0; i < tables().size(); ++i) {
            const Table& t = tables()[i];
            QStringList cols, marks, sets;
            // Columns keep the read-back order, so binding each row by position lines up with the
            // placeholders.
            for (const QString& c : data[i].columns) {
                cols << QuoteColumn(c);
                marks << u"?"_s;
                // Key columns are left out of the update list. A table made only of keys gets an
                // empty list, and its conflicts do NOTHING.
                if (!t.keys.contains(c))
                    sets << QuoteColumn(c) + u" = excluded."_s + QuoteColumn(c);
            }
            auto q = std::make_unique<QSqlQuery>(conn);
            const QString sql = u"INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (%4) DO "_s.arg(
                                    t.name, cols.join(u','), marks.join(u','), t.keys.join(u',')) +
                                (sets.isEmpty() ? u"NOTHING"_s : u"UPDATE SET "_s + sets.join(u','));
            if (!q->prepare(sql)) {
                std::printf("plain loop: %s: %s\n", qPrintable(sql), qPrintable(q->lastError().text()));
                return -1;
            }
            stmts.push_back(std::move(q));
        }
        // Each row is bound column by column by position. The first failing exec prints the error
        // and stops that table's rows.
        auto upsert = [&](int table, const QList<QVariantList>& rows) {
            QSqlQuery& q = *stmts[size_t(table)];
            for (const QVariantList& row : rows) {
                for (int c = 0; c < row.size(); ++c)
                    q.bindValue(c, row[c]);
                if (!q.exec()) {
                    std::printf("plain loop: %s\n", qPrintable(q.lastError().text()));
                    return false;
                }
            }
            return true;
        };
        QElapsedTimer t;
        t.start();
        bool good = true;
        // Station by station, in the order of the station table's rows.
        for (const auto& [station, siteRows] : data[0].byStation) {
            // Every per-station table for one station shares one transaction. A failure skips the
            // commit and ends the loop.
            good = conn.transaction();
            for (int i = 0; good && i < tables().size(); ++i) {
                if (tables()[i].stationColumn.isEmpty())
                    continue;
                auto it = data[i].byStation.find(station);
                if (it != data[i].byStation.end())
                    good = upsert(i, it->second);
            }
            good = good && conn.commit();
            if (!good)
                break;
        }
        // Tables without a station column run afterwards, each in its own transaction over the
        // rows kept under the empty key.
        for (int i = 0; good && i < tables().size(); ++i) {
            if (!tables()[i].stationColumn.isEmpty())
                continue;
            good = conn.transaction();
            auto it = data[i].byStation.find(QString());
            if (good && it != data[i].byStation.end())
                good = upsert(i, it->second);
            good = good && conn.commit();
        }
        // The figure stops at the last commit and leaves out both preparing and closing.
        elapsed = ms(t);
        ok = good;
        // The statements are cleared while the connection still exists, before the handle leaves
        // scope and CloseDatabase runs.
        stmts.clear();
    }
    CloseDatabase(name);
    return elapsed;
}

struct Figures {
    double run = 0, plain = 0, stall = 0;
    bool ok = false;
};

// One round on one engine: a fresh store, the run, the rows read back, a
// fresh store again, the loop.
Figures round(Engine engine, SetupStore& store, const QString& home, const QString& qvsetup,
              const QString& dir) {
    Figures f;
    QString alias, user;
    // storeAlias fills in the alias and user for the engine, inside dir.
    storeAlias(engine, dir, alias, user);
    if (QString why = freshSchema(alias, user); !why.isEmpty()) {
        std::printf("%s: %s\n", qPrintable(engineName(engine)), qPrintable(why));
        return f;
    }
    TDataServerSetup ds;
    ReadDataServerSetup(store, ds);
    ds.DataSource = alias;
    ds.User = user;
    ds.StoreType = 10;
    // The data server setup and the settings file are both written before qvsetup starts, so the
    // server reads the new store settings at start-up.
    if (!check(WriteDataServerSetup(store, ds), "data server setup") ||
        !check(WriteFileAtomically(home + u"QUORVANE.INI"_s, SerializeIni(store.ToIni()), false),
               "settings file"))
        return f;
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(qvsetup, {u"--home"_s, home});
    // Polls every 50 ms, up to 600 times, so qvsetup has up to 30 s to come up.
    for (int i = 0; i < 600 && !ServerRunning(home); ++i)
        QThread::msleep(50);
    if (!ServerRunning(home)) {
        std::printf("qvsetup did not start\n");
        return f;
    }
    const Run run = saveAll(home);
    server.terminate();
    server.waitForFinished(10000);
    // An incomplete run prints its summary and up to three failures. f.ok stays false, so main
    // leaves the round out.
    if (!run.ok || !run.result.complete()) {
        std::printf("%s: the run did not complete: %s\n", qPrintable(engineName(engine)),
                    qPrintable(run.result.summary()));
        for (const SaveAllFailure& e : run.result.failures.mid(0, 3))
            std::printf("  %s %s %s: %s\n", qPrintable(e.kind), qPrintable(e.name), qPrintable(e.group),
                        qPrintable(e.error));
        return f;
    }
    QList<Rows> data;
    if (!readRows(alias, user, data))
        return f;
    // The schema is emptied again so that the loop inserts the very rows the run wrote into empty
    // tables, on the same footing as the run.
    if (QString why = freshSchema(alias, user); !why.isEmpty()) {
        std::printf("%s: %s\n", qPrintable(engineName(engine)), qPrintable(why));
        return f;
    }
    bool plainOk = false;
    // f.ok reflects only the loop's success, since every earlier failure has already returned with
    // ok false.
    f.plain = plainLoop(alias, user, data, plainOk);
    f.run = run.elapsed;
    f.stall = run.stall;
    f.ok = plainOk;
    qsizetype rows = 0;
    for (const Rows& r : data)
        rows += r.count;
    std::printf("  %-10s run %8.1f ms (%d stations, %d record ids, %d sensors, %d poll groups; %lld rows)"
                "  loop %8.1f ms  ratio %.2fx  longest stall %.1f ms\n",
                qPrintable(engineName(engine)), f.run, run.result.stations, run.result.recordIds,
                run.result.sensors, run.result.pollGroups, qlonglong(rows), f.plain,
                f.plain > 0 ? f.run / f.plain : 0.0, f.stall);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int nStations = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int nSensors = argc > 2 ? std::atoi(argv[2]) : 20;
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 1);
    const QString qvsetup = FindQvsetup();
    if (qvsetup.isEmpty()) {
        std::printf("skipped: qvsetup not found (set QV_QVSETUP)\n");
        return 0;
    }
    QTemporaryDir dir;
    // The config directory is pointed inside the temporary directory, so whatever is written there
    // goes away with it.
    qputenv("QV_CONFIG_DIR", dir.filePath(u"config"_s).toUtf8());
    const QString home = dir.path() + u"/home/"_s;
    QDir().mkpath(home);
    SetupStore store(home);
    store.setIniFileName(home + u"QUORVANE.INI"_s);
    QElapsedTimer t;
    t.start();
    fill(store, home, nStations, nSensors);
    std::printf("setup: %d stations x %d sensors, 2 logging IDs each, 20 poll groups (filled in %.0f ms)\n",
                nStations, nSensors, ms(t));

    QList<Engine> engines{Engine::SQLite};
    if (pgAvailable())
        engines << Engine::PostgreSQL;
    else
        std::printf("postgresql: skipped (QV_PG_PORT unset)\n");
    int missed = 0;
    for (Engine e : engines) {
        QList<double> ratios, stalls;
        for (int r = 0; r < rounds; ++r) {
            // The same store and home serve every round; each round rewrites the data server setup
            // for its engine before starting qvsetup.
            const Figures f = round(e, store, home, qvsetup, dir.path());
            if (!f.ok)
                continue;
            ratios << f.run / f.plain;
            stalls << f.stall;
        }
        if (ratios.isEmpty()) {
            ++missed;
            continue;
        }
        std::sort(ratios.begin(), ratios.end());
        // With an even count the upper middle is taken, so two rounds use the slower ratio.
        const double ratio = ratios[ratios.size() / 2];
        // The stall is the worst over all rounds, not a median.
        const double stall = *std::max_element(stalls.begin(), stalls.end());
        const bool met = ratio <= 3.0 && stall < 100.0;
        // An engine counts as missed when no round succeeded or either target was not met, and any
        // miss makes the exit status 1.
        missed += met ? 0 : 1;
        std::printf("%s: median ratio %.2fx (target 3x), longest stall %.1f ms (target below 100 ms) -> %s\n",
                    qPrintable(engineName(e)), ratio, stall, met ? "met" : "NOT met");
    }
    return missed == 0 ? 0 : 1;
}
