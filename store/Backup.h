#pragma once
// A consistent copy of an open archive, made while other connections (the
// running program) may read and write it.

#include <QString>

namespace tallowmere {

class Connection;

// Copies the archive of source into a new file at target (which must not
// exist) with SQLite's online backup, inside one read transaction on source,
// so that the copy is the archive as one commit left it: same key and cipher
// settings, file mode 0600. The copy is then opened on a connection of its own
// and its items and companion files counted against the source's counts of
// the same transaction. The copy is written under a temporary name beside
// target and takes target's name only once verified. Returns the number of
// items copied. Throws EngineError, leaving no file at target, on any failure.
qint64 backupArchive(Connection& source, const QString& target);

} // namespace tallowmere
