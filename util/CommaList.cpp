#include "util/CommaList.h"

namespace qv {

namespace {

inline bool isLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }

} // namespace

bool ListWalk::next(QStringView& field) {
    // One "%\"," read from where the last one stopped. A read that consumes
    // nothing (end of text, a line end) ends the list: ListItem answers empty
    // from there on.
    const char16_t* s = reinterpret_cast<const char16_t*>(m_list.utf16());
    const qsizetype len = m_list.size();
    qsizetype i = m_pos;
    const qsizetype start = i;
    if (i < len && (s[i] == u'"' || s[i] == u'\'')) {
        const char16_t q = s[i++];
        const qsizetype from = i;
        while (i < len && s[i] != q && !isLineEnd(s[i]))
            ++i;
        field = m_list.sliced(from, i - from);
        while (i < len && !isLineEnd(s[i]) && s[i] != u',')
            ++i; // the closing quote and anything after it up to the comma
    } else {
        while (i < len && !isLineEnd(s[i]) && s[i] != u',')
            ++i;
        field = m_list.sliced(start, i - start);
    }
    if (i < len && s[i] >= 32)
        ++i;
    if (i == start) {
        field = QStringView();
        return false;
    }
    m_pos = i;
    return true;
}

QStringList ListItems(const QString& list) {
    QStringList out;
    ListWalk walk(list);
    QStringView field;
    while (walk.next(field))
        out.append(field.toString());
    return out;
}

} // namespace qv
