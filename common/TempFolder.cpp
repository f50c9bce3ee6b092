/*
 * Finds a per-user folder for temporary files. It tries root/Tallowmere-<uid>, creating it with
 * mode 0700 or reusing an existing one only when it is a real folder owned by this user with
 * exactly that mode. Otherwise it makes a fresh uniquely named folder with mkdtemp. The path comes
 * back with a trailing slash, or empty when both fail.
 */
#include "common/TempFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowmere {

namespace {

bool isPrivateDir(const QByteArray& path)
{
    struct stat st { };
    // lstat: a symbolic link planted under our name is never followed.
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 0777) == 0700;
}

} // namespace

QString privateTempFolder(const QString& base)
{
    const QString root = base.isEmpty() ? QDir::tempPath() : base;
    const QString wanted = root + QStringLiteral("/Tallowmere-") + QString::number(::getuid());
    const QByteArray path = QFile::encodeName(wanted);
    // EEXIST: an entry already there is accepted only after isPrivateDir checks it.
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST) {
        if (isPrivateDir(path))
            return wanted + QLatin1Char('/');
    }
    QByteArray pattern = QFile::encodeName(wanted + QStringLiteral("-XXXXXX"));
    if (::mkdtemp(pattern.data()))
        return QFile::decodeName(pattern) + QLatin1Char('/');
    return QString();
}

} // namespace tallowmere
