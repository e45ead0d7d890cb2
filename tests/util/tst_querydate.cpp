/*
 * Exercises QueryDate and DateFromFileName. QueryDate turns a word such as TODAY or LAST WEEK, or
 * a month/day/year date with optional time, plus an optional signed offset, into a seconds count
 * relative to a reference moment. DateFromFileName reads a day number out of a file name by a
 * yyyymmdd-style pattern. Expectations are built with at and text. Readable forms are compared
 * before raw values, so a failure prints dates. The regional separators and the clock are
 * process-wide; cleanup restores '/' and ':' and removes any fixed clock after each test.
 */
#include "util/Clock.h"
#include "util/DateTime.h"
#include "util/QueryDate.h"
#include "util/Regional.h"

#include <QTest>

using namespace qv;

namespace {

// Encodes through the same function the code under test uses, so expectations are written in
// calendar terms; the texts rows show the first second of 1985 encodes as 86400 and the range ends
// at the 32-bit maximum in January 2053.
qint32 at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return EncodeSecondsTime(y, mo, d, h, mi, s);
}

// Renders a seconds value as MM/DD/YYYY HH:MM:SS so that a failed QCOMPARE shows two dates instead
// of two counts.
QString text(qint32 t) {
    const DateTimeParts p = DecodeSecondsTime(t);
    return QString::asprintf("%02d/%02d/%04d %02d:%02d:%02d", p.month, p.day, p.year, p.hour,
                             p.minute, p.second);
}

// Saturday.
const qint32 kRef = at(2005, 3, 5, 14, 37, 12);

} // namespace

class TestQueryDate : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void words_data();
    void words();
    void texts_data();
    void texts();
    void refused_data();
    void refused();
    void regionalSeparators_data();
    void regionalSeparators();
    void referenceZeroIsNow();

    void dateFromFileName_data();
    void dateFromFileName();
};

// Runs after every test function; regionalSeparators and referenceZeroIsNow change global settings
// that later rows would otherwise inherit.
void TestQueryDate::cleanup() {
    setRegional(QLatin1Char('/'), QLatin1Char(':'));
    setClock(nullptr);
}

// Rows pin each word against the Saturday reference. Weeks start on Sunday, so THIS WEEK is the
// Sunday six days back and NEXT WEEK the next day. Day words truncate to midnight, hour words to
// the hour, and month and year words to the first day. An unknown word, or one with doubled inner
// blanks, falls back to the reference truncated to the hour with ok still true.
void TestQueryDate::words_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<qint32>("reference");
    QTest::addColumn<qint32>("expected");

    // The lambda keeps each row on one line; expressions are read as Latin-1, so the non-ASCII row
    // below is added directly.
    auto row = [](const char* name, const char* expr, qint32 ref, qint32 expected) {
        QTest::newRow(name) << QString::fromLatin1(expr) << ref << expected;
    };
    // Every word of the table at Saturday 03/05/2005 14:37:12.
    row("NOW", "NOW", kRef, kRef);
    row("TODAY", "TODAY", kRef, at(2005, 3, 5));
    row("YESTERDAY", "YESTERDAY", kRef, at(2005, 3, 4));
    row("TOMORROW", "TOMORROW", kRef, at(2005, 3, 6));
    // LAST n DAYS counts n days back from today's midnight: from the 5th, LAST 2 DAYS gives the
    // 3rd and LAST 5 DAYS crosses into February.
    row("LAST 2 DAYS", "LAST 2 DAYS", kRef, at(2005, 3, 3));
    row("LAST 3 DAYS", "LAST 3 DAYS", kRef, at(2005, 3, 2));
    row("LAST 5 DAYS", "LAST 5 DAYS", kRef, at(2005, 2, 28));
    row("NEXT HOUR", "NEXT HOUR", kRef, at(2005, 3, 5, 15));
    row("LAST HOUR", "LAST HOUR", kRef, at(2005, 3, 5, 13));
    row("LAST 2 HOURS", "LAST 2 HOURS", kRef, at(2005, 3, 5, 12));
    row("LAST 3 HOURS", "LAST 3 HOURS", kRef, at(2005, 3, 5, 11));
    row("LAST 6 HOURS", "LAST 6 HOURS", kRef, at(2005, 3, 5, 8));
    row("LAST 12 HOURS", "LAST 12 HOURS", kRef, at(2005, 3, 5, 2));
    row("THIS WEEK", "THIS WEEK", kRef, at(2005, 2, 27));
    row("LAST WEEK", "LAST WEEK", kRef, at(2005, 2, 20));
    row("NEXT WEEK", "NEXT WEEK", kRef, at(2005, 3, 6));
    row("THIS MONTH", "THIS MONTH", kRef, at(2005, 3, 1));
    row("LAST MONTH", "LAST MONTH", kRef, at(2005, 2, 1));
    row("NEXT MONTH", "NEXT MONTH", kRef, at(2005, 4, 1));
    row("THIS YEAR", "THIS YEAR", kRef, at(2005, 1, 1));
    row("LAST YEAR", "LAST YEAR", kRef, at(2004, 1, 1));
    row("NEXT YEAR", "NEXT YEAR", kRef, at(2006, 1, 1));
    row("unknown word truncates to the hour", "SOMETIME", kRef, at(2005, 3, 5, 14));
    row("inner blanks are part of the word", "LAST  2 HOURS", kRef, at(2005, 3, 5, 14));

    // Spelling: case, blanks around, ASCII-only folding.
    row("lower case", "today", kRef, at(2005, 3, 5));
    row("mixed case", "Last 2 Hours", kRef, at(2005, 3, 5, 12));
    row("leading and trailing blanks", "   NEXT MONTH  \t", kRef, at(2005, 4, 1));
    // U+017F upper-cases to 'S' under full Unicode folding, so this row checks that only ASCII
    // letters are folded and the text counts as an unknown word.
    QTest::newRow("long s is not an s") << QStringLiteral("YE\u017FTERDAY") << kRef
                                        << at(2005, 3, 5, 14);

    // Week, month and year boundaries.
    const qint32 sunday = at(2005, 3, 6, 10, 20, 30);
    row("THIS WEEK on a Sunday", "THIS WEEK", sunday, at(2005, 2, 27));
    row("NEXT WEEK on a Sunday is that day", "NEXT WEEK", sunday, at(2005, 3, 6));
    // Monday at 1 a.m. belongs to the week that began the day before, so THIS WEEK is that Sunday.
    row("THIS WEEK on a Monday", "THIS WEEK", at(2005, 3, 7, 1), at(2005, 3, 6));
    row("LAST WEEK across the year", "LAST WEEK", at(2005, 1, 3, 8), at(2004, 12, 26));
    row("LAST MONTH in January", "LAST MONTH", at(2005, 1, 20, 9), at(2004, 12, 1));
    row("NEXT MONTH in December", "NEXT MONTH", at(2004, 12, 20, 9), at(2005, 1, 1));
    row("YESTERDAY on New Year", "YESTERDAY", at(2005, 1, 1, 6), at(2004, 12, 31));
    // 2004 is a leap year, so five days back from March 3 passes February 29 and lands on February
    // 27.
    row("LAST 5 DAYS over a leap day", "LAST 5 DAYS", at(2004, 3, 3, 6), at(2004, 2, 27));
    // The reference is truncated to 05:00 first; twelve hours back then crosses midnight to 17:00
    // on the previous day.
    row("LAST 12 HOURS into yesterday", "LAST 12 HOURS", at(2005, 3, 5, 5, 59, 59),
        at(2005, 3, 4, 17));
    row("NEXT HOUR into tomorrow", "NEXT HOUR", at(2005, 3, 5, 23, 30), at(2005, 3, 6));
    // LAST YEAR from 1985 would be 1984, before the encoding starts, so the result is 0 while ok
    // stays true: no date is a valid answer, not a refusal.
    row("LAST YEAR from 1985 is no date", "LAST YEAR", at(1985, 6, 1, 12), 0);
}

void TestQueryDate::words() {
    QFETCH(QString, expression);
    QFETCH(qint32, reference);
    QFETCH(qint32, expected);
    bool ok = false;
    // ok must be true even for rows whose expected value is 0; refusals are checked separately in
    // refused.
    const qint32 got = QueryDate(expression, reference, &ok);
    QVERIFY(ok);
    QCOMPARE(text(got), text(expected));
    QCOMPARE(got, expected);
}

// Rows for explicit date-time bases, inputs that give 0 as no date, and offsets written as
// months/days/years with an optional hours:minutes:seconds part after the sign.
void TestQueryDate::texts_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<qint32>("reference");
    QTest::addColumn<qint32>("expected");

    auto row = [](const char* name, const char* expr, qint32 ref, qint32 expected) {
        QTest::newRow(name) << QString::fromLatin1(expr) << ref << expected;
    };
    // Date-time bases.
    row("full date-time", "03/05/2005 10:00:00", kRef, at(2005, 3, 5, 10));
    row("date only", "03/05/2005", kRef, at(2005, 3, 5));
    // Fields need not be zero-padded, and blanks around fields are skipped, as the next row shows.
    row("single digits", "3/5/2005 7:05:9", kRef, at(2005, 3, 5, 7, 5, 9));
    row("blanks inside fields", " 03/ 05 /2005   10: 00 :00", kRef, at(2005, 3, 5, 10));
    row("first second of 1985", "01/01/1985 00:00:00", kRef, 86400);
    row("last second of SecondsTime", "01/18/2053 03:14:07", kRef,
        std::numeric_limits<qint32>::max());
    // The text parser does not refuse day 30 of February; it counts on from the month start, so
    // February 30 becomes March 2, unlike DateFromFileName, which gives 0 for the same date.
    row("day past month end counts on", "02/30/2005", kRef, at(2005, 3, 2));

    // No date.
    row("empty", "", kRef, 0);
    row("blanks only", "  \t ", kRef, 0);
    // A two-digit year is read as year 5, which lies before 1985, so the result is 0 with ok true.
    row("two-digit year is before 1985", "03/05/05", kRef, 0);
    row("all-zero date", "00/00/0000 00:00:00", kRef, 0);
    row("time without a date", "10:00:00", kRef, 0);
    row("unreadable year", "03/05/2oo5", kRef, 0);
    // One second before the first encodable moment gives no date rather than a refusal.
    row("offset back before 1985", "01/01/1985-00:00:01", kRef, 0);
    // Thirty years back from 2005 lands in 1975, again no date rather than a refusal.
    row("word back before 1985", "NOW-0/0/30", kRef, 0);

    // Offsets.
    row("day offset on a date-time", "03/05/2005 10:00:00+0/1/0", kRef, at(2005, 3, 6, 10));
    row("time offset back over midnight", "TODAY-00:30:00", kRef, at(2005, 3, 4, 23, 30));
    // One month after January 31 is February 31, which counts on three days into March in 2005.
    row("month offset past a short month", "NOW+1/0/0", at(2005, 1, 31, 9),
        at(2005, 3, 3, 9));
    row("month offset -1 in January", "NOW-1/0/0", at(2005, 1, 15, 8), at(2004, 12, 15, 8));
    row("month offset -12", "NOW-12/0/0", at(2005, 1, 15, 8), at(2004, 1, 15, 8));
    // Month offsets carry into years: 13 months back from January 2005 is December 2003, and 25
    // back is December 2002.
    row("month offset -13", "NOW-13/0/0", at(2005, 1, 15, 8), at(2003, 12, 15, 8));
    row("month offset -24", "NOW-24/0/0", at(2005, 1, 15, 8), at(2003, 1, 15, 8));
    row("month offset -25", "NOW-25/0/0", at(2005, 1, 15, 8), at(2002, 12, 15, 8));
    row("month offset +11", "NOW+11/0/0", at(2005, 3, 15, 8), at(2006, 2, 15, 8));
    row("month offset +12", "NOW+12/0/0", at(2005, 12, 15, 8), at(2006, 12, 15, 8));
    row("word offset plus text offset", "LAST MONTH-1/0/0", at(2005, 2, 10), at(2004, 12, 1));
    // The sign applies to every field: 1 month, 2 days, 3 years and 04:05:06 are all subtracted,
    // so 03/05/2005 14:37:12 becomes 02/03/2002 10:32:06.
    row("every field negated", "NOW-1/2/3 04:05:06", kRef, at(2002, 2, 3, 10, 32, 6));
    row("date and time offset", "NOW+0/0/0 01:30:00", kRef, at(2005, 3, 5, 16, 7, 12));
    // A lone number after the sign counts as hours: 14:37:12 plus 2 gives 16:37:12.
    row("bare hours offset", "NOW+2", kRef, at(2005, 3, 5, 16, 37, 12));
    row("time offset beyond a day", "TODAY+36:00:00", kRef, at(2005, 3, 6, 12));
    // Offset text that cannot be read counts as zero and leaves the base unchanged, still with ok
    // true.
    row("unreadable offset counts 0", "NOW+abc", kRef, kRef);
    row("blanks around the sign", "TODAY - 00:30:00", kRef, at(2005, 3, 4, 23, 30));
    // With both signs present, the result is the reference unchanged, still with ok true.
    row("plus wins over minus", "NOW+-1/0/0", kRef, kRef);
    row("date base without time", "03/05/2005+0/1/0", kRef, at(2005, 3, 6));
    // A 1984 base is accepted when the offset brings the result into 1985: December 25 plus 10
    // days is January 4.
    row("1984 day counted into 1985", "12/25/1984+0/10/0", kRef, at(1985, 1, 4));
    row("1984 time carried into 1985", "12/31/1984 23:00:00+02:00:00", kRef,
        at(1985, 1, 1, 1));
}

void TestQueryDate::texts() {
    QFETCH(QString, expression);
    QFETCH(qint32, reference);
    QFETCH(qint32, expected);
    bool ok = false;
    const qint32 got = QueryDate(expression, reference, &ok);
    QVERIFY(ok);
    QCOMPARE(text(got), text(expected));
    QCOMPARE(got, expected);
}

// Rows where QueryDate must return 0 and clear ok. They cover impossible field values and numbers
// beyond 32 bits. They also cover results outside the seconds encoding (last second 01/18/2053
// 03:14:07) or the day-number encoding.
void TestQueryDate::refused_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<qint32>("reference");

    auto row = [](const char* name, const char* expr, qint32 ref) {
        QTest::newRow(name) << QString::fromLatin1(expr) << ref;
    };
    // Impossible fields.
    row("month 13", "13/01/2005", kRef);
    row("month 0", "00/05/2005", kRef);
    row("day 0", "03/00/2005", kRef);
    row("day 32", "03/32/2005", kRef);
    row("hour 24", "03/05/2005 24:00:00", kRef);
    row("minute 60", "03/05/2005 10:60:00", kRef);
    row("second 60", "03/05/2005 10:00:60", kRef);
    row("number beyond 32 bits", "03/05/99999999999", kRef);
    row("offset beyond 32 bits", "NOW+0/0/0 99999999999:00:00", kRef);
    // Results the encodings cannot hold.
    row("one second past SecondsTime", "01/18/2053 03:14:08", kRef);
    // Midnight of the day after the last encodable second is itself out of range.
    row("day past SecondsTime", "01/19/2053", kRef);
    row("years offset past SecondsTime", "NOW+0/0/48", kRef);
    row("years offset past DayNumber", "NOW+0/0/200", kRef);
    // Huge hour and second offsets must be refused rather than wrapping the 32-bit count around
    // into a plausible date.
    row("hours offset that would wrap", "NOW+0/0/0 2147483647:00:00", kRef);
    row("seconds offset that would wrap", "NOW+0:0:2147483647", kRef);
    // NEXT YEAR from January 2053 would be January 2054, past the range, and is refused, unlike
    // LAST YEAR from 1985, which gives 0 with ok true.
    row("word past SecondsTime", "NEXT YEAR", at(2053, 1, 10));
    row("huge day offset", "NOW+0/2147483647/0", kRef);
    row("huge negative year offset", "NOW-0/0/2147483647", kRef);
}

void TestQueryDate::refused() {
    QFETCH(QString, expression);
    QFETCH(qint32, reference);
    // ok starts true, so the check below proves QueryDate clears it.
    bool ok = true;
    QCOMPARE(QueryDate(expression, reference, &ok), 0);
    QVERIFY(!ok);
}

// Rows with other regional separators: expressions must use the configured characters, and once
// the date separator is a dot a slash no longer separates date fields.
void TestQueryDate::regionalSeparators_data() {
    QTest::addColumn<QChar>("dateSep");
    QTest::addColumn<QChar>("timeSep");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<qint32>("expected");

    const QChar dot = QLatin1Char('.');
    const QChar dash = QLatin1Char('-');
    const QChar colon = QLatin1Char(':');
    QTest::newRow("dot date") << dot << colon << QStringLiteral("03.05.2005 10:00:00+0.1.0")
                              << at(2005, 3, 6, 10);
    QTest::newRow("dot time") << QChar(QLatin1Char('/')) << dot
                              << QStringLiteral("TODAY-00.30.00") << at(2005, 3, 4, 23, 30);
    // With the dot as date separator, slash-separated text reads as no date: 0 with ok true.
    QTest::newRow("slash is no date part") << dot << colon << QStringLiteral("03/05/2005") << 0;
    // A dash date separator must not be taken for the offset sign.
    QTest::newRow("dash date") << dash << dot << QStringLiteral("03-05-2005 10.00.00")
                               << at(2005, 3, 5, 10);
    QTest::newRow("dash date plus") << dash << dot
                                    << QStringLiteral("03-05-2005 10.00.00+0-1-0")
                                    << at(2005, 3, 6, 10);
    QTest::newRow("dash date minus") << dash << dot
                                     << QStringLiteral("03-05-2005 10.00.00-0-1-0")
                                     << at(2005, 3, 4, 10);
    // With a dash as date separator, the dash after the three date fields is the offset sign:
    // 03-05-2005 minus 1 month gives February 5.
    QTest::newRow("dash date only minus") << dash << dot << QStringLiteral("03-05-2005-1-0-0")
                                          << at(2005, 2, 5);
    // After a word there are no date fields, so the first dash is the sign; 0-1-0 subtracts one
    // day.
    QTest::newRow("dash word minus") << dash << dot << QStringLiteral("NOW-0-1-0")
                                     << at(2005, 3, 4, 14, 37, 12);
    QTest::newRow("dash time-only base") << dash << dot
                                         << QStringLiteral("TODAY-00.30.00")
                                         << at(2005, 3, 4, 23, 30);
}

void TestQueryDate::regionalSeparators() {
    QFETCH(QChar, dateSep);
    QFETCH(QChar, timeSep);
    QFETCH(QString, expression);
    QFETCH(qint32, expected);
    // Changes the global separators; cleanup restores '/' and ':' afterwards.
    setRegional(dateSep, timeSep);
    bool ok = false;
    const qint32 got = QueryDate(expression, kRef, &ok);
    QVERIFY(ok);
    QCOMPARE(text(got), text(expected));
}

// With no reference argument, QueryDate takes the current time from the installed clock. A fixed
// clock makes results checkable. Moving it with set shows each call reads the clock afresh.
void TestQueryDate::referenceZeroIsNow() {
    auto fixed = std::make_shared<FixedClock>(
        QDateTime(QDate(2005, 3, 5), QTime(14, 37, 12)));
    setClock(fixed);
    QCOMPARE(QueryDate(QStringLiteral("NOW")), kRef);
    QCOMPARE(QueryDate(QStringLiteral("LAST 2 HOURS")), at(2005, 3, 5, 12));
    fixed->set(QDateTime(QDate(2005, 1, 31), QTime(9, 0, 0)));
    QCOMPARE(QueryDate(QStringLiteral("NOW+1/0/0")), at(2005, 3, 3, 9));
    // An explicit reference wins over the clock.
    QCOMPARE(QueryDate(QStringLiteral("TODAY"), kRef), at(2005, 3, 5));
}

// Rows map a file name and pattern to a day number, or 0 when there is no readable date. The
// lower-case yyyy, mm and dd fields of the pattern locate the digits. A directory part and digits
// after the date are ignored. An impossible date such as February 30 gives 0 instead of counting
// on.
void TestQueryDate::dateFromFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("expected");

    auto row = [](const char* tag, const char* name, const char* pattern, int expected) {
        QTest::newRow(tag) << QString::fromLatin1(name) << QString::fromLatin1(pattern)
                           << expected;
    };
    row("day log", "20050301.log", "yyyymmdd.log", DayNumber(2005, 3, 1));
    row("with directory", "/var/log/qv/20050301.log", "yyyymmdd.log", DayNumber(2005, 3, 1));
    row("hourly file", "2005030118.dat", "yyyymmddhh.dat", DayNumber(2005, 3, 1));
    row("month first", "03012005.xls", "mmddyyyy.xls", DayNumber(2005, 3, 1));
    row("digits after the date", "20050301_2.log", "yyyymmdd.log", DayNumber(2005, 3, 1));
    // 65535 is the last day number; the last row, one day later, gives 0.
    row("last DayNumber", "21640605.log", "yyyymmdd.log", 65535);
    // A two-digit year field is not accepted, and neither are upper-case field letters.
    row("two-digit year", "050301.log", "yymmdd.log", 0);
    row("no day field", "200503.log", "yyyymm.log", 0);
    row("upper-case fields", "20050301.log", "YYYYMMDD.log", 0);
    row("too few digits", "2005031.log", "yyyymmdd.log", 0);
    row("no digits", "notes.log", "yyyymmdd.log", 0);
    row("before 1985", "19841231.log", "yyyymmdd.log", 0);
    // Not a calendar date: no date rather than a date counted on.
    row("month 13", "20051301.log", "yyyymmdd.log", 0);
    row("day 00", "20050300.log", "yyyymmdd.log", 0);
    row("February 30", "20050230.log", "yyyymmdd.log", 0);
    row("past DayNumber range", "21640606.log", "yyyymmdd.log", 0);
}

void TestQueryDate::dateFromFileName() {
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    QFETCH(int, expected);
    // The result is converted to int to match the int column.
    QCOMPARE(int(DateFromFileName(name, pattern)), expected);
}

QTEST_GUILESS_MAIN(TestQueryDate)
#include "tst_querydate.moc"
