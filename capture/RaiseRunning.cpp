/*
 * Lets a second start of the program reach the copy that is already running: it calls Raise and
 * ArchivePath on that copy's bus object, each blocking for at most five seconds. From the answers
 * it builds the single line that the second start prints.
 */
#include "capture/RaiseRunning.h"

#include "capture/CaptureString.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>

namespace tallowmere {

bool raiseRunningCopy()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The interface name is written out here and must match the one the running copy's adaptor
    // exports.
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kNewNodeService), QLatin1String(kNewNodePath),
                                                       QStringLiteral("Brambook.INewNode"), QStringLiteral("Raise"));
    // Without a running service the bus would start a copy, which would find the lock taken.
    call.setAutoStartService(false);
    // An error reply or a timeout after 5000 ms counts as not raised.
    return bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

QString runningArchivePath()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kNewNodeService), QLatin1String(kNewNodePath),
                                                       QStringLiteral("Brambook.INewNode"),
                                                       QStringLiteral("ArchivePath"));
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    // An error reply, a timeout or an empty reply all give an empty path, which secondStartLine
    // treats as an unknown archive.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().toString();
}

QString secondStartLine(bool raised, const QString& runningArchive, const QString& ownArchive)
{
    if (!raised)
        return QStringLiteral("Tallowmere is already running (its window could not be reached on the session bus).");
    if (runningArchive.isEmpty())
        return QStringLiteral("Tallowmere is already running: its window was brought to the front.");
    // The paths are compared in absolute form, so "a.db" run from /home/u matches /home/u/a.db;
    // symlinks are not resolved.
    const bool same = !ownArchive.isEmpty()
        && QFileInfo(ownArchive).absoluteFilePath() == QFileInfo(runningArchive).absoluteFilePath();
    // When this start named no archive, there is nothing to contrast, so only the running archive
    // is reported.
    if (same || ownArchive.isEmpty())
        return QStringLiteral("Tallowmere is already running with the archive %1: its window was brought to the front.")
            .arg(runningArchive);
    return QStringLiteral("Tallowmere is already running with the archive %1, not %2 (one window runs at a time): "
                          "its window was brought to the front.")
        .arg(runningArchive, QFileInfo(ownArchive).absoluteFilePath());
}

} // namespace tallowmere
