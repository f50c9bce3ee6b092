#pragma once
// Which encoding a text file is in, and its text.

#include <QByteArray>
#include <QString>

#include <optional>

namespace tallowmere {

struct DecodedText {
    QString text;        // without the byte-order mark
    QByteArray encoding; // the name the bytes were read by ("UTF-16LE", "Shift_JIS", ...)
};

// The text of a file's bytes. The encoding is taken from, in this order: a
// byte-order mark (UTF-8, UTF-16 or UTF-32, either byte order), the bytes
// being valid UTF-8, the detector made for it (uchardet), the locale's
// encoding. Empty when none of them reads the bytes as text that encodes
// back to exactly the same bytes, or when the text holds a NUL character
// (which ends a stored text): such a file is kept as a file, unaltered.
std::optional<DecodedText> decodeText(const QByteArray& bytes);

} // namespace tallowmere
