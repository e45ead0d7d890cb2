#pragma once
// One desktop per session: the first start listens on a local socket; a
// second start hands over to it (the running window comes to the front) and
// ends.

#include <QObject>
#include <QString>

class QLocalServer;

namespace qv {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name`: the socket name shared by the instances (DefaultName() normally).
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The name for this user and machine settings directory.
    static QString DefaultName();

    // True when another instance runs and took the hand-over: this one ends.
    bool handOver(int timeoutMs = 1000);
    // Becomes the running instance. False when the socket cannot be made.
    bool listen();

signals:
    // Another start asked the running window to come to the front.
    void raiseRequested();

private:
    QString m_name;
    QLocalServer* m_server = nullptr;
};

} // namespace qv
