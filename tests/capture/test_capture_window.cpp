// Captures that reach the main window: through its automation service on a
// private session bus, called by gdbus as a real client, and through the
// command line, over a real archive with the scripted web view.

#include "app/MainForm.h"
#include "capture/PageHandover.h"
#include "catalog/NodeData.h"
#include "tests/support/ArchiveFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowFixture.h"

#include <QDBusConnection>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QStackedWidget>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QtTest>

using namespace tallowmere;

namespace {

QString gdbusAddNode(const QString& list, int type)
{
    QProcess p;
    p.start(QStringLiteral("gdbus"),
            {"call", "--session", "-d", "Brambook.NewNode", "-o", "/NewNode", "-m", "Brambook.INewNode.AddNode", "--",
             list, QString::number(type)});
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000))
        p.kill();
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

// A page handed over in the runtime folder, as the browser bridge leaves it.
QString gdbusAddCapture(const QString& runtime, const QByteArray& bytes, const QString& kind, const QString& title)
{
    static int n = 0;
    const QString path = runtime + QStringLiteral("/snagwick-%1.capture").arg(++n);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QStringLiteral("not written");
    f.close();
    QProcess p;
    p.start(QStringLiteral("gdbus"),
            {"call", "--session", "-d", "Brambook.NewNode", "-o", "/NewNode", "-m", "Brambook.INewNode.AddCapture",
             "--", path, kind, "http://h/p", title});
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000))
        p.kill();
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

// A private runtime folder of its own for the length of a test, where the
// bridge hands pages over.
struct RuntimeFolder {
    QTemporaryDir dir;
    QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    RuntimeFolder()
    {
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    }
    ~RuntimeFolder() { qputenv("XDG_RUNTIME_DIR", saved); }
    QString path() const { return dir.path(); }
};

} // namespace

class TestCaptureWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus (dbus-run-session)");
    }

    void directoryCapture_data()
    {
        QTest::addColumn<bool>("overTheBus"); // else on the command line
        QTest::newRow("AddNode") << true;
        QTest::newRow("command line") << false;
    }

    // A directory captured with code 11 is imported below its own item, a text
    // item that starts empty like one made from the New Item dialog; the
    // window ends on that item's text, so the gauge does not lie over the
    // status bar's second panel.
    void directoryCapture()
    {
        QFETCH(bool, overTheBus);
        test::ArchiveFolder archive;
        QTemporaryDir source;
        for (const char* name : {"notes.txt", "page.htm"}) {
            QFile f(source.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("some text");
        }
        test::ScriptedPrompter prompter;
        const QString capture = QStringLiteral("11()") + source.path();
        auto form = test::makeWindow(archive.folder(), &prompter, nullptr, overTheBus ? QString() : capture);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        if (overTheBus) {
            QVERIFY(form->claimAutomationService());
            form->Memo->setPlainText(QStringLiteral("text of the item shown before"));
            QCOMPARE(gdbusAddNode(QStringLiteral("[<''>, <'%1'>]").arg(source.path()), 11), QStringLiteral("(1,)"));
        }

        const QString dirName = QFileInfo(source.path()).fileName();
        QCOMPARE(test::runShell(archive.path,
                                QStringLiteral("select group_concat(title, ' ') from (select title from paper "
                                               "where ParentPaperID <> '0' order by title); "
                                               "select title || '|' || typeid || '|' || coalesce(plaintext, '') "
                                               "from paper where ParentPaperID = '0';"))
                     .out,
                 QStringLiteral("notes.txt page.htm\n%1|4|").arg(dirName));
        QCOMPARE(form->Panel2->currentWidget(), form->Memo);
        QVERIFY(!form->state().webFlag);
        QVERIFY(!form->CGauge1->isVisible());
        QVERIFY(form->state().statusPanels[1]->isVisible());
        form->close();
    }

    // Pages the browser handed over become items from their bytes, each the
    // sibling below the selected item, and are shown from the archive: the
    // web view never loads their address.
    void handedOverPages()
    {
        test::ArchiveFolder archive;
        const RuntimeFolder runtime;
        test::ScriptedPrompter prompter;
        FakeWebView* web = nullptr;
        auto form = test::makeWindow(archive.folder(), &prompter, &web);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY(form->claimAutomationService());
        const int navigations = web->navigations.size();

        QCOMPARE(
            gdbusAddCapture(runtime.path(), joinTextCapture("<p>first: one</p>", "first: one"), "text", "A: first"),
            QStringLiteral("(1,)"));
        QTreeWidgetItem* first = form->TreeView_Main->currentItem();
        const QByteArray archiveBytes("MIME-Version: 1.0\r\n\r\n\x00\xff whole bytes");
        QCOMPARE(gdbusAddCapture(runtime.path(), archiveBytes, "archive", "second"), QStringLiteral("(1,)"));
        form->TreeView_Main->setCurrentItem(first);
        QCOMPARE(gdbusAddCapture(runtime.path(), joinTextCapture("<p>third</p>", "third"), "text", ""),
                 QStringLiteral("(1,)"));

        QCOMPARE(
            test::runShell(archive.path,
                           QStringLiteral("select title || '|' || typeid || '|' || extname || '|' || sizebyte || '|' "
                                          "|| coalesce(plaintext, '') from paper order by indexid;"))
                .out,
            QStringLiteral("A: first|5|.htm|17|first: one\nh|5|.htm|12|third\nsecond|8|.mht|%1|")
                .arg(archiveBytes.size()));
        QCOMPARE(test::runShell(archive.path, QStringLiteral("select hex(content) from paper where typeid = 8;")).out,
                 QString::fromLatin1(archiveBytes.toHex().toUpper()));
        // The archive is shown from the private folder; no address is loaded.
        for (const QString& address : web->navigations.mid(navigations))
            QVERIFY2(!address.contains(QLatin1String("http://h/p")), qPrintable(address));
        QCOMPARE(QDir(runtime.path()).entryList(QDir::Files), QStringList());
        form->close();
    }

    // A call that stores nothing (its file is not there) answers with an
    // error that says why, and leaves no row and no node behind.
    void addNodeThatStoresNothing_data()
    {
        QTest::addColumn<int>("code");
        for (int code : {0, 3, 5, 6, 9, 10, 11, 12, 13, 14, 15})
            QTest::addRow("code %d", code) << code;
    }
    void addNodeThatStoresNothing()
    {
        QFETCH(int, code);
        test::ArchiveFolder archive;
        archive.connect()->exec(QStringLiteral("insert into paper(id,title,ParentPaperID,indexid,typeid,plaintext) "
                                               "values('a','A','0',0,4,'kept')"));
        test::ScriptedPrompter prompter;
        auto form = test::makeWindow(archive.folder(), &prompter);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY(form->claimAutomationService());
        form->TreeView_Main->setCurrentItem(form->TreeView_Main->topLevelItem(0));

        const QString reply = gdbusAddNode(QStringLiteral("[<'about:blank'>, <'no-such-file'>]"), code);
        QVERIFY2(reply.contains(QLatin1String("org.freedesktop.DBus.Error.Failed"))
                     && reply.contains(QLatin1String("no-such-file")) && reply.contains(QLatin1String("nothing was")),
                 qPrintable(reply));
        QCOMPARE(test::runShell(archive.path, QStringLiteral("select group_concat(id) from paper;")).out,
                 QStringLiteral("a"));
        QCOMPARE(form->TreeView_Main->topLevelItemCount(), 1);
        QCOMPARE(form->TreeView_Main->topLevelItem(0)->childCount(), 0);
        QVERIFY(prompter.errors.isEmpty()); // the caller is told, not a message box
        form->close();
    }

    // What AddNode stores is recorded as it is: a file's own size and
    // extension, and a text item's ".txt" even after a web archive's ".mht".
    void addNodeRecordsWhatItStores()
    {
        test::ArchiveFolder archive;
        const RuntimeFolder runtime;
        QTemporaryDir source;
        const QString file = source.filePath(QStringLiteral("Report.PDF"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray piece(1 << 20, 'p');
            for (int i = 0; i < 5; ++i)
                f.write(piece);
        }
        test::ScriptedPrompter prompter;
        auto form = test::makeWindow(archive.folder(), &prompter);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY(form->claimAutomationService());

        QCOMPARE(gdbusAddCapture(runtime.path(), "MIME-Version: 1.0\r\n\r\narchive", "archive", "Archived"),
                 QStringLiteral("(1,)"));
        QCOMPARE(gdbusAddNode(QStringLiteral("[<'about:blank'>, <'c:\\\\Note'>]"), 4), QStringLiteral("(1,)"));
        QCOMPARE(gdbusAddNode(QStringLiteral("[<'about:blank'>, <'%1'>]").arg(file), 0), QStringLiteral("(1,)"));
        QCOMPARE(
            test::runShell(archive.path,
                           QStringLiteral("select title || '|' || typeid || '|' || ExtName from paper order by rowid; "
                                          "select SizeByte || '|' || length(content) from paper where typeid = 0;"))
                .out,
            QStringLiteral("Archived|8|.mht\nNote|4|.txt\nReport.PDF|0|.pdf\n5242880|5242880"));
        const TNodeData* last = nodeData(form->TreeView_Main->currentItem());
        QVERIFY(last);
        QCOMPARE(last->ExtName, QStringLiteral(".pdf"));
        QCOMPARE(last->SizeByte, 5242880);
        form->close();
    }
};

QTEST_MAIN(TestCaptureWindow)
#include "test_capture_window.moc"
