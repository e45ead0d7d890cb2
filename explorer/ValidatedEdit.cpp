/*
 * Parses and checks text typed into edit fields of five kinds (duration, date-time, date, integer,
 * float), using the regional date and time separators. The free parse functions turn text into a
 * number or nothing, and the date and time ones share splitDigits for runs of digits between
 * separators. ValidatedEdit picks a parser by its kind and then applies its own min/max range.
 * check grades text for the field as it is typed, format turns a value back into text, and problem
 * gives the message for text that fails.
 */
#include "explorer/ValidatedEdit.h"

#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/Regional.h"

#include <QLocale>
#include <QStringList>
#include <cmath>
#include <limits>

namespace qv {

namespace {

constexpr double kInt32Min = double(std::numeric_limits<qint32>::min());
constexpr double kInt32Max = double(std::numeric_limits<qint32>::max());

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Splits `text` at `sep` into exactly `parts` runs of ASCII digits (each 1 to
// `maxDigits` long). False when the shape differs.
bool splitDigits(QStringView text, QChar sep, int parts, int maxDigits, qint64* out) {
    int part = 0;
    qint64 value = 0;
    int digits = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == sep) {
            if (digits == 0 || part >= parts)
                return false;
            out[part++] = value;
            value = 0;
            digits = 0;
            continue;
        }
        // The digit limit keeps value small: nine digits times ten stays far inside qint64.
        if (!isAsciiDigit(text[i]) || ++digits > maxDigits)
            return false;
        value = value * 10 + (text[i].unicode() - u'0');
    }
    return part == parts;
}

bool validTimeOfDay(qint64 h, qint64 m, qint64 s) { return h < 24 && m < 60 && s < 60; }

int daysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A leap year is divisible by 4 but not by 100, unless it is divisible by 400: 2000 has 29
    // February days, 1900 has 28.
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return kDays[month - 1];
}

// The month is range-checked before daysInMonth is called, and && stops early, so kDays is never
// indexed outside 0..11.
bool validDate(qint64 y, qint64 mo, qint64 d) {
    return y >= 1985 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 &&
           d <= daysInMonth(int(y), int(mo));
}

std::optional<quint16> parseDate(QStringView text) {
    qint64 p[3];
    // The text is read as month, day, year, so p[2] is the year: "02/29/2024" passes and
    // "02/29/2023" fails validDate.
    if (!splitDigits(text, regional().dateSeparator, 3, 4, p) || !validDate(p[2], p[0], p[1]))
        return std::nullopt;
    return DayNumberChecked(int(p[2]), int(p[0]), int(p[1]));
}

} // namespace

// Hours may run to nine digits, and minutes and seconds must be below 60. "-1:30:00" gives 3600 +
// 1800 = 5400 seconds, negated to -5400.
std::optional<qint32> ParseDuration(const QString& input) {
    QStringView text = QStringView(input).trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    qint64 p[3];
    if (!splitDigits(text, regional().timeSeparator, 3, 9, p) || p[1] >= 60 || p[2] >= 60)
        return std::nullopt;
    const qint64 seconds = p[0] * 3600 + p[1] * 60 + p[2];
    // Nine-digit hours can exceed qint32; the check runs before negation, so the smallest result
    // is -2147483647.
    if (seconds > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(negative ? -seconds : seconds);
}

std::optional<qint32> ParseDateTime(const QString& input) {
    const QStringView text = QStringView(input).trimmed();
    // The date and time are split at the first blank, and the time part is trimmed, so several
    // blanks between them are accepted.
    const qsizetype blank = text.indexOf(u' ');
    if (blank < 0)
        return std::nullopt;
    const QStringView datePart = text.left(blank);
    const QStringView timePart = text.mid(blank + 1).trimmed();
    qint64 d[3];
    qint64 t[3];
    if (!splitDigits(datePart, regional().dateSeparator, 3, 4, d) ||
        !splitDigits(timePart, regional().timeSeparator, 3, 2, t))
        return std::nullopt;
    if (!validDate(d[2], d[0], d[1]) || !validTimeOfDay(t[0], t[1], t[2]))
        return std::nullopt;
    return EncodeSecondsTimeChecked(int(d[2]), int(d[0]), int(d[1]), int(t[0]), int(t[1]),
                                    int(t[2]));
}

// Empty text counts as no date, and so does the zero-filled text that format writes for 0.
bool IsNoDateText(const QString& text) {
    for (QChar c : text) {
        if (c == u' ' || c == u'0' || c == regional().dateSeparator ||
            c == regional().timeSeparator)
            continue;
        return false;
    }
    return true;
}

std::optional<qint32> ParseInteger(const QString& input) {
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    if (text[0] == u'-' || text[0] == u'+')
        i = 1;
    if (i == text.size())
        return std::nullopt;
    // Checking each character first keeps toLongLong from accepting forms it would otherwise take.
    // A run of digits too long for qlonglong makes ok false.
    for (qsizetype k = i; k < text.size(); ++k)
        if (!isAsciiDigit(text[k]))
            return std::nullopt;
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, 10);
    if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(v);
}

std::optional<float> ParseFloat(const QString& input) {
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Digits, one point, a sign in front and an exponent only: no "inf",
    // "nan", hexadecimal or group separators.
    for (QChar c : text) {
        if (!(isAsciiDigit(c) || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E'))
            return std::nullopt;
    }
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    // Values beyond the float range are refused here rather than becoming infinity in the float
    // conversion below.
    if (!ok || !std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return float(v);
}

ValidatedEdit::ValidatedEdit(Kind kind) : m_kind(kind) {
    switch (kind) {
    case Kind::Duration:
    case Kind::Integer:
        m_min = kInt32Min;
        m_max = kInt32Max;
        break;
    case Kind::DateTime:
        m_min = 86400; // 01/01/1985 00:00:00
        m_max = kInt32Max;
        break;
    case Kind::Date:
        // The upper bound is the largest value parseDate's quint16 result can hold.
        m_min = 1;
        m_max = 65535;
        break;
    case Kind::Float:
        m_min = -double(std::numeric_limits<float>::max());
        m_max = double(std::numeric_limits<float>::max());
        break;
    }
}

void ValidatedEdit::setRange(double min, double max) {
    m_min = min;
    m_max = max;
}

// Lets check tell partly typed text, which uses only these characters, apart from text that can
// never become valid.
bool ValidatedEdit::acceptsChar(QChar c) const {
    if (isAsciiDigit(c))
        return true;
    switch (m_kind) {
    case Kind::Duration:
        return c == regional().timeSeparator || c == u'-' || c == u'+';
    case Kind::DateTime:
        return c == regional().timeSeparator || c == regional().dateSeparator || c == u' ';
    case Kind::Date:
        return c == regional().dateSeparator;
    case Kind::Integer:
        return c == u'-' || c == u'+';
    case Kind::Float:
        return c == u'-' || c == u'+' || c == u'.' || c == u'e' || c == u'E';
    }
    return false;
}

std::optional<double> ValidatedEdit::value(const QString& text) const {
    std::optional<double> v;
    switch (m_kind) {
    case Kind::Duration:
        if (auto d = ParseDuration(text))
            v = *d;
        break;
    case Kind::DateTime:
        // The no-date value 0.0 is returned before the range check at the end, so it passes even
        // where m_min is above zero.
        if (m_allowNoDate && IsNoDateText(text))
            return 0.0;
        if (auto d = ParseDateTime(text))
            v = *d;
        break;
    case Kind::Date:
        if (m_allowNoDate && IsNoDateText(text))
            return 0.0;
        if (auto d = parseDate(QStringView(text).trimmed()))
            v = *d;
        break;
    case Kind::Integer:
        if (auto i = ParseInteger(text))
            v = *i;
        break;
    case Kind::Float:
        if (auto f = ParseFloat(text))
            v = double(*f);
        break;
    }
    // A value that parses but lies outside [m_min, m_max] is treated like text that does not
    // parse.
    if (v && (*v < m_min || *v > m_max))
        return std::nullopt;
    return v;
}

// Text that gives no value in range but uses only allowed characters is Intermediate. For a Date
// field, "12/3" and an out-of-range date both stay Intermediate, while "12a" is Invalid.
ValidatedEdit::State ValidatedEdit::check(const QString& text) const {
    if (value(text))
        return State::Acceptable;
    for (QChar c : text)
        if (!acceptsChar(c))
            return State::Invalid;
    return State::Intermediate;
}

QString ValidatedEdit::format(double v) const {
    switch (m_kind) {
    case Kind::Duration:
        return FormatText("%t", {qint32(v)});
    case Kind::DateTime:
        // Zero is written as zeros joined by the separators, for example "00/00/0000 00:00:00",
        // which IsNoDateText reads back as no date.
        if (v == 0)
            return FormatText("%02w%c%02w%c%04w %02w%c%02w%c%02w",
                              {0, regional().dateSeparator, 0, regional().dateSeparator, 0, 0,
                               regional().timeSeparator, 0, regional().timeSeparator, 0});
        return FormatText("%j", {qint32(v)});
    case Kind::Date:
        if (v == 0)
            return FormatText("%02w%c%02w%c%04w",
                              {0, regional().dateSeparator, 0, regional().dateSeparator, 0});
        return FormatText("%d", {qint32(v)});
    case Kind::Integer:
        return QString::number(qint64(v));
    case Kind::Float:
        // Seven significant digits, in the C locale so the point matches what ParseFloat accepts.
        return QLocale::c().toString(v, 'g', 7);
    }
    return QString();
}

QString ValidatedEdit::placeholder() const {
    const QChar d = regional().dateSeparator;
    const QChar t = regional().timeSeparator;
    switch (m_kind) {
    case Kind::Duration:
        return QStringLiteral("hh") + t + QStringLiteral("mm") + t + QStringLiteral("ss");
    case Kind::DateTime:
        return QStringLiteral("MM") + d + QStringLiteral("DD") + d + QStringLiteral("YYYY hh") + t +
               QStringLiteral("mm") + t + QStringLiteral("ss");
    case Kind::Date:
        return QStringLiteral("MM") + d + QStringLiteral("DD") + d + QStringLiteral("YYYY");
    case Kind::Integer:
    case Kind::Float:
        return QString();
    }
    return QString();
}

QString ValidatedEdit::problem(const QString& text) const {
    // Text that parses but fails only the range check reaches the break and then the range message
    // at the end. An Integer field with range 0 to 100 and text "150" gives "Enter a value from 0
    // to 100".
    if (value(text))
        return QString();
    switch (m_kind) {
    case Kind::Duration:
        if (ParseDuration(text))
            break;
        return QStringLiteral("Enter a time as ") + placeholder();
    case Kind::DateTime:
        if (ParseDateTime(text))
            break;
        return QStringLiteral("Enter a date and time as ") + placeholder() +
               QStringLiteral(" (01/01/1985 or later)");
    case Kind::Date:
        if (parseDate(QStringView(text).trimmed()))
            break;
        return QStringLiteral("Enter a date as ") + placeholder();
    case Kind::Integer:
        if (ParseInteger(text))
            break;
        return QStringLiteral("Enter a whole number");
    case Kind::Float:
        if (ParseFloat(text))
            break;
        return QStringLiteral("Enter a number");
    }
    return QStringLiteral("Enter a value from ") + format(m_min) + QStringLiteral(" to ") +
           format(m_max);
}

} // namespace qv
