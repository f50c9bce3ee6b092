// rm: deletes a branch as the window's "Delete branch ..." does.

#include "catalog/RenameDelete.h"
#include "store/Archive.h"
#include "tools/Cli.h"
#include "tools/Commands.h"
#include "tools/Session.h"

#include <exception>

namespace tallowmere::cli {

int rmCommand(const QStringList& given)
{
    int exit = kExitOk;
    const auto args = commandArgs(
        given, QStringLiteral("rm ID [--yes]"),
        QStringLiteral("Deletes the item ID with everything below it, in one transaction, after the window's question\n"
                       "(answered on the terminal; --yes answers it Yes). The space is given back by compact, or\n"
                       "when the program ends. Exit 1 when there is no such item or the answer was No."),
        {}, {QStringLiteral("--yes")}, 1, 1, &exit);
    if (!args)
        return exit;
    try {
        Session session(*args, args->has(QStringLiteral("--yes")));
        requireSoundArchive(session.pQ.connection());
        QTreeWidgetItem* node = session.node(args->positional.first());
        if (!node) {
            say(stderr, QStringLiteral("tallowmere-cli: no item %1 in the tree").arg(args->positional.first()));
            return kExitNone;
        }
        session.tree.setCurrentItem(node);
        // Asked before the lock is taken, so that a running window never
        // waits for the answer.
        if (!session.prompter.confirm(nullptr, kDeleteQuestion)) {
            say(stderr, QStringLiteral("tallowmere-cli: nothing was deleted (the answer was No; --yes answers Yes)"));
            return kExitNone;
        }
        session.prompter.answerYesFromNowOn();
        // The deletion takes the write lock first (waiting a bounded time for
        // a running window), so that its statements either all run or none.
        DeletionNotes notes;
        if (!deleteCommand(session.state, &notes)) {
            if (!notes.failure.isEmpty())
                return fail(QStringLiteral("the branch could not be deleted: %1").arg(userMessage(notes.failure)));
            return fail(QStringLiteral("nothing was deleted"));
        }
        if (itemExists(session.pQ, args->positional.first()))
            return fail(QStringLiteral("the branch could not be deleted"));
        if (notes.contentKept)
            say(stderr,
                QStringLiteral("tallowmere-cli: the disk had too little room to overwrite the deleted content: "
                               "it stays in the archive file, encrypted, until compact gives the space back"));
        announceChange(session);
    } catch (const std::exception& e) {
        return fail(userMessage(QString::fromUtf8(e.what())));
    }
    return kExitOk;
}

} // namespace tallowmere::cli
