#pragma once
// The clean-up at exit of rows whose item is gone.

namespace tallowmere {

class Dataset;

// Puts the orphan watch into a writable archive that lacks it (marked due,
// since nothing is known of the archive's past), or brings an earlier watch
// up to date (its mark stays as it is). Failures leave the archive
// as it was; the clean-up then runs at every exit, as without the watch.
void watchForOrphans(Dataset& pQ);

// True when something since the last clean-up could have left an orphan, or
// when the archive has no watch to tell.
bool orphansMayExist(Dataset& pQ);

// Items whose parent row is gone (one generation per run; top-level items
// never), then companion files whose item is gone. Runs only when
// orphansMayExist; a run that removes items leaves the watch due, for the
// next generation.
void cleanUpOrphans(Dataset& pQ);

} // namespace tallowmere
