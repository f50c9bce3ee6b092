#pragma once
// The archive's statement texts, each built by one named function from fixed
// pieces and values. Values are written into the text (texts quoted, numbers
// bare) exactly as the statements have always been written; the engine then
// takes them out again as bound parameters (sql::parameterized), so texts
// that differ only in their values share one prepared statement.

#include <QString>
#include <QStringList>

namespace tallowmere::stmt {

// ---- opening and ids
QString probeConfig();                   // the probe that tells an archive from any other file
QString selectItemId(const QString& id); // is an id taken?

// ---- the tree
// The one statement the tree loader runs: every row, in stored (rowid) order.
// The loader groups the rows by parent and position itself: sorting a large
// table in the engine costs more than the read (and walking the parent index
// instead would fetch every row's page at random, twice as many reads).
QString selectTree();

// The row of a new item, as the add operation writes it.
struct NewItem {
    QString title;
    QString id;
    QString parentId;
    int position = 0;
    int typeCode = 0;
    QString createTime;
    QString modifyTime;
    QString extension;
    qint32 size = 0;
};
QString insertItem(const NewItem& item);

// The row of an imported item, as the directory import writes it: with its
// folder flag, and a file item's type code written as text.
struct ImportedItem {
    QString title;
    QString id;
    QString parentId;
    QString position; // the decimal text the record holds
    QString typeCode;
    bool typeCodeAsText = false;
    bool hasSubFolders = false;
    QString createTime;
    QString modifyTime;
    QString extension;
    qint32 size = 0;
};
QString insertImportedItem(const ImportedItem& item);
// The same row with its content, written by one statement whose values are
// bound (a file's bytes are no text): ?1 title, ?2 id, ?3 parent, ?4
// position, ?5 type code, ?6 folder flag, ?7 creation and ?8 modification
// time, ?9 extension, ?10 size, ?11 content, ?12 plaintext. "or fail": a
// taken id writes nothing either way, and a statement that cannot be undone
// halfway needs no statement journal, which would copy (and encrypt) every
// page the insert touches a second time.
QString insertImportedItemWithContent();

// Opens a gap among the children of parentId from position on: formA for an
// insertion above a sibling, otherwise form B (the two differ only in blanks).
QString shiftSiblings(bool formA, const QString& parentId, int position);
QString selectLastPosition(const QString& parentId); // column "max(indexid)"
QString markHasChildren(const QString& id);
QString moveItem(const QString& id, const QString& parentId, int position);
QString renameItem(const QString& id, const QString& title);
QString setTypeCode(const QString& id, int typeCode);

// The indexes that keep the lookups of one branch or one item's companion
// files from reading the whole table: children by parent and position (the
// shift, the last position, a branch's deletion), companion files by item.
// "if not exists", so that an archive made elsewhere gets them at the first
// writable open and one that has them is not written.
QString lookupIndexes();

// ---- deletion and clean-up
QString deleteItem(const QString& id);
QString deleteChildren(const QString& parentId);
QString deleteFileBlocks(const QString& id);
QString deleteOrphanItems(); // one generation per run; top-level rows stay
QString deleteOrphanFileBlocks();
// Whether the clean-up has work: triggers in the archive (plain SQL, so they
// fire for every program that writes it) mark each change that can leave an
// orphan; the clean-up clears the mark before it runs.
QString orphanWatchSchema(); // table, its one row (due) and the triggers
QString selectOrphanWatch();
QString selectOutdatedOrphanWatch(); // a row when the archive has the earlier watch, which marked every move
QString setOrphanWatch(bool due);

// ---- the check of tallowmere-cli
QString integrityCheck();                // column "integrity_check": one row per problem, or the one row "ok"
QString selectOrphanItems();             // id, title of rows whose parent row is gone
QString selectItemsWithoutContent();     // id, title of file and page rows with no stored bytes
QString selectStrayFileBlocks();         // id (paperid), title (TheFileName) of companion rows without their page
QString countRows(const QString& table); // column "n"

// ---- content
QString selectForStoring(const QString& id);
QString selectToShow(const QString& id);
QString selectToExport(const QString& id);
QString selectExtension(const QString& id);
QString selectTextToComplete(const QString& id);
QString selectPageToComplete(const QString& id);
QString selectFileBlocks(const QString& id);           // block and file name, as stored
QString selectFileBlockNames(const QString& id);       // the file names alone
QString selectFileBlocksForStoring(const QString& id); // editable, in position order
QString insertFileBlock(const QString& id, int position, qint64 size, const QString& fileName);
// The same row with its bytes, by one statement whose values are bound: ?1
// item id, ?2 position, ?3 size, ?4 file name, ?5 bytes.
QString insertFileBlockWithContent();

// ---- the Search dialog's pieces
QString searchHead();
QString searchIdsIn(const QStringList& ids); // " where id in (...) " with a placeholder first
QString titleLike(const QString& text);      // "and Title like '%text%' "
QString plaintextLike(const QString& text);  // "and plaintext like '%text%' "

} // namespace tallowmere::stmt
