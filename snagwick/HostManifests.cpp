/*
 * Writes and removes the JSON manifests that let two browsers start the capture host by name
 * through native messaging. `manifest` builds the fields both files share and `registerHost` adds
 * each browser's own key for the extension allowed to call the host. `writeJson` stores each file,
 * and the two path functions fix where each browser looks, under the config home or under the home
 * folder. `unregisterHost` deletes whichever of the two files exist and reports those it removed.
 */
#include "snagwick/HostManifests.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace tallowmere {

namespace {

QString configHome()
{
    // An empty or relative XDG_CONFIG_HOME is passed over, as the XDG rules require, so the
    // manifest then goes under ~/.config.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    return !config.isEmpty() && QDir::isAbsolutePath(config) ? config : QDir::homePath() + QStringLiteral("/.config");
}

QJsonObject manifest(const QString& hostPath)
{
    return {{QStringLiteral("name"), QLatin1String(kHostName)},
            {QStringLiteral("description"), QStringLiteral("Tallowmere capture bridge")},
            {QStringLiteral("path"), QFileInfo(hostPath).absoluteFilePath()},
            {QStringLiteral("type"), QStringLiteral("stdio")}};
}

bool writeJson(const QString& path, const QJsonObject& object, QString* error)
{
    // The browser's manifest folder may not exist yet, and QSaveFile does not create it.
    QDir().mkpath(QFileInfo(path).path());
    // QSaveFile writes to a temporary file and renames it on commit, so an existing manifest is
    // replaced whole or left as it was; error must point at a string.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(object).toJson());
        if (file.commit())
            return true;
    }
    *error = QStringLiteral("%1: %2").arg(path, file.errorString());
    return false;
}

} // namespace

QString chromiumManifestPath()
{
    return configHome() + QStringLiteral("/chromium/NativeMessagingHosts/") + QLatin1String(kHostName)
        + QStringLiteral(".json");
}

QString firefoxManifestPath()
{
    return QDir::homePath() + QStringLiteral("/.mozilla/native-messaging-hosts/") + QLatin1String(kHostName)
        + QStringLiteral(".json");
}

QStringList registerHost(const QString& hostPath, QString* error)
{
    QJsonObject chromium = manifest(hostPath);
    // The two manifest formats name their caller differently: an extension origin URL in one, a
    // bare extension id in the other.
    chromium.insert(QStringLiteral("allowed_origins"),
                    QJsonArray {QStringLiteral("chrome-extension://%1/").arg(QLatin1String(kChromiumExtensionId))});
    QJsonObject firefox = manifest(hostPath);
    firefox.insert(QStringLiteral("allowed_extensions"), QJsonArray {QLatin1String(kFirefoxExtensionId)});
    // Writing stops at the first failure and the result is empty, with error naming that file.
    if (!writeJson(chromiumManifestPath(), chromium, error) || !writeJson(firefoxManifestPath(), firefox, error))
        return {};
    return {chromiumManifestPath(), firefoxManifestPath()};
}

QStringList unregisterHost(QString* error)
{
    QStringList removed;
    // A missing file is not an error; a failed removal overwrites error and the loop still tries
    // the other path.
    for (const QString& path : {chromiumManifestPath(), firefoxManifestPath()}) {
        QFile file(path);
        if (!file.exists())
            continue;
        if (!file.remove()) {
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
            continue;
        }
        removed << path;
    }
    return removed;
}

} // namespace tallowmere
