/*
 * Holds the regional separators in one file-local value that regional() returns by reference.
 * initRegional reads both from the machine settings and passes them to setRegional, which
 * overwrites the fields in place.
 */
#include "util/Regional.h"

#include "util/MachineSettings.h"

namespace qv {

namespace {
Regional g_regional;

// An empty setting gives the default, and a longer one keeps only its first character.
QChar firstCharOr(const QString& s, QChar def) {
    return s.isEmpty() ? def : s.at(0);
}
} // namespace

const Regional& regional() { return g_regional; }

void initRegional() {
    const QString d = MachineSettings::value(QStringLiteral("Regional"),
                                             QStringLiteral("DateSeparator"), QStringLiteral("/"))
                          .toString();
    const QString t = MachineSettings::value(QStringLiteral("Regional"),
                                             QStringLiteral("TimeSeparator"), QStringLiteral(":"))
                          .toString();
    setRegional(firstCharOr(d, QLatin1Char('/')), firstCharOr(t, QLatin1Char(':')));
}

void setRegional(QChar dateSep, QChar timeSep) {
    g_regional.dateSeparator = dateSep;
    g_regional.timeSeparator = timeSep;
}

} // namespace qv
