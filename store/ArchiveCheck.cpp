#include "store/ArchiveCheck.h"

#include "store/Connection.h"
#include "store/StatementCache_p.h"

#include <QMetaObject>

#include <mutex>
#include <thread>

namespace tallowmere {

namespace {

// Problems beyond this many add nothing the user can act on.
constexpr int kMostProblems = 20;

// SQLite's quick check of the file on a connection opened in mode: empty when
// the file is sound, else what it found (or why it could not run at all,
// which a damaged file also causes).
QStringList quickCheck(const QString& path, Connection::Mode mode)
{
    std::shared_ptr<Connection> db;
    try {
        db = Connection::open(path, mode);
    } catch (const EngineError& e) {
        return {e.message()};
    }
    if (mode == Connection::Mode::ReadOnly)
        sqlite3_busy_timeout(db->handle(), 60'000); // a commit of the program is short
    const QByteArray sql = "PRAGMA quick_check(" + QByteArray::number(kMostProblems) + ')';
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db->handle(), sql.constData(), -1, &st, nullptr);
    QStringList found;
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            found << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    const QString error = QString::fromUtf8(sqlite3_errmsg(db->handle()));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        found << error;
    if (found == QStringList {QStringLiteral("ok")})
        found.clear();
    return found;
}

} // namespace

struct ArchiveCheck::Shared {
    std::mutex mutex;
    ArchiveCheck* receiver = nullptr; // null once the object is gone
    bool started = false;
};

ArchiveCheck::ArchiveCheck(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->receiver = this;
}

ArchiveCheck::~ArchiveCheck()
{
    const std::lock_guard lock(m_shared->mutex);
    m_shared->receiver = nullptr;
}

void ArchiveCheck::start(const QString& path)
{
    if (m_shared->started)
        return;
    m_shared->started = true;
    std::thread([shared = m_shared, path] {
        QStringList problems = quickCheck(path, Connection::Mode::ReadUnlocked);
        if (!problems.isEmpty())
            problems = quickCheck(path, Connection::Mode::ReadOnly);
        const std::lock_guard lock(shared->mutex);
        if (ArchiveCheck* receiver = shared->receiver)
            QMetaObject::invokeMethod(
                receiver, [receiver, problems] { emit receiver->finished(problems); }, Qt::QueuedConnection);
    }).detach();
}

} // namespace tallowmere
