// backup: a verified copy of the archive, also while the program runs.

#include "store/Archive.h"
#include "store/Backup.h"
#include "store/EngineError.h"
#include "tools/Cli.h"
#include "tools/Commands.h"

#include <QDir>
#include <QFileInfo>

namespace tallowmere::cli {

// Exactly one positional DEST is taken; the archive is opened read-only, which also holds its use
// lock shared, and the item count from backupArchive is printed with the copy's cleaned path.
int backupCommand(const QStringList& given)
{
    int exit = kExitOk;
    const auto args = commandArgs(
        given, QStringLiteral("backup DEST"),
        QStringLiteral("Copies the archive to the file DEST (or to DEST/bbk.dat when DEST is a folder) with the same\n"
                       "password and settings, as one consistent state, also while the program runs and writes.\n"
                       "The copy is opened and its items counted against the archive's before it takes its name;\n"
                       "an existing file is never replaced. Prints the copy's path and the number of items."),
        {}, {}, 1, 1, &exit);
    if (!args)
        return exit;
    QString target = QFileInfo(args->positional.first()).absoluteFilePath();
    // A DEST that is an existing folder gets the archive's file name inside it, so DEST /tmp/x
    // becomes /tmp/x/bbk.dat.
    if (QFileInfo(target).isDir())
        target = archivePath(target);
    // The parent folder is never created here, so a missing one ends the command before the
    // archive is opened.
    if (!QFileInfo(QFileInfo(target).absolutePath()).isDir())
        return fail(QStringLiteral("no folder %1 to write the copy into").arg(QFileInfo(target).absolutePath()));
    std::shared_ptr<Connection> source;
    try {
        source = openArchive(*args, Connection::Mode::ReadOnly);
        // Canonical paths see through links and relative parts; a target that does not exist yet
        // has an empty canonical path and never matches.
        if (QFileInfo(source->path()).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
            return fail(QStringLiteral("the copy cannot replace the archive itself"));
        const qint64 items = backupArchive(*source, target);
        say(stdout, QStringLiteral("%1: %2 items").arg(QDir::cleanPath(target)).arg(items));
    } catch (const EngineError& e) {
        // The engine's answer to a damaged page is not always that it is
        // damaged: a failed copy asks the file.
        if (source && !damageNoted()) {
            try {
                // A quick check of the whole file replaces the engine's error with the damage it
                // finds; on a sound file the original error is reported below.
                requireSoundArchive(source);
            } catch (const EngineError& damage) {
                return fail(QStringLiteral("no copy was made: ") + damage.message());
            }
        }
        return fail(e.message());
    }
    return kExitOk;
}

} // namespace tallowmere::cli
