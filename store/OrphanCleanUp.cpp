#include "store/OrphanCleanUp.h"

#include "store/Archive.h"
#include "store/Connection.h"
#include "store/EngineError.h"
#include "store/Savepoint.h"
#include "store/Statements.h"

namespace tallowmere {

void watchForOrphans(Dataset& pQ)
{
    // Looked up first, so that an archive that has the watch is never written here.
    auto conn = pQ.connection();
    if (!conn)
        return;
    const bool current = runQuery(pQ, stmt::selectOrphanWatch())
        && !(runQuery(pQ, stmt::selectOutdatedOrphanWatch()) && !pQ.eof());
    pQ.close();
    if (!current)
        tryWhole(*conn, "orphan_watch", stmt::orphanWatchSchema());
}

bool orphansMayExist(Dataset& pQ)
{
    if (!runQuery(pQ, stmt::selectOrphanWatch()))
        return true;
    const bool due = pQ.eof() || pQ.fieldByName(QStringLiteral("due")).asInteger() != 0;
    pQ.close();
    return due;
}

void cleanUpOrphans(Dataset& pQ)
{
    if (!orphansMayExist(pQ))
        return;
    auto conn = pQ.connection();
    if (!conn)
        return;
    // The mark is cleared with the deletions, or not at all; the deletions'
    // own trigger sets it again when a next generation may be left.
    Savepoint guard(*conn, "orphan_cleanup");
    try {
        guard.open();
    } catch (const EngineError&) {
        return;
    }
    runStatement(pQ, stmt::setOrphanWatch(false));
    const bool items = runStatement(pQ, stmt::deleteOrphanItems());
    const bool blocks = runStatement(pQ, stmt::deleteOrphanFileBlocks());
    if (!items || !blocks)
        return; // rolled back: still due
    try {
        guard.release();
    } catch (const EngineError&) {
    }
}

} // namespace tallowmere
