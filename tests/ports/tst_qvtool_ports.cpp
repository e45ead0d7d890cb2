// qvtool ports against a real qvsetup whose machine is a fake device tree.

#include "FakeDevices.h"
#include "QvsetupProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

namespace {

// Outcome of one qvtool run. exitCode stays -1, with out and err empty, when the process does not
// finish within run's timeout; no test row expects -1, so a hung qvtool fails every comparison.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

// One qvsetup server runs for the whole test case over the fake device tree. Each test starts
// qvtool as a child process with QV_HOME set to the same home directory, so all test functions
// share one serial-port map.
class TestQvtoolPorts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void listsTheMachinesPorts();
    void mapAndUnmap_data();
    void mapAndUnmap();
    void usageAndConnectionErrors_data();
    void usageAndConnectionErrors();

private:
    // An empty `home` means m_home. usageAndConnectionErrors passes a fresh empty directory, so
    // qvtool runs under a home where this test's server was never started.
    Run run(const QStringList& args, const QString& home = {});
    test::FakeDeviceTree m_tree;
    // Home directory given to the server and, by default, to every qvtool run.
    QTemporaryDir m_home;
    // Created only once the fake tree and environment are ready. It stays null if initTestCase
    // fails earlier.
    std::unique_ptr<test::QvsetupProcess> m_server;
};

// Devices and environment variables are set before the server is made and started. A server
// process that inherits this environment therefore sees the fake tree instead of the real machine.
void TestQvtoolPorts::initTestCase() {
    QVERIFY(m_tree.valid() && m_home.isValid());
    // listsTheMachinesPorts expects only ttyS0 and the USB adapter in its output. The second UART
    // added here is not in that expected listing.
    m_tree.addUart(0);
    m_tree.addUart(1, 0);
    m_tree.addUsb(QStringLiteral("ttyUSB0"), QStringLiteral("1-1"), QStringLiteral("usb-logger-A"),
                  QStringLiteral("pci-1"));
    // The server's machine is the fake tree; the map lives in this test's
    // own machine settings.
    qputenv("QV_TTY_CLASS_DIR", m_tree.roots().ttyClassDir.toLocal8Bit());
    qputenv("QV_DEV_DIR", m_tree.roots().devDir.toLocal8Bit());
    qputenv("QV_MODEM_BUS", "none");
    // Removes any map left by an earlier run. The names COM1 and COM2 that listsTheMachinesPorts
    // expects are then given out from an empty map.
    QFile::remove(SerialPortMap::defaultFile());
    m_server = std::make_unique<test::QvsetupProcess>(m_home.path());
    QVERIFY2(m_server->start(), qPrintable(m_server->output()));
}

// The null check covers an initTestCase that failed before the server was made.
void TestQvtoolPorts::cleanupTestCase() {
    if (m_server)
        m_server->stop();
}

// Prepends the "ports" subcommand to `args`. The system environment copied here already holds the
// variables put in initTestCase.
Run TestQvtoolPorts::run(const QStringList& args, const QString& home) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_HOME"), home.isEmpty() ? m_home.path() : home);
    p.setProcessEnvironment(env);
    p.start(test::qvtoolProgram(), QStringList{QStringLiteral("ports")} + args);
    Run r;
    if (!p.waitForFinished(20000))
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Qt runs the test functions in declaration order. This listing therefore sees the map before any
// map or unmap row changes it. Each line is name, identity, present or absent, and description,
// separated by tabs.
void TestQvtoolPorts::listsTheMachinesPorts() {
    const Run r = run({QStringLiteral("list")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("COM1\t/dev/ttyS0\tpresent\tttyS0\n"
                                   "COM2\t/dev/serial/by-id/usb-logger-A\tpresent\tFTDI FT232R USB UART\n"));
    // The names were entered into the machine's map.
    SerialPortMap map;
    // Reads the map file directly, which shows that listing alone stored the new names.
    QVERIFY(map.load(SerialPortMap::defaultFile()).ok());
    QCOMPARE(map.identityOf(QStringLiteral("COM2")), QStringLiteral("/dev/serial/by-id/usb-logger-A"));

    const Run j = run({QStringLiteral("list"), QStringLiteral("--json")});
    QCOMPARE(j.exitCode, 0);
    const QJsonArray arr = QJsonDocument::fromJson(j.out.toUtf8()).array();
    QCOMPARE(arr.size(), 2);
    const QJsonObject second = arr.at(1).toObject();
    QCOMPARE(second.value(QStringLiteral("name")).toString(), QStringLiteral("COM2"));
    QCOMPARE(second.value(QStringLiteral("identity")).toString(), QStringLiteral("/dev/serial/by-id/usb-logger-A"));
    QCOMPARE(second.value(QStringLiteral("present")), QJsonValue(true));
    QCOMPARE(second.value(QStringLiteral("description")).toString(), QStringLiteral("FTDI FT232R USB UART"));
}

// The rows depend on each other. Mapping COM5 to the adapter by its device node or by its by-path
// link is refused while COM2 holds it. The absent by-id identity is then accepted as COM5.
void TestQvtoolPorts::mapAndUnmap_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("listed"); // a line "list" must then hold, or empty
    // In order: each row works on what the rows before it left.
    QTest::newRow("device held by COM2") << QStringList{"map", "COM5", "/dev/ttyUSB0"} << 1 << "";
    QTest::newRow("by its by-path link: still COM2's") << QStringList{"map", "COM5", "/dev/serial/by-path/pci-1"} << 1 << "";
    QTest::newRow("an adapter not plugged in") << QStringList{"map", "COM5", "/dev/serial/by-id/usb-away"} << 0
                                               << "COM5\t/dev/serial/by-id/usb-away\tabsent\t\n";
    QTest::newRow("no such device") << QStringList{"map", "COM6", "/dev/ttyUSB7"} << 1 << "";
    QTest::newRow("not a device path") << QStringList{"map", "COM6", "ttyUSB0"} << 1 << "";
    QTest::newRow("malformed name") << QStringList{"map", "COMX", "/dev/ttyS0"} << 1 << "";
    QTest::newRow("reserved COM0") << QStringList{"map", "COM0", "/dev/ttyS0"} << 1 << "";
    // Refused because COM5 has held this identity since the row "an adapter not plugged in".
    QTest::newRow("move COM1 to the adapter away") << QStringList{"map", "COM1", "/dev/serial/by-id/usb-away"} << 1 << "";
    QTest::newRow("unmap unknown") << QStringList{"unmap", "COM9"} << 1 << "";
    QTest::newRow("unmap malformed") << QStringList{"unmap", "PORT1"} << 1 << "";
    QTest::newRow("unmap") << QStringList{"unmap", "COM5"} << 0 << "";
    // Accepted now, because the "unmap" row just before freed the identity from COM5.
    QTest::newRow("move COM1 to the adapter") << QStringList{"map", "COM1", "/dev/serial/by-id/usb-away"} << 0
                                              << "COM1\t/dev/serial/by-id/usb-away\tabsent\t\n";
}

// Each row checks the command's exit code, then lists the ports to confirm the state the next row
// will work on.
void TestQvtoolPorts::mapAndUnmap() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, listed);
    const Run r = run(args);
    QCOMPARE(r.exitCode, exitCode);
    // Every refused map or unmap must report an error that starts with the subcommand's prefix.
    if (exitCode == 1)
        QVERIFY2(r.err.startsWith(QStringLiteral("qvtool ports ")), qPrintable(r.err));
    const Run l = run({QStringLiteral("list")});
    QCOMPARE(l.exitCode, 0);
    if (!listed.isEmpty())
        QVERIFY2(l.out.contains(listed), qPrintable(l.out));
    // After a successful unmap, no listed line may contain the name followed by a tab. For the
    // "unmap" row that name is COM5.
    if (args.first() == u"unmap" && exitCode == 0)
        QVERIFY(!l.out.contains(args.at(1) + u'\t'));
}

// Every row must exit with 2, which sets usage and connection errors apart from the refusals that
// exit with 1 in mapAndUnmap.
void TestQvtoolPorts::usageAndConnectionErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("noServer");
    QTest::newRow("no subcommand") << QStringList{} << false;
    QTest::newRow("unknown subcommand") << QStringList{"scan"} << false;
    QTest::newRow("map without device") << QStringList{"map", "COM1"} << false;
    QTest::newRow("unmap two names") << QStringList{"unmap", "COM1", "COM2"} << false;
    // --json is accepted with list in listsTheMachinesPorts, but with map it must be refused.
    QTest::newRow("json on map") << QStringList{"--json", "map", "COM1", "/dev/ttyS0"} << false;
    QTest::newRow("unknown option") << QStringList{"--all", "list"} << false;
    QTest::newRow("no server") << QStringList{"list"} << true;
}

void TestQvtoolPorts::usageAndConnectionErrors() {
    QFETCH(QStringList, args);
    QFETCH(bool, noServer);
    // A new empty directory for each row, removed when the row ends.
    QTemporaryDir empty;
    const Run r = run(args, noServer ? empty.path() : QString());
    QCOMPARE(r.exitCode, 2);
    QVERIFY(!r.err.isEmpty());
}

QTEST_GUILESS_MAIN(TestQvtoolPorts)
#include "tst_qvtool_ports.moc"
