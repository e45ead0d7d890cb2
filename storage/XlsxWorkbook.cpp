/*
 * Keeps a one-sheet xlsx package open so rows can be appended without rewriting the file. The
 * first worksheet is stored uncompressed as the last zip entry, directly before the central
 * directory, and the archive comment carries a marker: where the closing sheetData tag starts, the
 * CRC of the bytes before it, the last row, and the entry's CRC and size. Open writes a new
 * package for a missing or empty file, then tries openFast, which trusts a valid marker and reads
 * only the worksheet's tail; otherwise it loads the whole file, where adopt may lay the package
 * out anew and repair salvages a cut-short save. AppendRows overwrites the file from the insert
 * position with the new rows, the kept tail and a new directory, continuing the CRC from the
 * stored prefix CRC so earlier rows are never reread. The inode and size remembered after each
 * write tell AppendRows whether another writer changed the file and it must be reopened.
 */
#include "storage/XlsxWorkbook.h"

#include "util/FormatText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <functional>
#include <optional>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The first word of every archive comment this code writes; readMarker rejects a comment that
// starts with anything else.
constexpr char kMarker[] = "QVXLSX1";

// On failure the outputs are left untouched; remember then sets its own values.
bool statFile(const QString& path, quint64& inode, qint64& size) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    inode = quint64(st.st_ino);
    size = qint64(st.st_size);
    return true;
}

// The archive comment that notes where the rows of the worksheet end.
QByteArray markerText(qint64 insertPos, quint32 prefixCrc, int lastRow, quint32 crc, qint64 size,
                      const QString& prefix) {
    // Seven space-separated fields in the order readMarker parses them. An empty prefix is written
    // as "-" so the field count stays at seven, e.g. "QVXLSX1 <insertPos> <prefix CRC in hex> 1
    // <CRC in hex> <size> -" for a new package.
    return QByteArray(kMarker) + ' ' + QByteArray::number(insertPos) + ' ' +
           QByteArray::number(prefixCrc, 16) + ' ' + QByteArray::number(lastRow) + ' ' +
           QByteArray::number(crc, 16) + ' ' + QByteArray::number(size) + ' ' +
           (prefix.isEmpty() ? QByteArray("-") : prefix.toUtf8());
}

struct Marker {
    qint64 insertPos = 0;
    quint32 prefixCrc = 0;
    int lastRow = 1;
    quint32 crc = 0;
    qint64 size = 0;
    QString prefix;
};

std::optional<Marker> readMarker(const QByteArray& comment) {
    const QList<QByteArray> p = comment.split(' ');
    // Exactly seven fields are required; any other comment, including one written by another zip
    // tool, counts as no marker.
    if (p.size() != 7 || p[0] != kMarker)
        return std::nullopt;
    Marker m;
    bool ok[5] = {};
    m.insertPos = p[1].toLongLong(&ok[0]);
    m.prefixCrc = p[2].toUInt(&ok[1], 16);
    m.lastRow = p[3].toInt(&ok[2]);
    m.crc = p[4].toUInt(&ok[3], 16);
    m.size = p[5].toLongLong(&ok[4]);
    m.prefix = p[6] == "-" ? QString() : QString::fromUtf8(p[6]);
    // Every number must parse, the insert position must lie within the worksheet's size and the
    // last row must be at least 1. Otherwise openFast finds no marker and Open falls back to
    // loading the whole file.
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) ||
        m.insertPos < 0 || m.insertPos > m.size || m.lastRow < 1)
        return std::nullopt;
    return m;
}

// A part name resolved against the folder of the part that names it.
QString resolvePart(const QString& folder, const QString& target) {
    // A leading slash means the package root; otherwise the target is relative to the naming
    // part's folder. ".." pops one segment but never goes above the root, e.g. folder "xl/" and
    // target "../x/s.xml" give "x/s.xml".
    QString path = target.startsWith(u'/') ? target.mid(1) : folder + target;
    QStringList out;
    for (const QString& seg : path.split(u'/')) {
        if (seg.isEmpty() || seg == u"."_s)
            continue;
        if (seg == u".."_s) {
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out.append(seg);
    }
    return out.join(u'/');
}

// Keeps the trailing slash, e.g. "xl/workbook.xml" gives "xl/"; a name with no slash gives "".
QString folderOf(const QString& part) { return part.left(part.lastIndexOf(u'/') + 1); }

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; a root-level name gives
// "_rels/<name>.rels".
QString relsOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + u"_rels/"_s + part.mid(slash + 1) + u".rels"_s;
}

struct Rel {
    QString id, type, target;
};

// Relationships with external targets are skipped. Any XML error yields an empty list, so the
// caller then finds no matching relationship.
QList<Rel> readRels(const QByteArray& xml) {
    QList<Rel> out;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == u"Relationship"_s) {
            const auto a = r.attributes();
            if (a.value(u"TargetMode"_s) == u"External"_s)
                continue;
            out.append({a.value(u"Id"_s).toString(), a.value(u"Type"_s).toString(),
                        a.value(u"Target"_s).toString()});
        }
    }
    return r.hasError() ? QList<Rel>() : out;
}

using PartReader = std::function<std::optional<QByteArray>(const QString& name)>;

// The part name of the workbook's first worksheet.
Result<QString> firstSheetPart(const PartReader& part) {
    // Follows the root relationships to the officeDocument part; when several match, the last one
    // wins. It then takes the relationship id of the first sheet element and resolves that id
    // through the workbook's own relationships, against the workbook's folder.
    const auto root = part(u"_rels/.rels"_s);
    if (!root)
        return Error{u"no package relationships"_s};
    QString workbook;
    for (const Rel& rel : readRels(*root))
        if (rel.type.endsWith(u"/officeDocument"_s))
            workbook = resolvePart(QString(), rel.target);
    const auto wb = workbook.isEmpty() ? std::nullopt : part(workbook);
    if (!wb)
        return Error{u"no workbook part"_s};
    QString id;
    QXmlStreamReader r(*wb);
    // The loop stops at the first sheet. If that sheet has no id, it is an error; later sheets are
    // not tried.
    while (!r.atEnd() && id.isEmpty()) {
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == u"sheet"_s) {
            for (const QXmlStreamAttribute& a : r.attributes())
                if (a.name() == u"id"_s && a.namespaceUri().endsWith(u"/relationships"_s))
                    id = a.value().toString();
            if (id.isEmpty())
                return Error{u"the first sheet has no relationship"_s};
        }
    }
    if (id.isEmpty())
        return Error{u"the workbook has no sheet"_s};
    const auto rels = part(relsOf(workbook));
    if (!rels)
        return Error{u"no workbook relationships"_s};
    for (const Rel& rel : readRels(*rels))
        if (rel.id == id)
            return resolvePart(folderOf(workbook), rel.target);
    return Error{u"the first sheet's relationship is missing"_s};
}

// What appending needs to know of a worksheet's XML.
struct SheetInfo {
    int lastRow = 1;
    QString prefix;
    qint64 closePos = -1;            // "</sheetData>"
    qint64 selfClosedPos = -1;       // "<sheetData/>"
    qint64 selfClosedLen = 0;
    qint64 dimensionPos = -1, dimensionLen = 0;
};

// UTF-16 is refused because every position computed here is a byte offset found through
// one-character-per-byte Latin-1 decoding. Depth is tracked so that sheetData counts only as a
// direct child of the root (depth 2), rows only at depth 3 and cells at depth 4.
Result<SheetInfo> analyseSheet(const QByteArray& xml) {
    if (xml.startsWith("\xFF\xFE") || xml.startsWith("\xFE\xFF"))
        return Error{u"a UTF-16 worksheet"_s};
    SheetInfo info;
    QXmlStreamReader r(xml);
    int depth = 0, sheetDataDepth = -1, row = 0;
    bool rootSeen = false, sheetData = false;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            if (!rootSeen) {
                rootSeen = true;
                if (r.name() != u"worksheet"_s)
                    return Error{u"the first sheet is no worksheet"_s};
            } else if (r.name() == u"sheetData"_s && depth == 2) {
                sheetData = true;
                sheetDataDepth = depth;
                const QStringView q = r.qualifiedName();
                // The qualified name minus the 9 characters of "sheetData", e.g. "x:sheetData"
                // gives "x:", so appended elements use the same prefix.
                info.prefix = q.left(q.size() - 9).toString();
            } else if (sheetDataDepth > 0 && depth == sheetDataDepth + 1 && r.name() == u"row"_s) {
                bool ok = false;
                const int n = r.attributes().value(u"r"_s).toInt(&ok);
                // A row without a readable r attribute takes the previous row number plus one.
                row = ok ? n : row + 1;
            } else if (sheetDataDepth > 0 && depth == sheetDataDepth + 2 && r.name() == u"c"_s) {
                // Only rows holding a cell raise lastRow, which never drops below 1. For rows 1
                // and 3 with cells and an empty row 5, it ends at 3.
                info.lastRow = std::max(info.lastRow, row);
            }
        } else if (t == QXmlStreamReader::EndElement) {
            // Leaving sheetData stops row counting, so row elements elsewhere in the sheet are
            // ignored.
            if (depth == sheetDataDepth)
                sheetDataDepth = -1;
            --depth;
        }
    }
    if (r.hasError())
        return Error{u"the worksheet does not read: "_s + r.errorString()};
    if (!sheetData)
        return Error{u"the worksheet has no sheet data"_s};
    // Byte positions: Latin-1 keeps one character per byte.
    const QString text = QString::fromLatin1(xml);
    const QString p = QRegularExpression::escape(info.prefix);
    // These are textual searches and the first match wins. A closing tag is preferred; a
    // self-closed sheetData is used only when no closing tag exists, and a dimension element is
    // optional.
    const QRegularExpression close(u"</"_s + p + uR"(sheetData\s*>)"_s);
    const QRegularExpression selfClosed(u"<"_s + p + uR"(sheetData(\s[^>]*)?/>)"_s);
    const QRegularExpression dimension(u"<"_s + p + uR"(dimension\b[^>]*/>)"_s);
    if (const auto m = close.match(text); m.hasMatch()) {
        info.closePos = m.capturedStart();
    } else if (const auto s = selfClosed.match(text); s.hasMatch()) {
        info.selfClosedPos = s.capturedStart();
        info.selfClosedLen = s.capturedLength();
    } else {
        return Error{u"the end of the sheet data is not found"_s};
    }
    if (const auto d = dimension.match(text); d.hasMatch()) {
        info.dimensionPos = d.capturedStart();
        info.dimensionLen = d.capturedLength();
    }
    return info;
}

// The complete rows of a worksheet cut short, closed again.
std::optional<QByteArray> repairSheet(const QByteArray& data) {
    // data runs from the worksheet's data offset to the end of a cut-short file. Starting after an
    // opening (not self-closed) sheetData, it walks rows anchored with \G and skips self-closed
    // rows. It stops at the first row whose end tag is missing or comes after the next row's
    // start.
    const QString text = QString::fromLatin1(data);
    static const QRegularExpression open(uR"(<([A-Za-z_][\w.-]*:)?sheetData(\s[^>]*)?>)"_s);
    const auto o = open.match(text);
    if (!o.hasMatch() || o.captured(0).endsWith(u"/>"_s))
        return std::nullopt;
    const QString p = o.captured(1);
    const QString pe = QRegularExpression::escape(p);
    const QRegularExpression rowStart(u"\\G\\s*<"_s + pe + uR"(row\b[^>]*?(/?)>)"_s);
    const QString rowEnd = u"</"_s + p + u"row>"_s;
    const QString rowOpen = u"<"_s + p + u"row"_s;
    qsizetype pos = o.capturedEnd();
    for (;;) {
        const auto m = rowStart.match(text, pos);
        if (!m.hasMatch())
            break;
        if (m.captured(1) == u"/"_s) {
            pos = m.capturedEnd();
            continue;
        }
        const qsizetype end = text.indexOf(rowEnd, m.capturedEnd());
        const qsizetype nested = text.indexOf(rowOpen, m.capturedEnd());
        // A row start before this row's end tag means that end tag belongs to a later row, so this
        // row is incomplete.
        if (end < 0 || (nested >= 0 && nested < end))
            break;
        pos = end + rowEnd.size();
    }
    // The closing part, when it came through whole.
    static const QRegularExpression tailForm(
        uR"(\G\s*</([\w.-]+:)?sheetData\s*>[\s\S]*?</([\w.-]+:)?worksheet\s*>)"_s);
    // Only the bytes up to the last complete row are kept. Anything after the closing worksheet
    // tag, such as an older directory, is dropped; when that closing part is not intact, new
    // closing tags are written with the same prefix.
    QByteArray out = data.left(pos);
    if (const auto t = tailForm.match(text, pos); t.hasMatch())
        out += data.mid(pos, t.capturedLength());
    else
        out += (u"</"_s + p + u"sheetData></"_s + p + u"worksheet>"_s).toUtf8();
    return out;
}

// The XML 1.0 character ranges, without carriage return.
bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

// Bijective base 26: 1 gives "A", 26 gives "Z", 27 gives "AA"; 28 gives "B", then c becomes 1 and
// gives "A", so "AB". A column of 0 or less gives "".
QString TXlsxWorkbook::ColumnName(int column) {
    QString name;
    for (int c = column; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

// A valid surrogate pair is copied as is. A lone surrogate, a character XML cannot carry, or a CR
// becomes the spreadsheet escape _xHHHH_, e.g. U+0001 gives "_x0001_". An underscore that starts
// text already shaped like such an escape becomes "_x005F_", so a reader does not decode the
// user's literal text. Quotes are not escaped because the text is element content.
QString TXlsxWorkbook::EscapeCellText(const QString& text) {
    static const QRegularExpression escapeLike(uR"(^_x[0-9A-Fa-f]{4}_)"_s);
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        char32_t cp = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        if (c.isSurrogate() || !isXmlChar(cp) || cp == 0xD) {
            out += u"_x"_s + QStringLiteral("%1").arg(uint(cp), 4, 16, QChar(u'0')).toUpper() +
                   u'_';
            continue;
        }
        switch (cp) {
        case '&': out += u"&amp;"_s; break;
        case '<': out += u"&lt;"_s; break;
        case '>': out += u"&gt;"_s; break;
        case '_':
            out += escapeLike.match(QStringView(text).mid(i)).hasMatch() ? u"_x005F_"_s
                                                                          : u"_"_s;
            break;
        default: out += c;
        }
    }
    return out;
}

// Builds the smallest package this code can append to: six parts, with the worksheet added last so
// that it ends where the central directory begins. Its sheetData holds only a newline.
QByteArray TXlsxWorkbook::NewPackage() {
    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
    const QByteArray ct = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    QList<std::pair<QString, QByteArray>> parts{
        {u"[Content_Types].xml"_s,
         decl + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" ContentType=\"application/"
                "vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
             ct + "sheet.main+xml\"/><Override PartName=\"/xl/styles.xml\" ContentType=\"" + ct +
             "styles+xml\"/><Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" +
             ct + "worksheet+xml\"/></Types>"},
        {u"_rels/.rels"_s, decl + "<Relationships xmlns=\"" + pkg +
                               "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                               "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {u"xl/workbook.xml"_s,
         decl + "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
             "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
             "</workbook>"},
        {u"xl/_rels/workbook.xml.rels"_s,
         decl + "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
             "Type=\"" +
             rel + "/styles\" Target=\"styles.xml\"/></Relationships>"},
        {u"xl/styles.xml"_s,
         decl + "<styleSheet xmlns=\"" + main +
             "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
             "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill>"
             "<patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border>"
             "<left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs "
             "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
             "</cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
             "borderId=\"0\" xfId=\"0\"/></cellXfs><cellStyles count=\"1\"><cellStyle "
             "name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>"},
        {u"xl/worksheets/sheet1.xml"_s,
         decl + "<worksheet xmlns=\"" + main + "\" xmlns:r=\"" + rel +
             "\"><sheetData>\n</sheetData></worksheet>"},
    };
    QByteArray out;
    QList<ZipEntry> entries;
    quint16 modTime = 0, modDate = 0;
    ZipNow(modTime, modDate);
    for (const auto& [name, data] : parts) {
        ZipEntry e;
        e.name = name;
        e.modTime = modTime;
        e.modDate = modDate;
        e.crc = ZipCrc32(data);
        e.size = e.compressedSize = data.size();
        // Data follows its local header directly, and size equals compressed size because the
        // bytes are written as they are.
        e.localOffset = out.size();
        const QByteArray head = ZipLocalHeader(e);
        e.dataOffset = out.size() + head.size();
        out += head + data;
        entries.append(e);
    }
    const QByteArray& sheet = parts.last().second;
    // The marker points at "</sheetData>" with last row 1, so the first appended row is numbered
    // 2.
    const qint64 insertPos = sheet.indexOf("</sheetData>");
    const QByteArray comment = markerText(insertPos, ZipCrc32(sheet.left(insertPos)), 1,
                                          entries.last().crc, sheet.size(), QString());
    out += ZipCentralDirectory(entries, out.size(), comment);
    return out;
}

// On failure the inode 0 and size -1 cannot match a later stat, so the next AppendRows reopens the
// file.
void TXlsxWorkbook::remember() {
    if (!statFile(m_path, m_inode, m_size)) {
        m_inode = 0;
        m_size = -1;
    }
}

// Path and byte count stay; only the open state and the cached layout go.
void TXlsxWorkbook::Close() {
    m_open = false;
    m_entries.clear();
    m_tail.clear();
}

// QSaveFile replaces the file only on commit, so a failed write leaves the old file in place.
Status TXlsxWorkbook::writeWhole(const QByteArray& bytes) {
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        return Error{FormatText("Unable to write \"%p\"", {m_path})};
    m_bytesWritten += bytes.size();
    remember();
    return {};
}

Status TXlsxWorkbook::Open(const QString& path, QString& notice) {
    // Closing first leaves the workbook closed if any step below fails.
    Close();
    m_path = path;
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return Error{FormatText("Unable to create the directory \"%p\"", {info.absolutePath()})};
    // A missing (or empty) file: nothing in it to lose.
    if (!info.exists() || (info.isFile() && info.size() == 0))
        if (Status s = writeWhole(NewPackage()); !s)
            return s;
    bool done = false;
    // An error from openFast is returned as it is. Success without done means the marker path does
    // not apply, so the whole file is read.
    if (Status s = openFast(done); !s || done) {
        m_open = bool(s);
        return s;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Error{FormatText("Unable to open \"%p\"", {path})};
    const QByteArray bytes = f.readAll();
    f.close();
    Status s = load(bytes, notice);
    m_open = bool(s);
    return s;
}

// Every check that fails returns success with done false, so Open falls back to a full load; only
// open or write failures are errors. The last entry by offset must be stored, match the marker's
// CRC and size, and end exactly at the central directory, because appending overwrites from there.
Status TXlsxWorkbook::openFast(bool& done) {
    done = false;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return Error{FormatText("Unable to open \"%p\"", {m_path})};
    const auto dir = ReadZipDirectory(f);
    if (!dir)
        return {};
    const auto m = readMarker(dir->comment);
    if (!m || dir->entries.isEmpty())
        return {};
    QList<ZipEntry> entries = dir->entries;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ZipEntry& a, const ZipEntry& b) {
                         return a.localOffset < b.localOffset;
                     });
    const ZipEntry& sheet = entries.last();
    if (sheet.method != 0 || sheet.crc != m->crc || sheet.size != m->size ||
        sheet.compressedSize != m->size || sheet.dataOffset + sheet.size != dir->directoryOffset)
        return {};
    if (!f.seek(sheet.dataOffset + m->insertPos))
        return {};
    // Only the tail, from the insert position to the end of the worksheet, is read; it must begin
    // with the closing sheetData tag.
    const QByteArray tail = f.read(m->size - m->insertPos);
    if (tail.size() != m->size - m->insertPos ||
        !tail.startsWith((u"</"_s + m->prefix + u"sheetData"_s).toUtf8()))
        return {};
    // The entry's local header may lag behind when a save was cut short
    // right after the central directory was written.
    if (!f.seek(sheet.localOffset + 14))
        return {};
    const QByteArray local = f.read(12);
    const QByteArray wanted = ZipLocalHeader(sheet).mid(14, 12);
    f.close();
    // When they differ, the values from the central directory are written over them.
    if (local != wanted) {
        QFile rw(m_path);
        if (!rw.open(QIODevice::ReadWrite) || !rw.seek(sheet.localOffset + 14) ||
            rw.write(wanted) != wanted.size() || !rw.flush())
            return Error{FormatText("Unable to write \"%p\"", {m_path})};
        m_bytesWritten += wanted.size();
    }
    m_entries = entries;
    m_insertPos = m->insertPos;
    m_prefixCrc = m->prefixCrc;
    m_lastRow = m->lastRow;
    m_prefix = m->prefix;
    m_tail = tail;
    remember();
    done = true;
    return {};
}

// loadWhole already calls repair when no directory reads; this covers a directory that reads over
// parts that do not. If repair fails too, loadWhole's own error is returned.
Status TXlsxWorkbook::load(const QByteArray& bytes, QString& notice) {
    // A package whose directory reads but whose parts do not may be one of
    // ours whose save was cut short over an older end record.
    Status s = loadWhole(bytes, notice);
    if (!s && ReadZipDirectory(bytes) && repair(bytes, notice))
        return {};
    return s;
}

// Part names match case-insensitively, and entries are sorted by local offset so the last one is
// the part nearest the directory.
Status TXlsxWorkbook::loadWhole(const QByteArray& bytes, QString& notice) {
    const auto dir = ReadZipDirectory(bytes);
    if (!dir)
        return repair(bytes, notice);
    QList<ZipEntry> entries = dir->entries;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ZipEntry& a, const ZipEntry& b) {
                         return a.localOffset < b.localOffset;
                     });
    auto find = [&](const QString& name) -> int {
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    const PartReader part = [&](const QString& name) -> std::optional<QByteArray> {
        const int i = find(name);
        if (i < 0)
            return std::nullopt;
        auto data = ZipEntryData(bytes, entries[i]);
        return data ? std::optional<QByteArray>(*data) : std::nullopt;
    };
    const auto sheetPart = firstSheetPart(part);
    if (!sheetPart)
        return Error{FormatText("\"%p\" is not a workbook: %p", {m_path, sheetPart.error()})};
    const int sheet = find(*sheetPart);
    const auto sheetXml = sheet < 0 ? Result<QByteArray>(Error{u"the worksheet is missing"_s})
                                    : ZipEntryData(bytes, entries[sheet]);
    if (!sheetXml)
        return Error{FormatText("\"%p\" is not a workbook: %p", {m_path, sheetXml.error()})};
    const auto info = analyseSheet(*sheetXml);
    if (!info)
        return Error{FormatText("\"%p\" is not a workbook: %p", {m_path, info.error()})};
    const ZipEntry& s = entries[sheet];
    // Flag bit 3 means the sizes follow in a data descriptor. Only a file with the worksheet last,
    // stored, ending at the directory, with a closing tag and no dimension element is kept as it
    // is; any other file is laid out anew.
    const bool laidOut = sheet == entries.size() - 1 && s.method == 0 && !(s.flags & 8) &&
                         s.dataOffset + s.size == dir->directoryOffset && info->closePos >= 0 &&
                         info->dimensionPos < 0;
    return adopt(bytes, entries, sheet, *sheetXml, !laidOut);
}

// Uses the entries found by ScanLocalHeaders. At least two are needed, every entry but the last
// must decode, and the last must be the first worksheet, stored and without a data descriptor. Its
// bytes up to the end of the file go to repairSheet, and the result is laid out anew.
Status TXlsxWorkbook::repair(const QByteArray& bytes, QString& notice) {
    auto notOurs = [&] {
        return Error{FormatText("\"%p\" is not a workbook that can be opened", {m_path})};
    };
    QList<ZipEntry> entries = ScanLocalHeaders(bytes);
    if (entries.size() < 2)
        return notOurs();
    // Every part before the worksheet must be whole.
    const PartReader part = [&](const QString& name) -> std::optional<QByteArray> {
        for (int i = 0; i + 1 < entries.size(); ++i)
            if (entries[i].name.compare(name, Qt::CaseInsensitive) == 0) {
                auto data = ZipEntryData(bytes, entries[i]);
                return data ? std::optional<QByteArray>(*data) : std::nullopt;
            }
        return std::nullopt;
    };
    for (int i = 0; i + 1 < entries.size(); ++i)
        if (!ZipEntryData(bytes, entries[i]))
            return notOurs();
    const auto sheetPart = firstSheetPart(part);
    ZipEntry& sheet = entries.last();
    if (!sheetPart || sheet.name.compare(*sheetPart, Qt::CaseInsensitive) != 0 ||
        sheet.method != 0 || (sheet.flags & 8))
        return notOurs();
    const auto fixed = repairSheet(bytes.mid(sheet.dataOffset));
    if (!fixed || !analyseSheet(*fixed))
        return notOurs();
    if (Status s = adopt(bytes, entries, int(entries.size() - 1), *fixed, true); !s)
        return s;
    const QString line = FormatText("The workbook \"%p\" was cut short; it was repaired and keeps "
                                    "its complete rows",
                                    {m_path});
    // Notices from several repairs are joined with CRLF.
    notice += notice.isEmpty() ? line : u"\r\n"_s + line;
    return {};
}

// Sets the append state from the worksheet XML: the insert position at the closing sheetData tag,
// the CRC of the bytes before it, the last row and the tail.
Status TXlsxWorkbook::adopt(const QByteArray& file, QList<ZipEntry> entries, int sheet,
                            QByteArray sheetXml, bool rewrite) {
    auto info = analyseSheet(sheetXml);
    if (!info)
        return Error{FormatText("\"%p\" is not a workbook: %p", {m_path, info.error()})};
    if (rewrite) {
        // The worksheet's extent is no longer known once rows are added.
        if (info->dimensionPos >= 0)
            sheetXml.remove(info->dimensionPos, info->dimensionLen);
        info = analyseSheet(sheetXml);
        if (info && info->closePos < 0) {
            const QByteArray name = (info->prefix + u"sheetData"_s).toUtf8();
            // A self-closed sheetData is opened into a pair with a newline between, giving
            // appending a closing tag to insert before.
            sheetXml.replace(info->selfClosedPos, info->selfClosedLen,
                             "<" + name + ">\n</" + name + ">");
            info = analyseSheet(sheetXml);
        }
        if (!info || info->closePos < 0)
            return Error{FormatText("\"%p\" is not a workbook that can be opened", {m_path})};
    }
    m_prefix = info->prefix;
    m_lastRow = info->lastRow;
    m_insertPos = info->closePos;
    m_prefixCrc = ZipCrc32(sheetXml.constData(), m_insertPos);
    m_tail = sheetXml.mid(m_insertPos);
    // The file already has the appendable layout, so only a lagging local header is mended.
    if (!rewrite) {
        m_entries = entries;
        // Its local header may lag behind the central directory.
        const ZipEntry& s = m_entries.last();
        const QByteArray wanted = ZipLocalHeader(s).mid(14, 12);
        if (file.mid(s.localOffset + 14, 12) != wanted) {
            QFile rw(m_path);
            if (!rw.open(QIODevice::ReadWrite) || !rw.seek(s.localOffset + 14) ||
                rw.write(wanted) != wanted.size() || !rw.flush())
                return Error{FormatText("Unable to write \"%p\"", {m_path})};
        }
        remember();
        return {};
    }
    // Laid out anew: every other part byte for byte, the worksheet last and
    // uncompressed.
    QByteArray out;
    QList<ZipEntry> laid;
    for (int i = 0; i < entries.size(); ++i) {
        if (i == sheet)
            continue;
        ZipEntry e = entries[i];
        // Only the UTF-8 name bit is kept; bit 3 is cleared because the new local header carries
        // the CRC and sizes itself. The compressed bytes are copied unchanged.
        e.flags &= 0x800;
        const QByteArray raw = file.mid(e.dataOffset, e.compressedSize);
        e.localOffset = out.size();
        const QByteArray head = ZipLocalHeader(e);
        e.dataOffset = out.size() + head.size();
        out += head + raw;
        laid.append(e);
    }
    ZipEntry s = entries[sheet];
    s.flags &= 0x800;
    s.method = 0;
    // The worksheet gets a new timestamp, CRC and size because its XML may have changed above.
    ZipNow(s.modTime, s.modDate);
    s.crc = ZipCrc32(sheetXml);
    s.size = s.compressedSize = sheetXml.size();
    s.localOffset = out.size();
    const QByteArray head = ZipLocalHeader(s);
    s.dataOffset = out.size() + head.size();
    out += head + sheetXml;
    laid.append(s);
    out += ZipCentralDirectory(
        laid, out.size(), markerText(m_insertPos, m_prefixCrc, m_lastRow, s.crc, s.size, m_prefix));
    m_entries = laid;
    return writeWhole(out);
}

// Any error below returns before the file is touched, so a rejected batch writes no rows at all.
Status TXlsxWorkbook::AppendRows(const QList<QStringList>& rows, QString& notice) {
    if (!m_open)
        return Error{u"The workbook is not open"_s};
    // Is the file at Path still the one last written?
    quint64 inode = 0;
    qint64 size = 0;
    // A failed stat or a changed inode or size means the cached layout may not match the file, so
    // it is reopened first.
    if (!statFile(m_path, inode, size) || inode != m_inode || size != m_size) {
        if (Status s = Open(m_path, notice); !s)
            return s;
    }
    QByteArray xml;
    int last = m_lastRow;
    for (const QStringList& row : rows) {
        if (row.size() > MaxColumns)
            return Error{FormatText("A row of %d cells does not fit a worksheet", {row.size()})};
        QString cells;
        const QString r = QString::number(last + 1);
        for (qsizetype i = 0; i < row.size(); ++i) {
            // Empty cells are skipped, but columns keep their positions, e.g. {"a","","b"} as row
            // 2 gives cells A2 and C2.
            if (row[i].isEmpty())
                continue;
            // Leading or trailing whitespace needs xml:space="preserve" to survive reading.
            const bool keep = row[i].front().isSpace() || row[i].back().isSpace();
            cells += u"<"_s + m_prefix + u"c r=\""_s + ColumnName(int(i) + 1) + r +
                     u"\" t=\"inlineStr\"><"_s + m_prefix + u"is><"_s + m_prefix +
                     (keep ? u"t xml:space=\"preserve\">"_s : u"t>"_s) + EscapeCellText(row[i]) +
                     u"</"_s + m_prefix + u"t></"_s + m_prefix + u"is></"_s + m_prefix + u"c>"_s;
        }
        // A row with no non-empty cell uses no row number.
        if (cells.isEmpty())
            continue;
        if (last + 1 > MaxRows)
            return Error{FormatText("The worksheet is full (%d rows)", {MaxRows})};
        ++last;
        xml += (u"<"_s + m_prefix + u"row r=\""_s + r + u"\">"_s + cells + u"</"_s + m_prefix +
                u"row>\n"_s)
                   .toUtf8();
    }
    if (xml.isEmpty())
        return {};
    // The new prefix CRC covers the old prefix plus the new rows, and continuing it over the tail
    // gives the whole worksheet's CRC. The new size is the old insert position plus the new rows
    // plus the tail.
    const quint32 prefixCrc = ZipCrc32(xml, m_prefixCrc);
    const qint64 sheetSize = m_insertPos + xml.size() + m_tail.size();
    QList<ZipEntry> entries = m_entries;
    ZipEntry& sheet = entries.last();
    sheet.crc = ZipCrc32(m_tail, prefixCrc);
    sheet.size = sheet.compressedSize = sheetSize;
    const QByteArray data =
        xml + m_tail +
        ZipCentralDirectory(entries, sheet.dataOffset + sheetSize,
                            markerText(m_insertPos + xml.size(), prefixCrc, last, sheet.crc,
                                       sheetSize, m_prefix));
    const QByteArray local = ZipLocalHeader(sheet).mid(14, 12);
    const qint64 at = sheet.dataOffset + m_insertPos;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadWrite))
        return Error{FormatText("Unable to open \"%p\"", {m_path})};
    // The rows, the closing part and the directory first; the local header
    // last (opening trusts the directory and mends a lagging header).
    const bool ok = f.seek(at) && f.write(data) == data.size() && f.resize(at + data.size()) &&
                    f.seek(sheet.localOffset + 14) && f.write(local) == local.size() &&
                    f.flush();
    // The old tail, directory and local header are written back. When that fails too, size -1 can
    // never match a stat, so the next call reopens the file. The cached state is left unchanged in
    // both cases.
    if (!ok) {
        // Put the old end back; failing that, the next save opens afresh.
        const ZipEntry& old = m_entries.last();
        const QByteArray back =
            m_tail + ZipCentralDirectory(m_entries, old.dataOffset + old.size,
                                         markerText(m_insertPos, m_prefixCrc, m_lastRow, old.crc,
                                                    old.size, m_prefix));
        const QByteArray oldLocal = ZipLocalHeader(old).mid(14, 12);
        if (!(f.seek(at) && f.write(back) == back.size() && f.resize(at + back.size()) &&
              f.seek(old.localOffset + 14) && f.write(oldLocal) == oldLocal.size() && f.flush()))
            m_size = -1;
        else
            remember();
        return Error{FormatText("Unable to write \"%p\"", {m_path})};
    }
    f.close();
    m_bytesWritten += data.size() + local.size();
    // The cached state moves forward only after every write succeeded.
    m_entries = entries;
    m_insertPos += xml.size();
    m_prefixCrc = prefixCrc;
    m_lastRow = last;
    remember();
    return {};
}

} // namespace qv
