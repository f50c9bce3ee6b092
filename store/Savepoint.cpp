/*
 * Issues SAVEPOINT, RELEASE and ROLLBACK TO on the connection, with open_ making repeated calls do
 * nothing. In tryWhole, a throw from open or exec leaves the guard open, so its destructor rolls
 * back.
 */
#include "store/Savepoint.h"

#include "store/Connection.h"
#include "store/EngineError.h"

namespace tallowmere {

void Savepoint::open()
{
    if (open_)
        return;
    conn_.exec(QStringLiteral("SAVEPOINT ") + name_);
    open_ = true;
}

void Savepoint::release()
{
    if (!open_)
        return;
    conn_.exec(QStringLiteral("RELEASE ") + name_);
    open_ = false;
}

void Savepoint::rollback() noexcept
{
    if (!open_)
        return;
    // Cleared first, so a rollback that throws is not tried again by the destructor.
    open_ = false;
    try {
        conn_.exec(QStringLiteral("ROLLBACK TO ") + name_);
        conn_.exec(QStringLiteral("RELEASE ") + name_);
    } catch (...) {
        // Failure paths: the caller reports the failure that led here.
    }
}

bool tryWhole(Connection& conn, const char* name, const QString& sql) noexcept
{
    Savepoint guard(conn, name);
    try {
        guard.open();
        conn.exec(sql);
        guard.release();
        return true;
    } catch (const EngineError&) {
        return false;
    }
}

} // namespace tallowmere
