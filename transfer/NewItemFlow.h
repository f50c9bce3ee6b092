#pragma once

#include <QStringList>

class QTreeWidgetItem;

namespace tallowmere {

struct MainState;

// Shows the New Item dialog and prepares the content area for the choice: a
// file shown as web content is opened in the web view, a new text document or
// a directory clears the text editor, a text file is read into it. Returns the
// type code for the add operation (-1 when cancelled; 2 becomes 4). A text
// file that cannot be read throws std::runtime_error naming it. Without an
// archive that takes changes it throws ActionError before the dialog opens.
int newItemFlow(MainState& state);

struct NewItemResult;
// The second half of the flow, for a choice made without the dialog (a new
// text document by its key, files dropped on the tree): sets the add
// operation's pending fields from the choice and prepares the content area.
// Returns the type code for the add operation, as newItemFlow does.
int prepareNewItem(MainState& state, const NewItemResult& result);

// Files and folders dropped on the tree from outside, each added as the New
// Item dialog adds the same path: as subitems of target (at the top level
// when there is none), a folder as a directory import with its
// sub-directories, after the same size question. Paths that are gone are
// passed over. Returns how many items were added.
int addDroppedPaths(MainState& state, QTreeWidgetItem* target, const QStringList& paths);

} // namespace tallowmere
