// Fuzz target of the setup server's wire protocol: the frame reader, every
// message decoder and the dispatch of calls into a setup store. The input is
// fed to a frame reader in pieces (the first byte sets the piece length);
// every payload it yields is decoded as each message type, and a decoded
// call is dispatched to an in-memory store as a welcomed client's would be.
// Besides crashes and sanitizer reports it stops on a decoded message that
// does not encode and decode back to itself.
// Under libFuzzer this is the whole program; fuzz_main.cpp drives it over a
// fixed number of inputs otherwise.

#include "setup/Protocol.h"
#include "setup/Records.h"
#include "setup/SetupStore.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace qv;
using namespace qv::proto;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// A decoded message encodes, and the encoding reads back to the same bytes.
template <class M, class Decode>
void roundTrip(const M& m, Decode decode) {
    QByteArray once;
    if constexpr (std::is_same_v<decltype(Encode(m)), QByteArray>)
        once = Encode(m);
    else {
        auto r = Encode(m);
        if (!r)
            fail("a decoded message does not encode");
        once = *r;
    }
    auto back = decode(once);
    if (!back)
        fail("an encoded message does not decode");
    QByteArray twice;
    if constexpr (std::is_same_v<decltype(Encode(*back)), QByteArray>)
        twice = Encode(*back);
    else
        twice = *Encode(*back);
    if (once != twice)
        fail("a message changes when it is encoded and decoded again");
}

SetupStore& store(bool fresh) {
    static std::unique_ptr<SetupStore> s;
    if (!s || fresh)
        s = std::make_unique<SetupStore>(QStringLiteral("/nonexistent-qv-home/"));
    return *s;
}

void payload(const QByteArray& p) {
    (void)PeekType(p);
    if (auto m = DecodeServerHello(p))
        roundTrip(*m, DecodeServerHello);
    if (auto m = DecodeClientHello(p))
        roundTrip(*m, DecodeClientHello);
    if (auto m = DecodeWelcome(p))
        roundTrip(*m, DecodeWelcome);
    if (auto m = DecodeRefused(p))
        roundTrip(*m, DecodeRefused);
    if (auto m = DecodeReply(p))
        roundTrip(*m, DecodeReply);
    if (auto m = DecodeEvent(p))
        roundTrip(*m, DecodeEvent);
    (void)PeekCallSeq(p);
    if (auto m = DecodeCall(p)) {
        roundTrip(*m, DecodeCall);
        // The control operations are the server's own; everything else goes
        // to the store. Saving and the programs need a home: not here.
        if (m->op != qint32(SetupOp::SaveSettings) &&
            m->op != qint32(SetupOp::StartupApplications) &&
            m->op != qint32(SetupOp::ShutdownApplications) &&
            m->op != qint32(SetupOp::ReInitialize)) {
            auto r = Dispatch(store(false), m->op, m->args);
            if (r) {
                Reply reply;
                reply.seq = m->seq;
                reply.results = *r;
                if (!Encode(reply))
                    fail("a result of the store does not encode");
            }
        }
    }
}

} // namespace

namespace qv::fuzz {

// Conversations the tests hold with the server, as a peer would send them.
std::vector<QByteArray> FuzzSeeds() {
    std::vector<QByteArray> out;
    auto seed = [&](quint8 piece, std::initializer_list<QByteArray> payloads) {
        QByteArray b(1, char(piece));
        for (const QByteArray& p : payloads)
            b += Frame(p);
        out.push_back(b);
    };
    auto call = [](quint32 seq, SetupOp op, const QVariantList& args) {
        return *Encode(Call{seq, qint32(op), args});
    };
    const QByteArray hello = Encode(ClientHello{kVersion, QStringLiteral("{A}"), {}});
    TStationSetup st = DefaultStation(QStringLiteral("S1"));
    st.SatelliteId = QStringLiteral("ABCD1234");
    const QVariant station = QVariant(ToArray(st));
    seed(255, {hello, call(1, SetupOp::PutStationSetup, {QStringLiteral("S1"), station}),
               call(2, SetupOp::GetStationSetup, {QStringLiteral("S1")}),
               call(3, SetupOp::GetValue, {QStringLiteral("General,Stations")})});
    seed(3, {hello, call(1, SetupOp::PutSensorSetup,
                         {QStringLiteral("S1"), QStringLiteral("Stage"),
                          QVariant(ToArray(DefaultSensor(QStringLiteral("S1"),
                                                         QStringLiteral("Stage"))))}),
             call(2, SetupOp::SetValue, {QStringLiteral("Station:S1,UnitId"), QStringLiteral("U1")}),
             call(3, SetupOp::WriteKey,
                  {QStringLiteral("Free"), QStringLiteral("Key"), QStringLiteral("v\u00e9")}),
             call(4, SetupOp::DeleteKey, {QStringLiteral("Free"), QStringLiteral("*")}),
             call(5, SetupOp::RenameStation, {QStringLiteral("S1"), QStringLiteral("S2")})});
    seed(7, {hello, *Encode(Call{9, qint32(ControlOp::Ping),
                                 {QVariant(), true, QVariant::fromValue(quint8(7)),
                                  QVariant::fromValue(quint16(9)), qint32(-5), 7u,
                                  QVariant::fromValue(qint64(1) << 40), 2.5,
                                  QVariant::fromValue(1.25f), QByteArray("\x01\x02"),
                                  QStringList{QStringLiteral("a"), QString()},
                                  QVariantList{QVariantList{1, QStringLiteral("x")}}}}),
             *Encode(Call{10, qint32(ControlOp::Subscribe), {}})});
    seed(64, {Encode(ServerHello{kVersion, true, QByteArray(32, '\x5a')}),
              Encode(Welcome{kVersion, QStringLiteral("qvsetup")}),
              *Encode(Reply{1, true, QString(), {station}}),
              *Encode(Reply{2, false, QStringLiteral("no such station"), {}}),
              Encode(EventMsg{10, {QStringLiteral("{B}")}}),
              Encode(EventMsg{9, {QStringLiteral("{B}"), QStringLiteral("T"),
                                  QStringLiteral("S1"), QStringLiteral("K")}}),
              Encode(Refused{QStringLiteral("access key refused")})});
    seed(1, {hello, call(1, SetupOp::GetStationOverview, {}),
             call(2, SetupOp::GetStationSummary, {QStringLiteral("S1")}),
             call(3, SetupOp::KeyExists, {QStringLiteral("UNITS,*")}),
             call(4, SetupOp::SetLogin, {QStringLiteral("{A}"), QStringLiteral("Operator1"),
                                          QStringLiteral("code")})});
    return out;
}

} // namespace qv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static long runs = 0;
    // A store that grows without end would only measure memory.
    store(++runs % 2000 == 0);
    if (size == 0)
        return 0;
    const QByteArray all(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const qsizetype piece = 1 + data[0];
    FrameReader reader(kMaxRequestPayload);
    for (qsizetype at = 0; at < all.size(); at += piece) {
        reader.feed(all.mid(at, piece));
        for (;;) {
            QByteArray p;
            const auto st = reader.next(p);
            if (st == FrameReader::State::NeedMore)
                break;
            if (st == FrameReader::State::TooLarge)
                return 0;
            payload(p);
        }
    }
    // The payloads themselves, without framing, as well.
    payload(all);
    return 0;
}
