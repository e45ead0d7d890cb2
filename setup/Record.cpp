/*
 * Converts record elements held in a QVariant to typed values (bool, byte, 16-bit, 32-bit, float,
 * text), and converts integers to and from text in plain, index-name, duration and time forms. The
 * integer element converters funnel every numeric or text type through elementToInt64 and then
 * range-check against the target type. Text parsing goes through parseInt64 first, then the
 * form-specific parsers. Output for durations and times uses the separators from regional(), while
 * parsing accepts any single non-digit character as a separator.
 */
#include "setup/Record.h"

#include "util/DateTime.h"
#include "util/Regional.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace qv {

namespace {

// Only a to z are shifted, so letters outside ASCII must match exactly.
inline char16_t asciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

// Accepts at most 24 ASCII characters after trimming, with an optional leading '+' that
// std::from_chars would reject itself. Trailing junk or overflow fails: " +42 " gives 42, "4x"
// fails because the parse stops before the end.
bool parseInt64(QStringView s, qint64& out) {
    s = s.trimmed();
    if (s.isEmpty() || s.size() > 24)
        return false;
    char buf[32] = {};
    int n = 0;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u > 127)
            return false;
        buf[n++] = char(u);
    }
    const char* b = buf;
    const char* e = buf + n;
    if (*b == '+')
        ++b;
    qint64 v = 0;
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e)
        return false;
    out = v;
    return true;
}

bool inRange(qint64 v, qint64 lo, qint64 hi) { return v >= lo && v <= hi; }

// Unsigned 64-bit values above the qint64 maximum fail. Floating values must be finite, whole and
// at most 9e18 in size so the cast cannot overflow: 3.0 gives 3, 3.5 fails. Strings go through
// parseInt64, and any other type fails.
bool elementToInt64(const QVariant& v, qint64& out) {
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        out = v.toBool() ? 1 : 0;
        return true;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        out = v.toLongLong();
        return true;
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return false;
        out = qint64(u);
        return true;
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e18)
            return false;
        out = qint64(d);
        return true;
    }
    case QMetaType::QString:
        return parseInt64(v.toString(), out);
    default:
        return false;
    }
}

// The result must fit T, so ElementToByte fails on 300 and on -1 instead of wrapping.
template <class T>
bool elementToIntT(const QVariant& v, T& out) {
    qint64 x = 0;
    if (!elementToInt64(v, x))
        return false;
    if (!inRange(x, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()))
        return false;
    out = T(x);
    return true;
}

// Reads "[-|+]h:mm:ss" (any non-digit separators). False when malformed.
bool parseDuration(QStringView s, qint64& out) {
    // Needs exactly three digit groups: "-1:02:03" gives -(3600 + 120 + 3) = -3723. An empty or
    // sign-only text fails because idx stays 0.
    s = s.trimmed();
    bool neg = false;
    if (!s.isEmpty() && (s.front() == u'-' || s.front() == u'+')) {
        neg = s.front() == u'-';
        s = s.mid(1);
    }
    qint64 parts[3] = {0, 0, 0};
    int idx = 0;
    bool digit = false;
    for (QChar c : s) {
        if (c.isDigit() && c.unicode() < 128) {
            // Capping each group before it grows keeps the hours times 3600 well inside qint64.
            if (parts[idx] > 100000000)
                return false;
            parts[idx] = parts[idx] * 10 + (c.unicode() - u'0');
            digit = true;
        } else {
            if (!digit || idx == 2)
                return false;
            ++idx;
            digit = false;
        }
    }
    if (idx != 2 || !digit)
        return false;
    const qint64 v = parts[0] * 3600 + parts[1] * 60 + parts[2];
    out = neg ? -v : v;
    return true;
}

// Reads "MM/DD/YYYY hh:mm:ss" (any single non-digit separators; the time part
// may be missing). False when malformed or not representable.
bool parseTime(QStringView s, qint64& out) {
    // An empty text is the zero time, not an error.
    s = s.trimmed();
    if (s.isEmpty()) {
        out = 0;
        return true;
    }
    // Groups in order are month, day, year, hour, minute, second. Stopping after the year (idx 2)
    // leaves the time at midnight.
    qint64 parts[6] = {0, 0, 0, 0, 0, 0};
    int idx = 0;
    bool digit = false;
    for (QChar c : s) {
        if (c.isDigit() && c.unicode() < 128) {
            // The cap keeps each group within int for the casts below.
            if (parts[idx] > 100000)
                return false;
            parts[idx] = parts[idx] * 10 + (c.unicode() - u'0');
            digit = true;
        } else {
            if (!digit || idx == 5)
                return false;
            ++idx;
            digit = false;
        }
    }
    if (!digit || (idx != 2 && idx != 5))
        return false;
    const auto t = EncodeSecondsTimeChecked(int(parts[2]), int(parts[0]), int(parts[1]),
                                            int(parts[3]), int(parts[4]), int(parts[5]));
    if (!t)
        return false;
    // The encoding rolls over (month 13, minute 75); such a text is not a time.
    const DateTimeParts p = DecodeSecondsTime(*t);
    if (p.year != parts[2] || p.month != parts[0] || p.day != parts[1] || p.hour != parts[3] ||
        p.minute != parts[4] || p.second != parts[5])
        return false;
    out = *t;
    return true;
}

// Keeps only the last two digits, zero-padded: 7 gives "07" and 123 gives "23". Hours use it only
// below 10.
QString two(int v) {
    return QString(QChar(u'0' + (v / 10) % 10)) + QChar(u'0' + v % 10);
}

} // namespace

// Case-insensitive only for ASCII; texts of different length never match.
bool KeyEquals(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i].unicode()) != asciiUpper(b[i].unicode()))
            return false;
    }
    return true;
}

// `b` must be NUL-terminated. Its bytes are compared as Latin-1, and the match holds only when
// both texts end together.
bool KeyEquals(QStringView a, const char* b) {
    qsizetype i = 0;
    for (; b[i]; ++i) {
        if (i >= a.size() || asciiUpper(a[i].unicode()) != asciiUpper(char16_t(uchar(b[i]))))
            return false;
    }
    return i == a.size();
}

// Byte arrays are read as Latin-1. Doubles use 17 significant digits so the text reads back to the
// same value.
bool ElementToText(const QVariant& v, QString& out) {
    switch (v.metaType().id()) {
    case QMetaType::QString:
        out = v.toString();
        return true;
    case QMetaType::QByteArray:
        out = QString::fromLatin1(v.toByteArray());
        return true;
    case QMetaType::Bool:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        out = v.toString();
        return true;
    case QMetaType::Float:
    case QMetaType::Double:
        out = QString::number(v.toDouble(), 'g', 17);
        return true;
    default:
        return false;
    }
}

bool ElementToBool(const QVariant& v, bool& out) {
    if (v.metaType().id() == QMetaType::Bool) {
        out = v.toBool();
        return true;
    }
    if (v.metaType().id() == QMetaType::QString)
        return TextToBool(v.toString(), out);
    qint64 x = 0;
    if (!elementToInt64(v, x))
        return false;
    out = x != 0;
    return true;
}

bool ElementToByte(const QVariant& v, quint8& out) { return elementToIntT(v, out); }
bool ElementToUInt16(const QVariant& v, quint16& out) { return elementToIntT(v, out); }
bool ElementToInt32(const QVariant& v, qint32& out) { return elementToIntT(v, out); }

// Infinities and NaN pass through unchanged. Integers convert with float rounding, and strings go
// through TextToFloat.
bool ElementToFloat(const QVariant& v, float& out) {
    switch (v.metaType().id()) {
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = v.toDouble();
        // A finite double beyond the float range does not convert.
        if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
            return false;
        out = float(d);
        return true;
    }
    case QMetaType::QString:
        return TextToFloat(v.toString(), out);
    default: {
        qint64 x = 0;
        if (!elementToInt64(v, x))
            return false;
        out = float(x);
        return true;
    }
    }
}

QString BoolToText(bool v) { return v ? QStringLiteral("YES") : QStringLiteral("NO"); }

// The match is trimmed and case-insensitive, and "-1" counts as yes. An unknown text returns false
// and leaves `out` untouched.
bool TextToBool(const QString& text, bool& out) {
    static const char* const yes[] = {"YES", "Y", "TRUE", "OK", "ON", "1", "-1"};
    static const char* const no[] = {"NO", "N", "FALSE", "BAD", "OFF", "0"};
    const QStringView t = QStringView(text).trimmed();
    for (const char* k : yes) {
        if (KeyEquals(t, k)) {
            out = true;
            return true;
        }
    }
    for (const char* k : no) {
        if (KeyEquals(t, k)) {
            out = false;
            return true;
        }
    }
    return false;
}

// std::to_chars writes the shortest text that reads back to the same float, with no locale
// involved.
QString FloatToText(float v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, r.ptr - buf);
}

// The 60-character cap bounds the work. A leading '+' is skipped because from_chars does not take
// it.
bool TextToFloat(const QString& text, float& out) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 60)
        return false;
    const QByteArray b = t.toLatin1();
    const char* s = b.constData();
    const char* e = s + b.size();
    if (*s == '+')
        ++s;
    float v = 0;
    auto r = std::from_chars(s, e, v);
    if (r.ec != std::errc() || r.ptr != e)
        return false;
    out = v;
    return true;
}

// Falls back to the plain number when the form does not apply: an index outside the table, a
// negative time, or an unknown form.
QString IntToText(qint64 v, TextForm form, const IndexTable* table) {
    switch (form) {
    case TextForm::Index:
        if (table && v >= 0 && v < qint64(table->names.size())) {
            // Table names come back upper-cased.
            QString s = QString::fromLatin1(table->names[size_t(v)]);
            for (QChar& c : s)
                c = QChar(asciiUpper(c.unicode()));
            return s;
        }
        break;
    case TextForm::Duration: {
        // 3723 with ':' gives "01:02:03" and -59 gives "-00:00:59". Hours of 10 or more are
        // written in full.
        const qint64 a = v < 0 ? -v : v;
        QString s = v < 0 ? QStringLiteral("-") : QString();
        const qint64 h = a / 3600;
        s += h < 10 ? two(int(h)) : QString::number(h);
        s += regional().timeSeparator;
        s += two(int((a % 3600) / 60));
        s += regional().timeSeparator;
        s += two(int(a % 60));
        return s;
    }
    case TextForm::Time:
        if (v >= 0) {
            const DateTimeParts p = DecodeSecondsTime(qint32(v));
            const QChar d = regional().dateSeparator;
            const QChar t = regional().timeSeparator;
            // The year is padded to four digits; the other fields use two.
            return two(p.month) + d + two(p.day) + d + QString::number(p.year).rightJustified(4, u'0') +
                   QLatin1Char(' ') + two(p.hour) + t + two(p.minute) + t + two(p.second);
        }
        break;
    default:
        break;
    }
    return QString::number(v);
}

// On failure or a value outside [lo, hi] it returns false and leaves `out` untouched.
bool TextToInt(const QString& text, TextForm form, const IndexTable* table, qint64 lo, qint64 hi,
               qint64& out) {
    qint64 v = 0;
    bool ok = false;
    switch (form) {
    case TextForm::Index:
        // Names match case-insensitively and win over numbers, so a name always reads as its
        // index. A plain number is tried only when no name matches.
        if (table) {
            const QStringView t = QStringView(text).trimmed();
            for (size_t i = 0; i < table->names.size(); ++i) {
                if (KeyEquals(t, table->names[i])) {
                    v = qint64(i);
                    ok = true;
                    break;
                }
            }
        }
        if (!ok)
            ok = parseInt64(text, v);
        break;
    case TextForm::Duration:
        // A bare integer is read as seconds first, so "3723" is taken as the count and not as a
        // malformed h:mm:ss.
        ok = parseInt64(text, v) || parseDuration(text, v);
        break;
    case TextForm::Time:
        ok = parseInt64(text, v) || parseTime(text, v);
        break;
    default:
        ok = parseInt64(text, v);
        break;
    }
    if (!ok || !inRange(v, lo, hi))
        return false;
    out = v;
    return true;
}

} // namespace qv
