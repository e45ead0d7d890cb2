#pragma once
// Relative date expressions ("TODAY", "LAST 2 HOURS", "NOW-0/1/0",
// "03/05/2005 10:00:00+0/1/0") and dates read out of file names.
//
// Expression grammar
//   [blanks] BASE [ ("+" | "-") OFFSET ]
// The offset sign is the first "+" of the text, or, when there is none, the
// first "-". BASE is either a date-time text "MM/DD/YYYY hh:mm:ss" (it starts
// with a digit; date part and time part are both optional) or a word of the
// table below, matched after trailing blanks are dropped, ASCII case ignored.
// OFFSET is a date-time text too, read as "months/days/years h:m:s"; after
// "-" all its fields are negated. Dates and times use the regional
// separators (util/Regional.h). Inside a field, leading and trailing blanks
// are skipped; a missing or unreadable number counts as 0.
//
// Words (minutes and seconds go to 0 for every word except NOW):
//   NOW            the reference unchanged
//   TODAY, YESTERDAY, TOMORROW, LAST 2|3|5 DAYS       midnight of that day
//   NEXT HOUR, LAST HOUR, LAST 2|3|6|12 HOURS         start of that hour
//   THIS|LAST|NEXT WEEK     the Sunday 00:00 that begins the week (a week
//                           runs from Sunday; on a Sunday THIS WEEK is the
//                           Sunday one week before)
//   THIS|LAST|NEXT MONTH, THIS|LAST|NEXT YEAR         first day, 00:00
//   any other word          the reference truncated to the hour
//
// Results
//   - An empty or all-blank expression is no date: 0, and ok.
//   - A result before 01/01/1985 00:00:00 is no date either: 0, and ok
//     ("00/00/0000 00:00:00", "03/05/05").
//   - Month arithmetic rounds toward the earlier year: NOW-13/0/0 on
//     01/15/2005 is 12/15/2003. A day past the month's end counts on into
//     the next month (NOW+1/0/0 on 01/31/2005 is 03/03/2005).
//   - `ok` false (result 0) for impossible fields in a base date-time text
//     (month above 12, day above 31, a month or day of 0 in a date that is
//     not all zero, hours above 23, minutes or seconds above 59), numbers
//     too large for 32 bits, and results the encodings cannot hold (after
//     01/18/2053 03:14:07, past the 16-bit DayNumber range, or offsets that
//     reach more than a million years away).
//
// Where the regional date separator is itself "+" or "-", the two
// separators of a digit base's date part are not taken for the offset sign.

#include <QString>
#include <QtGlobal>

namespace qv {

// Resolves `expression` against `reference` (a SecondsTime; 0 means now,
// read through the clock seam).
qint32 QueryDate(const QString& expression, qint32 reference = 0, bool* ok = nullptr);

// DayNumber of the date in a file name laid out by `pattern`
// ("yyyymmdd.log"), 0 when none. Only the digits of the name count; the
// fields are taken at the positions of the first "yyyy", "mm" and "dd" of
// the pattern (case-sensitive), so the date fields must come before any
// other character of the pattern. A pattern without "yyyy" (a two-digit
// year) never gives a date. Fields that do not form a real calendar date
// in the DayNumber range give 0.
quint16 DateFromFileName(const QString& fileName, const QString& pattern);

} // namespace qv
