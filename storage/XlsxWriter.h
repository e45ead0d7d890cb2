#pragma once
// TXlsxWriter: writes a workbook in the Office Open XML spreadsheet format
// (.xlsx), row by row, in time linear in the cells written.
//
// Rows are streamed into one temporary part per sheet beside the workbook;
// Save() takes what was streamed so far to the disk (a checkpoint, cheap at
// any size). Close() builds the workbook: a zip archive of the parts, written
// to a new file that is flushed and renamed over the path, so the path holds
// either the previous file or the whole new workbook, never half of one.
//
// Cells are inline strings or numbers; no shared string table, no styles
// beyond the default. Sheet names are cut to 31 characters and the
// characters a sheet name cannot hold ([ ] : * ? / \) become "_".
//
//   TXlsxWriter w(path);
//   w.AddSheet("Levels");
//   w.BeginRow(1); w.Text(1, "Date/Time"); w.Number(2, "12.50"); w.EndRow();
//   w.Save();      // now and then
//   w.Close();     // the workbook appears

#include "util/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QFile;

namespace qv {

class TXlsxWriter {
public:
    explicit TXlsxWriter(QString path);
    ~TXlsxWriter();
    TXlsxWriter(const TXlsxWriter&) = delete;
    TXlsxWriter& operator=(const TXlsxWriter&) = delete;

    const QString& Path() const { return m_path; }

    // Starts a new sheet; the rows that follow go to it.
    Status AddSheet(const QString& name);
    int SheetCount() const { return int(m_sheets.size()); }

    // One row: rows and columns count from 1; a sheet's rows are given in
    // ascending order and a row's cells in ascending columns.
    void BeginRow(int row);
    void Text(int column, const QString& text);
    // A number given as its text ("12.50", "-3"); an empty text writes no cell.
    void Number(int column, const QString& number);
    void EndRow();

    // Takes the rows streamed so far to the disk.
    Status Save();
    // Builds the workbook at Path(). The writer takes no rows afterwards.
    Status Close();

    // The column letters of a 1-based column number ("A", "Z", "AA", ...).
    static QString ColumnName(int column);
    // A text a sheet may be named.
    static QString SheetName(const QString& name);

private:
    struct Sheet {
        QString name;
        std::unique_ptr<QFile> part; // streamed <row> elements
    };
    Status flushRow();

    QString m_path;
    std::vector<Sheet> m_sheets;
    QByteArray m_row;  // the row being built
    QByteArray m_rowRef;
    int m_rowNumber = 0;
    QString m_error;   // the first failure; every later call reports it
    bool m_closed = false;
};

} // namespace qv
