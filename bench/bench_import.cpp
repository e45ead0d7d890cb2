// Time to read, build and plan one full-size 4700/4710 setup file (70 sensor
// and 70 alarm slots, GOES self-timed and random messages), against the
// in-memory setup server. Target: read + items + schemes + plan under 1 ms.

#include "import/ImportPlan.h"
#include "import/T4700Setup.h"
#include "setup/SetupStore.h"
#include "tests/import/SetFileBuilder.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace qv;

namespace {

QByteArray fullSizeFile(int row) {
    test::SetFileBuilder b;
    b.row = row;
    b.transmitMode = 3; // BOTH
    b.dataItemsSt = 4;
    b.dataItemsRr = 3;
    b.measurementsPerLog = 2;
    for (int i = 0; i < 70; ++i) {
        const quint8 code = quint8(i + 1);
        test::SetSensor s{code, QByteArray("SENSOR") + QByteArray::number(i + 1)};
        s.interval = (i % 3 == 0) ? 18000 : 9000;
        s.elevation = quint16(i);
        b.sensors << s;
        test::SetAlarm a{code};
        // A few sensors in the self-timed message, the rest spread over the
        // random groups.
        a.groups = quint16(i < 12 ? 0x0021 : (0x0002 + (i % 5)));
        a.flagsA = 1;
        b.alarms << a;
    }
    return b.bytes();
}

// CPU time of this thread, in microseconds: the figure that does not move
// with the load of a shared machine.
double cpuMicros() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds and nanoseconds are joined in one microsecond figure: 2 s and 500,000 ns give
    // 2,000,000 + 500 = 2,000,500 us.
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// The vector is taken by value, so the caller's samples keep their order. For an even count this
// picks the upper of the two middle values: 180 samples give index 90.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    QTemporaryDir dir;
    std::printf("%-8s %10s %10s %10s %10s %10s %10s %8s\n", "row", "read us", "items us",
                "schemes us", "plan us", "total us", "wall us", "items");
    // Each row gets its own file, its own store and its own 200 timed runs.
    for (int row : {11, 12, 13}) {
        const QByteArray bytes = fullSizeFile(row);
        const QString path = dir.filePath(QStringLiteral("FULL%1.SET").arg(row));
        {
            QFile f(path);
            // Each exit code from 1 to 5 names the stage that failed: the file write, read, items,
            // schemes or plan.
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return 1;
        }
        // The store is built once per row, outside the timers, so its setup cost is never counted
        // in the figures.
        SetupStore store(dir.path() + QLatin1Char('/'));
        std::vector<double> tRead, tItems, tSchemes, tPlan, tTotal, tWall;
        qsizetype items = 0;
        // Of the 200 runs, the first 20 are dropped by the warm-up check below, which leaves the
        // 180 that the closing line reports.
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer t;
            t.start();
            const double c0 = cpuMicros();
            // A fresh reader each run keeps parse state from carrying over between runs. It is
            // held shared because the import source below keeps a handle on it.
            auto reader = std::make_shared<T4700Setup>();
            if (!reader->Read(path).ok())
                return 2;
            // The checkpoints c0, a, b, c and d bound the four stages, and each stage time is the
            // difference of two neighbours.
            const double a = cpuMicros();
            QString report;
            if (!reader->BuildItems(report))
                return 3;
            const double b = cpuMicros();
            if (!reader->BuildSchemes().ok())
                return 4;
            const double c = cpuMicros();
            ImportSource src;
            src.path = path;
            src.kind = ImportKind::Setup4700;
            src.ready = true;
            src.goes = true;
            src.reader = reader;
            // The proposed unit id and the proposed station both come from the file's Unit_ID
            // item.
            src.proposedUnitId = src.proposedStation = reader->GetItem(QStringLiteral("Unit_ID"));
            const PlanOutcome plan = PlanImport(store, src, {});
            if (!plan.ok()) {
                std::printf("plan refused: %s %s\n", qPrintable(plan.message), qPrintable(plan.detail));
                return 5;
            }
            const double d = cpuMicros();
            const qint64 wall = t.nsecsElapsed();
            // Only the last run's item count survives to the printed row.
            items = reader->items().size();
            if (i < 20)
                continue; // warm-up
            tRead.push_back(a - c0);
            tItems.push_back(b - a);
            tSchemes.push_back(c - b);
            tPlan.push_back(d - c);
            tTotal.push_back(d - c0);
            // The wall figure is converted from nanoseconds to microseconds, and it starts a
            // little before c0, so it also covers the first CPU clock read.
            tWall.push_back(wall / 1000.0);
        }
        std::printf("%-8d %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f %8lld\n", row, median(tRead),
                    median(tItems), median(tSchemes), median(tPlan), median(tTotal), median(tWall),
                    static_cast<long long>(items));
    }
    std::printf("(medians of 180 runs, thread CPU time; wall time beside. Target: total under 1000 us)\n");
    return 0;
}
