// Time to read and plan the other logger setup files against the in-memory
// setup server: a Tessary transmitter file (.TYR), a Kepra file of 1,000
// modules (.KPX) and a 4850 file of 1,000 outputs (.ETT). Reading includes
// the check of the whole file that the dialog runs when it opens.
// Targets: the .TYR under 1 ms, the .KPX and the .ETT under 20 ms each.

#include "import/ImportPlan.h"
#include "setup/SetupStore.h"
#include "tests/import/TyrBuilder.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace qv;

namespace {

// 1,000 modules: self-timed modules of sequences 1 to 400, random modules
// sent in two groups, logging modules and COMSTAG modules.
QByteArray kepraFile() {
    // The module list follows a header of common, self-timed and random sections.
    QByteArray t = "<Tessary>\n<Common\n SATID = \"3A21C7E4\"\n/>\n"
                   "<SelfTimed\n ENABLED = \"1\"\n CHANNEL = \"123\"\n FORMAT = \"3\"\n"
                   " TIME = \"00:10:00\"\n INTERVAL = \"01:00:00\"\n/>\n"
                   "<Random\n ENABLED = \"1\"\n CHANNEL = \"150\"\n FORMAT = \"0\"\n NUMVALS = \"2\"\n/>\n"
                   "</Tessary>\n<ModuleList>\n";
    // The modules repeat in cycles of five: two self-timed, one random, one log and one COMSTAG.
    // That gives 400 self-timed modules and 200 of each other kind.
    for (int i = 0; i < 1000; ++i) {
        const QByteArray n = QByteArray::number(i);
        switch (i % 5) {
        case 0:
        case 1:
            // The sequence i/5*2 + i%5 + 1 numbers the two self-timed modules of each cycle in
            // turn: i=0 gives 1, i=1 gives 2, i=5 gives 3, and i=996 gives 400.
            t += "<Module\n TYPE = \"SELFTIMED\"\n LABEL = \"ST" + n + "\"\n NUMVALS = \"4\"\n"
                 " SEQUENCE = \"" + QByteArray::number(i / 5 * 2 + i % 5 + 1) +
                 "\"\n OFFSET = \"00:00:00\"\n INTERVAL = \"00:15:00\"\n/>\n";
            break;
        case 2:
            // Random modules take sequences 1 to 200, one per cycle.
            t += "<Module\n TYPE = \"RANDOM\"\n LABEL = \"RN" + n + "\"\n GROUPMAP = \"1,0,1\"\n"
                 " SEQUENCE = \"" + QByteArray::number(i / 5 + 1) + "\"\n NUMVALS = \"2\"\n/>\n";
            break;
        case 3:
            // Each log module names the first self-timed module of its own cycle: i=8 logs ST5.
            t += "<Module\n TYPE = \"LOG\"\n SENSORNAME = \"ST" + QByteArray::number(i - 3) +
                 "\"\n LOGFILE = \"\\FLASH DISK\\SSP.LOG\"\n PRECISION = \"2\"\n/>\n";
            break;
        default:
            t += "<Module\n TYPE = \"COMSTAG\"\n TAGNAME = \"CT" + n +
                 "\"\n USERIGHTDIGITS = \"1\"\n RIGHTDIGITS = \"1\"\n/>\n";
            break;
        }
    }
    return t + "</ModuleList>\n";
}

// 1,000 outputs, each logged and sent self-timed (Bin Int), every fourth
// also sent random.
QByteArray file4850() {
    QByteArray t = "<Tessary2>\n<Common\n SATID = \"4B21C7E5\"\n/>\n"
                   "<SelfTimedMsgr\n ENABLED = \"1\"\n CHANNEL = \"45\"\n FORMAT = \"Bin Int\"\n"
                   " NUMVALS = \"4\"\n TIME = \"00:05:00\"\n INTERVAL = \"01:00:00\"\n/>\n"
                   "<RandomMsgr\n ENABLED = \"1\"\n CHANNEL = \"151\"\n FORMAT = \"Bin Non-Int\"\n"
                   " GROUPLABEL = \"G1\"\n/>\n</Tessary2>\n<Outputs>\n";
    // Every output carries a self-timed tag with sequence i+1, so the sequences run from 1 to
    // 1000. RIGHTDIGITS cycles from 0 to 3.
    for (int i = 0; i < 1000; ++i) {
        const QByteArray n = QByteArray::number(i);
        t += "<Output>\n<Output\n NAME = \"Out" + n + "\"\n LOG = \"DATA.LOG\"\n RIGHTDIGITS = \"" +
             QByteArray::number(i % 4) + "\"\n/>\n<OutputTags>\n<Tessary>\n"
             "<SelfTimedTag\n CONTENT = \"Include\"\n NUMVALS = \"4\"\n SEQUENCE = \"" +
             QByteArray::number(i + 1) + "\"\n DATATIME = \"00:00:00\"\n DATAINTERVAL = \"00:15:00\"\n/>\n";
        // Outputs with i%4 == 0 also get a random tag, 250 in all, with sequences 1 to 250.
        if (i % 4 == 0)
            t += "<RandomTag\n TXCONTENT = \"Include\"\n SEQUENCE = \"" + QByteArray::number(i / 4 + 1) +
                 "\"\n NUMVALS = \"2\"\n/>\n";
        t += "</Tessary>\n</OutputTags>\n</Output>\n";
    }
    return t + "</Outputs>\n";
}

double cpuMicros() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    QTemporaryDir dir;
    // The field runs counts the passes for a case, and targetUs is its limit on the median total
    // in microseconds.
    struct Case {
        const char* name;
        QString path;
        QByteArray bytes;
        int runs;
        double targetUs;
    };
    // The bytes are handed over in memory along with a path, so no file is written; the temporary
    // directory serves only as the store's home.
    const Case cases[] = {
        {"TYR", QStringLiteral("/bench/TX1.TYR"), test::TessarySample().bytes(), 400, 1000},
        {"KPX 1000", QStringLiteral("/bench/PLANT.KPX"), kepraFile(), 40, 20000},
        {"ETT 1000", QStringLiteral("/bench/PLANT.ETT"), file4850(), 40, 20000},
    };
    std::printf("%-10s %10s %10s %10s %10s %8s %8s %10s\n", "file", "read us", "plan us", "total us",
                "wall us", "sensors", "schemes", "target us");
    int failed = 0;
    for (const Case& c : cases) {
        // Each case plans against a store of its own, so one case's plans cannot affect the next.
        SetupStore store(dir.path() + QLatin1Char('/'));
        std::vector<double> tRead, tPlan, tTotal, tWall;
        qsizetype sensors = 0, schemes = 0;
        // A tenth of the runs are warm-up: 40 of the 400 for the .TYR, 4 of the 40 for each of the
        // others.
        const int warm = c.runs / 10;
        for (int i = 0; i < c.runs; ++i) {
            QElapsedTimer t;
            t.start();
            const double c0 = cpuMicros();
            // Opening includes the whole-file check, so its cost falls in the read figure, and a
            // file that fails to open ends the bench with code 2.
            const ImportSource src = OpenImportSource(c.path, c.bytes);
            if (!src.ready) {
                std::printf("%s refused: %s\n", c.name, qPrintable(src.detail));
                return 2;
            }
            const double a = cpuMicros();
            const PlanOutcome plan = PlanImport(store, src, {});
            if (!plan.ok()) {
                std::printf("%s plan refused: %s %s\n", c.name, qPrintable(plan.message),
                            qPrintable(plan.detail));
                return 3;
            }
            const double b = cpuMicros();
            const qint64 wall = t.nsecsElapsed();
            // The sensor count and scheme count come from the last run, and schemes is reset first
            // so the sums do not build up across runs.
            sensors = plan.plan->sensors.size();
            schemes = 0;
            for (const ImportSensor& s : plan.plan->sensors)
                schemes += s.schemes.size();
            if (i < warm)
                continue;
            tRead.push_back(a - c0);
            tPlan.push_back(b - a);
            tTotal.push_back(b - c0);
            tWall.push_back(wall / 1000.0);
        }
        // The median total, not the best run, is what gets compared with the target, and a miss is
        // flagged on the row.
        const double total = median(tTotal);
        std::printf("%-10s %10.1f %10.1f %10.1f %10.1f %8lld %8lld %10.0f%s\n", c.name, median(tRead),
                    median(tPlan), total, median(tWall), static_cast<long long>(sensors),
                    static_cast<long long>(schemes), c.targetUs, total < c.targetUs ? "" : "  MISSED");
        failed += total < c.targetUs ? 0 : 1;
    }
    std::printf("(medians, thread CPU time; wall time beside)\n");
    return 0;
}
