// The desktop's link to a setup server over real sockets: calls, events and
// their delivery, time-outs, access control, hostile clients, and the
// connection routines (launch, probe, endpoints, home directory).

#include "ServerHost.h"
#include "setup/Protocol.h"
#include "setup/Records.h"
#include "setup/SetupLink.h"
#include "util/MachineSettings.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTest>

#include <optional>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using qv::test::ServerHost;

// A Qt Test class whose private slots are the test cases, each run between init and cleanup so
// that it gets its own temporary home and its own ServerHost. Tests start the server with Options
// built by options() or tcpOptions(). They then reach it through SetupLink clients, made by link()
// over the local socket or by tcpLink() over TCP on loopback, or through raw QLocalSocket and
// QTcpSocket peers that write proto frames by hand. onServer reads counters from the running
// service through ServerHost::run. The last group of tests calls the connection routines directly,
// using scripted hooks and MachineSettings entries. When a test starts a server a second time,
// m_host is replaced first.
class TestSetupLink : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void recordsAndValuesRoundTrip();
    void serverErrorsReachTheCaller();
    void eventsReachOtherSubscribersOnly();
    void eventsWaitUntilTheCallReturns();
    void malformedEventsAreDropped();
    void readerThreadsUseTheirOwnLink();
    void deadServerFailsCallsAtOnce();
    void hungServerTimesOut();
    void tcpAccessKey_data();
    void tcpAccessKey();
    void tcpNeedsKeyAndCertificate();
    void connectServerPinsOnFirstUse();
    void handshakeRefusals_data();
    void handshakeRefusals();
    void idleHandshakeIsClosed();
    void hostileFramesLeaveServerUp();
    void oneServerPerHome();
    void runtimeDirIsPrivate();
    void operatorsGroupMayConnect();
    void localAndRemoteSlotsAreSeparate();
    void unauthenticatedPeersHaveALimit();
    void idleSessionsAreClosed();
    void lostLocalSocketIsMadeAgain();
    void illFormedTextIsRefused_data();
    void illFormedTextIsRefused();
    void remoteClientsAndPrograms_data();
    void remoteClientsAndPrograms();

    void serverRunningProbes();
    void launchServer_data();
    void launchServer();
    void findSetupProgram();
    void homeDirEndsInSlash();
    void endpointFor_data();
    void endpointFor();

private:
    // Every server and client in these tests uses one home: the temporary directory with a slash
    // appended, the form HomeDir returns (see homeDirEndsInSlash).
    SetupService::Options options() const {
        SetupService::Options o;
        o.homeDir = m_home->path() + QLatin1Char('/');
        return o;
    }
    // Connects a new link under the given client id to the local socket in the test home. A
    // refused connect only logs a warning and the link is still returned unconnected, so tests
    // that need it check isConnected or a call result.
    std::unique_ptr<SetupLink> link(const QString& id) {
        auto l = std::make_unique<SetupLink>();
        l->setClientId(id);
        LinkEndpoint ep;
        ep.localPath = LocalSocketPath(m_home->path());
        auto st = l->connectTo(ep);
        if (!st)
            qWarning("connect: %s", qPrintable(st.error()));
        return l;
    }

    // Options for a server that listens on TCP too, with its own identity.
    SetupService::Options tcpOptions() {
        // Reuses or makes the TLS identity in the home. If that fails, the certificate and key
        // stay empty, so the later start is the step that fails.
        auto tls = LoadOrCreateTlsIdentity(m_home->path());
        if (!tls)
            qWarning("tls: %s", qPrintable(tls.error()));
        auto o = options();
        o.tcpPort = freePort();
        // The same 20-character key that tcpAccessKey uses. tcpLink copies it from the options, so
        // every client made by tcpLink presents the right key.
        o.accessKey = "0123456789abcdef0123";
        o.tlsCertificate = tls ? tls->certificate : QSslCertificate();
        o.tlsKey = tls ? tls->key : QSslKey();
        return o;
    }
    std::unique_ptr<SetupLink> tcpLink(const SetupService::Options& o, const QString& id,
                                       Status* status = nullptr) {
        auto l = std::make_unique<SetupLink>();
        l->setClientId(id);
        LinkEndpoint ep;
        ep.host = QStringLiteral("127.0.0.1");
        ep.port = o.tcpPort;
        ep.accessKey = o.accessKey;
        const Status st = l->connectTo(ep);
        if (status)
            *status = st;
        return l;
    }
    // Runs f through the host's run and returns its result. n is captured by reference, so the
    // value is only meaningful if run has executed f before it returns. Tests use this to read the
    // service's client counters.
    int onServer(const std::function<int()>& f) {
        int n = 0;
        m_host->run([&] { n = f(); });
        return n;
    }
    // Listens on port 0 so the system picks a free loopback port, then returns that port. The
    // listener closes when s goes out of scope, leaving the port for the server to bind.
    static quint16 freePort() {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();
    }

    // Made fresh for each test function by init and dropped by cleanup.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<ServerHost> m_host;
};

void TestSetupLink::init() {
    m_home = std::make_unique<QTemporaryDir>();
    m_host = std::make_unique<ServerHost>();
}

void TestSetupLink::cleanup() {
    // The host goes first, so the server stops while its home still exists; the temporary
    // directory and whatever the server left in it are removed afterwards.
    m_host.reset();
    m_home.reset();
}

void TestSetupLink::recordsAndValuesRoundTrip() {
    QVERIFY(m_host->start(options()).ok());
    auto a = link(QStringLiteral("{A}"));
    QVERIFY(a->isConnected());

    // The fields are chosen to stress the encoding: non-ASCII text with a comma and quotes, a
    // float and a negative integer.
    TStationSetup st = DefaultStation(QStringLiteral("Creek 1"));
    st.SatelliteId = QStringLiteral("ABCD1234");
    st.StationText = QStringLiteral("t\u00e9xt, with \"quotes\"");
    // 45.125 is 45 + 1/8, which is exact in binary, so the float compares equal after the round
    // trip.
    st.Latitude = 45.125f;
    st.RdiInterval = -3600;
    // ToArray flattens the record into a list of values. The loop below checks each element's type
    // as well as its value, so an int that came back as a double would fail.
    const QVariant rec = QVariant(ToArray(st));
    QVERIFY(a->PutStationSetup(QStringLiteral("Creek 1"), rec).ok());
    auto back = a->GetStationSetup(QStringLiteral("Creek 1"));
    QVERIFY(back.ok());
    // Same element types and values as were sent.
    const QVariantList sent = rec.toList(), got = back->toList();
    QCOMPARE(got.size(), sent.size());
    for (qsizetype i = 0; i < sent.size(); ++i) {
        QCOMPARE(got[i].metaType(), sent[i].metaType());
        QCOMPARE(got[i], sent[i]);
    }
    TStationSetup parsed;
    QVERIFY(FromArray(*back, parsed));
    QCOMPARE(parsed, st);

    // A record that does not exist is a successful call that returns an invalid value, not an
    // error.
    auto missing = a->GetStationSetup(QStringLiteral("Nowhere"));
    QVERIFY(missing.ok());
    QVERIFY(!missing->isValid());
    // A missing key comes back as the text ERROR while the call itself succeeds; a failed call
    // would give the empty fallback instead.
    QCOMPARE(a->GetValue(QStringLiteral("NoSuchSection,Key")).valueOr({}), QStringLiteral("ERROR"));
    QCOMPARE(a->KeyExists(QStringLiteral("Station:Creek 1,Enabled")).valueOr(false), true);
    // The SATID section maps the satellite id stored above, ABCD1234, back to the station name.
    QCOMPARE(a->GetValue(QStringLiteral("SATID,ABCD1234")).valueOr({}), QStringLiteral("Creek 1"));
    auto login = a->GetLogin();
    QVERIFY(login.ok());
    // In a fresh home nobody has logged in, so the user reads NONE.
    QCOMPARE(login->user, QStringLiteral("NONE"));
    auto overview = a->GetStationOverview();
    QVERIFY(overview.ok());
    QCOMPARE(overview->size(), 1);
    QCOMPARE(overview->first().name, QStringLiteral("Creek 1"));
    // ping echoes its arguments, here an int and a string, back unchanged.
    auto ping = a->ping({1, QStringLiteral("x")});
    QVERIFY(ping.ok());
    QCOMPARE(*ping, (QVariantList{1, QStringLiteral("x")}));
}

void TestSetupLink::serverErrorsReachTheCaller() {
    QVERIFY(m_host->start(options()).ok());
    auto a = link(QStringLiteral("{A}"));
    // 27 is an operation number the server does not know; the server's error text comes back to
    // the caller.
    auto r = a->call(27, {});
    QVERIFY(!r.ok());
    QVERIFY(r.error().contains(QStringLiteral("unknown operation")));
    // A value the protocol cannot carry fails at the caller, nothing is sent.
    QVERIFY(!a->PutGeneralSetup(QVariant(QDate(2020, 1, 1))).ok());
    // The link is still good afterwards.
    QVERIFY(a->GetGeneralSetup().ok());
}

void TestSetupLink::eventsReachOtherSubscribersOnly() {
    QVERIFY(m_host->start(options()).ok());
    auto a = link(QStringLiteral("{A}"));
    auto b = link(QStringLiteral("{B}"));
    auto c = link(QStringLiteral("{C}")); // connected, not subscribed
    QVERIFY(a->subscribe().ok());
    QVERIFY(b->subscribe().ok());
    // All three are spied on, so unwanted deliveries are counted as well as wanted ones.
    QSignalSpy sa(a.get(), &SetupLink::setupEvent);
    QSignalSpy sb(b.get(), &SetupLink::setupEvent);
    QSignalSpy sc(c.get(), &SetupLink::setupEvent);

    // A makes the change, so B hears of it. A, as the sender, gets no event, and C, which never
    // subscribed, gets none either.
    QVERIFY(a->SetLogin(QStringLiteral("{A}"), QStringLiteral("operator1"), QStringLiteral("x"))
                .ok());
    QTRY_VERIFY(!sb.isEmpty());
    const SetupEvent ev = sb.first().first().value<SetupEvent>();
    QCOMPARE(ev.dispId, int(SetupEventId::Login));
    QCOMPARE(ev.args.value(0), QStringLiteral("{A}"));
    QCOMPARE(ev.args.value(1), QStringLiteral("operator1"));
    // A round trip on each of the others flushes anything still under way.
    QVERIFY(a->ping({}).ok());
    QVERIFY(c->ping({}).ok());
    // Lets queued signals be emitted before the spies are checked.
    QCoreApplication::processEvents();
    QVERIFY(sa.isEmpty());
    QVERIFY(sc.isEmpty());

    // After unsubscribing, B hears nothing more.
    QVERIFY(b->unsubscribe().ok());
    // Drops the Login event already recorded, so only what arrives after unsubscribing counts.
    sb.clear();
    QVERIFY(a->NotifySetupChanged(QStringLiteral("{A}")).ok());
    // B's round trip ensures that anything the server wrote to B before its reply has been read.
    QVERIFY(b->ping({}).ok());
    QCoreApplication::processEvents();
    QVERIFY(sb.isEmpty());
}

void TestSetupLink::eventsWaitUntilTheCallReturns() {
    QVERIFY(m_host->start(options()).ok());
    auto b = link(QStringLiteral("{B}"));
    QVERIFY(b->subscribe().ok());
    int delivered = 0;
    QString seenFromHandler;
    // The handler runs on this thread and calls back through the same link that emitted the
    // signal.
    connect(b.get(), &SetupLink::setupEvent, this, [&](const SetupEvent&) {
        ++delivered;
        // A handler may call the server itself.
        seenFromHandler = b->GetValue(QStringLiteral("General,Stations")).valueOr(
            QStringLiteral("failed"));
    });
    // The event is on the wire before B's next reply.
    m_host->run([&] {
        // The broadcast runs on the server's side through the host: event id 4 with sender {X}.
        // The sender is not B, so B is told.
        m_host->service->broadcast({4, {QStringLiteral("{X}")}});
    });
    QVERIFY(b->ping({}).ok());
    QCOMPARE(delivered, 0); // read during the call, held back
    // The held event is emitted once control returns to the event loop, which QTRY_COMPARE spins.
    QTRY_COMPARE(delivered, 1);
    // The result is an empty string, not "failed": the nested GetValue succeeded, and
    // General,Stations is empty because no station has been stored in this home.
    QCOMPARE(seenFromHandler, QString());
}

void TestSetupLink::malformedEventsAreDropped() {
    QVERIFY(m_host->start(options()).ok());
    auto b = link(QStringLiteral("{B}"));
    QVERIFY(b->subscribe().ok());
    QSignalSpy sb(b.get(), &SetupLink::setupEvent);
    m_host->run([&] {
        const QString x = QStringLiteral("{X}");
        // Of these five, only the last carries enough arguments for its id. Exactly one event must
        // reach the spy; the others are dropped rather than delivered with values missing.
        m_host->service->broadcast({9, {x, QStringLiteral("GOES")}}); // short
        m_host->service->broadcast({11, {x, QStringLiteral("NONE")}}); // short
        m_host->service->broadcast({42, {x}});                         // unknown id
        m_host->service->broadcast({7, {QString()}});                  // no sender
        m_host->service->broadcast({9, {x, QStringLiteral("GOES"), QStringLiteral("S"),
                                        QStringLiteral("T-1")}});
    });
    QTRY_COMPARE(sb.size(), 1);
    // The fourth argument proves that the event which got through is the last one sent.
    QCOMPARE(sb.first().first().value<SetupEvent>().args.value(3), QStringLiteral("T-1"));
}

void TestSetupLink::readerThreadsUseTheirOwnLink() {
    QVERIFY(m_host->start(options()).ok());
    auto ui = link(QStringLiteral("{UI}"));
    QVERIFY(ui->subscribe().ok());
    QVERIFY(ui->PutStationSetup(QStringLiteral("S1"), ToArray(DefaultStation(QStringLiteral("S1"))))
                .ok());
    QSignalSpy uiEvents(ui.get(), &SetupLink::setupEvent);
    // The reader threads copy the UI link's endpoint and client id instead of sharing the link
    // itself.
    const LinkEndpoint ep = ui->endpoint();
    const QString id = ui->clientId();
    // Shared by all four threads, so it is atomic.
    std::atomic<int> good{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(QThread::create([&] {
            SetupLink mine; // same server, same client id, its own connection
            mine.setClientId(id);
            if (!mine.connectTo(ep).ok())
                return;
            // Each of the four threads does 200 reads, so full success gives 800. A thread that
            // cannot connect returns early and the total falls short.
            for (int i = 0; i < 200; ++i)
                if (mine.GetStationSetup(QStringLiteral("S1")).valueOr({}).isValid())
                    ++good;
            // A change made from a reader is still this desktop's own.
            (void)mine.SetValue(QStringLiteral("Station:S1,StationText"), QStringLiteral("t"));
        }));
        threads.back()->start();
    }
    // The UI link keeps working meanwhile.
    for (int i = 0; i < 100; ++i)
        QVERIFY(ui->GetValue(QStringLiteral("General,Stations")).ok());
    // Waits up to 20 s per thread; a thread stuck in a call fails here instead of hanging the
    // test.
    for (auto& t : threads)
        QVERIFY(t->wait(20000));
    QCOMPARE(good.load(), 800);
    // The ping flushes any event the readers' SetValue calls could have caused. An empty spy then
    // shows that the readers, which share the UI's client id, count as the sender.
    QVERIFY(ui->ping({}).ok());
    QCoreApplication::processEvents();
    QVERIFY(uiEvents.isEmpty());
}

void TestSetupLink::deadServerFailsCallsAtOnce() {
    QVERIFY(m_host->start(options()).ok());
    auto a = link(QStringLiteral("{A}"));
    // A long time-out. Because the call must still fail within the 5-second bound below, the
    // failure has to come from the closed connection, not from waiting out the time-out.
    a->setCallTimeout(20000);
    QSignalSpy lost(a.get(), &SetupLink::connectionLost);
    m_host->stop();
    QElapsedTimer t;
    t.start();
    auto r = a->GetValue(QStringLiteral("General,Stations"));
    QVERIFY(!r.ok());
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(!a->isConnected());
    // connectionLost is emitted exactly once, even though the call above already saw the loss.
    QTRY_COMPARE(lost.size(), 1);
    // Later calls fail at once.
    QVERIFY(!a->GetGeneralSetup().ok());
    // A handler may release the link when it hears of the loss.
    m_host = std::make_unique<ServerHost>();
    QVERIFY(m_host->start(options()).ok());
    // Released from the unique_ptr, so the handler is the only owner that deletes it.
    auto* b = link(QStringLiteral("{B}")).release();
    QPointer<SetupLink> guard(b);
    // Deleting b from its own signal: the failing call below must still return normally, and the
    // QPointer turns null once the object is gone.
    connect(b, &SetupLink::connectionLost, this, [b] { delete b; });
    m_host->stop();
    QVERIFY(!b->GetGeneralSetup().ok());
    QTRY_VERIFY(guard.isNull());
}

void TestSetupLink::hungServerTimesOut() {
    QVERIFY(m_host->start(options()).ok());
    auto a = link(QStringLiteral("{A}"));
    // A 300 ms time-out against a server that holds every answer for 1500 ms.
    a->setCallTimeout(300);
    m_host->delayMs = 1500;
    QElapsedTimer t;
    t.start();
    auto r = a->GetValue(QStringLiteral("General,Stations"));
    QVERIFY(!r.ok());
    QVERIFY(r.error().contains(QStringLiteral("did not answer")));
    // Well short of the 1500 ms delay, so the call gave up on its own time-out instead of waiting
    // for the answer.
    QVERIFY(t.elapsed() < 1400);
    m_host->delayMs = 0;
    // The late answer to the abandoned call is not taken for the next one.
    a->setCallTimeout(10000);
    // The answer to the abandoned GetValue may arrive first. The comparison below fails if that
    // answer is taken as the ping's.
    auto p = a->ping({QStringLiteral("second")});
    QVERIFY(p.ok());
    QCOMPARE(*p, QVariantList{QStringLiteral("second")});
}

// Each row connects once over TCP with the given key and pin; refusal is text the error must
// contain.
void TestSetupLink::tcpAccessKey_data() {
    QTest::addColumn<QByteArray>("clientKey");
    QTest::addColumn<QString>("pin"); // "", "right" or "wrong"
    QTest::addColumn<QString>("refusal"); // empty: accepted
    const QByteArray key("0123456789abcdef0123");
    QTest::newRow("right key, first use") << key << QString() << QString();
    QTest::newRow("right key, pinned") << key << QStringLiteral("right") << QString();
    // A pin that differs from the server's fingerprint.
    QTest::newRow("other certificate")
        << key << QStringLiteral("wrong") << QStringLiteral("another certificate");
    QTest::newRow("no key") << QByteArray() << QString() << QStringLiteral("requires an access key");
    // Differs from the server's key only in its last character.
    QTest::newRow("wrong key") << QByteArray("0123456789abcdef0124") << QString()
                               << QStringLiteral("access key refused");
}

void TestSetupLink::tcpAccessKey() {
    QFETCH(QByteArray, clientKey);
    QFETCH(QString, pin);
    QFETCH(QString, refusal);
    auto tls = LoadOrCreateTlsIdentity(m_home->path());
    QVERIFY2(tls.ok(), qPrintable(tls.error()));
    // The private key file of the identity must not be readable by group or others.
    QVERIFY(!(QFileInfo(RuntimeDir(m_home->path()) + QStringLiteral("tls.key")).permissions() &
              (QFile::ReadGroup | QFile::ReadOther)));
    auto o = options();
    o.tcpPort = freePort();
    o.accessKey = "0123456789abcdef0123";
    o.tlsCertificate = tls->certificate;
    o.tlsKey = tls->key;
    QVERIFY(m_host->start(o).ok());
    SetupLink l;
    LinkEndpoint ep;
    ep.host = QStringLiteral("127.0.0.1");
    ep.port = o.tcpPort;
    ep.accessKey = clientKey;
    const QByteArray fp = CertificateFingerprint(tls->certificate);
    if (pin == QLatin1String("right"))
        ep.fingerprint = fp.toUpper(); // compared without regard to case
    else if (pin == QLatin1String("wrong"))
        ep.fingerprint = QByteArray(64, 'a');
    auto st = l.connectTo(ep);
    if (refusal.isEmpty()) {
        QVERIFY2(st.ok(), qPrintable(st.error()));
        // The link reports the fingerprint in the form CertificateFingerprint gives, even when the
        // pin was set in upper case.
        QCOMPARE(l.peerFingerprint(), fp);
        QVERIFY(l.GetGeneralSetup().ok());
    } else {
        QVERIFY(!st.ok());
        QVERIFY2(st.error().contains(refusal), qPrintable(st.error()));
        // A refused connect leaves the link unconnected.
        QVERIFY(!l.isConnected());
    }
}

// A TCP listener needs both an access key and a private key, and start fails when either is
// missing.
void TestSetupLink::tcpNeedsKeyAndCertificate() {
    auto tls = LoadOrCreateTlsIdentity(m_home->path());
    QVERIFY(tls.ok());
    auto o = options();
    o.tcpPort = freePort();
    o.tlsCertificate = tls->certificate;
    o.tlsKey = tls->key;
    QVERIFY(!m_host->start(o).ok()); // no key
    // A fresh host for the second attempt, since the first one's start failed.
    m_host = std::make_unique<ServerHost>();
    o.accessKey = "0123456789abcdef0123";
    o.tlsKey = QSslKey();
    QVERIFY(!m_host->start(o).ok()); // no private key
    // A second start keeps the identity made by the first.
    auto again = LoadOrCreateTlsIdentity(m_home->path());
    QVERIFY(again.ok());
    QCOMPARE(again->certificate, tls->certificate);
}

void TestSetupLink::connectServerPinsOnFirstUse() {
    auto tls = LoadOrCreateTlsIdentity(m_home->path());
    QVERIFY(tls.ok());
    auto o = options();
    o.tcpPort = freePort();
    o.accessKey = "0123456789abcdef0123";
    o.tlsCertificate = tls->certificate;
    o.tlsKey = tls->key;
    QVERIFY(m_host->start(o).ok());
    // Client settings for remote servers live under RemoteServers, keyed by host without the port.
    const QString group = QStringLiteral("RemoteServers");
    QVERIFY(MachineSettings::setValue(group, QStringLiteral("127.0.0.1/AccessKey"),
                                      QString::fromLatin1(o.accessKey)));
    // An empty fingerprint means nothing is pinned yet, so the first connect accepts the server's
    // certificate and stores its fingerprint.
    QVERIFY(MachineSettings::setValue(group, QStringLiteral("127.0.0.1/Fingerprint"), QString()));
    // ConnectServer gets the host with its port, while the settings above use the host alone.
    const QString host = QStringLiteral("127.0.0.1:%1").arg(o.tcpPort);
    SetupLink l;
    QVERIFY(ConnectServer(l, host, m_home->path()).ok());
    QCOMPARE(MachineSettings::value(group, QStringLiteral("127.0.0.1/Fingerprint")).toByteArray(),
             CertificateFingerprint(tls->certificate));
    QVERIFY(ConnectServer(l, host, m_home->path()).ok()); // the pinned one matches
    // The server shows another certificate: refused, and the pin stays.
    QVERIFY(MachineSettings::setValue(group, QStringLiteral("127.0.0.1/Fingerprint"),
                                      QString(64, QLatin1Char('b'))));
    auto st = ConnectServer(l, host, m_home->path());
    QVERIFY(!st.ok());
    // The refused connect leaves the link unconnected and the stored pin untouched.
    QVERIFY(!l.isConnected());
    QCOMPARE(MachineSettings::value(group, QStringLiteral("127.0.0.1/Fingerprint")).toString(),
             QString(64, QLatin1Char('b')));
}

void TestSetupLink::handshakeRefusals_data() {
    // Each row is the first bytes a raw client writes to the local socket.
    QTest::addColumn<QByteArray>("hello");
    QTest::newRow("garbage") << QByteArray("GET / HTTP/1.0\r\n\r\n");
    QTest::newRow("call before hello")
        << proto::Frame(*proto::Encode(proto::Call{1, int(SetupOp::SaveSettings), {}}));
    QTest::newRow("other version")
        << proto::Frame(proto::Encode(proto::ClientHello{99, QStringLiteral("{A}"), {}}));
    QTest::newRow("empty client id")
        << proto::Frame(proto::Encode(proto::ClientHello{proto::kVersion, QString(), {}}));
    QTest::newRow("oversized") << QByteArray::fromHex("7fffffff");
    // Before the handshake even a frame a welcomed client could send is too large.
    QTest::newRow("large hello") << QByteArray::fromHex("00010000") + QByteArray(65536, 'x');
}

void TestSetupLink::handshakeRefusals() {
    QFETCH(QByteArray, hello);
    QVERIFY(m_host->start(options()).ok());
    QLocalSocket s;
    s.connectToServer(LocalSocketPath(m_home->path()));
    QVERIFY(s.waitForConnected(2000));
    s.write(hello);
    // The server answers with its hello and then a refusal, and closes.
    QByteArray got;
    QElapsedTimer t;
    t.start();
    // Reads until the server closes the socket or 5 s pass. A server that kept the connection open
    // fails the state check below.
    while (s.state() == QLocalSocket::ConnectedState && t.elapsed() < 5000) {
        s.waitForReadyRead(100);
        got += s.readAll();
    }
    // Picks up bytes that arrived together with the close.
    got += s.readAll();
    QCOMPARE(s.state(), QLocalSocket::UnconnectedState);
    // kMaxReplyPayload is the limit for frames coming from the server, which is what is read here.
    proto::FrameReader r(proto::kMaxReplyPayload);
    r.feed(got);
    QByteArray p;
    // Exactly two frames, in this order: the server's hello, then the refusal.
    QCOMPARE(r.next(p), proto::FrameReader::State::Payload);
    QCOMPARE(proto::PeekType(p), proto::MsgType::ServerHello);
    QCOMPARE(r.next(p), proto::FrameReader::State::Payload);
    QCOMPARE(proto::PeekType(p), proto::MsgType::Refused);
    // Everyone else is still served.
    auto a = link(QStringLiteral("{A}"));
    QVERIFY(a->GetGeneralSetup().ok());
}

void TestSetupLink::idleHandshakeIsClosed() {
    auto o = options();
    // 200 ms allowed for the client's hello.
    o.handshakeTimeoutMs = 200;
    QVERIFY(m_host->start(o).ok());
    QLocalSocket s;
    s.connectToServer(LocalSocketPath(m_home->path()));
    QVERIFY(s.waitForConnected(2000));
    // The client never sends a hello, so the server must close the connection after about 200 ms;
    // 5 s is the margin allowed.
    QTRY_COMPARE_WITH_TIMEOUT(s.state(), QLocalSocket::UnconnectedState, 5000);
}

void TestSetupLink::hostileFramesLeaveServerUp() {
    QVERIFY(m_host->start(options()).ok());
    auto a = link(QStringLiteral("{A}"));
    QVERIFY(a->PutStationSetup(QStringLiteral("S1"), ToArray(DefaultStation(QStringLiteral("S1"))))
                .ok());
    // A fixed seed makes every run send the same bytes.
    QRandomGenerator rng(4711);
    // A PutStationSetup call for S1 that the loop damages in three ways.
    const QByteArray call =
        *proto::Encode(proto::Call{1, int(SetupOp::PutStationSetup),
                                   {QStringLiteral("S1"), QVariant(QVariantList{1, 2})}});
    // A welcomed raw client sends 10,000 damaged frames.
    std::unique_ptr<QLocalSocket> s;
    int sent = 0, reconnects = 0;
    // Opens a socket and sends a valid hello as {EVIL}, so the damaged frames arrive after the
    // handshake.
    auto open = [&] {
        s = std::make_unique<QLocalSocket>();
        s->connectToServer(LocalSocketPath(m_home->path()));
        QVERIFY(s->waitForConnected(2000));
        s->write(proto::Frame(proto::Encode(proto::ClientHello{proto::kVersion,
                                                               QStringLiteral("{EVIL}"), {}})));
        s->flush();
    };
    open();
    while (sent < 10000) {
        QByteArray p;
        // Cycles through the three kinds in turn: 3,334 frames of the first kind and 3,333 of each
        // of the others.
        switch (sent % 3) {
        case 0: // a call with bytes flipped
            p = call;
            // Three random positions get random bytes. A position may be hit twice or keep its
            // value, so a frame can even arrive undamaged.
            for (int f = 0; f < 3; ++f)
                p[int(rng.bounded(p.size()))] = char(rng.bounded(256));
            break;
        case 1: // noise
            // 0 to 39 random bytes.
            p.resize(int(rng.bounded(40)));
            for (auto& ch : p)
                ch = char(rng.bounded(256));
            break;
        default: // a call cut short
            // bounded(size) is always below size, so the prefix ranges from empty to one byte
            // short of the whole call.
            p = call.left(int(rng.bounded(call.size())));
        }
        s->write(proto::Frame(p));
        ++sent;
        // Every 200 frames, waits for the writes and reopens the socket if the server has closed
        // it. Frames written to a closed socket still count in sent.
        if (sent % 200 == 0) {
            s->waitForBytesWritten(1000);
            if (s->state() != QLocalSocket::ConnectedState) {
                ++reconnects;
                open();
            }
        }
    }
    s->waitForBytesWritten(2000);
    // An oversized frame as well.
    QLocalSocket big;
    big.connectToServer(LocalSocketPath(m_home->path()));
    QVERIFY(big.waitForConnected(2000));
    // This socket sends no hello first.
    big.write(QByteArray::fromHex("7fffffff") + QByteArray(1000, 'x'));
    big.waitForBytesWritten(1000);

    // A new client can still connect and the data is as before: S1 is still valid and
    // General,Stations still lists only S1, so no damaged call changed anything.
    auto b = link(QStringLiteral("{B}"));
    QVERIFY(b->isConnected());
    QVERIFY(a->GetStationSetup(QStringLiteral("S1")).ok());
    QVERIFY(a->GetStationSetup(QStringLiteral("S1"))->isValid());
    QCOMPARE(b->GetValue(QStringLiteral("General,Stations")).valueOr({}), QStringLiteral("S1"));
    qInfo("10000 frames, %d reconnects", reconnects);
}

void TestSetupLink::oneServerPerHome() {
    QVERIFY(m_host->start(options()).ok());
    // A second host on the same home.
    ServerHost second;
    auto st = second.start(options());
    QVERIFY(!st.ok());
    QVERIFY(st.error().contains(QStringLiteral("another qvsetup")));
    // The first one still serves.
    auto a = link(QStringLiteral("{A}"));
    QVERIFY(a->GetGeneralSetup().ok());
}

void TestSetupLink::runtimeDirIsPrivate() {
    QVERIFY(m_host->start(options()).ok());
    const QFileInfo dir(RuntimeDir(m_home->path()));
    // The runtime directory has no read, write or search bit for group or others.
    QCOMPARE(dir.permissions() & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                  QFile::ExeOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    const QFileInfo sock(LocalSocketPath(m_home->path()));
    QVERIFY(sock.exists());
    struct stat st {};
    // stat gives the socket's full mode bits; masked with 07777 they must be exactly 0600, read
    // and write for the owner only.
    QCOMPARE(::stat(QFile::encodeName(sock.filePath()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
}

void TestSetupLink::operatorsGroupMayConnect() {
    // The process's own group, which it can give the socket without extra rights.
    struct group* g = getgrgid(getgid());
    QVERIFY(g);
    auto o = options();
    o.socketGroup = QString::fromLocal8Bit(g->gr_name);
    QVERIFY(m_host->start(o).ok());
    const QFileInfo dir(RuntimeDir(m_home->path()));
    QCOMPARE(dir.groupId(), uint(g->gr_gid));
    QVERIFY(dir.permissions() & QFile::ExeGroup);
    QVERIFY(!(dir.permissions() & (QFile::ReadOther | QFile::ExeOther | QFile::WriteOther)));
    const QFileInfo sock(LocalSocketPath(m_home->path()));
    QCOMPARE(sock.groupId(), uint(g->gr_gid));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(sock.filePath()).constData(), &st), 0);
    // 0660 lets group members connect and still gives others nothing.
    QCOMPARE(st.st_mode & 07777, mode_t(0660));
    auto a = link(QStringLiteral("{A}"));
    QVERIFY(a->GetGeneralSetup().ok());

    m_host = std::make_unique<ServerHost>();
    // A group that does not exist makes start fail.
    o.socketGroup = QStringLiteral("no-such-group-qv");
    QVERIFY(!m_host->start(o).ok());
}

// Local and remote clients have slots of their own: a desktop full of silent
// local sessions does not keep a keyed remote client out, and whoever is
// refused is told why.
void TestSetupLink::localAndRemoteSlotsAreSeparate() {
    auto o = tcpOptions();
    // At most 8 local and 2 remote clients, counted apart.
    o.maxLocalClients = 8;
    o.maxRemoteClients = 2;
    QVERIFY(m_host->start(o).ok());
    std::vector<std::unique_ptr<SetupLink>> locals;
    for (int i = 0; i < 8; ++i) {
        locals.push_back(link(QStringLiteral("{L%1}").arg(i)));
        QVERIFY(locals.back()->isConnected());
    }
    // A ninth local client, refused with a reason.
    SetupLink extra;
    LinkEndpoint ep;
    ep.localPath = LocalSocketPath(m_home->path());
    auto st = extra.connectTo(ep);
    QVERIFY(!st.ok());
    QVERIFY2(st.error().contains(QStringLiteral("too many local clients")), qPrintable(st.error()));

    QElapsedTimer t;
    t.start();
    Status rs;
    // A remote client gets in at once even though every local slot is taken.
    auto r1 = tcpLink(o, QStringLiteral("{R1}"), &rs);
    QVERIFY2(rs.ok(), qPrintable(rs.error()));
    QVERIFY(r1->GetGeneralSetup().ok());
    QVERIFY(t.elapsed() < 1000);
    auto r2 = tcpLink(o, QStringLiteral("{R2}"), &rs);
    QVERIFY(rs.ok());
    // A third remote client exceeds the limit of 2.
    auto r3 = tcpLink(o, QStringLiteral("{R3}"), &rs);
    QVERIFY(!rs.ok());
    QVERIFY2(rs.error().contains(QStringLiteral("too many remote clients")), qPrintable(rs.error()));
    // A slot that frees is taken again.
    locals.pop_back();
    QTRY_COMPARE_WITH_TIMEOUT(onServer([this] { return m_host->service->localClientCount(); }), 7,
                              5000);
    // The same SetupLink that was refused connects now that a slot is free.
    QVERIFY(extra.connectTo(ep).ok());
}

// TCP peers that never finish TLS: past their own limit (in all and per
// address) they are closed at once, and each is aborted when its handshake
// time is up, so no descriptor is held for them.
void TestSetupLink::unauthenticatedPeersHaveALimit() {
    auto o = tcpOptions();
    // At most six silent peers in all and three from any one address; each gets half a second to
    // finish.
    o.maxUnauthenticated = 6;
    o.maxUnauthenticatedPerAddress = 3;
    o.handshakeTimeoutMs = 500;
    QVERIFY(m_host->start(o).ok());
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    // 127.0.0.1 and 127.0.0.2 are both loopback: two source addresses.
    for (const char* from : {"127.0.0.1", "127.0.0.2"}) {
        // Five from each address: ten peers that connect and then send nothing.
        for (int i = 0; i < 5; ++i) {
            auto s = std::make_unique<QTcpSocket>();
            if (!s->bind(QHostAddress(QString::fromLatin1(from)), 0))
                QSKIP("cannot bind a second loopback address");
            s->connectToHost(QHostAddress::LocalHost, o.tcpPort);
            QVERIFY(s->waitForConnected(2000));
            silent.push_back(std::move(s));
        }
    }
    // Three of each address are held; the rest were closed at once.
    auto closedCount = [&] {
        int n = 0;
        for (auto& s : silent) {
            // A short read wait lets the socket process a close from the server, so its state is
            // up to date.
            s->waitForReadyRead(1);
            n += s->state() == QAbstractSocket::UnconnectedState ? 1 : 0;
        }
        return n;
    };
    // For each address, 3 of 5 peers are held and 2 closed, 4 closed in all. The 6 held peers
    // reach the overall limit.
    QTRY_COMPARE_WITH_TIMEOUT(closedCount(), 4, 2000);
    QCOMPARE(onServer([this] { return m_host->service->unauthenticatedCount(); }), 6);
    // A keyed client is turned away only while the peers hold the slots of its address.
    QTRY_COMPARE_WITH_TIMEOUT(closedCount(), 10, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(onServer([this] { return m_host->service->clientCount(); }), 0, 2000);
    Status rs;
    auto keyed = tcpLink(o, QStringLiteral("{K}"), &rs);
    QVERIFY2(rs.ok(), qPrintable(rs.error()));
    QVERIFY(keyed->GetGeneralSetup().ok());
}

// A session without an event subscription that stays silent past the idle
// limit is closed; a subscribed one stays.
void TestSetupLink::idleSessionsAreClosed() {
    auto o = options();
    // A 300 ms idle limit.
    o.idleTimeoutMs = 300;
    QVERIFY(m_host->start(o).ok());
    auto idle = link(QStringLiteral("{IDLE}"));
    auto busy = link(QStringLiteral("{BUSY}"));
    // Subscribed, but makes no calls.
    auto listener = link(QStringLiteral("{EVENTS}"));
    QVERIFY(listener->subscribe().ok());
    QSignalSpy lost(idle.get(), &SetupLink::connectionLost);
    QElapsedTimer t;
    t.start();
    // For one second, more than three times the limit, busy calls every 100 ms while idle and
    // listener make no calls.
    while (t.elapsed() < 1000) {
        QVERIFY(busy->ping({1}).ok()); // calls keep a session alive
        QTest::qWait(100);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!idle->isConnected(), 2000);
    QVERIFY(!idle->GetGeneralSetup().ok());
    QVERIFY(busy->isConnected());
    QVERIFY(listener->isConnected());
    QVERIFY(listener->ping({1}).ok());
}

// The local listener is made again when its socket file disappears (the
// listener also removes it itself when an accept fails for want of
// descriptors).
void TestSetupLink::lostLocalSocketIsMadeAgain() {
    auto o = options();
    // The server checks its listener every 100 ms.
    o.listenerCheckMs = 100;
    QVERIFY(m_host->start(o).ok());
    const QString path = LocalSocketPath(m_home->path());
    // Removes the socket file under the running server; it must reappear within 3 s.
    QVERIFY(QFile::remove(path));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 3000);
    auto a = link(QStringLiteral("{A}"));
    QVERIFY(a->isConnected());
    QVERIFY(a->GetGeneralSetup().ok());
}

// Text with an unpaired surrogate would be saved as "?" and make two
// different names one: it is refused where it arrives, and nothing changes.
void TestSetupLink::illFormedTextIsRefused_data() {
    QTest::addColumn<int>("op");
    QTest::addColumn<QVariantList>("args");
    // U+D800 is a high surrogate; followed by T, it has no low half.
    const QString lone = QStringLiteral("S") + QChar(0xD800) + QStringLiteral("T");
    // U+DC01 is a low surrogate with no high half before it.
    const QString trail = QStringLiteral("S") + QChar(0xDC01);
    // The rows carry the bad text in each place a call can hold it: a station name, a text field
    // inside a record, a key path, a value written with WriteKey and a string list passed to ping.
    QTest::newRow("station name") << int(SetupOp::PutStationSetup)
                                  << QVariantList{lone, QVariant(ToArray(DefaultStation(lone)))};
    QTest::newRow("field of a record")
        << int(SetupOp::PutStationSetup)
        << QVariantList{QStringLiteral("S1"), [&] {
                            TStationSetup s = DefaultStation(QStringLiteral("S1"));
                            s.StationText = trail;
                            return QVariant(ToArray(s));
                        }()};
    QTest::newRow("key path") << int(SetupOp::SetValue)
                              << QVariantList{QStringLiteral("Station:") + lone +
                                                  QStringLiteral(",UnitId"),
                                              QStringLiteral("U")};
    QTest::newRow("value") << int(SetupOp::WriteKey)
                           << QVariantList{QStringLiteral("Free"), QStringLiteral("Key"), trail};
    QTest::newRow("text list") << int(proto::ControlOp::Ping) << QVariantList{QStringList{trail}};
}

void TestSetupLink::illFormedTextIsRefused() {
    QFETCH(int, op);
    QFETCH(QVariantList, args);
    QVERIFY(m_host->start(options()).ok());
    QLocalSocket s;
    s.connectToServer(LocalSocketPath(m_home->path()));
    QVERIFY(s.waitForConnected(2000));
    // A raw client sends its hello and one call with sequence number 7, then reads frames until
    // the reply arrives.
    s.write(proto::Frame(
        proto::Encode(proto::ClientHello{proto::kVersion, QStringLiteral("{RAW}"), {}})));
    auto call = proto::Encode(proto::Call{7, op, args});
    QVERIFY(call.ok());
    s.write(proto::Frame(*call));
    proto::FrameReader r(proto::kMaxReplyPayload);
    QByteArray p;
    QElapsedTimer t;
    t.start();
    std::optional<proto::Reply> reply;
    while (!reply && t.elapsed() < 5000) {
        s.waitForReadyRead(100);
        r.feed(s.readAll());
        while (r.next(p) == proto::FrameReader::State::Payload)
            if (proto::PeekType(p) == proto::MsgType::Reply)
                reply = *proto::DecodeReply(p);
    }
    QVERIFY(reply);
    // The reply answers the call's sequence number 7.
    QCOMPARE(reply->seq, 7u);
    QVERIFY(!reply->ok);
    QVERIFY2(reply->error.contains(QStringLiteral("unpaired surrogate")), qPrintable(reply->error));
    auto a = link(QStringLiteral("{A}"));
    // Nothing was stored: no station is listed and Free,Key is still missing.
    QCOMPARE(a->GetValue(QStringLiteral("General,Stations")).valueOr({}), QString());
    QCOMPARE(a->GetValue(QStringLiteral("Free,Key")).valueOr({}), QStringLiteral("ERROR"));
}

// Remote clients may neither start programs nor change which programs run,
// unless the server allows it; writing a record back unchanged is fine, and
// local clients may do all of it.
void TestSetupLink::remoteClientsAndPrograms_data() {
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("allowed"); // --remote-programs
    QTest::addColumn<bool>("mayChange");
    // mayChange says whether program settings may be changed and programs started; only a remote
    // client without the allowance is refused.
    QTest::newRow("local") << false << false << true;
    QTest::newRow("remote") << true << false << false;
    QTest::newRow("remote, allowed") << true << true << true;
}

void TestSetupLink::remoteClientsAndPrograms() {
    QFETCH(bool, remote);
    QFETCH(bool, allowed);
    QFETCH(bool, mayChange);
    // tcpOptions gives the server a TCP listener, even in the local row.
    auto o = tcpOptions();
    o.remotePrograms = allowed;
    QVERIFY(m_host->start(o).ok());
    // A local owner first sets RunPrograms, so there is a value to compare against.
    auto owner = link(QStringLiteral("{OWNER}"));
    TRTUServerSetup rtu;
    QVERIFY(FromArray(*owner->GetRTUServerSetup(), rtu));
    rtu.RunPrograms = QStringLiteral("/opt/quorvane/bin/qvrtu");
    QVERIFY(owner->PutRTUServerSetup(ToArray(rtu)).ok());

    Status rs;
    // In the local row rs keeps its default value, which counts as success.
    auto c = remote ? tcpLink(o, QStringLiteral("{C}"), &rs) : link(QStringLiteral("{C}"));
    QVERIFY2(rs.ok() && c->isConnected(), qPrintable(rs.error()));
    // When changes are allowed, a call may still fail for another reason, but not with the
    // remote-client refusal. When they are not allowed, the call must fail with that refusal.
    auto refusedUnless = [&](const Status& st, const char* what) {
        if (mayChange) {
            QVERIFY2(st.ok() || !st.error().contains(QStringLiteral("remote clients")),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(what), st.error())));
        } else {
            QVERIFY2(!st.ok() && st.error().contains(QStringLiteral("remote clients may not")),
                     what);
        }
    };
    // The record written back as it is, with another port: always allowed.
    TRTUServerSetup same = rtu;
    same.RunPrograms = rtu.RunPrograms;
    // Writing the record back with RunPrograms unchanged succeeds in every row.
    QVERIFY(c->PutRTUServerSetup(ToArray(same)).ok());
    TRTUServerSetup changed = rtu;
    changed.RunPrograms = QStringLiteral("/bin/sh -c evil");
    refusedUnless(c->PutRTUServerSetup(ToArray(changed)), "PutRTUServerSetup");
    refusedUnless(c->SetValue(QStringLiteral("Decoder,RunPrograms"), QStringLiteral("/tmp/x")),
                  "SetValue");
    refusedUnless(c->WriteKey(QStringLiteral("DDS"), QStringLiteral("runprograms"),
                              QStringLiteral("/tmp/x")),
                  "WriteKey");
    const auto started = c->StartupApplications(QStringLiteral("{C}"));
    // StartupApplications returns a value, not a Status, so its error is wrapped to go through the
    // same check.
    refusedUnless(started.ok() ? Status() : Status(Error{started.error()}), "StartupApplications");
    // After a refusal, the owner still reads the RunPrograms it set.
    if (!mayChange) {
        TRTUServerSetup now;
        QVERIFY(FromArray(*owner->GetRTUServerSetup(), now));
        QCOMPARE(now.RunPrograms, rtu.RunPrograms);
    }
}

void TestSetupLink::serverRunningProbes() {
    QVERIFY(!ServerRunning(m_home->path()));
    QVERIFY(m_host->start(options()).ok());
    QVERIFY(ServerRunning(m_home->path()));
    m_host->stop();
    QVERIFY(!ServerRunning(m_home->path()));
    // A socket file nobody serves is not a running server.
    QDir().mkpath(RuntimeDir(m_home->path()));
    QFile stale(LocalSocketPath(m_home->path()));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    QVERIFY(!ServerRunning(m_home->path()));
}

namespace {
// Records each start as the program and its arguments joined by spaces and returns result; nothing
// is actually started.
class ScriptedLauncher : public ProcessLauncher {
public:
    bool result = true;
    QStringList calls;
    bool startDetached(const QString& program, const QStringList& args,
                       const QString&) override {
        calls.append(program + QLatin1Char(' ') + args.join(QLatin1Char(' ')));
        return result;
    }
};
} // namespace

// launches and waits are the counts LaunchServer must reach: calls to startDetached and calls to
// the wait hook.
void TestSetupLink::launchServer_data() {
    QTest::addColumn<bool>("programExists");
    QTest::addColumn<bool>("launchOk");
    QTest::addColumn<int>("readyAfter"); // probes until running; 0 running already; -1 never
    QTest::addColumn<bool>("expected");
    QTest::addColumn<int>("launches");
    QTest::addColumn<int>("waits");
    QTest::newRow("already running") << true << true << 0 << true << 0 << 0;
    // With readyAfter 3, probe 0 fails and one launch follows; probes 1, 2 and 3 each come after a
    // wait, giving 3 waits. Row 11 is the last probe allowed, and "never ready" gives up after the
    // same 11 waits.
    QTest::newRow("ready at third probe") << true << true << 3 << true << 1 << 3;
    QTest::newRow("ready at last probe") << true << true << 11 << true << 1 << 11;
    QTest::newRow("never ready") << true << true << -1 << false << 1 << 11;
    // A failed launch means no waits at all.
    QTest::newRow("cannot start") << true << false << -1 << false << 1 << 0;
    // No qvsetup exists in the home or the program directory, so nothing is launched.
    QTest::newRow("no program") << false << true << -1 << false << 0 << 0;
}

void TestSetupLink::launchServer() {
    QFETCH(bool, programExists);
    QFETCH(bool, launchOk);
    QFETCH(int, readyAfter);
    QFETCH(bool, expected);
    QFETCH(int, launches);
    QFETCH(int, waits);
    const QString home = m_home->path() + QLatin1Char('/');
    // An empty program directory, so only the home's qvsetup can be found.
    QTemporaryDir programDir;
    if (programExists) {
        // An empty executable file is enough, because the scripted launcher never runs it.
        QFile f(home + QStringLiteral("qvsetup"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ScriptedLauncher launcher;
    launcher.result = launchOk;
    int probes = 0;
    QList<int> waited;
    LaunchOptions o;
    o.launcher = &launcher;
    o.programDir = programDir.path();
    // Counts probes from 0 and reports the server running from probe readyAfter on; with -1 it
    // never does.
    o.running = [&](const QString& h) {
        const int n = probes++;
        return readyAfter >= 0 && n >= readyAfter;
    };
    // Records each wait instead of sleeping; every wait must be 1000 ms.
    o.wait = [&](int ms) { waited.append(ms); };
    QCOMPARE(LaunchServer(home, o), expected);
    QCOMPARE(launcher.calls.size(), launches);
    // The program is started with --home and the home, both as given with the trailing slash.
    if (launches)
        QCOMPARE(launcher.calls.first(),
                 home + QStringLiteral("qvsetup --home ") + home);
    QCOMPARE(waited.size(), waits);
    for (int ms : waited)
        QCOMPARE(ms, 1000);
}

void TestSetupLink::findSetupProgram() {
    QTemporaryDir programDir;
    const QString home = m_home->path() + QLatin1Char('/');
    // Neither directory has qvsetup yet, so the result is an empty string.
    QCOMPARE(FindSetupProgram(home, programDir.path()), QString());
    auto make = [](const QString& path, bool exec) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.setPermissions(exec ? (QFile::ReadOwner | QFile::ExeOwner) : QFile::ReadOwner);
    };
    make(programDir.path() + QStringLiteral("/qvsetup"), true);
    QCOMPARE(FindSetupProgram(home, programDir.path()),
             programDir.path() + QStringLiteral("/qvsetup"));
    // The home's copy is skipped because it is not executable, so the program directory's copy is
    // still found.
    make(home + QStringLiteral("qvsetup"), false); // not executable: passed over
    QCOMPARE(FindSetupProgram(home, programDir.path()),
             programDir.path() + QStringLiteral("/qvsetup"));
    QFile::remove(home + QStringLiteral("qvsetup"));
    make(home + QStringLiteral("qvsetup"), true); // the home's own comes first
    // Once the home's copy is executable, it is preferred over the program directory's.
    QCOMPARE(FindSetupProgram(home, programDir.path()), home + QStringLiteral("qvsetup"));
}

void TestSetupLink::homeDirEndsInSlash() {
    // A home without a trailing slash gets one.
    QVERIFY(MachineSettings::setValue(QStringLiteral("Settings"), QStringLiteral("Home"),
                                      QStringLiteral("/srv/quorvane")));
    QCOMPARE(HomeDir(), QStringLiteral("/srv/quorvane/"));
    QVERIFY(MachineSettings::setValue(QStringLiteral("Settings"), QStringLiteral("Home"),
                                      QStringLiteral("/srv/q2/")));
    QCOMPARE(HomeDir(), QStringLiteral("/srv/q2/"));
    QVERIFY(MachineSettings::setValue(QStringLiteral("Settings"), QStringLiteral("Home"),
                                      QString()));
    // An empty setting falls back to the working directory, with a slash added.
    QCOMPARE(HomeDir(), QDir::currentPath() + QLatin1Char('/'));
}

void TestSetupLink::endpointFor_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("expectHost");
    QTest::addColumn<int>("expectPort");
    QTest::addColumn<QByteArray>("expectKey");
    // An empty host means this machine: a local endpoint with no port or key.
    QTest::newRow("this machine") << QString() << QString() << 0 << QByteArray();
    QTest::newRow("name") << QStringLiteral("hydro1") << QStringLiteral("hydro1")
                          << int(kDefaultSetupPort) << QByteArray("secret-of-hydro1");
    QTest::newRow("name and port") << QStringLiteral("hydro1:5000") << QStringLiteral("hydro1")
                                   << 5000 << QByteArray("secret-of-hydro1");
    // Brackets set an IPv6 address apart from its port; the host is stored without them.
    QTest::newRow("v6 and port") << QStringLiteral("[::1]:6000") << QStringLiteral("::1") << 6000
                                 << QByteArray();
    // A bare IPv6 address is not split at its colons, so the default port applies.
    QTest::newRow("v6") << QStringLiteral("fe80::1") << QStringLiteral("fe80::1")
                        << int(kDefaultSetupPort) << QByteArray();
    // A port that is not a number, or is above 65535, leaves port 0, while the host and its key
    // are still taken.
    QTest::newRow("port not a number") << QStringLiteral("hydro1:http") << QStringLiteral("hydro1")
                                       << 0 << QByteArray("secret-of-hydro1");
    QTest::newRow("port too large") << QStringLiteral("hydro1:70000") << QStringLiteral("hydro1")
                                    << 0 << QByteArray("secret-of-hydro1");
}

void TestSetupLink::endpointFor() {
    QFETCH(QString, host);
    QFETCH(QString, expectHost);
    QFETCH(int, expectPort);
    QFETCH(QByteArray, expectKey);
    // Only hydro1 has a key, so the IPv6 rows expect none.
    QVERIFY(MachineSettings::setValue(QStringLiteral("RemoteServers"),
                                      QStringLiteral("hydro1/AccessKey"),
                                      QStringLiteral("secret-of-hydro1")));
    const LinkEndpoint ep = EndpointFor(host, m_home->path());
    if (expectHost.isEmpty()) {
        QVERIFY(ep.isLocal());
        QCOMPARE(ep.localPath, LocalSocketPath(m_home->path()));
        return;
    }
    QVERIFY(!ep.isLocal());
    QCOMPARE(ep.host, expectHost);
    QCOMPARE(int(ep.port), expectPort);
    QCOMPARE(ep.accessKey, expectKey);
    // Port 0 marks a bad port, and ConnectServer refuses such a host with a message.
    if (expectPort == 0) {
        SetupLink l;
        auto st = ConnectServer(l, host, m_home->path());
        QVERIFY(!st.ok());
        QVERIFY(st.error().contains(QStringLiteral("not a host name")));
    }
}

QTEST_GUILESS_MAIN(TestSetupLink)
#include "tst_setuplink.moc"
