#pragma once
// A small file system of its own (tmpfs) for the tests of a full or nearly
// full disk, and a filler file that leaves exactly so much room on it.
// Mounting needs root: where it cannot be made, skipReason says why.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tallowmere::test {

class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes)
    {
        if (::geteuid() != 0) {
            skipReason = QStringLiteral("a small file system (tmpfs) is mounted only by root; run the test as root");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) != 0) {
            skipReason = QStringLiteral("tmpfs could not be mounted on %1: %2")
                             .arg(m_dir.path(), QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ok() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    qint64 freeBytes() const
    {
        struct statvfs s { };
        if (::statvfs(QFile::encodeName(m_dir.path()).constData(), &s) != 0)
            return -1;
        return qint64(s.f_bavail) * qint64(s.f_frsize);
    }

    // Grows or shrinks the filler file until about `room` bytes are free
    // (to the file system's page). False when that cannot be done.
    bool leaveFree(qint64 room)
    {
        const QString filler = m_dir.filePath(QStringLiteral("filler"));
        const qint64 now = QFileInfo(filler).exists() ? QFile(filler).size() : 0;
        const qint64 target = std::max<qint64>(0, now + freeBytes() - room);
        const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT, 0600);
        if (fd < 0)
            return false;
        bool done = ::ftruncate(fd, 0) == 0;
        if (done && target > 0)
            done = ::posix_fallocate(fd, 0, target) == 0;
        ::close(fd);
        return done && std::abs(freeBytes() - room) <= 64 * 1024;
    }

    // Gives the filler's room back.
    void emptyFiller() { QFile::remove(m_dir.filePath(QStringLiteral("filler"))); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;

public:
    QString skipReason;
};

} // namespace tallowmere::test
