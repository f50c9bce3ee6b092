#pragma once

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

} // namespace tallowmere
