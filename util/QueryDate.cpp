#include "util/QueryDate.h"

#include "util/DateTime.h"
#include "util/Regional.h"

#include <QDate>
#include <QStringView>
#include <limits>

namespace qv {

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kInt32Max = std::numeric_limits<qint32>::max();
// Offsets beyond these are refused instead of computed.
constexpr qint64 kYearLimit = 1000000;
constexpr qint64 kDayLimit = 100000000;

bool isBlank(QChar c) { return c.unicode() <= 0x20; }
bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Reads the number fields of a date-time text one after the other.
class FieldReader {
public:
    explicit FieldReader(QStringView text) : m_text(text) {}

    // The next field runs up to `stop` (consumed) or the end of the text.
    // Blanks around the digits are skipped; a field that is empty or holds
    // anything but digits counts as 0. False when the number does not fit
    // in 32 bits.
    bool next(QChar stop, int& value) {
        qsizetype end = m_text.indexOf(stop, m_pos);
        if (end < 0)
            end = m_text.size();
        const QStringView field = m_text.mid(m_pos, end - m_pos);
        m_pos = end < m_text.size() ? end + 1 : end;
        value = 0;
        qsizetype i = 0;
        while (i < field.size() && isBlank(field[i]))
            ++i;
        qint64 v = 0;
        bool any = false;
        for (; i < field.size() && isAsciiDigit(field[i]); ++i) {
            v = v * 10 + (field[i].unicode() - u'0');
            if (v > kInt32Max)
                return false;
            any = true;
        }
        while (i < field.size() && isBlank(field[i]))
            ++i;
        if (any && i == field.size())
            value = static_cast<int>(v);
        return true;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

// Reads "M/D/Y h:m:s" (date part only when the text holds the date
// separator) into month, day, year, hours, minutes, seconds.
bool readDateTimeText(QStringView text, DateTimeParts& p) {
    const Regional& r = regional();
    FieldReader reader(text);
    p = DateTimeParts{};
    if (text.contains(r.dateSeparator)) {
        if (!reader.next(r.dateSeparator, p.month) || !reader.next(r.dateSeparator, p.day) ||
            !reader.next(QLatin1Char(' '), p.year))
            return false;
    }
    return reader.next(r.timeSeparator, p.hour) && reader.next(r.timeSeparator, p.minute) &&
           reader.next(QLatin1Char(' '), p.second);
}

bool plausibleBase(const DateTimeParts& p) {
    const bool noDate = p.year == 0 && p.month == 0 && p.day == 0;
    if (!noDate && (p.month < 1 || p.month > 12 || p.day < 1 || p.day > 31))
        return false;
    return p.hour <= 23 && p.minute <= 59 && p.second <= 59;
}

// Where to start looking for the offset sign. Normally the start of the
// text; when the date separator is itself "+" or "-", past the two
// separators of a leading date part ("03-05-2005-0-1-0").
qsizetype offsetSearchStart(QStringView text) {
    const QChar sep = regional().dateSeparator;
    if (sep != QLatin1Char('+') && sep != QLatin1Char('-'))
        return 0;
    if (text.isEmpty() || !isAsciiDigit(text[0]))
        return 0;
    qsizetype i = 0;
    for (int separators = 0; separators < 2; ++separators) {
        while (i < text.size() && (isAsciiDigit(text[i]) || text[i] == QLatin1Char(' ')))
            ++i;
        if (i >= text.size() || text[i] != sep)
            return separators == 0 ? 0 : i;
        ++i;
    }
    return i;
}

bool equalsWord(QStringView s, QLatin1StringView word) {
    if (s.size() != word.size())
        return false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        char16_t c = s[i].unicode();
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - (u'a' - u'A'));
        if (c != word[i].unicode())
            return false;
    }
    return true;
}

enum class Week { None, This, Last, Next };

struct WordRule {
    QLatin1StringView word;
    bool midnight;    // hours 0
    int hours;        // hours offset
    int days;         // days offset
    int months;       // months offset
    int years;        // years offset
    bool firstOfMonth;
    bool firstOfYear;
    Week week;
};

constexpr WordRule kWords[] = {
    {"TODAY"_L1, true, 0, 0, 0, 0, false, false, Week::None},
    {"YESTERDAY"_L1, true, 0, -1, 0, 0, false, false, Week::None},
    {"TOMORROW"_L1, true, 0, 1, 0, 0, false, false, Week::None},
    {"LAST 2 DAYS"_L1, true, 0, -2, 0, 0, false, false, Week::None},
    {"LAST 3 DAYS"_L1, true, 0, -3, 0, 0, false, false, Week::None},
    {"LAST 5 DAYS"_L1, true, 0, -5, 0, 0, false, false, Week::None},
    {"NEXT HOUR"_L1, false, 1, 0, 0, 0, false, false, Week::None},
    {"LAST HOUR"_L1, false, -1, 0, 0, 0, false, false, Week::None},
    {"LAST 2 HOURS"_L1, false, -2, 0, 0, 0, false, false, Week::None},
    {"LAST 3 HOURS"_L1, false, -3, 0, 0, 0, false, false, Week::None},
    {"LAST 6 HOURS"_L1, false, -6, 0, 0, 0, false, false, Week::None},
    {"LAST 12 HOURS"_L1, false, -12, 0, 0, 0, false, false, Week::None},
    {"THIS WEEK"_L1, true, 0, 0, 0, 0, false, false, Week::This},
    {"LAST WEEK"_L1, true, 0, 0, 0, 0, false, false, Week::Last},
    {"NEXT WEEK"_L1, true, 0, 0, 0, 0, false, false, Week::Next},
    {"THIS MONTH"_L1, true, 0, 0, 0, 0, true, false, Week::None},
    {"LAST MONTH"_L1, true, 0, 0, -1, 0, true, false, Week::None},
    {"NEXT MONTH"_L1, true, 0, 0, 1, 0, true, false, Week::None},
    {"THIS YEAR"_L1, true, 0, 0, 0, 0, true, true, Week::None},
    {"LAST YEAR"_L1, true, 0, 0, 0, -1, true, true, Week::None},
    {"NEXT YEAR"_L1, true, 0, 0, 0, 1, true, true, Week::None},
};

// The reference's parts changed by a word; the word's own offsets are added
// to `offsets`.
DateTimeParts applyWord(QStringView word, qint32 reference, DateTimeParts& offsets) {
    DateTimeParts p = DecodeSecondsTime(reference ? reference : NowSeconds());
    if (equalsWord(word, "NOW"_L1))
        return p;
    p.minute = 0;
    p.second = 0;
    for (const WordRule& rule : kWords) {
        if (!equalsWord(word, rule.word))
            continue;
        if (rule.midnight)
            p.hour = 0;
        if (rule.firstOfMonth)
            p.day = 1;
        if (rule.firstOfYear)
            p.month = 1;
        offsets.hour += rule.hours;
        offsets.day += rule.days;
        offsets.month += rule.months;
        offsets.year += rule.years;
        if (rule.week != Week::None) {
            const int weekday = Weekday(p.year, p.month, p.day);
            if (rule.week == Week::This)
                offsets.day -= weekday;
            else if (rule.week == Week::Last)
                offsets.day -= weekday + 7;
            else
                offsets.day += 7 - weekday;
        }
        break;
    }
    return p;
}

// Parts plus offsets, with the calendar arithmetic of ComposeTime, refusing
// what the encodings cannot hold and mapping dates before 1985 to 0.
bool compose(const DateTimeParts& p, const DateTimeParts& o, qint32& result) {
    const qint64 totalMonths =
        (static_cast<qint64>(p.year) + o.year) * 12 + (p.month - 1) + static_cast<qint64>(o.month);
    const qint64 year = floorDiv(totalMonths, 12);
    const int month = static_cast<int>(totalMonths - year * 12) + 1;
    const qint64 day = static_cast<qint64>(p.day) + o.day;
    if (year > kYearLimit || year < -kYearLimit || day > kDayLimit || day < -kDayLimit)
        return false;
    const qint64 days = DayCount(static_cast<int>(year), month, static_cast<int>(day));
    const qint64 instant = days * kSecondsPerDay + static_cast<qint64>(p.hour) * 3600 +
                           static_cast<qint64>(p.minute) * 60 + p.second +
                           static_cast<qint64>(o.hour) * 3600 +
                           static_cast<qint64>(o.minute) * 60 + o.second;
    if (instant < kSecondsPerDay) { // before 01/01/1985: no date
        result = 0;
        return true;
    }
    if (instant > kInt32Max)
        return false;
    if (year >= 1985 && days >= 1) {
        const auto composed = ComposeTimeChecked(p, o);
        if (!composed)
            return false;
        result = *composed;
        return true;
    }
    // A day written in 1984 terms (12/25/1984+0/10/0) or before 1985 that
    // the time offsets carry into 1985: ComposeTime would count its day as 0.
    result = static_cast<qint32>(instant);
    return true;
}

qint32 queryDate(QStringView text, qint32 reference, bool& ok) {
    ok = false;
    qsizetype start = 0;
    while (start < text.size() && isBlank(text[start]))
        ++start;
    text = text.mid(start);
    if (text.isEmpty()) { // an empty date is no date
        ok = true;
        return 0;
    }

    QStringView base = text;
    DateTimeParts offsets;
    const qsizetype from = offsetSearchStart(text);
    qsizetype sign = text.indexOf(QLatin1Char('+'), from);
    bool negate = false;
    if (sign < 0) {
        sign = text.indexOf(QLatin1Char('-'), from);
        negate = sign >= 0;
    }
    if (sign >= 0) {
        base = text.left(sign);
        if (!readDateTimeText(text.mid(sign + 1), offsets))
            return 0;
        if (negate) {
            offsets.year = -offsets.year;
            offsets.month = -offsets.month;
            offsets.day = -offsets.day;
            offsets.hour = -offsets.hour;
            offsets.minute = -offsets.minute;
            offsets.second = -offsets.second;
        }
    }

    DateTimeParts parts;
    if (!base.isEmpty() && isAsciiDigit(base[0])) {
        if (!readDateTimeText(base, parts) || !plausibleBase(parts))
            return 0;
    } else {
        qsizetype end = base.size();
        while (end > 0 && isBlank(base[end - 1]))
            --end;
        parts = applyWord(base.left(end), reference, offsets);
    }

    qint32 result = 0;
    if (!compose(parts, offsets, result))
        return 0;
    ok = true;
    return result;
}

} // namespace

qint32 QueryDate(const QString& expression, qint32 reference, bool* ok) {
    bool good = false;
    const qint32 r = queryDate(expression, reference, good);
    if (ok)
        *ok = good;
    return r;
}

quint16 DateFromFileName(const QString& fileName, const QString& pattern) {
    QString digits;
    digits.reserve(fileName.size());
    for (const QChar c : fileName) {
        if (isAsciiDigit(c))
            digits.append(c);
    }
    // A two-digit year ("yy") never gives a date.
    const qsizetype yearPos = pattern.indexOf("yyyy"_L1);
    const qsizetype monthPos = pattern.indexOf("mm"_L1);
    const qsizetype dayPos = pattern.indexOf("dd"_L1);
    if (yearPos < 0 || monthPos < 0 || dayPos < 0)
        return 0;
    auto read = [&digits](qsizetype pos, qsizetype len, int& value) {
        if (pos + len > digits.size())
            return false;
        value = 0;
        for (qsizetype i = pos; i < pos + len; ++i)
            value = value * 10 + (digits[i].unicode() - u'0');
        return true;
    };
    int year = 0, month = 0, day = 0;
    if (!read(yearPos, 4, year) || !read(monthPos, 2, month) || !read(dayPos, 2, day))
        return 0;
    // Fields that are no calendar date (month 13, day 00, 02/30) are no date:
    // counting them on would hand a wrong date to the purge of old files.
    if (!QDate::isValid(year, month, day))
        return 0;
    return DayNumberChecked(year, month, day).value_or(0);
}

} // namespace qv
