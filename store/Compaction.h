#pragma once
// Compaction of the archive at exit, and the recovery at start-up of a
// compaction that was interrupted.
//
// The sequence of names: "bbk.dat" is renamed to "Demo.mdb", a compact copy is
// written to "temp.mdb", which is renamed to "bbk.dat", then "Demo.mdb" is
// removed. On any failure the old file gets its name back.

#include "store/ArchiveKey.h"

#include <QString>

#include <functional>

namespace tallowmere {

inline constexpr const char* kCompactSource = "Demo.mdb";
inline constexpr const char* kCompactTarget = "temp.mdb";

enum class CompactionStep {
    // Points between the steps, for tests that stop the sequence there.
    AfterRenameToSource,
    DuringCopy, // the copy half written, its journal beside it
    AfterCopyWritten,
    AfterRenameToArchive,
};

// Told how far the copy got: pages copied of the pages the copy will hold
// (an estimate until the end). False stops the compaction.
using CompactionProgress = std::function<bool(qint64 pagesCopied, qint64 pagesTotal)>;

// Compacts folder + "bbk.dat" (folder ends with "/"). No connection to the
// file may be open. The copy keeps the archive's key (the session key).
// Returns true when the compact copy took the archive's place; false leaves
// the old archive under its name. A compaction that progress stopped is
// marked as still due (compactionDue) until one succeeds.
bool compactArchive(const QString& folder, const CompactionProgress& progress = {});

// True when a compaction was stopped before it finished: the next exit
// compacts even without a deletion in its own run.
bool compactionDue(const QString& folder);

// The file that marks a compaction as still due, beside the archive.
inline constexpr const char* kCompactionDue = "bbk.compact";

// Writes folder + "bbk.dat" anew under next (the password changed, set or
// removed), crash-safe: the new file is written and synced beside the archive
// as "temp.mdb" and renamed over it, so the archive opens at every moment with
// current or with next. No other connection to the file may be open. Throws
// EngineError with the reason; the archive is then left as it was.
void changeArchiveKey(const QString& folder, const ArchiveKey& current, const ArchiveKey& next);

// For tests: ends the process (as a crash would) when the sequence reaches step.
void setCompactionCrashPoint(CompactionStep step);

// Puts back an archive that an interrupted compaction left under another name:
// no "bbk.dat" but a "Demo.mdb" (the old file, always whole) or else a
// "temp.mdb" that opens as a complete archive. Returns true when it renamed one.
// Once "bbk.dat" is in place and opens, a "temp.mdb" and its journal left by
// an interrupted or failed compaction are removed: they hold nothing the
// archive does not.
bool recoverInterruptedCompaction(const QString& folder);

} // namespace tallowmere
