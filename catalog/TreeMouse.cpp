/*
 * Decides what a press or a drop on the catalog tree does. It opens one of the TreeMenus at the
 * pointer, mapped from viewport to screen by menuPoint, or returns the node to show; at a drop it
 * records the move target.
 */
#include "catalog/TreeMouse.h"

#include "catalog/CatalogTree.h"
#include "catalog/RenameDelete.h"
#include "common/MainState.h"

#include <QMenu>
#include <QTreeWidget>

namespace tallowmere {

QPoint menuPoint(const QTreeWidget* tree, const QPoint& treePoint)
{
    return tree->viewport()->mapToGlobal(treePoint);
}

QTreeWidgetItem* treeMouseDown(MainState& state, const TreeMenus& menus, Qt::MouseButton button, const QPoint& point)
{
    QTreeWidget* tree = state.tree;
    if (!tree)
        return nullptr;
    QTreeWidgetItem* node = tree->itemAt(point);
    QTreeWidgetItem* selected = selectedNode(tree);
    // With no selection, the add menu opens wherever the press was, even over a node, and nothing
    // is returned.
    if (!selected) {
        if (menus.addItem)
            menus.addItem->popup(menuPoint(tree, point));
        return nullptr;
    }
    if (!node)
        return nullptr;
    if (button == Qt::RightButton) {
        tree->setCurrentItem(node);
        if (menus.treeView)
            menus.treeView->popup(menuPoint(tree, point));
        return nullptr;
    }
    return node == selected ? node : nullptr;
}

void treeEndDrag(MainState&, CatalogTree& tree, const TreeMenus& menus, const QPoint& point)
{
    QTreeWidgetItem* target = tree.itemAt(point);
    // The target is set even for a drop below the last row, where it is null.
    tree.setMoveTarget(target);
    if (target && menus.drag)
        menus.drag->popup(menuPoint(&tree, point));
}

} // namespace tallowmere
