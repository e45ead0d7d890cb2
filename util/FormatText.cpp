/*
 * Implements a printf-like writer (FormatText) and a matching reader (ScanText) that share one
 * directive syntax: a percent sign, an optional 0 flag, a width given as digits or '*', a
 * precision after a width, then a letter. An uppercase letter marks a comma-list field. withFormat
 * presents the format as a Units view and passes it to formatUnits or scanUnits. These in turn run
 * built-in date and time templates, built from the regional separators by templates(), through
 * formatTemplate and scanTemplate. FormatText appends to its destination through Out. ScanText
 * moves a 1-based position through a held copy of the source and stores into pointer arguments of
 * exactly matching type. The comma-list helpers at the end search, delete and pick fields of such
 * lists.
 */
#include "util/FormatText.h"

#include "util/DateTime.h"
#include "util/QueryDate.h"
#include "util/Regional.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

// Both engines walk the format once, character by character, straight from
// the QAnyStringView (Latin-1, ASCII-only UTF-8 or UTF-16; a UTF-8 format
// with other characters is converted first). Numbers are written and read
// with std::to_chars / std::from_chars, so the process locale plays no part.
// Neither engine allocates per directive: FormatText writes into the
// destination's buffer, ScanText reads from the source's buffer and only the
// text variables it stores into receive new contents.

namespace qv {

namespace {

// Caps every width taken from the format or from a '*' argument, so width * 10 + digit and width -
// size stay within int.
constexpr int kMaxWidth = 1 << 20; // beyond any real field; keeps arithmetic sane
constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';

// Uppercases only a..z. Every other code unit, non-ASCII letters included, compares as it stands.
inline char16_t foldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
inline bool isUpperLetter(char16_t c) { return c >= u'A' && c <= u'Z'; }
inline bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool isLineEnd(char16_t c) { return c == CR || c == LF; }

// Ignores case for ASCII letters only. Texts of different length never match, and two empty texts
// do.
bool equalFoldAscii(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    for (qsizetype k = 0; k < a.size(); ++k)
        if (pa[k] != pb[k] && foldAscii(pa[k]) != foldAscii(pb[k]))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Date and time templates, built from the regional separators. Readers get an
// immutable set; a change of separators (tests, tools) publishes a new set and
// keeps the old ones alive, so a reader never sees a half-built template.

struct Templates {
    // The separators this set was built from; templates() compares them with the current regional
    // ones to see whether the set still applies.
    char16_t dateSep = u'/';
    char16_t timeSep = u':';
    std::u16string outDate, outTime, outDateTime, inDate, inTime, inDateTime;
};

// A separator that is itself '%' is doubled, so the template writes or reads it as a literal.
std::u16string sepText(char16_t c) {
    return c == u'%' ? std::u16string(u"%%") : std::u16string(1, c);
}

// Example with '/' and ':': outDate is %02w/%02w/%04w and inTime is %w:%w:%w. The output forms
// zero-pad each number and the input forms read plain unsigned numbers. Every directive is
// lowercase, so a template never writes or skips commas.
std::unique_ptr<Templates> buildTemplates(char16_t ds, char16_t ts) {
    auto t = std::make_unique<Templates>();
    t->dateSep = ds;
    t->timeSep = ts;
    const std::u16string d = sepText(ds);
    const std::u16string s = sepText(ts);
    t->outDate = u"%02w" + d + u"%02w" + d + u"%04w";
    t->outTime = u"%02w" + s + u"%02w" + s + u"%02w";
    t->outDateTime = t->outDate + u" " + t->outTime;
    t->inDate = u"%w" + d + u"%w" + d + u"%w";
    t->inTime = u"%w" + s + u"%w" + s + u"%w";
    t->inDateTime = t->inDate + u" " + t->inTime;
    return t;
}

// The fast path returns the last published set if its separators still match. Otherwise, under the
// mutex, an earlier set with these separators is republished or a new one is built and appended.
// Nothing is ever removed from the list, so a returned reference stays valid after the separators
// change again.
const Templates& templates() {
    static std::atomic<const Templates*> current{nullptr};
    const Regional& r = regional();
    const char16_t ds = r.dateSeparator.unicode();
    const char16_t ts = r.timeSeparator.unicode();
    const Templates* t = current.load(std::memory_order_acquire);
    if (t && t->dateSep == ds && t->timeSep == ts)
        return *t;

    static std::mutex mutex;
    // Never destroyed: a set handed out stays valid for the whole run.
    static auto* all = new std::vector<std::unique_ptr<Templates>>;
    std::lock_guard lock(mutex);
    for (const auto& p : *all) {
        if (p->dateSep == ds && p->timeSep == ts) {
            current.store(p.get(), std::memory_order_release);
            return *p;
        }
    }
    all->push_back(buildTemplates(ds, ts));
    t = all->back().get();
    current.store(t, std::memory_order_release);
    return *t;
}

// ---------------------------------------------------------------------------
// Format reading: a plain array of code units, Latin-1 bytes or UTF-16.

template <typename Ch>
struct Units {
    const Ch* p;
    qsizetype n;
    // Widens each unit to char16_t on read, so a Latin-1 byte maps to the same code point.
    char16_t operator[](qsizetype i) const { return char16_t(p[i]); }
};

template <typename Fn>
decltype(auto) withFormat(QAnyStringView format, Fn&& fn) {
    return format.visit([&](auto view) {
        using V = decltype(view);
        if constexpr (std::is_same_v<V, QStringView>) {
            return fn(Units<char16_t>{view.utf16(), view.size()});
        } else {
            const auto* p = reinterpret_cast<const unsigned char*>(view.data());
            const qsizetype n = view.size();
            if constexpr (!std::is_same_v<V, QLatin1StringView>) { // UTF-8
                for (qsizetype k = 0; k < n; ++k) {
                    if (p[k] & 0x80) { // non-ASCII UTF-8: decode once
                        const QString wide = view.toString();
                        return fn(Units<char16_t>{reinterpret_cast<const char16_t*>(wide.utf16()),
                                                  wide.size()});
                    }
                }
            }
            return fn(Units<unsigned char>{p, n});
        }
    });
}

// ---------------------------------------------------------------------------
// FormatText

// Appends into the destination's own buffer; trims it to the written length
// when done.
class Out {
public:
    // Starts after the destination's existing text, which is why FormatText appends. The buffer
    // grows at once to that length plus the expected amount.
    Out(QString& s, qsizetype expected) : m_s(s), m_len(s.size()) { grow(m_len + expected); }
    // Cuts the extra characters that grow() added. Until then the QString holds m_cap characters,
    // of which only the first m_len are written.
    ~Out() { m_s.resize(m_len); }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;

    qsizetype size() const { return m_len; }
    // A raw pointer into the QString. Any later put may reallocate it, so zeroFill takes it only
    // after the field is written.
    char16_t* data() { return m_d; }
    void put(char16_t c) {
        if (m_len == m_cap)
            grow(m_len + 1);
        m_d[m_len++] = c;
    }
    void put(QStringView t) {
        reserve(t.size());
        if (!t.isEmpty())
            std::memcpy(m_d + m_len, t.utf16(), size_t(t.size()) * sizeof(char16_t));
        m_len += t.size();
    }
    void putAscii(const char* p, qsizetype n) {
        reserve(n);
        for (qsizetype k = 0; k < n; ++k)
            m_d[m_len + k] = char16_t(static_cast<unsigned char>(p[k]));
        m_len += n;
    }
    void fill(char16_t c, qsizetype n) {
        if (n <= 0)
            return;
        reserve(n);
        std::fill_n(m_d + m_len, n, c);
        m_len += n;
    }

private:
    void reserve(qsizetype n) {
        if (m_len + n > m_cap)
            grow(m_len + n);
    }
    // Grows by at least half the current capacity, so appending one unit at a time stays amortised
    // linear. m_d is refreshed because resize may move the buffer.
    void grow(qsizetype need) {
        const qsizetype cap = std::max(need, m_cap + m_cap / 2);
        m_s.resize(cap);
        m_d = reinterpret_cast<char16_t*>(m_s.data());
        m_cap = cap;
    }

    QString& m_s;
    qsizetype m_len;
    qsizetype m_cap = 0;
    char16_t* m_d = nullptr;
};

struct FmtArgs {
    const FmtArg* p;
    qsizetype n;
    qsizetype i = 0;
    // Each directive that takes a value calls this once. Past the last argument it answers
    // nullptr, and the directive then writes no value.
    const FmtArg* next() { return i < n ? &p[i++] : nullptr; }
};

// NaN gives 0, values beyond the int range clamp to its ends, and the rest truncate toward zero:
// 2.9 gives 2 and -2.9 gives -2.
qint32 saturateToInt(double d) {
    if (std::isnan(d))
        return 0;
    if (d >= 2147483647.0)
        return std::numeric_limits<qint32>::max();
    if (d <= -2147483648.0)
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(d);
}

// Integer view of a numeric argument; false for a text or a missing argument.
bool argInt(const FmtArg* a, qint32& v) {
    if (!a)
        return false;
    const FmtArg::Value& x = a->value();
    if (const auto* i = std::get_if<qint32>(&x)) {
        v = *i;
        return true;
    }
    if (const auto* b = std::get_if<bool>(&x)) {
        v = *b ? 1 : 0;
        return true;
    }
    if (const auto* c = std::get_if<char>(&x)) {
        v = static_cast<unsigned char>(*c);
        return true;
    }
    if (const auto* d = std::get_if<double>(&x)) {
        v = saturateToInt(*d);
        return true;
    }
    return false;
}

// A double keeps its exact value. Any other numeric argument comes through argInt, so a bool
// prints as 0 or 1 under %R.
bool argDouble(const FmtArg* a, double& v) {
    if (!a)
        return false;
    if (const auto* d = std::get_if<double>(&a->value())) {
        v = *d;
        return true;
    }
    qint32 i;
    if (!argInt(a, i))
        return false;
    v = i;
    return true;
}

// A directive that wants a text reads any other argument as empty.
QStringView argText(const FmtArg* a) {
    if (const auto* s = std::get_if<QString>(&a->value()))
        return *s;
    return {};
}

// A negative '*' width counts as 0, which means no width.
int widthFrom(qint32 v) { return v < 0 ? 0 : std::min(v, kMaxWidth); }

// Fixed-point text of `v` with `prec` (0..9) decimals into `buf` (at least
// kFloatBuf chars). Rounds half away from zero on the shortest decimal text
// that reads back as `v`, so 0.125 and 2.675 round up as written. A result
// of zero carries no sign. Infinities give "INF" / "-INF"; NaN gives -1
// (the caller writes nothing).
constexpr int kFloatBuf = 400;

// Works on the decimal digits of to_chars' shortest fixed text, not on the binary value. The
// digits go into out behind a spare '0', the kept fraction is rounded by carrying through nines,
// and the spare zero is dropped unless the carry reached it. Example: 9.99 with prec 1 gives out
// 099, the next '9' rounds it to 100, and it is written as 10.0.
int fixedText(double v, int prec, char* buf) {
    if (std::isnan(v))
        return -1;
    if (std::isinf(v)) {
        const char* t = v < 0 ? "-INF" : "INF";
        const int n = int(std::strlen(t));
        std::memcpy(buf, t, size_t(n));
        return n;
    }
    char tmp[kFloatBuf];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::fixed);
    const char* p = tmp;
    const char* end = r.ptr;
    const bool neg = *p == '-';
    if (neg)
        ++p;
    const char* dot = static_cast<const char*>(std::memchr(p, '.', size_t(end - p)));
    const char* intEnd = dot ? dot : end;
    const char* frac = dot ? dot + 1 : end;
    const int fracLen = int(end - frac);

    // Digits with one spare place in front for a carry: "0" + int + kept fraction.
    char* out = buf + 1; // buf[0] is the sign slot
    int n = 0;
    out[n++] = '0';
    for (const char* q = p; q < intEnd; ++q)
        out[n++] = *q;
    const int intDigits = n;
    for (int k = 0; k < prec; ++k)
        out[n++] = k < fracLen ? frac[k] : '0';
    // Rounds half away from zero on the written digits. 2.675 has the shortest text 2.675, so prec
    // 2 sees the '5' and gives 2.68.
    if (fracLen > prec && frac[prec] >= '5') {
        int k = n - 1;
        while (k >= 0 && out[k] == '9')
            out[k--] = '0';
        if (k >= 0)
            ++out[k];
    }
    // Drop the spare leading zero unless it is the only integer digit.
    int first = 0;
    // Drops leading zeros but keeps at least one integer digit, so 0.5 keeps its 0.
    while (first < intDigits - 1 && out[first] == '0')
        ++first;
    bool zero = true;
    for (int k = first; k < n; ++k)
        if (out[k] != '0') {
            zero = false;
            break;
        }
    char* w = buf;
    // A result that rounded to all zeros gets no minus sign: -0.004 with prec 2 prints 0.00.
    if (neg && !zero)
        *w++ = '-';
    for (int k = first; k < intDigits; ++k)
        *w++ = out[k];
    if (prec > 0) {
        *w++ = '.';
        for (int k = intDigits; k < n; ++k)
            *w++ = out[k];
    }
    return int(w - buf);
}

// Right-justifies in blanks. A text longer than the width is written whole.
void putNumberText(Out& out, const char* t, int n, int width) {
    if (width > n)
        out.fill(u' ', width - n);
    out.putAscii(t, n);
}

// 24 chars hold any signed 64-bit value in decimal.
void putInt(Out& out, qint64 v, int width) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    putNumberText(out, buf, int(r.ptr - buf), width);
}

void putFloat(Out& out, double v, int width, int prec, bool trim) {
    char buf[kFloatBuf + 8];
    int n = fixedText(v, prec, buf);
    if (n < 0)
        return; // not a number: nothing
    // trim is set only when the format asked for more than 9 decimals. Trailing zeros then go, but
    // one digit stays after the point, so %1.12R of 0.5 prints 0.5.
    if (trim && std::isfinite(v)) {
        while (n > 1 && buf[n - 1] == '0' && buf[n - 2] != '.')
            --n;
    }
    putNumberText(out, buf, n, width);
}

// The double-quote directive: quotes only when a reader would need them.
void putQuoted(Out& out, QStringView t) {
    char16_t q = 0;
    if (t.contains(u','))
        q = t.contains(u'"') ? u'\'' : u'"';
    else if (t.startsWith(u'"'))
        q = u'\'';
    else if (t.startsWith(u'\''))
        q = u'"';
    if (q)
        out.put(q);
    out.put(t);
    if (q)
        out.put(q);
}

// Zero fill from the field's first character to the end of the output.
void zeroFill(Out& out, qsizetype start) {
    char16_t* d = out.data();
    const qsizetype n = out.size();
    for (qsizetype k = start; k < n; ++k) {
        if (d[k] == u' ') {
            d[k] = u'0';
        } else if ((d[k] == u'+' || d[k] == u'-') && d[start] == u'0') {
            d[start] = d[k];
            d[k] = u'0';
        }
    }
}

template <typename Ch>
void formatUnits(Out& out, Units<Ch> f, FmtArgs& args);

// Formats a built-in template with its own short argument list, leaving the caller's arguments and
// their position untouched.
void formatTemplate(Out& out, const std::u16string& tpl, std::initializer_list<FmtArg> parts) {
    FmtArgs a{parts.begin(), qsizetype(parts.size())};
    formatUnits(out, Units<char16_t>{tpl.data(), qsizetype(tpl.size())}, a);
}

// The arguments go month, day, year, matching the order of the template's fields.
void putDate(Out& out, int year, int month, int day) {
    formatTemplate(out, templates().outDate, {month, day, year});
}

// Example: 01/01/1985 at 9:05:00 prints as 01/01/1985 09:05:00 with the default separators.
void putDateTime(Out& out, const DateTimeParts& p) {
    formatTemplate(out, templates().outDateTime,
                   {p.month, p.day, p.year, p.hour, p.minute, p.second});
}

// A negative duration prints as '-' and the absolute value: -3661 gives -01:01:01. Hours above 99
// simply take more digits, so 360000 gives 100:00:00.
void putTime(Out& out, qint64 seconds) {
    if (seconds < 0) {
        out.put(u'-');
        seconds = -seconds;
    }
    int h, m, s;
    SplitTimeOfDay(seconds, h, m, s);
    formatTemplate(out, templates().outTime, {h, m, s});
}

template <typename Ch>
void formatUnits(Out& out, Units<Ch> f, FmtArgs& args) {
    qsizetype k = 0;
    while (k < f.n) {
        char16_t c = f[k++];
        if (c != u'%') {
            out.put(c);
            continue;
        }
        // A percent sign that ends the format ends the formatting.
        if (k >= f.n)
            return;
        c = f[k];
        if (c == u'%') {
            out.put(u'%');
            ++k;
            continue;
        }
        bool zero = false;
        // The 0 flag must come first: %05I is the flag followed by width 5.
        if (c == u'0') {
            zero = true;
            if (++k >= f.n)
                return;
            c = f[k];
        }
        int width = 0;
        bool hasWidth = false;
        // A '*' takes its value from the next argument, before the directive's own value. A
        // missing or text argument gives width 0.
        if (c == u'*') {
            hasWidth = true;
            qint32 v = 0;
            argInt(args.next(), v);
            width = widthFrom(v);
            if (++k >= f.n)
                return;
            c = f[k];
        } else {
            while (isDigit(c)) {
                hasWidth = true;
                width = std::min(width * 10 + (c - u'0'), kMaxWidth);
                if (++k >= f.n)
                    return;
                c = f[k];
            }
        }
        int prec = 6;
        if (hasWidth && c == u'.') {
            if (++k >= f.n)
                return;
            c = f[k];
            if (c == u'*') {
                qint32 v = 0;
                argInt(args.next(), v);
                // A '*' precision has no upper bound here; anything above 9 is capped below, like
                // a written one.
                prec = v < 0 ? 0 : v;
                if (++k >= f.n)
                    return;
                c = f[k];
            } else {
                prec = 0;
                while (isDigit(c)) {
                    // Capped at 1000 only to keep the arithmetic in range, since anything above 9
                    // ends up as 9 with trimming.
                    prec = std::min(prec * 10 + (c - u'0'), 1000);
                    if (++k >= f.n)
                        return;
                    c = f[k];
                }
            }
        }
        ++k; // the letter
        bool trim = false;
        if (prec > 9) {
            prec = 9;
            trim = true;
        }
        // An uppercase letter makes the directive a comma-list field: a comma goes before it
        // whenever the destination already holds text, including text that was there before the
        // call.
        const bool separator = isUpperLetter(c);
        // Returns where the field's own text starts, after the comma, so the 0 flag never reaches
        // the comma or earlier output.
        auto field = [&]() -> qsizetype {
            if (separator && out.size() > 0)
                out.put(u',');
            return out.size();
        };

        qsizetype start = -1;
        switch (foldAscii(c)) {
        case u'P':
        case u'S': {
            const FmtArg* a = args.next();
            // The separator is written even when no argument is left; only the value is skipped.
            start = field();
            if (!a)
                break;
            const QStringView t = argText(a);
            out.put(t);
            out.fill(u' ', width - t.size());
            break;
        }
        // %F writes exactly width characters, cutting the text at the width or padding it with
        // blanks. With no width it writes nothing.
        case u'F': {
            const FmtArg* a = args.next();
            start = field();
            if (!a)
                break;
            const QStringView t = argText(a);
            out.put(t.left(width));
            out.fill(u' ', width - t.size()); // a short text is padded with blanks
            break;
        }
        case u'C': {
            const FmtArg* a = args.next();
            qint32 v;
            start = field();
            // Writes the low 16 bits as one UTF-16 unit: 65 gives A.
            if (argInt(a, v))
                out.put(char16_t(v & 0xFFFF));
            break;
        }
        case u'I':
        case u'L':
        case u'W': {
            const FmtArg* a = args.next();
            qint32 v;
            start = field();
            if (argInt(a, v))
                putInt(out, v, width);
            break;
        }
        case u'R':
        case u'X': {
            const FmtArg* a = args.next();
            double v;
            start = field();
            if (argDouble(a, v))
                putFloat(out, v, width, prec, trim);
            break;
        }
        // The argument is taken in thousandths: 1500 prints as 1.500000 with the default
        // precision.
        case u'M': {
            const FmtArg* a = args.next();
            double v;
            start = field();
            if (argDouble(a, v))
                putFloat(out, v / 1000.0, width, prec, trim);
            break;
        }
        case u'B': {
            const FmtArg* a = args.next();
            qint32 v;
            start = field();
            // Any non-zero value prints Yes.
            if (argInt(a, v))
                out.put(v ? QStringView(u"Yes") : QStringView(u"No"));
            break;
        }
        case u'D': {
            const FmtArg* a = args.next();
            qint32 v;
            start = field();
            if (argInt(a, v)) {
                int y, m, d;
                // Only the low 16 bits count. 0 decodes and prints as 12/31/1984, not as an empty
                // field, and 1 prints as 01/01/1985.
                DecodeDayNumber(quint16(v), y, m, d);
                putDate(out, y, m, d);
            }
            break;
        }
        case u'J': {
            const FmtArg* a = args.next();
            qint32 v;
            start = field();
            // DecodeSecondsTime floors, so a negative value prints as a date before 12/31/1984.
            if (argInt(a, v))
                putDateTime(out, DecodeSecondsTime(v));
            break;
        }
        case u'T': {
            const FmtArg* a = args.next();
            qint32 v;
            start = field();
            if (argInt(a, v))
                putTime(out, v);
            break;
        }
        // '"' and ' ' are not letters, so these directives never get a comma separator.
        case u'"': {
            const FmtArg* a = args.next();
            start = field();
            if (a)
                putQuoted(out, argText(a));
            break;
        }
        case u'N':
            start = field();
            out.put(CR);
            out.put(LF);
            break;
        case u' ':
            start = field();
            // Writes U+00A0, the no-break space.
            out.put(char16_t(160));
            break;
        // An unknown letter takes no argument, so the arguments after it move up to the following
        // directives. Values already taken by '*' stay taken.
        default:
            break; // unknown letter: nothing at all
        }
        // start stays -1 for unknown letters, so the 0 flag has no effect on them.
        if (zero && start >= 0)
            zeroFill(out, start);
    }
}

void formatAny(QString& dest, QAnyStringView format, std::span<const FmtArg> args) {
    // The format's size plus 32 is only a first guess at the output length. Out grows as needed
    // and trims dest when it is destroyed at the end of this call.
    Out out(dest, format.size() + 32);
    FmtArgs a{args.data(), qsizetype(args.size())};
    withFormat(format, [&](auto units) { formatUnits(out, units, a); });
}

// ---------------------------------------------------------------------------
// ScanText

struct ScanArgs {
    const ScanArg* p;
    qsizetype n;
    qsizetype i = 0;
    // Answers the variant of the next argument, or nullptr past the last one.
    const ScanArg::Value* next() { return i < n ? &p[i++].value() : nullptr; }
};

template <typename T>
T* target(const ScanArg::Value* v) {
    if (!v)
        return nullptr;
    if (auto* const* pp = std::get_if<T*>(v))
        return *pp;
    return nullptr;
}

// Value of a "*" width: a plain integer or a pointer to one.
qint32 widthArg(const ScanArg::Value* v) {
    if (!v)
        return 0;
    if (const auto* i = std::get_if<qint32>(v))
        return *i;
    if (qint32* p = target<qint32>(v))
        return *p;
    return 0;
}

template <typename T>
void store(const ScanArg::Value* v, T value) {
    // A missing or mismatched variable simply receives nothing, while the source position still
    // moves on.
    if (T* p = target<T>(v))
        *p = value;
}

void storeText(const ScanArg::Value* v, const char16_t* p, qsizetype n) {
    // Copies the n code units as they stand; n = 0 leaves the variable empty.
    QString* t = target<QString>(v);
    if (!t)
        return;
    // Reuses the variable's buffer when it owns one; the source is held by
    // the scanner, so a variable that aliases it detaches first.
    t->resize(n);
    if (n > 0)
        std::memcpy(static_cast<void*>(t->data()), p, size_t(n) * sizeof(char16_t));
}

// i is an index from 0, while ScanText's pos counts from 1.
struct Src {
    const char16_t* s;
    qsizetype len;
    qsizetype i; // 0-based
    bool atEnd() const { return i >= len; }
    bool atLineEnd() const { return i >= len || isLineEnd(s[i]); }
};

// True while fewer than width characters have been taken since start; width 0 means no limit.
inline bool within(qsizetype start, qsizetype i, int width) { return width == 0 || i - start < width; }

// Optional sign, digits, optional point and digits, optional complete
// exponent; returns the end of the longest such prefix within `limit` chars,
// or `from` when no mantissa digit was found.
qsizetype floatPrefix(const char16_t* s, qsizetype from, qsizetype limitEnd) {
    qsizetype i = from;
    if (i < limitEnd && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    bool digits = false;
    while (i < limitEnd && isDigit(s[i])) {
        ++i;
        digits = true;
    }
    if (i < limitEnd && s[i] == u'.') {
        ++i;
        while (i < limitEnd && isDigit(s[i])) {
            ++i;
            digits = true;
        }
    }
    if (!digits)
        return from;
    if (i < limitEnd && (s[i] == u'e' || s[i] == u'E')) {
        qsizetype e = i + 1;
        if (e < limitEnd && (s[e] == u'+' || s[e] == u'-'))
            ++e;
        if (e < limitEnd && isDigit(s[e])) {
            while (e < limitEnd && isDigit(s[e]))
                ++e;
            i = e;
        }
    }
    return i;
}

// Converts s[from, to) (a floatPrefix match) with from_chars.
template <typename F>
bool convertFloat(const char16_t* s, qsizetype from, qsizetype to, F& value) {
    // The range holds only ASCII characters from floatPrefix, so narrowing each unit to char is
    // exact. Fails when from_chars reports an error such as an out-of-range value like 1e999, or
    // stops short of the end.
    if (to <= from)
        return false;
    if (s[from] == u'+')
        ++from; // from_chars takes no plus sign
    const qsizetype n = to - from;
    char small[128];
    std::string big;
    char* buf = small;
    if (n > qsizetype(sizeof small)) {
        big.resize(size_t(n));
        buf = big.data();
    }
    for (qsizetype k = 0; k < n; ++k)
        buf[k] = char(s[from + k]);
    F v{};
    const auto r = std::from_chars(buf, buf + n, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != buf + n)
        return false;
    value = v;
    return true;
}

// Each list is tried in order and the first match wins. YES comes before Y, so the whole word is
// consumed.
constexpr const char16_t* kTrueWords[] = {u"YES", u"Y", u"TRUE", u"OK", u"ON", u"1"};
constexpr const char16_t* kFalseWords[] = {u"NO", u"N", u"FALSE", u"BAD", u"OFF", u"0"};

// Length of `word` when the source at i starts with it (case ignored), else 0.
qsizetype matchWord(const Src& src, const char16_t* word, int width) {
    qsizetype n = 0;
    while (word[n]) {
        if (src.i + n >= src.len || foldAscii(src.s[src.i + n]) != word[n])
            return 0;
        ++n;
    }
    if (width > 0 && n > width)
        return 0;
    return n;
}

template <typename Ch>
bool scanUnits(Src& src, Units<Ch> f, ScanArgs& args);

// Reads at the caller's position and advances it. Answers false if any part of the template
// failed.
bool scanTemplate(Src& src, const std::u16string& tpl, std::initializer_list<ScanArg> vars) {
    ScanArgs a{vars.begin(), qsizetype(vars.size())};
    return scanUnits(src, Units<char16_t>{tpl.data(), qsizetype(tpl.size())}, a);
}

// Reads one text field up to a comma, a line end or the width.
qsizetype commaField(const Src& src, int width) {
    qsizetype i = src.i;
    while (i < src.len && src.s[i] != u',' && !isLineEnd(src.s[i]) && within(src.i, i, width))
        ++i;
    return i;
}

template <typename Ch>
bool scanUnits(Src& src, Units<Ch> f, ScanArgs& args) {
    const char16_t* s = src.s;
    const qsizetype len = src.len;
    // An alias, so every directive advances src itself, and nested templates see the same
    // position.
    qsizetype& i = src.i;
    bool result = true;
    bool strict = true;
    qsizetype k = 0;

    // Matches a literal case-insensitively for ASCII letters. On a mismatch it still consumes one
    // source character, so later directives read from the one after it.
    auto literal = [&](char16_t c) -> bool {
        if (i < len && (s[i] == c || foldAscii(s[i]) == foldAscii(c))) {
            ++i;
            return true;
        }
        if (i < len)
            ++i;
        return false;
    };

    while (k < f.n) {
        bool err = false;
        char16_t c = f[k++];
        if (c != u'%') {
            err = !literal(c);
            if (err && strict)
                result = false;
            continue;
        }
        if (k >= f.n)
            break; // a percent sign that ends the format ends the scan
        c = f[k];
        if (c == u'%') {
            ++k;
            if (!literal(u'%') && strict)
                result = false;
            continue;
        }
        int width = 0;
        bool hasWidth = false;
        bool truncated = false;
        // Width and precision parse as in FormatText. A format cut off inside a directive ends the
        // scan with the result so far.
        if (c == u'*') {
            hasWidth = true;
            width = widthFrom(widthArg(args.next()));
            if (++k >= f.n)
                truncated = true;
            else
                c = f[k];
        } else {
            while (isDigit(c)) {
                hasWidth = true;
                width = std::min(width * 10 + (c - u'0'), kMaxWidth);
                if (++k >= f.n) {
                    truncated = true;
                    break;
                }
                c = f[k];
            }
        }
        if (!truncated && hasWidth && c == u'.') {
            // The precision means nothing here, but a "*" still uses an argument.
            if (++k >= f.n) {
                truncated = true;
            } else {
                c = f[k];
                if (c == u'*') {
                    args.next();
                    if (++k >= f.n)
                        truncated = true;
                    else
                        c = f[k];
                } else {
                    while (isDigit(c)) {
                        if (++k >= f.n) {
                            truncated = true;
                            break;
                        }
                        c = f[k];
                    }
                }
            }
        }
        if (truncated)
            break;
        ++k; // the letter

        // The format character after S, ", V and ? belongs to the directive.
        auto takeFormatChar = [&](char16_t& out) -> bool {
            if (k >= f.n)
                return false;
            out = f[k++];
            return true;
        };

        // Where this directive began; widths are measured from it.
        const qsizetype start = i;
        switch (foldAscii(c)) {
        case u'P': {
            const auto* v = args.next();
            // Reads up to a comma, a line end or the width, consuming neither the comma nor the
            // line end. The uppercase step below then skips past the comma.
            i = commaField(src, width);
            storeText(v, s + start, i - start);
            break;
        }
        case u'S': {
            const auto* v = args.next();
            char16_t term = 0;
            const bool hasTerm = takeFormatChar(term);
            // Without a terminator, %S reads to the width or to the end of the source, line ends
            // included. Afterwards it consumes one more character, which is the terminator when it
            // stopped on one.
            while (i < len && !(hasTerm && s[i] == term) && within(start, i, width))
                ++i;
            storeText(v, s + start, i - start);
            if (i < len)
                ++i;
            break;
        }
        case u'"': {
            const auto* v = args.next();
            char16_t delim = 0;
            const bool hasDelim = takeFormatChar(delim);
            auto toDelimiter = [&] {
                while (i < len && !isLineEnd(s[i]) && !(hasDelim && s[i] == delim))
                    ++i;
            };
            // A leading quote of either kind starts a quoted field: the text up to the matching
            // quote is stored and the rest up to the delimiter is skipped. Example: %", on
            // "a,b"x,c stores a,b and stops after the comma.
            if (i < len && (s[i] == u'"' || s[i] == u'\'')) {
                const char16_t q = s[i++];
                const qsizetype from = i;
                while (i < len && s[i] != q && !isLineEnd(s[i]) && within(from, i, width))
                    ++i;
                storeText(v, s + from, i - from);
                toDelimiter();
            } else {
                while (i < len && !isLineEnd(s[i]) && !(hasDelim && s[i] == delim) &&
                       within(start, i, width))
                    ++i;
                storeText(v, s + start, i - start);
            }
            // Consumes the delimiter, but not a character below 32 such as a line end, so a
            // following directive still stops there.
            if (i < len && s[i] >= 32)
                ++i;
            break;
        }
        case u'V': {
            // With a quote character, commas between a pair of those quotes do not end the field,
            // and the quotes stay in the stored text: %V' on a'b,c'd,e stores a'b,c'd.
            const auto* v = args.next();
            char16_t q = 0;
            const bool hasQuote = takeFormatChar(q);
            bool inQuote = false;
            while (i < len && !isLineEnd(s[i]) && within(start, i, width)) {
                if (hasQuote && s[i] == q)
                    inQuote = !inQuote;
                else if (s[i] == u',' && !inQuote)
                    break;
                ++i;
            }
            storeText(v, s + start, i - start);
            break;
        }
        case u'C': {
            const auto* v = args.next();
            char ch = 0;
            if (i < len) {
                // Stores one code unit as a char, with units above 255 stored as '?'. At the end
                // of the source it stores 0 and consumes nothing.
                ch = s[i] < 256 ? char(s[i]) : '?';
                ++i;
            }
            store<char>(v, ch);
            break;
        }
        case u'I':
        case u'L': {
            const auto* v = args.next();
            bool neg = false;
            // The sign counts toward the width. Digits go on being consumed after the value passes
            // 2^32, but the value stops growing, so a long run cannot overflow and still fails the
            // range test.
            if (i < len && (s[i] == u'+' || s[i] == u'-') && within(start, i, width))
                neg = s[i++] == u'-';
            const qsizetype digitsFrom = i;
            qint64 value = 0;
            while (i < len && isDigit(s[i]) && within(start, i, width)) {
                if (value <= qint64(1) << 32)
                    value = value * 10 + (s[i] - u'0');
                ++i;
            }
            if (neg)
                value = -value;
            // No digits, or a value outside qint32, is an error that stores 0: 2147483648 fails
            // and -2147483648 passes.
            if (i == digitsFrom || value > std::numeric_limits<qint32>::max() ||
                value < std::numeric_limits<qint32>::min()) {
                err = true;
                value = 0;
            }
            store<qint32>(v, qint32(value));
            break;
        }
        case u'W': {
            const auto* v = args.next();
            quint32 low = 0;
            bool big = false;
            // Keeps the value modulo 65536 and flags anything larger, storing the low 16 bits even
            // then, so 70000 stores 4464 with an error. No sign is accepted.
            while (i < len && isDigit(s[i]) && within(start, i, width)) {
                const quint32 wide = low * 10 + quint32(s[i] - u'0');
                big = big || wide > 0xFFFF;
                low = wide & 0xFFFF;
                ++i;
            }
            if (i == start || big)
                err = true;
            store<quint16>(v, quint16(low));
            break;
        }
        case u'R':
        case u'X':
        case u'M': {
            const auto* v = args.next();
            // The width limits how far the number may run from start.
            const qsizetype limitEnd = width == 0 ? len : std::min(len, start + width);
            const qsizetype end = floatPrefix(s, start, limitEnd);
            const char16_t letter = foldAscii(c);
            if (end == start) {
                // No digits: nothing is consumed and 0 is stored.
                err = true;
                if (letter == u'R')
                    store<float>(v, 0.0f);
                else if (letter == u'X')
                    store<double>(v, 0.0);
                else
                    store<qint32>(v, 0);
                break;
            }
            i = end;
            // Only %X converts in double precision; %R and %M parse the text as a float.
            if (letter == u'X') {
                double d = 0;
                err = !convertFloat(s, start, end, d);
                store<double>(v, err ? 0.0 : d);
            } else {
                float fl = 0;
                err = !convertFloat(s, start, end, fl);
                if (err)
                    fl = 0;
                if (letter == u'R') {
                    store<float>(v, fl);
                } else {
                    const float scaled = fl * 1000.0f; // single precision, as stored
                    qint32 m = 0;
                    // The product is truncated toward zero, so 1.5 stores 1500. An infinite or
                    // out-of-range product stores 0 with an error.
                    if (std::isfinite(scaled) && scaled < 2147483648.0f && scaled >= -2147483648.0f)
                        m = static_cast<qint32>(scaled);
                    else
                        err = true;
                    store<qint32>(v, m);
                }
            }
            break;
        }
        // The whole comma field must be one number once blanks and tabs are trimmed from both
        // ends. An empty field, trailing text or an out-of-range value is an error and stores the
        // all-ones bit pattern as the float.
        case u'E': {
            const auto* v = args.next();
            i = commaField(src, width);
            qsizetype a = start;
            qsizetype b = i;
            while (a < b && (s[a] == u' ' || s[a] == u'\t'))
                ++a;
            while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t'))
                --b;
            float fl = 0;
            if (floatPrefix(s, a, b) != b || !convertFloat(s, a, b, fl)) {
                err = true;
                const quint32 allOnes = 0xFFFFFFFFu;
                std::memcpy(&fl, &allOnes, sizeof fl);
            }
            store<float>(v, fl);
            break;
        }
        case u'B': {
            const auto* v = args.next();
            bool value = false;
            qsizetype n = 0;
            // The true words are tried first. If nothing matches, false is stored with an error
            // and nothing is consumed.
            for (const char16_t* w : kTrueWords)
                if ((n = matchWord(src, w, width)) > 0) {
                    value = true;
                    break;
                }
            if (n == 0)
                for (const char16_t* w : kFalseWords)
                    if ((n = matchWord(src, w, width)) > 0)
                        break;
            if (n == 0)
                err = true;
            i += n;
            store<bool>(v, value);
            break;
        }
        case u'D': {
            const auto* v = args.next();
            quint16 mo = 0, dd = 0, yy = 0;
            // Reads the date through the input template as three lowercase %w numbers in the order
            // month, day, year, so its separators come from the regional settings. A template
            // error carries into err.
            err = !scanTemplate(src, templates().inDate, {&mo, &dd, &yy});
            // Dates before 1985 (00/00/0000 among them) are 0, "none".
            const auto dn = DayNumberChecked(yy, mo, dd);
            if (!dn)
                err = true; // past the last day a DayNumber can hold
            // Example: 01/01/1985 stores 1, and a date too late for 16 bits stores 0 with an
            // error.
            store<quint16>(v, dn ? *dn : quint16(0));
            break;
        }
        case u'J': {
            const auto* v = args.next();
            quint16 mo = 0, dd = 0, yy = 0, hh = 0, mi = 0, ss = 0;
            // The values arrive in template order: month, day, year, hour, minute, second. A date
            // whose DayNumber is 0 stores 0 even with a time, so 12/31/1984 12:00:00 reads as 0.
            err = !scanTemplate(src, templates().inDateTime, {&mo, &dd, &yy, &hh, &mi, &ss});
            qint32 t = 0;
            const auto dn = DayNumberChecked(yy, mo, dd);
            if (!dn) {
                err = true;
            } else if (*dn != 0) {
                const auto checked = EncodeSecondsTimeChecked(yy, mo, dd, hh, mi, ss);
                if (checked)
                    t = *checked;
                else
                    err = true; // after 01/18/2053 03:14:07
            }
            store<qint32>(v, t);
            break;
        }
        case u'T': {
            const auto* v = args.next();
            bool neg = false;
            // A sign before the time negates the whole duration: -01:30:00 stores -5400.
            if (i < len && (s[i] == u'-' || s[i] == u'+'))
                neg = s[i++] == u'-';
            quint16 hh = 0, mi = 0, ss = 0;
            err = !scanTemplate(src, templates().inTime, {&hh, &mi, &ss});
            const qint32 t = TimeOfDay(hh, mi, ss); // at most 239931435: no overflow
            store<qint32>(v, neg ? -t : t);
            break;
        }
        case u'Q': {
            const auto* v = args.next();
            // The field is trimmed of blanks only, not tabs. An empty field stores 0. Otherwise
            // QueryDate gets the text and the variable's current value, and its result is stored
            // even when it reports failure.
            i = commaField(src, width);
            qsizetype a = start;
            qsizetype b = i;
            while (a < b && s[a] == u' ')
                ++a;
            while (b > a && s[b - 1] == u' ')
                --b;
            qint32* var = target<qint32>(v);
            // Without a qint32* target the field is still consumed, but nothing is evaluated.
            if (!var)
                break;
            if (a == b) {
                *var = 0; // an empty expression is "none"
                break;
            }
            bool ok = true;
            const qint32 t = QueryDate(
                QString(reinterpret_cast<const QChar*>(s + a), b - a), *var, &ok);
            if (!ok)
                err = true;
            *var = t;
            break;
        }
        case u'N':
            // Only the exact pair CR LF matches. A lone LF is an error and consumes nothing.
            if (i + 1 < len && s[i] == CR && s[i + 1] == LF)
                i += 2;
            else
                err = true;
            break;
        case u'_':
            // Skips blanks, control characters and every non-ASCII unit, which is anything outside
            // '!'..'~'.
            while (i < len && (s[i] < u'!' || s[i] > u'~'))
                ++i;
            break;
        case u'?': {
            char16_t tgt = 0;
            const bool hasTarget = takeFormatChar(tgt);
            // Skips to the target character and consumes it. Running out of source without finding
            // it is an error.
            while (i < len && !(hasTarget && s[i] == tgt)) {
                if (width > 0 && i + 1 >= width)
                    break;
                ++i;
            }
            if (!(hasTarget && i < len && s[i] == tgt))
                err = true;
            if (i < len)
                ++i;
            break;
        }
        // %[ and %] take no argument and no comma step; errors between them leave the result
        // untouched.
        case u'[':
            strict = false;
            break;
        case u']':
            strict = true;
            break;
        default:
            // An unknown letter takes no argument but fails the scan while strict is on, and an
            // uppercase one still skips a comma field below.
            err = true;
            break;
        }

        // Skips whatever the directive left of its field, and the comma after it. A line end stops
        // the skip without being consumed.
        if (isUpperLetter(c)) {
            while (i < len && s[i] != u',' && !isLineEnd(s[i]))
                ++i;
            if (i < len && s[i] == u',')
                ++i;
        }
        if (err && strict)
            result = false;
    }
    return result;
}

// pos counts from 1 on both sides. Both 0 and 1 start at the first character, a pos past the end
// starts at the end, and on return pos is one more than the index reached. Example: %P on ab,cd
// from pos 1 returns pos 4.
bool scanAny(const QString& source, int& pos, QAnyStringView format,
             std::span<const ScanArg> args) {
    // Hold the source: a variable that is the source itself can then be
    // stored into without disturbing the rest of the scan.
    const QString held = source;
    Src src{reinterpret_cast<const char16_t*>(held.utf16()), held.size(), 0};
    src.i = pos <= 1 ? 0 : std::min<qsizetype>(pos - 1, src.len);
    ScanArgs a{args.data(), qsizetype(args.size())};
    const bool ok = withFormat(format, [&](auto units) { return scanUnits(src, units, a); });
    pos = int(src.i + 1);
    return ok;
}

} // namespace

// Appends to dest and returns it, so the result can be used in the same expression.
QString& FormatText(QString& dest, QAnyStringView format, std::initializer_list<FmtArg> args) {
    formatAny(dest, format, std::span<const FmtArg>(args.begin(), args.size()));
    return dest;
}

QString& FormatText(QString& dest, QAnyStringView format, std::span<const FmtArg> args) {
    formatAny(dest, format, args);
    return dest;
}

QString FormatText(QAnyStringView format, std::initializer_list<FmtArg> args) {
    QString s;
    formatAny(s, format, std::span<const FmtArg>(args.begin(), args.size()));
    return s;
}

QString FormatText(QAnyStringView format, std::span<const FmtArg> args) {
    QString s;
    formatAny(s, format, args);
    return s;
}

bool ScanText(const QString& source, int& pos, QAnyStringView format,
              std::initializer_list<ScanArg> args) {
    return scanAny(source, pos, format, std::span<const ScanArg>(args.begin(), args.size()));
}

bool ScanText(const QString& source, int& pos, QAnyStringView format,
              std::span<const ScanArg> args) {
    return scanAny(source, pos, format, args);
}

// Starts at the first character and discards the position reached.
bool ScanText(const QString& source, QAnyStringView format, std::initializer_list<ScanArg> args) {
    int pos = 1;
    return scanAny(source, pos, format, std::span<const ScanArg>(args.begin(), args.size()));
}

bool ScanText(const QString& source, QAnyStringView format, std::span<const ScanArg> args) {
    int pos = 1;
    return scanAny(source, pos, format, args);
}

// ---------------------------------------------------------------------------
// Comma lists

int ListIndex(const QString& item, const QString& list) {
    // Fields as "%P" reads them. A field that ends at a line end ends the
    // list: the "%P" read stops there without consuming, so reading on would
    // never get past it.
    const QStringView l(list);
    // Answers the 1-based position of the first field equal to item, ignoring ASCII case, or 0
    // when there is none. Blanks belong to the field, and a trailing comma adds no empty field.
    // ListIndex("", "") is 0, while ListIndex("", ",a") is 1.
    qsizetype i = 0;
    int index = 0;
    while (i < l.size()) {
        const qsizetype start = i;
        while (i < l.size() && l[i] != u',' && !isLineEnd(l[i].unicode()))
            ++i;
        ++index;
        if (equalFoldAscii(item, l.sliced(start, i - start)))
            return index;
        if (i < l.size() && l[i] == u',')
            ++i;
        else
            break;
    }
    return 0;
}

// Removes the first matching field together with one comma: the one after it, or the one before it
// for a last field. On a,b,c, deleting b leaves a,c and deleting c leaves a,b. Here a field ends
// at a comma or any character below 32, and i <= len lets an empty field after a trailing comma be
// found.
bool ListDelete(const QString& item, QString& list) {
    const qsizetype len = list.size();
    qsizetype i = 0;
    while (i <= len) {
        const qsizetype start = i;
        while (i < len && list[i] != u',' && list[i].unicode() >= 32)
            ++i;
        const bool comma = i < len && list[i] == u',';
        if (equalFoldAscii(item, QStringView(list).sliced(start, i - start))) {
            if (comma)
                list.remove(start, i - start + 1); // the field and its following comma
            else if (start > 0)
                list.remove(start - 1, i - start + 1); // the comma before a last field
            else
                list.remove(start, i - start);
            return true;
        }
        if (!comma)
            return false; // end of text or a control character ends the search
        ++i;
    }
    return false;
}

// Reads fields 1..n in turn with %",, so quoting follows the %" rules and n below 1 reads the
// first field. Example: ListItem of a,"b,c",d with n = 2 is b,c.
QString ListItem(const QString& list, int n) {
    if (n < 1)
        n = 1;
    QString field;
    int pos = 1;
    for (int k = 1; k <= n; ++k) {
        const int before = pos;
        ScanText(list, pos, u"%\",", {&field});
        // A field that reads nothing and consumes nothing (end of text or a
        // line end) repeats for every later index: stop there.
        if (pos == before && k < n)
            return QString();
    }
    return field;
}

} // namespace qv
