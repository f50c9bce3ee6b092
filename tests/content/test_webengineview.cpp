// The web view on the real engine: local files, pages served on 127.0.0.1,
// documents loaded from memory, zoom, saving and printing.
#include "content/WebEngineView.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TinyHttpServer.h"

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPrintDialog>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <memory>
#include <optional>

using tallowmere::test::TinyHttpServer;

namespace {

// Every wait in this file gives up after this many milliseconds, so a hung load fails its test
// instead of stalling the whole run.
constexpr int kLoadWaitMs = 30'000;

// Wraps the marker in one paragraph, so a test can look for the marker in pageText() or in saved
// bytes and know which page it is seeing.
QByteArray page(const QByteArray& marker)
{
    return "<html><head><title>t</title></head><body>\n<p>" + marker + "</p>\n</body></html>";
}

// True only if the file opened and every byte went out. A short write counts as a failure, so a
// test that writes a page and then navigates to it never loads half a file.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as an empty array. A missing output file then fails the later
// contains() or startsWith() check instead of stopping the test some other way.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An 8 MB document with NUL bytes and CJK text, markers at both ends.
QByteArray bigDocument()
{
    // The NUL is appended as its own one-byte array because a literal stops at its first zero
    // byte. Each filler chunk grows past 256 KiB. The document then takes whole chunks until it
    // passes 8 MiB, which is roughly 32 copies, with the END marker after them.
    QByteArray doc = "<html><body><p>BEGIN 开始标记</p>\n";
    QByteArray filler = "<p>";
    while (filler.size() < 256 * 1024)
        filler += QByteArray("filler 汉字文本 ") + QByteArray(1, '\0') + " more text after a zero byte\n";
    filler += "</p>\n";
    while (doc.size() < 8 * 1024 * 1024)
        doc += filler;
    return doc + "<p>END 结束标记</p></body></html>";
}

} // namespace

// initTestCase sets up the HTTP server and temporary folder once for all tests. Each test function
// gets a new view from init(), which cleanup() destroys again, so only the server's routes and the
// folder's files carry over between tests.
class TestWebEngineView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsEmpty();
    void navigatesLocalFiles_data();
    void navigatesLocalFiles();
    void navigatesServedPages_data();
    void navigatesServedPages();
    void loadsDocumentsFromMemory_data();
    void loadsDocumentsFromMemory();
    void documentReplacesPendingNavigation();
    void storedDocumentReadsNoLocalFiles();
    void zoomStopsAtBothEnds();
    void zoomSurvivesNavigation();
    void savesTheNewPageAfterNavigate();
    void refusesSecondSaveWhileOneRuns();
    void savesByExtension_data();
    void savesByExtension();
    void printsToPdf();
    void printDialogToPdf();
    void cancelledPrintDialogPrintsNothing();
    void endingStopsAWaitingLoad();
    void storedItemsReachNoSite_data();
    void storedItemsReachNoSite();
    void capturedLivePageStillReachesItsSite();

private:
    // Reaches the QWebEngineView behind the wrapper so tests can read the engine's own zoom factor
    // and run scripts in the page.
    QWebEnginePage* enginePage() const { return static_cast<QWebEngineView*>(m_view->widget())->page(); }
    QVariant runJs(const QString& script);
    bool waitForComplete(int count = 1);

    // Routes added by one test, such as /waiting or /app.js, stay in place for every later test.
    TinyHttpServer m_http;
    QTemporaryDir m_dir;
    // Created in init() and reset in cleanup(), so signals from one test's view never reach
    // another test's m_events.
    std::unique_ptr<tallowmere::WebEngineView> m_view;
    QStringList m_events; // "p<progress>" and "c<ok> <address>" in arrival order
};

void TestWebEngineView::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_http.routes["/first"] = {200, page("FIRSTPAGE"), 0};
    m_http.routes["/second"] = {200, page("SECONDPAGE 第二页"), 1500};
    m_http.routes["/missing"] = {404, page("NOTFOUNDBODY"), 0};
    m_http.routes["/never.png"] = {200, "png", 600'000};
    QVERIFY(m_http.start());
}

void TestWebEngineView::init()
{
    m_events.clear();
    m_view = std::make_unique<tallowmere::WebEngineView>();
    // QCOMPARE inside the lambda only returns from the lambda, but it still marks the running test
    // as failed. A progress maximum other than 100 is therefore caught on every load.
    connect(m_view.get(), &tallowmere::WebView::progressChange, this, [this](int p, int max) {
        QCOMPARE(max, 100);
        m_events << QStringLiteral("p%1").arg(p);
    });
    // Records "c", then 1 or 0 for success, then the address. waitForComplete() counts these
    // entries, and tests compare their exact order.
    connect(m_view.get(), &tallowmere::WebView::documentComplete, this,
            [this](const QString& a, bool ok) { m_events << QStringLiteral("c%1 %2").arg(int(ok)).arg(a); });
    // The view is sized and shown so the engine lays out and paints. The later click at (200, 200)
    // depends on the page covering that point.
    m_view->widget()->resize(800, 600);
    m_view->widget()->show();
}

void TestWebEngineView::cleanup()
{
    // Destroying the view here means no late signal from a finished test can append to the events
    // of the next one.
    m_view.reset();
}

// The result lives in a shared pointer that the callback holds a copy of. An answer that arrives
// after the wait times out then writes into live storage, not into a finished stack frame. A
// timeout returns an invalid QVariant.
QVariant TestWebEngineView::runJs(const QString& script)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    // Apart from the page's own scripts, which stored pages do not run.
    enginePage()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                [result](const QVariant& v) { *result = v; });
    (void)QTest::qWaitFor([&] { return result->has_value(); }, kLoadWaitMs);
    return result->value_or(QVariant());
}

// Counts every completion since init(), not since the call. A test that already saw one load
// passes 2 to wait for the next.
bool TestWebEngineView::waitForComplete(int count)
{
    return QTest::qWaitFor([&] { return m_events.filter(QRegularExpression("^c")).size() >= count; }, kLoadWaitMs);
}

void TestWebEngineView::startsEmpty()
{
    QVERIFY(!m_view->hasDocument());
    // Without a document, saving returns nothing and both file writers report failure. The check
    // on empty.mht shows that no file is left behind.
    QCOMPARE(m_view->saveDocument(), QByteArray());
    QCOMPARE(m_view->pageText(), QString());
    // The view offers 12 zoom levels and starts at the one whose factor is exactly 1.0.
    QCOMPARE(m_view->zoomLevelCount(), 12);
    QCOMPARE(tallowmere::WebEngineView::zoomFactorOf(m_view->zoomLevel()), 1.0);
    QVERIFY(!m_view->saveArchive(m_dir.filePath("empty.mht")));
    QVERIFY(!m_view->printToPdf(m_dir.filePath("empty.pdf")));
    QVERIFY(!QFile::exists(m_dir.filePath("empty.mht")));
    QVERIFY(m_events.isEmpty());
}

void TestWebEngineView::navigatesLocalFiles_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain") << "plain.html";
    // A space, '#' and '?' in a file name would be read as a fragment and a query if the path were
    // used as a URL. The address must still come back as QUrl::fromLocalFile's form of the whole
    // name.
    QTest::newRow("space hash question mark") << "a #1 ?x.html";
    QTest::newRow("cjk name") << "页面.html";
}

void TestWebEngineView::navigatesLocalFiles()
{
    QFETCH(QString, fileName);
    const QString path = m_dir.filePath(fileName);
    QVERIFY(writeFile(path, page("LOCALFILE 本地文件")));

    // navigate() takes a bare path here, and the address it reports is the file: URL of that path.
    m_view->navigate(path);
    QVERIFY(waitForComplete());
    QVERIFY(m_view->hasDocument());
    QCOMPARE(m_view->address(), QUrl::fromLocalFile(path).toString());
    // The completion must be the last event, and the event just before it must be the progress
    // value -1.
    QCOMPARE(m_events.size() >= 2, true);
    QCOMPARE(m_events.last(), "c1 " + QUrl::fromLocalFile(path).toString());
    QCOMPARE(m_events.at(m_events.size() - 2), "p-1");
    QVERIFY(m_view->pageText().contains("LOCALFILE 本地文件"));
}

void TestWebEngineView::navigatesServedPages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("marker");
    QTest::newRow("page") << "/first" << true << "FIRSTPAGE";
    QTest::newRow("late page") << "/second" << true << "SECONDPAGE 第二页";
    QTest::newRow("not found") << "/missing" << false << "NOTFOUNDBODY";
}

void TestWebEngineView::navigatesServedPages()
{
    QFETCH(QString, path);
    QFETCH(bool, ok);
    QFETCH(QString, marker);
    m_view->navigate(m_http.url(path));
    QVERIFY(waitForComplete());
    QTest::qWait(300); // nothing further may arrive for the same load
    const QStringList completes = m_events.filter(QRegularExpression("^c"));
    // Exactly one completion per load, with the served address. A 404 reports ok as 0 yet still
    // counts as a document.
    QCOMPARE(completes, QStringList {QStringLiteral("c%1 %2").arg(int(ok)).arg(m_http.url(path))});
    QVERIFY(m_events.contains("p-1"));
    QVERIFY(m_view->hasDocument());
    if (ok)
        QVERIFY(m_view->pageText().contains(marker));
}

void TestWebEngineView::loadsDocumentsFromMemory_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QStringList>("markers");
    // When true, an about:blank navigation is still pending as loadDocument() is called, so the
    // document must win over it.
    QTest::addColumn<bool>("blankStartedFirst");
    const QByteArray small = page("SMALLDOC 小文档");
    const QByteArray big = bigDocument();
    const QStringList bigMarkers {"BEGIN 开始标记", "END 结束标记"};
    QTest::newRow("small, fresh view") << small << QStringList {"SMALLDOC 小文档"} << false;
    QTest::newRow("small, blank page loading") << small << QStringList {"SMALLDOC 小文档"} << true;
    QTest::newRow("8 MB with NUL and CJK") << big << bigMarkers << false;
    // The markup declares gb2312 but its bytes are UTF-8. The markers must still match, so the
    // bytes are read as UTF-8 whatever the page declares.
    QTest::newRow("declares another charset")
        << QByteArray("<html><head><meta charset=\"gb2312\"></head><body>UTF8DOC 汉字</body></html>")
        << QStringList {"UTF8DOC 汉字"} << true;
}

void TestWebEngineView::loadsDocumentsFromMemory()
{
    QFETCH(QByteArray, html);
    QFETCH(QStringList, markers);
    QFETCH(bool, blankStartedFirst);
    if (blankStartedFirst)
        m_view->navigate("about:blank");

    // No wait follows: the document, its about:blank address and its completion event are all in
    // place when loadDocument() returns.
    m_view->loadDocument(html);
    QVERIFY(m_view->hasDocument());
    QCOMPARE(m_view->address(), QString("about:blank"));
    QCOMPARE(m_events.last(), QString("c1 about:blank"));

    const QByteArray saved = m_view->saveDocument();
    const QString text = m_view->pageText();
    // For the 8 MiB case, the saved copy must keep more than 7 MiB, which shows the document was
    // not cut short.
    if (html.size() > 1024 * 1024)
        QVERIFY2(saved.size() > 7 * 1024 * 1024, QByteArray::number(saved.size()));
    for (const QString& marker : markers) {
        QVERIFY2(saved.contains(marker.toUtf8()), qPrintable(marker));
        QVERIFY2(text.contains(marker), qPrintable(marker));
    }

    // What was saved loads again with the same text (the big one is spared).
    if (html.size() < 1024 * 1024) {
        // Only small documents are reloaded from their saved bytes, checking that a save can be
        // loaded again and still shows its text.
        m_view->loadDocument(saved);
        QVERIFY(m_view->pageText().contains(markers.first()));
    }
}

// /first completes first, so /second is the pending navigation that the document must replace.
void TestWebEngineView::documentReplacesPendingNavigation()
{
    m_view->navigate(m_http.url("/first"));
    QVERIFY(waitForComplete());
    m_view->navigate(m_http.url("/second")); // answers late
    m_view->loadDocument(page("REPLACED"));
    QTest::qWait(2500); // past the late answer: the cancelled load must stay cancelled
    QCOMPARE(m_view->address(), QString("about:blank"));
    QVERIFY(m_view->pageText().contains("REPLACED"));
    // Only two completions ever arrive. /second neither completes nor takes over the address once
    // its delayed answer comes in.
    QCOMPARE(m_events.filter(QRegularExpression("^c")), (QStringList {"c1 " + m_http.url("/first"), "c1 about:blank"}));
}

void TestWebEngineView::storedDocumentReadsNoLocalFiles()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString imagePath = m_dir.filePath("dot.png");
    QVERIFY(image.save(imagePath));
    // The image is named three ways: relative to the page, as a file: URL, and as a bare absolute
    // path.
    const QString html = QStringLiteral("<img id=rel src=\"dot.png\"><img id=abs src=\"%1\">"
                                        "<img id=root src=\"%2\">")
                             .arg(QUrl::fromLocalFile(imagePath).toString(), imagePath);
    // naturalWidth is 0 for any image that did not load, so "4,4,4" means all three loaded and
    // "0,0,0" means none did.
    const QString widths = "[rel, abs, root].map(i => i.naturalWidth).join(',')";

    // The same markup as a file beside the image shows it: the image is fine.
    const QString filePage = m_dir.filePath("images.html");
    QVERIFY(writeFile(filePage, html.toUtf8()));
    m_view->navigate(filePage);
    QVERIFY(waitForComplete());
    QCOMPARE(runJs(widths).toString(), QString("4,4,4"));

    // Loaded from memory, with the image also in the working folder.
    const QString previous = QDir::currentPath();
    // The working folder is pointed at the image for the load, so even resolving "dot.png" against
    // the process's folder would find it. It is restored before the check.
    QDir::setCurrent(m_dir.path());
    m_view->loadDocument(html.toUtf8());
    QDir::setCurrent(previous);
    QCOMPARE(runJs(widths).toString(), QString("0,0,0"));
}

void TestWebEngineView::zoomStopsAtBothEnds()
{
    m_view->loadDocument(page("ZOOM"));
    const int count = m_view->zoomLevelCount();
    // Steps down until setZoomLevel() refuses. A refused level returns false and leaves both the
    // level and the engine's factor unchanged.
    while (m_view->setZoomLevel(m_view->zoomLevel() - 1)) { }
    QCOMPARE(m_view->zoomLevel(), 0);
    QVERIFY(!m_view->setZoomLevel(-1));
    QCOMPARE(m_view->zoomLevel(), 0);
    QCOMPARE(enginePage()->zoomFactor(), tallowmere::WebEngineView::zoomFactorOf(0));

    while (m_view->setZoomLevel(m_view->zoomLevel() + 1)) { }
    QCOMPARE(m_view->zoomLevel(), count - 1);
    QVERIFY(!m_view->setZoomLevel(count));
    QCOMPARE(m_view->zoomLevel(), count - 1);
    QCOMPARE(enginePage()->zoomFactor(), tallowmere::WebEngineView::zoomFactorOf(count - 1));

    // Every level's factor lies within 0.25 to 5.0 and is strictly larger than the level below it.
    for (int level = 0; level < count; ++level) {
        const double factor = tallowmere::WebEngineView::zoomFactorOf(level);
        QVERIFY(factor >= 0.25 && factor <= 5.0);
        if (level > 0)
            QVERIFY(factor > tallowmere::WebEngineView::zoomFactorOf(level - 1));
    }
}

void TestWebEngineView::zoomSurvivesNavigation()
{
    m_view->loadDocument(page("ZOOM"));
    QVERIFY(m_view->setZoomLevel(7));
    m_view->navigate(m_http.url("/first"));
    // Two completions are needed because loadDocument() already produced the first one.
    QVERIFY(waitForComplete(2));
    QCOMPARE(m_view->zoomLevel(), 7);
    QCOMPARE(enginePage()->zoomFactor(), tallowmere::WebEngineView::zoomFactorOf(7));
}

void TestWebEngineView::savesTheNewPageAfterNavigate()
{
    m_view->navigate(m_http.url("/first"));
    QVERIFY(waitForComplete());
    const QString path = m_dir.filePath("new-page.mht");

    // No wait follows the navigation. The archive holds SECONDPAGE and not FIRSTPAGE, so
    // saveArchive() must wait out the late answer before capturing.
    m_view->navigate(m_http.url("/second")); // answers late
    QVERIFY(m_view->saveArchive(path));

    const QByteArray archive = readFile(path);
    QVERIFY(archive.contains("MIME-Version: 1.0"));
    QVERIFY(archive.contains("SECONDPAGE"));
    QVERIFY(!archive.contains("FIRSTPAGE"));
}

void TestWebEngineView::refusesSecondSaveWhileOneRuns()
{
    m_view->loadDocument(page("ONESAVE"));
    std::optional<bool> second;
    // A zero-delay timer fires only when the event loop runs. That happens inside the first
    // saveArchive() while it waits, so the second call lands while the first save is still
    // running.
    QTimer::singleShot(0, this, [&] { second = m_view->saveArchive(m_dir.filePath("second.mht")); });
    QVERIFY(m_view->saveArchive(m_dir.filePath("first.mht")));
    QVERIFY(QTest::qWaitFor([&] { return second.has_value(); }, kLoadWaitMs));
    QCOMPARE(*second, false);
    // The refused save must create no file at all.
    QVERIFY(!QFile::exists(m_dir.filePath("second.mht")));
    // The guard lifts once the first save is over.
    QVERIFY(m_view->saveArchive(m_dir.filePath("third.mht")));
}

void TestWebEngineView::savesByExtension_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("existing");
    QTest::newRow("mht") << "page.mht" << QByteArray("MIME-Version: 1.0") << QByteArray();
    // The format follows the extension regardless of letter case.
    QTest::newRow("mhtml upper case") << "page.MHTML" << QByteArray("MIME-Version: 1.0") << QByteArray();
    QTest::newRow("html") << "page.html" << QByteArray("<html") << QByteArray();
    // The old file's content must be gone, replaced rather than appended to.
    QTest::newRow("replaces a file") << "old.mht" << QByteArray("MIME-Version: 1.0") << QByteArray("OLDCONTENT");
}

void TestWebEngineView::savesByExtension()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, existing);
    const QString path = m_dir.filePath(fileName);
    if (!existing.isEmpty())
        QVERIFY(writeFile(path, existing));
    m_view->navigate(m_http.url("/first"));
    // saveAs() is called before the load finishes and must still capture FIRSTPAGE.
    QVERIFY(m_view->saveAs(path));
    const QByteArray saved = readFile(path);
    QVERIFY(saved.contains(expected));
    QVERIFY(saved.contains("FIRSTPAGE"));
    QVERIFY(!saved.contains("OLDCONTENT"));
    QFile::remove(path);
}

void TestWebEngineView::printsToPdf()
{
    m_view->loadDocument(page("PRINTED 打印"));
    const QString path = m_dir.filePath("page.pdf");
    QVERIFY(m_view->printToPdf(path));
    QVERIFY(readFile(path).startsWith("%PDF"));
    // Made with the mode of any file the user saves, not for the owner alone.
    QVERIFY(writeFile(m_dir.filePath("plain.txt"), "x"));
    // plain.txt is written by QFile with the process's default mode. The PDF must carry the same
    // permissions.
    QCOMPARE(QFileInfo(path).permissions(), QFileInfo(m_dir.filePath("plain.txt")).permissions());
    // The page's text is in the file as text, not as a picture of it.
    QProcess text;
    // Uses the external pdftotext tool. "-" sends the extracted text to standard output, and its
    // standard error is shown if the check fails.
    text.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    QVERIFY2(QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("PRINTED 打印")),
             qPrintable(QString::fromUtf8(text.readAllStandardError())));
    // The same with a print dialog's layout: landscape, and only the first page.
    const QString landscape = m_dir.filePath("landscape.pdf");
    QVERIFY(m_view->printToPdf(landscape, QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Landscape, QMarginsF()),
                               QPageRanges()));
    text.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-enc"), QStringLiteral("UTF-8"), landscape, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    QVERIFY(QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("PRINTED")));
    // A folder that does not exist makes printToPdf() return false.
    QVERIFY(!m_view->printToPdf(m_dir.filePath("no/such/folder/page.pdf")));
}

// A PDF file chosen in the print dialog (through the prompter, as the window
// opens it) is written by the engine, its text readable; a file that cannot be
// written is told.
void TestWebEngineView::printDialogToPdf()
{
    m_view->loadDocument(page("CHOSEN IN THE DIALOG 對話"));
    tallowmere::test::ScriptedPrompter prompter;
    const QString path = m_dir.filePath("dialog.pdf");
    // Each dialog takes the next queued file name. The third print() below finds the queue empty
    // and is treated as cancelled.
    prompter.pdfFiles << path;
    m_view->print(prompter);
    QCOMPARE(prompter.printDialogs, 1);
    QVERIFY(prompter.errors.isEmpty());
    QProcess text;
    text.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    QVERIFY2(QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("CHOSEN IN THE DIALOG 對話")),
             qPrintable(QString::fromUtf8(text.readAllStandardError())));

    const QString unwritable = m_dir.filePath("no/such/folder/dialog.pdf");
    prompter.pdfFiles << unwritable;
    m_view->print(prompter);
    // A failed write reaches the prompter as exactly this one message, and no file appears.
    QCOMPARE(prompter.errors, QStringList {QStringLiteral("The page could not be printed to %1.").arg(unwritable)});
    QVERIFY(!QFileInfo::exists(unwritable));

    m_view->print(prompter); // cancelled
    // Three dialogs were shown in total, and the cancel added no error.
    QCOMPARE(prompter.printDialogs, 3);
    QCOMPARE(prompter.errors.size(), 1);
}

// The program's own prompter opens the real print dialog.
void TestWebEngineView::cancelledPrintDialogPrintsNothing()
{
    m_view->loadDocument(page("NOTPRINTED"));
    tallowmere::DialogPrompter dialogs;
    bool dialogSeen = false;
    QTimer closer;
    // print() blocks in the dialog's own event loop. This timer keeps firing there every 50 ms and
    // rejects the dialog once it is the active modal widget.
    connect(&closer, &QTimer::timeout, this, [&] {
        if (auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())) {
            dialogSeen = true;
            dialog->reject();
        }
    });
    closer.start(50);
    m_view->print(dialogs);
    QVERIFY(dialogSeen);
    // A save right after shows that no print is left holding the view.
    QVERIFY(m_view->saveArchive(m_dir.filePath("after-print.mht")));
}

// The program ends (a signal, the session's end) while a page being captured
// waits for a picture that never comes: the wait gives way at once, not at
// its deadline, and the event loop ends as asked.
void TestWebEngineView::endingStopsAWaitingLoad()
{
    // The page is served at once, but its picture is held back long past every wait here, so the
    // load cannot finish on its own.
    m_http.routes["/waiting"] = {200, "<html><body><p>WAITING</p><img src=\"/never.png\"></body></html>", 0};
    bool saved = true;
    qint64 waited = -1;
    // Runs inside exec() below, so navigate() and the blocking saveArchive() are in progress when
    // the exit request arrives 1 s later.
    QTimer::singleShot(0, this, [&] {
        QElapsedTimer t;
        t.start();
        m_view->navigate(m_http.url("/waiting"));
        saved = m_view->saveArchive(m_dir.filePath("waiting.mht"));
        waited = t.elapsed();
    });
    QTimer::singleShot(1000, this, [] { QCoreApplication::exit(0); });
    // exec() must return 0, which means the exit request ended the loop even though a save was
    // waiting inside it.
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!saved);
    // Anything under 20 s, well below kLoadWaitMs, shows the wait stopped at the exit request and
    // not at its deadline.
    QVERIFY2(waited >= 0 && waited < 20'000, qPrintable(QString::number(waited)));
}

namespace {

// A stored page that names its site in every way a page can: style sheets,
// pictures, scripts, a frame, an icon, a refresh, hints to connect early; and
// a link over the whole page. Its own script would add a line.
QByteArray pageNamingItsSite(const TinyHttpServer& http)
{
    const QByteArray site = http.url(QString()).toUtf8();
    return "<html><head><title>Stored</title>"
           "<link rel=stylesheet href=\""
        + site
        + "/style.css\">"
          "<style>@import url(\""
        + site + "/imported.css\"); body { background: url(\"" + site
        + "/bg.png\"); }</style>"
          "<link rel=icon href=\""
        + site
        + "/icon.png\">"
          "<link rel=preconnect href=\""
        + site + "\"><link rel=dns-prefetch href=\"" + site
        + "\">"
          "<link rel=prefetch href=\""
        + site
        + "/prefetched\">"
          "<meta http-equiv=refresh content=\"0; url="
        + site
        + "/refreshed\">"
          "<script src=\""
        + site
        + "/app.js\"></script></head><body>"
          "<p>STOREDBODY</p><img src=\""
        + site + "/pic.png\" srcset=\"" + site
        + "/pic2.png 2x\">"
          "<iframe src=\""
        + site + "/frame\"></iframe><video poster=\"" + site
        + "/poster.png\"></video>"
          "<a id=out href=\""
        + site
        + "/elsewhere\" style=\"position:fixed; left:0; top:0; width:100%; "
          "height:100%; display:block\">a link</a>"
          "<script>document.body.append('INLINESCRIPT'); new WebSocket('ws://"
        + site.mid(7)
        + "/socket');</script>"
          "</body></html>";
}

} // namespace

// A stored item is shown however it is handed to the view (a document from
// memory, files from memory, a file in the private folder): nothing reaches
// the site it names, its scripts do not run, what was left out is told once,
// and a click on a link does not follow it but hands it on for the user's
// browser.
void TestWebEngineView::storedItemsReachNoSite_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("document from memory") << "document";
    QTest::newRow("files from memory") << "files";
    QTest::newRow("file in the private folder") << "file";
}

void TestWebEngineView::storedItemsReachNoSite()
{
    QFETCH(QString, how);
    // Both counters are cleared because earlier tests used the same server. connections also
    // catches preconnects and prefetches that never send a request.
    m_http.requested.clear();
    m_http.connections = 0;
    // If this script were fetched and run it would add SCRIPTFROMSITE. The check for "SCRIPT" in
    // the page text catches it and the inline script alike.
    m_http.routes["/app.js"] = {200, "document.body.append('SCRIPTFROMSITE');", 0};
    const QByteArray html = pageNamingItsSite(m_http);
    // The spies exist before the load, so the one left-out signal emitted while loading is
    // counted.
    QSignalSpy leftOut(m_view.get(), &tallowmere::WebView::webContentLeftOut);
    QSignalSpy outside(m_view.get(), &tallowmere::WebView::outsideLinkClicked);
    if (how == "document") {
        m_view->loadDocument(html);
    } else if (how == "files") {
        // The first argument names which of the in-memory files is the page. The second holds
        // every file by its relative name.
        m_view->showFiles("page.htm", {{"page.htm", html}, {"page_files/a.css", "p { color: red; }"}});
        QVERIFY(waitForComplete());
    } else {
        QVERIFY(writeFile(m_dir.filePath("stored.htm"), html));
        m_view->navigate(m_dir.filePath("stored.htm"));
        QVERIFY(waitForComplete());
    }
    QTest::qWait(1500); // the refresh, the frame, the late requests
    QVERIFY(m_view->pageText().contains("STOREDBODY"));
    QVERIFY2(!m_view->pageText().contains("SCRIPT"), qPrintable(m_view->pageText()));
    QCOMPARE(m_http.requested, QStringList());
    QCOMPARE(m_http.connections, 0);
    // Many kinds of item were left out, yet the signal is emitted exactly once.
    QCOMPARE(leftOut.size(), 1);

    // Mouse input goes to the focus proxy when the view has one, since that is the widget that
    // takes the engine's input events.
    auto* input = m_view->widget()->focusProxy() ? m_view->widget()->focusProxy() : m_view->widget();
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(200, 200));
    QTRY_COMPARE_WITH_TIMEOUT(outside.size(), 1, kLoadWaitMs);
    // The link is handed on with its full address and is not followed: afterwards no request
    // reaches the server, the page is unchanged, and no second left-out signal appears.
    QCOMPARE(outside.first().first().toUrl(), QUrl(m_http.url("/elsewhere")));
    QTest::qWait(500);
    QCOMPARE(m_http.requested, QStringList());
    QVERIFY(m_view->pageText().contains("STOREDBODY"));
    QCOMPARE(leftOut.size(), 1);
}

// A page loaded from its site for a capture is the live page: it loads what
// it names and runs its scripts, as before; nothing is told as left out.
void TestWebEngineView::capturedLivePageStillReachesItsSite()
{
    m_http.requested.clear();
    m_http.routes["/style.css"] = {200, "p { color: rgb(0, 128, 0); }", 0};
    m_http.routes["/live"] = {200,
                              "<html><head><link rel=stylesheet href=\"/style.css\"></head>"
                              "<body><p>LIVEBODY</p><script>document.body.append('LIVESCRIPT');</script></body></html>",
                              0};
    QSignalSpy leftOut(m_view.get(), &tallowmere::WebView::webContentLeftOut);
    // A stored document comes first, to show that the live page loaded after it is not held to the
    // stored page's limits.
    m_view->loadDocument(page("STORED FIRST"));
    m_view->navigate(m_http.url("/live"));
    QVERIFY(waitForComplete(2));
    // The script appends its text only as it runs, so this retries until it appears.
    QTRY_VERIFY_WITH_TIMEOUT(m_view->pageText().contains("LIVESCRIPT"), kLoadWaitMs);
    QVERIFY(m_http.requested.contains("/style.css"));
    // The green computed colour proves the fetched style sheet was applied, not just requested.
    QCOMPARE(runJs("getComputedStyle(document.querySelector('p')).color").toString(), QString("rgb(0, 128, 0)"));
    QCOMPARE(leftOut.size(), 0);
}

int main(int argc, char** argv)
{
    tallowmere::registerWebSchemes(); // before the application object, as the program does
    QApplication app(argc, argv);
    TestWebEngineView test;
    // Runs every private slot of the test object in declaration order, with the command-line
    // options passed to QTest.
    return QTest::qExec(&test, argc, argv);
}

#include "test_webengineview.moc"
