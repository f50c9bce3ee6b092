// tallowmere-cli beside the open window, on a private session bus: the window
// follows the command's changes, a backup taken while the window adds items
// is sound, the example script of the README runs, and the command's add of
// a directory stores what the window's import stores, and an import goes on
// whole while another program changes the archive.

#include "app/MainForm.h"
#include "catalog/CatalogTree.h"
#include "catalog/MoveItems.h"
#include "catalog/NodeData.h"
#include "common/InstanceGuard.h"
#include "common/MainState.h"
#include "store/TypeCode.h"
#include "tests/support/ArchiveFixture.h"
#include "tests/support/FakeProgress.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowFixture.h"
#include "transfer/AddItem.h"
#include "transfer/DirectoryImport.h"
#include "transfer/GiveContent.h"
#include "transfer/NewItemFlow.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <sys/stat.h>

using namespace tallowmere;

namespace {

struct Window {
    QTemporaryDir dir;
    test::ScriptedPrompter prompter;
    FakeWebView* web = nullptr;
    std::unique_ptr<TForm_Main> form;

    explicit Window(const QString& rows = QString())
    {
        createArchive(dir.filePath(QString::fromLatin1(kArchiveFileName)));
        if (!rows.isEmpty())
            Connection::open(dir.filePath(QString::fromLatin1(kArchiveFileName)))->exec(rows);
        form = test::makeWindow(dir.path() + u'/', &prompter, &web);
    }
    QTreeWidget* tree() const { return form->state().tree; }
    QTreeWidgetItem* node(const QString& title) const
    {
        for (int i = 0; i < tree()->topLevelItemCount(); ++i) // nodes are made as branches open
            makeBranch(tree()->topLevelItem(i));
        for (QTreeWidgetItemIterator it(tree()); *it; ++it)
            if ((*it)->text(0) == title)
                return *it;
        return nullptr;
    }
    // The window's own add of a text item at the top level, as "Add subitem"
    // with nothing selected makes it.
    bool addText(const QString& title)
    {
        MainState& s = form->state();
        s.captureSource = QStringLiteral("c:\\") + title;
        s.pendingExt = QStringLiteral(".txt");
        s.pendingSize = 0;
        return addItem(s, nullptr, kLastChild, kTypeText, true) != nullptr;
    }
};

// Runs a program while the window's event loop goes on; its exit code (-1 when it did not end).
struct Started {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Started runBeside(const QString& program, const QStringList& args, int timeoutMs = 120000)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALLOWMERE_CLI"),
               qEnvironmentVariable("TM_BIN_DIR") + QStringLiteral("/tallowmere-cli"));
    p.setProcessEnvironment(env);
    QSignalSpy done(&p, &QProcess::finished);
    p.start(program, args);
    if (!p.waitForStarted() || !done.wait(timeoutMs))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

Started cliBeside(const QStringList& args)
{
    return runBeside(qEnvironmentVariable("TM_BIN_DIR") + QStringLiteral("/tallowmere-cli"), args);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A directory with text, a page with its companion folder, a web archive, a
// file the import leaves out and a sub-directory.
void makeSourceDirectory(const QString& root)
{
    writeFile(root + QStringLiteral("/a note.txt"), "first line\nsecond line\n");
    writeFile(root + QStringLiteral("/page.html"), "<html><body>page</body></html>");
    writeFile(root + QStringLiteral("/page.files/style.css"), "body{}");
    writeFile(root + QStringLiteral("/saved.mht"), "MIME-Version: 1.0\r\n\r\nx");
    writeFile(root + QStringLiteral("/picture.png"), "not imported");
    writeFile(root + QStringLiteral("/inner/deeper.txt"), "deep");
    writeFile(root + QStringLiteral("/inner/other.htm"), "<p>other</p>");
}

// Every row as the archive holds it, ids and times left out: parent by title.
QString rowsOf(const QString& archive)
{
    const test::ShellResult items = test::runShell(
        archive,
        QStringLiteral(
            "select p.title, coalesce(q.title, '-'), p.indexid, p.typeid, p.ExtName, p.SizeByte, p.HasSubFolders, "
            "hex(p.content), hex(p.plaintext), p.oriname from paper p left join paper q on q.id = p.ParentPaperID "
            "order by 2, 3, 1;"
            "select p.title, f.indexid, f.thesize, f.TheFileName, hex(f.block) from fileblock f "
            "join paper p on p.id = f.paperid order by 1, 2;"));
    return items.out;
}

} // namespace

class TestCliBesideWindow : public QObject {
    Q_OBJECT
private slots:
    void addShowsInWindowKeepingSelection()
    {
        Window w(QStringLiteral(
            "insert into paper (id,title,ParentPaperID,indexid,typeid,plaintext) values ('k1','Kept','0',0,4,'x');"
            "insert into paper (id,title,ParentPaperID,indexid,typeid,plaintext) values ('k2','Other','0',1,4,'y');"));
        w.tree()->setCurrentItem(w.node(QStringLiteral("Kept")));
        QTemporaryDir src;
        writeFile(src.filePath(QStringLiteral("from the cli.txt")), "hello");
        const Started added = cliBeside({QStringLiteral("add"), src.filePath(QStringLiteral("from the cli.txt")),
                                         QStringLiteral("--under"), QStringLiteral("k2"), QStringLiteral("--folder"),
                                         w.dir.path()});
        QCOMPARE(added.exitCode, 0);
        QTRY_VERIFY(w.node(QStringLiteral("from the cli.txt")));
        QCOMPARE(w.node(QStringLiteral("from the cli.txt"))->parent(), w.node(QStringLiteral("Other")));
        QCOMPARE(w.tree()->currentItem(), w.node(QStringLiteral("Kept")));

        // A deletion shows too.
        QCOMPARE(cliBeside({QStringLiteral("rm"), QStringLiteral("k2"), QStringLiteral("--yes"),
                            QStringLiteral("--folder"), w.dir.path()})
                     .exitCode,
                 0);
        QTRY_VERIFY(!w.node(QStringLiteral("Other")));
        QCOMPARE(w.tree()->currentItem(), w.node(QStringLiteral("Kept")));
    }

    void reloadWaitsForTheLabelEditor()
    {
        Window w(QStringLiteral(
            "insert into paper (id,title,ParentPaperID,indexid,typeid,plaintext) values ('k1','Kept','0',0,4,'x');"));
        w.form->show();
        QTreeWidgetItem* editing = w.node(QStringLiteral("Kept"));
        w.tree()->setCurrentItem(editing);
        w.tree()->editItem(editing);
        QVERIFY(w.form->TreeView_Main->labelEditing());
        QTemporaryDir src;
        writeFile(src.filePath(QStringLiteral("later.txt")), "later");
        QCOMPARE(cliBeside({QStringLiteral("add"), src.filePath(QStringLiteral("later.txt")),
                            QStringLiteral("--folder"), w.dir.path()})
                     .exitCode,
                 0);
        // The node being renamed stays while its editor is open ...
        QTest::qWait(1000);
        QVERIFY(!w.node(QStringLiteral("later.txt")));
        QCOMPARE(w.node(QStringLiteral("Kept")), editing);
        // ... and the tree follows once it has closed.
        auto* editor = w.tree()->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!w.form->TreeView_Main->labelEditing());
        QTRY_VERIFY(w.node(QStringLiteral("later.txt")));
    }

    void backupWhileWindowAdds()
    {
        Window w;
        int added = 0;
        bool failed = false;
        QTimer loop;
        QObject::connect(&loop, &QTimer::timeout,
                         [&] { failed = failed || !w.addText(QStringLiteral("item %1").arg(++added)); });
        loop.start(0);
        QTRY_VERIFY(added >= 20);
        QTemporaryDir dest;
        const Started backup = cliBeside(
            {QStringLiteral("backup"), dest.path(), QStringLiteral("--folder"), w.dir.path()});
        const int addedBefore = added;
        QTRY_VERIFY(added >= addedBefore + 20); // the window went on adding
        loop.stop();
        QVERIFY2(backup.exitCode == 0, backup.err.constData());
        QVERIFY(!failed);
        QVERIFY2(!w.form->state().statusPanels[0]->text().contains(QStringLiteral("could not")),
                 qPrintable(w.form->state().statusPanels[0]->text()));
        const Started check = cliBeside({QStringLiteral("check"), QStringLiteral("--folder"), dest.path()});
        QCOMPARE(check.exitCode, 0);
        const int copied = test::runShell(dest.filePath(QStringLiteral("bbk.dat")),
                                          QStringLiteral("select count(*) from paper;"))
                               .out.toInt();
        QVERIFY2(copied >= 20 && copied <= added, qPrintable(QString::number(copied)));
        // Whole items only: every copied row holds its text.
        QCOMPARE(test::runShell(dest.filePath(QStringLiteral("bbk.dat")),
                                QStringLiteral("select count(*) from paper where plaintext is null;"))
                     .out,
                 QStringLiteral("0"));
    }

    void exampleScriptRunsBesideWindow()
    {
        Window w;
        QTemporaryDir work;
        makeSourceDirectory(work.filePath(QStringLiteral("incoming")));
        const Started script = runBeside(
            QStringLiteral("sh"),
            {qEnvironmentVariable("TM_SOURCE_DIR") + QStringLiteral("/scripts/cli-example.sh"), w.dir.path(),
             work.filePath(QStringLiteral("incoming")), work.path()});
        QVERIFY2(script.exitCode == 0, script.err.constData());
        QVERIFY(script.err.isEmpty());
        QVERIFY2(script.out.trimmed().endsWith("ok"), script.out.constData());
        QTRY_VERIFY(w.node(QStringLiteral("incoming")));
        QVERIFY(w.node(QStringLiteral("deeper.txt")));
        QVERIFY(QFile::exists(work.filePath(QStringLiteral("new-items.json"))));
        QCOMPARE(QDir(work.filePath(QStringLiteral("export"))).entryList(QDir::Files).size(), 1);
    }

    // Another program's change, announced on the bus while the window
    // imports a directory, must not pull the tree from under the import: the
    // window survives, every item lands below its own parent, and the tree
    // follows the change once the import has ended.
    void importWhileAnotherProgramChangesTheArchive()
    {
        Window w(QStringLiteral(
            "insert into paper (id,title,ParentPaperID,indexid,typeid,plaintext) values ('k1','Kept','0',0,4,'x');"));
        const QString archive = w.dir.filePath(QStringLiteral("bbk.dat"));
        QTemporaryDir src;
        const QString root = src.filePath(QStringLiteral("incoming"));
        for (int i = 0; i < 200; ++i)
            writeFile(root + QStringLiteral("/note %1.txt").arg(i), "text " + QByteArray::number(i));
        for (int i = 0; i < 20; ++i)
            writeFile(root + QStringLiteral("/inner/deep %1.txt").arg(i), "deep");
        QTemporaryDir other;
        writeFile(other.filePath(QStringLiteral("meanwhile.txt")), "added by the command line");

        MainState& s = w.form->state();
        test::FakeProgress progress;
        s.progress = &progress;
        int announced = 0;
        progress.cancelWhen = [&](qint64 done, qint64) {
            // Twice, part way in: the change as tallowmere-cli announces it,
            // and time for the window to hear it.
            if (done > 0 && announced < 2 && progress.steps % 40 == 0) {
                ++announced;
                QProcess::execute(QStringLiteral("gdbus"),
                                  {QStringLiteral("emit"), QStringLiteral("--session"), QStringLiteral("--object-path"),
                                   QStringLiteral("/NewNode"), QStringLiteral("--signal"),
                                   QStringLiteral("Brambook.INewNode.ArchiveChanged"), u'\'' + archive + u'\''});
                QTest::qWait(400);
            }
            return false;
        };
        QString refusal;
        NewItemResult choice = newItemFromPath(root, true, &refusal);
        QVERIFY(refusal.isEmpty());
        choice.includeSubdirectories = true;
        const int code = applyNewItemChoice(s, choice);
        QVERIFY(addItem(s, nullptr, kLastChild, code, true));
        const ImportSummary imported = directoryImport(s);
        QCOMPARE(announced, 2);
        QVERIFY2(imported.failure.isEmpty(), qPrintable(imported.failure));
        QCOMPARE(imported.imported, 221);

        // What the archive holds: every item below its parent, the counts true.
        QCOMPARE(test::runShell(archive,
                                QStringLiteral("select count(*) from paper p where p.ParentPaperID <> '0' and "
                                               "not exists (select 1 from paper q where q.id = p.ParentPaperID);"))
                     .out,
                 QStringLiteral("0"));
        QCOMPARE(
            test::runShell(
                archive,
                QStringLiteral(
                    "select count(*) from paper where ParentPaperID in (select id from paper where title = 'incoming') "
                    "or ParentPaperID in (select id from paper where title = 'inner');"))
                .out,
            QStringLiteral("221"));
        // A real change from the command line now shows as before.
        QCOMPARE(cliBeside({QStringLiteral("add"), other.filePath(QStringLiteral("meanwhile.txt")),
                            QStringLiteral("--folder"), w.dir.path()})
                     .exitCode,
                 0);
        QTRY_VERIFY(w.node(QStringLiteral("meanwhile.txt")));
        QVERIFY(w.node(QStringLiteral("deep 19.txt")));
        QCOMPARE(cliBeside({QStringLiteral("check"), QStringLiteral("--folder"), w.dir.path()}).exitCode, 0);
    }

    // The open window holds its archive: compact and passwd refuse that one
    // (saying why) and work on any other archive meanwhile.
    void swapRefusedOnlyForTheWindowsArchive()
    {
        Window w(QStringLiteral(
            "insert into paper (id,title,ParentPaperID,indexid,typeid,plaintext) values ('k1','Kept','0',0,4,'x');"));
        test::ArchiveFolder other;
        const QString archive = w.dir.filePath(QStringLiteral("bbk.dat"));
        const QString kept = test::runShell(archive, QStringLiteral("select group_concat(id) from paper;")).out;
        for (const QStringList& command :
             {QStringList {QStringLiteral("compact")},
              QStringList {QStringLiteral("passwd"), QStringLiteral("--password-stdin")}}) {
            const Started refused = cliBeside(command + QStringList {QStringLiteral("--folder"), w.dir.path()});
            QCOMPARE(refused.exitCode, 2);
            QVERIFY2(refused.err.contains("is open in Tallowmere"), refused.err.constData());
            const Started done = cliBeside(command + QStringList {QStringLiteral("--folder"), other.dir.path()});
            QVERIFY2(done.exitCode == 0, done.err.constData());
        }
        QCOMPARE(test::runShell(archive, QStringLiteral("select group_concat(id) from paper;")).out, kept);
        // The window goes on writing its archive.
        QVERIFY(w.addText(QStringLiteral("after the refusals")));
        QCOMPARE(test::runShell(archive, QStringLiteral("select count(*) from paper;")).out, QStringLiteral("2"));
    }

    // The window's own swap of the file (the compaction at exit) never
    // happens under a command that still uses the archive: it is left for
    // the next exit, and the file stays the one the command writes.
    void exitCompactionLeftWhileACommandUsesTheArchive()
    {
        Window w(QStringLiteral(
            "insert into paper (id,title,ParentPaperID,indexid,typeid,plaintext) values ('k1','Kept','0',0,4,'x');"));
        const QString archive = w.dir.filePath(QStringLiteral("bbk.dat"));
        struct stat before { };
        QCOMPARE(::stat(QFile::encodeName(archive).constData(), &before), 0);
        ArchiveUseLock command(archive, ArchiveUseLock::Kind::Shared);
        QVERIFY(command.acquired());
        w.form->state().branchDeleted = true;
        w.form->close();
        struct stat after { };
        QCOMPARE(::stat(QFile::encodeName(archive).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QVERIFY(QFile::exists(w.dir.filePath(QStringLiteral("bbk.compact"))));
    }

    void addOfDirectoryStoresWhatTheWindowImports_data()
    {
        QTest::addColumn<bool>("subdirs");
        QTest::newRow("flat") << false;
        QTest::newRow("with sub-directories") << true;
    }

    void addOfDirectoryStoresWhatTheWindowImports()
    {
        QFETCH(bool, subdirs);
        QTemporaryDir src;
        const QString root = src.filePath(QStringLiteral("source"));
        makeSourceDirectory(root);

        Window w;
        QString refusal;
        NewItemResult choice = newItemFromPath(root, true, &refusal);
        QVERIFY(refusal.isEmpty());
        choice.includeSubdirectories = subdirs;
        MainState& s = w.form->state();
        const int code = applyNewItemChoice(s, choice);
        QVERIFY(addItem(s, nullptr, kLastChild, code, true));
        directoryImport(s);

        test::ArchiveFolder other;
        QStringList args {QStringLiteral("add"), root, QStringLiteral("--folder"), other.dir.path()};
        if (subdirs)
            args << QStringLiteral("--subdirs");
        QCOMPARE(cliBeside(args).exitCode, 0);

        const QString window = rowsOf(w.dir.filePath(QStringLiteral("bbk.dat")));
        QVERIFY(window.contains(QStringLiteral("style.css")));
        QCOMPARE(window.contains(QStringLiteral("deeper.txt")), subdirs);
        QCOMPARE(rowsOf(other.path), window);
    }
};

QTEST_MAIN(TestCliBesideWindow)
#include "test_cli_beside_window.moc"
