#pragma once
// SetupService: serves one IQVSetupCom (the setup of a home) to clients over
// a local socket and, when configured, over TCP. The protocol is
// setup/Protocol.h; docs/PROTOCOL.md describes it.
//
// Access. The local socket lives in HOME/run/ (qvsetup.sock). By default the
// directory is 0700 and the socket 0600: only the account that runs qvsetup
// may connect. With a socket group, the directory becomes 0750 and the socket
// 0660, both owned by that group, so every operator in the group may connect.
// TCP is off unless a port is given, and then runs TLS with the server's own
// certificate (clients pin its fingerprint on first use) and needs an access
// key: the client proves it knows the key by an HMAC over a random challenge
// bound to the certificate. Whoever may connect has full access to the setup,
// except that remote clients may neither change the programs the server runs
// nor start them unless `remotePrograms` is set.
//
// Robustness. Frames above the request limit, payloads that do not decode and
// clients that do not finish the handshake in time are answered with an
// error or disconnected; the server goes on serving everyone else. A client
// that does not read its events and lets more than `maxPendingOutput` bytes
// pile up is disconnected.
//
// Limits. Local and remote clients have slots of their own, so neither kind
// can lock the other out. TCP peers that have not yet authenticated have a
// small limit of their own, in all and per source address; beyond it a new
// connection is closed at once, and one that fails or outlasts the handshake
// is aborted. A client refused after it connected gets a `Refused` with the
// reason, and its socket is aborted if it does not leave within
// `refusalLingerMs`. A session that holds no event subscription and sends
// nothing for `idleTimeoutMs` is closed. A reserve of descriptors is kept for
// the local socket, and the local listener is made again whenever it stops
// listening or its socket file disappears.
//
// Events. broadcast() sends an event to every subscribed client whose client
// id differs from the event's first argument (the sender).

#include "setup/Protocol.h"
#include "setup/ServerMachine.h"
#include "setup/SetupServer.h"
#include "util/Result.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <functional>
#include <memory>

#include <sys/types.h>

class QLocalServer;
class QTcpServer;
class QLockFile;
class QTimer;

namespace qv {

class SetupService : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString homeDir;           // the home served; its run/ holds the socket
        QString socketPath;        // default: LocalSocketPath(homeDir)
        QString socketGroup;       // empty: owner only
        QHostAddress tcpAddress = QHostAddress::LocalHost;
        quint16 tcpPort = 0;       // 0: no TCP
        QByteArray accessKey;      // required for TCP
        QSslCertificate tlsCertificate; // required for TCP
        QSslKey tlsKey;                 // required for TCP
        int handshakeTimeoutMs = 10000;
        qint64 maxPendingOutput = 64LL * 1024 * 1024;
        int maxLocalClients = 256;     // local sessions, handshake included
        int maxRemoteClients = 64;     // authenticated TCP sessions
        int maxUnauthenticated = 32;   // TCP peers still in the handshake
        int maxUnauthenticatedPerAddress = 8;
        int idleTimeoutMs = 600000;    // sessions without a subscription; 0: none
        int refusalLingerMs = 2000;    // a refused socket is aborted after this
        int descriptorReserve = 64;    // descriptors kept free for the local socket
        int listenerCheckMs = 1000;    // how often the local listener is checked
        bool remotePrograms = false;   // TCP clients may change and start programs
        QString serverText;        // shown to clients after the handshake
        // The machine's ports and folders (extension operations); null: refused.
        IServerMachine* machine = nullptr;
    };

    // Runs a call on behalf of a client: the store's caller context goes here.
    using CallRunner = std::function<Result<QVariantList>(
        const QString& clientId, const std::function<Result<QVariantList>()>& call)>;

    SetupService(IQVSetupCom& com, Options options, QObject* parent = nullptr);
    ~SetupService() override;

    void setCallRunner(CallRunner runner) { m_runner = std::move(runner); }

    // Takes the home's lock, creates the runtime directory and listens. Fails
    // when another server holds the home, or a socket cannot be opened.
    Status start();
    void stop();

    QString socketPath() const { return m_options.socketPath; }
    // The TCP port actually bound (when tcpPort was 0 nothing is bound).
    quint16 tcpPort() const;
    int clientCount() const;
    int subscriberCount() const;

    void broadcast(const SetupEvent& ev);

    // Local and remote clients, and TCP peers still in the handshake.
    int localClientCount() const;
    int remoteClientCount() const;
    int unauthenticatedCount() const;

signals:
    void clientsChanged();

private:
    struct Client;
    void accept(std::unique_ptr<QIODevice> socket, bool tcp, const QHostAddress& peer = {});
    bool admitTcp(qintptr fd, QHostAddress& peer);
    Status listenLocal();
    void checkListener();
    QString programRefusal(const Client* c, qint32 op, const QVariantList& args);
    void onReadable(Client* c);
    void handlePayload(Client* c, const QByteArray& payload);
    void handleHello(Client* c, const QByteArray& payload);
    void handleCall(Client* c, const QByteArray& payload);
    void send(Client* c, const QByteArray& payload);
    void refuse(Client* c, const QString& reason);
    void drop(Client* c);
    void reap();

    IQVSetupCom& m_com;
    Options m_options;
    CallRunner m_runner;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_local;
    std::unique_ptr<QTcpServer> m_tcp;
    std::unique_ptr<QTimer> m_listenerCheck;
    gid_t m_socketGid = gid_t(-1);
    QByteArray m_channelBinding; // SHA-256 of our certificate
    std::vector<std::unique_ptr<Client>> m_clients;
    bool m_reapScheduled = false;
};

// The access key of a home's TCP listener: HOME/run/access.key, made (32
// random bytes as hex, mode 0600) when it does not exist.
Result<QByteArray> LoadOrCreateAccessKey(const QString& homeDir);

// The TLS identity of a home's TCP listener: HOME/run/tls.crt and
// HOME/run/tls.key (PEM; the key mode 0600). When neither exists, a
// self-signed certificate (EC P-256, ten years) is made with the openssl
// program. An administrator may put a certificate and key of their own there.
struct TlsIdentity {
    QSslCertificate certificate;
    QSslKey key;
};
Result<TlsIdentity> LoadOrCreateTlsIdentity(const QString& homeDir);
// The SHA-256 fingerprint of a certificate, lower-case hex (what clients pin).
QByteArray CertificateFingerprint(const QSslCertificate& certificate);

} // namespace qv
