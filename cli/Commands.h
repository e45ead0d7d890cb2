#pragma once
// qvtool subcommands. Each takes the arguments after its own name and
// returns the process exit code: 0 ok, 1 refused (the command's own meaning),
// 2 usage error or malformed input. Output goes to the given streams.

#include <QStringList>
#include <QTextStream>

namespace qv::cli {

struct Io {
    QTextStream& out;
    QTextStream& err;
};

int runDate(const QStringList& args, Io io);

} // namespace qv::cli
