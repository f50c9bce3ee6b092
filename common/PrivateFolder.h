#pragma once
// The folder where items shown through a file are written in plain text. It
// lies in the user's runtime directory (memory-backed on most systems), else
// in the private temporary folder; it is emptied at start (a crash's
// leftovers) and whenever the program ends. Nothing here follows a symbolic
// link found inside it: a link planted under a name the program writes is
// replaced, never written through.

#include <QByteArray>
#include <QString>

class QFile;

namespace tallowmere {

// Makes (or finds) the private folder, mode 0700, with a trailing "/": the
// private temporary folder inside runtimeDir, or inside the system's
// temporary folder when runtimeDir is empty or not a directory of this user.
// Empty when none can be made.
QString makePrivateFolder(const QString& runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR"));

// Removes everything inside folder, the folder itself staying. Links are
// removed, never followed. False when something could not be removed (or
// folder is no real directory).
bool emptyPrivateFolder(const QString& folder);

// Opens path as a new file of mode 0600 for writing; whatever was at path
// (a file, a link, a folder) is removed first, without following a link.
// False, with the reason in *reason, when that fails.
bool openPrivateFile(QFile& file, const QString& path, QString* reason = nullptr);

// Makes path a folder of mode 0700: an existing real folder of this user is
// kept, anything else there (a link, a file) is removed first. False on failure.
bool makePrivateSubfolder(const QString& path);

// Puts bytes at path as a link to a file that lives only in this process's
// memory ("/proc/<pid>/fd/<n>" of a sealed memory file): it reads by path
// (a save of the web view's page does), yet no byte of it is on any disk,
// and it is gone with the process, even a killed one. Whoever resolves the
// path to its end finds no name there (the web engine, which types a file
// so, and the desktop's opener see no type). Whatever was at path is removed
// first, without following a link. False, with the reason in *reason, when
// that fails.
bool linkMemoryFile(const QString& path, const QByteArray& bytes, QString* reason = nullptr);

// Closes every memory file of linkMemoryFile and removes its link.
void dropMemoryFiles();

} // namespace tallowmere
