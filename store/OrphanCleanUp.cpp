#include "store/OrphanCleanUp.h"

#include "store/Archive.h"
#include "store/Statements.h"

namespace tallowmere {

void cleanUpOrphans(Dataset& pQ)
{
    runStatement(pQ, stmt::deleteOrphanItems());
    runStatement(pQ, stmt::deleteOrphanFileBlocks());
}

} // namespace tallowmere
