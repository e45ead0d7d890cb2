#pragma once
// Setup servers that answer discovery on loopback for a test: qvsetup on
// 127.0.0.2, .3 and .4 (each with TCP access on its own address, all with
// one discovery port), and the targets that reach them. Shared by the tests
// of qvsetup, qvtool and the desktop's connect dialog.

#include "QvsetupProcess.h"
#include "setup/Discovery.h"
#include "setup/SetupLink.h"

#include <QFile>
#include <QTcpServer>
#include <QUdpSocket>

#include <memory>
#include <vector>

namespace qv::test {

// A TCP port free on `address` at the moment.
inline quint16 freeTcpPort(const QHostAddress& address) {
    QTcpServer s;
    return s.listen(address, 0) ? s.serverPort() : 0;
}

// A UDP port free on every one of `addresses` at the moment.
inline quint16 freeUdpPort(const QList<QHostAddress>& addresses) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        QUdpSocket first;
        if (!first.bind(addresses.first(), 0))
            return 0;
        const quint16 port = first.localPort();
        bool all = true;
        for (const QHostAddress& a : addresses.mid(1)) {
            QUdpSocket s;
            all = all && s.bind(a, port);
        }
        if (all)
            return port;
    }
    return 0;
}

struct DiscoveryServer {
    QString address;  // 127.0.0.x
    QString name;     // announced
    QString group;    // announced
    bool answers = true;
    quint16 tcpPort = 0;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QvsetupProcess> proc;
    QString accessKey() const {
        QFile f(RuntimeDir(proc->home()) + QStringLiteral("access.key"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }
    QString hostText() const { return address + u':' + QString::number(tcpPort); }
};

class DiscoveryServers {
public:
    struct Responder {
        QString address, name, group;
        bool answers = true;
    };
    // The usual three: two groups, the third told not to answer.
    static QList<Responder> usual() {
        return {{QStringLiteral("127.0.0.2"), QStringLiteral("alpha"), QStringLiteral("RIVERS"), true},
                {QStringLiteral("127.0.0.3"), QStringLiteral("bravo"), QStringLiteral("LAKES"), true},
                {QStringLiteral("127.0.0.4"), QStringLiteral("charlie"), QStringLiteral("RIVERS"), false}};
    }

    // Starts every server; false (with `error`) when one does not come up.
    bool start(const QList<Responder>& responders = usual(), QString* error = nullptr) {
        QList<QHostAddress> addrs;
        for (const Responder& s : responders)
            addrs << QHostAddress(s.address);
        port = freeUdpPort(addrs);
        if (port == 0)
            return fail(error, QStringLiteral("no free UDP port on the loopback addresses"));
        for (const Responder& s : responders) {
            auto d = std::make_unique<DiscoveryServer>();
            d->address = s.address;
            d->name = s.name;
            d->group = s.group;
            d->answers = s.answers;
            d->tcpPort = freeTcpPort(QHostAddress(s.address));
            d->home = std::make_unique<QTemporaryDir>();
            d->proc = std::make_unique<QvsetupProcess>(d->home->path());
            QStringList args{QStringLiteral("--tcp-port"), QString::number(d->tcpPort),
                             QStringLiteral("--tcp-address"), s.address,
                             QStringLiteral("--discovery-port"), QString::number(port),
                             QStringLiteral("--discovery-name"), s.name,
                             QStringLiteral("--discovery-group"), s.group};
            if (!s.answers)
                args << QStringLiteral("--no-discovery");
            if (!d->proc->start(args))
                return fail(error, QStringLiteral("qvsetup on %1 did not start: %2")
                                       .arg(s.address, d->proc->output()));
            servers.push_back(std::move(d));
        }
        return true;
    }

    QList<DiscoveryTarget> targets() const {
        QList<DiscoveryTarget> out;
        for (const auto& s : servers)
            out.append(DiscoveryTarget{QHostAddress(s->address), port});
        return out;
    }
    // The targets as the machine settings' [Discovery] Targets take them.
    QString targetsText() const {
        QStringList out;
        for (const auto& s : servers)
            out << s->address + u':' + QString::number(port);
        return out.join(u',');
    }

    quint16 port = 0; // the discovery port of every server
    std::vector<std::unique_ptr<DiscoveryServer>> servers;

private:
    static bool fail(QString* error, const QString& why) {
        if (error)
            *error = why;
        return false;
    }
};

} // namespace qv::test
