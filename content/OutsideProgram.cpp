/*
 * Shows items the web view cannot display by handing them to the desktop. openWithDesktop looks up
 * the file's MIME type, asks xdg-mime for the default program and refuses when the desktop answers
 * that none is set; otherwise it opens the file through QDesktopServices. outsideNotice turns that
 * outcome into an HTML page, and showOutside puts that page in the web view. Links and the
 * left-out web content are reported in the status bar.
 */
#include "content/OutsideProgram.h"

#include "common/MainState.h"
#include "content/WebView.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace tallowmere {

namespace {

// The limit applies to starting and to finishing separately, so a query can take up to ten
// seconds.
constexpr int kQueryMs = 5000;

// The desktop file of the default program for a type ("org.example.Viewer.desktop");
// empty when none is set, null when the desktop could not be asked.
QString defaultProgramOf(const QString& mimeType)
{
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    // On a failed start or a timeout the process is killed and a null string is returned, meaning
    // the desktop could not be asked.
    if (!query.waitForStarted(kQueryMs) || !query.waitForFinished(kQueryMs)) {
        query.kill();
        query.waitForFinished();
        return QString();
    }
    const QString answer = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    // An empty answer becomes a non-null empty string, so "no program set" stays distinct from the
    // null of a failed query.
    return answer.isNull() ? QStringLiteral("") : answer;
}

// The "Name" of a desktop file, else its id without ".desktop".
QString programName(const QString& desktopId)
{
    QString name = desktopId;
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(8);
    // When the desktop file cannot be located the path is empty, open fails and the id without
    // ".desktop" is returned.
    QFile file(QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopId));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return name;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'['))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(QLatin1String("Name=")))
            return line.mid(5);
    }
    return name;
}

} // namespace

OutsideOpening openWithDesktop(const QString& path)
{
    OutsideOpening opening;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    opening.mimeType = type.name();
    opening.typeName = type.comment();
    // Without a type there is nothing to ask; the desktop decides on its own.
    const QString program = opening.mimeType.isEmpty() ? QString() : defaultProgramOf(opening.mimeType);
    // Only a definite "none set" from the desktop stops here.
    if (!program.isNull() && program.isEmpty()) {
        opening.result = OutsideOpening::NoProgram;
        return opening;
    }
    if (!program.isEmpty())
        opening.program = programName(program);
    opening.result = QDesktopServices::openUrl(QUrl::fromLocalFile(path)) ? OutsideOpening::Opened
                                                                          : OutsideOpening::Failed;
    return opening;
}

QByteArray outsideNotice(const QString& fileName, const OutsideOpening& opening)
{
    // The desktop's description is preferred, the MIME type stands in without one; both are
    // escaped because they go into HTML.
    const QString type = (opening.typeName.isEmpty() ? opening.mimeType : opening.typeName).toHtmlEscaped();
    QString text;
    switch (opening.result) {
    case OutsideOpening::Opened:
        text = opening.program.isEmpty()
            ? QStringLiteral("Opened with the desktop's program for this type (%1), in a window of its own.").arg(type)
            : QStringLiteral("Opened with %1, the desktop's program for this type (%2), in a window of its own.")
                  .arg(opening.program.toHtmlEscaped(), type);
        break;
    case OutsideOpening::NoProgram:
        text = QStringLiteral("Not shown: no program is set on this desktop for this type (%1, %2). "
                              "Set one, or export the item and open it elsewhere.")
                   .arg(type, opening.mimeType.toHtmlEscaped());
        break;
    case OutsideOpening::Failed:
        text = QStringLiteral("Not shown: the desktop's program for this type (%1) could not be started.").arg(type);
        break;
    }
    // QString::arg replaces every %1, so the escaped file name fills both the title and the
    // heading.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                          "<body style=\"font-family: sans-serif; margin: 2em;\"><h3>%1</h3><p>%2</p></body></html>")
        .arg(fileName.toHtmlEscaped(), text)
        .toUtf8();
}

void showOutside(MainState& state, const QString& path)
{
    const OutsideOpening opening = openWithDesktop(path);
    // Without a web view the file is still opened; only the notice is skipped.
    if (state.web)
        state.web->loadDocument(outsideNotice(QFileInfo(path).fileName(), opening));
}

void openLinkOutside(MainState& state, const QUrl& url)
{
    const QString shown = url.toDisplayString();
    // The status bar tells the outcome either way.
    if (QDesktopServices::openUrl(url))
        state.reportStatus(QStringLiteral("Opened %1 in your web browser.").arg(shown));
    else
        state.reportStatus(
            QStringLiteral("%1 could not be opened: no program for it is set on this desktop.").arg(shown));
}

QString webContentLeftOutNotice()
{
    return QStringLiteral("Pictures and style sheets that this page takes from the web were left out: a stored item "
                          "is shown without going online. A page saved as a web archive keeps them.");
}

} // namespace tallowmere
