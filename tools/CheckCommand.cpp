// check: what is wrong in an archive after a crash or a disk error.

#include "store/Archive.h"
#include "store/Dataset.h"
#include "store/EngineError.h"
#include "store/Statements.h"
#include "tools/Cli.h"
#include "tools/Commands.h"

#include <QHash>

namespace tallowmere::cli {

namespace {

// Each row of sql as "what: first, second"; the query's own failure as a finding too.
QStringList findings(Dataset& ds, const QString& sql, const QString& what)
{
    QStringList found;
    try {
        if (!runQuery(ds, sql))
            return {QStringLiteral("%1: the archive could not be read for this").arg(what)};
        for (; !ds.eof(); ds.next())
            found << QStringLiteral("%1: %2 \"%3\"")
                         .arg(what, ds.fieldByName(QStringLiteral("id")).asString(),
                              ds.fieldByName(QStringLiteral("title")).asString());
        ds.close();
    } catch (const EngineError& e) {
        found << QStringLiteral("%1: %2").arg(what, e.message());
    }
    return found;
}

// Items whose parents lead round in a circle never reach the top of the tree,
// so the tree never shows them, nor anything below them. Each item is
// followed up its parents once (the parents form a forest where all is well).
QStringList cycleFindings(Dataset& ds)
{
    struct Item {
        QString parent;
        QString title;
        int state = 0; // 0 not seen, 1 on the walk now, 2 done
        bool inCycle = false;
        bool belowCycle = false;
    };
    QHash<QString, Item> items;
    try {
        if (!runQuery(ds, QStringLiteral("select id, ParentPaperID, title from paper")))
            return {QStringLiteral("parent cycle: the archive could not be read for this")};
        for (; !ds.eof(); ds.next())
            items.insert(ds.fieldByName(QStringLiteral("id")).asString(),
                         {ds.fieldByName(QStringLiteral("ParentPaperID")).asString(),
                          ds.fieldByName(QStringLiteral("title")).asString()});
        ds.close();
    } catch (const EngineError& e) {
        return {QStringLiteral("parent cycle: %1").arg(e.message())};
    }
    for (auto start = items.begin(); start != items.end(); ++start) {
        if (start->state != 0)
            continue;
        QStringList walk;
        QString id = start.key();
        auto at = start;
        while (at != items.end() && at->state == 0) {
            at->state = 1;
            walk << id;
            id = at->parent;
            at = items.find(id);
        }
        // The walk ended at the top, at a missing parent, at an item done
        // before, or at one of its own: then it closed a cycle.
        const bool closed = at != items.end() && at->state == 1;
        const bool below = at != items.end() && at->state == 2 && (at->inCycle || at->belowCycle);
        bool onCycle = closed;
        for (qsizetype i = walk.size() - 1; i >= 0; --i) {
            Item& item = items[walk[i]];
            item.state = 2;
            if (onCycle) {
                item.inCycle = true;
                if (walk[i] == id)
                    onCycle = false; // above here the walk led into the cycle
            } else {
                item.belowCycle = closed || below;
            }
        }
    }
    QStringList ids = items.keys();
    ids.sort();
    QStringList found;
    for (const QString& id : ids) {
        const Item& item = items[id];
        if (item.inCycle)
            found << QStringLiteral("parent cycle (never shown): %1 \"%2\"").arg(id, item.title);
        else if (item.belowCycle)
            found << QStringLiteral("below a parent cycle (never shown): %1 \"%2\"").arg(id, item.title);
    }
    return found;
}

} // namespace

int checkCommand(const QStringList& given)
{
    int exit = kExitOk;
    const auto args = commandArgs(
        given, QStringLiteral("check"),
        QStringLiteral("Checks the archive: SQLite's integrity check, items whose parent is gone, items whose\n"
                       "parents lead round in a cycle (and what is below them: the tree never shows them), file and\n"
                       "page items whose stored bytes are missing, companion files without their page. Prints one\n"
                       "line per finding (or \"ok\"); exit 1 when anything is wrong, 2 when the file does not open\n"
                       "as an archive. Only reads the archive."),
        {}, {}, 0, 0, &exit);
    if (!args)
        return exit;
    Dataset ds;
    try {
        ds.setConnection(openArchive(*args, Connection::Mode::ReadOnly));
    } catch (const EngineError& e) {
        return fail(e.message());
    }
    QStringList found;
    try {
        if (!runQuery(ds, stmt::integrityCheck())) {
            found << QStringLiteral("damaged: the integrity check could not run");
        } else {
            for (; !ds.eof(); ds.next()) {
                const QString line = ds.fieldByName(QStringLiteral("integrity_check")).asString();
                if (line != u"ok")
                    found << QStringLiteral("damaged: ") + line;
            }
            ds.close();
        }
    } catch (const EngineError& e) {
        found << QStringLiteral("damaged: ") + e.message();
    }
    found << findings(ds, stmt::selectOrphanItems(), QStringLiteral("orphan item (its parent is gone)"));
    found << cycleFindings(ds);
    found << findings(ds, stmt::selectItemsWithoutContent(), QStringLiteral("content missing"));
    found << findings(ds, stmt::selectStrayFileBlocks(), QStringLiteral("companion file without its page"));
    if (found.isEmpty()) {
        say(stdout, QStringLiteral("ok"));
        return kExitOk;
    }
    say(stdout, found.join(u'\n'));
    return kExitNone;
}

} // namespace tallowmere::cli
