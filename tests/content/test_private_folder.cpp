// The private folder of shown items: where it lies, the modes of what is
// written there, links planted there never followed, and its emptying.
#include "tests/support/StateFixture.h"
#include "app/MainForm.h"
#include "common/PrivateFolder.h"
#include "content/ShowItem.h"
#include "content/StoreContent.h"
#include "tests/support/FakeWebView.h"

#include <QApplication>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tallowmere;
using tallowmere::test::StateFixture;

namespace {

// The permission bits of path itself (a link is not followed).
int modeOf(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Sets an environment variable for one scope (unset when value is null).
struct EnvScope {
    QByteArray name;
    QByteArray old;
    bool had;
    EnvScope(const char* n, const QString& value) : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n))
    {
        if (value.isNull())
            qunsetenv(n);
        else
            qputenv(n, QFile::encodeName(value));
    }
    ~EnvScope()
    {
        if (had)
            qputenv(name.constData(), old);
        else
            qunsetenv(name.constData());
    }
};

} // namespace

class TestPrivateFolder : public QObject {
    Q_OBJECT
private slots:
    void windowWritesIntoRuntimeDirectory_data();
    void windowWritesIntoRuntimeDirectory();
    void shownFilesArePrivate();
    void plantedLinksAreReplaced();
    void emptyingRemovesLinksNotTheirTargets();
    void memoryFilesAreReadOnlyLinks();
};

// Without a folder of its own, the window shows items in the private folder
// under the runtime directory; without a usable runtime directory, in the
// private temporary folder.
void TestPrivateFolder::windowWritesIntoRuntimeDirectory_data()
{
    QTest::addColumn<QString>("runtime"); // "" unset, "dir" a private folder, "missing" gone
    QTest::addColumn<bool>("inRuntime");
    QTest::newRow("runtime directory") << "dir" << true;
    QTest::newRow("no runtime directory") << "" << false;
    QTest::newRow("runtime directory missing") << "missing" << false;
}

void TestPrivateFolder::windowWritesIntoRuntimeDirectory()
{
    QFETCH(QString, runtime);
    QFETCH(bool, inRuntime);
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("runtime");
    QDir(dir.path()).mkpath("tmp");
    QFile::setPermissions(dir.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString runtimeDir = runtime == "dir" ? dir.filePath("runtime")
        : runtime == "missing"                  ? dir.filePath("gone")
                                                : QString();
    EnvScope xdg("XDG_RUNTIME_DIR", runtimeDir);
    EnvScope tmp("TMPDIR", dir.filePath("tmp"));

    test::ArchiveFolder archive;
    test::ScriptedPrompter prompter;
    MainFormOptions o;
    o.programFolder = archive.folder();
    o.webView = std::make_unique<FakeWebView>();
    o.prompter = &prompter;
    TForm_Main form(std::move(o));
    const QString folder = form.state().tempFolder;
    const QString expected = (inRuntime ? dir.filePath("runtime") : dir.filePath("tmp")) + "/Tallowmere-"
        + QString::number(::getuid()) + "/";
    QCOMPARE(folder, expected);
    QCOMPARE(modeOf(folder), 0700);
}

// Files 0600, folders 0700, whatever the umask.
void TestPrivateFolder::shownFilesArePrivate()
{
    FakeWebView web;
    StateFixture f(web);
    f.state.captureSource = f.writeSource("page.htm", "<p>page</p>");
    f.writeSource("page.files/a.png", "png");
    f.addItem("2024-05-01 10:00:00", "page.htm", 14, ".htm");
    QVERIFY(storeContent(f.state, "2024-05-01 10:00:00"));
    const mode_t oldMask = ::umask(022);
    showItem(f.state, "2024-05-01 10:00:00", "14");
    ::umask(oldMask);
    QCOMPARE(readFile(f.tempFolder() + "page.htm"), QByteArray("<p>page</p>"));
    QCOMPARE(modeOf(f.tempFolder() + "page.htm"), 0600);
    QCOMPARE(modeOf(f.tempFolder() + "page.files"), 0700);
    QCOMPARE(modeOf(f.tempFolder() + "page.files/a.png"), 0600);
}

// A link planted under the name of a shown file or of its companion folder is
// replaced; what it pointed at stays as it was.
void TestPrivateFolder::plantedLinksAreReplaced()
{
    FakeWebView web;
    StateFixture f(web);
    f.state.captureSource = f.writeSource("page.htm", "<p>page</p>");
    f.writeSource("page.files/a.png", "png");
    f.addItem("2024-05-01 10:00:00", "page.htm", 14, ".htm");
    QVERIFY(storeContent(f.state, "2024-05-01 10:00:00"));

    QTemporaryDir outside;
    writeFile(outside.filePath("victim.txt"), "keep me");
    QDir().mkpath(outside.filePath("victims"));
    QVERIFY(QFile::link(outside.filePath("victim.txt"), f.tempFolder() + "page.htm"));
    QVERIFY(QFile::link(outside.filePath("victims"), f.tempFolder() + "page.files"));

    showItem(f.state, "2024-05-01 10:00:00", "14");
    QCOMPARE(readFile(outside.filePath("victim.txt")), QByteArray("keep me"));
    QCOMPARE(QDir(outside.filePath("victims")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!QFileInfo(f.tempFolder() + "page.htm").isSymLink());
    QVERIFY(!QFileInfo(f.tempFolder() + "page.files").isSymLink());
    QCOMPARE(readFile(f.tempFolder() + "page.htm"), QByteArray("<p>page</p>"));
    QCOMPARE(readFile(f.tempFolder() + "page.files/a.png"), QByteArray("png"));
}

void TestPrivateFolder::emptyingRemovesLinksNotTheirTargets()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("private") + "/";
    writeFile(folder + "page.htm", "x");
    writeFile(folder + "page.files/deep/a.png", "x");
    writeFile(folder + ".hidden", "x");
    QTemporaryDir outside;
    writeFile(outside.filePath("kept/file.txt"), "kept");
    QVERIFY(QFile::link(outside.filePath("kept"), folder + "dirlink"));
    QVERIFY(QFile::link(outside.filePath("kept/file.txt"), folder + "page.files/filelink"));
    QVERIFY(QFile::link(dir.filePath("nowhere"), folder + "dangling"));

    QVERIFY(emptyPrivateFolder(folder));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList());
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(readFile(outside.filePath("kept/file.txt")), QByteArray("kept"));

    // A link in place of the folder itself is not emptied through.
    QVERIFY(QFile::link(outside.filePath("kept"), dir.filePath("linked")));
    QVERIFY(!emptyPrivateFolder(dir.filePath("linked") + "/"));
    QCOMPARE(readFile(outside.filePath("kept/file.txt")), QByteArray("kept"));
}

// A memory file is read through its link, is never written through it, takes
// the place of a link planted at its path without writing through that, and
// goes with its link; a link that took its place since stays.
void TestPrivateFolder::memoryFilesAreReadOnlyLinks()
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    writeFile(outside.filePath("victim.txt"), "keep me");
    const QString first = dir.filePath("first.mht");
    const QString second = dir.filePath("second.mht");
    QVERIFY(QFile::link(outside.filePath("victim.txt"), first));

    QString reason;
    QVERIFY2(linkMemoryFile(first, "first bytes", &reason), qPrintable(reason));
    QVERIFY(linkMemoryFile(second, "second bytes"));
    QCOMPARE(readFile(outside.filePath("victim.txt")), QByteArray("keep me"));
    QVERIFY(
        QFileInfo(first).symLinkTarget().startsWith(QString("/proc/%1/fd/").arg(QCoreApplication::applicationPid())));
    QCOMPARE(readFile(first), QByteArray("first bytes"));
    QCOMPARE(readFile(second), QByteArray("second bytes"));
    QFile writer(first);
    QVERIFY(!writer.open(QIODevice::ReadWrite) || writer.write("x") < 0 || !writer.flush());
    writer.close();
    QCOMPARE(readFile(first), QByteArray("first bytes"));

    QVERIFY(QFile::remove(second));
    QVERIFY(QFile::link(outside.filePath("victim.txt"), second));
    dropMemoryFiles();
    QVERIFY(!QFileInfo::exists(first) && !QFileInfo(first).isSymLink());
    QCOMPARE(QFileInfo(second).symLinkTarget(), outside.filePath("victim.txt"));
    QCOMPARE(readFile(outside.filePath("victim.txt")), QByteArray("keep me"));
}

QTEST_MAIN(TestPrivateFolder)
#include "test_private_folder.moc"
