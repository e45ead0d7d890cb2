// Serial port and modem look-up on fake device trees, the COMn map, and the
// small system helpers beside them.

#include "FakeDevices.h"
#include "util/SerialPorts.h"
#include "util/SystemHelpers.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace qv;
using qv::test::FakeDeviceTree;

namespace {

// Reduces a port list to kernel names so the whole order can be compared in one QCOMPARE.
QStringList Kernels(const QList<SerialDevice>& list) {
    QStringList out;
    for (const SerialDevice& d : list)
        out.append(d.kernelName);
    return out;
}

// The fake modem service is a helper program expected next to the test executable.
QString FakeModemManagerProgram() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/fake_modemmanager");
}

} // namespace

class TestSerialPorts : public QObject {
    Q_OBJECT
private slots:
    void phantomUartsAndVirtualTerminalsAreLeftOut();
    void identityPrefersByIdThenByPath();
    void uartNumbersGiveTheirNamesInNumberOrder();
    void replugKeepsTheName();
    void absentDeviceStaysListed();
    void mapFileSurvivesAndSkipsJunk();
    void mapAndUnmapRefusals_data();
    void mapAndUnmapRefusals();
    void identityForDevice();
    void modemsOnAPrivateBus();
    void noModemManager();
    void isValidName_data();
    void isValidName();
    void splitAt_data();
    void splitAt();
    void runProgram();
};

// Only ttyS0 is added without the second argument; the 31 others and the virtual terminal devices
// must all be left out, and a plain UART's identity, device path and description come from its
// node and kernel name.
void TestSerialPorts::phantomUartsAndVirtualTerminalsAreLeftOut() {
    FakeDeviceTree tree;
    tree.addUart(0);
    for (int i = 1; i < 32; ++i)
        tree.addUart(i, 0);
    tree.addVirtual(QStringLiteral("tty0"));
    tree.addVirtual(QStringLiteral("ptmx"));
    tree.addVirtual(QStringLiteral("console"));
    const auto list = ListSerialPorts(tree.roots());
    QCOMPARE(Kernels(list), QStringList{QStringLiteral("ttyS0")});
    QCOMPARE(list.first().identity, QStringLiteral("/dev/ttyS0"));
    QCOMPARE(list.first().devicePath, QStringLiteral("/dev/ttyS0"));
    QCOMPARE(list.first().description, QStringLiteral("ttyS0"));
}

// Identity preference: the device's own by-id link, else its by-path link, else the device node.
void TestSerialPorts::identityPrefersByIdThenByPath() {
    FakeDeviceTree tree;
    // Two identical adapters without serial numbers: udev gives them no
    // by-id link of their own, so their USB path tells them apart.
    tree.addUsb(QStringLiteral("ttyUSB0"), QStringLiteral("1-1"), QString(),
                QStringLiteral("pci-0000:00:14.0-usb-0:1:1.0-port0"));
    tree.addUsb(QStringLiteral("ttyUSB1"), QStringLiteral("1-2"), QString(),
                QStringLiteral("pci-0000:00:14.0-usb-0:2:1.0-port0"));
    // The last two arguments give the vendor and model words joined with a blank into the
    // description.
    tree.addUsb(QStringLiteral("ttyUSB2"), QStringLiteral("1-3"),
                QStringLiteral("usb-FTDI_FT232R_A1B2C3-if00-port0"),
                QStringLiteral("pci-0000:00:14.0-usb-0:3:1.0-port0"), "Prolific", "USB-Serial");
    const auto list = ListSerialPorts(tree.roots());
    QCOMPARE(Kernels(list), (QStringList{QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB1"),
                                         QStringLiteral("ttyUSB2")}));
    QCOMPARE(list[0].identity, QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"));
    QCOMPARE(list[1].identity, QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"));
    QCOMPARE(list[2].identity, QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0"));
    QCOMPARE(list[0].description, QStringLiteral("FTDI FT232R USB UART"));
    QCOMPARE(list[2].description, QStringLiteral("Prolific USB-Serial"));

    SerialPortMap map;
    bool changed = false;
    // A fresh map gains an entry per listed port, so changed reports that the map needs saving;
    // names follow list order.
    const auto ports = BuildPortList(map, tree.roots(), &changed);
    QVERIFY(changed);
    QCOMPARE(PortNames(ports), (QStringList{QStringLiteral("COM1"), QStringLiteral("COM2"),
                                            QStringLiteral("COM3")}));
    QCOMPARE(ports[0].identity, list[0].identity);
    QCOMPARE(ports[1].identity, list[1].identity);
}

// A UART ttySn takes COM(n+1) whatever order the devices were added in, so ttyS9 takes COM10.
// Other devices fill the lowest free numbers in kernel-name order. ttyS2, added with the second
// argument, is not listed.
void TestSerialPorts::uartNumbersGiveTheirNamesInNumberOrder() {
    FakeDeviceTree tree;
    tree.addUart(9);
    tree.addUart(0);
    tree.addUart(2, 0);
    tree.addUsb(QStringLiteral("ttyUSB0"), QStringLiteral("1-1"), QStringLiteral("usb-a"), QString());
    tree.addUsb(QStringLiteral("ttyACM0"), QStringLiteral("1-2"), QStringLiteral("usb-b"), QString());
    SerialPortMap map;
    const auto ports = BuildPortList(map, tree.roots());
    // The UARTs keep their numbers; the rest take the lowest free ones.
    QCOMPARE(PortNames(ports), (QStringList{QStringLiteral("COM1"), QStringLiteral("COM2"),
                                            QStringLiteral("COM3"), QStringLiteral("COM10")}));
    QCOMPARE(map.identityOf(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(map.identityOf(QStringLiteral("COM10")), QStringLiteral("/dev/ttyS9"));
    QCOMPARE(map.identityOf(QStringLiteral("COM2")), QStringLiteral("/dev/serial/by-id/usb-b")); // ttyACM0 sorts first
    QCOMPARE(map.identityOf(QStringLiteral("COM3")), QStringLiteral("/dev/serial/by-id/usb-a"));

    // A UART whose name another device took gets the lowest free one.
    FakeDeviceTree later;
    later.addUart(1);
    SerialPortMap taken;
    // COM2 is held by another identity before the build, so ttyS1 cannot have its own number and
    // falls to the lowest free one.
    QVERIFY(taken.map(QStringLiteral("COM2"), QStringLiteral("/dev/serial/by-id/x")).ok());
    BuildPortList(taken, later.roots());
    QCOMPARE(taken.identityOf(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS1"));
}

// Names follow the identity, not the kernel name: a device that returns under another ttyUSB
// number keeps its COM number, and a new adapter gets the next free one.
void TestSerialPorts::replugKeepsTheName() {
    FakeDeviceTree tree;
    tree.addUart(0);
    tree.addUsb(QStringLiteral("ttyUSB0"), QStringLiteral("1-1"), QStringLiteral("usb-logger-A"), QString());
    SerialPortMap map;
    BuildPortList(map, tree.roots());
    QCOMPARE(map.nameOf(QStringLiteral("/dev/serial/by-id/usb-logger-A")), QStringLiteral("COM2"));

    // Unplugged; another adapter comes as ttyUSB0; the first one comes back as ttyUSB1.
    tree.remove(QStringLiteral("ttyUSB0"));
    tree.addUsb(QStringLiteral("ttyUSB0"), QStringLiteral("1-2"), QStringLiteral("usb-radio-B"), QString());
    tree.addUsb(QStringLiteral("ttyUSB1"), QStringLiteral("1-1"), QStringLiteral("usb-logger-A"), QString());
    const auto ports = BuildPortList(map, tree.roots());
    QCOMPARE(PortNames(ports), (QStringList{QStringLiteral("COM1"), QStringLiteral("COM2"),
                                            QStringLiteral("COM3")}));
    QCOMPARE(map.nameOf(QStringLiteral("/dev/serial/by-id/usb-logger-A")), QStringLiteral("COM2"));
    QCOMPARE(map.nameOf(QStringLiteral("/dev/serial/by-id/usb-radio-B")), QStringLiteral("COM3"));
    for (const SerialPortEntry& e : ports)
        QVERIFY(e.present);
}

// An unplugged mapped device keeps its entry with present false. ResolvePortDevice still returns
// the stored identity for its name. An unmapped name resolves to an empty string.
void TestSerialPorts::absentDeviceStaysListed() {
    FakeDeviceTree tree;
    tree.addUsb(QStringLiteral("ttyUSB0"), QStringLiteral("1-1"), QStringLiteral("usb-logger-A"), QString());
    SerialPortMap map;
    BuildPortList(map, tree.roots());
    tree.remove(QStringLiteral("ttyUSB0"));
    const auto ports = BuildPortList(map, tree.roots());
    QCOMPARE(ports.size(), 1);
    QCOMPARE(ports[0].name, QStringLiteral("COM1"));
    QVERIFY(!ports[0].present);
    QCOMPARE(ports[0].identity, QStringLiteral("/dev/serial/by-id/usb-logger-A"));
    QCOMPARE(ResolvePortDevice(QStringLiteral("COM1"), map), ports[0].identity);
    QCOMPARE(ResolvePortDevice(QStringLiteral("COM2"), map), QString());
}

// Loading a missing file succeeds with an empty map and remembers the path that save later writes
// to; names are matched without regard to case, so com3 is accepted.
void TestSerialPorts::mapFileSurvivesAndSkipsJunk() {
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/conf/serialports.conf");
    SerialPortMap map;
    QVERIFY(map.load(file).ok()); // no file: an empty map
    QVERIFY(map.entries().isEmpty());
    QVERIFY(map.map(QStringLiteral("COM12"), QStringLiteral("/dev/serial/by-id/x")).ok());
    QVERIFY(map.map(QStringLiteral("com3"), QStringLiteral("/dev/ttyS2")).ok());
    QVERIFY(map.save().ok());

    SerialPortMap again;
    QVERIFY(again.load(file).ok());
    QCOMPARE(again.entries(), map.entries());

    // Hand-edited lines that name no port, COM0, a second name for one
    // device or nothing at all are skipped; the rest is read.
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Only the [Ports] section counts. COM0, non-COM names, empty values and lines without '=' are
    // skipped. COM5 and COM6 name one device, and only the first is kept. Blanks around key and
    // value are trimmed, leaving keys 5 and 7.
    f.write("[Other]\nCOM1=/dev/ttyS9\n[Ports]\nCOM0=/dev/ttyS0\nLPT1=/dev/lp0\nCOM4=\n"
            "COM5=/dev/ttyUSB0\nCOM6=/dev/ttyUSB0\njunk\nCOM7 = /dev/ttyS6 \n");
    f.close();
    QVERIFY(again.load(file).ok());
    QCOMPARE(again.entries().keys(), (QList<int>{5, 7}));
    QCOMPARE(again.identityOf(QStringLiteral("COM7")), QStringLiteral("/dev/ttyS6"));

    // A map that cannot be written says so and leaves the old file.
    SerialPortMap nowhere;
    // Loading from a directory that does not exist succeeds empty, but saving there must report
    // failure.
    QVERIFY(nowhere.load(QStringLiteral("/proc/qv-no-such-dir/serialports.conf")).ok());
    QVERIFY(nowhere.map(QStringLiteral("COM1"), QStringLiteral("/dev/ttyS0")).ok());
    QVERIFY(!nowhere.save().ok());
}

// Every row starts from a map holding COM1 for the first UART. Mapping the same pair again or
// moving COM1 to another device succeeds. A device already named cannot take a second name.
// Unmapping a name that is not in the map fails.
void TestSerialPorts::mapAndUnmapRefusals_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<bool>("ok");
    QTest::newRow("enter") << "map" << "COM4" << "/dev/ttyUSB9" << true;
    QTest::newRow("move a name to another device") << "map" << "COM1" << "/dev/ttyUSB9" << true;
    QTest::newRow("same again") << "map" << "COM1" << "/dev/ttyS0" << true;
    QTest::newRow("device held by another name") << "map" << "COM4" << "/dev/ttyS0" << false;
    QTest::newRow("reserved COM0") << "map" << "COM0" << "/dev/ttyUSB9" << false;
    QTest::newRow("malformed") << "map" << "COMX" << "/dev/ttyUSB9" << false;
    QTest::newRow("not COM") << "map" << "LPT1" << "/dev/ttyUSB9" << false;
    QTest::newRow("no device") << "map" << "COM4" << "" << false;
    QTest::newRow("unmap known") << "unmap" << "COM1" << "" << true;
    QTest::newRow("unmap unknown") << "unmap" << "COM9" << "" << false;
    QTest::newRow("unmap malformed") << "unmap" << "COM" << "" << false;
}

void TestSerialPorts::mapAndUnmapRefusals() {
    QFETCH(QString, op);
    QFETCH(QString, name);
    QFETCH(QString, identity);
    QFETCH(bool, ok);
    SerialPortMap map;
    QVERIFY(map.map(QStringLiteral("COM1"), QStringLiteral("/dev/ttyS0")).ok());
    const auto before = map.entries();
    // The op column chooses between map and unmap on the same starting map.
    const Status st = op == u"map" ? map.map(name, identity) : map.unmap(name);
    QCOMPARE(st.ok(), ok);
    // A refusal must carry an error text and leave every entry as it was.
    if (!ok) {
        QVERIFY(!st.error().isEmpty());
        QCOMPARE(map.entries(), before);
    }
}

// A device node or by-path link of a present adapter resolves to its by-id link, and a UART node
// is its own identity. Unknown nodes, bare kernel names and files that are not serial devices
// fail.
void TestSerialPorts::identityForDevice() {
    FakeDeviceTree tree;
    tree.addUsb(QStringLiteral("ttyUSB0"), QStringLiteral("1-1"), QStringLiteral("usb-logger-A"),
                QStringLiteral("pci-1"));
    tree.addUart(0);
    const DeviceRoots r = tree.roots();
    QCOMPARE(IdentityForDevice(QStringLiteral("/dev/ttyUSB0"), r).valueOr({}),
             QStringLiteral("/dev/serial/by-id/usb-logger-A"));
    QCOMPARE(IdentityForDevice(QStringLiteral("/dev/serial/by-path/pci-1"), r).valueOr({}),
             QStringLiteral("/dev/serial/by-id/usb-logger-A"));
    QCOMPARE(IdentityForDevice(QStringLiteral("/dev/ttyS0"), r).valueOr({}), QStringLiteral("/dev/ttyS0"));
    // A by-id link of an adapter that is not plugged in is taken as it stands.
    QCOMPARE(IdentityForDevice(QStringLiteral("/dev/serial/by-id/usb-away"), r).valueOr({}),
             QStringLiteral("/dev/serial/by-id/usb-away"));
    QVERIFY(!IdentityForDevice(QStringLiteral("/dev/ttyUSB7"), r).ok());
    QVERIFY(!IdentityForDevice(QStringLiteral("ttyUSB0"), r).ok());
    QVERIFY(!IdentityForDevice(QStringLiteral("/etc/passwd"), r).ok());
}

// The fake service runs on a private message bus and is given one spec per modem: vendor, model
// and port list separated by '|'; vendor and model joined by a blank form the names ListModems
// returns.
void TestSerialPorts::modemsOnAPrivateBus() {
    if (!test::PrivateBus::available())
        QSKIP("dbus-daemon is not installed");
    test::PrivateBus bus;
    QVERIFY(bus.start());
    test::FakeModemManager mm;
    QVERIFY(mm.start(FakeModemManagerProgram(), bus.address(),
                     {QStringLiteral("Acme|Modem Three|ttyS2:3"),
                      QStringLiteral("Acme|Modem Seven|cdc-wdm0:6,ttyACM0:3,ttyACM1:3"),
                      QStringLiteral("Quectel|EG25|cdc-wdm1:6,wwan0:2")}));
    FakeDeviceTree tree;
    for (int i = 0; i < 6; ++i)
        tree.addUart(i);
    DeviceRoots r = tree.roots();
    // Pointing modemBus at the private bus makes QueryModems and BuildPortList ask the fake
    // service.
    r.modemBus = bus.address();

    const QList<ModemInfo> modems = QueryModems(r);
    QCOMPARE(ListModems(modems), (QStringList{QStringLiteral("Acme Modem Three"),
                                              QStringLiteral("Acme Modem Seven"),
                                              QStringLiteral("Quectel EG25")}));
    SerialPortMap map;
    bool changed = false;
    const auto ports = BuildPortList(map, r, &changed);
    QVERIFY(changed);
    // COM3 is a listed serial port already: the first modem adds nothing;
    // the second one's AT port is not, and comes as COM7.
    QCOMPARE(PortNames(ports), (QStringList{QStringLiteral("COM1"), QStringLiteral("COM2"),
                                            QStringLiteral("COM3"), QStringLiteral("COM4"),
                                            QStringLiteral("COM5"), QStringLiteral("COM6"),
                                            QStringLiteral("COM7")}));
    QCOMPARE(ports[2].description, QStringLiteral("ttyS2"));
    QCOMPARE(ports[6].description, QStringLiteral("Acme Modem Seven"));
    // An AT port not already listed enters with the modem's name as description and its device
    // node as identity.
    QCOMPARE(ports[6].identity, QStringLiteral("/dev/ttyACM0"));
    // Modem names match without regard to case; the result is the COM number of the modem's AT
    // port, 3 here for ttyS2.
    QCOMPARE(ModemPortNumber(QStringLiteral("acme modem three"), modems, map, r), 3);
    QCOMPARE(ModemPortNumber(QStringLiteral("Quectel EG25"), modems, map, r), -1); // no AT port
    QCOMPARE(ModemPortNumber(QStringLiteral("Nobody"), modems, map, r), -1);
}

// With no bus at the address, or a bus where no service owns the name, QueryModems must return an
// empty list quickly and BuildPortList must still list the UART; the 2-second bound catches a
// blocking wait.
void TestSerialPorts::noModemManager() {
    FakeDeviceTree tree;
    tree.addUart(0);
    DeviceRoots r = tree.roots();
    QElapsedTimer t;
    // No bus at all at that address.
    r.modemBus = QStringLiteral("unix:path=") + tree.root() + QStringLiteral("/no-bus");
    t.start();
    QVERIFY(QueryModems(r).isEmpty());
    SerialPortMap map;
    QCOMPARE(PortNames(BuildPortList(map, r)), QStringList{QStringLiteral("COM1")});
    QVERIFY(t.elapsed() < 2000);

    // A bus on which nobody owns ModemManager's name: not started, no error.
    if (test::PrivateBus::available()) {
        test::PrivateBus bus;
        QVERIFY(bus.start());
        r.modemBus = bus.address();
        t.restart();
        QVERIFY(QueryModems(r).isEmpty());
        QVERIFY(t.elapsed() < 2000);
    }
}

// A name is rejected only when all nine listed characters appear together; any eight of them, a
// full path and the empty string pass.
void TestSerialPorts::isValidName_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "DATA.LOG" << true;
    QTest::newRow("full path") << "/srv/qv/data:1/a?b*c.log" << true;
    QTest::newRow("eight of nine") << "\\/|:?\"><" << true;
    QTest::newRow("all nine") << "a\\b/c|d:e?f\"g>h<i*j" << false;
    QTest::newRow("empty") << "" << true;
}

void TestSerialPorts::isValidName() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(IsValidName(text), valid);
}

// SplitAt splits at the first '=' and trims blanks on both sides but keeps quotes; without '=' it
// returns false and leaves both outputs untouched.
void TestSerialPorts::splitAt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("quoted value") << "NAME = \"Upper River\" " << true << "NAME" << "\"Upper River\"";
    QTest::newRow("first of two") << "A=B=C" << true << "A" << "B=C";
    QTest::newRow("empty sides") << " = " << true << "" << "";
    QTest::newRow("absent") << "NAME \"x\"" << false << "keep1" << "keep2";
}

void TestSerialPorts::splitAt() {
    QFETCH(QString, text);
    QFETCH(bool, found);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QString b = QStringLiteral("keep1"), a = QStringLiteral("keep2");
    QCOMPARE(SplitAt(text, u'=', b, a), found);
    QCOMPARE(b, before);
    QCOMPARE(a, after);
}

// RunProgram splits the command line into words itself, with double quotes grouping a path that
// contains a blank, and no shell runs, so $HOME reaches touch literally. It returns without
// waiting, so QTRY_VERIFY polls until the file appears.
void TestSerialPorts::runProgram() {
    QTemporaryDir dir;
    const QString mark = dir.path() + QStringLiteral("/ran here");
    QString why;
    // Quotes group words; nothing is expanded by a shell.
    QVERIFY2(RunProgram(QStringLiteral("touch \"%1\"").arg(mark), &why), qPrintable(why));
    QTRY_VERIFY(QFile::exists(mark));
    QVERIFY(RunProgram(QStringLiteral("touch %1/$HOME").arg(dir.path()), &why));
    QTRY_VERIFY(QFile::exists(dir.path() + QStringLiteral("/$HOME")));

    // Not awaited.
    QElapsedTimer t;
    t.start();
    QVERIFY(RunProgram(QStringLiteral("sleep 3"), &why));
    QVERIFY(t.elapsed() < 2000);

    // A program that is not found fails with its name in the reason; a missing path, a blank
    // command and a directory fail as well.
    QVERIFY(!RunProgram(QStringLiteral("qv-no-such-program --x"), &why));
    QVERIFY(why.contains(QStringLiteral("qv-no-such-program")));
    QVERIFY(!RunProgram(dir.path() + QStringLiteral("/missing"), &why));
    QVERIFY(!RunProgram(QStringLiteral("   "), &why));
    QVERIFY(!RunProgram(dir.path(), &why)); // a directory cannot run
}

QTEST_GUILESS_MAIN(TestSerialPorts)
#include "tst_serialports.moc"
