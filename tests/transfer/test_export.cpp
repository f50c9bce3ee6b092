// Exporting items and branches from a real archive into real folders, with the
// scripted web view and prompter; the menu entries through the main window.

#include "tests/transfer/ExportFixture.h"
#include "app/MainForm.h"
#include "catalog/RenameDelete.h"
#include "common/DisplayText.h"
#include "common/Prompter.h"
#include "content/SafeFileName.h"
#include "tests/support/FakeProgress.h"
#include "tests/support/FakeWebView.h"
#include "tests/support/WindowFixture.h"
#include "transfer/Export.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace tallowmere;
using tallowmere::test::ExportFixture;
using Files = QMap<QString, QByteArray>;

namespace {

// Drives the export of single items and whole branches from an archive into folders on disk, and
// checks the files and folders that result, the names proposed and the messages raised. Each test
// builds a Fixture, adds tree items with their stored rows through f.add, and queues the answers
// the scripted prompter hands back in order: save paths, folders, yes/no answers and button
// choices. It then calls exportItem or exportBranch with f.state and compares f.written() and the
// prompter's records. Answers must be queued before the export call; a dialog whose queue is empty
// comes back as cancelled. The naming helpers are checked table by table, and the last tests go
// through the main window's menus and a real message box. In Fixture, web is declared before f, so
// the view is built first and f is constructed around a live view.
struct Fixture {
    FakeWebView web;
    ExportFixture f {web};
};

} // namespace

// Each private slot is a test case run by QTest; a slot ending in _data supplies rows for the slot
// of the same name, which reads them with QFETCH.
class TestExport : public QObject {
    Q_OBJECT
private slots:
    void filter_data();
    void filter();
    void dialogFilter_data();
    void dialogFilter();
    void branchFolderName_data();
    void branchFolderName();

    void textItemKeepsStoredBytes();
    void fileItemWithStoredExtension_data();
    void fileItemWithStoredExtension();
    void cancelledDialogsWriteNothing();
    void textItemFallsBackToNameWithOne();
    void unwritableFileIsNamed();
    void longTitleIsNamedBounded();
    void pageItemsLeaveThroughWebView_data();
    void pageItemsLeaveThroughWebView();
    void pageNotSavedIsReported();

    void branchExample();
    void branchNames_data();
    void branchNames();
    void numberedFileName_data();
    void numberedFileName();
    void twins_data();
    void twins();
    void existingFiles_data();
    void existingFiles();
    void itemAsksBeforeReplacing_data();
    void itemAsksBeforeReplacing();
    void deepChain_data();
    void deepChain();
    void longTitlesExported();
    void branchStopsAtUnwritableFile();
    void branchCancelLeavesWholeFiles_data();
    void branchCancelLeavesWholeFiles();

    void windowMenus();
    void dialogPrompterChoice_data();
    void dialogPrompterChoice();
};

// Code 4 gets the fixed text filter whatever the extension; other codes build the label from the
// extension without its dot. In the long row the label keeps only ten letters, "abcdefghij", while
// the pattern keeps all thirteen; with no extension the label is empty, leaving " files|*".
void TestExport::filter_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("filter");
    QTest::newRow("text") << 4 << ".txt"
                          << "Text files|*.txt|All files|*.*";
    QTest::newRow("pdf") << 0 << ".pdf"
                         << "pdf files|*.pdf|All files|*.*";
    QTest::newRow("no extension") << 0 << ""
                                  << " files|*|All files|*.*";
    QTest::newRow("long extension") << 0 << ".abcdefghijklm"
                                    << "abcdefghij files|*.abcdefghijklm|All files|*.*";
}

void TestExport::filter()
{
    QFETCH(int, code);
    QFETCH(QString, ext);
    QFETCH(QString, filter);
    QCOMPARE(exportFilter(code, ext), filter);
}

// The pipe form lists labels and patterns in pairs; each pair becomes "label (patterns)", pairs
// are joined by ";;", a ";" between patterns becomes a space and "*.*" becomes "*", so "Web
// page|*.htm;*.html" gives "Web page (*.htm *.html)".
void TestExport::dialogFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("pdf") << "pdf files|*.pdf|All files|*.*"
                         << "pdf files (*.pdf);;All files (*)";
    QTest::newRow("no extension") << " files|*|All files|*.*"
                                  << " files (*);;All files (*)";
    QTest::newRow("two patterns") << "Web page|*.htm;*.html"
                                  << "Web page (*.htm *.html)";
}

void TestExport::dialogFilter()
{
    QFETCH(QString, filter);
    QFETCH(QString, dialog);
    QCOMPARE(fileDialogFilter(filter), dialog);
}

// The title is cut at its first dot, so "Release 1.2 notes" keeps only "Release 1"; when what
// follows the dot holds a colon or a backslash the title stays whole. A slash becomes "_" ("a/b.c"
// gives "a_b"), and a title whose cut leaves nothing, such as "../evil", ".config", "..." or "",
// becomes "_".
void TestExport::branchFolderName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("folder");
    QTest::newRow("page") << "page.htm"
                          << "page";
    QTest::newRow("Node.js Guide") << "Node.js Guide"
                                   << "Node";
    QTest::newRow("Release 1.2 notes") << "Release 1.2 notes"
                                       << "Release 1";
    QTest::newRow("no dot") << "Old"
                            << "Old";
    QTest::newRow("colon after dot") << "v1.0: notes"
                                     << "v1.0: notes";
    QTest::newRow("backslash after dot") << "a.b\\c"
                                         << "a.b\\c";
    QTest::newRow("climbing") << "../evil"
                              << "_";
    QTest::newRow("slash") << "a/b.c"
                           << "a_b";
    QTest::newRow("all extension") << ".config"
                                   << "_";
    QTest::newRow("three dots") << "..."
                                << "_";
    QTest::newRow("empty") << ""
                           << "_";
}

void TestExport::branchFolderName()
{
    QFETCH(QString, title);
    QFETCH(QString, folder);
    QCOMPARE(tallowmere::branchFolderName(title), folder);
}

// Stored text comes out as its UTF-8 bytes, with the CRLF line ends and the blank line unchanged;
// the save dialog is asked once and proposes the title plus the stored extension.
void TestExport::textItemKeepsStoredBytes()
{
    Fixture x;
    auto& f = x.f;
    f.makeChosenFolder();
    const QString text = QStringLiteral("first line\r\nzweite Zeile 中文\r\n\r\nlast");
    QTreeWidgetItem* node = f.add(nullptr, "Ideas", 4, ".txt", {}, text);
    f.prompter.savePaths << f.chosen + "/Ideas.txt";
    exportItem(f.state, node);

    QCOMPARE(f.prompter.saveRequests.size(), 1);
    const auto& asked = f.prompter.saveRequests.first();
    QCOMPARE(asked.proposedName, QString("Ideas.txt"));
    QCOMPARE(asked.filter, QString("Text files|*.txt|All files|*.*"));
    QCOMPARE(asked.defaultExt, QString(".txt"));
    QCOMPARE(f.written(), (Files {{"D/", {}}, {"D/Ideas.txt", text.toUtf8()}}));
    QVERIFY(f.prompter.errors.isEmpty());
    // No override cursor may remain once the export returns.
    QVERIFY(!QApplication::overrideCursor());
}

// typeid_ is stored as text: a code that is not a number ("x") and code 16 both give the same
// extension-based filter as code 0, not the text filter that code 4 gets.
void TestExport::fileItemWithStoredExtension_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("filter");
    QTest::newRow("pdf") << ".pdf"
                         << "0"
                         << "pdf files|*.pdf|All files|*.*";
    QTest::newRow("no extension") << ""
                                  << "0"
                                  << " files|*|All files|*.*";
    QTest::newRow("code not a number") << ".pdf"
                                       << "x"
                                       << "pdf files|*.pdf|All files|*.*";
    QTest::newRow("code 16") << ".bin"
                             << "16"
                             << "bin files|*.bin|All files|*.*";
}

void TestExport::fileItemWithStoredExtension()
{
    QFETCH(QString, ext);
    QFETCH(QString, code);
    QFETCH(QString, filter);
    Fixture x;
    auto& f = x.f;
    f.makeChosenFolder();
    // After a short header the content spans all 256 byte values, so any text conversion or stop
    // at NUL would show in the written file.
    QByteArray bytes("%PDF-1.4\n");
    for (int i = 0; i < 256; ++i)
        bytes += char(i); // every byte value, NUL included
    QTreeWidgetItem* node = f.add(nullptr, "Report", 0, ext, bytes);
    // The stored code is overwritten after the item is added, so the export sees the row's code as
    // the text given by the table.
    nodeData(node)->typeid_ = code;
    f.prompter.savePaths << f.chosen + "/Report" + ext;
    exportItem(f.state, node);

    QCOMPARE(f.prompter.saveRequests.size(), 1);
    QCOMPARE(f.prompter.saveRequests.first().proposedName, QString("Report") + ext);
    QCOMPARE(f.prompter.saveRequests.first().filter, filter);
    QCOMPARE(f.prompter.saveRequests.first().defaultExt, ext);
    QCOMPARE(f.written(), (Files {{"D/", {}}, {"D/Report" + ext, bytes}}));
}

// No save path or folder is queued, so each dialog comes back empty: the text and the page each
// ask once for a save path, the branch asks once for a folder, and nothing reaches the disk or the
// web view.
void TestExport::cancelledDialogsWriteNothing()
{
    Fixture x;
    auto& f = x.f;
    QTreeWidgetItem* text = f.add(nullptr, "Ideas", 4, ".txt", {}, "words");
    QTreeWidgetItem* page = f.add(nullptr, "page.htm", 14, ".htm", "<p>page</p>");
    exportItem(f.state, text);
    exportItem(f.state, page);
    exportBranch(f.state, text);
    QCOMPARE(f.prompter.saveRequests.size(), 2);
    QCOMPARE(f.prompter.folderTitles, QStringList {"Select a directory"});
    QVERIFY(f.written().isEmpty());
    QVERIFY(x.web.savedPaths.isEmpty());
    QVERIFY(x.web.navigations.isEmpty());
    QVERIFY(f.prompter.errors.isEmpty());
}

// When a folder holds the chosen path, the file is written as that path with "1" appended,
// "Ideas.txt1", with no question and no error, and the folder stays.
void TestExport::textItemFallsBackToNameWithOne()
{
    Fixture x;
    auto& f = x.f;
    f.makeChosenFolder();
    QDir().mkpath(f.chosen + "/Ideas.txt"); // a folder where the file should go
    QTreeWidgetItem* node = f.add(nullptr, "Ideas", 4, ".txt", {}, "line\r\nline");
    f.prompter.savePaths << f.chosen + "/Ideas.txt";
    exportItem(f.state, node);
    QCOMPARE(f.written(), (Files {{"D/", {}}, {"D/Ideas.txt/", {}}, {"D/Ideas.txt1", "line\r\nline"}}));
    QVERIFY(f.prompter.errors.isEmpty());
}

// Neither chosen path has its folder, so both writes fail; each error quotes the full path closed
// by a double quote, and no file appears.
void TestExport::unwritableFileIsNamed()
{
    Fixture x;
    auto& f = x.f;
    QTreeWidgetItem* text = f.add(nullptr, "Ideas", 4, ".txt", {}, "words");
    QTreeWidgetItem* file = f.add(nullptr, "Report", 0, ".pdf", "bytes");
    const QString missing = f.chosen + "/missing/"; // no such folder
    f.prompter.savePaths << missing + "Ideas.txt" << missing + "Report.pdf";
    exportItem(f.state, text);
    exportItem(f.state, file);
    QCOMPARE(f.prompter.errors.size(), 2);
    QVERIFY2(f.prompter.errors[0].contains(missing + "Ideas.txt\""), qPrintable(f.prompter.errors[0]));
    QVERIFY2(f.prompter.errors[1].contains(missing + "Report.pdf\""), qPrintable(f.prompter.errors[1]));
    QVERIFY(f.written().isEmpty());
    QVERIFY(!QApplication::overrideCursor());
}

// A message that names an item is handed its title bounded, as every view is.
void TestExport::longTitleIsNamedBounded()
{
    Fixture x;
    auto& f = x.f;
    const QString title = QString(100000, u'T');
    QTreeWidgetItem* gone = f.add(nullptr, title, 4, ".txt", {}, "words");
    // Deleting every paper row leaves the tree item without its record, so the export reports it
    // missing instead of writing.
    QVERIFY(runStatement(f.pQ, QStringLiteral("delete from paper")));
    f.prompter.savePaths << f.chosen + "/out.txt";
    exportItem(f.state, gone);
    // The message carries displayTitle(title), not the 100,000-character title itself.
    QCOMPARE(f.prompter.errors,
             QStringList {QStringLiteral("The item \"%1\" is not in the archive.").arg(displayTitle(title))});
    QVERIFY(f.written().isEmpty());
}

// Codes 5, 8, 9, 12, 14 and 15 are all saved by the web view, and only code 8 defaults to ".mht";
// code 14 appears twice so the same code is tried both on display and not.
void TestExport::pageItemsLeaveThroughWebView_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("defaultExt");
    QTest::addColumn<bool>("onDisplay");
    QTest::newRow("5 on display") << 5 << ".htm" << true;
    QTest::newRow("8 archive") << 8 << ".mht" << false;
    QTest::newRow("9") << 9 << ".htm" << false;
    QTest::newRow("12") << 12 << ".htm" << false;
    QTest::newRow("14 on display") << 14 << ".htm" << true;
    QTest::newRow("14 another on display") << 14 << ".htm" << false;
    QTest::newRow("15") << 15 << ".htm" << false;
}

// The view saves the item's own page: an item that is not on display is shown first.
void TestExport::pageItemsLeaveThroughWebView()
{
    QFETCH(int, code);
    QFETCH(QString, defaultExt);
    QFETCH(bool, onDisplay);
    Fixture x;
    auto& f = x.f;
    f.makeChosenFolder();
    QTreeWidgetItem* other = f.add(nullptr, "other.htm", 14, ".htm", "<p>other</p>");
    QTreeWidgetItem* node = f.add(nullptr, "My page", code, ".htm", "<p>mine</p>");
    // currentItemId names the item the view shows: the exported one or the other page, according
    // to onDisplay.
    const TNodeData& rec = *nodeData(onDisplay ? node : other);
    f.state.currentItemId = rec.ID;
    // With webFlag and documentPresent set, the rows differ only in which item is current.
    f.state.webFlag = true;
    x.web.documentPresent = true;
    // Navigations and loaded documents are summed so that a showing counts whichever way the view
    // loads it; this sum before the export is the base.
    const int navigationsBefore = x.web.navigations.size() + x.web.loadedDocuments.size();

    f.prompter.savePaths << f.chosen + "/My page" + defaultExt;
    exportItem(f.state, node);

    QCOMPARE(f.prompter.saveRequests.size(), 1);
    QCOMPARE(f.prompter.saveRequests.first().proposedName, QString("My page") + defaultExt);
    // The kind the item holds is offered first.
    QCOMPARE(f.prompter.saveRequests.first().filter.section(u'|', 1, 1),
             defaultExt == QLatin1String(".mht") ? QStringLiteral("*.mht;*.mhtml") : QStringLiteral("*.htm;*.html"));
    QCOMPARE(f.prompter.saveRequests.first().defaultExt, defaultExt);
    QCOMPARE(x.web.savedPaths, QStringList {f.chosen + "/My page" + defaultExt});
    // Afterwards the exported item is the current one, whether or not it was before.
    QCOMPARE(f.state.currentItemId, nodeData(node)->ID);
    const int shows = x.web.navigations.size() + x.web.loadedDocuments.size() - navigationsBefore;
    // An item already on display is saved as shown; any other item is shown exactly once before it
    // is saved.
    QCOMPARE(shows, onDisplay ? 0 : 1);
    QVERIFY(f.prompter.errors.isEmpty());
    QVERIFY(!QApplication::overrideCursor());
}

// The view reports its save as failed; one error names the target path and no override cursor
// remains.
void TestExport::pageNotSavedIsReported()
{
    Fixture x;
    auto& f = x.f;
    QTreeWidgetItem* node = f.add(nullptr, "My page", 5, ".htm", "<p>mine</p>");
    x.web.saveSucceeds = false;
    f.prompter.savePaths << f.chosen + "/My page.htm";
    exportItem(f.state, node);
    QCOMPARE(f.prompter.errors.size(), 1);
    QVERIFY(f.prompter.errors.first().contains(f.chosen + "/My page.htm"));
    QVERIFY(!QApplication::overrideCursor());
}

// Fixed bytes used as companion-file content; tests compare them byte for byte, so any change in
// copying them shows.
QByteArray pngBytes()
{
    return QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
}

// The worked example: Notes holds a text, a page with its companion files and
// a folder with one file.
void TestExport::branchExample()
{
    Fixture x;
    auto& f = x.f;
    f.makeChosenFolder();
    // The last argument, 0, is the root's content size: Notes gets a folder but no file of its
    // own.
    QTreeWidgetItem* notes = f.add(nullptr, "Notes", 4, ".txt", {}, {}, 0);
    f.add(notes, "Ideas", 4, ".txt", {}, "idea one\r\nidea two");
    // The page's companion rows land in a "page.files" folder beside "page.htm", the path its own
    // markup refers to.
    f.add(notes, "page.htm", 14, ".htm", "<img src=\"page.files/red.png\">", {}, -1,
          {{"red.png", pngBytes()}, {"style.css", "h1 {}"}});
    // Code 0 with no extension and size 0 makes a folder, so Old becomes a subfolder holding
    // readme.txt.
    QTreeWidgetItem* old = f.add(notes, "Old", 0, "", {}, {}, 0);
    f.add(old, "readme.txt", 0, ".txt", "read me");

    // The answer to the folder dialog, which exportBranch asks once.
    f.prompter.folders << f.chosen;
    exportBranch(f.state, notes);

    QCOMPARE(f.prompter.folderTitles, QStringList {"Select a directory"});
    const Files expected {
        {"D/", {}},
        {"D/Notes/", {}},
        {"D/Notes/Ideas.txt", "idea one\r\nidea two"},
        {"D/Notes/page.htm", "<img src=\"page.files/red.png\">"},
        {"D/Notes/page.files/", {}},
        {"D/Notes/page.files/red.png", pngBytes()},
        {"D/Notes/page.files/style.css", "h1 {}"},
        {"D/Notes/Old/", {}},
        {"D/Notes/Old/readme.txt", "read me"},
    };
    const Files got = f.written();
    // Keys are compared first, then each value on its own, so a mismatch names the path whose
    // bytes differ.
    QCOMPARE(got.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(got.value(it.key()) == it.value(), qPrintable(it.key()));
    QVERIFY(f.prompter.errors.isEmpty());
    QVERIFY(!QApplication::overrideCursor());
}

void TestExport::branchNames_data()
{
    // The branch's root, then its leaves as "title|ext|code"; the paths written below D.
    QTest::addColumn<QString>("root");
    QTest::addColumn<int>("rootSize");
    QTest::addColumn<QStringList>("leaves");
    QTest::addColumn<QStringList>("paths");
    // A root with content gets a folder cut at its first dot and, inside, a file with the whole
    // title: "report.txt" with 120 bytes gives "report/report.txt", and with 0 bytes only
    // "report/" is made.
    QTest::newRow("single item with content")
        << "report.txt" << 120 << QStringList() << QStringList {"report/", "report/report.txt"};
    QTest::newRow("single item without content") << "report.txt" << 0 << QStringList() << QStringList {"report/"};
    // A title without a dot gets the stored extension: "Summary" becomes "Summary.htm", for the
    // root's own file as for a leaf.
    QTest::newRow("own content named with its extension")
        << "Summary" << 5 << QStringList() << QStringList {"Summary/", "Summary/Summary.htm"};
    QTest::newRow("leaf gets its extension")
        << "R" << 0 << QStringList {"Summary|.htm|0"} << QStringList {"R/", "R/Summary.htm"};
    // This title already holds a dot and is not given ".txt", so the file stays "Release 1.2
    // notes".
    QTest::newRow("leaf with a dot keeps its title")
        << "R" << 0 << QStringList {"Release 1.2 notes|.txt|4"} << QStringList {"R/", "R/Release 1.2 notes"};
    QTest::newRow("Node.js Guide") << "Node.js Guide" << 0 << QStringList {"intro|.txt|4"}
                                   << QStringList {"Node/", "Node/intro.txt"};
    // Code 14 with no companion rows gets no ".files" folder.
    QTest::newRow("code 14 without rows") << "R" << 0 << QStringList {"page.htm|.htm|14", "other.htm|.htm|15"}
                                          << QStringList {"R/", "R/page.htm", "R/other.htm"};
    // Slashes become "_" and the root folder "../up" becomes "_"; the two dot-only titles both
    // reduce to "_", so the second is numbered "_ (2)".
    QTest::newRow("titles that climb") << "../up" << 3
                                       << QStringList {"../../x|.txt|0", "..||0", "a/b|.txt|0", ".|.txt|0"}
                                       << QStringList {"_/", "_/.._up", "_/.._.._x.txt", "_/_", "_/_ (2)", "_/a_b.txt"};
}

void TestExport::branchNames()
{
    QFETCH(QString, root);
    QFETCH(int, rootSize);
    QFETCH(QStringList, leaves);
    QFETCH(QStringList, paths);
    Fixture x;
    auto& f = x.f;
    f.makeChosenFolder();
    // The root's bytes and its stored size both come from rootSize, so rows of 0 make a root with
    // no file of its own.
    QTreeWidgetItem* top = f.add(nullptr, root, 0, ".htm", QByteArray(rootSize, 'r'), {}, rootSize);
    for (const QString& leaf : leaves) {
        const QStringList p = leaf.split(u'|');
        const int code = p[2].toInt();
        // Code 4 leaves store their content as text, every other leaf as bytes.
        f.add(top, p[0], code, p[1], code == 4 ? QByteArray() : QByteArray("bytes"), code == 4 ? "text" : "");
    }
    f.prompter.folders << f.chosen;
    exportBranch(f.state, top);

    QStringList expected {"D/"};
    for (const QString& p : paths)
        expected << "D/" + p;
    QStringList got = f.written().keys();
    // written() is a map, so its keys come sorted already; only the expected list needs sorting.
    expected.sort();
    QCOMPARE(got, expected);
    QVERIFY(f.prompter.errors.isEmpty());
}

void TestExport::numberedFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("numbered");
    QTest::newRow("file") << "Twin.txt" << 2 << "Twin (2).txt";
    QTest::newRow("folder") << "Old" << 3 << "Old (3)";
    QTest::newRow("page") << "page.htm" << 12 << "page (12).htm";
    // The number goes before the first dot, where branchFolderName cuts, giving "Release 1 (2).2
    // notes"; a leading dot as in ".config" does not start an extension, so the number goes last.
    QTest::newRow("dot in the title") << "Release 1.2 notes" << 2 << "Release 1 (2).2 notes";
    QTest::newRow("hidden") << ".config" << 2 << ".config (2)";
    // 251 x's plus ".txt" make 255 bytes; the stem is cut to 245, so that stem, " (2)" and
    // ".files" make exactly 255, and the name itself is 253.
    QTest::newRow("longest name") << QString(251, u'x') + ".txt" << 2 << QString(245, u'x') + " (2).txt";
    // Each ü is two UTF-8 bytes: with 122 of them, " (2)" and ".files" come to 244 + 4 + 6 = 254
    // bytes, while 123 would make 260.
    QTest::newRow("two-byte letters") << QString(125, QChar(0xfc)) + ".txt" << 2
                                      << QString(122, QChar(0xfc)) + " (2).txt";
    // Here the extension itself is cut: "a (2)." plus 249 e's is 255 bytes.
    QTest::newRow("extension of most of the name") << "a." + QString(252, u'e') << 2 << "a (2)." + QString(249, u'e');
}

// The n-th name keeps the extension (so a page's companion folder follows it)
// and fits the file system with room for ".files".
void TestExport::numberedFileName()
{
    QFETCH(QString, name);
    QFETCH(int, n);
    QFETCH(QString, numbered);
    // Besides the exact name, every result is checked to fit 255 UTF-8 bytes.
    const QString got = tallowmere::numberedFileName(name, n);
    QCOMPARE(got, numbered);
    QVERIFY(got.toUtf8().size() <= 255);
}

namespace {

// Items below a top-level folder R from "depth|title|ext|code": depth 1 is a
// child of R, depth 2 a child of the last item of depth 1. Item i holds "c<i>"
// (code 0), the text "t<i>" (code 4), the page "p<i>" with one companion
// file a.png holding "png<i>" (code 14), or nothing (code "-", a folder).
QTreeWidgetItem* buildBranch(ExportFixture& f, const QStringList& items)
{
    QTreeWidgetItem* top = f.add(nullptr, "R", 0, "", {}, {}, 0);
    // last[d] is the newest item at depth d, with last[0] being R; an item of depth d takes last[d
    // - 1] as parent, so a depth may be at most one more than the previous item's.
    QList<QTreeWidgetItem*> last {top};
    for (int i = 0; i < items.size(); ++i) {
        const QStringList p = items[i].split(u'|');
        const int depth = p[0].toInt();
        const int code = p[3].toInt();
        const QByteArray n = QByteArray::number(i);
        QTreeWidgetItem* parent = last.at(depth - 1);
        // p[3] is tested as text first, because "-" converts to 0 and would otherwise be taken as
        // a code 0 file.
        QTreeWidgetItem* node = p[3] == u"-" ? f.add(parent, p[1], 0, p[2], {}, {}, 0)
            : code == 4                      ? f.add(parent, p[1], 4, p[2], {}, "t" + n)
            : code == 14                     ? f.add(parent, p[1], 14, p[2], "p" + n, {}, -1, {{"a.png", "png" + n}})
                                             : f.add(parent, p[1], code, p[2], "c" + n);
        // Entries deeper than this item are dropped, so a later item at the same depth cannot hang
        // below this item's old subtree.
        last = last.mid(0, depth);
        last << node;
    }
    return top;
}

// a with b's entries added (b's win), without those named in gone.
Files merged(Files a, const Files& b, const QStringList& gone = {})
{
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        a.insert(it.key(), it.value());
    for (const QString& key : gone)
        a.remove(key);
    return a;
}

// Puts prefix before every key, turning rows given relative to a folder into full written paths.
Files below(const QString& prefix, const Files& files)
{
    Files out;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        out.insert(prefix + it.key(), it.value());
    return out;
}

} // namespace

void TestExport::twins_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<Files>("expected"); // below D/R/
    // Three items titled "Twin" get "Twin.txt", then "Twin (2).txt" and "Twin (3).txt", with the
    // number before the extension; codes 4 and 0 share the count.
    QTest::newRow("files") << QStringList {"1|Twin|.txt|4", "1|Twin|.txt|4", "1|Twin|.txt|0"}
                           << Files {{"Twin.txt", "t0"}, {"Twin (2).txt", "t1"}, {"Twin (3).txt", "c2"}};
    QTest::newRow("folders") << QStringList {"1|Old||-", "2|readme|.txt|0", "1|Old||-", "2|readme|.txt|0"}
                             << Files {{"Old/", {}},
                                       {"Old/readme.txt", "c1"},
                                       {"Old (2)/", {}},
                                       {"Old (2)/readme.txt", "c3"}};
    // A file and a folder of one name share the count: the file "b" keeps its name and the folder
    // becomes "b (2)/".
    QTest::newRow("a file and a folder") << QStringList {"1|b||0", "1|b||-", "2|x|.txt|0"}
                                         << Files {{"b", "c0"}, {"b (2)/", {}}, {"b (2)/x.txt", "c2"}};
    QTest::newRow("pages with their companion folders")
        << QStringList {"1|page.htm|.htm|14", "1|page.htm|.htm|14"}
        << Files {{"page.htm", "p0"},     {"page.files/", {}},     {"page.files/a.png", "png0"},
                  {"page (2).htm", "p1"}, {"page (2).files/", {}}, {"page (2).files/a.png", "png1"}};
    // "page.files" is taken by a file, so the page cannot keep "page.htm" with its companion
    // folder, and both move to "page (2)".
    QTest::newRow("a file named like a companion folder")
        << QStringList {"1|page.files||0", "1|page.htm|.htm|14"}
        << Files {
               {"page.files", "c0"}, {"page (2).htm", "p1"}, {"page (2).files/", {}}, {"page (2).files/a.png", "png1"}};
}

// Items titled alike each get a file or folder of their own.
void TestExport::twins()
{
    QFETCH(QStringList, items);
    QFETCH(Files, expected);
    Fixture x;
    auto& f = x.f;
    f.makeChosenFolder();
    QTreeWidgetItem* top = buildBranch(f, items);
    f.prompter.folders << f.chosen;
    exportBranch(f.state, top);
    QVERIFY2(f.prompter.errors.isEmpty(), qPrintable(f.prompter.errors.join('\n')));
    // Names that clash only among the branch's own items are settled without asking the user.
    QVERIFY(f.prompter.choiceQuestions.isEmpty());
    QCOMPARE(f.written(), merged(below("D/R/", expected), {{"D/", {}}, {"D/R/", {}}}));
}

void TestExport::existingFiles_data()
{
    QTest::addColumn<Files>("existing"); // below D/, a key ending in "/" a folder
    QTest::addColumn<QString>("answer"); // the button pressed; none asked when empty
    QTest::addColumn<QString>("question");
    QTest::addColumn<Files>("expected"); // below D/
    // fresh is what a clean export of a, b and the page writes below D.
    const Files fresh {{"R/", {}},           {"R/a.txt", "c0"},     {"R/b.txt", "c1"},
                       {"R/page.htm", "p2"}, {"R/page.files/", {}}, {"R/page.files/a.png", "png2"}};
    // some already holds two of the export's files, R/a.txt and R/page.files/a.png, plus keep.css,
    // which the export has no file for.
    const Files some {{"R/", {}},
                      {"R/a.txt", "old a"},
                      {"R/page.files/", {}},
                      {"R/page.files/a.png", "old png"},
                      {"R/page.files/keep.css", "kept"}};
    QTest::newRow("nothing there") << Files {} << QString() << QString() << fresh;
    QTest::newRow("other files") << Files {{"R/", {}}, {"R/z.txt", "z"}} << QString() << QString()
                                 << merged(fresh, {{"R/z.txt", "z"}});
    // Replace writes every file over the old ones; keep.css survives, since nothing is written
    // there.
    QTest::newRow("Replace") << some << "Replace"
                             << "2 files in" << merged(fresh, {{"R/page.files/keep.css", "kept"}});
    // Keep both leaves the old files and numbers only the clashing items: a goes to "a (2).txt"
    // and the page with its folder to "page (2)", while b.txt, not on disk, keeps its name.
    QTest::newRow("Keep both") << some << "Keep both"
                               << "2 files in"
                               << merged(some,
                                         {{"R/a (2).txt", "c0"},
                                          {"R/b.txt", "c1"},
                                          {"R/page (2).htm", "p2"},
                                          {"R/page (2).files/", {}},
                                          {"R/page (2).files/a.png", "png2"}});
    QTest::newRow("Cancel") << some << "Cancel"
                            << "2 files in" << some;
    QTest::newRow("one file") << Files {{"R/", {}}, {"R/b.txt", "old b"}} << "Replace"
                              << "1 file in" << fresh;
    // A folder in a file's place raises no question: the file moves aside as "a (2).txt", and
    // merged drops R/a.txt from fresh because that path is now the folder.
    QTest::newRow("a folder where a file goes")
        << Files {{"R/", {}}, {"R/a.txt/", {}}} << QString() << QString()
        << merged(fresh, {{"R/a.txt/", {}}, {"R/a (2).txt", "c0"}}, {"R/a.txt"});
    // A file named R blocks the branch folder, so the whole branch goes to "R (2)/" without
    // asking.
    QTest::newRow("a file where the branch goes") << Files {{"R", "old R"}} << QString() << QString()
                                                  << Files {{"R", "old R"},
                                                            {"R (2)/", {}},
                                                            {"R (2)/a.txt", "c0"},
                                                            {"R (2)/b.txt", "c1"},
                                                            {"R (2)/page.htm", "p2"},
                                                            {"R (2)/page.files/", {}},
                                                            {"R (2)/page.files/a.png", "png2"}};
}

// A branch export into a folder holding some of its names asks once; Replace,
// Keep both and Cancel do what they say.
void TestExport::existingFiles()
{
    QFETCH(Files, existing);
    QFETCH(QString, answer);
    QFETCH(QString, question);
    QFETCH(Files, expected);
    Fixture x;
    auto& f = x.f;
    f.makeChosenFolder();
    for (auto it = existing.cbegin(); it != existing.cend(); ++it) {
        const QString path = f.chosen + u'/' + it.key();
        // Keys ending in "/" are made as folders; the rest are made as files after their parent
        // folders.
        if (path.endsWith(u'/')) {
            QVERIFY(QDir().mkpath(path));
            continue;
        }
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(it.value()) == it.value().size());
    }
    QTreeWidgetItem* top = buildBranch(f, {"1|a|.txt|0", "1|b|.txt|0", "1|page.htm|.htm|14"});
    f.prompter.folders << f.chosen;
    // A choice is queued only in rows that expect a question.
    if (!answer.isEmpty())
        f.prompter.choices << answer;
    exportBranch(f.state, top);

    QVERIFY2(f.prompter.errors.isEmpty(), qPrintable(f.prompter.errors.join('\n')));
    QCOMPARE(f.prompter.choiceQuestions.size(), answer.isEmpty() ? 0 : 1);
    if (!answer.isEmpty()) {
        QCOMPARE(f.prompter.choiceButtons.first(), (QStringList {"Replace", "Keep both", "Cancel"}));
        const QString asked = f.prompter.choiceQuestions.first();
        // The question counts the clashing files ("2 files in", "1 file in") and names the branch
        // folder; the existing R/ folder itself is not counted.
        QVERIFY2(asked.startsWith("Export this branch: " + question + " \"" + f.chosen + "/R\" would be replaced"),
                 qPrintable(asked));
    }
    QCOMPARE(f.written(), merged(below("D/", expected), {{"D/", {}}}));
    QVERIFY(!QApplication::overrideCursor());
}

void TestExport::itemAsksBeforeReplacing_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("paths"); // chosen in the save dialog, in turn
    QTest::addColumn<Files>("expected");    // below D/
    QTest::newRow("text, Yes") << 4 << QList<bool> {true} << QStringList {"Ideas.txt"} << Files {{"Ideas.txt", "new"}};
    QTest::newRow("file, Yes") << 0 << QList<bool> {true} << QStringList {"Ideas.txt"} << Files {{"Ideas.txt", "new"}};
    QTest::newRow("No, then another name") << 4 << QList<bool> {false} << QStringList {"Ideas.txt", "Other.txt"}
                                           << Files {{"Ideas.txt", "old"}, {"Other.txt", "new"}};
    QTest::newRow("No, then cancelled") << 0 << QList<bool> {false} << QStringList {"Ideas.txt"}
                                        << Files {{"Ideas.txt", "old"}};
}

// "Export this item" replaces a file only when the user says so.
void TestExport::itemAsksBeforeReplacing()
{
    QFETCH(int, code);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, paths);
    QFETCH(Files, expected);
    Fixture x;
    auto& f = x.f;
    f.makeChosenFolder();
    QFile old(f.chosen + "/Ideas.txt");
    // An older Ideas.txt holding "old" is on disk before the export.
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    QTreeWidgetItem* node = code == 4 ? f.add(nullptr, "Ideas", 4, ".txt", {}, "new")
                                      : f.add(nullptr, "Ideas", 0, ".txt", "new");
    // answers feed the yes/no question and paths feed successive save dialogs, so a No with only
    // one path ends as a cancelled dialog.
    f.prompter.answers = answers;
    for (const QString& p : paths)
        f.prompter.savePaths << f.chosen + u'/' + p;
    exportItem(f.state, node);
    QCOMPARE(
        f.prompter.asked,
        QStringList {
            QStringLiteral("The file \"%1/Ideas.txt\" already exists.\nDo you want to replace it?").arg(f.chosen)});
    // No sends the user back to the save dialog, so each No row makes two save requests.
    QCOMPARE(f.prompter.saveRequests.size(), answers.first() ? 1 : 2);
    QCOMPARE(f.written(), merged(below("D/", expected), {{"D/", {}}}));
    QVERIFY(f.prompter.errors.isEmpty());
}

void TestExport::deepChain_data()
{
    QTest::addColumn<int>("levels");
    QTest::addColumn<bool>("fits");
    QTest::newRow("1,500 levels") << 1500 << true;
    QTest::newRow("10,000 levels") << 10000 << false;
}

// A deep branch is walked without recursion; one whose paths the file system
// would not take is refused before anything is written.
void TestExport::deepChain()
{
    QFETCH(int, levels);
    QFETCH(bool, fits);
    Fixture x;
    auto& f = x.f;
    f.makeChosenFolder();
    // The chain's rows are inserted inside one transaction, which is committed before the export
    // reads them.
    QVERIFY(runStatement(f.pQ, "begin"));
    QTreeWidgetItem* top = f.add(nullptr, "R", 0, "", {}, {}, 0);
    QTreeWidgetItem* node = top;
    for (int i = 0; i < levels; ++i)
        node = f.add(node, "d", 0, "", {}, {}, 0);
    f.add(node, "leaf", 0, ".txt", "end");
    QVERIFY(runStatement(f.pQ, "commit"));

    f.prompter.folders << f.chosen;
    exportBranch(f.state, top);
    QVERIFY(!QApplication::overrideCursor());
    // The path is "/R", then "/d" per level, then "/leaf.txt": 1,500 levels give about 3,000
    // characters, 10,000 levels about 20,000.
    QString deepest = f.chosen + "/R";
    for (int i = 0; i < levels; ++i)
        deepest += "/d";
    deepest += "/leaf.txt";
    if (fits) {
        QVERIFY2(f.prompter.errors.isEmpty(), qPrintable(f.prompter.errors.join('\n')));
        QFile leaf(deepest);
        QVERIFY(leaf.open(QIODevice::ReadOnly));
        QCOMPARE(leaf.readAll(), QByteArray("end"));
    } else {
        // The refusal comes before any write, so only D/ exists and the one error names the item
        // "d".
        QCOMPARE(f.prompter.errors.size(), 1);
        QVERIFY2(f.prompter.errors.first().startsWith("The export was refused, nothing was written: the path of \"d\" "
                                                      "would be "),
                 qPrintable(f.prompter.errors.first()));
        QCOMPARE(f.written(), (Files {{"D/", {}}}));
    }
}

// Titles too long for a file name are shortened, each to a name of its own;
// a page keeps its companion folder beside it.
void TestExport::longTitlesExported()
{
    Fixture x;
    auto& f = x.f;
    f.makeChosenFolder();
    // 300 x's and 150 ü's (300 UTF-8 bytes) both exceed 255 bytes, and the 254-character page
    // title would pass 255 once ".files" follows its stem.
    const QString longX = QString(300, u'x');
    const QString umlauts = QString(150, QChar(0xfc));
    QTreeWidgetItem* top = f.add(nullptr, umlauts, 0, "", {}, {}, 0);
    f.add(top, longX + "1", 0, ".txt", "first");
    f.add(top, longX + "2", 4, ".txt", {}, "second");
    f.add(top, QString(250, u'p') + ".htm", 14, ".htm", "<p>page</p>", {}, -1, {{"a.png", pngBytes()}});
    QTreeWidgetItem* sub = f.add(top, umlauts + "sub", 0, "", {}, {}, 0);
    f.add(sub, "inner", 0, ".txt", "inner");
    f.prompter.folders << f.chosen;
    exportBranch(f.state, top);
    QVERIFY2(f.prompter.errors.isEmpty(), qPrintable(f.prompter.errors.join('\n')));

    const Files got = f.written();
    QStringList contents;
    for (auto it = got.cbegin(); it != got.cend(); ++it) {
        // The shortened names cannot be listed in advance, so each part is checked for length and
        // the files are matched by content instead.
        for (const QString& part : it.key().split(u'/'))
            QVERIFY2(part.toUtf8().size() <= 255, qPrintable(part));
        if (!it.key().endsWith(u'/'))
            contents << QString::fromUtf8(it.value());
    }
    QStringList expected {QString::fromUtf8(pngBytes()), "<p>page</p>", "first", "inner", "second"};
    contents.sort();
    expected.sort();
    QCOMPARE(contents, expected);
    QCOMPARE(got.size(), 9); // D, the branch, its sub-branch, the companion folder and five files

    // The save dialog proposes a name the file system takes.
    f.prompter.savePaths.clear();
    exportItem(f.state, top->child(0));
    QCOMPARE(f.prompter.saveRequests.size(), 1);
    QVERIFY(f.prompter.saveRequests.first().proposedName.toUtf8().size() <= 255);
    // The shortened name keeps at least the first 200 characters of the title.
    QVERIFY(f.prompter.saveRequests.first().proposedName.startsWith(QString(200, u'x')));
}

// The export stops at the file that cannot be written and says which; what
// was written before stays.
void TestExport::branchStopsAtUnwritableFile()
{
    Fixture x;
    auto& f = x.f;
    f.makeChosenFolder();
    QTreeWidgetItem* top = f.add(nullptr, "R", 0, "", {}, {}, 0);
    f.add(top, "a", 0, ".txt", "a");
    QTreeWidgetItem* b = f.add(top, "b", 0, "", {}, {}, 0);
    f.add(b, "c", 0, ".txt", "c");
    f.add(top, "e", 0, ".txt", "e");
    f.add(top, "g", 0, ".txt", "g");
    // A link into a folder that is not there, replaced at the user's word: the
    // file cannot be made, even by root.
    QVERIFY(QDir().mkpath(f.chosen + "/R"));
    QVERIFY(QFile::link(f.outside.path() + "/missing/e.txt", f.chosen + "/R/e.txt"));
    // Replace answers the question raised by the existing R/e.txt, so the export tries to write
    // through the link.
    f.prompter.choices << "Replace";
    f.prompter.folders << f.chosen;
    exportBranch(f.state, top);

    QCOMPARE(f.prompter.errors.size(), 1);
    QVERIFY2(f.prompter.errors.first().contains("\"" + f.chosen + "/R/e.txt\""), qPrintable(f.prompter.errors.first()));
    QCOMPARE(
        f.written(),
        (Files {
            {"D/", {}}, {"D/R/", {}}, {"D/R/a.txt", "a"}, {"D/R/b/", {}}, {"D/R/b/c.txt", "c"}, {"D/R/e.txt", {}}}));
    QVERIFY(!QApplication::overrideCursor());
}

// Both menus reach the export; the toolbar menu follows the selection.
void TestExport::windowMenus()
{
    test::ArchiveFolder archive;
    const QString folder = archive.folder();
    // The row is inserted straight into the archive before the window opens, so the tree's first
    // top-level item is Ideas.
    archive.connect()->exec("insert into paper(id,title,ParentPaperID,indexid,typeid,ExtName,SizeByte,plaintext) "
                            "values('2024-01-01 00:00:00','Ideas','0',0,4,'.txt',5,'words')");
    test::ScriptedPrompter prompter;
    auto form = test::makeWindow(folder, &prompter);
    auto* tree = form->TreeView_Main;
    auto* menu = form->PopupMenu_Export;
    auto* expThis = form->findChild<QAction*>("MenuItem_Expthis");
    auto* expSub = form->findChild<QAction*>("MenuItem_ExpSub");

    // The entries' states are set when the toolbar menu is about to show, so each check emits
    // aboutToShow first; with nothing current, both are off.
    emit menu->aboutToShow();
    QVERIFY(!expThis->isEnabled() && !expSub->isEnabled());
    tree->setCurrentItem(tree->topLevelItem(0));
    emit menu->aboutToShow();
    QVERIFY(expThis->isEnabled() && expSub->isEnabled());
    // A current node that is no longer selected is no selection.
    tree->clearSelection();
    emit menu->aboutToShow();
    QVERIFY(!expThis->isEnabled() && !expSub->isEnabled());

    tree->setCurrentItem(tree->topLevelItem(0));
    // Consumed by the two triggers below in turn: the save path by the item export, the folder by
    // the branch export.
    prompter.savePaths << folder + "out.txt";
    prompter.folders << folder;
    form->findChild<QAction*>("MenuItem_ExpItem")->trigger();
    form->findChild<QAction*>("MenuItem_ExpBranch")->trigger();
    QFile item(folder + "out.txt");
    QVERIFY(item.open(QIODevice::ReadOnly));
    QCOMPARE(item.readAll(), QByteArray("words"));
    // Ideas has content of its own, so the branch makes the folder "Ideas" with "Ideas.txt"
    // inside.
    QFile branch(folder + "Ideas/Ideas.txt");
    QVERIFY(branch.open(QIODevice::ReadOnly));
    QCOMPARE(branch.readAll(), QByteArray("words"));
    QVERIFY(prompter.errors.isEmpty());

    // The same branch again: asked once, and kept beside the first.
    prompter.folders << folder;
    prompter.choices << "Keep both";
    form->findChild<QAction*>("MenuItem_ExpBranch")->trigger();
    QCOMPARE(prompter.choiceQuestions.size(), 1);
    QFile again(folder + "Ideas/Ideas (2).txt");
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), QByteArray("words"));
    QVERIFY(prompter.errors.isEmpty());
}

void TestExport::dialogPrompterChoice_data()
{
    QTest::addColumn<QString>("press"); // a button's label; Esc when empty
    QTest::addColumn<int>("answer");
    QTest::newRow("Replace") << "Replace" << 0;
    QTest::newRow("Keep both") << "Keep both" << 1;
    QTest::newRow("Cancel") << "Cancel" << 2;
    QTest::newRow("Esc") << QString() << 2;
}

// The real message box offers the buttons in order; Esc is the last one.
void TestExport::dialogPrompterChoice()
{
    QFETCH(QString, press);
    QFETCH(int, answer);
    QStringList offered;
    // The zero timer fires inside the message box's own event loop once choose() has opened it;
    // QTRY_VERIFY waits until the box is the active modal widget.
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The labels are collected before any press, since a press closes the box.
        for (QAbstractButton* b : box->buttons())
            offered << b->text();
        if (press.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton* b : box->buttons())
            if (b->text() == press)
                b->click();
    });
    DialogPrompter dialogs;
    // choose returns the index of the pressed label in the given list; Esc gives 2, the index of
    // Cancel.
    QCOMPARE(
        dialogs.choose(nullptr, "Export this branch", "2 files would be replaced.", {"Replace", "Keep both", "Cancel"}),
        answer);
    // Sorted because the message box may lay out its buttons in a different order from the list
    // given.
    offered.sort();
    QCOMPARE(offered, (QStringList {"Cancel", "Keep both", "Replace"}));
}

void TestExport::branchCancelLeavesWholeFiles_data()
{
    QTest::addColumn<int>("cancelAt"); // the step at which Cancel is pressed; 0: never
    // Step 1 is the branch folder R, so cancelling there writes no file; cancelling at step 12
    // leaves f01 to f11.
    QTest::newRow("at the first file") << 1;
    QTest::newRow("in the middle") << 12;
    QTest::newRow("at the last file") << 30;
    QTest::newRow("never") << 0;
}

// Cancel stops between files: the files written are whole, no file is begun
// after it, the status bar says how far it got; without it the counts reach
// the totals.
void TestExport::branchCancelLeavesWholeFiles()
{
    QFETCH(int, cancelAt);
    Fixture x;
    auto& f = x.f;
    f.makeChosenFolder();
    QTreeWidgetItem* top = f.add(nullptr, "R", 0, "", {}, {}, 0);
    Files expected {{"D/", {}}, {"D/R/", {}}};
    for (int i = 1; i <= 30; ++i) {
        // File i holds 1000 × i bytes of one letter, so a partly written file would differ from
        // the expected bytes.
        const QByteArray bytes = QByteArray(1000 * i, char('a' + i % 26));
        // Width 2 with fill '0' gives f01 to f30, so the names sort in the order the files are
        // added.
        f.add(top, QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')), 0, ".bin", bytes);
        // Only files before the cancelling step are expected; the file at that step and every
        // later one are not.
        if (cancelAt == 0 || i < cancelAt)
            expected.insert(QStringLiteral("D/R/f%1.bin").arg(i, 2, 10, QLatin1Char('0')), bytes);
    }
    test::FakeProgress progress;
    // Cancel is requested exactly when the progress has counted cancelAt steps.
    progress.cancelWhen = [&](qint64, qint64) { return progress.steps == cancelAt; };
    f.state.progress = &progress;
    f.prompter.folders << f.chosen;
    exportBranch(f.state, top);
    QCOMPARE(f.written(), expected);
    QCOMPARE(progress.titles, QStringList {"Exporting"});
    QCOMPARE(progress.ends, 1);
    QVERIFY(f.prompter.errors.isEmpty());
    if (cancelAt == 0) {
        QCOMPARE(progress.lastDone, progress.lastTotal);
        // The 31 items are the folder R and its 30 files.
        QVERIFY2(progress.lastText.startsWith(QStringLiteral("31 of 31 items")), qPrintable(progress.lastText));
    } else {
        // On cancel the first status panel reports cancelAt items done (at 12, that is R and f01
        // to f11) and names the branch folder with native separators.
        QCOMPARE(f.panels[0].text(),
                 QStringLiteral("%1 of 31 items were exported to \"%2\"; the export was cancelled.")
                     .arg(cancelAt)
                     .arg(QDir::toNativeSeparators(f.chosen + QStringLiteral("/R"))));
    }
}

// Creates the application and runs every test slot of TestExport; the moc include supplies the
// Q_OBJECT code for a class defined in this .cpp file.
QTEST_MAIN(TestExport)
#include "test_export.moc"
