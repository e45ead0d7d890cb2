/*
 * Keeps one desktop per user and settings directory through a named local socket. A new start
 * calls handOver() first: it connects, sends "raise" and waits briefly for the reply. If that
 * fails, listen() makes this process the server, removing a socket that nobody answers on. It then
 * replies "ok" to each "raise" and emits raiseRequested().
 */
#include "app/SingleInstance.h"

#include "util/MachineSettings.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

namespace qv {

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent), m_name(name) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::DefaultName() {
    // When USER is unset, "user" keeps the name well formed.
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = QStringLiteral("user");
    const QByteArray dir = MachineSettings::configDir().toUtf8();
    // The first 8 hex digits of the SHA-1 of the settings directory give each directory its own
    // socket, so instances with separate settings run side by side.
    const QString tag =
        QString::fromLatin1(QCryptographicHash::hash(dir, QCryptographicHash::Sha1).toHex().left(8));
    return QStringLiteral("QVSetupDesktopMutex-") + user + u'-' + tag;
}

bool SingleInstance::handOver(int timeoutMs) {
    QLocalSocket s;
    s.connectToServer(m_name);
    if (!s.waitForConnected(timeoutMs))
        return false;
    s.write("raise\n");
    s.waitForBytesWritten(timeoutMs);
    // Wait for the running instance to take it.
    s.waitForReadyRead(timeoutMs);
    s.disconnectFromServer();
    return true;
}

bool SingleInstance::listen() {
    m_server = new QLocalServer(this);
    // UserAccessOption limits the socket to the same user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // A socket left by a crashed instance: nobody answers on it (handOver
        // failed), so it can go.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* c = m_server->nextPendingConnection()) {
            connect(c, &QLocalSocket::readyRead, c, [this, c] {
                // Data not starting with "raise" is ignored, and the connection stays open until
                // the peer leaves.
                if (c->readAll().startsWith("raise")) {
                    c->write("ok\n");
                    c->flush();
                    emit raiseRequested();
                }
            });
            // Each client socket deletes itself once the peer disconnects.
            connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
        }
    });
    return true;
}

} // namespace qv
