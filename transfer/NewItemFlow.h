#pragma once

#include <QStringList>

class QTreeWidgetItem;

namespace tallowmere {

struct MainState;
struct NewItemResult;

// Shows the New Item dialog and prepares the content area for the choice: a
// file shown as web content is opened in the web view, a new text document or
// a directory clears the text editor, a text file is read into it. Returns the
// type code for the add operation (-1 when cancelled; 2 becomes 4). A text
// file that cannot be read throws std::runtime_error naming it. Without an
// archive that takes changes it throws ActionError before the dialog opens.
int newItemFlow(MainState& state);

// The New Item flow after the dialog: prepares the pending fields of the add
// operation and the content area for result, as chosen in the dialog or given
// on the command line. Returns the type code for the add operation.
int applyNewItemChoice(MainState& state, const NewItemResult& result);

// Files and folders dropped on the tree from outside, each added as the New
// Item dialog adds the same path: as subitems of target (at the top level
// when there is none), a folder as a directory import with its
// sub-directories, after the same size question. Paths that are gone are
// passed over. Returns how many items were added.
int addDroppedPaths(MainState& state, QTreeWidgetItem* target, const QStringList& paths);

} // namespace tallowmere
