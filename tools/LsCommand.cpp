// ls: the tree, or a branch of it, as indented titles or as JSON.

#include "catalog/NodeData.h"
#include "store/EngineError.h"
#include "tools/Cli.h"
#include "tools/Commands.h"
#include "tools/Session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>
#include <vector>

namespace tallowmere::cli {

namespace {

// Levels up to this one are indented two spaces each; deeper ones keep the 200 spaces of level 100
// and add "(level N) ". For example, depth 3 gives 6 spaces, and depth 150 gives 200 spaces
// followed by "(level 150) ".
constexpr int kIndentedLevels = 100;

// Collects one entry per listed node, either a JSON object or a text line, depending on json,
// which lsCommand sets before calling add. A maxDepth of -1 means no branch is cut short.
struct Listing {
    int maxDepth = -1; // -1: no limit
    bool json = false;
    QJsonArray objects;
    QStringList lines;

    // The branch below top in tree order. A stack of its own, not the
    // call stack: a chain of parents may be any number of levels deep.
    void add(QTreeWidgetItem* top)
    {
        // Depths count from top as 0. Children are pushed last to first so that the first child is
        // popped next, which gives tree order: a node, then its first child's whole branch, then
        // the next child's.
        std::vector<std::pair<QTreeWidgetItem*, int>> stack {{top, 0}};
        while (!stack.empty()) {
            const auto [node, depth] = stack.back();
            stack.pop_back();
            const TNodeData* rec = nodeData(node);
            // A node without a record is skipped together with its branch, because its children
            // are never pushed.
            if (!rec)
                continue;
            if (json) {
                objects.append(QJsonObject {{QStringLiteral("id"), rec->ID},
                                            {QStringLiteral("title"), rec->Title},
                                            {QStringLiteral("parent"), rec->ParentPaperID},
                                            {QStringLiteral("position"), toIntOr0(rec->indexid)},
                                            {QStringLiteral("typeid"), toIntOr0(rec->typeid_)},
                                            {QStringLiteral("created"), rec->createtime},
                                            {QStringLiteral("modified"), rec->ModifyTime},
                                            {QStringLiteral("size"), rec->SizeByte},
                                            {QStringLiteral("extension"), rec->ExtName}});
            } else {
                QString title = rec->Title;
                // Each item stays on one line of output, so a title with line breaks cannot split
                // it.
                title.replace(u'\n', u' ').replace(u'\r', u' ');
                // Deeper levels keep the deepest indent and name their level:
                // a chain of thousands would otherwise print hundreds of
                // megabytes of blanks.
                const QString indent = depth <= kIndentedLevels
                    ? QString(depth * 2, u' ')
                    : QString(kIndentedLevels * 2, u' ') + QStringLiteral("(level %1) ").arg(depth);
                // For example, "    Notes  [id] type 2" for an item two levels below top.
                lines << QStringLiteral("%1%2  [%3] type %4").arg(indent, title, rec->ID, rec->typeid_);
            }
            // With maxDepth 0 only top is listed; with 1, top and its children. Nodes at the limit
            // are listed, but their children are never pushed.
            if (maxDepth >= 0 && depth >= maxDepth)
                continue;
            // The children are made before they are counted.
            makeChildren(node);
            for (int i = node->childCount() - 1; i >= 0; --i)
                stack.emplace_back(node->child(i), depth + 1);
        }
    }
};

} // namespace

int lsCommand(const QStringList& given)
{
    // commandArgs fills this in when it returns nothing, as for --help or bad arguments.
    int exit = kExitOk;
    const auto args = commandArgs(
        given, QStringLiteral("ls [ID] [--depth N] [--json]"),
        QStringLiteral("Lists the tree, or the item ID with the branch below it: one line per item, indented by its\n"
                       "level (below level 100 by that of level 100 and \"(level N)\"), with its title, [id] and type\n"
                       "code; with --json an array of objects (id, title, parent, position, typeid, created,\n"
                       "modified, size, extension) in tree order. --depth N stops N levels below the first level\n"
                       "shown (0: that level only). Exit 1 when nothing is there to list."),
        {QStringLiteral("--depth")}, {QStringLiteral("--json")}, 0, 1, &exit);
    if (!args)
        return exit;
    Listing listing;
    listing.json = args->has(QStringLiteral("--json"));
    if (args->has(QStringLiteral("--depth"))) {
        bool ok = false;
        // A negative value is refused because -1 is the internal "no limit".
        listing.maxDepth = args->value(QStringLiteral("--depth")).toInt(&ok);
        if (!ok || listing.maxDepth < 0)
            return fail(QStringLiteral("--depth takes a whole number of 0 or more"));
    }
    try {
        // Opening the archive and loading the tree may throw EngineError, which is caught below.
        Session session(*args);
        if (args->positional.isEmpty()) {
            // Without an ID, each top-level branch is added in turn to the one listing.
            for (int i = 0; i < session.tree.topLevelItemCount(); ++i)
                listing.add(session.tree.topLevelItem(i));
        } else {
            QTreeWidgetItem* node = session.node(args->positional.first());
            if (!node) {
                say(stderr, QStringLiteral("tallowmere-cli: no item %1 in the tree").arg(args->positional.first()));
                // An unknown ID is "nothing to list", not an error.
                return kExitNone;
            }
            listing.add(node);
        }
    } catch (const EngineError& e) {
        return fail(userMessage(e.message()));
    }
    if (listing.json) {
        // JSON is printed even when empty, as "[]", although the exit code is still 1.
        say(stdout, QString::fromUtf8(QJsonDocument(listing.objects).toJson(QJsonDocument::Indented)).trimmed());
    } else if (!listing.lines.isEmpty()) {
        say(stdout, listing.lines.join(u'\n'));
    }
    // Nothing listed, for example an empty tree or an ID whose node has no record, gives exit 1.
    return listing.objects.isEmpty() && listing.lines.isEmpty() ? kExitNone : kExitOk;
}

} // namespace tallowmere::cli
