#include "setup/IniDuplicates.h"

#include <algorithm>
#include <utility>

namespace qv {

namespace {

inline char16_t foldChar(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

} // namespace

int DuplicateFinder::Names::count(QStringView name) {
    if ((m_names.size() + 1) * 2 > m_slots.size()) {
        // Keep the table at most half full; grow and place every name again.
        m_slots.assign(std::max<size_t>(16, m_slots.size() * 2), 0);
        const size_t mask = m_slots.size() - 1;
        for (size_t i = 0; i < m_names.size(); ++i) {
            size_t h = 14695981039346656037ull;
            for (quint32 j = 0; j < m_names[i].size; ++j)
                h = (h ^ m_text[m_names[i].at + j]) * 1099511628211ull;
            size_t s = h & mask;
            while (m_slots[s] != 0)
                s = (s + 1) & mask;
            m_slots[s] = quint32(i + 1);
            m_names[i].slot = quint32(s);
        }
    }
    size_t h = 14695981039346656037ull;
    for (QChar c : name)
        h = (h ^ foldChar(c.unicode())) * 1099511628211ull;
    const size_t mask = m_slots.size() - 1;
    size_t s = h & mask;
    while (m_slots[s] != 0) {
        Name& n = m_names[m_slots[s] - 1];
        if (n.size == quint32(name.size())) {
            const char16_t* t = m_text.data() + n.at;
            qsizetype j = 0;
            while (j < name.size() && t[j] == foldChar(name[j].unicode()))
                ++j;
            if (j == name.size())
                return ++n.seen;
        }
        s = (s + 1) & mask;
    }
    const size_t at = m_text.size();
    m_names.push_back(Name{quint32(at), quint32(name.size()), quint32(s), 1});
    // The folded name is written in place, not character by character.
    m_text.resize(at + size_t(name.size()));
    char16_t* out = m_text.data() + at;
    const char16_t* in = reinterpret_cast<const char16_t*>(name.utf16());
    for (qsizetype j = 0; j < name.size(); ++j)
        out[j] = foldChar(in[j]);
    m_slots[s] = quint32(m_names.size());
    return 1;
}

void DuplicateFinder::Names::clear() {
    // Only the slots in use are freed: a set cleared for every section costs
    // what that section held, not the largest section so far.
    for (const Name& n : m_names)
        m_slots[n.slot] = 0;
    m_names.clear();
    m_text.clear();
}

void DuplicateFinder::section(const QString& name) {
    m_section = name;
    m_keys.clear();
    if (m_sections.count(name) == 2)
        m_found << QStringLiteral("section [%1] appears more than once; its sections are read "
                                  "as one, the later value of each key wins")
                       .arg(name);
}

void DuplicateFinder::entry(QStringView key) {
    // Keys repeated across the sections of one name are what the section's
    // line says.
    if (m_keys.count(key) == 2)
        m_found << QStringLiteral("key %1 of section [%2] appears more than once; the later "
                                  "value wins")
                       .arg(key.toString(), m_section);
}

QStringList DuplicateFinder::take() {
    m_sections.clear();
    m_keys.clear();
    m_section.clear();
    return std::exchange(m_found, {});
}

QStringList DuplicateNames(const IniDocument& doc) {
    DuplicateFinder finder;
    for (const IniSection& sec : doc.sections) {
        finder.section(sec.name);
        for (const IniEntry& e : sec.entries)
            finder.entry(e.key);
    }
    return finder.take();
}

} // namespace qv
