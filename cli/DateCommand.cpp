// qvtool date EXPRESSION [--at "MM/DD/YYYY hh:mm:ss"]
//
// Resolves a relative date expression against --at (or the current local
// time) and prints one line: the date-time text, a tab, the SecondsTime.
// A result of 0 (no date) prints as 00/00/0000 00:00:00.

#include "cli/Commands.h"
#include "util/DateTime.h"
#include "util/QueryDate.h"
#include "util/Regional.h"

#include <QDate>
#include <optional>

namespace qv::cli {

namespace {

// Pads to at least two digits with leading zeros, so 7 becomes "07". A value of 100 or more comes
// back whole, because rightJustified is not asked to truncate.
QString twoDigits(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

// Builds the month, day, four-digit year, hour, minute and second fields, joined by the regional
// separators. A t of 0 skips DecodeSecondsTime, so the default-constructed DateTimeParts is what
// gets printed.
QString dateTimeText(qint32 t) {
    const Regional& r = regional();
    DateTimeParts p;
    if (t != 0)
        p = DecodeSecondsTime(t);
    return twoDigits(p.month) + r.dateSeparator + twoDigits(p.day) + r.dateSeparator +
           QString::number(p.year).rightJustified(4, QLatin1Char('0')) + QLatin1Char(' ') +
           twoDigits(p.hour) + r.timeSeparator + twoDigits(p.minute) + r.timeSeparator +
           twoDigits(p.second);
}

// Exactly "MM/DD/YYYY hh:mm:ss" (regional separators), a real date and time
// that SecondsTime can hold.
std::optional<qint32> parseAt(const QString& text) {
    const Regional& r = regional();
    // Positions of the separators in the 19-character form.
    static constexpr int kLength = 19;
    // The length check comes first so that text[i] and the fixed offsets below always stay within
    // the string.
    if (text.size() != kLength)
        return std::nullopt;
    // Checks each of the 19 positions by index: 2 and 5 must be the date separator, 10 a space,
    // and 13 and 16 the time separator. Every other position must be a digit. With '/' and ':' as
    // separators, "03/15/2020 08:05:00" passes.
    for (int i = 0; i < kLength; ++i) {
        const QChar c = text[i];
        bool good;
        switch (i) {
        case 2:
        case 5:
            good = c == r.dateSeparator;
            break;
        case 10:
            good = c == QLatin1Char(' ');
            break;
        case 13:
        case 16:
            good = c == r.timeSeparator;
            break;
        default:
            // Only ASCII '0' to '9' are accepted, not other Unicode digits, which lets num below
            // subtract u'0' directly.
            good = c.unicode() >= u'0' && c.unicode() <= u'9';
        }
        if (!good)
            return std::nullopt;
    }
    // Reads len characters starting at pos as a decimal number. The loop above has already made
    // every one a digit, so num(6, 4) on "03/15/2020 08:05:00" gives 2020.
    auto num = [&text](int pos, int len) {
        int v = 0;
        for (int i = pos; i < pos + len; ++i)
            v = v * 10 + (text[i].unicode() - u'0');
        return v;
    };
    // These offsets match the checked layout: month 0-1, day 3-4, year 6-9, hour 11-12, minute
    // 14-15 and second 17-18.
    const int month = num(0, 2), day = num(3, 2), year = num(6, 4);
    const int hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
    // QDate::isValid rejects impossible days such as 02/30 and months such as 13. Years before
    // 1985 are refused here, and the upper end of the range is left to EncodeSecondsTimeChecked.
    if (!QDate::isValid(year, month, day) || year < 1985 || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    return EncodeSecondsTimeChecked(year, month, day, hour, minute, second);
}

} // namespace

// Collects one expression and an optional --at, resolves the expression against the reference
// time, and prints the result. Returns 0 on success, and 2 for any usage, --at or resolution
// failure.
int runDate(const QStringList& args, Io io) {
    const QString usage =
        QStringLiteral("usage: qvtool date EXPRESSION [--at \"MM/DD/YYYY hh:mm:ss\"]\n");
    std::optional<QString> expression;
    std::optional<QString> at;
    bool optionsDone = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // An argument counts as an option only before "--", and only when '-' is followed by '-'
        // or an ASCII letter. That way "-1" or "-3 days" is taken as an expression rather than
        // rejected as an unknown option.
        const bool looksLikeOption =
            !optionsDone && a.size() >= 2 && a[0] == QLatin1Char('-') &&
            (a[1] == QLatin1Char('-') || (a[1].unicode() < 128 && a[1].isLetter()));
        if (looksLikeOption) {
            // After "--", every later argument, even one starting with "--", is treated as the
            // expression.
            if (a == QLatin1String("--")) {
                optionsDone = true;
            } else if (a == QLatin1String("--at")) {
                if (i + 1 >= args.size()) {
                    io.err << "qvtool date: --at needs a value\n" << usage;
                    return 2;
                }
                // The next argument is taken as the value whatever it looks like, so "--at --x"
                // sets at to "--x", which parseAt then refuses.
                at = args[++i];
            } else if (a.startsWith(QLatin1String("--at="))) {
                // mid(5) drops the five characters of "--at=". An empty value then fails parseAt's
                // length check.
                at = a.mid(5);
            } else {
                io.err << "qvtool date: unknown option '" << a << "'\n" << usage;
                return 2;
            }
            continue;
        }
        // Only one expression is allowed, so an unquoted expression with blanks arrives as several
        // arguments and is refused here.
        if (expression) {
            io.err << "qvtool date: more than one expression ('" << *expression << "', '" << a
                   << "'); quote an expression that holds blanks\n"
                   << usage;
            return 2;
        }
        expression = a;
    }
    if (!expression) {
        io.err << "qvtool date: missing expression\n" << usage;
        return 2;
    }

    qint32 reference = 0; // now
    if (at) {
        const auto parsed = parseAt(*at);
        if (!parsed) {
            // The expected form is spelled out with the actual regional separators, so it matches
            // what parseAt checks.
            io.err << "qvtool date: malformed --at '" << *at
                   << "' (expected MM" << regional().dateSeparator << "DD"
                   << regional().dateSeparator << "YYYY hh" << regional().timeSeparator << "mm"
                   << regional().timeSeparator << "ss, from 1985 to 01/18/2053 03:14:07)\n";
            return 2;
        }
        reference = *parsed;
    }

    bool ok = false;
    // Failure is reported through ok, not through the return value, so t is used only after ok is
    // confirmed.
    const qint32 t = QueryDate(*expression, reference, &ok);
    if (!ok) {
        io.err << "qvtool date: cannot resolve '" << *expression
               << "': impossible field or a date outside 01/01/1985 to 01/18/2053 03:14:07\n";
        return 2;
    }
    io.out << dateTimeText(t) << '\t' << t << '\n';
    return 0;
}

// Static object that pairs the command name "date", its argument synopsis and its summary with
// runDate.
static const Registration registerDate{
    "date", "EXPRESSION [--at \"MM/DD/YYYY hh:mm:ss\"]",
    "resolve a relative date expression; prints the date-time text, a tab and its SecondsTime",
    &runDate};

} // namespace qv::cli
