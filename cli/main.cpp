// qvtool: the command-line companion of the desktop.

#include "cli/Commands.h"
#include "util/Regional.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cstring>

namespace qv::cli {

std::vector<Command>& commands() {
    static std::vector<Command> list;
    return list;
}

Registration::Registration(const char* name, const char* synopsis, const char* help,
                           CommandFn run) {
    auto& list = commands();
    list.push_back(Command{name, synopsis, help, run});
    std::sort(list.begin(), list.end(),
              [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
}

} // namespace qv::cli

namespace {

void usage(QTextStream& err) {
    err << "usage: qvtool [--home DIR] COMMAND [ARGS]\n"
           "commands:\n";
    for (const auto& c : qv::cli::commands()) {
        err << "  " << c.name << ' ' << c.synopsis << '\n';
        err << "      " << c.help << '\n';
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qvtool"));
    qv::initRegional();

    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    // --home DIR before the command names the home whose setup server to reach;
    // commands read it from QV_HOME.
    if (args.size() >= 2 && args.first() == QLatin1String("--home")) {
        // A relative home is taken from the current directory: the socket
        // path must not be read as a name in the temporary directory.
        QString home = args.at(1);
        if (!home.isEmpty())
            home = QDir(home).absolutePath();
        qputenv("QV_HOME", QFile::encodeName(home));
        args = args.mid(2);
    }
    if (args.isEmpty() || args.first() == QLatin1String("--help") ||
        args.first() == QLatin1String("-h")) {
        usage(args.isEmpty() ? err : out);
        return args.isEmpty() ? 2 : 0;
    }
    const QString cmd = args.takeFirst();
    qv::cli::Io io{out, err};
    int rc = 2;
    const auto& list = qv::cli::commands();
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const qv::cli::Command& c) { return cmd == QLatin1String(c.name); });
    if (it != list.end()) {
        rc = it->run(args, io);
    } else {
        err << "qvtool: unknown command '" << cmd << "'\n";
        usage(err);
        rc = 2;
    }
    out.flush();
    err.flush();
    return rc;
}
