#pragma once
// The archive over a run: at start an interrupted compaction put right, the
// archive opened (and the user told when it takes no changes or cannot be
// opened at all, with a new empty one offered where there is none), then the
// background check of the file, whose finding is told once.

#include <functional>

class QObject;

namespace tallowmere {

struct ArchiveState;
struct MainState;

// Opens program folder + "bbk.dat" on state.pQ and sets archiveOpen,
// archiveReadOnly and readOnlyReason; a read-only archive is named in the
// status bar and the editors take no typing. When the archive cannot be
// opened, a message names the file and the reason; where there is no file,
// it offers to make a new empty archive there, as "tallowmere-cli init" does.
// An archive with a password of its own is unlocked first (unlockCancelled
// is set when the user declines). False when no archive is open and the
// program should end.
bool openArchiveAtStart(MainState& state);

// Starts the background check of the open archive. A damaged file is told
// once, in a message box and in the status bar, with what the user can do.
// The check belongs to owner, which must outlive state's use by it. whenSound,
// when given, runs once the check found nothing wrong.
void startArchiveCheck(MainState& state, QObject* owner, std::function<void()> whenSound = {});

// Whether the exit tasks may write into the archive (orphan clean-up,
// compaction): not when it is not open, takes no changes or is damaged, where
// rows that cannot be read would look like orphans.
bool exitTasksMayWrite(const ArchiveState& state);

} // namespace tallowmere
