#pragma once
// The desktop's way to the setup server: the socket link to qvsetup, found
// or started on this machine, or reached on another machine by host name.

#include "explorer/Seams.h"

#include <QObject>

namespace qv {

class SetupLink;

class LinkConnector : public QObject, public IServerConnector {
    Q_OBJECT
public:
    // `homeDir`: the system's home, ending in "/".
    explicit LinkConnector(const QString& homeDir, QObject* parent = nullptr);
    ~LinkConnector() override;

    // Shortens the waits of LaunchServer (tests).
    void setLaunchProbes(int probes, int intervalMs);

    void setClientId(const QString& id) override;
    bool serverRunning() override;
    bool launchServer() override;
    std::shared_ptr<IQVSetupCom> connectServer(const QString& host, QString* error) override;
    void disconnectServer() override;
    bool subscribe(EventSink sink) override;
    LinkFactory linkFactory() override;
    void setConnectionLostHandler(std::function<void(const QString& why)> handler) override {
        m_lost = std::move(handler);
    }

    SetupLink* link() const { return m_link.get(); }

private:
    QString m_homeDir;
    QString m_clientId;
    QString m_host;
    int m_probes = 11;
    int m_intervalMs = 1000;
    std::shared_ptr<SetupLink> m_link;
    EventSink m_sink;
    std::function<void(const QString& why)> m_lost;
};

} // namespace qv
