#pragma once
// Items the web view does not show (a PDF, an office document, an archive of
// files) are shown by the desktop's program for their type, in a window of
// its own. The web view then says so, instead of keeping the page it showed
// before as if it were this item.

#include <QByteArray>
#include <QString>

class QUrl;

namespace tallowmere {

struct MainState;

struct OutsideOpening {
    enum Result { Opened, NoProgram, Failed };
    Result result = Failed;
    QString program;  // the program's name, when known
    QString typeName; // the type as the desktop describes it ("PDF document")
    QString mimeType; // "application/pdf"
};

// Opens the file at path with the desktop's program for its type; asks the
// desktop first whether one is set, so that no other program (a browser)
// stands in for a type that has none.
OutsideOpening openWithDesktop(const QString& path);

// The HTML page that tells what became of the file named fileName.
QByteArray outsideNotice(const QString& fileName, const OutsideOpening& opening);

// For a file that the web view was asked to show and cannot: opens it with
// the desktop's program and puts the notice in the web view.
void showOutside(MainState& state, const QString& path);

// A link clicked in a stored item opens in the user's browser (or mail
// program); the status bar says so, or why it could not be opened.
void openLinkOutside(MainState& state, const QUrl& url);

// What the status bar says when a stored item named parts on the web that
// were left out.
QString webContentLeftOutNotice();

} // namespace tallowmere
