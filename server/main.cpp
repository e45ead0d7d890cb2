// qvsetup: the setup server of a Quorvane home.
//
//   qvsetup --home DIR [--settings FILE] [--socket-group GROUP]
//           [--tcp-port N [--tcp-address ADDR] [--remote-programs]]
//           [--idle-timeout SECONDS]
//           [--no-discovery | [--discovery-port N] [--discovery-address ADDR]
//            [--discovery-name NAME] [--discovery-group GROUP]]
//
// Serves the setup kept in FILE (default DIR/QUORVANE.INI) on the local
// socket DIR/run/qvsetup.sock, and on TCP (TLS) when a port is given (access
// key in DIR/run/access.key, certificate in DIR/run/tls.crt and tls.key, made
// at the first start). Remote (TCP) clients may change the programs qvsetup
// runs and start them only with --remote-programs. A session that holds no
// event subscription and sends nothing for --idle-timeout seconds (600; 0:
// never) is closed. While TCP is on, qvsetup answers the desktops' discovery
// queries on UDP (port --discovery-port, else the machine settings'
// [Discovery] Port, else 47311), announcing its host name and its group (the
// machine's workgroup); --no-discovery keeps it silent. Runs in the
// foreground until
// SIGTERM or SIGINT. Exit codes: 0 stopped normally, 1 could not start
// (settings file unreadable, home already served, socket), 2 usage.

#include "server/DiscoveryResponder.h"
#include "server/SetupDatabase.h"
#include "server/SetupService.h"
#include "server/SystemControl.h"
#include "setup/ServerMachine.h"
#include "setup/SetupStore.h"
#include "util/MachineSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalFd[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalFd[1], &c, 1);
}

void usage(QTextStream& err) {
    err << "usage: qvsetup --home DIR [--settings FILE] [--socket-group GROUP]\n"
           "               [--tcp-port N [--tcp-address ADDR] [--remote-programs]]\n"
           "               [--idle-timeout SECONDS]\n"
           "               [--no-discovery | [--discovery-port N] [--discovery-address ADDR]\n"
           "                [--discovery-name NAME] [--discovery-group GROUP]]\n";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qvsetup"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QString home, settings;
    qv::SetupService::Options opt;
    bool discovery = true;
    int discoveryPort = -1;
    QHostAddress discoveryAddress;
    QString discoveryName, discoveryGroup;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString& into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--home")) {
            if (!value(home))
                return usage(err), 2;
        } else if (a == QLatin1String("--settings")) {
            if (!value(settings))
                return usage(err), 2;
        } else if (a == QLatin1String("--socket-group")) {
            if (!value(opt.socketGroup))
                return usage(err), 2;
        } else if (a == QLatin1String("--tcp-port")) {
            bool ok = false;
            if (!value(v) || (opt.tcpPort = quint16(v.toUInt(&ok)), !ok) || v.toUInt() > 65535 ||
                opt.tcpPort == 0) {
                err << "qvsetup: --tcp-port needs a port number from 1 to 65535\n";
                return 2;
            }
        } else if (a == QLatin1String("--tcp-address")) {
            if (!value(v) || !opt.tcpAddress.setAddress(v)) {
                err << "qvsetup: --tcp-address needs an IP address\n";
                return 2;
            }
        } else if (a == QLatin1String("--remote-programs")) {
            opt.remotePrograms = true;
        } else if (a == QLatin1String("--idle-timeout")) {
            bool ok = false;
            const uint seconds = value(v) ? v.toUInt(&ok) : 0;
            if (!ok || seconds > 24u * 3600u) {
                err << "qvsetup: --idle-timeout needs a number of seconds from 0 to 86400\n";
                return 2;
            }
            opt.idleTimeoutMs = int(seconds * 1000);
        } else if (a == QLatin1String("--no-discovery")) {
            discovery = false;
        } else if (a == QLatin1String("--discovery-port")) {
            bool ok = false;
            const uint p = value(v) ? v.toUInt(&ok) : 0;
            if (!ok || p > 65535) {
                err << "qvsetup: --discovery-port needs a port number from 0 to 65535\n";
                return 2;
            }
            discoveryPort = int(p);
        } else if (a == QLatin1String("--discovery-address")) {
            if (!value(v) || !discoveryAddress.setAddress(v) ||
                discoveryAddress.protocol() != QAbstractSocket::IPv4Protocol) {
                err << "qvsetup: --discovery-address needs an IPv4 address\n";
                return 2;
            }
        } else if (a == QLatin1String("--discovery-name")) {
            if (!value(discoveryName) || !qv::IsValidDnsHostName(discoveryName)) {
                err << "qvsetup: --discovery-name needs a host name (letters, digits, hyphens "
                       "and dots)\n";
                return 2;
            }
        } else if (a == QLatin1String("--discovery-group")) {
            if (!value(discoveryGroup) || discoveryGroup.trimmed().isEmpty() ||
                !qv::IsValidGroupName(discoveryGroup)) {
                err << "qvsetup: --discovery-group needs a name of printable characters\n";
                return 2;
            }
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            usage(out);
            return 0;
        } else {
            err << "qvsetup: unknown argument '" << a << "'\n";
            usage(err);
            return 2;
        }
    }
    if (home.isEmpty()) {
        err << "qvsetup: --home is required\n";
        usage(err);
        return 2;
    }
    if (!QFileInfo(home).isDir()) {
        err << "qvsetup: the home directory " << home << " does not exist\n";
        return 1;
    }
    home = QDir(home).absolutePath();
    if (!home.endsWith(QLatin1Char('/')))
        home += QLatin1Char('/');
    if (settings.isEmpty())
        settings = home + QStringLiteral("QUORVANE.INI");
    settings = QFileInfo(settings).absoluteFilePath();

    qv::SetupStore store(home);
    qv::SetupDatabase database(store);
    if (auto st = database.Open(settings); !st) {
        err << "qvsetup: " << st.error() << '\n';
        return 1;
    }

    qv::SystemControl control(store, home);
    store.setControlHandler(
        [&control](qv::SetupOp op, const QString& id) { return control.handle(op, id); });

    if (opt.tcpPort != 0) {
        auto key = qv::LoadOrCreateAccessKey(home);
        if (!key) {
            err << "qvsetup: " << key.error() << '\n';
            return 1;
        }
        opt.accessKey = *key;
        auto tls = qv::LoadOrCreateTlsIdentity(home);
        if (!tls) {
            err << "qvsetup: " << tls.error() << '\n';
            return 1;
        }
        opt.tlsCertificate = tls->certificate;
        opt.tlsKey = tls->key;
    }
    opt.homeDir = home;
    // The serial ports and folders of this machine.
    qv::LocalMachine machine;
    opt.machine = &machine;
    opt.serverText = QStringLiteral("qvsetup %1, home %2, settings %3")
                         .arg(QStringLiteral(QV_VERSION), home, settings);
    qv::SetupService service(store, opt);
    service.setCallRunner([](const QString& clientId,
                             const std::function<qv::Result<QVariantList>()>& call) {
        qv::SetupStore::CallerScope scope(clientId);
        return call();
    });
    store.setEventSink([&service](const qv::SetupEvent& ev) { service.broadcast(ev); });
    if (auto st = service.start(); !st) {
        err << "qvsetup: " << st.error() << '\n';
        return 1;
    }

    // Discovery answers only while TCP access is on: a desktop elsewhere
    // could not reach this server otherwise.
    std::unique_ptr<qv::DiscoveryResponder> responder;
    if (service.tcpPort() != 0 && discovery) {
        qv::DiscoveryResponder::Options d;
        if (discoveryPort < 0) {
            bool ok = false;
            const uint p = qv::MachineSettings::value(QStringLiteral("Discovery"), QStringLiteral("Port"))
                               .toString()
                               .toUInt(&ok);
            discoveryPort = ok && p > 0 && p < 65536 ? int(p) : int(qv::kDefaultDiscoveryPort);
        }
        d.port = quint16(discoveryPort);
        // Where TCP listens on loopback only, so do the answers; otherwise
        // on every interface, where the broadcasts arrive.
        if (!discoveryAddress.isNull())
            d.address = discoveryAddress;
        else if (opt.tcpAddress.isLoopback())
            d.address = opt.tcpAddress;
        d.hostName = discoveryName.isEmpty() ? QSysInfo::machineHostName() : discoveryName;
        d.group = discoveryGroup.isEmpty() ? qv::MachineWorkgroup() : discoveryGroup;
        responder = std::make_unique<qv::DiscoveryResponder>(d, [&service] { return service.tcpPort(); });
        if (auto st = responder->start(); !st) {
            err << "qvsetup: warning: " << st.error() << "; not answering discovery\n";
            err.flush();
            responder.reset();
        }
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFd) == 0) {
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        auto* notifier = new QSocketNotifier(g_signalFd[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
            char c;
            [[maybe_unused]] auto n = ::read(g_signalFd[0], &c, 1);
            QCoreApplication::quit();
        });
    }
    ::signal(SIGPIPE, SIG_IGN);

    out << "qvsetup: serving " << settings << " on " << service.socketPath();
    if (service.tcpPort() != 0)
        out << " and TLS over TCP " << opt.tcpAddress.toString() << ':' << service.tcpPort()
            << " (certificate fingerprint " << qv::CertificateFingerprint(opt.tlsCertificate)
            << ')';
    if (responder)
        out << "; answering discovery on UDP " << responder->port();
    out << '\n';
    out.flush();

    const int rc = app.exec();
    responder.reset();
    service.stop();
    database.Close();
    return rc;
}
