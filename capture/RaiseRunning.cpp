#include "capture/RaiseRunning.h"

#include "capture/CaptureString.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace tallowmere {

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
