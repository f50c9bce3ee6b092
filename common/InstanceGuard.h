#pragma once

#include <QString>

namespace tallowmere {

// Only one copy of the program runs per user: an exclusive lock on the file
// "BrambookMutex" in the user's runtime folder. The kernel drops the lock when
// the process ends, however it ends.
class InstanceGuard {
public:
    explicit InstanceGuard(const QString& folder = QString());
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;
    // False when another copy holds the lock (or the lock file cannot be made).
    bool acquired() const { return fd_ >= 0; }
    static QString defaultFolder();

private:
    int fd_ = -1;
};

// Who uses one archive: an advisory lock (flock) on the hidden file
// ".bbk.dat.lock" beside "bbk.dat". The window and every command that opens
// the archive hold it shared while they use the file; the commands that swap
// the file for a new one (compact, passwd) hold it alone, so that nobody keeps
// writing into the old file. It belongs to the archive, not to the user: work
// on another archive never waits for it. The kernel drops it when the process
// ends, however it ends. The file itself stays (removing it would let two
// holders lock two different files).
class ArchiveUseLock {
public:
    enum class Kind { Shared, Alone };
    // Tries for up to waitMs (polling) to take the lock of the archive at
    // archivePath. Where the folder takes no new file and holds none (a
    // read-only folder, where the file cannot be swapped either) there is
    // nothing to lock: the lock counts as taken.
    ArchiveUseLock(const QString& archivePath, Kind kind, int waitMs = 0);
    ~ArchiveUseLock();
    ArchiveUseLock(const ArchiveUseLock&) = delete;
    ArchiveUseLock& operator=(const ArchiveUseLock&) = delete;
    // False when another process holds the lock in a way that excludes this one.
    bool acquired() const { return acquired_; }
    // A shared holder that is about to swap the file itself (the window's
    // compaction or password change): takes the lock alone, waiting up to
    // waitMs for others to finish. False when they did not; the lock is then
    // held shared again. share() gives up having it alone.
    bool takeAlone(int waitMs);
    void share();
    // The lock file of the archive at archivePath.
    static QString lockPath(const QString& archivePath);

private:
    int fd_ = -1;
    bool acquired_ = false;
};

} // namespace tallowmere
