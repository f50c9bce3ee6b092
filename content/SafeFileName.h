#pragma once

#include <QString>

namespace tallowmere {

// The most bytes a file name may have (NAME_MAX on Linux file systems).
inline constexpr int kMaxFileNameBytes = 255;

// A title used as the name of a file inside a chosen folder (shown items,
// export). The name never leads out of that folder: "/" and NUL become "_",
// and the names "." and ".." (and an empty title) become "_". A name too long
// for the file system is shortened on a whole character, keeps its extension
// and gets a mark made from the whole title ("~" and 8 hex digits), so two
// long titles that begin alike keep apart while a title always gives the same
// name. A shortened name leaves room for a companion folder's ".files".
QString safeFileName(const QString& title);

// The n-th name of a set of files or folders that would all be called name
// (n from 2 on): " (n)" before its extension ("Twin.txt" gives "Twin (2).txt",
// "Old" gives "Old (2)"), the extension taken from the last "." as a companion
// folder takes it, so a page's companion folder gets a name of its own too.
// The result fits the file system as safeFileName's does, its beginning
// shortened on a whole character where it must.
QString numberedFileName(const QString& name, int n);

} // namespace tallowmere
