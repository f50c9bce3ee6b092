/*
 * Makes a verified copy of an open archive under a new name. `backupArchive` counts the source's
 * items and companion files and copies its pages, all inside one read transaction. It then reopens
 * the copy on its own and counts again. The copy gets the target's name only when both counts
 * match.
 */
#include "store/Backup.h"

#include "store/Connection.h"
#include "store/EngineError.h"
#include "store/Statements.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tallowmere {

namespace {

// Returns the row count of table, or throws. n stays -1 when preparing or the first step fails.
// The error text is taken before finalizing, so it describes that failure.
qint64 count(Connection& conn, const QString& table)
{
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = stmt::countRows(table).toUtf8();
    qint64 n = -1;
    if (sqlite3_prepare_v2(conn.handle(), sql.constData(), -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    const QString reason = QString::fromUtf8(sqlite3_errmsg(conn.handle()));
    sqlite3_finalize(st);
    if (n < 0)
        throw EngineError(QStringLiteral("the rows of %1 could not be counted: %2").arg(table, reason));
    return n;
}

} // namespace

qint64 backupArchive(Connection& source, const QString& target)
{
    // exists() follows links and reports a dangling symlink as absent, so isSymLink() catches that
    // case as well.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        throw EngineError(QStringLiteral("%1 already exists; not replaced").arg(target));
    // The process id in the name keeps two processes that back up to the same target from sharing
    // a partial file.
    const QString partial = target + QStringLiteral(".part%1").arg(::getpid());
    // This runs on success too. After link() the copy also carries target's name, so removing the
    // partial name leaves just target.
    auto removePartial = qScopeGuard([&] {
        QFile::remove(partial);
        QFile::remove(partial + QStringLiteral("-journal"));
    });

    qint64 items = 0;
    qint64 blocks = 0;
    {
        // The scope closes the writing connection before the copy is reopened for the check.
        std::shared_ptr<Connection> copy = Connection::open(partial, Connection::Mode::Create);
        // The counts and the pages from the same snapshot: the read lock taken
        // by the first count holds until the end, and writers wait for it
        // only as long as the copy takes.
        source.begin();
        // Ends the read transaction on every exit from this block, whether or not the copy threw.
        auto endRead = qScopeGuard([&] { source.rollback(); });
        items = count(source, QStringLiteral("paper"));
        blocks = count(source, QStringLiteral("fileblock"));
        sqlite3_backup* backup = sqlite3_backup_init(copy->handle(), "main", source.handle(), "main");
        if (!backup)
            throw EngineError(QStringLiteral("the copy could not be started: %1")
                                  .arg(QString::fromUtf8(sqlite3_errmsg(copy->handle()))));
        // A step of -1 copies every page in one call, so the whole copy comes from the snapshot
        // the counts saw.
        const int step = sqlite3_backup_step(backup, -1);
        const int finish = sqlite3_backup_finish(backup);
        if (step != SQLITE_DONE || finish != SQLITE_OK)
            throw EngineError(QStringLiteral("the copy could not be written: %1")
                                  .arg(QString::fromUtf8(sqlite3_errmsg(copy->handle()))));
    }
    {
        // Opening with the default session key proves the copy opens on its own.
        std::shared_ptr<Connection> check = Connection::open(partial, Connection::Mode::ReadOnly);
        const qint64 copiedItems = count(*check, QStringLiteral("paper"));
        const qint64 copiedBlocks = count(*check, QStringLiteral("fileblock"));
        if (copiedItems != items || copiedBlocks != blocks)
            throw EngineError(QStringLiteral("the copy holds %1 items and %2 companion files, the archive %3 and %4")
                                  .arg(copiedItems)
                                  .arg(copiedBlocks)
                                  .arg(items)
                                  .arg(blocks));
    }
    QFile::setPermissions(partial, QFile::ReadOwner | QFile::WriteOwner);
    // link() refuses an existing name, so a file made at target meanwhile is never replaced.
    if (::link(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0)
        throw EngineError(QStringLiteral("the copy could not be named %1: %2")
                              .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    // This is the source's count, which the check found equal to the copy's.
    return items;
}

} // namespace tallowmere
