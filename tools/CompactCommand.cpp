// compact: the compaction the program makes at exit after a deletion.

#include "store/Compaction.h"
#include "store/Dataset.h"
#include "store/OrphanCleanUp.h"
#include "store/EngineError.h"
#include "tools/Cli.h"
#include "tools/Commands.h"
#include "tools/Session.h"

#include <QDir>
#include <QFileInfo>

namespace tallowmere::cli {

int compactCommand(const QStringList& given)
{
    int exit = kExitOk;
    const auto args = commandArgs(
        given, QStringLiteral("compact"),
        QStringLiteral("Removes rows whose item is gone and compacts the archive, as the program does at exit\n"
                       "after a deletion, with the same crash safety (an interrupted compaction is put right at\n"
                       "the next start or compact). The file is swapped, so nothing else may use it meanwhile: it is\n"
                       "refused while the program has this archive open (other archives do not matter), and the\n"
                       "program does not open it until it is done. A damaged archive is refused."),
        {}, {}, 0, 0, &exit);
    if (!args)
        return exit;
    QString error;
    // archiveToSwap takes the use lock alone first; openArchive below then finds that lock already
    // held for the same path and asks for no shared one.
    const QString folder = archiveToSwap(*args, QStringLiteral("compact (its connection would keep the old file)"),
                                         &error);
    if (folder.isEmpty())
        return fail(error);
    // The absolute folder path with a slash at its end: folder a/b under /x gives /x/a/b/, the
    // form that recoverInterruptedCompaction and compactArchive receive.
    const QString withSlash = QDir(QFileInfo(folder).absoluteFilePath()).absolutePath() + u'/';
    // This runs before the archive is opened, so a compaction cut short earlier is put right
    // before anything is read.
    recoverInterruptedCompaction(withSlash);
    try {
        // The exit's clean-up first, as the exit makes it before compacting.
        Dataset pQ(openArchive(*args));
        if (pQ.connection()->readOnly())
            return fail(QStringLiteral("the archive is read-only: it cannot be compacted"));
        // Rows in a damaged part would look like orphans and go.
        requireSoundArchive(pQ.connection());
        cleanUpOrphans(pQ);
    } catch (const EngineError& e) {
        return fail(userMessage(e.message()));
    }
    if (!compactArchive(withSlash))
        return fail(QStringLiteral("the archive could not be compacted; it is kept as it was"));
    // Reached only when the archive was writable, passed the quick check, was cleaned of orphans
    // and was compacted.
    return kExitOk;
}

} // namespace tallowmere::cli
