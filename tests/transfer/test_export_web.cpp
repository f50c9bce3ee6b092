// Export with the real web engine: a branch written to disk whose page opens
// from there with its images, and a page item saved by the web view itself.

#include "tests/transfer/ExportFixture.h"
#include "content/WebEngineView.h"
#include "store/ArchiveKey.h"
#include "tests/support/PageProbe.h"
#include "transfer/Export.h"

#include <QApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

using namespace tallowmere;
using tallowmere::test::ExportFixture;
using tallowmere::test::loadedImages;
using tallowmere::test::png;

namespace {

constexpr int kWaitMs = tallowmere::test::kPageWaitMs;

const QByteArray kPage = "<html><head><title>Exported</title></head><body><h1>Exported page</h1>"
                         "<img src=\"page.files/red.png\"> <img src=\"page.files/blue.png\"></body></html>";

// Opens a file from disk in the web view and waits until it has loaded.
bool open(WebView& web, const QString& path)
{
    QSignalSpy complete(&web, &WebView::documentComplete);
    web.navigate(path);
    return QTest::qWaitFor([&] { return !complete.isEmpty(); }, kWaitMs) && complete.first().at(1).toBool();
}

} // namespace

class TestExportWeb : public QObject {
    Q_OBJECT
private slots:
    void exportedBranchOpensWithImages();
    void pageItemSavedByWebView_data() { ownPasswordRows(); }
    void pageItemSavedByWebView();
    void archiveItemsSavedEachTime_data() { ownPasswordRows(); }
    void archiveItemsSavedEachTime();

private:
    // As the archive is keyed: an archive with a password of its own shows its items from memory.
    static void ownPasswordRows()
    {
        QTest::addColumn<bool>("own");
        QTest::newRow("built-in password") << false;
        QTest::newRow("own password") << true;
    }
    // The session's key for the rest of the test function.
    static auto keyedAsRow()
    {
        QFETCH(bool, own);
        if (own) {
            QByteArray password = "own";
            setSessionKey(ArchiveKey::forNewFile(password));
        }
        return qScopeGuard([] { setSessionKey(ArchiveKey()); });
    }
};

void TestExportWeb::exportedBranchOpensWithImages()
{
    WebEngineView web;
    ExportFixture f(web);
    f.makeChosenFolder();
    QTreeWidgetItem* notes = f.add(nullptr, "Notes", 4, ".txt", {}, {}, 0);
    f.add(notes, "page.htm", 14, ".htm", kPage, {}, -1, {{"red.png", png(Qt::red)}, {"blue.png", png(Qt::blue)}});
    f.prompter.folders << f.chosen;
    exportBranch(f.state, notes);
    QVERIFY(f.prompter.errors.isEmpty());

    QVERIFY(open(web, f.chosen + "/Notes/page.htm"));
    QVERIFY(web.pageText().contains("Exported page"));
    QVERIFY(QTest::qWaitFor([&] { return loadedImages(web.widget()) == 2; }, kWaitMs));
}

// The item is put on display first, so the view saves its page and not the
// one it showed before; the saved copy opens with its images.
void TestExportWeb::pageItemSavedByWebView()
{
    WebEngineView web;
    ExportFixture f(web);
    f.makeChosenFolder();
    QTreeWidgetItem* page = f.add(nullptr, "page.htm", 14, ".htm", kPage, {}, -1,
                                  {{"red.png", png(Qt::red)}, {"blue.png", png(Qt::blue)}});
    web.loadDocument("<p>Some other page</p>");
    f.state.webFlag = true;
    const auto key = keyedAsRow();

    const QString target = f.chosen + "/saved.htm";
    f.prompter.savePaths << target;
    exportItem(f.state, page);
    QVERIFY2(f.prompter.errors.isEmpty(), qPrintable(f.prompter.errors.join('\n')));
    QCOMPARE(f.prompter.saveRequests.size(), 1);
    QCOMPARE(f.prompter.saveRequests.first().proposedName, QString("page.htm"));

    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray html = saved.readAll();
    QVERIFY(html.contains("Exported page"));
    QVERIFY(!html.contains("Some other page"));
    QVERIFY(open(web, target));
    QVERIFY(QTest::qWaitFor([&] { return loadedImages(web.widget()) == 2; }, kWaitMs));
}

// A single-file archive is no page the engine writes out; it saves it as the
// document it is. A save that fails says so and spoils none after it.
void TestExportWeb::archiveItemsSavedEachTime()
{
    WebEngineView web;
    ExportFixture f(web);
    f.makeChosenFolder();
    web.loadDocument("<h1>Archived page</h1>");
    const QString made = f.work.path() + "/made.mht";
    QVERIFY(web.saveArchive(made));
    QFile madeFile(made);
    QVERIFY(madeFile.open(QIODevice::ReadOnly));
    const QByteArray mht = madeFile.readAll();
    QTreeWidgetItem* archive = f.add(nullptr, "News of the day", 8, ".mht", mht);
    QTreeWidgetItem* imported = f.add(nullptr, "imported.mht", 9, ".mht", mht);
    QTreeWidgetItem* page = f.add(nullptr, "page.htm", 14, ".htm", kPage, {}, -1,
                                  {{"red.png", png(Qt::red)}, {"blue.png", png(Qt::blue)}});
    const auto key = keyedAsRow();
    QFile blocker(f.chosen + "/blocker");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    f.prompter.savePaths << f.chosen + "/blocker/lost.mht" << f.chosen + "/archive.mht" << f.chosen + "/imported.mht"
                         << f.chosen + "/saved.htm";
    exportItem(f.state, archive);
    QCOMPARE(f.prompter.errors.size(), 1);
    QVERIFY2(f.prompter.errors.first().contains(f.chosen + "/blocker/lost.mht"), qPrintable(f.prompter.errors.first()));

    exportItem(f.state, archive);
    // With a password of its own the stored bytes are written straight from
    // the archive: the item is not put on display for it.
    QFETCH(bool, own);
    if (own) {
        QVERIFY(f.state.currentItemId != nodeData(archive)->ID);
        QCOMPARE(QDir(f.tempFolder()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
    exportItem(f.state, imported);
    exportItem(f.state, page);
    QCOMPARE(f.prompter.errors.size(), 1);
    for (const char* name : {"/archive.mht", "/imported.mht"}) {
        QFile saved(f.chosen + name);
        QVERIFY2(saved.open(QIODevice::ReadOnly), name);
        QCOMPARE(saved.readAll(), mht);
    }
    QFile saved(f.chosen + "/saved.htm");
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().contains("Exported page"));
}

int main(int argc, char** argv)
{
    tallowmere::registerWebSchemes(); // before the application object, as the program does
    QApplication app(argc, argv);
    TestExportWeb test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_export_web.moc"
