// Storing and showing items over a real archive, with the scripted web view.
#include "tests/support/StateFixture.h"
#include "common/ActionError.h"
#include "content/SafeFileName.h"
#include "content/ShowItem.h"
#include "content/SizeText.h"
#include "content/StoreContent.h"
#include "content/TypingStore.h"
#include "tests/support/FakeWebView.h"

#include <QApplication>
#include <QLocale>
#include <QtTest>

#include <stdexcept>

using namespace tallowmere;
using tallowmere::test::StateFixture;

namespace {

// A web view whose document cannot be had, as when the engine does not answer in time.
class StuckWebView : public FakeWebView {
public:
    // Every call throws, so a store that needs this view's document fails; the message is expected
    // at the end of the status text.
    QByteArray saveDocument() override
    {
        throw std::runtime_error("The web view did not hand out its document in time");
    }
};

// An unreadable file yields "<missing>" rather than empty bytes, so a missing file never matches
// expected empty content.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Sorted by name and including hidden entries and folders, so a stray dot file or subfolder
// changes the list.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

class TestStoreShow : public QObject {
    Q_OBJECT
private slots:
    void sizeText_data();
    void sizeText();
    void safeFileName_data();
    void safeFileName();
    void longTitlesShortened_data();
    void longTitlesShortened();
    void longTitlesShown();
    void companionFolder_data();
    void companionFolder();
    void progressDisplay_data();
    void progressDisplay();

    void textRoundTrip();
    void emptyText();
    void pageWithCompanionFolder();
    void pageWithoutCompanionFolder();
    void storedPageAndWebDocument();
    void failedStoreKeepsWhatWasStored();
    void failedDocumentSaveKeepsOldDocument();
    void autosave_data();
    void autosave();
    void failedAutosaveKeepsEditedText();
    void storeAfterPause_data();
    void storeAfterPause();
    void titleWithoutExtensionGetsIt();
    void titlesStayInsideTempFolder_data();
    void titlesStayInsideTempFolder();
    void longTitleShownUnderFittedName_data();
    void longTitleShownUnderFittedName();
    void missingItemEndsShowAndRestoresCursor();
};

// Sizes below 1024 are whole bytes, below 1048576 kilobytes with two decimals, and all others
// megabytes; no row expects a gigabyte unit.
void TestStoreShow::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    // The decimal point comes from the system locale, so the expected strings hold whatever locale
    // the test runs in.
    const QString p = QLocale::system().decimalPoint();
    QTest::newRow("zero") << qint64(0) << "0 Bytes";
    QTest::newRow("negative") << qint64(-1) << "-1 Bytes";
    QTest::newRow("1000") << qint64(1000) << "1000 Bytes";
    QTest::newRow("1023") << qint64(1023) << "1023 Bytes";
    QTest::newRow("1024") << qint64(1024) << QString("1" + p + "00 KB");
    QTest::newRow("1536") << qint64(1536) << QString("1" + p + "50 KB");
    // 1048575 / 1024 = 1023.999..., which rounds to "1024.00 KB" instead of moving up to MB.
    QTest::newRow("1048575") << qint64(1048575) << QString("1024" + p + "00 KB");
    QTest::newRow("1048576") << qint64(1048576) << QString("1" + p + "00 MB");
    // 3670016 is 3.5 * 1048576.
    QTest::newRow("3.5 MB") << qint64(3670016) << QString("3" + p + "50 MB");
    // Totals of a directory import go past 32 bits.
    QTest::newRow("5 GB") << qint64(5) * 1073741824 << QString("5120" + p + "00 MB");
    QTest::newRow("rounded") << qint64(1029) << QString("1" + p + "00 KB"); // 1.0048...
    // 2147483647 bytes are 2047.999... MB and round to "2048.00 MB"; the 5 GB row likewise stays
    // in megabytes as 5120.00.
    QTest::newRow("largest") << qint64(2147483647) << QString("2048" + p + "00 MB");
}

void TestStoreShow::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(tallowmere::sizeText(bytes), text);
}

// Slashes and NUL become "_", a name of only "." or ".." or nothing becomes "_", while "...",
// backslashes, colons and multi-byte characters pass through.
void TestStoreShow::safeFileName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "page.htm"
                           << "page.htm";
    QTest::newRow("dot") << "."
                         << "_";
    QTest::newRow("dotdot") << ".."
                            << "_";
    QTest::newRow("empty") << ""
                           << "_";
    // Only the slash is replaced, so "../x.htm" keeps its dots but becomes the single name
    // ".._x.htm".
    QTest::newRow("up") << "../x.htm"
                        << ".._x.htm";
    QTest::newRow("slashes") << "a/b/c"
                             << "a_b_c";
    QTest::newRow("absolute") << "/etc/passwd"
                              << "_etc_passwd";
    QTest::newRow("nul") << QString("a") + QChar(0) + "b"
                         << "a_b";
    QTest::newRow("three dots") << "..."
                                << "...";
    QTest::newRow("backslash and colon kept") << "a\\b:c"
                                              << "a\\b:c";
    QTest::newRow("multi-byte") << "中文 页.htm"
                                << "中文 页.htm";
}

void TestStoreShow::safeFileName()
{
    QFETCH(QString, title);
    QFETCH(QString, name);
    QCOMPARE(tallowmere::safeFileName(title), name);
}

// Codes 10 and 14 give "<stem>.files", codes 13 and 15 give "<stem>_files", codes 12 and 0 give an
// empty string; the stem drops only the last extension.
void TestStoreShow::companionFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("folder");
    QTest::newRow("10") << "/d/p.htm" << 10 << "/d/p.files";
    QTest::newRow("14") << "/d/p.html" << 14 << "/d/p.files";
    QTest::newRow("13") << "/d/p.htm" << 13 << "/d/p_files";
    QTest::newRow("15 two dots") << "/d/a.b.htm" << 15 << "/d/a.b_files";
    // The dot in the directory is not an extension, so "page" keeps its whole name and the suffix
    // is appended.
    QTest::newRow("no extension") << "/d.x/page" << 14 << "/d.x/page.files";
    // A name that is only ".htm" keeps it as the stem, giving ".htm.files".
    QTest::newRow("hidden name") << "/d/.htm" << 14 << "/d/.htm.files";
    QTest::newRow("other code") << "/d/p.htm" << 12 << "";
    QTest::newRow("file") << "/d/p.htm" << 0 << "";
}

void TestStoreShow::companionFolder()
{
    QFETCH(QString, path);
    QFETCH(int, code);
    QFETCH(QString, folder);
    QCOMPARE(tallowmere::companionFolder(path, code), folder);
}

// Each row feeds progressDisplay (progress, maximum) pairs and checks where the gauge ends.
void TestStoreShow::progressDisplay_data()
{
    QTest::addColumn<QList<int>>("steps"); // progress, maximum pairs
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::newRow("coarse steps") << QList<int> {0, 100, 70, 100} << 100 << 70;
    // A progress of -1 marks the end of a load and shows as 0.
    QTest::newRow("finished shows 0 %") << QList<int> {80, 100, -1, 100} << 100 << 0;
    // A maximum of 0 leaves the range as it was: 100 from the setup, or 200 from an earlier step
    // in the next row.
    QTest::newRow("maximum 0 ignored") << QList<int> {50, 0} << 100 << 50;
    QTest::newRow("maximum 0 keeps earlier one") << QList<int> {10, 200, 150, 0} << 200 << 150;
    // 500 against a maximum of 100 ends at 100, the top of the range.
    QTest::newRow("above range held at the end") << QList<int> {500, 100} << 100 << 100;
}

void TestStoreShow::progressDisplay()
{
    QFETCH(QList<int>, steps);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QProgressBar gauge;
    gauge.setRange(0, 100);
    gauge.setValue(0);
    // Steps are taken in pairs; an odd trailing element would be skipped.
    for (int i = 0; i + 1 < steps.size(); i += 2)
        tallowmere::progressDisplay(&gauge, steps[i], steps[i + 1]);
    QCOMPARE(gauge.maximum(), maximum);
    QCOMPARE(gauge.value(), value);
}

// Stores edited text of a code 4 item and shows it again, checking the archive row, the tree node
// and the status bar.
void TestStoreShow::textRoundTrip()
{
    FakeWebView web;
    StateFixture f(web);
    QTreeWidgetItem* node = f.addItem("2024-05-01 10:00:00", "note", 4, ".txt");
    f.tree.setCurrentItem(node);
    const QString text = QStringLiteral("first line\nzweite Zeile: äöü\n中文一行\n\nlast");
    f.memo->setPlainText(text);
    // Marked modified like a user edit; the store must clear the mark.
    f.memo->document()->setModified(true);
    // The fixture clock fixes the modify time, so the stored timestamp is known in advance.
    f.clock.time = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5));

    QVERIFY(storeContent(f.state, "2024-05-01 10:00:00"));

    QString stored = text;
    // Lines are stored with CR LF: 10 + 20 + 12 + 4 bytes of UTF-8 text plus 4 breaks of 2 bytes
    // make SizeByte 54.
    stored.replace("\n", "\r\n");
    const qint32 bytes = stored.toUtf8().size();
    QCOMPARE(f.shell("select hex(plaintext) from paper"), QString(stored.toUtf8().toHex().toUpper()));
    QCOMPARE(f.shell("select sizebyte||'|'||modifytime from paper"), QString("%1|2025-01-02 03:04:05").arg(bytes));
    QVERIFY(!f.memo->document()->isModified());
    // The tree node's data is updated in place with the same size and time as the row.
    QCOMPARE(nodeData(node)->SizeByte, bytes);
    QCOMPARE(nodeData(node)->ModifyTime, QString("2025-01-02 03:04:05"));

    // Shown again: the editor holds the same lines, the status bar the row's values.
    f.memo->clear();
    showItem(f.state, "2024-05-01 10:00:00", "4");
    // Showing turns CR LF back, so the editor text equals the original with plain line feeds.
    QCOMPARE(f.memo->toPlainText(), text);
    QCOMPARE(f.stack.currentWidget(), f.memo);
    QVERIFY(!f.state.webFlag);
    QCOMPARE(f.panels[0].text(), QString("Created time : 2024-05-01 10:00:00"));
    QCOMPARE(f.panels[1].text(), QString("Last modified time : 2025-01-02 03:04:05"));
    QCOMPARE(f.panels[2].text(), "Size : " + tallowmere::sizeText(bytes));
    QCOMPARE(f.panels[3].text(), QString("Type : .txt"));
    // pendingSize and currentItemId now describe the item just shown.
    QCOMPARE(f.state.pendingSize, bytes);
    QCOMPARE(f.state.currentItemId, QString("2024-05-01 10:00:00"));
    QVERIFY(!QApplication::overrideCursor());
}

// An empty editor stores an empty string, not null, with size 0, and showing it clears whatever
// the editor held.
void TestStoreShow::emptyText()
{
    FakeWebView web;
    StateFixture f(web);
    f.addItem("2024-05-01 10:00:00", "empty", 4, ".txt");
    runStatement(f.pQ, "update paper set plaintext='old', sizebyte=3");
    f.memo->clear();
    QVERIFY(storeContent(f.state, "2024-05-01 10:00:00"));
    // quote() tells '' from NULL; the time is the fixture clock's, since this test does not set
    // it.
    QCOMPARE(f.shell("select quote(plaintext)||'|'||sizebyte||'|'||modifytime from paper"),
             QString("''|0|2024-05-17 21:04:09"));
    f.memo->setPlainText("something");
    showItem(f.state, "2024-05-01 10:00:00", "4");
    QCOMPARE(f.memo->toPlainText(), QString());
    QCOMPARE(f.panels[2].text(), QString("Size : 0 Bytes"));
}

// Titles whose UTF-8 form passes 255 bytes are shortened; the last two rows sit on the border set
// by the companion folder name.
void TestStoreShow::longTitlesShortened_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("ext"); // the extension the name must keep
    QTest::addColumn<bool>("shortened");
    QTest::newRow("300 x") << QString(300, u'x') << "" << true;
    // 150 ü are 300 bytes in UTF-8 though only 150 characters, so bytes decide.
    QTest::newRow("150 ü") << QString(150, QChar(0xfc)) << "" << true;
    QTest::newRow("100 Chinese .htm") << QString(100, QChar(0x4e2d)) + ".htm"
                                      << ".htm" << true;
    QTest::newRow("70 emoji .mht") << QString(70, u'x').replace(u'x', QString::fromUtf8("\xF0\x9F\x98\x80")) + ".mht"
                                   << ".mht" << true;
    QTest::newRow("ü at the cut") << QString(238, u'a') + QString(20, QChar(0xfc)) + ".pdf"
                                  << ".pdf" << true;
    QTest::newRow("long dotted sentence") << QString(200, u'a') + ". and then " + QString(100, u'b') << "" << true;
    // 249 + 4 = 253 bytes fit, and "<249 a>.files" is 249 + 6 = 255, still within the limit.
    QTest::newRow("fits with its companion folder") << QString(249, u'a') + ".htm"
                                                    << ".htm" << false;
    // One more character makes the companion folder 256 bytes, so the name is shortened although
    // the file name alone would fit.
    QTest::newRow("companion folder would not fit") << QString(250, u'a') + ".htm"
                                                    << ".htm" << true;
}

// Names from long titles fit the file system (and so does a companion folder
// beside them), are cut between whole characters, keep their extension, and
// stay apart when the titles differ only past the cut.
void TestStoreShow::longTitlesShortened()
{
    QFETCH(QString, title);
    QFETCH(QString, ext);
    QFETCH(bool, shortened);
    const QString name = tallowmere::safeFileName(title);
    QCOMPARE(name == title, !shortened);
    QVERIFY(name.toUtf8().size() <= 255);
    // A UTF-8 round trip would alter a name cut inside a character.
    QCOMPARE(QString::fromUtf8(name.toUtf8()), name); // no half character
    QVERIFY(!name.contains(QChar::ReplacementCharacter));
    QVERIFY(name.endsWith(ext));
    // Both folder suffixes must fit beside the name.
    QVERIFY(tallowmere::companionFolder(name, 14).toUtf8().size() <= 255);
    QVERIFY(tallowmere::companionFolder(name, 13).toUtf8().size() <= 255);
    QCOMPARE(tallowmere::safeFileName(title), name); // the same title, the same name
    if (shortened) {
        // The text before the last "~" is a prefix of the title, so the readable part survives.
        QVERIFY(title.startsWith(name.left(name.lastIndexOf(u'~'))));
        QString other = title;
        // A 'z' just before the extension lies far past the cut, yet must still give another name.
        other.insert(title.size() - ext.size(), u'z');
        QVERIFY(tallowmere::safeFileName(other) != name);
    }
}

// Items with titles too long for a file name are shown, companion folder and
// all; two that begin alike get a file each.
void TestStoreShow::longTitlesShown()
{
    FakeWebView web;
    StateFixture f(web);
    const QString longPage = QString(300, u'x') + ".htm";
    // The two PDF titles share their first 300 bytes and differ only in the final digit, beyond
    // the cut.
    const QString umlauts = QString(150, QChar(0xfc));
    f.state.captureSource = f.writeSource("page.htm", "<p>page</p>");
    f.writeSource("page.files/a.png", "png");
    f.addItem("2024-05-01 10:00:00", longPage, 14, ".htm");
    QVERIFY(storeContent(f.state, "2024-05-01 10:00:00"));
    f.state.captureSource = f.writeSource("one.pdf", "first");
    f.addItem("2024-05-01 10:00:01", umlauts + "1", 0, ".pdf");
    QVERIFY(storeContent(f.state, "2024-05-01 10:00:01"));
    f.state.captureSource = f.writeSource("two.pdf", "second");
    f.addItem("2024-05-01 10:00:02", umlauts + "2", 0, ".pdf");
    QVERIFY(storeContent(f.state, "2024-05-01 10:00:02"));

    showItem(f.state, "2024-05-01 10:00:00", "14");
    showItem(f.state, "2024-05-01 10:00:01", "0");
    showItem(f.state, "2024-05-01 10:00:02", "0");
    // One navigation per item, each to its own file.
    QCOMPARE(web.navigations.size(), 3);
    QCOMPARE(readFile(web.navigations[0]), QByteArray("<p>page</p>"));
    // The companion folder is rebuilt beside the shortened name and is found through
    // companionFolder of the shown path.
    QCOMPARE(readFile(tallowmere::companionFolder(web.navigations[0], 14) + "/a.png"), QByteArray("png"));
    QCOMPARE(readFile(web.navigations[1]), QByteArray("first"));
    QCOMPARE(readFile(web.navigations[2]), QByteArray("second"));
    for (const QString& shown : web.navigations) {
        // Every shown file sits directly in the temp folder and keeps its title's extension.
        QCOMPARE(QFileInfo(shown).path() + "/", f.tempFolder());
        QVERIFY(shown.endsWith(shown == web.navigations[0] ? ".htm" : ".pdf"));
    }
}

// Stores a code 14 page with a mixed companion folder, stores it again, then shows it and checks
// the rebuilt folder.
void TestStoreShow::pageWithCompanionFolder()
{
    FakeWebView web;
    StateFixture f(web);
    const QByteArray page = "<html><body><img src=\"page.files/a.png\"></body></html>";
    f.state.captureSource = f.writeSource("page.htm", page);
    f.writeSource("page.files/b.css", "body{}");
    f.writeSource("page.files/a.png", QByteArray(3000, 'A'));
    f.writeSource("page.files/c d's.js", QByteArray("x\0y", 3));
    // The hidden file and the file in "sub" are written so that their absence from fileblock shows
    // both are skipped.
    f.writeSource("page.files/.hidden", "not stored");
    f.writeSource("page.files/sub/inner.png", "not stored");
    f.addItem("2024-05-01 10:00:00", "page.htm", 14, ".htm");

    QVERIFY(storeContent(f.state, "2024-05-01 10:00:00"));
    QCOMPARE(f.shell("select hex(content) from paper"), QString(page.toHex().toUpper()));
    // thesize and length(block) agree for every row, and names with spaces and quotes are kept.
    QCOMPARE(f.shell("select group_concat(indexid||':'||TheFileName||':'||thesize||':'||length(block), ' ') "
                     "from (select * from fileblock order by indexid)"),
             QString("0:a.png:3000:3000 1:b.css:6:6 2:c d's.js:3:3"));
    // 78 00 79 is "x", NUL, "y": the zero byte in the middle is stored, not cut.
    QCOMPARE(f.shell("select hex(block) from fileblock where indexid=2"), QString("780079"));

    // A second store replaces the rows instead of doubling them.
    QVERIFY(storeContent(f.state, "2024-05-01 10:00:00"));
    // Three rows again after the second store, not six.
    QCOMPARE(f.shell("select count(*) from fileblock"), QString("3"));

    // Shown: the page and its rebuilt companion folder in the temporary folder.
    showItem(f.state, "2024-05-01 10:00:00", "14");
    const QString shown = f.tempFolder() + "page.htm";
    // The view navigates once, to the page file in the temp folder.
    QCOMPARE(web.navigations, QStringList {shown});
    QCOMPARE(readFile(shown), page);
    QCOMPARE(filesIn(f.tempFolder() + "page.files"), (QStringList {"a.png", "b.css", "c d's.js"}));
    QCOMPARE(readFile(f.tempFolder() + "page.files/a.png"), QByteArray(3000, 'A'));
    QCOMPARE(readFile(f.tempFolder() + "page.files/c d's.js"), QByteArray("x\0y", 3));
    // The web place is raised and webFlag set, since this item is a page.
    QCOMPARE(f.stack.currentWidget(), f.webPlace);
    QVERIFY(f.state.webFlag);
    QVERIFY(!QApplication::overrideCursor());
}

void TestStoreShow::pageWithoutCompanionFolder()
{
    FakeWebView web;
    StateFixture f(web);
    f.state.captureSource = f.writeSource("lone.htm", "<p>lone</p>");
    f.addItem("2024-05-01 10:00:00", "lone.htm", 15, ".htm");
    QVERIFY(storeContent(f.state, "2024-05-01 10:00:00"));
    // Code 15 stores the page alone, with no fileblock rows.
    QCOMPARE(f.shell("select cast(content as text)||'|'||(select count(*) from fileblock) from paper"),
             QString("<p>lone</p>|0"));
    showItem(f.state, "2024-05-01 10:00:00", "15");
    QCOMPARE(filesIn(f.tempFolder()), QStringList {"lone.htm"}); // no "lone_files"
    QCOMPARE(web.navigations, QStringList {f.tempFolder() + "lone.htm"});
}

void TestStoreShow::storedPageAndWebDocument()
{
    FakeWebView web;
    StateFixture f(web);
    // documentPresent makes the view hand out its document, which the store takes as the content.
    web.documentPresent = true;
    // The explicit length 24 keeps the bytes after the zero; without it the literal would end
    // there.
    web.document = QByteArray("<html>\0after zero</html>", 24); // no cut at a zero byte
    f.addItem("2024-05-01 10:00:00", "captured", 7);
    QVERIFY(storeContent(f.state, "2024-05-01 10:00:00"));
    // sizebyte counts all 24 bytes, the zero included.
    QCOMPARE(f.shell("select hex(content)||'|'||sizebyte||'|'||extname from paper"),
             QString(web.document.toHex().toUpper()) + "|24|.htm");
    QCOMPARE(f.state.pendingSize, 24);
    QCOMPARE(f.state.pendingExt, QString(".htm"));

    showItem(f.state, "2024-05-01 10:00:00", "7");
    // Shown by loading the stored bytes into the view, so no file is navigated to.
    QCOMPARE(web.loadedDocuments, QList<QByteArray> {web.document});
    QCOMPARE(f.panels[3].text(), QString("Type : .htm"));
    QVERIFY(web.navigations.isEmpty());
}

// A failed store leaves the previous content and companion rows untouched and reports why in
// status panel 0.
void TestStoreShow::failedStoreKeepsWhatWasStored()
{
    FakeWebView web;
    StateFixture f(web);
    f.state.captureSource = f.writeSource("page.htm", "<p>v1</p>");
    f.writeSource("page.files/one.png", "1");
    f.writeSource("page.files/two.png", "2");
    f.addItem("2024-05-01 10:00:00", "page.htm", 14, ".htm");
    QVERIFY(storeContent(f.state, "2024-05-01 10:00:00"));

    // The file has gone: the row and its companion rows stay as they were.
    f.state.captureSource = f.src("gone.htm");
    QVERIFY(!storeContent(f.state, "2024-05-01 10:00:00"));
    QCOMPARE(f.shell("select cast(content as text)||'|'||(select group_concat(TheFileName) from fileblock) from paper"),
             QString("<p>v1</p>|one.png,two.png"));
    QVERIFY2(f.panels[0].text().startsWith("The content of item 2024-05-01 10:00:00 could not be stored: "),
             qPrintable(f.panels[0].text()));
    QVERIFY(f.panels[0].text().contains("gone.htm"));

    // A file above the engine's limit (sparse, so it costs no disk) is refused with its reason.
    f.state.captureSource = f.src("huge.bin");
    QFile huge(f.state.captureSource);
    // resize makes a sparse file one byte over the 1000000000-byte limit quoted in the message.
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(1'000'000'001));
    huge.close();
    QVERIFY(!storeContent(f.state, "2024-05-01 10:00:00"));
    QVERIFY2(
        f.panels[0].text().endsWith("1000000001 bytes is too large: a single value holds at most 1000000000 bytes"),
        qPrintable(f.panels[0].text()));
    QCOMPARE(f.shell("select cast(content as text)||'|'||(select count(*) from fileblock) from paper"),
             QString("<p>v1</p>|2"));

    // No row: nothing is created.
    f.state.captureSource = f.src("page.htm");
    // An unknown id fails without inserting a row; the count stays at 1.
    QVERIFY(!storeContent(f.state, "no such id"));
    QCOMPARE(f.shell("select count(*) from paper"), QString("1"));
    // An empty id is no store at all.
    QVERIFY(storeContent(f.state, QString()));
}

// When the view throws while handing out its document, the store returns false and the old blob
// and size stay.
void TestStoreShow::failedDocumentSaveKeepsOldDocument()
{
    StuckWebView web;
    StateFixture f(web);
    f.addItem("2024-05-01 10:00:00", "captured", 7, ".htm");
    // Ten bytes of old content are planted so any overwrite would show.
    runStatement(f.pQ, "update paper set content=cast('<p>old</p>' as blob), sizebyte=10");
    QVERIFY(!storeContent(f.state, "2024-05-01 10:00:00"));
    QCOMPARE(f.shell("select cast(content as text)||'|'||sizebyte from paper"), QString("<p>old</p>|10"));
    QVERIFY(f.panels[0].text().endsWith("The web view did not hand out its document in time"));
    // The archive takes the next statement as before.
    QVERIFY(runStatement(f.pQ, "update paper set title='t'"));
    QCOMPARE(f.shell("select title from paper"), QString("t"));
}

// Only a changed text item with "Autosave Text" ticked is stored when another item is shown; file
// and code 14 items are never stored this way.
void TestStoreShow::autosave_data()
{
    QTest::addColumn<int>("currentCode");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("stored");
    QTest::newRow("text, ticked, changed: stored") << 4 << true << true << true;
    QTest::newRow("not ticked: lost") << 4 << false << true << false;
    QTest::newRow("unchanged: nothing") << 4 << true << false << false;
    QTest::newRow("current item a file: left alone") << 0 << true << true << false;
    QTest::newRow("current item a page of 14: left alone") << 14 << true << true << false;
}

void TestStoreShow::autosave()
{
    QFETCH(int, currentCode);
    QFETCH(bool, ticked);
    QFETCH(bool, changed);
    QFETCH(bool, stored);
    FakeWebView web;
    StateFixture f(web);
    f.addItem("2024-05-01 10:00:00", "first", currentCode);
    f.addItem("2024-05-01 10:00:01", "second", 4);
    // Both rows start alike; the second then gets its own text, which the editor must show
    // afterwards.
    runStatement(f.pQ, "update paper set plaintext='before', content=cast('bytes' as blob)");
    runStatement(f.pQ, "update paper set plaintext='second text' where id='2024-05-01 10:00:01'");
    // A capture source of another item must never reach the current one.
    f.state.captureSource = f.writeSource("other.htm", "OTHER");
    f.writeSource("other.files/x.png", "x");
    f.state.currentItemId = "2024-05-01 10:00:00";
    f.memo->setPlainText("edited");
    f.memo->document()->setModified(changed);
    f.autoSave.setChecked(ticked);

    // Leaving the first item for the second is what triggers the autosave.
    showItem(f.state, "2024-05-01 10:00:01", "4");

    QCOMPARE(f.shell("select plaintext||'|'||cast(content as text) from paper where id='2024-05-01 10:00:00'"),
             QString(stored ? "edited|bytes" : "before|bytes"));
    // No fileblock rows: the other item's capture source was not stored with the current one.
    QCOMPARE(f.shell("select count(*) from fileblock"), QString("0"));
    QCOMPARE(f.memo->toPlainText(), QString("second text"));
    QVERIFY(!f.memo->document()->isModified());
    QCOMPARE(f.state.currentItemId, QString("2024-05-01 10:00:01"));
}

// Each row changes one condition against the first, which stores.
void TestStoreShow::storeAfterPause_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<bool>("ticked");  // "Autosave Text"
    QTest::addColumn<bool>("allowed"); // false: the window is locked
    QTest::addColumn<bool>("busy");    // a transaction is open when the pause ends
    QTest::addColumn<bool>("stored");
    QTest::newRow("text item") << 4 << true << true << true << false << true;
    QTest::newRow("nothing typed") << 4 << false << true << true << false << false;
    QTest::newRow("page item") << 5 << true << true << true << false << false;
    QTest::newRow("Autosave Text off") << 4 << true << false << true << false << false;
    QTest::newRow("locked") << 4 << true << true << false << false << false;
    // The store is held back while the transaction is open and happens after the commit.
    QTest::newRow("after the transaction") << 4 << true << true << true << true << true;
}

// Typing is stored once it pauses, as the autosave on leaving would store it,
// and never inside other work's transaction.
void TestStoreShow::storeAfterPause()
{
    QFETCH(int, code);
    QFETCH(bool, typed);
    QFETCH(bool, ticked);
    QFETCH(bool, allowed);
    QFETCH(bool, busy);
    QFETCH(bool, stored);
    FakeWebView web;
    StateFixture f(web);
    f.addItem("2024-05-01 10:00:00", "note", code);
    runStatement(f.pQ, "update paper set plaintext='before', content=cast('bytes' as blob)");
    f.state.currentItemId = "2024-05-01 10:00:00";
    f.memo->setPlainText("before");
    f.memo->document()->setModified(false);
    f.autoSave.setChecked(ticked);
    // The predicate answers whether storing is allowed now; false plays a locked window.
    TypingStore typing(f.state, [&] { return allowed; });
    // A 30 ms pause keeps the 300 ms wait below well past it.
    typing.setPause(std::chrono::milliseconds(30));
    if (busy)
        f.pQ.connection()->begin();
    if (typed) {
        f.memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(f.memo, " typed");
    }
    // Typing into the editor makes a store pending; setPlainText above did not.
    QCOMPARE(typing.pending(), typed);
    const QString row = "select plaintext || '|' || SizeByte from paper where id='2024-05-01 10:00:00'";
    QTest::qWait(300);
    if (busy) {
        // While the transaction is open the row keeps "before|0" and the store stays pending for
        // the next pause.
        QCOMPARE(f.shell(row), QString("before|0"));
        QVERIFY(typing.pending()); // tries again after the next pause
        f.pQ.connection()->commit();
    }
    if (stored) {
        // "before typed" is 6 + 6 = 12 UTF-8 bytes, so SizeByte becomes 12; QTRY_COMPARE waits for
        // the retried store.
        QTRY_COMPARE(f.shell(row), QString("before typed|12"));
        QVERIFY(!f.memo->document()->isModified());
    } else {
        // The extra wait gives a store that should not happen time to appear before the row is
        // checked.
        QTest::qWait(100);
        QCOMPARE(f.shell(row), QString("before|0"));
        QCOMPARE(f.memo->document()->isModified(), typed);
    }
    // Whatever the row, nothing is left pending at the end.
    QVERIFY(!typing.pending());
}

// When the autosave of the current item fails, the show is abandoned: the edited text, its
// modified mark and the current id stay, and the failure is in status panel 0.
void TestStoreShow::failedAutosaveKeepsEditedText()
{
    FakeWebView web;
    StateFixture f(web);
    f.addItem("2024-05-01 10:00:01", "second", 4);
    runStatement(f.pQ, "update paper set plaintext='second text'");
    f.state.currentItemId = "2024-05-01 10:00:00"; // its row is gone
    f.memo->setPlainText("edited");
    f.memo->document()->setModified(true);

    showItem(f.state, "2024-05-01 10:00:01", "4");
    QCOMPARE(f.memo->toPlainText(), QString("edited"));
    QVERIFY(f.memo->document()->isModified());
    QCOMPARE(f.state.currentItemId, QString("2024-05-01 10:00:00"));
    QCOMPARE(f.panels[0].text(),
             QString("The content of item 2024-05-01 10:00:00 could not be stored: the item is not in the archive"));
    QVERIFY(!QApplication::overrideCursor());

    // With "Autosave Text" unticked the user may leave the text behind.
    f.autoSave.setChecked(false);
    // Unticked, the show proceeds and the edited text is replaced.
    showItem(f.state, "2024-05-01 10:00:01", "4");
    QCOMPARE(f.memo->toPlainText(), QString("second text"));
}

void TestStoreShow::titleWithoutExtensionGetsIt()
{
    // A captured archive is titled by its page; the file shown must still be an archive.
    FakeWebView web;
    StateFixture f(web);
    // The source begins with a MIME header like a real archive.
    f.state.captureSource = f.writeSource("20240501100000.mht", "MIME-Version: 1.0\r\n");
    f.addItem("2024-05-01 10:00:00", "News of the day", 8, ".mht");
    f.addItem("2024-05-01 10:00:01", "notes.MHT", 8, ".mht");
    QVERIFY(storeContent(f.state, "2024-05-01 10:00:00"));
    QVERIFY(storeContent(f.state, "2024-05-01 10:00:01"));
    showItem(f.state, "2024-05-01 10:00:00", "8");
    showItem(f.state, "2024-05-01 10:00:01", "8");
    // A title with no extension gets ".mht" appended; "notes.MHT" already ends in it, case aside,
    // and is kept unchanged.
    QCOMPARE(web.navigations, (QStringList {f.tempFolder() + "News of the day.mht", f.tempFolder() + "notes.MHT"}));
}

// Titles naming other places become names inside the temp folder; the folder name comes from the
// safe file name, so ".." ends as "_" and "_.files".
void TestStoreShow::titlesStayInsideTempFolder_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("folder");
    QTest::newRow("up") << "../evil.htm"
                        << ".._evil.htm"
                        << ".._evil.files";
    QTest::newRow("absolute") << "/tmp/evil.htm"
                              << "_tmp_evil.htm"
                              << "_tmp_evil.files";
    QTest::newRow("dotdot") << ".."
                            << "_"
                            << "_.files";
    QTest::newRow("dot") << "."
                         << "_"
                         << "_.files";
}

void TestStoreShow::titlesStayInsideTempFolder()
{
    QFETCH(QString, title);
    QFETCH(QString, file);
    QFETCH(QString, folder);
    FakeWebView web;
    StateFixture f(web);
    f.state.captureSource = f.writeSource("page.htm", "<p>page</p>");
    f.writeSource("page.files/i.png", "i");
    f.addItem("2024-05-01 10:00:00", title, 14);
    QVERIFY(storeContent(f.state, "2024-05-01 10:00:00"));
    // A companion file name that tries to leave its folder too.
    runStatement(f.pQ, "update fileblock set TheFileName='../../x.png'");

    showItem(f.state, "2024-05-01 10:00:00", "14");
    // The work folder still holds only "src" and "temp", so nothing was written beside them.
    QCOMPARE(filesIn(f.work.path()), (QStringList {"src", "temp"}));
    QStringList expected {file, folder};
    expected.sort();
    QCOMPARE(filesIn(f.tempFolder()), expected);
    // The stored companion name is made safe the same way, its slashes turned into "_".
    QCOMPARE(filesIn(f.tempFolder() + folder), QStringList {".._.._x.png"});
    QCOMPARE(readFile(f.tempFolder() + file), QByteArray("<p>page</p>"));
    QCOMPARE(web.navigations, QStringList {f.tempFolder() + file});
}

// A title of a megabyte names the shown file cut to what a file name holds,
// its extension and its companion folder kept.
void TestStoreShow::longTitleShownUnderFittedName_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("tail"); // of the title
    QTest::newRow("page with companion folder") << 14 << ".htm"
                                                << ".htm";
    // " end" has no extension, so the code 8 archive name gains ".mht".
    QTest::newRow("archive titled by its page") << 8 << ".mht"
                                                << " end";
}

void TestStoreShow::longTitleShownUnderFittedName()
{
    QFETCH(int, code);
    QFETCH(QString, ext);
    QFETCH(QString, tail);
    FakeWebView web;
    StateFixture f(web);
    f.state.captureSource = f.writeSource("page" + ext, "<p>page</p>");
    f.writeSource("page.files/i.png", "i");
    // 1 << 20 = 1048576 characters of é, two bytes each in UTF-8, make the title alone 2 MiB.
    const QString title = QString(1 << 20, QChar(0x00e9)) + tail;
    f.addItem("2024-05-01 10:00:00", title, code, ext);
    QVERIFY(storeContent(f.state, "2024-05-01 10:00:00"));
    showItem(f.state, "2024-05-01 10:00:00", QString::number(code));
    QCOMPARE(web.navigations.size(), 1);
    const QString name = QFileInfo(web.navigations.first()).fileName();
    QVERIFY(name.toUtf8().size() <= kMaxFileNameBytes);
    // The folder is computed with code 14 even for the archive row, so the shortened name leaves
    // room for ".files" whatever the code.
    const QString folder = QFileInfo(tallowmere::companionFolder(web.navigations.first(), 14)).fileName();
    QVERIFY(folder.toUtf8().size() <= kMaxFileNameBytes);
    // The first hundred characters of the title stay readable in the name.
    QVERIFY(name.startsWith(QString(100, QChar(0x00e9))));
    QVERIFY(name.endsWith(ext));
    QCOMPARE(readFile(web.navigations.first()), QByteArray("<p>page</p>"));
    if (code == 14)
        QCOMPARE(filesIn(tallowmere::companionFolder(web.navigations.first(), code)), QStringList {"i.png"});
}

// A missing row throws ActionError and an unwritable temp folder throws EngineError; both leave
// the cursor restored and the view untouched.
void TestStoreShow::missingItemEndsShowAndRestoresCursor()
{
    FakeWebView web;
    StateFixture f(web);
    QVERIFY_THROWS_EXCEPTION(ActionError, showItem(f.state, "no such id", "14"));
    QVERIFY(!QApplication::overrideCursor());
    // A file that cannot be written ends the show the same way.
    f.addItem("2024-05-01 10:00:00", "page.htm", 0);
    // The temp folder points at a path that does not exist, so writing the shown file fails.
    f.state.tempFolder = f.work.path() + "/no/such/folder/";
    QVERIFY_THROWS_EXCEPTION(EngineError, showItem(f.state, "2024-05-01 10:00:00", "0"));
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(web.navigations.isEmpty());
}

QTEST_MAIN(TestStoreShow)
#include "test_store_show.moc"
