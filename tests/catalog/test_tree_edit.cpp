// Renaming, deleting and moving items through real mouse and key events on
// the main window's tree, with a real archive. After each change the tree is
// loaded again from the archive and compared, as a restart would load it.

#include "app/MainForm.h"
#include "catalog/CatalogTree.h"
#include "common/ActionError.h"
#include "catalog/MoveItems.h"
#include "catalog/TreeMouse.h"
#include "catalog/NodeData.h"
#include "catalog/RenameDelete.h"
#include "catalog/TreeLoader.h"
#include "common/DisplayText.h"
#include "store/Archive.h"
#include "store/Statements.h"
#include "tests/support/ArchiveFixture.h"
#include "tests/support/FakeProgress.h"
#include "tests/support/FakeWebView.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowFixture.h"
#include "tests/support/TreeWindow.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

using namespace tallowmere;

using tallowmere::test::Row;
using tallowmere::test::shape;
using tallowmere::test::Window;

// Each private slot builds its own Window from rows of id, title, parent id (where "0" means top
// level), position and an optional type code, plus optional SQL run on the archive. Window::now()
// and Window::reloaded() render the tree as "title:position" with children in braces, for example
// "A:0{A1:0 A2:3} B:1". Each slot that has a matching _data slot runs once per row that slot adds.
class TestTreeEdit : public QObject {
    Q_OBJECT

    // Opens the label editor with F2 on the selected node.
    static void openEditor(Window& w, QTreeWidgetItem* n, QLineEdit*& editor)
    {
        // Select first, so that F2 acts on this node rather than on whatever was current before.
        w.select(n);
        QTest::keyClick(w.tree, Qt::Key_F2);
        // The assignment inside the macro keeps the editor that was found. If it never appears,
        // QTRY_VERIFY returns from this helper only, not from the calling slot, so every caller
        // checks QTest::currentTestFailed() right after.
        QTRY_VERIFY((editor = w.tree->viewport()->findChild<QLineEdit*>()) && editor->isVisible());
    }

private slots:
    void rename_data()
    {
        // The rows give the type code stored for the renamed item, the keys typed, the title
        // expected afterwards, and whether the rename must be turned down with the error message.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plain") << 4 << "New name"
                               << "New name" << false;
        QTest::newRow("blanks kept around a word") << 4 << "  word  "
                                                   << "  word  " << false;
        // Titles made only of blanks, or left empty, come back as "_", while blanks around a word
        // are kept exactly as typed.
        QTest::newRow("blanks only") << 4 << "   "
                                     << "_" << false;
        QTest::newRow("empty") << 0 << ""
                               << "_" << false;
        QTest::newRow("quote") << 5 << "it's"
                               << "it's" << false;
        // Each of these codes turns the rename down. The title stays "Old" and exactly one error
        // is shown.
        for (int code : {10, 13, 14, 15})
            QTest::newRow(qPrintable(QStringLiteral("refused %1").arg(code))) << code << "Other"
                                                                              << "Old" << true;
    }
    void rename()
    {
        QFETCH(int, type);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QFETCH(bool, refused);
        // "Other item" is a second top-level row, so the tree the rename acts on is not a single
        // node.
        Window w({{"i1", "Old", "0", 0, type}, {"i2", "Other item", "0", 1}});
        QTreeWidgetItem* n = w.node("Old");
        QLineEdit* editor = nullptr;
        openEditor(w, n, editor);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(w.tree->labelEditing());
        // Selecting all first makes the typed keys replace "Old" instead of being added to it.
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        // keyClicks sends nothing for an empty string, so Backspace on the selected text is what
        // clears the editor in the "empty" row.
        if (typed.isEmpty())
            QTest::keyClick(editor, Qt::Key_Backspace);
        // Enter in the editor reaches the tree's key handling, which shows the item.
        w.form->state().currentItemId.clear();
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(w.form->state().currentItemId, QStringLiteral("i1"));
        QTRY_VERIFY(!w.tree->labelEditing());
        QCOMPARE(n->text(0), expected);
        QCOMPARE(nodeData(n)->Title, expected);
        // The brackets keep leading and trailing blanks visible in the stored title. For the row
        // typed as "  word  " the archive must return "[  word  ]".
        QCOMPARE(w.sql(QStringLiteral("select '[' || title || ']' from paper where id = 'i1';")),
                 u'[' + expected + u']');
        // Refused rows expect exactly this one message, and all other rows expect no error at all.
        QCOMPARE(w.prompter.errors,
                 refused ? QStringList {QStringLiteral("Sorry,this item has \".files\" directory,can't be renamed! ")}
                         : QStringList {});
        // The tree in memory must match one loaded fresh from the archive, so the rename reached
        // both.
        QCOMPARE(w.now(), w.reloaded());
    }

    // A long title is stored whole, but the tree is handed a bounded label;
    // the label editor opens on the whole title, and confirming it keeps it whole.
    void longTitle()
    {
        // The title is 40000 'x' followed by "end", 40003 characters in all, which is longer than
        // any label the tree is given.
        const QString title = QString(40000, u'x') + QStringLiteral("end");
        // The row is created with a placeholder and the long title is written by SQL afterwards,
        // so that loading it from the archive is what is checked.
        Window w({{"l", "placeholder", "0", 0}, {"s", "Short", "0", 1}},
                 QStringLiteral("update paper set title = %1 where id = 'l';").arg(quoted(title)));
        // A bounded label is kDisplayTitleChars characters of the title plus one trailing ellipsis
        // (U+2026), while the node data still holds the whole title.
        const auto labelIsBounded = [&](QTreeWidgetItem* n) {
            const QString label = n->text(0);
            QCOMPARE(label.size(), kDisplayTitleChars + 1);
            QVERIFY(label.endsWith(QChar(0x2026)));
            QVERIFY(title.startsWith(label.chopped(1)));
            QCOMPARE(nodeData(n)->Title, title);
        };
        QTreeWidgetItem* n = w.tree->topLevelItem(0);
        labelIsBounded(n);
        // A short title is passed through unchanged, with no ellipsis.
        QCOMPARE(w.node("Short")->text(0), QStringLiteral("Short"));
        QLineEdit* editor = nullptr;
        openEditor(w, n, editor);
        if (QTest::currentTestFailed())
            return;
        // The editor must offer the whole 40003 characters, not the cut-off label.
        QCOMPARE(editor->text(), title);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!w.tree->labelEditing());
        labelIsBounded(n);
        // length() gives 40003 and substr(title, -4) gives "xend", so "40003xend" shows the title
        // was stored whole, end included.
        QCOMPARE(w.sql(QStringLiteral("select length(title) || substr(title, -4) from paper where id = 'l';")),
                 QStringLiteral("40003xend"));
        // After a restart the tree is rebuilt from the archive, and the label must be bounded
        // again.
        w.restart();
        labelIsBounded(w.tree->topLevelItem(0));
    }

    void escThenDelete()
    {
        Window w({{"i1", "Old", "0", 0}});
        QTreeWidgetItem* n = w.node("Old");
        QLineEdit* editor = nullptr;
        openEditor(w, n, editor);
        if (QTest::currentTestFailed())
            return;
        // Delete inside the editor edits the text only.
        editor->setCursorPosition(0);
        QTest::keyClick(editor, Qt::Key_Delete);
        QCOMPARE(editor->text(), QStringLiteral("ld"));
        QVERIFY(w.prompter.asked.isEmpty());
        // Escape drops the edit, so both the label and the stored title stay "Old".
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(!w.tree->labelEditing());
        QCOMPARE(n->text(0), QStringLiteral("Old"));
        QCOMPARE(w.sql(QStringLiteral("select title from paper;")), QStringLiteral("Old"));
        // The Delete key deletes branches again; Shift+Delete too. No keeps everything.
        QTest::keyClick(w.tree, Qt::Key_Delete);
        QTest::keyClick(w.tree, Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(w.prompter.asked,
                 (QStringList {QStringLiteral("Are you sure to delete this branch?"),
                               QStringLiteral("Are you sure to delete this branch?")}));
        // branchDeleted stays false when every question is answered No.
        QVERIFY(!w.form->state().branchDeleted);
        QCOMPARE(w.now(), QStringLiteral("Old:0"));
        QCOMPARE(w.reloaded(), QStringLiteral("Old:0"));
    }

    void deleteBranches_data()
    {
        // depth is how many levels hang below d0. mayStay lists the ids allowed to survive the
        // first pass of the deletion.
        QTest::addColumn<int>("depth");       // levels below the deleted item
        QTest::addColumn<QString>("mayStay"); // rows without a parent a later clean-up removes
        QTest::newRow("two levels below") << 2 << "";
        QTest::newRow("four levels below") << 4 << "d3,d4";
    }
    void deleteBranches()
    {
        QFETCH(int, depth);
        QFETCH(QString, mayStay);
        // d0 (top) > d1 > ... > d<depth>, plus a sibling of d1 and another top-level item z.
        static const char* ids[] = {"d0", "d1", "d2", "d3", "d4"};
        // s1 is a second child of d0 at position 5, and z is a top-level item at position 1 that
        // must survive.
        QList<Row> rows {{"d0", "d0", "0", 0}, {"s1", "s1", "d0", 5}, {"z", "z", "0", 1}};
        // Each new row hangs under the previous id. With depth 4 this builds the chain d0 > d1 >
        // d2 > d3 > d4.
        for (int i = 1; i <= depth; ++i)
            rows.append({ids[i], ids[i], ids[i - 1], 0});
        Window w(rows);
        w.select(w.node("d0"));
        // One scripted answer, true, confirms the single question the Delete key asks.
        w.prompter.answers = {true};
        QTest::keyClick(w.tree, Qt::Key_Delete);
        QCOMPARE(w.prompter.asked, QStringList {QStringLiteral("Are you sure to delete this branch?")});
        QVERIFY(w.form->state().branchDeleted);
        // The item, its children and grandchildren are gone at once; deeper rows
        // may be left without a parent (how many depends on the engine's scan order).
        QStringList left = w.sql(QStringLiteral("select id from paper order by id;")).split(u'\n');
        QVERIFY(left.removeOne(QStringLiteral("z")));
        for (const QString& id : left)
            QVERIFY2(mayStay.split(u',').contains(id), qPrintable(id));
        QCOMPARE(w.now(), QStringLiteral("z:1"));
        QCOMPARE(w.reloaded(), QStringLiteral("z:1"));
        // After a restart only z is loaded, whatever rows remain in the archive without a parent.
        w.restart();
        QCOMPARE(w.now(), QStringLiteral("z:1"));
    }

    // Cancel before the commit leaves the branch in the archive and the tree;
    // once the commit begins, Cancel is no longer offered.
    void deleteCancelled_data()
    {
        // Step numbers count calls made on the progress dialog during the deletion. The row with 0
        // expects the deletion to run to the end.
        QTest::addColumn<int>("cancelAt"); // the step at which Cancel is pressed; 0: never
        QTest::newRow("before the first statement") << 1;
        QTest::newRow("after the item's own row") << 2;
        QTest::newRow("before the orphans") << 3;
        QTest::newRow("never") << 0;
    }
    void deleteCancelled()
    {
        QFETCH(int, cancelAt);
        // d0 has type code 10 and one companion file, so a cancelled deletion must also leave that
        // file row.
        Window w({{"d0", "d0", "0", 0, 10}, {"d1", "d1", "d0", 0}, {"d2", "d2", "d1", 0}, {"z", "z", "0", 1}},
                 QStringLiteral("insert into fileblock(paperid,indexid,TheFileName) values('d0',0,'a.css');"));
        test::FakeProgress progress;
        // Cancel is reported as pressed at the moment the progress step count equals cancelAt.
        progress.cancelWhen = [&](qint64, qint64) { return progress.steps == cancelAt; };
        w.form->state().progress = &progress;
        w.select(w.node("d0"));
        w.prompter.answers = {true};
        w.find<QToolButton>("ToolButton_Delete")->click();
        // Exactly one progress dialog titled "Deleting" is opened and closed once, whether or not
        // Cancel is pressed.
        QCOMPARE(progress.titles, QStringList {"Deleting"});
        QCOMPARE(progress.ends, 1);
        if (cancelAt == 0) {
            // Once the deletion runs to the end, Cancel must not be offered, and only z is left in
            // the archive.
            QVERIFY(!progress.cancellable);
            QCOMPARE(w.sql(QStringLiteral("select group_concat(id) from paper;")), QStringLiteral("z"));
            QVERIFY(w.form->state().branchDeleted);
            return;
        }
        // The dialog records the step at which the cancel was taken. It must be the one asked for,
        // not a later one.
        QCOMPARE(progress.cancelledAtStep, cancelAt);
        // Every paper row, and d0's companion file, is still stored, and the tree still shows d0
        // and its grandchild d2.
        QCOMPARE(w.sql(QStringLiteral("select group_concat(id) from (select id from paper order by id);")),
                 QStringLiteral("d0,d1,d2,z"));
        QCOMPARE(w.sql(QStringLiteral("select count(*) from fileblock;")), QStringLiteral("1"));
        QVERIFY(!w.form->state().branchDeleted);
        QVERIFY(w.node("d0") && w.node("d2"));
        QCOMPARE(w.form->state().statusPanels[0]->text(),
                 QStringLiteral("The deletion was cancelled; the branch is as it was."));
    }

    // Companion files go at once only for the deleted item itself with code 10.
    void deleteFileBlocks_data()
    {
        // type is the code of the deleted page. blocksLeft lists, in order, the owners of the
        // companion files left afterwards.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("blocksLeft");
        // With code 10, page's two files go at once. The child's file stays even though the child
        // also has code 10, because only the deleted item's own files are removed.
        QTest::newRow("10") << 10 << "child";
        QTest::newRow("14") << 14 << "child,page,page";
        QTest::newRow("13") << 13 << "child,page,page";
    }
    void deleteFileBlocks()
    {
        QFETCH(int, type);
        QFETCH(QString, blocksLeft);
        // page has two companion files and its child has one. "other" is the item expected to
        // remain.
        Window w({{"page", "Page", "0", 0, type}, {"child", "Child", "page", 0, 10}, {"other", "Other", "0", 1}},
                 QStringLiteral("insert into fileblock(paperid,indexid,TheFileName) values"
                                "('page',0,'a.css'),('page',1,'b.png'),('child',0,'c.css');"));
        w.select(w.node("Page"));
        w.prompter.answers = {true};
        w.find<QToolButton>("ToolButton_Delete")->click();
        QCOMPARE(w.sql(QStringLiteral(
                     "select group_concat(paperid) from (select paperid from fileblock order by paperid);")),
                 blocksLeft);
        // Only "Other" is reloaded, so the page and its child are gone from the archive even where
        // their companion files remain.
        QCOMPARE(w.reloaded(), QStringLiteral("Other:1"));
        QCOMPARE(w.now(), w.reloaded());
    }

    void deleteAnsweredNoOrNothingSelected()
    {
        Window w({{"a", "A", "0", 0}, {"b", "B", "a", 0}});
        // Nothing selected: no question.
        w.find<QAction>("MenuItem_Del")->trigger();
        QVERIFY(w.prompter.asked.isEmpty());
        // No: nothing changes.
        w.select(w.node("B"));
        // No answer is scripted, so the one question is answered No, and both tree and archive
        // keep A with its child B.
        w.find<QAction>("MenuItem_Del")->trigger();
        QCOMPARE(w.prompter.asked.size(), 1);
        QVERIFY(!w.form->state().branchDeleted);
        QCOMPARE(w.now(), QStringLiteral("A:0{B:0}"));
        QCOMPARE(w.reloaded(), w.now());
    }

    // After a deletion the views follow the tree's new selection (or show
    // nothing), and nothing is ever stored for an item that no longer exists.
    void deletionShowsNewSelection_data()
    {
        // Each row names the item on display, the branch deleted, the item expected on display
        // afterwards, and the text its editor must then hold.
        QTest::addColumn<QString>("shown");    // the item on display, its text edited
        QTest::addColumn<QString>("deleted");  // the branch deleted (selected by keyboard)
        QTest::addColumn<QString>("expected"); // the item on display afterwards
        QTest::addColumn<QString>("text");     // its text in the editor
        QTest::newRow("shown item deleted") << "A"
                                            << "A"
                                            << "b"
                                            << "text of b";
        // When the displayed item sits inside the deleted branch, the view moves on to b as well,
        // and nothing is stored for the deleted A1.
        QTest::newRow("shown item inside the deleted branch") << "A1"
                                                              << "A"
                                                              << "b"
                                                              << "text of b";
        QTest::newRow("last row deleted") << "C"
                                          << "C"
                                          << "b"
                                          << "text of b";
        // The edit of an item that stays is stored before the next is shown.
        QTest::newRow("other branch deleted") << "C"
                                              << "B"
                                              << "c"
                                              << "text of c edited";
    }
    void deletionShowsNewSelection()
    {
        QFETCH(QString, shown);
        QFETCH(QString, deleted);
        QFETCH(QString, expected);
        QFETCH(QString, text);
        // Each item's plain text is set to "text of " plus its id, so the editor contents tell
        // which item is shown.
        Window w({{"a", "A", "0", 0}, {"a1", "A1", "a", 0}, {"b", "B", "0", 1}, {"c", "C", "0", 2}},
                 QStringLiteral("update paper set plaintext = 'text of ' || id;"));
        auto* memo = w.find<QPlainTextEdit>("Memo");
        auto* status = w.find<QLabel>("StatusPanel1");
        MainState& st = w.form->state();
        w.select(w.node(shown.toUtf8()));
        QCOMPARE(memo->toPlainText(), QStringLiteral("text of ") + shown.toLower());
        memo->moveCursor(QTextCursor::End);
        // These typed keys leave the shown item's text modified, which the deletion must either
        // store or drop.
        QTest::keyClicks(memo, QStringLiteral(" edited"));
        // The keyboard moves the selection without showing what it selects.
        w.tree->setFocus();
        w.tree->setCurrentItem(w.node(deleted.toUtf8()));
        QCOMPARE(st.currentItemId, shown.toLower());
        w.prompter.answers = {true};
        // One scripted answer, true, confirms the single question the Delete key asks.
        QTest::keyClick(w.tree, Qt::Key_Delete);
        QVERIFY(st.branchDeleted);
        // selectedNode may return null, and then the empty string is compared with the expected
        // id.
        const TNodeData* rec = nodeData(selectedNode(w.tree));
        QCOMPARE(rec ? rec->ID : QString(), expected);
        QCOMPARE(st.currentItemId, expected);
        QCOMPARE(memo->toPlainText(), text);
        // The newly shown text must not count as modified; otherwise it would be stored again for
        // the wrong item.
        QVERIFY(!memo->document()->isModified());
        QVERIFY2(!status->text().contains(QLatin1String("could not be stored")), qPrintable(status->text()));
        // What is typed now belongs to the item on display and is stored when another is shown.
        memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(memo, QStringLiteral(" more"));
        // Pick a top-level node other than the one on display, so that the click below really
        // switches items.
        QTreeWidgetItem* other = w.tree->topLevelItem(0);
        if (nodeData(other)->ID == expected)
            other = w.tree->topLevelItem(1);
        w.click(other);
        QCOMPARE(st.currentItemId, nodeData(other)->ID);
        QCOMPARE(memo->toPlainText(), QStringLiteral("text of ") + nodeData(other)->ID);
        QVERIFY2(!status->text().contains(QLatin1String("could not be stored")), qPrintable(status->text()));
        // The text typed after the deletion is stored under the item displayed then, for example
        // "text of b more".
        QCOMPARE(w.sql(QStringLiteral("select plaintext from paper where id = '%1';").arg(expected)),
                 text + QStringLiteral(" more"));
    }

    // Deleting every item leaves the views empty; typing then stores nothing anywhere.
    void deletionOfEverythingShowsNothing_data()
    {
        QTest::addColumn<int>("type");
        // Type 4 and type 5 are the two display kinds. After select, webFlag is true only for 5.
        QTest::newRow("text item on display") << 4;
        QTest::newRow("page on display") << 5;
    }
    void deletionOfEverythingShowsNothing()
    {
        QFETCH(int, type);
        Window w({{"a", "A", "0", 0, type}}, QStringLiteral("update paper set plaintext = 'text of a';"));
        auto* memo = w.find<QPlainTextEdit>("Memo");
        MainState& st = w.form->state();
        w.select(w.node("A"));
        QCOMPARE(st.webFlag, type == 5);
        // Text is typed only for type 4, so there is an unsaved edit when the last item is
        // deleted.
        if (type == 4)
            QTest::keyClicks(memo, QStringLiteral("typed "));
        w.prompter.answers = {true};
        QTest::keyClick(w.tree, Qt::Key_Delete);
        QCOMPARE(w.tree->topLevelItemCount(), 0);
        QCOMPARE(st.currentItemId, QString());
        QVERIFY(!st.webFlag);
        // After everything is deleted, Panel2 shows the memo again and the web view is sent to
        // about:blank, even if a page was on display.
        QCOMPARE(w.find<QStackedWidget>("Panel2")->currentWidget(), memo);
        QCOMPARE(w.web->navigations.last(), QStringLiteral("about:blank"));
        QCOMPARE(memo->toPlainText(), QString());
        QVERIFY(!memo->document()->isModified());
        QCOMPARE(w.find<QLabel>("StatusPanel2")->text(), QStringLiteral("Last modified time : "));
        QCOMPARE(w.sql(QStringLiteral("select count(*) from paper;")), QStringLiteral("0"));
        // Typing with nothing on display, then restarting, must still leave the paper table empty.
        QTest::keyClicks(memo, QStringLiteral("more"));
        w.restart();
        QCOMPARE(w.sql(QStringLiteral("select count(*) from paper;")), QStringLiteral("0"));
    }

    void mouse()
    {
        Window w({{"a", "A", "0", 0}, {"b", "B", "0", 1}});
        auto* addMenu = w.find<QMenu>("PopupMenu_AddItem");
        auto* treeMenu = w.find<QMenu>("PopupMenu_TreeView");
        // Nothing selected: a press below the rows offers "Add an item", near the pointer.
        const QPoint below(5, w.tree->viewport()->height() - 3);
        QTest::mouseClick(w.tree->viewport(), Qt::RightButton, {}, below);
        QVERIFY(addMenu->isVisible());
        QVERIFY(!treeMenu->isVisible());
        // The menu's top-left corner is the pointer position, mapped to screen coordinates.
        QCOMPARE(addMenu->pos(), w.tree->viewport()->mapToGlobal(below));
        addMenu->hide();
        QCOMPARE(selectedNode(w.tree), nullptr);
        // A left press selects the node under it first, and then shows it.
        w.click(w.node("B"));
        QCOMPARE(selectedNode(w.tree), w.node("B"));
        QCOMPARE(w.form->state().currentItemId, QStringLiteral("b"));
        QVERIFY(!addMenu->isVisible());
        // A right press selects the node under it and opens the tree menu.
        const QPoint pa2 = w.at(w.node("A"));
        QTest::mouseClick(w.tree->viewport(), Qt::RightButton, {}, pa2);
        QVERIFY(treeMenu->isVisible());
        QCOMPARE(treeMenu->pos(), w.tree->viewport()->mapToGlobal(pa2));
        QCOMPARE(selectedNode(w.tree), w.node("A"));
        QCOMPARE(w.form->state().currentItemId, QStringLiteral("b"));
        treeMenu->hide();
        // Below the last row, with a node selected: no menu, and the selection stays.
        for (Qt::MouseButton b : {Qt::RightButton, Qt::LeftButton}) {
            QTest::mouseClick(w.tree->viewport(), b, {}, QPoint(5, w.tree->viewport()->height() - 3));
            QVERIFY(!treeMenu->isVisible() && !addMenu->isVisible());
            QCOMPARE(selectedNode(w.tree), w.node("A"));
        }
    }

    // A slow second click on the selected node shows it and opens no editor;
    // the menu's "Rename" does.
    void renameOnlyOnRequest()
    {
        Window w({{"a", "A", "0", 0}, {"b", "B", "0", 1}});
        QTreeWidgetItem* a = w.node("A");
        w.select(a);
        // Waiting past the double-click interval, plus 50 ms, keeps the next click from being
        // taken as a double click.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        // Clearing the id proves the second click on the already selected node shows it again.
        w.form->state().currentItemId.clear();
        w.click(a);
        QCOMPARE(w.form->state().currentItemId, QStringLiteral("a"));
        // A second wait gives any delayed label editor time to open. None must appear.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QVERIFY(!w.tree->labelEditing());
        // The right press selects B, so the Rename command triggered afterwards acts on B, not on
        // A.
        QTest::mouseClick(w.tree->viewport(), Qt::RightButton, {}, w.at(w.node("B")));
        auto* menu = w.find<QMenu>("PopupMenu_TreeView");
        QVERIFY(menu->isVisible());
        menu->hide();
        w.find<QAction>("MenuItem_Rename")->trigger();
        QLineEdit* editor = nullptr;
        QTRY_VERIFY((editor = w.tree->viewport()->findChild<QLineEdit*>()) && editor->isVisible());
        QCOMPARE(editor->text(), QStringLiteral("B"));
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(!w.tree->labelEditing());
    }

    // Arrow keys show the node where they stop, once it has stayed there a moment.
    void arrowKeysShowAfterPause()
    {
        // Only D has stored text, so the memo proves that D, and nothing else, was finally shown.
        Window w({{"a", "A", "0", 0}, {"b", "B", "0", 1}, {"c", "C", "0", 2}, {"d", "D", "0", 3}},
                 QStringLiteral("update paper set plaintext = 'text of D' where id = 'd';"));
        w.select(w.node("A"));
        QCOMPARE(w.form->state().currentItemId, QStringLiteral("a"));
        // Three Down presses move the selection from A to D faster than the pause needed before a
        // node is shown.
        QTest::keyClick(w.tree, Qt::Key_Down);
        QTest::keyClick(w.tree, Qt::Key_Down);
        QTest::keyClick(w.tree, Qt::Key_Down);
        // Held keys: nothing on the way is loaded.
        QCOMPARE(w.form->state().currentItemId, QStringLiteral("a"));
        QTRY_COMPARE(w.form->state().currentItemId, QStringLiteral("d"));
        QCOMPARE(selectedNode(w.tree), w.node("D"));
        QCOMPARE(w.find<QPlainTextEdit>("Memo")->toPlainText(), QStringLiteral("text of D"));
    }

    // Ctrl+N adds a new text document below the selected item; Ctrl+S stores
    // the text typed into it although "Autosave Text" is off.
    void newTextAndStoreKeys()
    {
        Window w({{"a", "A", "0", 0}, {"b", "B", "0", 1}});
        w.select(w.node("A"));
        // With autosave off, only Ctrl+S can store the typed text.
        w.form->state().autoSaveAction->setChecked(false);
        QTest::keyClick(w.tree, Qt::Key_N, Qt::ControlModifier);
        // The new item goes right after the selected A at position 1, and B moves from 1 to 2.
        QCOMPARE(w.now(), QStringLiteral("A:0 New Item.txt:1 B:2"));
        QCOMPARE(w.reloaded(), w.now());
        QCOMPARE(selectedNode(w.tree), w.node("New Item.txt"));
        // The status bar shows the new item, not the one selected before.
        QCOMPARE(w.find<QLabel>("StatusPanel1")->text(),
                 QStringLiteral("Created time : ") + nodeData(w.node("New Item.txt"))->createtime);
        QCOMPARE(w.find<QLabel>("StatusPanel4")->text(), QStringLiteral("Type : .txt"));
        auto* memo = w.find<QPlainTextEdit>("Memo");
        const QString id = w.form->state().currentItemId;
        memo->setFocus();
        QTest::keyClicks(memo, QStringLiteral("typed"));
        QVERIFY(memo->document()->isModified());
        // Ctrl+S stores the text and clears the modified flag, even with autosave off.
        QTest::keyClick(memo, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!memo->document()->isModified());
        QCOMPARE(w.sql(QStringLiteral("select plaintext from paper where id = '%1';").arg(id)),
                 QStringLiteral("typed"));
        // The status bar tells the stored size and time.
        QCOMPARE(w.find<QLabel>("StatusPanel3")->text(), QStringLiteral("Size : 5 Bytes"));
        QCOMPARE(w.find<QLabel>("StatusPanel2")->text(),
                 QStringLiteral("Last modified time : ")
                     + w.sql(QStringLiteral("select modifytime from paper where id = '%1';").arg(id)));
    }

    void emptyTreeOffersAddAnItem()
    {
        Window w({});
        // On an empty tree even a left press offers "Add an item".
        QTest::mouseClick(w.tree->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        auto* addMenu = w.find<QMenu>("PopupMenu_AddItem");
        QVERIFY(addMenu->isVisible());
        QCOMPARE(addMenu->actions().first()->text(), QStringLiteral("Add an item"));
        addMenu->hide();
        // The content area says how to begin, until there is an item.
        auto* memo = w.find<QPlainTextEdit>("Memo");
        QVERIFY(memo->isVisible());
        QVERIFY(memo->placeholderText().startsWith(QStringLiteral("The archive is empty.")));
        // Ctrl+N on the empty tree adds the first top-level item, and the memo's hint is cleared.
        QTest::keyClick(w.tree, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(w.tree->topLevelItemCount(), 1);
        QVERIFY(memo->placeholderText().isEmpty());
    }

    void move_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("item"); // drag menu item
        QTest::addColumn<QString>("expected");
        // start is the expected tree for rows where the move must be turned down. In the tree
        // below, A's children sit at positions 0, 3 and 7.
        const QString start = QStringLiteral("A:0{A1:0 A2:3 A3:7} B:1 C:2{C1:0{C11:0}}");
        // B goes right after A at A's position plus 1, which is 1. Siblings at 1 or higher shift
        // up by one first, so C goes from 2 to 3.
        QTest::newRow("B below A (case A)") << "B"
                                            << "A"
                                            << "MenuItem_MoveBlw"
                                            << "A:0{A1:0 A2:3 A3:7} B:1 C:3{C1:0{C11:0}}";
        // A goes after C at position 3. No sibling is at 3 or higher, so B and C keep 1 and 2, and
        // A's old position 0 stays empty.
        QTest::newRow("A below C (case B)") << "A"
                                            << "C"
                                            << "MenuItem_MoveBlw"
                                            << "B:1 C:2{C1:0{C11:0}} A:3{A1:0 A2:3 A3:7}";
        // B takes A's position 0. Every sibling at 0 or higher shifts up first, so A becomes 1 and
        // C becomes 3.
        QTest::newRow("B above A") << "B"
                                   << "A"
                                   << "MenuItem_MoveAbv"
                                   << "B:0 A:1{A1:0 A2:3 A3:7} C:3{C1:0{C11:0}}";
        QTest::newRow("A1 above top-level B") << "A1"
                                              << "B"
                                              << "MenuItem_MoveAbv"
                                              << "A:0{A2:3 A3:7} A1:1 B:2 C:3{C1:0{C11:0}}";
        // A new last child is placed one past the largest position among the children 0, 3 and 7,
        // which gives 8.
        QTest::newRow("subitem onto 0,3,7") << "B"
                                            << "A"
                                            << "MenuItem_MoveSub"
                                            << "A:0{A1:0 A2:3 A3:7 B:8} C:2{C1:0{C11:0}}";
        // Moving onto its own parent still moves A1 to the end, at 8.
        QTest::newRow("subitem onto own parent") << "A1"
                                                 << "A"
                                                 << "MenuItem_MoveSub"
                                                 << "A:0{A2:3 A3:7 A1:8} B:1 C:2{C1:0{C11:0}}";
        // C1 moves with its child C11. B had no children, so C1 gets position 0.
        QTest::newRow("subitem onto leaf, branch along") << "C1"
                                                         << "B"
                                                         << "MenuItem_MoveSub"
                                                         << "A:0{A1:0 A2:3 A3:7} B:1{C1:0{C11:0}} C:2";
        // C goes after A2 at 4 inside A, and A3 shifts from 7 to 8, because 7 is at least 4.
        QTest::newRow("below inside other parent") << "C"
                                                   << "A2"
                                                   << "MenuItem_MoveBlw"
                                                   << "A:0{A1:0 A2:3 C:4{C1:0{C11:0}} A3:8} B:1";
        // Each move command, dropped either onto the source itself or onto its descendant C11,
        // must leave the tree exactly as it started.
        for (const char* item : {"MenuItem_MoveSub", "MenuItem_MoveAbv", "MenuItem_MoveBlw"}) {
            QTest::newRow(qPrintable(QStringLiteral("onto itself %1").arg(item))) << "A"
                                                                                  << "A" << item << start;
            QTest::newRow(qPrintable(QStringLiteral("into own branch %1").arg(item))) << "C"
                                                                                      << "C11" << item << start;
        }
    }
    void move()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, item);
        QFETCH(QString, expected);
        // The positions 0, 3 and 7 under A leave gaps, so the expected strings show which
        // positions each move reuses or shifts.
        Window w({{"a", "A", "0", 0},
                  {"a1", "A1", "a", 0},
                  {"a2", "A2", "a", 3},
                  {"a3", "A3", "a", 7},
                  {"b", "B", "0", 1},
                  {"c", "C", "0", 2},
                  {"c1", "C1", "c", 0},
                  {"c11", "C11", "c1", 0}});
        QTreeWidgetItem* s = w.node(source.toUtf8());
        QTreeWidgetItem* t = w.node(target.toUtf8());
        w.select(s);
        // The drag ends on the target: the drag menu opens at the pointer.
        auto* dragMenu = w.find<QMenu>("PopupMenu_Drag");
        const QPoint drop = w.at(t);
        // endDrag is the tree's signal for a drag that ends at this point in the viewport. It
        // records the node under the point as moveTarget.
        emit w.tree->endDrag(drop);
        QVERIFY(dragMenu->isVisible());
        QCOMPARE(dragMenu->pos(), w.tree->viewport()->mapToGlobal(drop));
        QCOMPARE(w.tree->moveTarget(), t);
        QAction* action = w.find<QAction>(item.toUtf8());
        // The menu is hidden before the action is triggered, so the move runs exactly as the
        // chosen menu entry would run it.
        dragMenu->hide();
        action->trigger();
        QCOMPARE(w.now(), expected);
        QCOMPARE(w.reloaded(), expected);
        // The moved node stays selected in every row, whether or not it was moved.
        QCOMPARE(selectedNode(w.tree), s);
        // Only when the source ends up under a parent must that parent be shown expanded.
        const bool expanded = s->parent() && s != t && s->parent() != s;
        if (expanded)
            QVERIFY(s->parent()->isExpanded());
        // After a restart the tree must again match the expected string, so the positions were
        // stored.
        w.restart();
        QCOMPARE(w.now(), expected);
    }

    // The statement texts, blanks included.
    void statementTexts()
    {
        // The first argument changes only the run of blanks before "where". The parent id is
        // quoted into the statement.
        QCOMPARE(stmt::shiftSiblings(true, QStringLiteral("X"), 3),
                 QStringLiteral("update paper set indexid = indexid + 1"
                                "             "
                                "where parentpaperid = 'X' and indexid >= 3"));
        // The single quote in "it's" is doubled inside the SQL string literal.
        QCOMPARE(stmt::shiftSiblings(false, QStringLiteral("it's"), 0),
                 QStringLiteral("update paper set indexid = indexid + 1"
                                "                 "
                                "where parentpaperid = 'it''s' and indexid >= 0"));
        // Rows whose parent id matches no stored id are deleted, except top-level rows whose
        // parent id is '0'.
        QCOMPARE(stmt::deleteOrphanItems(),
                 QStringLiteral("delete from paper where parentpaperid not in (select id from paper)"
                                "         "
                                "and parentpaperid <> '0'"));
    }

    void subitemOntoLeafMarksItsRow()
    {
        Window w({{"a", "A", "0", 0}, {"b", "B", "0", 1}});
        // B starts with HasSubFolders 0. Taking A as its last child must set it to 1 in the
        // archive.
        QCOMPARE(w.sql(QStringLiteral("select HasSubFolders from paper where id = 'b';")), QStringLiteral("0"));
        // kLastChild places A after B's existing children. B has none, so A lands at position 0.
        moveNode(w.form->state(), w.node("A"), w.node("B"), kLastChild);
        QCOMPARE(w.sql(QStringLiteral("select HasSubFolders from paper where id = 'b';")), QStringLiteral("1"));
        QCOMPARE(w.reloaded(), QStringLiteral("B:1{A:0}"));
        QVERIFY(w.node("B")->isExpanded());
    }

    void dropBelowLastRowOpensNoMenu()
    {
        Window w({{"a", "A", "0", 0}});
        w.select(w.node("A"));
        // A drop below the last row has no target node, so no menu opens and moveTarget stays
        // null.
        emit w.tree->endDrag(QPoint(5, w.tree->viewport()->height() - 3));
        QVERIFY(!w.find<QMenu>("PopupMenu_Drag")->isVisible());
        QCOMPARE(w.tree->moveTarget(), nullptr);
    }

    // A failed read of the largest position leaves tree and archive as they were.
    void unreadableMaximumMovesNothing()
    {
        Window w({{"a", "A", "0", 0}, {"a1", "A1", "a", 0}, {"b", "B", "0", 1}});
        const QString before = w.now();
        MainState& st = w.form->state();
        // The real dataset is kept so it can be put back before the tree is compared and reloaded.
        Dataset* real = st.pQ;
        Dataset closed; // no connection: every query fails
        st.pQ = &closed;
        // moveNode must fail with ActionError while reading the largest position, before it
        // changes anything.
        QVERIFY_THROWS_EXCEPTION(ActionError, moveNode(st, w.node("B"), w.node("A"), kLastChild));
        st.pQ = real;
        QCOMPARE(w.now(), before);
        QCOMPARE(w.reloaded(), before);
    }
};

// QTEST_MAIN creates the application object and runs every private slot of TestTreeEdit. The
// included moc file supplies the Q_OBJECT code for this class.
QTEST_MAIN(TestTreeEdit)
#include "test_tree_edit.moc"
