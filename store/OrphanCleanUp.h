#pragma once
// The clean-up at exit of rows whose item is gone.

namespace tallowmere {

class Dataset;

// Items whose parent row is gone (one generation per run; top-level items
// never), then companion files whose item is gone.
void cleanUpOrphans(Dataset& pQ);

} // namespace tallowmere
