#include "common/PrivateFolder.h"

#include "common/TempFolder.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowmere {

namespace {

QByteArray pathBytes(const QString& path)
{
    QByteArray bytes = QFile::encodeName(path);
    // "dir/" would make O_NOFOLLOW follow a link named dir.
    while (bytes.size() > 1 && bytes.endsWith('/'))
        bytes.chop(1);
    return bytes;
}

bool isOwnDirectory(const QByteArray& path)
{
    struct stat st { };
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// Removes every entry of the open directory dirFd, descending into real
// directories only (a link is an entry like any file). Closes dirFd.
bool emptyDirectory(int dirFd)
{
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st { };
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !emptyDirectory(sub) || ::unlinkat(::dirfd(dir), name, AT_REMOVEDIR) != 0)
                ok = false;
        } else if (::unlinkat(::dirfd(dir), name, 0) != 0 && errno != ENOENT) {
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

// Removes whatever is at path without following a link there; true when
// nothing is there any more.
bool removeEntry(const QByteArray& path)
{
    struct stat st { };
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.constData()) == 0 || errno == ENOENT;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 && emptyDirectory(fd) && ::rmdir(path.constData()) == 0;
}

// The memory files of linkMemoryFile: their descriptors and their links.
struct MemoryFile {
    int fd;
    QByteArray link;
};

QList<MemoryFile>& memoryFiles()
{
    static QList<MemoryFile> files;
    return files;
}

// Where a link to the memory file fd points.
QByteArray linkTarget(int fd)
{
    return "/proc/" + QByteArray::number(::getpid()) + "/fd/" + QByteArray::number(fd);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    QFile file;
    return file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle) && file.write(bytes) == bytes.size()
        && file.flush();
}

} // namespace

QString makePrivateFolder(const QString& runtimeDir)
{
    // The runtime directory is the user's own; one that is not (or is gone)
    // gives way to the private temporary folder.
    if (!runtimeDir.isEmpty() && isOwnDirectory(pathBytes(runtimeDir))) {
        const QString folder = privateTempFolder(runtimeDir);
        if (!folder.isEmpty())
            return folder;
    }
    return privateTempFolder();
}

bool emptyPrivateFolder(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const int fd = ::open(pathBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 && emptyDirectory(fd);
}

bool openPrivateFile(QFile& file, const QString& path, QString* reason)
{
    const QByteArray bytes = pathBytes(path);
    int fd = -1;
    if (removeEntry(bytes))
        fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The umask may only take bits away; make the mode exact all the same.
    if (fd < 0 || ::fchmod(fd, 0600) != 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        const int error = errno;
        if (fd >= 0 && !file.isOpen())
            ::close(fd);
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    return true;
}

bool linkMemoryFile(const QString& path, const QByteArray& bytes, QString* reason)
{
    const QByteArray link = pathBytes(path);
    const int fd = ::memfd_create("tallowmere-shown", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // Sealed: a program that opens it through the link reads it, never changes it.
    const bool made = fd >= 0 && writeAll(fd, bytes)
        && ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0 && removeEntry(link)
        && ::symlink(linkTarget(fd).constData(), link.constData()) == 0;
    if (!made) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    memoryFiles().append({fd, link});
    return true;
}

void dropMemoryFiles()
{
    for (const MemoryFile& file : std::as_const(memoryFiles())) {
        // Only our own link: whatever replaced it there stays.
        char target[64] = {};
        const QByteArray expected = linkTarget(file.fd);
        const ssize_t n = ::readlink(file.link.constData(), target, sizeof target - 1);
        if (n == expected.size() && expected == QByteArray(target, int(n)))
            ::unlink(file.link.constData());
        ::close(file.fd);
    }
    memoryFiles().clear();
}

bool makePrivateSubfolder(const QString& path)
{
    const QByteArray bytes = pathBytes(path);
    if (isOwnDirectory(bytes))
        return ::chmod(bytes.constData(), 0700) == 0;
    return removeEntry(bytes) && ::mkdir(bytes.constData(), 0700) == 0 && ::chmod(bytes.constData(), 0700) == 0;
}

} // namespace tallowmere
