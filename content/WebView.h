#pragma once
// The operations the program asks of its web view, and nothing more. One
// implementation runs on Qt WebEngine (WebEngineView.h), a scripted fake serves
// unit tests. Asynchronous engine calls are waited for inside the
// implementation, so callers keep synchronous steps.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

class QWidget;

namespace tallowmere {

class Prompter;

class WebView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WebView() override = default;

    // The widget that shows the page (null for a fake without one).
    virtual QWidget* widget() = 0;

    // Starts loading an address or a local file path; returns at once.
    virtual void navigate(const QString& address) = 0;
    // Shows files held in memory, writing nothing to disk: files maps each
    // path relative to the shown file ("page.htm", "page_files/a.png") to its
    // bytes, main is the one opened, and relative links among them resolve.
    // Returns at once, as navigate() does.
    virtual void showFiles(const QString& main, const QHash<QString, QByteArray>& files) = 0;
    // True while a document is loaded (after the first load has finished).
    virtual bool hasDocument() const = 0;
    // The address of the current document.
    virtual QString address() const = 0;

    // Replaces the document by these HTML bytes, of any size; relative links
    // resolve against "about:blank". Throws std::runtime_error on failure.
    virtual void loadDocument(const QByteArray& html) = 0;
    // The document's HTML as the browser serialises it; empty when none.
    virtual QByteArray saveDocument() = 0;
    // The rendered text of the page ("outer text" of the body).
    virtual QString pageText() = 0;

    // Text zoom as a level index: 0 is the smallest, zoomLevelCount()-1 the
    // largest. setZoomLevel refuses a level out of range (false, nothing changes).
    virtual int zoomLevel() const = 0;
    virtual bool setZoomLevel(int level) = 0;
    virtual int zoomLevelCount() const = 0;

    // Saves the page by the browser's own means, no prompt: the format follows
    // the extension (".mht"/".mhtml" single-file archive, else complete HTML).
    // A page shown by showFiles() is saved as complete HTML as its files were
    // given, its companion files beside it.
    virtual bool saveAs(const QString& path) = 0;
    // Saves the page as a single-file web archive (MHTML) at path; waits until
    // the page has finished loading (bounded) first. True when the file was written.
    virtual bool saveArchive(const QString& path) = 0;
    // Stops the load under way and any page save waiting for it or writing:
    // that save returns false and leaves no file of its own. The document
    // shown before stays. Does nothing while the view is idle.
    virtual void stopLoading() = 0;
    // Prints the page to a PDF file (the print path that needs no printer).
    virtual bool printToPdf(const QString& path) = 0;
    // Prints the page through the prompter's print dialog; a PDF file chosen
    // there is written by the engine with the page's text as text, and a
    // failure is told through the prompter.
    virtual void print(Prompter& prompter) = 0;

signals:
    // Loading progress (progress, maximum); progress -1 when finished.
    void progressChange(int progress, int maximum);
    // The whole page has loaded (ok false for an error page).
    void documentComplete(const QString& address, bool ok);
    // A local file given to navigate() is no document the view shows (the
    // engine would download it); the previous document stays until replaced.
    void cannotShow(const QString& path);
    // Files given to showFiles() that the engine shows only from a file on
    // disk (it would download them: a single-file web archive, a type it has
    // no viewer for); nothing of them was shown.
    void needsDisk(const QString& main, const QHash<QString, QByteArray>& files);
    // The user clicked a link of a stored item that leads out of the archive:
    // the view does not follow it (it shows the archive only), the user's
    // browser is to open it.
    void outsideLinkClicked(const QUrl& url);
    // A stored item named pictures, style sheets or other parts on the web,
    // which the view left out rather than fetch them; told once per item shown.
    void webContentLeftOut();
};

} // namespace tallowmere
