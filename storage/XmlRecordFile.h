#pragma once
// TXmlRecordFile: an XML document of records under one root element
//
//     <?xml version="1.0"?>
//     <QV_DATA>
//     <DATA><STATION_ID>ST1</STATION_ID>...<VALUE>12.34</VALUE></DATA>
//     ...
//     </QV_DATA>
//
// written the way the file stores need it: records are kept in memory and
// saved in batches, and a save only writes the new records where the closing
// root tag stood, followed by that tag; the document is never rewritten as a
// whole. What is in the file equals a DOM save of the same records, line
// breaks aside.
//
// Crash safety. Every record is first written as one line to a journal
// beside the document (Name + ".qvj") before Add answers; a save empties the
// journal. The journal's first line notes where the document ended at the
// last save, so that a save cut short is undone and its records are written
// again, once. Opening a document replays what its journal holds.
//
// Opening an existing file:
//   - our root, whole: new records go after the old ones;
//   - our root, cut short (a crash while it was being written): repaired,
//     keeping every complete record;
//   - another root, or a file that will not load: moved aside under a
//     numbered name (Name + ".1", ".2", ...) and reported; a new document
//     starts. An existing file is never overwritten.
// Before each save the file at Name is checked to be the one last written
// (inode and size); when another program replaced or removed it, it is
// opened afresh by the rules above.

#include "util/Result.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

namespace qv {

class TXmlRecordFile {
public:
    // `root` names the document's root element, `record` each record's
    // element and `fields` the record's child elements, in order.
    TXmlRecordFile(QString root, QString record, QStringList fields);
    ~TXmlRecordFile();

    TXmlRecordFile(const TXmlRecordFile&) = delete;
    TXmlRecordFile& operator=(const TXmlRecordFile&) = delete;

    // Opens the document at `path` (its directory is created when missing).
    // What had to be done to an existing file (moved aside, repaired) is
    // added to `notice`. Records of a journal left by a crash are saved at
    // once. Fails when the directory or the journal cannot be made, or a
    // file in the way cannot be moved aside.
    Status Open(const QString& path, QString& notice);
    bool IsOpen() const { return m_open; }
    const QString& Path() const { return m_path; }

    // Adds a record (one text per field). The record is in the journal when
    // this answers; it reaches the document at the next Save. A text with a
    // character XML 1.0 cannot carry is refused.
    Status Add(const QStringList& values);
    // Bytes written to disk (document and journal) since the object was made.
    qint64 BytesWritten() const { return m_bytesWritten; }
    // Takes back the record just added (its save failed, so the caller was
    // told it is not stored).
    void DropLast();
    // Records added since the last save.
    int Pending() const { return int(m_pending.size()); }

    // Writes the pending records into the document (a new document is
    // written whole, with the declaration). `notice` as for Open.
    Status Save(QString& notice);
    // Saves and closes; the emptied journal is removed. A failed save keeps
    // the journal, so its records come back at the next Open.
    Status Close(QString& notice);

    // The journal that belongs to the document at `path`.
    static QString JournalPath(const QString& path);
    // Whether XML 1.0 can carry every character of `text`.
    static bool IsXmlText(const QString& text);
    // A record element as one line of text (what Save writes).
    QString RecordText(const QStringList& values) const;

private:
    struct Journal;
    enum class Kind { Missing, Ours, Foreign };
    Status inspect(QString& notice, const QByteArray* replaceWith = nullptr);
    Status moveAside(const QString& why, QString& notice);
    Status writeNew(const QString& body);
    Status appendBody(const QString& body);
    Status resetJournal();
    QByteArray encode(const QString& text) const;
    void remember();

    QString m_root, m_record;
    QStringList m_fields;
    QString m_path;
    bool m_open = false;
    QList<QStringList> m_pending;
    std::unique_ptr<QFile> m_journal;
    qint64 m_lastAdd = 0; // journal size before the last record
    qint64 m_bytesWritten = 0;

    // The document on disk (valid while m_exists).
    bool m_exists = false;
    QString m_encoding;      // empty: UTF-8
    qint64 m_rootEnd = 0;    // where the closing root tag begins
    QByteArray m_tail;       // the bytes from m_rootEnd to the end
    bool m_selfClosed = false; // "<ROOT/>": the tail begins with "/>"
    quint64 m_inode = 0;
    qint64 m_size = 0;
};

} // namespace qv
