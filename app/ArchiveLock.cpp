/*
 * Implements locking of the open archive in the main window. The constructor builds the lock menu,
 * adds Ctrl+L to the window and installs an application-wide event filter; on input, the filter
 * pushes back a single-shot idle timer. lock() stores typed text and emits locking. It then
 * empties the tree, editors, web view, plain copies and details, closes the dataset, forgets the
 * session key and disables the views, and finally queues unlock(). unlock() asks for the password
 * through unlockArchive, reopens the archive, reloads the tree and emits unlocked. changePassword
 * rekeys the file while it holds the archive alone.
 */
#include "app/ArchiveLock.h"

#include "app/ArchiveUnlock.h"
#include "catalog/NodeData.h"
#include "catalog/TreeLoader.h"
#include "catalog/TreeRecords.h"
#include "common/ActionError.h"
#include "common/InstanceGuard.h"
#include "common/MainState.h"
#include "common/PasswordDialog.h"
#include "common/PrivateFolder.h"
#include "common/Prompter.h"
#include "common/UserSettings.h"
#include "content/ShowItem.h"
#include "content/StoreContent.h"
#include "content/WebView.h"
#include "store/Archive.h"
#include "store/ArchiveKey.h"
#include "store/Compaction.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QScopeGuard>
#include <QDir>
#include <QInputDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>

namespace tallowmere {

namespace {

// How long a password change waits for the commands that use the archive.
constexpr int kAloneWaitMs = 5000;

QString archivePath(const ArchiveState& state)
{
    return state.programFolder + QLatin1String(kArchiveFileName);
}

int idleMinutes()
{
    // A missing setting reads as 0, which leaves the idle lock off.
    return userSettings()->value(QLatin1String(kIdleLockSetting), 0).toInt();
}

} // namespace

ArchiveLock::ArchiveLock(MainState& state, QWidget* window) : QObject(window), m_state(state), m_window(window)
{
    setObjectName(QStringLiteral("ArchiveLock"));
    m_menu = new QMenu(window);
    m_menu->setObjectName(QStringLiteral("PopupMenu_Archive"));
    QAction* password = m_menu->addAction(QStringLiteral("Archive password..."));
    password->setObjectName(QStringLiteral("MenuItem_ArchivePassword"));
    connect(password, &QAction::triggered, this, &ArchiveLock::changePassword);
    m_lockAction = m_menu->addAction(QStringLiteral("Lock"));
    m_lockAction->setObjectName(QStringLiteral("MenuItem_Lock"));
    m_lockAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    m_lockAction->setShortcutContext(Qt::WindowShortcut);
    // Locked, the same entry and keys ask for the password again.
    connect(m_lockAction, &QAction::triggered, this, [this] { m_locked ? void(unlock()) : lock(); });
    // The action is also added to the window, so Ctrl+L works without the menu being open.
    window->addAction(m_lockAction);
    QAction* idle = m_menu->addAction(QStringLiteral("Lock when idle..."));
    idle->setObjectName(QStringLiteral("MenuItem_IdleLock"));
    connect(idle, &QAction::triggered, this, &ArchiveLock::chooseIdleMinutes);

    m_idle.setSingleShot(true);
    // When the timer fires but cannot lock (already locked, no password of its own, or a modal
    // dialog open), it restarts, so the lock is tried again after a full idle interval.
    connect(&m_idle, &QTimer::timeout, this, [this] {
        // Not beneath an open dialog: it is tried again after another idle spell.
        if (m_locked || !sessionKey().isOwn() || QApplication::activeModalWidget()) {
            restartIdleTimer();
            return;
        }
        lock();
    });
    // The filter watches every object in the application, so input to any window or dialog counts
    // as activity.
    qApp->installEventFilter(this);
    restartIdleTimer();
}

ArchiveLock::~ArchiveLock()
{
    qApp->removeEventFilter(this);
}

bool ArchiveLock::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        // start() without an argument reuses the interval already set. A stopped timer (idle lock
        // off) is not started by input.
        if (m_idle.isActive())
            m_idle.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ArchiveLock::restartIdleTimer()
{
    const int minutes = idleMinutes();
    // For example, 5 minutes with the default one-minute length gives 300000 ms; tests shorten
    // m_minute.
    if (minutes > 0)
        m_idle.start(minutes * m_minute);
    else
        m_idle.stop();
}

void ArchiveLock::setIdleMinuteLength(std::chrono::milliseconds length)
{
    m_minute = length;
    restartIdleTimer();
}

void ArchiveLock::setViewsEnabled(bool enabled)
{
    // Everything but the lock's own menu waits for the archive.
    for (QToolButton* button : m_window->findChildren<QToolButton*>())
        if (button->menu() != m_menu)
            button->setEnabled(enabled);
    // Either view may still be null, so each is checked before use.
    for (QWidget* view : std::initializer_list<QWidget*> {m_state.tree, m_state.contentStack})
        if (view)
            view->setEnabled(enabled);
}

void ArchiveLock::dropPlainCopies()
{
    dropShownFiles();
    // Never the folder that holds the archive itself.
    if (!m_state.tempFolder.isEmpty() && QDir(m_state.tempFolder) != QDir(m_state.programFolder))
        emptyPrivateFolder(m_state.tempFolder);
}

void ArchiveLock::lock()
{
    // A second lock while already locked does nothing.
    if (m_locked)
        return;
    // An archive without its own password cannot be unlocked by a password later, so it is refused
    // here.
    if (!sessionKey().isOwn()) {
        m_state.prompter->refuse(m_window,
                                 QStringLiteral("Only an archive with a password of its own can be locked: "
                                                "set one with \"Archive password...\"."));
        return;
    }
    // Text typed so far is stored while the archive is still open.
    autosaveCheck(m_state);
    // Listeners still see the archive open while the signal runs.
    emit locking();
    m_locked = true;
    // Clearing the current item makes the next showItem after unlock load the item again.
    m_state.currentItemId.clear();
    if (m_state.tree) {
        m_state.tree->clear();
        setTreeRecords(m_state.tree, nullptr); // titles of a locked archive stay out of memory too
    }
    for (QPlainTextEdit* editor : {m_state.memo, m_state.memo64k})
        if (editor)
            editor->clear();
    if (m_state.web)
        m_state.web->navigate(QStringLiteral("about:blank"));
    dropPlainCopies();
    clearDetails(m_state);
    if (m_state.pQ) {
        m_state.pQ->close();
        m_state.pQ->setConnection({});
    }
    m_state.archiveOpen = false;
    // The session key is replaced by an empty ArchiveKey, so the next open needs the password
    // again.
    setSessionKey(ArchiveKey()); // the derived key goes too
    setViewsEnabled(false);
    m_state.reportStatus(QStringLiteral("Locked"));
    // The password is asked from the event loop, after lock() has returned to its caller. The
    // m_locked check skips the prompt when an unlock by a capture came first.
    QTimer::singleShot(0, this, [this] {
        if (m_locked)
            unlock();
    });
}

bool ArchiveLock::unlock()
{
    if (!m_locked)
        return true;
    const QString path = archivePath(m_state);
    // m_unlocking counts the open password dialogs of unlock(), so ensureOpen can tell that one is
    // waiting.
    ++m_unlocking;
    const bool given = unlockArchive(*m_state.prompter, m_window, path);
    --m_unlocking;
    // ensureOpen may reject this dialog and unlock from inside its loop. When that happens, this
    // call comes back to an already open archive.
    if (!m_locked)
        return true; // a capture's unlock, asked while this one waited, came first
    if (!given)
        return false;
    // The password was only checked against the file; the dataset is opened here with the new
    // session key.
    const ArchiveOpening opening = openArchive(*m_state.pQ, path);
    if (!opening.open) {
        m_state.prompter->error(m_window,
                                QStringLiteral("The archive \"%1\" could not be opened again: %2.")
                                    .arg(QDir::toNativeSeparators(path), opening.reason));
        // When the reopen fails, the key is forgotten again and the window stays locked.
        setSessionKey(ArchiveKey());
        return false;
    }
    m_state.archiveOpen = true;
    m_locked = false;
    setViewsEnabled(true);
    // The tree was cleared at lock, so it is loaded from the archive again.
    m_state.deepestLevel = loadTree(m_state.tree, *m_state.pQ);
    m_state.reportStatus(QString());
    emit unlocked();
    // Idle time starts counting from this unlock.
    restartIdleTimer();
    return true;
}

void ArchiveLock::ensureOpen()
{
    if (!m_locked)
        return;
    // A password dialog already open (the lock's own) gives way to this one,
    // which comes forward; a capture cannot wait beneath it.
    if (m_unlocking > 0)
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    // When the dialog was rejected above, that outer dialog's exec returns only after this nested
    // unlock finishes; the outer unlock() then sees m_locked false and returns true.
    if (!unlock())
        throw ActionError(
            QStringLiteral("The archive is locked and its password was not given; the page was not added."));
}

void ArchiveLock::changePassword()
{
    // A locked archive must be unlocked first, since the current key is compared against the
    // session key.
    if (m_locked && !unlock())
        return;
    // Rekeying rewrites the file, which a read-only archive cannot take.
    if (m_state.archiveReadOnly) {
        m_state.prompter->refuse(m_window,
                                 QStringLiteral("The password cannot be changed: the archive is read-only (%1).")
                                     .arg(m_state.readOnlyReason));
        return;
    }
    const QString path = archivePath(m_state);
    // This choice decides whether the dialog asks for the current password.
    const bool hasOwn = sessionKey().isOwn();
    PasswordDialog dialog(hasOwn, m_window);
    // The loop shows the dialog again after a wrong current password; any other outcome returns.
    for (;;) {
        if (dialog.exec() != QDialog::Accepted)
            return;
        QByteArray current = dialog.takeCurrent();
        QByteArray next;
        // The guard overwrites both passwords on every exit from this pass: continue, return or
        // exception.
        const auto wipeBoth = qScopeGuard([&] {
            wipe(current);
            wipe(next);
        });
        bool removing = false;
        ArchiveKey key;
        // The salt that could not be read, a key that could not be derived:
        // refused with the reason, nothing changed.
        try {
            // The current password is derived against the file's salt and must match the key in
            // use.
            if (hasOwn && !(ArchiveKey::forFile(current, path) == sessionKey())) {
                dialog.tell(QStringLiteral("The current password is wrong."));
                continue;
            }
            next = dialog.takeNew();
            removing = next.isEmpty();
            // An empty new password for an archive with no password of its own changes nothing.
            if (removing && !hasOwn)
                return;
            // forNewFile makes a fresh key for the new password; an empty password means the
            // password is removed.
            key = ArchiveKey::forNewFile(next);
        } catch (const EngineError& e) {
            m_state.prompter->refuse(m_window, QStringLiteral("The password was not changed: %1.").arg(e.message()));
            return;
        }
        autosaveCheck(m_state);
        // A command writing the old file meanwhile would lose its work.
        if (m_state.archiveUse && !m_state.archiveUse->takeAlone(kAloneWaitMs)) {
            // takeAlone waits up to kAloneWaitMs, 5 seconds, for other users of the archive to let
            // go before refusing.
            m_state.prompter->refuse(m_window,
                                     QStringLiteral("The password was not changed: a tallowmere-cli command is "
                                                    "using the archive. Try again once it has finished."));
            return;
        }
        // Once the archive is held alone, it is shared again on every way out below.
        const auto shareAgain = qScopeGuard([this] {
            if (m_state.archiveUse)
                m_state.archiveUse->share();
        });
        // The file is written anew: no connection may stay on the old one.
        m_state.pQ->close();
        // The connection is replaced by an empty one, which closes the old file before the
        // rewrite.
        m_state.pQ->setConnection({});
        QString failure;
        try {
            // The session key changes only if the rewrite succeeded; on failure the old key stays.
            changeArchiveKey(m_state.programFolder, sessionKey(), key);
            setSessionKey(key);
        } catch (const EngineError& e) {
            failure = e.message();
        }
        // The archive is reopened whether or not the change succeeded, so the window keeps working
        // with whichever key is now in force.
        const ArchiveOpening opening = openArchive(*m_state.pQ, path);
        m_state.archiveOpen = opening.open;
        if (!failure.isEmpty()) {
            m_state.prompter->error(m_window, QStringLiteral("The password was not changed: %1").arg(failure));
            return;
        }
        // The plain copies of what was shown under the old password go as on
        // a lock; a page on display is shown again, from memory now when the
        // archive has a password of its own.
        dropPlainCopies();
        // The selected item must still be the one on display; otherwise the web view goes blank
        // and the reason is added to the status text.
        QString notShown;
        if (m_state.webFlag && m_state.web && !m_state.currentItemId.isEmpty()) {
            const TNodeData* rec = nodeData(m_state.tree ? m_state.tree->currentItem() : nullptr);
            try {
                if (!opening.open || !rec || rec->ID != m_state.currentItemId)
                    throw ActionError(QStringLiteral("it is no longer selected"));
                showItem(m_state, rec->ID, rec->typeid_);
            } catch (const std::exception& e) {
                // A page that cannot be shown again is blanked, so no copy made under the old
                // password stays on display.
                m_state.web->navigate(QStringLiteral("about:blank"));
                notShown = QString::fromUtf8(e.what());
            }
        }
        // removing is true only when the new password was empty and the archive had its own.
        const QString done = removing ? QStringLiteral("Password removed") : QStringLiteral("Password set");
        m_state.reportStatus(
            notShown.isEmpty()
                ? done
                : QStringLiteral("%1; the item on display could not be shown again: %2").arg(done, notShown));
        return;
    }
}

void ArchiveLock::chooseIdleMinutes()
{
    bool ok = false;
    // The spin box allows 0 to 1440 minutes (24 hours) in steps of 1, starting at the current
    // setting.
    const int minutes = QInputDialog::getInt(m_window, QStringLiteral("Lock when idle"),
                                             QStringLiteral("Lock the archive after this many minutes without input "
                                                            "(0: never; only an archive with a password of its own):"),
                                             idleMinutes(), 0, 24 * 60, 1, &ok);
    if (!ok)
        return;
    userSettings()->setValue(QLatin1String(kIdleLockSetting), minutes);
    restartIdleTimer();
}

} // namespace tallowmere
