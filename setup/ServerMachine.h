#pragma once
// What the setup server offers of its own machine besides the setup: the
// serial port list with the machine's COMn map (util/SerialPorts.h,
// docs/SERIAL_PORTS.md), and the folders the applications keep their files
// in. Folder paths name folders of the server's machine, which may not be
// the desktop's.
//
// These operations travel on the setup server link as extensions (numbers
// from 110). A client reaches them through the free functions below, which
// work on any server connection: a socket link to qvsetup, or a server in
// this process that offers them (IServerMachine). Servers without a machine
// of their own refuse them.

#include "setup/SetupServer.h"
#include "util/Result.h"
#include "util/SerialPorts.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <mutex>

namespace qv {

// One port of the server machine's port list.
struct PortListEntry {
    QString name;        // "COM3"
    QString identity;    // the device the name opens
    bool present = false;
    QString description;
    friend bool operator==(const PortListEntry&, const PortListEntry&) = default;
};

// A folder on the server's machine: there already, made by the call, or not
// there (and not made).
enum class FolderState { Exists = 0, Created = 1, Missing = 2 };

// The operation numbers on the link.
enum class MachineOp : qint32 {
    GetPortList = 110,
    MapPort = 111,
    UnmapPort = 112,
    CheckFolder = 113,
};
bool IsMachineOp(qint32 op);
QString MachineOpName(qint32 op);

class IServerMachine {
public:
    virtual ~IServerMachine() = default;
    // Every name of the port map, whether its device is plugged in, and the
    // ports of the machine's modems; in number order.
    virtual Result<QList<PortListEntry>> GetPortList() = 0;
    // Enters or moves a name ("COMn") for a device path of the machine;
    // refused with the reason.
    virtual Status MapPort(const QString& name, const QString& device) = 0;
    virtual Status UnmapPort(const QString& name) = 0;
    // Whether an absolute folder path exists; with `create`, a missing folder
    // is made with its parents. A path that is not an absolute folder, or a
    // folder that cannot be made, is refused with the reason.
    virtual Result<FolderState> CheckFolder(const QString& path, bool create) = 0;
};

// ---- Clients ----
// The operations on a server connection (null: not connected).
Result<QList<PortListEntry>> GetPortList(IQVSetupCom* server);
Status MapPort(IQVSetupCom* server, const QString& name, const QString& device);
Status UnmapPort(IQVSetupCom* server, const QString& name);
Result<FolderState> CheckFolder(IQVSetupCom* server, const QString& path, bool create);
QString NoMachineText();

// ---- Servers ----
// Runs one machine call and returns its results (the wire form).
Result<QVariantList> DispatchMachine(IServerMachine& machine, qint32 op, const QVariantList& args);

// This machine: the device trees of `roots` and the port map in `mapFile`.
class LocalMachine : public IServerMachine {
public:
    explicit LocalMachine(DeviceRoots roots = DeviceRoots::fromEnvironment(),
                          QString mapFile = SerialPortMap::defaultFile());

    Result<QList<PortListEntry>> GetPortList() override;
    Status MapPort(const QString& name, const QString& device) override;
    Status UnmapPort(const QString& name) override;
    Result<FolderState> CheckFolder(const QString& path, bool create) override;

private:
    // The map as the file holds it now (`qvtool ports` may have changed it).
    Status reload();
    std::mutex m_mutex;
    DeviceRoots m_roots;
    QString m_mapFile;
    SerialPortMap m_map;
};

// The checks every folder path gets before the file system is asked:
// absolute, no control characters, no "." or ".." parts. The cleaned path
// ends in "/"; an error says what is wrong.
Result<QString> CheckFolderPath(const QString& path);

} // namespace qv
