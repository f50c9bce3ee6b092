#pragma once
// The type codes of paper.typeid: what an item is, how its content is held
// and how it is shown. Codes 9, 12, 14 and 15 wait for their page text and
// become 6, 5, 10 and 13 when their page has been shown once; 7 becomes 5.

#include <QString>

namespace tallowmere {

enum TypeCode : qint32 {
    kTypeNone = -1,                       // nothing to add (a cancelled New Item dialog)
    kTypeOtherFile = 0,                   // a file of any other kind, bytes in content
    kTypeNewText = 2,                     // the New Item dialog's new text document; stored as 4
    kTypeText = 4,                        // a text document, or a folder item of an import
    kTypePage = 5,                        // an HTML page, text taken
    kTypeArchive = 6,                     // a single-file web archive, text taken
    kTypeCapturedPage = 7,                // a captured page waiting for its page to load
    kTypeCapturedArchive = 8,             // a page captured as a single-file web archive
    kTypeArchiveWaiting = 9,              // an imported ".mht", text not taken yet
    kTypePageDotFiles = 10,               // a page with a ".files" companion folder, text taken
    kTypeDirectory = 11,                  // a directory to import; its own item is stored as 4
    kTypePageWaiting = 12,                // an imported page, text not taken yet
    kTypePageUnderscoreFiles = 13,        // a page with a "_files" companion folder, text taken
    kTypePageDotFilesWaiting = 14,        // an imported page with ".files", text not taken yet
    kTypePageUnderscoreFilesWaiting = 15, // an imported page with "_files", text not taken yet
};

// A type code as the decimal text that records and statements carry.
inline QString typeText(TypeCode code)
{
    return QString::number(qint32(code));
}

// Pages that keep a companion folder ("name.files" or "name_files").
inline bool hasCompanionFolder(int code)
{
    return code == kTypePageDotFiles || code == kTypePageDotFilesWaiting || code == kTypePageUnderscoreFiles
        || code == kTypePageUnderscoreFilesWaiting;
}

} // namespace tallowmere
