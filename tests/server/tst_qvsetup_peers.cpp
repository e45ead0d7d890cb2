// qvsetup under hostile or careless peers, as a program with a service
// manager's descriptor limit: TCP peers that never finish TLS, local sessions
// that hold every local slot, sessions that stay silent, and qvtool reaching
// a home given by a relative path.

#include "QvsetupProcess.h"
#include "setup/Protocol.h"
#include "setup/SetupLink.h"
#include "util/MachineSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/resource.h>

using namespace qv;
using qv::test::QvsetupProcess;

namespace {

quint16 freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

struct Tool {
    int code = -1;
    QString out, err;
};

Tool qvtool(const QStringList& args, const QString& workDir = {}) {
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(qv::test::qvtoolProgram(), args);
    Tool t;
    if (!p.waitForFinished(20000))
        return t;
    t.code = p.exitCode();
    t.out = QString::fromUtf8(p.readAllStandardOutput());
    t.err = QString::fromUtf8(p.readAllStandardError());
    return t;
}

// Lets this test hold more sockets than qvsetup may.
bool raiseOwnDescriptorLimit(rlim_t want) {
    struct rlimit rl {};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return false;
    if (rl.rlim_cur >= want)
        return true;
    if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < want)
        return false;
    rl.rlim_cur = want;
    return setrlimit(RLIMIT_NOFILE, &rl) == 0;
}

} // namespace

class TestQvsetupPeers : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void descriptorFloodLeavesLocalClientsServed();
    void silentLocalSessionsDoNotLockOutRemote();
    void idleSessionIsClosed();
    void qvtoolTakesARelativeHome();

private:
    bool start(const QStringList& extra) {
        m_server = std::make_unique<QvsetupProcess>(m_home->path());
        m_server->setDescriptorLimit(1024);
        return m_server->start(extra);
    }
    Tool get() {
        return qvtool({QStringLiteral("--home"), m_home->path(), QStringLiteral("setup"),
                       QStringLiteral("get"), QStringLiteral("General,IniFileName")});
    }
    QString iniLine() const { return m_home->path() + QStringLiteral("/QUORVANE.INI\n"); }

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QvsetupProcess> m_server;
};

void TestQvsetupPeers::init() { m_home = std::make_unique<QTemporaryDir>(); }

void TestQvsetupPeers::cleanup() {
    m_server.reset();
    m_home.reset();
}

// 1,200 TCP connections that never start TLS, against a qvsetup that may
// open 1,024 descriptors: the local socket answers during and after the flood.
void TestQvsetupPeers::descriptorFloodLeavesLocalClientsServed() {
    if (!raiseOwnDescriptorLimit(4096))
        QSKIP("this test needs 4096 descriptors of its own");
    const quint16 port = freePort();
    QVERIFY(start({QStringLiteral("--tcp-port"), QString::number(port)}));
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    QElapsedTimer t;
    t.start();
    for (int burst = 0; burst < 6; ++burst) {
        for (int i = 0; i < 200; ++i) {
            auto s = std::make_unique<QTcpSocket>();
            s->connectToHost(QHostAddress::LocalHost, port);
            flood.push_back(std::move(s));
        }
        for (auto& s : flood)
            if (s->state() == QAbstractSocket::ConnectingState)
                s->waitForConnected(200);
        // During the flood.
        const Tool during = get();
        QVERIFY2(during.code == 0, qPrintable(during.err));
        QCOMPARE(during.out, iniLine());
    }
    qInfo("1200 silent connections in %lld ms", t.elapsed());
    // Held while the flood lasts, then dropped all at once.
    SetupLink l;
    l.setClientId(QStringLiteral("{A}"));
    QVERIFY(l.connectTo(m_server->endpoint()).ok());
    QVERIFY(l.GetGeneralSetup().ok());
    flood.clear();
    const Tool after = get();
    QVERIFY2(after.code == 0, qPrintable(after.err));
    QCOMPARE(after.out, iniLine());
    QVERIFY(l.GetGeneralSetup().ok());
}

// 256 local sessions that hold every local slot and say nothing: a keyed
// remote client is still served at once, and a further local client is told
// why it is refused.
void TestQvsetupPeers::silentLocalSessionsDoNotLockOutRemote() {
    const quint16 port = freePort();
    QVERIFY(start({QStringLiteral("--tcp-port"), QString::number(port)}));
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    const QByteArray hello =
        proto::Frame(proto::Encode(proto::ClientHello{proto::kVersion, QStringLiteral("{S}"), {}}));
    for (int i = 0; i < 256; ++i) {
        auto s = std::make_unique<QLocalSocket>();
        s->connectToServer(LocalSocketPath(m_home->path()));
        QVERIFY(s->waitForConnected(2000));
        s->write(hello);
        s->flush();
        silent.push_back(std::move(s));
    }
    for (auto& s : silent)
        s->waitForBytesWritten(100);
    // Every slot is taken once the server has welcomed them all.
    SetupLink local;
    local.setClientId(QStringLiteral("{L}"));
    Status refused;
    QTRY_VERIFY_WITH_TIMEOUT((refused = local.connectTo(m_server->endpoint()), !refused.ok()), 10000);
    QVERIFY2(refused.error().contains(QStringLiteral("too many local clients")),
             qPrintable(refused.error()));

    QFile keyFile(RuntimeDir(m_server->home()) + QStringLiteral("access.key"));
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    SetupLink remote;
    remote.setClientId(QStringLiteral("{R}"));
    LinkEndpoint ep;
    ep.host = QStringLiteral("127.0.0.1");
    ep.port = port;
    ep.accessKey = keyFile.readAll().trimmed();
    QElapsedTimer t;
    t.start();
    const Status st = remote.connectTo(ep);
    QVERIFY2(st.ok(), qPrintable(st.error()));
    QVERIFY(remote.GetGeneralSetup().ok());
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
}

void TestQvsetupPeers::idleSessionIsClosed() {
    QVERIFY(start({QStringLiteral("--idle-timeout"), QStringLiteral("1")}));
    SetupLink idle, events;
    idle.setClientId(QStringLiteral("{IDLE}"));
    events.setClientId(QStringLiteral("{EVENTS}"));
    QVERIFY(idle.connectTo(m_server->endpoint()).ok());
    QVERIFY(events.connectTo(m_server->endpoint()).ok());
    QVERIFY(events.subscribe().ok());
    QString lost;
    connect(&idle, &SetupLink::connectionLost, this, [&lost](const QString& why) { lost = why; });
    QTRY_VERIFY_WITH_TIMEOUT(!idle.isConnected(), 5000);
    // The operator reads why: the server's own reason, not a garbled reply.
    QTRY_VERIFY_WITH_TIMEOUT(!lost.isEmpty(), 5000);
    QVERIFY2(lost.startsWith(QStringLiteral("the setup server closed the connection: ")) &&
                 lost.contains(QStringLiteral("idle")),
             qPrintable(lost));
    QVERIFY(events.isConnected());
    QVERIFY(events.GetGeneralSetup().ok());
    QVERIFY(idle.connectTo(m_server->endpoint()).ok());
    // The option is checked.
    QvsetupProcess bad(m_home->path() + QStringLiteral("/other"));
    QCOMPARE(bad.runToEnd({QStringLiteral("--idle-timeout"), QStringLiteral("soon")}), 2);
}

// A home named relative to the current directory reaches the same server.
void TestQvsetupPeers::qvtoolTakesARelativeHome() {
    QVERIFY(QDir(m_home->path()).mkpath(QStringLiteral("site")));
    const QString home = m_home->path() + QStringLiteral("/site");
    m_server = std::make_unique<QvsetupProcess>(home);
    QVERIFY(m_server->start());
    const Tool t = qvtool({QStringLiteral("--home"), QStringLiteral("site"), QStringLiteral("setup"),
                           QStringLiteral("get"), QStringLiteral("General,IniFileName")},
                          m_home->path());
    QVERIFY2(t.code == 0, qPrintable(t.err));
    QCOMPARE(t.out, home + QStringLiteral("/QUORVANE.INI\n"));
}

QTEST_GUILESS_MAIN(TestQvsetupPeers)
#include "tst_qvsetup_peers.moc"
