#pragma once
// TXlsxWorkbook: rows appended to the first worksheet of an .xlsx package.
//
// The first worksheet is the workbook's first <sheet>, found through the
// package relationships (_rels/.rels -> workbook -> its relationships). New
// rows go below the last used row (the highest row holding a cell; none
// counts as row 1, so a new sheet's first row is row 2); their cells are
// inline strings from column A.
//
// Appending costs what the new rows cost, not what the workbook holds: the
// first worksheet is kept as the package's last entry, uncompressed, and a
// save writes only the new rows, the worksheet's closing part, the central
// directory and the entry's size and checksum. The archive comment notes
// where the rows end ("QVXLSX1 ..."), so opening reads only the end of the
// package. A package written by another program is laid out that way once,
// on open: every other part is copied byte for byte and only a stale
// <dimension> leaves the worksheet.
//
// A package of ours whose end a crash cut off is repaired on open, keeping
// every complete row. Anything that is not a workbook is refused and left as
// it is. Before each save the file is checked to be the one last written
// (inode and size); one that another program replaced is opened afresh.
//
// The file is the name it is given whatever its extension, so a store may
// keep "20050301.xls" as its day file's name.

#include "storage/ZipPackage.h"
#include "util/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace qv {

class TXlsxWorkbook {
public:
    static constexpr int MaxRows = 1048576;
    static constexpr int MaxColumns = 16384;

    TXlsxWorkbook() = default;

    // Opens the workbook at `path`; a missing file becomes a new workbook of
    // one empty worksheet. What had to be done to an existing file (laid
    // out for appending, repaired) is added to `notice`.
    Status Open(const QString& path, QString& notice);
    void Close();
    bool IsOpen() const { return m_open; }
    const QString& Path() const { return m_path; }
    int LastRow() const { return m_lastRow; }

    // Appends `rows` (texts from column A) below the last used row and saves:
    // they are in the file when this answers. Empty texts leave their cell
    // out; a row without cells is not written. Refused when the worksheet
    // would pass MaxRows or a row MaxColumns.
    Status AppendRows(const QList<QStringList>& rows, QString& notice);

    // Bytes written to disk since the object was made.
    qint64 BytesWritten() const { return m_bytesWritten; }

    // A cell text as inline string content: XML escapes, and "_xHHHH_" for
    // the characters XML cannot carry (and for a "_" that would otherwise
    // start such an escape).
    static QString EscapeCellText(const QString& text);
    // 1 -> "A", 27 -> "AA".
    static QString ColumnName(int column);
    // The bytes of a new package: one empty worksheet, laid out for appending.
    static QByteArray NewPackage();

private:
    Status openFast(bool& done);
    Status load(const QByteArray& bytes, QString& notice);
    Status loadWhole(const QByteArray& bytes, QString& notice);
    Status repair(const QByteArray& bytes, QString& notice);
    Status adopt(const QByteArray& file, QList<ZipEntry> entries, int sheet,
                 QByteArray sheetXml, bool rewrite);
    Status writeWhole(const QByteArray& bytes);
    void remember();

    bool m_open = false;
    QString m_path;
    int m_lastRow = 1;
    QString m_prefix;            // the worksheet's element prefix ("x:"), usually none
    QList<ZipEntry> m_entries;   // in file order; the worksheet is the last
    qint64 m_insertPos = 0;      // in the worksheet: where </sheetData> begins
    quint32 m_prefixCrc = 0;     // CRC-32 of the worksheet up to m_insertPos
    QByteArray m_tail;           // the worksheet from m_insertPos to its end
    qint64 m_bytesWritten = 0;
    quint64 m_inode = 0;
    qint64 m_size = -1;
};

} // namespace qv
