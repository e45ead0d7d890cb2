// Server discovery: the query and answer datagrams (hostile input included),
// the name and target rules, the per-source rate limit, and a responder and
// a client talking over loopback in this process.

#include "server/DiscoveryResponder.h"
#include "setup/Discovery.h"
#include "setup/Protocol.h"
#include "setup/SetupLink.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

using namespace qv;

namespace {

// A 16-byte nonce shared by the queries and answers in these tests. Answers carrying any other
// nonce must be refused, and the offsets worked out in rawAnswer assume this length.
const QByteArray kNonce = QByteArray("0123456789abcdef");

// An answer laid out by hand, so that the tests do not trust the encoder.
QByteArray rawAnswer(const QByteArray& host, const QByteArray& group, quint16 port = 47310,
                     const QByteArray& nonce = kNonce, const QByteArray& magic = "QVDA",
                     char version = 1) {
    // The layout is: 4 magic bytes, version at offset 4, nonce at 5 to 20, big-endian port at 21
    // to 22, four fixed bytes at 23 to 26, host length at 27, then the host, a group length byte
    // and the group. For "hydro1" and "RIVERS" that is 4+1+16+2+4+1+6+1+6 = 41 bytes.
    QByteArray d = magic;
    d.append(version).append(nonce);
    // The port is written high byte first, so 47310 goes out as 0xB8 then 0xCE.
    d.append(char(port >> 8)).append(char(port & 0xff));
    d.append("\0\0\0\1", 4);
    // Each length is a single byte, so a field over 255 bytes would wrap. The refusal rows stay at
    // or below 254.
    d.append(char(host.size())).append(host);
    d.append(char(group.size())).append(group);
    return d;
}

// A responder on loopback whose TCP access is "on" at `tcp` (0: off).
struct Responder {
    // This is declared before `r` so it exists when the provider lambda is built. The lambda reads
    // it on every call, so a test can change it after start() and the next query sees the new
    // value.
    quint16 tcp = 47310;
    DiscoveryResponder r;
    explicit Responder(const QString& host = QStringLiteral("hydro1"),
                       const QString& group = QStringLiteral("RIVERS"),
                       const QHostAddress& at = QHostAddress::LocalHost, int burst = 10)
        : r(makeOptions(host, group, at, burst), [this] { return tcp; }) {}
    // Port 0 lets the system pick a free UDP port. target() reads the bound port back from the
    // responder, so parallel responders cannot collide.
    static DiscoveryResponder::Options makeOptions(const QString& host, const QString& group,
                                                   const QHostAddress& at, int burst) {
        DiscoveryResponder::Options o;
        o.address = at;
        o.port = 0;
        o.hostName = host;
        o.group = group;
        o.burst = burst;
        return o;
    }
    DiscoveryTarget target() const { return {r.options().address, r.port()}; }
};

// Sends three queries and listens for `durationMs`. Several answers from one server must still
// come out as one entry (see findsResponderOverLoopback).
DiscoveryOptions quick(const QList<DiscoveryTarget>& targets, int durationMs = 300) {
    DiscoveryOptions o;
    o.targets = targets;
    o.sends = 3;
    o.durationMs = durationMs;
    o.resolveTimeoutMs = 1000;
    return o;
}

// Sends `query` from `from` to the responder and counts the answers that
// come back within `waitMs`.
QList<QByteArray> ask(QUdpSocket& from, const DiscoveryTarget& to, const QByteArray& query, int times,
                      int waitMs = 200) {
    // All queries go out before listening starts. In the flood test that means hundreds of
    // datagrams are queued before the responder gets any chance to read.
    for (int i = 0; i < times; ++i)
        from.writeDatagram(query, to.address, to.port);
    QList<QByteArray> answers;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < waitMs) {
        // The responder lives on this same thread, so its socket is read only while events are
        // processed here. Without this pump no answer could ever arrive. The 10 ms cap keeps the
        // loop re-checking the deadline and draining `from`.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        while (from.hasPendingDatagrams())
            answers.append(from.receiveDatagram().data());
    }
    return answers;
}

} // namespace

// Each test drives the parsers, the encoders, SourceRateLimiter or a loopback responder directly.
// The `_data` slots feed their rows into the test of the same name.
class TestDiscovery : public QObject {
    Q_OBJECT
private slots:
    void answerRoundTrip();
    void answersRefused_data();
    void answersRefused();
    void encoderRefusesBadFields_data();
    void encoderRefusesBadFields();
    void queries_data();
    void queries();
    void hostNames_data();
    void hostNames();
    void targets_data();
    void targets();
    void hostText_data();
    void hostText();
    void rateLimiter();
    void rateLimiterTableIsBounded();
    void findsResponderOverLoopback();
    void silentWithoutTcpAccess();
    void answerNeverOutgrowsQuery();
    void floodFromOneSourceIsLimited();
    void randomDatagramsLeaveResponderServing();
    void nameResolvesOnlyToItsOwnAddress();
    void sendErrorsAreReturned();
    void cancelEndsQuickly();
};

void TestDiscovery::answerRoundTrip() {
    DiscoveryAnswer a;
    a.nonce = kNonce;
    a.hostName = QStringLiteral("hydro-1.water.example");
    a.group = QStringLiteral("Rivi\u00e8res \u6c34 \U0001F30A");
    a.tcpPort = 7400;
    a.protocolVersion = proto::kVersion;
    // The encoder must match the hand layout byte for byte: the host as Latin-1, the group as
    // UTF-8, with the group's multi-byte characters counted in its length byte.
    const QByteArray d = EncodeDiscoveryAnswer(a);
    QCOMPARE(d, rawAnswer(a.hostName.toLatin1(), a.group.toUtf8(), 7400));
    auto back = ParseDiscoveryAnswer(d, kNonce);
    QVERIFY2(back.ok(), qPrintable(back.error()));
    QCOMPARE(back->hostName, a.hostName);
    QCOMPARE(back->group, a.group);
    QCOMPARE(back->tcpPort, quint16(7400));
    QCOMPARE(back->protocolVersion, proto::kVersion);
    // The largest answer still fits the query a client sends.
    a.hostName = QString(63, u'h') + u'.' + QString(63, u'h') + u'.' + QString(63, u'h') + u'.' +
                 QString(61, u'h');
    a.group = QString(kMaxDiscoveryGroup, u'g');
    QVERIFY(EncodeDiscoveryAnswer(a).size() <= kDiscoveryQueryBytes);
    QVERIFY(ParseDiscoveryAnswer(EncodeDiscoveryAnswer(a), kNonce).ok());
}

void TestDiscovery::answersRefused_data() {
    QTest::addColumn<QByteArray>("datagram");
    const QByteArray good = rawAnswer("hydro1", "RIVERS");
    QTest::newRow("empty") << QByteArray();
    // The cuts fall on field edges of the 41-byte answer. Cut 4 keeps only the magic, 21 ends
    // after the nonce, 27 stops before the host length, 28 has a length but no host, 30 stops
    // inside the host, and size-1 loses the last group byte.
    for (int cut : {4, 21, 27, 28, 30, int(good.size()) - 1})
        QTest::addRow("truncated to %d", cut) << good.left(cut);
    QTest::newRow("trailing byte") << good + 'x';
    // An answer that is otherwise valid, padded with 1100 bytes, is used to check that total size
    // alone is grounds for refusal.
    QTest::newRow("oversized") << rawAnswer("hydro1", "RIVERS") + QByteArray(1100, 'x');
    QTest::newRow("wrong magic") << rawAnswer("hydro1", "RIVERS", 47310, kNonce, "QVDQ");
    QTest::newRow("wrong version") << rawAnswer("hydro1", "RIVERS", 47310, kNonce, "QVDA", 2);
    QTest::newRow("other nonce") << rawAnswer("hydro1", "RIVERS", 47310, "fedcba9876543210");
    QTest::newRow("port 0") << rawAnswer("hydro1", "RIVERS", 0);
    QTest::newRow("empty host") << rawAnswer("", "RIVERS");
    // 63+1+63+1+63+1+62 = 254 characters, with every label still within 63. Only the total length
    // is at fault here.
    QTest::newRow("host 254 long") << rawAnswer(QByteArray(63, 'a') + '.' + QByteArray(63, 'a') + '.' +
                                                    QByteArray(63, 'a') + '.' + QByteArray(62, 'a'),
                                                "G");
    QTest::newRow("label 64 long") << rawAnswer(QByteArray(64, 'a'), "G");
    QTest::newRow("host underscore") << rawAnswer("hydro_1", "G");
    QTest::newRow("host control char") << rawAnswer("hydro\x01", "G");
    QTest::newRow("host Latin-1") << rawAnswer("hydr\xe9", "G");
    QTest::newRow("host leading hyphen") << rawAnswer("-hydro", "G");
    QTest::newRow("host empty label") << rawAnswer("hydro..x", "G");
    QTest::newRow("host trailing dot") << rawAnswer("hydro.", "G");
    // These rows cover malformed UTF-8 (overlong form, stray continuation, truncated sequence,
    // encoded surrogate) and well-formed characters that are still refused: NUL, tab, newline,
    // DEL, a C1 control and the line separator.
    QTest::newRow("group overlong UTF-8") << rawAnswer("h", "\xc0\xaf");
    QTest::newRow("group lone continuation") << rawAnswer("h", "a\x80");
    QTest::newRow("group cut sequence") << rawAnswer("h", "a\xe6\xb0");
    QTest::newRow("group encoded surrogate") << rawAnswer("h", "\xed\xa0\x80");
    QTest::newRow("group NUL") << rawAnswer("h", QByteArray("a\0b", 3));
    QTest::newRow("group tab") << rawAnswer("h", "a\tb");
    QTest::newRow("group newline") << rawAnswer("h", "a\nb");
    QTest::newRow("group DEL") << rawAnswer("h", "a\x7f");
    QTest::newRow("group C1 control") << rawAnswer("h", "a\xc2\x85");
    QTest::newRow("group line separator") << rawAnswer("h", "a\xe2\x80\xa8");
    QTest::newRow("group 254 bytes") << rawAnswer("h", QByteArray(254, 'g'));
    QByteArray lying = rawAnswer("hydro1", "RIVERS");
    // Offset 27 is the host length byte. At 200 it claims far more bytes than the 41-byte datagram
    // holds, so the parser must check lengths against the remaining data rather than read past the
    // end.
    lying[27] = char(200); // host length beyond the datagram
    QTest::newRow("host length lies") << lying;
}

void TestDiscovery::answersRefused() {
    QFETCH(QByteArray, datagram);
    auto a = ParseDiscoveryAnswer(datagram, kNonce);
    QVERIFY2(!a.ok(), "a broken answer was taken");
    // Every refusal must carry a reason, not just a failed status.
    QVERIFY(!a.error().isEmpty());
}

void TestDiscovery::encoderRefusesBadFields_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("nonce");
    QTest::newRow("bad host") << "a b" << "G" << 1 << kNonce;
    QTest::newRow("bad group") << "h" << "a\u0007" << 1 << kNonce;
    QTest::newRow("lone surrogate") << "h" << QString(QChar(0xd800)) << 1 << kNonce;
    QTest::newRow("port 0") << "h" << "G" << 0 << kNonce;
    QTest::newRow("short nonce") << "h" << "G" << 1 << QByteArray("abc");
}

void TestDiscovery::encoderRefusesBadFields() {
    QFETCH(QString, host);
    QFETCH(QString, group);
    QFETCH(int, port);
    QFETCH(QByteArray, nonce);
    // A port of 0 or a nonce of only 3 bytes must be refused just like a bad host or group.
    DiscoveryAnswer a{nonce, host, group, quint16(port), 1};
    // An empty result is how the encoder signals refusal.
    QVERIFY(EncodeDiscoveryAnswer(a).isEmpty());
}

void TestDiscovery::queries_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("taken");
    const QByteArray q = EncodeDiscoveryQuery(kNonce);
    QTest::newRow("as sent") << q << true;
    QTest::newRow("smallest") << q.left(kDiscoveryMinQueryBytes) << true;
    QTest::newRow("one byte short") << q.left(kDiscoveryMinQueryBytes - 1) << false;
    // EncodeDiscoveryQuery takes an optional size. The rows check the smallest and largest
    // accepted sizes and one byte beyond each.
    QTest::newRow("largest") << EncodeDiscoveryQuery(kNonce, kDiscoveryMaxQueryBytes) << true;
    QTest::newRow("too large") << q + QByteArray(kDiscoveryMaxQueryBytes, '\0') << false;
    QTest::newRow("an answer") << rawAnswer("h", "G") << false;
    QByteArray v2 = q;
    // Offset 4 follows the 4-byte magic. Raising that byte to 2 makes the query look like another
    // protocol version.
    v2[4] = 2;
    QTest::newRow("other version") << v2 << false;
}

void TestDiscovery::queries() {
    QFETCH(QByteArray, datagram);
    QFETCH(bool, taken);
    auto n = ParseDiscoveryQuery(datagram);
    QCOMPARE(n.ok(), taken);
    if (taken)
        QCOMPARE(*n, kNonce);
    // The default query length must equal kDiscoveryQueryBytes. answerRoundTrip relies on this to
    // show that the largest answer fits.
    QCOMPARE(EncodeDiscoveryQuery(kNonce).size(), kDiscoveryQueryBytes);
}

void TestDiscovery::hostNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("simple") << "hydro1" << true;
    QTest::newRow("dotted") << "hydro-1.water.example" << true;
    // A dotted quad passes because each label is digits only, as far as the name rules are
    // concerned.
    QTest::newRow("digits") << "10.0.0.1" << true;
    QTest::newRow("63 label") << QString(63, u'a') << true;
    QTest::newRow("64 label") << QString(64, u'a') << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("space") << "hydro 1" << false;
    QTest::newRow("trailing hyphen") << "hydro-" << false;
    QTest::newRow("non-ASCII") << "hydr\u00e9" << false;
}

void TestDiscovery::hostNames() {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(IsValidDnsHostName(name), valid);
}

void TestDiscovery::targets_data() {
    QTest::addColumn<QString>("text");
    // An empty address doubles as the marker for rows that must be refused. In those rows the port
    // column is unused.
    QTest::addColumn<QString>("address"); // empty: refused
    QTest::addColumn<int>("port");
    QTest::newRow("address") << "127.0.0.2" << "127.0.0.2" << 5000;
    QTest::newRow("with port") << " 127.0.0.3:6001 " << "127.0.0.3" << 6001;
    QTest::newRow("broadcast") << "192.0.2.255" << "192.0.2.255" << 5000;
    QTest::newRow("port 0") << "127.0.0.2:0" << "" << 0;
    QTest::newRow("port too big") << "127.0.0.2:65536" << "" << 0;
    QTest::newRow("no port after colon") << "127.0.0.2:" << "" << 0;
    QTest::newRow("a name") << "hydro1" << "" << 0;
    QTest::newRow("IPv6") << "::1" << "" << 0;
}

void TestDiscovery::targets() {
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(int, port);
    // 5000 is the port used when the text gives none, as in the "address" and "broadcast" rows.
    auto t = ParseDiscoveryTarget(text, 5000);
    QCOMPARE(t.ok(), !address.isEmpty());
    if (!t.ok()) {
        // The error must quote the text as trimmed, so surrounding spaces, as in the "with port"
        // row, do not show up in the message.
        QVERIFY(t.error().contains(text.trimmed()));
        return;
    }
    QCOMPARE(t->address.toString(), address);
    QCOMPARE(int(t->port), port);
}

void TestDiscovery::hostText_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("nameMatches");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("text");
    // The name is shown only when it matches the source. The port is appended only when it differs
    // from kDefaultSetupPort. A v4-mapped address is shown as plain IPv4, and IPv6 is bracketed
    // before its port.
    QTest::newRow("name, default port") << "192.0.2.7" << true << int(kDefaultSetupPort) << "hydro1";
    QTest::newRow("name, other port") << "192.0.2.7" << true << 7400 << "hydro1:7400";
    QTest::newRow("address, default port") << "192.0.2.7" << false << int(kDefaultSetupPort) << "192.0.2.7";
    QTest::newRow("address, other port") << "192.0.2.7" << false << 7400 << "192.0.2.7:7400";
    QTest::newRow("mapped address") << "::ffff:192.0.2.7" << false << 7400 << "192.0.2.7:7400";
    QTest::newRow("IPv6 address") << "fd00::7" << false << 7400 << "[fd00::7]:7400";
}

void TestDiscovery::hostText() {
    QFETCH(QString, source);
    QFETCH(bool, nameMatches);
    QFETCH(int, port);
    QFETCH(QString, text);
    DiscoveredServer s;
    s.source = QHostAddress(source);
    s.hostName = QStringLiteral("hydro1");
    s.tcpPort = quint16(port);
    s.nameMatches = nameMatches;
    QCOMPARE(s.hostText(), text);
    // What the dialog hands on must reach the same server.
    const LinkEndpoint ep = EndpointFor(text, QStringLiteral("/nonexistent/"));
    QCOMPARE(ep.port, quint16(port));
}

void TestDiscovery::rateLimiter() {
    // As the comments below show, the limiter allows a burst of 10 and refills 5 tokens a second.
    // The last argument bounds how many sources are tracked.
    SourceRateLimiter l(5, 10, 100);
    const QHostAddress a(QStringLiteral("127.0.0.9")), b(QStringLiteral("127.0.0.10"));
    int allowed = 0;
    for (int i = 0; i < 100; ++i)
        allowed += l.allow(a, 1000);
    QCOMPARE(allowed, 10); // the burst, then nothing at the same instant
    QVERIFY(l.allow(b, 1000)); // another source has its own bucket
    // From 1000 to 1100 ms, 0.1 s × 5/s gives 0.5 token, which is not enough. By 1200 ms it
    // reaches 1.0 token, which is one more query.
    QVERIFY(!l.allow(a, 1100)); // half a token after 100 ms
    QVERIFY(l.allow(a, 1200));  // one after 200 ms
    allowed = 0;
    for (int i = 0; i < 100; ++i)
        allowed += l.allow(a, 100000); // refilled to the burst, no more
    QCOMPARE(allowed, 10);
    // Time 50 lies before the last call at 100000. The elapsed time must not count as negative or
    // wrap into a huge refill.
    QVERIFY(!l.allow(a, 50)); // a clock that steps back refills nothing
}

void TestDiscovery::rateLimiterTableIsBounded() {
    SourceRateLimiter l(5, 10, 4);
    for (int i = 0; i < 4; ++i)
        QVERIFY(l.allow(QHostAddress(quint32(0x7f000100 + i)), 0));
    // Full of recent sources: a new one waits.
    QVERIFY(!l.allow(QHostAddress(quint32(0x7f000200)), 50));
    QCOMPARE(l.size(), 4);
    // Once the old buckets have filled up again they make room.
    QVERIFY(l.allow(QHostAddress(quint32(0x7f000200)), 5000));
    QVERIFY(l.size() <= 4);
}

void TestDiscovery::findsResponderOverLoopback() {
    Responder r;
    QVERIFY(r.r.start().ok());
    auto o = quick({r.target()});
    // Name resolution is stubbed so the test does not depend on the machine's resolver. It is this
    // match that makes hostText() give "hydro1" instead of the address.
    o.nameResolvesTo = [](const QString& name, const QHostAddress&) { return name == u"hydro1"; };
    const DiscoveryResult res = DiscoverServers(o);
    QVERIFY2(res.errors.isEmpty(), qPrintable(res.errors.join(u'\n')));
    QCOMPARE(res.servers.size(), 1); // three queries, one server
    const DiscoveredServer& s = res.servers.first();
    QCOMPARE(s.source, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(s.hostName, QStringLiteral("hydro1"));
    QCOMPARE(s.group, QStringLiteral("RIVERS"));
    QCOMPARE(s.tcpPort, quint16(47310));
    QCOMPARE(s.protocolVersion, proto::kVersion);
    QCOMPARE(s.hostText(), QStringLiteral("hydro1"));
    // Every one of the three queries was answered, even though the result lists the server only
    // once.
    QCOMPARE(r.r.counts().answered, quint64(3));
}

void TestDiscovery::silentWithoutTcpAccess() {
    Responder r;
    // A provider returning 0 makes the responder stay silent. It counts nothing as answered and
    // keeps running.
    r.tcp = 0;
    QVERIFY(r.r.start().ok());
    const DiscoveryResult res = DiscoverServers(quick({r.target()}, 200));
    QVERIFY(res.servers.isEmpty());
    QCOMPARE(r.r.counts().answered, quint64(0));
    // Turned on, it answers.
    r.tcp = 47400;
    const DiscoveryResult on = DiscoverServers(quick({r.target()}, 200));
    QCOMPARE(on.servers.size(), 1);
    QCOMPARE(on.servers.first().tcpPort, quint16(47400));
}

void TestDiscovery::answerNeverOutgrowsQuery() {
    Responder r(QStringLiteral("hydro1"), QStringLiteral("RIVERS"));
    QVERIFY(r.r.start().ok());
    const int answerSize = int(rawAnswer("hydro1", "RIVERS").size());
    struct Case {
        int querySize;
        bool answered;
    };
    // The 41-byte answer needs a query of at least 41 bytes. The minimum size and 40 bytes get no
    // reply; 41 bytes and the default query size do.
    const Case cases[] = {{kDiscoveryMinQueryBytes, false}, {answerSize - 1, false},
                          {answerSize, true}, {kDiscoveryQueryBytes, true}};
    for (const Case& c : cases) {
        QUdpSocket s;
        QVERIFY(s.bind(QHostAddress::LocalHost, 0));
        const auto got = ask(s, r.target(), EncodeDiscoveryQuery(kNonce, c.querySize), 1);
        QVERIFY2(got.size() == (c.answered ? 1 : 0), qPrintable(QString::number(c.querySize)));
        for (const QByteArray& a : got)
            QVERIFY(a.size() <= c.querySize);
    }
}

void TestDiscovery::floodFromOneSourceIsLimited() {
    Responder r;
    QVERIFY(r.r.start().ok());
    QUdpSocket flooder;
    QVERIFY(flooder.bind(QHostAddress::LocalHost, 0));
    // This sends 500 queries and listens for 300 ms. The range 10 to 14 allows the burst plus a
    // little refill, with some slack for timing.
    const auto got = ask(flooder, r.target(), EncodeDiscoveryQuery(kNonce), 500, 300);
    // The burst and what 300 ms refill at most.
    QVERIFY2(got.size() >= 10 && got.size() <= 14, qPrintable(QString::number(got.size())));
    // (What the kernel's queue did not hold never reached the responder.)
    QVERIFY(r.r.counts().limited > 0);
    // Each answer counted by the responder must have reached the flooder, so nothing was answered
    // that the client failed to receive.
    QCOMPARE(r.r.counts().answered, quint64(got.size()));
    // Another source is answered all the same.
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress(QStringLiteral("127.0.0.5")), 0));
    QCOMPARE(ask(other, r.target(), EncodeDiscoveryQuery(kNonce), 1).size(), 1);
}

void TestDiscovery::randomDatagramsLeaveResponderServing() {
    Responder r;
    QVERIFY(r.r.start().ok());
    QUdpSocket junk;
    QVERIFY(junk.bind(QHostAddress::LocalHost, 0));
    auto* rng = QRandomGenerator::global();
    for (int i = 0; i < 10000; ++i) {
        QByteArray d(int(rng->bounded(1, 1400)), Qt::Uninitialized);
        rng->fillRange(reinterpret_cast<quint32*>(d.data()), d.size() / 4);
        // Every third datagram starts with this 4-byte magic, so the parser gets past the first
        // check into the fields behind it.
        if (i % 3 == 0)
            d.replace(0, 4, "QVDQ"); // reach behind the magic as well
        junk.writeDatagram(d, r.target().address, r.target().port);
        // Pumping events now and then lets the responder read and discard some of the junk while
        // sending goes on.
        if (i % 500 == 0)
            QCoreApplication::processEvents();
    }
    // Whatever the kernel's queue held is read away (the rest it dropped).
    QTest::qWait(200);
    const quint64 dropped = r.r.counts().dropped;
    // At least some of the junk must have been counted as dropped. This shows the responder really
    // read and rejected it rather than never seeing it.
    QVERIFY(dropped > 0);
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress(QStringLiteral("127.0.0.6")), 0));
    // A fresh source with a full bucket gets a valid answer within a second, after all the junk.
    const auto got = ask(other, r.target(), EncodeDiscoveryQuery(kNonce), 1, 1000);
    QCOMPARE(got.size(), 1);
    QVERIFY(ParseDiscoveryAnswer(got.first(), kNonce).ok());
}

void TestDiscovery::nameResolvesOnlyToItsOwnAddress() {
    // "localhost" resolves to 127.0.0.1 here: the name stands for the server
    // answering from there, not for one answering from 127.0.0.7.
    Responder at1(QStringLiteral("localhost"), QStringLiteral("G"), QHostAddress::LocalHost);
    Responder at7(QStringLiteral("localhost"), QStringLiteral("G"), QHostAddress(QStringLiteral("127.0.0.7")));
    at1.tcp = 7401;
    at7.tcp = 7407;
    QVERIFY(at1.r.start().ok());
    QVERIFY(at7.r.start().ok());
    // Unlike findsResponderOverLoopback, no nameResolvesTo hook is set, so the real resolver
    // decides whether "localhost" matches each source.
    const DiscoveryResult res = DiscoverServers(quick({at1.target(), at7.target()}));
    QStringList texts;
    for (const DiscoveredServer& s : res.servers)
        texts << s.hostText();
    texts.sort();
    QCOMPARE(texts, QStringList({QStringLiteral("127.0.0.7:7407"), QStringLiteral("localhost:7401")}));
}

void TestDiscovery::sendErrorsAreReturned() {
    // Nothing listens there, and a send to port 0 fails outright.
    Responder r;
    QVERIFY(r.r.start().ok());
    const DiscoveryResult res =
        DiscoverServers(quick({DiscoveryTarget{QHostAddress::LocalHost, 0}, r.target()}, 200));
    QCOMPARE(res.servers.size(), 1); // what was found stays
    // Three sends to port 0 fail, yet only one error is reported.
    QCOMPARE(res.errors.size(), 1);  // said once, not per send
    QVERIFY2(res.errors.first().startsWith(u"sending to 127.0.0.1:0"), qPrintable(res.errors.first()));
}

void TestDiscovery::cancelEndsQuickly() {
    std::atomic<bool> cancel{false};
    // The timer fires on this thread's event loop. For `res.cancelled` to be set, events must be
    // processed while DiscoverServers runs.
    QTimer::singleShot(50, [&] { cancel = true; });
    QElapsedTimer t;
    t.start();
    // 5000 ms is the listening time this call would otherwise use.
    const DiscoveryResult res = DiscoverServers(quick({{QHostAddress::LocalHost, 9}}, 5000), &cancel);
    QVERIFY(res.cancelled);
    // Long before the 5 s the fill would take (how soon: bench_net_browser).
    QVERIFY2(t.elapsed() < 2500, qPrintable(QString::number(t.elapsed())));
}

QTEST_MAIN(TestDiscovery)
#include "tst_discovery.moc"
