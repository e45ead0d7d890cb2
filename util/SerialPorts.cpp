/*
 * Finds the serial ports of a Linux machine through the tty class directory and the /dev/serial
 * link directories, and gives each port a stable COMn name kept in a file. ListSerialPorts yields
 * each device with an identity and a description. The identity is its first by-id link, else its
 * by-path link, else its /dev path. SerialPortMap keeps a number-to-identity table and its reverse
 * in step, loads and saves them, and hands out new numbers. BuildPortList joins these: it names
 * new devices, lists every mapped port with whether it is present, then adds modem ports.
 */
#include "util/SerialPorts.h"

#include "util/MachineSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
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

// Every identity and device path built here uses this prefix, even when roots.devDir points
// elsewhere; hostPath maps such a path back onto devDir.
const QString kDevPrefix = QStringLiteral("/dev/");

// Names of a directory (links included), without "." and "..".
QStringList DirNames(const QString& dir) {
    // A directory that cannot be opened gives an empty list, so a missing class or link directory
    // reads as having no entries.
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

// With followLink false, a dangling link still counts as existing.
bool Exists(const QString& path, bool followLink) {
    struct stat st;
    const QByteArray p = QFile::encodeName(path);
    return (followLink ? ::stat(p.constData(), &st) : ::lstat(p.constData(), &st)) == 0;
}

// A directory to look up names below; -1 when it cannot be opened.
class DirFd {
public:
    explicit DirFd(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    // O_PATH gives a descriptor that is only good as a base for further *at lookups, with `name`
    // resolved relative to `at`.
    DirFd(int at, const char* name) : m_fd(::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
    DirFd(DirFd&& o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }
    // Swapping hands the old descriptor to the source, whose destructor closes it. In `dir =
    // DirFd(dir.fd(), "..")` the parent is therefore opened before the child is closed.
    DirFd& operator=(DirFd&& o) noexcept {
        std::swap(m_fd, o.m_fd);
        return *this;
    }
    ~DirFd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Uses a single read of at most 256 bytes, and the text is trimmed. An unopenable or empty file
// gives an empty string.
QString ReadSmallFileAt(int dirFd, const char* name) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QString();
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n > 0 ? QString::fromUtf8(buf, qsizetype(n)).trimmed() : QString();
}

// Drops trailing slashes, then takes the last component: "../../ttyUSB0/" gives "ttyUSB0", and a
// target made only of slashes gives an empty name.
QString TargetName(const char* target, ssize_t n) {
    while (n > 0 && target[n - 1] == '/')
        --n;
    ssize_t from = n;
    while (from > 0 && target[from - 1] != '/')
        --from;
    return QFile::decodeName(QByteArray(target + from, n - from));
}

// What tells one file from its successor under the same name: a device
// unplugged and plugged again gets new sysfs entries and new links.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    qint64 ctimeNs = -1;
    qint64 mtimeNs = -1;
    bool operator==(const FileStamp&) const = default;
};

// Times are folded into nanoseconds, so a change within the same second still alters the stamp.
FileStamp StampOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The look-ups below read thousands of small sysfs files and links on a
// large machine; what they found is kept while the file it came from is
// the same, so a port list built again asks the kernel only what changed.
struct LookupCache {
    // The lock is held only to read or store an entry, never while sysfs is read. Two threads may
    // therefore compute the same entry, and the later insert wins.
    QMutex lock;
    QHash<QString, std::pair<FileStamp, QString>> descriptions;               // by device link path
    QHash<QString, std::pair<FileStamp, QHash<QString, QString>>> serialLinks; // by directory
};

LookupCache& Cache() {
    static LookupCache cache;
    return cache;
}

// The last part of a link's target ("../../ttyUSB0" -> "ttyUSB0").
QString LinkTargetName(const QString& link) {
    char buf[4096];
    // readlink adds no terminator, so the returned length bounds what TargetName reads. A failed
    // read gives an empty name.
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buf, sizeof buf - 1);
    return n > 0 ? TargetName(buf, n) : QString();
}

// kernel name -> "/dev/serial/<kind>/<link>", the first link in name order.
// udev adds and removes the links, which changes the directory's times.
QHash<QString, QString> SerialLinks(const DeviceRoots& roots, const QString& kind) {
    QHash<QString, QString> out;
    const QString dir = roots.devDir + QStringLiteral("/serial/") + kind;
    struct stat st;
    // A directory that cannot be stat'ed gives an empty map and caches nothing. Otherwise its
    // stamp decides whether the cached listing still holds.
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0)
        return out;
    const FileStamp stamp = StampOf(st);
    {
        QMutexLocker hold(&Cache().lock);
        const auto it = Cache().serialLinks.constFind(dir);
        if (it != Cache().serialLinks.constEnd() && it->first == stamp)
            return it->second;
    }
    // Sorting makes the alphabetically first of several links to one port its identity on every
    // run, whatever order readdir returns.
    QStringList links = DirNames(dir);
    links.sort();
    const DirFd d(dir);
    if (!d.valid())
        return out;
    out.reserve(links.size());
    const QString prefix = kDevPrefix + QStringLiteral("serial/") + kind + u'/';
    char buf[4096];
    for (const QString& l : links) {
        const ssize_t n = ::readlinkat(d.fd(), QFile::encodeName(l).constData(), buf, sizeof buf - 1);
        if (n <= 0)
            continue;
        const QString target = TargetName(buf, n);
        // out.contains keeps the first link per target, and unreadable links are skipped.
        if (!target.isEmpty() && !out.contains(target))
            out.insert(target, prefix + l);
    }
    // A change within the directory's time resolution could go unseen: a
    // listing that young is not kept.
    const qint64 nowNs = qint64(QDateTime::currentMSecsSinceEpoch()) * 1000000;
    // A directory changed 1.5 seconds ago is scanned again on the next call; one changed over 2
    // seconds ago has its listing stored. Wall-clock time is compared with the file system's
    // mtime.
    if (nowNs - stamp.mtimeNs > 2000000000LL) {
        QMutexLocker hold(&Cache().lock);
        Cache().serialLinks.insert(dir, {stamp, out});
    }
    return out;
}

// The description of a port: the USB device's manufacturer and product
// when the port sits on one (the device or one of its two parents), else
// the kernel name. Looked up through descriptors: the kernel follows the
// links once, and no path is walked from the root again. Kept while the
// entry's device link is the same one.
QString DescribeNow(int classFd, const QByteArray& entry, const QString& kernelName) {
    DirFd dir(classFd, (entry + "/device").constData());
    // Looks at the device, its parent and its grandparent, and stops early when a level cannot be
    // opened.
    for (int up = 0; up < 3 && dir.valid(); ++up) {
        // The first level that has a product file decides. Its manufacturer and product text is
        // returned if it is non-empty; otherwise the search stops there and the kernel name is
        // used.
        if (::faccessat(dir.fd(), "product", F_OK, 0) == 0) {
            const QString text =
                (ReadSmallFileAt(dir.fd(), "manufacturer") + u' ' + ReadSmallFileAt(dir.fd(), "product"))
                    .trimmed();
            if (!text.isEmpty())
                return text;
            break;
        }
        dir = DirFd(dir.fd(), "..");
    }
    return kernelName;
}

// `device` is the entry's device link as fstatat saw it.
QString Describe(int classFd, const QString& classDir, const QByteArray& entry, const QString& kernelName,
                 const struct stat& device) {
    // Keyed by classDir/kernelName. A hit needs the device link's lstat stamp to match exactly; a
    // miss recomputes without the lock and overwrites the entry.
    const QString key = classDir + u'/' + kernelName;
    const FileStamp stamp = StampOf(device);
    {
        QMutexLocker hold(&Cache().lock);
        const auto it = Cache().descriptions.constFind(key);
        if (it != Cache().descriptions.constEnd() && it->first == stamp)
            return it->second;
    }
    const QString text = DescribeNow(classFd, entry, kernelName);
    QMutexLocker hold(&Cache().lock);
    Cache().descriptions.insert(key, {stamp, text});
    return text;
}

QString IdentityFrom(const QString& kernelName, const QHash<QString, QString>& byId,
                     const QHash<QString, QString>& byPath) {
    // ttyUSB0 with neither a by-id nor a by-path link gives "/dev/ttyUSB0".
    if (const auto it = byId.constFind(kernelName); it != byId.constEnd())
        return *it;
    if (const auto it = byPath.constFind(kernelName); it != byPath.constEnd())
        return *it;
    return kDevPrefix + kernelName;
}

} // namespace

// ---- Roots -----------------------------------------------------------------

DeviceRoots DeviceRoots::fromEnvironment() {
    // Each directory variable replaces its default only when set and non-empty, and is cleaned
    // first. modemBus is always assigned, so it is empty when its variable is unset.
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
    // With devDir "/sandbox/dev", "/dev/serial/by-id/x" becomes "/sandbox/dev/serial/by-id/x".
    // Paths outside /dev/ come back unchanged.
    if (devPath.startsWith(kDevPrefix))
        return devDir + u'/' + devPath.mid(kDevPrefix.size());
    return devPath;
}

// ---- Serial ports ------------------------------------------------------------

QList<SerialDevice> ListSerialPorts(const DeviceRoots& roots) {
    // Every later fstatat and openat is made relative to this descriptor, and if it cannot be
    // opened there are no ports.
    const DirFd classDir(roots.ttyClassDir);
    if (!classDir.valid())
        return {};
    // Sorted by their letters, then their number, keys made once.
    struct Named {
        QString head;
        qint64 number;
        QString name;
    };
    std::vector<Named> names;
    {
        const QStringList listed = DirNames(roots.ttyClassDir);
        names.reserve(size_t(listed.size()));
        for (const QString& n : listed) {
            // Splits off the trailing digits: "ttyS10" gives head "ttyS" and number 10, so it
            // sorts after "ttyS2". A name without trailing digits, or with too many to parse, gets
            // -1 and sorts before the numbered names of its head.
            qsizetype i = n.size();
            while (i > 0 && n.at(i - 1).isDigit())
                --i;
            bool ok = false;
            qint64 number = i < n.size() ? QStringView(n).mid(i).toLongLong(&ok) : -1;
            names.push_back({n.left(i), ok ? number : -1, n});
        }
    }
    std::sort(names.begin(), names.end(), [](const Named& a, const Named& b) {
        if (a.head != b.head)
            return a.head < b.head;
        if (a.number != b.number)
            return a.number < b.number;
        return a.name < b.name;
    });
    const auto byId = SerialLinks(roots, QStringLiteral("by-id"));
    const auto byPath = SerialLinks(roots, QStringLiteral("by-path"));
    QList<SerialDevice> out;
    for (const Named& n : names) {
        const QString& name = n.name;
        const QByteArray entry = QFile::encodeName(name);
        struct stat st;
        // AT_SYMLINK_NOFOLLOW stats the device link itself, and that stat is what Describe stamps.
        if (::fstatat(classDir.fd(), (entry + "/device").constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // a virtual terminal, a pseudo terminal, the console
        if (name.startsWith(QLatin1String("ttyS")) &&
            ReadSmallFileAt(classDir.fd(), (entry + "/type").constData()) == u"0")
            continue; // a UART slot without hardware
        SerialDevice d;
        d.kernelName = name;
        d.devicePath = kDevPrefix + name;
        d.identity = IdentityFrom(name, byId, byPath);
        d.description = Describe(classDir.fd(), roots.ttyClassDir, entry, name, st);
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
    // Accepts "COM" in any case followed only by ASCII digits. "com12" gives 12, "COM007" gives 7
    // and "COM0" gives 0, while "COM", "COM1a", "COM+1" or a number beyond int give -1.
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
    // The file name is kept, and both tables and the free-number hint are reset before reading.
    // After a failed read the map is therefore empty but still bound to this file.
    m_file = file;
    m_byNumber.clear();
    m_byIdentity.clear();
    m_freeFrom = 1;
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
        // Only lines under a [Ports] header (any case) are read; lines before the first header are
        // ignored.
        if (line.startsWith(u'[')) {
            inPorts = line.compare(QLatin1String("[Ports]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inPorts || eq < 0)
            continue;
        // A repeated number goes through put, so the later line for that number replaces the
        // earlier one.
        const int n = PortNumber(line.left(eq).trimmed());
        const QString identity = line.mid(eq + 1).trimmed();
        // Two names for one device cannot both open it: the first stays.
        if (n <= 0 || identity.isEmpty() || identities.contains(identity))
            continue;
        identities.insert(identity);
        put(n, identity);
    }
    return {};
}

Status SerialPortMap::save() const {
    if (m_file.isEmpty())
        return Error{QStringLiteral("The serial port map has no file")};
    // QSaveFile writes to a temporary file and replaces the old file only on commit, so a failed
    // write leaves the previous file in place.
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSaveFile f(m_file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return Error{QStringLiteral("Cannot write %1: %2").arg(m_file, f.errorString())};
    QByteArray out = "; The serial ports of this machine: COMn=device identity\n[Ports]\n";
    // Each entry becomes a COMn=identity line, the form that load reads back.
    for (auto it = m_byNumber.constBegin(); it != m_byNumber.constEnd(); ++it)
        out += PortName(it.key()).toUtf8() + '=' + it.value().toUtf8() + '\n';
    if (f.write(out) != out.size() || !f.commit())
        return Error{QStringLiteral("Cannot write %1: %2").arg(m_file, f.errorString())};
    return {};
}

QString SerialPortMap::identityOf(const QString& name) const {
    const int n = PortNumber(name);
    // COM0, names that are not port names and unmapped numbers give an empty identity.
    return n > 0 ? m_byNumber.value(n) : QString();
}

QString SerialPortMap::nameOf(const QString& identity) const {
    const auto it = m_byIdentity.constFind(identity);
    return it != m_byIdentity.constEnd() ? PortName(*it) : QString();
}

void SerialPortMap::put(int number, const QString& identity) {
    const auto old = m_byNumber.constFind(number);
    // The old identity's reverse entry is dropped only if it still points here. If that identity
    // has since moved to another number, its reverse entry stays.
    if (old != m_byNumber.constEnd() && m_byIdentity.value(*old) == number)
        m_byIdentity.remove(*old);
    m_byNumber.insert(number, identity);
    m_byIdentity.insert(identity, number);
}

int SerialPortMap::firstFree() const {
    // m_freeFrom never exceeds the smallest free number: load resets it to 1, unmap lowers it, and
    // put leaves it alone. With COM1 to COM3 mapped and the hint at 1, this returns 4 and stores
    // 4.
    int n = m_freeFrom;
    while (m_byNumber.contains(n))
        ++n;
    m_freeFrom = n;
    return n;
}

QString SerialPortMap::nameFor(const QString& kernelName, const QString& identity, bool* added) {
    if (added)
        *added = false;
    // An empty identity gets no name and changes nothing. A known identity keeps its name without
    // adding anything.
    if (identity.isEmpty())
        return QString();
    const QString known = nameOf(identity);
    if (!known.isEmpty())
        return known;
    int n = 0;
    // A ttyS port prefers the number one above its own when that number is free, even if a lower
    // one is also free: ttyS0 gives COM1 and ttyS3 gives COM4. Otherwise the lowest free number is
    // used.
    if (kernelName.startsWith(QLatin1String("ttyS"))) {
        bool ok = false;
        const int k = kernelName.mid(4).toInt(&ok);
        if (ok && k >= 0 && k < 100000 && !m_byNumber.contains(k + 1))
            n = k + 1;
    }
    if (n == 0)
        n = firstFree();
    put(n, identity);
    if (added)
        *added = true;
    return PortName(n);
}

bool SerialPortMap::assign(const QList<SerialDevice>& devices) {
    // UARTs first, so that each keeps the name of its number.
    QList<const SerialDevice*> order;
    // With COM1 free, ttyUSB0 handled first would take COM1 and push ttyS0 elsewhere.
    for (const SerialDevice& d : devices)
        if (d.kernelName.startsWith(QLatin1String("ttyS")))
            order.append(&d);
    for (const SerialDevice& d : devices)
        if (!d.kernelName.startsWith(QLatin1String("ttyS")))
            order.append(&d);
    // Already mapped identities are skipped, and each newly named identity joins the set, so a
    // device listed twice gets one name. The result tells whether any name was added.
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
    // The nine-character limit means COM plus at most six digits, so "COM1234567" is refused even
    // though it parses.
    if (n < 0 || name.size() > 9)
        return Error{QStringLiteral("'%1' is not a port name (COM and a number)").arg(name)};
    if (n == 0)
        return Error{QStringLiteral("COM0 is reserved for virtual ports")};
    if (identity.trimmed().isEmpty())
        return Error{QStringLiteral("No device given")};
    const QString holder = nameOf(identity);
    // Mapping an identity again to its own number is accepted, while mapping it to a different
    // number is refused. A number holding another identity is overwritten by put.
    if (!holder.isEmpty() && PortNumber(holder) != n)
        return Error{QStringLiteral("%1 is already mapped to %2").arg(identity, holder)};
    put(n, identity);
    return {};
}

Status SerialPortMap::unmap(const QString& name) {
    const int n = PortNumber(name);
    if (n < 0)
        return Error{QStringLiteral("'%1' is not a port name (COM and a number)").arg(name)};
    const auto it = m_byNumber.constFind(n);
    if (it == m_byNumber.constEnd())
        return Error{QStringLiteral("%1 is not mapped").arg(PortName(n))};
    // The reverse entry is removed only if it points here. Lowering the hint lets firstFree hand
    // the freed number out again.
    if (m_byIdentity.value(*it) == n)
        m_byIdentity.remove(*it);
    m_byNumber.remove(n);
    m_freeFrom = std::min(m_freeFrom, n);
    return {};
}

// ---- The port list -------------------------------------------------------------

int ModemPortNumber(const QString& description, const QList<ModemInfo>& modems,
                    SerialPortMap& map, const DeviceRoots& roots, bool* mapChanged) {
    // The first modem whose description matches, ignoring case, decides; no match or an empty AT
    // port gives -1. Its AT port is named like any serial device, which may add a mapping.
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
    // Set to true by assign or by any modem port that gets a new name, so the caller knows whether
    // to save the map.
    if (mapChanged)
        *mapChanged = false;
    const QList<SerialDevice> devices = ListSerialPorts(roots);
    if (map.assign(devices) && mapChanged)
        *mapChanged = true;
    // These pointers point into `devices`, which outlives their use. With two devices of one
    // identity, the later one is kept.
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
        // A modem on a port that is already listed keeps that entry and its description. Only
        // modem ports not yet listed are added.
        if (n < 0 || list.contains(n))
            continue;
        SerialPortEntry e;
        e.name = PortName(n);
        e.identity = map.identityOf(e.name);
        e.present = true;
        e.description = desc;
        list.insert(n, e);
    }
    // QMap yields values in ascending key order, so the list is sorted by port number.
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
    // cleanPath folds "..", so "/dev/../etc/x" becomes "/etc/x" and is refused; "/dev/" alone
    // cleans to "/dev" and is refused too.
    const QString path = QDir::cleanPath(devPath);
    if (!path.startsWith(kDevPrefix) || path.size() <= kDevPrefix.size())
        return Error{QStringLiteral("'%1' is not a device path (/dev/...)").arg(devPath)};
    const QString host = roots.hostPath(path);
    const bool serialLink = path.startsWith(QLatin1String("/dev/serial/by-id/")) ||
                            path.startsWith(QLatin1String("/dev/serial/by-path/"));
    QString kernel;
    // lstat is used so a link is read rather than followed, and its target's last component names
    // the kernel device. A plain node's own name is taken as is.
    if (Exists(host, false)) {
        QFileInfo fi(host);
        kernel = fi.isSymLink() ? LinkTargetName(host) : fi.fileName();
    }
    // A by-id or by-path link to an absent device is accepted as its own identity. Any other path
    // must name an entry of the tty class directory.
    if (kernel.isEmpty() || !Exists(roots.ttyClassDir + u'/' + kernel, false)) {
        if (serialLink)
            return path; // a device that is not plugged in now
        return Error{QStringLiteral("%1 is not a serial port of this machine").arg(path)};
    }
    // A present port yields its canonical identity, which for a given link may be a different link
    // to the same device: the first in name order.
    return SerialIdentity(kernel, roots);
}

QString ResolvePortDevice(const QString& name, const SerialPortMap& map) {
    return map.identityOf(name);
}

} // namespace qv
