#pragma once
// The directive language: FormatText builds a text from a format and typed
// arguments, ScanText reads values out of a text into typed variables.
// ListIndex, ListDelete and ListItem work on comma lists.
//
// Formats are plain ASCII; callers write them as string literals:
//     qv::FormatText("%P%P", {a, b})
//     qv::ScanText(line, pos, "%I%P%I", {&n, &name, &m})

#include <QAnyStringView>
#include <QString>
#include <initializer_list>
#include <span>
#include <variant>

namespace qv {

// One argument of FormatText: a 32-bit integer, a boolean, a one-byte
// character, a float, or a text. The directive letter decides how it is read;
// a directive that wants a text reads a non-text argument as empty.
class FmtArg {
public:
    FmtArg() = default;
    FmtArg(int v) : m_v(qint32(v)) {}
    FmtArg(unsigned v) : m_v(qint32(v)) {}
    FmtArg(long v) : m_v(qint32(v)) {}
    FmtArg(unsigned long v) : m_v(qint32(v)) {}
    FmtArg(long long v) : m_v(qint32(v)) {}
    FmtArg(unsigned long long v) : m_v(qint32(v)) {}
    FmtArg(short v) : m_v(qint32(v)) {}
    FmtArg(unsigned short v) : m_v(qint32(v)) {}
    FmtArg(bool v) : m_v(v) {}
    FmtArg(char v) : m_v(v) {}
    FmtArg(QChar v) : m_v(v.unicode() < 256 ? char(v.unicode()) : '?') {}
    FmtArg(double v) : m_v(v) {}
    FmtArg(float v) : m_v(double(v)) {}
    FmtArg(long double v) : m_v(double(v)) {}
    FmtArg(const QString& v) : m_v(v) {}
    FmtArg(QStringView v) : m_v(v.toString()) {}
    FmtArg(QLatin1StringView v) : m_v(QString(v)) {}
    FmtArg(const char* v) : m_v(QString::fromUtf8(v)) {}

    using Value = std::variant<std::monostate, qint32, bool, char, double, QString>;
    const Value& value() const { return m_v; }

private:
    Value m_v;
};

// One variable of ScanText. The directive letter decides which type it needs;
// a variable of another type receives nothing (never undefined behaviour).
// A plain integer (or a pointer to one) supplies the value of a "*" width.
class ScanArg {
public:
    ScanArg(QString* p) : m_v(p) {}
    ScanArg(char* p) : m_v(p) {}
    ScanArg(bool* p) : m_v(p) {}
    ScanArg(quint16* p) : m_v(p) {}
    ScanArg(qint32* p) : m_v(p) {}
    ScanArg(float* p) : m_v(p) {}
    ScanArg(double* p) : m_v(p) {}
    ScanArg(int width) : m_v(qint32(width)) {} // value of a "*" width

    using Value =
        std::variant<QString*, char*, bool*, quint16*, qint32*, float*, double*, qint32>;
    const Value& value() const { return m_v; }

private:
    Value m_v;
};

// Floats are written fixed-point without regard to the process locale,
// rounded half away from zero on the shortest text that reads back as the
// value (0.125 with two decimals gives 0.13). NaN writes nothing, infinities
// write "INF" and "-INF". Dates and times use the regional separators.
//
// Appends to `dest` and returns it. An upper-case directive letter puts a
// comma before its field when the text (including what `dest` held before)
// is not empty. A directive whose argument is missing (or of no use to its
// letter) writes its separator but no field.
QString& FormatText(QString& dest, QAnyStringView format, std::initializer_list<FmtArg> args = {});
QString& FormatText(QString& dest, QAnyStringView format, std::span<const FmtArg> args);
// Starts from an empty text.
QString FormatText(QAnyStringView format, std::initializer_list<FmtArg> args = {});
QString FormatText(QAnyStringView format, std::span<const FmtArg> args);

// Dates read with "%d" and "%j": any date before 1985 (the text 00/00/0000
// among them) reads as 0, "none"; a date past what the encoding holds
// (a DayNumber after 06/05/2164, a SecondsTime after 01/18/2053 03:14:07)
// reads as 0 and fails the scan. "%q" of an empty field reads as 0.
//
// `pos` is the 1-based index of the first character to read (0 or less counts
// as 1); on return, the index of the first character not consumed. Returns
// false when a directive or literal failed outside a "%[ ... %]" stretch; the
// scan always runs to the end of the format and keeps what it stored.
bool ScanText(const QString& source, int& pos, QAnyStringView format,
              std::initializer_list<ScanArg> args = {});
bool ScanText(const QString& source, int& pos, QAnyStringView format,
              std::span<const ScanArg> args);
bool ScanText(const QString& source, QAnyStringView format,
              std::initializer_list<ScanArg> args = {});
bool ScanText(const QString& source, QAnyStringView format, std::span<const ScanArg> args);

// 1-based index of the first field of `list` equal to `item` (case ignored), or 0.
// The list ends at its first carriage return or line feed.
int ListIndex(const QString& item, const QString& list);
// Removes the first field equal to `item` with one comma; true when removed.
bool ListDelete(const QString& item, QString& list);
// The n-th field (from 1; n <= 1 gives the first), quote-aware; empty past the end.
QString ListItem(const QString& list, int n);

} // namespace qv
