#pragma once
// Walking a whole comma list in one pass (ListItem, in FormatText.h, reads
// one field from the start of the list each time it is called).

#include <QString>
#include <QStringList>
#include <QStringView>

namespace qv {

// Walks a comma list once from its start: next() hands out the fields that
// ListItem(list, 1), ListItem(list, 2), ... answer, each quote-aware and as
// it stands (blanks kept, empty fields included), and answers false after the
// last. The list ends at its end, at a line end, or after its last comma (a
// trailing comma adds no empty field). The fields are views into `list`,
// which must outlive the walk.
class ListWalk {
public:
    explicit ListWalk(QStringView list) : m_list(list) {}
    bool next(QStringView& field);

private:
    QStringView m_list;
    qsizetype m_pos = 0;
};

// Every field of `list` in order, in one pass (see ListWalk).
QStringList ListItems(const QString& list);

} // namespace qv
