#pragma once
// Serial ports and modems of this machine, and the COMn names the setup
// gives them (docs/SERIAL_PORTS.md).
//
// Serial ports come from /sys/class/tty: an entry with a "device" link is a
// port; a ttyS entry whose "type" reads 0 is a UART the kernel reserved but
// found no hardware for, and is left out. A port's identity is what stays
// the same across reboots and re-plugs: its /dev/serial/by-id link, else its
// /dev/serial/by-path link, else its /dev name.
//
// Modems come from ModemManager on the system D-Bus, asked only when its
// name has an owner (it is never started by activation) and never for
// longer than the time-out. Without it there are no modems and no error.
//
// The setup names ports "COMn". The machine that opens the ports keeps a map
// from name to device identity (SerialPortMap); "COM0" is reserved for
// virtual ports and never mapped.

#include "util/Result.h"

#include <QList>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

namespace qv {

// Where the device trees and the bus are; tests point these at fake trees
// and a private bus. Identities and device paths are always given in their
// /dev form, whatever `devDir` is.
struct DeviceRoots {
    QString ttyClassDir = QStringLiteral("/sys/class/tty");
    QString devDir = QStringLiteral("/dev");
    // D-Bus address of the bus ModemManager is on; empty: the system bus;
    // "none": no modem look-up at all.
    QString modemBus;
    int modemTimeoutMs = 1000;

    // The roots of this process: the defaults, or QV_TTY_CLASS_DIR,
    // QV_DEV_DIR and QV_MODEM_BUS when set.
    static DeviceRoots fromEnvironment();
    // The file behind a /dev path under `devDir`.
    QString hostPath(const QString& devPath) const;
};

struct SerialDevice {
    QString kernelName;  // "ttyUSB0"
    QString devicePath;  // "/dev/ttyUSB0"
    QString identity;    // "/dev/serial/by-id/...", by-path, or devicePath
    QString description; // "FTDI FT232R USB UART", or the kernel name
};

// The serial ports present, in kernel name order (ttyS2 before ttyS10).
QList<SerialDevice> ListSerialPorts(const DeviceRoots& roots = DeviceRoots());

// The identity of a tty by its kernel name ("ttyUSB2"), as ListSerialPorts
// gives it.
QString SerialIdentity(const QString& kernelName, const DeviceRoots& roots = DeviceRoots());

struct ModemInfo {
    QString description; // manufacturer + " " + model
    QString atPort;      // kernel name of its AT port; empty when it has none
};

// The modems ModemManager knows; empty when it does not run.
QList<ModemInfo> QueryModems(const DeviceRoots& roots = DeviceRoots());
// Their descriptions.
QStringList ListModems(const QList<ModemInfo>& modems);

// "COM7" -> 7; -1 for a text that is not "COM" and a number.
int PortNumber(const QString& name);
QString PortName(int number);

// The map COMn -> device identity of this machine, kept in a machine-wide
// settings file ([Ports] COMn=identity).
class SerialPortMap {
public:
    // MachineSettings::configDir() + "/serialports.conf".
    static QString defaultFile();

    // Reads the file; a missing file is an empty map. Lines that do not hold
    // a valid name and an identity are skipped.
    Status load(const QString& file);
    // Rewrites the file atomically; the old file stays when that fails.
    Status save() const;
    QString file() const { return m_file; }

    // Names in number order with their identities.
    const QMap<int, QString>& entries() const { return m_byNumber; }
    QString identityOf(const QString& name) const;
    // The name of an identity, or empty.
    QString nameOf(const QString& identity) const;

    // Enters the devices seen for the first time: ttyS<k> as COM<k+1> when
    // that name is free, any other (or when it is taken) as the lowest free
    // number from 1. True when the map changed.
    bool assign(const QList<SerialDevice>& devices);
    // The name of one device, entered as above when new.
    QString nameFor(const QString& kernelName, const QString& identity, bool* added = nullptr);

    // Enters or moves a name. Refused: a malformed name or COM0, an empty
    // identity, an identity that another name holds.
    Status map(const QString& name, const QString& identity);
    // Refused for a name that is not mapped.
    Status unmap(const QString& name);

private:
    int firstFree() const;
    void put(int number, const QString& identity);
    QString m_file;
    QMap<int, QString> m_byNumber;
    QHash<QString, int> m_byIdentity;
    // Every number below it is taken.
    mutable int m_freeFrom = 1;
};

// One port of the machine's port list.
struct SerialPortEntry {
    QString name;        // "COM3"
    QString identity;    // the device identity the name maps to
    bool present = false;
    QString description; // the device's or modem's description; empty when absent
};

// The port list of this machine: every mapped name (the serial ports found
// are entered first), then the ports of modems that the list does not hold
// yet; in number order. A step that fails leaves what was gathered.
// `mapChanged` is set when names were entered (the caller saves the map).
QList<SerialPortEntry> BuildPortList(SerialPortMap& map, const DeviceRoots& roots,
                                     bool* mapChanged = nullptr);
QStringList PortNames(const QList<SerialPortEntry>& list);

// The number of the name mapped to the AT port of the modem with this
// description (case ignored), entering the port when new; -1 when there is
// no such modem or it has no AT port.
int ModemPortNumber(const QString& description, const QList<ModemInfo>& modems,
                    SerialPortMap& map, const DeviceRoots& roots, bool* mapChanged = nullptr);

// The identity to store for a device path given by an operator ("/dev/ttyUSB0",
// a by-id or by-path link): the identity of the tty it leads to. A by-id or
// by-path link of a device that is not plugged in is taken as it stands.
Result<QString> IdentityForDevice(const QString& devPath, const DeviceRoots& roots = DeviceRoots());

// The /dev path a name opens, through the map; empty when the name is not
// mapped. Whatever opens a port resolves its name here.
QString ResolvePortDevice(const QString& name, const SerialPortMap& map);

} // namespace qv
