// export: an item, or its branch, written into a folder as the window exports it.

#include "catalog/NodeData.h"
#include "tools/Cli.h"
#include "tools/Commands.h"
#include "tools/Session.h"
#include "transfer/Export.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace tallowmere::cli {

// Takes exactly ID and DIR plus the --overwrite flag; a DIR that is not an existing folder is
// refused before the archive is opened.
int exportCommand(const QStringList& given)
{
    int exit = kExitOk;
    const auto args = commandArgs(
        given, QStringLiteral("export ID DIR [--overwrite]"),
        QStringLiteral(
            "Writes the item into the folder DIR and prints what it wrote. An item with items below it\n"
            "becomes a folder named by its title holding its branch, as \"Export this branch\" writes it;\n"
            "an item without becomes one file named by its title (with its stored extension when the\n"
            "title has none), a page with its companion folder. Items titled alike get names of their\n"
            "own (\"Twin.txt\", \"Twin (2).txt\"). Files of the same names already in DIR are kept, and the\n"
            "exported ones written under distinct names (standard error says how many), unless\n"
            "--overwrite replaces them. A path longer than the file system takes refuses the export\n"
            "before anything is written. Exit 1 when there is no such item."),
        {}, {QStringLiteral("--overwrite")}, 2, 2, &exit);
    if (!args)
        return exit;
    const QString folder = QFileInfo(args->positional.at(1)).absoluteFilePath();
    if (!QFileInfo(folder).isDir())
        return fail(QStringLiteral("%1 is not a folder").arg(args->positional.at(1)));
    try {
        Session session(*args);
        QTreeWidgetItem* node = session.node(args->positional.first());
        if (!node) {
            say(stderr, QStringLiteral("tallowmere-cli: no item %1 in the tree").arg(args->positional.first()));
            return kExitNone;
        }
        // Children are made under node before childCount is read below: whether the item goes out
        // as a folder or as one file rests on that count.
        makeChildren(node);
        const bool overwrite = args->has(QStringLiteral("--overwrite"));
        const QString into = QDir::cleanPath(folder);
        const bool asBranch = node->childCount() > 0;
        // The first plan, made as if replacing, counts the files already in DIR; only when some
        // exist and --overwrite is absent is a second plan made that keeps them and writes under
        // distinct names.
        ExportPlan plan = planExport(session.state, node, into, asBranch, ExistingFiles::Replace);
        const int existing = plan.existing;
        if (existing > 0 && !overwrite)
            plan = planExport(session.state, node, into, asBranch, ExistingFiles::KeepBoth);
        writeExport(session.state, plan);
        // Only plan.top goes to standard output; the notice about kept files goes to standard
        // error.
        say(stdout, plan.top);
        // existing comes from the replacing plan and renamed from the keeping one: with 1 existing
        // file and 3 renamed items it reads "kept 1 existing file ...; 3 items were written under
        // distinct names".
        if (existing > 0 && !overwrite)
            say(stderr,
                QStringLiteral("tallowmere-cli: kept %1 existing %2 in %3; %4 %5 written under distinct names "
                               "(--overwrite replaces instead)")
                    .arg(QString::number(existing), existing == 1 ? QStringLiteral("file") : QStringLiteral("files"),
                         into, QString::number(plan.renamed),
                         plan.renamed == 1 ? QStringLiteral("item was") : QStringLiteral("items were")));
    } catch (const std::exception& e) {
        // Any std::exception from opening, planning or writing is turned by userMessage into one
        // line and exit 2.
        return fail(userMessage(QString::fromUtf8(e.what())));
    }
    return kExitOk;
}

} // namespace tallowmere::cli
