// qvtool discover: the setup servers that answer on the local network.
//
//   qvtool discover [--target ADDR[:PORT]]... [--timeout MS] [--json]
//
// Sends the discovery query (to the machine settings' [Discovery] Targets,
// or to the broadcast address of every interface) and prints one line per
// server, sorted: group, tab, host (what --host and the connect dialog
// take), tab, the server's protocol version. --target (repeatable) replaces
// the targets, --timeout how long answers are awaited (default 1500 ms).
// --json prints an array of objects {"group", "host", "version"}.
//
// Exit codes: 0 a server answered; 1 none did; 2 usage, settings or socket
// error.

#include "cli/Commands.h"
#include "setup/Discovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace qv::cli {

namespace {

const char* const kUsage = "usage: qvtool discover [--target ADDR[:PORT]]... [--timeout MS] [--json]\n";

struct Line {
    QString group;
    QString host;
    quint32 version = 0;
};

} // namespace

int runDiscover(const QStringList& args, Io io) {
    auto options = DiscoveryOptionsFromSettings();
    if (!options) {
        io.err << "qvtool discover: " << options.error() << '\n';
        return 2;
    }
    DiscoveryOptions o = *options;
    QList<DiscoveryTarget> targets;
    bool json = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--target") || a == QLatin1String("--timeout")) {
            if (i + 1 >= args.size()) {
                io.err << "qvtool discover: " << a << " needs a value\n" << kUsage;
                return 2;
            }
            const QString v = args[++i];
            if (a == QLatin1String("--target")) {
                auto t = ParseDiscoveryTarget(v, o.port);
                if (!t) {
                    io.err << "qvtool discover: " << t.error() << '\n';
                    return 2;
                }
                if (!targets.contains(*t))
                    targets.append(*t);
            } else {
                bool ok = false;
                const int ms = v.toInt(&ok);
                if (!ok || ms < 10 || ms > 600000) {
                    io.err << "qvtool discover: --timeout needs milliseconds from 10 to 600000\n";
                    return 2;
                }
                o.durationMs = ms;
            }
        } else {
            io.err << "qvtool discover: unknown argument '" << a << "'\n" << kUsage;
            return 2;
        }
    }
    if (!targets.isEmpty())
        o.targets = targets;

    const DiscoveryResult r = DiscoverServers(o);
    for (const QString& e : r.errors)
        io.err << "qvtool discover: " << e << '\n';
    QList<Line> lines;
    for (const DiscoveredServer& s : r.servers) {
        Line l{s.group, s.hostText(), s.protocolVersion};
        const bool seen = std::any_of(lines.cbegin(), lines.cend(), [&](const Line& x) {
            return x.group == l.group && x.host == l.host && x.version == l.version;
        });
        if (!seen)
            lines.append(l);
    }
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        if (const int c = a.group.compare(b.group, Qt::CaseInsensitive))
            return c < 0;
        if (const int c = a.group.compare(b.group))
            return c < 0;
        if (const int c = a.host.compare(b.host, Qt::CaseInsensitive))
            return c < 0;
        return a.host < b.host;
    });
    if (json) {
        QJsonArray arr;
        for (const Line& l : lines)
            arr.append(QJsonObject{{QStringLiteral("group"), l.group},
                                   {QStringLiteral("host"), l.host},
                                   {QStringLiteral("version"), qint64(l.version)}});
        io.out << QString::fromUtf8(QJsonDocument(arr).toJson(QJsonDocument::Indented));
    } else {
        for (const Line& l : lines)
            io.out << l.group << '\t' << l.host << '\t' << l.version << '\n';
    }
    if (!lines.isEmpty())
        return 0;
    return r.errors.isEmpty() ? 1 : 2;
}

static const Registration registerDiscover{
    "discover", "[--target ADDR[:PORT]]... [--timeout MS] [--json]",
    "the setup servers answering on the local network: group, host, protocol version; "
    "exit 0 found, 1 none, 2 usage or socket error",
    &runDiscover};

} // namespace qv::cli
