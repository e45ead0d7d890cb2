#pragma once
// Qt item models over the explorer state: the setup tree and the list of the
// current node. Core only; the widgets give them icons through IconRole.

#include "explorer/ExplorerTree.h"

#include <QAbstractItemModel>

namespace qv {

enum ExplorerRole : int {
    IconFamilyRole = Qt::UserRole + 1, // int(IconFamily)
    IconIndexRole,                     // int
    IconDisabledRole,                  // bool
    NodeKindRole,                      // int(SetupNodeKind)
    NodePointerRole,                   // quintptr of the ExplorerNode
};

class TreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TreeModel(ExplorerTree& tree, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;

    QModelIndex indexOf(const ExplorerNode* node) const;
    static ExplorerNode* nodeOf(const QModelIndex& index);

private:
    ExplorerTree& m_tree;
};

class ListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ListModel(ExplorerTree& tree, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    // Column clicks sort through the explorer's own toggles.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    ExplorerNode* nodeAt(int row) const;

private:
    ExplorerTree& m_tree;
};

} // namespace qv
