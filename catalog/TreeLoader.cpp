#include "catalog/TreeLoader.h"

#include "catalog/NodeData.h"
#include "catalog/TreeImages.h"
#include "catalog/TreeRecords.h"
#include "store/Statements.h"
#include "store/Archive.h"

#include <QHash>
#include <QScrollBar>
#include <QSet>
#include <QSignalBlocker>
#include <QTreeWidgetItemIterator>
#include <QTreeWidget>

namespace tallowmere {

int loadTree(QTreeWidget* tree, Dataset& source)
{
    tree->clear();
    setTreeRecords(tree, nullptr);

    // One scan of every row into compact records; nodes are made for the top
    // level now and for each branch when it is first opened or needed.
    std::shared_ptr<const TreeRecords> records;
    if (!source.connection())
        return 0;
    try {
        records = std::make_shared<const TreeRecords>(*source.connection());
    } catch (const std::exception& e) {
        qWarning("the tree could not be read: %s", e.what());
        return 0;
    }
    QList<QTreeWidgetItem*> topLevel;
    topLevel.reserve(records->childCount(TreeRecords::kTop));
    for (int i = 0; i < records->childCount(TreeRecords::kTop); ++i) {
        auto* node = new TNode(records, records->child(records->firstChild(TreeRecords::kTop) + i));
        applyTreeImage(node);
        topLevel.append(node);
    }
    setTreeRecords(tree, records);
    tree->addTopLevelItems(topLevel);
    return records->deepest();
}

QStringList expandedIds(QTreeWidget* tree)
{
    QStringList ids;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (const TNodeData* rec = nodeData(*it); rec && (*it)->isExpanded())
            ids << rec->ID;
    return ids;
}

void setExpandedIds(QTreeWidget* tree, const QStringList& ids)
{
    const QSet<QString> wanted(ids.begin(), ids.end());
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->isExpanded()) {
            const TNodeData* rec = nodeData(*it);
            if (!rec || !wanted.contains(rec->ID))
                (*it)->setExpanded(false);
        }
    // Ids come in tree order, parents first; nodes not made yet are made on the way.
    for (const QString& id : ids)
        if (QTreeWidgetItem* node = nodeById(tree, id)) {
            makeChildren(node); // the tree's signals may be blocked
            node->setExpanded(true);
        }
}

int reloadTree(QTreeWidget* tree, Dataset& ds)
{
    QString selected;
    if (const TNodeData* rec = nodeData(tree->currentItem()))
        selected = rec->ID;
    const QStringList expanded = expandedIds(tree);
    const int scroll = tree->verticalScrollBar() ? tree->verticalScrollBar()->value() : 0;

    // Selecting the kept item is no user's choice: nothing reacts to it.
    const QSignalBlocker quiet(tree);
    const int deepest = loadTree(tree, ds);
    setExpandedIds(tree, expanded);
    if (QTreeWidgetItem* node = nodeById(tree, selected))
        tree->setCurrentItem(node);
    if (tree->verticalScrollBar())
        tree->verticalScrollBar()->setValue(scroll);
    return deepest;
}

} // namespace tallowmere
