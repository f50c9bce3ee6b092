#pragma once

#include <QString>

namespace tallowmere {

// A title used as the name of a file inside a chosen folder (shown items,
// export). The name never leads out of that folder: "/" and NUL become "_",
// and the names "." and ".." (and an empty title) become "_".
QString safeFileName(const QString& title);

// A file name holds at most 255 bytes: a longer name (made from a long title)
// is cut to kFileNameBytes bytes of UTF-8, never inside a character, keeping
// an extension of up to kKeptExtension characters. The room left is for the
// suffix of a page's companion folder (".files", "_files").
inline constexpr qsizetype kFileNameBytes = 240;
inline constexpr qsizetype kKeptExtension = 16;
QString fitFileName(const QString& name);

} // namespace tallowmere
