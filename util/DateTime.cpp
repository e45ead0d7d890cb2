/*
 * Converts between calendar dates and the two system encodings, a 16-bit day number and 32-bit
 * seconds, both counted from day 0, 12/31/1984. A date first goes through DayCount, which
 * normalises odd months and clamps years, and then through Hinnant's integer civil-day formulas.
 * The reverse path floors seconds into days and splits the remainder with SplitTimeOfDay. Each
 * Checked function repeats the steps of its plain twin in 64-bit arithmetic and answers nullopt
 * where the wide value does not fit. The current time comes only from clock(), so a FixedClock
 * installed with setClock pins it.
 */
#include "util/DateTime.h"

#include "util/Clock.h"

#include <algorithm>
#include <limits>

namespace qv {

namespace {

// Howard Hinnant's days_from_civil / civil_from_days (proleptic Gregorian).
constexpr qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
    // Counts the year from March so the leap day falls at its end, and January and February belong
    // to the year before.
    y -= m <= 2;
    // Floors the year to its 400-year era of 146097 days, so a negative year lands in the era
    // below instead of rounding toward zero.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Gives the day of the March-based year. Example: for 02/10/2000 (y is 1999 here), (153 * 11 +
    // 2) / 5 + 10 - 1 = 346.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

// Inverts daysFromCivil on the same internal scale. It splits the day into an era and a day of
// era, then turns the March-based day of year into a month and day. The results mp 10 and 11 are
// January and February, which moves the year on by one.
constexpr void civilFromDays(qint64 z, qint64& y, unsigned& m, unsigned& d) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<qint64>(yoe) + era * 400 + (m <= 2);
}

// Only differences of daysFromCivil values are ever used, so its internal zero day never shows.
// DayCount subtracts kEpoch, and the gap kEpoch - kCalendarEpoch converts to the platform
// calendar.
constexpr qint64 kEpoch = daysFromCivil(1984, 12, 31);   // DayNumber 0
constexpr qint64 kCalendarEpoch = daysFromCivil(1899, 12, 30);

// Rounds toward negative infinity where C++ division truncates: floorDiv(-1, 7) is -1 and
// floorMod(-1, 7) is 6.
constexpr qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}
constexpr qint64 floorMod(qint64 a, qint64 b) { return a - floorDiv(a, b) * b; }

// Clamp for the arithmetic of absurd inputs so nothing overflows; such dates
// are far outside every encoding anyway.
constexpr qint64 kYearLimit = 1000000;

} // namespace

// Adds day - 1 to the first of the normalised month, so day 0 is the last day of the month before.
// Example: DayCount(1985, 1, 1) = 1.
qint64 DayCount(int year, int month, int day) {
    qint64 y = year;
    qint64 m = month;
    // Month 13 is January of the next year; months above roll on. Month 0
    // counts like January; negative months roll back a year at a time.
    if (m > 13) {
        // Example: month 25 of 2000 gives extra 1, so month 13 of 2001, and the month-13 step
        // below turns that into January 2002.
        const qint64 extra = (m - 13 + 11) / 12;
        m -= extra * 12;
        y += extra;
    }
    if (m < 0) {
        // Example: month -1 of 2000 gives back 1, so month 11 of 1999. Month -12 gives back 1 and
        // month 0, which then counts as January 1999.
        const qint64 back = (-m + 11) / 12;
        m += back * 12;
        y -= back;
    }
    if (m == 0)
        m = 1;
    if (m == 13) {
        m = 1;
        ++y;
    }
    if (y > kYearLimit)
        y = kYearLimit;
    if (y < -kYearLimit)
        y = -kYearLimit;
    return daysFromCivil(y, static_cast<unsigned>(m), 1) + (static_cast<qint64>(day) - 1) - kEpoch;
}

quint16 DayNumber(int year, int month, int day) {
    // Step 1 of the rule: months above 13 move into following years before
    // the "1984 or earlier" test.
    int y = year;
    int m = month;
    while (m > 13) {
        m -= 12;
        ++y;
    }
    // The year test uses the rolled year y, but the all-zero test looks at the arguments as given.
    // Example: month 14 of 1984 rolls to February 1985 and passes.
    if ((year == 0 && month == 0 && day == 0) || y <= 1984)
        return 0;
    const qint64 n = DayCount(y, m, day);
    if (n < 0) // a day count reaching back before 1985
        return 0;
    // Keeps the day count modulo 65536.
    return static_cast<quint16>(static_cast<quint64>(n) & 0xFFFF);
}

// Follows the same steps as DayNumber, except that a count above 65535 gives nullopt instead of
// wrapping.
std::optional<quint16> DayNumberChecked(int year, int month, int day) {
    int y = year;
    int m = month;
    while (m > 13) {
        m -= 12;
        ++y;
    }
    if ((year == 0 && month == 0 && day == 0) || y <= 1984)
        return quint16(0);
    const qint64 n = DayCount(y, m, day);
    if (n < 0)
        return quint16(0);
    if (n > 0xFFFF)
        return std::nullopt;
    return static_cast<quint16>(n);
}

// Adds kEpoch back to return to the internal scale: 0 decodes to 12/31/1984 and -1 to 12/30/1984.
void DecodeDays(qint64 days, int& year, int& month, int& day) {
    qint64 y;
    unsigned m, d;
    civilFromDays(days + kEpoch, y, m, d);
    year = static_cast<int>(y);
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

void DecodeDayNumber(quint16 dayNumber, int& year, int& month, int& day) {
    DecodeDays(dayNumber, year, month, day);
}

// floorMod keeps days before the epoch in range. A day count of -1 gives 6 + 1 = 7, a Sunday.
int Weekday(int year, int month, int day) {
    // 12/31/1984 (day count 0) was a Monday.
    return static_cast<int>(floorMod(DayCount(year, month, day), 7)) + 1;
}

// Uses the wrapping DayNumber, so a date before 1985 encodes only its time of day. The final cast
// truncates the 64-bit sum to 32 bits. Example: 01/01/1985 12:00:00 gives 86400 + 43200 = 129600.
qint32 EncodeSecondsTime(int year, int month, int day, int hour, int minute, int second) {
    const qint64 v = static_cast<qint64>(DayNumber(year, month, day)) * kSecondsPerDay +
                     static_cast<qint64>(hour) * 3600 + static_cast<qint64>(minute) * 60 + second;
    return static_cast<qint32>(v);
}

std::optional<qint32> EncodeSecondsTimeChecked(int year, int month, int day, int hour,
                                               int minute, int second) {
    const auto dn = DayNumberChecked(year, month, day);
    if (!dn)
        return std::nullopt;
    const qint64 v = static_cast<qint64>(*dn) * kSecondsPerDay + static_cast<qint64>(hour) * 3600 +
                     static_cast<qint64>(minute) * 60 + second;
    if (v > std::numeric_limits<qint32>::max() || v < std::numeric_limits<qint32>::min())
        return std::nullopt;
    return static_cast<qint32>(v);
}

// Floor division keeps the time of day in 0..86399 for negative values: t = -1 gives day -1
// (12/30/1984) and 86399, which is 23:59:59.
DateTimeParts DecodeSecondsTime(qint32 t) {
    DateTimeParts p;
    const qint64 days = floorDiv(t, kSecondsPerDay);
    const qint64 rest = floorMod(t, kSecondsPerDay);
    DecodeDays(days, p.year, p.month, p.day);
    SplitTimeOfDay(rest, p.hour, p.minute, p.second);
    return p;
}

// Hours are not reduced modulo 24: 90061 seconds give 25:01:01.
void SplitTimeOfDay(qint64 seconds, int& hour, int& minute, int& second) {
    hour = static_cast<int>(seconds / 3600);
    minute = static_cast<int>((seconds % 3600) / 60);
    second = static_cast<int>(seconds % 60);
}

quint16 TodayDayNumber() {
    const QDate d = clock().nowLocal().date();
    return DayNumber(d.year(), d.month(), d.day());
}

qint32 NowSeconds() { return DateTimeToSecondsTime(clock().nowLocal()); }

namespace {
// Adds years and months as one month index and passes the day sum to DayNumber's day overflow.
// Hours, minutes and seconds are added as plain seconds. dayOk turns false when the day sum had to
// be clamped or the date lies past the 16-bit range.
qint64 composeWide(const DateTimeParts& p, const DateTimeParts& o, bool& dayOk) {
    // Floor arithmetic on the month index: correct for any offset sign/size.
    const qint64 total = (static_cast<qint64>(p.year) + o.year) * 12 + (p.month - 1) + o.month;
    // Example: 03/2000 with a month offset of -3 gives a total of 23999, so year 1999 and month 11
    // + 1 = 12.
    qint64 y = floorDiv(total, 12);
    const qint64 m = floorMod(total, 12) + 1;
    if (y > kYearLimit)
        y = kYearLimit;
    if (y < -kYearLimit)
        y = -kYearLimit;
    const qint64 dayArg = static_cast<qint64>(p.day) + o.day;
    const int dayClamped =
        static_cast<int>(std::clamp<qint64>(dayArg, -100000000, 100000000));
    const auto dn = DayNumberChecked(static_cast<int>(y), static_cast<int>(m), dayClamped);
    dayOk = dn.has_value() && dayClamped == dayArg;
    // When the checked day number is refused, the wrapping one is used, so ComposeTime keeps the
    // encoding's wrap-around. Only ComposeTimeChecked looks at dayOk.
    const qint64 dnv = dn ? *dn : DayNumber(static_cast<int>(y), static_cast<int>(m), dayClamped);
    return dnv * kSecondsPerDay + static_cast<qint64>(p.hour) * 3600 +
           static_cast<qint64>(p.minute) * 60 + p.second + static_cast<qint64>(o.hour) * 3600 +
           static_cast<qint64>(o.minute) * 60 + o.second;
}
} // namespace

qint32 ComposeTime(const DateTimeParts& parts, const DateTimeParts& offsets) {
    bool ok = true;
    return static_cast<qint32>(composeWide(parts, offsets, ok));
}

std::optional<qint32> ComposeTimeChecked(const DateTimeParts& parts, const DateTimeParts& offsets) {
    bool ok = true;
    const qint64 v = composeWide(parts, offsets, ok);
    if (!ok || v > std::numeric_limits<qint32>::max() || v < std::numeric_limits<qint32>::min())
        return std::nullopt;
    return static_cast<qint32>(v);
}

// Adds t as a fraction of a day to the epoch gap, so t = 43200 lands half a day after 12/31/1984.
double SecondsTimeToCalendar(qint32 t) {
    return static_cast<double>(kEpoch - kCalendarEpoch) + static_cast<double>(t) / kSecondsPerDay;
}

qint32 CalendarToSecondsTime(double calendarDays) {
    const double s = (calendarDays - static_cast<double>(kEpoch - kCalendarEpoch)) * kSecondsPerDay;
    // Rounds half away from zero before truncating. Values beyond the 32-bit range saturate, and
    // NaN fails both comparisons and gives the minimum.
    const double r = s < 0 ? s - 0.5 : s + 0.5;
    if (!(r < 2147483648.0) || !(r > -2147483649.0))
        return r > 0 ? std::numeric_limits<qint32>::max() : std::numeric_limits<qint32>::min();
    return static_cast<qint32>(r);
}

// DecodeSecondsTime yields hours 0..23 for every t, so the QTime is built from in-range fields.
QDateTime SecondsTimeToDateTime(qint32 t) {
    const DateTimeParts p = DecodeSecondsTime(t);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
}

// Goes through the wrapping EncodeSecondsTime, so a date before 1985 keeps only its time of day.
qint32 DateTimeToSecondsTime(const QDateTime& dt) {
    const QDate d = dt.date();
    const QTime tm = dt.time();
    return EncodeSecondsTime(d.year(), d.month(), d.day(), tm.hour(), tm.minute(), tm.second());
}

} // namespace qv
