// bench-tree-load FOLDER [--runs R]
//
// Times what start-up does with the archive FOLDER/bbk.dat: open it and load
// the whole catalog tree into a QTreeWidget (its records, and the nodes of the
// top level). The floor, measured in the same run, is the stock sqlcipher
// shell reading the same rows in one select (the whole process, key
// derivation included). The same load on an empty archive (the program's own
// start) is taken off before the ratio. Best of R runs each. Then peak memory,
// the tree's teardown after only looking, and the load's stages.

#include "bench/Output.h"
#include "bench/Runs.h"
#include "bench/Shell.h"
#include "catalog/TreeImages.h"
#include "catalog/TreeLoader.h"
#include "catalog/TreeRecords.h"
#include "store/Archive.h"
#include "store/RowScan.h"
#include "store/Statements.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

namespace {

using namespace tallowmere;

const char* const kShell = bench::kShellProgram;

using bench::say;

[[noreturn]] void usage()
{
    std::fputs("usage: bench-tree-load FOLDER [--runs R]\n"
               "  times opening FOLDER/bbk.dat and loading the whole tree, against the sqlcipher shell\n",
               stderr);
    std::exit(2);
}

// The floor: a plain select of the same rows and columns, in stored order.
QString shellScript()
{
    return QStringLiteral(
        "select Title,ID,HasSubFolders,ParentPaperID,indexid,typeid,createtime,modifytime,sizebyte,ExtName "
        "from Paper");
}

// Runs the shell on the archive; output to /dev/null unless captured. Returns
// wall milliseconds of the whole process, or -1 on failure.
double runShell(const QString& path, QByteArray* captured = nullptr)
{
    const bench::ShellRun run = bench::runShell(path, shellScript(),
                                                captured ? bench::ShellOutput::Keep : bench::ShellOutput::Discard);
    if (captured)
        *captured = run.output;
    if (!run.ok()) {
        std::fprintf(stderr, "sqlcipher failed: %s\n", run.error.constData());
        return -1;
    }
    return run.seconds * 1000;
}

int countNodes(QTreeWidget& tree)
{
    int n = 0;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        ++n;
    return n;
}

double bestOf(int runs, const std::function<double()>& once)
{
    double best = std::numeric_limits<double>::max();
    for (int r = 0; r < runs; ++r)
        best = std::min(best, once());
    return best;
}

QString ms(double v)
{
    return QStringLiteral("%1 ms").arg(v, 8, 'f', 1);
}

long peakRssKb(int who)
{
    rusage u {};
    getrusage(who, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const std::optional<int> givenRuns = bench::takeRuns(args, 3);
    if (!givenRuns)
        usage();
    const int runs = *givenRuns;
    if (args.size() != 1)
        usage();
    const QString path = QDir(args.at(0)).absoluteFilePath(QString::fromUtf8(kArchiveFileName));
    if (!QFileInfo(path).isFile()) {
        std::fprintf(stderr, "bench-tree-load: no archive at %s\n", qPrintable(path));
        return 1;
    }
    if (!QFileInfo(QString::fromLatin1(kShell)).isExecutable()) {
        std::fprintf(stderr, "bench-tree-load: %s is missing (package sqlcipher)\n", kShell);
        return 1;
    }

    say(QStringLiteral("archive       %1 (%2 MB)").arg(path).arg(QFileInfo(path).size() / 1e6, 0, 'f', 1));
    say(QStringLiteral("runs          best of %1").arg(runs));

    // The images are painted once per process, as in the program; not part of a load.
    treeImages();

    // The floor once uncounted, so both see a warm page cache.
    if (runShell(path) < 0)
        return 1;

    // The program's own start: the same load on an empty archive.
    QTemporaryDir emptyDir;
    const QString emptyPath = emptyDir.filePath(QString::fromUtf8(kArchiveFileName));
    createArchive(emptyPath);
    const double start = bestOf(runs, [&] {
        QElapsedTimer t;
        t.start();
        Dataset pQ;
        openArchiveDatabase(pQ, emptyPath);
        QTreeWidget tree;
        loadTree(&tree, pQ);
        return t.nsecsElapsed() / 1e6;
    });

    const long rssBefore = peakRssKb(RUSAGE_SELF);
    int nodes = 0;
    int records = 0;
    int deepest = 0;
    long rssAfterLoad = 0;
    // Load and floor take turns, so that both see the same machine when
    // others are busy on it.
    double load = std::numeric_limits<double>::max();
    double floor = std::numeric_limits<double>::max();
    for (int r = 0; r < runs; ++r) {
        {
            QElapsedTimer t;
            t.start();
            Dataset pQ;
            if (!openArchiveDatabase(pQ, path)) {
                std::fprintf(stderr, "bench-tree-load: cannot open %s\n", qPrintable(path));
                return 1;
            }
            QTreeWidget tree;
            deepest = loadTree(&tree, pQ);
            load = std::min(load, t.nsecsElapsed() / 1e6);
            nodes = countNodes(tree);
            records = treeRecords(&tree) ? treeRecords(&tree)->size() : 0;
            if (r == 0)
                rssAfterLoad = peakRssKb(RUSAGE_SELF);
        }
        const double shell = runShell(path);
        if (shell < 0)
            return 1;
        floor = std::min(floor, shell);
    }

    // Counted after the loads, so that the shell's output is no part of their peak.
    QByteArray shellOut;
    if (runShell(path, &shellOut) < 0)
        return 1;
    const int shellRows = int(shellOut.count('\n'));
    shellOut = QByteArray();

    say(QStringLiteral("open + load   %1  (%2 rows read, %3 nodes made, deepest level %4)")
            .arg(ms(load))
            .arg(records)
            .arg(nodes)
            .arg(deepest));
    say(QStringLiteral("empty archive %1  (the program's own start, taken off below)").arg(ms(start)));
    say(QStringLiteral("sqlcipher     %1  (%2 rows, whole process)").arg(ms(floor)).arg(shellRows));
    say(QStringLiteral("ratio         %1  ((load - own start) / shell; aim: at most 2.0 at 1M, 1.2 at 100k)")
            .arg((load - start) / floor, 0, 'f', 2));
    say(QStringLiteral("ratio, whole  %1  (load / shell)").arg(load / floor, 0, 'f', 2));
    say(QStringLiteral("peak RSS      %1 MB after the first load (%2 MB before it; aim: at most 400 MB at 1M)")
            .arg(rssAfterLoad / 1024.0, 0, 'f', 1)
            .arg(rssBefore / 1024.0, 0, 'f', 1));

    // Stages, each best of R: where the time of a load goes.
    const QString select = stmt::selectTree();
    const double open = bestOf(runs, [&] {
        QElapsedTimer t;
        t.start();
        Dataset pQ;
        openArchiveDatabase(pQ, path);
        return t.nsecsElapsed() / 1e6;
    });
    Dataset pQ;
    openArchiveDatabase(pQ, path);
    const double query = bestOf(runs, [&] {
        QElapsedTimer t;
        t.start();
        RowScan scan(*pQ.connection(), select);
        qint64 bytes = 0;
        while (scan.next())
            for (int k = 0; k < 10; ++k)
                bytes += scan.text(k).size();
        return bytes >= 0 ? t.nsecsElapsed() / 1e6 : 0.0;
    });
    const double treeOnly = bestOf(runs, [&] {
        QElapsedTimer t;
        t.start();
        QTreeWidget tree;
        loadTree(&tree, pQ);
        return t.nsecsElapsed() / 1e6;
    });
    const double teardown = bestOf(runs, [&] {
        auto* tree = new QTreeWidget;
        loadTree(tree, pQ);
        QElapsedTimer t;
        t.start();
        delete tree;
        return t.nsecsElapsed() / 1e6;
    });
    say(QStringLiteral("stages (best of %1 each):").arg(runs));
    say(QStringLiteral("  open archive + probe        %1").arg(ms(open)));
    say(QStringLiteral("  select, every value read    %1").arg(ms(query)));
    say(QStringLiteral("  loadTree on open archive    %1  (records and top-level nodes beyond the read %2)")
            .arg(ms(treeOnly))
            .arg(ms(treeOnly - query)));
    say(QStringLiteral("  (not in the load) tree destruction after only looking %1  (aim: at most 1 s at 1M)")
            .arg(ms(teardown)));

    return 0;
}
