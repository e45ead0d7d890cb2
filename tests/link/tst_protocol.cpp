// The wire format: framing, the tagged value encoding, message decoding of
// hostile input, event checks and the argument checks of the dispatcher.

#include "setup/Protocol.h"

#include <QDataStream>
#include <QRandomGenerator>
#include <QTest>

using namespace qv;
using namespace qv::proto;

class TestProtocol : public QObject {
    Q_OBJECT
private slots:
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void valueBytes_data();
    void valueBytes();
    void unsupportedValueRefused();
    void framesSplitAnywhere();
    void oversizedFrameIsFinal();
    void truncatedMessagesFail_data();
    void truncatedMessagesFail();
    void lyingCountsFail_data();
    void lyingCountsFail();
    void trailingBytesFail();
    void randomPayloadsNeverCrash();
    void callSeqOfBrokenCall();
    void eventChecks_data();
    void eventChecks();
    void macDependsOnEverything();
    void dispatchChecksArguments_data();
    void dispatchChecksArguments();
};

// Each row is sent as the single result of a reply and read back, covering boundary integers, text
// with non-ASCII characters, a comma, a quote and CR LF, a null inside a record, and lists nested
// three deep.
void TestProtocol::valuesRoundTrip_data() {
    QTest::addColumn<QVariant>("value");
    QTest::newRow("null") << QVariant();
    QTest::newRow("empty text") << QVariant(QString());
    QTest::newRow("text") << QVariant(QStringLiteral("Stn \u00e9\u4e2d,\"x\"\r\n"));
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("byte") << QVariant::fromValue(quint8(255));
    QTest::newRow("uint16") << QVariant::fromValue(quint16(65535));
    // The smallest int32, so a sign-extension slip when reading would show as a wrong value.
    QTest::newRow("int32") << QVariant::fromValue(qint32(-2147483647 - 1));
    QTest::newRow("uint32") << QVariant::fromValue(quint32(4000000000u));
    QTest::newRow("int64") << QVariant::fromValue(qint64(-1) << 40);
    // 0.1 + 0.2 is not exactly 0.3, so this row only passes if all eight bytes of the double come
    // back unchanged.
    QTest::newRow("double") << QVariant(0.1 + 0.2);
    // Float has its own tag, 09, distinct from double's 08, so the decoder can give back a float
    // even though the bytes carry a double.
    QTest::newRow("float") << QVariant::fromValue(1.5f);
    QTest::newRow("bytes") << QVariant(QByteArray("\0\1\2", 3));
    QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("a"), QString()});
    QTest::newRow("record") << QVariant(QVariantList{QStringLiteral("S1"), true,
                                                     QVariant::fromValue(quint8(3)), 2.5,
                                                     QVariant()});
    QTest::newRow("nested") << QVariant(QVariantList{
        QVariant(QVariantList{QStringLiteral("n"), QVariant(QStringList{QStringLiteral("s")}),
                              QVariant(QVariantList{1, 2})})});
}

// Wraps the value in a reply with seq 7, encodes it and decodes it again, then checks seq, the
// result count, the type and the value.
void TestProtocol::valuesRoundTrip() {
    QFETCH(QVariant, value);
    Reply r;
    r.seq = 7;
    r.results = {value};
    auto bytes = Encode(r);
    QVERIFY(bytes.ok());
    auto back = DecodeReply(*bytes);
    QVERIFY2(back.ok(), qPrintable(back.error()));
    QCOMPARE(back->seq, 7u);
    QCOMPARE(back->results.size(), 1);
    const QVariant& got = back->results.first();
    // Same type and same value: a record must come back exactly as sent.
    QCOMPARE(got.isValid(), value.isValid());
    // An invalid QVariant carries no meta type worth comparing, so the type check runs only for
    // real values.
    if (value.isValid())
        QCOMPARE(got.metaType(), value.metaType());
    QCOMPARE(got, value);
}

void TestProtocol::valueBytes_data() {
    // The exact bytes of each value in a reply: peers built at other times
    // read and write these, so they never change.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("hex");
    // Tags seen in these rows: 00 null, 01 text, 02 bool, 03 byte, 04 uint16, 05 int32, 06 uint32,
    // 07 int64, 08 double, 09 float, 0a list, 0b text list, 0c bytes. Integers are big-endian.
    QTest::newRow("null") << QVariant() << QByteArray("00");
    // Text is a 32-bit byte length followed by UTF-16 big-endian. A length of ffffffff marks null
    // text and 00000000 marks empty text, so the two stay apart.
    QTest::newRow("null text") << QVariant(QString()) << QByteArray("01ffffffff");
    QTest::newRow("empty text") << QVariant(QStringLiteral("")) << QByteArray("0100000000");
    // Three UTF-16 units give a length of 6, followed by 0041 00e9 4e2d.
    QTest::newRow("text") << QVariant(QStringLiteral("A\u00e9\u4e2d"))
                          << QByteArray("0100000006004100e94e2d");
    QTest::newRow("bool") << QVariant(true) << QByteArray("0201");
    QTest::newRow("byte") << QVariant::fromValue(quint8(200)) << QByteArray("03c8");
    QTest::newRow("uint16") << QVariant::fromValue(quint16(0x1234)) << QByteArray("041234");
    QTest::newRow("int32") << QVariant::fromValue(qint32(-2)) << QByteArray("05fffffffe");
    QTest::newRow("uint32") << QVariant::fromValue(quint32(0x89abcdefu))
                            << QByteArray("0689abcdef");
    QTest::newRow("int64") << QVariant::fromValue(qint64(-2)) << QByteArray("07fffffffffffffffe");
    QTest::newRow("double") << QVariant(1.5) << QByteArray("083ff8000000000000");
    // A float travels as a double.
    QTest::newRow("float") << QVariant::fromValue(-0.25f) << QByteArray("09bfd0000000000000");
    // Bytes use the same length rule as text: 00000002 then 01 02, and ffffffff for a null array.
    QTest::newRow("bytes") << QVariant(QByteArray("\x01\x02", 2)) << QByteArray("0c000000020102");
    QTest::newRow("null bytes") << QVariant(QByteArray()) << QByteArray("0cffffffff");
    // A text list is a count of 5 followed by each element length-prefixed. The repeated "S1" is
    // written out in full again, "s1" stays distinct, and the final null element is ffffffff.
    QTest::newRow("text list") << QVariant(QStringList{QStringLiteral("S1"), QStringLiteral(""), QStringLiteral("S1"),
                                                        QStringLiteral("s1"), QString()})
                               << QByteArray("0b00000005"
                                             "0000000400530031"
                                             "00000000"
                                             "0000000400530031"
                                             "0000000400730031"
                                             "ffffffff");
    // The plain int 1 is tagged 05 and travels as int32; "B" is 01 00000002 0042.
    QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("B")})
                          << QByteArray("0a00000002"
                                        "0500000001"
                                        "01000000020042");
}

// Checks both directions: the encoder must give exactly these bytes, and the decoder must read the
// same bytes back to the same type and value.
void TestProtocol::valueBytes() {
    QFETCH(QVariant, value);
    QFETCH(QByteArray, hex);
    // Reply header: type, seq 1, ok, null error text; then one result.
    const QByteArray payload = QByteArray::fromHex("060000000101ffffffff00000001" + hex);
    // The fields are seq 1, ok true, null error text, and one result.
    const auto bytes = Encode(Reply{1, true, QString(), {value}});
    QVERIFY(bytes.ok());
    QCOMPARE(bytes->toHex(), payload.toHex());

    const auto back = DecodeReply(payload);
    QVERIFY2(back.ok(), qPrintable(back.error()));
    QCOMPARE(back->results.size(), 1);
    const QVariant& got = back->results.first();
    QCOMPARE(got.metaType(), value.metaType());
    QCOMPARE(got, value);
    // A null text stays null and an empty one empty, also inside a list.
    if (value.metaType().id() == QMetaType::QString)
        QCOMPARE(got.toString().isNull(), value.toString().isNull());
    if (value.metaType().id() == QMetaType::QStringList)
        for (qsizetype i = 0; i < value.toStringList().size(); ++i)
            QCOMPARE(got.toStringList().at(i).isNull(), value.toStringList().at(i).isNull());
}

void TestProtocol::unsupportedValueRefused() {
    // A date has no tag, and a map has none either, even inside a list, so CanEncodeValue turns
    // both away.
    QVERIFY(!CanEncodeValue(QVariant(QDate(2020, 1, 1))));
    QVERIFY(!CanEncodeValue(QVariant(QVariantList{QVariant(QVariantMap{})})));
    Call c;
    c.op = int(SetupOp::PutStationSetup);
    c.args = {QStringLiteral("S"), QVariant(QVariantMap{})};
    // Encoding a call with an argument that cannot be encoded fails as a whole, so the bad
    // argument is not dropped without notice.
    QVERIFY(!Encode(c).ok());
    // Nesting beyond the limit is refused rather than recursing without end.
    QVariant deep = QVariantList{};
    // Wraps the empty list kMaxValueDepth + 2 times, which puts the depth past the limit whichever
    // way depth is counted.
    for (int i = 0; i < kMaxValueDepth + 2; ++i)
        deep = QVariantList{deep};
    QVERIFY(!CanEncodeValue(deep));
}

// Three frames, the last with an empty payload, are fed in slices of 1 to 7 bytes. Every slicing
// must give the same three payloads and leave nothing buffered.
void TestProtocol::framesSplitAnywhere() {
    Call a{1, int(SetupOp::GetValue), {QStringLiteral("General,Stations")}};
    Call b{2, int(SetupOp::GetStationSetup), {QStringLiteral("S1")}};
    const QByteArray wire = Frame(*Encode(a)) + Frame(*Encode(b)) + Frame(QByteArray());
    for (int chunk = 1; chunk <= 7; ++chunk) {
        FrameReader reader(kMaxRequestPayload);
        QList<QByteArray> got;
        for (qsizetype i = 0; i < wire.size(); i += chunk) {
            reader.feed(wire.mid(i, chunk));
            QByteArray p;
            // The reader is drained after every feed, since one feed can complete several frames
            // or none.
            while (reader.next(p) == FrameReader::State::Payload)
                got.append(p);
        }
        QCOMPARE(got.size(), 3);
        QCOMPARE(DecodeCall(got[0])->seq, 1u);
        QCOMPARE(DecodeCall(got[1])->args.first().toString(), QStringLiteral("S1"));
        // An empty frame still comes out as a Payload, so an empty message is not mistaken for
        // "nothing yet".
        QVERIFY(got[2].isEmpty());
        QCOMPARE(reader.buffered(), 0);
    }
    // Whole frames, one per read, a frame and a half, then the rest: the
    // reader hands a buffer holding one frame over as it stands, and goes
    // on with the next bytes as if nothing happened.
    const QList<QByteArray> frames{Frame(*Encode(a)), Frame(*Encode(b)), Frame(*Encode(a))};
    FrameReader reader(kMaxRequestPayload);
    QList<QByteArray> got;
    // The first five bytes of b's frame. The reader must keep them after the feed that ends with
    // them and join them to the remainder that arrives in the next feed.
    const QByteArray half = frames[1].left(5);
    for (const QByteArray& piece : {frames[0], frames[1], frames[2] + half, frames[1].mid(5)}) {
        reader.feed(piece);
        QByteArray p;
        while (reader.next(p) == FrameReader::State::Payload)
            got.append(p);
    }
    QCOMPARE(got.size(), 4);
    QCOMPARE(got[0], *Encode(a));
    QCOMPARE(got[1], *Encode(b));
    QCOMPARE(got[2], *Encode(a));
    QCOMPARE(got[3], *Encode(b));
    QCOMPARE(reader.buffered(), 0);
}

void TestProtocol::oversizedFrameIsFinal() {
    // The limit is 100 payload bytes, so a frame of exactly 100 passes and a length header of 101
    // is refused.
    FrameReader reader(100);
    QByteArray p;
    reader.feed(Frame(QByteArray(100, 'x')));
    QCOMPARE(reader.next(p), FrameReader::State::Payload);
    reader.feed(QByteArray::fromHex("00000065")); // 101: one too many
    QCOMPARE(reader.next(p), FrameReader::State::TooLarge);
    // Once the reader has reported TooLarge it keeps doing so, even for a valid frame, so the
    // stream cannot be read again after the error.
    reader.feed(Frame(QByteArray("ok")));
    QCOMPARE(reader.next(p), FrameReader::State::TooLarge);
}

void TestProtocol::truncatedMessagesFail_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("type");
    // The hello and event encoders return bytes directly, while call and reply encoding returns a
    // result that must be unwrapped with *.
    QTest::newRow("server hello") << Encode(ServerHello{kVersion, true, QByteArray(32, 'n')})
                                  << int(MsgType::ServerHello);
    QTest::newRow("client hello") << Encode(ClientHello{kVersion, QStringLiteral("{ID}"), "mac"})
                                  << int(MsgType::ClientHello);
    QTest::newRow("call")
        << *Encode(Call{3, int(SetupOp::PutStationSetup),
                        {QStringLiteral("S"), QVariant(QVariantList{1, QStringLiteral("x")})}})
        << int(MsgType::Call);
    QTest::newRow("reply") << *Encode(Reply{4, false, QStringLiteral("bad"), {QVariant(1)}})
                           << int(MsgType::Reply);
    QTest::newRow("event") << Encode(EventMsg{9, {QStringLiteral("A"), QStringLiteral("GOES")}})
                           << int(MsgType::Event);
}

// Every message must decode whole, and every strict prefix of it, from zero bytes up to one byte
// short, must fail.
void TestProtocol::truncatedMessagesFail() {
    QFETCH(QByteArray, payload);
    QFETCH(int, type);
    // Chooses the decoder from the row's type, so each payload is cut and read by the decoder for
    // its own kind.
    auto decodes = [&](const QByteArray& p) {
        switch (MsgType(type)) {
        case MsgType::ServerHello:
            return DecodeServerHello(p).ok();
        case MsgType::ClientHello:
            return DecodeClientHello(p).ok();
        case MsgType::Call:
            return DecodeCall(p).ok();
        case MsgType::Reply:
            return DecodeReply(p).ok();
        case MsgType::Event:
            return DecodeEvent(p).ok();
        default:
            return false;
        }
    };
    QVERIFY(decodes(payload));
    for (qsizetype n = 0; n < payload.size(); ++n)
        QVERIFY2(!decodes(payload.left(n)), qPrintable(QStringLiteral("prefix %1").arg(n)));
}

namespace {
// Writes a call header by hand: the type byte, seq 1 and the operation as qint32, in Qt 6.0 stream
// format. Then it appends raw argument bytes, so the rows can forge counts and tags that Encode
// would never write.
QByteArray callWithRawArgs(const QByteArray& raw) {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_6_0);
    s << quint8(MsgType::Call) << quint32(1) << qint32(SetupOp::GetValue);
    out.append(raw);
    return out;
}
} // namespace

void TestProtocol::lyingCountsFail_data() {
    QTest::addColumn<QByteArray>("args");
    // A count of four thousand million elements must be refused before any
    // allocation, whatever the element type.
    QTest::newRow("argument count") << QByteArray::fromHex("ffffffff");
    // An argument count of 1, then a list tag with count ffffffff. The decoder must check that
    // count against the bytes left before it reserves any memory.
    QTest::newRow("list count") << QByteArray::fromHex("000000010affffffff");
    QTest::newRow("string list count") << QByteArray::fromHex("000000010bffffffff");
    // The length fffffffe is even, so only the bytes actually left can show that it is a lie.
    QTest::newRow("string length") << QByteArray::fromHex("0000000101fffffffe");
    // A length of 3 cannot hold whole UTF-16 units, and it must fail even though three bytes
    // follow.
    QTest::newRow("odd string length") << QByteArray::fromHex("000000010100000003616263");
    QTest::newRow("unknown tag") << QByteArray::fromHex("000000017f");
    // Bool must be exactly 00 or 01; 02 is refused instead of being read as true.
    QTest::newRow("bool not 0 or 1") << QByteArray::fromHex("000000010202");
}

void TestProtocol::lyingCountsFail() {
    QFETCH(QByteArray, args);
    QVERIFY(!DecodeCall(callWithRawArgs(args)).ok());
}

void TestProtocol::trailingBytesFail() {
    QByteArray p = *Encode(Call{1, int(SetupOp::GetValue), {QStringLiteral("A,B")}});
    QVERIFY(DecodeCall(p).ok());
    // One extra byte after a complete call fails, so the decoder requires the whole payload to be
    // used.
    QVERIFY(!DecodeCall(p + '\0').ok());
    // A message of one type is not read as another.
    QVERIFY(!DecodeReply(p).ok());
}

void TestProtocol::randomPayloadsNeverCrash() {
    // A fixed seed makes any crash repeat on every run.
    QRandomGenerator rng(12345);
    const QByteArray good = *Encode(Call{9, int(SetupOp::PutStationSetup),
                                         {QStringLiteral("S"), QVariant(QVariantList{1, 2.0})}});
    // Odd rounds change one to four bytes of a valid call. Even rounds use 0 to 63 random bytes.
    // Every payload is given to four decoders, whose results are ignored: the test passes if none
    // of them crashes.
    for (int i = 0; i < 20000; ++i) {
        QByteArray p;
        if (i % 2) {
            p = good;
            const int flips = 1 + int(rng.bounded(4));
            for (int f = 0; f < flips; ++f)
                p[int(rng.bounded(p.size()))] = char(rng.bounded(256));
        } else {
            p.resize(int(rng.bounded(64)));
            for (auto& c : p)
                c = char(rng.bounded(256));
        }
        (void)DecodeCall(p);
        (void)DecodeReply(p);
        (void)DecodeEvent(p);
        (void)DecodeClientHello(p);
    }
}

void TestProtocol::callSeqOfBrokenCall() {
    // PeekCallSeq must read the seq even from a call whose body fails to decode, so a reply can
    // still name that call.
    QByteArray p = *Encode(Call{77, int(SetupOp::GetValue), {QStringLiteral("A,B")}});
    p.chop(1);
    QVERIFY(!DecodeCall(p).ok());
    QCOMPARE(PeekCallSeq(p), std::optional<quint32>(77));
    // Three bytes cannot hold the type byte and the 32-bit seq that follows it, so no seq is
    // returned.
    QCOMPARE(PeekCallSeq(p.left(3)), std::nullopt);
}

void TestProtocol::eventChecks_data() {
    QTest::addColumn<int>("dispId");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("wellFormed");
    const QString a = QStringLiteral("{A}");
    // Each row pairs an event id and its arguments with whether EventWellFormed accepts them. The
    // required count depends on the id: 9 needs four arguments and 11 needs three, where the third
    // may be null text.
    QTest::newRow("reload") << 1 << QStringList{a} << true;
    QTest::newRow("exit from server") << 3 << QStringList{QStringLiteral("0")} << true;
    QTest::newRow("no sender") << 4 << QStringList{} << false;
    // An empty first argument fails in the same way as a missing one.
    QTest::newRow("empty sender") << 4 << QStringList{QString()} << false;
    QTest::newRow("scheme full") << 9 << QStringList{a, QStringLiteral("GOES"), QStringLiteral("S"),
                                                     QStringLiteral("T-1")}
                                 << true;
    QTest::newRow("scheme short") << 9 << QStringList{a, QStringLiteral("GOES"), QStringLiteral("S")}
                                  << false;
    QTest::newRow("login full") << 11 << QStringList{a, QStringLiteral("NONE"), QString()} << true;
    QTest::newRow("login short") << 11 << QStringList{a, QStringLiteral("NONE")} << false;
    // Arguments beyond those required are accepted.
    QTest::newRow("extra args") << 13 << QStringList{a, QStringLiteral("x")} << true;
    QTest::newRow("unknown id") << 14 << QStringList{a} << false;
    QTest::newRow("zero id") << 0 << QStringList{a} << false;
    QTest::newRow("negative id") << -1 << QStringList{a} << false;
}

void TestProtocol::eventChecks() {
    QFETCH(int, dispId);
    QFETCH(QStringList, args);
    QFETCH(bool, wellFormed);
    QCOMPARE(EventWellFormed(SetupEvent{dispId, args}), wellFormed);
    // The event survives the wire as it was.
    auto back = DecodeEvent(Encode(EventMsg{dispId, args}));
    QVERIFY(back.ok());
    QCOMPARE(back->dispId, dispId);
    QCOMPARE(back->args, args);
}

void TestProtocol::macDependsOnEverything() {
    const QByteArray key("k1"), nonce(32, 'n');
    const QString id = QStringLiteral("{A}");
    // The MAC is 32 bytes and is built from the key, the nonce and the id; changing any one of
    // them must change it.
    const QByteArray mac = AuthMac(key, nonce, id);
    QCOMPARE(mac.size(), 32);
    QVERIFY(MacEquals(mac, AuthMac(key, nonce, id)));
    QVERIFY(!MacEquals(mac, AuthMac("k2", nonce, id)));
    QVERIFY(!MacEquals(mac, AuthMac(key, QByteArray(32, 'm'), id)));
    QVERIFY(!MacEquals(mac, AuthMac(key, nonce, QStringLiteral("{B}"))));
    // A prefix of a valid MAC and an empty array both fail to match, so MacEquals also compares
    // lengths.
    QVERIFY(!MacEquals(mac, mac.left(31)));
    QVERIFY(!MacEquals(mac, QByteArray()));
}

namespace {
// Answers every call with a marker, so a test sees whether the operation ran.
class Recorder final : public IQVSetupCom {
public:
    // Holds the argument or method name of the last call that writes it. Only the general setup,
    // station setup and GetValue overrides write it, so an empty value after Dispatch means none
    // of those ran.
    QString last;
#define REC(sig, ret, name) ret sig override { last = QStringLiteral(#name); return {}; }
    Result<QVariant> GetGeneralSetup() override { last = QStringLiteral("GetGeneralSetup"); return QVariant(); }
    Status PutGeneralSetup(const QVariant&) override { last = QStringLiteral("PutGeneralSetup"); return {}; }
    Result<QVariant> GetRTUServerSetup() override { return QVariant(); }
    Status PutRTUServerSetup(const QVariant&) override { return {}; }
    Result<QVariant> GetStationSetup(const QString& s) override { last = s; return QVariant(); }
    Status PutStationSetup(const QString& s, const QVariant&) override { last = s; return {}; }
    Result<QVariant> GetSensorSetup(const QString&, const QString&) override { return QVariant(); }
    Status PutSensorSetup(const QString&, const QString&, const QVariant&) override { return {}; }
    Result<QVariant> GetComSetup(const QString&) override { return QVariant(); }
    Status PutComSetup(const QString&, const QVariant&) override { return {}; }
    Result<QVariant> GetDecoderSetup() override { return QVariant(); }
    Status PutDecoderSetup(const QVariant&) override { return {}; }
    Result<QVariant> GetMuxSetup(const QString&) override { return QVariant(); }
    Status PutMuxSetup(const QString&, const QVariant&) override { return {}; }
    Result<QVariant> GetSensorDecodeSetup(const QString&, const QString&, const QString&) override { return QVariant(); }
    Status PutSensorDecodeSetup(const QString&, const QString&, const QString&, const QVariant&) override { return {}; }
    Status DeleteKey(const QString&, const QString&) override { return {}; }
    Status WriteKey(const QString&, const QString&, const QString&) override { return {}; }
    // Succeeds with the text "ERROR", so a success whose value looks like an error stays a
    // success.
    Result<QString> GetValue(const QString& k) override { last = k; return QStringLiteral("ERROR"); }
    // Always fails, so a test can see that Dispatch passes an operation's own error on.
    Status SetValue(const QString&, const QString&) override { return Error{QStringLiteral("refused")}; }
    Result<QVariant> GetPollGroupSetup(const QString&) override { return QVariant(); }
    Status PutPollGroupSetup(const QString&, const QVariant&) override { return {}; }
    Result<QVariant> GetDataServerSetup() override { return QVariant(); }
    Status PutDataServerSetup(const QVariant&) override { return {}; }
    Status NotifySetupChanged(const QString&) override { return {}; }
    Status ReInitialize(const QString&) override { return {}; }
    Status ShutdownApplications(const QString&) override { return {}; }
    Result<QVariant> GetStationSummary(const QString&) override { return QVariant(); }
    Result<QVariant> GetComPortSummary(const QString&) override { return QVariant(); }
    Result<QVariant> GetMuxPortSummary(const QString&) override { return QVariant(); }
    Result<QVariant> GetPollGroupSummary(const QString&) override { return QVariant(); }
    Status DeleteStation(const QString&) override { return {}; }
    Status DeleteSensor(const QString&, const QString&) override { return {}; }
    Status DeleteComPort(const QString&) override { return {}; }
    Status UnassignTemplate(const QString&, const QString&) override { return {}; }
    Result<bool> KeyExists(const QString&) override { return true; }
    Status RenameComPort(const QString&, const QString&) override { return {}; }
    Status SaveSettings() override { return {}; }
    Status SetLogin(const QString&, const QString&, const QString&) override { return {}; }
    Result<LoginInfo> GetLogin() override { return LoginInfo{QStringLiteral("NONE"), QStringLiteral("1000000000")}; }
    Result<QVariant> GetDataStoreGroupSummary(const QString&) override { return QVariant(); }
    Result<QVariant> GetDataStoreGroupSetup(const QString&) override { return QVariant(); }
    Status PutDataStoreGroupSetup(const QString&, const QVariant&) override { return {}; }
    Status AssignTemplate(const QString&, const QString&) override { return {}; }
    Result<QString> StartupApplications(const QString&) override { return QString(); }
    Result<QVariant> GetDDSSetup() override { return QVariant(); }
    Status PutDDSSetup(const QVariant&) override { return {}; }
    Result<QVariant> GetLinkSetup() override { return QVariant(); }
    Status PutLinkSetup(const QVariant&) override { return {}; }
    Status RenameStation(const QString&, const QString&) override { return {}; }
    Result<QList<StationOverview>> GetStationOverview() override {
        return QList<StationOverview>{{QStringLiteral("S"), {QStringLiteral("T")}, QVariant()}};
    }
#undef REC
};
} // namespace

void TestProtocol::dispatchChecksArguments_data() {
    QTest::addColumn<int>("op");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("ran");
    // Each row gives the operation, its arguments, whether Dispatch should succeed, and what the
    // Recorder should then hold in last; an empty ran means no recorded method may run.
    const QVariant rec = QVariant(QVariantList{1});
    QTest::newRow("get station") << int(SetupOp::GetStationSetup) << QVariantList{QStringLiteral("S1")}
                                 << true << QStringLiteral("S1");
    // A null QVariant is accepted where a record is expected, but the "null for text" row shows
    // that it is refused where text is expected.
    QTest::newRow("put null record") << int(SetupOp::PutStationSetup)
                                     << QVariantList{QStringLiteral("S2"), QVariant()} << true
                                     << QStringLiteral("S2");
    QTest::newRow("too few") << int(SetupOp::PutStationSetup) << QVariantList{QStringLiteral("S3")}
                             << false << QString();
    // The count must match exactly; one extra argument is refused as firmly as a missing one.
    QTest::newRow("too many") << int(SetupOp::GetGeneralSetup) << QVariantList{QStringLiteral("x")}
                              << false << QString();
    QTest::newRow("number for text") << int(SetupOp::GetStationSetup) << QVariantList{5} << false
                                     << QString();
    QTest::newRow("text for record") << int(SetupOp::PutGeneralSetup)
                                     << QVariantList{QStringLiteral("rec")} << false << QString();
    QTest::newRow("null for text") << int(SetupOp::GetValue) << QVariantList{QVariant()} << false
                                   << QString();
    // An operation number in the reserved slot, and a control operation such as Ping, must not
    // reach the setup interface.
    QTest::newRow("reserved slot") << 27 << QVariantList{} << false << QString();
    QTest::newRow("control op") << int(ControlOp::Ping) << QVariantList{} << false << QString();
    // The arguments are valid, but SetValue returns an error. last stays empty here only because
    // SetValue never writes it.
    QTest::newRow("operation error") << int(SetupOp::SetValue)
                                     << QVariantList{QStringLiteral("A,B"), QStringLiteral("v")}
                                     << false << QString();
}

void TestProtocol::dispatchChecksArguments() {
    QFETCH(int, op);
    QFETCH(QVariantList, args);
    QFETCH(bool, ok);
    QFETCH(QString, ran);
    Recorder com;
    // Dispatch checks the operation number and each argument's count and type before it calls the
    // Recorder, which is why a rejected row leaves last empty.
    auto r = Dispatch(com, op, args);
    QCOMPARE(r.ok(), ok);
    QCOMPARE(com.last, ran);
    // A failure must carry error text, so the caller always has a reason to report.
    if (!ok)
        QVERIFY(!r.error().isEmpty());
}

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
