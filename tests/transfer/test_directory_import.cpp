// The directory import over a real archive and real directories, answered by
// the scripted prompter. The same executable, started with --import, is the
// process that the interruption test kills in the middle of an import.
#include "bench/DirectoryGenerator.h"
#include "store/FullText.h"
#include "tests/support/StateFixture.h"
#include "tests/support/Signal.h"
#include "common/Progress.h"
#include "tests/support/FakeProgress.h"
#include "tests/support/FakeWebView.h"
#include "transfer/DirectoryImport.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QLocale>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/mount.h>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tallowmere;
using tallowmere::test::StateFixture;

namespace {

constexpr qint64 kTenMiB = 10485760;

// A test directory below the fixture's source folder, with the directory's
// own item added, stored and selected as adding it leaves it.
struct ImportFixture {
    FakeWebView web;
    StateFixture f {web};
    QTreeWidgetItem* own = nullptr;
    const QString ownId = QStringLiteral("2024-05-17 21:04:09");

    ImportFixture()
    {
        own = f.addItem(ownId, QStringLiteral("src"), 4, QStringLiteral(".txt"));
        f.tree.setCurrentItem(own);
        f.state.currentItemId = ownId;
    }

    QString write(const QString& name, const QByteArray& bytes = QByteArrayLiteral("<html>x</html>"))
    {
        return f.writeSource(name, bytes);
    }
    QString mkdir(const QString& name)
    {
        QDir().mkpath(f.src(name));
        return f.src(name);
    }

    // As adding the directory's item hands over (the import leaves the last
    // file's path in the capture source).
    ImportSummary run(bool subdirs)
    {
        f.state.captureSource = f.work.path() + QStringLiteral("/src");
        f.state.includeSubdirs = subdirs;
        return directoryImport(f.state);
    }

    // Titles of a node's children, sorted (the listing order is the file system's).
    static QStringList titles(const QTreeWidgetItem* node)
    {
        QStringList out;
        for (int i = 0; i < node->childCount(); ++i)
            out << node->child(i)->text(0);
        out.sort();
        return out;
    }
    static QTreeWidgetItem* child(QTreeWidgetItem* node, const QString& title)
    {
        for (int i = 0; i < node->childCount(); ++i)
            if (node->child(i)->text(0) == title)
                return node->child(i);
        return nullptr;
    }

    // One column of the row with this id, read back through the program's engine.
    QString column(const QString& id, const QString& name)
    {
        if (!runQuery(f.pQ, QStringLiteral("select %1 from paper where id = %2").arg(name, quoted(id))) || f.pQ.eof())
            return QStringLiteral("<no row>");
        const QString v = f.pQ.fieldByName(name).asString();
        f.pQ.close();
        return v;
    }
    int count(const QString& sql)
    {
        if (!runQuery(f.pQ, sql) || f.pQ.eof())
            return -1;
        const int n = f.pQ.fieldByName(QStringLiteral("n")).asInteger();
        f.pQ.close();
        return n;
    }
    int paperRows() { return count(QStringLiteral("select count(*) as n from paper")); }
};

// Runs a block with the effective user "nobody" when the tests run as root,
// for whom no file is unreadable.
class AsUnprivileged {
public:
    AsUnprivileged()
    {
        if (geteuid() != 0)
            return;
        if (setegid(65534) == 0 && seteuid(65534) == 0)
            switched_ = true;
        else
            failed_ = true;
    }
    ~AsUnprivileged()
    {
        if (switched_ && seteuid(0) == 0)
            setegid(0);
    }
    bool failed() const { return failed_; }

private:
    bool switched_ = false;
    bool failed_ = false;
};

int countOf(Dataset& pQ, const QString& sql)
{
    if (!runQuery(pQ, sql) || pQ.eof())
        return -1;
    const int n = pQ.fieldByName(QStringLiteral("n")).asInteger();
    pQ.close();
    return n;
}

// What an import stopped anywhere must leave: every item with its whole
// content and companion files, nothing without its parent.
void verifyWholeItems(Dataset& pQ)
{
    // Every file item holds its content as the store writes it.
    QCOMPARE(countOf(pQ,
                     QStringLiteral("select count(*) as n from paper where typeid in (9, 12, 14, 15) "
                                    "and (content is null or length(content) <> sizebyte)")),
             0);
    QCOMPARE(
        countOf(pQ,
                QStringLiteral(
                    "select count(*) as n from paper where typeid = 4 and HasSubFolders = 0 "
                    "and ParentPaperID <> '0' and (plaintext is null or length(cast(plaintext as blob)) <> sizebyte)")),
        0);
    // Companion files came with their pages, whole.
    QCOMPARE(
        countOf(pQ,
                QStringLiteral("select count(*) as n from fileblock where block is null or length(block) <> thesize")),
        0);
    QCOMPARE(countOf(pQ,
                     QStringLiteral("select count(*) as n from paper p where typeid = 15 and "
                                    "(select count(*) from fileblock where paperid = p.id) <> 2")),
             0);
    QCOMPARE(
        countOf(
            pQ,
            QStringLiteral(
                "select count(*) as n from fileblock f where not exists (select 1 from paper where id = f.paperid)")),
        0);
    // No item lost its parent.
    QCOMPARE(countOf(pQ,
                     QStringLiteral("select count(*) as n from paper p where ParentPaperID <> '0' and "
                                    "not exists (select 1 from paper where id = p.ParentPaperID)")),
             0);
}

// Nodes below node, node not counted.
int nodesBelow(const QTreeWidgetItem* node)
{
    int n = 0;
    for (int i = 0; i < node->childCount(); ++i)
        n += 1 + nodesBelow(node->child(i));
    return n;
}

// The import that the interruption test kills: bbk.dat in argv[2], the directory in argv[3].
int importForKill(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString archivePath = QString::fromLocal8Bit(argv[2]);
    Dataset pQ;
    if (!openArchiveDatabase(pQ, archivePath))
        return 3;
    test::ScriptedPrompter prompter;
    prompter.answers = {true};
    bench::ImportTarget target(pQ, prompter, QString::fromLocal8Bit(argv[3]));
    std::fputs("importing\n", stdout);
    std::fflush(stdout);
    directoryImport(target.state);
    return 0;
}

// A small file system of its own (tmpfs) for the length of a scope; only
// root can mount one.
struct SmallFileSystem {
    QTemporaryDir dir;
    bool mounted = false;
    explicit SmallFileSystem(const QByteArray& size)
    {
        if (geteuid() == 0)
            mounted = ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0,
                              ("size=" + size).constData())
                == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted)
            ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }
};

} // namespace

class TestDirectoryImport : public QObject {
    Q_OBJECT
private slots:
    void pageWithCompanionFolder_data();
    void pageWithCompanionFolder();
    void bothCompanionFoldersKeepTheSecond();
    void companionNameWithoutPageIsAFolder();
    void supportedExtensionsExactCase();
    void hiddenFile_data();
    void hiddenFile();
    void directoriesNotWalked();
    void emptyDirectory();
    void question_data();
    void question();
    void decliningLeavesOwnItemOnly();
    void idsWithinOneSecond();
    void idTakenByAnEarlierImport();
    void folderAndFileItemFields();
    void textFileStoredFromEditor();
    void unreadableTextFileStopsImport();
    void namesNotInUtf8_data();
    void namesNotInUtf8();
    void killedImportLeavesWholeItems();
    void summaryCounts_data();
    void summaryCounts();
    void cancelKeepsWholeItems_data();
    void cancelKeepsWholeItems();
    void countsReachTotals();
    void cancelThroughTheDialog();
    void endingTheProgramStopsIt();
    void commitWaitsForAReader();
    void ownItemNotInTheArchive();
    void fullDiskStopsAndSaysSo_data();
    void fullDiskStopsAndSaysSo();
};

void TestDirectoryImport::pageWithCompanionFolder_data()
{
    QTest::addColumn<bool>("subdirs");
    QTest::newRow("with sub-directories") << true;
    QTest::newRow("without sub-directories") << false;
}

void TestDirectoryImport::pageWithCompanionFolder()
{
    QFETCH(bool, subdirs);
    ImportFixture t;
    t.write(QStringLiteral("page.htm"), "<html><img src=page_files/a.png></html>");
    t.write(QStringLiteral("page_files/a.png"), "PNG");
    t.write(QStringLiteral("page_files/deeper/b.png"), "deeper");
    t.run(subdirs);

    QCOMPARE(ImportFixture::titles(t.own), QStringList {"page.htm"});
    const TNodeData* rec = nodeData(t.own->child(0));
    QCOMPARE(rec->typeid_, QString("15"));
    // Read back by the stock shell: the page and only the plain file of its folder.
    QCOMPARE(t.f.shell(QStringLiteral("select typeid, length(content) from paper where id = '%1'").arg(rec->ID)),
             QString("15|39"));
    QCOMPARE(t.f.shell(QStringLiteral(
                           "select indexid, TheFileName, thesize, length(block) from fileblock where paperid = '%1'")
                           .arg(rec->ID)),
             QString("0|a.png|3|3"));
    QCOMPARE(t.paperRows(), 2);
}

void TestDirectoryImport::bothCompanionFoldersKeepTheSecond()
{
    // The page is stored with page.files; page_files would otherwise be lost.
    ImportFixture t;
    t.write(QStringLiteral("page.htm"));
    t.write(QStringLiteral("page.files/a.css"), "a");
    t.write(QStringLiteral("page_files/b.txt"), "b");
    t.run(true);
    QCOMPARE(ImportFixture::titles(t.own), (QStringList {"page.htm", "page_files"}));
    QCOMPARE(nodeData(ImportFixture::child(t.own, "page.htm"))->typeid_, QString("14"));
    QCOMPARE(ImportFixture::titles(ImportFixture::child(t.own, "page_files")), QStringList {"b.txt"});
}

void TestDirectoryImport::companionNameWithoutPageIsAFolder()
{
    ImportFixture t;
    t.write(QStringLiteral("notes_files/inside.txt"), "inside");
    t.write(QStringLiteral("other.htm"));
    t.run(true);
    QCOMPARE(ImportFixture::titles(t.own), (QStringList {"notes_files", "other.htm"}));
    QTreeWidgetItem* folder = ImportFixture::child(t.own, "notes_files");
    QCOMPARE(ImportFixture::titles(folder), QStringList {"inside.txt"});
    QCOMPARE(t.column(nodeData(folder->child(0))->ID, "ParentPaperID"), nodeData(folder)->ID);
    QCOMPARE(t.column(nodeData(folder->child(0))->ID, "plaintext"), QString("inside"));
}

void TestDirectoryImport::supportedExtensionsExactCase()
{
    ImportFixture t;
    for (const char* name :
         {"readme.TXT", "readme.txt", "picture.gif", "INDEX.HTM", "a.mht", "b.html", "noext", "c.mhtml", "notes.md",
          "NOTES.MD", "long.markdown", "table.csv", "run.log", "data.json", "feed.xml", "setup.ini", "daemon.conf"})
        t.write(QString::fromLatin1(name));
    // Named as a text, but no text that reads back unchanged: a file, byte for byte.
    const QByteArray binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    t.write(QStringLiteral("image.txt"), binary);
    t.run(false);
    const QMap<QString, QString> codes {
        {"a.mht", "9"},         {"c.mhtml", "9"},     {"b.html", "12"},  {"readme.txt", "4"}, {"notes.md", "4"},
        {"long.markdown", "4"}, {"table.csv", "4"},   {"run.log", "4"},  {"data.json", "4"},  {"feed.xml", "4"},
        {"setup.ini", "4"},     {"daemon.conf", "4"}, {"image.txt", "0"}};
    QCOMPARE(ImportFixture::titles(t.own), QStringList(codes.keys()));
    for (auto it = codes.begin(); it != codes.end(); ++it)
        QCOMPARE(nodeData(ImportFixture::child(t.own, it.key()))->typeid_, it.value());
    const QString image = nodeData(ImportFixture::child(t.own, "image.txt"))->ID;
    QCOMPARE(t.column(image, "hex(content)"), QString::fromLatin1(binary.toHex().toUpper()));
    QCOMPARE(t.column(image, "ExtName || ':' || SizeByte"), QStringLiteral(".txt:16"));
    QCOMPARE(t.paperRows(), 1 + codes.size());
}

void TestDirectoryImport::hiddenFile_data()
{
    QTest::addColumn<bool>("subdirs");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("with sub-directories") << true << QStringList {".old.htm", "new.htm"};
    QTest::newRow("without sub-directories") << false << QStringList {"new.htm"};
}

void TestDirectoryImport::hiddenFile()
{
    QFETCH(bool, subdirs);
    QFETCH(QStringList, titles);
    ImportFixture t;
    t.write(QStringLiteral(".old.htm"));
    t.write(QStringLiteral("new.htm"));
    t.run(subdirs);
    QCOMPARE(ImportFixture::titles(t.own), titles);
}

void TestDirectoryImport::directoriesNotWalked()
{
    ImportFixture t;
    t.write(QStringLiteral("plain/a.txt"), "a");
    t.write(QStringLiteral("locked/b.txt"), "b");
    QVERIFY(QFile::setPermissions(t.f.src("locked"),
                                  QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                      | QFile::ReadOther | QFile::ExeOther));
    t.write(QStringLiteral(".hidden/c.txt"), "c");
    t.write(QStringLiteral("target/d.txt"), "d");
    t.write(QStringLiteral("real.txt"), "real");
    // Links are never followed: to a directory, into a cycle, to a file.
    QVERIFY(QFile::link(t.f.src("target"), t.f.src("linked")));
    QVERIFY(QFile::link(t.f.src(""), t.f.src("plain/loop")));
    QVERIFY(QFile::link(t.f.src("real.txt"), t.f.src("link.txt")));
    // A pipe named like a text file would block the reading for ever.
    QCOMPARE(::mkfifo(QFile::encodeName(t.f.src("pipe.txt")).constData(), 0644), 0);
    t.run(true);
    QCOMPARE(estimateWithSubdirs(t.f.src("")), qint64(1 + 4 + 1));
    QFile::setPermissions(t.f.src("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(ImportFixture::titles(t.own), (QStringList {"plain", "real.txt", "target"}));
    QCOMPARE(ImportFixture::titles(ImportFixture::child(t.own, "plain")), QStringList {"a.txt"});
    QCOMPARE(t.paperRows(), 1 + 5);
}

void TestDirectoryImport::emptyDirectory()
{
    ImportFixture t;
    t.f.memo->setPlainText(QStringLiteral("left from before"));
    t.run(true);
    QCOMPARE(t.own->childCount(), 0);
    QCOMPARE(t.paperRows(), 1);
    QVERIFY(t.f.prompter.asked.isEmpty());
    QVERIFY(t.f.memo->toPlainText().isEmpty());
    QVERIFY(!t.f.memo->document()->isModified());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(t.f.tree.currentItem(), t.own);
}

void TestDirectoryImport::question_data()
{
    QTest::addColumn<bool>("subdirs");
    QTest::addColumn<qint64>("topBytes");   // big.htm at the top
    QTest::addColumn<qint64>("extraBytes"); // one more supported file
    QTest::addColumn<QString>("extraName");
    QTest::addColumn<bool>("asked");
    QTest::newRow("exactly 10 MiB") << false << kTenMiB << qint64(0) << QString() << false;
    QTest::newRow("one byte more") << false << kTenMiB << qint64(1) << QString("one.mht") << true;
    QTest::newRow("unsupported byte not counted") << false << kTenMiB << qint64(1) << QString("one.gif") << false;
    QTest::newRow("hidden byte not counted without") << false << kTenMiB << qint64(1) << QString(".one.mht") << false;
    QTest::newRow("hidden byte counted with") << true << kTenMiB << qint64(1) << QString(".one.mht") << true;
    QTest::newRow("sub-directory not counted without")
        << false << kTenMiB << qint64(1) << QString("sub/one.mht") << false;
    QTest::newRow("sub-directory counted with") << true << kTenMiB << qint64(1) << QString("sub/one.mht") << true;
    QTest::newRow("companion folder not counted")
        << true << kTenMiB - 1 << qint64(2) << QString("big_files/one.mht") << false;
}

void TestDirectoryImport::question()
{
    QFETCH(bool, subdirs);
    QFETCH(qint64, topBytes);
    QFETCH(qint64, extraBytes);
    QFETCH(QString, extraName);
    QFETCH(bool, asked);
    ImportFixture t;
    t.write(QStringLiteral("big.htm"), QByteArray(topBytes, 'x'));
    if (!extraName.isEmpty())
        t.write(extraName, QByteArray(extraBytes, 'y'));
    t.f.prompter.answers = {true};
    t.run(subdirs);
    if (asked) {
        QCOMPARE(t.f.prompter.asked, QStringList {largeImportQuestion(topBytes + extraBytes)});
        QVERIFY(ImportFixture::child(t.own, "big.htm"));
    } else {
        QVERIFY(t.f.prompter.asked.isEmpty());
    }
    QVERIFY(ImportFixture::child(t.own, "big.htm"));
    QCOMPARE(t.column(nodeData(ImportFixture::child(t.own, "big.htm"))->ID, "length(content)"),
             QString::number(topBytes));
}

void TestDirectoryImport::decliningLeavesOwnItemOnly()
{
    ImportFixture t;
    t.write(QStringLiteral("big.mht"), QByteArray(kTenMiB + 1, 'x'));
    t.write(QStringLiteral("small.txt"), "small");
    t.f.prompter.answers = {false};
    t.run(false);
    const QString p = QLocale::system().decimalPoint();
    QCOMPARE(t.f.prompter.asked,
             QStringList {"The total size is 10" + p + "00 MB,there'll be a long time to wait! Go ahead?"});
    QCOMPARE(t.own->childCount(), 0);
    QCOMPARE(t.paperRows(), 1);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestDirectoryImport::idsWithinOneSecond()
{
    ImportFixture t; // the clock stands still: every item is made in the same second
    t.write(QStringLiteral("a.htm"));
    t.write(QStringLiteral("b.htm"));
    t.write(QStringLiteral("sub/c.htm"));
    t.run(true);
    const QString stamp = t.f.clock.timestamp();
    QSet<QString> ids;
    QTreeWidgetItem* sub = ImportFixture::child(t.own, "sub");
    for (QTreeWidgetItem* node :
         {ImportFixture::child(t.own, "a.htm"), ImportFixture::child(t.own, "b.htm"), sub, sub->child(0)}) {
        const QString id = nodeData(node)->ID;
        QVERIFY2(id.startsWith(stamp) && id.size() > 19, qPrintable(id));
        QVERIFY(id.mid(19).toInt() >= 0);
        ids.insert(id);
        QCOMPARE(t.column(id, "id"), id);
    }
    QCOMPARE(ids.size(), 4);
    // The folder's own "." and ".." are counted before its first entry.
    QVERIFY(nodeData(sub->child(0))->ID.mid(19).toInt() >= nodeData(sub)->ID.mid(19).toInt() + 2);
}

void TestDirectoryImport::idTakenByAnEarlierImport()
{
    // A second import in the same second makes the same ids; the second must
    // neither fail to insert nor store into the first one's rows.
    ImportFixture t;
    t.write(QStringLiteral("a.htm"), "first");
    t.run(false);
    const QString firstId = nodeData(t.own->child(0))->ID;
    t.write(QStringLiteral("a.htm"), "second");
    t.run(false);
    QCOMPARE(t.own->childCount(), 2);
    const QString secondId = nodeData(t.own->child(1))->ID;
    QCOMPARE(secondId, firstId + "-1");
    QCOMPARE(t.column(firstId, "content"), QString("first"));
    QCOMPARE(t.column(secondId, "content"), QString("second"));
    QCOMPARE(t.column(secondId, "createtime"), firstId.left(19));
}

void TestDirectoryImport::folderAndFileItemFields()
{
    ImportFixture t;
    t.write(QStringLiteral("it's/page.HTML.htm"), QByteArray(1234, 'p'));
    t.run(true);
    QTreeWidgetItem* folderNode = ImportFixture::child(t.own, "it's");
    QVERIFY(folderNode);
    const TNodeData folder = *nodeData(folderNode);
    const TNodeData file = *nodeData(folderNode->child(0));

    QCOMPARE(folder.ParentPaperID, t.ownId);
    QCOMPARE(folder.indexid, QString("0"));
    QCOMPARE(folder.typeid_, QString("4"));
    QVERIFY(folder.HasSubFolders);
    QCOMPARE(folder.ExtName, QString(".txt"));
    QCOMPARE(folder.SizeByte, 0);
    QCOMPARE(folder.createtime, folder.ID.left(19));
    QCOMPARE(folder.ModifyTime, folder.ID.left(19));
    QVERIFY(!folderNode->icon(0).isNull());
    // Read back by the stock shell: the row as the statement wrote it.
    QCOMPARE(t.f.shell(QStringLiteral("select title, ParentPaperID, indexid, typeof(typeid), typeid, HasSubFolders, "
                                      "createtime, modifytime, extname, sizebyte, content is null, plaintext is null "
                                      "from paper where id = '%1'")
                           .arg(folder.ID)),
             QString("it's|%1|0|integer|4|1|%2|%2|.txt|0|1|1").arg(t.ownId, folder.createtime));

    QCOMPARE(file.Title, QString("page.HTML.htm"));
    QCOMPARE(file.ParentPaperID, folder.ID);
    QCOMPARE(file.indexid, QString("0"));
    QCOMPARE(file.typeid_, QString("12"));
    QVERIFY(!file.HasSubFolders);
    QCOMPARE(file.ExtName, QString(".htm"));
    QCOMPARE(file.SizeByte, 1234);
    QCOMPARE(file.createtime, file.ID.left(19));
    QCOMPARE(t.f.shell(QStringLiteral("select title, typeof(typeid), typeid, HasSubFolders, createtime, modifytime, "
                                      "extname, sizebyte, length(content) from paper where id = '%1'")
                           .arg(file.ID)),
             QString("page.HTML.htm|integer|12|0|%1|%1|.htm|1234|1234").arg(file.createtime));
    QCOMPARE(t.own->childCount(), 1);
    QVERIFY(!t.own->isExpanded());
}

void TestDirectoryImport::textFileStoredFromEditor()
{
    ImportFixture t;
    const QByteArray text = QStringLiteral("第一行 line one\nline two\r\nend").toUtf8();
    t.write(QStringLiteral("note.txt"), text);
    t.f.clock.advance(5); // storing stamps the text's modification time
    t.run(false);
    const TNodeData rec = *nodeData(t.own->child(0));
    const QString stored = QStringLiteral("第一行 line one\r\nline two\r\nend");
    QCOMPARE(t.column(rec.ID, "plaintext"), stored);
    QCOMPARE(t.column(rec.ID, "sizebyte"), QString::number(stored.toUtf8().size()));
    QCOMPARE(t.column(rec.ID, "modifytime"), t.f.clock.timestamp());
    QCOMPARE(rec.SizeByte, text.size()); // the record keeps the listing size
    QVERIFY(t.f.memo->toPlainText().isEmpty());
}

void TestDirectoryImport::unreadableTextFileStopsImport()
{
    ImportFixture t;
    t.write(QStringLiteral("bad.txt"), "secret");
    QVERIFY(QFile::setPermissions(t.f.src("bad.txt"), QFile::Permissions()));
    // Reached as another user: every folder on the way open to all.
    for (const QString& folder : {t.f.work.path(), t.f.src(""), QFileInfo(t.f.archive.path).path()})
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
    {
        AsUnprivileged nobody;
        if (nobody.failed())
            QSKIP("cannot drop privileges to read as another user");
        t.run(false);
    }
    QCOMPARE(t.f.prompter.errors.size(), 1);
    QVERIFY2(t.f.prompter.errors[0].contains(t.f.src("bad.txt")), qPrintable(t.f.prompter.errors[0]));
    QCOMPARE(t.own->childCount(), 0);
    QCOMPARE(t.paperRows(), 1); // no row without its content
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(t.f.memo->toPlainText().isEmpty());
}

// Names the file system holds as bytes that are not UTF-8: a file is read by
// its real name and titled with replacement characters; a folder is walked; a
// page keeps its companion folder.
void TestDirectoryImport::namesNotInUtf8_data()
{
    QTest::addColumn<bool>("subdirs");
    QTest::newRow("with sub-directories") << true;
    QTest::newRow("without sub-directories") << false;
}

void TestDirectoryImport::namesNotInUtf8()
{
    QFETCH(bool, subdirs);
    ImportFixture t;
    const QByteArray src = QFile::encodeName(t.f.src(QString()));
    const auto writeRaw = [&](const QByteArray& name, const QByteArray& bytes) {
        const int fd = ::open((src + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, bytes.constData(), bytes.size()), ssize_t(bytes.size()));
        ::close(fd);
    };
    QVERIFY(::mkdir((src + "dir\xfe").constData(), 0755) == 0);
    QVERIFY(::mkdir((src + "p\xe9_files").constData(), 0755) == 0);
    QVERIFY(::mkdir((src + "q_files").constData(), 0755) == 0);
    writeRaw("caf\xe9.htm", "<html>caf\xc3\xa9</html>");
    const QByteArray big = QByteArray(3 << 20, 'm'); // read by the store, not ahead
    writeRaw("big\xe9.mht", big);
    writeRaw("q.htm", "<html>q</html>");
    writeRaw("q_files/b\xe9.css", "css");
    writeRaw("note\xff.txt", "a note");
    writeRaw("p\xe9.htm", "<html>page</html>");
    writeRaw("p\xe9_files/a\xe9.png", "PNG");
    writeRaw("dir\xfe/inside.txt", "inside");
    if (QTest::currentTestFailed())
        return;
    t.run(subdirs);

    const QString bad(QChar::ReplacementCharacter);
    QStringList expected {"caf" + bad + ".htm", "note" + bad + ".txt", "p" + bad + ".htm", "big" + bad + ".mht",
                          "q.htm"};
    if (subdirs)
        expected << "dir" + bad;
    expected.sort();
    QCOMPARE(ImportFixture::titles(t.own), expected);
    QVERIFY2(t.f.prompter.errors.isEmpty(), qPrintable(t.f.prompter.errors.join(u'\n')));
    QVERIFY2(!t.f.panels[0].text().contains(QLatin1String("could not")), qPrintable(t.f.panels[0].text()));
    const auto idOf = [&](const QString& title) { return nodeData(ImportFixture::child(t.own, title))->ID; };
    QCOMPARE(
        t.f.shell(
            QStringLiteral("select typeid, hex(content) from paper where id = '%1'").arg(idOf("caf" + bad + ".htm"))),
        QStringLiteral("12|") + QString::fromLatin1(QByteArray("<html>caf\xc3\xa9</html>").toHex().toUpper()));
    QCOMPARE(t.column(idOf("note" + bad + ".txt"), "plaintext"), QStringLiteral("a note"));
    const QString page = idOf("p" + bad + ".htm");
    QCOMPARE(t.column(page, "typeid"), QStringLiteral("15"));
    QCOMPARE(
        t.f.shell(QStringLiteral("select TheFileName, length(block) from fileblock where paperid = '%1'").arg(page)),
        "a" + bad + ".png|3");
    QCOMPARE(t.f.shell(QStringLiteral("select typeid, content = cast(%2 as blob) from paper where id = '%1'")
                           .arg(idOf("big" + bad + ".mht"), quoted(QString::fromLatin1(big)))),
             QStringLiteral("9|1"));
    QCOMPARE(
        t.f.shell(
            QStringLiteral("select TheFileName, hex(block) from fileblock where paperid = '%1'").arg(idOf("q.htm"))),
        "b" + bad + ".css|" + QString::fromLatin1(QByteArray("css").toHex().toUpper()));
    if (subdirs) {
        QTreeWidgetItem* folder = ImportFixture::child(t.own, "dir" + bad);
        QCOMPARE(ImportFixture::titles(folder), QStringList {"inside.txt"});
        QCOMPARE(t.column(nodeData(folder->child(0))->ID, "plaintext"), QStringLiteral("inside"));
    }
}

void TestDirectoryImport::killedImportLeavesWholeItems()
{
    test::ArchiveFolder archive;
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("source"));
    const bench::GeneratedDirectory made = bench::DirectoryGenerator(3).make(source, 8000);

    QProcess importer;
    importer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    importer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--import"), archive.path, source});
    QVERIFY(importer.waitForStarted());
    QVERIFY(importer.waitForReadyRead(60000));
    // Kill once a first batch is committed (the file has grown and no journal
    // is left of it), long before the whole directory is in. The moment between
    // two batches is short and easily missed; a file grown past what one batch
    // writes (the file grows only as batches commit; 32 MB of small files take
    // up to twice that in pages) is in the middle of a later batch, which is as good.
    const qint64 firstBatch = 4 << 20;
    const qint64 pastFirstBatch = qint64(68) << 20;
    const QString journal = archive.path + QStringLiteral("-journal");
    auto due = [&] {
        const qint64 size = QFileInfo(archive.path).size();
        return size >= pastFirstBatch || (size >= firstBatch && !QFileInfo::exists(journal));
    };
    while (importer.state() == QProcess::Running && !due())
        QTest::qWait(1);
    QVERIFY2(importer.state() == QProcess::Running, "the import ended before it could be interrupted");
    test::signalProcess(importer.processId(), SIGKILL);
    QVERIFY(importer.waitForFinished(60000));
    QCOMPARE(importer.exitStatus(), QProcess::CrashExit);

    QCOMPARE(test::runShell(archive.path, QStringLiteral("PRAGMA integrity_check;")).out, QString("ok"));
    Dataset pQ;
    QVERIFY(openArchiveDatabase(pQ, archive.path));
    const int items = countOf(pQ, QStringLiteral("select count(*) as n from paper where ParentPaperID <> '0'"));
    QVERIFY2(items > 0 && items < made.imported + made.folders, qPrintable(QString::number(items)));
    QVERIFY(
        countOf(pQ,
                QStringLiteral(
                    "select count(*) as n from paper where typeid = 4 and HasSubFolders = 0 and ParentPaperID <> '0'"))
        > 0);
    verifyWholeItems(pQ);
    // The search index is in step: every item that came in waits to be
    // indexed, and once indexed each one is in it, and nothing else is.
    QCOMPARE(fulltext::pendingCount(*pQ.connection()),
             qint64(countOf(pQ, QStringLiteral("select count(*) as n from paper"))));
    while (fulltext::indexPending(*pQ.connection(), 1000) > 0) { }
    const int rows = countOf(pQ, QStringLiteral("select count(*) as n from paper"));
    QCOMPARE(countOf(pQ, QStringLiteral("select count(*) as n from paper_fts_map m join paper p on p.id = m.id")),
             rows);
    QCOMPARE(countOf(pQ, QStringLiteral("select count(*) as n from paper_fts_map")), rows);
    QCOMPARE(countOf(pQ, QStringLiteral("select count(*) as n from paper_fts_pending")), 0);
    QCOMPARE(int(fulltext::search(*pQ.connection(), QStringLiteral("source")).size()), 1);
}

void TestDirectoryImport::cancelKeepsWholeItems_data()
{
    QTest::addColumn<int>("percent"); // of the estimate done when Cancel is pressed
    QTest::newRow("at once") << 0;
    QTest::newRow("a third in") << 33;
    QTest::newRow("near the end") << 90;
}

void TestDirectoryImport::cancelKeepsWholeItems()
{
    QFETCH(int, percent);
    test::ArchiveFolder archive;
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("source"));
    const bench::GeneratedDirectory made = bench::DirectoryGenerator(5).make(source, 2000);
    Dataset pQ;
    QVERIFY(openArchiveDatabase(pQ, archive.path));
    test::ScriptedPrompter prompter;
    prompter.answers = {true, true};
    test::FakeProgress progress;
    progress.cancelWhen = [&](qint64 done, qint64 total) { return done * 100 >= total * percent; };
    {
        bench::ImportTarget target(pQ, prompter, source);
        target.state.progress = &progress;
        const ImportSummary result = directoryImport(target.state);
        QVERIFY(result.cancelled);
        QCOMPARE(progress.ends, 1);
        // The tree shows what the archive holds, and the status bar says how many.
        QTreeWidgetItem* own = target.tree.topLevelItem(0);
        QCOMPARE(nodesBelow(own), result.imported);
        QCOMPARE(countOf(pQ, QStringLiteral("select count(*) as n from paper where ParentPaperID <> '0'")),
                 result.imported);
        QVERIFY2(result.imported < made.imported + made.folders, qPrintable(QString::number(result.imported)));
        if (percent == 0)
            QCOMPARE(result.imported, 0);
        else
            QVERIFY(result.imported > 0);
        QCOMPARE(target.status.text(),
                 QStringLiteral("%1 items were imported; the import was cancelled.").arg(result.imported));
    }
    verifyWholeItems(pQ);
    QCOMPARE(test::runShell(archive.path, QStringLiteral("PRAGMA integrity_check;")).out, QString("ok"));

    // A second import of the same directory takes it in whole.
    QTest::qWait(1100); // the directory's own item gets an id of the next second
    const int before = countOf(pQ, QStringLiteral("select count(*) as n from paper"));
    test::FakeProgress again;
    bench::ImportTarget second(pQ, prompter, source);
    second.state.progress = &again;
    const ImportSummary result = directoryImport(second.state);
    QVERIFY(!result.cancelled);
    QCOMPARE(result.imported, made.imported + made.folders);
    QCOMPARE(countOf(pQ, QStringLiteral("select count(*) as n from paper")), before + 1 + result.imported);
    verifyWholeItems(pQ);
}

void TestDirectoryImport::countsReachTotals()
{
    ImportFixture t;
    t.write(QStringLiteral("a.htm"), "<html>aaaa</html>");
    t.write(QStringLiteral("b.txt"), "bb");
    t.write(QStringLiteral("d/c.mht"), "ccc");
    t.write(QStringLiteral("skip.gif"), "gif");
    test::FakeProgress progress;
    t.f.state.progress = &progress;
    t.run(true);
    QCOMPARE(progress.titles, QStringList {"Importing"});
    QCOMPARE(progress.ends, 1);
    QVERIFY(progress.steps >= 3);
    QVERIFY(progress.lastTotal > 0);
    QCOMPARE(progress.lastDone, progress.lastTotal);
    QVERIFY2(progress.lastText.startsWith(QStringLiteral("3 of 3 files, ")), qPrintable(progress.lastText));
    QVERIFY2(progress.lastText.contains(QStringLiteral("4 items made")), qPrintable(progress.lastText));
}

void TestDirectoryImport::cancelThroughTheDialog()
{
    // The real dialog: it shows once the import has run for a while, and its
    // Cancel stops the import.
    test::ArchiveFolder archive;
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("source"));
    const bench::GeneratedDirectory made = bench::DirectoryGenerator(7).make(source, 4000);
    Dataset pQ;
    QVERIFY(openArchiveDatabase(pQ, archive.path));
    test::ScriptedPrompter prompter;
    prompter.answers = {true};
    bench::ImportTarget target(pQ, prompter, source);
    QWidget window;
    target.state.window = &window;
    // A reader of the archive holds the first batch's commit, so that the
    // dialog shows however fast this machine imports; it lets go once Cancel
    // is pressed.
    std::shared_ptr<Connection> reader = archive.connect();
    reader->exec(QStringLiteral("BEGIN; SELECT count(*) FROM paper;"));
    bool pressed = false;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (auto* dialog = window.findChild<QProgressDialog*>(); dialog && dialog->isVisible() && !pressed) {
            pressed = true;
            if (auto* cancel = dialog->findChild<QPushButton*>())
                cancel->click();
            reader->rollback();
        }
    });
    presser.start(20);
    const ImportSummary result = directoryImport(target.state);
    QVERIFY(pressed);
    QVERIFY(result.cancelled);
    QVERIFY(result.imported > 0 && result.imported < made.imported + made.folders);
    QVERIFY(!window.findChild<QProgressDialog*>());
    verifyWholeItems(pQ);
}

void TestDirectoryImport::endingTheProgramStopsIt()
{
    // A signal that ends the program stops the import as Cancel does; the
    // next import, once it has ended, runs whole.
    ImportFixture t;
    t.write(QStringLiteral("a.txt"), "a");
    t.write(QStringLiteral("b.txt"), "b");
    test::FakeProgress progress;
    progress.cancelWhen = [](qint64, qint64) {
        stopLongWork();
        return false;
    };
    t.f.state.progress = &progress;
    t.f.state.captureSource = t.f.work.path() + QStringLiteral("/src");
    QVERIFY(directoryImport(t.f.state).cancelled);
    QVERIFY(!longWorkRunning());
    progress.cancelWhen = nullptr;
    const ImportSummary again = directoryImport(t.f.state);
    QVERIFY(!again.cancelled);
    QCOMPARE(again.imported, 2);
}

// What the status bar says after an import: items made, files passed over
// because of their type, and nothing found in a folder of folders.
void TestDirectoryImport::summaryCounts_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("subdirs");
    QTest::addColumn<int>("imported");
    QTest::addColumn<int>("passedOver");
    QTest::addColumn<QString>("status");
    const QStringList mixed {"a.htm", "b.txt", "c.pdf", "d.doc", "sub/e.txt", "sub/f.png"};
    QTest::newRow("flat") << mixed << false << 2 << 2
                          << "Imported 2 items. 2 files were passed over because of their type.";
    QTest::newRow("with sub-directories")
        << mixed << true << 4 << 3 << "Imported 4 items. 3 files were passed over because of their type.";
    QTest::newRow("one of each") << QStringList {"a.txt", "b.zip"} << false << 1 << 1
                                 << "Imported 1 item. 1 file was passed over because of its type.";
    QTest::newRow("only sub-folders, not chosen")
        << QStringList {"x/a.txt", "y/b.txt"} << false << 0 << 0
        << "Nothing was found to import in \"%1\": it holds only sub-directories, and \"Include all subdirectories\" "
           "was not chosen.";
    QTest::newRow("only sub-folders, chosen")
        << QStringList {"x/a.txt", "y/b.txt"} << true << 4 << 0 << "Imported 4 items.";
}

void TestDirectoryImport::summaryCounts()
{
    QFETCH(QStringList, files);
    QFETCH(bool, subdirs);
    QFETCH(int, imported);
    QFETCH(int, passedOver);
    QFETCH(QString, status);
    ImportFixture t;
    for (const QString& name : files)
        t.write(name, "text");
    const ImportSummary summary = t.run(subdirs);
    QCOMPARE(summary.imported, imported);
    QCOMPARE(summary.passedOver, passedOver);
    const QString dir = t.f.work.path() + QStringLiteral("/src");
    if (status.contains(QLatin1String("%1")))
        status = status.arg(dir);
    QCOMPARE(importSummaryText(summary, dir), status);
    QCOMPARE(t.f.state.statusPanels[0]->text(), status);
}

int main(int argc, char* argv[])
{
    if (argc == 4 && qstrcmp(argv[1], "--import") == 0)
        return importForKill(argc, argv);
    QApplication app(argc, argv);
    TestDirectoryImport test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_directory_import.moc"

void TestDirectoryImport::commitWaitsForAReader()
{
    // Another program reads the archive (a backup of a large archive takes
    // seconds) for longer than one busy wait while the import commits: the
    // commit waits for it, and everything made is stored and counted.
    test::ArchiveFolder archive;
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("source"));
    const bench::GeneratedDirectory made = bench::DirectoryGenerator(11).make(source, 600);
    Dataset pQ;
    QVERIFY(openArchiveDatabase(pQ, archive.path));
    test::ScriptedPrompter prompter;
    prompter.answers = {true};
    test::FakeProgress progress;
    ImportSummary result;
    {
        bench::ImportTarget target(pQ, prompter, source);
        target.state.progress = &progress;
        std::shared_ptr<Connection> reader = archive.connect();
        reader->exec(QStringLiteral("BEGIN; SELECT count(*) FROM paper;"));
        std::thread letGo([reader] {
            std::this_thread::sleep_for(std::chrono::seconds(8));
            reader->rollback();
        });
        const auto joined = qScopeGuard([&] { letGo.join(); });
        result = directoryImport(target.state);
        QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
        QCOMPARE(result.imported, made.imported + made.folders);
        QCOMPARE(nodesBelow(target.tree.topLevelItem(0)), result.imported);
        QCOMPARE(target.status.text(), importSummaryText(result, source));
    }
    QCOMPARE(countOf(pQ, QStringLiteral("select count(*) as n from paper where ParentPaperID <> '0'")),
             result.imported);
    verifyWholeItems(pQ);
}

void TestDirectoryImport::ownItemNotInTheArchive()
{
    // The directory's own item could not be stored (the archive was busy):
    // nothing is stored below it, and the status bar says why.
    ImportFixture t;
    t.write(QStringLiteral("a.txt"), "a");
    QVERIFY(runStatement(t.f.pQ, QStringLiteral("delete from paper where id = %1").arg(quoted(t.ownId))));
    const ImportSummary result = t.run(false);
    QCOMPARE(result.imported, 0);
    QVERIFY(!result.failure.isEmpty());
    QCOMPARE(t.paperRows(), 0);
    QCOMPARE(t.own->childCount(), 0);
    QCOMPARE(t.f.panels[0].text(),
             QStringLiteral("Imported 0 items. The import stopped: the directory's own item is not in the archive, "
                            "so nothing can be stored below it."));
}

void TestDirectoryImport::fullDiskStopsAndSaysSo_data()
{
    QTest::addColumn<int>("files");      // text files of 100 KB each
    QTest::addColumn<int>("largeFiles"); // web archives of 1.5 MB each, stored from the file
    QTest::newRow("texts") << 60 << 0;
    QTest::newRow("texts and large files") << 10 << 4;
}

void TestDirectoryImport::fullDiskStopsAndSaysSo()
{
    // The archive on a file system with less room than the import needs:
    // the import stops with the reason, and the tree, the count and the
    // archive agree on what was stored.
    QFETCH(int, files);
    QFETCH(int, largeFiles);
    SmallFileSystem small("3m");
    if (!small.mounted)
        QSKIP("a small file system needs root (mount -t tmpfs)");
    const QString archivePath = small.dir.filePath(QStringLiteral("bbk.dat"));
    createArchive(archivePath);
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("source"));
    QDir().mkpath(source + QStringLiteral("/sub"));
    for (int i = 0; i < files; ++i) {
        QFile f(source + QStringLiteral("/%1note %2.txt").arg(i % 2 ? QStringLiteral("sub/") : QString()).arg(i));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100 * 1024, char('a' + i % 26)));
    }
    for (int i = 0; i < largeFiles; ++i) {
        QFile f(source + QStringLiteral("/large %1.mht").arg(i));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1536 * 1024, char('A' + i)));
    }
    ImportSummary result;
    {
        Dataset pQ;
        QVERIFY(openArchiveDatabase(pQ, archivePath));
        test::ScriptedPrompter prompter;
        prompter.answers = {true};
        test::FakeProgress progress;
        bench::ImportTarget target(pQ, prompter, source);
        target.state.progress = &progress;
        result = directoryImport(target.state);
        QVERIFY2(result.failure.contains(QLatin1String("database or disk is full")), qPrintable(result.failure));
        QVERIFY(result.imported < files + largeFiles + 1);
        QCOMPARE(nodesBelow(target.tree.topLevelItem(0)), result.imported);
        QCOMPARE(target.status.text(), importSummaryText(result, source));
        QVERIFY(target.status.text().startsWith(QStringLiteral("Imported %1 item").arg(result.imported)));
        QCOMPARE(countOf(pQ, QStringLiteral("select count(*) as n from paper where ParentPaperID <> '0'")),
                 result.imported);
        verifyWholeItems(pQ);
    }
    // Read anew by an independent reader: what was counted is there.
    QCOMPARE(test::runShell(archivePath, QStringLiteral("select count(*) from paper where ParentPaperID <> '0';")).out,
             QString::number(result.imported));
    QCOMPARE(test::runShell(archivePath, QStringLiteral("PRAGMA integrity_check;")).out, QString("ok"));
}
