// Values stored one by one into a workbook and into an XML document: 100,000
// values into one day's file, timed per 10,000. Prints values/s for each
// block and the bytes written per value. A store whose cost grows with the
// file shows as falling figures; the aims are the last block within 2x of
// the first (the same-run baseline) and at least 2,000 values/s throughout.
//   bench_filestores [values]

#include "../tests/storage/FakeSetup.h"

#include "storage/ExcelServer.h"
#include "storage/XmlServer.h"
#include "util/DateTime.h"
#include "util/FormatText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

template <class Server>
void run(const char* label, int storeType, const QString& pattern, qint64 total) {
    QTemporaryDir dir;
    test::FakeSetup setup;
    const QStringList sensors{u"STAGE"_s, u"RAIN"_s, u"TEMP"_s, u"BATT"_s};
    for (const QString& se : sensors)
        setup.sensor(u"ST1"_s, se);
    TDataStoreGroupSetup g = DefaultDataStoreGroup(u"1"_s, dir.path() + u"/"_s);
    g.StoreType = quint8(storeType);
    g.LogPath = dir.filePath(u"LOG/"_s);
    g.LogFileName = pattern;
    g.RealtimeSensors = u"*"_s;
    g.TimetagSensors = u"*"_s;
    Server server(g, &setup);
    server.Initialize();
    QString err, log;
    server.Connect(u"bench"_s, err);
    const qint32 day = EncodeSecondsTime(2005, 3, 1, 0, 0, 0);
    const qint64 block = 10000;
    std::printf("%s: %lld values, one by one\n", label, static_cast<long long>(total));
    std::printf("  %-16s %12s %14s\n", "values", "values/s", "bytes/value");
    double first = 0, last = 0, slowest = 1e18;
    qint64 bytesBefore = 0;
    QElapsedTimer t;
    t.start();
    for (qint64 i = 0; i < total; ++i) {
        // Four sensors a second, all within the day.
        const QString tag = FormatText("%j", {qint32(day + (i / 4) % 86400)});
        if (!server.StoreValue(u"ST1"_s, sensors[int(i % 4)], err, log, false,
                               QString::number(double(i) / 100.0, 'f', 2), tag, u"RTUTT"_s)) {
            std::printf("  store %lld failed: %s\n", static_cast<long long>(i), qPrintable(err));
            return;
        }
        if ((i + 1) % block == 0) {
            const double rate = double(block) * 1e9 / double(std::max<qint64>(t.nsecsElapsed(), 1));
            const qint64 bytes = server.BytesWritten();
            std::printf("  %7lld-%-8lld %12.0f %14.1f\n", static_cast<long long>(i + 1 - block),
                        static_cast<long long>(i), rate, double(bytes - bytesBefore) / block);
            bytesBefore = bytes;
            if (first == 0)
                first = rate;
            last = rate;
            slowest = std::min(slowest, rate);
            t.restart();
        }
    }
    server.Disconnect();
    const QString file = dir.filePath(u"LOG/"_s) + u"20050301"_s + PatternExtension(pattern);
    std::printf("  bytes written per value overall: %.1f; file %lld bytes\n",
                double(server.BytesWritten()) / double(total),
                static_cast<long long>(QFileInfo(file).size()));
    std::printf("  last block / first block: %.2f (aim: at least 0.50); slowest block %.0f "
                "values/s (aim: at least 2000)\n\n",
                first > 0 ? last / first : 0.0, slowest);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 total = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 100000;
    run<TExcelServer>("workbook (.xls name, .xlsx package)", 5, u"yyyymmdd.xls"_s, total);
    run<TXMLServer>("XML document", 6, u"yyyymmdd.xml"_s, total);
    return 0;
}
