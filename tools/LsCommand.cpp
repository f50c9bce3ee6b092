// ls: the tree, or a branch of it, as indented titles or as JSON.

#include "catalog/NodeData.h"
#include "store/EngineError.h"
#include "tools/Cli.h"
#include "tools/Commands.h"
#include "tools/Session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tallowmere::cli {

namespace {

struct Listing {
    int maxDepth = -1; // -1: no limit
    bool json = false;
    QJsonArray objects;
    QStringList lines;

    void add(QTreeWidgetItem* node, int depth)
    {
        const TNodeData* rec = nodeData(node);
        if (!rec)
            return;
        if (json) {
            objects.append(QJsonObject{{QStringLiteral("id"), rec->ID},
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
            title.replace(u'\n', u' ').replace(u'\r', u' ');
            lines << QStringLiteral("%1%2  [%3] type %4").arg(QString(depth * 2, u' '), title, rec->ID, rec->typeid_);
        }
        if (maxDepth >= 0 && depth >= maxDepth)
            return;
        makeChildren(node);
        for (int i = 0; i < node->childCount(); ++i)
            add(node->child(i), depth + 1);
    }
};

} // namespace

int lsCommand(const QStringList& given)
{
    int exit = kExitOk;
    const auto args = commandArgs(
        given, QStringLiteral("ls [ID] [--depth N] [--json]"),
        QStringLiteral("Lists the tree, or the item ID with the branch below it: one line per item, indented by its\n"
                       "level, with its title, [id] and type code; with --json an array of objects (id, title,\n"
                       "parent, position, typeid, created, modified, size, extension) in tree order. --depth N\n"
                       "stops N levels below the first level shown (0: that level only). Exit 1 when nothing\n"
                       "is there to list."),
        {QStringLiteral("--depth")}, {QStringLiteral("--json")}, 0, 1, &exit);
    if (!args)
        return exit;
    Listing listing;
    listing.json = args->has(QStringLiteral("--json"));
    if (args->has(QStringLiteral("--depth"))) {
        bool ok = false;
        listing.maxDepth = args->value(QStringLiteral("--depth")).toInt(&ok);
        if (!ok || listing.maxDepth < 0)
            return fail(QStringLiteral("--depth takes a whole number of 0 or more"));
    }
    try {
        Session session(*args);
        if (args->positional.isEmpty()) {
            for (int i = 0; i < session.tree.topLevelItemCount(); ++i)
                listing.add(session.tree.topLevelItem(i), 0);
        } else {
            QTreeWidgetItem* node = session.node(args->positional.first());
            if (!node) {
                say(stderr, QStringLiteral("tallowmere-cli: no item %1 in the tree").arg(args->positional.first()));
                return kExitNone;
            }
            listing.add(node, 0);
        }
    } catch (const EngineError& e) {
        return fail(userMessage(e.message()));
    }
    if (listing.json) {
        say(stdout, QString::fromUtf8(QJsonDocument(listing.objects).toJson(QJsonDocument::Indented)).trimmed());
    } else if (!listing.lines.isEmpty()) {
        say(stdout, listing.lines.join(u'\n'));
    }
    return listing.objects.isEmpty() && listing.lines.isEmpty() ? kExitNone : kExitOk;
}

} // namespace tallowmere::cli
