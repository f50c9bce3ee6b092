#pragma once
// One SQLCipher connection to an archive file, shared by any number of
// datasets, with the prepared statements it keeps for reuse.

#include "store/ArchiveKey.h"
#include "store/EngineError.h"

#include <QString>
#include <functional>
#include <memory>

struct sqlite3;

namespace tallowmere {

namespace engine {
class StatementCache;
}

// The archive's cipher settings: the key is the built-in archive password (or
// one of the user's own, see ArchiveKey), the cipher page size 4096,
// everything else SQLCipher 3's defaults.
inline constexpr const char* kArchivePassword = "K+e+R+mvq8TLoB4N";
inline constexpr int kCipherPageSize = 4096;

class Connection {
public:
    enum class Mode {
        OpenExisting, // falls back to reading only where the file cannot be written
        Create,
        ReadOnly,
        // Reads without taking the file's locks, so that it never holds up a
        // writer; what it reads while a writer commits may be half written.
        ReadUnlocked,
    };
    // Opens (never creates, unless Mode::Create) the file, sets the key and the
    // cipher settings and checks that the cipher layer is really loaded.
    // Throws EngineError on failure; a key that does not open the file never
    // changes it.
    static std::shared_ptr<Connection> open(const QString& path, Mode mode = Mode::OpenExisting,
                                            const ArchiveKey& key = sessionKey());
    // True when the file at path opens with key (read only, nothing written).
    // Throws ArchiveBusy when the file stays locked, as then nothing is known.
    static bool opensWith(const QString& path, const ArchiveKey& key);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return db_; }
    QString path() const { return path_; }
    // True when no change can be written through this connection.
    bool readOnly() const;
    // Runs statements that return no rows (schema, pragmas, transactions).
    void exec(const QString& sql);
    void begin() { exec(QStringLiteral("BEGIN")); }
    void commit() { exec(QStringLiteral("COMMIT")); }
    void rollback();
    // After a failed statement: whether it failed because another connection
    // held the file (past the busy timeout); a commit that failed so stays
    // open and may be tried again.
    bool lastFailureWasBusy() const;
    // Whether a transaction (or a savepoint) is open on this connection: some
    // failures (a full disk, an I/O error) roll the whole transaction back.
    bool inTransaction() const;

    // Whether deleted content is overwritten with zeros (SQLCipher's default:
    // on). Overwriting journals every freed page first, so deleting a large
    // item needs as much free room again as the item takes.
    bool secureDelete() const;
    void setSecureDelete(bool on);

    // While set, check is asked every few thousand steps of a running
    // statement, so that long work can report and hear a Cancel; a false
    // answer stops the statement (SQLITE_INTERRUPT). An empty check removes it.
    void setProgressCheck(std::function<bool()> check);

    // Prepared statements kept for reuse on this connection.
    engine::StatementCache& statements() const { return *statements_; }

private:
    Connection(sqlite3* db, QString path);
    sqlite3* db_ = nullptr;
    QString path_;
    std::unique_ptr<engine::StatementCache> statements_;
    std::function<bool()> progressCheck_;
};

// From this call on, every statement of this process that meets a damaged
// file (SQLITE_CORRUPT: "database disk image is malformed") is noted, through
// the engine's error log, however the caller handles the failure. Call it
// before the first connection is opened; false when it came too late.
bool noteDamageFromNowOn();
// True once a statement met a damaged file since noteDamageFromNowOn().
bool damageNoted();

// A progress check for the length of a scope.
class ProgressCheckScope {
public:
    ProgressCheckScope(Connection& c, std::function<bool()> check) : c_(c) { c_.setProgressCheck(std::move(check)); }
    ~ProgressCheckScope() { c_.setProgressCheck({}); }
    ProgressCheckScope(const ProgressCheckScope&) = delete;
    ProgressCheckScope& operator=(const ProgressCheckScope&) = delete;

private:
    Connection& c_;
};

} // namespace tallowmere
