#pragma once
// The validated edit field of the property pages, without a toolkit: the
// input mask, the key filter and the range check of an edit that holds a
// time, a date, a date and time, an integer or a floating-point number.
//
// The pages read and write the text with the directive language ("%t"/"%T"
// for durations and times of day, "%j"/"%J" for date and time, "%d"/"%D"
// for dates); this class decides which texts are complete and in range.
//
//   Duration  [-]h...h:mm:ss       seconds, signed; hours not limited to 23
//   DateTime  MM/DD/YYYY hh:mm:ss  a SecondsTime (01/01/1985 00:00:00 and later)
//   Date      MM/DD/YYYY           a DayNumber
//   Integer   [-]digits            32-bit signed, within [min, max]
//   Float     [-]d.d[e[-]d]        within [min, max], finite
//
// Date and time separators are the regional ones (util/Regional.h).
// All-zero dates ("00/00/0000 00:00:00") and an empty text are "no date":
// they are accepted when the field allows no date, and read as 0.

#include <QString>
#include <optional>

namespace qv {

class ValidatedEdit {
public:
    enum class Kind { Duration, DateTime, Date, Integer, Float };
    // How a text fares while it is being typed.
    enum class State { Invalid, Intermediate, Acceptable };

    explicit ValidatedEdit(Kind kind = Kind::Duration);

    Kind kind() const { return m_kind; }
    // Range of the value (seconds for Duration, SecondsTime for DateTime,
    // DayNumber for Date). Defaults: the whole range of the kind.
    void setRange(double min, double max);
    double minimum() const { return m_min; }
    double maximum() const { return m_max; }
    // Whether an empty or all-zero date means "no date" (DateTime and Date).
    void setAllowNoDate(bool allow) { m_allowNoDate = allow; }
    bool allowNoDate() const { return m_allowNoDate; }

    // Characters the field accepts at all (the key filter).
    bool acceptsChar(QChar c) const;
    // The state of a text: Acceptable when it is complete and in range;
    // Intermediate when it may still become acceptable by typing on;
    // Invalid otherwise.
    State check(const QString& text) const;
    bool isAcceptable(const QString& text) const { return check(text) == State::Acceptable; }

    // The value of an acceptable text (0 for "no date"), or nothing.
    std::optional<double> value(const QString& text) const;
    // The text of a value, as the pages show it.
    QString format(double value) const;
    // A placeholder that shows the expected shape ("hh:mm:ss", "MM/DD/YYYY hh:mm:ss").
    QString placeholder() const;
    // A short text that says what is wrong with a text that is not acceptable.
    QString problem(const QString& text) const;

private:
    Kind m_kind;
    double m_min;
    double m_max;
    bool m_allowNoDate = true;
};

// Reads a duration ("%T": optional sign, hours, minutes, seconds) when the
// whole text is one, minutes and seconds below 60. Blanks at either end are
// ignored.
std::optional<qint32> ParseDuration(const QString& text);
// Reads a date and time ("%J") when the whole text is one and names a real
// date and time the SecondsTime encoding holds. "No date" texts are not dates
// here: see IsNoDateText.
std::optional<qint32> ParseDateTime(const QString& text);
// True for an empty text (blanks only) and for a date whose digits are all 0.
bool IsNoDateText(const QString& text);
// A 32-bit signed integer, the whole text (blanks at either end ignored).
std::optional<qint32> ParseInteger(const QString& text);
// A finite number, the whole text, that fits a 32-bit float.
std::optional<float> ParseFloat(const QString& text);

} // namespace qv
