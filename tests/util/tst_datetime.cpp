/*
 * Checks the day and second encodings against fixed values and against QDate. Day numbers count
 * from 0 on the eve of 1985 and fit 16 bits; second times count on the same days and fit a signed
 * 32-bit value. Out-of-range month and day values roll into neighbouring months. The checked
 * variants must reject exactly the first value past each limit. The last slot installs a
 * FixedClock and clears it again with setClock(nullptr).
 */
#include "util/Clock.h"
#include "util/DateTime.h"

#include <QTest>

using namespace qv;

class TestDateTime : public QObject {
    Q_OBJECT
private slots:
    void dayNumber_data();
    void dayNumber();
    void decodeRoundTrip();
    void weekday_data();
    void weekday();
    void secondsTime();
    void checkedLimits();
    void composeTime_data();
    void composeTime();
    void calendarDays();
    void clockSeam();
};

void TestDateTime::dayNumber_data() {
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("d");
    QTest::addColumn<int>("expected");
    // Day 1 is the first day of 1985 and its eve is 0. Earlier dates, and the all-zero input, give
    // 0 rather than a negative or wrapped value.
    QTest::newRow("first day") << 1985 << 1 << 1 << 1;
    QTest::newRow("epoch is 0") << 1984 << 12 << 31 << 0;
    QTest::newRow("long before") << 1900 << 6 << 1 << 0;
    QTest::newRow("all zero") << 0 << 0 << 0 << 0;
    // 1985 has 365 days, so the next new year is day 366. Three 365-day years put the start of
    // 1988 at day 1096, and 31 days of January plus 29 of February put 1 March at 1156.
    QTest::newRow("1986") << 1986 << 1 << 1 << 366;
    QTest::newRow("after leap day") << 1988 << 3 << 1 << 1156;
    // Months 13 and 14 roll into the next year and month 0 acts as January. Day 32 rolls into the
    // next month, and day 0 is the last day of the previous month.
    QTest::newRow("month 14 rolls") << 2004 << 14 << 1 << int(DayNumber(2005, 2, 1));
    QTest::newRow("month 13 is next january") << 2004 << 13 << 5 << int(DayNumber(2005, 1, 5));
    QTest::newRow("month 0 like january") << 2005 << 0 << 10 << int(DayNumber(2005, 1, 10));
    QTest::newRow("day overflows") << 2005 << 1 << 32 << int(DayNumber(2005, 2, 1));
    QTest::newRow("day zero") << 2005 << 3 << 0 << int(DayNumber(2005, 2, 28));
    QTest::newRow("back before 1985") << 1985 << 1 << -5 << 0;
    // Unlike the 2004 row, month 13 of 1984 does not roll into 1985: the result is 0, not day 1.
    QTest::newRow("month 13 of 1984 stays 1984") << 1984 << 13 << 1 << 0;
    // 65535 is the largest day a 16-bit number holds. The next day wraps to 0 here, while
    // DayNumberChecked returns no value for it.
    QTest::newRow("16-bit top") << 2164 << 6 << 5 << 65535;
    QTest::newRow("16-bit wrap") << 2164 << 6 << 6 << 0;
}

void TestDateTime::dayNumber() {
    QFETCH(int, y);
    QFETCH(int, m);
    QFETCH(int, d);
    QFETCH(int, expected);
    QCOMPARE(int(DayNumber(y, m, d)), expected);
}

void TestDateTime::decodeRoundTrip() {
    // Stepping by 97 from 1 samples days across the whole 16-bit range. Each must decode and
    // re-encode unchanged, and must agree with QDate counting the same number of days from the
    // epoch eve.
    for (int dn = 1; dn <= 65535; dn += 97) {
        int y, m, d;
        DecodeDayNumber(quint16(dn), y, m, d);
        QCOMPARE(int(DayNumber(y, m, d)), dn);
        QCOMPARE(QDate(1984, 12, 31).addDays(dn), QDate(y, m, d));
    }
}

void TestDateTime::weekday_data() {
    QTest::addColumn<QDate>("date");
    // The epoch eve is a Monday, and the pre-1970 row shows Weekday is not limited to encodable
    // days. The result must use QDate's numbering, Monday 1 to Sunday 7.
    QTest::newRow("epoch monday") << QDate(1984, 12, 31);
    QTest::newRow("sunday") << QDate(2005, 3, 6);
    QTest::newRow("leap") << QDate(2000, 2, 29);
    QTest::newRow("before epoch") << QDate(1970, 1, 1);
}

void TestDateTime::weekday() {
    QFETCH(QDate, date);
    QCOMPARE(Weekday(date.year(), date.month(), date.day()), date.dayOfWeek());
}

void TestDateTime::secondsTime() {
    // A second time is the day number times 86400 plus the second of day, so the first second of
    // day 1 is 86400.
    QCOMPARE(EncodeSecondsTime(1985, 1, 1, 0, 0, 0), 86400);
    const qint32 t = EncodeSecondsTime(2005, 3, 5, 14, 37, 12);
    QCOMPARE(DecodeSecondsTime(t), (DateTimeParts{2005, 3, 5, 14, 37, 12}));
    // Midnight belongs to the new day.
    QCOMPARE(DecodeSecondsTime(EncodeSecondsTime(2005, 3, 6, 0, 0, 0)),
             (DateTimeParts{2005, 3, 6, 0, 0, 0}));
    int h, m, s;
    // 90000 s divides into 25 hours exactly; the hour count is not wrapped into days.
    SplitTimeOfDay(90000, h, m, s);
    QCOMPARE(h, 25);
    QCOMPARE(m, 0);
    QCOMPARE(s, 0);
    QCOMPARE(TimeOfDay(1, 1, 1), 3661);
}

void TestDateTime::checkedLimits() {
    // 2147483647 is the last second a qint32 holds, and one second more makes the checked encoder
    // return no value.
    QCOMPARE(EncodeSecondsTimeChecked(2053, 1, 18, 3, 14, 7), std::optional<qint32>(2147483647));
    QVERIFY(!EncodeSecondsTimeChecked(2053, 1, 18, 3, 14, 8));
    QVERIFY(!DayNumberChecked(2164, 6, 6));
    QCOMPARE(DayNumberChecked(2164, 6, 5), std::optional<quint16>(65535));
    // A date before 1985 is valid for the checked form and gives 0, unlike an overflow, which
    // gives no value.
    QCOMPARE(DayNumberChecked(1980, 1, 1), std::optional<quint16>(0));
}

void TestDateTime::composeTime_data() {
    QTest::addColumn<DateTimeParts>("parts");
    QTest::addColumn<DateTimeParts>("offsets");
    QTest::addColumn<DateTimeParts>("expected");
    // One month after 31 January asks for 31 February. In 2005 that is 3 days past the 28th, so
    // the result is 3 March.
    QTest::newRow("plus month past february")
        << DateTimeParts{2005, 1, 31, 9, 0, 0} << DateTimeParts{0, 1, 0, 0, 0, 0}
        << DateTimeParts{2005, 3, 3, 9, 0, 0};
    QTest::newRow("minus one month in january")
        << DateTimeParts{2005, 1, 1, 0, 0, 0} << DateTimeParts{0, -1, 0, 0, 0, 0}
        << DateTimeParts{2004, 12, 1, 0, 0, 0};
    // Month offsets carry whole years. -13 from January 2005 lands in December 2003, -12 in
    // January 2004, and -24 from December 2005 in December 2003.
    QTest::newRow("minus 13 months")
        << DateTimeParts{2005, 1, 15, 0, 0, 0} << DateTimeParts{0, -13, 0, 0, 0, 0}
        << DateTimeParts{2003, 12, 15, 0, 0, 0};
    QTest::newRow("minus 12 months")
        << DateTimeParts{2005, 1, 15, 0, 0, 0} << DateTimeParts{0, -12, 0, 0, 0, 0}
        << DateTimeParts{2004, 1, 15, 0, 0, 0};
    QTest::newRow("minus 24 months from december")
        << DateTimeParts{2005, 12, 15, 0, 0, 0} << DateTimeParts{0, -24, 0, 0, 0, 0}
        << DateTimeParts{2003, 12, 15, 0, 0, 0};
    QTest::newRow("plus 12 months from december")
        << DateTimeParts{2005, 12, 15, 0, 0, 0} << DateTimeParts{0, 12, 0, 0, 0, 0}
        << DateTimeParts{2006, 12, 15, 0, 0, 0};
    // A negative minute offset borrows from the hour and the day, crossing back over midnight.
    QTest::newRow("negative time offset crosses midnight")
        << DateTimeParts{2005, 3, 5, 0, 0, 0} << DateTimeParts{0, 0, 0, 0, -30, 0}
        << DateTimeParts{2005, 3, 4, 23, 30, 0};
    QTest::newRow("year and day offsets")
        << DateTimeParts{2005, 3, 5, 10, 0, 0} << DateTimeParts{1, 0, 1, 0, 0, 0}
        << DateTimeParts{2006, 3, 6, 10, 0, 0};
}

void TestDateTime::composeTime() {
    QFETCH(DateTimeParts, parts);
    QFETCH(DateTimeParts, offsets);
    QFETCH(DateTimeParts, expected);
    QCOMPARE(DecodeSecondsTime(ComposeTime(parts, offsets)), expected);
    // Every row stays within range, so the checked form must also return a value.
    QVERIFY(ComposeTimeChecked(parts, offsets).has_value());
}

void TestDateTime::calendarDays() {
    // 01/01/1985 is day 31048 of the platform calendar.
    QCOMPARE(SecondsTimeToCalendar(86400), 31048.0);
    QCOMPARE(CalendarToSecondsTime(31048.5), 86400 + 43200);
    // Rounded to the nearest second.
    QCOMPARE(CalendarToSecondsTime(31048.0 + 0.6 / 86400.0), 86401);
    const qint32 t = EncodeSecondsTime(2010, 7, 4, 13, 5, 59);
    // A time with a non-zero seconds field must survive the trip through calendar days and the
    // trip through QDateTime to the exact second.
    QCOMPARE(CalendarToSecondsTime(SecondsTimeToCalendar(t)), t);
    QCOMPARE(DateTimeToSecondsTime(SecondsTimeToDateTime(t)), t);
}

void TestDateTime::clockSeam() {
    auto fixed = std::make_shared<FixedClock>(QDateTime(QDate(2005, 3, 5), QTime(14, 37, 12)));
    // NowSeconds and TodayDayNumber read whichever clock setClock installed. Advancing the fixed
    // clock by 60 s moves NowSeconds by exactly one minute.
    setClock(fixed);
    QCOMPARE(NowSeconds(), EncodeSecondsTime(2005, 3, 5, 14, 37, 12));
    QCOMPARE(TodayDayNumber(), DayNumber(2005, 3, 5));
    fixed->advanceSeconds(60);
    QCOMPARE(NowSeconds(), EncodeSecondsTime(2005, 3, 5, 14, 38, 12));
    // Clearing the clock here keeps the fixed one from reaching other tests.
    setClock(nullptr);
}

QTEST_APPLESS_MAIN(TestDateTime)
#include "tst_datetime.moc"
