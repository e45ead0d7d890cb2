// Values stored per second through the ASCII log server: a steady stream
// (values in time order, a few sensors per second) and a catch-up burst
// (a backlog of many days arriving at once from several stations, so the
// day files roll over and stations interleave). Prints its figures.

#include "../tests/storage/FakeSetup.h"

#include "storage/LogServer.h"
#include "util/Clock.h"
#include "util/DateTime.h"
#include "util/FormatText.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

struct Run {
    QTemporaryDir dir;
    test::FakeSetup setup;
    std::unique_ptr<TLOGServer> server;

    Run(int stations, const QStringList& sensors, int naming) {
        for (int s = 0; s < stations; ++s)
            for (const QString& se : sensors)
                setup.sensor(u"ST%1"_s.arg(s), se);
        TDataStoreGroupSetup g = DefaultDataStoreGroup(u"1"_s, dir.path() + u"/"_s);
        g.StoreType = 3;
        g.LogPath = dir.filePath(u"LOG/"_s);
        g.LogFileName = u"yyyymmdd.log"_s;
        g.StationNaming = quint8(naming);
        g.RealtimeSensors = u"*"_s;
        g.TimetagSensors = u"*"_s;
        server = std::make_unique<TLOGServer>(g, &setup);
        server->SetQualitySetups(DefaultDecoder(dir.path() + u"/"_s),
                                 DefaultRtuServer(dir.path() + u"/"_s));
        server->Initialize();
        QString err;
        server->Connect(u"bench"_s, err);
    }
};

// Process CPU time (user + system): the machine may be shared, so the
// figure per CPU second is printed beside the wall-clock one.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Timer {
    QElapsedTimer wall;
    double cpu0 = cpuSeconds();
    Timer() { wall.start(); }
};

void report(const char* name, qint64 values, const Timer& t, qint64 written) {
    const double secs = double(t.wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - t.cpu0;
    std::printf("%-40s %7lld values: %8.0f values/s wall (%.3f s), %8.0f values/s per CPU s "
                "(%lld lines)\n",
                name, static_cast<long long>(values), double(values) / secs, secs,
                double(values) / cpu, static_cast<long long>(written));
}

} // namespace

int main() {
    setClock(std::make_shared<FixedClock>(QDateTime(QDate(2005, 3, 10), QTime(12, 0))));
    const QStringList sensors{u"STAGE"_s, u"RAIN"_s, u"TEMP"_s, u"BATT"_s};

    // Steady stream: one station, four sensors every 15 seconds, in order.
    {
        Run run(1, sensors, 0);
        const int n = 200000;
        const qint32 t0 = EncodeSecondsTime(2005, 3, 1, 0, 0, 0);
        QString err, log;
        Timer timer;
        for (int i = 0; i < n; ++i) {
            const QString tag = FormatText("%j", {t0 + (i / 4) * 15});
            run.server->StoreValue(u"ST0"_s, sensors[i % 4], err, log, false,
                                   QString::number(i % 1000) + u".25"_s, tag, u"RTUTT"_s);
        }
        report("steady stream (1 station, 4 sensors)", n, timer,
               run.server->LinesWritten());
    }

    // Steady stream from 20 stations at once, with station naming: the
    // stations interleave, so each value may switch the open file.
    {
        Run run(20, sensors, 1);
        const int n = 100000;
        const qint32 t0 = EncodeSecondsTime(2005, 3, 1, 0, 0, 0);
        QString err, log;
        Timer timer;
        for (int i = 0; i < n; ++i) {
            const QString tag = FormatText("%j", {t0 + (i / 80) * 15});
            run.server->StoreValue(u"ST%1"_s.arg((i / 4) % 20), sensors[i % 4], err, log, false,
                                   u"3.5"_s, tag, u"RTURT"_s);
        }
        report("steady, 20 stations, station naming", n, timer, run.server->LinesWritten());
    }

    // Catch-up burst: 20 stations each deliver a backlog of hourly values
    // covering 30 days, station after station (every station walks the days
    // again, so every day file is reopened).
    {
        Run run(20, sensors, 0);
        const qint32 t0 = EncodeSecondsTime(2005, 2, 1, 0, 0, 0);
        QString err, log;
        qint64 n = 0;
        Timer timer;
        for (int s = 0; s < 20; ++s) {
            const QString st = u"ST%1"_s.arg(s);
            for (int h = 0; h < 30 * 24; ++h) {
                const QString tag = FormatText("%j", {t0 + h * 3600});
                for (const QString& se : sensors) {
                    run.server->StoreValue(st, se, err, log, false, u"12.5"_s, tag, u"$GOESTIMED"_s);
                    ++n;
                }
            }
        }
        report("catch-up burst (20 stations x 30 days)", n, timer,
               run.server->LinesWritten());
    }

    // The same burst with station naming: one file per station and day.
    {
        Run run(20, sensors, 1);
        const qint32 t0 = EncodeSecondsTime(2005, 2, 1, 0, 0, 0);
        QString err, log;
        qint64 n = 0;
        Timer timer;
        for (int s = 0; s < 20; ++s) {
            const QString st = u"ST%1"_s.arg(s);
            for (int h = 0; h < 30 * 24; ++h) {
                const QString tag = FormatText("%j", {t0 + h * 3600});
                for (const QString& se : sensors) {
                    run.server->StoreValue(st, se, err, log, false, u"12.5"_s, tag, u"$GOESTIMED"_s);
                    ++n;
                }
            }
        }
        report("catch-up burst, station naming", n, timer,
               run.server->LinesWritten());
    }
    return 0;
}
