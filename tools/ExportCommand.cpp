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

int exportCommand(const QStringList& given)
{
    int exit = kExitOk;
    const auto args = commandArgs(
        given, QStringLiteral("export ID DIR"),
        QStringLiteral("Writes the item into the folder DIR and prints what it wrote. An item with items below it\n"
                       "becomes a folder named by its title holding its branch, as \"Export this branch\" writes it;\n"
                       "an item without becomes one file named by its title (with its stored extension when the\n"
                       "title has none), a page with its companion folder. Files of the same name are replaced.\n"
                       "Exit 1 when there is no such item."),
        {}, {}, 2, 2, &exit);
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
        makeChildren(node);
        if (node->childCount() > 0) {
            writeBranch(session.state, node, QDir::cleanPath(folder));
            say(stdout, QDir::cleanPath(folder) + u'/' + branchFolderName(node->text(0)));
        } else {
            say(stdout, writeItemInto(session.state, node, QDir::cleanPath(folder)));
        }
    } catch (const std::exception& e) {
        return fail(userMessage(QString::fromUtf8(e.what())));
    }
    return kExitOk;
}

} // namespace tallowmere::cli
