#pragma once

#include <QByteArray>
#include <QString>

class QFile;

namespace tallowmere {

// Reads a whole file (a text file, say). False when it cannot be read, with
// the reason in *reason.
bool readTextFile(const QString& path, QByteArray* bytes, QString* reason = nullptr);

// Opens file for reading by its name as the file system holds it: bytes that
// need not be UTF-8, so that a name no QString path reaches is read all the
// same. False when it cannot be opened, with the reason in *reason.
bool openNativeFile(QFile& file, const QByteArray& nativePath, QString* reason = nullptr);

// Reads a whole file by its name as the file system holds it.
bool readNativeFile(const QByteArray& nativePath, QByteArray* bytes, QString* reason = nullptr);

// The text a text item stores for a file's text, without the editor: exactly
// what the editor gives back after being given it (every line break it knows
// becomes one, frame marks and line separators read as breaks, no-break spaces
// as spaces), with its lines joined by CR LF as stored texts are.
QString storedTextOf(const QString& text);
QString storedTextOf(const QByteArray& utf8); // bytes in UTF-8

} // namespace tallowmere
