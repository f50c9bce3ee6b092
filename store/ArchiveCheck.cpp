#include "store/ArchiveCheck.h"

#include "store/Connection.h"
#include "store/StatementCache_p.h"

#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace tallowmere {

namespace {

// Problems beyond this many add nothing the user can act on.
constexpr int kMostProblems = 20;
// The longest pause between passes while the program keeps writing.
constexpr int kLongestPauseMs = 8000;

// SQLite's quick check of the file, read without taking its locks: empty when
// the file is sound, else what it found (or why it could not run at all, which
// a damaged file also causes).
QStringList quickCheck(const QString& path)
{
    std::shared_ptr<Connection> db;
    try {
        db = Connection::open(path, Connection::Mode::ReadUnlocked);
    } catch (const EngineError& e) {
        return {e.message()};
    }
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

// What tells whether the file was written: every commit rewrites the first
// page (new cipher text each time) and every write moves the modification time.
struct FileState {
    qint64 size = -1;
    qint64 modified = -1; // nanoseconds
    QByteArray firstPage;
    bool operator==(const FileState&) const = default;
};

FileState fileState(const QString& path)
{
    FileState state;
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return state;
    state.size = st.st_size;
    state.modified = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        state.firstPage = file.read(kCipherPageSize);
    return state;
}

// The check until it has read the file whole while nobody wrote to it: what a
// pass finds while a write lands may be only the write half done, so such a
// finding is checked again once the writes have paused.
QStringList checkUntilSettled(const QString& path)
{
    for (int pauseMs = 250;; pauseMs = std::min(2 * pauseMs, kLongestPauseMs)) {
        const FileState before = fileState(path);
        const QStringList problems = quickCheck(path);
        if (problems.isEmpty() || fileState(path) == before)
            return problems;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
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
        const QStringList problems = checkUntilSettled(path);
        const std::lock_guard lock(shared->mutex);
        if (ArchiveCheck* receiver = shared->receiver)
            QMetaObject::invokeMethod(
                receiver, [receiver, problems] { emit receiver->finished(problems); }, Qt::QueuedConnection);
    }).detach();
}

} // namespace tallowmere
