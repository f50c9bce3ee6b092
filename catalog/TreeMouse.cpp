#include "catalog/TreeMouse.h"

#include "catalog/CatalogTree.h"
#include "catalog/RenameDelete.h"
#include "common/MainState.h"

#include <QMenu>
#include <QTreeWidget>

namespace tallowmere {

QPoint menuPoint(const MainState& state, const QWidget* panelBack, const QPoint& treePoint)
{
    const QRect frame = state.window ? state.window->frameGeometry() : QRect();
    const int panelTop = panelBack ? panelBack->y() : 0;
    return QPoint(frame.left() + treePoint.x() + 5, frame.top() + panelTop + treePoint.y() + 30);
}

QTreeWidgetItem* treeMouseDown(MainState& state, const TreeMenus& menus, Qt::MouseButton button, const QPoint& point)
{
    QTreeWidget* tree = state.tree;
    if (!tree)
        return nullptr;
    QTreeWidgetItem* node = tree->itemAt(point);
    QTreeWidgetItem* selected = selectedNode(tree);
    if (!selected) {
        if (menus.addItem)
            menus.addItem->popup(menuPoint(state, menus.panelBack, point));
        return nullptr;
    }
    if (!node)
        return nullptr;
    if (button == Qt::RightButton) {
        tree->setCurrentItem(node);
        if (menus.treeView)
            menus.treeView->popup(menuPoint(state, menus.panelBack, point));
        return nullptr;
    }
    return node == selected ? node : nullptr;
}

void treeEndDrag(MainState& state, CatalogTree& tree, const TreeMenus& menus, const QPoint& point)
{
    QTreeWidgetItem* target = tree.itemAt(point);
    tree.setMoveTarget(target);
    if (target && menus.drag)
        menus.drag->popup(menuPoint(state, menus.panelBack, point));
}

} // namespace tallowmere
