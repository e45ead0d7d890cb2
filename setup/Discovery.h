#pragma once
// Finding setup servers on the local network. Linux has no network
// neighbourhood, so qvsetup answers for itself: a desktop (or qvtool) sends a
// small UDP query to the broadcast address of each interface (or to a
// configured list of addresses); every qvsetup whose TCP access is on
// answers with its host name, its group, its TCP port and its protocol
// version. docs/PROTOCOL.md ("Discovery") describes the datagrams.
//
//   query  (client -> server, QueryBytes long, at least 21 bytes):
//     "QVDQ", version (1 byte), nonce (16 bytes), padding
//   answer (server -> client, never longer than the query it answers):
//     "QVDA", version (1 byte), the query's nonce (16 bytes),
//     TCP port (u16 BE), server protocol version (u32 BE),
//     host name length (1 byte) + host name (ASCII, DNS rules),
//     group length (1 byte) + group (UTF-8, printable)
//
// An answer holds no key and nothing of the setup. The client keeps only
// answers that bear its own nonce and whose every field is well-formed;
// anything else is dropped.
//
// IServerBrowser is the seam the desktop's network browser fills from;
// UdpServerBrowser is the one provider today (a DNS-SD provider could stand
// beside it).

#include "util/Result.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace qv {

constexpr quint16 kDefaultDiscoveryPort = 47311;
constexpr quint8 kDiscoveryVersion = 1;
constexpr int kDiscoveryNonceBytes = 16;
// What a client sends: room for the largest answer, so every answer fits.
constexpr int kDiscoveryQueryBytes = 576;
// The server reads nothing smaller or larger as a query.
constexpr int kDiscoveryMinQueryBytes = 4 + 1 + kDiscoveryNonceBytes;
constexpr int kDiscoveryMaxQueryBytes = 1024;
constexpr int kMaxDiscoveryHostName = 253; // bytes (DNS)
constexpr int kMaxDiscoveryGroup = 253;    // bytes of UTF-8 (a DNS domain fits)
// At most this many servers per fill (the browser's batch size).
constexpr int kMaxDiscoveredServers = 1000;

struct DiscoveryAnswer {
    QByteArray nonce;
    QString hostName;
    QString group;
    quint16 tcpPort = 0;
    quint32 protocolVersion = 0;
};

// A fresh random nonce.
QByteArray NewDiscoveryNonce();
// A query of `size` bytes (clamped to the bounds above) carrying `nonce`.
QByteArray EncodeDiscoveryQuery(const QByteArray& nonce, int size = kDiscoveryQueryBytes);
// The nonce of a query, or why the datagram is not one.
Result<QByteArray> ParseDiscoveryQuery(const QByteArray& datagram);
// An answer; empty when a field is out of bounds (see the checks below).
QByteArray EncodeDiscoveryAnswer(const DiscoveryAnswer& answer);
// The answer in a datagram when it is well-formed and bears `nonce`.
Result<DiscoveryAnswer> ParseDiscoveryAnswer(const QByteArray& datagram, const QByteArray& nonce);

// A host name by the DNS rules: 1 to 253 characters, dot-separated labels of
// 1 to 63 letters, digits and hyphens, no label starting or ending with a
// hyphen.
bool IsValidDnsHostName(const QString& name);
// A group name: at most kMaxDiscoveryGroup bytes of UTF-8, every character
// printable (no control, format or unassigned characters, no line breaks).
bool IsValidGroupName(const QString& group);

// This machine's group (our workgroup): the machine settings' [Settings]
// Workgroup when set, otherwise the host's DNS domain, otherwise "WORKGROUP".
QString MachineWorkgroup();

// ---- The client side ----

struct DiscoveryTarget {
    QHostAddress address;
    quint16 port = kDefaultDiscoveryPort;
    bool operator==(const DiscoveryTarget&) const = default;
};

// "ADDR" or "ADDR:PORT" (IPv4); `defaultPort` when no port is given.
Result<DiscoveryTarget> ParseDiscoveryTarget(const QString& text, quint16 defaultPort);

// The broadcast address of each up, broadcast-capable, non-loopback IPv4
// interface, at `port`. A test run (QV_NO_DEFAULT_DISCOVERY set) must never
// send onto a real network: asking for these there ends the program.
QList<DiscoveryTarget> DefaultDiscoveryTargets(quint16 port);

struct DiscoveryOptions {
    QList<DiscoveryTarget> targets; // empty: DefaultDiscoveryTargets(port)
    quint16 port = kDefaultDiscoveryPort;
    int sends = 3;            // the query goes out this many times...
    int durationMs = 1500;    // ...spread over this long, then the fill ends
    int resolveTimeoutMs = 2000; // name look-ups still open after the sends
    int maxServers = kMaxDiscoveredServers;
    // Whether `name` resolves here to `address`; a look-up through the
    // system's resolver (in parallel, bounded by resolveTimeoutMs) when empty.
    std::function<bool(const QString& name, const QHostAddress& address)> nameResolvesTo;
};

// The machine settings' [Discovery] section: Port, Targets (a comma list of
// ADDR[:PORT]; replaces the broadcast targets), Sends, DurationMs. A value
// that does not read is an error naming it.
Result<DiscoveryOptions> DiscoveryOptionsFromSettings();

struct DiscoveredServer {
    QHostAddress source; // where the answer came from
    QString hostName;    // as announced
    QString group;
    quint16 tcpPort = 0;
    quint32 protocolVersion = 0;
    bool nameMatches = false; // hostName resolves here to source
    // What ConnectServer accepts for it: the announced name when it resolves
    // to the source address, else the address; ":" and the port when the
    // port is not the default one.
    QString hostText() const;
    bool operator==(const DiscoveredServer&) const = default;
};

struct DiscoveryResult {
    QList<DiscoveredServer> servers; // one per source, name, group and port
    QStringList errors;              // per target or socket; the servers found stay
    bool cancelled = false;
};

// Sends the queries and collects the answers in the calling thread (which
// must be able to run an event loop). `cancel` is looked at every few
// milliseconds; when it turns true the call returns within about 20 ms.
DiscoveryResult DiscoverServers(const DiscoveryOptions& options,
                                const std::atomic<bool>* cancel = nullptr);

// Where the network browser gets its servers from.
class IServerBrowser {
public:
    virtual ~IServerBrowser() = default;
    // The provider's name (the browser's root node).
    virtual QString providerName() const = 0;
    // Runs on the browser's worker thread; returns when done or cancelled.
    virtual DiscoveryResult browse(const std::atomic<bool>& cancel) = 0;
};

class UdpServerBrowser : public IServerBrowser {
public:
    // Options from the machine settings at each browse when none are given.
    UdpServerBrowser() = default;
    explicit UdpServerBrowser(DiscoveryOptions options) : m_options(std::move(options)), m_fixed(true) {}
    QString providerName() const override;
    DiscoveryResult browse(const std::atomic<bool>& cancel) override;

private:
    DiscoveryOptions m_options;
    bool m_fixed = false;
};

} // namespace qv
