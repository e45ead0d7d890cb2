/*
 * Implements both ends of a UDP discovery exchange: it builds and strictly parses the query and
 * answer datagrams, checks host and group names, and on the client side sends queries and collects
 * answers. DiscoverServers takes its targets from the options, or else from the broadcast
 * addresses of local interfaces. It sends one random nonce several times over durationMs, driven
 * by a 10 ms timer inside a local event loop, and keeps only answers that ParseDiscoveryAnswer
 * accepts for that nonce. Each new host name is looked up once while answers arrive; after the
 * loop, each server's nameMatches comes from those look-ups or from the options' nameResolvesTo.
 * UdpServerBrowser either reuses fixed options or rereads the machine settings at each browse.
 */
#include "setup/Discovery.h"

#include "setup/SetupLink.h"
#include "util/MachineSettings.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qv {

namespace {

// Four-byte marker that opens every query; answers open with a different marker, so neither kind
// is read as the other.
constexpr char kQueryMagic[4] = {'Q', 'V', 'D', 'Q'};
constexpr char kAnswerMagic[4] = {'Q', 'V', 'D', 'A'};
// Bytes before the host name in an answer: marker 4, version 1, nonce 16, port 2, protocol version
// 4, which makes 27.
constexpr int kAnswerFixedBytes = 4 + 1 + kDiscoveryNonceBytes + 2 + 4;

// Big-endian reads. Each char passes through quint8 first so a byte such as 0xCF does not
// sign-extend; for example, bytes 0xB8 0xCF read as 47311.
quint16 readU16(const char* p) {
    return quint16((quint16(quint8(p[0])) << 8) | quint8(p[1]));
}

quint32 readU32(const char* p) {
    return (quint32(quint8(p[0])) << 24) | (quint32(quint8(p[1])) << 16) |
           (quint32(quint8(p[2])) << 8) | quint32(quint8(p[3]));
}

// Strict UTF-8: overlong forms, surrogates and truncated sequences fail.
std::optional<QString> strictUtf8(const QByteArray& bytes) {
    // The decoder runs statelessly over the whole slice, and hasError reports any invalid
    // sequence, so the group is rejected rather than accepted with replacement characters.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = dec.decode(bytes);
    if (dec.hasError())
        return std::nullopt;
    return s;
}

Error fail(const char* why) { return Error{QString::fromLatin1(why)}; }

} // namespace

// Fills a buffer created uninitialised with bytes from the operating system's random source.
QByteArray NewDiscoveryNonce() {
    QByteArray n(kDiscoveryNonceBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(n.begin(), n.end());
    return n;
}

// Clamps the size to 21..1024, so 10 becomes 21 and 4000 becomes 1024. Bytes after the nonce stay
// zero as padding. A nonce that is not 16 bytes long is truncated or zero-padded to 16.
QByteArray EncodeDiscoveryQuery(const QByteArray& nonce, int size) {
    size = qBound(kDiscoveryMinQueryBytes, size, kDiscoveryMaxQueryBytes);
    QByteArray q(size, '\0');
    std::memcpy(q.data(), kQueryMagic, 4);
    q[4] = char(kDiscoveryVersion);
    std::memcpy(q.data() + 5, nonce.leftJustified(kDiscoveryNonceBytes, '\0', true).constData(),
                kDiscoveryNonceBytes);
    return q;
}

// Accepts 21 to 1024 bytes that carry the marker and version and ignores any padding; the nonce is
// the 16 bytes after the version.
Result<QByteArray> ParseDiscoveryQuery(const QByteArray& d) {
    if (d.size() < kDiscoveryMinQueryBytes)
        return fail("shorter than a query");
    if (d.size() > kDiscoveryMaxQueryBytes)
        return fail("longer than a query");
    if (std::memcmp(d.constData(), kQueryMagic, 4) != 0)
        return fail("not a query");
    if (quint8(d[4]) != kDiscoveryVersion)
        return fail("unknown query version");
    return d.mid(5, kDiscoveryNonceBytes);
}

// The scan runs one index past the end so the last label is closed like the others. Empty labels
// from leading, trailing or doubled dots fail the length check: "a..b" fails at the second dot
// with length 0, and "host." fails at the end.
bool IsValidDnsHostName(const QString& name) {
    if (name.isEmpty() || name.size() > kMaxDiscoveryHostName)
        return false;
    qsizetype labelStart = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == u'.') {
            const qsizetype len = i - labelStart;
            if (len < 1 || len > 63)
                return false;
            // Both ends of the label can be indexed here because its length is at least 1.
            if (name[labelStart] == u'-' || name[i - 1] == u'-')
                return false;
            labelStart = i + 1;
            continue;
        }
        const char16_t c = name[i].unicode();
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                        (c >= u'0' && c <= u'9') || c == u'-';
        if (!ok)
            return false;
    }
    return true;
}

bool IsValidGroupName(const QString& group) {
    // A lone surrogate does not survive UTF-8 both ways.
    const QByteArray utf8 = group.toUtf8();
    // The limit counts encoded bytes, not characters: 127 two-byte characters make 254 bytes and
    // fail. An empty group passes.
    if (utf8.size() > kMaxDiscoveryGroup || QString::fromUtf8(utf8) != group)
        return false;
    // Walks code points rather than UTF-16 units, so a supplementary character is classified as
    // one character.
    for (const char32_t c : group.toUcs4()) {
        const auto cat = QChar::category(c);
        if (!QChar::isPrint(c) || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph)
            return false;
    }
    return true;
}

// Returns an empty array instead of building an answer that ParseDiscoveryAnswer would reject. The
// host has passed the DNS rules, so toLatin1 gives exact ASCII, and both lengths are at most 253,
// so each fits its single length byte.
QByteArray EncodeDiscoveryAnswer(const DiscoveryAnswer& a) {
    if (a.nonce.size() != kDiscoveryNonceBytes || a.tcpPort == 0 ||
        !IsValidDnsHostName(a.hostName) || !IsValidGroupName(a.group))
        return {};
    const QByteArray host = a.hostName.toLatin1();
    const QByteArray group = a.group.toUtf8();
    QByteArray out;
    out.reserve(kAnswerFixedBytes + 2 + host.size() + group.size());
    out.append(kAnswerMagic, 4);
    out.append(char(kDiscoveryVersion));
    out.append(a.nonce);
    // Port and protocol version are written big-endian to match readU16 and readU32; port 47311
    // goes out as 0xB8 0xCF.
    out.append(char(a.tcpPort >> 8)).append(char(a.tcpPort & 0xff));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((a.protocolVersion >> shift) & 0xff));
    out.append(char(host.size())).append(host);
    out.append(char(group.size())).append(group);
    return out;
}

Result<DiscoveryAnswer> ParseDiscoveryAnswer(const QByteArray& d, const QByteArray& nonce) {
    // At least 29 bytes guarantees the fixed fields and the host length byte can be read before
    // any further bounds check.
    if (d.size() < kAnswerFixedBytes + 2)
        return fail("shorter than an answer");
    if (d.size() > kDiscoveryMaxQueryBytes)
        return fail("longer than any query");
    const char* p = d.constData();
    if (std::memcmp(p, kAnswerMagic, 4) != 0)
        return fail("not an answer");
    if (quint8(p[4]) != kDiscoveryVersion)
        return fail("unknown answer version");
    // The nonce is compared byte for byte, so answers to another client's query, or to an earlier
    // call, are dropped.
    if (nonce.size() != kDiscoveryNonceBytes ||
        std::memcmp(p + 5, nonce.constData(), kDiscoveryNonceBytes) != 0)
        return fail("not an answer to our query");
    DiscoveryAnswer a;
    a.nonce = nonce;
    qsizetype at = 5 + kDiscoveryNonceBytes;
    a.tcpPort = readU16(p + at);
    at += 2;
    a.protocolVersion = readU32(p + at);
    at += 4;
    if (a.tcpPort == 0)
        return fail("no TCP port");
    // at is 27 before this read and 28 after it. The bound also reserves the group length byte
    // after the host, so a 10-byte host needs a datagram of at least 39 bytes.
    const int hostLen = quint8(p[at++]);
    if (hostLen == 0 || hostLen > kMaxDiscoveryHostName || at + hostLen + 1 > d.size())
        return fail("host name out of bounds");
    const QByteArray host = d.mid(at, hostLen);
    at += hostLen;
    a.hostName = QString::fromLatin1(host);
    if (!IsValidDnsHostName(a.hostName))
        return fail("host name breaks the DNS rules");
    const int groupLen = quint8(p[at++]);
    // The group must end exactly at the end of the datagram, so any trailing bytes reject the
    // answer; a length of 0 gives an empty group.
    if (groupLen > kMaxDiscoveryGroup || at + groupLen != d.size())
        return fail("group out of bounds");
    const auto group = strictUtf8(d.mid(at, groupLen));
    if (!group)
        return fail("group is not UTF-8");
    if (!IsValidGroupName(*group))
        return fail("group holds characters that cannot be shown");
    a.group = *group;
    return a;
}

QString MachineWorkgroup() {
    const QString set =
        MachineSettings::value(QStringLiteral("Settings"), QStringLiteral("Workgroup")).toString().trimmed();
    if (!set.isEmpty())
        return set;
    // The host's domain is used only when it passes IsValidGroupName; otherwise the fixed fallback
    // is returned.
    const QString domain = QHostInfo::localDomainName().trimmed();
    if (!domain.isEmpty() && IsValidGroupName(domain))
        return domain;
    return QStringLiteral("WORKGROUP");
}

Result<DiscoveryTarget> ParseDiscoveryTarget(const QString& textIn, quint16 defaultPort) {
    const QString text = textIn.trimmed();
    QString addr = text;
    DiscoveryTarget t;
    t.port = defaultPort;
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon >= 0) {
        addr = text.left(colon);
        bool ok = false;
        const uint p = text.mid(colon + 1).toUInt(&ok);
        if (!ok || p == 0 || p > 65535)
            return Error{QStringLiteral("\"%1\" has no port from 1 to 65535 after the colon").arg(text)};
        t.port = quint16(p);
    }
    if (!t.address.setAddress(addr) || t.address.protocol() != QAbstractSocket::IPv4Protocol)
        return Error{QStringLiteral("\"%1\" is not an IPv4 address (ADDR or ADDR:PORT)").arg(text)};
    return t;
}

QList<DiscoveryTarget> DefaultDiscoveryTargets(quint16 port) {
    // Any non-empty value of the variable aborts before the interfaces are read.
    if (!qEnvironmentVariableIsEmpty("QV_NO_DEFAULT_DISCOVERY")) {
        // Tests must name their targets: nothing of a test run may reach a
        // real network.
        std::fprintf(stderr, "FATAL: server discovery would broadcast onto the machine's networks "
                             "(QV_NO_DEFAULT_DISCOVERY is set): set the targets\n");
        std::fflush(stderr);
        std::abort();
    }
    QList<DiscoveryTarget> out;
    const auto all = QNetworkInterface::allInterfaces();
    // Interfaces that are down, not running, unable to broadcast or loopback are skipped.
    // Interfaces or entries that share a broadcast address and port yield a single target.
    for (const QNetworkInterface& nif : all) {
        const auto f = nif.flags();
        if (!(f & QNetworkInterface::IsUp) || !(f & QNetworkInterface::IsRunning) ||
            !(f & QNetworkInterface::CanBroadcast) || (f & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : nif.addressEntries()) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol || e.broadcast().isNull())
                continue;
            const DiscoveryTarget t{e.broadcast(), port};
            if (!out.contains(t))
                out.append(t);
        }
    }
    return out;
}

Result<DiscoveryOptions> DiscoveryOptionsFromSettings() {
    DiscoveryOptions o;
    const QString group = QStringLiteral("Discovery");
    // A missing or blank key leaves `into` unchanged, so the DiscoveryOptions default stands. A
    // value that is present but not a number in range fails the whole read, with an error naming
    // the key.
    auto number = [&](const char* key, int lo, int hi, int& into) -> Status {
        const QVariant v = MachineSettings::value(group, QString::fromLatin1(key));
        if (!v.isValid() || v.toString().trimmed().isEmpty())
            return {};
        bool ok = false;
        const int n = v.toString().trimmed().toInt(&ok);
        if (!ok || n < lo || n > hi)
            return Error{QStringLiteral("[Discovery] %1 must be a number from %2 to %3")
                             .arg(QString::fromLatin1(key))
                             .arg(lo)
                             .arg(hi)};
        into = n;
        return {};
    };
    // Port is read before Targets because each target without its own port takes o.port.
    int port = kDefaultDiscoveryPort;
    if (auto st = number("Port", 1, 65535, port); !st)
        return Error{st.error()};
    o.port = quint16(port);
    if (auto st = number("Sends", 1, 20, o.sends); !st)
        return Error{st.error()};
    if (auto st = number("DurationMs", 100, 60000, o.durationMs); !st)
        return Error{st.error()};
    const QVariant tv = MachineSettings::value(group, QStringLiteral("Targets"));
    // QSettings reads an unquoted comma list as a string list.
    QStringList items = tv.typeId() == QMetaType::QStringList ? tv.toStringList()
                                                              : tv.toString().split(u',');
    // Blank items, such as those from "a,,b" or a trailing comma, are skipped, and a duplicate
    // target is kept once.
    for (const QString& item : items) {
        if (item.trimmed().isEmpty())
            continue;
        auto t = ParseDiscoveryTarget(item, o.port);
        if (!t)
            return Error{QStringLiteral("[Discovery] Targets: ") + t.error()};
        if (!o.targets.contains(*t))
            o.targets.append(*t);
    }
    return o;
}

QString DiscoveredServer::hostText() const {
    QString text;
    bool v6 = false;
    if (nameMatches) {
        text = hostName;
    } else {
        bool isV4 = false;
        const quint32 v4 = source.toIPv4Address(&isV4);
        text = isV4 ? QHostAddress(v4).toString() : source.toString();
        v6 = !isV4;
    }
    if (tcpPort != kDefaultSetupPort)
        text = (v6 ? u'[' + text + u']' : text) + u':' + QString::number(tcpPort);
    return text;
}

namespace {

bool sameAddress(const QHostAddress& a, const QHostAddress& b) {
    bool a4 = false, b4 = false;
    const quint32 x = a.toIPv4Address(&a4), y = b.toIPv4Address(&b4);
    if (a4 && b4)
        return x == y;
    return a.isEqual(b, QHostAddress::TolerantConversion);
}

} // namespace

DiscoveryResult DiscoverServers(const DiscoveryOptions& o, const std::atomic<bool>* cancel) {
    DiscoveryResult r;
    auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    const QList<DiscoveryTarget> targets = o.targets.isEmpty() ? DefaultDiscoveryTargets(o.port) : o.targets;
    if (targets.isEmpty()) {
        r.errors << QStringLiteral("no network interface can broadcast (set [Discovery] Targets)");
        return r;
    }
    QUdpSocket sock;
    // Binds any local IPv4 address on a system-chosen port; answers come back to that port.
    if (!sock.bind(QHostAddress::AnyIPv4, 0)) {
        r.errors << QStringLiteral("cannot open a UDP socket: ") + sock.errorString();
        return r;
    }
    // One nonce serves every send of this call, so an answer to any of the repeated sends matches.
    const QByteArray nonce = NewDiscoveryNonce();
    const QByteArray query = EncodeDiscoveryQuery(nonce);

    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QSet<QString> failedTargets;
    QHash<QString, QList<QHostAddress>> resolved; // name -> its addresses, once looked up
    QHash<QString, int> pending;                  // name -> look-up id
    QSet<QString> keys;
    QObject context; // receives the look-ups; gone (and they with it) when this call ends
    int sent = 0;
    const int sends = qMax(1, o.sends);
    // The sends are spread evenly: 1500 ms over 3 sends gives a gap of 500 ms, so queries go out
    // at 0, 500 and 1000 ms. With a single send the gap is 0 and only the first send happens.
    const int gap = sends > 1 ? o.durationMs / sends : 0;

    auto sendQuery = [&] {
        for (const DiscoveryTarget& t : targets) {
            // A failed or short write is reported once per target across all sends, and the other
            // targets are still sent to.
            if (sock.writeDatagram(query, t.address, t.port) != query.size()) {
                const QString where = t.address.toString() + u':' + QString::number(t.port);
                if (!failedTargets.contains(where)) {
                    failedTargets.insert(where);
                    r.errors << QStringLiteral("sending to %1: %2").arg(where, sock.errorString());
                }
            }
        }
        ++sent;
    };
    auto readAll = [&] {
        while (sock.hasPendingDatagrams()) {
            // Reads up to one byte beyond the maximum, so an oversized datagram shows as too long
            // and fails parsing instead of being cut to a valid-looking size.
            const QNetworkDatagram dg = sock.receiveDatagram(kDiscoveryMaxQueryBytes + 1);
            // Once maxServers is reached, datagrams are still read and discarded, which keeps
            // draining the socket.
            if (r.servers.size() >= o.maxServers)
                continue;
            auto a = ParseDiscoveryAnswer(dg.data(), nonce);
            if (!a)
                continue;
            DiscoveredServer s;
            bool isV4 = false;
            const quint32 v4 = dg.senderAddress().toIPv4Address(&isV4);
            s.source = isV4 ? QHostAddress(v4) : dg.senderAddress();
            s.hostName = a->hostName;
            s.group = a->group;
            s.tcpPort = a->tcpPort;
            s.protocolVersion = a->protocolVersion;
            // The key combines source, lower-cased host, group and port, so a server answering
            // each repeated send is listed once.
            const QString key = s.source.toString() + u'\n' + s.hostName.toLower() + u'\n' +
                                s.group + u'\n' + QString::number(s.tcpPort);
            if (keys.contains(key))
                continue;
            keys.insert(key);
            r.servers.append(s);
            const QString name = s.hostName.toLower();
            // Runs only when no nameResolvesTo is given, and looks up each lower-cased name at
            // most once. A failed look-up records an empty list, which later means no match.
            if (!o.nameResolvesTo && !resolved.contains(name) && !pending.contains(name)) {
                const int id = QHostInfo::lookupHost(name, &context, [&, name](const QHostInfo& info) {
                    pending.remove(name);
                    resolved.insert(name, info.error() == QHostInfo::NoError ? info.addresses()
                                                                              : QList<QHostAddress>{});
                });
                // lookupHost may answer at once (an address literal, a cached name).
                if (!resolved.contains(name))
                    pending.insert(name, id);
            }
        }
    };
    QObject::connect(&sock, &QUdpSocket::readyRead, &loop, readAll);

    QTimer tick;
    tick.setInterval(10);
    // On each tick: check cancellation, send any queries now due, and after durationMs drain the
    // socket, then quit once no look-up is pending or resolveTimeoutMs more has passed. With the
    // default options the worst case is 1500 + 2000 = 3500 ms.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (cancelled()) {
            r.cancelled = true;
            loop.quit();
            return;
        }
        const qint64 now = clock.elapsed();
        while (sent < sends && now >= qint64(sent) * gap)
            sendQuery();
        if (now >= o.durationMs) {
            readAll();
            if (pending.isEmpty() || now >= qint64(o.durationMs) + o.resolveTimeoutMs)
                loop.quit();
        }
    });
    // The first send goes out at once, before the first tick.
    sendQuery();
    tick.start();
    loop.exec();
    tick.stop();
    QObject::disconnect(&sock, nullptr, &loop, nullptr);
    // Look-ups still open are aborted and forgotten; their names then have no entry in resolved.
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        QHostInfo::abortHostLookup(it.value());
    pending.clear();

    // nameMatches comes from nameResolvesTo when one is given. Otherwise it is true when any
    // resolved address of the lower-cased name equals the source, and a name with no finished
    // look-up never matches.
    for (DiscoveredServer& s : r.servers) {
        if (o.nameResolvesTo) {
            s.nameMatches = o.nameResolvesTo(s.hostName, s.source);
            continue;
        }
        const auto addrs = resolved.value(s.hostName.toLower());
        s.nameMatches = std::any_of(addrs.cbegin(), addrs.cend(),
                                    [&](const QHostAddress& a) { return sameAddress(a, s.source); });
    }
    return r;
}

QString UdpServerBrowser::providerName() const { return QStringLiteral("Quorvane Network"); }

// Fixed options are used as given. Otherwise the settings are reread at every browse, so edits
// take effect on the next one, and a settings error yields a result holding only that error.
DiscoveryResult UdpServerBrowser::browse(const std::atomic<bool>& cancel) {
    if (m_fixed)
        return DiscoverServers(m_options, &cancel);
    auto o = DiscoveryOptionsFromSettings();
    if (!o) {
        DiscoveryResult r;
        r.errors << o.error();
        return r;
    }
    return DiscoverServers(*o, &cancel);
}

} // namespace qv
