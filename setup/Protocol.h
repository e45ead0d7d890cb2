#pragma once
// The wire protocol between qvsetup and its clients (desktops, qvtool, the
// system's applications). docs/PROTOCOL.md describes it for other
// implementers; this header is the one place that encodes and decodes it.
//
// Framing: every message is one frame, a 4-byte big-endian payload length
// followed by the payload. Payloads are written with QDataStream at a fixed
// stream version, big-endian. Values (call arguments, results, records) use
// our own tagged encoding (see Value tags below) rather than QVariant's
// stream operators, so a hostile peer cannot make the reader construct
// arbitrary types or reserve memory it never sends.
//
// Conversation:
//   server -> ServerHello {magic, version, authRequired, nonce}
//   client -> ClientHello {magic, version, clientId, mac}
//   server -> Welcome {version, serverText}   or   Refused {reason}, then close
//   then any number of
//   client -> Call {seq, op, args}
//   server -> Reply {seq, ok, error, results}
//   server -> Event {dispId, args}            (subscribed clients, any time)

#include "setup/SetupServer.h"
#include "util/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace qv::proto {

constexpr quint32 kMagic = 0x51565350; // "QVSP"
constexpr quint32 kVersion = 1;

// Largest payload each side accepts. Requests are small (a record, a key
// path); replies may carry the whole station overview of a large setup.
constexpr quint32 kMaxRequestPayload = 8u * 1024 * 1024;
// Before the handshake only a hello may come, and it is small.
constexpr quint32 kMaxHelloPayload = 4096;
constexpr quint32 kMaxReplyPayload = 256u * 1024 * 1024;

// Nesting depth of lists inside one value (records are one level, the
// station overview three).
constexpr int kMaxValueDepth = 8;

// Operations of our own beyond the setup interface, on the same call path.
enum class ControlOp : qint32 {
    Subscribe = 1000,   // start receiving events
    Unsubscribe = 1001, // stop receiving events
    Ping = 1002,        // answers its arguments unchanged
};

enum class MsgType : quint8 {
    ServerHello = 1,
    ClientHello = 2,
    Welcome = 3,
    Refused = 4,
    Call = 5,
    Reply = 6,
    Event = 7,
};

struct ServerHello {
    quint32 version = kVersion;
    bool authRequired = false;
    QByteArray nonce; // 32 random bytes
};

struct ClientHello {
    quint32 version = kVersion;
    QString clientId;
    QByteArray mac; // HMAC-SHA256 over the nonce and client id; empty without a key
};

struct Welcome {
    quint32 version = kVersion;
    QString serverText; // for display: program, home and settings file
};

struct Refused {
    QString reason;
};

struct Call {
    quint32 seq = 0;
    qint32 op = 0;
    QVariantList args;
};

struct Reply {
    quint32 seq = 0;
    bool ok = true;
    QString error;
    QVariantList results;
};

struct EventMsg {
    qint32 dispId = 0;
    QStringList args;
};

// ---- Framing ----

// Length prefix + payload.
QByteArray Frame(const QByteArray& payload);

// Splits an incoming byte stream into payloads. Feed it whatever arrived.
class FrameReader {
public:
    explicit FrameReader(quint32 maxPayload) : m_max(maxPayload) {}
    enum class State { NeedMore, Payload, TooLarge };
    void feed(const QByteArray& bytes) { m_buf.append(bytes); }
    // Takes the next complete payload. TooLarge is final: the stream cannot
    // be resynchronised and the connection must be closed.
    State next(QByteArray& payload);
    qsizetype buffered() const { return m_buf.size() - m_pos; }
    void setMaxPayload(quint32 max) { m_max = max; }

private:
    QByteArray m_buf;
    qsizetype m_pos = 0;
    quint32 m_max;
    bool m_broken = false;
};

// ---- Messages ----

QByteArray Encode(const ServerHello& m);
QByteArray Encode(const ClientHello& m);
QByteArray Encode(const Welcome& m);
QByteArray Encode(const Refused& m);
// Fails when an argument or result holds a value type the protocol does not carry.
Result<QByteArray> Encode(const Call& m);
Result<QByteArray> Encode(const Reply& m);
QByteArray Encode(const EventMsg& m);

// The type of a payload, or nullopt when it is empty or names no message type.
std::optional<MsgType> PeekType(const QByteArray& payload);

// Each decoder fails on a payload of another type, a short or over-long
// payload, or a value it does not know.
Result<ServerHello> DecodeServerHello(const QByteArray& payload);
Result<ClientHello> DecodeClientHello(const QByteArray& payload);
Result<Welcome> DecodeWelcome(const QByteArray& payload);
Result<Refused> DecodeRefused(const QByteArray& payload);
Result<Call> DecodeCall(const QByteArray& payload);
Result<Reply> DecodeReply(const QByteArray& payload);
Result<EventMsg> DecodeEvent(const QByteArray& payload);

// The sequence number of a call payload that did not decode fully, so the
// server can still answer it with an error; nullopt when not even that reads.
std::optional<quint32> PeekCallSeq(const QByteArray& payload);

// ---- Values ----
// Tags of the value encoding. A value is one tag byte and its body:
//   Null        (nothing)               an invalid QVariant (missing record)
//   String      QString                 Bool    quint8 0/1
//   Byte        quint8                  UInt16  quint16
//   Int32       qint32                  UInt32  quint32
//   Int64       qint64                  Double  double
//   Float       float
//   List        quint32 count, values   (QVariantList)
//   StringList  quint32 count, QStrings (QStringList)
//   Bytes       QByteArray
enum class ValueTag : quint8 {
    Null = 0,
    String = 1,
    Bool = 2,
    Byte = 3,
    UInt16 = 4,
    Int32 = 5,
    UInt32 = 6,
    Int64 = 7,
    Double = 8,
    Float = 9,
    List = 10,
    StringList = 11,
    Bytes = 12,
};

// True when `v` can travel (its type, and recursively its elements').
bool CanEncodeValue(const QVariant& v);

// ---- Access key ----

// The proof a client gives for a key: HMAC-SHA256(key, "qvsetup-auth-1" +
// nonce + UTF-8 client id + channel binding). The channel binding is the
// SHA-256 digest of the server's TLS certificate as the client saw it (the
// server uses its own), so a man in the middle with another certificate
// cannot relay the proof.
QByteArray AuthMac(const QByteArray& key, const QByteArray& nonce, const QString& clientId,
                   const QByteArray& channelBinding = QByteArray());
// Compares two MACs in time independent of where they differ.
bool MacEquals(const QByteArray& a, const QByteArray& b);

// ---- Events ----

// Number of arguments event `dispId` needs (sender included); 0 for an
// event id the system does not define.
int EventArgCount(int dispId);
// An event a client may act on: a defined id (5 is defined but unused) with
// at least the arguments it needs, the sender not empty.
bool EventWellFormed(const SetupEvent& ev);

// ---- Operations ----

// The name of an operation ("GetValue"), or an empty text for a number
// that is not an operation.
QString OpName(qint32 op);

// Runs one call against `com` and returns its results. The error of a failed
// operation, or of arguments of the wrong count or type, comes back as an
// Error. Control operations are not handled here.
Result<QVariantList> Dispatch(IQVSetupCom& com, qint32 op, const QVariantList& args);

} // namespace qv::proto
