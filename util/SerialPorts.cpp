#include "util/SerialPorts.h"

#include "util/MachineSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

const QString kDevPrefix = QStringLiteral("/dev/");

// Names of a directory (links included), without "." and "..".
QStringList DirNames(const QString& dir) {
    QStringList out;
    DIR* d = ::opendir(QFile::encodeName(dir).constData());
    if (!d)
        return out;
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        out.append(QFile::decodeName(n));
    }
    ::closedir(d);
    return out;
}

bool Exists(const QString& path, bool followLink) {
    struct stat st;
    const QByteArray p = QFile::encodeName(path);
    return (followLink ? ::stat(p.constData(), &st) : ::lstat(p.constData(), &st)) == 0;
}

QString ReadSmallFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QString();
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n > 0 ? QString::fromUtf8(buf, qsizetype(n)).trimmed() : QString();
}

// The last part of a link's target ("../../ttyUSB0" -> "ttyUSB0").
QString LinkTargetName(const QString& link) {
    char buf[4096];
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buf, sizeof buf - 1);
    if (n <= 0)
        return QString();
    buf[n] = 0;
    QString target = QFile::decodeName(buf);
    while (target.endsWith(u'/'))
        target.chop(1);
    return target.mid(target.lastIndexOf(u'/') + 1);
}

// kernel name -> "/dev/serial/<kind>/<link>", the first link in name order.
QHash<QString, QString> SerialLinks(const DeviceRoots& roots, const QString& kind) {
    QHash<QString, QString> out;
    const QString dir = roots.devDir + QStringLiteral("/serial/") + kind;
    QStringList links = DirNames(dir);
    links.sort();
    for (const QString& l : links) {
        const QString target = LinkTargetName(dir + u'/' + l);
        if (!target.isEmpty() && !out.contains(target))
            out.insert(target, kDevPrefix + QStringLiteral("serial/") + kind + u'/' + l);
    }
    return out;
}

// Natural order of kernel names: the letters, then the number.
bool KernelNameLess(const QString& a, const QString& b) {
    auto split = [](const QString& s, QString& head, qint64& num) {
        qsizetype i = s.size();
        while (i > 0 && s.at(i - 1).isDigit())
            --i;
        head = s.left(i);
        bool ok = false;
        num = i < s.size() ? s.mid(i).toLongLong(&ok) : -1;
        if (!ok)
            num = -1;
    };
    QString ha, hb;
    qint64 na, nb;
    split(a, ha, na);
    split(b, hb, nb);
    if (ha != hb)
        return ha < hb;
    if (na != nb)
        return na < nb;
    return a < b;
}

// The description of a port: the USB device's manufacturer and product
// when the port sits on one, else the kernel name.
QString Describe(const QString& entryDir, const QString& kernelName) {
    char real[PATH_MAX];
    const QString dev = ::realpath(QFile::encodeName(entryDir + QStringLiteral("/device")).constData(), real)
                            ? QFile::decodeName(real)
                            : QString();
    if (!dev.isEmpty()) {
        QString dir = dev;
        for (int up = 0; up < 3 && !dir.isEmpty(); ++up) {
            if (Exists(dir + QStringLiteral("/product"), true)) {
                const QString text = (ReadSmallFile(dir + QStringLiteral("/manufacturer")) + u' ' +
                                      ReadSmallFile(dir + QStringLiteral("/product")))
                                         .trimmed();
                if (!text.isEmpty())
                    return text;
                break;
            }
            dir = dir.left(dir.lastIndexOf(u'/'));
        }
    }
    return kernelName;
}

QString IdentityFrom(const QString& kernelName, const QHash<QString, QString>& byId,
                     const QHash<QString, QString>& byPath) {
    if (const auto it = byId.constFind(kernelName); it != byId.constEnd())
        return *it;
    if (const auto it = byPath.constFind(kernelName); it != byPath.constEnd())
        return *it;
    return kDevPrefix + kernelName;
}

} // namespace

// ---- Roots -----------------------------------------------------------------

DeviceRoots DeviceRoots::fromEnvironment() {
    DeviceRoots r;
    const QString tty = qEnvironmentVariable("QV_TTY_CLASS_DIR");
    const QString dev = qEnvironmentVariable("QV_DEV_DIR");
    if (!tty.isEmpty())
        r.ttyClassDir = QDir::cleanPath(tty);
    if (!dev.isEmpty())
        r.devDir = QDir::cleanPath(dev);
    r.modemBus = qEnvironmentVariable("QV_MODEM_BUS");
    return r;
}

QString DeviceRoots::hostPath(const QString& devPath) const {
    if (devPath.startsWith(kDevPrefix))
        return devDir + u'/' + devPath.mid(kDevPrefix.size());
    return devPath;
}

// ---- Serial ports ------------------------------------------------------------

QList<SerialDevice> ListSerialPorts(const DeviceRoots& roots) {
    QStringList names = DirNames(roots.ttyClassDir);
    std::sort(names.begin(), names.end(), KernelNameLess);
    const auto byId = SerialLinks(roots, QStringLiteral("by-id"));
    const auto byPath = SerialLinks(roots, QStringLiteral("by-path"));
    QList<SerialDevice> out;
    for (const QString& name : names) {
        const QString entry = roots.ttyClassDir + u'/' + name;
        if (!Exists(entry + QStringLiteral("/device"), false))
            continue; // a virtual terminal, a pseudo terminal, the console
        if (name.startsWith(QLatin1String("ttyS")) &&
            ReadSmallFile(entry + QStringLiteral("/type")) == u"0")
            continue; // a UART slot without hardware
        SerialDevice d;
        d.kernelName = name;
        d.devicePath = kDevPrefix + name;
        d.identity = IdentityFrom(name, byId, byPath);
        d.description = Describe(entry, name);
        out.append(d);
    }
    return out;
}

QString SerialIdentity(const QString& kernelName, const DeviceRoots& roots) {
    return IdentityFrom(kernelName, SerialLinks(roots, QStringLiteral("by-id")),
                        SerialLinks(roots, QStringLiteral("by-path")));
}

QStringList ListModems(const QList<ModemInfo>& modems) {
    QStringList out;
    for (const ModemInfo& m : modems)
        if (!m.description.isEmpty())
            out.append(m.description);
    return out;
}

// ---- Names -------------------------------------------------------------------

int PortNumber(const QString& name) {
    if (name.size() < 4 || !name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return -1;
    const QStringView digits = QStringView(name).mid(3);
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return -1;
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok ? n : -1;
}

QString PortName(int number) { return QStringLiteral("COM%1").arg(number); }

// ---- The map -----------------------------------------------------------------

QString SerialPortMap::defaultFile() {
    return MachineSettings::configDir() + QStringLiteral("/serialports.conf");
}

Status SerialPortMap::load(const QString& file) {
    m_file = file;
    m_byNumber.clear();
    QFile f(file);
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return Error{QStringLiteral("Cannot read %1: %2").arg(file, f.errorString())};
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    bool inPorts = false;
    QSet<QString> identities;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inPorts = line.compare(QLatin1String("[Ports]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inPorts || eq < 0)
            continue;
        const int n = PortNumber(line.left(eq).trimmed());
        const QString identity = line.mid(eq + 1).trimmed();
        // Two names for one device cannot both open it: the first stays.
        if (n <= 0 || identity.isEmpty() || identities.contains(identity))
            continue;
        identities.insert(identity);
        m_byNumber.insert(n, identity);
    }
    return {};
}

Status SerialPortMap::save() const {
    if (m_file.isEmpty())
        return Error{QStringLiteral("The serial port map has no file")};
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSaveFile f(m_file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return Error{QStringLiteral("Cannot write %1: %2").arg(m_file, f.errorString())};
    QByteArray out = "; The serial ports of this machine: COMn=device identity\n[Ports]\n";
    for (auto it = m_byNumber.constBegin(); it != m_byNumber.constEnd(); ++it)
        out += PortName(it.key()).toUtf8() + '=' + it.value().toUtf8() + '\n';
    if (f.write(out) != out.size() || !f.commit())
        return Error{QStringLiteral("Cannot write %1: %2").arg(m_file, f.errorString())};
    return {};
}

QString SerialPortMap::identityOf(const QString& name) const {
    const int n = PortNumber(name);
    return n > 0 ? m_byNumber.value(n) : QString();
}

QString SerialPortMap::nameOf(const QString& identity) const {
    for (auto it = m_byNumber.constBegin(); it != m_byNumber.constEnd(); ++it)
        if (it.value() == identity)
            return PortName(it.key());
    return QString();
}

int SerialPortMap::firstFree() const {
    int n = 1;
    for (auto it = m_byNumber.constBegin(); it != m_byNumber.constEnd() && it.key() <= n; ++it)
        if (it.key() == n)
            ++n;
    return n;
}

QString SerialPortMap::nameFor(const QString& kernelName, const QString& identity, bool* added) {
    if (added)
        *added = false;
    if (identity.isEmpty())
        return QString();
    const QString known = nameOf(identity);
    if (!known.isEmpty())
        return known;
    int n = 0;
    if (kernelName.startsWith(QLatin1String("ttyS"))) {
        bool ok = false;
        const int k = kernelName.mid(4).toInt(&ok);
        if (ok && k >= 0 && k < 100000 && !m_byNumber.contains(k + 1))
            n = k + 1;
    }
    if (n == 0)
        n = firstFree();
    m_byNumber.insert(n, identity);
    if (added)
        *added = true;
    return PortName(n);
}

bool SerialPortMap::assign(const QList<SerialDevice>& devices) {
    // UARTs first, so that each keeps the name of its number.
    QList<const SerialDevice*> order;
    for (const SerialDevice& d : devices)
        if (d.kernelName.startsWith(QLatin1String("ttyS")))
            order.append(&d);
    for (const SerialDevice& d : devices)
        if (!d.kernelName.startsWith(QLatin1String("ttyS")))
            order.append(&d);
    QSet<QString> known;
    for (const QString& id : std::as_const(m_byNumber))
        known.insert(id);
    bool changed = false;
    for (const SerialDevice* d : order) {
        if (known.contains(d->identity))
            continue;
        bool added = false;
        nameFor(d->kernelName, d->identity, &added);
        known.insert(d->identity);
        changed |= added;
    }
    return changed;
}

Status SerialPortMap::map(const QString& name, const QString& identity) {
    const int n = PortNumber(name);
    if (n < 0 || name.size() > 9)
        return Error{QStringLiteral("'%1' is not a port name (COM and a number)").arg(name)};
    if (n == 0)
        return Error{QStringLiteral("COM0 is reserved for virtual ports")};
    if (identity.trimmed().isEmpty())
        return Error{QStringLiteral("No device given")};
    const QString holder = nameOf(identity);
    if (!holder.isEmpty() && PortNumber(holder) != n)
        return Error{QStringLiteral("%1 is already mapped to %2").arg(identity, holder)};
    m_byNumber.insert(n, identity);
    return {};
}

Status SerialPortMap::unmap(const QString& name) {
    const int n = PortNumber(name);
    if (n < 0)
        return Error{QStringLiteral("'%1' is not a port name (COM and a number)").arg(name)};
    if (!m_byNumber.remove(n))
        return Error{QStringLiteral("%1 is not mapped").arg(PortName(n))};
    return {};
}

// ---- The port list -------------------------------------------------------------

int ModemPortNumber(const QString& description, const QList<ModemInfo>& modems,
                    SerialPortMap& map, const DeviceRoots& roots, bool* mapChanged) {
    for (const ModemInfo& m : modems) {
        if (m.description.compare(description, Qt::CaseInsensitive) != 0)
            continue;
        if (m.atPort.isEmpty())
            return -1;
        bool added = false;
        const QString name = map.nameFor(m.atPort, SerialIdentity(m.atPort, roots), &added);
        if (added && mapChanged)
            *mapChanged = true;
        return PortNumber(name);
    }
    return -1;
}

QList<SerialPortEntry> BuildPortList(SerialPortMap& map, const DeviceRoots& roots,
                                     bool* mapChanged) {
    if (mapChanged)
        *mapChanged = false;
    const QList<SerialDevice> devices = ListSerialPorts(roots);
    if (map.assign(devices) && mapChanged)
        *mapChanged = true;
    QHash<QString, const SerialDevice*> present;
    for (const SerialDevice& d : devices)
        present.insert(d.identity, &d);

    QMap<int, SerialPortEntry> list;
    for (auto it = map.entries().constBegin(); it != map.entries().constEnd(); ++it) {
        SerialPortEntry e;
        e.name = PortName(it.key());
        e.identity = it.value();
        if (const SerialDevice* d = present.value(e.identity)) {
            e.present = true;
            e.description = d->description;
        }
        list.insert(it.key(), e);
    }

    const QList<ModemInfo> modems = QueryModems(roots);
    for (const QString& desc : ListModems(modems)) {
        const int n = ModemPortNumber(desc, modems, map, roots, mapChanged);
        if (n < 0 || list.contains(n))
            continue;
        SerialPortEntry e;
        e.name = PortName(n);
        e.identity = map.identityOf(e.name);
        e.present = true;
        e.description = desc;
        list.insert(n, e);
    }
    return list.values();
}

QStringList PortNames(const QList<SerialPortEntry>& list) {
    QStringList out;
    out.reserve(list.size());
    for (const SerialPortEntry& e : list)
        out.append(e.name);
    return out;
}

Result<QString> IdentityForDevice(const QString& devPath, const DeviceRoots& roots) {
    const QString path = QDir::cleanPath(devPath);
    if (!path.startsWith(kDevPrefix) || path.size() <= kDevPrefix.size())
        return Error{QStringLiteral("'%1' is not a device path (/dev/...)").arg(devPath)};
    const QString host = roots.hostPath(path);
    const bool serialLink = path.startsWith(QLatin1String("/dev/serial/by-id/")) ||
                            path.startsWith(QLatin1String("/dev/serial/by-path/"));
    QString kernel;
    if (Exists(host, false)) {
        QFileInfo fi(host);
        kernel = fi.isSymLink() ? LinkTargetName(host) : fi.fileName();
    }
    if (kernel.isEmpty() || !Exists(roots.ttyClassDir + u'/' + kernel, false)) {
        if (serialLink)
            return path; // a device that is not plugged in now
        return Error{QStringLiteral("%1 is not a serial port of this machine").arg(path)};
    }
    return SerialIdentity(kernel, roots);
}

QString ResolvePortDevice(const QString& name, const SerialPortMap& map) {
    return map.identityOf(name);
}

} // namespace qv
