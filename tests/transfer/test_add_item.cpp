// Adding items through the add commands of the main window, with a real
// archive: placement, positions in tree and store, the statements as run,
// the fields of the new row, unique ids, and cancelling.

#include "app/MainForm.h"
#include "transfer/AddItem.h"
#include "common/DisplayText.h"
#include "catalog/MoveItems.h"
#include "tests/support/TreeWindow.h"
#include "tests/support/StateFixture.h"
#include "tests/support/FakeWebView.h"
#include "tests/support/StatementLog.h"
#include "transfer/GiveContent.h"
#include "store/ArchiveKey.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

using namespace tallowmere;
using tallowmere::test::Row;
using tallowmere::test::Window;

namespace {

// Answers the next New Item dialog: a method and a path, then OK (or Cancel).
void answerNewItem(TForm_GiveContent::Method method, const QString& path = QString(), bool ok = true,
                   bool subdirectories = false)
{
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<TForm_GiveContent*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->selectMethod(method);
        dialog->Edit1->setText(path);
        dialog->CheckBox1->setChecked(subdirectories);
        (ok ? dialog->Button_OK : dialog->Button_Cancel)->click();
    });
}

// Titles and positions of the archive's items in the order they were added.
const QString kItems = QStringLiteral(
    "select group_concat(title || ':' || indexid, ' ') from (select * from paper order by rowid)");

// Two top-level items A:0 and B:1, in archive and tree; returns A.
QTreeWidgetItem* twoSiblings(test::StateFixture& f)
{
    QTreeWidgetItem* a = f.addItem(QStringLiteral("a"), QStringLiteral("A"), 4);
    QTreeWidgetItem* b = f.addItem(QStringLiteral("b"), QStringLiteral("B"), 4);
    runStatement(f.pQ, QStringLiteral("update paper set indexid = 1 where id = 'b'"));
    nodeData(a)->indexid = QStringLiteral("0");
    nodeData(b)->indexid = QStringLiteral("1");
    return a;
}

// What the add of an item titled "New" with this code stores: the editor's
// text, a file (with a companion folder for 14), the web view's page or its
// single-file archive.
void prepareNew(test::StateFixture& f, FakeWebView& web, int code)
{
    f.memo->setPlainText(QStringLiteral("typed"));
    web.documentPresent = true;
    web.document = "<html><body>the page</body></html>";
    f.state.captureSource = QStringLiteral("New");
    if (code == 4)
        f.state.captureSource = QStringLiteral("c:\\New");
    if (code == 0 || code == 14)
        f.state.captureSource = f.writeSource(QStringLiteral("New"), "file bytes");
    if (code == 14)
        f.writeSource(QStringLiteral("New.files/a.png"), "png bytes");
}

const QList<Row> kRows = {{"a", "A", "0", 0},   {"a1", "A1", "a", 0}, {"a2", "A2", "a", 1},
                          {"a3", "A3", "a", 5}, {"b", "B", "0", 1},   {"c", "C", "0", 2}};

QString expectedInsert(const TNodeData& r, const QString& ext, int size)
{
    return QStringLiteral("insert into paper(title,id,ParentPaperID,indexid,typeid,createtime,        ModifyTime,"
                          "ExtName,SizeByte) values('%1','%2','%3',%4,%5,'%6','%7','%8',%9)")
        // Both times are the creation time: storing may have moved the record's
        // modification time on by the time it is compared.
        .arg(r.Title, r.ID, r.ParentPaperID, r.indexid, r.typeid_, r.createtime, r.createtime, ext)
        .arg(size);
}

} // namespace

class TestAddItem : public QObject {
    Q_OBJECT

private slots:
    void placement_data()
    {
        QTest::addColumn<QString>("reference"); // empty: nothing selected
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("shift"); // the shift statement, empty when none runs
        const QString a = QStringLiteral("update paper set indexid = indexid + 1             where parentpaperid = ");
        const QString b = QStringLiteral(
            "update paper set indexid = indexid + 1                 where parentpaperid = ");
        QTest::newRow("subitem after 0,1,5") << "A"
                                             << "MenuItem_AddSub"
                                             << "A:0{A1:0 A2:1 A3:5 New Item.txt:6} B:1 C:2"
                                             << "";
        QTest::newRow("subitem of a leaf") << "B"
                                           << "MenuItem2"
                                           << "A:0{A1:0 A2:1 A3:5} B:1{New Item.txt:0} C:2"
                                           << "";
        QTest::newRow("above the first") << "A"
                                         << "MenuItem_AddSibAbv"
                                         << "New Item.txt:0 A:1{A1:0 A2:1 A3:5} B:2 C:3" << a + "'0' and indexid >= 0";
        QTest::newRow("below the middle") << "B"
                                          << "MenuItem4"
                                          << "A:0{A1:0 A2:1 A3:5} B:1 New Item.txt:2 C:3" << b + "'0' and indexid >= 2";
        QTest::newRow("below the last") << "C"
                                        << "MenuItem_AddSibBlw"
                                        << "A:0{A1:0 A2:1 A3:5} B:1 C:2 New Item.txt:3"
                                        << "";
        QTest::newRow("above inside a parent")
            << "A3"
            << "MenuItem3"
            << "A:0{A1:0 A2:1 New Item.txt:5 A3:6} B:1 C:2" << a + "'a' and indexid >= 5";
        QTest::newRow("above, nothing selected") << ""
                                                 << "MenuItem_AddSibAbv"
                                                 << "A:0{A1:0 A2:1 A3:5} B:1 C:2 New Item.txt:0"
                                                 << "";
        QTest::newRow("below, nothing selected") << ""
                                                 << "MenuItem_AddSibBlw"
                                                 << "A:0{A1:0 A2:1 A3:5} B:1 C:2 New Item.txt:0"
                                                 << "";
    }
    void placement()
    {
        QFETCH(QString, reference);
        QFETCH(QString, action);
        QFETCH(QString, expected);
        QFETCH(QString, shift);
        Window w(kRows);
        if (!reference.isEmpty())
            w.select(w.node(reference.toUtf8()));
        else
            w.tree->setCurrentItem(nullptr);
        test::StatementLog log(*w.form->state().pQ->connection());
        answerNewItem(TForm_GiveContent::NewTextDocument);
        w.find<QAction>(action.toUtf8())->trigger();

        QCOMPARE(w.now(), expected);
        // At the top level without a reference the new item shares position 0
        // with the first item, so a restart may list it next to that one.
        if (!reference.isEmpty())
            QCOMPARE(w.reloaded(), expected);
        else
            QCOMPARE(w.sql(QStringLiteral("select group_concat(title || ':' || indexid, ' ') from (select * from paper "
                                          "where ParentPaperID = '0' order by rowid);")),
                     QStringLiteral("A:0 B:1 C:2 New Item.txt:0"));
        QTreeWidgetItem* added = w.node("New Item.txt");
        QCOMPARE(selectedNode(w.tree), added);
        const TNodeData* rec = nodeData(added);
        QCOMPARE(w.form->state().currentItemId, rec->ID);
        QCOMPARE(rec->typeid_, QStringLiteral("4"));
        QCOMPARE(rec->ExtName, QStringLiteral(".txt"));
        QCOMPARE(log.starting(QStringLiteral("update paper set indexid")),
                 shift.isEmpty() ? QStringList() : QStringList {shift});
        QCOMPARE(log.starting(QStringLiteral("insert into paper")), QStringList {expectedInsert(*rec, ".txt", 0)});
        if (action.contains(QLatin1String("Sub")) || action == QLatin1String("MenuItem2"))
            QVERIFY(added->parent()->isExpanded());
        // The parent's mark for children is left alone.
        QCOMPARE(w.sql(QStringLiteral("select count(*) from paper where HasSubFolders <> 0;")), QStringLiteral("0"));
    }

    // An empty tree: "Add an item", a new text document, and the row as the shell reads it.
    void firstItemOfAnEmptyArchive()
    {
        Window w({});
        w.form->state().memo->setPlainText(QStringLiteral("left over"));
        answerNewItem(TForm_GiveContent::NewTextDocument);
        w.find<QAction>("MenuItem_AddItem")->trigger();
        QCOMPARE(w.sql(QStringLiteral("select title, ParentPaperID, indexid, typeid, ExtName, SizeByte, "
                                      "length(id), id = createtime and id = ModifyTime from paper;")),
                 QStringLiteral("New Item.txt|0|0|4|.txt|0|19|1"));
        QCOMPARE(w.now(), QStringLiteral("New Item.txt:0"));
        QCOMPARE(w.form->state().memo->toPlainText(), QString());
        QCOMPARE(w.form->state().captureSource, QStringLiteral("c:\\New Item.txt"));
        w.restart();
        QCOMPARE(w.now(), QStringLiteral("New Item.txt:0"));
    }

    // A file chosen in the dialog is shown in the web view and stored whole.
    void fileFromDisk()
    {
        Window w({{"a", "A", "0", 0}});
        const QString pdf = w.dir.filePath(QStringLiteral("report.PDF"));
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("%PDF-1.4\n") + QByteArray(5000, 'x'));
        f.close();
        w.select(w.node("A"));
        answerNewItem(TForm_GiveContent::FromFile, pdf);
        w.find<QAction>("MenuItem_AddSibBlw")->trigger();
        QCOMPARE(w.web->address(), pdf);
        QCOMPARE(w.sql(QStringLiteral(
                     "select title, typeid, ExtName, SizeByte, length(content) from paper where id <> 'a';")),
                 QStringLiteral("report.PDF|0|.pdf|5009|5009"));
    }

    // A directory becomes a text item titled with its name, with the directory imported below it.
    void directoryIsImportedBelowItsItem()
    {
        Window w({{"a", "A", "0", 0}});
        QDir root(w.dir.filePath(QStringLiteral("photos")));
        QVERIFY(root.mkpath(QStringLiteral("trip")));
        for (const char* name : {"photos/readme.txt", "photos/trip/day1.htm", "photos/picture.gif"}) {
            QFile f(w.dir.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        w.select(w.node("A"));
        answerNewItem(TForm_GiveContent::FromDirectory, root.path(), true, true);
        w.find<QAction>("MenuItem_AddSibBlw")->trigger();
        // Entries come in the file system's order, so compare them by title.
        const QString children = QStringLiteral(
            "select group_concat(title, ' ') from (select title from paper where ParentPaperID = "
            "(select id from paper where title = '%1') order by title);");
        QCOMPARE(w.sql(children.arg(QLatin1String("photos"))), QStringLiteral("readme.txt trip"));
        QCOMPARE(w.sql(children.arg(QLatin1String("trip"))), QStringLiteral("day1.htm"));
        QCOMPARE(w.now(), w.reloaded());
        QCOMPARE(w.sql(QStringLiteral("select typeid, ExtName, SizeByte from paper where title = 'photos';")),
                 QStringLiteral("4|.txt|0"));
        QCOMPARE(selectedNode(w.tree), w.node("photos"));
    }

    // Unsaved edits are stored before the dialog shows, even when it is cancelled.
    void cancelStoresUnsavedEditsAndAddsNothing()
    {
        Window w({{"a", "A", "0", 0}});
        w.select(w.node("A"));
        w.form->state().autoSaveAction->setChecked(true);
        QPlainTextEdit* memo = w.form->state().memo;
        memo->setPlainText(QStringLiteral("edited"));
        memo->document()->setModified(true);
        answerNewItem(TForm_GiveContent::NewTextDocument, QString(), false);
        w.find<QAction>("MenuItem_AddSub")->trigger();
        QCOMPARE(w.sql(QStringLiteral("select count(*), max(plaintext) from paper;")), QStringLiteral("1|edited"));
        QCOMPARE(w.now(), QStringLiteral("A:0"));
    }

    void titles_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("title");
        QTest::newRow("unix path") << "/docs/old.site/page.htm" << 15 << "page.htm";
        QTest::newRow("backslash path") << "C:\\docs\\old.site\\page.htm" << 12 << "page.htm";
        QTest::newRow("directory") << "/photos" << 11 << "photos";
        QTest::newRow("new document") << "c:\\New Item.txt" << 4 << "New Item.txt";
        QTest::newRow("captured page keeps all") << "Re: plans \\ notes" << 7 << "Re: plans \\ notes";
        QTest::newRow("captured archive is cut") << "Re: plans \\ notes" << 8 << " notes";
        QTest::newRow("no separator") << "plain title" << 8 << "plain title";
    }
    void titles()
    {
        QFETCH(QString, source);
        QFETCH(int, code);
        QFETCH(QString, title);
        QCOMPARE(titleFromSource(source, code), title);
    }

    // Several adds within one second get ids of their own; each store goes to its own row.
    void idsStayUniqueWithinOneSecond()
    {
        FakeWebView web;
        test::StateFixture f(web);
        f.clock.time = QDateTime(QDate(2024, 5, 17), QTime(9, 4, 31));
        QStringList texts = {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
        for (const QString& text : texts) {
            f.state.captureSource = QStringLiteral("c:\\New Item.txt");
            f.state.pendingExt = QStringLiteral(".txt");
            f.state.pendingSize = 0;
            f.memo->setPlainText(text);
            QVERIFY(addItem(f.state, f.tree.currentItem(), 2, 4));
        }
        QCOMPARE(f.shell(QStringLiteral(
                     "select group_concat(id || '=' || plaintext || '@' || indexid || '/' || createtime, ' ') "
                     "from (select * from paper order by indexid)")),
                 QStringLiteral("2024-05-17 09:04:31=first@0/2024-05-17 09:04:31 "
                                "2024-05-17 09:04:311=second@1/2024-05-17 09:04:31 "
                                "2024-05-17 09:04:312=third@2/2024-05-17 09:04:31"));
    }

    void storedWithItsRow_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("new text") << 4;
        QTest::newRow("file") << 0;
        QTest::newRow("page with its files") << 14;
        QTest::newRow("captured page") << 7;
        QTest::newRow("captured archive") << 8;
    }
    // The siblings' shift, the row and its content reach the archive
    // together: read while the content is being stored (what a crash or a
    // backup at that moment would keep), the archive holds none of them.
    void storedWithItsRow()
    {
        QFETCH(int, code);
        FakeWebView web;
        test::StateFixture f(web);
        QTreeWidgetItem* a = twoSiblings(f);
        prepareNew(f, web, code);
        QString during;
        bool inserted = false;
        test::StatementLog log(*f.pQ.connection());
        log.onStatement = [&](const QString& sql) {
            if (sql.startsWith(QLatin1String("insert into paper")))
                inserted = true;
            else if (inserted && during.isNull())
                during = f.shell(kItems);
        };
        QVERIFY(addItem(f.state, a, kAbove, code));
        log.onStatement = nullptr;
        QCOMPARE(during, QStringLiteral("A:0 B:1"));
        QCOMPARE(f.shell(kItems), QStringLiteral("A:1 B:2 New:0"));
        QCOMPARE(f.shell(QStringLiteral("select typeid, coalesce(length(content), 0) + coalesce(length(plaintext), 0) "
                                        "> 0 from paper where title = 'New'")),
                 QStringLiteral("%1|1").arg(code));
    }

    void failedAddLeavesNothing_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("fault");
        QTest::newRow("file gone") << 0 << "file gone";
        QTest::newRow("archive not saved") << 8 << "archive not saved";
        QTest::newRow("row refused") << 4 << "row refused";
    }
    // An add that fails anywhere leaves the archive as it was (no row, no
    // siblings moved down), the tree and the siblings' records with it (no
    // node of an item that is not stored), the item shown before current,
    // and says why in a message box and the status bar.
    void failedAddLeavesNothing()
    {
        QFETCH(int, code);
        QFETCH(QString, fault);
        FakeWebView web;
        test::StateFixture f(web);
        QTreeWidgetItem* a = twoSiblings(f);
        prepareNew(f, web, code);
        if (fault == QLatin1String("file gone"))
            QVERIFY(QFile::remove(f.state.captureSource));
        if (fault == QLatin1String("archive not saved"))
            web.saveSucceeds = false;
        if (fault == QLatin1String("row refused"))
            runStatement(f.pQ,
                         QStringLiteral("create trigger refuse before insert on paper "
                                        "begin select raise(abort, 'no'); end"));
        f.state.currentItemId = QStringLiteral("a");
        QVERIFY(!addItem(f.state, a, kAbove, code));
        QCOMPARE(f.shell(kItems), QStringLiteral("A:0 B:1"));
        QCOMPARE(f.tree.topLevelItemCount(), 2);
        QCOMPARE(nodeData(f.tree.topLevelItem(0))->ID, QStringLiteral("a"));
        QCOMPARE(nodeData(a)->indexid, QStringLiteral("0"));
        QCOMPARE(nodeData(f.tree.topLevelItem(1))->indexid, QStringLiteral("1"));
        QCOMPARE(f.state.currentItemId, QStringLiteral("a"));
        QCOMPARE(f.prompter.errors.size(), 1);
        QVERIFY2(f.prompter.errors.first().startsWith(QLatin1String("The new item could not be stored: ")),
                 qPrintable(f.prompter.errors.first()));
        QCOMPARE(f.panels[0].text(), f.prompter.errors.first());
    }

    // Code -1 adds nothing, and the status bar says when a row could not be inserted.
    void cancelledCodeAndFailedInsert()
    {
        FakeWebView web;
        test::StateFixture f(web);
        QVERIFY(!addItem(f.state, nullptr, 2, -1));
        QCOMPARE(f.tree.topLevelItemCount(), 0);
        runStatement(
            f.pQ, QStringLiteral("create trigger refuse before insert on paper begin select raise(abort, 'no'); end"));
        f.state.captureSource = QStringLiteral("x.txt");
        QVERIFY(!addItem(f.state, nullptr, 2, 4));
        QCOMPARE(f.tree.topLevelItemCount(), 0);
        QVERIFY(f.panels[0].text().contains(QLatin1String("could not be stored")));
    }

    // A captured page's title of a megabyte is stored whole; the tree is handed a bounded label.
    void longCapturedTitleStoredWhole()
    {
        FakeWebView web;
        web.documentPresent = true;
        web.document = "<html><body>page</body></html>";
        test::StateFixture f(web);
        const QString title = QStringLiteral("Re: ") + QString(1 << 20, u'\u4e2d') + QStringLiteral(" end");
        f.state.captureSource = title;
        QTreeWidgetItem* node = addItem(f.state, nullptr, 2, 7);
        QVERIFY(node);
        QCOMPARE(nodeData(node)->Title, title);
        QCOMPARE(node->text(0), displayTitle(title));
        QCOMPARE(node->text(0).size(), kDisplayTitleChars + 1);
        QCOMPARE(f.shell(QStringLiteral("select length(title) || substr(title, -4) from paper;")),
                 QString::number(title.size()) + QStringLiteral(" end"));
    }

    // The web view's save of a captured archive is stored; for an archive
    // with a password of its own its plain copy is gone once the row is in.
    void capturedArchiveCopyKeptOnlyWithoutOwnPassword_data()
    {
        QTest::addColumn<bool>("own");
        QTest::newRow("built-in password: kept until the end") << false;
        QTest::newRow("own password: removed") << true;
    }
    void capturedArchiveCopyKeptOnlyWithoutOwnPassword()
    {
        QFETCH(bool, own);
        FakeWebView web;
        web.documentPresent = true;
        test::StateFixture f(web);
        f.state.captureSource = QStringLiteral("Captured");
        if (own) {
            QByteArray password = "own";
            setSessionKey(ArchiveKey::forNewFile(password));
        }
        const auto builtIn = qScopeGuard([] { setSessionKey(ArchiveKey()); });
        QVERIFY(addItem(f.state, nullptr, 2, 8));
        QCOMPARE(web.savedPaths.size(), 1);
        QCOMPARE(f.shell(QStringLiteral("select length(content) from paper;")),
                 QString::number(web.archiveBytes.size()));
        QCOMPARE(QFileInfo::exists(web.savedPaths.first()), !own);
    }
};

QTEST_MAIN(TestAddItem)
#include "test_add_item.moc"
