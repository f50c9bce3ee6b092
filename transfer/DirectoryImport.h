#pragma once
// Directory import: every page, web archive and text file of a directory, with
// or without its sub-directories, as items below the directory's own item.

#include <QString>

namespace tallowmere {

struct MainState;

// A directory import looked at before the directory's own item is made.
struct ImportPlan {
    bool go = false;       // something to import, and not declined
    bool declined = false; // the user said No to the large-import question
    QString why;           // when not go: why nothing is imported, in the user's words
    qint64 bytes = 0;      // the supported files' bytes
    qint64 files = 0;      // the supported files
    int passedOver = 0;    // files left out because of their type
    qint64 folders = 0;    // folder items the import with sub-directories makes
};

// Looks at the directory at the capture source (with its sub-directories when
// state.includeSubdirs says so) and asks the large-import question when the
// supported files total more than 10485760 bytes. Nothing to import (no
// supported file and, with sub-directories, no folder either; or the
// directory cannot be read) or a No leaves go false with the reason, so that
// no item at all is made for it. Writes nothing. directoryImport given the
// plan takes its counts and asks no more.
ImportPlan planDirectoryImport(MainState& state);

// Fills the selected node (the directory's own item, already added, stored and
// selected) with the directory at the capture source: with
// state.includeSubdirs every walkable sub-directory becomes a folder item with
// its content beneath it, without it only the directory's own files are taken.
// Only names ending exactly (lower case) in ".htm", ".html", a web archive's
// or a text's extension (FileTypeRule.h) are imported;
// a page's companion folder is stored with the page, and a text file whose
// bytes are no text that reads back unchanged (decodeText) is stored as a
// file (code 0), byte for byte. Without a plan, when the supported files
// total more than 10485760 bytes the user is asked first. Hidden names (a
// leading ".") are left out of the flat walk; symbolic links are never
// followed, and a hidden or read-only sub-directory is not walked. A name
// that is not UTF-8 is titled with replacement characters and read by the
// name the file system holds. An unreadable text file ends the import with a
// message naming it; the items made up to then stay. The work is committed
// in batches, each item with its content in one transaction, so an
// interrupted import leaves whole items only.
// The directory is walked and its files read ahead on a thread of their own,
// while this thread stores the items and makes their nodes, reporting its
// progress (state.progress, else a progress dialog) between items. Cancel
// stops it between items: the items made so far stay, whole, and the status
// bar says how many were imported and that it was cancelled. Otherwise, at
// the end, the status bar says what happened (importSummaryText). The first
// item or batch that cannot be stored ends the import: it leaves neither row
// nor node, and the summary says why (a commit held off by another program
// reading the archive is tried again for a while first). Nothing is imported
// below a directory item that is not in the archive.
struct ImportSummary {
    int imported = 0;                // items made below the directory's item, folders included
    int passedOver = 0;              // files left out because of their type
    bool onlySubdirectories = false; // nothing found: only sub-directories, and they were not chosen
    bool cancelled = false;          // stopped by the user
    // Why the import stopped short: an item or a batch that could not be
    // stored (the disk full, the archive held by another program for too
    // long), or the directory's own item not in the archive. Only what is
    // stored is counted and shown in the tree.
    QString failure;
};
ImportSummary directoryImport(MainState& state, const ImportPlan* plan = nullptr);
QString importSummaryText(const ImportSummary& summary, const QString& directory);

// What the import with sub-directories takes in: the supported files of the
// directory and of every sub-directory the walk enters, hidden files included
// (companion folders not counted, as they are not counted without
// sub-directories either).
qint64 estimateWithSubdirs(const QString& directory);

// What the import without sub-directories takes in: the supported files
// directly in the directory, hidden files left out.
qint64 estimateWithoutSubdirs(const QString& directory);

// The question asked before a large import.
QString largeImportQuestion(qint64 total);

} // namespace tallowmere
