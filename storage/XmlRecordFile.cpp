/*
 * Keeps an XML document of records under one root element and appends records to it at the cost of
 * the new records, surviving crashes through a journal. Add writes each record as a tab-separated
 * line to a journal at the path plus ".qvj"; the journal's first line notes where the closing root
 * tag stood at the last save, and the encoding. Save writes the pending records over the closing
 * tag in place, or builds a new document, then empties the journal. inspect locates the closing
 * tag, repairs a cut-short file and moves aside anything else; Open replays a journal a crash left
 * behind.
 */
#include "storage/XmlRecordFile.h"

#include "util/FormatText.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Starts the journal's head line: after it come the saved end offset and the encoding ("-" for
// UTF-8), separated by spaces.
constexpr char kJournalMagic[] = "QVXJ1 ";

// Reads a whole file. A file that cannot be opened yields empty bytes, and exists then tells a
// missing file from an unreadable one.
QByteArray readAll(const QString& path, bool* exists = nullptr) {
    QFile f(path);
    const bool there = f.open(QIODevice::ReadOnly);
    if (exists)
        *exists = there || QFileInfo::exists(path);
    return there ? f.readAll() : QByteArray();
}

// Inode and size let Save notice that another program replaced or changed the file since it was
// last written.
bool statFile(const QString& path, quint64& inode, qint64& size) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    inode = quint64(st.st_ino);
    size = qint64(st.st_size);
    return true;
}

// Journal lines carry one record: its texts separated by tabs.
QString escapeField(const QString& s) {
    // Backslash, tab, newline and CR are escaped, so a field never holds the tab or newline that
    // delimit journal lines; a field holding a tab is written as a backslash followed by "t".
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        switch (c.unicode()) {
        case '\\': out += u"\\\\"_s; break;
        case '\t': out += u"\\t"_s; break;
        case '\n': out += u"\\n"_s; break;
        case '\r': out += u"\\r"_s; break;
        default: out += c;
        }
    }
    return out;
}

// Undoes escapeField: a backslash takes the next character, turning t, n and r into their control
// characters and anything else, such as a second backslash, into itself. A lone trailing backslash
// stays as it is.
QString unescapeField(QStringView s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != u'\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const QChar n = s[++i];
        out += n == u't' ? QChar(u'\t') : n == u'n' ? QChar(u'\n') : n == u'r' ? QChar(u'\r') : n;
    }
    return out;
}

// What a journal holds; valid is false when the file is missing or its head line is malformed.
struct JournalContent {
    bool valid = false;
    qint64 rootEnd = 0;   // where the document's closing tag stood at the last save (0: no file)
    QString encoding;
    QList<QStringList> records;
};

// The head must be exactly three space-separated words, and a negative or non-numeric offset makes
// the journal invalid. Records are read up to the first line with the wrong field count, so every
// line after it is ignored as well.
JournalContent readJournal(const QString& path, int fieldCount) {
    JournalContent j;
    const QByteArray bytes = readAll(path);
    const qsizetype eol = bytes.indexOf('\n');
    if (eol < 0 || !bytes.startsWith(kJournalMagic))
        return j;
    const QList<QByteArray> head = bytes.left(eol).split(' ');
    if (head.size() != 3)
        return j;
    bool ok = false;
    j.rootEnd = head[1].toLongLong(&ok);
    if (!ok || j.rootEnd < 0)
        return j;
    // "-" stands for UTF-8, kept as an empty encoding name.
    j.encoding = head[2] == "-" ? QString() : QString::fromLatin1(head[2]);
    j.valid = true;
    qsizetype pos = eol + 1;
    // Only whole lines count: a line torn by a crash was never acknowledged.
    for (qsizetype next; (next = bytes.indexOf('\n', pos)) >= 0; pos = next + 1) {
        const QString line = QString::fromUtf8(bytes.constData() + pos, next - pos);
        const QList<QStringView> parts = QStringView(line).split(u'\t');
        if (parts.size() != fieldCount)
            break;
        QStringList rec;
        for (QStringView p : parts)
            rec.append(unescapeField(p));
        j.records.append(rec);
    }
    return j;
}

// An empty name counts as UTF-8, the default for an XML declaration without an encoding.
bool isUtf8(const QString& enc) {
    return enc.isEmpty() || enc.compare(u"UTF-8"_s, Qt::CaseInsensitive) == 0 ||
           enc.compare(u"UTF8"_s, Qt::CaseInsensitive) == 0;
}

// The Unicode encodings besides UTF-8 that a document may be written in.
std::optional<QStringConverter::Encoding> unicodeEncoding(const QString& enc) {
    // A name Qt does not know, or one of its non-Unicode sets such as Latin-1, gives nullopt;
    // encode then falls back to ASCII with character references.
    const auto e = QStringConverter::encodingForName(enc.toLatin1().constData());
    if (!e)
        return std::nullopt;
    switch (*e) {
    case QStringConverter::Utf16:
    case QStringConverter::Utf16LE:
    case QStringConverter::Utf16BE:
    case QStringConverter::Utf32:
    case QStringConverter::Utf32LE:
    case QStringConverter::Utf32BE:
        return e;
    default:
        return std::nullopt;
    }
}

} // namespace

// Root, record and field element names: each record is an element named m_record with one child
// per field, in this order.
TXmlRecordFile::TXmlRecordFile(QString root, QString record, QStringList fields)
    : m_root(std::move(root)), m_record(std::move(record)), m_fields(std::move(fields)) {}

TXmlRecordFile::~TXmlRecordFile() = default;

QString TXmlRecordFile::JournalPath(const QString& path) { return path + u".qvj"_s; }

// Accepts exactly the XML 1.0 characters: tab, LF, CR, U+0020 to U+D7FF, U+E000 to U+FFFD, and
// complete surrogate pairs. A lone surrogate, any other control character, U+FFFE and U+FFFF all
// fail.
bool TXmlRecordFile::IsXmlText(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c < 0xD800)
            continue;
        if (c == 0x9 || c == 0xA || c == 0xD)
            continue;
        if (c >= 0xE000 && c <= 0xFFFD)
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

// QXmlStreamWriter escapes the texts. A missing or empty value becomes an empty element, so fields
// a and b with values "1" and "" give <rec><a>1</a><b/></rec> followed by a newline.
QString TXmlRecordFile::RecordText(const QStringList& values) const {
    QString out;
    QXmlStreamWriter w(&out);
    w.writeStartElement(m_record);
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        const QString& v = i < values.size() ? values[i] : QString();
        if (v.isEmpty())
            w.writeEmptyElement(m_fields[i]);
        else
            w.writeTextElement(m_fields[i], v);
    }
    w.writeEndElement();
    out += u'\n';
    return out;
}

// Text must be encoded the way the file already is, so that appended bytes match it: UTF-8 when no
// encoding is noted, Qt's UTF-16/32 encoders for those sets, otherwise ASCII.
QByteArray TXmlRecordFile::encode(const QString& text) const {
    if (isUtf8(m_encoding))
        return text.toUtf8();
    if (const auto e = unicodeEncoding(m_encoding)) {
        QStringEncoder enc(*e);
        return enc(text);
    }
    // Any other character set: what is not ASCII goes in as a character
    // reference, so the text is the same in every ASCII-based encoding.
    QString ascii;
    ascii.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x80) {
            ascii += c;
            continue;
        }
        char32_t cp = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            cp = QChar::surrogateToUcs4(c, text[++i]);
        // For example é becomes "&#xE9;"; a surrogate pair is joined first, so U+1F600 becomes
        // "&#x1F600;".
        ascii += u"&#x"_s + QString::number(uint(cp), 16).toUpper() + u';';
    }
    QStringEncoder enc(m_encoding.toLatin1().constData());
    // When Qt has no encoder for the name, the pure ASCII text is used as it is.
    return enc.isValid() ? QByteArray(enc(ascii)) : ascii.toLatin1();
}

// Notes the file's identity after each write. A failed stat leaves inode 0 and size -1, and a size
// of -1 makes Save skip its size comparison.
void TXmlRecordFile::remember() {
    if (!statFile(m_path, m_inode, m_size)) {
        m_inode = 0;
        m_size = -1;
    }
}

// Renames the file to the first free "path.N", counting N from 1, and adds a line to notice (lines
// are joined with CRLF). It clears m_exists so the next save starts a new document.
Status TXmlRecordFile::moveAside(const QString& why, QString& notice) {
    QString target;
    for (int n = 1;; ++n) {
        target = m_path + u'.' + QString::number(n);
        if (!QFileInfo::exists(target))
            break;
    }
    if (!QFile::rename(m_path, target))
        return Error{FormatText("Unable to move \"%p\" aside to \"%p\"", {m_path, target})};
    QString line = FormatText("The file \"%p\" is not a \"%p\" document (%p); it was kept as "
                              "\"%p\" and a new document was started",
                              {m_path, m_root, why, target});
    if (!notice.isEmpty())
        notice += u"\r\n"_s;
    notice += line;
    m_exists = false;
    return {};
}

// Reads the file, or inspects replaceWith in its place without reading the disk, and decides
// whether it is an m_root document. It sets m_encoding, m_rootEnd (the closing tag's byte offset),
// m_tail (the bytes from there to the end) and m_exists. On success, either m_exists holds with
// those values or nothing stands in the way of a new document.
Status TXmlRecordFile::inspect(QString& notice, const QByteArray* replaceWith) {
    m_exists = false;
    m_selfClosed = false;
    bool exists = true;
    const QByteArray bytes = replaceWith ? *replaceWith : readAll(m_path, &exists);
    // A missing file is no error: m_exists stays false and Save writes a new document.
    if (!exists)
        return {};
    if (bytes.isEmpty()) {
        // Nothing in it to lose: a new document takes its place.
        if (!replaceWith && QFileInfo(m_path).size() != 0)
            return moveAside(u"it cannot be read"_s, notice);
        return {};
    }
    QXmlStreamReader r(bytes);
    QString root, enc;
    // One pass collects the declared encoding and the first element's name. The reader stops at
    // the first error, so the root name is still found in a file cut short.
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartDocument)
            enc = r.documentEncoding().toString();
        else if (t == QXmlStreamReader::StartElement && root.isEmpty())
            root = r.name().toString();
    }
    const bool premature = r.error() == QXmlStreamReader::PrematureEndOfDocumentError;
    const bool bomLE = bytes.startsWith("\xFF\xFE"), bomBE = bytes.startsWith("\xFE\xFF");
    // Without a declared encoding, or with plain "UTF-16", the byte order mark picks UTF-16LE or
    // UTF-16BE, so the byte searches below use the right order.
    if (enc.isEmpty() || enc.compare(u"UTF-16"_s, Qt::CaseInsensitive) == 0)
        enc = bomLE ? u"UTF-16LE"_s : bomBE ? u"UTF-16BE"_s : enc;
    // An encoding that no converter handles is refused before any bytes are decoded or written.
    if (!enc.isEmpty() && !isUtf8(enc) && !unicodeEncoding(enc) &&
        !QStringEncoder(enc.toLatin1().constData()).isValid())
        return moveAside(FormatText("its encoding \"%p\" is not known here", {enc}), notice);
    m_encoding = isUtf8(enc) ? QString() : enc;

    // Any error other than a premature end of a document with our own root is refused.
    if (r.error() != QXmlStreamReader::NoError && !(premature && root == m_root)) {
        // A beginning of what we write ourselves holds nothing to keep.
        const QByteArray ours = "<?xml version=\"1.0\"?>\n<" + m_root.toUtf8() + ">\n";
        if (premature && root.isEmpty() && ours.startsWith(bytes))
            return {};
        return moveAside(r.errorString(), notice);
    }
    if (r.error() == QXmlStreamReader::NoError && root != m_root)
        return moveAside(FormatText("its root element is \"%p\"", {root}), notice);

    QByteArray doc = bytes;
    if (premature) {
        // Cut short by a crash: keep every complete record.
        QStringDecoder dec(m_encoding.isEmpty() ? "UTF-8" : m_encoding.toLatin1().constData());
        const QString text = dec(bytes);
        QXmlStreamReader r2(text);
        // cut is measured in characters of the decoded text. It moves to just after the root's
        // start tag, then to just after each complete record (an end tag back at depth 1), so a
        // text torn inside the third record keeps the first two.
        int depth = 0;
        qint64 cut = -1;
        while (!r2.atEnd()) {
            const auto t = r2.readNext();
            if (t == QXmlStreamReader::StartElement && ++depth == 1)
                cut = r2.characterOffset();
            else if (t == QXmlStreamReader::EndElement && --depth == 1)
                cut = r2.characterOffset();
        }
        if (cut < 0)
            return moveAside(r.errorString(), notice);
        const QString fixed = text.left(cut) + u"\n</"_s + m_root + u">\n"_s;
        // The text is re-encoded and the byte order mark put back, since decoding dropped it.
        doc = (bomLE || bomBE) ? bytes.left(2) + encode(fixed) : encode(fixed);
        // On a journal replay (replaceWith given) the repair stays in memory; otherwise it
        // replaces the file through QSaveFile and is noted.
        if (!replaceWith) {
            QSaveFile out(m_path);
            if (!out.open(QIODevice::WriteOnly) || out.write(doc) != doc.size() || !out.commit())
                return Error{FormatText("Unable to repair \"%p\"", {m_path})};
            QString line = FormatText("The file \"%p\" was cut short; it was repaired and keeps "
                                      "its complete records",
                                      {m_path});
            if (!notice.isEmpty())
                notice += u"\r\n"_s;
            notice += line;
        }
    }

    // Where the closing root tag begins: after it come only blanks,
    // comments and processing instructions.
    const QByteArray needle = encode(u"</"_s + m_root);
    // Code unit size of the encoding: 4 for UTF-32, 2 for UTF-16. A needle match counts only on a
    // unit boundary measured from after the BOM, so a byte pattern straddling two characters is
    // skipped.
    const int unit = m_encoding.contains(u"32"_s) ? 4 : m_encoding.contains(u"16"_s) ? 2 : 1;
    const qsizetype bom = (bomLE || bomBE) ? 2 : 0;
    static const QRegularExpression tailForm(
        uR"(^</([^\s>]+)\s*>(?:\s|<!--[\s\S]*?-->|<\?[\s\S]*?\?>)*$)"_s);
    static const QRegularExpression selfClosedForm(
        uR"(^/>(?:\s|<!--[\s\S]*?-->|<\?[\s\S]*?\?>)*$)"_s);
    QStringDecoder dec(m_encoding.isEmpty() ? "UTF-8" : m_encoding.toLatin1().constData());
    // (The name may also stand in a comment after the root: look further back.)
    for (qsizetype pos = doc.lastIndexOf(needle); pos >= bom && !m_exists;
         pos = pos > 0 ? doc.lastIndexOf(needle, pos - 1) : -1) {
        if ((pos - bom) % unit != 0)
            continue;
        // From pos to the end the bytes must decode to the closing tag of m_root followed only by
        // blanks, comments and processing instructions. The search steps backwards and stops at
        // the first such position.
        const auto m = tailForm.match(QStringDecoder(dec.name())(doc.mid(pos)));
        if (m.hasMatch() && m.captured(1) == m_root) {
            m_rootEnd = pos;
            m_tail = doc.mid(pos);
            m_exists = true;
        }
    }
    if (!m_exists) {
        // An empty root written as "<ROOT/>".
        const qsizetype pos = doc.lastIndexOf(encode(u"/>"_s));
        if (pos >= bom && (pos - bom) % unit == 0 &&
            selfClosedForm.match(QStringDecoder(dec.name())(doc.mid(pos))).hasMatch()) {
            m_rootEnd = pos;
            m_tail = doc.mid(pos);
            m_selfClosed = true;
            m_exists = true;
        }
    }
    if (!m_exists)
        return moveAside(u"its end cannot be found"_s, notice);
    remember();
    return {};
}

// Resets state, makes sure the directory exists and replays any journal a crash left. It then
// opens the journal for later appends.
Status TXmlRecordFile::Open(const QString& path, QString& notice) {
    m_open = false;
    m_journal.reset();
    m_pending.clear();
    m_path = path;
    m_exists = false;
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return Error{FormatText("Unable to create the directory \"%p\"", {info.absolutePath()})};

    // Records a crash left in the journal.
    const JournalContent j = readJournal(JournalPath(path), int(m_fields.size()));
    Status st;
    if (j.valid && !j.records.isEmpty()) {
        bool exists = false;
        const QByteArray bytes = readAll(path, &exists);
        // The journal's rootEnd is where the last completed save ended; it applies only when the
        // file is at least that long.
        if (exists && j.rootEnd > 0 && bytes.size() >= j.rootEnd) {
            // What stands after the old end is a save cut short: its records
            // are in the journal and are written again.
            m_encoding = j.encoding;
            // In memory, everything from rootEnd on is replaced by a closing tag in the journal's
            // encoding, and inspect checks that view.
            const QByteArray replacement =
                bytes.left(j.rootEnd) + encode(u"</"_s + m_root + u">\n"_s);
            st = inspect(notice, &replacement);
            // The in-memory view is kept and the replayed records are written from rootEnd. m_size
            // of -1 skips Save's size comparison, because the file on disk is still longer than
            // the view; the inode check still applies.
            if (st && m_exists) {
                remember(); // the file itself still holds the cut-short save
                m_size = -1;
            } else if (st && QFileInfo::exists(path)) {
                st = inspect(notice);
            }
        } else if (exists && j.rootEnd == 0 &&
                   bytes.startsWith("<?xml version=\"1.0\"?>\n<" + m_root.toUtf8() + ">\n")) {
            // Our first save of this document, made before the journal was
            // emptied: the journal holds all of its records.
            const QByteArray none;
            // An empty view leaves m_exists false, as for a document not yet written.
            st = inspect(notice, &none);
        } else {
            st = inspect(notice);
        }
    } else {
        st = inspect(notice);
    }
    if (!st)
        return st;

    // Unbuffered, so each journal write goes straight to the file instead of waiting in a Qt
    // buffer.
    m_journal = std::make_unique<QFile>(JournalPath(path));
    if (!m_journal->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        m_journal.reset();
        return Error{FormatText("Unable to open the journal \"%p\"", {JournalPath(path)})};
    }
    m_open = true;
    // Replayed records become pending and are saved at once; Save empties the journal itself.
    if (j.valid && !j.records.isEmpty()) {
        m_pending = j.records;
        // The journal keeps the records until they are in the document.
        if (Status s = Save(notice); !s) {
            m_open = false;
            m_journal.reset();
            return s;
        }
        return {};
    }
    return resetJournal();
}

// Truncates the journal to a fresh head noting the current closing-tag offset (0 when there is no
// document yet) and the encoding, for example "QVXJ1 1234 -".
Status TXmlRecordFile::resetJournal() {
    if (!m_journal)
        return Error{u"The journal is not open"_s};
    const QByteArray head = kJournalMagic + QByteArray::number(m_exists ? m_rootEnd : 0) + ' ' +
                            (m_encoding.isEmpty() ? QByteArray("-") : m_encoding.toLatin1()) +
                            '\n';
    // Emptied first: a crash in between leaves an empty journal, and the
    // document already holds every record.
    if (!m_journal->resize(0) || !m_journal->seek(0) ||
        m_journal->write(head) != head.size())
        return Error{FormatText("Unable to write the journal \"%p\"", {m_journal->fileName()})};
    m_bytesWritten += head.size();
    return {};
}

// Checks the record, then appends its line at the end of the journal. The record is in the journal
// once this returns, but reaches the document only at Save. A journal left empty by a failed reset
// gets its head written first.
Status TXmlRecordFile::Add(const QStringList& values) {
    if (!m_open || !m_journal)
        return Error{u"The document is not open"_s};
    if (values.size() != m_fields.size())
        return Error{u"A record needs one text per field"_s};
    for (const QString& v : values)
        if (!IsXmlText(v))
            return Error{u"The text holds a character that XML cannot carry"_s};
    QString line;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i)
            line += u'\t';
        line += escapeField(values[i]);
    }
    line += u'\n';
    const QByteArray bytes = line.toUtf8();
    if (m_journal->size() == 0)
        if (Status s = resetJournal(); !s)
            return s;
    // A failed write cuts the journal back to its previous size, so no partial line remains;
    // m_lastAdd keeps that size for DropLast.
    const qint64 before = m_journal->size();
    if (!m_journal->seek(before) || m_journal->write(bytes) != bytes.size()) {
        m_journal->resize(before);
        return Error{FormatText("Unable to write the journal \"%p\"", {m_journal->fileName()})};
    }
    m_pending.append(values);
    m_lastAdd = before;
    m_bytesWritten += bytes.size();
    return {};
}

// Writes a complete new UTF-8 document through QSaveFile. m_rootEnd becomes the closing tag's
// offset: with root "log" and a 40-byte body, the head is 28 bytes, so rootEnd is 68.
Status TXmlRecordFile::writeNew(const QString& body) {
    m_encoding.clear();
    const QByteArray head = "<?xml version=\"1.0\"?>\n<" + m_root.toUtf8() + ">\n";
    const QByteArray tail = "</" + m_root.toUtf8() + ">\n";
    const QByteArray data = head + body.toUtf8() + tail;
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        return Error{FormatText("Unable to write \"%p\"", {m_path})};
    m_bytesWritten += data.size();
    m_rootEnd = data.size() - tail.size();
    m_tail = tail;
    m_selfClosed = false;
    m_exists = true;
    remember();
    return {};
}

// Overwrites the file from m_rootEnd with the new records followed by the old tail, so only those
// bytes are written. For a self-closed root, "/>" becomes ">\n", then the records, then "</ROOT>"
// and whatever followed the "/>".
Status TXmlRecordFile::appendBody(const QString& body) {
    if (body.isEmpty())
        return {};
    QByteArray data;
    qint64 newRootEnd = 0;
    QByteArray newTail;
    if (m_selfClosed) {
        const QByteArray open = encode(u">\n"_s + body);
        newTail = encode(u"</"_s + m_root + u'>') + m_tail.mid(encode(u"/>"_s).size());
        data = open + newTail;
        newRootEnd = m_rootEnd + open.size();
    } else {
        const QByteArray add = encode(body);
        newTail = m_tail;
        data = add + m_tail;
        newRootEnd = m_rootEnd + add.size();
    }
    QFile f(m_path);
    if (!f.open(QIODevice::ReadWrite))
        return Error{FormatText("Unable to open \"%p\"", {m_path})};
    // resize trims any bytes left beyond the new end, and flush pushes the write into the file
    // before success is reported.
    const bool ok = f.seek(m_rootEnd) && f.write(data) == data.size() &&
                    f.resize(m_rootEnd + data.size()) && f.flush();
    if (!ok) {
        // Put the old end back; when even that fails, the next save starts
        // again from the same place (the file is ours up to m_rootEnd).
        if (!(f.seek(m_rootEnd) && f.write(m_tail) == m_tail.size() &&
              f.resize(m_rootEnd + m_tail.size()) && f.flush()))
            m_size = -1;
        return Error{FormatText("Unable to write \"%p\"", {m_path})};
    }
    f.close();
    m_bytesWritten += data.size();
    m_rootEnd = newRootEnd;
    m_tail = newTail;
    m_selfClosed = false;
    remember();
    return {};
}

// Writes the pending records to the document. A file that vanished or changed since the last write
// is inspected again first. If it turns out not to be ours, the journal is rewritten with offset
// 0, so a replay cannot cut into the foreign file.
Status TXmlRecordFile::Save(QString& notice) {
    if (!m_open)
        return Error{u"The document is not open"_s};
    if (m_pending.isEmpty() && m_exists)
        return {};
    // Is the file at Path still the one last written?
    quint64 inode = 0;
    qint64 size = 0;
    const bool there = statFile(m_path, inode, size);
    bool fresh = false;
    if (m_exists) {
        // The size is compared only while m_size is known, that is, not -1.
        if (!there || inode != m_inode || (m_size >= 0 && size != m_size))
            fresh = true;
    } else if (there) {
        fresh = true;
    }
    if (fresh) {
        const bool existed = m_exists;
        if (Status s = inspect(notice); !s)
            return s;
        if (existed && !m_exists) {
            // The journal's note of the old end no longer holds.
            QSaveFile j(m_journal->fileName());
            QByteArray data = kJournalMagic + QByteArray("0 -\n");
            for (const QStringList& rec : std::as_const(m_pending)) {
                QString line;
                for (qsizetype i = 0; i < rec.size(); ++i)
                    line += (i ? u"\t"_s : QString()) + escapeField(rec[i]);
                data += (line + u'\n').toUtf8();
            }
            if (!j.open(QIODevice::WriteOnly) || j.write(data) != data.size() || !j.commit())
                return Error{FormatText("Unable to write the journal \"%p\"", {j.fileName()})};
            m_journal = std::make_unique<QFile>(j.fileName());
            if (!m_journal->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
                return Error{FormatText("Unable to open the journal \"%p\"", {j.fileName()})};
        }
    }
    // All pending records go in one write; on failure they stay pending and in the journal.
    QString body;
    for (const QStringList& rec : std::as_const(m_pending))
        body += RecordText(rec);
    if (Status s = m_exists ? appendBody(body) : writeNew(body); !s)
        return s;
    m_pending.clear();
    // The records are in the document now. A journal that cannot be emptied
    // still notes the old end, so a replay would not write them twice; the
    // next Add tries again.
    (void)resetJournal();
    return {};
}

// Removes the most recent Add: the pending list loses its last record, and the journal is cut back
// to its size before that line.
void TXmlRecordFile::DropLast() {
    if (m_pending.isEmpty() || !m_journal)
        return;
    m_pending.removeLast();
    m_journal->resize(m_lastAdd);
}

// Saves, and deletes the journal only when the save succeeded, so unsaved records remain for the
// next Open.
Status TXmlRecordFile::Close(QString& notice) {
    if (!m_open)
        return {};
    Status s = Save(notice);
    m_open = false;
    if (m_journal) {
        m_journal->close();
        if (s)
            QFile::remove(m_journal->fileName());
        m_journal.reset();
    }
    m_pending.clear();
    return s;
}

} // namespace qv
