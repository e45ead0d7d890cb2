/*
 * Adapts ExplorerTree to Qt's model/view. TreeModel follows the tree's signals, turning each
 * about-to/done pair into Qt's begin/end calls, and ListModel resets on each list change. Both
 * answer with the ExplorerNode behind a row (the tree index's internal pointer, or the list's row
 * vector) and serve the same icon roles through IconData. Sorting a list column is handed to the
 * tree.
 */
#include "explorer/ExplorerModels.h"

#include <QSize>

namespace qv {

namespace {

// For a sensor whose state is not known yet, asking the tree reads the sensor's enabled flag once
// and sets iconDisabled, so the value returned below is already current.
QVariant IconData(ExplorerTree& tree, ExplorerNode* n, int role) {
    switch (role) {
    case IconFamilyRole: return int(n->icon);
    case IconIndexRole: return n->iconIndex;
    case IconDisabledRole:
        if (n->kind() == SetupNodeKind::Sensor && !n->sensorStateKnown)
            tree.sensorEnabled(n); // read when first shown
        return n->iconDisabled;
    case NodeKindRole: return int(n->kind());
    // The node address as an integer, so a view can get the node back from the role alone.
    case NodePointerRole: return QVariant::fromValue(quintptr(n));
    }
    return {};
}

} // namespace

TreeModel::TreeModel(ExplorerTree& tree, QObject* parent) : QAbstractItemModel(parent), m_tree(tree) {
    // The tree emits each about-to signal before it changes nodes and the matching done signal
    // after, which pairs these begin/end calls.
    connect(&tree, &ExplorerTree::aboutToRebuild, this, [this] { beginResetModel(); });
    connect(&tree, &ExplorerTree::rebuilt, this, [this] { endResetModel(); });
    connect(&tree, &ExplorerTree::nodeAboutToBeInserted, this, [this](ExplorerNode* p, int row) {
        beginInsertRows(indexOf(p), row, row);
    });
    connect(&tree, &ExplorerTree::nodeInserted, this, [this] { endInsertRows(); });
    connect(&tree, &ExplorerTree::nodeAboutToBeRemoved, this, [this](ExplorerNode* p, int row) {
        beginRemoveRows(indexOf(p), row, row);
    });
    connect(&tree, &ExplorerTree::nodeRemoved, this, [this] { endRemoveRows(); });
    connect(&tree, &ExplorerTree::nodeChanged, this, [this](ExplorerNode* n) {
        const QModelIndex i = indexOf(n);
        emit dataChanged(i, i);
    });
}

ExplorerNode* TreeModel::nodeOf(const QModelIndex& index) {
    return static_cast<ExplorerNode*>(index.internalPointer());
}

// The root and nodes without a parent map to the invalid index, which Qt takes as the top level.
// Other nodes use their stored row, so row must match the node's position among its parent's
// children; removeNode renumbers it.
QModelIndex TreeModel::indexOf(const ExplorerNode* node) const {
    if (!node || node == m_tree.root() || !node->parent)
        return {};
    return createIndex(node->row, 0, const_cast<ExplorerNode*>(node));
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const {
    // An invalid parent stands for the tree's root.
    const ExplorerNode* p = parent.isValid() ? nodeOf(parent) : m_tree.root();
    if (column != 0 || row < 0 || row >= p->childCount())
        return {};
    return createIndex(row, 0, p->child(row));
}

QModelIndex TreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    return indexOf(nodeOf(child)->parent);
}

int TreeModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children; Qt also asks about other columns.
    if (parent.column() > 0)
        return 0;
    const ExplorerNode* p = parent.isValid() ? nodeOf(parent) : m_tree.root();
    return p->childCount();
}

bool TreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

int TreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    ExplorerNode* n = nodeOf(index);
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return n->caption;
    return IconData(m_tree, n, role);
}

// ---------------------------------------------------------------------------

ListModel::ListModel(ExplorerTree& tree, QObject* parent) : QAbstractTableModel(parent), m_tree(tree) {
    connect(&tree, &ExplorerTree::listAboutToChange, this, [this] { beginResetModel(); });
    connect(&tree, &ExplorerTree::listChanged, this, [this] { endResetModel(); });
}

int ListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invalid parent has rows.
    return parent.isValid() ? 0 : int(m_tree.list().rows.size());
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_tree.list().columns.size());
}

ExplorerNode* ListModel::nodeAt(int row) const {
    const auto& rows = m_tree.list().rows;
    return row >= 0 && size_t(row) < rows.size() ? rows[size_t(row)] : nullptr;
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    ExplorerNode* n = index.isValid() ? nodeAt(index.row()) : nullptr;
    if (!n)
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_tree.cellText(n, index.column());
    // Icon roles are answered only for the first column; other columns give text and tooltip only.
    if (index.column() == 0)
        return IconData(m_tree, n, role);
    return {};
}

QVariant ListModel::headerData(int section, Qt::Orientation o, int role) const {
    // The size hint is the column's stored width with a fixed height of 20.
    if (o != Qt::Horizontal || section < 0 || section >= m_tree.list().columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_tree.list().columns[section].caption;
    if (role == Qt::SizeHintRole)
        return QSize(m_tree.list().columns[section].width, 20);
    return {};
}

// The requested order is ignored: the tree flips its own toggle for the column on each call.
void ListModel::sort(int column, Qt::SortOrder) {
    m_tree.sortList(column);
}

} // namespace qv
