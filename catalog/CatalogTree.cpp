#include "catalog/CatalogTree.h"

#include <QMouseEvent>

#include <QDrag>
#include <QHeaderView>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>

#include <limits>

namespace tallowmere {

// Opens the label editor through begin rename and writes the label through
// finish rename; the flag falls when the editor closes, confirmed or cancelled.
class LabelDelegate : public QStyledItemDelegate {
public:
    explicit LabelDelegate(CatalogTree* tree) : QStyledItemDelegate(tree), m_tree(tree) { }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        m_tree->m_labelEditing = true;
        if (m_tree->m_editing)
            m_tree->m_editing(m_tree->itemFromIndex(index));
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // A line editor keeps 32767 characters by default: a longer title
        // would lose its end on every rename, even one that changes nothing.
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setMaxLength(std::numeric_limits<int>::max());
        return editor;
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        QString text = line->text();
        if (m_tree->m_edited)
            m_tree->m_edited(m_tree->itemFromIndex(index), text);
        m_tree->m_labelEditing = false;
        model->setData(index, text, Qt::EditRole);
    }

    // The editor passes its keys on to the tree's key handling first.
    bool eventFilter(QObject* editor, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            emit m_tree->editorKeyPress(static_cast<QKeyEvent*>(event));
        return QStyledItemDelegate::eventFilter(editor, event);
    }

    void destroyEditor(QWidget* editor, const QModelIndex& index) const override
    {
        m_tree->m_labelEditing = false;
        QStyledItemDelegate::destroyEditor(editor, index);
    }

private:
    CatalogTree* m_tree;
};

CatalogTree::CatalogTree(QWidget* parent) : QTreeWidget(parent)
{
    setItemDelegate(new LabelDelegate(this));
    // The one column is as wide as its widest row: long titles and deep
    // branches scroll sideways instead of being cut at the tree's edge.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        if (QTreeWidgetItem* node = currentItem())
            emit currentSettled(node);
    });
}

bool CatalogTree::renameCurrent()
{
    const QModelIndex index = currentIndex();
    if (!index.isValid())
        return false;
    scrollTo(index);
    return edit(index, QAbstractItemView::EditKeyPressed, nullptr);
}

void CatalogTree::keyPressEvent(QKeyEvent* event)
{
    QTreeWidgetItem* before = currentItem();
    QTreeWidget::keyPressEvent(event);
    if (currentItem() != before && !m_labelEditing)
        m_settle.start(); // restarted by every step: only the node where the keys stop is shown
}

void CatalogTree::setDropHighlight(const QModelIndex& index)
{
    if (QModelIndex(m_dropHighlight) == index)
        return;
    m_dropHighlight = QPersistentModelIndex(index);
    viewport()->update();
}

void CatalogTree::paintEvent(QPaintEvent* event)
{
    QTreeWidget::paintEvent(event);
    if (!m_dropHighlight.isValid())
        return;
    QRect row = visualRect(m_dropHighlight);
    row.setLeft(0);
    row.setRight(viewport()->width() - 1);
    QPainter painter(viewport());
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlpha(70);
    painter.fillRect(row, fill);
    painter.setPen(palette().color(QPalette::Highlight));
    painter.drawRect(row.adjusted(0, 0, -1, -1));
}

void CatalogTree::setRenameHandlers(std::function<void(QTreeWidgetItem*)> editing,
                                    std::function<void(QTreeWidgetItem*, QString&)> edited)
{
    m_editing = std::move(editing);
    m_edited = std::move(edited);
}

QTreeWidgetItem* CatalogTree::moveTarget() const
{
    return m_moveTarget.isValid() ? itemFromIndex(m_moveTarget) : nullptr;
}

void CatalogTree::setMoveTarget(QTreeWidgetItem* node)
{
    m_moveTarget = node ? QPersistentModelIndex(indexFromItem(node)) : QPersistentModelIndex();
}

void CatalogTree::startDrag(Qt::DropActions)
{
    QTreeWidgetItem* source = currentItem();
    if (!source)
        return;
    // The drag carries only a marker: the drop handler reads the source from the selection.
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("application/x-tallowmere-node"), QByteArray());
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    m_dropped = false;
    drag->exec(Qt::MoveAction);
    if (m_dropped)
        emit endDrag(m_dropPoint);
}

// Whatever is dragged over the tree is accepted.
void CatalogTree::dragEnterEvent(QDragEnterEvent* event)
{
    event->acceptProposedAction();
    setDropHighlight(indexAt(event->position().toPoint()));
}

void CatalogTree::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
    setDropHighlight(indexAt(event->position().toPoint()));
}

void CatalogTree::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropHighlight({});
    QTreeWidget::dragLeaveEvent(event);
}

// Only the point is kept; the nodes are moved by the drag menu, never here.
// Files from outside are handed on with the point; the tree adds nothing itself.
void CatalogTree::dropEvent(QDropEvent* event)
{
    setDropHighlight({});
    const QPoint point = event->position().toPoint();
    if (event->source() == this) {
        m_dropped = true;
        m_dropPoint = point;
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        return;
    }
    QStringList paths;
    if (event->mimeData())
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
    event->setDropAction(paths.isEmpty() ? Qt::IgnoreAction : Qt::CopyAction);
    event->accept();
    if (!paths.isEmpty())
        emit filesDropped(paths, point);
}

void CatalogTree::mousePressEvent(QMouseEvent* event)
{
    const Qt::MouseButton button = event->button();
    const QPoint point = event->position().toPoint();
    // A press on blank space keeps the selection: the view would clear it, and
    // then every click beside the rows would offer "Add an item".
    if (!itemAt(point) && !selectedItems().isEmpty()) {
        setFocus(Qt::MouseFocusReason);
        event->accept();
    } else {
        QTreeWidget::mousePressEvent(event);
    }
    emit mousePressed(button, point);
}

} // namespace tallowmere
