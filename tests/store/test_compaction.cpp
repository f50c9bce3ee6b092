// Compaction at exit and the recovery of an interrupted one, on real archive files.

#include "store/Compaction.h"
#include "store/OrphanCleanUp.h"
#include "tests/support/ArchiveFixture.h"

#include <QtTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tallowmere;

namespace {

// A folder with an archive holding a kept branch and a large deleted one.
struct Folder {
    // Declared before folder and archive because members are initialised in declaration order, and
    // both of those are built from dir.path(). The directory and every file in it go away when the
    // Folder is destroyed.
    QTemporaryDir dir;
    // Ends in a slash because the compaction and recovery functions take this folder and append
    // file names to it directly, as leftovers() does with Demo.mdb and temp.mdb.
    QString folder = dir.path() + QLatin1Char('/');
    QString archive = folder + QStringLiteral("bbk.dat");

    // Builds a fresh archive with two kept items: k1 at the top (parent '0') and its child k2 with
    // one file block. It then inserts forty items of 100000 random bytes each and deletes them in
    // the same transaction. That leaves about 4000000 bytes of free space in the file, so the
    // compaction tests can expect a large shrink while the kept rows stay exactly kExpectedRows.
    Folder()
    {
        createArchive(archive);
        auto c = Connection::open(archive);
        c->begin();
        // The doubled quote in 'Kept''s child' is SQL escaping and is stored as Kept's child, as
        // kExpectedRows shows.
        c->exec(QStringLiteral("insert into paper(id,title,ParentPaperID,indexid,typeid,plaintext) values"
                               "('k1','Kept','0',0,4,'kept text'),('k2','Kept''s child','k1',0,4,'more')"));
        c->exec(QStringLiteral("insert into fileblock(paperid,indexid,thesize,TheFileName,block) "
                               "values('k2',0,3,'a.png',x'010203')"));
        // Both %1 get the same number, so pass i makes item big(i+1) with indexid i+1, from big1
        // to big40.
        for (int i = 0; i < 40; ++i)
            c->exec(QStringLiteral("insert into paper(id,title,ParentPaperID,indexid,typeid,content) "
                                   "values('big%1','big','0',%1,0,randomblob(100000))")
                        .arg(i + 1));
        // The pattern matches only the forty big rows, so k1, k2 and the file block survive. The
        // deletion is committed together with the inserts just below.
        c->exec(QStringLiteral("delete from paper where id like 'big%'"));
        c->commit();
    }
    qint64 size() const { return QFileInfo(archive).size(); }
    // Reads through the stock shell rather than the engine, so each check also proves the file
    // opens outside this program. Both selects come back as one text, with fields joined by | and
    // rows by newlines, the way kExpectedRows is written.
    QString rows() const
    {
        return test::runShell(archive,
                              QStringLiteral("select id, title, ParentPaperID, plaintext from paper order by id; "
                                             "select paperid, TheFileName, hex(block) from fileblock;"))
            .out;
    }
    // Demo.mdb and temp.mdb are the side files a compaction passes through, as the crash points
    // below show. Either one left in the folder means a compaction did not finish tidily.
    bool leftovers() const
    {
        return QFile::exists(folder + QStringLiteral("Demo.mdb")) || QFile::exists(folder + QStringLiteral("temp.mdb"));
    }
};

// The two paper rows ordered by id, then the one file block with its three bytes as hex. None of
// the deleted big rows may appear.
const QString kExpectedRows = QStringLiteral("k1|Kept|0|kept text\nk2|Kept's child|k1|more\nk2|a.png|010203");

} // namespace

class TestCompaction : public QObject {
    Q_OBJECT
private slots:
    void compactsAndKeepsEverything()
    {
        Folder f;
        // Checked before compacting too, so that the same comparison afterwards shows the
        // compaction changed no kept row.
        QCOMPARE(f.rows(), kExpectedRows);
        const qint64 before = f.size();
        QVERIFY(compactArchive(f.folder));
        // The file held about 4000000 freed bytes against a few small kept rows. A quarter of the
        // old size is therefore a loose bound, yet it still fails if the free space was carried
        // over into the copy.
        QVERIFY(f.size() < before / 4);
        QVERIFY(!f.leftovers());
        // The stock shell opens the compacted file with the archive's settings.
        QCOMPARE(f.rows(), kExpectedRows);
        // Masks out everything but the read bits for group and others and expects none of them
        // set, so the replaced archive must not be readable by other users.
        QCOMPARE(QFileInfo(f.archive).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    }

    // A directory named temp.mdb blocks writing the copy. compactArchive must then fail and leave
    // bbk.dat with its old size and rows, with no Demo.mdb beside it.
    void failedCopyPutsOldFileBack()
    {
        Folder f;
        // A "temp.mdb" that cannot be replaced or written.
        QVERIFY(QDir(f.folder).mkdir(QStringLiteral("temp.mdb")));
        // A file inside makes the directory non-empty, so it can be neither removed as an empty
        // folder nor overwritten as a file.
        QVERIFY(QFile(f.folder + QStringLiteral("temp.mdb/keep")).open(QIODevice::WriteOnly));
        const qint64 before = f.size();
        QVERIFY(!compactArchive(f.folder));
        QCOMPARE(f.size(), before);
        QVERIFY(!QFile::exists(f.folder + QStringLiteral("Demo.mdb")));
        QCOMPARE(f.rows(), kExpectedRows);
    }

    // A plain temp.mdb holding a few bytes, as an earlier failed run could leave it. Compaction
    // must replace it rather than refuse or read it.
    void staleCopyOfEarlierFailureDoesNotBlock()
    {
        Folder f;
        QFile stale(f.folder + QStringLiteral("temp.mdb"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("left over");
        stale.close();
        QVERIFY(compactArchive(f.folder));
        QVERIFY(!f.leftovers());
        QCOMPARE(f.rows(), kExpectedRows);
    }

    // With no bbk.dat the call fails and the folder stays empty: no side file is made and no
    // archive is created.
    void missingArchiveIsNoCompaction()
    {
        QTemporaryDir dir;
        QVERIFY(!compactArchive(dir.path() + QLatin1Char('/')));
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // One row per crash point. The enum travels as int for QFETCH and is cast back in the test.
    void killedAtEachStepLosesNothing_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("after rename to Demo.mdb") << int(CompactionStep::AfterRenameToSource);
        QTest::newRow("after temp.mdb written") << int(CompactionStep::AfterCopyWritten);
        QTest::newRow("after rename to bbk.dat") << int(CompactionStep::AfterRenameToArchive);
    }
    // Compacts in a forked child that stops at the chosen step, then recovers in the parent as the
    // next start would. It checks that the rows are intact and that compaction still works
    // afterwards.
    void killedAtEachStepLosesNothing()
    {
        QFETCH(int, step);
        Folder f;
        const pid_t child = ::fork();
        // In the child, set the step to stop at and compact. ::_exit ends the child without
        // returning into the test, so the child's copy of f is never destroyed and cannot delete
        // the shared folder. An exit code of 0 would show that the step was never reached.
        if (child == 0) {
            setCompactionCrashPoint(CompactionStep(step));
            compactArchive(f.folder);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A normal exit is required, so a crash by signal fails the test. The crash point ends the
        // process with code 9, which tells it apart from the child's own _exit(0).
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 9); // it really stopped there
        // The recovery result is not checked here, because whether there is anything to rename
        // depends on the step. Only the resulting files and rows matter.
        recoverInterruptedCompaction(f.folder);
        Dataset pQ;
        // The archive must open through the program's own path as well as in the shell.
        QVERIFY(openArchiveDatabase(pQ, f.archive));
        QCOMPARE(f.rows(), kExpectedRows);
        // A later compaction still works.
        pQ.setConnection({});
        QVERIFY(compactArchive(f.folder));
        QVERIFY(!f.leftovers());
        QCOMPARE(f.rows(), kExpectedRows);
    }

    // Wherever a compaction stops, the next start leaves the archive and nothing
    // else: no copy, whole or half written, and no journal of one.
    void recoveryLeavesNoCopyBehind_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("in the middle of the copy") << int(CompactionStep::DuringCopy);
        QTest::newRow("after temp.mdb written") << int(CompactionStep::AfterCopyWritten);
    }
    // Uses the same fork pattern as above. The crash must leave temp.mdb behind, and a stop in the
    // middle of the copy must also leave its journal, so the cleanup is seen removing real files.
    void recoveryLeavesNoCopyBehind()
    {
        QFETCH(int, step);
        Folder f;
        const QString copy = f.folder + QStringLiteral("temp.mdb");
        const pid_t child = ::fork();
        if (child == 0) {
            setCompactionCrashPoint(CompactionStep(step));
            compactArchive(f.folder);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 9);
        QVERIFY(QFile::exists(copy));
        if (CompactionStep(step) == CompactionStep::DuringCopy)
            QVERIFY(QFile::exists(copy + QStringLiteral("-journal")));

        // Recovery reports true here, and afterwards the folder holds bbk.dat alone.
        QVERIFY(recoverInterruptedCompaction(f.folder));
        // Hidden and System are included so that no side file, journal or otherwise, escapes the
        // listing.
        QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList {"bbk.dat"});
        QCOMPARE(f.rows(), kExpectedRows);
    }

    // Next to a readable archive, a leftover copy and its journal are deleted at start even though
    // recovery has nothing to rename and returns false. Next to an archive that does not open,
    // they are kept.
    void leftoversOfAFailedCompactionGoAtStart()
    {
        // Writes 300000 bytes of 'x' into both temp.mdb and temp.mdb-journal, so neither file is a
        // database.
        const auto leaveCopy = [](const QString& folder) {
            for (const char* name : {"temp.mdb", "temp.mdb-journal"}) {
                QFile file(folder + QLatin1String(name));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(QByteArray(300000, 'x'));
            }
        };
        Folder f;
        leaveCopy(f.folder);
        QVERIFY(!recoverInterruptedCompaction(f.folder)); // nothing to rename
        QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList {"bbk.dat"});
        QCOMPARE(f.rows(), kExpectedRows);

        // Beside an archive that does not open, a half copy is all there is:
        // it stays for whoever looks into the folder.
        Folder damaged;
        QFile file(damaged.archive);
        // Truncating and writing 8192 bytes of 'y' leaves a bbk.dat that is not a database, so the
        // archive fails to open.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(8192, 'y'));
        file.close();
        leaveCopy(damaged.folder);
        QVERIFY(!recoverInterruptedCompaction(damaged.folder));
        QCOMPARE(QDir(damaged.dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList {"bbk.dat", "temp.mdb", "temp.mdb-journal"}));
    }

    // With only temp.mdb present and holding the whole archive, recovery renames it to bbk.dat and
    // reports true. A 5000-byte temp.mdb that is not a database is refused, and no bbk.dat
    // appears.
    void recoveryTakesOnlyACompleteCopy()
    {
        Folder f;
        // Moving the archive itself to temp.mdb leaves a whole, valid copy and no bbk.dat, which
        // is the state after a finished copy.
        QVERIFY(QFile::rename(f.archive, f.folder + QStringLiteral("temp.mdb")));
        QVERIFY(recoverInterruptedCompaction(f.folder));
        QCOMPARE(f.rows(), kExpectedRows);

        QTemporaryDir other;
        QFile half(other.filePath(QStringLiteral("temp.mdb")));
        QVERIFY(half.open(QIODevice::WriteOnly));
        half.write(QByteArray(5000, 'x'));
        half.close();
        QVERIFY(!recoverInterruptedCompaction(other.path() + QLatin1Char('/')));
        QVERIFY(!QFile::exists(other.filePath(QStringLiteral("bbk.dat"))));
    }

    // The chain is d under c under b under a, with a never inserted, and t sits at the top.
    // Traced: the first run removes b, leaving c, d and t; the second removes c; the third removes
    // d; the fourth removes nothing. That is why expected has four entries.
    void orphansGoGenerationByGeneration()
    {
        // Rows inserted deepest first, so no run can take a later generation
        // with an earlier one: each run removes exactly the rows whose parent
        // is gone at that moment; top-level items stay.
        test::ArchiveFolder a;
        {
            auto c = a.connect();
            c->exec(QStringLiteral("insert into paper(id,title,ParentPaperID,indexid,typeid) values"
                                   "('d','d','c',0,4),('c','c','b',0,4),('b','b','a',0,4),('t','top','0',0,4)"));
            // One file block for b and one for t. Once b is gone, only t's block may be left.
            c->exec(QStringLiteral("insert into fileblock(paperid,indexid) values('b',0),('t',0)"));
        }
        Dataset pQ;
        QVERIFY(openArchiveDatabase(pQ, a.path));
        const QStringList expected[] = {{"c", "d", "t"}, {"d", "t"}, {"t"}, {"t"}};
        for (const QStringList& left : expected) {
            cleanUpOrphans(pQ);
            QVERIFY(runQuery(pQ, QStringLiteral("select id from paper order by id")));
            QStringList ids;
            for (; !pQ.eof(); pQ.next())
                ids << pQ.fieldByName(QStringLiteral("id")).asString();
            QCOMPARE(ids, left);
        }
        // Exactly one block row, t's, must remain: the block of the removed b went with it.
        QVERIFY(runQuery(pQ, QStringLiteral("select paperid from fileblock")));
        QCOMPARE(pQ.fieldByName(QStringLiteral("paperid")).asString(), QStringLiteral("t"));
        pQ.next();
        QVERIFY(pQ.eof());
    }

    // due says whether orphansMayExist must report a possible orphan after the change. Only these
    // mark the archive: a deletion, an id change, a move or insert under a missing parent, a block
    // for a missing item, and any move of a block. Inserts and moves under parents that exist, and
    // other edits, do not.
    void cleanUpRunsOnlyWhenSomethingCouldBeOrphaned_data()
    {
        // Each change is made by the stock shell, as another program would.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("due");
        QTest::newRow("nothing") << QString() << false;
        QTest::newRow("insert under a parent") << "insert into paper(id,ParentPaperID) values('c','p');" << false;
        QTest::newRow("insert at the top") << "insert into paper(id,ParentPaperID) values('c','0');" << false;
        QTest::newRow("title changed") << "update paper set title='x' where id='p';" << false;
        QTest::newRow("block of an item") << "insert into fileblock(paperid) values('p');" << false;
        QTest::newRow("deletion") << "delete from paper where id='p';" << true;
        QTest::newRow("move under a parent") << "update paper set ParentPaperID='q' where id='p';" << false;
        QTest::newRow("move to the top") << "update paper set ParentPaperID='0' where id='p';" << false;
        QTest::newRow("move under no parent") << "update paper set ParentPaperID='gone' where id='p';" << true;
        QTest::newRow("id changed") << "update paper set id='r' where id='p';" << true;
        QTest::newRow("insert under no parent") << "insert into paper(id,ParentPaperID) values('c','gone');" << true;
        QTest::newRow("block of no item") << "insert into fileblock(paperid) values('gone');" << true;
        QTest::newRow("block moved") << "insert into fileblock(paperid) values('p'); update fileblock set paperid='q';"
                                     << true;
    }

    // The shell makes two top items, p and q. The dataset then opens the archive through the
    // program, and the change under test is made by the shell while that dataset stays open.
    void cleanUpRunsOnlyWhenSomethingCouldBeOrphaned()
    {
        QFETCH(QString, change);
        QFETCH(bool, due);
        test::ArchiveFolder a;
        QVERIFY(test::runShell(a.path, "insert into paper(id,ParentPaperID) values('p','0'),('q','0');").exitCode == 0);
        Dataset pQ;
        QVERIFY(openArchiveDatabase(pQ, a.path));
        QVERIFY(!orphansMayExist(pQ)); // a new archive, and inserts under parents that are there
        // The empty change of the "nothing" row runs no shell at all.
        if (!change.isEmpty())
            QCOMPARE(test::runShell(a.path, change).exitCode, 0);
        QCOMPARE(orphansMayExist(pQ), due);
        // A run that removes an item stays due for the generation below it; the
        // next run finds nothing and clears the mark.
        cleanUpOrphans(pQ);
        cleanUpOrphans(pQ);
        QVERIFY(!orphansMayExist(pQ));
    }

    // The shell swaps the current reparent trigger for an older one that marks every update of id
    // or ParentPaperID, and it sets the mark. Opening the archive must keep the mark. After a
    // cleanup, moving p under the existing q must leave the mark clear, with the older trigger
    // gone and the five current triggers present.
    void earlierWatchIsBroughtUpToDate()
    {
        // The earlier watch marked every move; its mark is kept when it is replaced.
        test::ArchiveFolder a;
        QCOMPARE(test::runShell(a.path,
                                "DROP TRIGGER orphan_watch_reparent; CREATE TRIGGER orphan_watch_move AFTER "
                                "UPDATE OF id, ParentPaperID ON paper BEGIN UPDATE orphan_watch SET due = 1 "
                                "WHERE due = 0; END; insert into paper(id,ParentPaperID) values('p','0'),"
                                "('q','0'); update orphan_watch set due = 1;")
                     .exitCode,
                 0);
        Dataset pQ;
        QVERIFY(openArchiveDatabase(pQ, a.path));
        QVERIFY(orphansMayExist(pQ));
        cleanUpOrphans(pQ);
        // The update runs first in the same shell call, so the listing shows the triggers that
        // handled it.
        QCOMPARE(test::runShell(a.path,
                                "update paper set ParentPaperID='q' where id='p';"
                                "select name from sqlite_master where name like 'orphan_watch_%' order by name;")
                     .out,
                 QStringLiteral("orphan_watch_block\norphan_watch_block_move\norphan_watch_delete\n"
                                "orphan_watch_insert\norphan_watch_reparent"));
        QVERIFY(!orphansMayExist(pQ));
    }

    // Builds the tables by hand with no orphan_watch table or triggers, plus an item o whose
    // parent does not exist. Opening such an archive must count as due, and one cleanup removes o.
    void archiveWithoutWatchIsCleanedAtFirstExit()
    {
        // An archive made before the watch existed, with an orphan in it.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bbk.dat"));
        QCOMPARE(test::runShell(path,
                                "CREATE TABLE paper (id TEXT NOT NULL UNIQUE, title TEXT, ParentPaperID TEXT,"
                                " indexid INTEGER, typeid INTEGER); CREATE TABLE fileblock (paperid TEXT,"
                                " indexid INTEGER); CREATE TABLE config (times INTEGER, ifonlyhtm INTEGER);"
                                " insert into paper(id,ParentPaperID) values('o','gone');")
                     .exitCode,
                 0);
        Dataset pQ;
        QVERIFY(openArchiveDatabase(pQ, path));
        QVERIFY(orphansMayExist(pQ));
        cleanUpOrphans(pQ);
        QVERIFY(runQuery(pQ, QStringLiteral("select count(*) as n from paper")));
        QCOMPARE(pQ.fieldByName(QStringLiteral("n")).asInteger(), 0);
        // That run removed a row, so one more generation may be left.
        QVERIFY(orphansMayExist(pQ));
    }

    // Stopped anywhere, the old archive stays in place with every item, the
    // copy is gone, and the next compaction is due; it then runs whole.
    void stoppedLeavesOldArchive_data()
    {
        QTest::addColumn<bool>("atTheEnd"); // stopped once all pages are copied, else at the start
        QTest::newRow("at the start") << false;
        QTest::newRow("with every page copied") << true;
    }
    // A callback that returns false stops the copy. "At the start" stops on the first call. "At
    // the end" goes on while copied < total and stops on the call where copied equals total.
    // Either way compactArchive fails, the archive is untouched and no side file stays. The stop
    // makes compaction due, and a full run then clears it.
    void stoppedLeavesOldArchive()
    {
        QFETCH(bool, atTheEnd);
        Folder f;
        const qint64 before = f.size();
        // A freshly built archive is not due, so the true reported after the stop comes from the
        // stop itself.
        QVERIFY(!compactionDue(f.folder));
        int calls = 0;
        QVERIFY(!compactArchive(f.folder, [&](qint64 copied, qint64 total) {
            ++calls;
            return atTheEnd ? copied < total : false;
        }));
        // At least one progress call must have happened, or the stop could not have been the
        // callback's doing.
        QVERIFY(calls >= 1);
        QCOMPARE(f.size(), before);
        QCOMPARE(f.rows(), kExpectedRows);
        QVERIFY(!f.leftovers());
        QVERIFY(compactionDue(f.folder));

        QVERIFY(compactArchive(f.folder));
        QVERIFY(f.size() < before);
        QCOMPARE(f.rows(), kExpectedRows);
        QVERIFY(!compactionDue(f.folder));
    }

    // The pages copied grow to the total, which is the copy's size.
    void progressReachesTotal()
    {
        Folder f;
        {
            // The connection lives only inside this block, which ends before the compaction
            // starts.
            auto c = Connection::open(f.archive);
            for (int i = 0; i < 30; ++i)
                c->exec(QStringLiteral("insert into paper(id,title,ParentPaperID,indexid,typeid,content) "
                                       "values('more%1','more','0',%1,0,randomblob(400000))")
                            .arg(i + 1));
        }
        QList<QPair<qint64, qint64>> seen;
        QVERIFY(compactArchive(f.folder, [&](qint64 copied, qint64 total) {
            seen.append({copied, total});
            return true;
        }));
        QVERIFY(seen.size() >= 2);
        // Copied pages never go down, and the total stays the same on every call.
        for (int i = 1; i < seen.size(); ++i) {
            QVERIFY(seen[i].first >= seen[i - 1].first);
            QCOMPARE(seen[i].second, seen[0].second);
        }
        QCOMPARE(seen.last().first, seen.last().second);
        // The last report has copied equal to total, and total equals the compacted file's size in
        // 4096-byte pages. This check therefore assumes a page size of 4096.
        QCOMPARE(seen.last().second, f.size() / 4096);
    }
};

// Makes a main that creates a QCoreApplication, with no GUI, and runs every private slot of
// TestCompaction.
QTEST_GUILESS_MAIN(TestCompaction)
#include "test_compaction.moc"
