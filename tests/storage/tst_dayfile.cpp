/*
 * Checks TDayFile, which turns a file-name pattern with date fields (yyyy, yy, mm, dd, hh, mi) and
 * an optional "#NN" step into a path. The checks cover composing the path from directory and
 * extension, filling the fields with SetTime, deciding with NewPeriod when a time falls into a new
 * file, and DayFromPatternName reading a date back out of a name. Each data-driven slot pairs a
 * _data function of rows with a check that QFETCHes them. Times come from the at() helper as
 * encoded seconds.
 */
#include "storage/DayFile.h"
#include "util/DateTime.h"

#include <QTest>

using namespace qv;
using namespace Qt::StringLiterals;

class TestDayFile : public QObject {
    Q_OBJECT
private slots:
    void compose_data();
    void compose();
    void setTime_data();
    void setTime();
    void periods_data();
    void periods();
    void noDateFields();
    void dateFromName_data();
    void dateFromName();
};

namespace {
// Produces times in the seconds encoding that TDayFile takes, through EncodeSecondsTime; omitted
// parts default to 0, so at(2005, 3, 3) is midnight.
qint32 at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return EncodeSecondsTime(y, mo, d, h, mi, s);
}
} // namespace

// Composition: directory, extension and step; the raw name before SetTime.
void TestDayFile::compose_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("composed");
    // step is what Step() reports once a "#NN" suffix is taken out of the name; hasFields says
    // whether any date field was found in the pattern.
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("hasFields");

    QTest::newRow("dir and ext") << u"yyyymmdd"_s << u".log"_s << u"/srv/LOG/"_s
                                 << u"/srv/LOG/yyyymmdd.log"_s << 1 << true;
    QTest::newRow("dir without slash") << u"yyyymmdd"_s << u".log"_s << u"/srv/LOG"_s
                                       << u"/srv/LOG/yyyymmdd.log"_s << 1 << true;
    // The pattern already ends in an extension (".Log"), so ext is not appended and the pattern's
    // own case is kept.
    QTest::newRow("own extension kept") << u"QLyymmdd.Log"_s << u".log"_s << u"/q/"_s
                                        << u"/q/QLyymmdd.Log"_s << 1 << true;
    // The dot in "a.b" belongs to the directory and is not taken for the pattern's extension.
    QTest::newRow("point in directory") << u"yyyymmdd"_s << u".log"_s << u"/home/a.b/"_s
                                        << u"/home/a.b/yyyymmdd.log"_s << 1 << true;
    // "#06" is cut out of the name and becomes Step() = 6; with no ext given, the pattern's ".dat"
    // stays.
    QTest::newRow("step removed") << u"yyyymmddhh#06.dat"_s << QString() << u"/d/"_s
                                  << u"/d/yyyymmddhh.dat"_s << 6 << true;
    // A "#" with no digits after it stays as literal text and the step stays 1; "a#b" holds no
    // date field.
    QTest::newRow("hash without digits") << u"a#b.log"_s << QString() << u"/d/"_s
                                         << u"/d/a#b.log"_s << 1 << false;
    QTest::newRow("step 00 counts as 1") << u"yyyymmdd#00.log"_s << QString() << u"/d/"_s
                                         << u"/d/yyyymmdd.log"_s << 1 << true;
    // A pattern starting with "/" ignores both dir and ext.
    QTest::newRow("absolute pattern") << u"/var/log/qv/yyyymmdd.log"_s << u".txt"_s
                                      << u"/srv/"_s << u"/var/log/qv/yyyymmdd.log"_s << 1
                                      << true;
    // The "mi" in "admin" is part of the directory, not the pattern, so no field is found.
    QTest::newRow("no fields") << u"values.log"_s << QString() << u"/home/admin/"_s
                               << u"/home/admin/values.log"_s << 1 << false;
}

void TestDayFile::compose() {
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QFETCH(QString, dir);
    QFETCH(QString, composed);
    QFETCH(int, step);
    QFETCH(bool, hasFields);
    const TDayFile f(name, ext, dir);
    QCOMPARE(f.Name(), composed);
    QCOMPARE(f.Step(), step);
    QCOMPARE(f.HasDateFields(), hasFields);
}

// The fields are filled from the pattern only: directories that happen to
// hold "mi", "mm", "dd" or "hh" stay intact.
void TestDayFile::setTime_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<qint32>("time");
    QTest::addColumn<QString>("expected");

    // 10:07:31 on 3 March 2005; no pattern here has a seconds field.
    const qint32 t = at(2005, 3, 3, 10, 7, 31);
    QTest::newRow("day file") << u"yyyymmdd.log"_s << u"/srv/LOG/"_s << t
                              << u"/srv/LOG/20050303.log"_s;
    // yy takes the last two digits of the year: 2005 gives 05.
    QTest::newRow("two-digit year") << u"QLyymmdd.Log"_s << u"/q/"_s << t
                                    << u"/q/QL050303.Log"_s;
    QTest::newRow("minute file") << u"yyyymmddhhmi.log"_s << u"/d/"_s << t
                                 << u"/d/200503031007.log"_s;
    QTest::newRow("admin directory") << u"yyyymmdd.log"_s << u"/home/admin/"_s << t
                                     << u"/home/admin/20050303.log"_s;
    // The pattern's "/" makes a date directory, with yyyy filling the directory and mmdd the file;
    // the "mm" inside "comm" is left alone.
    QTest::newRow("comm directory, date directories")
        << u"yyyy/mmdd.log"_s << u"/srv/comm/"_s << t << u"/srv/comm/2005/0303.log"_s;
    QTest::newRow("hh in directory") << u"mmdd.log"_s << u"/srv/hhdd/"_s << t
                                     << u"/srv/hhdd/0303.log"_s;
    // Removing "#06" leaves the fields where "AB" + "yyyymmddhh" puts them. At 07:00 with a 6-hour
    // step, hh is filled with 06, the start of the 06:00–11:59 block.
    QTest::newRow("step does not shift fields") << u"AB#06yyyymmddhh.dat"_s << u"/d/"_s
                                                << at(2005, 3, 3, 7) << u"/d/AB2005030306.dat"_s;
    QTest::newRow("absolute pattern with date dirs")
        << u"/home/admin/yyyy/mmdd.log"_s << QString() << t << u"/home/admin/2005/0303.log"_s;
    // Day steps count from the 1st. With step 7 the blocks are days 1–7, 8–14, and so on, so the
    // 14th is filed under day 8: (14 - 1) / 7 * 7 + 1 = 8.
    QTest::newRow("day step groups from the 1st")
        << u"yyyymmdd#07.log"_s << u"/d/"_s << at(2005, 3, 14) << u"/d/20050308.log"_s;
    // Month steps count from January. With step 3, June falls in the April–June block: (6 - 1) / 3
    // * 3 + 1 = 4.
    QTest::newRow("month step") << u"yyyymm#03.log"_s << u"/d/"_s << at(2005, 6, 30)
                                << u"/d/200504.log"_s;
}

void TestDayFile::setTime() {
    QFETCH(QString, name);
    QFETCH(QString, dir);
    QFETCH(qint32, time);
    QFETCH(QString, expected);
    TDayFile f(name, QStringLiteral(".log"), dir);
    f.SetTime(time);
    QCOMPARE(f.Name(), expected);
    // Rewriting keeps the same places.
    f.SetTime(at(2006, 12, 25, 23, 59));
    f.SetTime(time);
    QCOMPARE(f.Name(), expected);
}

// A sequence of times and what NewPeriod answers for each; "!" marks true.
void TestDayFile::periods_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<qint32>>("times");
    QTest::addColumn<QList<bool>>("answers");

    // The first call answers true. 05:59 stays in the 00:00 block, while 06:00 and 12:00 each
    // start a new 6-hour block.
    QTest::newRow("six-hour step")
        << u"yyyymmddhh#06.dat"_s
        << QList<qint32>{at(2005, 3, 3, 0), at(2005, 3, 3, 5, 59), at(2005, 3, 3, 6),
                         at(2005, 3, 3, 11, 59), at(2005, 3, 3, 12)}
        << QList<bool>{true, false, true, false, true};
    // Two minutes apart but on either side of midnight, so a new day file begins; noon on the same
    // day stays in it.
    QTest::newRow("daily, midnight")
        << u"yyyymmdd.log"_s
        << QList<qint32>{at(2005, 3, 1, 23, 59), at(2005, 3, 2, 0, 1), at(2005, 3, 2, 12)}
        << QList<bool>{true, true, false};
    // Any change of the filled name counts, including a step back in time.
    QTest::newRow("back to an earlier day")
        << u"yyyymmdd.log"_s
        << QList<qint32>{at(2005, 3, 2), at(2005, 3, 1, 8), at(2005, 3, 2, 8)}
        << QList<bool>{true, true, true};
    QTest::newRow("monthly ignores days")
        << u"yyyymm.log"_s << QList<qint32>{at(2005, 3, 1), at(2005, 3, 31, 23), at(2005, 4, 1)}
        << QList<bool>{true, false, true};
    // mm alone repeats every year: March 2006 fills the same name as March 2005, so no new period
    // begins.
    QTest::newRow("same month next year")
        << u"mm.log"_s << QList<qint32>{at(2005, 3, 1), at(2006, 3, 1), at(2006, 4, 1)}
        << QList<bool>{true, false, true};
    // With minute steps of 15, 10:01 and 10:14 both fall in the 10:00 block, and 10:15 starts the
    // next one.
    QTest::newRow("minutes in steps of 15")
        << u"yyyymmddhhmi#15.log"_s
        << QList<qint32>{at(2005, 3, 1, 10, 1), at(2005, 3, 1, 10, 14), at(2005, 3, 1, 10, 15)}
        << QList<bool>{true, false, true};
}

void TestDayFile::periods() {
    QFETCH(QString, name);
    QFETCH(QList<qint32>, times);
    QFETCH(QList<bool>, answers);
    TDayFile f(name, QString(), u"/d/"_s);
    // One object answers the whole sequence, because each NewPeriod compares with the period of
    // the previous call; the failure message is the row index.
    for (qsizetype i = 0; i < times.size(); ++i)
        QVERIFY2(f.NewPeriod(times[i]) == answers[i], qPrintable(QString::number(i)));
}

void TestDayFile::noDateFields() {
    TDayFile f(u"values.log"_s, QString(), u"/d/"_s);
    // Without date fields, NewPeriod answers false even on its first call, and SetTime leaves the
    // composed name as it is.
    QVERIFY(!f.NewPeriod(at(2005, 3, 1)));
    f.SetTime(at(2005, 3, 1));
    QCOMPARE(f.Name(), u"/d/values.log"_s);
}

void TestDayFile::dateFromName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("affixes");
    QTest::addColumn<QDate>("date"); // null: no date

    QTest::newRow("plain") << u"20050301.log"_s << u"yyyymmdd.log"_s << false << QDate(2005, 3, 1);
    QTest::newRow("extension case") << u"20050301.LOG"_s << u"yyyymmdd.log"_s << false
                                    << QDate(2005, 3, 1);
    QTest::newRow("literal prefix") << u"QL20050301.log"_s << u"QLyyyymmdd.log"_s << false
                                    << QDate(2005, 3, 1);
    QTest::newRow("hours") << u"2005030106.dat"_s << u"yyyymmddhh#06.dat"_s << false
                           << QDate(2005, 3, 1);
    QTest::newRow("date directories") << u"2005/0301.log"_s << u"yyyy/mmdd.log"_s << false
                                      << QDate(2005, 3, 1);
    // Fields are read in pattern order, so ddmmyyyy reads the day first.
    QTest::newRow("day first") << u"01032005.log"_s << u"ddmmyyyy.log"_s << false
                               << QDate(2005, 3, 1);
    // A two-digit year gives no date, and neither does a month of 13 or a year before 1985.
    QTest::newRow("two-digit year") << u"050301.log"_s << u"yymmdd.log"_s << false << QDate();
    QTest::newRow("not a date") << u"20051301.log"_s << u"yyyymmdd.log"_s << false << QDate();
    QTest::newRow("other file") << u"notes.log"_s << u"yyyymmdd.log"_s << false << QDate();
    // Extra text around the date is refused while affixes is false; with affixes true, text
    // before, after or on both sides is skipped.
    QTest::newRow("longer name") << u"20050301x.log"_s << u"yyyymmdd.log"_s << false << QDate();
    QTest::newRow("station before, refused without affixes")
        << u"ST120050301.log"_s << u"yyyymmdd.log"_s << false << QDate();
    QTest::newRow("station before") << u"ST120050301.log"_s << u"yyyymmdd.log"_s << true
                                    << QDate(2005, 3, 1);
    QTest::newRow("station after") << u"20050301ST1.log"_s << u"yyyymmdd.log"_s << true
                                   << QDate(2005, 3, 1);
    QTest::newRow("station both") << u"X920050301X9.log"_s << u"yyyymmdd.log"_s << true
                                  << QDate(2005, 3, 1);
    QTest::newRow("before 1985") << u"19840301.log"_s << u"yyyymmdd.log"_s << false << QDate();
}

void TestDayFile::dateFromName() {
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    QFETCH(bool, affixes);
    QFETCH(QDate, date);
    // DayFromPatternName answers 0 for no date, and otherwise the DayNumber of the date.
    const quint16 expected = date.isNull() ? 0 : DayNumber(date.year(), date.month(), date.day());
    QCOMPARE(DayFromPatternName(name, pattern, affixes), expected);
}

QTEST_GUILESS_MAIN(TestDayFile)
#include "tst_dayfile.moc"
