/*
 * Carries setup calls between client and server: each message travels as a frame, a 4-byte
 * big-endian length followed by a payload whose first byte is the message type. Hello, welcome,
 * refusal and event messages are written and read through a QDataStream, while calls and replies
 * go through ValueWriter and ValueReader, which work directly on the payload bytes. A server takes
 * a decoded call's operation number and argument list to Dispatch, which checks the argument shape
 * and runs the matching IQVSetupCom method; the reply carries that method's results or its error.
 * AuthMac and MacEquals compute and compare the access-key proof sent in the client hello.
 */
#include "setup/Protocol.h"
#include "setup/Templates.h"

#include "setup/SetupBatch.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QMessageAuthenticationCode>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace qv::proto {

namespace {

// Shared by writer() and In, so every stream-coded message uses the same version on both ends.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

// Prepares a stream for writing; it is applied before the first value so the type byte and every
// later field follow the same settings.
QDataStream& writer(QDataStream& s) {
    s.setVersion(kStreamVersion);
    s.setByteOrder(QDataStream::BigEndian);
    return s;
}

// ---- value encoding ----
//
// Values are written to and read from the payload bytes directly, not
// through a QDataStream: the station overview of a national setup is a
// million values, and a stream device call per value costs more than the
// value itself. The bytes are exactly those a QDataStream of version Qt_6_0,
// big-endian, writes (docs/PROTOCOL.md), so peers of either kind read them.

constexpr quint32 kNullLength = 0xffffffffu;

// Appends values to the caller's array. When a value cannot be written, the array keeps whatever
// bytes were already appended, so callers must discard it on a false return, as both Encode
// overloads do.
class ValueWriter {
public:
    explicit ValueWriter(QByteArray& out) : m_out(out) {}

    void u8(quint8 v) { m_out.append(char(v)); }
    // Writes the bytes of T, most significant first; for example be(quint32(3)) appends 00 00 00
    // 03.
    template <class T>
    void be(T v) {
        char b[sizeof(T)];
        qToBigEndian(v, b);
        m_out.append(b, qsizetype(sizeof(T)));
    }
    // Copies the double's bit pattern into an integer so its eight bytes can be written big-endian
    // without changing the value.
    void f64(double d) {
        quint64 u = 0;
        std::memcpy(&u, &d, sizeof u);
        be(u);
    }
    // A null text is written as the null-length marker alone; an empty non-null text is written as
    // a length of 0 with no characters.
    void text(const QString& t) {
        if (t.isNull()) {
            be(kNullLength);
            return;
        }
        const qsizetype n = t.size();
        // The length counts bytes, two per UTF-16 unit: "AB" is written as 00 00 00 04 followed by
        // 00 41 00 42.
        be(quint32(n * 2));
        const qsizetype at = m_out.size();
        m_out.resize(at + n * 2);
        // Converts the UTF-16 units straight into the space reserved by the resize, avoiding one
        // append per character.
        qToBigEndian<quint16>(t.utf16(), n, m_out.data() + at);
    }
    // Same null and length rules as text(), with the length counting bytes and the bytes copied
    // unchanged.
    void bytes(const QByteArray& b) {
        if (b.isNull()) {
            be(kNullLength);
            return;
        }
        be(quint32(b.size()));
        m_out.append(b);
    }

    // Writes a tag byte and then the value's bytes. Returns false for any metatype without a case
    // below and for lists nested deeper than kMaxValueDepth, and the call that started the write
    // fails in turn.
    bool value(const QVariant& v, int depth) {
        if (depth > kMaxValueDepth)
            return false;
        // An invalid QVariant is written as the Null tag with no body, which ValueReader reads
        // back as an invalid QVariant.
        if (!v.isValid()) {
            u8(quint8(ValueTag::Null));
            return true;
        }
        switch (v.metaType().id()) {
        case QMetaType::QString:
            u8(quint8(ValueTag::String));
            text(*static_cast<const QString*>(v.constData()));
            return true;
        case QMetaType::Bool:
            u8(quint8(ValueTag::Bool));
            u8(v.toBool() ? 1 : 0);
            return true;
        case QMetaType::UChar:
            u8(quint8(ValueTag::Byte));
            u8(v.value<quint8>());
            return true;
        case QMetaType::UShort:
            u8(quint8(ValueTag::UInt16));
            be(v.value<quint16>());
            return true;
        case QMetaType::Int:
            u8(quint8(ValueTag::Int32));
            be(v.value<qint32>());
            return true;
        case QMetaType::UInt:
            u8(quint8(ValueTag::UInt32));
            be(v.value<quint32>());
            return true;
        case QMetaType::LongLong:
            u8(quint8(ValueTag::Int64));
            be(v.value<qint64>());
            return true;
        case QMetaType::Double:
            u8(quint8(ValueTag::Double));
            f64(v.toDouble());
            return true;
        case QMetaType::Float:
            // A float travels as a double, as QDataStream writes it.
            u8(quint8(ValueTag::Float));
            f64(double(v.value<float>()));
            return true;
        case QMetaType::QByteArray:
            u8(quint8(ValueTag::Bytes));
            bytes(*static_cast<const QByteArray*>(v.constData()));
            return true;
        case QMetaType::QStringList: {
            const QStringList& l = *static_cast<const QStringList*>(v.constData());
            u8(quint8(ValueTag::StringList));
            be(quint32(l.size()));
            for (const QString& t : l)
                text(t);
            return true;
        }
        // Each element is written with its own tag, one level deeper, so a record holding a list
        // holding a list counts three levels from the top-level list.
        case QMetaType::QVariantList: {
            const QVariantList& l = *static_cast<const QVariantList*>(v.constData());
            u8(quint8(ValueTag::List));
            be(quint32(l.size()));
            for (const QVariant& e : l)
                if (!value(e, depth + 1))
                    return false;
            return true;
        }
        default:
            return false;
        }
    }

    // A top-level argument or result list: the count without a tag, and each element at depth 1.
    // ValueReader::list reads this same layout back.
    bool list(const QVariantList& l) {
        be(quint32(l.size()));
        for (const QVariant& v : l)
            if (!value(v, 1))
                return false;
        return true;
    }

private:
    QByteArray& m_out;
};

// Reads values from a payload without copying it. It keeps raw pointers into the payload, and the
// shared-text table keys view those bytes, so the payload must stay alive and unchanged while the
// reader is used.
class ValueReader {
public:
    // A start past the end is clamped to the end, so a reader built with too large a start reports
    // zero bytes left instead of pointing outside the payload.
    ValueReader(const QByteArray& payload, qsizetype from)
        : m_p(payload.constData() + std::min(from, payload.size())),
          m_end(payload.constData() + payload.size()) {}

    // Every read below checks left() first, so a truncated payload makes the read return false
    // rather than read past m_end.
    qint64 left() const { return qint64(m_end - m_p); }
    bool atEnd() const { return m_p == m_end; }

    bool u8(quint8& v) {
        if (left() < 1)
            return false;
        v = quint8(*m_p++);
        return true;
    }
    template <class T>
    bool be(T& v) {
        if (left() < qint64(sizeof(T)))
            return false;
        v = qFromBigEndian<T>(m_p);
        m_p += sizeof(T);
        return true;
    }
    bool f64(double& d) {
        quint64 u = 0;
        if (!be(u))
            return false;
        std::memcpy(&d, &u, sizeof d);
        return true;
    }
    // A text as QDataStream reads it: the length marker of a null text
    // gives a null text, a length of zero an empty one, an odd length or
    // one beyond the payload is refused.
    bool text(QString& t, bool share = false) {
        quint32 len = 0;
        if (!be(len))
            return false;
        if (len == kNullLength) {
            t = QString();
            return true;
        }
        // Checked before any allocation: a length field larger than the bytes left cannot make the
        // reader allocate or read beyond the payload.
        if ((len & 1u) || qint64(len) > left())
            return false;
        // A length of zero yields an empty but non-null text, keeping it apart from the null text
        // above.
        if (len == 0) {
            t = QString(QLatin1StringView(""));
            return true;
        }
        const QByteArrayView raw(m_p, qsizetype(len));
        m_p += len;
        if (share && len <= kSharedTextBytes) {
            // The sensor names of a large setup repeat from station to
            // station: equal names share one text.
            if (const auto it = m_shared.constFind(raw); it != m_shared.cend()) {
                t = it.value();
                return true;
            }
        }
        // An uninitialised string of len / 2 units is filled in place from the big-endian bytes.
        t = QString(qsizetype(len / 2), Qt::Uninitialized);
        qFromBigEndian<quint16>(raw.data(), qsizetype(len / 2), t.data());
        // The table stops growing at kSharedTexts entries; later short texts are still read, each
        // as its own copy.
        if (share && len <= kSharedTextBytes && m_shared.size() < kSharedTexts)
            m_shared.insert(raw, t);
        return true;
    }
    // Unlike text(), a byte array of length 0 comes back null rather than empty.
    bool bytes(QByteArray& b) {
        quint32 len = 0;
        if (!be(len))
            return false;
        b = QByteArray();
        if (len == kNullLength || len == 0)
            return true; // both read back as a null array, as QDataStream reads them
        if (qint64(len) > left())
            return false;
        b = QByteArray(m_p, qsizetype(len));
        m_p += len;
        return true;
    }

    // Reads one tagged value. An unknown tag, a Bool byte other than 0 or 1, a short body or
    // nesting beyond kMaxValueDepth makes it return false, and the whole message is refused.
    bool value(QVariant& out, int depth) {
        if (depth > kMaxValueDepth)
            return false;
        quint8 tag = 0;
        if (!u8(tag))
            return false;
        switch (ValueTag(tag)) {
        case ValueTag::Null:
            out = QVariant();
            return true;
        case ValueTag::String: {
            QString t;
            // Plain String values are never shared; only texts inside a StringList go through the
            // shared table.
            if (!text(t))
                return false;
            out = std::move(t);
            return true;
        }
        case ValueTag::Bool: {
            quint8 b = 0;
            if (!u8(b) || b > 1)
                return false;
            out = QVariant(b != 0);
            return true;
        }
        case ValueTag::Byte: {
            quint8 b = 0;
            if (!u8(b))
                return false;
            out = QVariant::fromValue(b);
            return true;
        }
        case ValueTag::UInt16:
            return number<quint16>(out);
        case ValueTag::Int32:
            return number<qint32>(out);
        case ValueTag::UInt32:
            return number<quint32>(out);
        case ValueTag::Int64:
            return number<qint64>(out);
        case ValueTag::Double: {
            double d = 0;
            if (!f64(d))
                return false;
            out = QVariant(d);
            return true;
        }
        case ValueTag::Float: {
            double d = 0;
            if (!f64(d))
                return false;
            out = QVariant::fromValue(float(d));
            return true;
        }
        case ValueTag::Bytes: {
            QByteArray b;
            if (!bytes(b))
                return false;
            out = std::move(b);
            return true;
        }
        case ValueTag::StringList: {
            quint32 n = 0;
            // Every text takes at least its 4-byte length: a count the
            // payload cannot hold is a lie, refused before any allocation.
            if (!be(n) || qint64(n) * 4 > left())
                return false;
            QStringList l;
            l.reserve(qsizetype(n));
            for (quint32 i = 0; i < n; ++i) {
                QString t;
                if (!text(t, true))
                    return false;
                l.append(std::move(t));
            }
            out = std::move(l);
            return true;
        }
        case ValueTag::List: {
            quint32 n = 0;
            // Every element takes at least its one tag byte, so a count larger than the bytes left
            // is refused before reserve() allocates.
            if (!be(n) || qint64(n) > left())
                return false;
            QVariantList l;
            l.reserve(qsizetype(n));
            for (quint32 i = 0; i < n; ++i) {
                QVariant e;
                if (!value(e, depth + 1))
                    return false;
                l.append(std::move(e));
            }
            out = std::move(l);
            return true;
        }
        }
        // Reached by a tag byte that matches no ValueTag case.
        return false;
    }

    // Replaces the contents of out; on failure out may hold the elements read so far, which the
    // decoders do not return.
    bool list(QVariantList& out) {
        // A top-level list is read like a List value without its tag.
        quint32 n = 0;
        if (!be(n) || qint64(n) > left())
            return false;
        out.clear();
        out.reserve(qsizetype(n));
        for (quint32 i = 0; i < n; ++i) {
            QVariant v;
            if (!value(v, 1))
                return false;
            out.append(std::move(v));
        }
        return true;
    }

private:
    // Reads a T big-endian and stores it under its own metatype, so an Int32 comes back as int and
    // a UInt16 as ushort.
    template <class T>
    bool number(QVariant& out) {
        T v{};
        if (!be(v))
            return false;
        out = QVariant::fromValue(v);
        return true;
    }

    // Texts up to 128 bytes, that is 64 UTF-16 units, take part in sharing.
    static constexpr quint32 kSharedTextBytes = 128;
    static constexpr qsizetype kSharedTexts = 4096;

    const char* m_p;
    const char* m_end;
    QHash<QByteArrayView, QString> m_shared; // raw bytes in the payload -> text
};

// Remaining unread bytes of the stream's buffer.
qint64 remaining(QDataStream& s) {
    // Zero when the stream has no device, which makes any nonzero count check in DecodeEvent fail.
    QIODevice* d = s.device();
    return d ? d->bytesAvailable() : 0;
}

// Reader over a payload: checks the type byte first and, at the end, that
// nothing is left over.
class In {
public:
    // Reads the type byte at once; the decoders test typeOk() before reading any field.
    In(const QByteArray& payload, MsgType expect) : m_s(payload) {
        m_s.setVersion(kStreamVersion);
        m_s.setByteOrder(QDataStream::BigEndian);
        quint8 t = 0;
        m_s >> t;
        m_typeOk = m_s.status() == QDataStream::Ok && t == quint8(expect);
    }
    QDataStream& s() { return m_s; }
    bool typeOk() const { return m_typeOk; }
    // Both conditions are needed: every field must have been read without error and no byte may be
    // left over, so a payload with trailing bytes is refused.
    bool finish() { return m_s.status() == QDataStream::Ok && m_s.atEnd(); }

private:
    QDataStream m_s;
    bool m_typeOk = false;
};

// Builds the error text returned by the decoders, for example "malformed welcome message".
Error malformed(const char* what) {
    return Error{QStringLiteral("malformed %1 message").arg(QLatin1String(what))};
}

} // namespace

// ---- framing ----

QByteArray Frame(const QByteArray& payload) {
    // Length prefix then payload: a 3-byte payload becomes 00 00 00 03 followed by those 3 bytes.
    QByteArray out;
    out.reserve(payload.size() + 4);
    char len[4];
    qToBigEndian(quint32(payload.size()), len);
    out.append(len, 4);
    out.append(payload);
    return out;
}

// Takes the next complete frame out of the buffered bytes. Returns NeedMore while the length or
// the payload is still incomplete, Payload with the frame's payload, or TooLarge once a length
// above m_max has been seen.
FrameReader::State FrameReader::next(QByteArray& payload) {
    // After a TooLarge the reader stays broken and keeps answering TooLarge for every later call.
    if (m_broken)
        return State::TooLarge;
    // Consumed frames are removed only when more bytes are needed, so several frames already in
    // the buffer are returned one after another without moving the rest.
    if (m_buf.size() - m_pos < 4) {
        if (m_pos > 0) {
            m_buf.remove(0, m_pos);
            m_pos = 0;
        }
        return State::NeedMore;
    }
    const quint32 len = qFromBigEndian<quint32>(m_buf.constData() + m_pos);
    // The length is checked before waiting for the payload, so a frame longer than m_max is
    // refused without buffering its bytes; the buffered data is dropped.
    if (len > m_max) {
        m_broken = true;
        m_buf.clear();
        m_pos = 0;
        return State::TooLarge;
    }
    if (m_buf.size() - m_pos - 4 < qsizetype(len)) {
        if (m_pos > 0) {
            m_buf.remove(0, m_pos);
            m_pos = 0;
        }
        return State::NeedMore;
    }
    // With one 10-byte frame and nothing else buffered (14 bytes, position 0), the buffer itself
    // becomes the payload once its 4-byte prefix is removed.
    if (m_pos == 0 && m_buf.size() == 4 + qsizetype(len)) {
        // The buffer holds exactly this frame: hand it over without a copy.
        payload = std::move(m_buf);
        payload.remove(0, 4);
        m_buf = QByteArray();
        return State::Payload;
    }
    // Otherwise the payload is copied out and the position moves past it; when that empties the
    // buffer it is cleared so the next bytes start at position 0.
    payload = m_buf.mid(m_pos + 4, len);
    m_pos += 4 + qsizetype(len);
    if (m_pos == m_buf.size()) {
        m_buf.clear();
        m_pos = 0;
    }
    return State::Payload;
}

// ---- messages ----

QByteArray Encode(const ServerHello& m) {
    // Type byte, magic, version, the auth-required flag and the nonce, in that order;
    // DecodeServerHello reads the same fields in the same order.
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    writer(s) << quint8(MsgType::ServerHello) << kMagic << m.version << m.authRequired << m.nonce;
    return out;
}

QByteArray Encode(const ClientHello& m) {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    writer(s) << quint8(MsgType::ClientHello) << kMagic << m.version << m.clientId << m.mac;
    return out;
}

QByteArray Encode(const Welcome& m) {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    writer(s) << quint8(MsgType::Welcome) << m.version << m.serverText;
    return out;
}

QByteArray Encode(const Refused& m) {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    writer(s) << quint8(MsgType::Refused) << m.reason;
    return out;
}

// Layout: type byte, seq, op, then the arguments as a top-level list. Fails with the operation's
// name when an argument holds a type ValueWriter cannot write.
Result<QByteArray> Encode(const Call& m) {
    QByteArray out;
    ValueWriter w(out);
    w.u8(quint8(MsgType::Call));
    w.be(m.seq);
    w.be(m.op);
    if (!w.list(m.args))
        return Error{QStringLiteral("an argument of %1 holds a value the link cannot carry")
                         .arg(OpName(m.op))};
    return out;
}

// Layout: type byte, seq, an ok byte (1 or 0), the error text, then the results as a top-level
// list.
Result<QByteArray> Encode(const Reply& m) {
    QByteArray out;
    ValueWriter w(out);
    w.u8(quint8(MsgType::Reply));
    w.be(m.seq);
    w.u8(m.ok ? 1 : 0);
    w.text(m.error);
    if (!w.list(m.results))
        return Error{QStringLiteral("a result holds a value the link cannot carry")};
    return out;
}

// Written through a stream: the dispId, the argument count, then each argument as a stream text.
QByteArray Encode(const EventMsg& m) {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    writer(s) << quint8(MsgType::Event) << m.dispId << quint32(m.args.size());
    for (const QString& a : m.args)
        s << a;
    return out;
}

// Reads only the first byte: an empty payload or a byte below ServerHello's value or above Event's
// gives no type.
std::optional<MsgType> PeekType(const QByteArray& payload) {
    if (payload.isEmpty())
        return std::nullopt;
    const quint8 t = quint8(payload.at(0));
    if (t < quint8(MsgType::ServerHello) || t > quint8(MsgType::Event))
        return std::nullopt;
    return MsgType(t);
}

// A wrong magic number or a malformed body both give the same error, that the peer is not a setup
// server.
Result<ServerHello> DecodeServerHello(const QByteArray& payload) {
    In in(payload, MsgType::ServerHello);
    if (!in.typeOk())
        return malformed("server hello");
    quint32 magic = 0;
    ServerHello m;
    in.s() >> magic >> m.version >> m.authRequired >> m.nonce;
    // The magic is compared only after all fields are read, so a payload that is too short or too
    // long is refused even when the magic matches.
    if (!in.finish() || magic != kMagic)
        return Error{QStringLiteral("the peer is not a setup server")};
    return m;
}

Result<ClientHello> DecodeClientHello(const QByteArray& payload) {
    In in(payload, MsgType::ClientHello);
    if (!in.typeOk())
        return malformed("client hello");
    quint32 magic = 0;
    ClientHello m;
    in.s() >> magic >> m.version >> m.clientId >> m.mac;
    if (!in.finish() || magic != kMagic)
        return malformed("client hello");
    return m;
}

Result<Welcome> DecodeWelcome(const QByteArray& payload) {
    In in(payload, MsgType::Welcome);
    if (!in.typeOk())
        return malformed("welcome");
    Welcome m;
    in.s() >> m.version >> m.serverText;
    if (!in.finish())
        return malformed("welcome");
    return m;
}

Result<Refused> DecodeRefused(const QByteArray& payload) {
    In in(payload, MsgType::Refused);
    if (!in.typeOk())
        return malformed("refusal");
    Refused m;
    in.s() >> m.reason;
    if (!in.finish())
        return malformed("refusal");
    return m;
}

// Decoded with ValueReader, so the bytes must match the layout Encode(Call) writes: a wrong type
// byte, a short field, a refused value or leftover bytes all give the malformed-call error.
Result<Call> DecodeCall(const QByteArray& payload) {
    ValueReader in(payload, 0);
    quint8 type = 0;
    Call m;
    if (!in.u8(type) || type != quint8(MsgType::Call) || !in.be(m.seq) || !in.be(m.op) ||
        !in.list(m.args) || !in.atEnd())
        return malformed("call");
    return m;
}

// Reads the type byte and seq alone and leaves the rest unchecked, so a seq is returned even for a
// payload that DecodeCall refuses.
std::optional<quint32> PeekCallSeq(const QByteArray& payload) {
    In in(payload, MsgType::Call);
    if (!in.typeOk())
        return std::nullopt;
    quint32 seq = 0;
    in.s() >> seq;
    if (in.s().status() != QDataStream::Ok)
        return std::nullopt;
    return seq;
}

// The ok byte counts as true when it is any nonzero value, unlike a Bool value inside the results,
// which must be 0 or 1.
Result<Reply> DecodeReply(const QByteArray& payload) {
    ValueReader in(payload, 0);
    quint8 type = 0;
    quint8 ok = 0;
    Reply m;
    if (!in.u8(type) || type != quint8(MsgType::Reply) || !in.be(m.seq) || !in.u8(ok) ||
        !in.text(m.error) || !in.list(m.results) || !in.atEnd())
        return malformed("reply");
    m.ok = ok != 0;
    return m;
}

Result<EventMsg> DecodeEvent(const QByteArray& payload) {
    In in(payload, MsgType::Event);
    if (!in.typeOk())
        return malformed("event");
    EventMsg m;
    quint32 n = 0;
    in.s() >> m.dispId >> n;
    // Every stream text takes at least its 4-byte length, so a count the rest of the payload
    // cannot hold is refused before the loop starts.
    if (in.s().status() != QDataStream::Ok || qint64(n) * 4 > remaining(in.s()))
        return malformed("event");
    for (quint32 i = 0; i < n; ++i) {
        QString a;
        in.s() >> a;
        if (in.s().status() != QDataStream::Ok)
            return malformed("event");
        m.args.append(a);
    }
    if (!in.finish())
        return malformed("event");
    return m;
}

// Runs a full write into a throwaway array; the answer is whether ValueWriter accepts the value's
// type and nesting depth.
bool CanEncodeValue(const QVariant& v) {
    QByteArray scratch;
    return ValueWriter(scratch).value(v, 0);
}

// ---- access key ----

QByteArray AuthMac(const QByteArray& key, const QByteArray& nonce, const QString& clientId,
                   const QByteArray& channelBinding) {
    // HMAC-SHA256 under the access key over the label, the nonce, the client id in UTF-8 and the
    // channel binding, fed in this order; both peers must use the same order and bytes to get an
    // equal MAC.
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
    mac.addData(QByteArrayLiteral("qvsetup-auth-1"));
    mac.addData(nonce);
    mac.addData(clientId.toUtf8());
    mac.addData(channelBinding);
    return mac.result();
}

// Arrays of different sizes differ at once. Otherwise every byte pair is combined into diff, so
// the loop runs the full length whether the first difference is early or late.
bool MacEquals(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// ---- events ----

int EventArgCount(int dispId) {
    // Number of arguments an event of this dispId must carry.
    switch (dispId) {
    case 9:
        return 4; // sender, topic, station, sensor key
    case 11:
        return 3; // sender, user, enciphered access code
    default:
        // Every other dispId from 1 to 13 carries only the sender; any dispId outside that range
        // gives 0 and counts as unknown.
        return dispId >= 1 && dispId <= 13 ? 1 : 0;
    }
}

bool EventWellFormed(const SetupEvent& ev) {
    const int need = EventArgCount(ev.dispId);
    // For example dispId 9 with three arguments fails; dispId 14 fails whatever it carries,
    // because need is 0; a well-formed event also needs a non-empty first argument.
    return need > 0 && ev.args.size() >= need && !ev.args.first().isEmpty();
}

// ---- operations ----

QString OpName(qint32 op) {
    // Name of an operation number, used in error texts and by Dispatch to recognise the number; an
    // unknown number gives a null text.
    switch (op) {
// Each use becomes a case for one SetupOp enumerator that returns the enumerator's own name as
// text.
#define QV_OP(name)                                                                                \
    case qint32(SetupOp::name):                                                                    \
        return QStringLiteral(#name);
        QV_OP(GetGeneralSetup)
        QV_OP(PutGeneralSetup)
        QV_OP(GetRTUServerSetup)
        QV_OP(PutRTUServerSetup)
        QV_OP(GetStationSetup)
        QV_OP(PutStationSetup)
        QV_OP(GetSensorSetup)
        QV_OP(PutSensorSetup)
        QV_OP(GetComSetup)
        QV_OP(PutComSetup)
        QV_OP(GetDecoderSetup)
        QV_OP(PutDecoderSetup)
        QV_OP(GetMuxSetup)
        QV_OP(PutMuxSetup)
        QV_OP(GetSensorDecodeSetup)
        QV_OP(PutSensorDecodeSetup)
        QV_OP(DeleteKey)
        QV_OP(WriteKey)
        QV_OP(GetValue)
        QV_OP(SetValue)
        QV_OP(GetPollGroupSetup)
        QV_OP(PutPollGroupSetup)
        QV_OP(GetDataServerSetup)
        QV_OP(PutDataServerSetup)
        QV_OP(NotifySetupChanged)
        QV_OP(ReInitialize)
        QV_OP(ShutdownApplications)
        QV_OP(GetStationSummary)
        QV_OP(GetComPortSummary)
        QV_OP(GetMuxPortSummary)
        QV_OP(GetPollGroupSummary)
        QV_OP(DeleteStation)
        QV_OP(DeleteSensor)
        QV_OP(DeleteComPort)
        QV_OP(UnassignTemplate)
        QV_OP(KeyExists)
        QV_OP(RenameComPort)
        QV_OP(SaveSettings)
        QV_OP(SetLogin)
        QV_OP(GetLogin)
        QV_OP(GetDataStoreGroupSummary)
        QV_OP(GetDataStoreGroupSetup)
        QV_OP(PutDataStoreGroupSetup)
        QV_OP(AssignTemplate)
        QV_OP(StartupApplications)
        QV_OP(GetDDSSetup)
        QV_OP(PutDDSSetup)
        QV_OP(GetLinkSetup)
        QV_OP(PutLinkSetup)
        QV_OP(RenameStation)
        QV_OP(GetStationOverview)
#undef QV_OP
    case kApplyBatchOp:
        return QStringLiteral("ApplyBatch");
    case kGetTemplateFollowersOp:
        return QStringLiteral("GetTemplateFollowers");
    case kPassOnTemplateSensorOp:
        return QStringLiteral("PassOnTemplateSensor");
    case qint32(ControlOp::Subscribe):
        return QStringLiteral("Subscribe");
    case qint32(ControlOp::Unsubscribe):
        return QStringLiteral("Unsubscribe");
    case qint32(ControlOp::Ping):
        return QStringLiteral("Ping");
    default:
        return QString();
    }
}

namespace {

// Argument shapes: 's' text, 'r' record (a list or null).
struct Args {
    // A reference to the caller's list, so an Args value must not outlive the list it was built
    // from.
    const QVariantList& list;
    QString op;

    // The shape string gives one letter per argument. The count must match exactly; an 's'
    // argument must hold a QString, and an 'r' argument a list or an invalid QVariant. For example
    // "sr" with a single argument fails with "takes 2 argument(s), 1 given".
    Status check(const char* shape) const {
        const qsizetype n = qsizetype(qstrlen(shape));
        if (list.size() != n)
            return Error{QStringLiteral("%1 takes %2 argument(s), %3 given")
                             .arg(op)
                             .arg(n)
                             .arg(list.size())};
        for (qsizetype i = 0; i < n; ++i) {
            const QVariant& v = list.at(i);
            // An invalid QVariant has no metatype to ask, so it counts as UnknownType; that is how
            // a null record passes an 'r' check.
            const int id = v.isValid() ? v.metaType().id() : QMetaType::UnknownType;
            if (shape[i] == 's' && id != QMetaType::QString)
                return Error{QStringLiteral("argument %1 of %2 must be text").arg(i + 1).arg(op)};
            if (shape[i] == 'r' && id != QMetaType::QVariantList &&
                id != QMetaType::UnknownType)
                return Error{
                    QStringLiteral("argument %1 of %2 must be a record").arg(i + 1).arg(op)};
        }
        return {};
    }
    // Index must be below the checked count; callers use s() and r() only after check() has
    // passed.
    QString s(int i) const { return list.at(i).toString(); }
    const QVariant& r(int i) const { return list.at(i); }
};

// An operation with no results: success becomes an empty result list, failure keeps the method's
// error.
Result<QVariantList> none(const Status& st) {
    if (!st)
        return Error{st.error()};
    return QVariantList{};
}

// An operation with one record or summary value: it becomes the single element of the result list.
Result<QVariantList> one(const Result<QVariant>& r) {
    if (!r)
        return Error{r.error()};
    return QVariantList{r.value()};
}

// An operation answering text: the text becomes the single element of the result list.
Result<QVariantList> oneText(const Result<QString>& r) {
    if (!r)
        return Error{r.error()};
    return QVariantList{QVariant(r.value())};
}

} // namespace

// Runs one decoded call against com and returns the list that goes into the reply, or the method's
// error. Each case checks its argument shape first, so a wrong count or type reaches no
// IQVSetupCom method.
Result<QVariantList> Dispatch(IQVSetupCom& com, qint32 op, const QVariantList& list) {
    const QString name = OpName(op);
    // An op without a name is refused, and so is any op whose number is at or above Subscribe's,
    // which covers the three control operations.
    if (name.isEmpty() || op >= qint32(ControlOp::Subscribe))
        return Error{QStringLiteral("unknown operation %1").arg(op)};
    const Args a{list, name};
// Expands to a shape check that returns the error from Dispatch when the arguments do not match.
#define QV_ARGS(shape)                                                                             \
    if (auto st = a.check(shape); !st)                                                             \
        return Error{st.error()};

    // Extensions of our own, outside the interface's operations.
    if (op == kGetTemplateFollowersOp) {
        // The followers travel as one result element.
        QV_ARGS("s") auto r = GetTemplateFollowers(com, a.s(0));
        if (!r)
            return Error{r.error()};
        return QVariantList{QVariant(r.value())};
    }
    if (op == kPassOnTemplateSensorOp) {
        // oneStep is set to true before the call, and the answer is turned into the result list by
        // PassOnAnswer.
        QV_ARGS("ss") bool oneStep = true;
        auto r = PassOnTemplateSensor(com, a.s(0), a.s(1), oneStep);
        if (!r)
            return Error{r.error()};
        return PassOnAnswer(r.value());
    }
    // Only numbers that passed the name check above reach this switch.
    switch (SetupOp(op)) {
    case SetupOp::GetGeneralSetup:
        QV_ARGS("") return one(com.GetGeneralSetup());
    case SetupOp::PutGeneralSetup:
        QV_ARGS("r") return none(com.PutGeneralSetup(a.r(0)));
    case SetupOp::GetRTUServerSetup:
        QV_ARGS("") return one(com.GetRTUServerSetup());
    case SetupOp::PutRTUServerSetup:
        QV_ARGS("r") return none(com.PutRTUServerSetup(a.r(0)));
    case SetupOp::GetStationSetup:
        QV_ARGS("s") return one(com.GetStationSetup(a.s(0)));
    case SetupOp::PutStationSetup:
        QV_ARGS("sr") return none(com.PutStationSetup(a.s(0), a.r(1)));
    case SetupOp::GetSensorSetup:
        QV_ARGS("ss") return one(com.GetSensorSetup(a.s(0), a.s(1)));
    case SetupOp::PutSensorSetup:
        QV_ARGS("ssr") return none(com.PutSensorSetup(a.s(0), a.s(1), a.r(2)));
    case SetupOp::GetComSetup:
        QV_ARGS("s") return one(com.GetComSetup(a.s(0)));
    case SetupOp::PutComSetup:
        QV_ARGS("sr") return none(com.PutComSetup(a.s(0), a.r(1)));
    case SetupOp::GetDecoderSetup:
        QV_ARGS("") return one(com.GetDecoderSetup());
    case SetupOp::PutDecoderSetup:
        QV_ARGS("r") return none(com.PutDecoderSetup(a.r(0)));
    case SetupOp::GetMuxSetup:
        QV_ARGS("s") return one(com.GetMuxSetup(a.s(0)));
    case SetupOp::PutMuxSetup:
        QV_ARGS("sr") return none(com.PutMuxSetup(a.s(0), a.r(1)));
    case SetupOp::GetSensorDecodeSetup:
        QV_ARGS("sss") return one(com.GetSensorDecodeSetup(a.s(0), a.s(1), a.s(2)));
    case SetupOp::PutSensorDecodeSetup:
        QV_ARGS("sssr") return none(com.PutSensorDecodeSetup(a.s(0), a.s(1), a.s(2), a.r(3)));
    case SetupOp::DeleteKey:
        QV_ARGS("ss") return none(com.DeleteKey(a.s(0), a.s(1)));
    case SetupOp::WriteKey:
        QV_ARGS("sss") return none(com.WriteKey(a.s(0), a.s(1), a.s(2)));
    case SetupOp::GetValue:
        QV_ARGS("s") return oneText(com.GetValue(a.s(0)));
    case SetupOp::SetValue:
        QV_ARGS("ss") return none(com.SetValue(a.s(0), a.s(1)));
    case SetupOp::GetPollGroupSetup:
        QV_ARGS("s") return one(com.GetPollGroupSetup(a.s(0)));
    case SetupOp::PutPollGroupSetup:
        QV_ARGS("sr") return none(com.PutPollGroupSetup(a.s(0), a.r(1)));
    case SetupOp::GetDataServerSetup:
        QV_ARGS("") return one(com.GetDataServerSetup());
    case SetupOp::PutDataServerSetup:
        QV_ARGS("r") return none(com.PutDataServerSetup(a.r(0)));
    case SetupOp::NotifySetupChanged:
        QV_ARGS("s") return none(com.NotifySetupChanged(a.s(0)));
    case SetupOp::ReInitialize:
        QV_ARGS("s") return none(com.ReInitialize(a.s(0)));
    case SetupOp::ShutdownApplications:
        QV_ARGS("s") return none(com.ShutdownApplications(a.s(0)));
    case SetupOp::GetStationSummary:
        QV_ARGS("s") return one(com.GetStationSummary(a.s(0)));
    case SetupOp::GetComPortSummary:
        QV_ARGS("s") return one(com.GetComPortSummary(a.s(0)));
    case SetupOp::GetMuxPortSummary:
        QV_ARGS("s") return one(com.GetMuxPortSummary(a.s(0)));
    case SetupOp::GetPollGroupSummary:
        QV_ARGS("s") return one(com.GetPollGroupSummary(a.s(0)));
    case SetupOp::DeleteStation:
        QV_ARGS("s") return none(com.DeleteStation(a.s(0)));
    case SetupOp::DeleteSensor:
        QV_ARGS("ss") return none(com.DeleteSensor(a.s(0), a.s(1)));
    case SetupOp::DeleteComPort:
        QV_ARGS("s") return none(com.DeleteComPort(a.s(0)));
    case SetupOp::UnassignTemplate:
        QV_ARGS("ss") return none(com.UnassignTemplate(a.s(0), a.s(1)));
    // The answer of KeyExists travels as one result element.
    case SetupOp::KeyExists: {
        QV_ARGS("s") auto r = com.KeyExists(a.s(0));
        if (!r)
            return Error{r.error()};
        return QVariantList{QVariant(r.value())};
    }
    case SetupOp::RenameComPort:
        QV_ARGS("ss") return none(com.RenameComPort(a.s(0), a.s(1)));
    case SetupOp::SaveSettings:
        QV_ARGS("") return none(com.SaveSettings());
    case SetupOp::SetLogin:
        QV_ARGS("sss") return none(com.SetLogin(a.s(0), a.s(1), a.s(2)));
    // The login answers two result elements: the user first, then the access code.
    case SetupOp::GetLogin: {
        QV_ARGS("") auto r = com.GetLogin();
        if (!r)
            return Error{r.error()};
        return QVariantList{QVariant(r->user), QVariant(r->accessCode)};
    }
    case SetupOp::GetDataStoreGroupSummary:
        QV_ARGS("s") return one(com.GetDataStoreGroupSummary(a.s(0)));
    case SetupOp::GetDataStoreGroupSetup:
        QV_ARGS("s") return one(com.GetDataStoreGroupSetup(a.s(0)));
    case SetupOp::PutDataStoreGroupSetup:
        QV_ARGS("sr") return none(com.PutDataStoreGroupSetup(a.s(0), a.r(1)));
    case SetupOp::AssignTemplate:
        QV_ARGS("ss") return none(com.AssignTemplate(a.s(0), a.s(1)));
    case SetupOp::StartupApplications:
        QV_ARGS("s") return oneText(com.StartupApplications(a.s(0)));
    case SetupOp::GetDDSSetup:
        QV_ARGS("") return one(com.GetDDSSetup());
    case SetupOp::PutDDSSetup:
        QV_ARGS("r") return none(com.PutDDSSetup(a.r(0)));
    case SetupOp::GetLinkSetup:
        QV_ARGS("") return one(com.GetLinkSetup());
    case SetupOp::PutLinkSetup:
        QV_ARGS("r") return none(com.PutLinkSetup(a.r(0)));
    case SetupOp::RenameStation:
        QV_ARGS("ss") return none(com.RenameStation(a.s(0), a.s(1)));
    // Each station becomes one three-element list, name, sensors and summary, in that order; the
    // result has one such list per station.
    case SetupOp::GetStationOverview: {
        QV_ARGS("") auto r = com.GetStationOverview();
        if (!r)
            return Error{r.error()};
        QVariantList out;
        out.reserve(r->size());
        for (const StationOverview& o : r.value())
            out.append(QVariant(QVariantList{QVariant(o.name), QVariant(o.sensors), o.summary}));
        return out;
    }
    }
#undef QV_ARGS
    // Reached by a named op that has no case above.
    return Error{QStringLiteral("unknown operation %1").arg(op)};
}

} // namespace qv::proto
