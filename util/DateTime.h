#pragma once
// The system's two time encodings and the calendar arithmetic around them.
//
//   SecondsTime: signed 32-bit seconds since 12/31/1984 00:00:00 local time.
//                01/01/1985 00:00:00 is 86400. Largest: 01/18/2053 03:14:07.
//   DayNumber:   unsigned 16-bit days since 12/31/1984; 01/01/1985 is 1.
//                Every date before 1985 has DayNumber 0.
//
// The plain routines keep the defined wrap-around of the encodings (16 bits
// for DayNumber, 32 bits for SecondsTime). The *Checked variants refuse what
// the encodings cannot hold, for callers that parse operator input.

#include <QDateTime>
#include <QtGlobal>
#include <optional>

namespace qv {

constexpr qint32 kSecondsPerDay = 86400;

struct DateTimeParts {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    friend bool operator==(const DateTimeParts&, const DateTimeParts&) = default;
};

// Days since 12/31/1984 of a (possibly denormal) date: months above 13 roll
// into following years, month 0 counts like January, month 13 is January of
// the next year, a day beyond the month (or 0 or below) counts on from the
// month's start. No clamping: dates before 12/31/1984 give negative counts.
qint64 DayCount(int year, int month, int day);

// DayNumber as the system defines it: 0 for year, month and day all 0 or a
// year of 1984 or earlier; otherwise DayCount kept to 16 bits.
quint16 DayNumber(int year, int month, int day);
// The same, but nullopt when the day lies past the 16-bit range.
std::optional<quint16> DayNumberChecked(int year, int month, int day);

// Calendar date of a day count (0 = 12/31/1984). Proleptic Gregorian.
void DecodeDays(qint64 days, int& year, int& month, int& day);
void DecodeDayNumber(quint16 dayNumber, int& year, int& month, int& day);

// 1 Monday .. 7 Sunday.
int Weekday(int year, int month, int day);

// DayNumber * 86400 + h * 3600 + m * 60 + s, wrapped to 32 bits.
qint32 EncodeSecondsTime(int year, int month, int day, int hour, int minute, int second);
// nullopt when the DayNumber or the 32-bit result would wrap.
std::optional<qint32> EncodeSecondsTimeChecked(int year, int month, int day, int hour,
                                               int minute, int second);

// Splits a SecondsTime. Midnight belongs to the new day.
DateTimeParts DecodeSecondsTime(qint32 t);

// Time of day / duration <-> seconds. Hours are not limited to 23.
constexpr qint32 TimeOfDay(int hour, int minute, int second) {
    return hour * 3600 + minute * 60 + second;
}
void SplitTimeOfDay(qint64 seconds, int& hour, int& minute, int& second);

// The current local date / time through the clock seam (util/Clock.h).
quint16 TodayDayNumber();
qint32 NowSeconds();

// Date and time parts plus offsets (years, months, days, hours, minutes,
// seconds). Month arithmetic is floor arithmetic: a month offset of -13 on
// 01/15/2005 lands on 12/15/2003.
qint32 ComposeTime(const DateTimeParts& parts, const DateTimeParts& offsets);
std::optional<qint32> ComposeTimeChecked(const DateTimeParts& parts,
                                         const DateTimeParts& offsets);

// The platform calendar's floating day count (days since 12/30/1899, the
// fraction is the time of day) <-> SecondsTime, rounded to the nearest second.
double SecondsTimeToCalendar(qint32 t);
qint32 CalendarToSecondsTime(double calendarDays);

// Local QDateTime <-> SecondsTime (no time zone arithmetic: the fields are
// taken as they stand).
QDateTime SecondsTimeToDateTime(qint32 t);
qint32 DateTimeToSecondsTime(const QDateTime& dt);

} // namespace qv
