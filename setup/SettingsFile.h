#pragma once
// The settings file: an INI-style text file, UTF-8.
//
//   [Section name]
//   Key=value
//
// Section and key names keep their case and order here; callers compare them
// without regard to ASCII case. A value is everything after the first "="
// up to the end of the line, exactly as written. Values that could not stand
// on one line unchanged -- ones holding control characters (CR, LF, TAB...),
// with leading or trailing blanks, or beginning with a double quote -- are
// written in double quotes with C-style escapes (\\ \" \n \r \t \xHH), and
// so are such key and section names. Lines starting with ";" or "#" are
// comments. Nothing else is ever unescaped.
//
// Saving is atomic: the new text goes to a temporary file in the same
// directory, is flushed to disk, the previous file is kept as FILE + ".bak",
// and the temporary file is renamed over FILE. A failed save leaves FILE as
// it was. The new FILE keeps the permissions of the old one (and its group,
// where the process may set it); a new file is made 0660 less the umask.

#include "util/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace qv {

struct IniEntry {
    QString key;
    QString value;
    friend bool operator==(const IniEntry&, const IniEntry&) = default;
};

struct IniSection {
    QString name;
    QList<IniEntry> entries;
    friend bool operator==(const IniSection&, const IniSection&) = default;
};

struct IniDocument {
    QList<IniSection> sections;
    friend bool operator==(const IniDocument&, const IniDocument&) = default;
};

// Parses the text of a settings file. An error names the line and what is wrong.
Result<IniDocument> ParseIni(const QByteArray& data);
QByteArray SerializeIni(const IniDocument& doc);

// Reads and parses a file. A missing file is an error (callers decide
// whether that means "new setup").
Result<IniDocument> LoadIniFile(const QString& path);
// Atomic save as described above.
Status SaveIniFile(const QString& path, const IniDocument& doc, bool keepBackup = true);
// Writes bytes atomically to `path` (temporary file, flush to disk, rename).
Status WriteFileAtomically(const QString& path, const QByteArray& bytes, bool keepBackup);

} // namespace qv
