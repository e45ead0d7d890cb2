// Runs one data file operation over and over until it is killed.
//   datafile_crash_child relayout FILE DEF_A DEF_B   re-lay out A -> B -> A ...
//   datafile_crash_child archive FILE                 archive day by day, one day a run
//   datafile_crash_child write FILE                   write records k = 0, 1, ... and print
//                                                     "k" once each write is acknowledged
// Each prints "ready" once the file is open.
// Exit 3 on any failure, with the reason on stderr.

#include "storage/DataFile.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <vector>

using namespace qv;

static int fail(const Status& s) {
    std::fprintf(stderr, "%s\n", qPrintable(s.error()));
    return 3;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return 2;
    const QString mode = args[0];
    TDataFile f(args[1]);
    if (Status s = f.OpenFile(); !s)
        return fail(s);
    // The parent's random delay runs from here.
    std::printf("ready\n");
    std::fflush(stdout);
    if (mode == QLatin1String("relayout") && args.size() == 4) {
        Result<DataFileDefinition> a = ParseDataFileDefinition(args[2]);
        Result<DataFileDefinition> b = ParseDataFileDefinition(args[3]);
        if (!a || !b)
            return 2;
        for (;;) {
            if (Status s = f.Relayout(*b); !s)
                return fail(s);
            if (Status s = f.Relayout(*a); !s)
                return fail(s);
        }
    }
    if (mode == QLatin1String("archive")) {
        const Status s = f.ArchiveBefore(qint32(f.StartTime() + 86400));
        return s ? 0 : fail(s);
    }
    if (mode == QLatin1String("write")) {
        std::vector<float> v(f.Header().SensorCount);
        for (qint64 k = 0;; ++k) {
            for (size_t i = 0; i < v.size(); ++i)
                v[i] = i == 0 ? float(k) : KeepMarker();
            if (Status s = f.WriteRecord(qint32(f.StartTime() + k * f.Header().Interval), v.data());
                !s)
                return fail(s);
            std::printf("%lld\n", static_cast<long long>(k));
            std::fflush(stdout);
        }
    }
    return 2;
}
