#pragma once
// DiscoveryResponder: qvsetup's answer to the desktops' UDP queries
// (setup/Discovery.h). It answers only while the server's TCP access is on
// (the port callback answers non-zero), never with more bytes than the query
// it answers, and at most a few times per second to any one source, so it
// can neither be used to amplify traffic nor be flooded into busy work.
// Datagrams that are not well-formed queries are dropped without a word.

#include "setup/Discovery.h"
#include "util/Result.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace qv {

// Token buckets, one per source address: `burst` answers at once, refilled
// at `ratePerSecond`. The table holds at most `maxSources` addresses; when it
// is full, buckets that have filled up again are forgotten, and a new source
// gets nothing until there is room.
class SourceRateLimiter {
public:
    SourceRateLimiter(int ratePerSecond, int burst, int maxSources)
        : m_rate(ratePerSecond), m_burst(burst), m_maxSources(maxSources) {}
    bool allow(const QHostAddress& source, qint64 nowMs);
    qsizetype size() const { return m_buckets.size(); }

private:
    struct Bucket {
        double tokens = 0;
        qint64 lastMs = 0;
    };
    void prune(qint64 nowMs);
    int m_rate;
    int m_burst;
    int m_maxSources;
    qint64 m_lastPruneMs = -1000000;
    QHash<QHostAddress, Bucket> m_buckets;
};

class DiscoveryResponder : public QObject {
public:
    struct Options {
        QHostAddress address = QHostAddress::AnyIPv4; // where queries are read
        quint16 port = kDefaultDiscoveryPort;          // 0: any free port (tests)
        QString hostName;                              // announced; DNS rules
        QString group;                                 // announced; printable
        int ratePerSecond = 5;                         // answers per source...
        int burst = 10;                                // ...after a burst of this many
        int maxSources = 4096;
    };
    struct Counts {
        quint64 answered = 0;
        quint64 limited = 0; // well-formed queries not answered: rate limit
        quint64 dropped = 0; // not a query, or no TCP access at the time
    };

    // `tcpPort` answers the port of the server's TCP access, 0 while it is off.
    DiscoveryResponder(Options options, std::function<quint16()> tcpPort, QObject* parent = nullptr);
    ~DiscoveryResponder() override;

    Status start();
    void stop();
    quint16 port() const;
    const Options& options() const { return m_options; }
    const Counts& counts() const { return m_counts; }

private:
    void onReadable();

    Options m_options;
    std::function<quint16()> m_tcpPort;
    int m_fd = -1;
    quint16 m_port = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    SourceRateLimiter m_limiter;
    Counts m_counts;
};

} // namespace qv
