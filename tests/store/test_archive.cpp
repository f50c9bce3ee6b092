// The archive database: opening, the two query operations, quoting, and the
// file format as the stock sqlcipher shell sees it.

#include "store/Statements.h"
#include "tests/support/ArchiveFixture.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>

using namespace tallowmere;
using tallowmere::test::ArchiveFolder;
using tallowmere::test::runShell;

// Each test builds its own archive in a temporary folder, so the tests share no files and can run
// in any order.
class TestStoreArchive : public QObject {
    Q_OBJECT

private slots:
    void openFailures_data();
    void openFailures();
    void openingSaysWhy_data();
    void openingSaysWhy();
    void readOnlyArchive_data();
    void readOnlyArchive();
    void createRefusesExistingFile();
    void lookupIndexesAtWritableOpen_data();
    void lookupIndexesAtWritableOpen();
    void shellReadsWhatTheProgramWrote();
    void programReadsWhatTheShellWrote();
    void apostropheRoundTrips();
    void failedStatements_data();
    void failedStatements();
};

void TestStoreArchive::openFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("opens");
    QTest::newRow("missing file") << "missing" << false;
    // Every kind in these rows, except "missing", leaves a file at the path, and any such file
    // must be byte for byte the same after a failed open.
    QTest::newRow("another password") << "otherkey" << false;
    QTest::newRow("random bytes") << "random" << false;
    QTest::newRow("empty file") << "empty" << false;
    QTest::newRow("no config table") << "noconfig" << false;
    // An archive whose config table has no rows still opens.
    QTest::newRow("config without rows") << "fresh" << true;
    QTest::newRow("config with a row") << "configrow" << true;
}

void TestStoreArchive::openFailures()
{
    QFETCH(QString, kind);
    QFETCH(bool, opens);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bbk.dat"));
    // A table the program's checks accept, written under a different password, so only the
    // password makes this open fail.
    const QString tables = QStringLiteral("create table config (times integer, ifonlyhtm integer);");

    if (kind == u"otherkey") {
        QCOMPARE(runShell(path, tables, QStringLiteral("another password")).exitCode, 0);
    } else if (kind == u"random") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray bytes(64 * 1024, '\0');
        // The fixed seed 7 gives the same 64 KiB on every run; fillRange writes 64 * 1024 / 4 =
        // 16384 words of 32 bits.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        f.write(bytes);
    } else if (kind == u"empty") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (kind == u"noconfig") {
        // An archive with the right password but no config table.
        QCOMPARE(runShell(path, QStringLiteral("create table paper (id text);")).exitCode, 0);
    } else if (kind == u"fresh" || kind == u"configrow") {
        createArchive(path);
        if (kind == u"configrow")
            QCOMPARE(runShell(path, QStringLiteral("insert into config values (3, 1);")).exitCode, 0);
    }
    // The file's bytes before opening, or nothing when there is no file, to prove that opening
    // writes nothing.
    const QByteArray before = QFile::exists(path) ? [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }() : QByteArray();

    Dataset pQ;
    QCOMPARE(openArchiveDatabase(pQ, path), opens);
    QCOMPARE(pQ.isOpen(), opens);
    if (opens) {
        // After a successful open, the dataset holds the config rows, so it is at its end only
        // when config is empty.
        QCOMPARE(pQ.eof(), kind == u"fresh");
        QVERIFY(runStatement(pQ, QStringLiteral("insert into paper (id) values ('x')")));
    } else {
        // Nothing is made or changed, and later statements fail as well.
        QVERIFY(!runStatement(pQ, QStringLiteral("create table t (x)")));
        // A failed open must not create the missing file.
        QCOMPARE(QFile::exists(path), kind != u"missing");
        if (QFile::exists(path)) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.readAll() == before);
        }
    }
}

void TestStoreArchive::openingSaysWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // Each reason must match word for word; an archive that opens has an empty reason.
    QTest::newRow("missing file") << "missing"
                                  << "the file does not exist";
    QTest::newRow("a folder") << "folder"
                              << "it is a folder, not a file";
    QTest::newRow("random bytes") << "random"
                                  << "it is damaged, or it is no archive of Tallowmere";
    QTest::newRow("empty file") << "empty"
                                << "it holds no archive of Tallowmere (its tables are missing or damaged)";
    QTest::newRow("an archive") << "archive"
                                << "";
}

void TestStoreArchive::openingSaysWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bbk.dat"));
    if (kind == u"folder") {
        // A folder sits at the archive's path instead of a file.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bbk.dat")));
    } else if (kind == u"random" || kind == u"empty") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (kind == u"random") {
            QByteArray bytes(64 * 1024, '\0');
            QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
            f.write(bytes);
        }
    } else if (kind == u"archive") {
        createArchive(path);
    }
    Dataset pQ;
    const ArchiveOpening opening = openArchive(pQ, path);
    // The archive opens exactly when no reason is given; none of these cases opens read-only.
    QCOMPARE(opening.open, reason.isEmpty());
    QCOMPARE(opening.readOnly, false);
    QCOMPARE(opening.reason, reason);
    // A connection exists only for an archive that opened.
    QCOMPARE(bool(pQ.connection()), opening.open);
}

// A read-only archive opens, reads, and says why it takes no changes; nothing
// is written into it.
void TestStoreArchive::readOnlyArchive_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("file mode") << "mode"
                               << "the file is marked read-only";
    QTest::newRow("refused by the file system") << "immutable"
                                                << "the file cannot be written: Operation not permitted";
}

void TestStoreArchive::readOnlyArchive()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    ArchiveFolder archive;
    // A row written by the shell before the file is locked, so there is something to read back.
    QVERIFY(runShell(archive.path, QStringLiteral("insert into paper(id,title) values('a','Kept');")).exitCode == 0);
    const auto chattr = [&](const char* flag) {
        // Runs the system chattr tool; an exit code of 0 means the flag was set.
        return QProcess::execute(QStringLiteral("chattr"), {QLatin1String(flag), archive.path}) == 0;
    };
    if (kind == u"mode") {
        QVERIFY(QFile::setPermissions(archive.path, QFile::ReadOwner | QFile::ReadGroup));
    } else if (!chattr("+i")) {
        // Setting the immutable flag usually needs privileges, so the test is skipped where chattr
        // fails.
        QSKIP("chattr +i is not available here");
    }
    // Clears the immutable flag when the test ends, pass or fail, so the temporary folder can be
    // deleted.
    const auto undo = qScopeGuard([&] {
        if (kind == u"immutable")
            chattr("-i");
    });
    QFile file(archive.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    Dataset pQ;
    const ArchiveOpening opening = openArchive(pQ, archive.path);
    QVERIFY(opening.open);
    QVERIFY(opening.readOnly);
    // Even when the file is read-only, it opens, and the reason says why it takes no changes.
    QCOMPARE(opening.reason, reason);
    QVERIFY(runQuery(pQ, QStringLiteral("select title from paper")));
    QCOMPARE(pQ.fieldByName(QStringLiteral("title")).asString(), QStringLiteral("Kept"));
    // The insert must fail instead of being written to the read-only file.
    QVERIFY(!runStatement(pQ, QStringLiteral("insert into paper(id,title) values('b','Lost')")));
    // Drops the connection before the file is compared.
    pQ.setConnection({});
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == before);
}

void TestStoreArchive::createRefusesExistingFile()
{
    ArchiveFolder archive;
    try {
        createArchive(archive.path);
        QFAIL("an existing archive was replaced");
    } catch (const EngineError& e) {
        // The error must say that the file already exists, and the existing archive must still
        // open afterwards.
        QVERIFY2(e.message().contains(QStringLiteral("already exists")), qPrintable(e.message()));
    }
    Dataset pQ;
    QVERIFY(openArchiveDatabase(pQ, archive.path));
    // A folder that does not exist: nothing is left behind.
    const QString nowhere = archive.dir.filePath(QStringLiteral("no/such/bbk.dat"));
    // The parent folders do not exist, so createArchive throws and leaves no file.
    QVERIFY_THROWS_EXCEPTION(EngineError, createArchive(nowhere));
    QVERIFY(!QFile::exists(nowhere));
}

void TestStoreArchive::lookupIndexesAtWritableOpen_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("writable: indexes made once") << true;
    QTest::newRow("marked read-only: not written") << false;
}

// An archive made by the stock shell has only its tables: the program's first
// writable open adds the lookup indexes, which the shell then uses too.
void TestStoreArchive::lookupIndexesAtWritableOpen()
{
    QFETCH(bool, writable);
    QTemporaryDir dir;
    // The shell writes the tables and rows directly, without the program's indexes: row "c" is a
    // child of "p", and both have indexid 0.
    const QString path = dir.filePath(QString::fromUtf8(kArchiveFileName));
    const auto made = runShell(
        path,
        QStringLiteral(
            "CREATE TABLE paper (id TEXT NOT NULL UNIQUE, title TEXT, ParentPaperID TEXT, indexid INTEGER, typeid "
            "INTEGER,"
            " createtime TEXT, ModifyTime TEXT, ExtName TEXT, SizeByte INTEGER, HasSubFolders BOOLEAN DEFAULT 0,"
            " content BLOB, plaintext TEXT, oriname TEXT);"
            "CREATE TABLE fileblock (paperid TEXT, indexid INTEGER, thesize INTEGER, TheFileName TEXT, block BLOB);"
            "CREATE TABLE config (times INTEGER, ifonlyhtm INTEGER); INSERT INTO config VALUES (0, 0);"
            "INSERT INTO paper (id, title, ParentPaperID, indexid) VALUES ('p', 'Parent', '0', 0), ('c', 'Child', 'p', "
            "0);"));
    QCOMPARE(made.exitCode, 0);
    if (!writable)
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    const auto fileBytes = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = fileBytes();
    // The shell's query plans for the sibling shift and the file-block lookup; a plan names an
    // index only when one is used.
    const auto plans = [&] {
        return runShell(path,
                        QStringLiteral("EXPLAIN QUERY PLAN ") + stmt::shiftSiblings(true, QStringLiteral("p"), 0)
                            + QStringLiteral(";\nEXPLAIN QUERY PLAN ") + stmt::selectFileBlocks(QStringLiteral("c"))
                            + u';')
            .out;
    };

    Dataset pQ;
    const ArchiveOpening opening = openArchive(pQ, path);
    QVERIFY(opening.open);
    QCOMPARE(opening.readOnly, !writable);
    // Drops the program's connection before the shell reads the file.
    pQ.setConnection({});
    const QString plan = plans();
    // The indexes named paper_parent and fileblock_paper exist only after a writable open.
    QCOMPARE(plan.contains(QStringLiteral("INDEX paper_parent")), writable);
    QCOMPARE(plan.contains(QStringLiteral("INDEX fileblock_paper")), writable);
    if (!writable) {
        QVERIFY(fileBytes() == before);
        return;
    }
    // The shell still reads and writes it as before.
    const auto read = runShell(path,
                               stmt::shiftSiblings(false, QStringLiteral("p"), 0)
                                   + QStringLiteral(";\nselect title || ':' || indexid from paper where id = 'c';"));
    QCOMPARE(read.exitCode, 0);
    QCOMPARE(read.out, QStringLiteral("Child:1"));
    // An archive that has them is not written again.
    const QByteArray indexed = fileBytes();
    // Opening an archive that already has its indexes must not change the file.
    QVERIFY(openArchive(pQ, path).open);
    pQ.setConnection({});
    QVERIFY(fileBytes() == indexed);
}

void TestStoreArchive::shellReadsWhatTheProgramWrote()
{
    ArchiveFolder archive;
    Dataset pQ;
    QVERIFY(openArchiveDatabase(pQ, archive.path));
    // The title has an apostrophe and non-ASCII text, so it tests both the quoting and the text
    // encoding.
    const QString title = QStringLiteral("Dan's page 中文");
    QVERIFY(runStatement(pQ,
                         QStringLiteral("insert into paper (id, title, ParentPaperID, indexid, typeid, HasSubFolders) "
                                        "values ('2003-05-17 21:04:09', %1, '0', 0, 0, True)")
                             .arg(quoted(title))));
    const QString file = archive.dir.filePath(QStringLiteral("f.bin"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Zero bytes around 0xff check that the content is stored as a blob rather than cut at the
        // first zero byte.
        f.write(QByteArray::fromHex("00ff0041"));
    }
    QVERIFY(runQuery(pQ, QStringLiteral("select id, content from paper where id = '2003-05-17 21:04:09'")));
    // Loads the file into the content field of the current row and posts it, then closes the
    // dataset before the shell reads the file.
    pQ.edit();
    pQ.fieldByName(QStringLiteral("content")).loadFromFile(file);
    pQ.post();
    pQ.close();

    const auto result = runShell(
        archive.path,
        QStringLiteral(
            "select title || '|' || ParentPaperID || '|' || HasSubFolders || '|' || hex(content) from paper;"));
    QCOMPARE(result.exitCode, 0);
    // The shell sees True stored as 1 and the blob as the same four bytes.
    QCOMPARE(result.out, title + QStringLiteral("|0|1|00FF0041"));
}

void TestStoreArchive::programReadsWhatTheShellWrote()
{
    ArchiveFolder archive;
    const auto result = runShell(
        archive.path,
        QStringLiteral("insert into paper (id, title, ParentPaperID, indexid, typeid, content, plaintext) "
                       "values ('s1', 'from the shell', '0', 3, 4, x'0001ff', 'some text');"
                       "insert into paper (id, title, content) values ('s2', 'text in a blob column', 'abc');"));
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.isEmpty(), qPrintable(result.err));

    Dataset pQ;
    QVERIFY(openArchiveDatabase(pQ, archive.path));
    // Ordering by id puts s1 first and s2 second.
    QVERIFY(
        runQuery(pQ, QStringLiteral("select id, title, indexid, typeid, content, plaintext from paper order by id")));
    QCOMPARE(pQ.rowCount(), 2);
    QCOMPARE(pQ.fieldByName(QStringLiteral("title")).asString(), QStringLiteral("from the shell"));
    QCOMPARE(pQ.fieldByName(QStringLiteral("indexid")).asInteger(), 3);
    QCOMPARE(pQ.fieldByName(QStringLiteral("content")).asBytes(), QByteArray::fromHex("0001ff"));
    QCOMPARE(pQ.fieldByName(QStringLiteral("plaintext")).asString(), QStringLiteral("some text"));
    pQ.next();
    // Text stored in a blob column reads back as a 3-byte string.
    QCOMPARE(pQ.fieldByName(QStringLiteral("content")).asString(), QStringLiteral("abc"));
    QCOMPARE(pQ.fieldByName(QStringLiteral("content")).size(), 3);
}

void TestStoreArchive::apostropheRoundTrips()
{
    // quoted doubles each apostrophe and wraps the text in apostrophes, and an empty string
    // becomes ''.
    QCOMPARE(quoted(QStringLiteral("it's")), QStringLiteral("'it''s'"));
    QCOMPARE(quoted(QString()), QStringLiteral("''"));

    ArchiveFolder archive;
    Dataset pQ;
    QVERIFY(openArchiveDatabase(pQ, archive.path));
    // Doubled quotes, "--" and ";" must all be stored as plain text, without ending the literal or
    // the statement.
    const QString title = QStringLiteral("O'Brien's ''quoted'' -- not a comment; 'true'");
    QVERIFY(runStatement(pQ, QStringLiteral("insert into paper (id, title) values ('a', %1)").arg(quoted(title))));
    QVERIFY(runQuery(pQ, QStringLiteral("select id, title from paper where title = ") + quoted(title)));
    QCOMPARE(pQ.rowCount(), 1);
    QCOMPARE(pQ.fieldByName(QStringLiteral("title")).asString(), title);

    const QString renamed = QStringLiteral("it's renamed");
    QVERIFY(runStatement(pQ, QStringLiteral("update paper set title = %1 where id = 'a'").arg(quoted(renamed))));
    // The LIKE pattern holds an apostrophe too, so quoted works inside patterns.
    QVERIFY(
        runQuery(pQ, QStringLiteral("select title from paper where title like ") + quoted(QStringLiteral("%'s r%"))));
    QCOMPARE(pQ.rowCount(), 1);
    QCOMPARE(pQ.fieldByName(QStringLiteral("title")).asString(), renamed);
}

void TestStoreArchive::failedStatements_data()
{
    QTest::addColumn<bool>("query");
    QTest::addColumn<QString>("sql");
    QTest::newRow("malformed query") << true << "selec id from paper";
    QTest::newRow("missing table") << true << "select id from nosuch";
    QTest::newRow("missing column") << true << "select nosuch from paper";
    QTest::newRow("query of an update") << true << "update paper set title = 'x'";
    QTest::newRow("two statements") << true << "select id from paper; select id from paper";
    QTest::newRow("malformed statement") << false << "delet from paper";
    QTest::newRow("statement on a missing table") << false << "delete from nosuch";
    // 'dup' is inserted before this statement runs, so inserting it again must fail.
    QTest::newRow("duplicate id") << false << "insert into paper (id) values ('dup')";
}

void TestStoreArchive::failedStatements()
{
    QFETCH(bool, query);
    QFETCH(QString, sql);
    ArchiveFolder archive;
    Dataset pQ;
    QVERIFY(openArchiveDatabase(pQ, archive.path));
    QVERIFY(runStatement(pQ, QStringLiteral("insert into paper (id, title) values ('dup', 'kept')")));
    // The dataset holds an open result before the failing call, so the check after the call shows
    // that the failure closes it.
    QVERIFY(runQuery(pQ, QStringLiteral("select id from paper")));
    QVERIFY(pQ.isOpen());

    QCOMPARE(query ? runQuery(pQ, sql) : runStatement(pQ, sql), false);
    // After any failed call, the dataset is closed and at its end.
    QVERIFY(!pQ.isOpen());
    QVERIFY(pQ.eof());

    // Nothing changed, and the dataset goes on working.
    QVERIFY(runQuery(pQ, QStringLiteral("select id, title from paper")));
    QCOMPARE(pQ.rowCount(), 1);
    QCOMPARE(pQ.fieldByName(QStringLiteral("title")).asString(), QStringLiteral("kept"));
}

QTEST_GUILESS_MAIN(TestStoreArchive)
#include "test_archive.moc"
