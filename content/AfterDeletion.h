#pragma once

namespace tallowmere {

struct MainState;

// After a branch deletion the views follow the tree: the node the tree has
// selected in place of the deleted one is shown, or nothing when none is left.
// When the item on display went with the branch, it is let go first, its
// unsaved edit with it, so that no store is ever tried for an item that no
// longer exists. An item on display that still exists is treated as when any
// other item is shown: its edit is stored first.
void showAfterDeletion(MainState& state);

} // namespace tallowmere
