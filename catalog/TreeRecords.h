#pragma once
// Every row of the catalog tree, read once into compact records: the texts of
// all rows in one buffer, the rows grouped by parent in tree order. The tree's
// nodes are made from these only for the branches that are shown (TNode), so
// that opening, showing and closing follow what the user sees, not the size
// of the archive.

#include "catalog/NodeData.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

namespace tallowmere {

class Connection;

class TreeRecords {
public:
    static constexpr int kTop = -1; // the parent of top-level records

    // Reads every row in one scan; throws EngineError when the read fails.
    explicit TreeRecords(Connection& connection);

    int size() const { return int(recs_.size()); }
    // The records below r (kTop: the top level), in tree order: index range into child().
    int firstChild(int r) const { return r == kTop ? topFirst_ : recs_[r].first; }
    int childCount(int r) const { return r == kTop ? topCount_ : recs_[r].count; }
    int child(int at) const { return order_[at]; }
    // The parent record (kTop at the top level); only for reachable records.
    int parent(int r) const { return recs_[r].parent; }
    // True when the record is reached from the top level (orphans and cycles are not).
    bool reachable(int r) const { return recs_[r].reached; }
    // The record of this id, -1 when none.
    int find(const QString& id) const;
    QString id(int r) const;
    TNodeData data(int r) const;
    // The deepest level reached (top level 1; 0 when the tree is empty).
    int deepest() const { return deepest_; }

    // The node made from record r, while it lives.
    TNode* node(int r) const { return nodes_[r]; }
    void setNode(int r, TNode* node) const { nodes_[r] = node; }

private:
    struct Rec {
        quint64 text = 0; // the row's texts: piece << 32 | offset in it
        double pos = 0;   // position when numeric
        qint32 parent = kTop;
        qint32 first = 0;
        qint32 count = 0;
        qint32 size = 0;
        quint8 posKind = 0; // order of SQLite's kinds: null, number, text
        bool hasSub = false;
        bool reached = false;
    };
    QByteArrayView field(const Rec& rec, int k) const;
    bool before(int a, int b) const;
    quint32 hashOf(QByteArrayView id) const;
    int lookup(QByteArrayView id) const;

    struct Piece {
        std::unique_ptr<char[]> bytes;
        qsizetype used = 0;
        qsizetype capacity = 0;
    };
    std::vector<Piece> pieces_; // texts of all rows, in pieces of a few megabytes
    std::vector<Rec> recs_;
    std::vector<qint32> order_;
    std::vector<qint32> slots_; // open addressing: record + 1, 0 empty
    int topFirst_ = 0;
    int topCount_ = 0;
    int deepest_ = 0;
    mutable std::vector<TNode*> nodes_;
};

// The records the tree's nodes were last loaded from (null before any load).
std::shared_ptr<const TreeRecords> treeRecords(QTreeWidget* tree);
void setTreeRecords(QTreeWidget* tree, std::shared_ptr<const TreeRecords> records);

} // namespace tallowmere
