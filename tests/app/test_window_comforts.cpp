// What the window keeps for its user between runs, and what it takes in from
// outside, through the real window over a real archive.

#include "app/MainForm.h"
#include "catalog/CatalogTree.h"
#include "catalog/NodeData.h"
#include "common/UserSettings.h"
#include "search/SearchForm.h"
#include "tests/support/TreeWindow.h"

#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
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
        Window w({{"a", "A", "0", 0}, {"a1", "A1", "a", 0}, {"b", "B", "0", 1}, {"b1", "B1", "b", 0},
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
        w.start(true, false);  // no expandAll: the branches are as the settings left them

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
};

QTEST_MAIN(TestWindowComforts)
#include "test_window_comforts.moc"
