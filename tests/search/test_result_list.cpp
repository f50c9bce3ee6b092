// The result list: filling it from a statement on a real archive, sorting it
// by a column, and finding a line's item in the tree.

#include "tests/search/SearchRows.h"
#include "catalog/NodeData.h"
#include "catalog/TreeLoader.h"
#include "common/DisplayText.h"
#include "common/MainState.h"
#include "search/ResultList.h"
#include "tests/support/ArchiveFixture.h"
#include "tests/support/FakeProgress.h"

#include <QLabel>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

using namespace tallowmere;

namespace {

// Every test appends its condition straight after "where 1=1 ". Examples are "order by id" and
// "and Title like ...", so no clause has to decide whether it comes first.
const QString kAll = QStringLiteral(
    "select Title,CreateTime,ModifyTime,SizeByte,ExtName,ID,typeid from Paper  where 1=1 ");

// Each test gets an archive seeded with the shared search rows, a tree loaded from it, a prepared
// result list, and a MainState wired to all of them.
struct Fixture {
    test::ArchiveFolder archive;
    Dataset pQ;
    QTreeWidget tree;
    QTreeWidget list;
    // Each panel starts as "old", so the tests can see that filling the list rewrites panel 0 and
    // empties panels 1 to 3.
    QLabel panels[4];
    MainState state;

    Fixture()
    {
        // The rows go in before loadTree runs, so the tree is built with them and selectResultLine
        // can find them later.
        archive.connect()->exec(test::kSearchRows);
        pQ.setConnection(archive.connect());
        loadTree(&tree, pQ);
        // prepareResultList sets up the columns; the tests later check that the id and type id
        // columns are hidden.
        prepareResultList(&list);
        // fillResultList and selectResultLine reach the dataset and the tree only through the
        // state, so these pointers must be set before either is called.
        state.pQ = &pQ;
        state.tree = &tree;
        for (int i = 0; i < 4; ++i) {
            panels[i].setText(QStringLiteral("old"));
            state.statusPanels[i] = &panels[i];
        }
    }
};

// A list of lines "title|size" (other columns: the line's number as id).
void fill(QTreeWidget& list, const QStringList& lines)
{
    // The list is cleared and prepared again, so the lines come only from this call.
    list.clear();
    prepareResultList(&list);
    int n = 0;
    for (const QString& text : lines) {
        // parts.value() gives empty text for a missing part. So "b|" or "x" gets an empty size,
        // and "9|9" gets title "9" and size "9".
        const QStringList parts = text.split(u'|');
        auto* line = new QTreeWidgetItem(&list);
        line->setText(ColTitle, parts.value(0));
        line->setText(ColSize, parts.value(1));
        // The id is the line's position in lines, so a test can map a line that a sort moved back
        // to its source text with lines.value(id).
        line->setText(ColId, QString::number(n++));
    }
}

// This collects column c of every top-level line, from top to bottom, in the order shown.
QStringList column(QTreeWidget& list, int c)
{
    QStringList out;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        out << list.topLevelItem(i)->text(c);
    return out;
}

// Splitting on commas turns "10,9,2" into three expected texts.
QStringList split(const char* text)
{
    return QString::fromUtf8(text).split(u',');
}

} // namespace

class TestResultList : public QObject {
    Q_OBJECT
private slots:
    // Cancel keeps what was found so far, marked as partial; also in the
    // middle of a long scan that has found nothing yet.
    void cancelShowsPartialResults_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("cancelAt"); // the progress text at which Cancel is pressed
        QTest::addColumn<QString>("found");
        // Cancel fires when the progress text reads "3 found so far", so only the first three rows
        // by id are kept: a, a1 and a2.
        QTest::newRow("after three rows") << "order by id"
                                          << "3 found so far"
                                          << "a,a1,a2";
        // The subquery counts to 5000000 and is never 0, so no row matches and the scan runs long
        // while the text still says "0 found so far".
        QTest::newRow("in a long scan") << "and (with recursive c(x) as (select 1 union all select x + 1 from c "
                                           "where x < 5000000) select count(*) from c) = 0"
                                        << "0 found so far"
                                        << "";
    }
    void cancelShowsPartialResults()
    {
        QFETCH(QString, condition);
        QFETCH(QString, cancelAt);
        QFETCH(QString, found);
        Fixture f;
        test::FakeProgress progress;
        // The two progress numbers are ignored; only the last text shown decides the cancel.
        progress.cancelWhen = [&](qint64, qint64) { return progress.lastText == cancelAt; };
        f.state.progress = &progress;
        // A cancelled search still counts as a success: fillResultList returns true and keeps the
        // lines.
        QVERIFY(fillResultList(f.state, &f.list, kAll + condition));
        // One progress run, titled "Searching", covers the whole fill.
        QCOMPARE(progress.titles, QStringList {"Searching"});
        QCOMPARE(column(f.list, ColId).join(u','), found);
        // The partial count in panel 0 must equal the number of lines actually kept.
        QCOMPARE(
            f.panels[0].text(),
            QStringLiteral("Found %1 results (partial: the search was cancelled)").arg(f.list.topLevelItemCount()));
    }

    void fillsEveryRowInOrder()
    {
        Fixture f;
        QVERIFY(fillResultList(f.state, &f.list, kAll + QStringLiteral("order by id")));
        // The seed holds seven rows, and all of them match the bare "where 1=1".
        QCOMPARE(f.list.topLevelItemCount(), 7);
        QCOMPARE(column(f.list, ColId), split("a,a1,a2,a2x,b,b1,c"));
        const QTreeWidgetItem* a1 = f.list.topLevelItem(1);
        // The last column says where the item lies: under "a".
        const QStringList texts {
            "Tom's page", "2026-12-04 23:59:59",         "2026-12-05 00:00:00", "2048", ".htm", "a1",
            "5",          column(f.list, ColTitle).at(0)};
        for (int c = 0; c < kResultColumns; ++c)
            QCOMPARE(a1->text(c), texts[c]);
        QCOMPARE(f.list.topLevelItem(6)->text(ColSize), QString());   // a null size is empty text
        QCOMPARE(f.list.topLevelItem(0)->text(ColParent), QString()); // "a" lies at the top level
        QVERIFY(f.list.isColumnHidden(ColId));
        QVERIFY(f.list.isColumnHidden(ColTypeId));
        QVERIFY(!f.list.isColumnHidden(ColExt));
        QCOMPARE(f.panels[0].text(), QStringLiteral("Found 7 results"));
        // Panels 1 to 3 go from "old" to empty text.
        for (int i = 1; i < 4; ++i)
            QCOMPARE(f.panels[i].text(), QString());
    }

    void countsOneAndNone_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("status");
        // Only one seeded title contains "Alpha", and no title equals "nothing".
        QTest::newRow("one") << "and Title like '%Alpha%' "
                             << "Found 1 results";
        QTest::newRow("none") << "and Title = 'nothing' "
                              << "Found 0 results";
    }
    void countsOneAndNone()
    {
        QFETCH(QString, condition);
        QFETCH(QString, status);
        Fixture f;
        // The stale line proves that the fill drops earlier lines before adding new ones.
        fill(f.list, {QStringLiteral("stale|1")});
        QVERIFY(fillResultList(f.state, &f.list, kAll + condition));
        QCOMPARE(f.panels[0].text(), status);
        // The second word of "Found 1 results" is the count, so the status text and the line count
        // are checked against each other.
        QCOMPARE(f.list.topLevelItemCount(), status.section(u' ', 1, 1).toInt());
    }

    // A long title reaches the list bounded; the line keeps it whole for
    // sorting and opening, also after a sort has moved it.
    void longTitleIsBoundedInTheList()
    {
        Fixture f;
        // The two titles differ only past what the list shows.
        const QString ending1 = QString(300000, u'a') + u'1';
        const QString ending0 = QString(300000, u'a') + u'0';
        // quoted() turns each long title into an SQL literal; both rows get the same parent and
        // type id.
        f.archive.connect()->exec(QStringLiteral("insert into paper(id,title,ParentPaperID,indexid,typeid) values"
                                                 "('L1',%1,'0',9,4),('L2',%2,'0',10,4);")
                                      .arg(quoted(ending1), quoted(ending0)));
        QVERIFY(fillResultList(f.state, &f.list, kAll + QStringLiteral("and ID like 'L%' order by id")));
        QCOMPARE(column(f.list, ColId), split("L1,L2"));
        for (const QString& shown : column(f.list, ColTitle)) {
            // A shown title is kDisplayTitleChars characters of the title plus one extra
            // character. All but that last character must be the title's start.
            QCOMPARE(shown.size(), kDisplayTitleChars + 1);
            QVERIFY(ending1.startsWith(shown.chopped(1)));
        }
        // sortResultList flips the flag before it sorts, so false becomes true and the click sorts
        // in ascending order.
        bool ascending = false;
        sortResultList(&f.list, ColTitle, ascending);
        // L2 comes first because the comparison uses the whole titles (…a0 before …a1), not the
        // shown texts, which are the same.
        QCOMPARE(column(f.list, ColId), split("L2,L1"));
        QCOMPARE(f.list.topLevelItem(0)->text(ColTitle).size(), kDisplayTitleChars + 1);
        f.list.topLevelItem(0)->setSelected(true);
        ResultLine line;
        // The line hands back the whole title, even though the list shows only a bounded part of
        // it.
        QVERIFY(selectResultLine(f.state, &f.list, line));
        QCOMPARE(line.id, QStringLiteral("L2"));
        QCOMPARE(line.title, ending0);
    }

    // A statement the database refuses must not read as "nothing found".
    void failedStatementIsSaid()
    {
        Fixture f;
        fill(f.list, {QStringLiteral("stale|1")});
        // A refused statement returns false. Panel 0 then says so instead of showing "Found 0
        // results".
        QVERIFY(!fillResultList(f.state, &f.list, kAll + QStringLiteral("and nosuchcolumn = 1")));
        // The stale line is gone after the failure too.
        QCOMPARE(f.list.topLevelItemCount(), 0);
        QCOMPARE(f.panels[0].text(), QStringLiteral("The search could not be run"));
        QCOMPARE(f.panels[1].text(), QString());
    }

    void sorting_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<int>("keyColumn");
        QTest::addColumn<QStringList>("expected");

        // Each title equals its size, so one list serves as the key for both the title and the
        // size column.
        const QStringList numbers = split("9|9,10|10,2|2");
        // The flag starts true, and the first click flips it to false. The sizes are then compared
        // as numbers in descending order: 10, 9, 2.
        QTest::newRow("size, first click: descending, as numbers")
            << numbers << QList<int> {ColSize} << int(ColSize) << split("10,9,2");
        // The second click flips the flag back to true, which gives ascending order: 2, 9, 10.
        QTest::newRow("size, second click: ascending, 9 below 10")
            << numbers << QList<int> {ColSize, ColSize} << int(ColSize) << split("2,9,10");
        // Compared as text, "10" sorts before "2", which sorts before "9".
        QTest::newRow("title ascending: 10 before 9, as text")
            << numbers << QList<int> {ColTitle, ColTitle} << int(ColTitle) << split("10,2,9");
        // The title click sets descending and the size click then sets ascending. The flag is
        // shared across columns, so a change of column does not reset it.
        QTest::newRow("one direction for all columns: title then size")
            << numbers << QList<int> {ColTitle, ColSize} << int(ColSize) << split("2,9,10");
        // By byte, 'B' (0x42) comes before 'a' (0x61), and a prefix sorts first. The UTF-8 lead
        // byte of é is above every ASCII byte.
        QTest::newRow("bytes, not locale: upper case first, prefix first, UTF-8 after ASCII")
            << split("b|,é|,B|,ab|,a|") << QList<int> {ColTitle, ColTitle} << int(ColTitle) << split("B,a,ab,b,é");
        // Empty and blank sizes are read as 0, and -1 stays negative, so ascending order gives -1,
        // 0, 0, 5.
        QTest::newRow("empty and blank sizes count as 0")
            << split("x|5,y|,z| ,w|-1") << QList<int> {ColSize, ColSize} << int(ColSize) << split("-1,0,0,5");
        // The exchange procedure, not a stable sort: of A and C (equal keys) C ends first.
        QTest::newRow("equal keys stay as the exchanges leave them")
            << split("A|2,B|1,C|2,D|1") << QList<int> {ColId, ColSize} << int(ColTitle) << split("B,D,C,A");
        // The ColId click flips the flag to false without moving any line. The title click flips
        // it back to true and sorts in ascending text order.
        QTest::newRow("columns past Type sort nothing but still turn the direction")
            << numbers << QList<int> {ColId, ColTitle} << int(ColTitle) << split("10,2,9");
    }
    void sorting()
    {
        QFETCH(QStringList, lines);
        QFETCH(QList<int>, clicks);
        QFETCH(int, keyColumn);
        QFETCH(QStringList, expected);
        QTreeWidget list;
        fill(list, lines);
        bool ascending = true;
        // One flag runs through every click, as a header would keep it between clicks.
        for (int c : clicks)
            sortResultList(&list, c, ascending);
        QCOMPARE(column(list, keyColumn), expected);
        // Lines move whole: every title still has its own id and size.
        for (int i = 0; i < list.topLevelItemCount(); ++i) {
            const QTreeWidgetItem* line = list.topLevelItem(i);
            // The hidden id indexes the source line, which checks that title and id moved
            // together.
            const QString original = lines.value(line->text(ColId).toInt());
            QCOMPARE(line->text(ColTitle), original.section(u'|', 0, 0));
        }
    }

    // A long list sorts too (the exchange procedure would take minutes there).
    void manyLinesSortFully()
    {
        QTreeWidget list;
        QStringList lines;
        // The sizes fall in 0..10006. With 12000 lines, some sizes repeat.
        for (int i = 0; i < 12000; ++i)
            lines << QStringLiteral("t%1|%2").arg(i).arg((i * 7919) % 10007);
        fill(list, lines);
        bool ascending = true;
        // A single click from true gives descending order, which the >= loop below checks for
        // every neighbouring pair.
        sortResultList(&list, ColSize, ascending);
        QCOMPARE(list.topLevelItemCount(), 12000);
        for (int i = 1; i < list.topLevelItemCount(); ++i)
            QVERIFY(list.topLevelItem(i - 1)->text(ColSize).toInt() >= list.topLevelItem(i)->text(ColSize).toInt());
        for (int i = 0; i < list.topLevelItemCount(); ++i) {
            const QTreeWidgetItem* line = list.topLevelItem(i);
            QCOMPARE(line->text(ColTitle), lines.at(line->text(ColId).toInt()).section(u'|', 0, 0));
        }
    }

    void openingALine()
    {
        Fixture f;
        QVERIFY(fillResultList(f.state, &f.list, kAll + QStringLiteral("order by id")));
        ResultLine line;
        // With nothing selected the call returns false and the tree's current item stays null.
        QVERIFY(!selectResultLine(f.state, &f.list, line)); // nothing selected: nothing happens
        QCOMPARE(f.tree.currentItem(), nullptr);

        f.list.topLevelItem(3)->setSelected(true); // a2x, two levels down
        QVERIFY(selectResultLine(f.state, &f.list, line));
        QCOMPARE(line.id, QStringLiteral("a2x"));
        // The type id and title come from the line's own texts, with the % kept literally.
        QCOMPARE(line.typeId, QStringLiteral("13"));
        QCOMPARE(line.title, QStringLiteral("100% sure"));
        QVERIFY(f.tree.currentItem());
        QCOMPARE(nodeData(f.tree.currentItem())->ID, QStringLiteral("a2x"));

        // A line whose item is not in the tree leaves the selection alone.
        f.list.clearSelection();
        // The renamed id matches no tree item. The call still returns the line's data, but the
        // tree keeps a2x current.
        f.list.topLevelItem(0)->setText(ColId, QStringLiteral("gone"));
        f.list.topLevelItem(0)->setSelected(true);
        QVERIFY(selectResultLine(f.state, &f.list, line));
        QCOMPARE(line.id, QStringLiteral("gone"));
        QCOMPARE(nodeData(f.tree.currentItem())->ID, QStringLiteral("a2x"));
    }
};

QTEST_MAIN(TestResultList)
#include "test_result_list.moc"
