/*
 * Turns a file name pattern into a dated file name, and reads the date back out of such a name.
 * The TDayFile constructor takes out the "#NN" step and completes the pattern: it adds the
 * extension and puts the directory before a relative pattern. It then records where each date
 * field sits in the composed name. NewPeriod rounds the time into a period and remembers it, and
 * SetTime writes that period's digits over the field letters in place, so the name never changes
 * length. DayFromPatternName cuts the pattern into field and literal tokens and matches the name's
 * directories, stem and extension against them.
 */
#include "storage/DayFile.h"

#include "util/DateTime.h"

#include <QDate>
#include <QDir>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Removes the first "#" of `pattern` with the two digits after it and
// returns the step they give (1 when there is none; "#00" counts as 1).
int takeStep(QString& pattern) {
    const qsizetype hash = pattern.indexOf(u'#');
    // The second digit must exist, so "#0" at the end gives step 1, and a "#" without two digits
    // stays in the pattern as a literal.
    if (hash < 0 || hash + 2 >= pattern.size() || !isDigit(pattern[hash + 1]) ||
        !isDigit(pattern[hash + 2]))
        return 1;
    // Example: "yyyymmddhh#06.dat" gives step 6 and leaves "yyyymmddhh.dat".
    const int step = (pattern[hash + 1].unicode() - u'0') * 10 + (pattern[hash + 2].unicode() - u'0');
    pattern.remove(hash, 3);
    return step < 1 ? 1 : step;
}

// Where the date fields of an absolute pattern are looked for: from the first
// path component that shows a year, month, day or hour field, else in the
// last component only. A relative pattern is searched as a whole.
qsizetype fieldSearchStart(const QString& pattern) {
    // Example: for "/home/admin/yyyy/mmdd.log" the search starts at the "yyyy" component, so the
    // "mi" in "admin" is never taken for a minute field; "mi" is deliberately not one of the
    // markers checked.
    if (!QDir::isAbsolutePath(pattern))
        return 0;
    qsizetype start = 0;
    qsizetype lastStart = 0;
    while (start <= pattern.size()) {
        qsizetype end = pattern.indexOf(u'/', start);
        if (end < 0)
            end = pattern.size();
        const QStringView comp = QStringView(pattern).mid(start, end - start);
        if (comp.contains(u"yy") || comp.contains(u"mm") || comp.contains(u"dd") ||
            comp.contains(u"hh"))
            return start;
        lastStart = start;
        start = end + 1;
    }
    // With no marked component, this is the start of the last component; after a trailing slash it
    // equals the pattern's length.
    return lastStart;
}

qsizetype findFrom(const QString& s, QLatin1StringView what, qsizetype from) {
    return s.indexOf(what, from, Qt::CaseSensitive);
}

void putDigits(QString& name, qsizetype pos, int value, int width) {
    // Writes the digits from the right, so a value wider than `width` keeps only its low digits; a
    // negative value or missing field leaves the letters alone.
    if (pos < 0 || value < 0 || pos + width > name.size())
        return;
    for (int i = width - 1; i >= 0; --i) {
        name[pos + i] = QChar(u'0' + value % 10);
        value /= 10;
    }
}

} // namespace

qsizetype PatternFieldStart(const QString& pattern) { return fieldSearchStart(pattern); }

QString PatternExtension(const QString& pattern) {
    const qsizetype slash = pattern.lastIndexOf(u'/');
    const qsizetype dot = pattern.lastIndexOf(u'.');
    // A dot that stands before the last slash belongs to a directory ("dir.x/name"), not to an
    // extension.
    if (dot < 0 || dot < slash)
        return {};
    return pattern.mid(dot);
}

TDayFile::TDayFile(const QString& name, const QString& ext, const QString& dir) {
    QString pattern = name;
    m_step = takeStep(pattern);
    // The extension is checked after the step is taken out, so "name#02" still gets ".log"
    // appended.
    if (!ext.isEmpty() && PatternExtension(pattern).isEmpty())
        pattern += ext;
    QString prefix;
    if (!dir.isEmpty() && !QDir::isAbsolutePath(pattern)) {
        prefix = dir;
        if (!prefix.endsWith(u'/'))
            prefix += u'/';
    }
    // The date fields always lie at or after this offset, since the directory is never searched.
    m_patternStart = prefix.size();
    m_name = prefix + pattern;

    // For "yyyy", this search finds "yy" at the same position as the four-digit year.
    const qsizetype from = m_patternStart + fieldSearchStart(pattern);
    m_posYear4 = findFrom(m_name, "yyyy"_L1, from);
    m_posYear2 = findFrom(m_name, "yy"_L1, from);
    m_posMonth = findFrom(m_name, "mm"_L1, from);
    m_posDay = findFrom(m_name, "dd"_L1, from);
    m_posHour = findFrom(m_name, "hh"_L1, from);
    m_posMinute = findFrom(m_name, "mi"_L1, from);
    // The four-digit year needs no test of its own, because it always sets m_posYear2 too.
    m_hasDateFields = m_posYear2 >= 0 || m_posMonth >= 0 || m_posDay >= 0 || m_posHour >= 0 ||
                      m_posMinute >= 0;
}

bool TDayFile::NewPeriod(qint32 t) {
    // The period fields stay at their start values here, so SetTime writes nothing into a name
    // without fields.
    if (!m_hasDateFields)
        return false;
    const DateTimeParts p = DecodeSecondsTime(t);
    int year = p.year, month = p.month, day = p.day, hour = p.hour, minute = p.minute;
    // The smallest unit shown is grouped by the step. Days and months count
    // from 1, so their groups start at 1 (days 1-7, 8-14, ... with "#07").
    if (m_posMinute >= 0)
        minute -= minute % m_step;
    else if (m_posHour >= 0)
        hour -= hour % m_step;
    else if (m_posDay >= 0)
        day -= (day - 1) % m_step;
    else if (m_posMonth >= 0)
        month -= (month - 1) % m_step;
    else if (m_posYear2 >= 0)
        year -= year % m_step;

    // Only the fields the name shows are compared. A pattern "yyyymmdd" thus starts no new period
    // when the hour changes.
    bool same = true;
    if (m_posMinute >= 0 && minute != m_minute)
        same = false;
    if (m_posHour >= 0 && hour != m_hour)
        same = false;
    if (m_posDay >= 0 && day != m_day)
        same = false;
    if (m_posMonth >= 0 && month != m_month)
        same = false;
    if (m_posYear2 >= 0 && year != m_year)
        same = false;
    if (same)
        return false;
    // All parts are stored, hidden ones too, so each comparison starts from the period in effect.
    m_lastTime = t;
    m_year = year;
    m_month = month;
    m_day = day;
    m_hour = hour;
    m_minute = minute;
    m_second = p.second;
    return true;
}

void TDayFile::SetTime(qint32 t) {
    // The initial m_year of -1 makes the first call compute a period even when t equals the
    // initial m_lastTime of 0.
    if (t != m_lastTime || m_year < 0)
        NewPeriod(t);
    if (m_posYear4 >= 0)
        putDigits(m_name, m_posYear4, m_year, 4);
    else if (m_posYear2 >= 0)
        putDigits(m_name, m_posYear2, m_year < 0 ? -1 : m_year % 100, 2);
    putDigits(m_name, m_posMonth, m_month, 2);
    putDigits(m_name, m_posDay, m_day, 2);
    putDigits(m_name, m_posHour, m_hour, 2);
    putDigits(m_name, m_posMinute, m_minute, 2);
}

// ---------------------------------------------------------------------------
// Reading the date back out of a file name

namespace {

enum class Field { None, Year4, Year2, Month, Day, Hour, Minute };

struct Token {
    Field field = Field::None; // None: one literal character
    QChar ch;
    // A literal takes one character, a four-digit year four, and every other field two.
    int width() const { return field == Field::None ? 1 : field == Field::Year4 ? 4 : 2; }
};

QList<Token> tokenize(QStringView pattern) {
    struct Found {
        Field f;
        qsizetype pos;
        int width;
    };
    const QString p = pattern.toString();
    QList<Found> found;
    // A four-digit year takes the place of "yy", the same choice the TDayFile constructor makes.
    const qsizetype y4 = p.indexOf("yyyy"_L1);
    if (y4 >= 0)
        found.append({Field::Year4, y4, 4});
    else if (const qsizetype y2 = p.indexOf("yy"_L1); y2 >= 0)
        found.append({Field::Year2, y2, 2});
    const std::pair<QLatin1StringView, Field> others[] = {{"mm"_L1, Field::Month},
                                                          {"dd"_L1, Field::Day},
                                                          {"hh"_L1, Field::Hour},
                                                          {"mi"_L1, Field::Minute}};
    for (const auto& [text, f] : others) {
        const qsizetype pos = p.indexOf(text);
        if (pos >= 0)
            found.append({f, pos, 2});
    }
    QList<Token> tokens;
    for (qsizetype i = 0; i < p.size();) {
        const Found* hit = nullptr;
        // When two fields start at the same position, the wider one wins. Text that a consumed
        // field covers is not looked at again, so "ddd" is a day field followed by a literal "d".
        for (const Found& f : found)
            if (f.pos == i && (!hit || f.width > hit->width))
                hit = &f;
        if (hit) {
            tokens.append({hit->f, {}});
            i += hit->width;
        } else {
            tokens.append({Field::None, p[i]});
            ++i;
        }
    }
    return tokens;
}

bool sameLetter(QChar a, QChar b) {
    // Only ASCII A to Z are folded, to match file systems that ignore the case of those letters.
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    return fold(a.unicode()) == fold(b.unicode());
}

struct Fields {
    int year = -1, month = -1, day = -1;
};

// Matches `tokens` at `pos` of `name`; the end position, or -1.
qsizetype matchTokens(QStringView name, qsizetype pos, const QList<Token>& tokens, Fields& out) {
    for (const Token& t : tokens) {
        if (t.field == Field::None) {
            if (pos >= name.size() || !sameLetter(name[pos], t.ch))
                return -1;
            ++pos;
            continue;
        }
        const int w = t.width();
        if (pos + w > name.size())
            return -1;
        int v = 0;
        for (int k = 0; k < w; ++k) {
            if (!isDigit(name[pos + k]))
                return -1;
            v = v * 10 + (name[pos + k].unicode() - u'0');
        }
        pos += w;
        // A two-digit year, an hour or a minute must still be digits but its value is dropped.
        // Because of that, a pattern with only "yy" can never give a date.
        switch (t.field) {
        case Field::Year4: out.year = v; break;
        case Field::Month: out.month = v; break;
        case Field::Day: out.day = v; break;
        default: break;
        }
    }
    return pos;
}

} // namespace

quint16 DayFromPatternName(const QString& relativeName, const QString& patternIn,
                           bool allowAffixes) {
    QString pattern = patternIn;
    // The step is only taken out so that "#NN" is not matched as literal text.
    takeStep(pattern);
    // Split both into the directories and the last component; the last
    // component into its stem and its extension.
    const qsizetype pslash = pattern.lastIndexOf(u'/');
    const qsizetype nslash = relativeName.lastIndexOf(u'/');
    // With no slash, lastIndexOf gives -1, so the directory part is empty and the whole string is
    // the last component.
    const QStringView pDirs = QStringView(pattern).left(pslash + 1);
    const QStringView nDirs = QStringView(relativeName).left(nslash + 1);
    const QStringView pLast = QStringView(pattern).mid(pslash + 1);
    const QStringView nLast = QStringView(relativeName).mid(nslash + 1);
    const QString ext = PatternExtension(pLast.toString());
    const QStringView pStem = pLast.left(pLast.size() - ext.size());

    // The fields are numbered over the whole pattern (first occurrence of
    // each), so tokenize it once and split the tokens the same way.
    const QList<Token> all = tokenize(pattern);
    QList<Token> dirTokens, stemTokens;
    {
        qsizetype pos = 0;
        // Tokens are placed by their width over the original pattern. Those that fall into the
        // extension are dropped, because the extension is compared letter by letter below.
        for (const Token& t : all) {
            if (pos < pDirs.size())
                dirTokens.append(t);
            else if (pos < pDirs.size() + pStem.size())
                stemTokens.append(t);
            pos += t.width();
        }
    }
    Fields f;
    // The directories must match exactly and in full; affixes are allowed only around the file
    // name.
    if (matchTokens(nDirs, 0, dirTokens, f) != nDirs.size())
        return 0;
    if (nLast.size() < ext.size())
        return 0;
    const QStringView nExt = nLast.right(ext.size());
    for (qsizetype i = 0; i < ext.size(); ++i)
        if (!sameLetter(nExt[i], ext[i]))
            return 0;
    const QStringView nStem = nLast.left(nLast.size() - ext.size());
    // With affixes, each start in the stem is tried, and the earliest one that gives a valid date
    // wins. Example: "st1_20050301x.log" against "yyyymmdd.log" matches from position 4.
    const qsizetype lastStart = allowAffixes ? nStem.size() : 0;
    for (qsizetype start = 0; start <= lastStart; ++start) {
        Fields g = f;
        const qsizetype end = matchTokens(nStem, start, stemTokens, g);
        if (end < 0 || (!allowAffixes && end != nStem.size()))
            continue;
        // The first structural match that lacks a year, month or day settles it: other starts
        // would lack the same field.
        if (g.year < 0 || g.month < 0 || g.day < 0)
            return 0; // the pattern cannot date a file
        if (!QDate::isValid(g.year, g.month, g.day))
            continue;
        // A day number of 0, or none at all, is taken as no date, and the next start is tried.
        const auto dn = DayNumberChecked(g.year, g.month, g.day);
        if (dn && *dn != 0)
            return *dn;
    }
    return 0;
}

} // namespace qv
