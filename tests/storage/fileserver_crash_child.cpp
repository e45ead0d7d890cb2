// Changes the layout of one store over and over, through the store, until
// it is killed:
//   fileserver_crash_child DIR NAME DEF_A DEF_B
// Prints "ready" once the store is open. Exit 3 on any failure, with the
// reason on stderr.

#include "storage/FileServer.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

using namespace qv;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 4)
        return 2;
    TDataStoreGroupSetup g;
    g.StoreType = 1;
    g.BinaryPath = args[0];
    g.BinaryFile = args[1];
    TFileServer server(g);
    server.SetBinaryDirectory(args[0]);
    QString err;
    if (!server.Connect(QStringLiteral("crash"), err) || !server.StoreFile(args[1])) {
        std::fprintf(stderr, "%s\n", qPrintable(err + server.Notices().join(u'\n')));
        return 3;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        for (const QString& def : {args[3], args[2]}) {
            if (!server.SaveStoreLayout(args[1], def)) {
                std::fprintf(stderr, "%s\n", qPrintable(server.LastError()));
                return 3;
            }
        }
    }
}
