#pragma once
// The archive database "bbk.dat": opening it, the two query operations through
// which every other part talks to it, and quoting of text values.

#include "store/Dataset.h"
#include "store/Statements.h"

namespace tallowmere {

inline constexpr const char* kArchiveFileName = "bbk.dat";

// Opens the archive at path on pQ (never creating it) and runs the probe
// "select times,ifonlyhtm from config". The probe's success is the result.
bool openArchiveDatabase(Dataset& pQ, const QString& path);

// What opening the archive found, in words the user can read.
struct ArchiveOpening {
    bool open = false;
    bool readOnly = false; // open, but no change can be written
    QString reason;        // why it did not open, or why it takes no changes
};

// Opens the archive like openArchiveDatabase and says why it did not open or
// why it takes no changes. A file that the user has marked read-only (no write
// permission for anyone) is opened read-only even where the system would let
// this process write it, as it lets root.
ArchiveOpening openArchive(Dataset& pQ, const QString& path);

// Closes the dataset, sets the statement and opens it. False on any error,
// dataset left closed. Never throws.
bool runQuery(Dataset& ds, const QString& sql);

// Closes the dataset, sets the statement, executes it and closes it again.
// False on any error. Never throws.
bool runStatement(Dataset& ds, const QString& sql);

// True when an item of this id is in the archive (false also when the
// archive cannot be read).
bool itemExists(Dataset& ds, const QString& id);

// Writes an imported item's row together with its content (content: a file's
// bytes; text: a text item's text in UTF-8; either may be null) in one
// statement, prepared once for every item. False when another item holds the
// id: nothing was written. Throws EngineError on any other failure.
bool insertImportedItem(Dataset& ds, const stmt::ImportedItem& item, const QByteArray* content, const QByteArray* text);

// Writes a companion file's row of an item together with its bytes in one
// statement, prepared once for every file. Throws EngineError on failure.
void insertFileBlock(Dataset& ds, const QString& id, int position, qint64 size, const QString& fileName,
                     const QByteArray& bytes);

// A text value as an SQL string literal: 'it''s'.
QString quoted(const QString& text);

// Makes a new empty archive with the three tables, the unique id, the
// lookup indexes and the full-text index, file mode 0600. Throws EngineError when the file exists or
// cannot be made.
void createArchive(const QString& path);

} // namespace tallowmere
