#include "transfer/FileTypeRule.h"

#include "store/TypeCode.h"

#include <QFileInfo>

namespace tallowmere {

FileType fileTypeOf(const QString& path)
{
    // Only the file-name part counts: a dot in a folder name is not an extension.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const bool hasExt = dot > slash;

    FileType result;
    result.extension = hasExt ? path.mid(dot).toLower() : QString();
    const QString& ext = result.extension;

    if (ext == QLatin1String(".html") || ext == QLatin1String(".htm")) {
        const QString stem = path.left(dot);
        if (QFileInfo(stem + QLatin1String(".files")).isDir())
            result.typeCode = kTypePageDotFilesWaiting;
        else if (QFileInfo(stem + QLatin1String("_files")).isDir())
            result.typeCode = kTypePageUnderscoreFilesWaiting;
        else
            result.typeCode = kTypePageWaiting;
    } else if (ext == QLatin1String(".mht")) {
        result.typeCode = kTypeArchiveWaiting;
    } else if (ext == QLatin1String(".txt")) {
        result.typeCode = kTypeText;
    } else {
        result.typeCode = kTypeOtherFile;
    }
    return result;
}

} // namespace tallowmere
