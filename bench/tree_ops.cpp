// bench-tree-ops [--runs R] FOLDER...
//
// Times the tree operations a user does on one branch, on each archive
// FOLDER/bbk.dat (make them with bench-make-archive N FOLDER --wide 10000):
// expanding the widest branch, selecting and showing one of its items by a
// mouse press, renaming it, moving its last item above its first (every
// sibling's position shifts), the Search dialog's search over the branch and
// opening a line of its result.
// Each goes through the operation the main window calls, on a real main
// state over the archive, and is the best of R runs. The statements alone
// follow, to tell the archive's share from the tree's. At the end each figure
// is given as a ratio to the first archive's: the cost of an operation on one
// branch should not grow with the archive.

#include "bench/Output.h"
#include "bench/Runs.h"
#include "bench/StillWebView.h"
#include "catalog/CatalogTree.h"
#include "catalog/MoveItems.h"
#include "catalog/NodeData.h"
#include "catalog/RenameDelete.h"
#include "catalog/TreeImages.h"
#include "catalog/TreeLoader.h"
#include "catalog/TreeMouse.h"
#include "common/ActionError.h"
#include "common/MainState.h"
#include "content/ShowItem.h"
#include "search/ResultList.h"
#include "search/SearchForm.h"
#include "store/Archive.h"
#include "store/Clock.h"
#include "store/OrphanCleanUp.h"
#include "store/Statements.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace tallowmere;
using bench::say;

[[noreturn]] void usage()
{
    std::fputs("usage: bench-tree-ops [--runs R] FOLDER...\n"
               "  times the operations on the widest branch of each FOLDER/bbk.dat\n"
               "  (make one with: bench-make-archive N FOLDER --wide 10000)\n",
               stderr);
    std::exit(2);
}

double bestOf(int runs, const std::function<void()>& setup, const std::function<void()>& once)
{
    double best = std::numeric_limits<double>::max();
    for (int r = 0; r < runs; ++r) {
        if (setup)
            setup();
        QElapsedTimer t;
        t.start();
        once();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

long peakRssMb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// The parts of the main window the operations work on, over one archive.
struct Window {
    Dataset pQ;
    Clock clock;
    bench::StillWebView web;
    QSplitter splitter {Qt::Vertical};
    CatalogTree* tree = new CatalogTree(&splitter);
    QStackedWidget* stack = new QStackedWidget(&splitter);
    QPlainTextEdit* memo = new QPlainTextEdit(stack);
    QPlainTextEdit* memo64k = new QPlainTextEdit(stack);
    QTreeWidget* list = new QTreeWidget(&splitter);
    QLabel panels[4];
    QProgressBar gauge;
    QAction autoSave {QStringLiteral("Autosave Text"), nullptr};
    QAction findDoc {QStringLiteral("Find in this document"), nullptr};
    MainState state;
    std::unique_ptr<TForm_Search> dialog;
    std::unique_ptr<SearchPanel> search;

    Window()
    {
        auto* webPlace = new QWidget(stack);
        webPlace->setObjectName(QStringLiteral("CppWebBrowser"));
        stack->addWidget(webPlace);
        stack->addWidget(memo64k);
        stack->addWidget(memo);
        autoSave.setCheckable(true);
        autoSave.setChecked(true);
        state.pQ = &pQ;
        state.tree = tree;
        state.memo = memo;
        state.memo64k = memo64k;
        state.web = &web;
        state.contentStack = stack;
        for (int i = 0; i < 4; ++i)
            state.statusPanels[i] = &panels[i];
        state.gauge = &gauge;
        state.autoSaveAction = &autoSave;
        state.findDocAction = &findDoc;
        state.clock = &clock;
        state.tempFolder = QDir::tempPath() + u'/';
        tree->setEditTriggers(QAbstractItemView::EditKeyPressed);
        // The main window shows the item a press on the selected node hits.
        QObject::connect(tree, &CatalogTree::mousePressed, tree, [this](Qt::MouseButton button, const QPoint& point) {
            if (const TNodeData* rec = nodeData(treeMouseDown(state, TreeMenus {}, button, point)))
                showItem(state, rec->ID, rec->typeid_);
        });
        dialog = std::make_unique<TForm_Search>(tree, clock.now().date());
        search = std::make_unique<SearchPanel>(state, *dialog, list, &splitter);
        splitter.resize(500, 900);
        splitter.show();
    }

    void paint() { tree->repaint(); }

    // A left click on node, as the mouse gives it.
    void click(QTreeWidgetItem* node)
    {
        tree->scrollToItem(node);
        const QPoint at = tree->visualItemRect(node).center();
        const QPoint global = tree->viewport()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &release);
    }
};

// One value of the first row, read apart from the operations.
QString firstValue(Dataset& pQ, const QString& sql, const QString& column)
{
    if (!runQuery(pQ, sql) || pQ.eof())
        return {};
    const QString v = pQ.fieldByName(column).asString();
    pQ.close();
    return v;
}

using Figures = std::vector<std::pair<QString, double>>;

void report(Figures& figures, const QString& name, double ms, const QString& note = QString())
{
    figures.emplace_back(name, ms);
    say(QStringLiteral("  %1 %2 ms%3")
            .arg(name, -34)
            .arg(ms, 9, 'f', 2)
            .arg(note.isEmpty() ? note : QStringLiteral("  ") + note));
}

// A child of parent near the middle whose item is a text: showing it reads
// the archive, not the disk or the browser.
QTreeWidgetItem* middleText(QTreeWidgetItem* parent, int from)
{
    for (int i = from; i < parent->childCount(); ++i)
        if (const TNodeData* rec = nodeData(parent->child(i)); rec && toIntOr0(rec->typeid_) == 4)
            return parent->child(i);
    return nullptr;
}

bool measure(const QString& folder, int runs, Figures& figures)
{
    const QString path = QDir(folder).absoluteFilePath(QString::fromUtf8(kArchiveFileName));
    if (!QFileInfo(path).isFile()) {
        std::fprintf(stderr, "bench-tree-ops: no archive at %s\n", qPrintable(path));
        return false;
    }
    Window w;
    QElapsedTimer t;
    t.start();
    // The program's own open: a writable archive gets what it lacks for its lookups here.
    const ArchiveOpening opening = openArchive(w.pQ, path);
    if (!opening.open || opening.readOnly) {
        std::fprintf(stderr, "bench-tree-ops: %s cannot be written: %s\n", qPrintable(path),
                     qPrintable(opening.reason));
        return false;
    }
    w.state.archiveOpen = true;
    const double openMs = t.nsecsElapsed() / 1e6;
    const QString items = firstValue(w.pQ, stmt::countRows(QStringLiteral("paper")), QStringLiteral("n"));
    say(QStringLiteral("%1: %2 items, %3 MB").arg(path, items).arg(QFileInfo(path).size() / 1e6, 0, 'f', 1));
    report(figures, QStringLiteral("open the archive"), openMs);

    t.restart();
    w.state.deepestLevel = loadTree(w.tree, w.pQ);
    w.paint();
    report(figures, QStringLiteral("load and show the tree"), t.nsecsElapsed() / 1e6,
           QStringLiteral("(once; peak %1 MB)").arg(peakRssMb()));

    // The widest branch, found apart from the operations.
    const QString wideId = firstValue(
        w.pQ,
        QStringLiteral(
            "select ParentPaperID as id, count(*) as n from paper group by ParentPaperID order by n desc limit 1"),
        QStringLiteral("id"));
    QTreeWidgetItem* wide = nullptr;
    const double findMs = bestOf(runs, {}, [&] { wide = nodeById(w.tree, wideId); });
    // Its children are made when it is first expanded, so they are counted in the archive.
    const int wideCount =
        firstValue(w.pQ, QStringLiteral("select count(*) as n from paper where ParentPaperID = %1").arg(quoted(wideId)),
                   QStringLiteral("n"))
            .toInt();
    if (!wide || wideCount < 2) {
        std::fprintf(stderr, "bench-tree-ops: no branch with children in %s (make it with --wide)\n", qPrintable(path));
        return false;
    }
    for (QTreeWidgetItem* up = wide->parent(); up; up = up->parent())
        up->setExpanded(true);
    w.tree->scrollToItem(wide, QAbstractItemView::PositionAtTop);
    w.paint();
    report(figures, QStringLiteral("find a node by id"), findMs);

    // Expanding: the first time (a lazy tree makes the branch's items then), then again.
    t.restart();
    wide->setExpanded(true);
    w.paint();
    const double firstExpand = t.nsecsElapsed() / 1e6;
    const int children = wide->childCount();
    say(QStringLiteral("  widest branch: %1 children").arg(children));
    report(figures, QStringLiteral("expand the branch, first time"), firstExpand);
    report(figures, QStringLiteral("expand the branch"),
           bestOf(
               runs,
               [&] {
                   wide->setExpanded(false);
                   w.paint();
               },
               [&] {
                   wide->setExpanded(true);
                   w.paint();
               }));

    // Selecting and showing: a press on a node selects it, a second press on
    // the selected node shows it; two items in turn, so each run shows a new one.
    QTreeWidgetItem* a = middleText(wide, children / 2);
    QTreeWidgetItem* b = a ? middleText(wide, wide->indexOfChild(a) + 1) : nullptr;
    if (!a || !b) {
        std::fprintf(stderr, "bench-tree-ops: the widest branch has no two text items past its middle\n");
        return false;
    }
    int turn = 0;
    report(figures, QStringLiteral("select and show an item"), bestOf(runs, {}, [&] {
               QTreeWidgetItem* node = (turn++ % 2) ? b : a;
               w.click(node);
               w.click(node);
               w.paint();
           }));
    if (w.state.currentItemId != nodeData(turn % 2 ? a : b)->ID)
        say(QStringLiteral("  (the item shown is not the one pressed: %1)").arg(w.state.currentItemId));

    // Renaming: the label editor's confirmed text through the rename handler.
    QTreeWidgetItem* named = w.tree->currentItem();
    const QString oldTitle = nodeData(named)->Title;
    report(figures, QStringLiteral("rename an item"), bestOf(runs, {}, [&] {
               const QString text = finishRename(w.state, *w.tree, named,
                                                 oldTitle + QStringLiteral(" (%1)").arg(turn++));
               named->setData(0, Qt::EditRole, text);
               w.paint();
           }));
    named->setData(0, Qt::EditRole, finishRename(w.state, *w.tree, named, oldTitle));

    // The clean-up at exit, run once here (made due, so that it runs) and
    // leaving the watch clear before the moves.
    runStatement(w.pQ, stmt::setOrphanWatch(true));
    t.restart();
    cleanUpOrphans(w.pQ);
    const double cleanUpMs = t.nsecsElapsed() / 1e6;

    // Moving the last item above the first, as the drag menu does: every
    // sibling's position shifts.
    report(figures, QStringLiteral("move an item within the branch"),
           bestOf(
               runs,
               [&] {
                   QTreeWidgetItem* last = wide->child(wide->childCount() - 1);
                   w.tree->setCurrentItem(last);
                   w.tree->setMoveTarget(wide->child(0));
               },
               [&] {
                   try {
                       moveNode(w.state, selectedNode(w.tree), w.tree->moveTarget(), kAbove);
                   } catch (const ActionError& e) {
                       say(QStringLiteral("  move refused: ") + e.message());
                   }
                   w.paint();
               }));

    // Moves under a parent that is there orphan nothing: the exit has no clean-up to run.
    const bool due = orphansMayExist(w.pQ);
    report(figures, QStringLiteral("orphan clean-up at exit after moves"), due ? cleanUpMs : 0,
           due ? QStringLiteral("(due)")
               : QStringLiteral("(not due; it took %1 ms when due)").arg(cleanUpMs, 0, 'f', 0));

    // The Search dialog over the branch: titles with a common word.
    w.dialog->ComboBox_Title->setEditText(QStringLiteral("report"));
    int found = 0;
    const double searchMs = bestOf(
        runs,
        [&] {
            w.tree->setCurrentItem(wide);
            QTimer::singleShot(0, w.dialog->Button1, &QPushButton::click);
        },
        [&] {
            w.search->runSearch(kScopeBranch);
            found = w.list->topLevelItemCount();
        });
    report(figures, QStringLiteral("search the branch (dialog)"), searchMs, QStringLiteral("(%1 found)").arg(found));

    // Opening a line of the result: its item is selected in the tree and shown.
    if (w.list->topLevelItemCount() > 0) {
        QTreeWidgetItem* line = w.list->topLevelItem(w.list->topLevelItemCount() / 2);
        report(figures, QStringLiteral("open a result line"),
               bestOf(
                   runs,
                   [&] {
                       w.list->clearSelection();
                       line->setSelected(true);
                       w.tree->setCurrentItem(wide);
                   },
                   [&] {
                       ResultLine chosen;
                       if (selectResultLine(w.state, w.list, chosen))
                           showItem(w.state, chosen.id, chosen.typeId);
                       w.paint();
                   }));
    } else {
        report(figures, QStringLiteral("open a result line"), 0, QStringLiteral("(nothing found)"));
    }

    // The statements alone, as the operations above run them.
    const TNodeData* first = nodeData(wide->child(0));
    const QString branchSearch = w.dialog->searchStatement();
    report(figures, QStringLiteral("  statement: select to show"),
           bestOf(runs, {}, [&] { firstValue(w.pQ, stmt::selectToShow(nodeData(a)->ID), QStringLiteral("id")); }));
    report(figures, QStringLiteral("  statement: rename"),
           bestOf(runs, {}, [&] { runStatement(w.pQ, stmt::renameItem(nodeData(a)->ID, nodeData(a)->Title)); }));
    // Shifting from the first position leaves the order as it is.
    report(figures, QStringLiteral("  statement: shift the siblings"),
           bestOf(runs, {}, [&] { runStatement(w.pQ, stmt::shiftSiblings(true, wideId, toIntOr0(first->indexid))); }));
    // The records follow, so that the tree keeps the archive's positions.
    for (int i = 0; i < wide->childCount(); ++i)
        if (TNodeData* rec = nodeData(wide->child(i)))
            rec->indexid = QString::number(toIntOr0(rec->indexid) + runs);
    // A row written back with the parent and position it has.
    report(figures, QStringLiteral("  statement: move"), bestOf(runs, {}, [&] {
               runStatement(w.pQ, stmt::moveItem(nodeData(a)->ID, wideId, toIntOr0(nodeData(a)->indexid)));
           }));
    report(figures, QStringLiteral("  statement: last position"), bestOf(runs, {}, [&] {
               firstValue(w.pQ, stmt::selectLastPosition(wideId), QStringLiteral("max(indexid)"));
           }));
    report(figures, QStringLiteral("  statement: branch search"), bestOf(runs, {}, [&] {
               if (runQuery(w.pQ, branchSearch))
                   while (!w.pQ.eof())
                       w.pQ.next();
               w.pQ.close();
           }));
    const double idsMs = bestOf(runs, {}, [&] { found = int(branchIds(wide).size()); });
    report(figures, QStringLiteral("  branch ids from the tree"), idsMs, QStringLiteral("(%1 ids)").arg(found));
    say(QStringLiteral("  peak memory %1 MB").arg(peakRssMb()));
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const std::optional<int> givenRuns = bench::takeRuns(args, 5);
    if (!givenRuns)
        usage();
    const int runs = *givenRuns;
    if (args.isEmpty())
        usage();
    // The images are painted once per process, as in the program.
    treeImages();
    say(QStringLiteral("best of %1 runs each").arg(runs));

    std::vector<Figures> all;
    for (const QString& folder : args) {
        Figures figures;
        if (!measure(folder, runs, figures))
            return 1;
        all.push_back(std::move(figures));
    }
    if (all.size() < 2)
        return 0;
    say(QStringLiteral("ratio to the first archive (an operation on one branch should stay near 1):"));
    for (size_t i = 0; i < all.front().size(); ++i) {
        QString line = QStringLiteral("  %1").arg(all.front()[i].first, -34);
        for (size_t k = 1; k < all.size(); ++k)
            line += QStringLiteral(" %1").arg(all[k][i].second / std::max(all.front()[i].second, 1e-3), 8, 'f', 2);
        say(line);
    }
    return 0;
}
