#include "common/InstanceGuard.h"

#include "capture/CaptureString.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>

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
        ::close(fd_);  // closing drops the lock
}

bool raiseRunningCopy()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kNewNodeService), QLatin1String(kNewNodePath),
                                                      QStringLiteral("Brambook.INewNode"), QStringLiteral("Raise"));
    // Without a running service the bus would start a copy, which would find the lock taken.
    call.setAutoStartService(false);
    return bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

QString secondStartLine(bool raised)
{
    return raised ? QStringLiteral("Tallowmere is already running: its window was brought to the front.")
                  : QStringLiteral("Tallowmere is already running (its window could not be reached on the session bus).");
}

} // namespace tallowmere
