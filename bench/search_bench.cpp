// bench-search FOLDER [N]
//
// Title and body searches over FOLDER/bbk.dat, each timed from opening the
// archive to a filled result list, and printed as a ratio to the same
// statement run by the stock sqlcipher shell in the same run (the floor).
// Without an archive in FOLDER, bench-make-archive (beside this program) makes
// one of N items first (default 100000).

#include "bench/Output.h"
#include "bench/Shell.h"
#include "common/MainState.h"
#include "search/ResultList.h"
#include "search/SearchForm.h"
#include "catalog/TreeLoader.h"
#include "store/Archive.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tallowmere;

namespace {

// Each search case is timed this many times on each side, and only the fastest run of each side is
// kept.
constexpr int kRuns = 3;

using bench::say;

// Ours: open the archive, run the statement, fill the list.
double ourSeconds(const QString& file, const QString& sql, QTreeWidget& list, int& rows)
{
    // The timer starts before the archive is opened, so the figure covers opening, running the
    // statement and filling the list, not the query alone.
    QElapsedTimer t;
    t.start();
    Dataset pQ;
    if (!openArchiveDatabase(pQ, file))
        return -1;
    // The state gets four status panels and an archive that live only for this call.
    QLabel panels[4];
    MainState state;
    state.pQ = &pQ;
    for (int i = 0; i < 4; ++i)
        state.statusPanels[i] = &panels[i];
    if (!fillResultList(state, &list, sql))
        return -1;
    // The row count is read after the timer stops, and the list is cleared so the next run starts
    // from an empty list.
    const double s = t.nsecsElapsed() / 1e9;
    rows = list.topLevelItemCount();
    list.clear();
    return s;
}

} // namespace

int main(int argc, char* argv[])
{
    // An offscreen platform lets the widgets be made without a display; a platform the caller set
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || args.size() > 2) {
        std::fputs("usage: bench-search FOLDER [N]\n", stderr);
        return 2;
    }
    const QString folder = args.at(0);
    const QString file = QDir(folder).filePath(QString::fromLatin1(kArchiveFileName));
    if (!QFileInfo::exists(file)) {
        // The maker is looked for in this program's own folder and gets the item count, then the
        // folder; any nonzero result, including a failure to start it, ends the benchmark.
        const QString maker = QCoreApplication::applicationDirPath() + QStringLiteral("/bench-make-archive");
        say(QStringLiteral("making %1 with %2 items").arg(file, args.value(1, QStringLiteral("100000"))));
        if (QProcess::execute(maker, {args.value(1, QStringLiteral("100000")), folder}) != 0) {
            std::fputs("bench-search: bench-make-archive failed\n", stderr);
            return 1;
        }
    }

    QTreeWidget tree, list;
    prepareResultList(&list);
    {
        // A branch search reads its ids from the loaded tree.
        Dataset loader;
        // If the archive cannot be opened here, the tree stays empty, no branch is chosen and the
        // printed count is -1.
        if (openArchiveDatabase(loader, file))
            loadTree(&tree, loader);
        // The top-level item with the most branch ids becomes the current item, which a
        // branch-scope search reads; on equal counts the first one wins.
        QTreeWidgetItem* biggest = nullptr;
        int most = -1;
        for (int i = 0; i < tree.topLevelItemCount(); ++i) {
            const int n = int(branchIds(tree.topLevelItem(i)).size());
            if (n > most) {
                most = n;
                biggest = tree.topLevelItem(i);
            }
        }
        tree.setCurrentItem(biggest);
        say(QStringLiteral("largest top-level branch: %1 items").arg(most));
    }
    TForm_Search dialog(&tree, QDate::currentDate());
    struct Case {
        const char* name;
        std::function<void(TForm_Search&)> set;
    };
    const Case cases[] = {
        {"title \"report\"", [](TForm_Search& d) { d.ComboBox_Title->setEditText(QStringLiteral("report")); }},
        {"title \"Tom's\"", [](TForm_Search& d) { d.ComboBox_Title->setEditText(QStringLiteral("Tom's")); }},
        {"everything (no criterion)", [](TForm_Search& d) { d.CheckBox_Title->setChecked(false); }},
        {"branch, title \"report\"",
         [](TForm_Search& d) {
             d.searchScope = kScopeBranch;
             d.ComboBox_Title->setEditText(QStringLiteral("report"));
         }},
        {"body \"kernel build\"",
         [](TForm_Search& d) {
             d.CheckBox_Title->setChecked(false);
             d.CheckBox_Body->setChecked(true);
             d.ComboBox_Body->setEditText(QStringLiteral("kernel build"));
         }},
        {"body, no match",
         [](TForm_Search& d) {
             d.CheckBox_Title->setChecked(false);
             d.CheckBox_Body->setChecked(true);
             d.ComboBox_Body->setEditText(QStringLiteral("zzqx no such words"));
         }},
    };
    say(QStringLiteral("%1 runs each, best run counted").arg(kRuns));
    bool allOk = true;
    // Every case starts from the same state (title on, body off, whole tree) and then applies its
    // own changes, so a case does not inherit the body or branch settings of the one before it.
    for (const Case& c : cases) {
        dialog.CheckBox_Title->setChecked(true);
        dialog.CheckBox_Body->setChecked(false);
        dialog.searchScope = kScopeTree;
        c.set(dialog);
        // The statement is built once per case, and the very same text goes to both the shell and
        // our own path.
        dialog.buildStatement();
        const QString sql = dialog.searchStatement();
        // A failed run returns a negative time, which the minimum keeps, so a single failure marks
        // the whole case as failed.
        double ours = 1e9, floor = 1e9;
        int ourRows = 0, shellRows = 0;
        // The shell and our own run alternate, so both see the same machine state and page cache.
        for (int i = 0; i < kRuns; ++i) {
            const bench::ShellRun shell = bench::runShell(file, sql);
            shellRows = shell.lines;
            floor = std::min(floor, shell.seconds);
            ours = std::min(ours, ourSeconds(file, sql, list, ourRows));
        }
        if (ours < 0 || floor < 0) {
            say(QStringLiteral("%1: failed").arg(QLatin1String(c.name)));
            allOk = false;
            continue;
        }
        // The ratio is ours over the shell; for example 0.120 s against 0.080 s prints 1.50x.
        say(QStringLiteral("%1: %2 rows (shell %3 lines)  ours %4 s  shell %5 s  ratio %6x")
                .arg(QLatin1String(c.name))
                .arg(ourRows)
                .arg(shellRows)
                .arg(ours, 0, 'f', 3)
                .arg(floor, 0, 'f', 3)
                .arg(ours / floor, 0, 'f', 2));
    }
    // All cases run even after one fails, and the exit code then reports the failure.
    return allOk ? 0 : 1;
}
