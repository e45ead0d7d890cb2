/*
 * Reads and writes data files of a fixed binary layout: a header and a per-sensor name list, then
 * one record per interval from the start day, with each record holding one 32-bit little-endian
 * float slot per sensor. TDataFile opens a file, takes an exclusive non-blocking flock when
 * writing, and loads and checks the layout (loadLayout with decodeHeader and CheckHeaderFields).
 * It reads and writes records at byte positions computed from the record time, and keeps one
 * record cached. Any change of start or layout (MoveStart, ArchiveBefore, Relayout) builds a
 * complete new file with TempFile beside the target, syncs, locks and renames it over the target,
 * then adopts its descriptor. Definition texts are parsed into a DataFileDefinition and written
 * back out with DataFileDefinitionText.
 */
#include "storage/DataFile.h"

#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/Messages.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Record positions of large files go through pread/pwrite as off_t, so a 32-bit offset would wrap.
static_assert(sizeof(off_t) == 8, "data files need 64-bit file offsets");

namespace qv {

using namespace datafile;

namespace {

// ---- bytes -----------------------------------------------------------------

void put16(char* p, quint16 v) {
    // Little-endian, low byte first: put16(p, 0x1234) stores 0x34 then 0x12.
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}
void put32(char* p, quint32 v) {
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}
quint16 get16(const char* p) {
    return quint16(quint8(p[0]) | (quint16(quint8(p[1])) << 8));
}
// Bytes are taken from the highest address down, so the bytes 01 02 03 04 read as 0x04030201.
quint32 get32(const char* p) {
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}

// A value slot of a record as it stands in the file (little-endian).
quint32 slotBits(const char* rec, int i) { return get32(rec + 4 * i); }
// Slot i starts at byte 4 × i of the record.
void setSlotBits(char* rec, int i, quint32 bits) { put32(rec + 4 * i, bits); }

// Every UTF-16 unit must be below 256; surrogate halves are well above that and fail.
bool isLatin1(const QString& s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 256; });
}

// Writes `text` into a zero-padded field of `size` bytes; at most size - 1
// characters, one byte each (the text is Latin-1, checked by the caller).
void putText(char* p, int size, const QString& text) {
    // At most size − 1 bytes are copied, so at least one zero byte always follows: size 8 with
    // "ABCDEFGHIJ" stores "ABCDEFG" and a zero.
    std::memset(p, 0, size_t(size));
    const QByteArray bytes = text.left(size - 1).toLatin1();
    std::memcpy(p, bytes.constData(), size_t(bytes.size()));
}
// The characters up to the first zero byte (or the whole field).
QString getText(const char* p, int size) {
    // A field with no zero byte is read whole, all size bytes of it.
    int n = 0;
    while (n < size && p[n] != 0)
        ++n;
    return QString::fromLatin1(p, n);
}

// Only a–z are folded, so the comparison is ASCII-only; any other character must match exactly,
// and different lengths never match.
bool asciiEqualsNoCase(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// Gives a result in [0, b) for a positive b, unlike %: floorMod(−7, 5) is 3, where −7 % 5 is −2.
qint64 floorMod(qint64 a, qint64 b) {
    const qint64 m = a % b;
    return m < 0 ? m + b : m;
}

// Reads errno when called, so it must come before any other call that may change errno.
QString sysError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

// Re-layouts and whole-file copies move this much at a time.
constexpr qint64 kCopyBlockBytes = 1 << 20;

// ---- raw file I/O ----------------------------------------------------------

bool preadAll(int fd, qint64 pos, char* dest, qint64 count) {
    // Continues after short reads and EINTR. An end of file before count bytes counts as failure,
    // with errno set to EIO so sysError has a reason to give.
    while (count > 0) {
        const ssize_t n = ::pread(fd, dest, size_t(count), off_t(pos));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO; // shorter than expected
            return false;
        }
        dest += n;
        pos += n;
        count -= n;
    }
    return true;
}

bool pwriteAll(int fd, qint64 pos, const char* src, qint64 count) {
    // Continues after short writes and retries on EINTR.
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, src, size_t(count), off_t(pos));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        src += n;
        pos += n;
        count -= n;
    }
    return true;
}

// Syncs the directory that holds path, so a rename or link inside it lasts through a crash.
bool syncDirectoryOf(const QString& path) {
    const QByteArray dir = nativePath(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A new file beside a target, renamed over it once complete. Unlinked when
// dropped before commit.
class TempFile {
public:
    // The descriptor is closed unless takeFd handed it on, and the file is unlinked unless commit
    // renamed it into place.
    ~TempFile() {
        if (m_fd >= 0 && !m_keepFd)
            ::close(m_fd);
        if (!m_committed && !m_path.isEmpty())
            ::unlink(nativePath(m_path).constData());
    }

    // The name is the target plus ".tmp" and a random hex number, opened with O_EXCL so an
    // existing file is never reused. A name clash tries again, up to 100 times; any other error
    // ends at once. removeStaleTemps looks for exactly this pattern.
    Status create(const QString& target) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString candidate =
                target + QStringLiteral(".tmp") +
                QString::number(QRandomGenerator::global()->generate(), 16);
            const int fd = ::open(nativePath(candidate).constData(),
                                  O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_fd = fd;
                m_path = candidate;
                return {};
            }
            if (errno != EEXIST)
                return Error{QStringLiteral("cannot create a new file beside ") + target +
                             QStringLiteral(": ") + sysError()};
        }
        return Error{QStringLiteral("cannot create a new file beside ") + target};
    }

    int fd() const { return m_fd; }
    qint64 size() const { return m_size; }

    // Writes at the current end and advances it, so successive writes append.
    Status write(const char* data, qint64 count) {
        if (!pwriteAll(m_fd, m_size, data, count))
            return Error{QStringLiteral("cannot write ") + m_path + QStringLiteral(": ") +
                         sysError()};
        m_size += count;
        return {};
    }
    // Appends `count` bytes of `fd` from `from`: copied inside the kernel
    // where the file systems allow it, read and written a block at a time
    // otherwise. `source` names the file in an error.
    Status copyFrom(int fd, const QString& source, qint64 from, qint64 count) {
        // copy_file_range moves its own offset copies. The loop advances by the count it returns,
        // up to 1 GiB a call.
        while (count > 0) {
            off_t in = off_t(from), out = off_t(m_size);
            const ssize_t n = ::copy_file_range(fd, &in, m_fd, &out,
                                                size_t(std::min<qint64>(count, 1 << 30)), 0);
            if (n < 0 && errno == EINTR)
                continue;
            // n == 0 (the source ended early) also ends the fast path; preadAll below then reports
            // it.
            if (n <= 0)
                break; // not offered here, or a fault the copy below reports
            from += n;
            m_size += n;
            count -= n;
        }
        if (count <= 0)
            return {};
        // The fallback buffer is at most kCopyBlockBytes and no larger than the bytes left.
        std::vector<char> block(size_t(std::min<qint64>(count, kCopyBlockBytes)));
        while (count > 0) {
            const qint64 n = std::min<qint64>(count, qint64(block.size()));
            if (!preadAll(fd, from, block.data(), n))
                return Error{QStringLiteral("cannot read ") + source + QStringLiteral(": ") +
                             sysError()};
            if (Status s = write(block.data(), n); !s)
                return s;
            from += n;
            count -= n;
        }
        return {};
    }
    // Writes records of all 0xFF bytes, the same bytes as m_missingRecord, at least one record per
    // block.
    Status writeMissing(qint64 records, int recordSize) {
        const int per = std::max(1, kBlockBytes / recordSize);
        QByteArray block(qsizetype(per) * recordSize, char(0xFF));
        while (records > 0) {
            const qint64 n = std::min<qint64>(records, per);
            if (Status s = write(block.constData(), n * recordSize); !s)
                return s;
            records -= n;
        }
        return {};
    }

    // Flushes to disk, gives the file the mode of `modeFrom` (when it
    // exists), locks it and renames it over `target`. The descriptor then
    // belongs to the caller (takeFd).
    Status commit(const QString& target, int modeFrom) {
        // Only permission bits (07777) are copied from the descriptor of the file being replaced.
        struct stat st {};
        if (modeFrom >= 0 && ::fstat(modeFrom, &st) == 0)
            ::fchmod(m_fd, st.st_mode & 07777);
        // The data is flushed before the rename, so the target name never points at a file whose
        // data may still be lost.
        if (::fdatasync(m_fd) != 0)
            return Error{QStringLiteral("cannot flush ") + m_path + QStringLiteral(": ") +
                         sysError()};
        ::flock(m_fd, LOCK_EX | LOCK_NB);
        if (::rename(nativePath(m_path).constData(), nativePath(target).constData()) != 0)
            return Error{QStringLiteral("cannot rename ") + m_path + QStringLiteral(" to ") +
                         target + QStringLiteral(": ") + sysError()};
        // Set only after a successful rename, so a failed rename still lets the destructor unlink
        // the new file.
        m_committed = true;
        syncDirectoryOf(target);
        return {};
    }
    // After this the destructor leaves the descriptor open; the caller must close it.
    int takeFd() {
        m_keepFd = true;
        return m_fd;
    }

private:
    int m_fd = -1;
    QString m_path;
    qint64 m_size = 0;
    bool m_committed = false;
    bool m_keepFd = false;
};

// Header and sensor list as they stand in the file.
QByteArray encodeHeader(const THeaderRec& h, const TSensorList& sensors) {
    QByteArray b(h.HeaderSize, '\0');
    char* p = b.data();
    put16(p + 0, kSignature1);
    put16(p + 2, kSignature2);
    putText(p + 4, kTitleBytes, h.Title);
    put16(p + 36, h.StartDay);
    put32(p + 38, quint32(h.TimeOffset));
    put32(p + 42, quint32(h.Interval));
    put32(p + 46, quint32(h.HeaderSize));
    put16(p + 50, h.RecordSize);
    put32(p + 52, quint32(h.BytesPerDay));
    put16(p + 56, h.SensorCount);
    p[58] = char(h.EndOfInterval);
    for (int i = 0; i < sensors.Count(); ++i) {
        char* s = p + kHeaderBytes + kSensorBytes * i;
        const QString& name = sensors.at(i).Name;
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        putText(s, kStationBytes, dot < 0 ? name : name.left(dot));
        putText(s + kStationBytes, kSensorNameBytes, dot < 0 ? QString() : name.mid(dot + 1));
        put16(s + kStationBytes + kSensorNameBytes, quint16(sensors.at(i).RightDigits));
    }
    return b;
}

// Reads and checks the 180 header bytes. The reason of a refusal is precise
// enough for an administrator to see what is wrong with the file.
Result<THeaderRec> decodeHeader(const char* p) {
    THeaderRec h;
    // The file is recognised by its second signature word. After that, each stored size must agree
    // with the sensor count and interval: with 3 sensors the record size must be 12, and with an
    // interval giving 96 records a day, BytesPerDay must be 12 × 96 = 1152.
    const quint16 sig2 = get16(p + 2);
    if (sig2 != kSignature2)
        return Error{QStringLiteral("not a data file: the signature word is %1, not %2")
                         .arg(sig2)
                         .arg(kSignature2)};
    h.Title = getText(p + 4, kTitleBytes);
    h.StartDay = get16(p + 36);
    h.TimeOffset = qint32(get32(p + 38));
    h.Interval = qint32(get32(p + 42));
    h.HeaderSize = qint32(get32(p + 46));
    h.RecordSize = get16(p + 50);
    h.BytesPerDay = qint32(get32(p + 52));
    h.SensorCount = get16(p + 56);
    h.EndOfInterval = quint8(p[58]);
    if (h.SensorCount == 0)
        return Error{QStringLiteral("the header lists no sensors")};
    if (h.SensorCount > kMaxSensors)
        return Error{QStringLiteral("the header lists %1 sensors; a data file holds at most %2")
                         .arg(h.SensorCount)
                         .arg(kMaxSensors)};
    if (h.HeaderSize != kHeaderBytes + kSensorBytes * h.SensorCount)
        return Error{QStringLiteral("the header size %1 does not match %2 sensors (expected %3)")
                         .arg(h.HeaderSize)
                         .arg(h.SensorCount)
                         .arg(kHeaderBytes + kSensorBytes * h.SensorCount)};
    if (h.RecordSize != 4 * h.SensorCount)
        return Error{QStringLiteral("the record size %1 does not match %2 sensors (expected %3)")
                         .arg(h.RecordSize)
                         .arg(h.SensorCount)
                         .arg(4 * h.SensorCount)};
    // The interval is checked before it is used as a divisor in the BytesPerDay check.
    if (h.Interval <= 0 || kSecondsPerDay % h.Interval != 0)
        return Error{QStringLiteral("the interval of %1 seconds does not divide a day")
                         .arg(h.Interval)};
    if (h.BytesPerDay != h.RecordSize * (kSecondsPerDay / h.Interval))
        return Error{QStringLiteral("the bytes per day %1 do not match the record size and "
                                    "interval (expected %2)")
                         .arg(h.BytesPerDay)
                         .arg(h.RecordSize * (kSecondsPerDay / h.Interval))};
    if (h.EndOfInterval > 1)
        return Error{QStringLiteral("the end-of-interval flag is %1, not 0 or 1")
                         .arg(h.EndOfInterval)};
    return h;
}

QString dateText(qint64 t) {
    // Times are clamped to 0 … INT32_MAX before formatting, so a negative time prints as 0.
    return FormatText("%j", {qint32(std::clamp<qint64>(t, 0, INT32_MAX))});
}

} // namespace

// ---- definitions -------------------------------------------------------------

int TSensorList::Find(const QString& name, int* rightDigits) const {
    for (int i = 0; i < Count(); ++i) {
        if (asciiEqualsNoCase(Items.at(i).Name, name)) {
            if (rightDigits)
                *rightDigits = Items.at(i).RightDigits;
            return i + 1;
        }
    }
    return 0;
}

namespace {
bool hasControl(const QString& s) {
    // Control characters are those below 0x20 and DEL.
    return std::any_of(s.begin(), s.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || u == 0x7F;
    });
}
} // namespace

Status CheckHeaderFields(const QString& title, quint16 startDay, qint32 timeOffset,
                         const TSensorList& sensors) {
    // Day 0 is refused as unset; the message treats it as before the first day.
    if (startDay == 0)
        return Error{QStringLiteral("the start date is missing or before 01/01/1985")};
    if (startDay > kLastStartDay)
        return Error{QStringLiteral("the start day %1 lies past %2, the last day a time can "
                                    "reach")
                         .arg(startDay)
                         .arg(FormatText("%d", {kLastStartDay}))};
    // The offset must lie strictly within one day either way.
    if (timeOffset <= -kSecondsPerDay || timeOffset >= kSecondsPerDay)
        return Error{QStringLiteral("the time offset of %1 seconds is a day or more").arg(timeOffset)};
    if (!isLatin1(title) || title.contains(QLatin1Char('"')) || hasControl(title))
        return Error{QStringLiteral("the title may hold only Latin-1 characters and no "
                                    "double quote or control character")};
    for (int i = 0; i < sensors.Count(); ++i) {
        const TSensorRec& s = sensors.at(i);
        const QString which = QStringLiteral("sensor %1 \"%2\": ").arg(i + 1).arg(s.Name);
        const qsizetype dot = s.Name.indexOf(QLatin1Char('.'));
        // A station of blanks is no station: the name would not read back.
        if (dot <= 0 || QStringView(s.Name).left(dot).trimmed().isEmpty())
            return Error{which + QStringLiteral("a sensor is named STATION.SENSOR")};
        if (!isLatin1(s.Name))
            return Error{which + QStringLiteral("only Latin-1 characters can be stored")};
        if (s.Name.contains(QLatin1Char(',')) || hasControl(s.Name))
            return Error{which + QStringLiteral("a name holds no comma and no control "
                                                "character")};
        // Both parts must fit their fields with room for the zero that putText always leaves, so
        // nothing is cut on writing. A station of kStationBytes − 1 characters just fits.
        if (dot > kStationBytes - 1)
            return Error{which + QStringLiteral("the station name is longer than %1 characters")
                                     .arg(kStationBytes - 1)};
        if (s.Name.size() - dot - 1 > kSensorNameBytes - 1)
            return Error{which + QStringLiteral("the sensor name is longer than %1 characters")
                                     .arg(kSensorNameBytes - 1)};
        if (s.RightDigits < 0 || s.RightDigits > kMaxRightDigits)
            return Error{which + QStringLiteral("the number of decimals must be 0 to %1")
                                     .arg(kMaxRightDigits)};
    }
    return {};
}

// Checks count and interval first, then the header fields, then duplicates.
Status CheckDefinition(const DataFileDefinition& def) {
    const int n = def.Sensors.Count();
    if (n == 0)
        return Error{QStringLiteral("a data file needs at least one sensor")};
    if (n > kMaxSensors)
        return Error{QStringLiteral("%1 sensors: a data file holds at most %2")
                         .arg(n)
                         .arg(kMaxSensors)};
    if (def.Interval <= 0 || kSecondsPerDay % def.Interval != 0)
        return Error{QStringLiteral("the interval must be a positive number of seconds that "
                                    "divides a day (%1 does not)")
                         .arg(def.Interval)};
    if (Status s = CheckHeaderFields(def.Title, def.StartDay, def.TimeOffset, def.Sensors); !s)
        return s;
    for (int i = 0; i < n; ++i) {
        const TSensorRec& s = def.Sensors.at(i);
        // Find is case-insensitive, so "st.a" and "ST.A" given as sensors 1 and 2 are refused:
        // Find returns 1 for sensor 2.
        if (def.Sensors.Find(s.Name) != i + 1)
            return Error{QStringLiteral("sensor %1 \"%2\": the name is given twice")
                             .arg(i + 1)
                             .arg(s.Name)};
    }
    return {};
}

THeaderRec HeaderOfDefinition(const DataFileDefinition& def) {
    THeaderRec h;
    // The sizes are derived exactly as decodeHeader checks them, so a file written from this
    // header reads back. The title is cut to fit its field.
    h.Title = def.Title.left(kTitleBytes - 1);
    h.StartDay = def.StartDay;
    h.TimeOffset = def.TimeOffset;
    h.Interval = def.Interval;
    h.SensorCount = quint16(def.Sensors.Count());
    h.HeaderSize = kHeaderBytes + kSensorBytes * h.SensorCount;
    h.RecordSize = quint16(4 * h.SensorCount);
    h.BytesPerDay = def.Interval > 0 ? h.RecordSize * (kSecondsPerDay / def.Interval) : 0;
    h.EndOfInterval = def.EndOfInterval ? 1 : 0;
    return h;
}

// Parses the title in quotes, the start date, time offset, interval, end-of-interval flag, then
// pairs of sensor name and decimals. It ends with CheckDefinition, so whatever it returns can be
// created.
Result<DataFileDefinition> ParseDataFileDefinition(const QString& definition,
                                                   qint32 reference) {
    DataFileDefinition def;
    // Trailing line ends and blanks are not part of the last pair.
    QString text = definition;
    while (!text.isEmpty() && (text.back() == QLatin1Char(' ') || text.back() == QLatin1Char('\r') ||
                               text.back() == QLatin1Char('\n') || text.back() == QLatin1Char('\t')))
        text.chop(1);
    // Positions count from 1, as the loop bound pos <= text.size() shows.
    int pos = 1;
    if (!text.startsWith(QLatin1Char('"')) || text.indexOf(QLatin1Char('"'), 1) < 0)
        return Error{QStringLiteral("the definition must begin with the title between double "
                                    "quotes")};
    // The title ends at the quote before the first field: one with a quote
    // of its own is refused, not cut at that quote.
    if (const qsizetype end = text.indexOf(QStringLiteral("\","), 1);
        end > 0 && text.indexOf(QLatin1Char('"'), 1) < end)
        return Error{QStringLiteral("the title may hold no double quote")};
    ScanText(text, pos, "\"%S\"", {&def.Title});
    // The reference is the start's value when the start field is not read.
    qint32 start = reference;
    const int startPos = pos;
    if (!ScanText(text, pos, "%Q", {&start}) || start <= 0)
        return Error{QStringLiteral("the start date \"%1\" is not a date from 01/01/1985 on")
                         .arg(text.mid(startPos - 1, pos - startPos).section(QLatin1Char(','), 0, 0))};
    // Start seconds become a whole day: any time within the day maps to that day.
    def.StartDay = quint16(start / kSecondsPerDay);
    if (!ScanText(text, pos, "%T", {&def.TimeOffset}))
        return Error{QStringLiteral("the time offset is not a time of the form hh:mm:ss")};
    if (!ScanText(text, pos, "%T", {&def.Interval}))
        return Error{QStringLiteral("the interval is not a time of the form hh:mm:ss")};
    if (!ScanText(text, pos, "%B", {&def.EndOfInterval}))
        return Error{QStringLiteral("the end-of-interval flag must be Yes or No")};
    int index = 0;
    while (pos <= text.size()) {
        ++index;
        QString name;
        quint16 digits = 0;
        const int before = pos;
        if (!ScanText(text, pos, "%P%W", {&name, &digits}))
            return Error{QStringLiteral("sensor %1 \"%2\": a sensor is given as a name and a "
                                        "number of decimals")
                             .arg(index)
                             .arg(name)};
        // A scan that moved nothing would loop forever on the same text, so it ends with an error.
        if (pos <= before)
            return Error{QStringLiteral("the sensor list cannot be read after sensor %1")
                             .arg(index - 1)};
        // Blanks around a name are never part of it ("ST.A,2, ST.B,1").
        def.Sensors.Add(name.trimmed(), digits, index);
    }
    if (Status s = CheckDefinition(def); !s)
        return Error{s.error()};
    return def;
}

// The same field order that ParseDataFileDefinition reads: title, start day, offset, interval,
// flag, then one name and decimals pair per sensor.
QString DataFileDefinitionText(const THeaderRec& h, const TSensorList& sensors) {
    QString text = FormatText("\"%p\"%D%T%T%B", {h.Title, h.StartDay, h.TimeOffset, h.Interval,
                                                 h.EndOfInterval != 0});
    for (const TSensorRec& s : sensors.Items)
        FormatText(text, "%P%W", {s.Name, s.RightDigits});
    return text;
}

// Only a dot after the last slash counts as an extension: "/d/ST.DAT" gives "/d/ST.OLD", "/d.x/ST"
// gives "/d.x/ST.OLD". A file already named ".OLD" maps to itself, which ArchiveBefore refuses.
QString DataFileArchivePath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot > slash)
        return path.left(dot) + QStringLiteral(".OLD");
    return path + QStringLiteral(".OLD");
}

// ---- TDataFile -----------------------------------------------------------------

TDataFile::TDataFile(QString path, QString name) : m_path(std::move(path)), m_name(std::move(name)) {
    // Without a name, the file name up to its first dot is used: "ST.A.DAT" gives "ST".
    if (m_name.isEmpty()) {
        m_name = QFileInfo(m_path).fileName();
        if (const qsizetype dot = m_name.indexOf(QLatin1Char('.')); dot >= 0)
            m_name.truncate(dot);
    }
}

TDataFile::~TDataFile() { CloseFile(); }

QString TDataFile::ioError(const QString& what) const {
    return what + QLatin1Char(' ') + m_path + QStringLiteral(": ") + sysError();
}

// Closes the descriptor, so the object is closed again after any open failure, and puts
// Message(604) and the path in front of the reason.
Status TDataFile::failOpen(const QString& reason) {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    return Error{Message(604) + m_path +
                 QStringLiteral("\r\n") + reason};
}

// Reads header and sensor list from the open descriptor and takes the sizes.
static Status loadLayout(int fd, THeaderRec& header, TSensorList& sensors, qint64& fileSize,
                         qint64& tornTail) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Error{sysError()};
    // The sizes come from fstat on the open descriptor, not from the path, so they match the file
    // being read even if the path was renamed over meanwhile.
    const qint64 size = st.st_size;
    if (size < kHeaderBytes)
        return Error{QStringLiteral("the file is %1 bytes long, shorter than a header")
                         .arg(size)};
    char head[kHeaderBytes];
    if (!preadAll(fd, 0, head, kHeaderBytes))
        return Error{sysError()};
    Result<THeaderRec> h = decodeHeader(head);
    if (!h)
        return Error{h.error()};
    if (size < h->HeaderSize)
        return Error{QStringLiteral("the file is %1 bytes long; its sensor list ends at byte %2")
                         .arg(size)
                         .arg(h->HeaderSize)};
    QByteArray list(qsizetype(kSensorBytes) * h->SensorCount, '\0');
    if (!preadAll(fd, kHeaderBytes, list.data(), list.size()))
        return Error{sysError()};
    TSensorList s;
    for (int i = 0; i < h->SensorCount; ++i) {
        const char* p = list.constData() + kSensorBytes * i;
        const QString station = getText(p, kStationBytes);
        const QString sensor = getText(p + kStationBytes, kSensorNameBytes);
        s.Add(station + QLatin1Char('.') + sensor, get16(p + kStationBytes + kSensorNameBytes),
              i + 1);
    }
    // What CreateFile would refuse is refused here too.
    if (Status c = CheckHeaderFields(h->Title, h->StartDay, h->TimeOffset, s); !c)
        return c;
    header = *h;
    sensors = std::move(s);
    // Only whole records count. With HeaderSize 240, RecordSize 12 and 270 bytes, there are 2
    // records, m_fileSize is 264 and the torn tail is 6 bytes. The tail is not cut off; the next
    // append writes over it.
    const qint64 records = (size - header.HeaderSize) / header.RecordSize;
    fileSize = header.HeaderSize + records * header.RecordSize;
    tornTail = size - fileSize;
    return {};
}

// New files are made beside their target as "TARGET.tmpXXXX" and renamed
// into place. One that a crash left behind is removed once the writer's lock
// on the data file is held: nobody else is making one for this file then.
static void removeStaleTemps(const QString& path) {
    const QFileInfo info(path);
    QDir dir = info.absoluteDir();
    // Covers both the data file's and its archive's temporaries, since ArchiveBefore creates the
    // archive through TempFile too.
    for (const QString& target : {info.fileName(), QFileInfo(DataFileArchivePath(path)).fileName()}) {
        const QString prefix = target + QStringLiteral(".tmp");
        const QStringList names = dir.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden);
        for (const QString& name : names) {
            const QString rest = name.mid(prefix.size());
            // Only 1 to 8 lowercase hex digits after ".tmp" match, the form TempFile::create gives
            // a 32-bit number, so other files with a similar name stay.
            bool hex = !rest.isEmpty() && rest.size() <= 8;
            for (QChar c : rest)
                hex = hex && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'));
            if (hex && name.startsWith(prefix))
                dir.remove(name);
        }
    }
}

Status TDataFile::openExisting(bool readOnly) {
    // An open file returns success even when readOnly differs from the mode it was opened in.
    if (m_fd >= 0)
        return {};
    // Stored before opening, so ensureOpen reopens in the same mode after CloseFile or a failed
    // open.
    m_readOnly = readOnly;
    const int fd =
        ::open(nativePath(m_path).constData(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0)
        return failOpen(QStringLiteral("cannot open the file: ") + sysError());
    m_fd = fd;
    // Only writers lock; a reader opens without a lock and shares the file with a writer, which is
    // why ReadRecord does not trust its cache when read-only.
    if (!readOnly && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return failOpen(errno == EWOULDBLOCK
                            ? QStringLiteral("the file is in use by another program")
                            : QStringLiteral("cannot lock the file: ") + sysError());
    if (Status s = loadLayout(fd, m_header, m_sensors, m_fileSize, m_tornTail); !s)
        return failOpen(s.error());
    m_missingRecord = QByteArray(m_header.RecordSize, char(0xFF));
    m_cachePos = -1;
    // Stale temporaries are removed only when the writer's lock is held.
    if (!readOnly)
        removeStaleTemps(m_path);
    return {};
}

Status TDataFile::OpenFile() { return openExisting(false); }
Status TDataFile::OpenReadOnly() { return openExisting(true); }

// Reopens a closed file in the last mode, so methods work after CloseFile without an explicit
// reopen.
Status TDataFile::ensureOpen() { return m_fd >= 0 ? Status{} : openExisting(m_readOnly); }

Status TDataFile::ensureWritable() {
    if (Status s = ensureOpen(); !s)
        return s;
    if (m_readOnly)
        return Error{QStringLiteral("the file ") + m_path +
                     QStringLiteral(" is open for reading only")};
    return {};
}

// m_fd is cleared before close, so even a failed close leaves the object closed; the flock goes
// with the descriptor.
Status TDataFile::CloseFile() {
    m_cachePos = -1;
    if (m_fd < 0)
        return {};
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return Error{ioError(QStringLiteral("cannot close"))};
    return {};
}

Status TDataFile::CreateFile(const QString& definition, qint32 reference) {
    Result<DataFileDefinition> def = ParseDataFileDefinition(definition, reference);
    if (!def)
        return Error{Message(102) + m_path +
                     QStringLiteral("\r\n") + def.error()};
    return CreateFile(*def);
}

// Validates, takes the lock of any existing file, then writes a header-only file beside it and
// renames it over.
Status TDataFile::CreateFile(const DataFileDefinition& def) {
    const QString error102 = Message(102) + m_path;
    if (Status s = CheckDefinition(def); !s)
        return Error{error102 + QStringLiteral("\r\n") + s.error()};
    // The object's own descriptor is closed first: flock locks belong to each open file
    // description, so its own lock would block the lock taken below.
    CloseFile();
    // A file of that path that another program holds open is not replaced
    // under it: its writes would go to a file nobody sees any more.
    int oldFd = ::open(nativePath(m_path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat oldStat {};
    if (oldFd >= 0 && (::fstat(oldFd, &oldStat) != 0 || !S_ISREG(oldStat.st_mode))) {
        ::close(oldFd);
        return Error{error102 + QStringLiteral("\r\nthe path names something other than a file")};
    }
    if (oldFd >= 0 && ::flock(oldFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(oldFd);
        return Error{error102 + QStringLiteral("\r\nthe file is in use by another program")};
    }
    // The old file's descriptor stays open and locked until after the rename, so no other writer
    // opens it in between; commit copies its permission bits.
    const THeaderRec header = HeaderOfDefinition(def);
    TempFile temp;
    Status st = temp.create(m_path);
    if (!st) {
        if (oldFd >= 0)
            ::close(oldFd);
        return Error{error102 + QStringLiteral("\r\n") + st.error()};
    }
    const QByteArray bytes = encodeHeader(header, def.Sensors);
    st = temp.write(bytes.constData(), bytes.size());
    if (st)
        st = temp.commit(m_path, oldFd);
    if (oldFd >= 0)
        ::close(oldFd);
    if (!st)
        return Error{Message(605) + m_path +
                     QStringLiteral("\r\n") + st.error()};
    m_fd = temp.takeFd();
    m_readOnly = false;
    m_header = header;
    m_sensors = def.Sensors;
    // Sensor indexes are renumbered 1 … n in list order, as loadLayout numbers them.
    for (int i = 0; i < m_sensors.Count(); ++i)
        m_sensors.Items[i].Index = i + 1;
    // A new file holds no records yet: its size is the header alone.
    m_fileSize = header.HeaderSize;
    m_tornTail = 0;
    m_missingRecord = QByteArray(header.RecordSize, char(0xFF));
    m_cachePos = -1;
    return {};
}

Status TDataFile::EraseFile() {
    CloseFile();
    // A file that does not exist counts as erased.
    if (::unlink(nativePath(m_path).constData()) != 0 && errno != ENOENT)
        return Error{ioError(QStringLiteral("cannot delete"))};
    return {};
}

qint64 TDataFile::RecordCount() const {
    // No header loaded yet (RecordSize 0) gives 0 records, not a division by zero.
    if (m_header.RecordSize == 0 || m_fileSize < m_header.HeaderSize)
        return 0;
    return (m_fileSize - m_header.HeaderSize) / m_header.RecordSize;
}

// The time just after the last record, so [StartTime, EndTime) covers the records.
qint64 TDataFile::EndTime() const { return StartTime() + RecordCount() * m_header.Interval; }

// Maps a time tag to the start time of its record, without the offset. With interval 900 and
// offset 0, a start-of-interval tag 1000 gives 900. With end-of-interval tags, tag 900 gives a =
// 1799 and a record time of 0, while tag 901 gives a = 1800 and 900: a tag exactly at an
// interval's end belongs to that interval.
qint32 TDataFile::StoreTime(qint32 timeTag) const {
    const qint64 i = m_header.Interval;
    if (i <= 0)
        return timeTag;
    qint64 r;
    if (m_header.EndOfInterval) {
        const qint64 a = qint64(timeTag) - m_header.TimeOffset + i - 1;
        r = a - floorMod(a, i) - i;
    } else {
        const qint64 a = qint64(timeTag) - m_header.TimeOffset;
        r = a - floorMod(a, i);
    }
    return qint32(std::clamp<qint64>(r, INT32_MIN, INT32_MAX));
}

qint32 TDataFile::TagTime(qint32 recordTime) const {
    // The reverse of StoreTime for a record time: adds the offset back, plus one interval for
    // end-of-interval files, so record 0 with interval 900 is tagged 900.
    const qint64 t = qint64(recordTime) + m_header.TimeOffset +
                     (m_header.EndOfInterval ? m_header.Interval : 0);
    return qint32(std::clamp<qint64>(t, INT32_MIN, INT32_MAX));
}

// The caller must pass a time at or after StartTime. A time within an interval falls to that
// record: with start 0, interval 900, record size 12 and header 240, time 1800 gives 240 + 2 × 12
// = 264.
qint64 TDataFile::recordPos(qint64 recordTime) const {
    return (recordTime - StartTime()) / m_header.Interval * m_header.RecordSize +
           m_header.HeaderSize;
}

Status TDataFile::ReadRecord(qint32 recordTime, float* values) {
    if (Status s = ensureOpen(); !s)
        return s;
    const int n = m_header.SensorCount;
    // A time before the start or past the last record reads as all missing values, not as an
    // error.
    if (recordTime < StartTime() || recordPos(recordTime) >= m_fileSize) {
        std::fill(values, values + n, MissingValue());
        return {};
    }
    const qint64 pos = recordPos(recordTime);
    // A reader shares the file with a writer: it always reads afresh.
    if (m_cachePos != pos || m_readOnly) {
        m_cache.resize(m_header.RecordSize);
        if (!preadAll(m_fd, pos, m_cache.data(), m_header.RecordSize)) {
            m_cachePos = -1;
            return Error{ioError(QStringLiteral("cannot read a record of"))};
        }
        m_cachePos = pos;
    }
    for (int i = 0; i < n; ++i)
        values[i] = std::bit_cast<float>(slotBits(m_cache.constData(), i));
    return {};
}

// Writes one record's values at a record time. Slots holding the keep marker leave what the file
// holds. A record past the end extends the file with missing records up to it.
Status TDataFile::WriteRecord(qint32 recordTime, const float* values) {
    if (Status s = ensureWritable(); !s)
        return s;
    if (recordTime < StartTime())
        return Error{QStringLiteral("The time %1 is before the start %2 of %3; nothing was "
                                    "written")
                         .arg(dateText(TagTime(recordTime)), dateText(StartTime()), m_path)};
    // The clock is read only when a tag passes the bound known so far (the
    // clock does not run backwards in normal operation, and reading it costs
    // more than the write).
    const qint64 tag = TagTime(recordTime);
    // The clock is read again only when a tag passes now + one day as last seen. A tag past the
    // bound just read is refused, and nothing is written.
    if (tag > m_futureBound)
        m_futureBound = qint64(NowSeconds()) + kSecondsPerDay;
    if (tag > m_futureBound) {
        const qint64 now = m_futureBound - kSecondsPerDay;
        return Error{QStringLiteral("The time %1 is more than a day ahead of the current time "
                                    "%2; nothing was written to %3")
                         .arg(dateText(tag), dateText(now), m_path)};
    }
    const int n = m_header.SensorCount;
    const int size = m_header.RecordSize;
    const qint64 pos = recordPos(recordTime);
    char rec[kMaxRecordBytes];
    bool hasKeep = false;
    // The file is little-endian, so on a little-endian host the floats are copied as they are;
    // otherwise each slot is stored byte by byte.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(rec, values, size_t(size));
        for (int i = 0; i < n; ++i)
            hasKeep = hasKeep || std::bit_cast<quint32>(values[i]) == kKeepBits;
    } else {
        for (int i = 0; i < n; ++i) {
            const quint32 bits = std::bit_cast<quint32>(values[i]);
            hasKeep = hasKeep || bits == kKeepBits;
            setSlotBits(rec, i, bits);
        }
    }
    if (pos < m_fileSize) {
        // Only the slots from the first to the last value are written: a
        // single value is one small write, with nothing read first. The file
        // is read only for kept slots between two values.
        int first = 0, last = n - 1;
        // Keep markers at either end shrink the range: with 5 slots where 0 and 4 are kept, slots
        // 1 to 3 are written.
        if (hasKeep) {
            while (first < n && slotBits(rec, first) == kKeepBits)
                ++first;
            while (last >= first && slotBits(rec, last) == kKeepBits)
                --last;
            if (first > last)
                return {}; // every slot kept: nothing to write
            bool inner = false;
            for (int i = first + 1; i < last && !inner; ++i)
                inner = slotBits(rec, i) == kKeepBits;
            if (inner) {
                if (m_cachePos != pos) {
                    m_cache.resize(size);
                    if (!preadAll(m_fd, pos, m_cache.data(), size)) {
                        m_cachePos = -1;
                        return Error{ioError(QStringLiteral("cannot read a record of"))};
                    }
                    m_cachePos = pos;
                }
                // Only keep markers inside the range take the stored value; those outside it are
                // simply not written.
                for (int i = first + 1; i < last; ++i)
                    if (slotBits(rec, i) == kKeepBits)
                        setSlotBits(rec, i, slotBits(m_cache.constData(), i));
            }
        }
        const qint64 at = pos + 4 * first;
        const int bytes = 4 * (last - first + 1);
        // A failed write leaves the slot range partly written, so the cache is dropped and the
        // next read goes to the file.
        if (!pwriteAll(m_fd, at, rec + 4 * first, bytes)) {
            m_cachePos = -1;
            return Error{ioError(QStringLiteral("cannot write a record of"))};
        }
        // The cached record, when it is this one, takes the slots written.
        if (m_cachePos == pos)
            std::memcpy(m_cache.data() + 4 * first, rec + 4 * first, size_t(bytes));
    } else {
        // A new record has nothing to keep, so kept slots are written as missing.
        if (hasKeep)
            for (int i = 0; i < n; ++i)
                if (slotBits(rec, i) == kKeepBits)
                    setSlotBits(rec, i, kMissingBits);
        m_cachePos = -1;
        // Padding up to the record, then the record, in blocks of whole
        // records: a crash leaves whole padding records at most.
        const int per = std::max(1, kBlockBytes / size);
        QByteArray block;
        qint64 at = m_fileSize;
        while (at < pos) {
            const qint64 records = std::min<qint64>((pos - at) / size, per);
            if (block.size() < records * size)
                block = QByteArray(qsizetype(per) * size, char(0xFF));
            if (!pwriteAll(m_fd, at, block.constData(), records * size)) {
                const Status err = Error{ioError(QStringLiteral("cannot extend"))};
                // The size is read back from the file after a failed extension, since part of the
                // write may have landed.
                refreshSize();
                return err;
            }
            at += records * size;
            // m_fileSize advances after each written block, so after a failure it counts only
            // padding already on disk.
            m_fileSize = at;
        }
        if (!pwriteAll(m_fd, pos, rec, size)) {
            const Status err = Error{ioError(QStringLiteral("cannot write a record of"))};
            refreshSize();
            return err;
        }
        m_fileSize = pos + size;
        // The record was written from the old end of whole records, so any torn tail has been
        // overwritten.
        m_tornTail = 0;
        m_cache.resize(size);
        std::memcpy(m_cache.data(), rec, size_t(size));
        m_cachePos = pos;
    }
    // Flushing after every write is optional; Sync flushes on demand.
    if (m_syncEveryWrite && ::fdatasync(m_fd) != 0)
        return Error{ioError(QStringLiteral("cannot flush"))};
    return {};
}

Status TDataFile::WriteSlots(qint32 recordTime, const float* values, int count) {
    if (Status s = ensureWritable(); !s)
        return s;
    if (count < 0)
        return Error{QStringLiteral("a negative number of values")};
    const int n = m_header.SensorCount;
    if (count == 0)
        return {};
    // The whole range is checked before anything is written.
    const qint64 last = qint64(recordTime) + qint64((count - 1) / n) * m_header.Interval;
    // Only the first and last times are checked before writing. A WriteRecord failure after that
    // still leaves earlier records written.
    if (recordTime < StartTime() || last > INT32_MAX ||
        TagTime(qint32(last)) > qint64(NowSeconds()) + kSecondsPerDay)
        return Error{QStringLiteral("The values from %1 to %2 do not fit between the start %3 "
                                    "of %4 and a day ahead of the current time; nothing was "
                                    "written")
                         .arg(dateText(TagTime(recordTime)), dateText(TagTime(qint32(
                                                                 std::min<qint64>(last, INT32_MAX)))),
                              dateText(StartTime()), m_path)};
    std::vector<float> rec(static_cast<size_t>(n));
    for (int done = 0, j = 0; done < count; ++j) {
        const int take = std::min(n, count - done);
        std::copy(values + done, values + done + take, rec.begin());
        // Slots past the values keep the file's values.
        std::fill(rec.begin() + take, rec.end(), KeepMarker());
        const qint64 t = qint64(recordTime) + qint64(j) * m_header.Interval;
        if (Status s = WriteRecord(qint32(t), rec.data()); !s)
            return s;
        done += take;
    }
    return {};
}

Result<QByteArray> TDataFile::ReadRaw(qint32 recordTime, int maxBytes) {
    if (Status s = ensureOpen(); !s)
        return Error{s.error()};
    if (recordTime < StartTime())
        return Error{QStringLiteral("The time %1 is before the start %2 of %3")
                         .arg(dateText(TagTime(recordTime)), dateText(StartTime()), m_path)};
    const qint64 pos = recordPos(recordTime);
    // Only whole records up to maxBytes and the end of the file: with maxBytes 100 and record size
    // 12, 96 bytes. A position past the end gives an empty array.
    const qint64 bytes =
        std::max<qint64>(0, std::min<qint64>(qint64(maxBytes) / m_header.RecordSize *
                                                  m_header.RecordSize,
                                              m_fileSize - pos));
    QByteArray out(qsizetype(bytes), Qt::Uninitialized);
    if (bytes > 0 && !preadAll(m_fd, pos, out.data(), bytes))
        return Error{ioError(QStringLiteral("cannot read"))};
    return out;
}

void TDataFile::refreshSize() {
    struct stat st {};
    // Recounts whole records from the file's real size, with the same torn-tail split as
    // loadLayout; the cache is dropped either way.
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && m_header.RecordSize > 0) {
        const qint64 records =
            std::max<qint64>(0, (qint64(st.st_size) - m_header.HeaderSize) / m_header.RecordSize);
        m_fileSize = m_header.HeaderSize + records * m_header.RecordSize;
        m_tornTail = st.st_size - m_fileSize;
    }
    m_cachePos = -1;
}

Status TDataFile::Sync() {
    if (m_fd >= 0 && ::fdatasync(m_fd) != 0)
        return Error{ioError(QStringLiteral("cannot flush"))};
    return {};
}

// Swaps in a committed new file: its descriptor (already locked) replaces the
// old one, and the layout is read back from it.
Status TDataFile::adoptFd(int fd) {
    // The old descriptor is closed, which also releases its lock; the new one was locked by
    // commit.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_cachePos = -1;
    // The layout is read back from the new file rather than taken from memory, so the object
    // matches what was committed.
    if (Status s = loadLayout(fd, m_header, m_sensors, m_fileSize, m_tornTail); !s)
        return failOpen(s.error());
    m_missingRecord = QByteArray(m_header.RecordSize, char(0xFF));
    return {};
}

// Copies bytes [from, to) of the open file onto the end of `temp`.
static Status copyBytes(int fd, const QString& path, qint64 from, qint64 to, TempFile& temp) {
    return from < to ? temp.copyFrom(fd, path, from, to - from) : Status{};
}

// Writes a copy with the start moved to newStart and the same sensors. The header keeps every
// other field.
Status TDataFile::rewrite(qint64 newStart) {
    THeaderRec h = m_header;
    h.StartDay = quint16(newStart / kSecondsPerDay);
    TempFile temp;
    if (Status s = temp.create(m_path); !s)
        return s;
    const QByteArray head = encodeHeader(h, m_sensors);
    if (Status s = temp.write(head.constData(), head.size()); !s)
        return s;
    // A later start drops the records before it; a start past the last record gives a file of the
    // header alone.
    if (newStart > StartTime()) {
        const qint64 cut = std::min(recordPos(newStart), m_fileSize);
        if (Status s = copyBytes(m_fd, m_path, cut, m_fileSize, temp); !s)
            return s;
    } else if (RecordCount() > 0) {
        const qint64 pad = (StartTime() - newStart) / m_header.Interval;
        if (Status s = temp.writeMissing(pad, m_header.RecordSize); !s)
            return s;
        if (Status s = copyBytes(m_fd, m_path, m_header.HeaderSize, m_fileSize, temp); !s)
            return s;
    }
    if (Status s = temp.commit(m_path, m_fd); !s)
        return s;
    return adoptFd(temp.takeFd());
}

Status TDataFile::MoveStart(qint32 t) {
    if (Status s = ensureWritable(); !s)
        return s;
    if (t <= 0)
        return Error{QStringLiteral("No start date given for ") + m_path};
    // The time is cut to its day. StartDay is 16 bits, so day 65535 is the last one.
    const qint64 day = t / kSecondsPerDay;
    if (day > 65535)
        return Error{QStringLiteral("The start date is beyond what a data file can hold")};
    const qint64 newStart = day * kSecondsPerDay;
    if (newStart == StartTime())
        return {};
    return rewrite(newStart);
}

// Appends the records [StartTime, cutTime) to an earlier archive of the same
// layout. Where the archive already holds a time (a retry after an
// interrupted archive, or a start moved back after archiving), each value is
// the data file's unless that is missing. `appended` false: the archive is of
// another layout and was left alone.
Status TDataFile::appendToArchive(const QString& archive, qint64 cutTime, bool* appended) {
    *appended = false;
    TDataFile arc(archive);
    if (!arc.OpenFile())
        return {};
    const THeaderRec& ah = arc.Header();
    // Layouts must match in interval, offset, end flag and sensor count, and the archive must not
    // start later than this file.
    bool same = ah.Interval == m_header.Interval && ah.TimeOffset == m_header.TimeOffset &&
                ah.EndOfInterval == m_header.EndOfInterval &&
                ah.SensorCount == m_header.SensorCount && arc.StartTime() <= StartTime();
    for (int i = 0; same && i < m_sensors.Count(); ++i)
        same = asciiEqualsNoCase(arc.Sensors().at(i).Name, m_sensors.at(i).Name);
    if (!same)
        return {};
    const int size = m_header.RecordSize;
    const int n = m_header.SensorCount;
    const qint64 arcEnd = arc.EndTime();
    const qint64 interval = m_header.Interval;
    // Times the archive already holds: merge.
    std::vector<char> mine(static_cast<size_t>(size)), theirs(static_cast<size_t>(size));
    // Overlap of the archive and this file, up to the cut: a slot of this file that is not missing
    // replaces the archive's slot, and a record is written back only when a slot changed.
    for (qint64 t = StartTime(); t < std::min(arcEnd, cutTime); t += interval) {
        const qint64 myPos = recordPos(t);
        const qint64 arcPos = arc.recordPos(t);
        if (!preadAll(m_fd, myPos, mine.data(), size))
            return Error{ioError(QStringLiteral("cannot read"))};
        if (!preadAll(arc.m_fd, arcPos, theirs.data(), size))
            return Error{arc.ioError(QStringLiteral("cannot read"))};
        bool changed = false;
        for (int i = 0; i < n; ++i) {
            const quint32 v = slotBits(mine.data(), i);
            if (v != kMissingBits && v != slotBits(theirs.data(), i)) {
                setSlotBits(theirs.data(), i, v);
                changed = true;
            }
        }
        if (changed && !pwriteAll(arc.m_fd, arcPos, theirs.data(), size))
            return Error{arc.ioError(QStringLiteral("cannot write"))};
    }
    // A gap between the archive's end and this file's start: missing records.
    qint64 at = arc.m_fileSize;
    if (arcEnd < StartTime()) {
        const int per = std::max(1, kBlockBytes / size);
        const QByteArray block(qsizetype(per) * size, char(0xFF));
        // The gap between the archive's end and this file's start, in records of all 0xFF.
        qint64 records = (StartTime() - arcEnd) / interval;
        while (records > 0) {
            const qint64 k = std::min<qint64>(records, per);
            if (!pwriteAll(arc.m_fd, at, block.constData(), k * size))
                return Error{arc.ioError(QStringLiteral("cannot extend"))};
            at += k * size;
            records -= k;
        }
    }
    // The records after the archive's end, in blocks of whole records.
    const qint64 from = recordPos(std::max(arcEnd, StartTime()));
    const qint64 to = recordPos(cutTime);
    const qint64 blockBytes = std::max(1, kBlockBytes / size) * size;
    char block[kBlockBytes];
    for (qint64 p = from; p < to;) {
        const qint64 k = std::min<qint64>(to - p, blockBytes);
        if (!preadAll(m_fd, p, block, k))
            return Error{ioError(QStringLiteral("cannot read"))};
        if (!pwriteAll(arc.m_fd, at, block, k))
            return Error{arc.ioError(QStringLiteral("cannot write"))};
        p += k;
        at += k;
    }
    // The archive is flushed before the data file is rewritten by ArchiveBefore.
    if (::fdatasync(arc.m_fd) != 0)
        return Error{arc.ioError(QStringLiteral("cannot flush"))};
    *appended = true;
    return arc.CloseFile();
}

// Moves an archive out of the way under the first free "<archive>.N".
static Status keepNumbered(const QString& archive) {
    const QByteArray from = nativePath(archive);
    for (int n = 1; n < 100000; ++n) {
        const QString to = archive + QLatin1Char('.') + QString::number(n);
        const QByteArray target = nativePath(to);
        // A hard link and an unlink form a rename that never replaces an existing file; EEXIST
        // moves on to the next number.
        if (::link(from.constData(), target.constData()) == 0) {
            if (::unlink(from.constData()) != 0)
                return Error{QStringLiteral("cannot remove ") + archive + QStringLiteral(": ") +
                             sysError()};
            syncDirectoryOf(archive);
            return {};
        }
        if (errno == EEXIST)
            continue;
        // A file system without hard links: rename, never over an existing file.
        if (::access(target.constData(), F_OK) == 0)
            continue;
        if (::rename(from.constData(), target.constData()) == 0) {
            syncDirectoryOf(archive);
            return {};
        }
        return Error{QStringLiteral("cannot keep the earlier archive ") + archive +
                     QStringLiteral(": ") + sysError()};
    }
    return Error{QStringLiteral("no free name to keep the earlier archive ") + archive};
}

// Moves the records before a day into the archive beside the file, then rewrites the file to start
// at that day.
Status TDataFile::ArchiveBefore(qint32 t) {
    if (Status s = ensureWritable(); !s)
        return s;
    // The cut falls back to the start of its day; a negative time counts as 0.
    qint64 cut = std::max<qint64>(0, t) / kSecondsPerDay * kSecondsPerDay;
    if (cut >= EndTime())
        return Error{QStringLiteral("Nothing archived: %1 is not before the end %2 of %3")
                         .arg(dateText(cut), dateText(EndTime()), m_path)};
    // A cut before the start is raised to the start, so nothing is lost and there is nothing to
    // copy.
    cut = std::max(cut, StartTime());
    const QString archive = DataFileArchivePath(m_path);
    if (QFileInfo(archive).absoluteFilePath() == QFileInfo(m_path).absoluteFilePath())
        return Error{QStringLiteral("Nothing archived: ") + m_path +
                     QStringLiteral(" has the name of its own archive; rename it first")};
    const bool exists = ::access(nativePath(archive).constData(), F_OK) == 0;
    // With a cut at the start and an existing archive, nothing changes. With no archive, one is
    // still created below, holding the header alone.
    if (cut == StartTime()) {
        // Nothing to archive; an earlier archive stays as it is.
        if (exists)
            return {};
    }
    bool appended = false;
    if (exists && cut > StartTime()) {
        if (Status s = appendToArchive(archive, cut, &appended); !s)
            return s;
        // An archive of another layout is moved to the first free "<archive>.N" before a new one
        // is written.
        if (!appended)
            if (Status s = keepNumbered(archive); !s)
                return s;
    }
    if (!appended) {
        TempFile temp;
        if (Status s = temp.create(archive); !s)
            return s;
        // The new archive is this file's bytes up to the cut: header and records [StartTime, cut).
        // It keeps this file's start day and layout.
        if (Status s = copyBytes(m_fd, m_path, 0, recordPos(cut), temp); !s)
            return s;
        if (Status s = temp.commit(archive, m_fd); !s)
            return s;
        ::close(temp.takeFd());
    }
    if (cut == StartTime())
        return {};
    // Committed archive first, then the rewrite. If the rewrite never happens, the records stay in
    // both files, and appendToArchive's merge takes them back in on the next run.
    return rewrite(cut);
}

// Builds the records of `dst` (header `nh`, sensors `ns`) from the records of
// `old`, and hands them to `sink` in blocks of whole records.
template <class Sink>
static Status copyLayoutRecords(TDataFile& old, int oldFd, const THeaderRec& nh,
                                const TSensorList& ns, Sink&& sink) {
    const THeaderRec& oh = old.Header();
    // The new record's slots as runs of neighbours that come from
    // neighbouring old slots (from < 0: a new sensor, missing).
    struct Run {
        int to, from, count;
    };
    std::vector<Run> runs;
    // Old sensors A, B, C and new sensors A, B, X, C give the runs {to 0, from 0, 2}, {to 2, new,
    // 1} and {to 3, from 2, 1}, so adjacent slots are copied with one memcpy.
    for (int i = 0; i < ns.Count(); ++i) {
        const int from = old.Sensors().Find(ns.at(i).Name) - 1;
        if (!runs.empty()) {
            Run& r = runs.back();
            if (from < 0 ? r.from < 0 : r.from >= 0 && r.from + r.count == from) {
                ++r.count;
                continue;
            }
        }
        runs.push_back(Run{i, from, 1});
    }
    const qint64 newStart = qint64(nh.StartDay) * kSecondsPerDay;
    const qint64 oldStart = old.StartTime();
    const qint64 oldEnd = old.EndTime();
    const qint64 in = nh.Interval, io = oh.Interval;
    // The new record count rounds up so the last old record is covered: with the old end 1000
    // seconds after the new start and a new interval of 300, 4 records.
    const qint64 total = oldEnd > newStart ? (oldEnd - newStart + in - 1) / in : 0;
    const int nsize = nh.RecordSize, osize = oh.RecordSize;
    const int outPer = std::max(1, int(kCopyBlockBytes / nsize));
    const int inPer = std::max(1, int(kCopyBlockBytes / osize));
    std::vector<char> out(size_t(outPer) * nsize), in_(size_t(inPer) * osize);
    qint64 inFirst = -1, inCount = 0; // old records held in in_
    const qint64 oldRecords = old.RecordCount();
    int filled = 0;
    for (qint64 j = 0; j < total; ++j) {
        char* rec = out.data() + size_t(filled) * nsize;
        const qint64 t = newStart + j * in;
        if (t < oldStart) {
            std::memset(rec, 0xFF, size_t(nsize));
        } else {
            // With differing intervals, one old record feeds several new ones: an old interval of
            // 900 and a new one of 300 repeat each old record three times. Since t < oldEnd, k is
            // always a valid old record.
            const qint64 k = (t - oldStart) / io;
            if (k < inFirst || k >= inFirst + inCount) {
                inFirst = k;
                // Old records are read in blocks of up to inPer, and a new block is read only when
                // k leaves the one held.
                inCount = std::min<qint64>(inPer, oldRecords - k);
                if (!preadAll(oldFd, oh.HeaderSize + k * osize, in_.data(), inCount * osize))
                    return Error{QStringLiteral("cannot read ") + old.Path() +
                                 QStringLiteral(": ") + sysError()};
            }
            // Slots are copied as the bytes they are in the file.
            const char* src = in_.data() + size_t(k - inFirst) * osize;
            for (const Run& r : runs) {
                if (r.from < 0)
                    std::memset(rec + 4 * r.to, 0xFF, 4 * size_t(r.count));
                else
                    std::memcpy(rec + 4 * r.to, src + 4 * r.from, 4 * size_t(r.count));
            }
        }
        if (++filled == outPer) {
            if (Status s = sink(out.data(), qint64(filled) * nsize); !s)
                return s;
            filled = 0;
        }
    }
    // The last, partly filled block goes to sink as well.
    if (filled > 0)
        return sink(out.data(), qint64(filled) * nsize);
    return {};
}

// Fills this file, which must have no records yet, from old's records. This file's own header and
// sensors are the layout used, so old's layout may differ.
Status TDataFile::CopyLayout(TDataFile& old) {
    if (Status s = ensureWritable(); !s)
        return s;
    if (Status s = old.ensureOpen(); !s)
        return s;
    if (RecordCount() > 0)
        return Error{QStringLiteral("The data of ") + old.Path() +
                     QStringLiteral(" can only be copied into a file without records; ") +
                     m_path + QStringLiteral(" holds records")};
    m_cachePos = -1;
    Status st = copyLayoutRecords(old, old.m_fd, m_header, m_sensors,
                                  [this](const char* data, qint64 n) -> Status {
                                      if (!pwriteAll(m_fd, m_fileSize, data, n))
                                          return Error{ioError(QStringLiteral("cannot write"))};
                                      m_fileSize += n;
                                      return {};
                                  });
    // After a failed write, the size is read back from the file, since part of a block may have
    // landed.
    if (!st) {
        refreshSize();
        return st;
    }
    return Sync();
}

// Writes the records in the layout def describes to a new file beside this one and swaps it in.
// Sensors are matched by name, and any sensor new to the file starts out missing.
Status TDataFile::Relayout(const DataFileDefinition& def) {
    if (Status s = CheckDefinition(def); !s)
        return s;
    if (Status s = ensureWritable(); !s)
        return s;
    const THeaderRec h = HeaderOfDefinition(def);
    TempFile temp;
    if (Status s = temp.create(m_path); !s)
        return s;
    const QByteArray head = encodeHeader(h, def.Sensors);
    if (Status s = temp.write(head.constData(), head.size()); !s)
        return s;
    // The same sensors in the same order at the same interval, the start
    // moved by whole records: the records are copied as they stand.
    bool same = h.Interval == m_header.Interval && h.SensorCount == m_header.SensorCount;
    for (int i = 0; same && i < def.Sensors.Count(); ++i)
        same = m_sensors.Find(def.Sensors.at(i).Name) == i + 1;
    const qint64 newStart = qint64(h.StartDay) * kSecondsPerDay;
    // The fast path needs the same sensors in the same order at the same interval, and a start
    // that moves by whole intervals. Records are then copied as bytes, with padding or a cut at
    // the front.
    if (same && floorMod(StartTime() - newStart, h.Interval) == 0) {
        if (newStart < StartTime()) {
            if (Status s = temp.writeMissing((StartTime() - newStart) / h.Interval,
                                             h.RecordSize);
                !s)
                return s;
        }
        const qint64 from =
            newStart > StartTime() ? std::min(recordPos(newStart), m_fileSize) : m_header.HeaderSize;
        if (Status s = copyBytes(m_fd, m_path, from, m_fileSize, temp); !s)
            return s;
    } else if (Status s = copyLayoutRecords(*this, m_fd, h, def.Sensors,
                                     [&temp](const char* data, qint64 n) {
                                         return temp.write(data, n);
                                     });
        !s)
        return s;
    // The permission bits of the current file carry over to the new one.
    if (Status s = temp.commit(m_path, m_fd); !s)
        return s;
    return adoptFd(temp.takeFd());
}

} // namespace qv
