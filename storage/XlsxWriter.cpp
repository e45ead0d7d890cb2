/*
 * Builds an .xlsx workbook in two phases. Each ended row is formatted as XML text and appended to
 * a temporary part for its sheet. Close() then packs the fixed package parts and each sheet's
 * streamed rows into a zip archive. ZipWriter streams each entry through zlib raw deflate: it
 * writes a local header with zero sizes, then the compressed bytes, then a data descriptor, and it
 * collects central directory records that finish() writes at the end. Calls go BeginRow,
 * Text/Number, EndRow for each row; m_error keeps the first failure so later calls report it.
 */
#include "storage/XlsxWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <zlib.h>

#include <cstring>

namespace qv {

namespace {

// Characters XML 1.0 cannot hold are left out; the five special ones are
// escaped.
void appendEscaped(QByteArray& out, const QString& text) {
    // Works on the UTF-8 bytes: every byte of a multi-byte sequence is at least 0x80, so only
    // ASCII bytes can match a special character or be dropped. Only control bytes below 0x20 other
    // than tab, newline and carriage return are dropped; for example "a\x01b" becomes "ab".
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                break;
            out += char(c);
        }
    }
}

// Little-endian 16-bit field, as zip headers store them; only the low 16 bits of v are written.
void put16(QByteArray& b, quint32 v) {
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
}
// Little-endian 32-bit field: the low half first, then the high half.
void put32(QByteArray& b, quint32 v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A zip archive written entry by entry, each deflated as it streams.
class ZipWriter {
public:
    // Holds the output file by reference, so the QSaveFile must outlive the writer. m_pos counts
    // every byte written through it and gives each entry's offset for the central directory.
    explicit ZipWriter(QSaveFile& out) : m_out(out) {}

    // Starts an entry. It records the entry's offset, resets the CRC and counters, writes the
    // local header with CRC and sizes left at zero, and opens a raw deflate stream (window bits
    // -15, no zlib wrapper). Each begin needs its end before the next begin.
    bool begin(const QByteArray& name) {
        m_name = name;
        m_offset = m_pos;
        m_crc = crc32(0, nullptr, 0);
        m_in = m_outBytes = 0;
        QByteArray h;
        put32(h, 0x04034b50);
        put16(h, 20);     // version needed
        put16(h, 0x0808); // sizes in a descriptor after the data; UTF-8 names
        put16(h, 8);      // deflate
        put16(h, 0);      // time
        put16(h, 0x21);   // date: 1980-01-01
        put32(h, 0);
        put32(h, 0);
        put32(h, 0);
        put16(h, quint32(name.size()));
        put16(h, 0);
        h += name;
        // Zeroing the z_stream leaves zalloc, zfree and opaque null, so zlib uses its default
        // allocator.
        std::memset(&m_z, 0, sizeof m_z);
        if (deflateInit2(&m_z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        return raw(h);
    }

    // The CRC and the uncompressed count cover the input bytes before compression; pump keeps the
    // compressed count.
    bool data(const char* p, qint64 n) {
        m_crc = crc32_z(m_crc, reinterpret_cast<const Bytef*>(p), size_t(n));
        m_in += n;
        return pump(p, n, Z_NO_FLUSH);
    }
    bool data(const QByteArray& b) { return data(b.constData(), b.size()); }

    // Drains the deflate stream, then writes the data descriptor. It also queues this entry's
    // central directory record, carrying the final CRC, both sizes and the offset taken in begin.
    bool end() {
        if (!pump(nullptr, 0, Z_FINISH))
            return false;
        deflateEnd(&m_z);
        QByteArray d;
        put32(d, 0x08074b50);
        put32(d, quint32(m_crc));
        put32(d, quint32(m_outBytes));
        put32(d, quint32(m_in));
        if (!raw(d))
            return false;
        QByteArray c;
        put32(c, 0x02014b50);
        put16(c, 20);
        put16(c, 20);
        put16(c, 0x0808);
        put16(c, 8);
        put16(c, 0);
        put16(c, 0x21);
        put32(c, quint32(m_crc));
        put32(c, quint32(m_outBytes));
        put32(c, quint32(m_in));
        put16(c, quint32(m_name.size()));
        put16(c, 0);
        put16(c, 0);
        put16(c, 0);
        put16(c, 0);
        put32(c, 0);
        put32(c, quint32(m_offset));
        c += m_name;
        m_central += c;
        ++m_entries;
        // The zip fields written above are 32 bits wide, so an entry or archive offset past 4 GiB
        // cannot be recorded. The check comes after writing, and a false result makes Close fail.
        return m_in <= 0xFFFFFFFFll && m_outBytes <= 0xFFFFFFFFll && m_pos <= 0xFFFFFFFFll;
    }

    // Writes the queued central directory at the current position, then the end record. That
    // record gives the entry count twice, the directory size and the directory offset. It is
    // called once, after the last end().
    bool finish() {
        const qint64 at = m_pos;
        QByteArray e;
        put32(e, 0x06054b50);
        put16(e, 0);
        put16(e, 0);
        put16(e, quint32(m_entries));
        put16(e, quint32(m_entries));
        put32(e, quint32(m_central.size()));
        put32(e, quint32(at));
        put16(e, 0);
        return raw(m_central) && raw(e);
    }

private:
    // Writes header bytes uncompressed and advances m_pos; a short write counts as failure.
    bool raw(const QByteArray& b) {
        if (m_out.write(b) != b.size())
            return false;
        m_pos += b.size();
        return true;
    }
    // Feeds n bytes to deflate and writes out what it produces through a 64 KiB stack buffer. The
    // loop goes on while a buffer comes back full, since deflate may hold more output. With
    // Z_FINISH it also goes on while input remains. Only Z_STREAM_ERROR is treated as failure.
    bool pump(const char* p, qint64 n, int flush) {
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
        m_z.avail_in = uInt(n);
        char buf[65536];
        do {
            m_z.next_out = reinterpret_cast<Bytef*>(buf);
            m_z.avail_out = sizeof buf;
            const int r = deflate(&m_z, flush);
            if (r == Z_STREAM_ERROR)
                return false;
            const qint64 made = qint64(sizeof buf) - m_z.avail_out;
            if (made > 0) {
                if (m_out.write(buf, made) != made)
                    return false;
                m_pos += made;
                m_outBytes += made;
            }
        } while (m_z.avail_out == 0 || (flush == Z_FINISH && m_z.avail_in > 0));
        return true;
    }

    QSaveFile& m_out;
    z_stream m_z{};
    QByteArray m_name;
    QByteArray m_central;
    qint64 m_pos = 0, m_offset = 0, m_in = 0, m_outBytes = 0;
    uLong m_crc = 0;
    int m_entries = 0;
};

// The XML declaration that starts every part written below.
const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// The SpreadsheetML namespace, used by the workbook, worksheet and style sheet root elements.
const char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// The relationships namespace, bound to the r: prefix that each sheet's r:id uses.
const char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

} // namespace

TXlsxWriter::TXlsxWriter(QString path) : m_path(std::move(path)) {}

TXlsxWriter::~TXlsxWriter() = default;

// Bijective base 26: each step takes (c - 1) % 26 as the next letter from the right and carries (c
// - 1) / 26. For 28: 27 % 26 = 1 gives "B" and the carry is 1, which gives "A", so the result is
// "AB". Zero or a negative column gives an empty name.
QString TXlsxWriter::ColumnName(int column) {
    QString name;
    for (int c = column; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

// Replaces forbidden and control characters with "_" and stops a name from starting with an
// apostrophe. It then cuts the name to 31 UTF-16 units; only an empty input ends up as "Sheet".
QString TXlsxWriter::SheetName(const QString& name) {
    QString s = name;
    for (QChar& c : s)
        if (c == u'[' || c == u']' || c == u':' || c == u'*' || c == u'?' || c == u'/' ||
            c == u'\\' || c.unicode() < 0x20)
            c = u'_';
    if (s.startsWith(u'\''))
        s[0] = u'_';
    s.truncate(31);
    if (s.isEmpty())
        s = QStringLiteral("Sheet");
    return s;
}

// An earlier failure is returned before anything else. The pending row is flushed first, so it
// lands in the previous sheet rather than the new one.
Status TXlsxWriter::AddSheet(const QString& name) {
    if (!m_error.isEmpty())
        return Error{m_error};
    if (Status s = flushRow(); !s)
        return s;
    Sheet sheet;
    sheet.name = SheetName(name);
    // Two sheets never share a name (the names compare without case).
    for (int n = 2;; ++n) {
        bool taken = false;
        for (const Sheet& other : m_sheets)
            taken = taken || other.name.compare(sheet.name, Qt::CaseInsensitive) == 0;
        if (!taken)
            break;
        // On a clash the cleaned name is shortened to leave room for a number, and 2, 3, ... are
        // tried in turn; a second "Levels" becomes "Levels2".
        const QString tail = QString::number(n);
        sheet.name = SheetName(name).left(31 - int(tail.size())) + tail;
    }
    // The part is created in the workbook's own directory, named after it with a ".part" suffix
    // and a random tail. The QTemporaryFile removes it when destroyed.
    const QFileInfo info(m_path);
    auto part = std::make_unique<QTemporaryFile>(info.absolutePath() + QLatin1Char('/') +
                                                 info.fileName() + QStringLiteral(".partXXXXXX"));
    if (!part->open()) {
        m_error = QStringLiteral("cannot write beside ") + m_path + QStringLiteral(": ") +
                  part->errorString();
        return Error{m_error};
    }
    sheet.part = std::move(part);
    m_sheets.push_back(std::move(sheet));
    return {};
}

// Starts a row: the row number's text is kept for every cell reference, and any cells of a row
// that was never ended are discarded.
void TXlsxWriter::BeginRow(int row) {
    m_rowNumber = row;
    m_rowRef = QByteArray::number(row);
    m_row.clear();
}

// Appends a cell whose reference is the column letters plus the row number; column 2 of row 7
// gives "B7". xml:space="preserve" keeps leading and trailing blanks. Unlike Number, an empty text
// still writes an empty cell.
void TXlsxWriter::Text(int column, const QString& text) {
    m_row += "<c r=\"";
    m_row += ColumnName(column).toLatin1();
    m_row += m_rowRef;
    m_row += "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
    appendEscaped(m_row, text);
    m_row += "</t></is></c>";
}

// The text goes into <v> with no t attribute, so readers take it as a numeric value; it is escaped
// but not checked to be a number.
void TXlsxWriter::Number(int column, const QString& number) {
    if (number.isEmpty())
        return;
    m_row += "<c r=\"";
    m_row += ColumnName(column).toLatin1();
    m_row += m_rowRef;
    m_row += "\"><v>";
    appendEscaped(m_row, number);
    m_row += "</v></c>";
}

// Wraps the collected cells in a <row> element and hands it to flushRow. A row never begun (number
// 0 or less) is dropped, while a begun row with no cells still yields an empty <row>.
void TXlsxWriter::EndRow() {
    if (m_rowNumber <= 0)
        return;
    QByteArray r = "<row r=\"" + m_rowRef + "\">";
    r += m_row;
    r += "</row>";
    m_row = r;
    flushRow();
}

// Writes the built row to the last sheet's part, creating "Sheet1" first if there is no sheet.
// After a failure m_error stays set and no further rows are written, but the buffer and row number
// are still cleared.
Status TXlsxWriter::flushRow() {
    if (m_row.isEmpty() || m_rowNumber <= 0) {
        m_row.clear();
        return {};
    }
    if (m_sheets.empty() && !AddSheet(QStringLiteral("Sheet1")))
        return Error{m_error};
    QFile& part = *m_sheets.back().part;
    if (m_error.isEmpty() && part.write(m_row) != m_row.size())
        m_error = QStringLiteral("cannot write beside ") + m_path + QStringLiteral(": ") +
                  part.errorString();
    m_row.clear();
    m_rowNumber = 0;
    return m_error.isEmpty() ? Status{} : Status{Error{m_error}};
}

// Pushes each part's buffered bytes into its file without building the workbook.
Status TXlsxWriter::Save() {
    if (Status s = flushRow(); !s)
        return s;
    for (Sheet& sheet : m_sheets)
        if (!sheet.part->flush()) {
            m_error = QStringLiteral("cannot write beside ") + m_path;
            return Error{m_error};
        }
    return {};
}

// Runs once: m_closed is set before anything can fail, so later calls only report the stored
// result. A writer with no sheets still gets an empty "Sheet1".
Status TXlsxWriter::Close() {
    if (m_closed)
        return m_error.isEmpty() ? Status{} : Status{Error{m_error}};
    m_closed = true;
    if (Status s = Save(); !s)
        return s;
    if (m_sheets.empty())
        if (Status s = AddSheet(QStringLiteral("Sheet1")); !s)
            return s;
    auto failed = [this](const QString& why) {
        m_error = QStringLiteral("cannot write the workbook ") + m_path + QStringLiteral(": ") +
                  why;
        return Status{Error{m_error}};
    };
    // QSaveFile writes to a temporary file and renames it over m_path only in commit(), so any
    // return before commit leaves the old file in place.
    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly))
        return failed(out.errorString());
    ZipWriter zip(out);
    const int n = int(m_sheets.size());

    // Content types: defaults for .rels and .xml parts, plus overrides for the workbook, the
    // styles and every sheetN.xml part.
    QByteArray types = kXmlHead;
    types += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" "
             "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
             "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    for (int i = 1; i <= n; ++i)
        types += "<Override PartName=\"/xl/worksheets/sheet" + QByteArray::number(i) +
                 ".xml\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    types += "</Types>";

    QByteArray rels = kXmlHead;
    rels += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
            "relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
            "officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
            "</Relationships>";

    // Sheet i takes its name from m_sheets[i-1] and has sheetId i and relationship rIdi; the
    // workbook relationships below must use the same numbering.
    QByteArray book = kXmlHead;
    book += QByteArray("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel + "\"><sheets>";
    for (int i = 1; i <= n; ++i) {
        book += "<sheet name=\"";
        appendEscaped(book, m_sheets[size_t(i - 1)].name);
        book += "\" sheetId=\"" + QByteArray::number(i) + "\" r:id=\"rId" +
                QByteArray::number(i) + "\"/>";
    }
    book += "</sheets></workbook>";

    QByteArray bookRels = kXmlHead;
    bookRels += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                "relationships\">";
    for (int i = 1; i <= n; ++i)
        bookRels += "<Relationship Id=\"rId" + QByteArray::number(i) +
                    "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "relationships/worksheet\" Target=\"worksheets/sheet" +
                    QByteArray::number(i) + ".xml\"/>";
    // The styles part takes the id after the last sheet (rId4 with three sheets), so it never
    // clashes with a sheet's id.
    bookRels += "<Relationship Id=\"rId" + QByteArray::number(n + 1) +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "styles\" Target=\"styles.xml\"/></Relationships>";

    // A minimal style sheet: one font, the fills "none" and "gray125", one border and one cell
    // format, all at index 0.
    QByteArray styles = kXmlHead;
    styles += QByteArray("<styleSheet xmlns=\"") + kMain +
              "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
              "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill>"
              "<patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\">"
              "<border><left/><right/><top/><bottom/><diagonal/></border></borders>"
              "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
              "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" "
              "fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs></styleSheet>";

    auto entry = [&zip](const char* name, const QByteArray& body) {
        return zip.begin(name) && zip.data(body) && zip.end();
    };
    // The package parts come first. Their entry names must match the paths named in the content
    // types and relationships above.
    if (!entry("[Content_Types].xml", types) || !entry("_rels/.rels", rels) ||
        !entry("xl/workbook.xml", book) || !entry("xl/_rels/workbook.xml.rels", bookRels) ||
        !entry("xl/styles.xml", styles))
        return failed(out.errorString());
    // Each sheet is streamed: the worksheet head, then its part read back from the start in 1 MiB
    // chunks, then the closing tags. Memory use therefore stays bounded whatever the sheet's size.
    for (int i = 1; i <= n; ++i) {
        QFile& part = *m_sheets[size_t(i - 1)].part;
        QByteArray head = kXmlHead;
        head += QByteArray("<worksheet xmlns=\"") + kMain + "\"><sheetData>";
        if (!zip.begin("xl/worksheets/sheet" + QByteArray::number(i) + ".xml") ||
            !zip.data(head) || !part.seek(0))
            return failed(out.errorString());
        std::vector<char> buf(1 << 20);
        for (;;) {
            const qint64 got = part.read(buf.data(), qint64(buf.size()));
            if (got < 0)
                return failed(part.errorString());
            if (got == 0)
                break;
            if (!zip.data(buf.data(), got))
                return failed(out.errorString());
        }
        // A false result here includes the 32-bit size check in end().
        if (!zip.data(QByteArray("</sheetData></worksheet>")) || !zip.end())
            return failed(QStringLiteral("the workbook is too large or cannot be written"));
    }
    // finish writes the central directory; commit then renames the finished archive over the path.
    if (!zip.finish() || !out.commit())
        return failed(out.errorString());
    m_sheets.clear(); // the parts go
    return {};
}

} // namespace qv
