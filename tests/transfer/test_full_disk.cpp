// Adding and deleting with the archive on a small file system that is full
// or nearly full: through the built tallowmere-cli and through the window's
// own add and delete over its tree. A failed store is an error with the
// engine's reason, leaves the archive and the tree as they were, and a
// deletion works wherever its journal finds a little room.

#include "app/MainForm.h"
#include "catalog/MoveItems.h"
#include "catalog/NodeData.h"
#include "catalog/RenameDelete.h"
#include "common/MainState.h"
#include "content/ShowItem.h"
#include "store/FullText.h"
#include "tests/support/ArchiveFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/WindowFixture.h"
#include "transfer/GiveContent.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace tallowmere;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run cli(const QStringList& args)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(qEnvironmentVariable("TM_BIN_DIR") + QStringLiteral("/tallowmere-cli"), args);
    if (!p.waitForStarted() || !p.waitForFinished(120000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

// A file of size bytes (not sparse: every byte is read when it is stored).
QString bigFile(const QTemporaryDir& dir, const QString& name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    const QByteArray piece(int(kMiB), 'x');
    for (qint64 left = size; left > 0; left -= piece.size())
        f.write(piece.constData(), std::min<qint64>(left, piece.size()));
    return path;
}

// The rows as an independent reader sees them: id, title, parent, position,
// type, extension, size and the length of what each holds.
QString rows(const QString& archive)
{
    return test::runShell(
               archive,
               QStringLiteral(
                   "select id || '|' || title || '|' || ParentPaperID || '|' || indexid || '|' || typeid || '|' || "
                   "ExtName || '|' "
                   "|| SizeByte || '|' || coalesce(length(content), 0) || '|' || coalesce(length(plaintext), 0) "
                   "from paper order by id; select count(*) from fileblock;"))
        .out;
}

// An archive on disk holding a text item "A" and a file item "Big" of 20 MiB
// (written by the engine, so every page of it is real).
QString archiveWithBigItem(const test::SmallDisk& disk)
{
    const QString path = disk.filePath(QString::fromLatin1(kArchiveFileName));
    createArchive(path);
    Connection::open(path)->exec(QStringLiteral(
        "insert into paper(id,title,ParentPaperID,indexid,typeid,createtime,ModifyTime,ExtName,SizeByte,plaintext) "
        "values('a','A','0',0,4,'2026-01-01 10:00:00','2026-01-01 10:00:00','.txt',5,'hello');"
        "insert into paper(id,title,ParentPaperID,indexid,typeid,createtime,ModifyTime,ExtName,SizeByte,content) "
        "values('big','Big','0',1,0,'2026-01-01 10:00:01','2026-01-01 10:00:01','.bin',20971520,"
        "randomblob(20971520));"));
    return path;
}

// Answers the next New Item dialog with "Create From a File" and path.
void answerNewItemWithFile(const QString& path)
{
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<TForm_GiveContent*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->selectMethod(TForm_GiveContent::FromFile);
        dialog->Edit1->setText(path);
        dialog->Button_OK->click();
    });
}

QString topLevelTitles(QTreeWidget* tree)
{
    QStringList titles;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = tree->topLevelItem(i);
        makeBranch(node);
        titles << node->text(0) + (node->childCount() ? QStringLiteral("{%1}").arg(node->childCount()) : QString());
    }
    return titles.join(u' ');
}

} // namespace

class TestFullDisk : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // No program of another test counts as running here.
        static QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QVERIFY2(QFile::exists(qEnvironmentVariable("TM_BIN_DIR") + QStringLiteral("/tallowmere-cli")),
                 "set TM_BIN_DIR to the folder of the built tallowmere-cli");
    }

    // A file larger than the room left: exit 2 with the engine's reason in
    // one line, no id printed, and the archive as it was.
    void commandLineAddOnFullDisk()
    {
        test::SmallDisk disk(32 * kMiB);
        if (!disk.ok())
            QSKIP(qPrintable(disk.skipReason));
        const QString archive = disk.filePath(QString::fromLatin1(kArchiveFileName));
        createArchive(archive);
        Connection::open(archive)->exec(
            QStringLiteral("insert into paper(id,title,ParentPaperID,indexid,typeid,ExtName,SizeByte,plaintext) "
                           "values('a','Kept','0',0,4,'.txt',4,'kept')"));
        const QString before = rows(archive);
        QTemporaryDir source;
        const QString big = bigFile(source, QStringLiteral("big60.bin"), 60 * kMiB);

        const Run add = cli(
            {QStringLiteral("add"), big, QStringLiteral("--yes"), QStringLiteral("--folder"), disk.path()});
        QCOMPARE(add.exitCode, 2);
        QCOMPARE(add.out, QString());
        QVERIFY2(add.err.contains(QLatin1String("database or disk is full")), qPrintable(add.err));
        QVERIFY2(add.err.contains(QLatin1String("was not added")), qPrintable(add.err));
        QCOMPARE(add.err.count(u'\n'), 0);
        QCOMPARE(rows(archive), before);
        QVERIFY(!QFile::exists(archive + QStringLiteral("-journal")));
        // The room comes back: the same file still fits nowhere, a small one does.
        QTemporaryDir small;
        const Run fits = cli({QStringLiteral("add"), bigFile(small, QStringLiteral("small.bin"), kMiB),
                              QStringLiteral("--folder"), disk.path()});
        QCOMPARE(fits.exitCode, 0);
        QCOMPARE(
            test::runShell(archive, QStringLiteral("select length(content) from paper where id = '%1';").arg(fits.out))
                .out,
            QString::number(kMiB));
    }

    // Deleting a 20 MiB item: with room to overwrite it, as always; with less
    // room than the item (the journal would hold all of it to overwrite it),
    // deleted all the same and said so; without room even for the journal,
    // refused with the reason and the item kept.
    void commandLineRmOnNearlyFullDisk_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("told"); // a part of standard error; empty: nothing said
        QTest::newRow("room to overwrite") << 30 * kMiB << 0 << "";
        QTest::newRow("13 MiB free") << 13 * kMiB << 0 << "too little room to overwrite the deleted content";
        QTest::newRow("nothing free") << qint64(0) << 2 << "the branch could not be deleted: database or disk is full";
    }
    void commandLineRmOnNearlyFullDisk()
    {
        QFETCH(qint64, room);
        QFETCH(int, exitCode);
        QFETCH(QString, told);
        test::SmallDisk disk(64 * kMiB);
        if (!disk.ok())
            QSKIP(qPrintable(disk.skipReason));
        const QString archive = archiveWithBigItem(disk);
        const QString before = rows(archive);
        QVERIFY(disk.leaveFree(room));

        const Run rm = cli({QStringLiteral("rm"), QStringLiteral("big"), QStringLiteral("--yes"),
                            QStringLiteral("--folder"), disk.path()});
        QVERIFY2(rm.exitCode == exitCode, qPrintable(rm.err));
        if (told.isEmpty())
            QCOMPARE(rm.err, QString());
        else
            QVERIFY2(rm.err.contains(told), qPrintable(rm.err));
        QCOMPARE(rm.err.count(u'\n'), 0);
        disk.emptyFiller();
        if (exitCode == 0)
            QCOMPARE(rows(archive), before.split(u'\n').first() + QStringLiteral("\n0"));
        else
            QCOMPARE(rows(archive), before);
    }

    // The window's add and delete over its tree: the failed add leaves no
    // node, the whole reason is told in a message box, and the item shown
    // before is current again; the deletion works on a nearly full disk and
    // is refused with its reason, the node kept, where there is no room at all.
    void windowAddAndDeleteOnFullDisk()
    {
        test::SmallDisk disk(64 * kMiB);
        if (!disk.ok())
            QSKIP(qPrintable(disk.skipReason));
        const QString archive = archiveWithBigItem(disk);
        const QString before = rows(archive);
        QTemporaryDir elsewhere; // shown files and sources: not on the small disk
        test::ScriptedPrompter prompter;
        MainFormOptions o;
        o.programFolder = disk.path() + u'/';
        o.tempFolder = elsewhere.path() + u'/';
        auto web = std::make_unique<FakeWebView>();
        o.webView = std::move(web);
        o.prompter = &prompter;
        TForm_Main form(std::move(o));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        MainState& state = form.state();
        QTreeWidget* tree = state.tree;
        QCOMPARE(topLevelTitles(tree), QStringLiteral("A Big"));
        tree->setCurrentItem(nodeById(tree, QStringLiteral("a")));
        showItem(state, QStringLiteral("a"), QStringLiteral("4"));
        QCOMPARE(state.memo->toPlainText(), QStringLiteral("hello"));
        // The search index's own writes are done before the disk is filled.
        QTRY_VERIFY_WITH_TIMEOUT(fulltext::pendingCount(*Connection::open(archive)) == 0, 30000);

        QVERIFY(disk.leaveFree(8 * kMiB));
        answerNewItemWithFile(bigFile(elsewhere, QStringLiteral("sixteen.bin"), 16 * kMiB));
        form.MenuItem_AddSubClick();
        QCOMPARE(prompter.errors.size(), 1);
        QVERIFY2(prompter.errors.first().startsWith(QLatin1String("The new item could not be stored: "))
                     && prompter.errors.first().contains(QLatin1String("database or disk is full")),
                 qPrintable(prompter.errors.first()));
        QCOMPARE(topLevelTitles(tree), QStringLiteral("A Big"));
        QCOMPARE(state.currentItemId, QStringLiteral("a"));
        QCOMPARE(state.memo->toPlainText(), QStringLiteral("hello"));
        QCOMPARE(rows(archive), before);

        // Less room than the item: deleted without overwriting it, and said so.
        QVERIFY(disk.leaveFree(13 * kMiB));
        tree->setCurrentItem(nodeById(tree, QStringLiteral("big")));
        prompter.answers = {true};
        form.MenuItem_DelClick();
        QCOMPARE(prompter.errors.size(), 1);
        QCOMPARE(topLevelTitles(tree), QStringLiteral("A"));
        QCOMPARE(state.statusPanels[0]->text(), kContentKeptText);
        // Overwriting stays the rule after a deletion that had to go without it.
        QVERIFY(state.pQ->connection()->secureDelete());
        QCOMPARE(test::runShell(archive, QStringLiteral("select group_concat(id) from paper;")).out,
                 QStringLiteral("a"));

        // No room at all: refused with the reason; tree and archive keep the item.
        QVERIFY(disk.leaveFree(0));
        tree->setCurrentItem(nodeById(tree, QStringLiteral("a")));
        prompter.answers = {true};
        form.MenuItem_DelClick();
        QCOMPARE(prompter.errors.size(), 2);
        QVERIFY2(prompter.errors.last().startsWith(
                     QLatin1String("The branch could not be deleted: database or disk is full")),
                 qPrintable(prompter.errors.last()));
        QCOMPARE(topLevelTitles(tree), QStringLiteral("A"));
        disk.emptyFiller();
        QCOMPARE(test::runShell(archive, QStringLiteral("select group_concat(id) from paper;")).out,
                 QStringLiteral("a"));
        form.close();
    }
};

QTEST_MAIN(TestFullDisk)
#include "test_full_disk.moc"
