#pragma once
// A settings file (SettingsFile.h) as a stream: read, its sections and
// entries go to a reader as they are read; written, they go straight into
// the text. No document stands in between.

#include "util/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace qv {

// Receives a settings text as it is read, section by section and entry by
// entry in file order. A failed answer stops the read; its error, after the
// line number, is the read's error.
class IniReader {
public:
    virtual ~IniReader() = default;
    virtual Status section(const QString& name) = 0;
    // `key` and `value` are valid during the call only.
    virtual Status entry(QStringView key, QStringView value) = 0;
};

// Reads the text of a settings file into `reader` in one pass, decoding it a
// block of lines at a time. An error names the line and what is wrong.
Status ReadIni(const QByteArray& data, IniReader& reader);
// Reads a file into `reader` a block at a time, so a large file is never held
// whole; errors begin with the path. A missing file is an error.
Status ReadIniFile(const QString& path, IniReader& reader);

// Writes a settings text section by section: the same text SerializeIni
// makes of the same sections and entries.
class IniWriter {
public:
    void section(QStringView name);
    void entry(QStringView key, QStringView value);
    // The text written so far, as UTF-8; the writer starts over.
    QByteArray take();
    void reserve(qsizetype chars) { m_text.reserve(chars); }

private:
    void append(QStringView s);

    QByteArray m_text; // UTF-8 as it is written: no second copy to convert
    bool m_first = true;
};

} // namespace qv
