#pragma once
// The signal on the session bus by which tallowmere-cli tells a running window
// that it changed the archive: object /NewNode, interface Brambook.INewNode,
// member ArchiveChanged, one argument: the archive file's absolute path. A
// broadcast, so a command never waits for (or needs) a window.

#include <QString>

class QObject;

namespace tallowmere {

inline constexpr const char* kChangedPath = "/NewNode";
inline constexpr const char* kChangedInterface = "Brambook.INewNode";
inline constexpr const char* kChangedMember = "ArchiveChanged";

// Sends the signal for the archive at path. False when there is no session bus.
bool announceArchiveChanged(const QString& archivePath);

// Connects receiver's slot (taking one QString, the archive's path) to the
// signal. False when there is no session bus.
bool listenForArchiveChanges(QObject* receiver, const char* slot);

} // namespace tallowmere
