#pragma once
// The zip container of workbook packages (.xlsx): what the workbook store
// needs of it, and no more.
//
// Reading goes through the central directory (ReadZipDirectory); a package
// whose end was cut off by a crash can still be walked through its local
// headers (ScanLocalHeaders). Entries are read stored or deflated; entries
// are written stored (method 0), their compressed data copied byte for byte
// when a package is laid out anew. Zip64 packages and encrypted entries are
// refused.

#include "util/Result.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace qv {

struct ZipEntry {
    QString name;
    quint16 flags = 0;
    quint16 method = 0; // 0 stored, 8 deflated
    quint16 modTime = 0, modDate = 0;
    quint32 crc = 0;
    qint64 compressedSize = 0;
    qint64 size = 0;
    qint64 localOffset = 0; // the entry's local header
    qint64 dataOffset = 0;  // its compressed data
};

struct ZipDirectory {
    QList<ZipEntry> entries;
    qint64 directoryOffset = 0; // where the central directory begins
    QByteArray comment;         // the archive comment
};

// CRC-32 as zip keeps it; `crc` continues an earlier sum.
quint32 ZipCrc32(const char* data, qint64 size, quint32 crc = 0);
inline quint32 ZipCrc32(const QByteArray& data, quint32 crc = 0) {
    return ZipCrc32(data.constData(), data.size(), crc);
}

// The central directory of a whole package held in `file`. Fails when the
// end record is missing or not at the very end, or an entry does not agree
// with its local header.
Result<ZipDirectory> ReadZipDirectory(const QByteArray& file);
// The same for an open file, reading only the end of it and the headers.
Result<ZipDirectory> ReadZipDirectory(QFile& file);

// The entries whose local headers follow one another from the start of
// `file` (sizes from the local headers). The last one may run past the end
// of the file.
QList<ZipEntry> ScanLocalHeaders(const QByteArray& file);

// An entry's content: inflated when deflated, checked against its CRC and size.
Result<QByteArray> ZipEntryData(const QByteArray& file, const ZipEntry& e);

// A local header for `e` (no data descriptor, sizes and CRC in place).
QByteArray ZipLocalHeader(const ZipEntry& e);
// The central directory of `entries` at `offset`, followed by the end record
// with `comment`.
QByteArray ZipCentralDirectory(const QList<ZipEntry>& entries, qint64 offset,
                               const QByteArray& comment);
// The DOS date and time fields of the current local time.
void ZipNow(quint16& modTime, quint16& modDate);

} // namespace qv
