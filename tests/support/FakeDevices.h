/*
 * Builds a throwaway sysfs and /dev layout under a temporary directory, so that the serial port
 * look-up can be pointed at it through roots() instead of the real system paths. The add methods
 * create a tty entry with its device link, data files, an empty node under dev, and optional by-id
 * and by-path symlinks; remove undoes one entry. PrivateBus runs dbus-daemon with a generated
 * config on a socket in its own temporary directory. FakeModemManager starts a given program on a
 * bus address and waits until it prints "ready", so the bus must be started first and its
 * address() passed in.
 */
#pragma once
// A fake device tree for the serial port look-up: a /sys/class/tty and a
// /dev with its serial/by-id and serial/by-path links, laid out as the
// kernel and udev lay them out, under a temporary directory. And a private
// D-Bus (a dbus-daemon of the test's own) for a fake ModemManager.

#include "util/SerialPorts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace qv::test {

class FakeDeviceTree {
public:
    // The parent directories are made up front because the later writes and links do not create
    // them, and serial8250 must exist for the UART device links to resolve.
    FakeDeviceTree() {
        QDir root(m_dir.path());
        root.mkpath(QStringLiteral("sys/class/tty"));
        root.mkpath(QStringLiteral("sys/devices/platform/serial8250"));
        root.mkpath(QStringLiteral("dev/serial/by-id"));
        root.mkpath(QStringLiteral("dev/serial/by-path"));
    }

    bool valid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    DeviceRoots roots() const {
        DeviceRoots r;
        r.ttyClassDir = m_dir.path() + QStringLiteral("/sys/class/tty");
        r.devDir = m_dir.path() + QStringLiteral("/dev");
        r.modemBus = QStringLiteral("none");
        return r;
    }

    // A 8250 UART slot; `type` 0 means no hardware behind it.
    void addUart(int n, int type = 4) {
        const QString name = QStringLiteral("ttyS%1").arg(n);
        const QString entry = ttyEntry(name);
        // Resolved from sys/class/tty/ttyS0, the three ../ steps reach sys, so the link lands on
        // sys/devices/platform/serial8250.
        link(QStringLiteral("../../../devices/platform/serial8250"), entry + QStringLiteral("/device"));
        write(entry + QStringLiteral("/type"), QByteArray::number(type));
        // The node is an empty regular file; only its existence matters here.
        write(devPath(name), {});
    }
    // A terminal without a device (virtual console, pseudo terminal).
    void addVirtual(const QString& name) {
        ttyEntry(name);
        write(devPath(name), {});
    }
    // A USB serial adapter on `usbPath` ("1-1.2"), with by-id and by-path
    // links when given.
    void addUsb(const QString& name, const QString& usbPath, const QString& byId,
                const QString& byPath, const QByteArray& manufacturer = "FTDI",
                const QByteArray& product = "FT232R USB UART") {
        const QString usb = m_dir.path() + QStringLiteral("/sys/devices/usb1/") + usbPath;
        // For usbPath "1-1.2" and name "ttyUSB0" this gives
        // sys/devices/usb1/1-1.2/1-1.2:1.0/ttyUSB0, so the manufacturer and product files sit two
        // levels above the tty's directory.
        const QString port = usb + u'/' + usbPath + QStringLiteral(":1.0/") + name;
        QDir().mkpath(port);
        write(usb + QStringLiteral("/manufacturer"), manufacturer);
        write(usb + QStringLiteral("/product"), product);
        const QString entry = ttyEntry(name);
        // Unlike the UART link, this target is an absolute path into the temporary tree.
        link(port, entry + QStringLiteral("/device"));
        write(devPath(name), {});
        if (!byId.isEmpty())
            link(QStringLiteral("../../") + name, devPath(QStringLiteral("serial/by-id/") + byId));
        if (!byPath.isEmpty())
            link(QStringLiteral("../../") + name, devPath(QStringLiteral("serial/by-path/") + byPath));
    }
    // Unplugs a tty: its entry, its node and the links to it go.
    void remove(const QString& name) {
        QDir(m_dir.path() + QStringLiteral("/sys/class/tty/") + name).removeRecursively();
        QFile::remove(devPath(name));
        for (const QString& kind : {QStringLiteral("by-id"), QStringLiteral("by-path")}) {
            QDir d(m_dir.path() + QStringLiteral("/dev/serial/") + kind);
            // After the node is removed these links dangle, and QDir lists broken symlinks only
            // when QDir::System is set.
            for (const QFileInfo& fi : d.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
                if (fi.isSymLink() && QFileInfo(fi.symLinkTarget()).fileName() == name)
                    QFile::remove(fi.filePath());
        }
    }
    QString devPath(const QString& rel) const { return m_dir.path() + QStringLiteral("/dev/") + rel; }

private:
    QString ttyEntry(const QString& name) {
        const QString entry = m_dir.path() + QStringLiteral("/sys/class/tty/") + name;
        QDir().mkpath(entry);
        return entry;
    }
    static void write(const QString& path, const QByteArray& data) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(data);
    }
    static void link(const QString& target, const QString& at) {
        // QFile::link does not replace an existing file, so an older link at the same place is
        // removed first.
        QFile::remove(at);
        QFile::link(target, at);
    }
    QTemporaryDir m_dir;
};

// A dbus-daemon of the test's own on a socket in a temporary directory.
class PrivateBus {
public:
    ~PrivateBus() { stop(); }
    static bool available() {
        return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty();
    }
    bool start() {
        if (!m_dir.isValid())
            return false;
        m_address = QStringLiteral("unix:path=") + m_dir.path() + QStringLiteral("/bus");
        QFile conf(m_dir.path() + QStringLiteral("/bus.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        // The policy lets any client own any name and send anywhere, so the fake service can
        // register freely.
        conf.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>" +
                   m_address.toUtf8() +
                   "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        conf.close();
        m_proc.setProgram(QStringLiteral("dbus-daemon"));
        // --nofork keeps the daemon as this QProcess's child, so stop() can terminate it.
        m_proc.setArguments({QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                             QStringLiteral("--print-address=1"),
                             QStringLiteral("--config-file=") + conf.fileName()});
        m_proc.start();
        if (!m_proc.waitForStarted(5000))
            return false;
        // A started process is not yet listening, so this polls every 10 ms, for up to 5 seconds,
        // until the socket file appears.
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && !QFile::exists(m_dir.path() + QStringLiteral("/bus")))
            QThread::msleep(10);
        return QFile::exists(m_dir.path() + QStringLiteral("/bus"));
    }
    QString address() const { return m_address; }
    void stop() {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            // A daemon that ignores the terminate signal within 3 seconds is killed.
            if (!m_proc.waitForFinished(3000))
                m_proc.kill(), m_proc.waitForFinished(3000);
        }
    }

private:
    QTemporaryDir m_dir;
    QString m_address;
    QProcess m_proc;
};

// The fake ModemManager (tests/util/fake_modemmanager) on a bus; each modem
// "MANUFACTURER|MODEL|PORT:TYPE,PORT:TYPE" (type 3 is an AT port).
class FakeModemManager {
public:
    ~FakeModemManager() {
        // The fake manager is killed outright, with no terminate step first.
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(3000);
        }
    }
    bool start(const QString& program, const QString& address, const QStringList& modems) {
        m_proc.setProgram(program);
        // The bus address goes first, followed by one argument for each modem description.
        m_proc.setArguments(QStringList{address} + modems);
        m_proc.start();
        if (!m_proc.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(10000);
        QByteArray out;
        // Output is gathered across reads because "ready" may arrive split between chunks; the
        // wait is capped at 10 seconds.
        while (!deadline.hasExpired() && !out.contains("ready")) {
            // A failed 200 ms wait only counts as a failure when the process has already exited;
            // otherwise the loop keeps waiting.
            if (!m_proc.waitForReadyRead(200) && m_proc.state() == QProcess::NotRunning)
                return false;
            out += m_proc.readAllStandardOutput();
        }
        return out.contains("ready");
    }

private:
    QProcess m_proc;
};

} // namespace qv::test
