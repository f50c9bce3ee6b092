#include "common/InstanceGuard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tallowmere {

QString InstanceGuard::defaultFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QFile::decodeName(runtime)).exists())
        return QFile::decodeName(runtime);
    return QDir::tempPath();
}

InstanceGuard::InstanceGuard(const QString& folder)
{
    const QString dir = folder.isEmpty() ? defaultFolder() : folder;
    const QByteArray path = QFile::encodeName(dir + QStringLiteral("/BrambookMutex"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

InstanceGuard::~InstanceGuard()
{
    if (fd_ >= 0)
        ::close(fd_); // closing drops the lock
}

QString ArchiveUseLock::lockPath(const QString& archivePath)
{
    const QFileInfo archive(archivePath);
    return archive.absolutePath() + QStringLiteral("/.") + archive.fileName() + QStringLiteral(".lock");
}

ArchiveUseLock::ArchiveUseLock(const QString& archivePath, Kind kind, int waitMs)
{
    const QByteArray path = QFile::encodeName(lockPath(archivePath));
    // flock needs no write access: an existing lock file in a folder the
    // process may not write still locks.
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    const int cannotMake = fd_ < 0 ? errno : 0;
    if (fd_ < 0)
        fd_ = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) {
        acquired_ = errno == ENOENT && (cannotMake == EACCES || cannotMake == EROFS || cannotMake == EPERM);
        return;
    }
    const int operation = (kind == Kind::Alone ? LOCK_EX : LOCK_SH) | LOCK_NB;
    QElapsedTimer waited;
    waited.start();
    while (!(acquired_ = ::flock(fd_, operation) == 0) && waited.elapsed() < waitMs)
        QThread::msleep(50);
}

bool ArchiveUseLock::takeAlone(int waitMs)
{
    if (fd_ < 0)
        return acquired_;
    // A failed change of a flock leaves none: the shared one is taken anew.
    QElapsedTimer waited;
    waited.start();
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (waited.elapsed() >= waitMs) {
            share();
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

void ArchiveUseLock::share()
{
    if (fd_ < 0)
        return;
    // Another command may have taken it alone meanwhile: waits for it, as a
    // start does.
    QElapsedTimer waited;
    waited.start();
    while (!(acquired_ = ::flock(fd_, LOCK_SH | LOCK_NB) == 0) && waited.elapsed() < 10000)
        QThread::msleep(50);
}

ArchiveUseLock::~ArchiveUseLock()
{
    if (fd_ >= 0)
        ::close(fd_); // closing drops the lock
}

} // namespace tallowmere
