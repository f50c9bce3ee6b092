#pragma once
// What the program remembers between runs for its user: the user's settings
// "Tallowmere" (QSettings, user scope), never the archive, which may be
// shared or copied to another machine.

#include <QSettings>
#include <QString>
#include <memory>

namespace tallowmere {

inline constexpr const char* kUserSettingsName = "Tallowmere";

std::unique_ptr<QSettings> userSettings();

// The folder a file dialog ("add", "import", "export") last worked in; empty
// when none is remembered or it is gone since.
QString lastFolder(const QString& dialog);
// Remembers the folder of path (a folder, or the folder of a file).
void rememberFolder(const QString& dialog, const QString& path, bool isFile);

} // namespace tallowmere
