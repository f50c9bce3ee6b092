/*
 * Recognises the server switches on the command line and manages the user's bus activation file
 * for the NewNode service. With that file in place, the session bus can start the program with
 * /Automation when the service is called and nobody holds the name. registerServer writes the file
 * in one step, and unregisterServer removes it.
 */
#include "capture/ServerSwitches.h"

#include "capture/CaptureString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tallowmere {

namespace {

// A switch is the word after a single '/' or '-', in any case: "/RegServer" and "-regserver"
// match, while "--regserver" and "/regserverx" do not.
bool isSwitch(const QString& argument, QLatin1String word)
{
    return argument.size() == word.size() + 1 && (argument.startsWith(u'/') || argument.startsWith(u'-'))
        && argument.mid(1).compare(word, Qt::CaseInsensitive) == 0;
}

bool anyIs(const QStringList& arguments, QLatin1String word)
{
    // The switch may stand anywhere among the arguments.
    for (const QString& a : arguments)
        if (isSwitch(a, word))
            return true;
    return false;
}

// The bus splits the Exec line like a shell: a path with blanks or quotes is
// written in single quotes.
QString execArgument(const QString& path)
{
    // Characters that shell-like splitting leaves alone; any other character, or an empty path,
    // forces quoting.
    static const QString plain = QStringLiteral(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@%");
    bool quote = path.isEmpty();
    for (QChar c : path)
        if (!plain.contains(c))
            quote = true;
    if (!quote)
        return path;
    QString quoted = path;
    // Each single quote becomes '\'' (close the quote, an escaped quote, reopen), so /opt/it's is
    // written as '/opt/it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace

ServerSwitch serverSwitch(const QStringList& arguments)
{
    // When several switches are given, the first test that matches decides: REGSERVER, then
    // UNREGSERVER, AUTOMATION and EMBEDDING.
    if (anyIs(arguments, QLatin1String("REGSERVER")))
        return ServerSwitch::RegServer;
    if (anyIs(arguments, QLatin1String("UNREGSERVER")))
        return ServerSwitch::UnregServer;
    if (anyIs(arguments, QLatin1String("AUTOMATION")))
        return ServerSwitch::Automation;
    if (anyIs(arguments, QLatin1String("EMBEDDING")))
        return ServerSwitch::Embedding;
    return ServerSwitch::None;
}

bool isServerSwitch(const QString& argument)
{
    return serverSwitch({argument}) != ServerSwitch::None;
}

QString activationFilePath()
{
    // XDG_DATA_HOME is used only when it is set and absolute; otherwise the folder is
    // ~/.local/share.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/dbus-1/services/") + QLatin1String(kNewNodeService) + QStringLiteral(".service");
}

bool registerServer(const QString& programPath, QString* error)
{
    const QString path = activationFilePath();
    // The result of mkpath is not checked; a folder that could not be made shows up as an open
    // failure with its error.
    QDir().mkpath(QFileInfo(path).path());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an existing
    // activation file stays whole if writing fails.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        // Exec starts the program with /Automation, which serverSwitch maps to
        // ServerSwitch::Automation.
        const QString text = QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2 /Automation\n")
                                 .arg(QLatin1String(kNewNodeService),
                                      execArgument(QFileInfo(programPath).absoluteFilePath()));
        file.write(text.toUtf8());
        if (file.commit())
            return true;
    }
    if (error)
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
    return false;
}

bool unregisterServer(QString* error)
{
    QFile file(activationFilePath());
    // A file that is already absent counts as unregistered.
    if (!file.exists() || file.remove())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
    return false;
}

} // namespace tallowmere
