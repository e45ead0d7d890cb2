// The validated edit field: which texts are complete, in range and what
// they are worth, for each kind of value.

#include "explorer/ValidatedEdit.h"
#include "util/DateTime.h"

#include <QTest>

using qv::ValidatedEdit;
using Kind = ValidatedEdit::Kind;
using State = ValidatedEdit::State;

// Registering both enums lets QTest::addColumn and QFETCH carry them as data columns; without this
// the row tables below would not compile.
Q_DECLARE_METATYPE(ValidatedEdit::Kind)
Q_DECLARE_METATYPE(ValidatedEdit::State)

class TestValidatedEdit : public QObject {
    Q_OBJECT
private slots:
    void check_data();
    void check();
    void range();
    void formatReadsBack_data();
    void formatReadsBack();
};

// Each row pairs a text with the state and number the edit must give for that kind; `none` fills
// rows that are not Acceptable and is never compared, since check() reads the value only when one
// is returned. Durations are expected in seconds, so "01:02:03" gives 3600 + 120 + 3 = 3723.
void TestValidatedEdit::check_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<State>("state");
    QTest::addColumn<double>("value");
    const double none = -1;
    QTest::newRow("duration") << Kind::Duration << u"01:02:03"_qs << State::Acceptable << 3723.0;
    QTest::newRow("duration past a day") << Kind::Duration << u"25:00:00"_qs << State::Acceptable << 90000.0;
    QTest::newRow("negative duration") << Kind::Duration << u"-00:15:00"_qs << State::Acceptable << -900.0;
    // Texts that are well formed but out of range are expected as Intermediate, while a character
    // that cannot belong, as in the next-but-one row, makes the text Invalid.
    QTest::newRow("duration seconds 60") << Kind::Duration << u"00:00:60"_qs << State::Intermediate << none;
    QTest::newRow("duration being typed") << Kind::Duration << u"01:0"_qs << State::Intermediate << none;
    QTest::newRow("duration with a letter") << Kind::Duration << u"01:0a:00"_qs << State::Invalid << none;
    QTest::newRow("duration past 32 bits") << Kind::Duration << u"999999:00:00"_qs << State::Intermediate << none;
    QTest::newRow("date and time") << Kind::DateTime << u"01/01/1985 00:00:00"_qs << State::Acceptable << 86400.0;
    // Both the all-zero date and empty text are expected to read as 0, the "no date" value that
    // range() shows setAllowNoDate(false) can refuse.
    QTest::newRow("no date") << Kind::DateTime << u"00/00/0000 00:00:00"_qs << State::Acceptable << 0.0;
    QTest::newRow("empty date") << Kind::DateTime << QString() << State::Acceptable << 0.0;
    QTest::newRow("29 February of a leap year") << Kind::DateTime << u"02/29/2024 12:00:00"_qs
                                                << State::Acceptable
                                                << double(qv::EncodeSecondsTime(2024, 2, 29, 12, 0, 0));
    QTest::newRow("29 February otherwise") << Kind::DateTime << u"02/29/2023 12:00:00"_qs << State::Intermediate << none;
    QTest::newRow("hour 24") << Kind::DateTime << u"01/01/2000 24:00:00"_qs << State::Intermediate << none;
    // A 2054 date is expected to be rejected, while formatReadsBack expects a 2053 date to read
    // back exactly.
    QTest::newRow("past the encoding") << Kind::DateTime << u"01/01/2054 00:00:00"_qs << State::Intermediate << none;
    QTest::newRow("date without time") << Kind::DateTime << u"01/01/2000"_qs << State::Intermediate << none;
    // Date values are expected in whole days, so 01/02/1985 reads as 2, whereas DateTime gives
    // seconds and 01/01/1985 midnight reads as 86400.
    QTest::newRow("date") << Kind::Date << u"01/02/1985"_qs << State::Acceptable << 2.0;
    QTest::newRow("integer") << Kind::Integer << u" -42 "_qs << State::Acceptable << -42.0;
    QTest::newRow("integer past 32 bits") << Kind::Integer << u"2147483648"_qs << State::Intermediate << none;
    QTest::newRow("integer with a point") << Kind::Integer << u"1.0"_qs << State::Invalid << none;
    QTest::newRow("float") << Kind::Float << u"-1.5e2"_qs << State::Acceptable << -150.0;
    QTest::newRow("float too large") << Kind::Float << u"1e39"_qs << State::Intermediate << none;
    QTest::newRow("float as a word") << Kind::Float << u"inf"_qs << State::Invalid << none;
}

// Three answers must agree for each row: check() gives the state, value() returns a number only
// when Acceptable, and problem() is empty only when Acceptable.
void TestValidatedEdit::check() {
    QFETCH(Kind, kind);
    QFETCH(QString, text);
    QFETCH(State, state);
    QFETCH(double, value);
    const ValidatedEdit edit(kind);
    QCOMPARE(edit.check(text), state);
    const std::optional<double> v = edit.value(text);
    QCOMPARE(v.has_value(), state == State::Acceptable);
    if (v)
        QCOMPARE(*v, value);
    QCOMPARE(edit.problem(text).isEmpty(), state == State::Acceptable);
}

// The bound 90 itself is accepted, so the range is inclusive, and the problem text for an
// out-of-range value is expected to name the lower bound.
void TestValidatedEdit::range() {
    ValidatedEdit lat(Kind::Float);
    lat.setRange(-90, 90);
    QVERIFY(lat.isAcceptable(u"90"_qs));
    QVERIFY(!lat.isAcceptable(u"90.0001"_qs));
    QVERIFY(lat.problem(u"90.0001"_qs).contains(u"-90"_qs));
    ValidatedEdit date(Kind::DateTime);
    date.setAllowNoDate(false);
    QVERIFY(!date.isAcceptable(u"00/00/0000 00:00:00"_qs));
}

void TestValidatedEdit::formatReadsBack_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<double>("value");
    QTest::newRow("duration") << Kind::Duration << -3661.0;
    QTest::newRow("date and time") << Kind::DateTime << double(qv::EncodeSecondsTime(2053, 1, 18, 3, 14, 7));
    QTest::newRow("no date") << Kind::DateTime << 0.0;
    QTest::newRow("date") << Kind::Date << 12000.0;
    QTest::newRow("integer") << Kind::Integer << -2147483648.0;
    QTest::newRow("float") << Kind::Float << 0.125;
}

// Formatting a value and reading the text back must give the same number; the -99999 fallback
// equals no row's value, so a failed read fails the comparison.
void TestValidatedEdit::formatReadsBack() {
    QFETCH(Kind, kind);
    QFETCH(double, value);
    const ValidatedEdit edit(kind);
    const QString text = edit.format(value);
    QCOMPARE(edit.value(text).value_or(-99999), value);
}

// A QObject test class defined in a .cpp file needs its moc output included here, and the test
// runs with no GUI application.
QTEST_GUILESS_MAIN(TestValidatedEdit)
#include "tst_validatededit.moc"
