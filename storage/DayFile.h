#pragma once
// TDayFile: a file name that carries the date, so that a new file begins each
// year, month, day, hour or minute (or every n of them).
//
// The name pattern ("yyyymmdd.log", "QLyymmdd.Log", "yyyy/mmdd.log",
// "yyyymmddhh#06.dat") is put under a directory; the date fields are looked
// up in the pattern only, never in the directory (so "/home/admin/" keeps its
// "mi"), and a "#NN" step is taken out of the pattern before the fields are
// located. Fields (case-sensitive, first occurrence each): "yyyy" (or "yy"),
// "mm", "dd", "hh", "mi".
//
// Owners use it in this order: while their file is open, HasDateFields() is
// true and NewPeriod(t) answers true, they close the file, SetTime(t) and open
// Name(); while their file is closed, they SetTime(t) and open Name().

#include <QString>
#include <QtGlobal>

namespace qv {

class TDayFile {
public:
    TDayFile() = default;
    // `name`: the pattern; `ext`: an extension with its point (".log"), added
    // when the pattern's file name has none; `dir`: the directory put before a
    // relative pattern.
    TDayFile(const QString& name, const QString& ext, const QString& dir);

    // The composed file name, with the date fields of the period in effect
    // (the raw pattern letters until SetTime is first called).
    const QString& Name() const { return m_name; }
    bool HasDateFields() const { return m_hasDateFields; }
    int Step() const { return m_step; }
    qint32 LastTime() const { return m_lastTime; }

    // True when `t` falls into another period than the one in effect; the
    // new period then takes effect. Always false without date fields.
    bool NewPeriod(qint32 t);
    // Brings Name() up to date for time `t`.
    void SetTime(qint32 t);

    // Length of the directory part put before the pattern (0 for an absolute
    // pattern): the date fields all lie at or after this position.
    qsizetype PatternStart() const { return m_patternStart; }

private:
    QString m_name;
    bool m_hasDateFields = false;
    qint32 m_lastTime = 0;
    int m_year = -1, m_month = -1, m_day = -1, m_hour = -1, m_minute = 0, m_second = -1;
    qsizetype m_posYear4 = -1, m_posYear2 = -1, m_posMonth = -1, m_posDay = -1, m_posHour = -1,
              m_posMinute = -1;
    qsizetype m_patternStart = 0;
    int m_step = 1;
};

// The extension of a file name pattern with its point (".log"), or empty.
// Only the last path component counts.
QString PatternExtension(const QString& pattern);

// Where the dated part of a pattern begins: 0 for a relative pattern; for an
// absolute one, the start of the first path component that shows a year,
// month, day or hour field (else of its last component). What stands before
// it is a fixed directory.
qsizetype PatternFieldStart(const QString& pattern);

// The date of a file name laid out by `pattern` (the LogFileName of a group):
// the DayNumber of its year, month and day fields, 0 when the name does not
// follow the pattern or its fields are no real date. `relativeName` is the
// file's path below the directory the pattern is put under ("20050301.log",
// or "2005/0301.log" for "yyyy/mmdd.log"). Literal characters compare
// without regard to ASCII case; a "#NN" step is ignored. With
// `allowAffixes`, any text may stand before and after the pattern's file
// name part (a station name put there by station naming). A pattern without
// a four-digit year, month and day never gives a date.
quint16 DayFromPatternName(const QString& relativeName, const QString& pattern,
                           bool allowAffixes = false);

} // namespace qv
