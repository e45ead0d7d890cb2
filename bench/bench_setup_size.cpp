// How the desktop's everyday steps grow with the size of the setup: planning
// one logger import, and deleting one station from the explorer, on setups of
// 1,000 to 30,000 stations, each beside the same step on an empty setup
// measured in the same run.
//
//   bench_setup_size [STATIONS...]      (default 1000 3000 10000 30000)
//
// Targets: the import plan under 2 ms and within 3x of the empty setup's; a
// station delete under 10 ms; the cost per station flat (30,000 within 1.5x
// of 3,000).

#include "explorer/ExplorerTree.h"
#include "explorer/ItemCommands.h"
#include "explorer/Seams.h"
#include "import/ImportPlan.h"
#include "import/T4700Setup.h"
#include "setup/Params.h"
#include "setup/SetupStore.h"
#include "tests/import/SetFileBuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace qv;

namespace {

// Builds a logger setup file with 20 sensors, codes 1 to 20 named SENSOR1 to SENSOR20, each with
// an alarm. The first six alarms get one group value and the remaining fourteen get another.
QByteArray setFile() {
    test::SetFileBuilder b;
    b.row = 11;
    b.transmitMode = 3;
    b.dataItemsSt = 4;
    b.dataItemsRr = 3;
    for (int i = 0; i < 20; ++i) {
        const quint8 code = quint8(i + 1);
        b.sensors << test::SetSensor{code, QByteArray("SENSOR") + QByteArray::number(i + 1)};
        test::SetAlarm a{code};
        a.groups = quint16(i < 6 ? 0x0021 : 0x0002);
        a.flagsA = 1;
        b.alarms << a;
    }
    return b.bytes();
}

// Uses CPU time of the calling thread only, so waiting and other threads do not count.
double cpuMicros() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// Upper middle for even counts; 0 when empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Five-digit zero padding (7 gives ST00007), so these captions match the names `fill` stores and
// `deleteMicros` looks up.
QString stationName(int i) { return QStringLiteral("ST%1").arg(i, 5, 10, QLatin1Char('0')); }

// Stations with unit and satellite IDs, so the ID look-ups have their full size.
void fill(SetupStore& store, int stations) {
    for (int i = 0; i < stations; ++i) {
        TStationSetup st = DefaultStation(stationName(i));
        st.UnitId = QString::number(100000 + i);
        // An 8-digit uppercase hex satellite ID: station 0 gets 20000000 and station 26 gets
        // 2000001A.
        st.SatelliteId = QStringLiteral("%1").arg(0x20000000 + i, 8, 16).toUpper();
        store.PutStationSetup(st.StationId, QVariant(ToArray(st)));
    }
}

// Median CPU time of one import plan.
double planMicros(SetupStore& store, const std::shared_ptr<T4700Setup>& reader, int runs) {
    // The same reader is shared by every run and every setup size, so only the store differs
    // between figures.
    ImportSource src;
    src.kind = ImportKind::Setup4700;
    src.ready = true;
    src.goes = true;
    src.reader = reader;
    src.proposedUnitId = src.proposedStation = QStringLiteral("IMPORTED");
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const double a = cpuMicros();
        const PlanOutcome plan = PlanImport(store, src, {});
        const double b = cpuMicros();
        if (!plan.ok()) {
            std::printf("plan refused: %s %s\n", qPrintable(plan.message), qPrintable(plan.detail));
            return -1;
        }
        // The first fifth of the runs is treated as warm-up and dropped: 200 runs keep 160, and 50
        // keep 40.
        if (i >= runs / 5)
            t.push_back(b - a);
    }
    return median(t);
}

// Median CPU time of deleting one station through the explorer's Delete.
double deleteMicros(SetupStore& store, int stations, int runs) {
    // Builds the explorer tree from the store's general, RTU and data server setups, as a delete
    // needs it.
    ScriptedOperatorUi ui;
    ExplorerTree tree;
    AppSetups a;
    ReadGeneralSetup(store, a.general, store.homeDir());
    ReadRtuServerSetup(store, a.rtu, store.homeDir());
    ReadDataServerSetup(store, a.dataServer);
    tree.setServer(&store);
    QStringList errors;
    tree.buildTree(a, false, errors);
    ItemCommandContext c;
    c.server = &store;
    c.ui = &ui;
    c.tree = &tree;
    // Always confirms and clears `askAgain`, so no prompt stops the loop.
    c.confirmDelete = [](const QString&, const QString&, bool& askAgain) {
        askAgain = false;
        return true;
    };
    ItemCommands cmds(c);
    ExplorerNode* root = tree.fixedNode(SetupNodeKind::StationsRoot);
    std::vector<double> t;
    // Deletes from the highest-numbered station downward; with 1,000 stations and 11 runs, that is
    // ST00999 down to ST00989. Each delete shrinks the store, so every run sees one station fewer
    // than the last.
    for (int i = 0; i < runs && i < stations; ++i) {
        ExplorerNode* node = ExplorerTree::childByCaption(root, stationName(stations - 1 - i));
        // A missing station yields -1, which is printed as the figure for that size.
        if (!node)
            return -1;
        tree.setCurrentNode(node);
        const double s = cpuMicros();
        const bool ok = cmds.DeleteItem();
        const double e = cpuMicros();
        if (!ok)
            return -1;
        t.push_back(e - s);
    }
    return median(t);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    // With no arguments, the default sizes are used.
    if (sizes.empty())
        sizes = {1000, 3000, 10000, 30000};

    QTemporaryDir dir;
    // Set before any store or reader is created, pointing into the temporary directory.
    qputenv("QV_CONFIG_DIR", dir.filePath(QStringLiteral("config")).toUtf8());
    const QString home = dir.path() + u'/';
    const QString path = dir.filePath(QStringLiteral("BENCH.SET"));
    {
        QFile f(path);
        const QByteArray bytes = setFile();
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 1;
    }
    auto reader = std::make_shared<T4700Setup>();
    QString report;
    // The reader is built once; any failed step exits with 2.
    if (!reader->Read(path).ok() || !reader->BuildItems(report) || !reader->BuildSchemes().ok())
        return 2;

    double emptyPlan = 0;
    {
        SetupStore empty(home);
        // The empty-setup baseline, used as the divisor for the "x empty" column.
        emptyPlan = planMicros(empty, reader, 200);
    }
    std::printf("%-9s %12s %10s %14s %12s %16s\n", "stations", "plan us", "x empty",
                "plan us/1k st", "delete us", "delete us/1k st");
    std::printf("%-9d %12.1f %10s %14s %12s %16s\n", 0, emptyPlan, "1.00", "-", "-", "-");
    for (int n : sizes) {
        SetupStore store(home);
        fill(store, n);
        // Fewer plan runs at 10,000 stations and above.
        const double plan = planMicros(store, reader, n >= 10000 ? 50 : 100);
        const double del = deleteMicros(store, n, 11);
        // Per-1k figures scale by 1000/n; for example, 1500 µs at 30,000 stations gives 50 µs per
        // 1,000 stations.
        std::printf("%-9d %12.1f %10.2f %14.2f %12.1f %16.2f\n", n, plan, plan / emptyPlan,
                    plan * 1000.0 / n, del, del * 1000.0 / n);
        std::fflush(stdout);
    }
    std::printf("(medians, thread CPU time. Targets: plan under 2000 us and within 3x of the "
                "empty setup; delete under 10000 us)\n");
    return 0;
}
