// The Search dialog: its controls, and the statement it builds, checked as
// text and by the rows it finds in a real archive.

#include "tests/search/SearchRows.h"
#include "catalog/NodeData.h"
#include "catalog/TreeLoader.h"
#include "search/SearchForm.h"
#include "tests/support/ArchiveFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <functional>

using namespace tallowmere;

namespace {

// The branch statements follow this with " where id in (...)", and all the others use kWhole.
const QString kSelect = QStringLiteral("select Title,CreateTime,ModifyTime,SizeByte,ExtName,ID,typeid from Paper ");
const QString kWhole = kSelect + QStringLiteral(" where 1=1 ");
// The day is fixed, so the date defaults and the expected date texts do not depend on the clock.
// The begin dates default to one week earlier.
const QDate kToday(2026, 12, 11);

// Each test gets a seeded archive, its loaded tree, and a Search dialog over that tree with the
// fixed day.
struct Fixture {
    test::ArchiveFolder archive;
    Dataset ds;
    QTreeWidget tree;
    // The dialog takes the tree so that the branch scope can read the current item and its
    // descendants.
    TForm_Search dialog {&tree, kToday};

    Fixture()
    {
        archive.connect()->exec(test::kSearchRows);
        ds.setConnection(archive.connect());
        loadTree(&tree, ds);
    }
    QStringList found(const QString& sql)
    {
        QStringList ids;
        // A failed query returns a marker list, so a broken statement never equals an expected
        // empty result.
        if (!runQuery(ds, sql))
            return {QStringLiteral("<failed>")};
        for (; !ds.eof(); ds.next())
            ids << ds.fieldByName(QStringLiteral("ID")).asString();
        ds.close();
        // The ids are sorted so that the comparison ignores the statement's row order.
        ids.sort();
        return ids;
    }
    void select(const QString& id)
    {
        for (int i = 0; i < tree.topLevelItemCount(); ++i) // nodes are made as branches open
            makeBranch(tree.topLevelItem(i));
        // Every item whose id matches becomes current. If none matches, the current item is left
        // as it was.
        for (QTreeWidgetItemIterator it(&tree); *it; ++it)
            if (nodeData(*it)->ID == id)
                tree.setCurrentItem(*it);
    }
};

using Setup = std::function<void(Fixture&)>;

// SkipEmptyParts makes ids("") an empty list, the same as found() gives for a statement that
// matches no row.
QStringList ids(const char* list)
{
    return QString::fromLatin1(list).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

class TestSearchStatement : public QObject {
    Q_OBJECT
private slots:
    void dialogAtStart()
    {
        QTreeWidget tree;
        TForm_Search d(&tree, kToday);
        QCOMPARE(d.windowTitle(), QStringLiteral("Search"));
        // The size is fixed: the minimum equals the maximum.
        QCOMPARE(d.size(), QSize(403, 184));
        QCOMPARE(d.minimumSize(), d.maximumSize());
        QVERIFY(d.CheckBox_Title->isChecked());
        for (QCheckBox* b : {d.CheckBox_Body, d.CheckBox_CrtDateTime, d.CheckBox_MdfDateTime, d.CheckBox_Size,
                             d.CheckBox_Type, d.CheckBox_Mht, d.CheckBox_Txt, d.CheckBox_Others})
            QVERIFY2(!b->isChecked(), qPrintable(b->objectName()));
        QVERIFY(d.CheckBox_Htm->isChecked());
        QCOMPARE(d.CheckBox_Mht->text(), QStringLiteral("*.mht "));
        QCOMPARE(d.CheckBox_Txt->text(), QStringLiteral("*.txt "));
        QCOMPARE(d.Label4->text(), QStringLiteral("kb  and"));
        QCOMPARE(d.Edit_BeginKb->text(), QStringLiteral("0"));
        QCOMPARE(d.Edit_EndKb->text(), QStringLiteral("1024"));
        // The begin dates are kToday minus seven days.
        QCOMPARE(d.DTP_CrtDateBegin->date(), QDate(2026, 12, 4));
        QCOMPARE(d.DTP_MdfDateBegin->date(), QDate(2026, 12, 4));
        QCOMPARE(d.DTP_CrtDateEnd->date(), kToday);
        QCOMPARE(d.DTP_MdfDateEnd->date(), kToday);
        QVERIFY(d.Button1->isDefault());
        QCOMPARE(d.Button1->text(), QStringLiteral("Search"));
        QCOMPARE(d.Button2->text(), QStringLiteral("Cancel"));
        // The title history starts empty. Only the title input shows at first, because only its
        // box is checked.
        QCOMPARE(d.ComboBox_Title->count(), 0);
        QVERIFY(!d.ComboBox_Title->isHidden());
        QVERIFY(d.ComboBox_Body->isHidden());
        QVERIFY(d.DTP_CrtDateBegin->isHidden());
        QVERIFY(d.Edit_EndKb->isHidden());
        QVERIFY(d.CheckBox_Others->isHidden());
    }

    // A click on a criterion box shows or hides exactly that criterion's inputs.
    void boxesShowTheirInputs()
    {
        QTreeWidget tree;
        TForm_Search d(&tree, kToday);
        // The dialog must be shown, or isVisible would be false for every input.
        d.show();
        const QList<QPair<QCheckBox*, QList<QWidget*>>> table {
            {d.CheckBox_Title, {d.ComboBox_Title}},
            {d.CheckBox_Body, {d.ComboBox_Body}},
            {d.CheckBox_CrtDateTime, {d.Label1, d.DTP_CrtDateBegin, d.Label2, d.DTP_CrtDateEnd}},
            {d.CheckBox_MdfDateTime, {d.Label6, d.DTP_MdfDateBegin, d.Label7, d.DTP_MdfDateEnd}},
            {d.CheckBox_Size, {d.Label3, d.Edit_BeginKb, d.Label4, d.Edit_EndKb, d.Label5}},
            {d.CheckBox_Type, {d.CheckBox_Htm, d.CheckBox_Mht, d.CheckBox_Txt, d.CheckBox_Others}}};
        // Each box is clicked twice, so both the showing and the hiding are checked against its
        // checked state.
        for (const auto& [box, inputs] : table) {
            for (int round = 0; round < 2; ++round) {
                // The click lands 5 pixels from the box's left edge, halfway down.
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
                for (QWidget* w : inputs)
                    QCOMPARE(w->isVisible(), box->isChecked());
            }
        }
    }

    void kbFieldsTakeDigitsOnly()
    {
        QTreeWidget tree;
        TForm_Search d(&tree, kToday);
        // The size box is checked first, so Edit_BeginKb is shown and can take the typed keys.
        d.CheckBox_Size->click();
        d.show();
        d.Edit_BeginKb->clear();
        // Only the digits 1, 2 and 3 get through. Letters, the blank, the minus sign and ';' are
        // dropped.
        QTest::keyClicks(d.Edit_BeginKb, QStringLiteral("1a2 -3;x"));
        QCOMPARE(d.Edit_BeginKb->text(), QStringLiteral("123"));
        QTest::keyClick(d.Edit_BeginKb, Qt::Key_Backspace);
        QCOMPARE(d.Edit_BeginKb->text(), QStringLiteral("12"));
        // Text that is not typed (a paste) cannot bring anything else in either.
        d.Edit_BeginKb->insert(QStringLiteral("0 or 1=1"));
        QCOMPARE(d.Edit_BeginKb->text(), QStringLiteral("12"));
    }

    void statement_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QStringList>("found");

        // Each row built with this starts from the title box unchecked and then applies its own
        // changes.
        auto only = [](Setup more) {
            return Setup([more](Fixture& f) {
                f.dialog.CheckBox_Title->setChecked(false);
                more(f);
            });
        };
        // A checked title box with empty text builds an exact "Title = ''" test, which matches the
        // rows with an empty title: a2 and c.
        QTest::newRow("first opening: empty title only")
            << Setup([](Fixture&) {}) << kWhole + QStringLiteral("and Title = '' ") << ids("a2 c");
        // The apostrophe is doubled inside the SQL literal.
        QTest::newRow("title with an apostrophe")
            << Setup([](Fixture& f) { f.dialog.ComboBox_Title->setEditText(QStringLiteral("Tom's")); })
            << kWhole + QStringLiteral("and Title like '%Tom''s%' ") << ids("a1");
        // The underscore is left unescaped, so it matches any one character and finds both "b" and
        // "b1".
        QTest::newRow("title: underscore stays a wildcard")
            << Setup([](Fixture& f) { f.dialog.ComboBox_Title->setEditText(QStringLiteral("Beta_1")); })
            << kWhole + QStringLiteral("and Title like '%Beta_1%' ") << ids("b b1");
        // The trailing blank is kept in the pattern. like ignores ASCII case, yet no title
        // contains "alpha" followed by a blank.
        QTest::newRow("title: blanks kept, like ignores ASCII case")
            << Setup([](Fixture& f) { f.dialog.ComboBox_Title->setEditText(QStringLiteral("ALPHA ")); })
            << kWhole + QStringLiteral("and Title like '%ALPHA %' ") << ids("");
        // With no criterion checked, the statement is kWhole alone, which matches all seven rows.
        QTest::newRow("nothing checked finds everything")
            << only([](Fixture&) {}) << kWhole << ids("a a1 a2 a2x b b1 c");
        // The list still starts with the fixed '&@$9' entry, so the in() is never empty. Here it
        // finds no row.
        QTest::newRow("type with no extension box") << only([](Fixture& f) {
            f.dialog.CheckBox_Type->setChecked(true);
            f.dialog.CheckBox_Htm->setChecked(false);
        }) << kWhole + QStringLiteral("and ExtName in('&@$9') ")
                                                    << ids("");
        // "Others" alone excludes every known extension.
        QTest::newRow("type with only others") << only([](Fixture& f) {
            f.dialog.CheckBox_Type->setChecked(true);
            f.dialog.CheckBox_Htm->setChecked(false);
            f.dialog.CheckBox_Others->setChecked(true);
        }) << kWhole + QStringLiteral("and ExtName not in ('&@$9','.htm','.html','.mht','.txt') ")
                                               << ids("a2x b1 c");
        // The htm box stands for both .htm and .html.
        QTest::newRow("type htm and txt") << only([](Fixture& f) {
            f.dialog.CheckBox_Type->setChecked(true);
            f.dialog.CheckBox_Txt->setChecked(true);
        }) << kWhole + QStringLiteral("and ExtName in('&@$9','.htm','.html','.txt') ")
                                          << ids("a a1 b");
        // With others checked, the unchecked extensions are excluded. Because mht is checked, .mht
        // stays out of the not-in list.
        QTest::newRow("type others and mht") << only([](Fixture& f) {
            f.dialog.CheckBox_Type->setChecked(true);
            f.dialog.CheckBox_Htm->setChecked(false);
            f.dialog.CheckBox_Mht->setChecked(true);
            f.dialog.CheckBox_Others->setChecked(true);
        }) << kWhole + QStringLiteral("and ExtName not in ('&@$9','.htm','.html','.txt') ")
                                             << ids("a2 a2x b1 c");
        // With every extension box checked, no ExtName clause is added at all.
        QTest::newRow("type with all four boxes adds nothing") << only([](Fixture& f) {
            f.dialog.CheckBox_Type->setChecked(true);
            for (QCheckBox* b : {f.dialog.CheckBox_Mht, f.dialog.CheckBox_Txt, f.dialog.CheckBox_Others})
                b->setChecked(true);
        }) << kWhole << ids("a a1 a2 a2x b b1 c");
        // " 2 " is trimmed to 2. Both bounds are inclusive and multiplied by 1024 in SQL; the end
        // keeps its default of 1024.
        QTest::newRow("size between bounds, inclusive") << only([](Fixture& f) {
            f.dialog.CheckBox_Size->setChecked(true);
            f.dialog.Edit_BeginKb->setText(QStringLiteral(" 2 "));
        }) << kWhole + QStringLiteral(" and SizeByte >= 2*1024  and SizeByte <= 1024*1024 ")
                                                        << ids("a1 a2 a2x");
        // When both fields are blank, the size criterion adds nothing.
        QTest::newRow("size with both fields empty") << only([](Fixture& f) {
            f.dialog.CheckBox_Size->setChecked(true);
            f.dialog.Edit_BeginKb->clear();
            f.dialog.Edit_EndKb->setText(QStringLiteral("  "));
        }) << kWhole << ids("a a1 a2 a2x b b1 c");
        // An empty begin drops the lower bound. "<= 0" matches only b, since a null size fails any
        // comparison in SQL.
        QTest::newRow("size with only an upper bound") << only([](Fixture& f) {
            f.dialog.CheckBox_Size->setChecked(true);
            f.dialog.Edit_BeginKb->clear();
            f.dialog.Edit_EndKb->setText(QStringLiteral("0"));
        }) << kWhole + QStringLiteral(" and SizeByte <= 0*1024 ")
                                                       << ids("b");
        // An empty body text tests for a null PlainText, and that clause ends without a blank.
        QTest::newRow("body with empty text: null page text only")
            << only([](Fixture& f) { f.dialog.CheckBox_Body->setChecked(true); })
            << kWhole + QStringLiteral("and PlainText is null") << ids("a2 b");
        // The body clause names the column "plaintext" and keeps the typed case.
        QTest::newRow("body word") << only([](Fixture& f) {
            f.dialog.CheckBox_Body->setChecked(true);
            f.dialog.ComboBox_Body->setEditText(QStringLiteral("FOX"));
        }) << kWhole + QStringLiteral("and plaintext like '%FOX%' ")
                                   << ids("a");
        // The date range covers whole days: the begin date at 00:00:00 and the end date at
        // 23:59:59.
        QTest::newRow("created: whole days, both ends") << only([](Fixture& f) {
            f.dialog.CheckBox_CrtDateTime->setChecked(true);
            f.dialog.DTP_CrtDateBegin->setDate(QDate(2026, 12, 1));
            f.dialog.DTP_CrtDateEnd->setDate(QDate(2026, 12, 4));
        })
                                                        << kWhole
                + QStringLiteral("and CreateTime >= '2026-12-01 00:00:00' and CreateTime <= '2026-12-04 23:59:59' ")
                                                        << ids("a a1 b b1");
        QTest::newRow("modified: whole days, both ends") << only([](Fixture& f) {
            f.dialog.CheckBox_MdfDateTime->setChecked(true);
            f.dialog.DTP_MdfDateBegin->setDate(QDate(2026, 12, 1));
            f.dialog.DTP_MdfDateEnd->setDate(QDate(2026, 12, 4));
        })
                                                         << kWhole
                + QStringLiteral("and ModifyTime >= '2026-12-01 00:00:00' and ModifyTime <= '2026-12-04 23:59:59' ")
                                                         << ids("a2 a2x b b1");
        // With no current item, the id list holds only '^', so nothing is found.
        QTest::newRow("branch without a selection") << Setup([](Fixture& f) {
            f.dialog.searchScope = kScopeBranch;
            f.dialog.CheckBox_Title->setChecked(false);
        }) << kSelect + QStringLiteral(" where id in ('^') ")
                                                    << ids("");
        // The branch lists the current item and everything under it, after '^'.
        QTest::newRow("branch of a last child") << Setup([](Fixture& f) {
            f.dialog.searchScope = kScopeBranch;
            f.dialog.CheckBox_Title->setChecked(false);
            f.select(QStringLiteral("a2"));
        }) << kSelect + QStringLiteral(" where id in ('^','a2','a2x') ")
                                                << ids("a2 a2x");
        // The ids follow the tree's order. The title box is still checked with empty text, so
        // "Title = ''" is added and only a2 remains.
        QTest::newRow("branch in tree order") << Setup([](Fixture& f) {
            f.dialog.searchScope = kScopeBranch;
            f.select(QStringLiteral("a"));
        }) << kSelect + QStringLiteral(" where id in ('^','a','a1','a2','a2x') and Title = '' ")
                                              << ids("a2");
        // The clauses come in a fixed order: created, modified, type, size, title, body. The dates
        // left unset keep their defaults (end kToday, begin kToday minus seven).
        QTest::newRow("every criterion, in order")
            << Setup([](Fixture& f) {
                   TForm_Search& d = f.dialog;
                   for (QCheckBox* b : {d.CheckBox_Body, d.CheckBox_CrtDateTime, d.CheckBox_MdfDateTime,
                                        d.CheckBox_Size, d.CheckBox_Type})
                       b->setChecked(true);
                   d.ComboBox_Title->setEditText(QStringLiteral("page"));
                   d.ComboBox_Body->setEditText(QStringLiteral("page"));
                   d.DTP_CrtDateBegin->setDate(QDate(2026, 12, 4));
                   d.DTP_MdfDateEnd->setDate(QDate(2026, 12, 5));
               })
            << kWhole
                + QStringLiteral(
                    "and CreateTime >= '2026-12-04 00:00:00' and CreateTime <= '2026-12-11 23:59:59' "
                    "and ModifyTime >= '2026-12-04 00:00:00' and ModifyTime <= '2026-12-05 23:59:59' "
                    "and ExtName in('&@$9','.htm','.html')  and SizeByte >= 0*1024  and SizeByte <= 1024*1024 "
                    "and Title like '%page%' and plaintext like '%page%' ")
            << ids("a1");
    }
    void statement()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, statement);
        QFETCH(QStringList, found);
        Fixture f;
        setup(f);
        // searchStatement only reads what buildStatement last made.
        f.dialog.buildStatement();
        QCOMPARE(f.dialog.searchStatement(), statement);
        QCOMPARE(f.found(f.dialog.searchStatement()), found);
    }

    void historiesGrowOnEverySearch()
    {
        Fixture f;
        TForm_Search& d = f.dialog;
        d.ComboBox_Title->setEditText(QStringLiteral("fox "));
        d.ComboBox_Body->setEditText(QStringLiteral("   ")); // unchecked box, blank text: no entry
        // Each build adds the title text to its history as it stands, blanks included.
        d.buildStatement();
        d.buildStatement();                                    // duplicates allowed
        d.ComboBox_Body->setEditText(QStringLiteral("quick")); // box unchecked, still remembered
        d.buildStatement();
        QStringList titles, bodies;
        for (int i = 0; i < d.ComboBox_Title->count(); ++i)
            titles << d.ComboBox_Title->itemText(i);
        for (int i = 0; i < d.ComboBox_Body->count(); ++i)
            bodies << d.ComboBox_Body->itemText(i);
        // Three builds give three identical entries, with the trailing blank kept.
        QCOMPARE(titles, QStringList({"fox ", "fox ", "fox "}));
        // The blank body text was skipped. "quick" was added even though the body box was
        // unchecked.
        QCOMPARE(bodies, QStringList({"quick"}));
    }

    // Enter in a text field starts the search as Search does; Enter elsewhere
    // only builds the statement and leaves the dialog open.
    void enterBuildsSearchCloses_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("title") << "title";
        QTest::newRow("body") << "body";
        QTest::newRow("size from") << "from";
    }
    void enterBuildsSearchCloses()
    {
        QFETCH(QString, field);
        Fixture f;
        TForm_Search& d = f.dialog;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.ComboBox_Title->setEditText(QStringLiteral("Alpha"));
        d.CheckBox_Title->setFocus();
        // Enter on a check box only builds the statement. The dialog stays open.
        QTest::keyClick(d.CheckBox_Title, Qt::Key_Return);
        QCOMPARE(d.searchStatement(), kWhole + QStringLiteral("and Title like '%Alpha%' "));
        QVERIFY(d.isVisible());
        // The title is not added again on Enter: one build gives one entry.
        QCOMPARE(d.ComboBox_Title->count(), 1); // only the build adds to the history
        d.ComboBox_Title->setEditText(QStringLiteral("Beta"));
        if (field == QLatin1String("from")) {
            // The box is checked and its click handler called, so the field is shown and can take
            // focus.
            d.CheckBox_Size->setChecked(true);
            d.CheckBox_SizeClick();
        } else if (field == QLatin1String("body")) {
            d.CheckBox_Body->setChecked(true);
            d.CheckBox_BodyClick();
            d.ComboBox_Body->setEditText(QStringLiteral("word"));
        }
        // For a combo box the key goes to its line edit; for the size field it goes to
        // Edit_BeginKb.
        QWidget* target = field == QLatin1String("title") ? static_cast<QWidget*>(d.ComboBox_Title->lineEdit())
            : field == QLatin1String("body")              ? static_cast<QWidget*>(d.ComboBox_Body->lineEdit())
                                                          : static_cast<QWidget*>(d.Edit_BeginKb);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        // Enter in a text field builds the statement and accepts the dialog, which hides it.
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // The statement was built again with "Beta", so it does not keep the earlier "Alpha".
        QVERIFY(d.searchStatement().contains(QStringLiteral("and Title like '%Beta%' ")));
        if (field != QLatin1String("title"))
            return;
        // Cancel keeps the last statement.
        d.show();
        d.ComboBox_Title->setEditText(QStringLiteral("Gamma"));
        // Escape rejects without building, so "Gamma" never reaches the statement.
        QTest::keyClick(&d, Qt::Key_Escape);
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(d.searchStatement(), kWhole + QStringLiteral("and Title like '%Beta%' "));
    }
};

QTEST_MAIN(TestSearchStatement)
#include "test_search_statement.moc"
