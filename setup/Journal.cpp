/*
 * Implements the append-only change journal: a 16-byte header followed by records framed by length
 * and CRC. parse walks the records until one is too long, runs past the end or fails its CRC, and
 * reports where the good bytes end. Read returns those records without touching the file. Open
 * keeps a journal of the matching generation and cuts its torn tail; any other file is replaced
 * through Reset, which writes a fresh header atomically. Append writes through a raw descriptor
 * and flushes with fdatasync, and m_size tracks the good end so a failed append can be cut back to
 * it.
 */
#include "setup/Journal.h"

#include "setup/SettingsFile.h"

#include <QFile>
#include <QtEndian>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// Exactly eight chars with no terminator, so every use passes the length 8 explicitly.
constexpr char kMagic[8] = {'Q', 'V', 'J', 'R', 'N', 'L', '0', '1'};
// 8 bytes of magic plus 8 bytes of generation.
constexpr qint64 kHeaderSize = 16;

// CRC-32 (IEEE 802.3, reflected, polynomial 0xEDB88320).
quint32 crc32Of(const char* p, qsizetype n) {
    // The table is built once, on the first call; the initialization of a function-local static is
    // thread-safe in C++11.
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < n; ++i)
        c = table[(c ^ quint8(p[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray header(quint64 generation) {
    QByteArray h(kMagic, 8);
    char g[8];
    qToBigEndian(generation, g);
    h.append(g, 8);
    return h;
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Loops because write may store only part of the buffer. EINTR is retried; any other error returns
// false and leaves errno for errnoText.
bool writeAll(int fd, const char* p, qsizetype n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

// Parses the journal bytes; `goodEnd` is the offset after the last good record.
bool parse(const QByteArray& data, Journal::Contents& c, qint64& goodEnd, QString& error) {
    // A file shorter than the header or with a different magic is refused here; Open then replaces
    // it with a new journal.
    if (data.size() < kHeaderSize || std::memcmp(data.constData(), kMagic, 8) != 0) {
        error = QStringLiteral("not a journal file");
        return false;
    }
    c.generation = qFromBigEndian<quint64>(data.constData() + 8);
    qint64 pos = kHeaderSize;
    // Needs the 8-byte frame head before reading len and crc. Example: 29 bytes hold one 5-byte
    // record (16+8+5), so pos ends at 29 with no torn tail. Cut to 27 bytes, the length check
    // breaks and goodEnd is 16.
    while (pos + 8 <= data.size()) {
        const quint32 len = qFromBigEndian<quint32>(data.constData() + pos);
        const quint32 crc = qFromBigEndian<quint32>(data.constData() + pos + 4);
        // The kMaxRecord bound comes first, so a corrupt length cannot make the size test or the
        // copy reach beyond the data.
        if (len > Journal::kMaxRecord || pos + 8 + qint64(len) > data.size())
            break;
        const char* payload = data.constData() + pos + 8;
        if (crc32Of(payload, len) != crc)
            break;
        c.records.append(QByteArray(payload, len));
        pos += 8 + len;
    }
    goodEnd = pos;
    c.tornTail = pos != data.size();
    return true;
}

} // namespace

Journal::~Journal() { Close(); }

// A missing file gives empty Contents rather than an error; a torn tail is only reported, not cut.
Result<Journal::Contents> Journal::Read(const QString& path) {
    Contents c;
    QFile f(path);
    if (!f.exists())
        return c;
    if (!f.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("cannot open %1: %2").arg(path, f.errorString())};
    const QByteArray data = f.readAll();
    qint64 goodEnd = 0;
    QString err;
    if (!parse(data, c, goodEnd, err))
        return Error{QStringLiteral("%1: %2").arg(path, err)};
    return c;
}

Status Journal::Open(const QString& path, quint64 generation) {
    // Closing first keeps a reopened journal from leaking its old descriptor.
    Close();
    m_path = path;
    const QByteArray native = QFile::encodeName(path);
    QFile f(path);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            return Error{QStringLiteral("cannot open %1: %2").arg(path, f.errorString())};
        const QByteArray data = f.readAll();
        f.close();
        Contents c;
        qint64 goodEnd = 0;
        QString err;
        // An unparsable file or one of another generation falls through to Reset, which replaces
        // it.
        if (parse(data, c, goodEnd, err) && c.generation == generation) {
            m_fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
            if (m_fd < 0)
                return Error{QStringLiteral("cannot open %1: %2").arg(path, errnoText())};
            // The torn bytes are cut and synced before any append. Otherwise new records would
            // follow the garbage, and replay, stopping at the garbage, would never reach them.
            if (goodEnd != data.size()) {
                if (::ftruncate(m_fd, goodEnd) != 0 || ::fsync(m_fd) != 0) {
                    Close();
                    return Error{QStringLiteral("cannot repair %1: %2").arg(path, errnoText())};
                }
            }
            // The descriptor is opened without O_APPEND, so the write position must be set to the
            // good end explicitly.
            if (::lseek(m_fd, goodEnd, SEEK_SET) < 0) {
                Close();
                return Error{QStringLiteral("cannot seek %1: %2").arg(path, errnoText())};
            }
            m_generation = generation;
            m_size = goodEnd;
            return {};
        }
    }
    return Reset(generation);
}

// Relies on m_path having been set by an earlier Open.
Status Journal::Reset(quint64 generation) {
    if (m_path.isEmpty())
        return Error{QStringLiteral("journal has no path")};
    Close();
    const QString path = m_path;
    if (auto s = WriteFileAtomically(path, header(generation), false); !s)
        return s;
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (m_fd < 0)
        return Error{QStringLiteral("cannot open %1: %2").arg(path, errnoText())};
    // The new file holds only the header, so the end is offset 16, the value given to m_size.
    if (::lseek(m_fd, 0, SEEK_END) < 0) {
        Close();
        return Error{QStringLiteral("cannot seek %1: %2").arg(path, errnoText())};
    }
    m_path = path;
    m_generation = generation;
    m_size = kHeaderSize;
    return {};
}

Status Journal::Append(const QByteArray& payload) {
    if (m_fd < 0)
        return Error{QStringLiteral("the journal is not open")};
    if (quint64(payload.size()) > kMaxRecord)
        return Error{QStringLiteral("change too large for the journal")};
    // Frame: big-endian length, then the CRC of the payload, then the payload itself.
    QByteArray rec(8, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), rec.data());
    qToBigEndian(crc32Of(payload.constData(), payload.size()), rec.data() + 4);
    rec.append(payload);
    // fdatasync must succeed before Ok is returned, since a successful Append is what allows the
    // change to be acknowledged.
    if (!writeAll(m_fd, rec.constData(), rec.size()) || ::fdatasync(m_fd) != 0) {
        const QString err = errnoText();
        // Cut whatever part of the record made it, so the journal stays whole.
        ::ftruncate(m_fd, m_size);
        ::lseek(m_fd, m_size, SEEK_SET);
        return Error{QStringLiteral("cannot write the journal %1: %2").arg(m_path, err)};
    }
    // m_size grows only after a record is fully on disk, so it always marks the last good record's
    // end.
    m_size += rec.size();
    return {};
}

// Can be called repeatedly; the generation, size and path are kept.
void Journal::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace qv
