// Items the web engine does not show go to the desktop's program for their
// type: the engine hands such a file on, the program registered on the
// desktop (a handler of this test's own, found by the real xdg-mime and
// started by the real xdg-open) gets it, and the web view says what happened
// instead of keeping the page shown before.
#include "tests/support/StateFixture.h"
#include "app/MainForm.h"
#include "content/WebEngineView.h"
#include "tests/support/PageProbe.h"
#include "tests/support/TinyHttpServer.h"

#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using namespace tallowmere;

namespace {

constexpr int kWaitMs = tallowmere::test::kPageWaitMs;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A desktop of its own: XDG folders in a temporary folder, with a program for
// PDF files when asked for. The program writes the path it was given to a file.
struct Desktop {
    QTemporaryDir dir;
    QString marker = dir.filePath("opened.txt");

    explicit Desktop(bool withPdfProgram)
    {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
            QDir().mkpath(dir.filePath(QString::fromLatin1(name)));
            qputenv(name, QFile::encodeName(dir.filePath(QString::fromLatin1(name))));
        }
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DESKTOP_SESSION");
        qputenv("BROWSER", "false"); // nothing may stand in for a missing program
        // The types as the system knows them, without the system's programs.
        QFile::link("/usr/share/mime", dir.filePath("XDG_DATA_DIRS/mime"));
        if (!withPdfProgram)
            return;
        const QString handler = dir.filePath("viewer.sh");
        writeFile(handler, "#!/bin/sh\nprintf '%s' \"$1\" > '" + QFile::encodeName(marker) + "'\n");
        QFile::setPermissions(handler, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        writeFile(dir.filePath("XDG_DATA_HOME/applications/test-viewer.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Test Viewer\nExec=" + QFile::encodeName(handler)
                      + " %f\nMimeType=application/pdf;\n");
        writeFile(dir.filePath("XDG_CONFIG_HOME/mimeapps.list"),
                  "[Default Applications]\napplication/pdf=test-viewer.desktop\n");
    }
};

// A small PDF file, printed by the engine itself.
QByteArray pdfBytes()
{
    WebEngineView web;
    web.loadDocument("<h1>PDF content</h1>");
    QTemporaryDir dir;
    if (!web.printToPdf(dir.filePath("made.pdf")))
        qFatal("no PDF");
    return readFile(dir.filePath("made.pdf"));
}

} // namespace

class TestShowOutside : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void engineHandsOnWhatItCannotShow_data();
    void engineHandsOnWhatItCannotShow();
    void windowSaysWhatBecameOfTheItem_data();
    void windowSaysWhatBecameOfTheItem();
    void storedPageLinkOpensInTheBrowser();

private:
    QByteArray m_pdf;
};

void TestShowOutside::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable("xdg-open").isEmpty(), "xdg-utils is missing (scripts/setup.sh)");
    m_pdf = pdfBytes();
    QVERIFY(m_pdf.startsWith("%PDF"));
}

void TestShowOutside::engineHandsOnWhatItCannotShow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("shown");
    QTest::newRow("pdf") << "doc.pdf" << false;
    QTest::newRow("zip") << "files.zip" << false;
    QTest::newRow("html") << "page.htm" << true;
}

void TestShowOutside::engineHandsOnWhatItCannotShow()
{
    QFETCH(QString, name);
    QFETCH(bool, shown);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(writeFile(path,
                      name.endsWith(".pdf")       ? m_pdf
                          : name.endsWith(".zip") ? QByteArray("PK\x03\x04 zip")
                                                  : "<p>page</p>"));
    WebEngineView web;
    web.loadDocument("<p>before</p>");
    QSignalSpy handedOn(&web, &WebView::cannotShow);
    QSignalSpy complete(&web, &WebView::documentComplete);
    web.navigate(path);
    QVERIFY(QTest::qWaitFor([&] { return !handedOn.isEmpty() || !complete.isEmpty(); }, kWaitMs));
    QTest::qWait(300); // a second answer, if any, would come now
    QCOMPARE(complete.size(), shown ? 1 : 0);
    QCOMPARE(handedOn.size(), shown ? 0 : 1);
    if (!shown)
        QCOMPARE(handedOn.first().first().toString(), path);
}

void TestShowOutside::windowSaysWhatBecameOfTheItem_data()
{
    QTest::addColumn<bool>("withProgram");
    QTest::addColumn<QString>("notice");
    QTest::newRow("program set") << true << "Opened with Test Viewer";
    QTest::newRow("no program set") << false << "no program is set";
}

void TestShowOutside::windowSaysWhatBecameOfTheItem()
{
    QFETCH(bool, withProgram);
    QFETCH(QString, notice);
    Desktop desktop(withProgram);
    test::ArchiveFolder archive;
    auto hex = [](const QByteArray& b) { return QString("X'%1'").arg(QString::fromLatin1(b.toHex())); };
    archive.connect()->exec(
        "insert into paper(id,title,ParentPaperID,indexid,typeid,createtime,ModifyTime,ExtName,SizeByte,content) values"
        "('2024-01-01 00:00:01','A page','0',0,5,'2024-01-01 00:00:01','2024-01-01 00:00:01','.htm',20,"
        + hex("<h2>Stored page</h2>")
        + "),"
          "('2024-01-01 00:00:02','Report','0',1,0,'2024-01-01 00:00:02','2024-01-01 00:00:02','.pdf',"
        + QString::number(m_pdf.size()) + "," + hex(m_pdf) + ");");
    QDir(archive.folder()).mkpath("temp");
    test::ScriptedPrompter prompter;
    MainFormOptions o;
    o.programFolder = archive.folder();
    o.tempFolder = archive.folder() + "temp/";
    o.prompter = &prompter;
    TForm_Main form(std::move(o));
    form.resize(900, 600);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* tree = form.findChild<QTreeWidget*>("TreeView_Main");
    WebView* web = form.state().web;

    tree->setCurrentItem(tree->topLevelItem(0));
    QTest::keyClick(tree, Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return web->pageText().contains("Stored page"); }, kWaitMs));

    tree->setCurrentItem(tree->topLevelItem(1));
    QTest::keyClick(tree, Qt::Key_Return);
    QVERIFY2(QTest::qWaitFor([&] { return web->pageText().contains(notice); }, kWaitMs), qPrintable(web->pageText()));
    QVERIFY(!web->pageText().contains("Stored page"));
    QVERIFY(web->pageText().contains("Report.pdf"));
    const QString shown = archive.folder() + "temp/Report.pdf";
    if (withProgram)
        QVERIFY(QTest::qWaitFor([&] { return readFile(desktop.marker) == QFile::encodeName(shown); }, kWaitMs));
    else
        QVERIFY(!QFile::exists(desktop.marker));

    const QString shot = qEnvironmentVariable("TM_SCREENSHOT");
    if (!shot.isEmpty())
        QVERIFY(form.grab().save(shot.arg(withProgram ? "program" : "none")));
}

// A stored page shown in the window reaches none of the sites it names; the
// status bar says that what it would take from the web was left out, and a
// click on one of its links opens the user's browser (the program set on the
// desktop, started by the real xdg-open), while the view keeps the page.
void TestShowOutside::storedPageLinkOpensInTheBrowser()
{
    Desktop desktop(false);
    const QString browser = desktop.dir.filePath("browser.sh");
    QVERIFY(writeFile(browser, "#!/bin/sh\nprintf '%s' \"$1\" > '" + QFile::encodeName(desktop.marker) + "'\n"));
    QFile::setPermissions(browser, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("BROWSER", QFile::encodeName(browser));
    const auto noBrowser = qScopeGuard([] { qputenv("BROWSER", "false"); });
    test::TinyHttpServer site;
    QVERIFY(site.start());
    const QString link = site.url("/elsewhere");
    const QString page = QStringLiteral(
                             "<html><head><link rel=stylesheet href=\"%1\"></head><body>"
                             "<p>Stored page</p><img src=\"%2\"><a href=\"%3\" style=\"position:fixed; "
                             "left:0; top:0; width:100%; height:100%; display:block\">a link</a></body></html>")
                             .arg(site.url("/style.css"), site.url("/pic.png"), link);
    test::ArchiveFolder archive;
    archive.connect()->exec(
        "insert into paper(id,title,ParentPaperID,indexid,typeid,createtime,ModifyTime,ExtName,SizeByte,content) values"
        "('2024-01-01 00:00:01','A page','0',0,5,'2024-01-01 00:00:01','2024-01-01 00:00:01','.htm',20,X'"
        + QString::fromLatin1(page.toUtf8().toHex()) + "');");
    test::ScriptedPrompter prompter;
    MainFormOptions o;
    o.programFolder = archive.folder();
    o.tempFolder = archive.folder() + "temp/";
    QDir(archive.folder()).mkpath("temp");
    o.prompter = &prompter;
    TForm_Main form(std::move(o));
    form.resize(900, 600);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* tree = form.findChild<QTreeWidget*>("TreeView_Main");
    WebView* web = form.state().web;
    QLabel* status = form.state().statusPanels[0];

    tree->setCurrentItem(tree->topLevelItem(0));
    QTest::keyClick(tree, Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return web->pageText().contains("Stored page"); }, kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(status->text().contains("left out"), kWaitMs);
    QVERIFY2(status->text().contains("web archive"), qPrintable(status->text()));

    QWidget* view = web->widget();
    QTest::mouseClick(view->focusProxy() ? view->focusProxy() : view, Qt::LeftButton, {}, QPoint(200, 200));
    QVERIFY(QTest::qWaitFor([&] { return readFile(desktop.marker) == link.toUtf8(); }, kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(status->text().contains("Opened " + link), kWaitMs);
    QVERIFY(web->pageText().contains("Stored page"));
    QCOMPARE(site.requested, QStringList());
}

int main(int argc, char** argv)
{
    tallowmere::registerWebSchemes(); // before the application object, as the program does
    QApplication app(argc, argv);
    TestShowOutside test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_show_outside.moc"
