/*
 * Reads and writes the parts of the zip format that packages need: little-endian field access,
 * CRC-32 through zlib, DOS timestamps, a central directory reader, a walk over local headers,
 * entry extraction and header writers. Both ReadZipDirectory overloads share readDirectory through
 * a read callback, so a buffer and an open file go through the same checks. The reader finds the
 * end record, then checks each central entry against its local header and fills in dataOffset,
 * which ZipEntryData relies on. To write a package, the caller emits ZipLocalHeader and the data
 * for each entry, then appends ZipCentralDirectory with the offset where the directory begins.
 */
#include "storage/ZipPackage.h"

#include "util/Clock.h"

#include <QDateTime>
#include <QFile>

#include <functional>

#include <zlib.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Record signatures from the zip format, compared as little-endian 32-bit words at the start of
// each header.
constexpr quint32 kLocalSig = 0x04034b50;
constexpr quint32 kCentralSig = 0x02014b50;
constexpr quint32 kEndSig = 0x06054b50;

// Zip fields are little-endian. The caller must keep `at + 1` inside `b`, because the bytes are
// read without a bounds check.
quint16 u16(const QByteArray& b, qint64 at) {
    return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8));
}
quint32 u32(const QByteArray& b, qint64 at) {
    return quint32(u16(b, at)) | (quint32(u16(b, at + 2)) << 16);
}
void put16(QByteArray& b, quint16 v) {
    b.append(char(v & 0xff));
    b.append(char(v >> 8));
}
void put32(QByteArray& b, quint32 v) {
    put16(b, quint16(v & 0xffff));
    put16(b, quint16(v >> 16));
}

} // namespace

// zlib's crc32 takes a uInt length, so long buffers are fed in pieces of at most 2^30 bytes, each
// continuing the previous sum. For example, 3·2^30 bytes take three calls.
quint32 ZipCrc32(const char* data, qint64 size, quint32 crc) {
    while (size > 0) {
        const uInt n = uInt(std::min<qint64>(size, 1 << 30));
        crc = quint32(::crc32(crc, reinterpret_cast<const Bytef*>(data), n));
        data += n;
        size -= n;
    }
    return crc;
}

// DOS time keeps seconds in units of two. For example, 13:45:30 packs as (13<<11)|(45<<5)|15 =
// 28079. Years before 1980 clamp to 0, because the year field counts from 1980.
void ZipNow(quint16& modTime, quint16& modDate) {
    const QDateTime now = clock().nowLocal();
    const QDate d = now.date();
    const QTime t = now.time();
    modTime = quint16((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    modDate = quint16((std::max(d.year() - 1980, 0) << 9) | (d.month() << 5) | d.day());
}

namespace {

// Reads `n` bytes at `at` (fewer at the end of the file).
using ReadAt = std::function<QByteArray(qint64 at, qint64 n)>;

// `size` is the total file length. `read` may return fewer bytes than asked, and every short read
// is treated as a failure.
Result<ZipDirectory> readDirectory(const ReadAt& read, qint64 size) {
    // The end record: 22 bytes and a comment of up to 65535 bytes, which
    // must reach exactly to the end of the file.
    const qint64 windowStart = std::max<qint64>(0, size - 22 - 65535);
    // The window covers the last 22 + 65535 bytes, or the whole file when it is shorter, so any
    // legal end record with its comment lies inside it.
    const QByteArray window = read(windowStart, size - windowStart);
    if (window.size() != size - windowStart)
        return Error{u"unable to read the file"_s};
    qint64 end = -1;
    // The search runs backwards from the last place a 22-byte record fits. A signature counts only
    // when its comment length reaches exactly to the end of the window, so signature bytes that
    // happen to sit inside a comment are not taken.
    for (qint64 at = window.size() - 22; at >= 0; --at) {
        if (u32(window, at) == kEndSig && at + 22 + u16(window, at + 20) == window.size()) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return Error{u"no zip end record"_s};
    ZipDirectory dir;
    const int count = u16(window, end + 10);
    const qint64 cdSize = u32(window, end + 12);
    dir.directoryOffset = u32(window, end + 16);
    dir.comment = window.mid(end + 22);
    // Both disk numbers must be zero, and the entry count on this disk must equal the total. A
    // count of 0xffff or an offset of 0xffffffff is the zip64 marker.
    if (u16(window, end + 4) != 0 || u16(window, end + 6) != 0 ||
        u16(window, end + 8) != count || dir.directoryOffset == 0xffffffff || count == 0xffff)
        return Error{u"multi-disk or zip64 archive"_s};
    const qint64 endOffset = windowStart + end;
    // The central directory must end exactly where the end record begins, with no gap, so a
    // package with bytes between them is refused.
    if (dir.directoryOffset + cdSize != endOffset)
        return Error{u"the central directory does not end at the end record"_s};
    const QByteArray cd = read(dir.directoryOffset, cdSize);
    if (cd.size() != cdSize)
        return Error{u"unable to read the file"_s};
    qint64 at = 0;
    for (int i = 0; i < count; ++i) {
        // Each central header has 46 fixed bytes, followed by name, extra and comment fields whose
        // lengths sit at offsets 28, 30 and 32.
        if (at + 46 > cd.size() || u32(cd, at) != kCentralSig)
            return Error{u"damaged central directory"_s};
        ZipEntry e;
        e.flags = u16(cd, at + 8);
        e.method = u16(cd, at + 10);
        e.modTime = u16(cd, at + 12);
        e.modDate = u16(cd, at + 14);
        e.crc = u32(cd, at + 16);
        e.compressedSize = u32(cd, at + 20);
        e.size = u32(cd, at + 24);
        const int n = u16(cd, at + 28), x = u16(cd, at + 30), c = u16(cd, at + 32);
        e.localOffset = u32(cd, at + 42);
        if (at + 46 + n > cd.size())
            return Error{u"damaged central directory"_s};
        // Flag bit 0x800 marks a UTF-8 name. Without it the name is read as Latin-1.
        e.name = (e.flags & 0x800) ? QString::fromUtf8(cd.mid(at + 46, n))
                                   : QString::fromLatin1(cd.mid(at + 46, n));
        // The cursor moves past the name, extra field and comment. If the sum passes the end of
        // the directory, the walk stops with an error.
        at += 46 + n + x + c;
        if (at > cd.size())
            return Error{u"damaged central directory"_s};
        if (e.flags & 1)
            return Error{u"encrypted entry"_s};
        if (e.compressedSize == 0xffffffff || e.size == 0xffffffff ||
            e.localOffset == 0xffffffff)
            return Error{u"zip64 entry"_s};
        // The 30-byte local header must lie wholly before the central directory. Otherwise nothing
        // is read and the size check below rejects the entry.
        const QByteArray local = e.localOffset + 30 <= dir.directoryOffset
                                     ? read(e.localOffset, 30)
                                     : QByteArray();
        if (local.size() != 30 || u32(local, 0) != kLocalSig)
            return Error{u"an entry's local header is missing"_s};
        // The data starts after the local header's own name and extra lengths, which can differ
        // from the central copies, so dataOffset is taken from the local header.
        e.dataOffset = e.localOffset + 30 + u16(local, 26) + u16(local, 28);
        if (e.dataOffset + e.compressedSize > dir.directoryOffset)
            return Error{u"an entry runs past the central directory"_s};
        dir.entries.append(e);
    }
    return dir;
}

} // namespace

Result<ZipDirectory> ReadZipDirectory(const QByteArray& file) {
    return readDirectory([&](qint64 at, qint64 n) { return file.mid(at, n); }, file.size());
}

Result<ZipDirectory> ReadZipDirectory(QFile& file) {
    return readDirectory(
        [&](qint64 at, qint64 n) {
            // A failed seek yields an empty array, which readDirectory's size checks turn into an
            // error.
            return file.seek(at) ? file.read(n) : QByteArray();
        },
        file.size());
}

// The walk starts at offset 0 and stops at the first position that is not a local header (usually
// the central directory) or that leaves fewer than 30 bytes.
QList<ZipEntry> ScanLocalHeaders(const QByteArray& file) {
    QList<ZipEntry> out;
    qint64 at = 0;
    while (at + 30 <= file.size() && u32(file, at) == kLocalSig) {
        ZipEntry e;
        e.localOffset = at;
        e.flags = u16(file, at + 6);
        e.method = u16(file, at + 8);
        e.modTime = u16(file, at + 10);
        e.modDate = u16(file, at + 12);
        e.crc = u32(file, at + 14);
        e.compressedSize = u32(file, at + 18);
        e.size = u32(file, at + 22);
        const int n = u16(file, at + 26), x = u16(file, at + 28);
        e.name = (e.flags & 0x800) ? QString::fromUtf8(file.mid(at + 30, n))
                                   : QString::fromLatin1(file.mid(at + 30, n));
        e.dataOffset = at + 30 + n + x;
        out.append(e);
        if (e.flags & 8) // sizes only in a data descriptor: cannot walk on
            break;
        // Without a data descriptor the next header follows the compressed data directly. A bad
        // size can send `at` past the end, and the loop condition then ends the walk.
        at = e.dataOffset + e.compressedSize;
    }
    return out;
}

Result<QByteArray> ZipEntryData(const QByteArray& file, const ZipEntry& e) {
    // dataOffset must come from ReadZipDirectory or ScanLocalHeaders. An entry whose data runs
    // past the buffer is refused before any copy or inflate.
    if (e.dataOffset + e.compressedSize > file.size())
        return Error{u"the entry \"%1\" is cut short"_s.arg(e.name)};
    QByteArray out;
    if (e.method == 0) {
        out = file.mid(e.dataOffset, e.compressedSize);
    } else if (e.method == 8) {
        // The output is sized to the declared size, so one inflate call with Z_FINISH must finish
        // the stream into exactly that space. Negative window bits select raw deflate, because zip
        // stores no zlib header.
        out.resize(e.size);
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return Error{u"inflate failed"_s};
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.constData() + e.dataOffset));
        z.avail_in = uInt(e.compressedSize);
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        const int rc = inflate(&z, Z_FINISH);
        const qint64 produced = qint64(z.total_out);
        inflateEnd(&z);
        if (rc != Z_STREAM_END || produced != e.size)
            return Error{u"the entry \"%1\" does not inflate"_s.arg(e.name)};
    } else {
        return Error{u"the entry \"%1\" uses an unknown compression"_s.arg(e.name)};
    }
    // Stored and inflated content alike must match the declared size and the CRC. For stored data,
    // the size check catches a compressedSize that differs from size.
    if (out.size() != e.size || ZipCrc32(out) != e.crc)
        return Error{u"the entry \"%1\" fails its check"_s.arg(e.name)};
    return out;
}

QByteArray ZipLocalHeader(const ZipEntry& e) {
    QByteArray b;
    const QByteArray name = e.name.toUtf8();
    // The name is always written as UTF-8. The flag is set when UTF-8 and Latin-1 encodings
    // differ, meaning any non-ASCII name, or when the entry already carried the flag.
    const bool utf8 = name != e.name.toLatin1() || e.flags & 0x800;
    put32(b, kLocalSig);
    // Version 20 is needed to extract. The extra field length is 0, so data follows the name
    // directly, 30 + name bytes after the header start.
    put16(b, 20);
    put16(b, quint16(utf8 ? 0x800 : 0));
    put16(b, e.method);
    put16(b, e.modTime);
    put16(b, e.modDate);
    put32(b, e.crc);
    put32(b, quint32(e.compressedSize));
    put32(b, quint32(e.size));
    put16(b, quint16(name.size()));
    put16(b, 0);
    b.append(name);
    return b;
}

QByteArray ZipCentralDirectory(const QList<ZipEntry>& entries, qint64 offset,
                               const QByteArray& comment) {
    QByteArray b;
    for (const ZipEntry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        const bool utf8 = name != e.name.toLatin1() || e.flags & 0x800;
        put32(b, kCentralSig);
        // Version made by and version needed are both 20. The zero fields after the name length
        // are the extra length, comment length, disk start, internal attributes and external
        // attributes.
        put16(b, 20);
        put16(b, 20);
        put16(b, quint16(utf8 ? 0x800 : 0));
        put16(b, e.method);
        put16(b, e.modTime);
        put16(b, e.modDate);
        put32(b, e.crc);
        put32(b, quint32(e.compressedSize));
        put32(b, quint32(e.size));
        put16(b, quint16(name.size()));
        put16(b, 0);
        put16(b, 0);
        put16(b, 0);
        put16(b, 0);
        put32(b, 0);
        put32(b, quint32(e.localOffset));
        b.append(name);
    }
    // The directory size is measured before the end record is appended, because the end record
    // must not count itself.
    const qint64 cdSize = b.size();
    put32(b, kEndSig);
    put16(b, 0);
    put16(b, 0);
    // The entry count is written twice, for this disk and in total, since the package is
    // single-disk. `offset` is where the caller places the directory bytes.
    put16(b, quint16(entries.size()));
    put16(b, quint16(entries.size()));
    put32(b, quint32(cdSize));
    put32(b, quint32(offset));
    put16(b, quint16(comment.size()));
    b.append(comment);
    return b;
}

} // namespace qv
