/*
 * Checks the numbered error-message table. Messages are built from a number and up to two
 * substituted texts, compared exactly against the expected string. Each stored template must begin
 * with its own "Error n: " prefix. Appending skips empty parts and joins the rest with CR LF.
 */
#include "util/Messages.h"

#include <QTest>

class TestMessages : public QObject {
    Q_OBJECT
private slots:
    void fill_data();
    void fill();
    void everyNumberIsFoundUnderItsOwnNumber();
    void appendJoinsWithCrLf();
};

// Rows cover a template with no placeholders, two substitutions around an embedded CR LF, quotes
// kept as written, a template ending in a blank for the caller to complete, and an unknown number
// that still yields "Error 12345" rather than an empty string.
void TestMessages::fill_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no directive") << 942 << QString() << QString()
                                  << QStringLiteral("Error 942: Unable to save changes. Invalid parameters.");
    QTest::newRow("two texts, CR LF inside")
        << 938 << QStringLiteral("12") << QStringLiteral("CREEK")
        << QStringLiteral("Error 938: Unit ID 12 already exists for station CREEK.\r\nPlease assign another Unit ID for the station");
    QTest::newRow("quotes kept") << 623 << QStringLiteral("/var/log/a.log") << QString()
                                 << QStringLiteral("Error 623: Unable to delete Log file - \"/var/log/a.log\"");
    QTest::newRow("prefix completed by the caller") << 102 << QString() << QString()
                                                    << QStringLiteral("Error 102: Unable to create ");
    QTest::newRow("unknown number is not hidden") << 12345 << QString() << QString()
                                                  << QStringLiteral("Error 12345");
}

void TestMessages::fill() {
    QFETCH(int, number);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, expected);
    QCOMPARE(qv::Message(number, {a, b}), expected);
}

void TestMessages::everyNumberIsFoundUnderItsOwnNumber() {
    // The look-up is a binary search: an entry out of order would vanish.
    for (int n = 0; n < 2000; ++n) {
        const QString t = qv::MessageTemplate(n);
        if (!t.isEmpty())
            QVERIFY2(t.startsWith(QStringLiteral("Error %1: ").arg(n)), qPrintable(t));
    }
    // Known numbers must actually be found: the loop above passes on any empty result, so an entry
    // lost by the search would only show up here.
    for (int n : {2, 4, 5, 7, 601, 942, 958, 988, 1901})
        QVERIFY2(!qv::MessageTemplate(n).isEmpty(), qPrintable(QString::number(n)));
}

void TestMessages::appendJoinsWithCrLf() {
    QString err;
    qv::AppendMessage(err, QStringLiteral("a"));
    // An empty message adds nothing, not even a separator, so the result holds a single CR LF
    // between a and b.
    qv::AppendMessage(err, QString());
    qv::AppendMessage(err, QStringLiteral("b"));
    QCOMPARE(err, QStringLiteral("a\r\nb"));
}

QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
