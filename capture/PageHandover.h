#pragma once
// What crosses from the browser bridge to the program when the browser hands
// over the page itself rather than its address: the bridge writes the bytes
// to a file of mode 0600 in the user's private runtime folder and names it in
// AddCapture; the program reads the file, stores it and removes it. Header-only,
// so that the bridge and the program agree without linking each other.

#include "capture/InstallPath.h"

#include <QByteArray>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

namespace tallowmere {

// The kinds of a handed-over page: the browser's single-file archive, stored
// as those bytes; the document as the browser has it with its visible text.
inline constexpr const char* kCaptureKindArchive = "archive";
inline constexpr const char* kCaptureKindText = "text";

// Handed-over files start with this name in the runtime folder; the program
// reads and removes no other file.
inline constexpr const char* kHandoverPrefix = "snagwick-";

// The largest page the browser may hand over, in MB (of 1,048,576 bytes): key
// CaptureLimitMB of the settings "Tallowmere" (the user's own first, then the
// system's); 512 when not set or not a positive number.
inline constexpr const char* kCaptureLimitKey = "CaptureLimitMB";
inline constexpr qint64 kDefaultCaptureLimitMB = 512;

inline qint64 captureLimitMB()
{
    bool ok = false;
    const qint64 mb = QSettings(QSettings::UserScope, QLatin1String(kSettingsName))
                          .value(QLatin1String(kCaptureLimitKey))
                          .toLongLong(&ok);
    return ok && mb > 0 ? mb : kDefaultCaptureLimitMB;
}

inline qint64 captureLimitBytes()
{
    return captureLimitMB() * 1024 * 1024;
}

// The file where the user sets the limit.
inline QString captureLimitFile()
{
    return QSettings(QSettings::UserScope, QLatin1String(kSettingsName)).fileName();
}

// The refusal of a page larger than the limit, saying where the limit is set.
inline QString captureTooLarge(qint64 size)
{
    return QStringLiteral("The page (%1 MB) is larger than the %2 MB that Tallowmere takes from the browser; "
                          "nothing was stored. The limit is %3 in %4.")
        .arg(double(size) / (1024 * 1024), 0, 'f', 1)
        .arg(captureLimitMB())
        .arg(QLatin1String(kCaptureLimitKey), captureLimitFile());
}

// The user's private runtime folder ($XDG_RUNTIME_DIR); empty when there is none.
inline QString handoverFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

// A text capture's bytes: the document's length in bytes as decimal digits, a
// line feed, the document (UTF-8), then the visible text (UTF-8). False when
// the bytes are not of that form.
inline QByteArray joinTextCapture(const QByteArray& document, const QByteArray& text)
{
    return QByteArray::number(document.size()) + '\n' + document + text;
}

inline bool splitTextCapture(const QByteArray& bytes, QByteArray* document, QByteArray* text)
{
    const qsizetype lineEnd = bytes.indexOf('\n');
    if (lineEnd <= 0 || lineEnd > 19)
        return false;
    for (qsizetype i = 0; i < lineEnd; ++i)
        if (bytes.at(i) < '0' || bytes.at(i) > '9')
            return false;
    bool ok = false;
    const qint64 length = bytes.left(lineEnd).toLongLong(&ok);
    if (!ok || length > bytes.size() - lineEnd - 1)
        return false;
    *document = bytes.mid(lineEnd + 1, length);
    *text = bytes.mid(lineEnd + 1 + length);
    return true;
}

} // namespace tallowmere
