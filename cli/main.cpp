// qvtool: the command-line companion of the desktop.

#include "cli/Commands.h"
#include "util/Regional.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

namespace {

void usage(QTextStream& err) {
    err << "usage: qvtool COMMAND [ARGS]\n"
           "commands:\n"
           "  date EXPRESSION [--at \"MM/DD/YYYY hh:mm:ss\"]\n"
           "      resolve a relative date expression; prints the date-time text,\n"
           "      a tab and its SecondsTime\n";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qvtool"));
    qv::initRegional();

    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("--help") ||
        args.first() == QLatin1String("-h")) {
        usage(args.isEmpty() ? err : out);
        return args.isEmpty() ? 2 : 0;
    }
    const QString cmd = args.takeFirst();
    qv::cli::Io io{out, err};
    int rc = 2;
    if (cmd == QLatin1String("date")) {
        rc = qv::cli::runDate(args, io);
    } else {
        err << "qvtool: unknown command '" << cmd << "'\n";
        usage(err);
        rc = 2;
    }
    out.flush();
    err.flush();
    return rc;
}
