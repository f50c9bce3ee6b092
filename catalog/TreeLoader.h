#pragma once
// Loads the whole catalog tree from the archive.

#include <QStringList>

class QTreeWidget;

namespace tallowmere {

class Dataset;

// Replaces the tree's nodes by the items of the archive reached from the top
// level ("0"), siblings ordered by position. Rows whose parent does not exist
// are never shown; an item whose id is "0" gets no children. Returns the
// deepest level reached. Reads all rows in one scan on the dataset's
// connection into the tree's records (catalog/TreeRecords.h) and makes the
// top-level nodes; the others are made as their branches are opened or
// needed. A failing read leaves the tree empty.
int loadTree(QTreeWidget* tree, Dataset& ds);

// Loads the tree again after another program (tallowmere-cli) changed the
// archive, keeping the selected item and the expanded branches where their
// items are still there. Returns the deepest level, as loadTree.
int reloadTree(QTreeWidget* tree, Dataset& ds);
// The ids of the expanded nodes, in tree order.
QStringList expandedIds(QTreeWidget* tree);
// Expands exactly the nodes of these ids and collapses the others; ids the
// tree does not hold are passed over.
void setExpandedIds(QTreeWidget* tree, const QStringList& ids);

} // namespace tallowmere
