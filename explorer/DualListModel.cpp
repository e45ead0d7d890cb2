/*
 * Implements the list buttons over a source list, a target list and a row selection for each.
 * Selections are cleaned into ascending, duplicate-free rows inside their list; remove and move
 * depend on that order. add compares names after folding ASCII lower case to upper, so an item
 * already in the target in other case is not added again. addAll either copies the whole source or
 * runs add over every source row while keeping the caller's source selection.
 */
#include "explorer/DualListModel.h"

#include <algorithm>

namespace qv {

namespace {

// Names compare without regard to ASCII case, like every setup name.
QString FoldName(const QString& s) {
    // Only a to z change, e.g. "st1.Temp" becomes "ST1.TEMP"; every other character, non-ASCII
    // letters included, stays as it is.
    QString out = s;
    for (QChar& c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}

} // namespace

QString DualListModel::NothingToAddText() { return QStringLiteral("No item(s) selected to add"); }
QString DualListModel::NothingToDeleteText() { return QStringLiteral("No item(s) selected to delete"); }

// Drops rows outside 0..size-1, then sorts and removes duplicates. Example: {2, -1, 2, 0, 5} with
// size 3 gives {0, 2}.
QList<int> DualListModel::cleanRows(const QList<int>& rows, qsizetype size) {
    QList<int> out;
    out.reserve(rows.size());
    for (int r : rows)
        if (r >= 0 && r < size)
            out.append(r);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void DualListModel::setSource(const QStringList& items) {
    m_source = items;
    m_sourceSel.clear();
}

void DualListModel::setTarget(const QStringList& items) {
    m_target = items;
    m_targetSel.clear();
}

void DualListModel::setSourceSelection(const QList<int>& rows) { m_sourceSel = cleanRows(rows, m_source.size()); }

void DualListModel::setTargetSelection(const QList<int>& rows) { m_targetSel = cleanRows(rows, m_target.size()); }

QString DualListModel::appended(const QString& item) const {
    return m_opt.appendedText ? m_opt.appendedText(item) : item;
}

DualListModel::Outcome DualListModel::add() {
    if (m_sourceSel.isEmpty())
        return Outcome::NothingSelected;
    // present holds the folded target names plus each item added in this call, so two selected
    // sources that fold to the same name add only once; each check is a hash lookup, which keeps
    // add linear.
    QSet<QString> present;
    present.reserve(m_target.size() + m_sourceSel.size());
    for (const QString& t : std::as_const(m_target))
        present.insert(FoldName(t));
    bool changed = false;
    for (int row : std::as_const(m_sourceSel)) {
        const QString text = appended(m_source.at(row));
        const QString key = FoldName(text);
        if (present.contains(key))
            continue;
        present.insert(key);
        m_target.append(text);
        changed = true;
    }
    return changed ? Outcome::Changed : Outcome::Unchanged;
}

DualListModel::Outcome DualListModel::remove() {
    if (m_targetSel.isEmpty())
        return Outcome::NothingSelected;
    QStringList kept;
    // The selection is ascending and unique, so one index into it skips the selected rows in a
    // single pass over the target.
    kept.reserve(m_target.size() - m_targetSel.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < m_target.size(); ++i) {
        if (next < m_targetSel.size() && m_targetSel.at(next) == i) {
            ++next;
            continue;
        }
        kept.append(m_target.at(i));
    }
    m_target = std::move(kept);
    m_targetSel.clear();
    return Outcome::Changed;
}

DualListModel::Outcome DualListModel::addAll() {
    // Copy mode compares the appended texts with the target in order, so the same names in another
    // order still count as a change.
    if (m_opt.addAllCopies) {
        QStringList copy;
        copy.reserve(m_source.size());
        for (const QString& s : std::as_const(m_source))
            copy.append(appended(s));
        if (copy == m_target)
            return Outcome::Unchanged;
        m_target = std::move(copy);
        m_targetSel.clear();
        return Outcome::Changed;
    }
    QList<int> all(m_source.size());
    for (qsizetype i = 0; i < m_source.size(); ++i)
        all[i] = int(i);
    // The source selection is saved and put back, so Add all leaves it as the user had it. An
    // empty source makes add() answer NothingSelected, which is reported as Unchanged.
    const QList<int> keep = m_sourceSel;
    m_sourceSel = all;
    const Outcome o = add();
    m_sourceSel = keep;
    return o == Outcome::NothingSelected ? Outcome::Unchanged : o;
}

DualListModel::Outcome DualListModel::removeAll() {
    if (m_target.isEmpty())
        return Outcome::Unchanged;
    m_target.clear();
    m_targetSel.clear();
    return Outcome::Changed;
}

DualListModel::Outcome DualListModel::moveUp() { return move(-1); }

DualListModel::Outcome DualListModel::moveDown() { return move(1); }

DualListModel::Outcome DualListModel::move(int delta) {
    if (m_targetSel.isEmpty())
        return Outcome::Unchanged;
    // A selected row at either edge blocks the whole move, so the selected rows keep their
    // spacing.
    if ((delta < 0 && m_targetSel.first() == 0) ||
        (delta > 0 && m_targetSel.last() == m_target.size() - 1))
        return Outcome::Unchanged;
    // Up walks the selection from the top, down from the bottom: a selected
    // neighbour has moved out of the way before its turn comes.
    if (delta < 0) {
        // Example, up with {1, 2}: row 1 swaps with 0, then row 2 swaps with the item now at 1,
        // leaving the selection {0, 1}.
        for (int& row : m_targetSel) {
            m_target.swapItemsAt(row, row - 1);
            --row;
        }
    } else {
        for (auto it = m_targetSel.rbegin(); it != m_targetSel.rend(); ++it) {
            m_target.swapItemsAt(*it, *it + 1);
            ++*it;
        }
    }
    return Outcome::Changed;
}

} // namespace qv
