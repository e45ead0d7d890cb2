// Runs the built qvtool binary: "qvtool date EXPRESSION [--at ...]".

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// SecondsTime worked out independently of the library under test.
qint64 secondsTime(int y, int mo, int d, int h, int mi, int s) {
    // Whole days from the reference day, times 86400, plus the clock time. For example, one day
    // after that day at 01:00:00 gives 86400 + 3600 = 90000, and the reference day itself at
    // midnight gives 0.
    return QDate(1984, 12, 31).daysTo(QDate(y, mo, d)) * 86400 + h * 3600 + mi * 60 + s;
}

// One expected stdout line: the printed date-time, a tab, the seconds value, and a newline.
QString line(const char* dateTime, qint64 t) {
    return QString::fromLatin1(dateTime) + QLatin1Char('\t') + QString::number(t) +
           QLatin1Char('\n');
}

struct Run {
    // Stays -1 when the run timed out or the process crashed, so a comparison with 0 or 2 fails.
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

class TestQvtoolDate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void resolves_data();
    void resolves();
    void refuses_data();
    void refuses();
    void withoutAtUsesNow();

private:
    Run run(const QStringList& args, const QString& regional = {});

    QString m_binary;
    QTemporaryDir m_config;
};

void TestQvtoolDate::initTestCase() {
    const QString binDir = qEnvironmentVariable("QV_BINARY_DIR");
    QVERIFY2(!binDir.isEmpty(), "QV_BINARY_DIR is not set");
    m_binary = binDir + QStringLiteral("/cli/qvtool");
    QVERIFY2(QFile::exists(m_binary), qPrintable(m_binary));
    QVERIFY(m_config.isValid());
}

// Runs qvtool with its own machine settings; `regional` "DT" writes the
// date separator D and the time separator T into them.
Run TestQvtoolDate::run(const QStringList& args, const QString& regional) {
    // Each run gets one of two folders. "default" never gets a conf file. "regional" is rewritten
    // in full on every call, so separators from one row never leak into another.
    const QString dir = m_config.filePath(regional.isEmpty() ? QStringLiteral("default")
                                                              : QStringLiteral("regional"));
    QDir().mkpath(dir);
    QFile conf(dir + QStringLiteral("/quorvane.conf"));
    if (!regional.isEmpty() && conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        conf.write("[Regional]\nDateSeparator=");
        // Only the first two characters are used: "-." gives DateSeparator "-" and TimeSeparator
        // ".". A one-character value leaves TimeSeparator empty.
        conf.write(regional.left(1).toUtf8());
        conf.write("\nTimeSeparator=");
        conf.write(regional.mid(1, 1).toUtf8());
        conf.write("\n");
        conf.close();
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_CONFIG_DIR"), dir);
    p.setProcessEnvironment(env);
    p.start(m_binary, QStringList{QStringLiteral("date")} + args);
    Run r;
    // After 30 s the process is killed and reaped, and the untouched Run is returned, with exit
    // code -1 and empty output.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

void TestQvtoolDate::resolves_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("regional");
    QTest::addColumn<QString>("expected");

    const QString ref = QStringLiteral("03/05/2005 14:37:12");
    const QString at = QStringLiteral("--at");
    QTest::newRow("NOW") << QStringList{QStringLiteral("NOW"), at, ref} << QString()
                         << line("03/05/2005 14:37:12", secondsTime(2005, 3, 5, 14, 37, 12));
    QTest::newRow("option first") << QStringList{at, ref, QStringLiteral("TODAY")} << QString()
                                  << line("03/05/2005 00:00:00", secondsTime(2005, 3, 5, 0, 0, 0));
    // "--at=value" is the one-token form of the option; the expression comes before it.
    QTest::newRow("--at=") << QStringList{QStringLiteral("LAST 2 HOURS"), QStringLiteral("--at=") + ref}
                           << QString()
                           << line("03/05/2005 12:00:00", secondsTime(2005, 3, 5, 12, 0, 0));
    // "+0/1/0" moves the clock time forward by one day, so 10:00:00 becomes 10:00:00 on the next
    // day.
    QTest::newRow("date-time with offset")
        << QStringList{QStringLiteral("03/05/2005 10:00:00+0/1/0"), at, ref} << QString()
        << line("03/06/2005 10:00:00", secondsTime(2005, 3, 6, 10, 0, 0));
    QTest::newRow("time offset back")
        << QStringList{QStringLiteral("TODAY-00:30:00"), at, ref} << QString()
        << line("03/04/2005 23:30:00", secondsTime(2005, 3, 4, 23, 30, 0));
    // Day 31 of month 1 plus one month overflows a 28-day month by three days, giving day 3 of
    // month 3.
    QTest::newRow("month past a short month")
        << QStringList{QStringLiteral("NOW+1/0/0"), at, QStringLiteral("01/31/2005 09:00:00")}
        << QString() << line("03/03/2005 09:00:00", secondsTime(2005, 3, 3, 9, 0, 0));
    QTest::newRow("lower case word")
        << QStringList{QStringLiteral("last month"), at, QStringLiteral("01/20/2005 09:00:00")}
        << QString() << line("12/01/2004 00:00:00", secondsTime(2004, 12, 1, 0, 0, 0));
    // A two-digit year is not read as a date. It prints all zeros with 0 seconds, yet qvtool still
    // exits 0.
    QTest::newRow("no date") << QStringList{QStringLiteral("03/05/05"), at, ref} << QString()
                             << line("00/00/0000 00:00:00", 0);
    // A leading minus is taken as an expression, one hour before the reference time, and not as an
    // option.
    QTest::newRow("leading minus is an expression")
        << QStringList{QStringLiteral("-01:00:00"), at, ref} << QString()
        << line("03/05/2005 13:00:00", secondsTime(2005, 3, 5, 13, 0, 0));
    QTest::newRow("after --")
        << QStringList{at, ref, QStringLiteral("--"), QStringLiteral("NOW")} << QString()
        << line("03/05/2005 14:37:12", secondsTime(2005, 3, 5, 14, 37, 12));
    // With "-" and "." configured, both the input and the output use those separators instead of
    // "/" and ":".
    QTest::newRow("regional separators")
        << QStringList{QStringLiteral("03-05-2005 10.00.00+0-1-0"), at,
                       QStringLiteral("03-05-2005 14.37.12")}
        << QStringLiteral("-.")
        << line("03-06-2005 10.00.00", secondsTime(2005, 3, 6, 10, 0, 0));
}

void TestQvtoolDate::resolves() {
    QFETCH(QStringList, args);
    QFETCH(QString, regional);
    QFETCH(QString, expected);
    const Run r = run(args, regional);
    // Stderr is compared first so a failing row shows qvtool's message.
    QCOMPARE(r.err, QString());
    QCOMPARE(r.out, expected);
    QCOMPARE(r.exitCode, 0);
}

// Every row must exit with code 2, print nothing on stdout and say something on stderr.
void TestQvtoolDate::refuses_data() {
    QTest::addColumn<QStringList>("args");

    const QString ref = QStringLiteral("03/05/2005 14:37:12");
    const QString at = QStringLiteral("--at");
    const QString now = QStringLiteral("NOW");
    QTest::newRow("no arguments") << QStringList{};
    QTest::newRow("only --at") << QStringList{at, ref};
    QTest::newRow("unknown long option") << QStringList{now, QStringLiteral("--bogus")};
    QTest::newRow("unknown short option") << QStringList{QStringLiteral("-x"), now};
    QTest::newRow("two expressions") << QStringList{QStringLiteral("LAST"), QStringLiteral("2")};
    QTest::newRow("--at without value") << QStringList{now, at};
    QTest::newRow("--at ISO form") << QStringList{now, at, QStringLiteral("2005-03-05 14:37:12")};
    QTest::newRow("--at date only") << QStringList{now, at, QStringLiteral("03/05/2005")};
    // --at wants exactly two digits in each field and a real calendar date and clock time.
    QTest::newRow("--at one-digit month") << QStringList{now, at, QStringLiteral("3/05/2005 14:37:12")};
    QTest::newRow("--at February 30") << QStringList{now, at, QStringLiteral("02/30/2005 10:00:00")};
    QTest::newRow("--at hour 24") << QStringList{now, at, QStringLiteral("03/05/2005 24:00:00")};
    // These two rows lie just outside the range --at accepts.
    QTest::newRow("--at before 1985") << QStringList{now, at, QStringLiteral("12/31/1984 10:00:00")};
    QTest::newRow("--at after 2053") << QStringList{now, at, QStringLiteral("01/18/2053 03:14:08")};
    QTest::newRow("--at trailing text") << QStringList{now, at, ref + QStringLiteral(" x")};
    QTest::newRow("impossible month") << QStringList{QStringLiteral("13/01/2005"), at, ref};
    // Adding 100 years leaves the range that the seconds value can hold.
    QTest::newRow("beyond SecondsTime") << QStringList{QStringLiteral("NOW+0/0/100"), at, ref};
}

void TestQvtoolDate::refuses() {
    QFETCH(QStringList, args);
    const Run r = run(args);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QString());
    QVERIFY(!r.err.trimmed().isEmpty());
}

void TestQvtoolDate::withoutAtUsesNow() {
    // The printed time must fall between readings taken before and after the run, padded by one
    // second at each end because the output has whole seconds.
    const QDateTime before = QDateTime::currentDateTime();
    const Run r = run({QStringLiteral("NOW")});
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(r.exitCode, 0);
    const QRegularExpression shape(QStringLiteral(
        "^(\\d\\d)/(\\d\\d)/(\\d{4}) (\\d\\d):(\\d\\d):(\\d\\d)\\t(\\d+)\\n$"));
    const auto m = shape.match(r.out);
    QVERIFY2(m.hasMatch(), qPrintable(r.out));
    auto n = [&m](int i) { return m.captured(i).toInt(); };
    const qint64 t = m.captured(7).toLongLong();
    // Capture groups 1 to 3 are month, day and year, and 4 to 6 are the clock time. The printed
    // seconds must match secondsTime for the printed fields.
    QCOMPARE(t, secondsTime(n(3), n(1), n(2), n(4), n(5), n(6)));
    const QDateTime printed(QDate(n(3), n(1), n(2)), QTime(n(4), n(5), n(6)));
    QVERIFY(printed >= before.addSecs(-1) && printed <= after.addSecs(1));
}

QTEST_GUILESS_MAIN(TestQvtoolDate)
#include "tst_qvtool_date.moc"
