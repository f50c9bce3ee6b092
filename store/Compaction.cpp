#include "store/Compaction.h"

#include "store/Archive.h"
#include "store/Dataset.h"
#include "store/StatementCache_p.h"

#include <QFile>
#include <chrono>
#include <optional>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowmere {

namespace {

std::optional<CompactionStep> g_crashPoint;

void reached(CompactionStep step)
{
    if (g_crashPoint == step)
        ::_exit(9);
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool exists(const QString& path)
{
    return ::access(native(path).constData(), F_OK) == 0;
}

bool renameFile(const QString& from, const QString& to)
{
    return ::rename(native(from).constData(), native(to).constData()) == 0;
}

// Makes a rename or an unlink in folder durable.
void syncFolder(const QString& folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A copy and its journal, as an interrupted export leaves them. The copy goes
// first, so that it never outlives a journal it might still need.
void removeCopy(const QString& target)
{
    QFile::remove(target);
    QFile::remove(target + QStringLiteral("-journal"));
}

bool syncFile(const QString& path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The rows of every table, to check the copy against the source.
QString tableCounts(Connection& c)
{
    Dataset ds(std::shared_ptr<Connection>(&c, [](Connection*) {}));
    QString counts;
    for (const char* table : {"paper", "fileblock", "config"}) {
        ds.setStatement(QStringLiteral("select count(*) as n from %1").arg(QLatin1String(table)));
        ds.open();
        counts += ds.fieldByName(QStringLiteral("n")).asString() + QLatin1Char(' ');
        ds.close();
    }
    return counts;
}

int userVersion(Connection& c, const char* schema)
{
    sqlite3_stmt* st = nullptr;
    int version = 0;
    const QByteArray sql = QByteArray("PRAGMA ") + schema + ".user_version";
    if (sqlite3_prepare_v2(c.handle(), sql.constData(), -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return version;
}

// For tests: ends the process in the middle of the export, once the copy has
// its journal, as a crash or a power cut there would.
void crashOnceCopyJournalled(Connection& db, const QString& target)
{
    static QByteArray journal;
    journal = native(target + QStringLiteral("-journal"));
    sqlite3_progress_handler(
        db.handle(), 1,
        [](void*) -> int {
            if (::access(journal.constData(), F_OK) == 0)
                ::_exit(9);
            return 0;
        },
        nullptr);
}

struct CompactionStopped { };

qint64 pragmaValue(Connection& c, const char* pragma)
{
    sqlite3_stmt* st = nullptr;
    qint64 value = 0;
    if (sqlite3_prepare_v2(c.handle(), pragma, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        value = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return value;
}

// Writes a compact copy of source (opened with sourceKey) into target (which
// must not exist) keyed with targetKey and the archive's cipher settings, and
// checks that it opens and holds the same rows. Throws EngineError on any
// failure, CompactionStopped when progress stopped it.
void writeCompactCopy(const QString& source, const ArchiveKey& sourceKey, const QString& target,
                      const ArchiveKey& targetKey, const CompactionProgress& progress = {})
{
    // ATTACH inherits the connection's no-create flag: the file must exist.
    const int fd = ::open(native(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw EngineError(QStringLiteral("cannot create %1").arg(target));
    ::close(fd);

    QString sourceCounts;
    {
        auto db = Connection::open(source, Connection::Mode::OpenExisting, sourceKey);
        sourceCounts = tableCounts(*db);
        sqlite3_stmt* attach = nullptr;
        if (sqlite3_prepare_v2(db->handle(), "ATTACH DATABASE ?1 AS compact KEY ?2", -1, &attach, nullptr) != SQLITE_OK)
            engine::fail(db->handle(), QStringLiteral("cannot attach the copy"));
        const QByteArray targetPath = native(target);
        sqlite3_bind_text(attach, 1, targetPath.constData(), targetPath.size(), SQLITE_TRANSIENT);
        targetKey.bindTo(attach, 2);
        const int rc = sqlite3_step(attach);
        sqlite3_finalize(attach);
        if (rc != SQLITE_DONE)
            engine::fail(db->handle(), QStringLiteral("cannot attach the copy"));
        db->exec(QStringLiteral("PRAGMA compact.cipher_page_size = %1").arg(kCipherPageSize));
        // An own password's key comes derived (see ArchiveKey); the built-in
        // one keeps SQLCipher 3's default derivation.
        // The copy holds the source's pages in use. Its pages reach the file
        // as the copy's small cache spills them, so the file's size tells how
        // far the copy got.
        const qint64 total = qMax<qint64>(
            1, pragmaValue(*db, "PRAGMA main.page_count") - pragmaValue(*db, "PRAGMA main.freelist_count"));
        bool stopped = false;
        std::optional<ProgressCheckScope> check;
        if (progress) {
            db->exec(QStringLiteral("PRAGMA compact.cache_size = 1024"));
            using Clock = std::chrono::steady_clock;
            auto last = Clock::now();
            check.emplace(*db, [&, targetPath] {
                if (Clock::now() - last < std::chrono::milliseconds(20))
                    return true;
                last = Clock::now();
                struct stat st;
                const qint64 pages = ::stat(targetPath.constData(), &st) == 0 ? st.st_size / kCipherPageSize : 0;
                stopped = !progress(qMin(pages, total), total);
                return !stopped;
            });
            progress(0, total);
        }
        if (g_crashPoint == CompactionStep::DuringCopy)
            crashOnceCopyJournalled(*db, target);
        try {
            db->exec(QStringLiteral("SELECT sqlcipher_export('compact')"));
        } catch (const EngineError&) {
            if (stopped)
                throw CompactionStopped {};
            throw;
        }
        check.reset();
        if (progress && !progress(total, total))
            throw CompactionStopped {};
        db->exec(QStringLiteral("PRAGMA compact.user_version = %1").arg(userVersion(*db, "main")));
        db->exec(QStringLiteral("DETACH DATABASE compact"));
    }
    // The copy must open on its own with the archive's settings and hold every row.
    {
        auto copy = Connection::open(target, Connection::Mode::OpenExisting, targetKey);
        if (tableCounts(*copy) != sourceCounts)
            throw EngineError(QStringLiteral("the compact copy does not hold the same rows"));
    }
    if (!syncFile(target))
        throw EngineError(QStringLiteral("cannot write %1 to disk").arg(target));
}

} // namespace

void setCompactionCrashPoint(CompactionStep step)
{
    g_crashPoint = step;
}

bool compactionDue(const QString& folder)
{
    return exists(folder + QLatin1String(kCompactionDue));
}

bool compactArchive(const QString& folder, const CompactionProgress& progress)
{
    const QString due = folder + QLatin1String(kCompactionDue);
    const QString archive = folder + QLatin1String(kArchiveFileName);
    const QString source = folder + QLatin1String(kCompactSource);
    const QString target = folder + QLatin1String(kCompactTarget);

    if (!renameFile(archive, source))
        return false; // open elsewhere or missing: stays as it is
    syncFolder(folder);
    reached(CompactionStep::AfterRenameToSource);

    bool swapped = false;
    try {
        // A copy left by an earlier failed compaction is stale: the old file
        // (now the source) holds the data, so the leftover can go.
        removeCopy(target);
        writeCompactCopy(source, sessionKey(), target, sessionKey(), progress);
        reached(CompactionStep::AfterCopyWritten);
        swapped = renameFile(target, archive);
    } catch (const EngineError&) {
        swapped = false;
    } catch (const CompactionStopped&) {
        // The next exit compacts again.
        QFile marker(due);
        if (marker.open(QIODevice::WriteOnly))
            marker.close();
        swapped = false;
    }

    if (swapped) {
        syncFolder(folder);
        reached(CompactionStep::AfterRenameToArchive);
        QFile::remove(source);
        QFile::remove(due);
        syncFolder(folder);
        return true;
    }
    // Put the old file back under its name; the failed copy is only space.
    if (exists(archive))
        QFile::remove(archive);
    if (renameFile(source, archive))
        removeCopy(target);
    syncFolder(folder);
    return false;
}

void changeArchiveKey(const QString& folder, const ArchiveKey& current, const ArchiveKey& next)
{
    const QString archive = folder + QLatin1String(kArchiveFileName);
    const QString target = folder + QLatin1String(kCompactTarget);
    if (!Connection::opensWith(archive, current))
        throw EngineError(current.isOwn() ? QStringLiteral("wrong password for %1").arg(archive)
                                          : QStringLiteral("%1 does not open with the built-in password").arg(archive));
    // The archive keeps its name all along: until the rename it is the old
    // file, after it the new one, each whole.
    removeCopy(target);
    try {
        writeCompactCopy(archive, current, target, next);
        reached(CompactionStep::AfterCopyWritten);
    } catch (...) {
        removeCopy(target);
        throw;
    }
    if (!renameFile(target, archive)) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        removeCopy(target);
        throw EngineError(QStringLiteral("cannot put the new archive in place of %1: %2").arg(archive, reason));
    }
    syncFolder(folder);
}

bool recoverInterruptedCompaction(const QString& folder)
{
    const QString archive = folder + QLatin1String(kArchiveFileName);
    const QString source = folder + QLatin1String(kCompactSource);
    const QString target = folder + QLatin1String(kCompactTarget);
    bool recovered = false;
    if (!exists(archive)) {
        if (exists(source)) {
            recovered = renameFile(source, archive);
        } else if (exists(target)) {
            Dataset probe;
            if (openArchiveDatabase(probe, target)) {
                probe.setConnection({});
                recovered = renameFile(target, archive);
            }
        }
        if (recovered)
            syncFolder(folder);
    }

    // What is left of a copy (up to the archive's size) holds nothing the
    // archive does not, once the archive is back and opens.
    if (exists(target) || exists(target + QStringLiteral("-journal"))) {
        Dataset probe;
        if (openArchiveDatabase(probe, archive)) {
            probe.setConnection({});
            removeCopy(target);
            syncFolder(folder);
        }
    }
    return recovered;
}

} // namespace tallowmere
