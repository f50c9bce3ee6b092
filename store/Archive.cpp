#include "store/Archive.h"

#include "store/OrphanCleanUp.h"
#include "store/FullText.h"
#include "store/Savepoint.h"
#include "store/Statements.h"
#include "store/StatementCache_p.h"
#include "store/Value_p.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowmere {

bool openArchiveDatabase(Dataset& pQ, const QString& path)
{
    return openArchive(pQ, path).open;
}

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why a file that the system would not open for reading cannot be; empty when it can.
QString unreadable(const QByteArray& native)
{
    struct stat st { };
    if (::stat(native.constData(), &st) != 0)
        return errno == ENOENT ? QStringLiteral("the file does not exist")
                               : QStringLiteral("the file cannot be reached (%1)").arg(systemError(errno));
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("it is a folder, not a file");
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("the file cannot be read (%1)").arg(systemError(errno));
    ::close(fd);
    return {};
}

// Why nothing could be written to the archive at path, opened on connection;
// empty when changes can be written.
QString unwritable(const QByteArray& native, bool marked, const Connection& connection)
{
    if (marked)
        return QStringLiteral("the file is marked read-only");
    const int fileError = ::access(native.constData(), W_OK) == 0 ? 0 : errno;
    if (fileError == EROFS)
        return QStringLiteral("the file system is read-only");
    if (fileError != 0 || connection.readOnly())
        return QStringLiteral("the file cannot be written: %1").arg(systemError(fileError ? fileError : EACCES));
    // Each change is written through a journal beside the file.
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(native)).absolutePath());
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("its folder cannot be written: %1").arg(systemError(errno));
    return {};
}

// An archive made by the stock shell or by an older copy may lack the lookup
// indexes; built once here (a few seconds for a million items), they keep a
// sibling shift or a branch's deletion from reading every row. Readers of any
// version keep working: an index is only a faster way to the same rows. When
// it cannot be built now (the archive is busy, the disk full) nothing changes
// and the next writable open tries again.
void addLookupIndexes(Dataset& pQ)
{
    if (auto conn = pQ.connection())
        tryWhole(*conn, "lookup_indexes", stmt::lookupIndexes());
}

} // namespace

ArchiveOpening openArchive(Dataset& pQ, const QString& path)
{
    ArchiveOpening result;
    pQ.setConnection({});
    const QByteArray native = QFile::encodeName(path);
    result.reason = unreadable(native);
    if (!result.reason.isEmpty())
        return result;

    struct stat st { };
    const bool marked = ::stat(native.constData(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    try {
        pQ.setConnection(Connection::open(path, marked ? Connection::Mode::ReadOnly : Connection::Mode::OpenExisting));
    } catch (const EngineError&) {
        pQ.setConnection({});
        result.reason = QStringLiteral("it is damaged, or it is no archive of Tallowmere");
        return result;
    }
    const QString readOnlyReason = unwritable(native, marked, *pQ.connection());
    if (!runQuery(pQ, stmt::probeConfig())) {
        // A file that opens but holds no archive (an empty file, say) must not
        // take the statements meant for the archive.
        pQ.setConnection({});
        result.reason = QStringLiteral("it holds no archive of Tallowmere (its tables are missing or damaged)");
        return result;
    }
    result.open = true;
    result.readOnly = !readOnlyReason.isEmpty();
    if (!result.readOnly) {
        watchForOrphans(pQ);
        addLookupIndexes(pQ);
        // Left as the probe leaves it: open on the config row.
        runQuery(pQ, stmt::probeConfig());
    }
    result.reason = readOnlyReason;
    return result;
}

bool runQuery(Dataset& ds, const QString& sql)
{
    try {
        ds.close();
        ds.setStatement(sql);
        ds.open();
        return true;
    } catch (...) {
        ds.close();
        return false;
    }
}

bool runStatement(Dataset& ds, const QString& sql)
{
    try {
        ds.close();
        ds.setStatement(sql);
        ds.execute();
        ds.close();
        return true;
    } catch (...) {
        ds.close();
        return false;
    }
}

bool itemExists(Dataset& ds, const QString& id)
{
    if (!runQuery(ds, stmt::selectItemId(id)))
        return false;
    const bool found = !ds.eof();
    ds.close();
    return found;
}

bool insertImportedItem(Dataset& ds, const stmt::ImportedItem& item, const QByteArray* content, const QByteArray* text)
{
    const std::shared_ptr<Connection> conn = ds.connection();
    if (!conn)
        throw EngineError(QStringLiteral("no database connection"));
    ds.close();
    engine::Statement st = conn->statements().take(stmt::insertImportedItemWithContent().toUtf8());
    sqlite3_stmt* s = st.get();
    // Bound as the engine binds the literals of insertImportedItem's text, so
    // that both give a row the same values of the same types.
    const QByteArray title = item.title.toUtf8(), id = item.id.toUtf8(), parent = item.parentId.toUtf8(),
                     typeCode = item.typeCode.toUtf8(), created = item.createTime.toUtf8(),
                     modified = item.modifyTime.toUtf8(), extension = item.extension.toUtf8();
    auto bindText = [s](int index, const QByteArray& utf8) {
        sqlite3_bind_text(s, index, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
    };
    bindText(1, title);
    bindText(2, id);
    bindText(3, parent);
    sqlite3_bind_int64(s, 4, item.position.toLongLong());
    if (item.typeCodeAsText)
        bindText(5, typeCode);
    else
        sqlite3_bind_int64(s, 5, typeCode.toLongLong());
    sqlite3_bind_int(s, 6, item.hasSubFolders ? 1 : 0);
    bindText(7, created);
    bindText(8, modified);
    bindText(9, extension);
    sqlite3_bind_int64(s, 10, item.size);
    engine::Value blob;
    if (content) {
        blob.type = engine::Value::Type::Blob;
        blob.bytes = *content;
        engine::bindValue(s, 11, blob);
    }
    if (text)
        bindText(12, *text);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE)
        return true;
    if (sqlite3_extended_errcode(conn->handle()) == SQLITE_CONSTRAINT_UNIQUE)
        return false;
    engine::fail(conn->handle(), QStringLiteral("cannot add the item \"%1\"").arg(item.title));
}

void insertFileBlock(Dataset& ds, const QString& id, int position, qint64 size, const QString& fileName,
                     const QByteArray& bytes)
{
    const std::shared_ptr<Connection> conn = ds.connection();
    if (!conn)
        throw EngineError(QStringLiteral("no database connection"));
    ds.close();
    engine::Statement st = conn->statements().take(stmt::insertFileBlockWithContent().toUtf8());
    sqlite3_stmt* s = st.get();
    const QByteArray paper = id.toUtf8(), name = fileName.toUtf8();
    sqlite3_bind_text(s, 1, paper.constData(), int(paper.size()), SQLITE_STATIC);
    sqlite3_bind_int(s, 2, position);
    sqlite3_bind_int64(s, 3, size);
    sqlite3_bind_text(s, 4, name.constData(), int(name.size()), SQLITE_STATIC);
    // A blob also when empty, as a file loaded into the field is.
    engine::Value block;
    block.type = engine::Value::Type::Blob;
    block.bytes = bytes;
    engine::bindValue(s, 5, block);
    engine::runToEnd(conn->handle(), s);
}

QString quoted(const QString& text)
{
    QString inner = text;
    inner.replace(u'\'', QStringLiteral("''"));
    return u'\'' + inner + u'\'';
}

namespace {

const char* const kSchema = R"sql(
CREATE TABLE paper (id TEXT NOT NULL UNIQUE, title TEXT, ParentPaperID TEXT, indexid INTEGER,
  typeid INTEGER, createtime TEXT, ModifyTime TEXT, ExtName TEXT, SizeByte INTEGER,
  HasSubFolders BOOLEAN DEFAULT 0, content BLOB, plaintext TEXT, oriname TEXT);
CREATE TABLE fileblock (paperid TEXT, indexid INTEGER, thesize INTEGER, TheFileName TEXT, block BLOB);
CREATE TABLE config (times INTEGER, ifonlyhtm INTEGER);
)sql";

} // namespace

void createArchive(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        throw EngineError(QStringLiteral("%1 already exists; not replaced").arg(path));

    // Made here, private from the first moment, and never over an existing file.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST)
            throw EngineError(QStringLiteral("%1 already exists; not replaced").arg(path));
        throw EngineError(
            QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    const bool privateMode = ::fchmod(fd, 0600) == 0;
    ::close(fd);

    try {
        if (!privateMode)
            throw EngineError(QStringLiteral("cannot make %1 private").arg(path));
        auto connection = Connection::open(path);
        try {
            connection->begin();
            connection->exec(QString::fromUtf8(kSchema));
            connection->exec(stmt::lookupIndexes());
            // Nothing can be orphaned in an empty archive.
            connection->exec(stmt::orphanWatchSchema());
            connection->exec(stmt::setOrphanWatch(false));
            fulltext::createIndex(*connection);
            connection->commit();
        } catch (...) {
            connection->rollback();
            throw;
        }
    } catch (...) {
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
        throw;
    }
}

} // namespace tallowmere
