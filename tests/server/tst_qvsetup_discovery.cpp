// qvsetup answering discovery, and qvtool discover, over loopback: three
// servers on 127.0.0.2, .3 and .4 in two groups, the third told not to
// answer; a server without TCP access; floods and junk.

#include "DiscoveryServers.h"

#include "util/MachineSettings.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// Holds the result of one qvtool run. The code stays -1 when the process does not finish within 20
// seconds, so a hung tool fails every check against 0, 1 or 2 instead of passing by accident.
struct Tool {
    int code = -1;
    QString out;
    QString err;
};

// Starts qvtool with the given arguments and waits up to 20 seconds. On a timeout it returns the
// default Tool without reading any output. Both streams are decoded as UTF-8.
Tool qvtool(const QStringList& args) {
    QProcess p;
    p.start(qvtoolProgram(), args);
    Tool t;
    if (!p.waitForFinished(20000))
        return t;
    t.code = p.exitCode();
    t.out = QString::fromUtf8(p.readAllStandardOutput());
    t.err = QString::fromUtf8(p.readAllStandardError());
    return t;
}

QStringList targetArgs(const DiscoveryServers& s) {
    QStringList args;
    for (const DiscoveryTarget& t : s.targets())
        args << QStringLiteral("--target") << t.address.toString() + u':' + QString::number(t.port);
    return args;
}

// Queries from `from` to `to`; the answers within `waitMs`.
QList<QByteArray> ask(QUdpSocket& from, const DiscoveryTarget& to, const QByteArray& query, int times,
                      int waitMs) {
    // All copies of the query are sent before any reading starts, so the answers to a burst are
    // counted together.
    for (int i = 0; i < times; ++i)
        from.writeDatagram(query, to.address, to.port);
    QList<QByteArray> answers;
    QElapsedTimer t;
    t.start();
    // Keeps listening for the whole of waitMs even after an answer arrives, so late or surplus
    // answers are counted too. Each 20 ms round drains every pending datagram.
    while (t.elapsed() < waitMs) {
        from.waitForReadyRead(20);
        while (from.hasPendingDatagrams())
            answers.append(from.receiveDatagram().data());
    }
    return answers;
}

} // namespace

class TestQvsetupDiscovery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void qvtoolListsAnsweringServers();
    void qvtoolJson();
    void qvtoolRefusesBadArguments_data();
    void qvtoolRefusesBadArguments();
    void qvtoolTakesTargetsFromSettings();
    void noAnswerWithoutTcp();
    void answersNeverOutgrowQueries();
    void floodIsRateLimited();
    void junkLeavesServerServing();
    void foundAcrossNamespaces();

private:
    // The discovery servers are shared by all test functions. They are started once in
    // initTestCase, and the tests refer to them by their index in servers.
    DiscoveryServers m_servers;
    // This directory serves as QV_CONFIG_DIR. It lives as long as the test object, so the
    // RemoteServers and Discovery settings written by the tests stay inside it.
    QTemporaryDir m_config;
};

void TestQvsetupDiscovery::initTestCase() {
    // Settings of this run alone: the pinned certificates of an earlier run's
    // servers must not meet this run's.
    QVERIFY(m_config.isValid());
    // This is set before the servers start, so child processes started from here on inherit this
    // environment.
    qputenv("QV_CONFIG_DIR", QFile::encodeName(m_config.path()));
    QString why;
    QVERIFY2(m_servers.start(DiscoveryServers::usual(), &why), qPrintable(why));
}

// Releases the servers here, while m_config still exists.
void TestQvsetupDiscovery::cleanupTestCase() { m_servers.servers.clear(); }

void TestQvsetupDiscovery::qvtoolListsAnsweringServers() {
    // No --json is given, so the output is plain text. qvtool waits 600 ms for answers.
    const Tool t = qvtool(QStringList{QStringLiteral("discover"), QStringLiteral("--timeout"),
                                      QStringLiteral("600")} + targetArgs(m_servers));
    QVERIFY2(t.code == 0, qPrintable(t.err));
    // Sorted by group; the third server is silent. The names do not resolve
    // here, so the hosts are the addresses the answers came from.
    const auto& s = m_servers.servers;
    // Each answering server gives one tab-separated line: group, host, version. LAKES sorts before
    // RIVERS, so servers[1] comes first although it is second in the list. The silent third server
    // gives no line.
    QCOMPARE(t.out, QStringLiteral("LAKES\t%1\t1\nRIVERS\t%2\t1\n").arg(s[1]->hostText(), s[0]->hostText()));
    // Each host text reaches its server with the key it needs.
    SetupLink link;
    // The key is stored under the server's address with the suffix "/AccessKey" in the
    // RemoteServers section. The host text printed by discover must lead to it.
    MachineSettings::setValue(QStringLiteral("RemoteServers"), s[1]->address + QStringLiteral("/AccessKey"),
                              s[1]->accessKey());
    QVERIFY(ConnectServer(link, s[1]->hostText(), QStringLiteral("/nonexistent/")).ok());
}

void TestQvsetupDiscovery::qvtoolJson() {
    const Tool t = qvtool(QStringList{QStringLiteral("discover"), QStringLiteral("--json"),
                                      QStringLiteral("--timeout"), QStringLiteral("600")} +
                          targetArgs(m_servers));
    QVERIFY2(t.code == 0, qPrintable(t.err));
    // Invalid JSON yields a null document whose array is empty. A malformed output therefore fails
    // the size check below rather than crashing.
    const QJsonArray arr = QJsonDocument::fromJson(t.out.toUtf8()).array();
    QCOMPARE(arr.size(), 2);
    // Only the first element is compared. It must be server [1] in the LAKES group, the same order
    // as the text output, with the version as the integer 1.
    QCOMPARE(arr[0].toObject(), (QJsonObject{{QStringLiteral("group"), QStringLiteral("LAKES")},
                                             {QStringLiteral("host"), m_servers.servers[1]->hostText()},
                                             {QStringLiteral("version"), 1}}));
}

// Each row gives the arguments after "discover", the expected exit code and a fragment expected on
// stderr. Argument errors exit with 2 and silence exit with 1. The empty fragment in the last row
// matches any stderr, because contains("") is true.
void TestQvsetupDiscovery::qvtoolRefusesBadArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    // A name is refused: a target must be an IPv4 literal.
    QTest::newRow("not an address") << QStringList{u"--target"_s, u"hydro1"_s} << 2 << u"is not an IPv4 address"_s;
    // 99999 is outside the port range of 0 to 65535.
    QTest::newRow("bad port") << QStringList{u"--target"_s, u"127.0.0.2:99999"_s} << 2 << u"port"_s;
    QTest::newRow("target without value") << QStringList{u"--target"_s} << 2 << u"needs a value"_s;
    // A valid target is included, so the error can only come from --timeout.
    QTest::newRow("bad timeout") << QStringList{u"--timeout"_s, u"soon"_s, u"--target"_s, u"127.0.0.2"_s} << 2
                                 << u"--timeout"_s;
    QTest::newRow("unknown option") << QStringList{u"--fast"_s} << 2 << u"unknown argument"_s;
    // Nothing listens there.
    QTest::newRow("nobody answers") << QStringList{u"--target"_s, u"127.0.0.9:9"_s, u"--timeout"_s, u"200"_s} << 1 << u""_s;
}

void TestQvsetupDiscovery::qvtoolRefusesBadArguments() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, err);
    const Tool t = qvtool(QStringList{QStringLiteral("discover")} + args);
    QCOMPARE(t.code, code);
    // Stdout stays empty in every row, including the silent case, so a script reading it gets
    // nothing on failure.
    QVERIFY(t.out.isEmpty());
    QVERIFY2(t.err.contains(err), qPrintable(t.err));
}

void TestQvsetupDiscovery::qvtoolTakesTargetsFromSettings() {
    // No --target or --timeout is passed below, so the two answering servers can only be found
    // through these settings.
    QVERIFY(MachineSettings::setValue(QStringLiteral("Discovery"), QStringLiteral("Targets"),
                                      m_servers.targetsText()));
    QVERIFY(MachineSettings::setValue(QStringLiteral("Discovery"), QStringLiteral("DurationMs"), 400));
    const Tool t = qvtool({QStringLiteral("discover")});
    QVERIFY2(t.code == 0, qPrintable(t.err));
    // Two lines, because the silent third server in targetsText adds none.
    QCOMPARE(t.out.count(u'\n'), 2);
    // A broken setting is named, not taken as "no targets".
    QVERIFY(MachineSettings::setValue(QStringLiteral("Discovery"), QStringLiteral("Targets"),
                                      QStringLiteral("127.0.0.2:70000")));
    // The port 70000 is out of range, so the setting is broken.
    const Tool bad = qvtool({QStringLiteral("discover")});
    QCOMPARE(bad.code, 2);
    QVERIFY2(bad.err.contains(u"[Discovery] Targets"), qPrintable(bad.err));
    // Clears Targets so that later qvtool runs without --target do not pick up this run's servers.
    QVERIFY(MachineSettings::setValue(QStringLiteral("Discovery"), QStringLiteral("Targets"), QString()));
}

void TestQvsetupDiscovery::noAnswerWithoutTcp() {
    // Without TCP nobody elsewhere could connect: the server keeps quiet.
    QTemporaryDir home;
    // The server gets only discovery options and no --tcp-port.
    QvsetupProcess p(home.path());
    const quint16 port = freeUdpPort({QHostAddress(QStringLiteral("127.0.0.5"))});
    QVERIFY(p.start({QStringLiteral("--discovery-port"), QString::number(port),
                     QStringLiteral("--discovery-address"), QStringLiteral("127.0.0.5")}));
    const Tool t = qvtool({QStringLiteral("discover"), QStringLiteral("--timeout"), QStringLiteral("300"),
                           QStringLiteral("--target"), QStringLiteral("127.0.0.5:%1").arg(port)});
    // Exit code 1 is the same silence result as the "nobody answers" row.
    QCOMPARE(t.code, 1);
    QVERIFY(t.out.isEmpty());
}

void TestQvsetupDiscovery::answersNeverOutgrowQueries() {
    const DiscoveryTarget alpha = m_servers.targets().first();
    const QByteArray nonce = NewDiscoveryNonce();
    // "QVDA", version, nonce, port, version, "alpha", "RIVERS" with their lengths.
    const int answerSize = 4 + 1 + 16 + 2 + 4 + 1 + 5 + 1 + 6;
    QUdpSocket s;
    QVERIFY(s.bind(QHostAddress(QStringLiteral("127.0.0.11")), 0));
    // The sizes tried are the minimum, 39, 40 and the full query size. A query shorter than the
    // 40-byte answer gets no reply, and no reply may be longer than its query.
    for (int size : {kDiscoveryMinQueryBytes, answerSize - 1, answerSize, kDiscoveryQueryBytes}) {
        const auto got = ask(s, alpha, EncodeDiscoveryQuery(nonce, size), 1, 150);
        QCOMPARE(got.size(), size >= answerSize ? 1 : 0);
        for (const QByteArray& a : got)
            QVERIFY(a.size() <= size);
    }
}

void TestQvsetupDiscovery::floodIsRateLimited() {
    const DiscoveryTarget alpha = m_servers.targets().first();
    QUdpSocket flooder;
    QVERIFY(flooder.bind(QHostAddress(QStringLiteral("127.0.0.12")), 0));
    // 1000 identical queries go out at once, and the answers are counted over 500 ms.
    const auto got = ask(flooder, alpha, EncodeDiscoveryQuery(NewDiscoveryNonce()), 1000, 500);
    // A burst of ten and five a second after it.
    QVERIFY2(got.size() >= 10 && got.size() <= 16, qPrintable(QString::number(got.size())));
    // Others are answered meanwhile.
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress(QStringLiteral("127.0.0.13")), 0));
    // A fresh source address is answered at once, so the limit belongs to the flooding address,
    // not to the server as a whole.
    QCOMPARE(ask(other, alpha, EncodeDiscoveryQuery(NewDiscoveryNonce()), 1, 300).size(), 1);
}

void TestQvsetupDiscovery::junkLeavesServerServing() {
    const DiscoveryTarget alpha = m_servers.targets().first();
    QUdpSocket junk;
    QVERIFY(junk.bind(QHostAddress(QStringLiteral("127.0.0.14")), 0));
    auto* rng = QRandomGenerator::global();
    // Sends 10000 datagrams with random lengths from 1 to 1499 bytes, since bounded excludes its
    // upper limit.
    for (int i = 0; i < 10000; ++i) {
        QByteArray d(int(rng->bounded(1, 1500)), Qt::Uninitialized);
        rng->fillRange(reinterpret_cast<quint32*>(d.data()), d.size() / 4);
        // This happens for i = 0, 3, 6 and so on, so a third of the junk gets past the header
        // check and the body parsing must reject it.
        if (i % 3 == 0)
            d.replace(0, 5, QByteArray("QVDQ\1", 5)); // behind the magic
        junk.writeDatagram(d, alpha.address, alpha.port);
        // Sleeps 1 ms after every 200 sends, 50 pauses in all.
        if (i % 200 == 0)
            QThread::msleep(1); // let the receive queue drain now and then
    }
    // Still answering, and still serving its clients.
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress(QStringLiteral("127.0.0.15")), 0));
    const QByteArray nonce = NewDiscoveryNonce();
    // The single query gets a full second to be answered after the flood.
    const auto got = ask(other, alpha, EncodeDiscoveryQuery(nonce), 1, 1000);
    QCOMPARE(got.size(), 1);
    // The answer must parse and carry this query's nonce.
    QVERIFY(ParseDiscoveryAnswer(got.first(), nonce).ok());
    QVERIFY(ServerRunning(m_servers.servers.front()->proc->home()));
}

// Two network namespaces of our own joined by a veth pair on 192.0.2.0/24:
// qvsetup in one, qvtool with the default (broadcast) targets in the other.
// Nothing leaves the namespaces; they go when their processes end.
void TestQvsetupDiscovery::foundAcrossNamespaces() {
    // Merging the channels puts stdout and stderr together in out. The lambda returns -1 on a
    // timeout or a crash, and otherwise the exit code.
    auto run = [](const QString& program, const QStringList& args, QString* out = nullptr) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForFinished(20000))
            return -1;
        if (out)
            *out = QString::fromLocal8Bit(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QString why;
    // Probes with "unshare -n true". If network namespaces cannot be made, the test skips and
    // reports the tool's output.
    if (run(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}, &why) != 0)
        QSKIP(qPrintable(QStringLiteral("network namespaces cannot be made here (unshare -n: %1)")
                             .arg(why.trimmed())));
    // The client's namespace, held open by a sleeping process.
    QProcess holder;
    // The sleeping process keeps the client namespace alive. The namespace is reached later
    // through its pid with nsenter -t.
    holder.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("sleep"), QStringLiteral("120")});
    QVERIFY(holder.waitForStarted(5000));
    const QString clientPid = QString::number(holder.processId());
    // The guard kills the holder on every way out, including QSKIP and QFAIL, so the client
    // namespace goes with it.
    auto cleanup = qScopeGuard([&] {
        holder.kill();
        holder.waitForFinished(5000);
    });
    QTest::qWait(200); // unshare has made the namespace and runs sleep

    // The server's namespace: the veth pair, one end moved to the client.
    QTemporaryDir home;
    QvsetupProcess server(home.path());
    // set -e stops the script before exec if any ip step fails, so the start fails and the output
    // holds the ip error. exec replaces bash with the wrapped qvsetup command, and the veth peer
    // is moved into the holder's namespace by its pid.
    const QString setup = QStringLiteral(
        "set -e; ip link add qvs0 type veth peer name qvc0; ip link set qvc0 netns %1; "
        "ip addr add 192.0.2.1/24 brd + dev qvs0; ip link set lo up; ip link set qvs0 up; exec \"$@\"")
                              .arg(clientPid);
    // The argument after the -c script becomes bash's $0, so "$@" expands to the wrapped command
    // line alone.
    server.setWrapper({QStringLiteral("unshare"), QStringLiteral("-n"), QStringLiteral("bash"),
                       QStringLiteral("-c"), setup, QStringLiteral("qvsetup-netns")});
    // The server is given a TCP address, which it needs in order to answer discovery (see
    // noAnswerWithoutTcp).
    if (!server.start({QStringLiteral("--tcp-port"), QString::number(kDefaultSetupPort),
                       QStringLiteral("--tcp-address"), QStringLiteral("192.0.2.1"),
                       QStringLiteral("--discovery-name"), QStringLiteral("hydro-ns"),
                       QStringLiteral("--discovery-group"), QStringLiteral("NSGROUP")})) {
        const QString out = server.output();
        // A lack of permission to make links skips the test. Any other failure to start fails it.
        if (out.contains(u"Operation not permitted") || out.contains(u"RTNETLINK"))
            QSKIP(qPrintable(QStringLiteral("a veth pair cannot be made here: ") + out.trimmed()));
        QFAIL(qPrintable(QStringLiteral("qvsetup in its namespace did not start: ") + out));
    }
    const QStringList inClient{QStringLiteral("-t"), clientPid, QStringLiteral("-n")};
    QVERIFY2(run(QStringLiteral("nsenter"),
                 inClient + QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                                        QStringLiteral("ip addr add 192.0.2.2/24 brd + dev qvc0 && "
                                                       "ip link set lo up && ip link set qvc0 up")},
                 &why) == 0,
             qPrintable(why));
    // qvtool with the default targets: this namespace's one broadcast address.
    QString out;
    // env -u removes QV_NO_DEFAULT_DISCOVERY and no --target is passed, so qvtool uses its default
    // targets.
    const int code = run(QStringLiteral("nsenter"),
                         inClient + QStringList{QStringLiteral("env"), QStringLiteral("-u"),
                                                QStringLiteral("QV_NO_DEFAULT_DISCOVERY"), qvtoolProgram(),
                                                QStringLiteral("discover"), QStringLiteral("--timeout"),
                                                QStringLiteral("1500")},
                         &out);
    QVERIFY2(code == 0, qPrintable(out));
    QCOMPARE(out, QStringLiteral("NSGROUP\t192.0.2.1\t1\n"));
}

QTEST_MAIN(TestQvsetupDiscovery)
#include "tst_qvsetup_discovery.moc"
