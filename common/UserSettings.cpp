/*
 * Keeps the last folder of each file dialog under "Folders/<dialog>" in the user-scope settings
 * named kUserSettingsName; each call opens a QSettings of its own.
 */
#include "common/UserSettings.h"

#include <QFileInfo>

namespace tallowmere {

std::unique_ptr<QSettings> userSettings()
{
    return std::make_unique<QSettings>(QSettings::UserScope, QLatin1String(kUserSettingsName));
}

QString lastFolder(const QString& dialog)
{
    const QString folder = userSettings()->value(QStringLiteral("Folders/") + dialog).toString();
    // A remembered folder that no longer exists reads as empty.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void rememberFolder(const QString& dialog, const QString& path, bool isFile)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // For "/home/u/a.txt" with isFile true, "/home/u" is stored.
    userSettings()->setValue(QStringLiteral("Folders/") + dialog,
                             isFile ? info.absolutePath() : info.absoluteFilePath());
}

} // namespace tallowmere
