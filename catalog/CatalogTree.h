#pragma once
// The catalog tree widget: labels edited in place (with the label-editing
// flag), drags that start in the tree and end on it reported as a drop point,
// and the move target the drag menu works on. The widget never moves or
// renames a node by itself: renames go through the rename handlers, moves
// through the drag menu and the move operation, so tree and archive stay in step.

#include <QPersistentModelIndex>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

namespace tallowmere {

class CatalogTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit CatalogTree(QWidget* parent = nullptr);

    // True exactly while the label editor is open.
    bool labelEditing() const { return m_labelEditing; }
    void setLabelEditing(bool on) { m_labelEditing = on; }

    // Called when the label editor opens (begin rename) and when the user
    // confirms an edit (finish rename: the handler may replace the text,
    // which then becomes the label).
    void setRenameHandlers(std::function<void(QTreeWidgetItem*)> editing,
                           std::function<void(QTreeWidgetItem*, QString&)> edited);

    // Opens the label editor on the current node (F2 and the menu's "Rename").
    // False when there is none or its label cannot be edited.
    bool renameCurrent();

    // The row a drop would land on, highlighted while something is dragged over the tree.
    QModelIndex dropHighlight() const { return m_dropHighlight; }

    // How long the current node must stay put after a key moved it before it is
    // shown, so that holding an arrow key does not load every item on the way.
    static constexpr int kSettleMs = 300;

    // The node under the last drop point (null when none, or when it has gone since).
    QTreeWidgetItem* moveTarget() const;
    void setMoveTarget(QTreeWidgetItem* node);

signals:
    // A key pressed inside the label editor, before the editor takes it.
    void editorKeyPress(QKeyEvent* event);
    // A drag that started in this tree ended with a drop on it, at point (viewport coordinates).
    void endDrag(const QPoint& point);
    // A mouse press, after the tree has handled it (a left press has selected
    // the node under the pointer), at point (viewport coordinates).
    void mousePressed(Qt::MouseButton button, const QPoint& point);
    // A key moved the current node and it has stayed there for kSettleMs.
    void currentSettled(QTreeWidgetItem* node);
    // Files or folders from outside the program dropped at point (viewport coordinates).
    void filesDropped(const QStringList& paths, const QPoint& point);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class LabelDelegate;
    bool m_labelEditing = false;
    std::function<void(QTreeWidgetItem*)> m_editing;
    std::function<void(QTreeWidgetItem*, QString&)> m_edited;
    QPersistentModelIndex m_moveTarget;
    bool m_dropped = false;
    QPoint m_dropPoint;
    QPersistentModelIndex m_dropHighlight;
    QTimer m_settle;
    void setDropHighlight(const QModelIndex& index);
};

} // namespace tallowmere
