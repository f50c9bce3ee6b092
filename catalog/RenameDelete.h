#pragma once
// Renaming an item in place and deleting a branch, tree and archive together.

#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

namespace tallowmere {

struct MainState;
class CatalogTree;

inline const QString kNoRenameText = QStringLiteral("Sorry,this item has \".files\" directory,can't be renamed! ");
inline const QString kDeleteQuestion = QStringLiteral("Are you sure to delete this branch?");

// The node the user has selected, or null.
QTreeWidgetItem* selectedNode(QTreeWidget* tree);

// The label editor opens: always allowed.
void beginRename(CatalogTree& tree);

// The user confirmed label text for node. Returns the text that becomes the
// label: the record's old title when the item keeps a companion folder (10, 13,
// 14, 15; refused with a message), "_" for blanks only, else text as it is,
// which is also written to the record and the archive, untrimmed. An archive
// that takes no changes keeps the old title too, with a message.
QString finishRename(MainState& state, CatalogTree& tree, QTreeWidgetItem* node, const QString& text);

// The status bar's words after a deletion that could not overwrite what it deleted.
inline const QString kContentKeptText = QStringLiteral(
    "The branch was deleted. The disk had too little room to overwrite its content, which stays in the archive "
    "file, encrypted, until the archive is compacted (at the program's end).");

// What a deletion has to tell beyond deleted or not.
struct DeletionNotes {
    QString failure;          // why it failed, in words; empty when deleted or cancelled
    bool contentKept = false; // deleted, but without overwriting the content (the disk was nearly full)
};

// Asks, then deletes the selected node's branch and marks the archive for
// compaction. Nothing when no node is selected or the answer is not Yes; an
// archive that takes no changes refuses (ActionError) before asking. True when
// a branch was deleted (the tree has selected another node, if any); a
// cancelled deletion says so in the status bar and gives false. A deletion
// that failed gives false with the branch as it was, its reason in a message
// box and the status bar. Notes, when given, tell the caller the same.
bool deleteCommand(MainState& state, DeletionNotes* notes = nullptr);

// Deletes node's own row, its children's rows, one more level of orphans, the
// companion files of an item of code 10, and the node with everything below
// it, in one transaction with its progress shown (state.progress, else a
// dialog). Cancel before the commit rolls it back and keeps the node: false.
// Once the commit begins Cancel is no longer offered. A failure (the archive
// locked, the disk full) rolls it back and keeps the node: false, with the
// reason in notes. Deleted content is overwritten; where the disk has no room
// for that (the journal holds all of it first), the rows are deleted without
// it and notes say so.
bool deleteBranch(MainState& state, QTreeWidgetItem* node, DeletionNotes* notes = nullptr);

} // namespace tallowmere
