#pragma once
// A savepoint that undoes what it covers unless it is released. It nests
// inside a caller's transaction; outside one, releasing it commits.

#include <QString>

namespace tallowmere {

class Connection;

class Savepoint {
public:
    // Names the savepoint; nothing is opened until open().
    Savepoint(Connection& conn, const char* name) : conn_(conn), name_(QLatin1String(name)) { }
    // Rolls back what is still open. Never throws.
    ~Savepoint() { rollback(); }
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    // Throws EngineError when the savepoint cannot be opened.
    void open();
    // Keeps what the savepoint covers. Throws EngineError when that fails; the
    // savepoint then stays open, to be rolled back.
    void release();
    // Undoes what the savepoint covers and ends it. Never throws.
    void rollback() noexcept;
    bool isOpen() const { return open_; }

private:
    Connection& conn_;
    QString name_;
    bool open_ = false;
};

// Runs sql (statements separated by ';') whole or not at all in a savepoint
// named name; false, with nothing changed, when it fails (the archive busy,
// the disk full). For work that may wait for a later try.
bool tryWhole(Connection& conn, const char* name, const QString& sql) noexcept;

} // namespace tallowmere
