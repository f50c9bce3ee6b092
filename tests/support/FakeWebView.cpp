/*
 * Implements the scripted view's actions. Each one records its argument in a public list and
 * updates the answer fields, so later calls to hasDocument(), address() and the save methods see
 * the result. saveAs, saveArchive and printToPdf all go through writeFile. It writes nothing while
 * no document is present, so a test must call finishLoad() or loadDocument() before expecting a
 * file.
 */
#include "tests/support/FakeWebView.h"

#include <QFile>

#include <stdexcept>

namespace tallowmere {

void FakeWebView::navigate(const QString& address)
{
    navigations << address;
    currentAddress = address;
}

void FakeWebView::showFiles(const QString& main, const QHash<QString, QByteArray>& files)
{
    shownMains << main;
    shownFiles << files;
    // Sets the address but not documentPresent; the document only becomes present when
    // finishLoad() is called.
    currentAddress = QStringLiteral("tmfile:") + main;
}

void FakeWebView::finishLoad(bool ok)
{
    documentPresent = true;
    emit progressChange(-1, 100);
    emit documentComplete(currentAddress, ok);
}

void FakeWebView::loadDocument(const QByteArray& html)
{
    // Throws before anything is recorded, so loadedDocuments, document and the address keep their
    // earlier values.
    if (loadFails)
        throw std::runtime_error("scripted load failure");
    loadedDocuments << html;
    document = html;
    documentPresent = true;
    currentAddress = QStringLiteral("about:blank");
}

bool FakeWebView::setZoomLevel(int level)
{
    // With zoomCount 12, levels 0 to 11 are accepted; 12 or -1 returns false and leaves zoom
    // unchanged.
    if (level < 0 || level >= zoomCount)
        return false;
    zoom = level;
    return true;
}

bool FakeWebView::saveAs(const QString& path)
{
    savedPaths << path;
    return writeFile(path, archiveBytes);
}

bool FakeWebView::saveArchive(const QString& path)
{
    savedPaths << path;
    return writeFile(path, archiveBytes);
}

bool FakeWebView::printToPdf(const QString& path)
{
    pdfPaths << path;
    return writeFile(path, "%PDF-1.4\n%fake\n");
}

bool FakeWebView::writeFile(const QString& path, const QByteArray& bytes)
{
    if (!saveSucceeds || !documentPresent)
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace tallowmere
