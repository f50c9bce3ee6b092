// Loading the catalog tree from a real archive file.

#include "catalog/NodeData.h"
#include "catalog/TreeImages.h"
#include "catalog/TreeLoader.h"
#include "tests/support/ArchiveFixture.h"

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>
#include <functional>

using namespace tallowmere;

// Qt Test cases for loadTree on the paper table of a temporary archive. The tree is built with its
// top level only, and further levels come from makeChildren. The cases check node data, images by
// type code and the depth that loadTree returns. The reference for comparison is a plain walk that
// runs one query per parent.
class TestTreeLoader : public QObject {
    Q_OBJECT

    // Inserts an item row; type code and size as given.
    static void insert(Connection& c, const QString& id, const QString& title, const QString& parent, int index,
                       int type = 4, const QString& size = QStringLiteral("0"))
    {
        // The first arg fills %1 to %3, the next two fill %4 and %5, and the last fills %6 to %9.
        // createtime is the first 19 characters of the id, so "2024-01-01 00:00:00#3" stores
        // "2024-01-01 00:00:00". size goes in unquoted, so the text "NULL" stores an SQL null.
        // HasSubFolders is 1 only for type 4.
        c.exec(QStringLiteral("insert into paper(id,title,ParentPaperID,indexid,typeid,createtime,ModifyTime,"
                              "ExtName,SizeByte,HasSubFolders) values(%1,%2,%3,%4,%5,%6,%7,'.txt',%8,%9)")
                   .arg(quoted(id), quoted(title), quoted(parent))
                   .arg(index)
                   .arg(type)
                   .arg(quoted(id.left(19)), quoted(QStringLiteral("2024-01-02 03:04:05")), size,
                        type == 4 ? QStringLiteral("1") : QStringLiteral("0")));
    }

    // Tests write their rows through a connection inside an inner block and call load only after
    // that block ends.
    struct Loaded {
        test::ArchiveFolder folder;
        Dataset pQ;
        QTreeWidget tree;
        // Holds loadTree's result. A chain of 300 single-child rows is expected to give 300.
        int deepest = 0;
        void load()
        {
            // If the archive does not open, QVERIFY returns from load only, leaving deepest at 0
            // and the tree empty.
            QVERIFY(openArchiveDatabase(pQ, folder.path));
            deepest = loadTree(&tree, pQ);
        }
    };

    // Children are made on demand, so makeChildren runs before counting them. The result is column
    // 0 text in child order.
    static QStringList titles(QTreeWidgetItem* parent)
    {
        QStringList out;
        makeChildren(parent);
        for (int i = 0; i < parent->childCount(); ++i)
            out << parent->child(i)->text(0);
        return out;
    }

private slots:
    // A paper table with no rows gives no top-level items.
    void emptyTableGivesEmptyTree()
    {
        Loaded l;
        l.load();
        QCOMPARE(l.tree.topLevelItemCount(), 0);
    }

    // Children come out by indexid (0, 2, 5), not in insert order. A row whose parent "gone" does
    // not exist is absent, and so is its child. The top level holds the two rows with parent "0",
    // ordered 0 then 1. The apostrophe in "It's second" exercises quoting.
    void siblingsInPositionOrderOrphansHidden()
    {
        Loaded l;
        {
            auto c = l.folder.connect();
            insert(*c, QStringLiteral("2024-01-01 00:00:01"), QStringLiteral("Top"), QStringLiteral("0"), 0);
            insert(*c, QStringLiteral("2024-01-01 00:00:02"), QStringLiteral("five"),
                   QStringLiteral("2024-01-01 00:00:01"), 5);
            insert(*c, QStringLiteral("2024-01-01 00:00:03"), QStringLiteral("zero"),
                   QStringLiteral("2024-01-01 00:00:01"), 0);
            insert(*c, QStringLiteral("2024-01-01 00:00:04"), QStringLiteral("two"),
                   QStringLiteral("2024-01-01 00:00:01"), 2);
            insert(*c, QStringLiteral("2024-01-01 00:00:05"), QStringLiteral("orphan"), QStringLiteral("gone"), 0);
            insert(*c, QStringLiteral("2024-01-01 00:00:06"), QStringLiteral("orphan's child"),
                   QStringLiteral("2024-01-01 00:00:05"), 0);
            insert(*c, QStringLiteral("2024-01-01 00:00:07"), QStringLiteral("It's second"), QStringLiteral("0"), 1, 5,
                   QStringLiteral("NULL"));
        }
        l.load();
        QCOMPARE(l.tree.topLevelItemCount(), 2);
        QTreeWidgetItem* top = l.tree.topLevelItem(0);
        QCOMPARE(titles(top), (QStringList {"zero", "two", "five"}));
        // Making the children does not expand the parent.
        QVERIFY(!top->isExpanded());
        QCOMPARE(l.tree.topLevelItem(1)->text(0), QStringLiteral("It's second"));

        // After ordering by indexid, child 2 is "five" (index 5).
        const TNodeData* d = nodeData(top->child(2));
        QVERIFY(d);
        QCOMPARE(d->ID, QStringLiteral("2024-01-01 00:00:02"));
        QCOMPARE(d->Title, QStringLiteral("five"));
        QCOMPARE(d->ParentPaperID, QStringLiteral("2024-01-01 00:00:01"));
        QCOMPARE(d->indexid, QStringLiteral("5"));
        QCOMPARE(d->typeid_, QStringLiteral("4"));
        QCOMPARE(d->HasSubFolders, true);
        // This id is exactly 19 characters long, so createtime equals the id.
        QCOMPARE(d->createtime, QStringLiteral("2024-01-01 00:00:02"));
        QCOMPARE(d->ModifyTime, QStringLiteral("2024-01-02 03:04:05"));
        QCOMPARE(d->ExtName, QStringLiteral(".txt"));
        QCOMPARE(nodeData(l.tree.topLevelItem(1))->SizeByte, 0); // null size reads as 0
        QCOMPARE(nodeData(l.tree.topLevelItem(1))->HasSubFolders, false);
    }

    // A row whose id is "0" matches the top-level parent key. It must get no children, or the top
    // level would repeat beneath it.
    void itemWithIdZeroHasNoChildren()
    {
        Loaded l;
        {
            auto c = l.folder.connect();
            insert(*c, QStringLiteral("0"), QStringLiteral("zero id"), QStringLiteral("0"), 0);
            insert(*c, QStringLiteral("2024-01-01 00:00:01"), QStringLiteral("other"), QStringLiteral("0"), 1);
        }
        l.load();
        QCOMPARE(l.tree.topLevelItemCount(), 2);
        QCOMPARE(l.tree.topLevelItem(0)->text(0), QStringLiteral("zero id"));
        makeChildren(l.tree.topLevelItem(0));
        QCOMPARE(l.tree.topLevelItem(0)->childCount(), 0);
    }

    // The tree as a walk of one query per parent gives it: depth, id, title
    // and image of every row reached from the top level, in tree order.
    static QStringList referenceOutline(const std::shared_ptr<Connection>& c)
    {
        QStringList out;
        // std::function lets the lambda call itself. depth starts at 1 for the top level. Rows
        // sharing an indexid fall back to rowid, which is insert order.
        std::function<void(const QString&, int)> walk = [&](const QString& parent, int depth) {
            Dataset ds(c);
            QVERIFY(runQuery(ds,
                             QStringLiteral("select id,title,typeid from paper where ParentPaperID = %1 "
                                            "order by indexid, rowid")
                                 .arg(quoted(parent))));
            // All rows are read and the dataset is closed before descending, so no query is left
            // open while the children are queried.
            QList<QStringList> rows;
            for (; !ds.eof(); ds.next())
                rows << QStringList {ds.fieldByName(QStringLiteral("id")).asString(),
                                     ds.fieldByName(QStringLiteral("title")).asString(),
                                     ds.fieldByName(QStringLiteral("typeid")).asString()};
            ds.close();
            for (const QStringList& r : rows) {
                // The line has the form depth|id|title|image. For example, row b (type 4) under t1
                // gives "2|b|b0|1", since imageIndexForType("4") is 1.
                out << QStringLiteral("%1|%2|%3|%4").arg(depth).arg(r[0], r[1]).arg(imageIndexForType(r[2]));
                // Descending from id "0" would query the top level again without end.
                if (r[0] != QLatin1String("0"))
                    walk(r[0], depth + 1);
            }
        };
        walk(QStringLiteral("0"), 1);
        return out;
    }

    // Uses the same line form as referenceOutline, taken from the widget. An item without node
    // data gives an empty id.
    static QStringList treeOutline(QTreeWidget& tree)
    {
        QStringList out;
        std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* node, int depth) {
            const TNodeData* d = nodeData(node);
            int image = -1;
            // The image index is whichever entry of treeImages has the icon's cacheKey, with the
            // last match winning. It is -1 when none matches.
            for (int i = 0; i < treeImages().size(); ++i)
                if (node->icon(0).cacheKey() == treeImages()[i].cacheKey())
                    image = i;
            out << QStringLiteral("%1|%2|%3|%4").arg(depth).arg(d ? d->ID : QString(), node->text(0)).arg(image);
            // Children are made before each descent, so the whole tree gets built.
            makeChildren(node);
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i), depth + 1);
        };
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            walk(tree.topLevelItem(i), 1);
        return out;
    }

    // Each row string holds id,title,parent,position,type. The cases are: tied and negative
    // positions; orphans and an x/y cycle that never reaches "0"; id 0 at the top; id 0 below the
    // top; a 300-level chain; and an empty table.
    void sameTreeAsAWalkPerParent_data()
    {
        QTest::addColumn<QString>("rows"); // id,title,parent,position,type; rows split by ';'
        QTest::newRow("positions out of order")
            << "t1,Top,0,3,4;t2,Second,0,1,5;a,a5,t1,5,6;b,b0,t1,0,4;c,c2,t1,2,0;d,d2 again,t1,2,7;e,e-1,t1,-1,4;"
               "f,f under b,b,0,4";
        QTest::newRow("orphans and a cycle")
            << "t1,Top,0,0,4;o1,orphan,gone,0,4;o2,orphan child,o1,0,4;x,cycle x,y,0,4;y,cycle y,x,0,4;"
               "k,kept,t1,0,4";
        QTest::newRow("id 0") << "0,zero,0,0,4;z1,child of zero,0,1,4;t1,Top,0,2,4;u,under top,t1,0,4";
        QTest::newRow("id 0 below the top") << "t1,Top,0,0,4;0,zero below,t1,0,4;q,Other,0,1,4";
        QString chain = QStringLiteral("c0,level 0,0,0,4");
        // Each level hangs under the one before, with type i % 10. For example, i = 12 gives
        // "c12,level 12,c11,0,2".
        for (int i = 1; i < 300; ++i)
            chain += QStringLiteral(";c%1,level %1,c%2,0,%3").arg(i).arg(i - 1).arg(i % 10);
        QTest::newRow("300 levels") << chain;
        QTest::newRow("empty") << QString();
    }

    void sameTreeAsAWalkPerParent()
    {
        QFETCH(QString, rows);
        Loaded l;
        QStringList reference;
        {
            auto c = l.folder.connect();
            // The rows are committed before the reference walk and before load reads the archive.
            c->begin();
            for (const QString& row : rows.split(u';', Qt::SkipEmptyParts)) {
                const QStringList f = row.split(u',');
                insert(*c, f[0], f[1], f[2], f[3].toInt(), f[4].toInt());
            }
            c->commit();
            reference = referenceOutline(c);
        }
        l.load();
        // Only the top level is made at first.
        int made = 0;
        // The iterator visits every item in the widget, so the count equals the top-level count
        // only if nothing below has been made.
        for (QTreeWidgetItemIterator it(&l.tree); *it; ++it)
            ++made;
        QCOMPARE(made, l.tree.topLevelItemCount());

        // Branch ids read from the records, before any node below is made.
        QStringList referenceIds;
        // Field 1 of each outline line is the id.
        for (const QString& line : reference)
            referenceIds << line.section(u'|', 1, 1);
        QStringList ids;
        for (int i = 0; i < l.tree.topLevelItemCount(); ++i)
            ids += branchIds(l.tree.topLevelItem(i));
        QCOMPARE(ids, referenceIds);

        // The deepest row is found by id, making the nodes on its way only.
        if (!reference.isEmpty()) {
            // The last reference line is the last row reached depth first; for the chain it is
            // c299.
            const QString last = reference.last().section(u'|', 1, 1);
            QTreeWidgetItem* node = nodeById(&l.tree, last);
            QVERIFY(node);
            QCOMPARE(nodeData(node)->ID, last);
        }
        // o1, o2 and x cannot be reached from "0", so nodeById must find none of them.
        for (const QString& gone : {QStringLiteral("o1"), QStringLiteral("o2"), QStringLiteral("x")})
            QVERIFY(!nodeById(&l.tree, gone));

        // Some nodes were already made by nodeById. treeOutline makes the rest and must still
        // match the reference.
        QCOMPARE(treeOutline(l.tree), reference);
    }

    // The ids differ only after '#'. Since createtime takes 19 characters, every row stores
    // "2024-01-01 00:00:00".
    void deepTreeLoadsWhole()
    {
        Loaded l;
        const int depth = 300;
        {
            auto c = l.folder.connect();
            c->begin();
            QString parent = QStringLiteral("0");
            for (int i = 0; i < depth; ++i) {
                const QString id = QStringLiteral("2024-01-01 00:00:00#%1").arg(i);
                insert(*c, id, QStringLiteral("level %1").arg(i), parent, 0);
                parent = id;
            }
            c->commit();
        }
        l.load();
        QTreeWidgetItem* node = l.tree.topLevelItem(0);
        int levels = 0;
        // Follows child 0 until a node has no children after makeChildren, checking the title at
        // each level.
        while (node) {
            QCOMPARE(node->text(0), QStringLiteral("level %1").arg(levels));
            ++levels;
            makeChildren(node);
            node = node->childCount() ? node->child(0) : nullptr;
        }
        QCOMPARE(levels, depth);
        QCOMPARE(l.deepest, depth);
    }

    void imagesByTypeCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("image");
        // Expected imageIndexForType results; each row is named by its code.
        const QList<QPair<const char*, int>> cases {{"0", 0},  {"4", 1},  {"5", 2},  {"7", 2},   {"10", 2},  {"11", 2},
                                                    {"12", 2}, {"13", 2}, {"14", 2}, {"15", 2},  {"6", 3},   {"8", 3},
                                                    {"9", 3},  {"2", 2},  {"3", 3},  {"16", 16}, {"-1", -1}, {"x", 0}};
        for (const auto& [code, image] : cases)
            QTest::newRow(code) << QString::fromLatin1(code) << image;
    }
    void imagesByTypeCode()
    {
        QFETCH(QString, code);
        QFETCH(int, image);
        QCOMPARE(imageIndexForType(code), image);

        TNodeData d;
        d.typeid_ = code;
        TNode node(d);
        applyTreeImage(&node);
        // applyTreeImage sets an icon only for indexes 0 to 3. For example, "16" gives 16 and a
        // null icon.
        QCOMPARE(node.icon(0).isNull(), image < 0 || image > 3);
        if (image >= 0 && image <= 3)
            QCOMPARE(node.icon(0).cacheKey(), treeImages()[image].cacheKey());
    }

    void failingQueryLeavesTreeEmpty()
    {
        // A file that is not an archive never opens; a dataset without a
        // connection makes the load fail quietly.
        QTreeWidget tree;
        // The stale item shows that a failed load still clears the tree and returns 0.
        tree.addTopLevelItem(new QTreeWidgetItem(QStringList {"stale"}));
        Dataset none;
        QCOMPARE(loadTree(&tree, none), 0);
        QCOMPARE(tree.topLevelItemCount(), 0);
    }
};

QTEST_MAIN(TestTreeLoader)
#include "test_tree_loader.moc"
