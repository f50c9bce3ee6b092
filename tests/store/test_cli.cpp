// tallowmere-cli as a user runs it.

#include "common/InstanceGuard.h"
#include "store/Connection.h"
#include "tests/support/ArchiveFixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

using namespace tallowmere;

namespace {

// Runs the built tallowmere-cli as a child process against throwaway archives, then checks its
// exit code, its standard output and error, and what the archive holds afterwards. The archive is
// read back through the stock shell helper or the program's own database calls. cli() is the one
// path to the program: it gives the child an empty standard input, waits up to a minute and packs
// the exit code and the trimmed output into Run. Fixture builds the three-item tree that most
// slots use, and its at() supplies the --folder arguments that with() appends after each command.
// initTestCase has to run first, because it points XDG_RUNTIME_DIR at a private folder before any
// command starts. The checks expect 0 for success, 1 for not found or a declined question, and 2
// for usage errors and refusals.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Standard input is the null device, so any prompt reads end of file at once and gets no answer;
// the "asks unless --yes" slots rely on this to see a refusal. A failed start or a run longer than
// 60 s returns a default Run whose exitCode is -1. A crash also gives -1, so a QCOMPARE against 0,
// 1 or 2 cannot pass by accident. rawOut receives the untrimmed bytes, which matters where the
// output holds a NUL or line endings that must survive.
Run cli(const QStringList& args, const QString& workingDir = {}, QByteArray* rawOut = nullptr)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(qEnvironmentVariable("TM_BIN_DIR") + QStringLiteral("/tallowmere-cli"), args);
    if (!p.waitForStarted() || !p.waitForFinished(60000))
        return {};
    // Standard output is read once and the same bytes feed both rawOut and the trimmed text,
    // because a second read would come back empty.
    const QByteArray out = p.readAllStandardOutput();
    if (rawOut)
        *rawOut = out;
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(out).trimmed(),
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

// SHA-256 of the whole file, compared before and after a refused command to show the file stayed
// byte-identical. A file that cannot be opened gives an empty array.
QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// An archive with a small tree: "Notes" (text, two lines) holding "Inner"
// (a file of four bytes, one of them NUL), and "Page" (a page with one
// companion file) at the top level after it.
struct Fixture {
    test::ArchiveFolder archive;
    // The --folder argument pair for this archive's folder, appended by with() after each
    // command's own arguments.
    QStringList at() const { return {QStringLiteral("--folder"), archive.dir.path()}; }
    // The ids n1, f1 and p1, the typeids and the sizes inserted here are what the expected ls,
    // cat, export and check outputs below spell out. indexid orders siblings, so Notes at 0 lists
    // before Page.html at 1. char(13,10) puts a CR LF between "one" and "two", and cat must return
    // it unchanged.
    Fixture()
    {
        archive.connect()->exec(QStringLiteral(
            "insert into paper "
            "(id,title,ParentPaperID,indexid,typeid,createtime,ModifyTime,ExtName,SizeByte,plaintext) "
            "values ('n1','Notes','0',0,4,'2026-01-01 10:00:00','2026-01-02 10:00:00','.txt',0,'one' || char(13,10) || "
            "'two');"
            "insert into paper (id,title,ParentPaperID,indexid,typeid,createtime,ModifyTime,ExtName,SizeByte,content) "
            "values ('f1','Inner','n1',0,0,'2026-01-01 11:00:00','2026-01-01 11:00:00','.bin',4,x'41004243');"
            "insert into paper (id,title,ParentPaperID,indexid,typeid,createtime,ModifyTime,ExtName,SizeByte,content) "
            "values ('p1','Page.html','0',1,10,'2026-01-01 12:00:00','2026-01-01 12:00:00','.html',6,'<p>hi</p>');"
            "insert into fileblock (paperid,indexid,thesize,TheFileName,block) values ('p1',0,3,'a.css',x'7b7d0a');"));
    }
    // Runs the SQL through the stock shell with a ';' added and returns only its out field; the
    // exit code is dropped.
    QString shell(const QString& sql) const { return test::runShell(archive.path, sql + u';').out; }
};

// args is taken by value, so the caller's list stays untouched. For example, with({"ls"}, f.at())
// gives ls --folder <dir>.
QStringList with(QStringList args, const QStringList& more)
{
    return args << more;
}

} // namespace

// QTest runs the private slots in the order they are declared here, with initTestCase before all
// of them.
class TestStoreCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void initMakesPrivateArchiveOnce();
    void initDefaultsToCurrentFolder();
    void badArguments_data();
    void badArguments();
    void everyCommandHasHelp_data();
    void everyCommandHasHelp();
    void lsTextJsonAndDepth();
    void catIsByteForByte();
    void addFileAndPage();
    void addRefusesWhatTheDialogRefuses_data();
    void addRefusesWhatTheDialogRefuses();
    void largeImportAsksUnlessYes();
    void exportItemAndBranch();
    void exportKeepsOrOverwrites_data();
    void exportKeepsOrOverwrites();
    void exportOfDeepChain();
    void rmAsksUnlessYes();
    void checkFindsEachDamage_data();
    void checkFindsEachDamage();
    void backupIsVerifiedCopy();
    void compactGivesSpaceBack();
    void writeWaitsForLockThenSaysSo();
    void removedInstallPathLeavesNoEmptySettingsFile();
    void searchPrintsRankedMatches();
};

void TestStoreCli::initTestCase()
{
    // The single-copy lock of a program another test runs must not count as
    // the program running here: this test and its commands get a runtime
    // folder of their own.
    static QTemporaryDir runtime;
    // qputenv changes this process's environment, which each QProcess child inherits by default,
    // so every cli() run sees the same private runtime folder. The QTemporaryDir is static so that
    // the folder outlives this slot.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QVERIFY2(QFile::exists(qEnvironmentVariable("TM_BIN_DIR") + QStringLiteral("/tallowmere-cli")),
             "set TM_BIN_DIR to the folder of the built tallowmere-cli");
}

void TestStoreCli::initMakesPrivateArchiveOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bbk.dat"));
    // Even with a umask that lets everyone read, the archive is private.
    const mode_t previous = ::umask(0);
    // The child inherits the umask in force when it starts, so restoring the umask right after the
    // run is enough.
    const Run made = cli({QStringLiteral("init"), dir.path()});
    ::umask(previous);
    QCOMPARE(made.exitCode, 0);
    QCOMPARE(made.out, path);

    struct stat st { };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the permission bits are compared, and they must be owner read and write and nothing
    // else.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    Dataset pQ;
    QVERIFY(openArchiveDatabase(pQ, path));
    QVERIFY(runStatement(pQ, QStringLiteral("insert into paper (id, title) values ('a', 'kept')")));
    // Releases this test's connection before the file is hashed and init runs a second time.
    pQ.setConnection({});

    const QByteArray before = digest(path);
    // A second init on the same folder must exit 2, print nothing on standard output and leave the
    // file, with its inserted row, unchanged.
    const Run again = cli({QStringLiteral("init"), dir.path()});
    QCOMPARE(again.exitCode, 2);
    QVERIFY2(again.err.contains(QStringLiteral("already exists; not replaced")), qPrintable(again.err));
    QVERIFY(again.out.isEmpty());
    QCOMPARE(digest(path), before);
}

void TestStoreCli::initDefaultsToCurrentFolder()
{
    QTemporaryDir dir;
    // With no folder argument, init makes bbk.dat in the current directory, which is set here
    // through cli's workingDir.
    const Run made = cli({QStringLiteral("init")}, dir.path());
    QCOMPARE(made.exitCode, 0);
    Dataset pQ;
    QVERIFY(openArchiveDatabase(pQ, dir.filePath(QStringLiteral("bbk.dat"))));
}

void TestStoreCli::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("nothing") << QStringList() << 2;
    QTest::newRow("unknown command") << QStringList({"frobnicate"}) << 2;
    QTest::newRow("too many arguments") << QStringList({"init", "a", "b"}) << 2;
    // "no-such-folder" is relative, so it is resolved inside the empty temporary working
    // directory, where it does not exist.
    QTest::newRow("missing folder") << QStringList({"init", "no-such-folder"}) << 2;
}

void TestStoreCli::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    const Run run = cli(args, dir.path());
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(!run.err.isEmpty());
    // Besides the exit code, a rejected run must print an error and create nothing in the working
    // directory. An init that fails halfway therefore cannot leave a bbk.dat behind.
    QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

void TestStoreCli::everyCommandHasHelp_data()
{
    QTest::addColumn<QString>("command");
    for (const char* c : {"ls", "cat", "add", "export", "rm", "check", "backup", "compact"})
        QTest::newRow(c) << QString::fromLatin1(c);
}

void TestStoreCli::everyCommandHasHelp()
{
    QFETCH(QString, command);
    const Run help = cli({command, QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    // Help goes to standard output, begins with the usage line for that command, and writes
    // nothing to standard error.
    QVERIFY2(help.out.startsWith(QStringLiteral("usage: tallowmere-cli ") + command), qPrintable(help.out));
    QVERIFY(help.err.isEmpty());
    const Run bad = cli({command, QStringLiteral("--no-such-option")});
    QCOMPARE(bad.exitCode, 2);
    // The error for an unknown option is a single line. The count is taken after trimming, so a
    // trailing newline is still allowed.
    QCOMPARE(bad.err.count(u'\n'), 0);
}

void TestStoreCli::lsTextJsonAndDepth()
{
    Fixture f;
    const Run tree = cli(with({QStringLiteral("ls")}, f.at()));
    QCOMPARE(tree.exitCode, 0);
    // The text form is the title, two spaces, the id in brackets, then the type. Each level of
    // depth indents by two more spaces, so Inner sits under Notes. --depth 0 keeps only the top
    // level, and an id lists that item alone.
    QCOMPARE(tree.out, QStringLiteral("Notes  [n1] type 4\n  Inner  [f1] type 0\nPage.html  [p1] type 10"));
    QCOMPARE(cli(with({QStringLiteral("ls"), QStringLiteral("--depth"), QStringLiteral("0")}, f.at())).out,
             QStringLiteral("Notes  [n1] type 4\nPage.html  [p1] type 10"));
    QCOMPARE(cli(with({QStringLiteral("ls"), QStringLiteral("f1")}, f.at())).out, QStringLiteral("Inner  [f1] type 0"));

    // ls n1 --json yields n1 itself followed by its child, so the array has two entries and Inner
    // is at index 1.
    const Run json = cli(with({QStringLiteral("ls"), QStringLiteral("n1"), QStringLiteral("--json")}, f.at()));
    QCOMPARE(json.exitCode, 0);
    const QJsonArray items = QJsonDocument::fromJson(json.out.toUtf8()).array();
    QCOMPARE(items.size(), 2);
    const QJsonObject inner = items.at(1).toObject();
    QCOMPARE(inner.value("id").toString(), QStringLiteral("f1"));
    QCOMPARE(inner.value("title").toString(), QStringLiteral("Inner"));
    QCOMPARE(inner.value("parent").toString(), QStringLiteral("n1"));
    QCOMPARE(inner.value("position").toInt(), 0);
    QCOMPARE(inner.value("typeid").toInt(), 0);
    QCOMPARE(inner.value("created").toString(), QStringLiteral("2026-01-01 11:00:00"));
    QCOMPARE(inner.value("modified").toString(), QStringLiteral("2026-01-01 11:00:00"));
    QCOMPARE(inner.value("size").toInt(), 4);
    QCOMPARE(inner.value("extension").toString(), QStringLiteral(".bin"));

    // An unknown id exits with 1. A freshly made ArchiveFolder with nothing inserted also exits
    // with 1. A folder that does not exist exits with 2.
    QCOMPARE(cli(with({QStringLiteral("ls"), QStringLiteral("nope")}, f.at())).exitCode, 1);
    test::ArchiveFolder empty;
    QCOMPARE(cli({QStringLiteral("ls"), QStringLiteral("--folder"), empty.dir.path()}).exitCode, 1);
    QCOMPARE(cli({QStringLiteral("ls"), QStringLiteral("--folder"), QStringLiteral("/no/such/folder")}).exitCode, 2);
}

void TestStoreCli::catIsByteForByte()
{
    Fixture f;
    QByteArray out;
    // rawOut compares the untrimmed bytes, so f1's embedded NUL must come back exactly.
    QCOMPARE(cli(with({QStringLiteral("cat"), QStringLiteral("f1")}, f.at()), {}, &out).exitCode, 0);
    QCOMPARE(out, QByteArray("A\0BC", 4));
    QCOMPARE(cli(with({QStringLiteral("cat"), QStringLiteral("n1")}, f.at()), {}, &out).exitCode, 0);
    // n1's text, read from its plaintext column, keeps its CR LF.
    QCOMPARE(out, QByteArray("one\r\ntwo"));
    QCOMPARE(cli(with({QStringLiteral("cat"), QStringLiteral("p1")}, f.at()), {}, &out).exitCode, 0);
    QCOMPARE(out, QByteArray("<p>hi</p>"));
    QCOMPARE(cli(with({QStringLiteral("cat"), QStringLiteral("nope")}, f.at())).exitCode, 1);
}

void TestStoreCli::addFileAndPage()
{
    Fixture f;
    QTemporaryDir src;
    // doc.htm with a doc_files folder beside it is imported as one page item, and the folder's
    // file becomes its companion.
    QDir(src.path()).mkpath(QStringLiteral("doc_files"));
    QFile page(src.filePath(QStringLiteral("doc.htm")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html>x</html>");
    page.close();
    QFile css(src.filePath(QStringLiteral("doc_files/s.css")));
    QVERIFY(css.open(QIODevice::WriteOnly));
    css.write("p{}");
    css.close();

    const Run added = cli(
        with({QStringLiteral("add"), page.fileName(), QStringLiteral("--under"), QStringLiteral("n1")}, f.at()));
    QCOMPARE(added.exitCode, 0);
    const QString id = added.out;
    // The expected row reads: title doc.htm, parent n1, indexid 1 (after Inner at 0), typeid 15,
    // the .htm extension, and size 14, the length of "<html>x</html>", both as SizeByte and as the
    // stored content.
    QCOMPARE(f.shell(QStringLiteral("select title, ParentPaperID, indexid, typeid, ExtName, SizeByte, length(content) "
                                    "from paper where id = '%1'")
                         .arg(id)),
             QStringLiteral("doc.htm|n1|1|15|.htm|14|14"));
    // The companion is stored under its bare file name, and 707B7D is the hex of the "p{}" written
    // above.
    QCOMPARE(f.shell(QStringLiteral("select TheFileName, hex(block) from fileblock where paperid = '%1'").arg(id)),
             QStringLiteral("s.css|707B7D"));

    // Right below an item, titled on the command line; later siblings move down.
    const Run titled = cli(with({QStringLiteral("add"), css.fileName(), QStringLiteral("--after"), QStringLiteral("n1"),
                                 QStringLiteral("--title"), QStringLiteral("Style sheet")},
                                f.at()));
    QCOMPARE(titled.exitCode, 0);
    // --after n1 puts the new item at indexid 1 and shifts Page.html from 1 to 2.
    QCOMPARE(
        f.shell(QStringLiteral("select title || ':' || indexid from paper where ParentPaperID = '0' order by indexid")),
        QStringLiteral("Notes:0\nStyle sheet:1\nPage.html:2"));
    // Without a place: last at the top level.
    const Run last = cli(with({QStringLiteral("add"), css.fileName()}, f.at()));
    QCOMPARE(last.exitCode, 0);
    // With no --title the file name becomes the title. With no place the item gets the next
    // indexid at the top level, which is 3 after the previous add.
    QCOMPARE(f.shell(QStringLiteral("select title || ':' || indexid from paper where id = '%1'").arg(last.out)),
             QStringLiteral("s.css:3"));
}

void TestStoreCli::addRefusesWhatTheDialogRefuses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("missing file") << QStringList({"add", "/no/such/file.txt"}) << 2;
    // SELF stands for the archive file's own path, which is a file that exists, so only the place
    // or the title makes each case fail. An unknown parent exits with 1; usage errors exit with 2.
    QTest::newRow("no such parent") << QStringList({"add", "SELF", "--under", "nope"}) << 1;
    QTest::newRow("both places") << QStringList({"add", "SELF", "--under", "n1", "--after", "n1"}) << 2;
    QTest::newRow("blank title") << QStringList({"add", "SELF", "--title", " "}) << 2;
}

void TestStoreCli::addRefusesWhatTheDialogRefuses()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    Fixture f;
    args.replaceInStrings(QStringLiteral("SELF"), f.archive.path);
    const QString before = f.shell(QStringLiteral("select count(*) from paper"));
    const Run run = cli(with(args, f.at()));
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(!run.err.isEmpty());
    // An unchanged row count shows that no item was added, even partly.
    QCOMPARE(f.shell(QStringLiteral("select count(*) from paper")), before);
}

void TestStoreCli::largeImportAsksUnlessYes()
{
    Fixture f;
    QTemporaryDir src;
    QFile big(src.filePath(QStringLiteral("big.mht")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // The file is 10 × 1024 × 1024 + 1 bytes.
    QVERIFY(big.write(QByteArray(10485761, 'm')) == 10485761);
    big.close();
    // Asked with nobody to answer: No, and nothing is added, not even the directory's own item.
    const Run asked = cli(with({QStringLiteral("add"), src.path()}, f.at()));
    QCOMPARE(asked.exitCode, 1);
    QVERIFY2(asked.err.contains(QStringLiteral("--yes")), qPrintable(asked.err));
    // Three rows is the fixture's count, so neither the directory item nor the file was added.
    QCOMPARE(f.shell(QStringLiteral("select count(*) from paper")), QStringLiteral("3"));
    const Run yes = cli(with({QStringLiteral("add"), src.path(), QStringLiteral("--yes")}, f.at()));
    QCOMPARE(yes.exitCode, 0);
    // With --yes the printed id is the directory's own item, and the big file sits below it with
    // its full size.
    QCOMPARE(
        f.shell(QStringLiteral("select title || ':' || SizeByte from paper where ParentPaperID = '%1'").arg(yes.out)),
        QStringLiteral("big.mht:10485761"));
}

void TestStoreCli::exportItemAndBranch()
{
    Fixture f;
    QTemporaryDir out;
    const Run one = cli(with({QStringLiteral("export"), QStringLiteral("p1"), out.path()}, f.at()));
    QCOMPARE(one.exitCode, 0);
    // A page exports as Page.html, and its companion files go into a Page.files folder beside it.
    QCOMPARE(one.out, out.filePath(QStringLiteral("Page.html")));
    QFile css(out.filePath(QStringLiteral("Page.files/a.css")));
    QVERIFY(css.open(QIODevice::ReadOnly));
    QCOMPARE(css.readAll(), QByteArray("{}\n"));

    const Run branch = cli(with({QStringLiteral("export"), QStringLiteral("n1"), out.path()}, f.at()));
    QCOMPARE(branch.exitCode, 0);
    // An item with children exports as a folder named after its title. Each child file is named by
    // its title plus ExtName, so Inner becomes Inner.bin.
    QCOMPARE(branch.out, out.filePath(QStringLiteral("Notes")));
    QFile inner(out.filePath(QStringLiteral("Notes/Inner.bin")));
    QVERIFY(inner.open(QIODevice::ReadOnly));
    QCOMPARE(inner.readAll(), QByteArray("A\0BC", 4));

    // An unknown id exits with 1. A destination folder that does not exist exits with 2.
    QCOMPARE(cli(with({QStringLiteral("export"), QStringLiteral("nope"), out.path()}, f.at())).exitCode, 1);
    QCOMPARE(cli(with({QStringLiteral("export"), QStringLiteral("p1"), out.filePath(QStringLiteral("none"))}, f.at()))
                 .exitCode,
             2);
}

using Files = QMap<QString, QByteArray>;

namespace {

// Everything below folder: relative path -> bytes ("/" ending a folder).
Files filesBelow(const QString& folder)
{
    Files out;
    // Hidden is included so that a dot file left by an export would show up in the map.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(folder).relativeFilePath(path);
        QFile f(path);
        // A folder maps to an empty array under "rel/", so comparing two maps checks folders and
        // file bytes together. A file that cannot be opened is left out.
        if (it.fileInfo().isDir())
            out.insert(rel + u'/', {});
        else if (f.open(QIODevice::ReadOnly))
            out.insert(rel, f.readAll());
    }
    return out;
}

} // namespace

void TestStoreCli::exportKeepsOrOverwrites_data()
{
    // Each row runs its extra SQL, lays out the existing files, runs the export, then compares the
    // folder tree, the printed path and the standard error message.
    QTest::addColumn<QString>("sql");      // more items first
    QTest::addColumn<QStringList>("args"); // after "export"; DIR follows the id
    QTest::addColumn<Files>("existing");   // in DIR before
    QTest::addColumn<Files>("expected");   // in DIR after
    QTest::addColumn<QString>("printed");  // below DIR
    QTest::addColumn<QString>("told");     // on standard error
    const QByteArray inner("A\0BC", 4);
    const QString twin = QStringLiteral(
        "insert into paper (id,title,ParentPaperID,indexid,typeid,ExtName,SizeByte,content) "
        "values ('f2','Inner','n1',1,0,'.bin',3,'two')");
    // A second child with the same title and extension is written as "Inner (2).bin". Nothing that
    // already existed was kept, so standard error stays empty.
    QTest::newRow("twins") << twin << QStringList {"n1"} << Files {}
                           << Files {{"Notes/", {}}, {"Notes/Inner.bin", inner}, {"Notes/Inner (2).bin", "two"}}
                           << "Notes"
                           << "";
    // An existing file keeps its bytes, and the exported one takes the next free number. %1 is
    // filled with DIR before the comparison.
    QTest::newRow("a file there is kept")
        << "" << QStringList {"n1"} << Files {{"Notes/", {}}, {"Notes/Inner.bin", "old"}}
        << Files {{"Notes/", {}}, {"Notes/Inner.bin", "old"}, {"Notes/Inner (2).bin", inner}} << "Notes"
        << "tallowmere-cli: kept 1 existing file in %1; 1 item was written under distinct names (--overwrite replaces "
           "instead)";
    QTest::newRow("--overwrite replaces it")
        << "" << QStringList {"n1", "--overwrite"} << Files {{"Notes/", {}}, {"Notes/Inner.bin", "old"}}
        << Files {{"Notes/", {}}, {"Notes/Inner.bin", inner}} << "Notes"
        << "";
    // The numbering skips names already taken, so the twins land at (3) and (4), and both counts
    // in the message are 2.
    QTest::newRow("twins beside a kept file")
        << twin << QStringList {"n1"}
        << Files {{"Notes/", {}}, {"Notes/Inner.bin", "old"}, {"Notes/Inner (2).bin", "old 2"}}
        << Files {{"Notes/", {}},
                  {"Notes/Inner.bin", "old"},
                  {"Notes/Inner (2).bin", "old 2"},
                  {"Notes/Inner (3).bin", inner},
                  {"Notes/Inner (4).bin", "two"}}
        << "Notes"
        << "tallowmere-cli: kept 2 existing files in %1; 2 items were written under distinct names (--overwrite "
           "replaces instead)";
    // When a page's name is taken, its companion folder follows the new name as "Page (2).files",
    // and the printed path is the renamed file.
    QTest::newRow("a page's name taken") << "" << QStringList {"p1"} << Files {{"Page.html", "old"}}
                                         << Files {{"Page.html", "old"},
                                                   {"Page (2).html", "<p>hi</p>"},
                                                   {"Page (2).files/", {}},
                                                   {"Page (2).files/a.css", "{}\n"}}
                                         << "Page (2).html"
                                         << "tallowmere-cli: kept 1 existing file in %1; 1 item was written under "
                                            "distinct names (--overwrite replaces instead)";
    // --overwrite replaces the page and its companion file in place and says nothing.
    QTest::newRow("a page replaced") << "" << QStringList {"p1", "--overwrite"}
                                     << Files {{"Page.html", "old"}, {"Page.files/", {}}, {"Page.files/a.css", "old"}}
                                     << Files {{"Page.html", "<p>hi</p>"},
                                               {"Page.files/", {}},
                                               {"Page.files/a.css", "{}\n"}}
                                     << "Page.html"
                                     << "";
}

// The command line never replaces a file unless --overwrite is given.
void TestStoreCli::exportKeepsOrOverwrites()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, args);
    QFETCH(Files, existing);
    QFETCH(Files, expected);
    QFETCH(QString, printed);
    QFETCH(QString, told);
    Fixture f;
    if (!sql.isEmpty())
        f.archive.connect()->exec(sql);
    QTemporaryDir out;
    // QMap iterates in key order, so "Notes/" comes before "Notes/Inner.bin" and each folder
    // exists before its file is written.
    for (auto it = existing.cbegin(); it != existing.cend(); ++it) {
        if (it.key().endsWith(u'/')) {
            QVERIFY(QDir().mkpath(out.filePath(it.key())));
            continue;
        }
        QFile file(out.filePath(it.key()));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(it.value()) == it.value().size());
    }
    // args.first() is the item id; the output folder follows it, then the row's remaining options,
    // then --folder.
    QStringList given {QStringLiteral("export"), args.first(), out.path()};
    given << args.mid(1) << f.at();
    const Run run = cli(given);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, out.filePath(printed));
    QCOMPARE(run.err, told.contains(u'%') ? told.arg(out.path()) : told);
    QCOMPARE(filesBelow(out.path()), expected);
}

// A chain 10,000 items deep: its export is refused whole, as its paths would
// be too long; the last thousand of it export.
void TestStoreCli::exportOfDeepChain()
{
    Fixture f;
    // Builds c1 to c10000, each the child of the one before, all titled "d" with no extension.
    // Only c10000 has content, "end", and size 3.
    f.shell(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 10000) "
                           "insert into paper (id,title,ParentPaperID,indexid,typeid,ExtName,SizeByte,content) "
                           "select 'c' || i, 'd', case when i = 1 then '0' else 'c' || (i - 1) end, 2, 0, '', "
                           "case when i = 10000 then 3 else 0 end, case when i = 10000 then 'end' end from n"));
    QTemporaryDir out;
    const Run refused = cli(with({QStringLiteral("export"), QStringLiteral("c1"), out.path()}, f.at()));
    // The whole chain is refused: exit 2, a message naming the title, and an empty output folder.
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.startsWith(
                 QStringLiteral("tallowmere-cli: The export was refused, nothing was written: the path of \"d\"")),
             qPrintable(refused.err));
    QVERIFY(filesBelow(out.path()).isEmpty());

    const Run part = cli(with({QStringLiteral("export"), QStringLiteral("c9000"), out.path()}, f.at()));
    QCOMPARE(part.exitCode, 0);
    // Exporting from c9000 makes c9000 the folder out/d. The loop adds 999 nested "d" folders for
    // c9001 to c9999, and c10000 is the file "d" at the bottom.
    QString deepest = out.filePath(QStringLiteral("d"));
    for (int i = 9001; i < 10000; ++i)
        deepest += QStringLiteral("/d");
    QFile leaf(deepest + QStringLiteral("/d"));
    QVERIFY2(leaf.open(QIODevice::ReadOnly), qPrintable(leaf.fileName()));
    QCOMPARE(leaf.readAll(), QByteArray("end"));
}

void TestStoreCli::rmAsksUnlessYes()
{
    Fixture f;
    const Run asked = cli(with({QStringLiteral("rm"), QStringLiteral("n1")}, f.at()));
    // Without --yes the question reads end of file from the null input and counts as No, so the
    // command exits with 1 and all three rows stay.
    QCOMPARE(asked.exitCode, 1);
    QCOMPARE(f.shell(QStringLiteral("select count(*) from paper")), QStringLiteral("3"));
    const Run done = cli(with({QStringLiteral("rm"), QStringLiteral("n1"), QStringLiteral("--yes")}, f.at()));
    QCOMPARE(done.exitCode, 0);
    // Removing n1 also removes its child f1, which leaves only p1.
    QCOMPARE(f.shell(QStringLiteral("select group_concat(id) from paper")), QStringLiteral("p1"));
    // Removing an id that is already gone exits with 1.
    QCOMPARE(cli(with({QStringLiteral("rm"), QStringLiteral("n1"), QStringLiteral("--yes")}, f.at())).exitCode, 1);
}

void TestStoreCli::checkFindsEachDamage_data()
{
    // Each finding names the kind of damage, then the item's id and title, or for a companion file
    // its paperid and file name.
    QTest::addColumn<QString>("damage"); // SQL, or "bytes" to overwrite the file's middle
    QTest::addColumn<QString>("finding");
    QTest::newRow("sound") << QString() << QString();
    QTest::newRow("orphan") << QStringLiteral("update paper set ParentPaperID = 'gone' where id = 'f1'")
                            << QStringLiteral("orphan item (its parent is gone): f1 \"Inner\"");
    QTest::newRow("content missing") << QStringLiteral("update paper set content = null where id = 'f1'")
                                     << QStringLiteral("content missing: f1 \"Inner\"");
    // Deleting p1 leaves its fileblock row pointing at no item.
    QTest::newRow("companion without page") << QStringLiteral("delete from paper where id = 'p1'")
                                            << QStringLiteral("companion file without its page: p1 \"a.css\"");
    QTest::newRow("companion of a plain item")
        << QStringLiteral("insert into fileblock (paperid,indexid,thesize,TheFileName) values ('f1',0,1,'b.png')")
        << QStringLiteral("companion file without its page: f1 \"b.png\"");
    QTest::newRow("overwritten bytes") << QStringLiteral("bytes") << QStringLiteral("damaged:");
}

void TestStoreCli::checkFindsEachDamage()
{
    QFETCH(QString, damage);
    QFETCH(QString, finding);
    Fixture f;
    if (damage == u"bytes") {
        // Pages enough that a page in the middle holds rows, then garbage over it.
        f.archive.connect()->exec(
            QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 200) "
                           "insert into paper (id,title,ParentPaperID,indexid,typeid,plaintext) "
                           "select 'x' || i, 'filler ' || i, '0', i + 5, 4, hex(randomblob(300)) from n"));
        QFile file(f.archive.path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(file.size() / 2));
        file.write(QByteArray(4096, 'x'));
        file.close();
    } else if (!damage.isEmpty()) {
        f.archive.connect()->exec(damage);
    }
    const Run run = cli(with({QStringLiteral("check")}, f.at()));
    // A sound archive must exit 0 and print exactly "ok". A damaged one must exit 1 with the
    // finding on standard output.
    if (finding.isEmpty()) {
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("ok"));
        return;
    }
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains(finding), qPrintable(run.out + run.err));
}

void TestStoreCli::backupIsVerifiedCopy()
{
    Fixture f;
    QTemporaryDir dest;
    const Run made = cli(with({QStringLiteral("backup"), dest.path()}, f.at()));
    QCOMPARE(made.exitCode, 0);
    const QString copy = dest.filePath(QStringLiteral("bbk.dat"));
    // The printed line is the copy's path and the item count, 3 for the fixture.
    QCOMPARE(made.out, copy + QStringLiteral(": 3 items"));
    struct stat st { };
    QCOMPARE(::stat(QFile::encodeName(copy).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    // The stock shell reads the copy with the archive's key and settings.
    const test::ShellResult read = test::runShell(
        copy,
        QStringLiteral(
            "select group_concat(id) from (select id from paper order by id); select hex(block) from fileblock;"));
    // The ids are joined in id order, followed by the hex of p1's companion block from the
    // fixture.
    QCOMPARE(read.out, QStringLiteral("f1,n1,p1\n7B7D0A"));
    QCOMPARE(cli({QStringLiteral("check"), QStringLiteral("--folder"), dest.path()}).exitCode, 0);
    // The copy passes check, and bbk.dat is the only file left in the destination, so no temporary
    // file stays behind.
    QCOMPARE(QDir(dest.path()).entryList(QDir::Files), QStringList {QStringLiteral("bbk.dat")});

    // An existing file is never replaced.
    const QByteArray before = digest(copy);
    // A backup aimed at the existing copy's path is refused with exit 2, and the digest shows the
    // copy was not touched.
    const Run again = cli(with({QStringLiteral("backup"), copy}, f.at()));
    QCOMPARE(again.exitCode, 2);
    QVERIFY2(again.err.contains(QStringLiteral("not replaced")), qPrintable(again.err));
    QCOMPARE(digest(copy), before);
}

void TestStoreCli::compactGivesSpaceBack()
{
    Fixture f;
    // A 400000-byte blob makes the file large enough that freeing it can more than halve its size.
    f.archive.connect()->exec(QStringLiteral("update paper set content = randomblob(400000) where id = 'f1'"));
    QCOMPARE(cli(with({QStringLiteral("rm"), QStringLiteral("n1"), QStringLiteral("--yes")}, f.at())).exitCode, 0);
    // A row whose parent is gone goes too, as at the program's exit.
    f.archive.connect()->exec(
        QStringLiteral("insert into paper (id,title,ParentPaperID,indexid,typeid) values ('o1','lost','gone',0,4)"));
    // The size is taken after the rm and the orphan insert and before any compact, so the later
    // comparison measures only the compaction.
    const qint64 before = QFileInfo(f.archive.path).size();
    {
        // Not while the window has this archive open: its connection would keep the old file.
        ArchiveUseLock window(f.archive.path, ArchiveUseLock::Kind::Shared);
        QVERIFY(window.acquired());
        const Run refused = cli(with({QStringLiteral("compact")}, f.at()));
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.err.contains(QStringLiteral("is open in Tallowmere")), qPrintable(refused.err));
        QCOMPARE(QFileInfo(f.archive.path).size(), before);
    }
    QCOMPARE(cli(with({QStringLiteral("compact")}, f.at())).exitCode, 0);
    // After compaction the file is under half its former size, only p1 remains, so the orphan o1
    // is gone too, and no other file is left in the folder.
    QVERIFY(QFileInfo(f.archive.path).size() < before / 2);
    QCOMPARE(f.shell(QStringLiteral("select group_concat(id) from paper")), QStringLiteral("p1"));
    QCOMPARE(QDir(f.archive.dir.path()).entryList(QDir::Files), QStringList {QStringLiteral("bbk.dat")});
}

void TestStoreCli::writeWaitsForLockThenSaysSo()
{
    Fixture f;
    std::shared_ptr<Connection> holder = f.archive.connect();
    // The open exclusive transaction keeps the cli's write from getting the database lock.
    holder->exec(QStringLiteral("BEGIN EXCLUSIVE"));
    QElapsedTimer waited;
    waited.start();
    const Run rm = cli(with({QStringLiteral("rm"), QStringLiteral("f1"), QStringLiteral("--yes")}, f.at()));
    QCOMPARE(rm.exitCode, 2);
    QVERIFY2(rm.err.contains(QStringLiteral("locked")), qPrintable(rm.err));
    QCOMPARE(rm.err.count(u'\n'), 0);
    // The cli gives up within 30 s with a one-line error that mentions "locked" and exits with 2,
    // rather than waiting for the holder.
    QVERIFY(waited.elapsed() < 30000);
    // Rolling back releases the lock. The count of 3 shows the refused rm removed nothing.
    holder->rollback();
    QCOMPARE(f.shell(QStringLiteral("select count(*) from paper")), QStringLiteral("3"));
    // Once the lock is free, the same command goes through.
    QCOMPARE(cli(with({QStringLiteral("rm"), QStringLiteral("f1"), QStringLiteral("--yes")}, f.at())).exitCode, 0);
}

// Recording the install folder and removing the record again (as uninstall
// does) leaves no settings file behind, for the system or the user.
void TestStoreCli::removedInstallPathLeavesNoEmptySettingsFile()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("home"));
    QDir(dir.path()).mkpath(QStringLiteral("xdg"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // XDG_CONFIG_HOME and XDG_CONFIG_DIRS point the user and system settings locations into the
    // temporary folder, so Tallowmere.conf can only appear there.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir.filePath(QStringLiteral("xdg")));
    // An empty folder argument removes the record. The lambda is true only when the run finishes
    // within a minute with exit code 0.
    const auto setPath = [&](const QString& folder) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("TM_BIN_DIR") + QStringLiteral("/tallowmere-cli"), {"set-install-path", folder});
        return p.waitForFinished(60000) && p.exitCode() == 0;
    };
    const QStringList files {dir.filePath(QStringLiteral("home/Tallowmere.conf")),
                             dir.filePath(QStringLiteral("xdg/Tallowmere.conf"))};
    QVERIFY(setPath(dir.filePath(QStringLiteral("program"))));
    // The record may land in either of the two locations, so the check accepts both.
    QVERIFY(QFile::exists(files[0]) || QFile::exists(files[1]));
    QVERIFY(setPath(QString()));
    for (const QString& file : files)
        QVERIFY2(!QFile::exists(file), qPrintable(file));
    // Removing a record that is not there makes no file either.
    QVERIFY(setPath(QString()));
    for (const QString& file : files)
        QVERIFY2(!QFile::exists(file), qPrintable(file));
}

// Defines main, which runs every private slot in declaration order without a GUI, including
// searchPrintsRankedMatches defined below.
QTEST_GUILESS_MAIN(TestStoreCli)
// Items written by another program (the stock shell), found by words of
// their title and text, best first, as lines or JSON; exit codes tell found,
// none and failure apart.
void TestStoreCli::searchPrintsRankedMatches()
{
    test::ArchiveFolder archive;
    // The rows are written by the stock shell, not through the program, and their ids are
    // timestamp strings. The "\t" in the C++ literal puts a real tab into the second item's text.
    const test::ShellResult shell = test::runShell(
        archive.path,
        QStringLiteral("INSERT INTO paper(id, title, ParentPaperID, indexid, typeid, plaintext) VALUES "
                       "('2024-03-01 08:00:00', 'Tide tables', '0', 0, 4, 'the harbor at low water'),"
                       "('2024-03-01 08:00:01', 'Harbor walk', '0', 1, 4, 'a tab\there'),"
                       "('2024-03-01 08:00:02', 'Unrelated', '0', 2, 4, 'nothing');"));
    QCOMPARE(shell.exitCode, 0);
    const QString folder = archive.dir.path();

    // "harb" matches the start of "Harbor" in one title and "harbor" in the other item's text.
    // Each line is the id, a tab, then the title, and the expected order puts Harbor walk first.
    Run run = cli({QStringLiteral("search"), QStringLiteral("harb"), QStringLiteral("--folder"), folder});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("2024-03-01 08:00:01\tHarbor walk\n2024-03-01 08:00:00\tTide tables"));

    // Only Tide tables holds "low water". Its JSON hit carries the id, title, typeid and a snippet
    // that contains the matched words.
    run = cli({QStringLiteral("search"), QStringLiteral("--json"), QStringLiteral("low water"),
               QStringLiteral("--folder"), folder});
    QCOMPARE(run.exitCode, 0);
    const QJsonArray hits = QJsonDocument::fromJson(run.out.toUtf8()).array();
    QCOMPARE(hits.size(), 1);
    const QJsonObject hit = hits.first().toObject();
    QCOMPARE(hit.value("id").toString(), QStringLiteral("2024-03-01 08:00:00"));
    QCOMPARE(hit.value("title").toString(), QStringLiteral("Tide tables"));
    QCOMPARE(hit.value("typeid").toInt(), 4);
    QVERIFY(hit.value("snippet").toString().contains(QStringLiteral("low water")));

    // No match exits with 1 and prints nothing.
    run = cli({QStringLiteral("search"), QStringLiteral("zeppelin"), QStringLiteral("--folder"), folder});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    // A query made only of the characters * " - also ends with 1, the no-match code, rather than
    // 2.
    run = cli({QStringLiteral("search"), QStringLiteral("*\"-"), QStringLiteral("--folder"), folder});
    QCOMPARE(run.exitCode, 1);
    run = cli(
        {QStringLiteral("search"), QStringLiteral("x"), QStringLiteral("--folder"), folder + QStringLiteral("/none")});
    // A folder that does not exist is a failure: exit 2 with a message.
    QCOMPARE(run.exitCode, 2);
    QVERIFY(!run.err.isEmpty());
    // --folder with no value after it is a usage error and exits with 2.
    run = cli({QStringLiteral("search"), QStringLiteral("--folder")});
    QCOMPARE(run.exitCode, 2);
}

#include "test_cli.moc"
