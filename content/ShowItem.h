#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

class QProgressBar;

namespace tallowmere {

struct MainState;

// Shows an item by its id and type code (the code given decides the viewer):
// text items in the text editor, pages (5, 7) in the web view straight from
// the archive, everything else written to the temporary folder under its
// title made safe (with its companion folder rebuilt for 10, 13, 14, 15) and
// opened in the web view. For an archive with a password of its own nothing
// is written: the file and its companion folder are handed to the web view
// in memory. The status bar shows created and modified time,
// size and type. Errors while reading or writing are thrown (EngineError or
// std::runtime_error) and end the show; the cursor is restored on every path.
// When the autosave check of the item being left fails, nothing is shown.
void showItem(MainState& state, const QString& id, const QString& code);

// Files the web view cannot show from memory (it would only download them:
// a single-file web archive, a type without a viewer) written to the private
// folder and opened from there, as for an archive without its own password
// (what the view cannot show goes on to the desktop's program). With a
// password of its own, a single-file web archive lies there in plain text
// only until the view has loaded it, then gives way to a link to a memory
// file. The status bar says so, or why they could not be written.
void showFilesOnDisk(MainState& state, const QString& main, const QHash<QString, QByteArray>& files);

// Lets go of the files the item on display was shown through, in memory or
// in plain text while the web view loads them: when another item is shown,
// on lock.
void dropShownFiles();

// The item's details in the status bar: created and modified time, size, type.
void showDetails(MainState& state, const QString& created, const QString& modified, qint64 size, const QString& ext);
// The status bar without an item's details: only the captions stay.
void clearDetails(MainState& state);

// The web view's progress on the gauge: a maximum of 0 (or less) keeps the
// previous one, a position outside the range shows as the nearer end (the
// -1 of a finished load as 0 %).
void progressDisplay(QProgressBar* gauge, int progress, int maximum);

} // namespace tallowmere
