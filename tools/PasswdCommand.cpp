// passwd: setting, changing or removing the archive's own password.

#include "store/ArchiveKey.h"
#include "store/Compaction.h"
#include "store/EngineError.h"
#include "tools/Cli.h"
#include "tools/Commands.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

namespace tallowmere::cli {

namespace {

// Printed for --help. The refusals it names are carried out by archiveToSwap and
// requireSoundArchive below.
const char* const kUsage =
    "usage: tallowmere-cli passwd [--folder DIR] [--password-stdin]\n\n"
    "Sets, changes or removes the archive's own password. Asks on the terminal without echo for the\n"
    "current password (only when the archive has one) and the new one twice; an empty new password\n"
    "removes it (the built-in password keys the archive again). With --password-stdin the first line\n"
    "of standard input is the current password (empty when the archive has none), the second the new\n"
    "one (empty removes it). The archive is written anew beside the old one and put in its place. It is\n"
    "refused while the program has this archive open, and for a damaged archive.";

} // namespace

int passwdCommand(const QStringList& given)
{
    QString reason;
    // This command has no value options or flags of its own; reason receives the parse failure.
    const auto args = parse(given, {}, {}, &reason);
    if (!args)
        return fail(reason);
    if (args->has(QStringLiteral("--help"))) {
        say(stdout, QString::fromLatin1(kUsage));
        return kExitOk;
    }
    if (!args->positional.isEmpty())
        return fail(QStringLiteral("passwd takes no arguments (see --help)"));
    QString error;
    // Empty, with the refusal in error, when the archive may not be swapped now. The text passed
    // in describes the action for that refusal.
    const QString folder = archiveToSwap(
        *args, QStringLiteral("change the password (or use \"Archive password...\" in its window)"), &error);
    if (folder.isEmpty())
        return fail(error);

    try {
        // Opening checks the current password; the connection must be closed
        // before the file is written anew.
        QString path;
        {
            const auto connection = openArchive(*args);
            path = connection->path();
            // A damaged archive is refused here, before any password is read or anything is
            // written.
            requireSoundArchive(connection);
        }
        // Read after the opening above, which checked the current password.
        const ArchiveKey current = sessionKey();

        QByteArray password = readPassword(*args, QStringLiteral("New password (empty: none): "));
        // Overwritten on every way out, a failed read of the second copy included.
        const auto wipeOnLeave = qScopeGuard([&password] { wipe(password); });
        // With --password-stdin the new password is read once, without the second copy to compare.
        if (!args->has(QStringLiteral("--password-stdin"))) {
            QByteArray again = readPassword(*args, QStringLiteral("New password again: "));
            const bool same = again == password;
            wipe(again);
            if (!same) {
                wipe(password);
                return fail(QStringLiteral("the two new passwords differ; nothing changed"));
            }
        }
        // An empty new password for an archive that has no password of its own leaves nothing to
        // remove, so this still counts as success.
        if (password.isEmpty() && !current.isOwn()) {
            say(stdout, QStringLiteral("%1 has no password of its own; nothing changed").arg(path));
            return kExitOk;
        }
        const bool removing = password.isEmpty();
        const ArchiveKey next = ArchiveKey::forNewFile(password);
        // The archive's folder, with a trailing slash, is where the new file is written beside the
        // old one.
        changeArchiveKey(QFileInfo(path).absolutePath() + u'/', current, next);
        // The rest of this run uses the key the archive now has.
        setSessionKey(next);
        say(stdout,
            removing              ? QStringLiteral("%1: password removed (the built-in password keys it)").arg(path)
                : current.isOwn() ? QStringLiteral("%1: password changed").arg(path)
                                  : QStringLiteral("%1: password set").arg(path));
        return kExitOk;
    } catch (const EngineError& e) {
        return fail(e.message());
    }
}

} // namespace tallowmere::cli
