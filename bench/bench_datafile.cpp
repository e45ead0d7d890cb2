// Binary data file figures: records and values written and read per second
// (single values beside one raw pwrite of each value at its place in the
// same file), re-layout of a year of 15-minute data for 20 sensors, and
// re-layout of a file of about 200 MB beside cp + sync of the same file.
//
// Targets: single values at least 90% of the raw pwrite rate; re-layout
// within 2x of cp + sync.
//
//   bench_datafile [DIR]   (default: a temporary directory)

#include "storage/DataFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace qv;

namespace {

QString definition(const char* title, const char* start, const char* interval, int sensors,
                   int firstSensor = 0) {
    QString d = QStringLiteral("\"%1\",%2,00:00:00,%3,No")
                    .arg(QLatin1String(title), QLatin1String(start), QLatin1String(interval));
    for (int i = firstSensor; i < firstSensor + sensors; ++i)
        d += QStringLiteral(",ST.S%1,2").arg(i);
    return d;
}

bool check(const Status& s, const char* what) {
    if (!s)
        std::fprintf(stderr, "%s: %s\n", what, qPrintable(s.error()));
    return bool(s);
}

// Writes whole records (all sensors) for `records` intervals.
bool fill(TDataFile& f, qint64 records) {
    std::vector<float> v(f.Header().SensorCount);
    for (qint64 k = 0; k < records; ++k) {
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = float(k) + float(i) / 100.0f;
        if (!check(f.WriteRecord(qint32(f.StartTime() + k * f.Header().Interval), v.data()),
                   "write"))
            return false;
    }
    return true;
}

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();

    // 1. Whole records, 20 sensors at one minute, 200 days.
    {
        const QString path = dir + QStringLiteral("/W.DAT");
        TDataFile f(path);
        if (!check(f.CreateFile(definition("W", "01/01/2015", "00:01:00", 20)), "create"))
            return 1;
        const qint64 records = 200LL * 1440;
        QElapsedTimer t;
        t.start();
        if (!fill(f, records))
            return 1;
        const double w = seconds(t);
        std::printf("write whole records:   %10.0f records/s  %12.0f values/s  (%lld records of 20)\n",
                    double(records) / w, double(records) * 20 / w, static_cast<long long>(records));

        std::vector<float> v(20);
        t.restart();
        for (qint64 k = 0; k < records; ++k)
            if (!check(f.ReadRecord(qint32(f.StartTime() + k * 60), v.data()), "read"))
                return 1;
        const double r = seconds(t);
        std::printf("read records:          %10.0f records/s  %12.0f values/s\n",
                    double(records) / r, double(records) * 20 / r);

        // One value at a time, the other slots keep markers: what a store of
        // decoded values does. Each record gets its 20 values in turn.
        t.restart();
        qint64 values = 0;
        for (qint64 k = 0; k < records / 4; ++k) {
            for (int s = 0; s < 20; ++s) {
                std::fill(v.begin(), v.end(), KeepMarker());
                v[size_t(s)] = float(s);
                if (!check(f.WriteRecord(qint32(f.StartTime() + k * 60), v.data()), "value"))
                    return 1;
                ++values;
            }
        }
        const double sv = seconds(t);
        // The baseline: one pwrite of each value at its place, nothing else.
        double raw = 0;
        {
            if (!check(f.CloseFile(), "close"))
                return 1;
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
            if (fd < 0)
                return 1;
            const qint64 head = f.Header().HeaderSize, size = f.Header().RecordSize;
            t.restart();
            for (qint64 k = 0; k < records / 4; ++k) {
                for (int s = 0; s < 20; ++s) {
                    const float x = float(s);
                    if (::pwrite(fd, &x, 4, off_t(head + k * size + 4 * s)) != 4)
                        return 1;
                }
            }
            raw = seconds(t);
            ::close(fd);
            if (!check(f.OpenFile(), "open"))
                return 1;
        }
        std::printf("store single values:   %10.0f values/s  (into existing records, keep markers); "
                    "one raw pwrite per value %.0f values/s; %.0f%% (target at least 90%%)\n",
                    double(values) / sv, double(values) / raw, 100.0 * raw / sv);

        // The same into new records at the end of the file.
        t.restart();
        values = 0;
        const qint64 from = f.RecordCount();
        for (qint64 k = from; k < from + records / 4; ++k) {
            for (int s = 0; s < 20; ++s) {
                std::fill(v.begin(), v.end(), KeepMarker());
                v[size_t(s)] = float(s);
                if (!check(f.WriteRecord(qint32(f.StartTime() + k * 60), v.data()), "value"))
                    return 1;
                ++values;
            }
        }
        const double sa = seconds(t);
        std::printf("store single values:   %10.0f values/s  (appending)\n", double(values) / sa);
        f.EraseFile();
    }

    // 2. A year of 15-minute data for 20 sensors: re-layout to 5 minutes with
    //    one sensor dropped and one added.
    {
        const QString path = dir + QStringLiteral("/Y.DAT");
        TDataFile f(path);
        if (!check(f.CreateFile(definition("Y", "01/01/2015", "00:15:00", 20)), "create") ||
            !fill(f, 365LL * 96))
            return 1;
        QElapsedTimer t;
        t.start();
        if (!check(f.Relayout(*ParseDataFileDefinition(
                       definition("Y", "01/01/2015", "00:05:00", 20, 1))),
                   "relayout"))
            return 1;
        const double a = seconds(t);
        t.restart();
        if (!check(f.Relayout(*ParseDataFileDefinition(
                       definition("Y", "01/01/2015", "00:15:00", 20, 0))),
                   "relayout"))
            return 1;
        const double b = seconds(t);
        std::printf("relayout 1 year 15 min x 20 sensors: to 5 min %.3f s, back to 15 min %.3f s\n",
                    a, b);
        f.EraseFile();
    }

    // 3. About 200 MB: 20 sensors at one minute for 1820 days, re-laid out
    //    with one sensor dropped and one added, beside cp of the file.
    {
        const QString path = dir + QStringLiteral("/B.DAT");
        TDataFile f(path);
        if (!check(f.CreateFile(definition("B", "01/01/2015", "00:01:00", 20)), "create") ||
            !fill(f, 1820LL * 1440))
            return 1;
        if (!check(f.Sync(), "sync"))
            return 1;
        const qint64 bytes = f.FileSize();
        QElapsedTimer t;
        t.start();
        const int rc = QProcess::execute(QStringLiteral("cp"),
                                         {path, dir + QStringLiteral("/B.COPY")});
        // cp does not flush; the re-layout does: sync the copy for a fair figure.
        QProcess::execute(QStringLiteral("sync"), {dir + QStringLiteral("/B.COPY")});
        const double c = seconds(t);
        QFile::remove(dir + QStringLiteral("/B.COPY"));
        t.restart();
        if (!check(f.Relayout(*ParseDataFileDefinition(
                       definition("B", "01/01/2015", "00:01:00", 20, 1))),
                   "relayout"))
            return 1;
        const double r = seconds(t);
        // The same sensors under a new title: the records are copied as they stand.
        t.restart();
        if (!check(f.Relayout(*ParseDataFileDefinition(
                       definition("B2", "01/01/2015", "00:01:00", 20, 1))),
                   "relayout"))
            return 1;
        const double same = seconds(t);
        std::printf("relayout %.0f MB, one sensor dropped and one added: %.3f s; cp + sync of the "
                    "same file: %.3f s (%s); ratio %.2f (target within 2x)\n",
                    double(bytes) / 1e6, r, c, rc == 0 ? "ok" : "cp failed", r / c);
        std::printf("relayout %.0f MB, same sensors, new title: %.3f s; ratio %.2f to cp + sync\n",
                    double(bytes) / 1e6, same, same / c);
        f.EraseFile();
    }
    return 0;
}
