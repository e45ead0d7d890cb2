#pragma once
// The change journal beside the settings file. Every acknowledged change is
// appended as one record and flushed to disk before the change is
// acknowledged; at start the journal is replayed over the settings file.
//
// File layout:
//   header  : 8 bytes magic "QVJRNL01", 8 bytes generation (big-endian u64)
//   records : u32 payload length, u32 CRC-32 of the payload, payload
// The payload is opaque to the journal (the server stores an operation and
// its arguments). A torn or corrupt tail -- a crash in the middle of an
// append -- ends the replay and is cut off when the journal is reopened.
//
// Generations tie a journal to a checkpoint: the settings file records the
// generation whose journal continues it. A checkpoint writes the settings
// file with generation N+1, then starts an empty journal of generation N+1.
// A crash between the two leaves a journal of generation N beside a settings
// file of N+1; that journal is already contained in the file and is ignored.

#include "util/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace qv {

class Journal {
public:
    Journal() = default;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    struct Contents {
        quint64 generation = 0;
        QList<QByteArray> records;
        bool tornTail = false; // bytes after the last good record were dropped
    };

    // Reads a journal file. A missing file gives generation 0 and no records.
    static Result<Contents> Read(const QString& path);

    // Opens `path` for appending, keeping its good records and cutting a torn
    // tail. When the file is missing or belongs to another generation, a new
    // empty journal of `generation` replaces it.
    Status Open(const QString& path, quint64 generation);
    // Starts a new, empty journal of `generation` (atomically replacing the old).
    Status Reset(quint64 generation);
    // Appends one record and flushes it to disk. Only after this returns
    // successfully may the change be acknowledged.
    Status Append(const QByteArray& payload);
    void Close();

    bool isOpen() const { return m_fd >= 0; }
    quint64 generation() const { return m_generation; }
    qint64 size() const { return m_size; }
    const QString& path() const { return m_path; }

    // Largest payload accepted (and read back).
    static constexpr quint32 kMaxRecord = 64u * 1024u * 1024u;

private:
    int m_fd = -1;
    quint64 m_generation = 0;
    qint64 m_size = 0;
    QString m_path;
};

} // namespace qv
