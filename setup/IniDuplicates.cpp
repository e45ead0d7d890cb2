#include "setup/IniDuplicates.h"

#include <QHash>

namespace qv {

namespace {

QString fold(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(char16_t(c.unicode() + 32));
    return out;
}

} // namespace

QStringList DuplicateNames(const IniDocument& doc) {
    QStringList out;
    QHash<QString, int> sections; // folded name -> times seen
    for (const IniSection& sec : doc.sections) {
        const QString s = fold(sec.name);
        if (++sections[s] == 2)
            out << QStringLiteral("section [%1] appears more than once; its sections are read "
                                  "as one, the later value of each key wins")
                       .arg(sec.name);
        // Keys repeated across the sections of one name are what the line above says.
        QHash<QString, int> seen;
        for (const IniEntry& e : sec.entries)
            if (++seen[fold(e.key)] == 2)
                out << QStringLiteral("key %1 of section [%2] appears more than once; the later "
                                      "value wins")
                           .arg(e.key, sec.name);
    }
    return out;
}

} // namespace qv
