#pragma once
// Moving a node with its branch (the drag menu), in tree and archive.

class QTreeWidgetItem;

namespace tallowmere {

struct MainState;

// Placement relative to a reference node.
enum Placement { kLastChild = 0, kAbove = 1, kBelow = 2 };

// Moves source (with its branch) to placement relative to target, in tree and
// archive. Nothing when either is missing, they are the same node or target
// lies in source's branch. For placement 0 onto a node with children the largest
// stored position is read first; when it cannot be read, the move throws
// ActionError before anything has changed, as does an archive that takes no changes.
void moveNode(MainState& state, QTreeWidgetItem* source, QTreeWidgetItem* target, int placement);

} // namespace tallowmere
