#pragma once
// Relative date expressions ("TODAY", "LAST 2 HOURS", "NOW-0/1/0",
// "03/05/2005 10:00:00+0/1/0") and dates read out of file names.

#include <QString>
#include <QtGlobal>

namespace qv {

// Resolves `expression` against `reference` (a SecondsTime; 0 means now).
// `ok`, when given, is false for input the encodings cannot hold (a result
// after 01/18/2053 03:14:07, arithmetic that would wrap) or malformed fields.
qint32 QueryDate(const QString& expression, qint32 reference = 0, bool* ok = nullptr);

// DayNumber of the date in a file name laid out by `pattern`
// ("yyyymmdd.log"), 0 when none.
quint16 DateFromFileName(const QString& fileName, const QString& pattern);

} // namespace qv
