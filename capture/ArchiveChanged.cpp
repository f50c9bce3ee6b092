#include "capture/ArchiveChanged.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>

namespace tallowmere {

bool announceArchiveChanged(const QString& archivePath)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kChangedPath), QLatin1String(kChangedInterface),
                                                     QLatin1String(kChangedMember));
    signal << QFileInfo(archivePath).absoluteFilePath();
    if (!bus.send(signal))
        return false;
    // The command may end right after: a round trip to the bus itself makes
    // sure the signal, sent before it, has left.
    bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    return true;
}

bool listenForArchiveChanges(QObject* receiver, const char* slot)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected()
        && bus.connect(QString(), QLatin1String(kChangedPath), QLatin1String(kChangedInterface),
                       QLatin1String(kChangedMember), receiver, slot);
}

} // namespace tallowmere
