/*
 * Reads and writes an INI text form in UTF-8 where names and values may be double-quoted with
 * backslash escapes, and replaces files on disk without leaving a half-written copy. Reading
 * pushes to an IniReader: the input is cut into blocks of whole lines of about 1 MiB, BlockReader
 * decodes each block, and readLines passes every section and entry on, with line numbers counting
 * across blocks. ParseIni plugs in DocumentReader to build an IniDocument. Writing goes through
 * IniWriter, which quotes only what needsQuoting asks for, and SaveIniFile hands its bytes to
 * WriteFileAtomically, which writes a hidden temporary file beside the target, syncs it and
 * renames it over the target.
 */
#include "setup/SettingsFile.h"

#include "setup/IniStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// Empty texts are written bare, so an empty value reads back empty. Edge blanks need quotes
// because readLines skips the leading blanks of a line. A key starting with '[', ';' or '#', or
// holding '=', would otherwise read as a header, a comment or a split point. A leading '"' would
// open a quoted text.
bool needsQuoting(QStringView s, bool isKey) {
    if (s.isEmpty())
        return false;
    if (s.front() == u'"' || s.front().isSpace() || s.back().isSpace())
        return true;
    if (isKey && (s.front() == u'[' || s.front() == u';' || s.front() == u'#'))
        return true;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F)
            return true;
        if (isKey && u == u'=')
            return true;
    }
    return false;
}

// Writes exactly the escapes readQuoted accepts. For example, the text say "hi" followed by a
// newline becomes "say \"hi\"\n", and character 0x01 becomes \x01. Characters at or above 0x80 are
// copied unchanged and become UTF-8 in IniWriter::append.
void appendQuoted(QString& out, QStringView s) {
    out += u'"';
    for (QChar c : s) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'"': out += QLatin1String("\\\""); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default:
            if (u < 0x20 || u == 0x7F) {
                static const char hex[] = "0123456789ABCDEF";
                out += QLatin1String("\\x");
                out += QLatin1Char(hex[(u >> 4) & 0xF]);
                out += QLatin1Char(hex[u & 0xF]);
            } else {
                out += c;
            }
        }
    }
    out += u'"';
}

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    // -1 marks a character that is not a hex digit, which makes readQuoted fail.
    return -1;
}

// Reads a quoted text starting at s[i] == '"'. On success `i` is just past the
// closing quote.
bool readQuoted(QStringView s, qsizetype& i, QString& out) {
    // Fails on an unknown escape, a backslash at the end, a \x without two hex digits after it, or
    // a missing closing quote. \x41 gives 4*16+1 = 65, and \x can only express values up to 0xFF.
    out.clear();
    ++i;
    while (i < s.size()) {
        const char16_t c = s[i].unicode();
        if (c == u'"') {
            ++i;
            return true;
        }
        if (c == u'\\') {
            if (i + 1 >= s.size())
                return false;
            const char16_t e = s[i + 1].unicode();
            i += 2;
            switch (e) {
            case u'\\': out += u'\\'; break;
            case u'"': out += u'"'; break;
            case u'n': out += u'\n'; break;
            case u'r': out += u'\r'; break;
            case u't': out += u'\t'; break;
            case u'x': {
                if (i + 1 >= s.size())
                    return false;
                const int h = hexDigit(s[i].unicode());
                const int l = hexDigit(s[i + 1].unicode());
                if (h < 0 || l < 0)
                    return false;
                out += QChar(char16_t(h * 16 + l));
                i += 2;
                break;
            }
            default:
                return false;
            }
            continue;
        }
        out += s[i];
        ++i;
    }
    return false;
}

// The new copy of a file keeps the old one's permissions, and its group
// where this process may set it: an administrator's chmod or chgrp outlives
// every save. A new file gets 0660 less the umask.
void keepModeOf(const QByteArray& target, int fd) {
    struct stat old {};
    // With no existing target there is nothing to copy, and the file keeps the mode it was opened
    // with.
    if (::stat(target.constData(), &old) != 0)
        return;
    if (old.st_gid != ::getegid())
        (void)::fchown(fd, uid_t(-1), old.st_gid); // refused unless we belong to the group
    (void)::fchmod(fd, old.st_mode & 07777);
}

Error lineError(int line, const char* what) {
    return Error{QStringLiteral("line %1: %2").arg(line).arg(QLatin1String(what))};
}

} // namespace

namespace {

// Reads the lines of one decoded block; `lineNo` counts on across blocks.
Status readLines(QStringView all, int& lineNo, bool& inSection, IniReader& reader) {
    qsizetype pos = 0;
    QString key, value;
    while (pos < all.size()) {
        qsizetype end = all.indexOf(u'\n', pos);
        if (end < 0)
            end = all.size();
        QStringView line = all.mid(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.isEmpty() && line.back() == u'\r')
            line.chop(1);
        // Leading blanks are not part of a name.
        qsizetype i = 0;
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
        if (i == line.size())
            continue;
        const QChar first = line[i];
        // A comment only when ';' or '#' is the first non-blank character; later in a line they
        // are ordinary text.
        if (first == u';' || first == u'#')
            continue;
        if (first == u'[') {
            ++i;
            QString name;
            // A quoted section name must be followed directly by ']', with no blank in between.
            if (i < line.size() && line[i] == u'"') {
                if (!readQuoted(line, i, name))
                    return lineError(lineNo, "malformed quoted section name");
                if (i >= line.size() || line[i] != u']')
                    return lineError(lineNo, "section name without closing ']'");
                ++i;
            } else {
                // An unquoted name ends at the last ']', so "[a]b]" gives the name a]b and "[]"
                // gives an empty name.
                const qsizetype close = line.lastIndexOf(u']');
                if (close < i)
                    return lineError(lineNo, "section name without closing ']'");
                name = line.mid(i, close - i).toString();
                i = close + 1;
            }
            for (; i < line.size(); ++i) {
                if (!line[i].isSpace())
                    return lineError(lineNo, "text after a section header");
            }
            if (Status st = reader.section(name); !st)
                return Error{QStringLiteral("line %1: %2").arg(lineNo).arg(st.error())};
            inSection = true;
            continue;
        }
        // inSection is passed by reference, so a section opened in one block still counts in the
        // next.
        if (!inSection)
            return lineError(lineNo, "a value before the first section");
        // k and v point into the line or into the reused strings key and value, so they hold only
        // until the next line. A reader must copy what it keeps, as DocumentReader does.
        QStringView k, v;
        if (first == u'"') {
            if (!readQuoted(line, i, key))
                return lineError(lineNo, "malformed quoted key");
            if (i >= line.size() || line[i] != u'=')
                return lineError(lineNo, "'=' expected after the key");
            k = key;
        } else {
            // An unquoted key runs to the first '=', so "a=b=c" gives key a and value b=c. Blanks
            // around '=' are kept: "k = 1" gives key "k " and value " 1".
            const qsizetype eq = line.indexOf(u'=', i);
            if (eq < 0)
                return lineError(lineNo, "a line that is neither a section, a value nor a comment");
            k = line.mid(i, eq - i);
            i = eq;
        }
        ++i; // past '='
        v = line.mid(i);
        if (!v.isEmpty() && v.front() == u'"') {
            qsizetype j = i;
            // A quoted value must end the line; even a trailing blank after the closing quote is
            // an error.
            if (!readQuoted(line, j, value) || j != line.size())
                return lineError(lineNo, "malformed quoted value");
            v = value;
        }
        if (Status st = reader.entry(k, v); !st)
            return Error{QStringLiteral("line %1: %2").arg(lineNo).arg(st.error())};
    }
    return {};
}

// Builds the document a reader is handed.
class DocumentReader : public IniReader {
public:
    explicit DocumentReader(IniDocument& doc) : m_doc(doc) {}
    Status section(const QString& name) override {
        m_doc.sections.append(IniSection{name, {}});
        // m_cur is refreshed on every section, because appending may move the list's elements.
        // readLines refuses entries before the first section, so entry() never sees a null m_cur.
        m_cur = &m_doc.sections.last();
        return {};
    }
    Status entry(QStringView key, QStringView value) override {
        // Copies both views, since readLines reuses their storage on the next line.
        m_cur->entries.append(IniEntry{key.toString(), value.toString()});
        return {};
    }

private:
    IniDocument& m_doc;
    IniSection* m_cur = nullptr;
};

} // namespace

namespace {

// 1048576 bytes, the target size of one block; a block may run longer to reach the end of a line.
constexpr qsizetype kBlock = 1 << 20;

// Decodes and reads one block of whole lines: a line end never falls inside
// a UTF-8 sequence, so each block decodes on its own.
struct BlockReader {
    IniReader& reader;
    // Stateless means each call decodes on its own, so a sequence split across calls would be an
    // error. The callers cut only after a '\n' for that reason.
    QStringDecoder dec{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
    int lineNo = 0;
    bool inSection = false;

    Status read(QByteArrayView bytes) {
        const QString text = dec(bytes);
        if (dec.hasError())
            return Error{QStringLiteral("the file is not valid UTF-8 text")};
        return readLines(text, lineNo, inSection, reader);
    }
};

} // namespace

Status ReadIni(const QByteArray& data, IniReader& reader) {
    BlockReader blocks{reader};
    qsizetype from = 0;
    while (from < data.size()) {
        // A block runs to just past the first '\n' at or after from+kBlock, or to the end when
        // there is none. For example, 3 MiB without any newline is one block. Empty data gives
        // success with no calls to the reader.
        qsizetype to = std::min(data.size(), from + kBlock);
        if (to < data.size()) {
            const qsizetype nl = data.indexOf('\n', to);
            to = nl < 0 ? data.size() : nl + 1;
        }
        if (Status st = blocks.read(QByteArrayView(data).sliced(from, to - from)); !st)
            return st;
        from = to;
    }
    return {};
}

Result<IniDocument> ParseIni(const QByteArray& data) {
    IniDocument doc;
    DocumentReader reader(doc);
    if (Status st = ReadIni(data, reader); !st)
        return Error{st.error()};
    return doc;
}

void IniWriter::append(QStringView s) {
    // Names and values are ASCII almost always: copied byte for byte until
    // the first other character, the rest converted whole. A piece is never
    // cut inside a surrogate pair, so the bytes are those of converting the
    // whole text at once.
    const qsizetype at = m_text.size();
    const qsizetype n = s.size();
    m_text.resize(at + n);
    char* out = m_text.data() + at;
    const char16_t* in = s.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        if (in[i] >= 0x80) {
            m_text.truncate(at + i);
            m_text += s.sliced(i).toUtf8();
            return;
        }
        out[i] = char(in[i]);
    }
}

void IniWriter::section(QStringView name) {
    // A blank line goes before every section except the first. take() resets m_first so the next
    // document starts the same way.
    if (!m_first)
        m_text += '\n';
    m_first = false;
    m_text += '[';
    // Any ']' forces quotes, so a written name never depends on where the reader finds the last
    // ']'.
    if (needsQuoting(name, false) || name.contains(u']')) {
        QString quoted;
        appendQuoted(quoted, name);
        append(quoted);
    } else {
        append(name);
    }
    m_text += "]\n";
}

void IniWriter::entry(QStringView key, QStringView value) {
    if (needsQuoting(key, true)) {
        QString quoted;
        appendQuoted(quoted, key);
        append(quoted);
    } else {
        append(key);
    }
    m_text += '=';
    // Values are checked as non-keys: '=', '[', ';' and '#' may stand bare inside them, because
    // the reader splits only at the first '='.
    if (needsQuoting(value, false)) {
        QString quoted;
        appendQuoted(quoted, value);
        append(quoted);
    } else {
        append(value);
    }
    m_text += '\n';
}

QByteArray IniWriter::take() {
    m_first = true;
    // Hands over the buffer and leaves the writer empty and ready for a new document.
    return std::exchange(m_text, QByteArray());
}

QByteArray SerializeIni(const IniDocument& doc) {
    IniWriter w;
    qsizetype estimate = 0;
    for (const auto& s : doc.sections)
        estimate += 4 + s.name.size() + s.entries.size() * 24;
    w.reserve(estimate);
    for (const auto& s : doc.sections) {
        w.section(s.name);
        for (const auto& e : s.entries)
            w.entry(e.key, e.value);
    }
    return w.take();
}

Result<IniDocument> LoadIniFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("cannot open %1: %2").arg(path, f.errorString())};
    // Holds the whole file in memory, unlike ReadIniFile. Every error is prefixed with the path.
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return Error{QStringLiteral("cannot read %1: %2").arg(path, f.errorString())};
    auto r = ParseIni(data);
    if (!r)
        return Error{QStringLiteral("%1: %2").arg(path, r.error())};
    return r;
}

Status ReadIniFile(const QString& path, IniReader& reader) {
    // Read a block at a time: a large file is never held whole.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("cannot open %1: %2").arg(path, f.errorString())};
    BlockReader blocks{reader};
    QByteArray buf;
    bool atEnd = false;
    while (!atEnd) {
        const qsizetype had = buf.size();
        // Grows the buffer by one block, reads into the new space, then shrinks it to what was
        // actually read.
        buf.resize(had + kBlock);
        const qint64 n = f.read(buf.data() + had, kBlock);
        if (n < 0)
            return Error{QStringLiteral("cannot read %1: %2").arg(path, f.errorString())};
        buf.resize(had + n);
        atEnd = n == 0;
        // Whole lines now; the rest waits for the next block.
        const qsizetype cut = atEnd ? buf.size() : buf.lastIndexOf('\n') + 1;
        if (cut > 0) {
            if (Status st = blocks.read(QByteArrayView(buf).first(cut)); !st)
                return Error{QStringLiteral("%1: %2").arg(path, st.error())};
            buf.remove(0, cut);
        }
    }
    return {};
}

Status WriteFileAtomically(const QString& path, const QByteArray& bytes, bool keepBackup) {
    const QFileInfo fi(path);
    const QString dir = fi.absolutePath();
    // For dir/a.ini the temporary file is dir/.a.ini.tmp. It sits in the same folder so the rename
    // stays within one file system and replaces the target in one step.
    const QByteArray tmpPath = QFile::encodeName(dir + QStringLiteral("/.") + fi.fileName() +
                                                 QStringLiteral(".tmp"));
    // O_TRUNC discards what an earlier failed run left in the temporary file. The mode 0660 is
    // reduced by the umask.
    const int fd = ::open(tmpPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    if (fd < 0)
        return Error{QStringLiteral("cannot write %1: %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(errno)))};
    keepModeOf(QFile::encodeName(path), fd);
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    // Loops over short writes and retries on EINTR. On any other error the temporary file is
    // removed and the target is left untouched.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            ::unlink(tmpPath.constData());
            return Error{QStringLiteral("cannot write %1: %2")
                             .arg(path, QString::fromLocal8Bit(std::strerror(err)))};
        }
        p += n;
        left -= n;
    }
    // Syncs before the rename, so the target name never points at data that has not reached the
    // disk.
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmpPath.constData());
        return Error{QStringLiteral("cannot flush %1: %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(err)))};
    }
    ::close(fd);
    const QByteArray target = QFile::encodeName(path);
    // An old .bak is removed first, since link fails when its destination exists. When the hard
    // link is refused, the backup falls back to a copy.
    if (keepBackup && QFileInfo::exists(path)) {
        const QByteArray bak = QFile::encodeName(path + QStringLiteral(".bak"));
        ::unlink(bak.constData());
        // A hard link keeps the old copy without a moment where FILE is missing.
        if (::link(target.constData(), bak.constData()) != 0) {
            QFile::copy(path, path + QStringLiteral(".bak"));
        }
    }
    // On failure the temporary file is removed and the old file stays in place.
    if (::rename(tmpPath.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(tmpPath.constData());
        return Error{QStringLiteral("cannot replace %1: %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(err)))};
    }
    // Make the rename itself durable.
    const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened for syncing does not fail the save.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

Status SaveIniFile(const QString& path, const IniDocument& doc, bool keepBackup) {
    return WriteFileAtomically(path, SerializeIni(doc), keepBackup);
}

} // namespace qv
