// init and set-install-path: making an archive and recording the program's folder.

#include "capture/InstallPath.h"
#include "store/Archive.h"
#include "store/EngineError.h"
#include "tools/Cli.h"
#include "tools/Commands.h"

#include <QFileInfo>

namespace tallowmere::cli {

int initCommand(const QStringList& args)
{
    // With no argument the current folder is used; more than one argument is a usage error.
    if (args.size() > 1)
        return fail(QStringLiteral("usage: tallowmere-cli init [FOLDER]"));
    const QString folder = args.isEmpty() ? QStringLiteral(".") : args.first();
    if (!QFileInfo(folder).isDir())
        return fail(QStringLiteral("%1 is not a folder").arg(folder));
    const QString path = archivePath(folder);
    try {
        createArchive(path);
    } catch (const EngineError& e) {
        return fail(e.message());
    }
    // The path of the new archive goes to standard output for scripts.
    say(stdout, path);
    return kExitOk;
}

int setInstallPathCommand(const QStringList& args)
{
    if (args.size() > 1)
        return fail(QStringLiteral("usage: tallowmere-cli set-install-path [FOLDER]"));
    // With no argument, or an empty one, the folder is empty and the record is removed. Otherwise
    // the absolute path is recorded, so the record does not depend on the current folder.
    const QString folder = args.value(0).isEmpty() ? QString() : QFileInfo(args.value(0)).absoluteFilePath();
    if (!writeInstallPath(folder))
        return fail(QStringLiteral("the install folder could not be recorded"));
    return kExitOk;
}

} // namespace tallowmere::cli
