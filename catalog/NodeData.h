#pragma once
// The item record behind each tree node, and the node that owns it.

#include "common/DisplayText.h"

#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>
#include <memory>

namespace tallowmere {

class TreeRecords;

struct TNodeData {
    QString ID;
    QString Title;
    QString ParentPaperID; // "0" at the top level
    QString indexid;       // position among siblings, decimal text
    QString typeid_;       // type code, decimal text ("typeid" is a C++ keyword)
    bool HasSubFolders = false;
    QString createtime;
    QString ModifyTime;
    QString ExtName;
    qint32 SizeByte = 0;
};

// A tree node that owns its record; the record dies with the node. A node
// made from the tree's records makes its own children only when they are
// first needed (makeChildren): until then it shows the expand control alone.
// Its label
// is the title as views show it (bounded), while the label editor opens on the
// whole title, so that a long title stays reachable and a rename keeps its end.
class TNode : public QTreeWidgetItem {
public:
    static constexpr int Type = QTreeWidgetItem::UserType + 1;
    explicit TNode(TNodeData data) : QTreeWidgetItem(Type), data_(std::move(data))
    {
        setText(0, data_.Title);
        // Labels are renamed in place.
        setFlags(flags() | Qt::ItemIsEditable);
    }
    QVariant data(int column, int role) const override
    {
        if (column == 0 && role == Qt::EditRole)
            return data_.Title;
        return QTreeWidgetItem::data(column, role);
    }
    void setData(int column, int role, const QVariant& value) override
    {
        if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole))
            QTreeWidgetItem::setData(column, Qt::DisplayRole, displayTitle(value.toString()));
        else
            QTreeWidgetItem::setData(column, role, value);
    }
    // The node of record r, with its children left in the records.
    TNode(std::shared_ptr<const TreeRecords> records, int r);
    ~TNode() override;
    TNodeData& data() { return data_; }
    const TNodeData& data() const { return data_; }

private:
    friend void makeChildren(QTreeWidgetItem* item);
    friend struct BranchWalk;
    TNodeData data_;
    std::shared_ptr<const TreeRecords> records_;
    int record_ = -1;
    bool pending_ = false; // children still in the records
};

// Makes the nodes of item's children where they are still in the records
// (its first expansion, or code that works on its children); does nothing
// otherwise. Whoever reads or changes a node's children calls this first.
void makeChildren(QTreeWidgetItem* item);
// Makes every node of item's branch (costs the branch).
void makeBranch(QTreeWidgetItem* item);
// The ids of node's branch, node first, in tree order; read from the records
// below nodes whose children are not made, so that nothing is made.
QStringList branchIds(QTreeWidgetItem* node);
// The title of the parent of the item of this id, as the tree shows it; empty
// at the top level or when the tree has no such item.
QString parentTitle(QTreeWidget* tree, const QString& id);

// The record of a node, or null for a node that has none.
inline TNodeData* nodeData(QTreeWidgetItem* item)
{
    return item && item->type() == TNode::Type ? &static_cast<TNode*>(item)->data() : nullptr;
}

// The node of the item with this id, null when the tree has none. Makes the
// nodes along the way from the top level where they are not made yet: costs
// the depth times the siblings on the way, not the size of the tree.
QTreeWidgetItem* nodeById(QTreeWidget* tree, const QString& id);

// Text as a number, 0 when it is not one (positions and type codes travel as text).
inline int toIntOr0(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

} // namespace tallowmere
