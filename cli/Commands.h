#pragma once
// qvtool subcommands. Each takes the arguments after its own name and
// returns the process exit code: 0 ok, 1 refused or not found (the command's
// own meaning), 2 usage error, malformed input or no connection. Output goes
// to the given streams.
//
// A command registers itself from its own file:
//   static const qv::cli::Registration reg{"date", "EXPRESSION [--at ...]", "what it does", &runDate};

#include <QStringList>
#include <QTextStream>

#include <vector>

namespace qv::cli {

struct Io {
    QTextStream& out;
    QTextStream& err;
};

using CommandFn = int (*)(const QStringList& args, Io io);

struct Command {
    const char* name;
    const char* synopsis;
    const char* help;
    CommandFn run;
};

// Every registered command, sorted by name.
std::vector<Command>& commands();

struct Registration {
    Registration(const char* name, const char* synopsis, const char* help, CommandFn run);
};

int runDate(const QStringList& args, Io io);

} // namespace qv::cli
