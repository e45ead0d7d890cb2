#pragma once
// The desktop's side of the link to qvsetup.
//
// SetupLink is IQVSetupCom over a socket: a local socket in the home's
// runtime directory, or TCP to a remote server with an access key. Calls are
// synchronous for the caller: the request goes out and the thread waits for
// the reply, up to the call time-out, without running its event loop. Events
// that arrive meanwhile are queued and delivered (signal `setupEvent`) from
// the event loop after the call has returned, so an event never runs inside
// a call in progress. Events are checked first: an event of an unknown id or
// with too few arguments is dropped.
//
// A SetupLink belongs to the thread that created it. Another thread that
// reads the setup makes its own SetupLink to the same `endpoint()`.
//
// The connection routines of the desktop (ServerRunning, LaunchServer,
// ConnectServer, DisconnectServer, HomeDir) sit below the class.

#include "setup/SetupServer.h"
#include "util/Result.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;

namespace qv {

// Where a setup server listens.
struct LinkEndpoint {
    QString localPath;    // local socket path; when empty, TCP below
    QString host;
    quint16 port = 0;
    QByteArray accessKey; // TCP only
    // TCP only: the SHA-256 fingerprint (hex) of the server's TLS certificate
    // this client trusts. Empty: the first certificate seen is accepted and
    // reported (peerFingerprint) for the caller to pin.
    QByteArray fingerprint;

    bool isLocal() const { return !localPath.isEmpty(); }
    QString describe() const;
};

class SetupLink : public QObject, public IQVSetupCom {
    Q_OBJECT
public:
    // Defaults of the waits, in milliseconds.
    static constexpr int kDefaultConnectTimeout = 5000;
    static constexpr int kDefaultCallTimeout = 30000;

    explicit SetupLink(QObject* parent = nullptr);
    ~SetupLink() override;

    // The client id sent in the handshake (a GUID text by default, made at
    // construction). Set it before connecting.
    void setClientId(const QString& id) { m_clientId = id; }
    QString clientId() const { return m_clientId; }

    void setConnectTimeout(int ms) { m_connectTimeout = ms; }
    void setCallTimeout(int ms) { m_callTimeout = ms; }
    int callTimeout() const { return m_callTimeout; }

    // Connects and runs the handshake. Any earlier connection is closed first.
    Status connectTo(const LinkEndpoint& ep);
    void disconnectFromServer();
    bool isConnected() const;
    LinkEndpoint endpoint() const { return m_endpoint; }
    // The server's own description from the handshake.
    QString serverText() const { return m_serverText; }
    // TCP: the fingerprint (SHA-256, hex) of the certificate the server showed.
    QByteArray peerFingerprint() const { return m_peerFingerprint; }

    // Events: the server sends them only after subscribe().
    Status subscribe();
    Status unsubscribe();
    bool isSubscribed() const { return m_subscribed; }

    // A call that answers its arguments unchanged (benchmarks, diagnostics).
    Result<QVariantList> ping(const QVariantList& args);
    // One raw call; the typed operations below go through it.
    Result<QVariantList> call(qint32 op, const QVariantList& args);

    // ---- IQVSetupCom ----
    Result<QVariant> GetGeneralSetup() override;
    Status PutGeneralSetup(const QVariant& rec) override;
    Result<QVariant> GetRTUServerSetup() override;
    Status PutRTUServerSetup(const QVariant& rec) override;
    Result<QVariant> GetStationSetup(const QString& station) override;
    Status PutStationSetup(const QString& station, const QVariant& rec) override;
    Result<QVariant> GetSensorSetup(const QString& station, const QString& sensor) override;
    Status PutSensorSetup(const QString& station, const QString& sensor,
                          const QVariant& rec) override;
    Result<QVariant> GetComSetup(const QString& port) override;
    Status PutComSetup(const QString& port, const QVariant& rec) override;
    Result<QVariant> GetDecoderSetup() override;
    Status PutDecoderSetup(const QVariant& rec) override;
    Result<QVariant> GetMuxSetup(const QString& mux) override;
    Status PutMuxSetup(const QString& mux, const QVariant& rec) override;
    Result<QVariant> GetSensorDecodeSetup(const QString& topic, const QString& station,
                                          const QString& sensorKey) override;
    Status PutSensorDecodeSetup(const QString& topic, const QString& station,
                                const QString& sensorKey, const QVariant& rec) override;
    Status DeleteKey(const QString& section, const QString& key) override;
    Status WriteKey(const QString& section, const QString& key, const QString& value) override;
    Result<QString> GetValue(const QString& keyPath) override;
    Status SetValue(const QString& keyPath, const QString& value) override;
    Result<QVariant> GetPollGroupSetup(const QString& group) override;
    Status PutPollGroupSetup(const QString& group, const QVariant& rec) override;
    Result<QVariant> GetDataServerSetup() override;
    Status PutDataServerSetup(const QVariant& rec) override;
    Status NotifySetupChanged(const QString& clientId) override;
    Status ReInitialize(const QString& clientId) override;
    Status ShutdownApplications(const QString& clientId) override;
    Result<QVariant> GetStationSummary(const QString& request) override;
    Result<QVariant> GetComPortSummary(const QString& port) override;
    Result<QVariant> GetMuxPortSummary(const QString& mux) override;
    Result<QVariant> GetPollGroupSummary(const QString& request) override;
    Status DeleteStation(const QString& station) override;
    Status DeleteSensor(const QString& station, const QString& sensor) override;
    Status DeleteComPort(const QString& port) override;
    Status UnassignTemplate(const QString& station, const QString& templ) override;
    Result<bool> KeyExists(const QString& keyPath) override;
    Status RenameComPort(const QString& oldName, const QString& newName) override;
    Status SaveSettings() override;
    Status SetLogin(const QString& clientId, const QString& user,
                    const QString& accessCode) override;
    Result<LoginInfo> GetLogin() override;
    Result<QVariant> GetDataStoreGroupSummary(const QString& request) override;
    Result<QVariant> GetDataStoreGroupSetup(const QString& group) override;
    Status PutDataStoreGroupSetup(const QString& group, const QVariant& rec) override;
    Status AssignTemplate(const QString& station, const QString& templ) override;
    Result<QString> StartupApplications(const QString& clientId) override;
    Result<QVariant> GetDDSSetup() override;
    Status PutDDSSetup(const QVariant& rec) override;
    Result<QVariant> GetLinkSetup() override;
    Status PutLinkSetup(const QVariant& rec) override;
    Status RenameStation(const QString& oldName, const QString& newName) override;
    Result<QList<StationOverview>> GetStationOverview() override;
    // The stations that follow a template, in one call (setup/Templates.h).
    Result<QStringList> GetTemplateFollowers(const QString& templ);

signals:
    // A checked event from the server, delivered from the event loop.
    void setupEvent(const qv::SetupEvent& ev);
    // The server closed the connection or the stream broke. Emitted from the
    // event loop when it happens during a call (the call itself fails).
    void connectionLost(const QString& why);

private:
    bool waitReadable(int ms);
    bool waitWritten(int ms);
    void onReadyRead();
    // Reads what arrived; replies are kept, events queued. False when the
    // stream broke (the connection is then closed).
    bool pump();
    void scheduleDelivery();
    void deliverEvents();
    void fail(const QString& why);
    Status handshake();
    Result<QVariant> oneValue(qint32 op, const QVariantList& args);
    Status noValue(qint32 op, const QVariantList& args);
    Result<QString> oneText(qint32 op, const QVariantList& args);

    struct Impl;
    std::unique_ptr<Impl> d;
    QString m_clientId;
    LinkEndpoint m_endpoint;
    QString m_serverText;
    QByteArray m_peerFingerprint;
    QByteArray m_channelBinding;
    int m_connectTimeout = kDefaultConnectTimeout;
    int m_callTimeout = kDefaultCallTimeout;
    bool m_subscribed = false;
    bool m_inCall = false;
    bool m_deliveryScheduled = false;
    quint32 m_seq = 0;
};

// ---- The desktop's connection routines ----

// The system's home directory: the machine settings' [Settings] Home when
// set, otherwise the current directory; always ending in "/".
QString HomeDir();
// The runtime directory of a home ("run/" inside it) and its local socket.
QString RuntimeDir(const QString& homeDir);
QString LocalSocketPath(const QString& homeDir);
// Default TCP port of a remote setup server.
constexpr quint16 kDefaultSetupPort = 47310;

// Readiness probe: a setup server answers the handshake on the home's local
// socket (not merely "a process exists").
bool ServerRunning(const QString& homeDir);

// Starts programs (the seam tests replace). The default one starts the
// program detached in `workDir`, its output appended to workDir/NAME.log
// (HOME/qvsetup.log for the setup server).
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    virtual bool startDetached(const QString& program, const QStringList& args,
                               const QString& workDir) = 0;
};
ProcessLauncher& defaultLauncher();

struct LaunchOptions {
    int probes = 11;
    int intervalMs = 1000;
    ProcessLauncher* launcher = nullptr;                  // defaultLauncher() when null
    std::function<bool(const QString& homeDir)> running;  // ServerRunning when empty
    std::function<void(int ms)> wait;                     // sleeps when empty
    QString programDir;                                   // the program's own dir when empty
};

// The qvsetup program to start: HomeDir + "qvsetup" when it exists and is
// executable, else "qvsetup" beside this program; empty when neither exists.
QString FindSetupProgram(const QString& homeDir, const QString& programDir);

// Makes sure a setup server runs for `homeDir`: true at once when one answers;
// otherwise starts qvsetup --home homeDir and probes up to `probes` times,
// `intervalMs` apart. False when it cannot be started or never answers.
bool LaunchServer(const QString& homeDir, const LaunchOptions& options = {});

// The endpoint for a host text as the operator types it: empty for this
// machine's home socket, "host" or "host:port" for TCP (TLS) with the access
// key and the pinned certificate fingerprint kept in the machine settings
// for that host ([RemoteServers] host/AccessKey, host/Fingerprint).
LinkEndpoint EndpointFor(const QString& host, const QString& homeDir);

// Connects `link` to the server for `host` (empty: this machine's home).
// Any earlier connection is released first; on failure the link stays
// unconnected and the error says why. A remote server met for the first time
// has its certificate fingerprint pinned in the machine settings (when they
// can be written); a later certificate that differs is refused.
Status ConnectServer(SetupLink& link, const QString& host, const QString& homeDir);
// Ends the subscription (errors ignored) and closes the connection.
void DisconnectServer(SetupLink& link);

} // namespace qv

Q_DECLARE_METATYPE(qv::SetupEvent)
