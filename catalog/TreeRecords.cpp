/*
 * Reads every catalog row once into packed records and builds the tree's nodes from them lazily.
 * The constructor copies each row's texts into large byte pieces, indexes ids in a hash table,
 * groups rows by parent into order_, sorts each group by position, and walks down from the top
 * level to mark reachable rows and find the depth. A RecordsHolder hung on the tree keeps the
 * shared records and makes a branch's nodes when it is first expanded. TNode registers itself in
 * the records so that nodeById and parentTitle can find a made node or make the chain down to it,
 * and they fall back to scanning made items for anything else.
 */
#include "catalog/TreeRecords.h"

#include "catalog/TreeImages.h"

#include "store/Connection.h"
#include "store/RowScan.h"
#include "store/Statements.h"

#include <QHashFunctions>
#include <algorithm>
#include <cstring>

namespace tallowmere {

namespace {

// The row's texts, each with its length in front (one byte, or 0xFF and four).
enum TextField { kId, kTitle, kParent, kIndex, kType, kCreate, kModify, kExt, kTextFields };

// Writes one length prefix and then the bytes, returning the end. A length below 255 takes one
// byte; from 255 on it takes the marker 0xFF plus four native-order bytes. So "abc" takes 4 bytes
// and a 300-byte title takes 305, never more than n + 5.
char* putText(char* out, QByteArrayView text)
{
    const qsizetype n = text.size();
    if (n < 0xFF) {
        *out++ = char(n);
    } else {
        const quint32 len = quint32(n);
        *out++ = char(0xFF);
        std::memcpy(out, &len, 4);
        out += 4;
    }
    if (n > 0)
        std::memcpy(out, text.data(), size_t(n));
    return out + n;
}

// Texts go into pieces of this size, so that growing never copies what was read.
constexpr qsizetype kPiece = qsizetype(1) << 22;

// This only sizes the reservation, so any failure simply gives 0 and nothing is reserved.
qint64 maxRowid(Connection& connection)
{
    try {
        RowScan top(connection, QStringLiteral("select max(rowid) from paper"));
        return top.next() ? qint64(top.number(0)) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

TreeRecords::TreeRecords(Connection& connection)
{
    RowScan scan(connection, stmt::selectTree());
    // Columns as the statement names them.
    enum { cTitle, cId, cHasSub, cParent, cIndex, cType, cCreate, cModify, cSize, cExt };
    // The pieces stay local until the scan ends and are then moved into pieces_.
    std::vector<Piece> pieces;
    Piece* piece = nullptr;
    // Rows are about as many as the largest rowid: room for them at once.
    if (const qint64 top = maxRowid(connection); top > 0 && top < (qint64(1) << 26))
        recs_.reserve(size_t(top));
    while (scan.next()) {
        // The order must follow TextField, because field() finds a text by counting prefixes in
        // this order.
        const QByteArrayView texts[kTextFields] = {scan.text(cId),     scan.text(cTitle), scan.text(cParent),
                                                   scan.text(cIndex),  scan.text(cType),  scan.text(cCreate),
                                                   scan.text(cModify), scan.text(cExt)};
        qsizetype need = 0;
        for (const QByteArrayView& t : texts)
            need += t.size() + 5;
        // A new piece is opened when the row might not fit. A row larger than 4 MiB (kPiece) gets
        // a piece of exactly its own size.
        if (!piece || piece->used + need > piece->capacity) {
            pieces.emplace_back();
            piece = &pieces.back();
            piece->capacity = std::max(kPiece, need);
            piece->bytes.reset(new char[size_t(piece->capacity)]);
        }
        Rec rec;
        // The piece index goes in the high 32 bits and the offset in the low 32. For example,
        // offset 100 in the third piece gives 2 << 32 | 100.
        rec.text = (quint64(pieces.size() - 1) << 32) | quint64(piece->used);
        char* out = piece->bytes.get() + piece->used;
        for (const QByteArrayView& t : texts)
            out = putText(out, t);
        // The actual bytes written can be fewer than need, so the rest of the piece stays usable.
        piece->used = out - piece->bytes.get();
        // posKind 0 is null, 1 a number and 2 anything else; before() sorts nulls, then numbers,
        // then texts.
        if (scan.isNumber(cIndex)) {
            rec.posKind = 1;
            rec.pos = scan.number(cIndex);
        } else {
            rec.posKind = scan.isNull(cIndex) ? 0 : 2;
        }
        rec.hasSub = scan.boolean(cHasSub);
        rec.size = scan.integer(cSize);
        recs_.push_back(rec);
    }
    // This gives back whatever the maxRowid reservation held beyond the rows read.
    recs_.shrink_to_fit();
    pieces_ = std::move(pieces);

    const int n = size();
    nodes_.assign(n, nullptr);
    // Ids into an open-addressing table (ids are unique in the archive).
    size_t cap = 16;
    // The capacity is a power of two, at least 16 and at least twice the rows, so masking replaces
    // modulo and the table is never more than half full. For example, 100 rows give 256 slots.
    while (cap < size_t(n) * 2)
        cap <<= 1;
    slots_.assign(cap, 0);
    for (int r = 0; r < n; ++r) {
        const QByteArrayView id = field(recs_[r], kId);
        // Linear probing: step to the next slot until it is empty or already holds this id.
        size_t s = hashOf(id) & (cap - 1);
        while (slots_[s] != 0 && field(recs_[slots_[s] - 1], kId) != id)
            s = (s + 1) & (cap - 1);
        // When the id is already present, the earlier row keeps the slot and the later one is
        // never found.
        if (slots_[s] == 0)
            slots_[s] = r + 1;
    }

    // Parents: "0" is the top level; a parent id no row has leaves the row out.
    constexpr int kNoParent = -2;
    // Index n counts the top level, so that parent indices and the top level share one array.
    std::vector<qint32> counts(size_t(n) + 1, 0); // [n] counts the top level
    for (Rec& rec : recs_) {
        const QByteArrayView p = field(rec, kParent);
        // A parent of "0" means the top level. An unknown parent gets -2, distinct from kTop (-1),
        // and the row falls out of every group.
        if (p == QByteArrayView("0")) {
            rec.parent = kTop;
        } else {
            const int found = lookup(p);
            rec.parent = found >= 0 ? found : kNoParent;
        }
        if (rec.parent != kNoParent)
            ++counts[rec.parent == kTop ? size_t(n) : size_t(rec.parent)];
    }
    // Each parent's children side by side in order_, in stored order first.
    std::vector<qint32> groupStart(size_t(n) + 1, 0);
    // Prefix sums give each group's start. For example, counts {2, 0, 1, top 3} give starts {0, 2,
    // 2, 3} and 6 slots in all.
    qint32 at = 0;
    for (size_t i = 0; i <= size_t(n); ++i) {
        groupStart[i] = at;
        at += counts[i];
    }
    order_.assign(size_t(at), 0);
    // fill advances within each group as rows are placed, so each group starts in stored order.
    std::vector<qint32> fill = groupStart;
    for (int r = 0; r < n; ++r) {
        const int p = recs_[r].parent;
        if (p != kNoParent)
            order_[size_t(fill[p == kTop ? size_t(n) : size_t(p)]++)] = r;
    }
    // Siblings by position; rows of one position stay in stored order.
    auto sortGroup = [&](qint32 first, qint32 count) {
        auto b = order_.begin() + first;
        auto e = b + count;
        auto less = [this](int a, int c) { return before(a, c); };
        // An already ordered group skips the sort; stable_sort keeps rows of equal position in
        // stored order.
        if (!std::is_sorted(b, e, less))
            std::stable_sort(b, e, less);
    };
    // The item whose id is "0" is never given children.
    for (int r = 0; r < n; ++r) {
        // first is set even for a record with no children, so the range child(first) to
        // child(first + count) is always valid.
        recs_[r].first = groupStart[r];
        recs_[r].count = field(recs_[r], kId) == QByteArrayView("0") ? 0 : counts[r];
        if (recs_[r].count > 1)
            sortGroup(recs_[r].first, recs_[r].count);
    }
    topFirst_ = groupStart[n];
    topCount_ = counts[n];
    sortGroup(topFirst_, topCount_);

    // Reach from the top level, level by level, for the depth and to leave out
    // rows whose chain of parents never ends at the top (cycles).
    std::vector<qint32> level(order_.begin() + topFirst_, order_.begin() + topFirst_ + topCount_);
    std::vector<qint32> next;
    int depth = 0;
    while (!level.empty()) {
        next.clear();
        bool counted = false;
        for (int r : level) {
            if (recs_[r].reached)
                continue;
            recs_[r].reached = true;
            // A record with id "0" is marked reached, but its children are not followed and it
            // does not make its level count toward the depth.
            if (field(recs_[r], kId) == QByteArrayView("0"))
                continue; // as in a walk that skips the children of "0"
            counted = true;
            for (int c = 0; c < recs_[r].count; ++c)
                next.push_back(order_[size_t(recs_[r].first + c)]);
        }
        // deepest_ is the last level with a counted record. For example, two top rows, one of them
        // with a childless child, give 2.
        ++depth;
        if (counted)
            deepest_ = depth;
        level.swap(next);
    }
}

// Skips k prefixed texts from the record's start and returns the next one; kParent, for example,
// skips the id and the title.
QByteArrayView TreeRecords::field(const Rec& rec, int k) const
{
    const char* p = pieces_[rec.text >> 32].bytes.get() + (rec.text & 0xFFFFFFFFu);
    for (;;) {
        quint32 n = quint8(*p++);
        if (n == 0xFF) {
            std::memcpy(&n, p, 4);
            p += 4;
        }
        if (k-- == 0)
            return QByteArrayView(p, n);
        p += n;
    }
}

// Rows of different kinds order by kind; numbers compare by value and texts bytewise. Two nulls
// compare equal, so stable_sort keeps their stored order.
bool TreeRecords::before(int a, int b) const
{
    const Rec& x = recs_[a];
    const Rec& y = recs_[b];
    if (x.posKind != y.posKind)
        return x.posKind < y.posKind;
    if (x.posKind == 1)
        return x.pos < y.pos;
    if (x.posKind == 2)
        return field(x, kIndex) < field(y, kIndex);
    return false;
}

quint32 TreeRecords::hashOf(QByteArrayView id) const
{
    return quint32(qHash(id, 0));
}

// Probing stops at the first empty slot, which always exists because the table is at most half
// full.
int TreeRecords::lookup(QByteArrayView id) const
{
    if (slots_.empty())
        return -1;
    const size_t mask = slots_.size() - 1;
    for (size_t s = hashOf(id) & mask; slots_[s] != 0; s = (s + 1) & mask)
        if (field(recs_[slots_[s] - 1], kId) == id)
            return slots_[s] - 1;
    return -1;
}

int TreeRecords::find(const QString& id) const
{
    // The stored texts are the row's bytes, so the id is compared in UTF-8.
    return lookup(id.toUtf8());
}

QString TreeRecords::id(int r) const
{
    return QString::fromUtf8(field(recs_[r], kId));
}

// Every call decodes all the texts into a new TNodeData.
TNodeData TreeRecords::data(int r) const
{
    const Rec& rec = recs_[r];
    TNodeData d;
    d.ID = QString::fromUtf8(field(rec, kId));
    d.Title = QString::fromUtf8(field(rec, kTitle));
    d.HasSubFolders = rec.hasSub;
    d.ParentPaperID = QString::fromUtf8(field(rec, kParent));
    d.indexid = QString::fromUtf8(field(rec, kIndex));
    d.typeid_ = QString::fromUtf8(field(rec, kType));
    d.createtime = QString::fromUtf8(field(rec, kCreate));
    d.ModifyTime = QString::fromUtf8(field(rec, kModify));
    d.SizeByte = rec.size;
    d.ExtName = QString::fromUtf8(field(rec, kExt));
    return d;
}

} // namespace tallowmere

// ---- nodes made from the records

namespace tallowmere {

namespace {

// The tree's records, kept beside it for the nodes made later.
class RecordsHolder : public QObject {
public:
    // As a child of the tree, the holder is deleted with it. The object name is how holderOf finds
    // it again.
    explicit RecordsHolder(QTreeWidget* tree) : QObject(tree)
    {
        setObjectName(QStringLiteral("tallowmere-tree-records"));
        // A branch's nodes are made when it is first opened.
        connect(tree, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* item) { makeChildren(item); });
    }
    std::shared_ptr<const TreeRecords> records;
};

// Looks only among the tree's direct children, and creates the holder when make is set.
RecordsHolder* holderOf(QTreeWidget* tree, bool make)
{
    auto* holder = static_cast<RecordsHolder*>(
        tree->findChild<QObject*>(QStringLiteral("tallowmere-tree-records"), Qt::FindDirectChildrenOnly));
    if (!holder && make)
        holder = new RecordsHolder(tree);
    return holder;
}

TNode* makeNode(const std::shared_ptr<const TreeRecords>& records, int r)
{
    auto* node = new TNode(records, r);
    applyTreeImage(node);
    return node;
}

// The live node of record r in tree, or null.
TNode* liveNode(const TreeRecords& records, int r, QTreeWidget* tree)
{
    // A node registered for r counts only while it is in this tree; one that was taken out of the
    // tree or belongs to another tree gives null.
    TNode* node = records.node(r);
    return node && node->treeWidget() == tree ? node : nullptr;
}

} // namespace

// Registers the node for its record. A record with children is marked pending and shows an expand
// arrow before any child exists.
TNode::TNode(std::shared_ptr<const TreeRecords> records, int r) : TNode(records->data(r))
{
    records_ = std::move(records);
    record_ = r;
    records_->setNode(r, this);
    if (records_->childCount(r) > 0) {
        pending_ = true;
        setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
}

TNode::~TNode()
{
    // The slot is cleared only if it still names this node.
    if (records_ && records_->node(record_) == this)
        records_->setNode(record_, nullptr);
}

void makeChildren(QTreeWidgetItem* item)
{
    if (!item || item->type() != TNode::Type)
        return;
    auto* node = static_cast<TNode*>(item);
    // pending_ is cleared before the children are built, so each node's children are made at most
    // once.
    if (!node->pending_)
        return;
    node->pending_ = false;
    const TreeRecords& records = *node->records_;
    const int r = node->record_;
    QList<QTreeWidgetItem*> made;
    made.reserve(records.childCount(r));
    for (int i = 0; i < records.childCount(r); ++i)
        made.append(makeNode(node->records_, records.child(records.firstChild(r) + i)));
    // Once the real children are added, the arrow follows them instead of being forced on.
    node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    node->addChildren(made);
}

// Makes every node below item. Children are pushed in reverse, so they are popped in order, depth
// first.
void makeBranch(QTreeWidgetItem* item)
{
    if (!item)
        return;
    std::vector<QTreeWidgetItem*> stack {item};
    while (!stack.empty()) {
        QTreeWidgetItem* n = stack.back();
        stack.pop_back();
        makeChildren(n);
        for (int i = n->childCount() - 1; i >= 0; --i)
            stack.push_back(n->child(i));
    }
}

// Depth first over nodes, and over records below nodes whose children are not made.
struct BranchWalk {
    // Returns the ids of the branch in preorder. Below a pending node it walks the records instead
    // of making nodes; a Step with a null item stands for a record.
    static QStringList ids(QTreeWidgetItem* top)
    {
        QStringList out;
        if (!top)
            return out;
        struct Step {
            QTreeWidgetItem* item;
            int record;
            const TreeRecords* records;
        };
        std::vector<Step> stack {{top, -1, nullptr}};
        while (!stack.empty()) {
            const Step s = stack.back();
            stack.pop_back();
            if (s.item) {
                if (const TNodeData* rec = nodeData(s.item))
                    out << rec->ID;
                auto* node = s.item->type() == TNode::Type ? static_cast<TNode*>(s.item) : nullptr;
                if (node && node->pending_) {
                    const TreeRecords& records = *node->records_;
                    for (int i = records.childCount(node->record_) - 1; i >= 0; --i)
                        stack.push_back({nullptr, records.child(records.firstChild(node->record_) + i), &records});
                } else {
                    for (int i = s.item->childCount() - 1; i >= 0; --i)
                        stack.push_back({s.item->child(i), -1, nullptr});
                }
            } else {
                out << s.records->id(s.record);
                for (int i = s.records->childCount(s.record) - 1; i >= 0; --i)
                    stack.push_back({nullptr, s.records->child(s.records->firstChild(s.record) + i), s.records});
            }
        }
        return out;
    }
};

QStringList branchIds(QTreeWidgetItem* node)
{
    return BranchWalk::ids(node);
}

// Climbs from the record until it meets a made node, then makes children down the chain. For
// example, with only grandparent g made, the chain is [r, p]: makeChildren(g) creates p, and
// makeChildren(p) creates r, which is returned.
QTreeWidgetItem* nodeById(QTreeWidget* tree, const QString& id)
{
    if (!tree)
        return nullptr;
    if (const RecordsHolder* holder = holderOf(tree, false); holder && holder->records) {
        const std::shared_ptr<const TreeRecords>& records = holder->records;
        const int r = records->find(id);
        if (r >= 0 && records->reachable(r)) {
            // Up to the nearest node that is made, then down again making children.
            std::vector<int> chain;
            int a = r;
            TNode* made = nullptr;
            // The climb stops at the first live node or at kTop; chain holds the records passed on
            // the way, starting with r.
            while (a != TreeRecords::kTop && !(made = liveNode(*records, a, tree))) {
                chain.push_back(a);
                a = records->parent(a);
            }
            if (chain.empty())
                return made;
            if (made)
                makeChildren(made);
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                TNode* node = liveNode(*records, *it, tree);
                if (!node)
                    break; // gone from the tree since the load
                if (*it == r)
                    return node;
                makeChildren(node);
            }
        }
    }
    // Items added since the load: all of them are made.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const TNodeData* rec = nodeData(*it);
        if (rec && rec->ID == id)
            return *it;
    }
    return nullptr;
}

QString parentTitle(QTreeWidget* tree, const QString& id)
{
    if (!tree)
        return {};
    if (const RecordsHolder* holder = holderOf(tree, false); holder && holder->records) {
        const TreeRecords& records = *holder->records;
        const int r = records.find(id);
        if (r >= 0 && records.reachable(r)) {
            // A made node may have moved, so its parent in the tree is used rather than the
            // recorded one.
            if (TNode* node = liveNode(records, r, tree)) {
                const TNodeData* parent = nodeData(node->parent());
                return parent ? parent->Title : QString();
            }
            // Not made: neither it nor its parent has moved or been renamed since the load.
            const int p = records.parent(r);
            if (p == TreeRecords::kTop)
                return {};
            if (TNode* parent = liveNode(records, p, tree))
                return parent->data().Title;
            // With no live parent node, the title is decoded from the recorded parent.
            return records.data(p).Title;
        }
    }
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (const TNodeData* rec = nodeData(*it); rec && rec->ID == id) {
            const TNodeData* parent = nodeData((*it)->parent());
            return parent ? parent->Title : QString();
        }
    return {};
}

std::shared_ptr<const TreeRecords> treeRecords(QTreeWidget* tree)
{
    const RecordsHolder* holder = holderOf(tree, false);
    return holder ? holder->records : nullptr;
}

void setTreeRecords(QTreeWidget* tree, std::shared_ptr<const TreeRecords> records)
{
    // Creates the holder on first use; passing null records, as loadTree does first, drops the
    // previous records.
    holderOf(tree, true)->records = std::move(records);
}

} // namespace tallowmere
