#include "cli/Commands.h"

namespace qv::cli {

int runDate(const QStringList&, Io io) {
    io.err << "qvtool date: not available yet\n";
    return 2;
}

} // namespace qv::cli
