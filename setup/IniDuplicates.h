#pragma once
// Names that a settings file holds more than once. The setup store reads such
// a file section after section, so a section named twice is one record in
// which the later section's values win key by key, and a key named twice in
// a section takes its later value. Nothing is merged unseen: qvsetup reports
// every such name when it loads the file. Names compare without regard to
// ASCII case, as the store compares them.

#include "setup/SettingsFile.h"

#include <QStringList>
#include <QStringView>

#include <vector>

namespace qv {

// One line per section name found more than once, and per key found more
// than once in one section: what is duplicated and which value wins.
QStringList DuplicateNames(const IniDocument& doc);

// The same found while a file is read, section by section and entry by entry
// in file order, with no document in between. Names are held folded in one
// growing buffer, so a large file costs no allocation per name.
class DuplicateFinder {
public:
    void section(const QString& name);
    void entry(QStringView key);
    // The lines found so far, in file order; the finder starts over.
    QStringList take();

private:
    // A set of ASCII-folded names, each with the times it was seen.
    class Names {
    public:
        // Counts `name` once more and answers how often it has been seen.
        int count(QStringView name);
        void clear();

    private:
        struct Name {
            quint32 at, size, slot;
            int seen;
        };
        std::vector<char16_t> m_text;
        std::vector<Name> m_names;
        std::vector<quint32> m_slots; // index into m_names + 1; 0 = free
    };

    Names m_sections;
    Names m_keys; // of the current section only
    QString m_section;
    QStringList m_found;
};

} // namespace qv
