/*
 * Asks for an archive password in a loop until it opens the file or the user cancels. Each try
 * derives a key from the password and the file's salt and test-opens the file read only. Only a
 * key that opens the file becomes the session key. The problem text from the last try is shown in
 * the next prompt.
 */
#include "app/ArchiveUnlock.h"

#include "common/Prompter.h"
#include "store/ArchiveKey.h"
#include "store/Connection.h"
#include "store/EngineError.h"

namespace tallowmere {

bool unlockArchive(Prompter& prompter, QWidget* parent, const QString& path)
{
    QString problem;
    for (;;) {
        bool cancelled = false;
        // problem carries the reason from the previous try into the prompt. On the first pass it
        // is empty.
        QByteArray password = prompter.askPassword(parent, path, problem, &cancelled);
        if (cancelled) {
            wipe(password);
            return false;
        }
        // An empty entry is not tried against the file; the prompt is simply shown again.
        if (password.isEmpty()) {
            problem = QStringLiteral("Enter the archive's password (or Cancel to end).");
            continue;
        }
        try {
            const ArchiveKey key = ArchiveKey::forFile(password, path);
            // opensWith only tests whether the key opens the file, so a wrong password never
            // changes it.
            if (Connection::opensWith(path, key)) {
                setSessionKey(key);
                return true;
            }
            // Here the derivation succeeded but the file did not open, which counts as a wrong
            // password.
            problem = QStringLiteral("Wrong password: the archive did not open with it. Try again.");
        } catch (const EngineError& e) {
            // A failure to derive the key (for example, an unreadable salt) is shown as its own
            // message on the next prompt.
            wipe(password);
            problem = e.message();
        }
    }
}

} // namespace tallowmere
