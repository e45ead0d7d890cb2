#include "server/SetupService.h"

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
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

using namespace proto;

struct SetupService::Client {
    std::unique_ptr<QIODevice> socket;
    bool tcp = false;
    FrameReader reader{kMaxHelloPayload};
    QByteArray nonce;
    QString clientId;
    bool welcomed = false;
    bool subscribed = false;
    bool closing = false;
    QTimer handshakeTimer;
};

namespace {

QByteArray randomBytes(int n) {
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(out.data()), n / 4);
    return out;
}

constexpr int kMaxClientIdLength = 256;

// Hands each accepted descriptor to a callback that wraps it in TLS.
class TlsTcpServer : public QTcpServer {
public:
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr fd) override { onIncoming(fd); }
};

} // namespace

SetupService::SetupService(IQVSetupCom& com, Options options, QObject* parent)
    : QObject(parent), m_com(com), m_options(std::move(options)) {
    if (m_options.socketPath.isEmpty())
        m_options.socketPath = LocalSocketPath(m_options.homeDir);
    m_runner = [](const QString&, const std::function<Result<QVariantList>()>& call) {
        return call();
    };
}

SetupService::~SetupService() { stop(); }

Status SetupService::start() {
    const QFileInfo sock(m_options.socketPath);
    const QString runDir = sock.absolutePath();
    if (!QDir().mkpath(runDir))
        return Error{QStringLiteral("cannot create the runtime directory %1").arg(runDir)};

    // Who may connect: the directory's mode guards the socket.
    gid_t gid = gid_t(-1);
    if (!m_options.socketGroup.isEmpty()) {
        const QByteArray name = m_options.socketGroup.toLocal8Bit();
        struct group* g = getgrnam(name.constData());
        if (!g)
            return Error{QStringLiteral("no such group: %1").arg(m_options.socketGroup)};
        gid = g->gr_gid;
        if (chown(QFile::encodeName(runDir).constData(), uid_t(-1), gid) != 0)
            return Error{QStringLiteral("cannot give %1 to group %2")
                             .arg(runDir, m_options.socketGroup)};
    }
    const mode_t dirMode = m_options.socketGroup.isEmpty() ? 0700 : 0750;
    if (chmod(QFile::encodeName(runDir).constData(), dirMode) != 0)
        return Error{QStringLiteral("cannot set the permissions of %1").arg(runDir)};

    m_lock = std::make_unique<QLockFile>(runDir + QStringLiteral("/qvsetup.lock"));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return Error{QStringLiteral("another qvsetup already serves this home (%1)").arg(runDir)};
    }

    // We hold the lock, so a socket file left behind is stale.
    QLocalServer::removeServer(m_options.socketPath);
    m_local = std::make_unique<QLocalServer>();
    m_local->setSocketOptions(m_options.socketGroup.isEmpty()
                                  ? QLocalServer::UserAccessOption
                                  : (QLocalServer::UserAccessOption |
                                     QLocalServer::GroupAccessOption));
    m_local->setMaxPendingConnections(64);
    if (!m_local->listen(m_options.socketPath)) {
        const QString why = m_local->errorString();
        m_local.reset();
        m_lock.reset();
        return Error{QStringLiteral("cannot listen on %1: %2").arg(m_options.socketPath, why)};
    }
    if (gid != gid_t(-1))
        (void)chown(QFile::encodeName(m_options.socketPath).constData(), uid_t(-1), gid);
    connect(m_local.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = m_local->nextPendingConnection())
            accept(std::unique_ptr<QIODevice>(s), false);
    });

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
        m_channelBinding =
            QCryptographicHash::hash(m_options.tlsCertificate.toDer(), QCryptographicHash::Sha256);
        auto server = std::make_unique<TlsTcpServer>();
        server->onIncoming = [this](qintptr fd) {
            auto socket = std::make_unique<QSslSocket>();
            if (!socket->setSocketDescriptor(fd))
                return;
            socket->setLocalCertificate(m_options.tlsCertificate);
            socket->setPrivateKey(m_options.tlsKey);
            socket->setPeerVerifyMode(QSslSocket::VerifyNone);
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            socket->startServerEncryption();
            // What we write before the TLS handshake ends waits for it.
            accept(std::move(socket), true);
        };
        m_tcp = std::move(server);
        if (!m_tcp->listen(m_options.tcpAddress, m_options.tcpPort)) {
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

void SetupService::stop() {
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
    for (const auto& c : m_clients)
        n += c->closing ? 0 : 1;
    return n;
}

int SetupService::subscriberCount() const {
    int n = 0;
    for (const auto& c : m_clients)
        n += (c->subscribed && !c->closing) ? 1 : 0;
    return n;
}

void SetupService::accept(std::unique_ptr<QIODevice> socket, bool tcp) {
    auto c = std::make_unique<Client>();
    c->socket = std::move(socket);
    c->tcp = tcp;
    Client* cp = c.get();
    if (clientCount() >= m_options.maxClients) {
        m_clients.push_back(std::move(c));
        refuse(cp, QStringLiteral("the setup server has too many clients"));
        return;
    }
    c->nonce = randomBytes(32);
    QIODevice* io = c->socket.get();
    connect(io, &QIODevice::readyRead, this, [this, cp] { onReadable(cp); });
    if (auto* ls = qobject_cast<QLocalSocket*>(io))
        connect(ls, &QLocalSocket::disconnected, this, [this, cp] { drop(cp); });
    else if (auto* ts = qobject_cast<QTcpSocket*>(io))
        connect(ts, &QTcpSocket::disconnected, this, [this, cp] { drop(cp); });
    c->handshakeTimer.setSingleShot(true);
    connect(&c->handshakeTimer, &QTimer::timeout, this, [this, cp] {
        if (!cp->welcomed)
            refuse(cp, QStringLiteral("handshake not completed in time"));
    });
    c->handshakeTimer.start(m_options.handshakeTimeoutMs);
    m_clients.push_back(std::move(c));

    ServerHello hello;
    hello.authRequired = tcp;
    hello.nonce = cp->nonce;
    send(cp, Encode(hello));
    emit clientsChanged();
}

void SetupService::send(Client* c, const QByteArray& payload) {
    if (c->closing || !c->socket)
        return;
    c->socket->write(Frame(payload));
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

void SetupService::refuse(Client* c, const QString& reason) {
    if (c->closing)
        return;
    Refused r;
    r.reason = reason;
    c->socket->write(Frame(Encode(r)));
    c->closing = true;
    c->subscribed = false;
    // Let the refusal go out, then close.
    if (auto* ls = qobject_cast<QLocalSocket*>(c->socket.get())) {
        ls->flush();
        ls->disconnectFromServer();
    } else if (auto* ts = qobject_cast<QTcpSocket*>(c->socket.get())) {
        ts->flush();
        ts->disconnectFromHost();
    }
    drop(c);
}

void SetupService::drop(Client* c) {
    if (!c->closing) {
        c->closing = true;
        c->subscribed = false;
        if (c->socket) {
            if (auto* ls = qobject_cast<QLocalSocket*>(c->socket.get()))
                ls->abort();
            else if (auto* ts = qobject_cast<QTcpSocket*>(c->socket.get()))
                ts->abort();
        }
    }
    c->handshakeTimer.stop();
    if (!m_reapScheduled) {
        m_reapScheduled = true;
        QTimer::singleShot(0, this, &SetupService::reap);
    }
}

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
            c->socket->disconnect(this);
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
    c->reader.feed(c->socket->readAll());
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
    if (h->clientId.isEmpty() || h->clientId.size() > kMaxClientIdLength) {
        refuse(c, QStringLiteral("the client id must be 1 to %1 characters").arg(kMaxClientIdLength));
        return;
    }
    if (c->tcp &&
        !MacEquals(h->mac, AuthMac(m_options.accessKey, c->nonce, h->clientId, m_channelBinding))) {
        refuse(c, QStringLiteral("access key refused"));
        return;
    }
    c->clientId = h->clientId;
    c->welcomed = true;
    c->reader.setMaxPayload(kMaxRequestPayload);
    c->handshakeTimer.stop();
    Welcome w;
    w.serverText = m_options.serverText;
    send(c, Encode(w));
}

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
    Result<QVariantList> result = QVariantList{};
    switch (call->op) {
    case qint32(ControlOp::Subscribe):
        c->subscribed = true;
        break;
    case qint32(ControlOp::Unsubscribe):
        c->subscribed = false;
        break;
    case qint32(ControlOp::Ping):
        result = call->args;
        break;
    default: {
        const qint32 op = call->op;
        const QVariantList& args = call->args;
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
    if (!bytes) {
        Reply err;
        err.seq = reply.seq;
        err.ok = false;
        err.error = bytes.error();
        bytes = Encode(err);
    }
    send(c, *bytes);
}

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
    const QByteArray key = randomBytes(32).toHex();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return Error{QStringLiteral("cannot write %1").arg(path)};
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(key + '\n');
    if (!out.commit())
        return Error{QStringLiteral("cannot write %1").arg(path)};
    return key;
}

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
        openssl.waitForFinished(30000);
        if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
            QFile::remove(tmpCrt);
            QFile::remove(tmpKey);
            return Error{QStringLiteral("cannot make the TLS certificate: %1")
                             .arg(QString::fromLocal8Bit(openssl.readAll()).trimmed())};
        }
        QFile::setPermissions(tmpKey, QFile::ReadOwner | QFile::WriteOwner);
        if (!QFile::rename(tmpKey, keyPath) || !QFile::rename(tmpCrt, crtPath))
            return Error{QStringLiteral("cannot store the TLS certificate in %1").arg(dir)};
    }
    QFile crt(crtPath), key(keyPath);
    if (!crt.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("cannot read %1 and %2").arg(crtPath, keyPath)};
    TlsIdentity id;
    id.certificate = QSslCertificate(crt.readAll(), QSsl::Pem);
    const QByteArray keyPem = key.readAll();
    id.key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    if (id.key.isNull())
        id.key = QSslKey(keyPem, QSsl::Rsa, QSsl::Pem);
    if (id.certificate.isNull() || id.key.isNull())
        return Error{QStringLiteral("%1 or %2 holds no usable certificate or key")
                         .arg(crtPath, keyPath)};
    return id;
}

QByteArray CertificateFingerprint(const QSslCertificate& certificate) {
    return QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex();
}

} // namespace qv
