/*
 * Works out how a file would be stored, from its path alone. fileTypeOf takes the lower-cased
 * extension after the last "/". It checks HTML pages for a companion folder on disk, then tries
 * the web-archive and text extension lists, and otherwise falls back to the generic file code.
 */
#include "transfer/FileTypeRule.h"

#include "store/TypeCode.h"

#include <QFileInfo>

namespace tallowmere {

bool isTextExtension(QStringView ext)
{
    for (const char16_t* text :
         {u".txt", u".md", u".markdown", u".csv", u".log", u".json", u".xml", u".ini", u".conf"}) {
        if (ext == QStringView(text))
            return true;
    }
    return false;
}

bool isWebArchiveExtension(QStringView ext)
{
    return ext == u".mht" || ext == u".mhtml";
}

FileType fileTypeOf(const QString& path)
{
    // Only the file-name part counts: a dot in a folder name is not an extension.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // For "docs.v2/readme" the dot (4) lies before the slash (7), so there is no extension and the
    // file counts as other.
    const bool hasExt = dot > slash;

    FileType result;
    result.extension = hasExt ? path.mid(dot).toLower() : QString();
    const QString& ext = result.extension;

    if (ext == QLatin1String(".html") || ext == QLatin1String(".htm")) {
        const QString stem = path.left(dot);
        // The stem keeps the folder part, so "a/page.htm" looks for "a/page.files" before
        // "a/page_files".
        if (QFileInfo(stem + QLatin1String(".files")).isDir())
            result.typeCode = kTypePageDotFilesWaiting;
        else if (QFileInfo(stem + QLatin1String("_files")).isDir())
            result.typeCode = kTypePageUnderscoreFilesWaiting;
        else
            result.typeCode = kTypePageWaiting;
    } else if (isWebArchiveExtension(ext)) {
        result.typeCode = kTypeArchiveWaiting;
    } else if (isTextExtension(ext)) {
        result.typeCode = kTypeText;
    } else {
        result.typeCode = kTypeOtherFile;
    }
    return result;
}

} // namespace tallowmere
