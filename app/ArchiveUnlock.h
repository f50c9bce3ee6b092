#pragma once
// Unlocking an archive with a password of its own: the password asked through
// the prompter and checked against the file (read only: a failed try never
// changes it).

#include <QString>

class QWidget;

namespace tallowmere {

class Prompter;

// Asks for the password of the archive at path until it opens the file or the
// user cancels. On success the derived key becomes the session key and every
// copy of the password here is overwritten. False when cancelled.
bool unlockArchive(Prompter& prompter, QWidget* parent, const QString& path);

} // namespace tallowmere
