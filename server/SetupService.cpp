/*
 * Serves setup clients over a local socket and, when a TCP port is set, over TLS-wrapped TCP, one
 * Client record per connection. Each connection gets a ServerHello with a fresh nonce and must
 * answer with a ClientHello naming the protocol version and a client id; over TCP it must also
 * carry a MAC bound to the access key, the nonce, the id and the server certificate's hash.
 * Welcomed clients send framed calls: they are checked, dispatched to the setup interface, a
 * runner or a machine, and answered by sequence number, and subscribers receive broadcast events.
 * refuse and drop only mark a client closing, and reap removes it on a later turn of the event
 * loop, so a Client pointer held further up the stack stays valid until then.
 */
#include "server/SetupService.h"

#include "setup/SetupBatch.h"

#include "setup/Records.h"
#include "setup/SetupLink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QCryptographicHash>
#include <QProcess>
#include <QSslSocket>
#include <QtEndian>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <climits>
#include <dirent.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

using namespace proto;

// Per-connection state owned by m_clients; the lambdas connected in accept capture a raw pointer
// to it, which reap invalidates only after disconnecting the socket from this service.
struct SetupService::Client {
    std::unique_ptr<QIODevice> socket;
    bool tcp = false;
    QHostAddress peer; // TCP only
    // Starts at the handshake limit; handleHello raises it to kMaxRequestPayload once the client
    // is welcomed.
    FrameReader reader{kMaxHelloPayload};
    // 32 random bytes sent in the ServerHello and fed into AuthMac when handleHello checks a TCP
    // client's MAC.
    QByteArray nonce;
    QString clientId;
    bool welcomed = false;
    bool subscribed = false;
    // Set once by refuse or drop; a closing client is skipped by the counters, send, broadcast and
    // onReadable, and reap removes it once its socket is unconnected.
    bool closing = false;
    QTimer handshakeTimer;
    QTimer idleTimer;   // sessions without a subscription
    QTimer lingerTimer; // a refused socket that does not leave is aborted
};

namespace {

QByteArray randomBytes(int n) {
    QByteArray out(n, Qt::Uninitialized);
    // Fills n / 4 words of 32 bits, so the 32 bytes both callers ask for are 8 words from the
    // system generator.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(out.data()), n / 4);
    return out;
}

constexpr int kMaxClientIdLength = 256;

// Descriptors this process may still open before it reaches its limit.
int descriptorsLeft() {
    // A limit that cannot be read, or has no bound, yields INT_MAX, so callers then never refuse
    // for lack of descriptors.
    struct rlimit rl {};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY)
        return INT_MAX;
    DIR* d = opendir("/proc/self/fd");
    if (!d)
        return INT_MAX;
    int open = 0;
    // Every entry of the directory is counted, including the three that are not open descriptors
    // of the process.
    while (readdir(d))
        ++open;
    closedir(d);
    open -= 3; // ".", ".." and the directory's own descriptor
    // With a limit of 1024 and 103 entries, 100 descriptors are open and 924 are left; the limit
    // is clamped to INT_MAX before it becomes an int.
    return int(qMin<rlim_t>(rl.rlim_cur, INT_MAX)) - open;
}

void abortSocket(QIODevice* io) {
    // abort closes at once and discards unsent data; QSslSocket derives from QTcpSocket, so TLS
    // sockets take the second branch and other device types are left alone.
    if (auto* ls = qobject_cast<QLocalSocket*>(io))
        ls->abort();
    else if (auto* ts = qobject_cast<QTcpSocket*>(io))
        ts->abort();
}

// Text that UTF-16 cannot carry faithfully (an unpaired surrogate) would be
// stored as "?" and merge names that differ: it is refused where it arrives.
bool wellFormed(const QVariant& v) {
    // Strings and string lists are checked directly and variant lists recursively, so a string
    // with a lone surrogate nested at any depth of a list fails; every other type passes.
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString().isValidUtf16();
    case QMetaType::QStringList:
        for (const QString& s : v.toStringList())
            if (!s.isValidUtf16())
                return false;
        return true;
    case QMetaType::QVariantList:
        for (const QVariant& e : v.toList())
            if (!wellFormed(e))
                return false;
        return true;
    default:
        return true;
    }
}

template <class R>
QString runProgramsOf(const QVariant& rec) {
    R r;
    if (!FromArray(rec, r))
        return QString();
    return r.RunPrograms;
}

template <class R>
QString currentRunPrograms(const Result<QVariant>& rec) {
    return rec ? runProgramsOf<R>(*rec) : QString();
}

// Hands each accepted descriptor to a callback that wraps it in TLS.
class TlsTcpServer : public QTcpServer {
public:
    std::function<void(qintptr)> onIncoming;

protected:
    // Replaces QTcpServer's own socket creation, so the raw descriptor belongs to onIncoming,
    // which must either close it or hand it to a socket.
    void incomingConnection(qintptr fd) override { onIncoming(fd); }
};

} // namespace

SetupService::SetupService(IQVSetupCom& com, Options options, QObject* parent)
    : QObject(parent), m_com(com), m_options(std::move(options)) {
    // With no socket path given, the path is derived from the home directory.
    if (m_options.socketPath.isEmpty())
        m_options.socketPath = LocalSocketPath(m_options.homeDir);
    // The default runner ignores the client id and makes the call directly; m_runner is what
    // handleCall routes setup calls and batches through.
    m_runner = [](const QString&, const std::function<Result<QVariantList>()>& call) {
        return call();
    };
}

SetupService::~SetupService() { stop(); }

// Steps run in order: runtime directory, its group and mode, the instance lock, the local
// listener, the listener check, then TCP. Each TCP failure calls stop, which also closes the local
// listener and releases the lock, so a failed start leaves nothing serving.
Status SetupService::start() {
    const QFileInfo sock(m_options.socketPath);
    const QString runDir = sock.absolutePath();
    if (!QDir().mkpath(runDir))
        return Error{QStringLiteral("cannot create the runtime directory %1").arg(runDir)};

    // Who may connect: the directory's mode guards the socket.
    m_socketGid = gid_t(-1);
    if (!m_options.socketGroup.isEmpty()) {
        const QByteArray name = m_options.socketGroup.toLocal8Bit();
        struct group* g = getgrnam(name.constData());
        if (!g)
            return Error{QStringLiteral("no such group: %1").arg(m_options.socketGroup)};
        m_socketGid = g->gr_gid;
        if (chown(QFile::encodeName(runDir).constData(), uid_t(-1), m_socketGid) != 0)
            return Error{QStringLiteral("cannot give %1 to group %2")
                             .arg(runDir, m_options.socketGroup)};
    }
    // 0700 lets only the owner reach the socket; 0750 lets the configured group enter the
    // directory too, matching the socket's 0660.
    const mode_t dirMode = m_options.socketGroup.isEmpty() ? 0700 : 0750;
    if (chmod(QFile::encodeName(runDir).constData(), dirMode) != 0)
        return Error{QStringLiteral("cannot set the permissions of %1").arg(runDir)};

    m_lock = std::make_unique<QLockFile>(runDir + QStringLiteral("/qvsetup.lock"));
    // An age limit of zero keeps a held lock from expiring by age, however long the other instance
    // runs.
    m_lock->setStaleLockTime(0);
    // A timeout of 0 tries once and does not wait for the other instance.
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return Error{QStringLiteral("another qvsetup already serves this home (%1)").arg(runDir)};
    }

    if (Status st = listenLocal(); !st) {
        // Releasing the lock lets a later start, or another process, try again.
        m_lock.reset();
        return st;
    }
    // The listener closes itself when an accept fails (no descriptor left)
    // and removes its socket file: it is made again as soon as it can be.
    m_listenerCheck = std::make_unique<QTimer>();
    connect(m_listenerCheck.get(), &QTimer::timeout, this, &SetupService::checkListener);
    // The check runs at least every 10 ms, whatever listenerCheckMs says.
    m_listenerCheck->start(qMax(10, m_options.listenerCheckMs));

    if (m_options.tcpPort != 0) {
        if (m_options.accessKey.isEmpty()) {
            stop();
            return Error{QStringLiteral("TCP needs an access key")};
        }
        if (m_options.tlsCertificate.isNull() || m_options.tlsKey.isNull()) {
            stop();
            return Error{QStringLiteral("TCP needs a TLS certificate and key")};
        }
        if (!QSslSocket::supportsSsl()) {
            stop();
            return Error{QStringLiteral("TLS is not available on this machine")};
        }
        // SHA-256 of the certificate's DER form; handleHello passes it to AuthMac, so the expected
        // MAC depends on this server's certificate as well as on the key, nonce and client id.
        m_channelBinding =
            QCryptographicHash::hash(m_options.tlsCertificate.toDer(), QCryptographicHash::Sha256);
        auto server = std::make_unique<TlsTcpServer>();
        server->onIncoming = [this](qintptr fd) {
            QHostAddress peer;
            // Over the per-address or total limit for unauthenticated peers, or too low on
            // descriptors: the raw descriptor is closed without a word.
            if (!admitTcp(fd, peer)) {
                // Nothing can be said to a peer before TLS: it is closed at once.
                ::close(int(fd));
                return;
            }
            auto socket = std::make_unique<QSslSocket>();
            // If the socket did not take the descriptor it does not own it, so it is closed here
            // to avoid leaking it.
            if (!socket->setSocketDescriptor(fd)) {
                ::close(int(fd));
                return;
            }
            socket->setLocalCertificate(m_options.tlsCertificate);
            socket->setPrivateKey(m_options.tlsKey);
            // Clients present no certificates; a peer proves itself by the MAC in its ClientHello
            // instead.
            socket->setPeerVerifyMode(QSslSocket::VerifyNone);
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // The TLS handshake runs asynchronously; errors before the welcome are handled by the
            // errorOccurred connection made in accept.
            socket->startServerEncryption();
            // What we write before the TLS handshake ends waits for it.
            accept(std::move(socket), true, peer);
        };
        m_tcp = std::move(server);
        // An accept that fails for want of descriptors pauses the listener;
        // it takes connections again a moment later.
        connect(m_tcp.get(), &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
            // stop may have reset the listener before this signal or the timer below is handled.
            if (!m_tcp)
                return;
            m_tcp->pauseAccepting();
            QTimer::singleShot(500, this, [this] {
                if (m_tcp)
                    m_tcp->resumeAccepting();
            });
        });
        if (!m_tcp->listen(m_options.tcpAddress, m_options.tcpPort)) {
            // The error text is read before stop destroys the server it comes from.
            const QString why = m_tcp->errorString();
            stop();
            return Error{QStringLiteral("cannot listen on %1:%2: %3")
                             .arg(m_options.tcpAddress.toString())
                             .arg(m_options.tcpPort)
                             .arg(why)};
        }
    }
    return {};
}

// Used by start and by checkListener; an earlier listener is first disconnected from this service,
// so its newConnection handler cannot fire again, and only then destroyed.
Status SetupService::listenLocal() {
    if (m_local) {
        m_local->disconnect(this);
        m_local->close();
        m_local.reset();
    }
    // We hold the lock, so a socket file left behind is stale.
    QLocalServer::removeServer(m_options.socketPath);
    auto local = std::make_unique<QLocalServer>();
    // GroupAccessOption is needed for the group members that the 0660 mode below admits.
    local->setSocketOptions(m_options.socketGroup.isEmpty()
                                ? QLocalServer::UserAccessOption
                                : (QLocalServer::UserAccessOption |
                                   QLocalServer::GroupAccessOption));
    // Up to 64 connections may wait in the backlog between turns of the event loop.
    local->setMaxPendingConnections(64);
    if (!local->listen(m_options.socketPath))
        return Error{QStringLiteral("cannot listen on %1: %2")
                         .arg(m_options.socketPath, local->errorString())};
    // The socket is read and written, never executed: 0600, or 0660 for a group.
    const QByteArray path = QFile::encodeName(m_options.socketPath);
    (void)chmod(path.constData(), m_options.socketGroup.isEmpty() ? 0600 : 0660);
    // The group is applied only when start resolved one.
    if (m_socketGid != gid_t(-1))
        (void)chown(path.constData(), uid_t(-1), m_socketGid);
    m_local = std::move(local);
    connect(m_local.get(), &QLocalServer::newConnection, this, [this] {
        // One newConnection signal may stand for several pending sockets, so all of them are
        // taken; m_local is checked again on each pass.
        while (m_local) {
            QLocalSocket* s = m_local->nextPendingConnection();
            if (!s)
                break;
            accept(std::unique_ptr<QIODevice>(s), false);
        }
    });
    return {};
}

// Runs on each tick of the listener check: after stop (no lock) it does nothing; a listener that
// still listens with its socket file present is left alone; otherwise a new one is made, and a
// failure is only warned about and retried on the next tick.
void SetupService::checkListener() {
    if (!m_lock)
        return;
    if (m_local && m_local->isListening() && QFileInfo::exists(m_options.socketPath))
        return;
    if (Status st = listenLocal(); !st)
        qWarning("qvsetup: the local socket is not served: %s (trying again)",
                 qPrintable(st.error()));
    else
        qWarning("qvsetup: the local socket %s is served again",
                 qPrintable(m_options.socketPath));
}

// Fills `peer` from the descriptor, then admits only if the descriptor reserve is kept and the
// unauthenticated TCP sockets, in total and from this address, stay under their limits. With a
// per-address limit of 2, a third pending connection from the same address is closed.
bool SetupService::admitTcp(qintptr fd, QHostAddress& peer) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // Fails, for example, when the peer has already gone.
    if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return false;
    peer = QHostAddress(reinterpret_cast<const sockaddr*>(&ss));
    if (descriptorsLeft() < m_options.descriptorReserve)
        return false;
    int pending = 0, fromPeer = 0;
    for (const auto& c : m_clients) {
        if (!c->tcp || c->welcomed || !c->socket)
            continue;
        // Closing sockets still hold a descriptor until they are gone.
        ++pending;
        if (c->peer.isEqual(peer, QHostAddress::TolerantConversion))
            ++fromPeer;
    }
    return pending < m_options.maxUnauthenticated &&
           fromPeer < m_options.maxUnauthenticatedPerAddress;
}

// Can run more than once (a failed start, then the destructor): each step is guarded. The listener
// check goes first so it cannot listen again; sockets are disconnected before closing so their
// disconnected signals do not reach drop for clients that clear() is about to destroy; the lock is
// released last.
void SetupService::stop() {
    m_listenerCheck.reset();
    for (auto& c : m_clients) {
        if (c->socket) {
            c->socket->disconnect(this);
            c->socket->close();
        }
    }
    m_clients.clear();
    if (m_tcp) {
        m_tcp->close();
        m_tcp.reset();
    }
    if (m_local) {
        m_local->close();
        m_local.reset();
    }
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
}

quint16 SetupService::tcpPort() const { return m_tcp ? m_tcp->serverPort() : 0; }

int SetupService::clientCount() const {
    int n = 0;
    // Closing clients still hold a socket but no longer count.
    for (const auto& c : m_clients)
        n += c->closing ? 0 : 1;
    return n;
}

int SetupService::localClientCount() const {
    int n = 0;
    for (const auto& c : m_clients)
        n += (!c->tcp && !c->closing) ? 1 : 0;
    return n;
}

int SetupService::remoteClientCount() const {
    int n = 0;
    // Only remote clients that proved the key count; handleHello enforces maxRemoteClients with
    // this number.
    for (const auto& c : m_clients)
        n += (c->tcp && c->welcomed && !c->closing) ? 1 : 0;
    return n;
}

int SetupService::unauthenticatedCount() const {
    int n = 0;
    for (const auto& c : m_clients)
        n += (c->tcp && !c->welcomed && !c->closing) ? 1 : 0;
    return n;
}

int SetupService::subscriberCount() const {
    int n = 0;
    for (const auto& c : m_clients)
        n += (c->subscribed && !c->closing) ? 1 : 0;
    return n;
}

void SetupService::accept(std::unique_ptr<QIODevice> socket, bool tcp, const QHostAddress& peer) {
    // Counted before the new client is added: with maxLocalClients 4 and 4 local clients open, the
    // fifth is refused.
    const int local = tcp ? 0 : localClientCount();
    auto c = std::make_unique<Client>();
    c->socket = std::move(socket);
    c->tcp = tcp;
    c->peer = peer;
    Client* cp = c.get();
    // The client is stored before any refusal so that drop and reap find it, and the disconnect
    // handlers are connected first so a peer that leaves at once is still reaped.
    m_clients.push_back(std::move(c));
    QIODevice* io = cp->socket.get();
    if (auto* ls = qobject_cast<QLocalSocket*>(io))
        connect(ls, &QLocalSocket::disconnected, this, [this, cp] { drop(cp); });
    else if (auto* ts = qobject_cast<QSslSocket*>(io)) {
        connect(ts, &QTcpSocket::disconnected, this, [this, cp] { drop(cp); });
        // A peer that fails TLS or the network before it authenticated goes at once.
        connect(ts, &QAbstractSocket::errorOccurred, this, [this, cp](QAbstractSocket::SocketError) {
            if (!cp->welcomed)
                drop(cp);
        });
    }
    // TCP peers are already held to the full reserve in admitTcp, so local clients may use its
    // lower half: with a reserve of 20, TCP stops below 20 descriptors left and local sockets
    // below 10.
    if (!tcp && descriptorsLeft() < m_options.descriptorReserve / 2) {
        drop(cp);
        return;
    }
    if (!tcp && local >= m_options.maxLocalClients) {
        refuse(cp, QStringLiteral("the setup server has too many local clients (%1)")
                       .arg(m_options.maxLocalClients));
        return;
    }
    cp->nonce = randomBytes(32);
    // Only admitted clients are read; a refused or dropped one never reaches onReadable.
    connect(io, &QIODevice::readyRead, this, [this, cp] { onReadable(cp); });
    cp->handshakeTimer.setSingleShot(true);
    // Fires once, handshakeTimeoutMs after the hello; handleHello stops it on success.
    connect(&cp->handshakeTimer, &QTimer::timeout, this, [this, cp] {
        if (cp->welcomed)
            return;
        // A remote peer that has not proved the key is owed no answer.
        if (cp->tcp)
            drop(cp);
        else
            refuse(cp, QStringLiteral("handshake not completed in time"));
    });
    cp->handshakeTimer.start(m_options.handshakeTimeoutMs);
    cp->idleTimer.setSingleShot(true);
    // Only set up here: handleHello starts it after the welcome, and onReadable and Unsubscribe
    // restart it.
    connect(&cp->idleTimer, &QTimer::timeout, this, [this, cp] {
        if (!cp->subscribed)
            refuse(cp, QStringLiteral("the connection was idle for %1 s and is closed")
                           .arg(m_options.idleTimeoutMs / 1000.0));
    });

    ServerHello hello;
    // Local clients are not asked for a MAC; access to them is governed by the socket and
    // directory permissions.
    hello.authRequired = tcp;
    hello.nonce = cp->nonce;
    send(cp, Encode(hello));
    emit clientsChanged();
}

// A 4-byte big-endian length comes before the payload, so a 300-byte payload is preceded by 00 00
// 01 2C. A client whose unsent backlog exceeds maxPendingOutput after the flush is dropped, so
// callers must check closing after send.
void SetupService::send(Client* c, const QByteArray& payload) {
    if (c->closing || !c->socket)
        return;
    // The frame's length, then the payload as it stands: a large reply is
    // not copied into a frame first.
    char length[4];
    qToBigEndian(quint32(payload.size()), length);
    c->socket->write(length, 4);
    c->socket->write(payload);
    // Send now rather than at the next turn of the event loop.
    if (auto* ls = qobject_cast<QLocalSocket*>(c->socket.get()))
        ls->flush();
    else if (auto* ts = qobject_cast<QTcpSocket*>(c->socket.get()))
        ts->flush();
    if (c->socket->bytesToWrite() > m_options.maxPendingOutput) {
        // The client does not read: it would make us hold its backlog forever.
        drop(c);
    }
}

// Writes a Refused frame, marks the client closing and starts a graceful disconnect. The linger
// timer aborts a socket that has not closed after refusalLingerMs, and the final drop only
// schedules reap, which keeps the client while its socket is still connected. Because closing is
// already set, that drop does not abort the socket.
void SetupService::refuse(Client* c, const QString& reason) {
    if (c->closing)
        return;
    auto* ssl = qobject_cast<QSslSocket*>(c->socket.get());
    // Data written before the TLS handshake ends waits for it, so a refusal could never leave.
    if (ssl && !ssl->isEncrypted()) {
        // No refusal can reach a peer that never finished TLS.
        drop(c);
        return;
    }
    Refused r;
    r.reason = reason;
    c->socket->write(Frame(Encode(r)));
    c->closing = true;
    c->subscribed = false;
    c->handshakeTimer.stop();
    c->idleTimer.stop();
    // Let the refusal go out, then close; a peer that does not take it in
    // time loses its connection anyway.
    if (auto* ls = qobject_cast<QLocalSocket*>(c->socket.get())) {
        ls->flush();
        ls->disconnectFromServer();
    } else if (auto* ts = qobject_cast<QTcpSocket*>(c->socket.get())) {
        ts->flush();
        ts->disconnectFromHost();
    }
    c->lingerTimer.setSingleShot(true);
    // The timer is a member of the Client, so reap's destruction of the client also removes this
    // connection and it cannot fire afterwards.
    connect(&c->lingerTimer, &QTimer::timeout, this, [this, c] {
        if (c->socket)
            abortSocket(c->socket.get());
        drop(c);
    });
    c->lingerTimer.start(m_options.refusalLingerMs);
    drop(c);
}

// Can be called repeatedly: only the first call aborts the socket. m_reapScheduled merges all
// drops of one turn into a single reap, and the Client itself stays alive until then for callers
// still holding its pointer.
void SetupService::drop(Client* c) {
    if (!c->closing) {
        c->closing = true;
        c->subscribed = false;
        if (c->socket)
            abortSocket(c->socket.get());
    }
    c->handshakeTimer.stop();
    c->idleTimer.stop();
    if (!m_reapScheduled) {
        m_reapScheduled = true;
        QTimer::singleShot(0, this, &SetupService::reap);
    }
}

// The flag is cleared first so a drop during or after this pass schedules another. A closing
// client whose socket is still connected, e.g. while a refusal drains, is kept and looked at again
// after 100 ms; other closing clients are removed.
void SetupService::reap() {
    m_reapScheduled = false;
    bool changed = false;
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        Client* c = it->get();
        bool gone = false;
        if (c->closing) {
            // A refused client keeps its socket until the refusal left.
            bool open = false;
            if (auto* ls = qobject_cast<QLocalSocket*>(c->socket.get()))
                open = ls->state() != QLocalSocket::UnconnectedState;
            else if (auto* ts = qobject_cast<QTcpSocket*>(c->socket.get()))
                open = ts->state() != QAbstractSocket::UnconnectedState;
            gone = !open;
            if (open && !m_reapScheduled) {
                m_reapScheduled = true;
                QTimer::singleShot(100, this, &SetupService::reap);
            }
        }
        if (gone) {
            // Disconnected first so no signal of the socket reaches the lambdas that capture this
            // client.
            c->socket->disconnect(this);
            // The socket is handed to the event loop for deletion instead of being destroyed here.
            c->socket.release()->deleteLater();
            it = m_clients.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed)
        emit clientsChanged();
}
void SetupService::onReadable(Client* c) {
    if (c->closing)
        return;
    // Each read from a welcomed client without a subscription restarts the idle timer, so idleness
    // counts from the last data received.
    c->reader.feed(c->socket->readAll());
    if (c->welcomed && !c->subscribed && m_options.idleTimeoutMs > 0)
        c->idleTimer.start(m_options.idleTimeoutMs);
    // Several frames may arrive in one read; they are handled in turn until more bytes are needed,
    // a frame is too large, or handling closed the client.
    for (;;) {
        QByteArray payload;
        const auto st = c->reader.next(payload);
        if (st == FrameReader::State::NeedMore)
            return;
        if (st == FrameReader::State::TooLarge) {
            refuse(c, QStringLiteral("frame larger than %1 bytes")
                          .arg(c->welcomed ? kMaxRequestPayload : kMaxHelloPayload));
            return;
        }
        handlePayload(c, payload);
        if (c->closing)
            return;
    }
}

void SetupService::handlePayload(Client* c, const QByteArray& payload) {
    if (!c->welcomed)
        handleHello(c, payload);
    else
        handleCall(c, payload);
}

// Checks run in order: decodable hello, version, id length, well-formed id, the MAC for TCP, then
// remote capacity. Any failure refuses with a reason, since by now a TCP peer has completed TLS.
void SetupService::handleHello(Client* c, const QByteArray& payload) {
    auto h = DecodeClientHello(payload);
    if (!h) {
        refuse(c, QStringLiteral("expected the client's handshake"));
        return;
    }
    if (h->version != kVersion) {
        refuse(c, QStringLiteral("protocol version %1 is not supported (this server speaks %2)")
                      .arg(h->version)
                      .arg(kVersion));
        return;
    }
    // The length is counted in UTF-16 code units, 1 to 256.
    if (h->clientId.isEmpty() || h->clientId.size() > kMaxClientIdLength) {
        refuse(c, QStringLiteral("the client id must be 1 to %1 characters").arg(kMaxClientIdLength));
        return;
    }
    if (!h->clientId.isValidUtf16()) {
        refuse(c, QStringLiteral("the client id is not well-formed text"));
        return;
    }
    if (c->tcp &&
        !MacEquals(h->mac, AuthMac(m_options.accessKey, c->nonce, h->clientId, m_channelBinding))) {
        refuse(c, QStringLiteral("access key refused"));
        return;
    }
    // The client being checked is not welcomed yet and does not count: with a limit of 4 and 4
    // welcomed remote clients it is refused.
    if (c->tcp && remoteClientCount() >= m_options.maxRemoteClients) {
        refuse(c, QStringLiteral("the setup server has too many remote clients (%1)")
                      .arg(m_options.maxRemoteClients));
        return;
    }
    c->clientId = h->clientId;
    c->welcomed = true;
    // From now on frames up to kMaxRequestPayload are accepted.
    c->reader.setMaxPayload(kMaxRequestPayload);
    c->handshakeTimer.stop();
    if (m_options.idleTimeoutMs > 0)
        c->idleTimer.start(m_options.idleTimeoutMs);
    Welcome w;
    w.serverText = m_options.serverText;
    send(c, Encode(w));
}

// A call that cannot be decoded gets an error reply if its sequence number can still be read, and
// otherwise ends the connection. A decoded call then goes through the argument text check and the
// program policy, is dispatched unless refused, and is always answered under its own sequence
// number.
void SetupService::handleCall(Client* c, const QByteArray& payload) {
    auto call = DecodeCall(payload);
    if (!call) {
        if (auto seq = PeekCallSeq(payload)) {
            Reply r;
            r.seq = *seq;
            r.ok = false;
            r.error = call.error();
            send(c, *Encode(r));
        } else {
            refuse(c, QStringLiteral("unreadable message"));
        }
        return;
    }
    Reply reply;
    reply.seq = call->seq;
    // An empty success list, which is also the reply of Subscribe and Unsubscribe.
    Result<QVariantList> result = QVariantList{};
    for (qsizetype i = 0; i < call->args.size(); ++i) {
        if (!wellFormed(call->args.at(i))) {
            result = Error{QStringLiteral("argument %1 of %2 is not well-formed text (it holds "
                                          "an unpaired surrogate)")
                               .arg(i + 1)
                               .arg(OpName(call->op))};
            break;
        }
    }
    if (result) {
        if (const QString no = programRefusal(c, call->op, call->args); !no.isEmpty())
            result = Error{no};
    }
    if (!result) {
        // Refused before it reached the setup.
    } else switch (call->op) {
    case qint32(ControlOp::Subscribe):
        c->subscribed = true;
        c->idleTimer.stop();
        break;
    case qint32(ControlOp::Unsubscribe):
        c->subscribed = false;
        if (m_options.idleTimeoutMs > 0)
            c->idleTimer.start(m_options.idleTimeoutMs);
        break;
    case qint32(ControlOp::Ping):
        // Ping answers with its own arguments.
        result = call->args;
        break;
    default: {
        const qint32 op = call->op;
        const QVariantList& args = call->args;
        // Batches and setup calls go through m_runner with the client id; machine calls go
        // straight to the configured machine, or fail with NoMachineText when there is none.
        if (op == kApplyBatchOp)
            result = m_runner(c->clientId, [&] { return DispatchBatch(m_com, args); });
        else if (IsMachineOp(op))
            result = m_options.machine ? DispatchMachine(*m_options.machine, op, args)
                                       : Result<QVariantList>(Error{NoMachineText()});
        else
            result = m_runner(c->clientId, [&] { return Dispatch(m_com, op, args); });
    }
    }
    // The call may have raised events that dropped this client (backlog).
    if (c->closing)
        return;
    if (result) {
        reply.results = std::move(result.value());
    } else {
        reply.ok = false;
        reply.error = result.error();
    }
    auto bytes = Encode(reply);
    // When the reply itself cannot be encoded, an error reply with the same seq is sent instead,
    // so the caller still gets an answer.
    if (!bytes) {
        Reply err;
        err.seq = reply.seq;
        err.ok = false;
        err.error = bytes.error();
        bytes = Encode(err);
    }
    send(c, *bytes);
}

// Returns a refusal reason or an empty string. Only TCP clients, and only without remotePrograms,
// are limited: StartupApplications is refused outright, and the other operations only when they
// would change a stored RunPrograms. Writing the same list, e.g. "x" over a stored "x", passes;
// "y" over "x" is refused.
QString SetupService::programRefusal(const Client* c, qint32 op, const QVariantList& args) {
    if (!c->tcp || m_options.remotePrograms)
        return QString();
    const QString how = QStringLiteral(
        "; only local clients may, unless qvsetup runs with --remote-programs");
    if (op == qint32(SetupOp::StartupApplications))
        return QStringLiteral("remote clients may not start the system's programs") + how;
    // Changing the program lists of the application records is refused;
    // writing them back unchanged (a page saved as a whole) is not.
    QString now, wanted;
    bool changes = false;
    // An argument list too short to hold the record records no change, so such a call passes this
    // check.
    auto record = [&](int at, auto current) {
        if (args.size() <= at)
            return;
        wanted = current(args.at(at));
        changes = true;
    };
    switch (op) {
    case kApplyBatchOp: {
        // Each entry as if it came alone.
        auto batch = BatchFromArgs(args);
        // A batch that cannot be parsed passes this check and still goes on to dispatch.
        if (!batch)
            return QString();
        for (const SetupBatchEntry& e : batch->entries) {
            QString no;
            if (e.kind == SetupBatchEntry::Kind::WriteKey)
                no = programRefusal(c, qint32(SetupOp::WriteKey), {e.section, e.key, e.value});
            else if (e.kind == SetupBatchEntry::Kind::PutRecord)
                no = programRefusal(c, qint32(e.op), e.args);
            if (!no.isEmpty())
                return no;
        }
        return QString();
    }
    case qint32(SetupOp::PutRTUServerSetup):
        now = currentRunPrograms<TRTUServerSetup>(m_com.GetRTUServerSetup());
        record(0, runProgramsOf<TRTUServerSetup>);
        break;
    case qint32(SetupOp::PutDecoderSetup):
        now = currentRunPrograms<TDecoderSetup>(m_com.GetDecoderSetup());
        record(0, runProgramsOf<TDecoderSetup>);
        break;
    case qint32(SetupOp::PutMuxSetup):
        // A mux setup is looked up by its name in the first argument; the record itself is the
        // second argument.
        now = currentRunPrograms<TMuxSetup>(m_com.GetMuxSetup(args.value(0).toString()));
        record(1, runProgramsOf<TMuxSetup>);
        break;
    case qint32(SetupOp::PutDDSSetup):
        now = currentRunPrograms<TDDSSetup>(m_com.GetDDSSetup());
        record(0, runProgramsOf<TDDSSetup>);
        break;
    case qint32(SetupOp::PutLinkSetup):
        now = currentRunPrograms<TPelorSetup>(m_com.GetLinkSetup());
        record(0, runProgramsOf<TPelorSetup>);
        break;
    case qint32(SetupOp::WriteKey):
    case qint32(SetupOp::SetValue): {
        const bool write = op == qint32(SetupOp::WriteKey);
        // WriteKey takes section, key and value and is joined into "section,key"; SetValue takes
        // that path and a value. The key is what follows the last comma, trimmed and compared
        // without case, so "Mux A, runprograms" matches.
        const QString path = write ? args.value(0).toString() + QLatin1Char(',') +
                                         args.value(1).toString()
                                   : args.value(0).toString();
        const QString key = path.mid(path.lastIndexOf(QLatin1Char(',')) + 1).trimmed();
        if (key.compare(QLatin1String("RunPrograms"), Qt::CaseInsensitive) != 0)
            return QString();
        // A value that cannot be read counts as empty.
        now = m_com.GetValue(path).valueOr(QString());
        wanted = args.value(write ? 2 : 1).toString();
        changes = true;
        break;
    }
    default:
        return QString();
    }
    if (!changes || now == wanted)
        return QString();
    return QStringLiteral("remote clients may not change the programs the server runs "
                          "(RunPrograms)") +
           how;
}

// Events without arguments are not sent. The first argument names the sending client, which does
// not receive its own event; the payload is encoded once for all targets.
void SetupService::broadcast(const SetupEvent& ev) {
    if (ev.args.isEmpty())
        return;
    EventMsg m;
    m.dispId = ev.dispId;
    m.args = ev.args;
    const QByteArray payload = Encode(m);
    const QString& sender = ev.args.first();
    // Copy: send() may drop a client.
    std::vector<Client*> targets;
    for (const auto& c : m_clients)
        if (c->subscribed && !c->closing && c->clientId != sender)
            targets.push_back(c.get());
    for (Client* c : targets)
        send(c, payload);
}

// An existing key file is used trimmed and must hold at least 16 bytes. Otherwise a new key is
// made and written atomically with owner-only permissions and a trailing newline. RuntimeDir's
// result is joined to the file name without adding a separator.
Result<QByteArray> LoadOrCreateAccessKey(const QString& homeDir) {
    const QString dir = RuntimeDir(homeDir);
    const QString path = dir + QStringLiteral("access.key");
    QFile f(path);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            return Error{QStringLiteral("cannot read %1").arg(path)};
        const QByteArray key = f.readAll().trimmed();
        if (key.size() < 16)
            return Error{QStringLiteral("%1 holds no usable key (16 characters at least)").arg(path)};
        return key;
    }
    if (!QDir().mkpath(dir))
        return Error{QStringLiteral("cannot create %1").arg(dir)};
    // 32 random bytes become 64 hex characters.
    const QByteArray key = randomBytes(32).toHex();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return Error{QStringLiteral("cannot write %1").arg(path)};
    // The permissions are set before commit moves the file into place.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(key + '\n');
    if (!out.commit())
        return Error{QStringLiteral("cannot write %1").arg(path)};
    return key;
}

// Makes a certificate and key with the openssl program only when neither file exists, writing to
// ".new" files and renaming them into place; then both files are read and must hold a usable
// certificate and key.
Result<TlsIdentity> LoadOrCreateTlsIdentity(const QString& homeDir) {
    const QString dir = RuntimeDir(homeDir);
    const QString crtPath = dir + QStringLiteral("tls.crt");
    const QString keyPath = dir + QStringLiteral("tls.key");
    if (!QFile::exists(crtPath) && !QFile::exists(keyPath)) {
        if (!QDir().mkpath(dir))
            return Error{QStringLiteral("cannot create %1").arg(dir)};
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString tmpCrt = crtPath + QStringLiteral(".new");
        const QString tmpKey = keyPath + QStringLiteral(".new");
        // Leftovers of an interrupted earlier run would otherwise be in the way.
        QFile::remove(tmpCrt);
        QFile::remove(tmpKey);
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), tmpKey, QStringLiteral("-out"), tmpCrt,
                       QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=qvsetup")});
        if (!openssl.waitForStarted(5000))
            return Error{QStringLiteral(
                "cannot make the TLS certificate: the openssl program is not available")};
        // Waits up to 30 s; the exit status and code below decide success.
        openssl.waitForFinished(30000);
        if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
            QFile::remove(tmpCrt);
            QFile::remove(tmpKey);
            return Error{QStringLiteral("cannot make the TLS certificate: %1")
                             .arg(QString::fromLocal8Bit(openssl.readAll()).trimmed())};
        }
        QFile::setPermissions(tmpKey, QFile::ReadOwner | QFile::WriteOwner);
        // The key is renamed before the certificate.
        if (!QFile::rename(tmpKey, keyPath) || !QFile::rename(tmpCrt, crtPath))
            return Error{QStringLiteral("cannot store the TLS certificate in %1").arg(dir)};
    }
    QFile crt(crtPath), key(keyPath);
    if (!crt.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("cannot read %1 and %2").arg(crtPath, keyPath)};
    TlsIdentity id;
    id.certificate = QSslCertificate(crt.readAll(), QSsl::Pem);
    const QByteArray keyPem = key.readAll();
    // Tried as an EC key first, then as RSA, so an RSA pair placed in the directory also loads.
    id.key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    if (id.key.isNull())
        id.key = QSslKey(keyPem, QSsl::Rsa, QSsl::Pem);
    if (id.certificate.isNull() || id.key.isNull())
        return Error{QStringLiteral("%1 or %2 holds no usable certificate or key")
                         .arg(crtPath, keyPath)};
    return id;
}

QByteArray CertificateFingerprint(const QSslCertificate& certificate) {
    // The same SHA-256 digest of the DER form that start uses for channel binding, as 64 lowercase
    // hex characters.
    return QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex();
}

} // namespace qv
