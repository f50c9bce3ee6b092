// check: what is wrong in an archive after a crash or a disk error.

#include "store/Archive.h"
#include "store/Dataset.h"
#include "store/EngineError.h"
#include "store/Statements.h"
#include "tools/Cli.h"
#include "tools/Commands.h"

#include <QFileInfo>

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
            found << QStringLiteral("%1: %2 \"%3\"").arg(what, ds.fieldByName(QStringLiteral("id")).asString(), ds.fieldByName(QStringLiteral("title")).asString());
        ds.close();
    } catch (const EngineError& e) {
        found << QStringLiteral("%1: %2").arg(what, e.message());
    }
    return found;
}

} // namespace

int checkCommand(const QStringList& given)
{
    int exit = kExitOk;
    const auto args = commandArgs(
        given, QStringLiteral("check"),
        QStringLiteral("Checks the archive: SQLite's integrity check, items whose parent is gone, file and page\n"
                       "items whose stored bytes are missing, companion files without their page. Prints one line\n"
                       "per finding (or \"ok\"); exit 1 when anything is wrong. Only reads the archive."),
        {}, {}, 0, 0, &exit);
    if (!args)
        return exit;
    Dataset ds;
    try {
        ds.setConnection(openArchive(*args, Connection::Mode::ReadOnly));
    } catch (const EngineError& e) {
        QString error;
        const QString folder = archiveFolder(*args, &error);
        if (folder.isEmpty() || !QFileInfo::exists(archivePath(folder)))
            return fail(e.message());
        say(stdout, QStringLiteral("damaged: the archive cannot be opened (%1)").arg(e.message()));
        return kExitNone;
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
