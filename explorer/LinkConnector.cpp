/*
 * Connects the desktop to the setup server through a single SetupLink, remembering its host and
 * relaying the link's setup events and lost-connection signals to the stored callbacks.
 * `connectServer` replaces any earlier link, `disconnectServer` detaches and drops it, and
 * `subscribe` needs a live link. `linkFactory` hands out a closure that opens extra worker links
 * to the same host and home directory.
 */
#include "explorer/LinkConnector.h"

#include "setup/SetupLink.h"

namespace qv {

LinkConnector::LinkConnector(const QString& homeDir, QObject* parent)
    : QObject(parent), m_homeDir(homeDir) {
    if (!m_homeDir.endsWith(u'/'))
        m_homeDir += u'/';
}

LinkConnector::~LinkConnector() {
    disconnectServer();
}

void LinkConnector::setLaunchProbes(int probes, int intervalMs) {
    m_probes = probes;
    m_intervalMs = intervalMs;
}

void LinkConnector::setClientId(const QString& id) {
    m_clientId = id;
}

bool LinkConnector::serverRunning() {
    return ServerRunning(m_homeDir);
}

bool LinkConnector::launchServer() {
    LaunchOptions o;
    o.probes = m_probes;
    o.intervalMs = m_intervalMs;
    return LaunchServer(m_homeDir, o);
}

std::shared_ptr<IQVSetupCom> LinkConnector::connectServer(const QString& host, QString* error) {
    // Any earlier link goes first, so a failed connect leaves no link at all.
    disconnectServer();
    auto link = std::make_shared<SetupLink>();
    if (!m_clientId.isEmpty())
        link->setClientId(m_clientId);
    const Status s = ConnectServer(*link, host, m_homeDir);
    if (!s.ok()) {
        if (error)
            *error = s.error();
        return nullptr;
    }
    // The link and host are kept only after a successful connect.
    m_link = link;
    m_host = host;
    connect(link.get(), &SetupLink::setupEvent, this, [this](const SetupEvent& ev) {
        if (m_sink)
            m_sink(ev);
    });
    connect(link.get(), &SetupLink::connectionLost, this, [this](const QString& why) {
        if (m_lost)
            m_lost(why);
    });
    return link;
}

void LinkConnector::disconnectServer() {
    // Clearing the sink first stops events from reaching the old subscriber.
    m_sink = nullptr;
    if (m_link) {
        // Breaks this object's signal connections before the link is dropped.
        m_link->disconnect(this);
        DisconnectServer(*m_link);
        m_link.reset();
    }
}

bool LinkConnector::subscribe(EventSink sink) {
    if (!m_link)
        return false;
    m_sink = std::move(sink);
    return m_link->subscribe().ok();
}

IServerConnector::LinkFactory LinkConnector::linkFactory() {
    if (!m_link)
        return {};
    // Captured by value, so the closure does not depend on this object; there is no factory
    // without a live link.
    const QString host = m_host, home = m_homeDir;
    // No client id gives "qvdesktop-worker", and "abc" gives "abc-worker".
    const QString clientId = (m_clientId.isEmpty() ? QStringLiteral("qvdesktop") : m_clientId) + QStringLiteral("-worker");
    return [host, home, clientId](QString& error) -> std::unique_ptr<IQVSetupCom> {
        auto link = std::make_unique<SetupLink>();
        link->setClientId(clientId);
        const Status s = ConnectServer(*link, host, home);
        if (!s.ok()) {
            error = s.error();
            return nullptr;
        }
        return link;
    };
}

} // namespace qv
