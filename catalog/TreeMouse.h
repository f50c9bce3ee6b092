#pragma once
// The tree's mouse handling: the menus a press opens, the node a press shows,
// and the end of a drag inside the tree.

#include <QPoint>

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace tallowmere {

struct MainState;
class CatalogTree;

// The screen point where the tree's menus open: at the pointer, for a tree
// point (viewport coordinates).
QPoint menuPoint(const QTreeWidget* tree, const QPoint& treePoint);

struct TreeMenus {
    QMenu* treeView = nullptr; // PopupMenu_TreeView
    QMenu* addItem = nullptr;  // PopupMenu_AddItem
    QMenu* drag = nullptr;     // PopupMenu_Drag
};

// A mouse press on the tree, before the tree handles it: an empty selection
// offers "Add an item"; a right press on a node selects it and opens the tree
// menu. A left or middle press on the selected node returns that node, whose
// item the caller shows; otherwise null.
QTreeWidgetItem* treeMouseDown(MainState& state, const TreeMenus& menus, Qt::MouseButton button, const QPoint& point);

// A drag from the tree dropped on it at point: the node there becomes the move
// target and the drag menu opens; below the last row nothing happens.
void treeEndDrag(MainState& state, CatalogTree& tree, const TreeMenus& menus, const QPoint& point);

} // namespace tallowmere
