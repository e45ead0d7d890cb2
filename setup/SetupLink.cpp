/*
 * Client side of the link to the setup server over a local socket or TLS, plus helpers that find,
 * start and connect to qvsetup. connectTo opens the socket, checks the pinned certificate
 * fingerprint, runs the handshake and only then connects readyRead and disconnected. call sends
 * one framed request and blocks, pumping frames until the reply with its sequence number arrives.
 * Events read meanwhile are queued and emitted later from the event loop. While m_inCall is set,
 * onReadyRead and deliverEvents step aside, and loss of the connection is signalled through a
 * queued emit.
 */
#include "setup/SetupLink.h"
#include "setup/Templates.h"

#include "setup/Protocol.h"
#include "util/MachineSettings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QCryptographicHash>
#include <QProcess>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

namespace qv {

using namespace proto;

// Example: host "setup1" and port 7000 give "setup1:7000"; a local endpoint gives its socket path.
QString LinkEndpoint::describe() const {
    if (isLocal())
        return localPath;
    return host + QLatin1Char(':') + QString::number(port);
}

// At most one of local and tcp is set at a time; io points at that socket and is null whenever the
// link is closed.
struct SetupLink::Impl {
    std::unique_ptr<QLocalSocket> local;
    std::unique_ptr<QSslSocket> tcp;
    QIODevice* io = nullptr;
    FrameReader reader{kMaxReplyPayload};
    // The reply to the call in progress, once it arrived.
    std::optional<Reply> reply;
    // Sequence number of the call in progress, 0 when there is none; pump keeps only a reply whose
    // number matches.
    quint32 awaitedSeq = 0;
    // Events read from the server but not yet emitted; close() leaves this queue as it is.
    QList<SetupEvent> events;
    // Set by pump when the stream cannot go on (oversized frame, unreadable reply, refusal by the
    // server); isConnected then answers false until close clears it.
    bool broken = false;
    // Why the server closed the connection, when it said so.
    QString closedBecause;

    bool connected() const {
        if (local)
            return local->state() == QLocalSocket::ConnectedState;
        if (tcp)
            return tcp->state() == QAbstractSocket::ConnectedState;
        return false;
    }
    // Signals are cut before abort so the abort cannot call serverClosed or onReadyRead again. The
    // sockets go through deleteLater because close can run inside one of their own signal
    // handlers. The reader and reply are reset so a later connection starts from an empty buffer.
    void close() {
        if (local) {
            local->disconnect();
            local->abort();
            local.release()->deleteLater();
        }
        if (tcp) {
            tcp->disconnect();
            tcp->abort();
            tcp.release()->deleteLater();
        }
        io = nullptr;
        reader = FrameReader{kMaxReplyPayload};
        reply.reset();
        broken = false;
        closedBecause.clear();
    }
};

// The meta type is registered so events can be passed through queued calls. The client id is one
// upper-case UUID per link object, kept across reconnects and sent with every client hello.
SetupLink::SetupLink(QObject* parent) : QObject(parent), d(std::make_unique<Impl>()) {
    qRegisterMetaType<qv::SetupEvent>();
    m_clientId = QUuid::createUuid().toString().toUpper();
}

SetupLink::~SetupLink() {
    if (d->io)
        d->close();
}

// All three must hold: a socket is open, pump has not found the stream broken, and the socket
// still reports itself connected.
bool SetupLink::isConnected() const { return d->io && !d->broken && d->connected(); }

// Blocks on whichever socket is open; with none open it answers false at once.
bool SetupLink::waitReadable(int ms) {
    if (d->local)
        return d->local->waitForReadyRead(ms);
    if (d->tcp)
        return d->tcp->waitForReadyRead(ms);
    return false;
}

bool SetupLink::waitWritten(int ms) {
    if (d->local)
        return d->local->waitForBytesWritten(ms);
    if (d->tcp)
        return d->tcp->waitForBytesWritten(ms);
    return false;
}

// Whether a socket was open is read before close, so connectionLost goes out at most once per
// connection and a second fail stays silent. The subscription flag is cleared either way.
void SetupLink::fail(const QString& why) {
    const bool was = d->io != nullptr;
    d->close();
    m_subscribed = false;
    if (!was)
        return;
    if (m_inCall) {
        // A handler may release the link: let the call unwind first.
        QMetaObject::invokeMethod(
            this, [this, why] { emit connectionLost(why); }, Qt::QueuedConnection);
    } else {
        emit connectionLost(why);
    }
}

namespace {

// Reads the next payload during the handshake (nothing else may arrive then).
Result<QByteArray> readHandshakePayload(FrameReader& reader, QIODevice* io,
                                        const std::function<bool(int)>& wait,
                                        QDeadlineTimer deadline) {
    // Drains the socket, tries to cut a frame, and otherwise waits for what is left of the
    // deadline. The one deadline is shared by both reads of the handshake.
    for (;;) {
        reader.feed(io->readAll());
        QByteArray payload;
        switch (reader.next(payload)) {
        case FrameReader::State::Payload:
            return payload;
        case FrameReader::State::TooLarge:
            return Error{QStringLiteral("the peer sent an oversized frame")};
        case FrameReader::State::NeedMore:
            break;
        }
        if (deadline.hasExpired())
            return Error{QStringLiteral("the setup server did not answer the handshake")};
        // The wait is at least 1 ms, so it never becomes 0 or a negative value, which the socket
        // waits would take as no wait or no limit. When the wait fails, one last read picks up a
        // frame that came in with the close. Anything short of a frame is then reported as a
        // closed connection.
        if (!wait(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (!io->isOpen() || io->bytesAvailable() == 0) {
                if (deadline.hasExpired())
                    return Error{
                        QStringLiteral("the setup server did not answer the handshake")};
                // Closed by the peer, or a spurious wake-up: check below.
            }
            reader.feed(io->readAll());
            QByteArray p2;
            const auto st = reader.next(p2);
            if (st == FrameReader::State::Payload)
                return p2;
            if (st == FrameReader::State::TooLarge)
                return Error{QStringLiteral("the peer sent an oversized frame")};
            return Error{QStringLiteral("the setup server closed the connection")};
        }
    }
}

} // namespace

// The order is fixed: read the server hello or a refusal, check the version, send the client
// hello, wait until it has left, then read the welcome or a refusal. One deadline of
// m_connectTimeout covers all of it.
Status SetupLink::handshake() {
    const QDeadlineTimer deadline(m_connectTimeout);
    auto wait = [this](int ms) { return waitReadable(ms); };
    auto hello = readHandshakePayload(d->reader, d->io, wait, deadline);
    if (!hello)
        return Error{hello.error()};
    if (PeekType(*hello) == MsgType::Refused) {
        auto r = DecodeRefused(*hello);
        // A refusal that cannot be decoded is reported by its decode error instead of a reason.
        return Error{r ? r->reason : r.error()};
    }
    auto sh = DecodeServerHello(*hello);
    if (!sh)
        return Error{sh.error()};
    // Only the exact protocol version is accepted; nothing is negotiated.
    if (sh->version != kVersion)
        return Error{QStringLiteral("the setup server speaks protocol version %1, this program %2")
                         .arg(sh->version)
                         .arg(kVersion)};
    ClientHello ch;
    ch.clientId = m_clientId;
    // When the server asks for it, the hello carries a MAC over the access key, the server's
    // nonce, the client id and the channel binding. The channel binding is empty on a local socket
    // and is the certificate hash over TLS.
    if (sh->authRequired) {
        if (m_endpoint.accessKey.isEmpty())
            return Error{QStringLiteral("the setup server at %1 requires an access key")
                             .arg(m_endpoint.describe())};
        ch.mac = AuthMac(m_endpoint.accessKey, sh->nonce, m_clientId, m_channelBinding);
    }
    d->io->write(Frame(Encode(ch)));
    // Writing is buffered, so this waits until every byte has gone or the shared deadline has run
    // out.
    while (d->io->bytesToWrite() > 0)
        if (!waitWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            return Error{QStringLiteral("cannot send to the setup server")};
    auto answer = readHandshakePayload(d->reader, d->io, wait, deadline);
    if (!answer)
        return Error{answer.error()};
    if (PeekType(*answer) == MsgType::Refused) {
        auto r = DecodeRefused(*answer);
        return Error{r ? r->reason : r.error()};
    }
    auto w = DecodeWelcome(*answer);
    if (!w)
        return Error{w.error()};
    // The welcome text stays until disconnectFromServer clears it.
    m_serverText = w->serverText;
    return {};
}

// Any earlier connection is dropped first, along with its subscription. Every failure path closes
// the new socket, so io is null after an error. The fingerprint and binding are cleared, so a
// failed attempt leaves none from an earlier server.
Status SetupLink::connectTo(const LinkEndpoint& ep) {
    disconnectFromServer();
    m_endpoint = ep;
    m_peerFingerprint.clear();
    m_channelBinding.clear();
    if (ep.isLocal()) {
        d->local = std::make_unique<QLocalSocket>();
        d->io = d->local.get();
        d->local->connectToServer(ep.localPath);
        if (!d->local->waitForConnected(m_connectTimeout)) {
            const QString why = d->local->errorString();
            d->close();
            return Error{QStringLiteral("cannot reach the setup server at %1: %2")
                             .arg(ep.localPath, why)};
        }
    } else {
        // A remote endpoint is reached only over TLS; there is no plain TCP path.
        if (!QSslSocket::supportsSsl()) {
            d->close();
            return Error{QStringLiteral("TLS is not available on this machine; cannot reach %1")
                             .arg(ep.describe())};
        }
        d->tcp = std::make_unique<QSslSocket>();
        d->io = d->tcp.get();
        // The server's certificate is its own, not signed by an authority:
        // it is checked against the pinned fingerprint below instead.
        d->tcp->setPeerVerifyMode(QSslSocket::QueryPeer);
        // waitForEncrypted covers both the TCP connect and the TLS handshake within one timeout.
        d->tcp->connectToHostEncrypted(ep.host, ep.port);
        if (!d->tcp->waitForEncrypted(m_connectTimeout)) {
            const QString why = d->tcp->errorString();
            d->close();
            return Error{QStringLiteral("cannot reach the setup server at %1: %2")
                             .arg(ep.describe(), why)};
        }
        // LowDelayOption turns off Nagle's algorithm, so the small request frames are sent at
        // once.
        d->tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const QByteArray der = d->tcp->peerCertificate().toDer();
        if (der.isEmpty()) {
            d->close();
            return Error{QStringLiteral("the setup server at %1 showed no certificate")
                             .arg(ep.describe())};
        }
        // The SHA-256 of the DER certificate serves twice: raw as the channel binding for the MAC,
        // and in hex as the fingerprint that is compared and stored.
        m_channelBinding = QCryptographicHash::hash(der, QCryptographicHash::Sha256);
        m_peerFingerprint = m_channelBinding.toHex();
        // An empty pinned fingerprint accepts any certificate, and ConnectServer then stores the
        // one seen. The pinned value is lower-cased because toHex gives lower-case digits.
        if (!ep.fingerprint.isEmpty() &&
            !MacEquals(ep.fingerprint.toLower(), m_peerFingerprint)) {
            const QByteArray seen = m_peerFingerprint;
            d->close();
            return Error{QStringLiteral(
                             "the setup server at %1 showed another certificate than the one "
                             "trusted (fingerprint %2, trusted %3); if that server was "
                             "reinstalled, remove %4/Fingerprint from [RemoteServers] of the "
                             "machine settings")
                             .arg(ep.describe(), QString::fromLatin1(seen),
                                  QString::fromLatin1(ep.fingerprint), ep.host)};
        }
    }
    if (auto st = handshake(); !st) {
        d->close();
        return st;
    }
    // The server ended the session: its last word, when it said why, names
    // the reason.
    const auto serverClosed = [this] {
        if (m_inCall)
            return; // the call in progress reports it
        if (d->io && d->io->bytesAvailable() > 0)
            pump();
        fail(d->closedBecause.isEmpty()
                 ? QStringLiteral("the setup server closed the connection")
                 : QStringLiteral("the setup server closed the connection: ") + d->closedBecause);
    };
    // These signals are connected only after the handshake, so the blocking reads of the handshake
    // never also run through onReadyRead.
    if (d->local) {
        connect(d->local.get(), &QLocalSocket::readyRead, this, &SetupLink::onReadyRead);
        connect(d->local.get(), &QLocalSocket::disconnected, this, serverClosed);
    } else {
        connect(d->tcp.get(), &QSslSocket::readyRead, this, &SetupLink::onReadyRead);
        connect(d->tcp.get(), &QSslSocket::disconnected, this, serverClosed);
    }
    // Whatever came with the welcome (nothing, normally).
    if (d->io->bytesAvailable() > 0 || d->reader.buffered() > 0)
        onReadyRead();
    return {};
}

void SetupLink::disconnectFromServer() {
    if (d->io) {
        // Nothing is sent: closing the connection ends the subscription.
        d->close();
    }
    // Cleared even when nothing was open, so the link never claims a subscription without a
    // connection.
    m_subscribed = false;
    m_serverText.clear();
}

// Feeds everything readable into the reader and handles every complete frame. It returns false,
// with broken set, only when the stream cannot continue; running out of data ends the loop with
// true. Replies are matched by sequence number, events are queued, and a refusal records its
// reason.
bool SetupLink::pump() {
    if (!d->io)
        return false;
    d->reader.feed(d->io->readAll());
    for (;;) {
        QByteArray payload;
        const auto st = d->reader.next(payload);
        if (st == FrameReader::State::NeedMore)
            break;
        if (st == FrameReader::State::TooLarge) {
            d->broken = true;
            return false;
        }
        const auto type = PeekType(payload);
        if (type == MsgType::Reply) {
            auto r = DecodeReply(payload);
            if (!r) {
                d->broken = true; // a reply we cannot read: the call's outcome is unknown
                return false;
            }
            if (m_inCall && r->seq == d->awaitedSeq)
                d->reply = std::move(r.value());
            // Otherwise the late answer to a call that timed out: dropped.
        } else if (type == MsgType::Event) {
            auto e = DecodeEvent(payload);
            if (!e)
                continue; // a malformed event is ignored
            SetupEvent ev{e->dispId, e->args};
            // An event that fails EventWellFormed is dropped without a word, like one that cannot
            // be decoded.
            if (EventWellFormed(ev))
                d->events.append(std::move(ev));
        } else if (type == MsgType::Refused) {
            // The server ends the session (idle too long, shutting down)
            // and says why.
            const auto r = DecodeRefused(payload);
            d->closedBecause = r ? r->reason : QString();
            // A refusal without a readable reason still gets a text; an empty closedBecause is
            // what marks the other breaks, where the data itself could not be read.
            if (d->closedBecause.isEmpty())
                d->closedBecause = QStringLiteral("no reason given");
            d->broken = true;
            return false;
        }
        // Anything else has no meaning after the handshake and is ignored.
    }
    return true;
}

// The message depends on closedBecause: a refusal by the server names its reason, and any other
// break is reported as unreadable data.
void SetupLink::onReadyRead() {
    if (m_inCall)
        return; // the call in progress reads
    if (!pump()) {
        fail(d->closedBecause.isEmpty()
                 ? QStringLiteral("the setup server sent data the link cannot read")
                 : QStringLiteral("the setup server closed the connection: ") + d->closedBecause);
        return;
    }
    scheduleDelivery();
}

// At most one deliverEvents is queued at a time, so events are always emitted from the event loop
// and never from inside the read path.
void SetupLink::scheduleDelivery() {
    if (d->events.isEmpty() || m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    QMetaObject::invokeMethod(this, &SetupLink::deliverEvents, Qt::QueuedConnection);
}

// The flag is reset first, so events that come in while handlers run schedule a new run. During a
// call the events stay queued, and the call's Reset guard schedules them again. The whole queue is
// taken at once. If a handler destroys the link, the QPointer check stops the loop and the rest of
// that batch is lost with the link.
void SetupLink::deliverEvents() {
    m_deliveryScheduled = false;
    if (m_inCall) {
        // A nested event loop inside a call is not ours; deliver afterwards.
        return;
    }
    const QList<SetupEvent> batch = std::exchange(d->events, {});
    QPointer<SetupLink> self(this);
    for (const SetupEvent& ev : batch) {
        emit setupEvent(ev);
        if (!self)
            return;
    }
}

// Only one call runs at a time on a link. Sequence numbers start at 1 and rise, so an awaitedSeq
// of 0 means no call. The encoded size is checked against kMaxRequestPayload before anything is
// sent.
Result<QVariantList> SetupLink::call(qint32 op, const QVariantList& args) {
    if (m_inCall)
        return Error{QStringLiteral("%1: another setup server call is in progress on this link")
                         .arg(OpName(op))};
    if (!isConnected())
        return Error{QStringLiteral("not connected to the setup server")};
    Call c;
    c.seq = ++m_seq;
    c.op = op;
    c.args = args;
    auto bytes = Encode(c);
    if (!bytes)
        return Error{bytes.error()};
    if (bytes->size() > qsizetype(kMaxRequestPayload))
        return Error{QStringLiteral("%1: the request is larger than the server accepts")
                         .arg(OpName(op))};

    m_inCall = true;
    d->awaitedSeq = c.seq;
    d->reply.reset();
    // The guard runs on every return path: it clears m_inCall and awaitedSeq and then schedules
    // the events that came in during the call.
    struct Reset {
        SetupLink* l;
        ~Reset() {
            l->m_inCall = false;
            l->d->awaitedSeq = 0;
            l->scheduleDelivery();
        }
    } reset{this};

    const QDeadlineTimer deadline(m_callTimeout);
    const QString lost = QStringLiteral("%1: the connection to the setup server was lost")
                             .arg(OpName(op));
    d->io->write(Frame(*bytes));
    // A failed wait while still connected is retried until the deadline. On expiry the write loop
    // just stops, and the reply loop below reports the timeout.
    while (d->io && d->io->bytesToWrite() > 0) {
        if (!waitWritten(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (!d->connected()) {
                fail(lost);
                return Error{lost};
            }
            if (deadline.hasExpired())
                break;
        }
    }
    // Order matters here. Pumping comes first, so a reply already received is used even if the
    // socket has just closed. Then the reply, the connection and the deadline are checked, and
    // only then does it wait. A reply that comes after the timeout no longer matches awaitedSeq,
    // and a later pump drops it.
    for (;;) {
        if (!pump()) {
            const QString why = d->closedBecause.isEmpty()
                                    ? lost
                                    : QStringLiteral("%1: the setup server closed the connection: %2")
                                          .arg(OpName(op), d->closedBecause);
            fail(why);
            return Error{why};
        }
        if (d->reply) {
            Reply r = std::move(*d->reply);
            d->reply.reset();
            // A refusal by the server is passed on with the server's own error text.
            if (!r.ok)
                return Error{r.error};
            return std::move(r.results);
        }
        if (!d->connected()) {
            fail(lost);
            return Error{lost};
        }
        if (deadline.hasExpired())
            return Error{QStringLiteral("%1: the setup server did not answer within %2 ms")
                             .arg(OpName(op))
                             .arg(m_callTimeout)};
        waitReadable(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

// The flag is set only when the server accepted the subscription.
Status SetupLink::subscribe() {
    auto r = call(qint32(ControlOp::Subscribe), {});
    if (!r)
        return Error{r.error()};
    m_subscribed = true;
    return {};
}

Status SetupLink::unsubscribe() {
    auto r = call(qint32(ControlOp::Unsubscribe), {});
    // Cleared even when the call fails, since the link cannot tell whether the server still holds
    // the subscription.
    m_subscribed = false;
    if (!r)
        return Error{r.error()};
    return {};
}

Result<QVariantList> SetupLink::ping(const QVariantList& args) {
    return call(qint32(ControlOp::Ping), args);
}

// Exactly one result is accepted; none or two are both an unexpected answer.
Result<QVariant> SetupLink::oneValue(qint32 op, const QVariantList& args) {
    auto r = call(op, args);
    if (!r)
        return Error{r.error()};
    if (r->size() != 1)
        return Error{QStringLiteral("%1: unexpected answer from the setup server").arg(OpName(op))};
    return r->first();
}

Status SetupLink::noValue(qint32 op, const QVariantList& args) {
    auto r = call(op, args);
    if (!r)
        return Error{r.error()};
    return {};
}

// The single result must be a QString exactly; any other type is an unexpected answer.
Result<QString> SetupLink::oneText(qint32 op, const QVariantList& args) {
    auto r = oneValue(op, args);
    if (!r)
        return Error{r.error()};
    if (r->metaType().id() != QMetaType::QString)
        return Error{QStringLiteral("%1: unexpected answer from the setup server").arg(OpName(op))};
    return r->toString();
}

// Turns an operation name into its qint32 id on the wire.
#define OP(name) qint32(SetupOp::name)
namespace {
inline QVariant S(const QString& s) { return QVariant(s); }
// A record argument travels as it is; a default-constructed variant is a null record.
inline const QVariant& R(const QVariant& v) { return v; }
} // namespace

// Each wrapper is one call with its arguments in a fixed order: a Get expects one value back, and
// a Put or other command ignores whatever results come back.
Result<QVariant> SetupLink::GetGeneralSetup() { return oneValue(OP(GetGeneralSetup), {}); }
Status SetupLink::PutGeneralSetup(const QVariant& rec) {
    return noValue(OP(PutGeneralSetup), {R(rec)});
}
Result<QVariant> SetupLink::GetRTUServerSetup() { return oneValue(OP(GetRTUServerSetup), {}); }
Status SetupLink::PutRTUServerSetup(const QVariant& rec) {
    return noValue(OP(PutRTUServerSetup), {R(rec)});
}
Result<QVariant> SetupLink::GetStationSetup(const QString& station) {
    return oneValue(OP(GetStationSetup), {S(station)});
}
Status SetupLink::PutStationSetup(const QString& station, const QVariant& rec) {
    return noValue(OP(PutStationSetup), {S(station), R(rec)});
}
Result<QVariant> SetupLink::GetSensorSetup(const QString& station, const QString& sensor) {
    return oneValue(OP(GetSensorSetup), {S(station), S(sensor)});
}
Status SetupLink::PutSensorSetup(const QString& station, const QString& sensor,
                                 const QVariant& rec) {
    return noValue(OP(PutSensorSetup), {S(station), S(sensor), R(rec)});
}
Result<QVariant> SetupLink::GetComSetup(const QString& port) {
    return oneValue(OP(GetComSetup), {S(port)});
}
Status SetupLink::PutComSetup(const QString& port, const QVariant& rec) {
    return noValue(OP(PutComSetup), {S(port), R(rec)});
}
Result<QVariant> SetupLink::GetDecoderSetup() { return oneValue(OP(GetDecoderSetup), {}); }
Status SetupLink::PutDecoderSetup(const QVariant& rec) {
    return noValue(OP(PutDecoderSetup), {R(rec)});
}
Result<QVariant> SetupLink::GetMuxSetup(const QString& mux) {
    return oneValue(OP(GetMuxSetup), {S(mux)});
}
Status SetupLink::PutMuxSetup(const QString& mux, const QVariant& rec) {
    return noValue(OP(PutMuxSetup), {S(mux), R(rec)});
}
Result<QVariant> SetupLink::GetSensorDecodeSetup(const QString& topic, const QString& station,
                                                 const QString& sensorKey) {
    return oneValue(OP(GetSensorDecodeSetup), {S(topic), S(station), S(sensorKey)});
}
Status SetupLink::PutSensorDecodeSetup(const QString& topic, const QString& station,
                                       const QString& sensorKey, const QVariant& rec) {
    return noValue(OP(PutSensorDecodeSetup), {S(topic), S(station), S(sensorKey), R(rec)});
}
Status SetupLink::DeleteKey(const QString& section, const QString& key) {
    return noValue(OP(DeleteKey), {S(section), S(key)});
}
Status SetupLink::WriteKey(const QString& section, const QString& key, const QString& value) {
    return noValue(OP(WriteKey), {S(section), S(key), S(value)});
}
Result<QString> SetupLink::GetValue(const QString& keyPath) {
    return oneText(OP(GetValue), {S(keyPath)});
}
Status SetupLink::SetValue(const QString& keyPath, const QString& value) {
    return noValue(OP(SetValue), {S(keyPath), S(value)});
}
Result<QVariant> SetupLink::GetPollGroupSetup(const QString& group) {
    return oneValue(OP(GetPollGroupSetup), {S(group)});
}
Status SetupLink::PutPollGroupSetup(const QString& group, const QVariant& rec) {
    return noValue(OP(PutPollGroupSetup), {S(group), R(rec)});
}
Result<QVariant> SetupLink::GetDataServerSetup() { return oneValue(OP(GetDataServerSetup), {}); }
Status SetupLink::PutDataServerSetup(const QVariant& rec) {
    return noValue(OP(PutDataServerSetup), {R(rec)});
}
Status SetupLink::NotifySetupChanged(const QString& clientId) {
    return noValue(OP(NotifySetupChanged), {S(clientId)});
}
Status SetupLink::ReInitialize(const QString& clientId) {
    return noValue(OP(ReInitialize), {S(clientId)});
}
Status SetupLink::ShutdownApplications(const QString& clientId) {
    return noValue(OP(ShutdownApplications), {S(clientId)});
}
Result<QVariant> SetupLink::GetStationSummary(const QString& request) {
    return oneValue(OP(GetStationSummary), {S(request)});
}
Result<QVariant> SetupLink::GetComPortSummary(const QString& port) {
    return oneValue(OP(GetComPortSummary), {S(port)});
}
Result<QVariant> SetupLink::GetMuxPortSummary(const QString& mux) {
    return oneValue(OP(GetMuxPortSummary), {S(mux)});
}
Result<QVariant> SetupLink::GetPollGroupSummary(const QString& request) {
    return oneValue(OP(GetPollGroupSummary), {S(request)});
}
Status SetupLink::DeleteStation(const QString& station) {
    return noValue(OP(DeleteStation), {S(station)});
}
Status SetupLink::DeleteSensor(const QString& station, const QString& sensor) {
    return noValue(OP(DeleteSensor), {S(station), S(sensor)});
}
Status SetupLink::DeleteComPort(const QString& port) {
    return noValue(OP(DeleteComPort), {S(port)});
}
Status SetupLink::UnassignTemplate(const QString& station, const QString& templ) {
    return noValue(OP(UnassignTemplate), {S(station), S(templ)});
}
// The answer must be a Bool exactly; a text or number is refused.
Result<bool> SetupLink::KeyExists(const QString& keyPath) {
    auto r = oneValue(OP(KeyExists), {S(keyPath)});
    if (!r)
        return Error{r.error()};
    if (r->metaType().id() != QMetaType::Bool)
        return Error{QStringLiteral("KeyExists: unexpected answer from the setup server")};
    return r->toBool();
}
Status SetupLink::RenameComPort(const QString& oldName, const QString& newName) {
    return noValue(OP(RenameComPort), {S(oldName), S(newName)});
}
Status SetupLink::SaveSettings() { return noValue(OP(SaveSettings), {}); }
Status SetupLink::SetLogin(const QString& clientId, const QString& user,
                           const QString& accessCode) {
    return noValue(OP(SetLogin), {S(clientId), S(user), S(accessCode)});
}
// The answer must be exactly two texts, the first and second fields of LoginInfo.
Result<LoginInfo> SetupLink::GetLogin() {
    auto r = call(OP(GetLogin), {});
    if (!r)
        return Error{r.error()};
    if (r->size() != 2 || r->at(0).metaType().id() != QMetaType::QString ||
        r->at(1).metaType().id() != QMetaType::QString)
        return Error{QStringLiteral("GetLogin: unexpected answer from the setup server")};
    return LoginInfo{r->at(0).toString(), r->at(1).toString()};
}
Result<QVariant> SetupLink::GetDataStoreGroupSummary(const QString& request) {
    return oneValue(OP(GetDataStoreGroupSummary), {S(request)});
}
Result<QVariant> SetupLink::GetDataStoreGroupSetup(const QString& group) {
    return oneValue(OP(GetDataStoreGroupSetup), {S(group)});
}
Status SetupLink::PutDataStoreGroupSetup(const QString& group, const QVariant& rec) {
    return noValue(OP(PutDataStoreGroupSetup), {S(group), R(rec)});
}
Status SetupLink::AssignTemplate(const QString& station, const QString& templ) {
    return noValue(OP(AssignTemplate), {S(station), S(templ)});
}
Result<QString> SetupLink::StartupApplications(const QString& clientId) {
    return oneText(OP(StartupApplications), {S(clientId)});
}
Result<QVariant> SetupLink::GetDDSSetup() { return oneValue(OP(GetDDSSetup), {}); }
Status SetupLink::PutDDSSetup(const QVariant& rec) { return noValue(OP(PutDDSSetup), {R(rec)}); }
Result<QVariant> SetupLink::GetLinkSetup() { return oneValue(OP(GetLinkSetup), {}); }
Status SetupLink::PutLinkSetup(const QVariant& rec) {
    return noValue(OP(PutLinkSetup), {R(rec)});
}
Status SetupLink::RenameStation(const QString& oldName, const QString& newName) {
    return noValue(OP(RenameStation), {S(oldName), S(newName)});
}
// Each element must be a list of three: a text, a string list and a third value that is passed on
// unchecked. One bad element fails the whole answer.
Result<QList<StationOverview>> SetupLink::GetStationOverview() {
    auto r = call(OP(GetStationOverview), {});
    if (!r)
        return Error{r.error()};
    QList<StationOverview> out;
    out.reserve(r->size());
    for (const QVariant& v : r.value()) {
        if (v.metaType().id() != QMetaType::QVariantList)
            return Error{QStringLiteral("GetStationOverview: unexpected answer from the setup server")};
        const QVariantList e = v.toList();
        if (e.size() != 3 || e[0].metaType().id() != QMetaType::QString ||
            e[1].metaType().id() != QMetaType::QStringList)
            return Error{QStringLiteral("GetStationOverview: unexpected answer from the setup server")};
        out.append(StationOverview{e[0].toString(), e[1].toStringList(), e[2]});
    }
    return out;
}
// This operation uses the id kGetTemplateFollowersOp, not a SetupOp value, and expects one string
// list.
Result<QStringList> SetupLink::GetTemplateFollowers(const QString& templ) {
    auto r = call(kGetTemplateFollowersOp, {S(templ)});
    if (!r)
        return Error{r.error()};
    if (r->size() != 1 || r->at(0).metaType().id() != QMetaType::QStringList)
        return Error{QStringLiteral("GetTemplateFollowers: unexpected answer from the setup server")};
    return r->at(0).toStringList();
}
#undef OP

// ---- connection routines ----

QString HomeDir() {
    // The current directory is used unless [Settings] Home is set in the machine settings; the
    // result always ends with a slash.
    QString home = QDir::currentPath();
    const QString configured =
        MachineSettings::value(QStringLiteral("Settings"), QStringLiteral("Home")).toString();
    if (!configured.isEmpty())
        home = configured;
    if (!home.endsWith(QLatin1Char('/')))
        home += QLatin1Char('/');
    return home;
}

namespace {
QString withSlash(const QString& dir) {
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}
} // namespace

QString RuntimeDir(const QString& homeDir) { return withSlash(homeDir) + QStringLiteral("run/"); }

QString LocalSocketPath(const QString& homeDir) {
    return RuntimeDir(homeDir) + QStringLiteral("qvsetup.sock");
}

// An existing socket file is not enough: the server counts as running only if a full connect and
// handshake succeed within 2 seconds.
bool ServerRunning(const QString& homeDir) {
    if (!QFileInfo::exists(LocalSocketPath(homeDir)))
        return false;
    SetupLink probe;
    probe.setConnectTimeout(2000);
    LinkEndpoint ep;
    ep.localPath = LocalSocketPath(homeDir);
    const bool ok = probe.connectTo(ep).ok();
    probe.disconnectFromServer();
    return ok;
}

namespace {
// Output of the started program is appended to a log in its working directory named after the
// program; /opt/qv/qvsetup started in /home/qv/ logs to /home/qv/qvsetup.log.
class QProcessLauncher : public ProcessLauncher {
public:
    bool startDetached(const QString& program, const QStringList& args,
                       const QString& workDir) override {
        QProcess p;
        p.setProgram(program);
        p.setArguments(args);
        p.setWorkingDirectory(workDir);
        // What the program says (why it could not start, above all) goes to a
        // log in its working directory rather than to our terminal.
        const QString log = QDir(workDir).filePath(QFileInfo(program).fileName() +
                                                   QStringLiteral(".log"));
        p.setStandardOutputFile(log, QIODevice::Append);
        p.setStandardErrorFile(log, QIODevice::Append);
        return p.startDetached();
    }
};
} // namespace

// One shared launcher, created on first use.
ProcessLauncher& defaultLauncher() {
    static QProcessLauncher launcher;
    return launcher;
}

// The home directory is searched before the program directory. An empty directory becomes "/"
// through withSlash and is skipped, so the root is never searched.
QString FindSetupProgram(const QString& homeDir, const QString& programDir) {
    const QString name = QStringLiteral("qvsetup");
    for (const QString& dir : {withSlash(homeDir), withSlash(programDir)}) {
        if (dir == QLatin1String("/"))
            continue;
        const QFileInfo fi(dir + name);
        if (fi.isFile() && fi.isExecutable())
            return fi.absoluteFilePath();
    }
    return QString();
}

bool LaunchServer(const QString& homeDir, const LaunchOptions& o) {
    // Each hook in the options, when set, replaces the probe, the pause or the launcher; otherwise
    // the real ones are used.
    auto running = o.running ? o.running : [](const QString& h) { return ServerRunning(h); };
    auto wait = o.wait ? o.wait : [](int ms) { QThread::msleep(ulong(ms)); };
    ProcessLauncher& launcher = o.launcher ? *o.launcher : defaultLauncher();
    if (running(homeDir))
        return true;
    // The application's own directory is the default only when an application object exists.
    const QString programDir =
        o.programDir.isEmpty() && QCoreApplication::instance()
            ? QCoreApplication::applicationDirPath()
            : o.programDir;
    const QString program = FindSetupProgram(homeDir, programDir);
    if (program.isEmpty())
        return false;
    // The server is started as "qvsetup --home HOME" in HOME. It is then probed o.probes times,
    // o.intervalMs apart. With 10 probes at 500 ms that is up to 5 seconds of pauses, plus the
    // time each probe takes.
    if (!launcher.startDetached(program, {QStringLiteral("--home"), homeDir}, homeDir))
        return false;
    for (int i = 0; i < o.probes; ++i) {
        wait(o.intervalMs);
        if (running(homeDir))
            return true;
    }
    return false;
}

// An empty or blank host means the local socket under the home directory. Examples: "srv:7000"
// gives srv and 7000; "[::1]:7000" gives ::1 and 7000; "::1" has two colons, so it stays whole
// with the default port; "srv:x" and "[::1]x" give port 0.
LinkEndpoint EndpointFor(const QString& host, const QString& homeDir) {
    LinkEndpoint ep;
    const QString h = host.trimmed();
    if (h.isEmpty()) {
        ep.localPath = LocalSocketPath(homeDir);
        return ep;
    }
    QString name = h;
    quint16 port = kDefaultSetupPort;
    // "host", "host:port", "[v6]" or "[v6]:port". A port that does not read
    // leaves port 0, which ConnectServer refuses.
    auto readPort = [&port](const QString& text) {
        bool ok = false;
        const uint p = text.toUInt(&ok);
        port = ok && p > 0 && p < 65536 ? quint16(p) : 0;
    };
    if (name.startsWith(QLatin1Char('['))) {
        // Without a closing bracket, the whole text, the opening bracket included, stays the host
        // name.
        const qsizetype close = name.indexOf(QLatin1Char(']'));
        if (close > 0) {
            const QString rest = name.mid(close + 1);
            name = name.mid(1, close - 1);
            if (rest.startsWith(QLatin1Char(':')))
                readPort(rest.mid(1));
            else if (!rest.isEmpty())
                port = 0;
        }
    } else if (name.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = name.indexOf(QLatin1Char(':'));
        readPort(name.mid(colon + 1));
        name = name.left(colon);
    }
    ep.host = name;
    ep.port = port;
    // The access key and pinned fingerprint are looked up in [RemoteServers] under the host name
    // as parsed, as NAME/AccessKey and NAME/Fingerprint.
    const QString key = MachineSettings::value(QStringLiteral("RemoteServers"),
                                               name + QStringLiteral("/AccessKey"))
                            .toString()
                            .trimmed();
    ep.accessKey = key.toUtf8();
    ep.fingerprint = MachineSettings::value(QStringLiteral("RemoteServers"),
                                            name + QStringLiteral("/Fingerprint"))
                         .toString()
                         .trimmed()
                         .toLatin1();
    return ep;
}

// Any current connection is closed first. An unusable host or port is refused before any socket is
// opened.
Status ConnectServer(SetupLink& link, const QString& host, const QString& homeDir) {
    DisconnectServer(link);
    const LinkEndpoint ep = EndpointFor(host, homeDir);
    if (!ep.isLocal() && (ep.port == 0 || ep.host.isEmpty()))
        return Error{QStringLiteral("'%1' is not a host name with an optional port (1 to 65535)")
                         .arg(host)};
    if (auto st = link.connectTo(ep); !st)
        return st;
    // Whether the fingerprint could be stored is not checked; the connection stands either way.
    if (!ep.isLocal() && ep.fingerprint.isEmpty() && !link.peerFingerprint().isEmpty()) {
        // Trust on first use: later connections must meet the same certificate.
        (void)MachineSettings::setValue(QStringLiteral("RemoteServers"),
                                        ep.host + QStringLiteral("/Fingerprint"),
                                        QString::fromLatin1(link.peerFingerprint()));
    }
    return {};
}

// Unsubscribing is attempted only on a live, subscribed link, and its result is ignored; the
// socket is closed in every case.
void DisconnectServer(SetupLink& link) {
    if (link.isConnected() && link.isSubscribed())
        (void)link.unsubscribe();
    link.disconnectFromServer();
}

} // namespace qv
