#pragma once
// Regional date and time separators. Read once at start-up from the machine
// settings ([Regional] DateSeparator, TimeSeparator; defaults "/" and ":"),
// after which the date/time templates of the directive language are fixed.

#include <QChar>

namespace qv {

struct Regional {
    QChar dateSeparator = QLatin1Char('/');
    QChar timeSeparator = QLatin1Char(':');
};

// The separators in force. Before initRegional() runs, the defaults.
const Regional& regional();
// Loads the separators from the machine settings. Call once at start-up.
void initRegional();
// Sets the separators directly (tests, tools). Not thread-safe against
// concurrent formatting; call before any worker starts.
void setRegional(QChar dateSep, QChar timeSep);

} // namespace qv
