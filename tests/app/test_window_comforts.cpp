// What the window keeps for its user between runs, and what it takes in from
// outside, through the real window over a real archive.

#include "app/MainForm.h"
#include "catalog/CatalogTree.h"
#include "catalog/NodeData.h"
#include "common/UserSettings.h"
#include "search/SearchForm.h"
#include "tests/support/TreeWindow.h"

#include <QAccessible>
#include <QAction>
#include <QToolBar>
#include <QToolButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QtTest>

using namespace tallowmere;
using tallowmere::test::Window;

class TestWindowComforts : public QObject {
    Q_OBJECT

private slots:
    // Quit and start again: same place and size, splitter, branches,
    // selection (shown), font, word wrap and recent search texts.
    void settingsRoundTrip()
    {
        Window w({{"a", "A", "0", 0},
                  {"a1", "A1", "a", 0},
                  {"b", "B", "0", 1},
                  {"b1", "B1", "b", 0},
                  {"b11", "B11", "b1", 0}},
                 QStringLiteral("update paper set plaintext = 'text of B1' where id = 'b1';"));
        w.tree->collapseAll();
        w.node("B")->setExpanded(true);
        w.select(w.node("B1"));
        w.form->setGeometry(120, 90, 700, 520);
        auto* splitter = w.find<QSplitter>("Splitter_Tree");
        splitter->setSizes({260, 440});
        const QList<int> sizes = splitter->sizes();
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPixelSize(17);
        w.find<QPlainTextEdit>("Memo")->setFont(font);
        w.find<QAction>("MenuItem_Wrap")->setChecked(false);
        w.form->Form_Search->ComboBox_Title->addItems({QStringLiteral("fox"), QStringLiteral("owl")});
        const QRect geometry = w.form->geometry();

        w.form->close();
        w.form.reset();
        w.start(true, false); // no expandAll: the branches are as the settings left them

        QCOMPARE(w.form->geometry().size(), geometry.size());
        QCOMPARE(w.find<QSplitter>("Splitter_Tree")->sizes(), sizes);
        QVERIFY(!w.node("A")->isExpanded());
        QVERIFY(w.node("B")->isExpanded());
        QVERIFY(!w.node("B1")->isExpanded());
        QCOMPARE(selectedNode(w.tree), w.node("B1"));
        QCOMPARE(w.form->state().currentItemId, QStringLiteral("b1"));
        QCOMPARE(w.find<QPlainTextEdit>("Memo")->toPlainText(), QStringLiteral("text of B1"));
        QCOMPARE(w.find<QPlainTextEdit>("Memo")->font().family(), font.family());
        QCOMPARE(w.find<QPlainTextEdit>("Memo")->font().pixelSize(), 17);
        QVERIFY(!w.find<QAction>("MenuItem_Wrap")->isChecked());
        QCOMPARE(w.find<QPlainTextEdit>("Memo")->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(w.form->Form_Search->ComboBox_Title->count(), 2);
        QCOMPARE(w.form->Form_Search->ComboBox_Title->itemText(1), QStringLiteral("owl"));
        // The branches are kept for this archive only.
        QVERIFY(userSettings()->childGroups().contains(QStringLiteral("Tree")));
    }

    // Files and a folder dropped from a file manager onto a node become its
    // subitems, the folder with its sub-directories; the drop point's row is
    // highlighted while the drag is over it.
    void dropFilesFromOutside()
    {
        Window w({{"a", "A", "0", 0}, {"b", "B", "0", 1}});
        QTemporaryDir outside;
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            QDir(outside.path()).mkpath(QFileInfo(outside.filePath(name)).path());
            QFile f(outside.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write(QStringLiteral("note.txt"), "dropped text");
        write(QStringLiteral("folder/top.txt"), "top");
        write(QStringLiteral("folder/deeper/inner.txt"), "inner");
        write(QStringLiteral("folder/skipped.bin"), "x");
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(outside.filePath(QStringLiteral("note.txt"))),
                      QUrl::fromLocalFile(outside.filePath(QStringLiteral("folder"))),
                      QUrl::fromLocalFile(outside.filePath(QStringLiteral("gone.txt")))});
        const QPoint point = w.at(w.node("A"));
        QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(w.tree->viewport(), &enter);
        // On the way, over B (not selected): its whole row is drawn framed
        // and tinted in the highlight colour.
        const QRect row = w.tree->visualItemRect(w.node("B"));
        const QPoint frame(0, row.center().y());                                // the row's left edge
        const QPoint inside(w.tree->viewport()->width() - 4, row.center().y()); // right of its text
        const QImage before = w.tree->viewport()->grab().toImage();
        QDragMoveEvent over(w.at(w.node("B")), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(w.tree->viewport(), &over);
        QCOMPARE(w.tree->dropHighlight(), w.tree->indexFromItem(w.node("B")));
        const QImage during = w.tree->viewport()->grab().toImage();
        const QColor highlight = w.tree->palette().color(QPalette::Highlight);
        QVERIFY(before.pixelColor(frame) != highlight);
        QCOMPARE(during.pixelColor(frame), highlight);
        QVERIFY(during.pixelColor(inside) != before.pixelColor(inside));
        QDragMoveEvent move(point, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(w.tree->viewport(), &move);
        QCOMPARE(w.tree->dropHighlight(), w.tree->indexFromItem(w.node("A")));
        QDropEvent drop(point, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(w.tree->viewport(), &drop);
        QVERIFY(!w.tree->dropHighlight().isValid());
        QCOMPARE(w.reloaded(), w.now());
        QTreeWidgetItem* a = w.node("A");
        QCOMPARE(a->childCount(), 2);
        QCOMPARE(a->child(0)->text(0), QStringLiteral("note.txt"));
        QCOMPARE(a->child(1)->text(0), QStringLiteral("folder"));
        QVERIFY(w.node("top.txt") && w.node("top.txt")->parent() == a->child(1));
        QVERIFY(w.node("deeper") && w.node("inner.txt")->parent() == w.node("deeper"));
        QCOMPARE(w.node("skipped.bin"), nullptr);
        QCOMPARE(w.sql(QStringLiteral("select plaintext from paper where title = 'note.txt';")),
                 QStringLiteral("dropped text"));
    }

    // A long title or a deep branch scrolls the tree sideways.
    void treeScrollsSideways()
    {
        QList<test::Row> rows {{"t", "Short", "0", 0}};
        static QByteArray ids[12];
        for (int i = 0; i < 12; ++i) {
            ids[i] = "d" + QByteArray::number(i);
            rows.append(
                {ids[i].constData(), "A rather long title at this depth", i ? ids[i - 1].constData() : "0", i + 1});
        }
        Window w(rows);
        QScrollBar* bar = w.tree->horizontalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QTreeWidgetItem* deepest = w.node("A rather long title at this depth");
        while (deepest->childCount())
            deepest = deepest->child(0);
        w.tree->scrollToItem(deepest);
        bar->setValue(bar->maximum());
        QVERIFY(w.tree->visualItemRect(deepest).right() <= w.tree->viewport()->width() + 1);
    }

    // Screen readers: the status bar is one, the tool bar's buttons and the
    // dialogs' fields have names, and a tree row reads as its title.
    void accessibility()
    {
        Window w({{"a", "Alpha", "0", 0}});
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(w.find<QWidget>("StatusBar_Main"));
        QVERIFY(bar);
        QCOMPARE(bar->role(), QAccessible::StatusBar);
        QCOMPARE(w.find<QToolButton>("ToolButton_Add")->accessibleName(), QStringLiteral("Add a new item"));
        for (QToolButton* b : w.find<QToolBar>("ToolBar1")->findChildren<QToolButton*>())
            if (b->isVisible())
                QVERIFY2(!QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name).isEmpty(),
                         qPrintable(b->objectName()));
        QCOMPARE(w.form->Form_Search->ComboBox_Title->accessibleName(), QStringLiteral("Title"));
        QCOMPARE(w.form->Form_Search->Edit_EndKb->accessibleName(), QStringLiteral("Size to, kb"));
        QCOMPARE(w.tree->model()->index(0, 0).data(Qt::AccessibleTextRole).toString()
                     + w.tree->model()->index(0, 0).data(Qt::DisplayRole).toString(),
                 QStringLiteral("Alpha"));
    }
};

QTEST_MAIN(TestWindowComforts)
#include "test_window_comforts.moc"
