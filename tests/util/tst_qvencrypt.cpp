/*
 * Tests two encryption helpers. TEncrypt is a byte-wise cipher whose key advances from each cipher
 * byte. TXEncrypt seals a text and a time stamp into exactly 30 enciphered bytes, opens them
 * again, and converts sealed bytes to and from a text form. Seal reads the time from the global
 * clock, so tests that seal install a fixed clock, and cleanup removes it.
 */
#include "util/Clock.h"
#include "util/FormatText.h"
#include "util/QVEncrypt.h"

#include <QTest>

using namespace qv;

class TestQVEncrypt : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { setClock(nullptr); }
    void cipherRoundTrip();
    void knownKeyStream();
    void sealOpen_data();
    void sealOpen();
    void sealsDifferBySecond();
    void openRejectsWrongSize_data();
    void openRejectsWrongSize();
    void textForm();
};

// One object enciphers and then deciphers, so each call must start from the initial key rather
// than continue the previous stream; all 256 byte values go through.
void TestQVEncrypt::cipherRoundTrip() {
    TEncrypt e;
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QByteArray c = e.Encipher(all);
    QCOMPARE(c.size(), all.size());
    QVERIFY(c != all);
    QCOMPARE(e.Decipher(c), all);
}

void TestQVEncrypt::knownKeyStream() {
    // First byte is XORed with the high byte of the key: 38417 = 0x9611.
    TEncrypt e;
    const QByteArray c = e.Encipher(QByteArray("\x00\x00", 2));
    QCOMPARE(quint8(c.at(0)), quint8(0x96));
    // k := (k + c) * C1 + C2 mod 65536, with c = 0x96.
    const quint16 k = quint16((38417u + 0x96u) * 47129u + 26843u);
    QCOMPARE(quint8(c.at(1)), quint8(k >> 8));
}

// The plain text is the input, a colon and the stamp, cut to 30 bytes, and Open returns what
// precedes the first colon. Up to 29 characters survive whole, a colon inside shortens the result,
// and 30 or more leave no colon, so Open returns an empty text.
void TestQVEncrypt::sealOpen_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("opened");
    QTest::newRow("short") << QStringLiteral("secret") << QStringLiteral("secret");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("29 characters") << QString(29, QLatin1Char('x')) << QString(29, QLatin1Char('x'));
    QTest::newRow("colon inside") << QStringLiteral("ab:cd") << QStringLiteral("ab");
    QTest::newRow("30 characters") << QString(30, QLatin1Char('y')) << QString();
    QTest::newRow("40 characters") << QString(40, QLatin1Char('z')) << QString();
}

void TestQVEncrypt::sealOpen() {
    QFETCH(QString, text);
    QFETCH(QString, opened);
    setClock(std::make_shared<FixedClock>(QDateTime(QDate(2005, 3, 5), QTime(14, 37, 12))));
    TXEncrypt x;
    const QByteArray sealed = x.Seal(text);
    // Every seal is exactly 30 bytes whatever the text length, the empty text included.
    QCOMPARE(sealed.size(), 30);
    QString t, stamp;
    QVERIFY(x.Open(sealed, t, &stamp));
    QCOMPARE(t, opened);
    // The stamp is what follows the first colon, as far as the 30 bytes reach.
    const QString plain = (text + QStringLiteral(":03/05/2005 14:37:12")).left(30);
    const qsizetype colon = plain.indexOf(QLatin1Char(':'));
    QCOMPARE(stamp, colon < 0 ? QString() : plain.mid(colon + 1, 19));
    // Only texts of at most 10 characters leave room for the whole 19-character stamp: 10 + 1 + 19
    // = 30.
    if (text.size() <= 10 && !text.contains(QLatin1Char(':')))
        QCOMPARE(stamp, QStringLiteral("03/05/2005 14:37:12"));
}

// The stamp is part of the enciphered text, so sealing the same text one second later must change
// the bytes.
void TestQVEncrypt::sealsDifferBySecond() {
    auto c = std::make_shared<FixedClock>(QDateTime(QDate(2005, 3, 5), QTime(14, 37, 12)));
    setClock(c);
    TXEncrypt x;
    const QByteArray a = x.Seal(QStringLiteral("pw"));
    c->advanceSeconds(1);
    const QByteArray b = x.Seal(QStringLiteral("pw"));
    QVERIFY(a != b);
}

void TestQVEncrypt::openRejectsWrongSize_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("29") << 29;
    QTest::newRow("31") << 31;
}

// Any size but 30 is refused, and both outputs are cleared rather than left holding their old
// values.
void TestQVEncrypt::openRejectsWrongSize() {
    QFETCH(int, size);
    TXEncrypt x;
    QString t = QStringLiteral("junk"), stamp = QStringLiteral("junk");
    QVERIFY(!x.Open(QByteArray(size, 'a'), t, &stamp));
    QVERIFY(t.isEmpty());
    QVERIFY(stamp.isEmpty());
}

void TestQVEncrypt::textForm() {
    TXEncrypt x;
    // A value whose plain text yields every kind of byte, zero included.
    QByteArray sealed(30, '\0');
    for (int i = 0; i < 30; ++i)
        sealed[i] = char(i * 9);
    // The text form must carry zero bytes and all other values unchanged through a round trip.
    QCOMPARE(TXEncrypt::FromText(TXEncrypt::ToText(sealed)), sealed);
    // Text that is not valid base64 yields an empty array, not partial bytes.
    QVERIFY(TXEncrypt::FromText(QStringLiteral("not base64 !!")).isEmpty());
}

QTEST_APPLESS_MAIN(TestQVEncrypt)
#include "tst_qvencrypt.moc"
