// Searching from the main window: the menu entries open the dialog, OK fills
// the result list under the content area, a double click selects the item
// and shows it.

#include "tests/search/SearchRows.h"
#include "app/MainForm.h"
#include "catalog/NodeData.h"
#include "search/ResultList.h"
#include "search/SearchForm.h"
#include "tests/support/ArchiveFixture.h"
#include "tests/support/FakeWebView.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowFixture.h"

#include <QAction>
#include <QLineEdit>
#include <QMouseEvent>
#include <QCheckBox>
#include <QHeaderView>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <functional>

using namespace tallowmere;

namespace {

struct Window {
    QTemporaryDir dir;
    test::ScriptedPrompter prompter;
    std::unique_ptr<TForm_Main> form;

    Window()
    {
        const QString folder = dir.path() + QLatin1Char('/');
        createArchive(folder + QLatin1String(kArchiveFileName));
        Connection::open(folder + QLatin1String(kArchiveFileName))->exec(test::kSearchRows);
        start(false);
    }
    // Starts the window over the folder; with keepSettings as the next start
    // after the last window closed.
    void start(bool keepSettings)
    {
        form = test::makeWindow(dir.path() + QLatin1Char('/'), &prompter, nullptr, QString(), keepSettings);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    // Drags the handle between the content and the result panel by dy pixels,
    // as the user's mouse does.
    void dragPanelHandle(int dy)
    {
        QSplitterHandle* handle = form->Splitter_Bottom->handle(1);
        const QPoint from = handle->rect().center();
        const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(handle, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, from + QPoint(0, dy / 2), Qt::LeftButton);
        send(QEvent::MouseMove, from + QPoint(0, dy), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, from + QPoint(0, dy), Qt::NoButton);
    }
    QAction* action(const char* name) { return form->findChild<QAction*>(QLatin1String(name)); }
    int bottomHeight() { return form->Splitter_Bottom->sizes().value(1); }
    QString panel0() { return form->state().statusPanels[0]->text(); }
    QStringList ids()
    {
        QStringList out;
        for (int i = 0; i < form->ListView->topLevelItemCount(); ++i)
            out << form->ListView->topLevelItem(i)->text(ColId);
        out.sort();
        return out;
    }
    // Triggers a menu entry; while its dialog is open, answer() fills it in
    // and presses one of its buttons.
    void search(const char* entry, std::function<void(TForm_Search&)> answer)
    {
        bool answered = false;
        QTimer::singleShot(0, form.get(), [&] {
            auto* dialog = qobject_cast<TForm_Search*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            answered = true;
            answer(*dialog);
        });
        action(entry)->trigger();
        QVERIFY(answered);
    }
    void select(const QString& id)
    {
        for (int i = 0; i < form->TreeView_Main->topLevelItemCount(); ++i) // nodes are made as branches open
            makeBranch(form->TreeView_Main->topLevelItem(i));
        for (QTreeWidgetItemIterator it(form->TreeView_Main); *it; ++it)
            if (nodeData(*it)->ID == id)
                form->TreeView_Main->setCurrentItem(*it);
    }
};

void titleAndSearch(TForm_Search& d, const QString& title)
{
    d.ComboBox_Title->setEditText(title);
    QTest::mouseClick(d.Button1, Qt::LeftButton);
}

} // namespace

class TestSearchWindow : public QObject {
    Q_OBJECT
private slots:
    void dialogBelongsToTheWindow()
    {
        Window w;
        QVERIFY(w.form->Form_Search);
        QCOMPARE(w.form->Form_Search->parent(), w.form.get());
        QCOMPARE(w.form->ListView->columnCount(), int(kResultColumns));
        QCOMPARE(w.bottomHeight(), 0);
        QCOMPARE(w.action("MenuItem_FindAll")->text(), QStringLiteral("Find in the tree"));
        QCOMPARE(w.action("MenuItem_FindThis")->text(), QStringLiteral("Find in this branch"));
        QCOMPARE(w.action("MenuItem_FindBranch")->text(), QStringLiteral("Find in this branch"));
    }

    void findInTheTreeFillsTheList()
    {
        Window w;
        w.search("MenuItem_FindAll", [](TForm_Search& d) { titleAndSearch(d, QStringLiteral("Beta")); });
        QCOMPARE(w.ids(), QStringList({"b", "b1"}));
        QCOMPARE(w.panel0(), QStringLiteral("Found 2 results"));
        QCOMPARE(w.form->state().statusPanels[1]->text(), QString());
        // Ten lines fit, and the time columns hold a whole timestamp.
        QTreeWidget* list = w.form->ListView;
        QVERIFY(w.bottomHeight() >= openHeight(list, kShownLines));
        QVERIFY(list->viewport()->height() >= kShownLines * list->sizeHintForRow(0));
        for (int column : {ColCreateTime, ColModifyTime})
            QVERIFY(list->columnWidth(column)
                    > list->fontMetrics().horizontalAdvance(list->topLevelItem(0)->text(column)));

        // Cancel changes nothing, not even a closed panel's height.
        QTest::mouseClick(w.form->SpeedButton1, Qt::LeftButton);
        QCOMPARE(w.bottomHeight(), 0);
        w.search("MenuItem_FindAll", [](TForm_Search& d) {
            d.ComboBox_Title->setEditText(QStringLiteral("Alpha"));
            QTest::mouseClick(d.Button2, Qt::LeftButton);
        });
        QCOMPARE(w.ids(), QStringList({"b", "b1"}));
        QCOMPARE(w.panel0(), QStringLiteral("Found 2 results"));
        QCOMPARE(w.bottomHeight(), 0);
    }

    // The height the user drags the result panel to is kept: for the next
    // search, after the panel was closed, and at the next start, for the
    // Search dialog and the quick search alike.
    void resultPanelHeightRemembered()
    {
        Window w;
        w.search("MenuItem_FindAll", [](TForm_Search& d) { titleAndSearch(d, QStringLiteral("Beta")); });
        const int opened = w.bottomHeight();
        QVERIFY(opened > 0);
        w.dragPanelHandle(-60); // taller
        const int dragged = w.bottomHeight();
        QVERIFY2(dragged > opened + 30, qPrintable(QStringLiteral("%1 -> %2").arg(opened).arg(dragged)));

        QTest::mouseClick(w.form->SpeedButton1, Qt::LeftButton);
        QCOMPARE(w.bottomHeight(), 0);
        w.search("MenuItem_FindAll", [](TForm_Search& d) { titleAndSearch(d, QStringLiteral("Beta")); });
        QCOMPARE(w.bottomHeight(), dragged);

        w.form->close();
        w.form.reset();
        w.start(true);
        QCOMPARE(w.bottomHeight(), 0);
        w.search("MenuItem_FindAll", [](TForm_Search& d) { titleAndSearch(d, QStringLiteral("Beta")); });
        QCOMPARE(w.bottomHeight(), dragged);

        // The quick search opens the panel at the same height, and typing on
        // does not change a height the user set.
        QTest::mouseClick(w.form->SpeedButton1, Qt::LeftButton);
        QTest::keyClicks(w.form->Edit_QuickSearch, QStringLiteral("be"));
        QTRY_COMPARE(w.bottomHeight(), dragged);
        w.dragPanelHandle(40); // smaller
        const int smaller = w.bottomHeight();
        QVERIFY(smaller < dragged);
        QTest::keyClicks(w.form->Edit_QuickSearch, QStringLiteral("t"));
        QTest::qWait(400);
        QCOMPARE(w.bottomHeight(), smaller);
        QCOMPARE(userSettings()->value(QLatin1String(kResultPanelHeightKey)).toInt(), smaller);
    }

    // The dialog opens with the keys in its first text field shown: typed
    // words and Enter search at once.
    void typedAndEnter()
    {
        Window w;
        w.search("MenuItem_FindAll", [](TForm_Search& d) {
            QVERIFY(d.ComboBox_Title->isAncestorOf(d.focusWidget()) || d.focusWidget() == d.ComboBox_Title);
            QTest::keyClicks(d.focusWidget(), QStringLiteral("Beta"));
            QTest::keyClick(d.focusWidget(), Qt::Key_Return);
        });
        QCOMPARE(w.ids(), QStringList({"b", "b1"}));
        // Title off, body on: the body field has the keys.
        w.search("MenuItem_FindAll", [](TForm_Search& d) {
            d.CheckBox_Title->click();
            d.CheckBox_Body->click();
            d.reject();
        });
        w.search("MenuItem_FindAll", [](TForm_Search& d) {
            QVERIFY(d.ComboBox_Body->isAncestorOf(d.focusWidget()) || d.focusWidget() == d.ComboBox_Body);
            d.reject();
        });
    }

    void findInThisBranch_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("tool bar, last child") << "MenuItem_FindThis"
                                              << "a2" << QStringList {"a2", "a2x"};
        QTest::newRow("tree menu, top level") << "MenuItem_FindBranch"
                                              << "b" << QStringList {"b", "b1"};
        QTest::newRow("no selection") << "MenuItem_FindThis"
                                      << "" << QStringList {};
    }
    void findInThisBranch()
    {
        QFETCH(QString, entry);
        QFETCH(QString, selected);
        QFETCH(QStringList, found);
        Window w;
        if (!selected.isEmpty())
            w.select(selected);
        w.search(entry.toLatin1().constData(), [](TForm_Search& d) {
            d.CheckBox_Title->click(); // title off: everything in scope
            QTest::mouseClick(d.Button1, Qt::LeftButton);
        });
        QCOMPARE(w.ids(), found);
        QCOMPARE(w.panel0(), QStringLiteral("Found %1 results").arg(found.size()));
    }

    void headerClicksSortAndDoubleClickSelects()
    {
        Window w;
        w.search("MenuItem_FindAll", [](TForm_Search& d) {
            d.CheckBox_Title->click();
            QTest::mouseClick(d.Button1, Qt::LeftButton);
        });
        QTreeWidget* list = w.form->ListView;
        QCOMPARE(list->topLevelItemCount(), 7);
        QHeaderView* header = list->header();
        const QPoint sizeHeader(header->sectionViewportPosition(ColSize) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
        QCOMPARE(list->topLevelItem(0)->text(ColId), QStringLiteral("b1")); // largest first
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
        QCOMPARE(list->topLevelItem(0)->text(ColSize), QStringLiteral("0")); // the null size became "0"
        QCOMPARE(list->topLevelItem(6)->text(ColId), QStringLiteral("b1"));

        // A double click on a line selects its item in the tree.
        QTreeWidgetItem* line = list->topLevelItem(5); // a2x, 1048576 bytes
        QCOMPARE(line->text(ColId), QStringLiteral("a2x"));
        list->scrollToItem(line);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(line).center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(line).center());
        QVERIFY(w.form->TreeView_Main->currentItem());
        QCOMPARE(nodeData(w.form->TreeView_Main->currentItem())->ID, QStringLiteral("a2x"));
        QCOMPARE(w.form->state().currentItemId, QStringLiteral("a2x")); // and it is shown
    }
};

QTEST_MAIN(TestSearchWindow)
#include "test_search_window.moc"
