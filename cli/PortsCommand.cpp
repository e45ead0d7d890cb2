// qvtool ports: the serial port names of the setup server's machine.
//
//   qvtool [--home DIR] ports [--host HOST[:PORT]] list [--json]
//   qvtool [--home DIR] ports [--host HOST[:PORT]] map COMn DEVICE
//   qvtool [--home DIR] ports [--host HOST[:PORT]] unmap COMn
//
// list   one line per name: name, tab, device identity, tab, "present" or
//        "absent", tab, description; with --json an array of objects
//        {"name", "identity", "present", "description"} (present a boolean).
// map    enters COMn for DEVICE, or moves COMn to it: a /dev path of the
//        server's machine (a tty, or one of its /dev/serial/by-id or
//        by-path links), stored as the device's identity.
// unmap  removes a name.
//
// Exit codes: 0 ok; 1 refused (malformed name, device mapped to another
// name, unknown name to unmap), the reason on stderr; 2 usage or no
// connection to the server.

#include "cli/Commands.h"
#include "setup/ServerMachine.h"
#include "setup/SetupLink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qv::cli {

namespace {

const char* const kUsage = "usage: qvtool ports [--host HOST[:PORT]] list [--json]\n"
                           "       qvtool ports [--host HOST[:PORT]] map COMn DEVICE\n"
                           "       qvtool ports [--host HOST[:PORT]] unmap COMn\n";

QString homeForCommand() {
    const QByteArray env = qgetenv("QV_HOME");
    if (!env.isEmpty()) {
        QString h = QString::fromLocal8Bit(env);
        return h.endsWith(QLatin1Char('/')) ? h : h + QLatin1Char('/');
    }
    return HomeDir();
}

} // namespace

int runPorts(const QStringList& argsIn, Io io) {
    QStringList args;
    QString host;
    bool json = false;
    for (qsizetype i = 0; i < argsIn.size(); ++i) {
        const QString& a = argsIn[i];
        if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--host")) {
            if (i + 1 >= argsIn.size()) {
                io.err << "qvtool ports: --host needs a value\n" << kUsage;
                return 2;
            }
            host = argsIn[++i];
        } else if (a.startsWith(QLatin1String("--"))) {
            io.err << "qvtool ports: unknown option '" << a << "'\n" << kUsage;
            return 2;
        } else {
            args.append(a);
        }
    }
    if (args.isEmpty()) {
        io.err << "qvtool ports: missing subcommand\n" << kUsage;
        return 2;
    }
    const QString sub = args.takeFirst();
    const int wanted = sub == u"list" ? 0 : sub == u"map" ? 2 : sub == u"unmap" ? 1 : -1;
    if (wanted < 0) {
        io.err << "qvtool ports: unknown subcommand '" << sub << "'\n" << kUsage;
        return 2;
    }
    if (args.size() != wanted) {
        io.err << "qvtool ports " << sub << ": wrong number of arguments\n" << kUsage;
        return 2;
    }
    if (json && sub != u"list") {
        io.err << "qvtool ports: --json applies to list only\n";
        return 2;
    }

    SetupLink link;
    link.setClientId(QStringLiteral("qvtool-") + link.clientId());
    if (auto st = ConnectServer(link, host, homeForCommand()); !st) {
        io.err << "qvtool ports: " << st.error() << '\n';
        return 2;
    }
    auto failed = [&](const QString& error) {
        io.err << "qvtool ports " << sub << ": " << error << '\n';
        return link.isConnected() ? 1 : 2;
    };

    if (sub == u"list") {
        auto list = GetPortList(&link);
        if (!list)
            return failed(list.error());
        if (json) {
            QJsonArray arr;
            for (const PortListEntry& e : list.value())
                arr.append(QJsonObject{{QStringLiteral("name"), e.name},
                                       {QStringLiteral("identity"), e.identity},
                                       {QStringLiteral("present"), e.present},
                                       {QStringLiteral("description"), e.description}});
            io.out << QString::fromUtf8(QJsonDocument(arr).toJson(QJsonDocument::Indented));
            return 0;
        }
        for (const PortListEntry& e : list.value())
            io.out << e.name << '\t' << e.identity << '\t'
                   << (e.present ? "present" : "absent") << '\t' << e.description << '\n';
        return 0;
    }
    const Status st = sub == u"map" ? MapPort(&link, args[0], args[1]) : UnmapPort(&link, args[0]);
    if (!st)
        return failed(st.error());
    return 0;
}

static const Registration registerPorts{
    "ports", "[--host HOST[:PORT]] list [--json] | map COMn DEVICE | unmap COMn",
    "the serial port names (COMn) of the setup server's machine and the devices they open; "
    "exit 0 ok, 1 refused, 2 usage or no connection",
    &runPorts};

} // namespace qv::cli
