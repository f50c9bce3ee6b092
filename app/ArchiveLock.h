#pragma once
// The archive's own password in the running window: "Archive password..."
// (set, change, remove), "Lock" (Ctrl+L) and the lock after a number of idle
// minutes (off unless the user chooses it). Locked, the archive is closed, its
// key forgotten, the views and the private folder of shown files emptied, and
// the window asks for the password to open it again.

#include <QObject>
#include <QTimer>

#include <chrono>

class QAction;
class QMenu;
class QWidget;

namespace tallowmere {

struct MainState;

// The user's setting: minutes without input before the window locks; 0 is off.
inline constexpr const char* kIdleLockSetting = "archive/lockAfterIdleMinutes";

class ArchiveLock : public QObject {
    Q_OBJECT
public:
    ArchiveLock(MainState& state, QWidget* window);
    ~ArchiveLock() override;

    // "Archive password...", "Lock" and "Lock when idle...", for the window's menu.
    QMenu* menu() const { return m_menu; }
    bool locked() const { return m_locked; }

    // Locks (only an archive with a password of its own), then asks to unlock.
    void lock();
    // Asks for the password until the archive opens again or the user cancels.
    bool unlock();
    // Before anything that needs the archive (a capture): unlocks first, or
    // throws ActionError when the user cancels.
    void ensureOpen();
    // The dialog that sets, changes or removes the password.
    void changePassword();
    // Asks for the idle minutes and keeps them in the user's settings.
    void chooseIdleMinutes();
    // How long one idle minute lasts (tests shorten it); restarts the wait.
    void setIdleMinuteLength(std::chrono::milliseconds length);

signals:
    // The archive is about to lock, still open: whatever else shows its
    // content (searches, dialogs) is emptied now, what is to come back after
    // the unlock is kept.
    void locking();
    // The archive is open again and its tree loaded.
    void unlocked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restartIdleTimer();
    void setViewsEnabled(bool enabled);
    // Lets go of every plain copy of what was shown: the files the web view
    // was given and the private folder.
    void dropPlainCopies();

    MainState& m_state;
    QWidget* m_window;
    QMenu* m_menu = nullptr;
    QAction* m_lockAction = nullptr;
    QTimer m_idle;
    std::chrono::milliseconds m_minute = std::chrono::minutes(1);
    bool m_locked = false;
    int m_unlocking = 0; // password dialogs of unlock() open
};

} // namespace tallowmere
