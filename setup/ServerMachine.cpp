/*
 * Carries four machine operations (port list, port map, port unmap, folder check) from a client to
 * a server and runs them on the local machine. Each client function first tries the connection as
 * an IServerMachine in this process and calls it directly. Otherwise, if it is a SetupLink, the
 * function sends the operation number with a QVariantList of arguments and checks the shape of the
 * answer; any other connection is refused. On the serving side DispatchMachine checks the argument
 * count and types, calls the machine, and packs its result into the same list form. LocalMachine
 * serializes its port operations with a mutex and rereads the map file before each one.
 */
#include "setup/ServerMachine.h"

#include "setup/SetupLink.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace qv {

// ---- Operations on the link ------------------------------------------------

bool IsMachineOp(qint32 op) {
    // Relies on the four operation numbers being consecutive, 110 to 113. A new operation outside
    // that range is not recognised.
    return op >= qint32(MachineOp::GetPortList) && op <= qint32(MachineOp::CheckFolder);
}

QString MachineOpName(qint32 op) {
    // A number outside the enumeration falls out of the switch, and the function returns an empty
    // text.
    switch (MachineOp(op)) {
    case MachineOp::GetPortList: return QStringLiteral("GetPortList");
    case MachineOp::MapPort: return QStringLiteral("MapPort");
    case MachineOp::UnmapPort: return QStringLiteral("UnmapPort");
    case MachineOp::CheckFolder: return QStringLiteral("CheckFolder");
    }
    return QString();
}

QString NoMachineText() {
    return QStringLiteral("The setup server does not offer its machine's ports and folders");
}

namespace {

Result<QVariantList> LinkCall(SetupLink& link, MachineOp op, const QVariantList& args) {
    return link.call(qint32(op), args);
}

QString Unexpected(MachineOp op) {
    return MachineOpName(qint32(op)) + QStringLiteral(": unexpected answer from the setup server");
}

// Exact type test: a QVariant holding an int where a QString is expected fails, even though
// toString would convert it.
bool IsType(const QVariant& v, QMetaType::Type t) { return v.metaType().id() == int(t); }

} // namespace

Result<QList<PortListEntry>> GetPortList(IQVSetupCom* server) {
    // A null server fails both casts, because dynamic_cast of null gives null, so it gets
    // NoMachineText.
    if (auto* m = dynamic_cast<IServerMachine*>(server))
        return m->GetPortList();
    auto* link = dynamic_cast<SetupLink*>(server);
    if (!link)
        return Error{NoMachineText()};
    auto r = LinkCall(*link, MachineOp::GetPortList, {});
    if (!r)
        return Error{r.error()};
    QList<PortListEntry> out;
    out.reserve(r->size());
    for (const QVariant& v : r.value()) {
        const QVariantList e = v.toList();
        // Each answer item must be a four-item list of text, text, bool and text: the order
        // DispatchMachine writes name, identity, present and description. One bad item fails the
        // whole answer.
        if (!IsType(v, QMetaType::QVariantList) || e.size() != 4 || !IsType(e[0], QMetaType::QString) ||
            !IsType(e[1], QMetaType::QString) || !IsType(e[2], QMetaType::Bool) ||
            !IsType(e[3], QMetaType::QString))
            return Error{Unexpected(MachineOp::GetPortList)};
        out.append(PortListEntry{e[0].toString(), e[1].toString(), e[2].toBool(), e[3].toString()});
    }
    return out;
}

Status MapPort(IQVSetupCom* server, const QString& name, const QString& device) {
    if (auto* m = dynamic_cast<IServerMachine*>(server))
        return m->MapPort(name, device);
    auto* link = dynamic_cast<SetupLink*>(server);
    if (!link)
        return Error{NoMachineText()};
    // The contents of the answer are not read; only whether the call failed matters.
    auto r = LinkCall(*link, MachineOp::MapPort, {QVariant(name), QVariant(device)});
    if (!r)
        return Error{r.error()};
    return {};
}

Status UnmapPort(IQVSetupCom* server, const QString& name) {
    if (auto* m = dynamic_cast<IServerMachine*>(server))
        return m->UnmapPort(name);
    auto* link = dynamic_cast<SetupLink*>(server);
    if (!link)
        return Error{NoMachineText()};
    auto r = LinkCall(*link, MachineOp::UnmapPort, {QVariant(name)});
    if (!r)
        return Error{r.error()};
    return {};
}

Result<FolderState> CheckFolder(IQVSetupCom* server, const QString& path, bool create) {
    if (auto* m = dynamic_cast<IServerMachine*>(server))
        return m->CheckFolder(path, create);
    auto* link = dynamic_cast<SetupLink*>(server);
    // Only CheckFolder tells a null connection apart from one that does not offer machine
    // operations.
    if (!link)
        return Error{server ? NoMachineText() : QStringLiteral("Not connected to the setup server")};
    auto r = LinkCall(*link, MachineOp::CheckFolder, {QVariant(path), QVariant(create)});
    if (!r)
        return Error{r.error()};
    // Accepts only one int from 0 (Exists) to 2 (Missing). An answer of 3, for example, is refused
    // rather than cast into the enumeration.
    if (r->size() != 1 || !IsType(r->first(), QMetaType::Int) || r->first().toInt() < 0 ||
        r->first().toInt() > int(FolderState::Missing))
        return Error{Unexpected(MachineOp::CheckFolder)};
    return FolderState(r->first().toInt());
}

Result<QVariantList> DispatchMachine(IServerMachine& machine, qint32 op, const QVariantList& args) {
    const QString name = MachineOpName(op);
    // Checks the argument count first, then the exact type of each argument. For example, MapPort
    // called with one argument gives "MapPort takes 2 argument(s), 1 given".
    auto shape = [&](std::initializer_list<QMetaType::Type> types) -> Status {
        if (args.size() != qsizetype(types.size()))
            return Error{QStringLiteral("%1 takes %2 argument(s), %3 given")
                             .arg(name)
                             .arg(types.size())
                             .arg(args.size())};
        int i = 0;
        for (QMetaType::Type t : types) {
            if (!IsType(args.at(i), t))
                return Error{QStringLiteral("argument %1 of %2 has the wrong type").arg(i + 1).arg(name)};
            ++i;
        }
        return {};
    };
    switch (MachineOp(op)) {
    case MachineOp::GetPortList: {
        if (Status st = shape({}); !st)
            return Error{st.error()};
        auto r = machine.GetPortList();
        if (!r)
            return Error{r.error()};
        QVariantList out;
        out.reserve(r->size());
        for (const PortListEntry& e : r.value())
            out.append(QVariant(QVariantList{QVariant(e.name), QVariant(e.identity),
                                             QVariant(e.present), QVariant(e.description)}));
        return out;
    }
    case MachineOp::MapPort: {
        if (Status st = shape({QMetaType::QString, QMetaType::QString}); !st)
            return Error{st.error()};
        if (Status st = machine.MapPort(args[0].toString(), args[1].toString()); !st)
            return Error{st.error()};
        // An empty list on the wire means success for MapPort and UnmapPort.
        return QVariantList{};
    }
    case MachineOp::UnmapPort: {
        if (Status st = shape({QMetaType::QString}); !st)
            return Error{st.error()};
        if (Status st = machine.UnmapPort(args[0].toString()); !st)
            return Error{st.error()};
        return QVariantList{};
    }
    case MachineOp::CheckFolder: {
        if (Status st = shape({QMetaType::QString, QMetaType::Bool}); !st)
            return Error{st.error()};
        auto r = machine.CheckFolder(args[0].toString(), args[1].toBool());
        if (!r)
            return Error{r.error()};
        // The enumeration travels as its number, which the client range-checks against 0 to 2.
        return QVariantList{QVariant(qint32(r.value()))};
    }
    }
    // Reached for any number outside the four cases. The name is empty then, so the text shows the
    // raw number instead.
    return Error{QStringLiteral("unknown operation %1").arg(op)};
}

// ---- This machine -------------------------------------------------------------

LocalMachine::LocalMachine(DeviceRoots roots, QString mapFile)
    : m_roots(std::move(roots)), m_mapFile(std::move(mapFile)) {}

// Replaces m_map with what the file holds now. Each port operation calls it under m_mutex, so the
// in-memory map never lags the file.
Status LocalMachine::reload() { return m_map.load(m_mapFile); }

Result<QList<PortListEntry>> LocalMachine::GetPortList() {
    std::lock_guard lock(m_mutex);
    if (Status st = reload(); !st)
        return Error{st.error()};
    bool changed = false;
    // BuildPortList sets changed when it enters names into m_map; only then is the map written
    // back.
    const QList<SerialPortEntry> list = BuildPortList(m_map, m_roots, &changed);
    // Names entered for new devices are kept; a map that cannot be written
    // still gives its names for this answer.
    if (changed)
        if (Status st = m_map.save(); !st)
            qWarning("%s", qPrintable(st.error()));
    QList<PortListEntry> out;
    out.reserve(list.size());
    for (const SerialPortEntry& e : list)
        out.append(PortListEntry{e.name, e.identity, e.present, e.description});
    return out;
}

Status LocalMachine::MapPort(const QString& name, const QString& device) {
    std::lock_guard lock(m_mutex);
    if (Status st = reload(); !st)
        return st;
    // The device is resolved against the device roots before the map is touched, so a bad device
    // leaves the map unchanged.
    auto identity = IdentityForDevice(device, m_roots);
    if (!identity)
        return Error{identity.error()};
    if (Status st = m_map.map(name, *identity); !st)
        return st;
    // A mapping that cannot be saved is reported as a failure. The next call's reload then drops
    // it from memory.
    return m_map.save();
}

Status LocalMachine::UnmapPort(const QString& name) {
    std::lock_guard lock(m_mutex);
    if (Status st = reload(); !st)
        return st;
    if (Status st = m_map.unmap(name); !st)
        return st;
    return m_map.save();
}

// Worked examples: "/data//logs" has parts data and logs and becomes "/data/logs/", while "/" has
// no parts and stays "/".
Result<QString> CheckFolderPath(const QString& path) {
    if (path.isEmpty())
        return Error{QStringLiteral("No folder given")};
    for (QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return Error{QStringLiteral("A folder path cannot hold control characters")};
    if (!path.startsWith(u'/'))
        return Error{QStringLiteral("%1 is not an absolute path (it must begin with \"/\")").arg(path)};
    // SkipEmptyParts collapses repeated slashes, so "a//b" counts as two parts.
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    for (const QString& p : parts)
        if (p == u"." || p == u"..")
            return Error{QStringLiteral("%1: a folder path cannot hold \".\" or \"..\" parts").arg(path)};
    QString clean = u'/' + parts.join(u'/');
    if (!clean.endsWith(u'/'))
        clean += u'/';
    return clean;
}

Result<FolderState> LocalMachine::CheckFolder(const QString& path, bool create) {
    auto clean = CheckFolderPath(path);
    if (!clean)
        return Error{clean.error()};
    const QString folder = *clean;
    // The trailing "/" is dropped so QFileInfo examines the folder itself; the root "/" is kept
    // whole. QFileInfo follows symbolic links, so a link to a folder counts as an existing folder.
    QFileInfo fi(folder.size() > 1 ? folder.chopped(1) : folder);
    if (fi.exists()) {
        if (!fi.isDir())
            return Error{QStringLiteral("%1 is a file, not a folder").arg(fi.filePath())};
        return FolderState::Exists;
    }
    if (!create)
        return FolderState::Missing;
    // Each missing part is made in turn, so that the reason of a failure is
    // the system's own.
    QString sofar;
    // Builds the path one part at a time, for example "/a", then "/a/b", so a file standing in the
    // way is named in the error.
    for (const QString& part : folder.split(u'/', Qt::SkipEmptyParts)) {
        sofar += u'/' + part;
        const QByteArray p = QFile::encodeName(sofar);
        struct stat st;
        if (::stat(p.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return Error{QStringLiteral("Cannot create %1: %2 is a file").arg(folder, sofar)};
            continue;
        }
        // EEXIST is tolerated for a part created by someone else between stat and mkdir. The mode
        // 0775 is further reduced by the process umask.
        if (::mkdir(p.constData(), 0775) != 0 && errno != EEXIST)
            return Error{QStringLiteral("Cannot create %1: %2")
                             .arg(folder, QString::fromLocal8Bit(std::strerror(errno)))};
    }
    return FolderState::Created;
}

} // namespace qv
