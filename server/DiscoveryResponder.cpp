/*
 * Answers UDP discovery queries on a non-blocking IPv4 socket and limits the answers per source
 * address. start checks the announced names and the address, binds the socket and lets a
 * QSocketNotifier call onReadable, which reads a bounded batch of datagrams. Each datagram is
 * checked, parsed, passed through the SourceRateLimiter and answered to its sender. stop undoes
 * start; it runs from the destructor and before each new socket is opened. Counts records
 * answered, rate-limited and dropped datagrams.
 */
#include "server/DiscoveryResponder.h"

#include "setup/Protocol.h"

#include <QElapsedTimer>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv {

// A new source starts with a full bucket of burst tokens. Each call refills it by elapsed × rate /
// 1000, capped at burst, and spends one token. For example, at rate 5 and burst 10, ten quick
// queries empty the bucket, and 400 ms later 2 tokens are back.
bool SourceRateLimiter::allow(const QHostAddress& source, qint64 nowMs) {
    auto it = m_buckets.find(source);
    if (it == m_buckets.end()) {
        // A full table is pruned once. If it is still full, the new source is refused and gets no
        // entry.
        if (m_buckets.size() >= m_maxSources) {
            prune(nowMs);
            if (m_buckets.size() >= m_maxSources)
                return false;
        }
        it = m_buckets.insert(source, Bucket{double(m_burst), nowMs});
    }
    Bucket& b = it.value();
    // A clock step backwards counts as no time, never as lost tokens.
    const qint64 elapsed = qMax<qint64>(0, nowMs - b.lastMs);
    b.tokens = qMin(double(m_burst), b.tokens + double(elapsed) * m_rate / 1000.0);
    b.lastMs = nowMs;
    if (b.tokens < 1.0)
        return false;
    b.tokens -= 1.0;
    return true;
}

void SourceRateLimiter::prune(qint64 nowMs) {
    // At most ten times a second: a flood from many sources must not turn
    // every datagram into a walk over the whole table.
    if (nowMs - m_lastPruneMs < 100)
        return;
    m_lastPruneMs = nowMs;
    // This is the time an empty bucket takes to refill, 2000 ms at rate 5 and burst 10. With a
    // rate of 0 the huge value means only buckets still at burst are dropped.
    const double refillMs = m_rate > 0 ? 1000.0 * m_burst / m_rate : 1e18;
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        const double full = it->tokens + double(nowMs - it->lastMs) * m_rate / 1000.0;
        // A bucket that would be full now answers exactly like a fresh one, so forgetting it
        // changes no answer.
        if (full >= m_burst || double(nowMs - it->lastMs) >= refillMs)
            it = m_buckets.erase(it);
        else
            ++it;
    }
}

namespace {

qint64 monotonicMs() {
    // The clock starts on first use. The milliseconds count from then and do not follow changes to
    // the wall clock.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

DiscoveryResponder::DiscoveryResponder(Options options, std::function<quint16()> tcpPort, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_tcpPort(std::move(tcpPort)),
      m_limiter(m_options.ratePerSecond, m_options.burst, m_options.maxSources) {}

DiscoveryResponder::~DiscoveryResponder() { stop(); }

Status DiscoveryResponder::start() {
    // Names and address are checked before stop, so a bad option leaves a running responder as it
    // was.
    if (!IsValidDnsHostName(m_options.hostName))
        return Error{QStringLiteral("the host name \"%1\" cannot be announced (letters, digits, "
                                    "hyphens and dots, at most 253 characters)")
                         .arg(m_options.hostName)};
    if (!IsValidGroupName(m_options.group))
        return Error{QStringLiteral("the group \"%1\" cannot be announced (printable characters, "
                                    "at most 253 bytes)")
                         .arg(m_options.group)};
    bool v4 = false;
    const quint32 address = m_options.address.toIPv4Address(&v4);
    if (!v4)
        return Error{QStringLiteral("discovery is answered on IPv4 only, not on %1").arg(m_options.address.toString())};
    stop();
    // A plain non-blocking socket: every datagram waiting is read at each
    // wake-up (up to a bound), whatever the platform's socket layer reports.
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // errno is read before stop closes the socket, since closing could change it.
    auto failed = [this](const char* what) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        stop();
        return Error{QStringLiteral("cannot answer discovery on UDP %1:%2: %3 (%4)")
                         .arg(m_options.address.toString())
                         .arg(m_options.port)
                         .arg(why, QString::fromLatin1(what))};
    };
    if (m_fd < 0)
        return failed("socket");
    // Several servers on one machine (several homes) all hear a broadcast.
    const int one = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(m_options.port);
    sa.sin_addr.s_addr = htonl(address);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return failed("bind");
    socklen_t len = sizeof sa;
    // Reads back the bound port, which is the one the system chose when Options::port is 0.
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return failed("getsockname");
    m_port = ntohs(sa.sin_port);
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &DiscoveryResponder::onReadable);
    return {};
}

void DiscoveryResponder::stop() {
    // The notifier is removed before the descriptor it watches is closed.
    m_notifier.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_port = 0;
}

quint16 DiscoveryResponder::port() const { return m_port; }

void DiscoveryResponder::onReadable() {
    // Bounded per wake-up so that a flood cannot starve the TCP clients; the
    // notifier wakes us again for the rest.
    char buf[kDiscoveryMaxQueryBytes + 1];
    // The buffer holds one byte more than the largest query. With MSG_TRUNC, recvfrom returns the
    // full datagram length, so any result above the largest query marks an oversized datagram.
    for (int n = 0; n < 512 && m_fd >= 0; ++n) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // MSG_TRUNC: the datagram's real length, so that an oversized one is seen as such.
        const ssize_t got = ::recvfrom(m_fd, buf, sizeof buf, MSG_TRUNC,
                                       reinterpret_cast<sockaddr*>(&from), &len);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            break; // EAGAIN: all read; anything else: an error to be read away
        }
        // The TCP port is asked for each datagram, so answers stop as soon as TCP access goes off.
        const quint16 tcp = m_tcpPort ? m_tcpPort() : 0;
        if (got > qsizetype(sizeof buf) - 1 || from.sin_family != AF_INET || from.sin_port == 0 || tcp == 0) {
            ++m_counts.dropped;
            continue;
        }
        const QByteArray data = QByteArray::fromRawData(buf, qsizetype(got));
        // Malformed datagrams are dropped before the limiter, so they spend no source's tokens.
        auto nonce = ParseDiscoveryQuery(data);
        if (!nonce) {
            ++m_counts.dropped;
            continue;
        }
        if (!m_limiter.allow(QHostAddress(ntohl(from.sin_addr.s_addr)), monotonicMs())) {
            ++m_counts.limited;
            continue;
        }
        DiscoveryAnswer a;
        a.nonce = *nonce;
        a.hostName = m_options.hostName;
        a.group = m_options.group;
        a.tcpPort = tcp;
        a.protocolVersion = proto::kVersion;
        const QByteArray answer = EncodeDiscoveryAnswer(a);
        if (answer.isEmpty() || answer.size() > data.size()) {
            ++m_counts.dropped; // never more bytes back than came in
            continue;
        }
        ::sendto(m_fd, answer.constData(), size_t(answer.size()), MSG_DONTWAIT,
                 reinterpret_cast<sockaddr*>(&from), len);
        ++m_counts.answered;
    }
}

} // namespace qv
