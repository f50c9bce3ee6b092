#pragma once
// A second start of the program and the copy that runs.

#include <QString>

namespace tallowmere {

// Asks the copy that runs to bring its window to the front, through its
// automation service on the session bus (never starting a copy through the
// bus). False when there is no bus or nobody answered.
bool raiseRunningCopy();

// The archive the running copy has open, asked over its automation service;
// empty when there is no bus or nobody answered.
QString runningArchivePath();

// The one line a second start prints before it ends: whether the running
// window came to the front and which archive it has open (runningArchive,
// when known), said plainly when that is not ownArchive, the archive this
// start would have opened.
QString secondStartLine(bool raised, const QString& runningArchive = QString(), const QString& ownArchive = QString());

} // namespace tallowmere
