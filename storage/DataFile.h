#pragma once
// Binary data files: a fixed list of sensors, one record of 32-bit floats per
// interval from midnight of a start day on. See docs/DATAFILE.md for the
// byte layout and the guarantees.
//
//   offset 0    header, 180 bytes (little-endian)
//   offset 180  SensorCount sensor records of 50 bytes
//   HeaderSize  records of RecordSize = 4 x SensorCount bytes, no gaps
//
// TDataFile opens, creates, reads, writes, cuts, extends, archives and
// re-lays out one file. It never shows anything: every failure comes back as
// a Status whose text is the operator message (the three numbered ones below,
// or a plain sentence), followed by "\r\n" and the precise reason where one
// is known.
//
//   "Error 102: Unable to create " + path
//   "Error 604: Unable to read header from file " + path
//   "Error 605: Unable to write header for file " + path
//
// Durability: a record write is handed to the operating system before
// WriteRecord returns, so a crash of the process loses nothing that was
// acknowledged; Sync() (or SetSyncEveryWrite) takes it to the disk. A file
// that ends in part of a record (a write cut short by a crash) opens; the
// partial record is not part of the file and is overwritten by the next
// write that extends it (TornTailBytes() tells). Cut, extend, archive and
// re-layout build a new file beside the old one, flush it to disk and rename
// it into place: at any moment the path holds either the old or the new file.

#include "util/DateTime.h"
#include "util/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <bit>
#include <cstdint>

namespace qv {

namespace datafile {
inline constexpr int kHeaderBytes = 180;
inline constexpr int kSensorBytes = 50;
inline constexpr int kTitleBytes = 32;
inline constexpr int kStationBytes = 32;
inline constexpr int kSensorNameBytes = 16;
inline constexpr int kMaxSensors = 1024;
inline constexpr int kMaxRecordBytes = 4 * kMaxSensors; // 4096
inline constexpr int kBlockBytes = 16384;               // moves, copies, padding
inline constexpr quint16 kSignature1 = 257;
inline constexpr quint16 kSignature2 = 8193;
inline constexpr quint32 kMissingBits = 0xFFFFFFFFu;
inline constexpr quint32 kKeepBits = 0xFFFFFFF9u;
} // namespace datafile

// The two special values. Both are NaN bit patterns: compare them through
// these helpers, never with ==.
inline float MissingValue() { return std::bit_cast<float>(datafile::kMissingBits); }
inline float KeepMarker() { return std::bit_cast<float>(datafile::kKeepBits); }
inline bool IsMissingValue(float v) { return std::bit_cast<quint32>(v) == datafile::kMissingBits; }
inline bool IsKeepMarker(float v) { return std::bit_cast<quint32>(v) == datafile::kKeepBits; }

// The header in memory.
struct THeaderRec {
    QString Title;
    quint16 StartDay = 0;
    qint32 TimeOffset = 0;
    qint32 Interval = 0;
    qint32 HeaderSize = 0;
    quint16 RecordSize = 0;
    qint32 BytesPerDay = 0;
    quint16 SensorCount = 0;
    quint8 EndOfInterval = 0;
    friend bool operator==(const THeaderRec&, const THeaderRec&) = default;
};

// One sensor: full name "STATION.SENSOR", decimals shown, 1-based position
// in the file (0: not in the file).
struct TSensorRec {
    QString Name;
    int RightDigits = 0;
    int Index = 0;
    friend bool operator==(const TSensorRec&, const TSensorRec&) = default;
};

// An ordered sensor list. Find compares names without regard to ASCII case
// and answers the first match.
class TSensorList {
public:
    QList<TSensorRec> Items;

    int Count() const { return int(Items.size()); }
    const TSensorRec& at(int i) const { return Items.at(i); }
    void Add(const QString& name, int rightDigits, int index) {
        Items.append(TSensorRec{name, rightDigits, index});
    }
    // 1-based index of the first sensor named `name` and its RightDigits,
    // or 0 (and rightDigits untouched).
    int Find(const QString& name, int* rightDigits = nullptr) const;
    friend bool operator==(const TSensorList&, const TSensorList&) = default;
};

// What a data file is created from: the definition text read into fields.
struct DataFileDefinition {
    QString Title;
    quint16 StartDay = 0;
    qint32 TimeOffset = 0;
    qint32 Interval = 0;
    bool EndOfInterval = false;
    TSensorList Sensors; // Index 1, 2, ... in the order given
};

// Reads a definition text: "\"TITLE\",START,OFFSET,INTERVAL,FLAG" and then
// "NAME,DIGITS" pairs. START is a relative date expression resolved against
// `reference` (a SecondsTime; 0 = now); only its day is kept. The result is
// checked as CheckDefinition does.
Result<DataFileDefinition> ParseDataFileDefinition(const QString& text, qint32 reference = 0);

// Refuses what cannot make a sound file: no sensors or more than 1024, an
// interval that is not positive or does not divide a day, two sensors of the
// same full name, and whatever CheckHeaderFields refuses (a title that is
// too long is cut instead).
Status CheckDefinition(const DataFileDefinition& def);

// The rules of the header fields and sensor names that a file made by
// CreateFile always obeys; opening a file (and so `qvtool datafile
// validate`) checks them too. Refused: a start day of 0 or past the last day
// a SecondsTime reaches (kLastStartDay), a time offset of a day or more
// either way, a title that is not Latin-1 or holds a double quote or a
// control character, a sensor name without a station part, one that is not
// Latin-1, holds a comma or a control character, or does not fit its field
// (31 characters of station, 15 of sensor), and more than 9 decimals.
Status CheckHeaderFields(const QString& title, quint16 startDay, qint32 timeOffset,
                         const TSensorList& sensors);

namespace datafile {
// The last day whose midnight a SecondsTime can express (01/19/2053).
inline constexpr quint16 kLastStartDay = quint16(0x7FFFFFFF / 86400);
inline constexpr int kMaxRightDigits = 9;
} // namespace datafile

// The short description of a file, a definition text that creates the same
// layout: "\"%p\"%D%T%T%B" and "%P%W" per sensor.
QString DataFileDefinitionText(const THeaderRec& header, const TSensorList& sensors);

// The header of a definition (sizes computed).
THeaderRec HeaderOfDefinition(const DataFileDefinition& def);

// The archive of a data file: its extension replaced by ".OLD".
QString DataFileArchivePath(const QString& path);

class TDataFile {
public:
    // `name` is the store name; empty means the file's base name.
    explicit TDataFile(QString path, QString name = {});
    ~TDataFile();
    TDataFile(const TDataFile&) = delete;
    TDataFile& operator=(const TDataFile&) = delete;

    // Opens for reading and writing and reads header and sensor list. A
    // damaged or foreign file is refused (Error 604) and stays untouched.
    Status OpenFile();
    // Opens for reading only and without taking the writer's lock (tools
    // that look at a file a store is writing). Writes are refused.
    Status OpenReadOnly();
    // Closes; a later read or write opens again.
    Status CloseFile();
    // Writes a new file with header and sensor list and no records. An
    // existing file of the path is replaced (atomically). The file is left
    // open.
    Status CreateFile(const QString& definition, qint32 reference = 0);
    Status CreateFile(const DataFileDefinition& def);
    // Closes and deletes the file.
    Status EraseFile();

    // One record: `values` receives SensorCount floats. Missing values for a
    // time before the start or after the end.
    Status ReadRecord(qint32 recordTime, float* values);
    // Merges and writes one record (SensorCount floats; keep markers keep
    // the stored value). A record time before the start, or whose time tag
    // lies more than a day ahead of the clock, is refused. Padding records
    // hold missing values.
    Status WriteRecord(qint32 recordTime, const float* values);

    // Range transfers. WriteSlots writes `count` values as consecutive slots
    // from the first slot of record `recordTime` on: they may cover several
    // records and end inside one, whose other slots keep their stored values
    // (missing values in a new record), so the file always ends on a whole
    // record. Keep markers keep, as in WriteRecord.
    Status WriteSlots(qint32 recordTime, const float* values, int count);
    // The raw bytes (little-endian floats) of the whole records from
    // `recordTime` on, at most `maxBytes` of them and not past the end.
    Result<QByteArray> ReadRaw(qint32 recordTime, int maxBytes);

    // Moves the records before the day of `t` to the archive (DataFileArchivePath)
    // and makes that day the start. An earlier archive of the same layout
    // gets the records appended; one of another layout is kept as
    // "<archive>.1" (.2, ...).
    Status ArchiveBefore(qint32 t);
    // Makes the day of `t` the start: cuts the records before it, or puts
    // missing days in front.
    Status MoveStart(qint32 t);
    // Copies the data of `old` into this file (which holds no records yet),
    // by full sensor name; sensors without a source stay missing. A finer
    // interval repeats each old value, a coarser one takes the old record in
    // force at the start of each new interval.
    Status CopyLayout(TDataFile& old);
    // Rewrites this file with a new header and sensor list, keeping the data
    // of the sensors that stay (CopyLayout), atomically in place.
    Status Relayout(const DataFileDefinition& def);

    // Takes every acknowledged write to the disk.
    Status Sync();
    // Sync after every record write (slow; for stores that must survive a
    // power failure, not only a crash of the process).
    void SetSyncEveryWrite(bool on) { m_syncEveryWrite = on; }

    // Time tag -> record time, and back.
    qint32 StoreTime(qint32 timeTag) const;
    qint32 TagTime(qint32 recordTime) const;

    const QString& Path() const { return m_path; }
    const QString& Name() const { return m_name; }
    const THeaderRec& Header() const { return m_header; }
    const TSensorList& Sensors() const { return m_sensors; }
    bool IsOpen() const { return m_fd >= 0; }
    // Bytes of whole records plus the header (a torn tail does not count).
    qint64 FileSize() const { return m_fileSize; }
    qint64 StartTime() const { return qint64(m_header.StartDay) * kSecondsPerDay; }
    // The time just after the last record.
    qint64 EndTime() const;
    qint64 RecordCount() const;
    // Bytes of a partial record at the end of the file (0 normally).
    qint64 TornTailBytes() const { return m_tornTail; }

private:
    Status openExisting(bool readOnly);
    Status ensureOpen();
    Status ensureWritable();
    Status failOpen(const QString& reason);
    Status adoptFd(int fd);
    void refreshSize();
    qint64 recordPos(qint64 recordTime) const;
    Status rewrite(qint64 newStartTime); // cut or extend into a new file
    Status appendToArchive(const QString& archive, qint64 cutTime, bool* appended);
    QString ioError(const QString& what) const;

    QString m_path;
    QString m_name;
    THeaderRec m_header;
    TSensorList m_sensors;
    int m_fd = -1;
    qint64 m_fileSize = 0;
    qint64 m_tornTail = 0;
    bool m_readOnly = false;
    qint64 m_futureBound = -1; // tags up to here are at most a day ahead
    bool m_syncEveryWrite = false;
    // The last record read or written, for merging keep markers without a
    // read from the file.
    qint64 m_cachePos = -1;
    QByteArray m_cache;
    QByteArray m_missingRecord;
};

} // namespace qv
