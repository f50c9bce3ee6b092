#pragma once
// Sibling arithmetic on the catalog tree, where the top level has no parent node.

#include "catalog/NodeData.h"

#include <QTreeWidget>

namespace tallowmere {

inline int indexInParent(QTreeWidgetItem* node)
{
    QTreeWidgetItem* parent = node->parent();
    return parent ? parent->indexOfChild(node) : node->treeWidget()->indexOfTopLevelItem(node);
}

// The sibling helpers make parent's children first where they are still in the records.
inline QTreeWidgetItem* siblingAt(QTreeWidget* tree, QTreeWidgetItem* parent, int index)
{
    makeChildren(parent);
    return parent ? parent->child(index) : tree->topLevelItem(index);
}

inline int siblingCount(QTreeWidget* tree, QTreeWidgetItem* parent)
{
    makeChildren(parent);
    return parent ? parent->childCount() : tree->topLevelItemCount();
}

// Puts node at index among the children of parent (the top level when null;
// index -1: last).
inline void insertSibling(QTreeWidget* tree, QTreeWidgetItem* parent, int index, QTreeWidgetItem* node)
{
    makeChildren(parent);
    if (index < 0)
        index = siblingCount(tree, parent);
    if (parent)
        parent->insertChild(index, node);
    else
        tree->insertTopLevelItem(index, node);
}

// Adds 1 to the recorded positions of the siblings from index on.
inline void shiftRecords(QTreeWidget* tree, QTreeWidgetItem* parent, int from)
{
    const int n = siblingCount(tree, parent);
    for (int i = from; i < n; ++i)
        if (TNodeData* rec = nodeData(siblingAt(tree, parent, i)))
            rec->indexid = QString::number(toIntOr0(rec->indexid) + 1);
}

} // namespace tallowmere
