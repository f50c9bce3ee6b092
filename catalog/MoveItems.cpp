#include "catalog/MoveItems.h"

#include "catalog/NodeData.h"
#include "catalog/Siblings.h"
#include "common/DisplayText.h"
#include "common/MainState.h"
#include "common/ActionError.h"
#include "common/ArchiveGuard.h"
#include "store/Archive.h"
#include "store/Statements.h"

#include <QTreeWidget>
#include <vector>

namespace tallowmere {

namespace {

bool inBranchOf(QTreeWidgetItem* node, QTreeWidgetItem* root)
{
    for (QTreeWidgetItem* p = node; p; p = p->parent())
        if (p == root)
            return true;
    return false;
}

// The open nodes of node's branch. A stack of its own: a branch may be any
// number of levels deep.
void collectExpanded(QTreeWidgetItem* top, QList<QTreeWidgetItem*>& out)
{
    std::vector<QTreeWidgetItem*> stack {top};
    while (!stack.empty()) {
        QTreeWidgetItem* node = stack.back();
        stack.pop_back();
        if (node->isExpanded())
            out << node;
        for (int i = node->childCount() - 1; i >= 0; --i)
            stack.push_back(node->child(i));
    }
}

// Takes node (with its branch) out of the tree and puts it at index under
// parent (the top level when null; index -1: last), keeping its branch's open nodes open and
// leaving it the selected node.
void replaceNode(QTreeWidget* tree, QTreeWidgetItem* node, QTreeWidgetItem* parent, int index, int oldIndex)
{
    QList<QTreeWidgetItem*> expanded;
    collectExpanded(node, expanded);
    const bool wasCurrent = tree->currentItem() == node;
    const bool wasSelected = node->isSelected();
    QTreeWidgetItem* oldParent = node->parent();
    if (oldParent)
        oldParent->takeChild(oldIndex);
    else
        tree->takeTopLevelItem(oldIndex);
    insertSibling(tree, parent, index, node);
    for (QTreeWidgetItem* n : expanded)
        n->setExpanded(true);
    if (wasCurrent)
        tree->setCurrentItem(node);
    if (wasSelected)
        node->setSelected(true);
}

} // namespace

void moveNode(MainState& state, QTreeWidgetItem* source, QTreeWidgetItem* target, int placement)
{
    TNodeData* src = nodeData(source);
    TNodeData* tgt = nodeData(target);
    if (!src || !tgt || source == target || inBranchOf(target, source) || !state.pQ)
        return;
    requireWritableArchive(state, QStringLiteral("Nothing was moved"));
    QTreeWidget* tree = target->treeWidget();
    if (!tree || source->treeWidget() != tree)
        return;
    Dataset& pQ = *state.pQ;
    const int oldIndex = indexInParent(source);

    QString parentId;
    int position = 0;
    if (placement == kLastChild) {
        parentId = tgt->ID;
        makeChildren(target);
        if (target->childCount() > 0) {
            // Read before anything changes, so that a failed read leaves tree and
            // archive as they were. Source's row is unchanged either way, so its
            // old position counts when it already is a child of target.
            if (!runQuery(pQ, stmt::selectLastPosition(tgt->ID)))
                throw ActionError(QStringLiteral("The positions below \"%1\" could not be read; nothing was moved.")
                                      .arg(displayTitle(tgt->Title)));
            position = (pQ.eof() ? 0 : pQ.fieldByName(QStringLiteral("max(indexid)")).asInteger()) + 1;
            pQ.close();
            replaceNode(tree, source, target, -1, oldIndex);
            target->setExpanded(true);
        } else {
            replaceNode(tree, source, target, 0, oldIndex);
            target->setExpanded(true);
            runStatement(pQ, stmt::markHasChildren(tgt->ID));
            tgt->HasSubFolders = true;
        }
    } else {
        QTreeWidgetItem* parent = target->parent();
        parentId = tgt->ParentPaperID;
        const int p = toIntOr0(tgt->indexid);
        if (placement == kAbove) {
            position = p;
            runStatement(pQ, stmt::shiftSiblings(true, parentId, p));
            // Directly before target, counted without source.
            const int t = indexInParent(target);
            const int at = (source->parent() == parent && oldIndex < t) ? t - 1 : t;
            replaceNode(tree, source, parent, at, oldIndex);
            shiftRecords(tree, parent, at + 1);
        } else {
            position = p + 1;
            const int t = indexInParent(target);
            const bool hasNext = t + 1 < siblingCount(tree, parent);
            if (hasNext)
                runStatement(pQ, stmt::shiftSiblings(false, parentId, p + 1));
            // Directly below target, counted without source.
            const int at = (source->parent() == parent && oldIndex < t) ? t : t + 1;
            replaceNode(tree, source, parent, at, oldIndex);
            if (hasNext)
                shiftRecords(tree, parent, at + 1);
        }
        if (parent)
            parent->setExpanded(true);
    }

    src->ParentPaperID = parentId;
    src->indexid = QString::number(position);
    runStatement(pQ, stmt::moveItem(src->ID, parentId, position));
}

} // namespace tallowmere
