#pragma once
// What the operations share about the archive: the connection and the clock
// that makes ids and timestamps, the folders, the current item and the
// fields through which one operation hands its results to the next.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace tallowmere {

class Dataset;
class Clock;
class ArchiveUseLock;

struct ArchiveState {
    Dataset* pQ = nullptr; // the archive's dataset; null when no archive is open
    Clock* clock = nullptr;
    bool archiveOpen = false;
    QString programFolder; // folder of the executable, with trailing "/"
    QString tempFolder;    // the private folder of shown items, with trailing "/"

    // What the open archive allows.
    bool archiveReadOnly = false; // it takes no changes
    QString readOnlyReason;       // why not, in words for the user
    bool archiveDamaged = false;  // the background check found the file damaged
    bool unlockCancelled = false; // the user gave no password at start: a clean end
    // Held from the start to the end of the run: while the window uses the
    // archive, no command swaps the file (compact, passwd).
    std::shared_ptr<ArchiveUseLock> archiveUse;

    QString currentItemId; // the item on display
    // Pending fields of the add operation, set by the New Item flow, a capture or a store.
    QString captureSource;
    QString pendingExt;
    qint32 pendingSize = 0;
    // A page the browser handed over whole, for the capture being added: code
    // 8 stores these bytes as its archive, code 5 as its document with
    // givenText as its text. Unset for every other add.
    std::optional<QByteArray> givenPage;
    QString givenText;
    bool includeSubdirs = false; // the New Item dialog's check box, for the directory import

    bool webFlag = false; // the web view, not the text editor, is on display
    bool branchDeleted = false;
    int deepestLevel = 0; // of the tree as loaded
};

} // namespace tallowmere
