// Storing and showing pages with the real web engine: a page with its companion
// folder shown again with its images, a 3 MB document stored from the view and
// loaded back intact, and the main window showing items on the Enter key.
#include "tests/support/StateFixture.h"
#include "app/MainForm.h"
#include "content/ShowItem.h"
#include "content/StoreContent.h"
#include "content/WebEngineView.h"
#include "store/ArchiveKey.h"
#include "tests/support/PageProbe.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <optional>

using namespace tallowmere;
using tallowmere::test::evaluate;
using tallowmere::test::loadedImages;
using tallowmere::test::png;
using tallowmere::test::StateFixture;

namespace {

// Every engine load, image count and text wait in this file is bounded by this one shared limit
// from the test support.
constexpr int kLoadWaitMs = tallowmere::test::kPageWaitMs;

// The page that the companion-folder tests store: two images and a style sheet.
const QByteArray kCompanionPage =
    "<html><head><link rel=stylesheet href=\"page.files/style.css\"></head><body>"
    "<h1>Companion page</h1><img id=r src=\"page.files/red.png\"> <img id=b src=\"page.files/blue.png\">"
    "</body></html>";

// Reads the computed colour of the first h1 through script in the view; the browser reports it in
// rgb() form, which is why callers compare with "rgb(0, 128, 0)" and not with a colour name.
QString headingColour(QWidget* view)
{
    return evaluate(view, "getComputedStyle(document.querySelector('h1')).color").toString();
}

} // namespace

class TestShowWeb : public QObject {
    Q_OBJECT
private slots:
    void companionPageShownAgainWithImages();
    void threeMegabytePageIntact();
    void everyFileCodeShows_data();
    void everyFileCodeShows();
    void windowShowsItemsOnEnter();
};

// Stores a code 14 page with its companion folder from disk, deletes the whole source folder, then
// shows the item again; the heading colour and both images can then only come from rows the store
// wrote into the archive.
void TestShowWeb::companionPageShownAgainWithImages()
{
    WebEngineView web;
    StateFixture f(web);
    f.stack.resize(800, 600);
    f.stack.show();
    f.state.captureSource = f.writeSource("page.htm", kCompanionPage);
    f.writeSource("page.files/red.png", png(Qt::red));
    f.writeSource("page.files/blue.png", png(Qt::blue));
    f.writeSource("page.files/style.css", "h1 { color: rgb(0, 128, 0); }");
    // Written to show that nested folders are skipped: the fileblock list below holds only the
    // three top-level files, and the rebuilt folder has no "sub".
    f.writeSource("page.files/sub/ignored.png", png(Qt::black));
    f.addItem("2024-05-01 10:00:00", "page.htm", 14, ".htm");
    QVERIFY(storeContent(f.state, "2024-05-01 10:00:00"));
    // The numbering, blue.png 0, red.png 1, style.css 2, follows the names' order and not the
    // order in which the files were written above.
    QCOMPARE(
        f.shell("select group_concat(indexid||':'||TheFileName, ' ') from (select * from fileblock order by indexid)"),
        QString("0:blue.png 1:red.png 2:style.css"));

    // Nothing of the source is left: what shows comes from the archive.
    QVERIFY(QDir(f.src(QString())).removeRecursively());
    // The spy exists before showItem is called, so a documentComplete emitted while showItem runs
    // is still counted.
    QSignalSpy complete(&web, &WebView::documentComplete);
    showItem(f.state, "2024-05-01 10:00:00", "14");
    // The busy cursor is already restored when showItem returns, although the engine may still be
    // loading.
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(QTest::qWaitFor([&] { return !complete.isEmpty(); }, kLoadWaitMs));
    // The second argument of the first completion is the success flag; a failed load stops the
    // test here instead of in the image wait.
    QVERIFY(complete.first().at(1).toBool());
    // Images finish after the document does, so their count is awaited on its own; 2 means red and
    // blue both came out of the rebuilt folder.
    QVERIFY(QTest::qWaitFor([&] { return loadedImages(web.widget()) == 2; }, kLoadWaitMs));
    QCOMPARE(headingColour(web.widget()), QString("rgb(0, 128, 0)"));
    // red.png is rebuilt under the temp folder at the relative path the page links to, while the
    // nested folder is not.
    QVERIFY(QFileInfo(f.tempFolder() + "page.files/red.png").isFile());
    QVERIFY(!QFileInfo::exists(f.tempFolder() + "page.files/sub"));
}

// Builds a page of just over 3 MiB, stores it from the view, reads the blob back byte for byte and
// shows it again.
void TestShowWeb::threeMegabytePageIntact()
{
    WebEngineView web;
    StateFixture f(web);
    QByteArray html = "<html><head><meta charset=\"utf-8\"></head><body><p id=first>FIRST-MARK</p>";
    int n = 0;
    // Numbered paragraphs with three-byte Chinese characters are appended until the page reaches 3
    // * 1024 * 1024 = 3145728 bytes; n ends one past the last number written.
    while (html.size() < 3 * 1024 * 1024)
        html += QStringLiteral("<p>Paragraph %1 with text 中文段落 and more text to fill the page.</p>\n")
                    .arg(n++)
                    .toUtf8();
    html += "<p id=last>LAST-MARK</p></body></html>";
    web.loadDocument(html);

    // With no capture source set, the stored bytes are the view's current document; the extension
    // ".htm" is checked just below.
    f.addItem("2024-05-01 10:00:00", "big page", 7);
    QVERIFY(storeContent(f.state, "2024-05-01 10:00:00"));
    const qint32 size = f.shell("select length(content) from paper").toInt();
    QVERIFY2(size > 3 * 1024 * 1024, qPrintable(QString::number(size)));
    // sizebyte must equal length(content) exactly, so any truncation or padding of the blob shows
    // here.
    QCOMPARE(f.shell("select sizebyte||'|'||extname from paper"), QString("%1|.htm").arg(size));
    QCOMPARE(f.state.pendingSize, size);

    // Its own bytes, read straight from the archive.
    QByteArray stored;
    // Read through the fixture's query so the blob arrives as raw bytes instead of shell text; the
    // query is closed once the value is taken.
    runQuery(f.pQ, "select content from paper");
    stored = f.pQ.fieldByName("content").asBytes();
    f.pQ.close();
    QVERIFY(stored.contains("FIRST-MARK") && stored.contains("LAST-MARK"));
    // The paragraph numbered n - 1 is the very last one, so finding it with its Chinese text shows
    // the tail was neither cut nor re-encoded.
    QVERIFY(stored.contains(QStringLiteral("Paragraph %1 with text 中文段落").arg(n - 1).toUtf8()));

    // Another page in between, then the item again: the same document comes back.
    web.loadDocument("<p>in between</p>");
    showItem(f.state, "2024-05-01 10:00:00", "7");
    // The reloaded document equals the stored bytes exactly, and the address stays about:blank
    // because it was loaded from memory, not from a temp file.
    QCOMPARE(web.saveDocument(), stored);
    QVERIFY(web.pageText().contains("LAST-MARK"));
    QCOMPARE(web.address(), QString("about:blank"));
}

// Each row gives a file code, the item's title, the source's companion folder and how many images
// must load; the loop repeats all eight rows with an archive password of its own, making sixteen.
void TestShowWeb::everyFileCodeShows_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("folder"); // companion folder of the source, if any
    QTest::addColumn<int>("images");     // images the shown page must have loaded
    QTest::addColumn<bool>("own");       // the archive has a password of its own
    // The prefix keeps the tags of the two passes apart, so every row has its own name.
    const auto rows = [](const char* tag, bool own) -> QTestData& {
        return QTest::newRow(qPrintable(QString::fromLatin1(own ? "own password, " : "") + QLatin1String(tag)));
    };
    for (const bool own : {false, true}) {
        // Code 0 stores a bare PNG, which the engine shows as one loaded image.
        rows("0 image file", own) << 0 << "picture.png"
                                  << "" << 1 << own;
        rows("6 archive", own) << 6 << "saved.mht"
                               << "" << 0 << own;
        rows("8 captured archive", own) << 8 << "20240501100000.mht"
                                        << "" << 0 << own;
        rows("9 imported archive", own) << 9 << "imported.mht"
                                        << "" << 0 << own;
        // Codes 10 and 13 differ only in the folder suffix, ".files" or "_files"; the page's links
        // are rewritten to match further down.
        rows("10 .files", own) << 10 << "page.htm"
                               << "page.files" << 2 << own;
        rows("12 plain page", own) << 12 << "plain.html"
                                   << "" << 0 << own;
        rows("13 _files", own) << 13 << "page.htm"
                               << "page_files" << 2 << own;
        // Code 15 keeps no folder, so nothing but the page itself is expected.
        rows("15 without its folder", own) << 15 << "page.htm"
                                           << "" << 0 << own;
    }
}

// Stores one item of the row's code from a real source file, removes the source, shows it in the
// real engine and checks what reached the temp folder with and without a password of its own.
void TestShowWeb::everyFileCodeShows()
{
    QFETCH(int, code);
    QFETCH(QString, title);
    QFETCH(QString, folder);
    QFETCH(int, images);
    QFETCH(bool, own);
    WebEngineView web;
    StateFixture f(web);
    // As the window does: what the engine shows only from disk goes there.
    connect(&web, &WebView::needsDisk, &web, [&](const QString& main, const QHash<QString, QByteArray>& files) {
        showFilesOnDisk(f.state, main, files);
    });
    QByteArray bytes;
    QString marker;
    // Three kinds of source: raw PNG bytes for code 0, an archive saved by the engine itself for
    // ".mht" titles, and otherwise the companion page with its links pointed at the row's folder
    // name.
    if (code == 0) {
        bytes = png(Qt::red);
    } else if (title.endsWith(".mht")) {
        web.loadDocument("<h1>Archived page</h1>");
        const QString mht = f.src("made.mht");
        // saveArchive writes straight to the given path, so the source folder is made first.
        QDir().mkpath(f.src(QString()));
        QVERIFY(web.saveArchive(mht));
        QFile file(mht);
        QVERIFY(file.open(QIODevice::ReadOnly));
        bytes = file.readAll();
        marker = "Archived page";
    } else {
        bytes = kCompanionPage;
        if (!folder.isEmpty())
            bytes.replace("page.files/", (folder + '/').toUtf8());
        marker = "Companion page";
    }
    f.state.captureSource = f.writeSource(title, bytes);
    if (!folder.isEmpty()) {
        f.writeSource(folder + "/red.png", png(Qt::red));
        f.writeSource(folder + "/blue.png", png(Qt::blue));
    }
    f.addItem("2024-05-01 10:00:00", title, code);
    QVERIFY(storeContent(f.state, "2024-05-01 10:00:00"));
    // The source is gone before the show, so all content must come from the archive.
    QVERIFY(QDir(f.src(QString())).removeRecursively());

    // A placeholder page is up before the item, so the marker text is only found once the item
    // itself has been rendered.
    web.loadDocument("<p>before</p>");
    QSignalSpy complete(&web, &WebView::documentComplete);
    if (own) {
        QByteArray password = "own";
        setSessionKey(ArchiveKey::forNewFile(password));
    }
    // The guard puts the default key back when the function leaves, even after a failing QVERIFY
    // returns early, so the next row never starts with the "own" key.
    const auto builtIn = qScopeGuard([] { setSessionKey(ArchiveKey()); });
    showItem(f.state, "2024-05-01 10:00:00", QString::number(code));
    // Only the engine's own rendering of a single-file archive needs a file.
    const bool onDisk = !own || title.endsWith(".mht");
    QVERIFY(QTest::qWaitFor([&] { return !complete.isEmpty() && complete.last().at(1).toBool(); }, kLoadWaitMs));
    if (!marker.isEmpty())
        QVERIFY2(web.pageText().contains(marker), qPrintable(web.pageText()));
    // Rendered as the page it holds, not as its text.
    QVERIFY2(!web.pageText().contains("MIME-Version"), qPrintable(web.pageText()));
    QVERIFY(QTest::qWaitFor([&] { return loadedImages(web.widget()) == images; }, kLoadWaitMs));
    if (onDisk) {
        // With a password of its own, only a link to a memory file of the same size.
        const QFileInfo shown(f.tempFolder() + title);
        // With its own password the shown name is a symlink into /proc/<pid>/fd/ of this process;
        // the size check below proves the whole content stands behind it.
        QCOMPARE(shown.isSymLink(), own);
        if (own)
            QVERIFY2(shown.symLinkTarget().startsWith(QString("/proc/%1/fd/").arg(QCoreApplication::applicationPid())),
                     qPrintable(shown.symLinkTarget()));
        QCOMPARE(shown.size(), qint64(bytes.size()));
        // Besides the file, only the row's companion folder may appear; rows without one leave no
        // subfolder.
        QCOMPARE(QDir(f.tempFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 folder.isEmpty() ? QStringList() : QStringList {folder});
    } else {
        // Nothing at all, hidden entries included, is written when the item is shown without disk.
        QCOMPARE(QDir(f.tempFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
    if (own && onDisk)
        QVERIFY2(f.state.statusPanels[0]->text().contains("copy in memory"),
                 qPrintable(f.state.statusPanels[0]->text()));
    // Saved from the view, through its link, it is the stored archive.
    if (own && onDisk) {
        QVERIFY(QDir().mkpath(f.src(QString())));
        // Saving the view again goes through the link and must yield the very bytes that were
        // stored.
        QVERIFY(web.saveArchive(f.src("again.mht")));
        QFile again(f.src("again.mht"));
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), bytes);
    }
    // Showing another item lets the memory file go, link and all.
    if (own && onDisk) {
        // A code 4 text item is shown next; afterwards even system entries are gone, so the link
        // and its memory file were released.
        f.addItem("2024-05-01 10:00:01", "note", 4);
        showItem(f.state, "2024-05-01 10:00:01", "4");
        QCOMPARE(QDir(f.tempFolder()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
}

// Builds an archive by hand with a page, a note and a stored page, opens the real main window on
// it and shows each item by pressing Return or Enter in the tree.
void TestShowWeb::windowShowsItemsOnEnter()
{
    test::ArchiveFolder archive;
    const QString folder = archive.folder();
    // Turns bytes into an SQL blob literal X'...', so PNG data and HTML go into the insert without
    // any quoting.
    auto hex = [](const QByteArray& b) { return QString("X'%1'").arg(QString::fromLatin1(b.toHex())); };
    // indexid 0, 1 and 2 put the page, the note and the stored page at the tree positions selected
    // below; the three fileblock rows are the page's companion folder.
    archive.connect()->exec(
        "insert into "
        "paper(id,title,ParentPaperID,indexid,typeid,createtime,ModifyTime,ExtName,SizeByte,content,plaintext) values"
        "('2024-01-01 00:00:01','page.htm','0',0,14,'2024-01-01 00:00:01','2024-01-02 00:00:00','.htm',"
        + QString::number(kCompanionPage.size()) + "," + hex(kCompanionPage)
        + ",null),"
          "('2024-01-01 00:00:02','A note','0',1,4,'2024-01-01 00:00:02','2024-01-03 00:00:00','.txt',8,null,'note "
          "中文'),"
          "('2024-01-01 00:00:03','A page','0',2,5,'2024-01-01 00:00:03','2024-01-04 00:00:00','.htm',20,"
        + hex("<h2>Stored page</h2>")
        + ",'Stored page');"
          "insert into fileblock(paperid,indexid,thesize,TheFileName,block) values"
          "('2024-01-01 00:00:01',0,0,'red.png',"
        + hex(png(Qt::red))
        + "),"
          "('2024-01-01 00:00:01',1,0,'blue.png',"
        + hex(png(Qt::blue))
        + "),"
          "('2024-01-01 00:00:01',2,0,'style.css',"
        + hex("h1 { color: rgb(0, 128, 0); }") + ");");
    QDir(folder).mkpath("temp");

    test::ScriptedPrompter prompter;
    MainFormOptions o;
    o.programFolder = folder;
    o.tempFolder = folder + "temp/";
    o.prompter = &prompter;
    TForm_Main form(std::move(o));
    form.resize(900, 600);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* tree = form.findChild<QTreeWidget*>("TreeView_Main");
    auto* web = form.state().web;
    QCOMPARE(tree->topLevelItemCount(), 3);

    // The text item.
    tree->setCurrentItem(tree->topLevelItem(1));
    QTest::keyClick(tree, Qt::Key_Return);
    QCOMPARE(form.state().memo->toPlainText(), QString("note 中文"));
    // A text item goes to the editor, so the web flag stays false.
    QVERIFY(!form.state().webFlag);

    // The page straight from the archive.
    tree->setCurrentItem(tree->topLevelItem(2));
    QTest::keyClick(tree, Qt::Key_Enter);
    QVERIFY(form.state().webFlag);
    QVERIFY(QTest::qWaitFor([&] { return web->pageText().contains("Stored page"); }, kLoadWaitMs));

    // The saved page with its companion folder; the gauge follows.
    QSignalSpy complete(web, &WebView::documentComplete);
    tree->setCurrentItem(tree->topLevelItem(0));
    QTest::keyClick(tree, Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return !complete.isEmpty(); }, kLoadWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return loadedImages(web->widget()) == 2; }, kLoadWaitMs));
    // The status panels take the row's createtime, ModifyTime and ExtName; panel 2 holds the size
    // and is not checked here.
    QCOMPARE(form.state().statusPanels[0]->text(), QString("Created time : 2024-01-01 00:00:01"));
    QCOMPARE(form.state().statusPanels[1]->text(), QString("Last modified time : 2024-01-02 00:00:00"));
    QCOMPARE(form.state().statusPanels[3]->text(), QString("Type : .htm"));
    auto* gauge = form.findChild<QProgressBar*>("CGauge1");
    QVERIFY(gauge->isVisible());
    // After completion the gauge is still visible but back at zero.
    QCOMPARE(gauge->value(), 0); // -1 at the end of the load

    // A picture to look at by eye.
    QTest::qWait(300);
    // Only when TM_SCREENSHOT names a path is the window saved as an image; the pause before lets
    // the page paint.
    const QString shot = qEnvironmentVariable("TM_SCREENSHOT");
    if (!shot.isEmpty())
        QVERIFY(form.grab().save(shot));
}

int main(int argc, char** argv)
{
    tallowmere::registerWebSchemes(); // before the application object, as the program does
    QApplication app(argc, argv);
    TestShowWeb test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_show_web.moc"
