// Stores values into a workbook or XML document until it is killed.
//   filestore_crash_child xml|excel DIR FIRST
// stores ST1.STAGE = FIRST, FIRST+1, ... at 03/01/2005 10:00:00 into
// DIR/20050301.xml (or .xls) and prints each number once its store has
// answered true. Prints "ready" before the first. Exit 3 on a failure.

#include "FakeSetup.h"

#include "storage/ExcelServer.h"
#include "storage/XmlServer.h"

#include <QCoreApplication>

#include <cstdio>

using namespace qv;
using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 3)
        return 2;
    const bool xml = args[0] == u"xml"_s;
    test::FakeSetup setup;
    setup.sensor(u"ST1"_s, u"STAGE"_s);
    TDataStoreGroupSetup g = DefaultDataStoreGroup(u"1"_s, args[1] + u"/"_s);
    g.StoreType = xml ? 6 : 5;
    g.LogPath = args[1] + u"/"_s;
    g.LogFileName = xml ? u"yyyymmdd.xml"_s : u"yyyymmdd.xls"_s;
    g.RealtimeSensors = u"*"_s;
    g.TimetagSensors = u"*"_s;
    std::unique_ptr<TGenServer> server;
    if (xml)
        server = std::make_unique<TXMLServer>(g, &setup);
    else
        server = std::make_unique<TExcelServer>(g, &setup);
    server->Initialize();
    QString err, log;
    server->Connect(u"crash"_s, err);
    std::printf("ready\n");
    std::fflush(stdout);
    for (qint64 k = args[2].toLongLong();; ++k) {
        if (!server->StoreValue(u"ST1"_s, u"STAGE"_s, err, log, false, QString::number(k),
                                u"03/01/2005 10:00:00"_s, u"RTUTT"_s)) {
            std::fprintf(stderr, "%s\n", qPrintable(err));
            return 3;
        }
        std::printf("%lld\n", static_cast<long long>(k));
        std::fflush(stdout);
    }
}
