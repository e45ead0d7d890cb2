// The serial port list from a fake device tree of 2,000 tty entries (target:
// under 20 ms), beside a plain listing of the same directory as the same-run
// baseline; and the modem look-up with ModemManager absent (target: under
// 50 ms), on a bus address where nothing listens and on the system bus.

#include "tests/support/FakeDevices.h"
#include "util/SerialPorts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double MedianMs(int rounds, F&& f) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return Median(ms);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qv::test::FakeDeviceTree tree;
    // 2,000 entries as a large machine shows them: 32 UART slots (two with
    // hardware), 64 virtual consoles, 1,000 USB adapters with by-id and
    // by-path links, the rest pseudo-terminal-like entries without devices.
    int entries = 0;
    for (int i = 0; i < 32; ++i, ++entries)
        tree.addUart(i, i < 2 ? 4 : 0);
    for (int i = 0; i < 64; ++i, ++entries)
        tree.addVirtual(QStringLiteral("tty%1").arg(i));
    for (int i = 0; i < 1000; ++i, ++entries)
        tree.addUsb(QStringLiteral("ttyUSB%1").arg(i), QStringLiteral("1-%1").arg(i),
                    QStringLiteral("usb-FTDI_FT232R_%1-if00-port0").arg(i),
                    QStringLiteral("pci-0000:00:14.0-usb-0:%1:1.0-port0").arg(i));
    for (; entries < 2000; ++entries)
        tree.addVirtual(QStringLiteral("ttyp%1").arg(entries));
    const qv::DeviceRoots roots = tree.roots();

    constexpr int kRounds = 7;
    const double baseline = MedianMs(kRounds, [&] {
        volatile qsizetype n = QDir(roots.ttyClassDir).entryList(QDir::AllEntries | QDir::System |
                                                                 QDir::NoDotAndDotDot).size();
        (void)n;
    });
    qsizetype ports = 0;
    // The first list of the process reads every description and link; the
    // later ones ask the kernel again only for entries that changed.
    const double cold = MedianMs(1, [&] {
        qv::SerialPortMap map;
        ports = qv::BuildPortList(map, roots).size();
    });
    const double firstLook = MedianMs(kRounds, [&] {
        qv::SerialPortMap map; // every device new: all entered
        ports = qv::BuildPortList(map, roots).size();
    });
    qv::SerialPortMap warm;
    qv::BuildPortList(warm, roots);
    const double steady = MedianMs(kRounds, [&] { ports = qv::BuildPortList(warm, roots).size(); });

    std::printf("port list from %d tty entries (%lld ports), medians of %d:\n", entries,
                static_cast<long long>(ports), kRounds);
    std::printf("  baseline: directory listing only    %8.2f ms\n", baseline);
    std::printf("  first list of the process           %8.2f ms  (%.1fx baseline)\n", cold, cold / baseline);
    std::printf("  port list, every device new         %8.2f ms  (%.1fx baseline; target < 20 ms)\n",
                firstLook, firstLook / baseline);
    std::printf("  port list, names already mapped     %8.2f ms  (%.1fx baseline; target < 20 ms)\n",
                steady, steady / baseline);

    qv::DeviceRoots noBus = roots;
    noBus.modemBus = QStringLiteral("unix:path=") + tree.root() + QStringLiteral("/no-bus");
    const double absentAddress = MedianMs(kRounds, [&] { (void)qv::QueryModems(noBus); });
    qv::DeviceRoots system = roots;
    system.modemBus.clear();
    qsizetype modems = 0;
    const double systemBus = MedianMs(kRounds, [&] { modems = qv::QueryModems(system).size(); });
    std::printf("modem look-up without ModemManager, medians of %d (target < 50 ms):\n", kRounds);
    std::printf("  no bus at the address               %8.2f ms\n", absentAddress);
    std::printf("  system bus (%lld modems found)        %8.2f ms\n", static_cast<long long>(modems),
                systemBus);
    return 0;
}
