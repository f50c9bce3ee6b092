#pragma once

#include "transfer/DirectoryImport.h"

#include <QString>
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
// on the command line. Returns the type code for the add operation. A text
// file is read into the editor in the encoding decodeText finds; one that is
// no text reading back unchanged is stored as a file (code 0 is returned),
// byte for byte, and the status bar says so (notTextNote).
int applyNewItemChoice(MainState& state, const NewItemResult& result);

// What the user is told of a text file stored as a file because its bytes
// are no text that reads back unchanged.
QString notTextNote(const QString& path);

// The add operation as the window runs it: addItem, and for a directory (code
// 11) the directory looked at first (planDirectoryImport) and imported below
// its new item. When the directory holds nothing to import or the user
// declines the large-import question, no item at all is made: the status bar
// says why and the item on display is shown again (the editor was emptied
// for the directory's item). Returns the new node, or null.
// An import that stopped short leaves its summary in *imported. With failure
// given, why nothing was added (a failed store, nothing to import, a No) goes
// there instead of to a message box.
QTreeWidgetItem* addItemOrDirectory(MainState& state, QTreeWidgetItem* reference, int placement, int code,
                                    bool autosaveMade = false, ImportSummary* imported = nullptr,
                                    QString* failure = nullptr);

// Files and folders dropped on the tree from outside, each added as the New
// Item dialog adds the same path: as subitems of target (at the top level
// when there is none), a folder as a directory import with its
// sub-directories, after the same size question. Paths that are gone are
// passed over. Returns how many items were added.
int addDroppedPaths(MainState& state, QTreeWidgetItem* target, const QStringList& paths);

} // namespace tallowmere
