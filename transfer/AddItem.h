#pragma once
// The add operation: every new item enters the archive here.

#include <QString>

class QTreeWidgetItem;

namespace tallowmere {

struct MainState;
class Dataset;
class Clock;

// The title of a new item taken from the capture source: the part after the
// last "/", "\" or ":" (the whole text when it holds none); type code 7 keeps
// the whole text.
QString titleFromSource(const QString& source, int typeCode);

// A new item id: the clock's timestamp, and when an item of that id exists
// already, the timestamp followed by the smallest counter that is free, so the
// creation time stays the first 19 characters and no two items share an id.
QString newItemId(Dataset& pQ, const Clock& clock);

// Adds an item of the requested type code next to reference (placement 0: last
// child, 1: sibling above, 2: sibling below; top level without a reference),
// keeping sibling positions in step in tree and archive, stores its content
// and selects it. Code -1 adds nothing; 11 adds a text item for a directory
// (the caller imports the directory below it); 8 first saves the web view's
// page as a single-file archive in the temporary folder. The autosave check
// comes first unless the caller has made it. Returns the new node, or null.
// An archive that is not open or takes no changes refuses the add (ActionError)
// before anything is made. When the store fails (the disk full, the file
// gone), nothing of the item stays, in the archive or the tree: the node goes
// again, the item shown before is current and shown again, and the result is
// null. The reason goes to failure when given (the caller tells it), else to a
// message box and the status bar. The pending fields are used up by the add.
QTreeWidgetItem* addItem(MainState& state, QTreeWidgetItem* reference, int placement, qint32 typeCode,
                         bool autosaveMade = false, QString* failure = nullptr);

// The add of a capture (AddNode, the command-line capture): the item below
// the selected node, recording the extension and size of what the capture
// stores (the file at the capture source, a text, a page), never what an
// earlier add, show or completion left in the pending fields; a directory
// (code 11) is imported below its item. A capture that stores nothing it was
// asked to (a directory that is not there, a failed store) throws ActionError
// with the reason, once the status bar has said it.
void addCapturedItem(MainState& state, qint32 typeCode);

} // namespace tallowmere
