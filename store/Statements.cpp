/*
 * Builds the SQL texts the archive runs against its paper, fileblock, config and orphan_watch
 * tables, most functions joining fixed SQL to their arguments, with texts passed through quoted
 * and numbers through the local number helper. Most return one whole statement. The two
 * WithContent inserts return fixed texts with numbered placeholders for the caller to bind, while
 * lookupIndexes and orphanWatchSchema return scripts of several statements. The search pieces are
 * joined in order: searchHead, then searchIdsIn for the where clause, then any number of titleLike
 * or plaintextLike, each of which begins with "and" and so needs that where before it.
 */
#include "store/Statements.h"

#include "store/Archive.h"
#include "store/TypeCode.h"

namespace tallowmere::stmt {

namespace {

// Numbers go into the text bare, in plain decimal without grouping, e.g. -5 becomes -5.
QString number(qint64 n)
{
    return QString::number(n);
}

} // namespace

QString probeConfig()
{
    return QStringLiteral("select times,ifonlyhtm from config");
}

QString selectItemId(const QString& id)
{
    return QStringLiteral("select id from paper where id = ") + quoted(id);
}

// NOT INDEXED keeps the engine from using any index, such as paper_parent from lookupIndexes, so
// the scan reads the table itself in rowid order.
QString selectTree()
{
    return QStringLiteral("select Title,ID,HasSubFolders,ParentPaperID,indexid,typeid,createtime,modifytime,"
                          "sizebyte,ExtName from Paper not indexed");
}

// HasSubFolders is left out of the column list, unlike insertImportedItem. As an example, position
// 2 and typeCode 4 go in bare as ...,2,4,... between the quoted parent id and the quoted creation
// time.
QString insertItem(const NewItem& item)
{
    return QStringLiteral("insert into paper(title,id,ParentPaperID,indexid,typeid,createtime,        "
                          "ModifyTime,ExtName,SizeByte) values(")
        + quoted(item.title) + u',' + quoted(item.id) + u',' + quoted(item.parentId) + u',' + number(item.position)
        + u',' + number(item.typeCode) + u',' + quoted(item.createTime) + u',' + quoted(item.modifyTime) + u','
        + quoted(item.extension) + u',' + number(item.size) + u')';
}

// position is already text and goes in unquoted, so it must hold a number's decimal text. typeCode
// is quoted only when typeCodeAsText is set: "4" with the flag gives a quoted text in typeid, and
// without it a bare 4. The folder flag becomes the literal true or false.
QString insertImportedItem(const ImportedItem& item)
{
    return QStringLiteral("insert into paper(title,id,ParentPaperID,indexid,typeid,"
                          "HasSubFolders,createtime,modifytime,extname,sizebyte) values(")
        + quoted(item.title) + u',' + quoted(item.id) + u',' + quoted(item.parentId) + u',' + item.position + u','
        + (item.typeCodeAsText ? quoted(item.typeCode) : item.typeCode)
        + (item.hasSubFolders ? QStringLiteral(",true,") : QStringLiteral(",false,")) + quoted(item.createTime) + u','
        + quoted(item.modifyTime) + u',' + quoted(item.extension) + u',' + number(item.size) + u')';
}

// The text never varies, so every call yields the same statement, and the caller binds all twelve
// values.
QString insertImportedItemWithContent()
{
    return QStringLiteral(
        "insert or fail into paper(title,id,ParentPaperID,indexid,typeid,HasSubFolders,createtime,"
        "modifytime,extname,sizebyte,content,plaintext) values(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)");
}

// Moves every child of parentId at position or later up by one. For example, with children at 0, 1
// and 2 and position 1, they end at 0, 2 and 3, leaving 1 free for the row that is then inserted
// or moved there.
QString shiftSiblings(bool formA, const QString& parentId, int position)
{
    const QString head = formA
        ? QStringLiteral("update paper set indexid = indexid + 1             where parentpaperid = ")
        : QStringLiteral("update paper set indexid = indexid + 1                 where parentpaperid = ");
    return head + quoted(parentId) + QStringLiteral(" and indexid >= ") + number(position);
}

// max() over no rows still gives one row, holding NULL, so a parent without children returns NULL
// rather than no row.
QString selectLastPosition(const QString& parentId)
{
    return QStringLiteral("select max(indexid) from paper where parentpaperid = ") + quoted(parentId);
}

QString markHasChildren(const QString& id)
{
    return QStringLiteral("update paper set HasSubFolders = True where id = ") + quoted(id);
}

// Writes the new parent and position in one update without opening a gap; shiftSiblings does that.
// This update fires orphan_watch_reparent, which marks the watch only when the new parent row does
// not exist.
QString moveItem(const QString& id, const QString& parentId, int position)
{
    return QStringLiteral("update paper set parentpaperid = ") + quoted(parentId) + QStringLiteral(" , indexid = ")
        + number(position) + QStringLiteral(" where id = ") + quoted(id);
}

QString renameItem(const QString& id, const QString& title)
{
    return QStringLiteral("update paper set title = ") + quoted(title) + QStringLiteral(" where id = ") + quoted(id);
}

QString setTypeCode(const QString& id, int typeCode)
{
    return QStringLiteral("update paper set typeid=") + number(typeCode) + QStringLiteral(" where id=") + quoted(id);
}

// Holds two statements separated by ";\n", so it has to be run as a script that executes each in
// turn.
QString lookupIndexes()
{
    return QStringLiteral("CREATE INDEX IF NOT EXISTS paper_parent ON paper(ParentPaperID, indexid);\n"
                          "CREATE INDEX IF NOT EXISTS fileblock_paper ON fileblock(paperid, indexid);\n");
}

// Removes only the paper row; its fileblock rows stay until deleteFileBlocks or
// deleteOrphanFileBlocks removes them.
QString deleteItem(const QString& id)
{
    return QStringLiteral("delete from paper where id = ") + quoted(id);
}

// Removes direct children only; their own children are left with a missing parent, for
// deleteOrphanItems to take later.
QString deleteChildren(const QString& parentId)
{
    return QStringLiteral("delete from paper where parentpaperid = ") + quoted(parentId);
}

QString deleteFileBlocks(const QString& id)
{
    return QStringLiteral("delete from fileblock where paperid = ") + quoted(id);
}

// Parent '0' marks a top-level row. For example, after A is deleted with child B and grandchild C
// left behind, one run removes B and the next removes C.
QString deleteOrphanItems()
{
    return QStringLiteral(
        "delete from paper where parentpaperid not in (select id from paper)         and parentpaperid <> '0'");
}

QString integrityCheck()
{
    return QStringLiteral("pragma integrity_check");
}

// Uses the same condition as deleteOrphanItems, so the check lists exactly the rows one clean-up
// run would delete.
QString selectOrphanItems()
{
    return QStringLiteral("select id, title from paper where parentpaperid not in (select id from paper) "
                          "and parentpaperid <> '0' order by id");
}

// With the codes from TypeCode.h, the condition becomes typeid not in (4, 7).
QString selectItemsWithoutContent()
{
    // Text items hold their text in plaintext; a captured page gets its bytes
    // once its page has loaded.
    return QStringLiteral("select id, title from paper where content is null and typeid not in (%1, %2) order by id")
        .arg(int(kTypeText))
        .arg(int(kTypeCapturedPage));
}

// Also lists blocks whose item row exists but has a type without a companion folder. The aliases
// give these rows the id and title columns of the other checks.
QString selectStrayFileBlocks()
{
    return QStringLiteral("select paperid as id, TheFileName as title from fileblock where paperid not in "
                          "(select id from paper where typeid in (%1, %2, %3, %4)) order by paperid, indexid")
        .arg(int(kTypePageDotFiles))
        .arg(int(kTypePageUnderscoreFiles))
        .arg(int(kTypePageDotFilesWaiting))
        .arg(int(kTypePageUnderscoreFilesWaiting));
}

// The table name goes in unquoted, as an identifier rather than a value.
QString countRows(const QString& table)
{
    return QStringLiteral("select count(*) as n from ") + table;
}

// Keeps blocks whose item still exists, whatever its type, so it removes fewer rows than
// selectStrayFileBlocks lists.
QString deleteOrphanFileBlocks()
{
    return QStringLiteral("delete from fileblock where paperid not in (select id from paper)");
}

// The seeding insert adds the single row with due = 1 only when the table is empty, so a new watch
// starts due and running the script again keeps the current mark. Every trigger only turns 0 into
// 1. The old move trigger is dropped before its replacement is created.
QString orphanWatchSchema()
{
    // A row is orphaned only by a deletion, by a change of an id, or by a
    // parent or an insert under a parent that is not there. A move under a
    // parent that is there orphans nothing (the moved row's children follow
    // its id), so moves within the tree leave the clean-up off. The earlier
    // trigger, which marked every move, is replaced.
    return QStringLiteral(R"sql(
CREATE TABLE IF NOT EXISTS orphan_watch (due INTEGER NOT NULL);
INSERT INTO orphan_watch (due) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM orphan_watch);
CREATE TRIGGER IF NOT EXISTS orphan_watch_delete AFTER DELETE ON paper
  BEGIN UPDATE orphan_watch SET due = 1 WHERE due = 0; END;
DROP TRIGGER IF EXISTS orphan_watch_move;
CREATE TRIGGER IF NOT EXISTS orphan_watch_reparent AFTER UPDATE OF id, ParentPaperID ON paper
  WHEN new.id IS NOT old.id
    OR (new.ParentPaperID <> '0' AND NOT EXISTS (SELECT 1 FROM paper WHERE id = new.ParentPaperID))
  BEGIN UPDATE orphan_watch SET due = 1 WHERE due = 0; END;
CREATE TRIGGER IF NOT EXISTS orphan_watch_insert AFTER INSERT ON paper
  WHEN new.ParentPaperID <> '0' AND NOT EXISTS (SELECT 1 FROM paper WHERE id = new.ParentPaperID)
  BEGIN UPDATE orphan_watch SET due = 1 WHERE due = 0; END;
CREATE TRIGGER IF NOT EXISTS orphan_watch_block AFTER INSERT ON fileblock
  WHEN NOT EXISTS (SELECT 1 FROM paper WHERE id = new.paperid)
  BEGIN UPDATE orphan_watch SET due = 1 WHERE due = 0; END;
CREATE TRIGGER IF NOT EXISTS orphan_watch_block_move AFTER UPDATE OF paperid ON fileblock
  BEGIN UPDATE orphan_watch SET due = 1 WHERE due = 0; END;
)sql");
}

// orphanWatchSchema drops this trigger, so after that script has run the query returns no row.
QString selectOutdatedOrphanWatch()
{
    return QStringLiteral("select name from sqlite_master where type = 'trigger' and name = 'orphan_watch_move'");
}

QString selectOrphanWatch()
{
    return QStringLiteral("select due from orphan_watch");
}

// Sets every row of the table, which the schema seeds with a single row.
QString setOrphanWatch(bool due)
{
    return QStringLiteral("update orphan_watch set due = %1").arg(due ? 1 : 0);
}

QString selectForStoring(const QString& id)
{
    return QStringLiteral("select id,content,plaintext,typeID,oriname,sizebyte,extname,modifytime             from "
                          "paper where id = ")
        + quoted(id);
}

QString selectToShow(const QString& id)
{
    return QStringLiteral("select id,content,plaintext,oriname,modifytime,createtime,sizebyte,extname,title from paper "
                          "where id = ")
        + quoted(id);
}

QString selectToExport(const QString& id)
{
    return QStringLiteral("select id,content,plaintext,oriname,extname from paper where id = ") + quoted(id) + u' ';
}

QString selectExtension(const QString& id)
{
    return QStringLiteral("select extname from paper where id = ") + quoted(id);
}

QString selectTextToComplete(const QString& id)
{
    return QStringLiteral("select id,plaintext,typeid from paper where id = ") + quoted(id);
}

QString selectPageToComplete(const QString& id)
{
    return QStringLiteral("select id,content,plaintext,typeID,oriname,sizebyte from paper where id = ") + quoted(id);
}

// Has no order by, unlike selectFileBlocksForStoring, so the rows come in whatever order the
// engine reads them.
QString selectFileBlocks(const QString& id)
{
    return QStringLiteral("select block,Thefilename from fileblock where paperid=") + quoted(id);
}

QString selectFileBlockNames(const QString& id)
{
    return QStringLiteral("select Thefilename from fileblock where paperid=") + quoted(id);
}

QString selectFileBlocksForStoring(const QString& id)
{
    return QStringLiteral(
               "select paperid,indexid,block,TheFileName from fileblock                     where paperid = ")
        + quoted(id) + QStringLiteral(" order by indexid");
}

// Writes no block value; insertFileBlockWithContent writes the same row with its bytes bound as
// ?5.
QString insertFileBlock(const QString& id, int position, qint64 size, const QString& fileName)
{
    return QStringLiteral("insert into FileBlock(paperid,indexid,thesize,TheFileName)                         values(")
        + quoted(id) + u',' + number(position) + u',' + number(size) + u',' + quoted(fileName) + u')';
}

QString insertFileBlockWithContent()
{
    return QStringLiteral("insert into FileBlock(paperid,indexid,thesize,TheFileName,block) values(?1,?2,?3,?4,?5)");
}

QString searchHead()
{
    return QStringLiteral("select Title,CreateTime,ModifyTime,SizeByte,ExtName,ID,typeid from Paper ");
}

// The '^' entry keeps the list from being empty: no ids gives " where id in ('^') ", and ids a and
// b give " where id in ('^',<a>,<b>) ".
QString searchIdsIn(const QStringList& ids)
{
    QString s = QStringLiteral(" where id in ('^'");
    for (const QString& id : ids)
        s += u',' + quoted(id);
    return s + QStringLiteral(") ");
}

// The text is wrapped in % before quoting, so it matches anywhere in Title. Any % or _ in the text
// acts as a LIKE wildcard too.
QString titleLike(const QString& text)
{
    return QStringLiteral("and Title like ") + quoted(u'%' + text + u'%') + u' ';
}

// A row whose plaintext is NULL never matches.
QString plaintextLike(const QString& text)
{
    return QStringLiteral("and plaintext like ") + quoted(u'%' + text + u'%') + u' ';
}

} // namespace tallowmere::stmt
