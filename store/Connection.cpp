#include "store/Connection.h"

#include "store/SqlText.h"
#include "store/StatementCache_p.h"

#include <QFile>
#include <QUrl>

#include <atomic>

namespace tallowmere {

namespace {
constexpr int kBusyTimeoutMs = 5000;

std::atomic<bool> g_damageNoted {false};
// A write that failed for want of room (or an I/O error) leaves the pages in
// the cache half changed until the rollback throws them away; the engine may
// log them as corrupt meanwhile although the file is whole.
std::atomic<bool> g_writeFailed {false};

void noteError(void*, int code, const char*)
{
    const int primary = code & 0xff;
    if (primary == SQLITE_FULL || code == SQLITE_IOERR_WRITE)
        g_writeFailed = true;
    else if (primary == SQLITE_CORRUPT && !g_writeFailed)
        g_damageNoted = true;
}
} // namespace

bool noteDamageFromNowOn()
{
    return sqlite3_config(SQLITE_CONFIG_LOG, noteError, nullptr) == SQLITE_OK;
}

bool damageNoted()
{
    return g_damageNoted;
}

Connection::Connection(sqlite3* db, QString path)
    : db_(db), path_(std::move(path)), statements_(std::make_unique<engine::StatementCache>(db))
{
}

std::shared_ptr<Connection> Connection::open(const QString& path, Mode mode, const ArchiveKey& key)
{
    int flags = SQLITE_OPEN_READWRITE | (mode == Mode::Create ? SQLITE_OPEN_CREATE : 0);
    QByteArray name = QFile::encodeName(path);
    if (mode == Mode::ReadOnly) {
        flags = SQLITE_OPEN_READONLY;
    } else if (mode == Mode::ReadUnlocked) {
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        name = QUrl::fromLocalFile(path).toEncoded() + "?nolock=1";
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    // Until the connection object owns the handle, every failure closes it here.
    auto fail = [&](const QString& what) {
        const QString reason = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close_v2(db);
        throw EngineError(QStringLiteral("cannot open %1: %2 (%3)").arg(path, what, reason));
    };
    if (rc != SQLITE_OK)
        fail(QStringLiteral("the file cannot be opened"));
    if (key.apply(db) != SQLITE_OK)
        fail(QStringLiteral("the key cannot be set"));

    // Plain SQLite ignores the key and the pragmas without a word; only
    // SQLCipher answers cipher_version.
    bool cipher = false;
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_bytes(st, 0) > 0)
            cipher = true;
        sqlite3_finalize(st);
    }
    if (!cipher)
        fail(QStringLiteral("the SQLCipher library is not loaded (plain SQLite would leave the archive unencrypted)"));

    sqlite3_busy_timeout(db, kBusyTimeoutMs);

    // A wrong key or a file that is no archive fails at the first read.
    const int first = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (first == SQLITE_BUSY || first == SQLITE_LOCKED) {
        sqlite3_close_v2(db);
        throw ArchiveBusy(QStringLiteral("cannot open %1: it stayed locked by another program").arg(path));
    }
    if (first != SQLITE_OK)
        fail(key.isOwn() ? QStringLiteral("wrong password, or not an archive")
                         : QStringLiteral("not an archive, or the key does not match"));

    return std::shared_ptr<Connection>(new Connection(db, path));
}

bool Connection::lastFailureWasBusy() const
{
    return (sqlite3_extended_errcode(db_) & 0xff) == SQLITE_BUSY;
}

void Connection::setProgressCheck(std::function<bool()> check)
{
    progressCheck_ = std::move(check);
    if (!progressCheck_) {
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
        return;
    }
    // About a millisecond of work between checks.
    sqlite3_progress_handler(
        db_, 4000, [](void* self) -> int { return static_cast<Connection*>(self)->progressCheck_() ? 0 : 1; }, this);
}

bool Connection::opensWith(const QString& path, const ArchiveKey& key)
{
    try {
        open(path, Mode::ReadOnly, key);
        return true;
    } catch (const ArchiveBusy&) {
        throw;
    } catch (const EngineError&) {
        return false;
    }
}

Connection::~Connection()
{
    statements_.reset(); // every statement finalized before the handle closes
    sqlite3_close_v2(db_);
}

bool Connection::readOnly() const
{
    return sqlite3_db_readonly(db_, "main") == 1;
}

void Connection::exec(const QString& sql)
{
    if (engine::Statement st = statements_->takeBound(sql)) {
        engine::runToEnd(db_, st.get(), sql); // named as written, values and all
        return;
    }
    const QByteArray utf8 = rewriteBooleanLiterals(sql).toUtf8();
    if (engine::Statement st = statements_->takeKept(utf8)) {
        engine::runToEnd(db_, st.get());
        return;
    }
    // Each statement is prepared only once the one before it has run (it may
    // create what the next one uses). A text of one statement is kept.
    int offset = 0;
    engine::Statement st = engine::prepareNext(db_, utf8, offset);
    for (bool first = true; st; first = false) {
        engine::runToEnd(db_, st.get());
        engine::Statement next = engine::prepareNext(db_, utf8, offset);
        if (first && !next)
            statements_->keep(st, utf8);
        st = std::move(next);
    }
}

bool Connection::inTransaction() const
{
    return db_ && !sqlite3_get_autocommit(db_);
}

bool Connection::secureDelete() const
{
    sqlite3_stmt* st = nullptr;
    bool on = false;
    if (sqlite3_prepare_v2(db_, "PRAGMA secure_delete", -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        on = sqlite3_column_int(st, 0) != 0;
    sqlite3_finalize(st);
    return on;
}

void Connection::setSecureDelete(bool on)
{
    exec(on ? QStringLiteral("PRAGMA secure_delete = 1") : QStringLiteral("PRAGMA secure_delete = 0"));
}

void Connection::rollback()
{
    // Used on failure paths: no transaction to roll back is not an error.
    if (!sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    g_writeFailed = false;
}

} // namespace tallowmere
