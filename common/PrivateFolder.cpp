#include "common/PrivateFolder.h"

#include "common/TempFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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

bool makePrivateSubfolder(const QString& path)
{
    const QByteArray bytes = pathBytes(path);
    if (isOwnDirectory(bytes))
        return ::chmod(bytes.constData(), 0700) == 0;
    return removeEntry(bytes) && ::mkdir(bytes.constData(), 0700) == 0 && ::chmod(bytes.constData(), 0700) == 0;
}

} // namespace tallowmere
