// tallowmere-cli against archives that are not what they should be (empty,
// damaged, a parent chain thousands of levels deep, parents in a cycle), the
// archive's use lock beside a window and beside other archives, and search's
// limits.

#include "common/InstanceGuard.h"
#include "store/Connection.h"
#include "tests/support/ArchiveFixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

using namespace tallowmere;

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

QString cliPath()
{
    return qEnvironmentVariable("TM_BIN_DIR") + QStringLiteral("/tallowmere-cli");
}

Run cli(const QStringList& args, const QByteArray& input = QByteArray())
{
    QProcess p;
    if (input.isEmpty())
        p.setStandardInputFile(QProcess::nullDevice());
    p.start(cliPath(), args);
    if (!p.waitForStarted())
        return {};
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    if (!p.waitForFinished(120000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The archive of each kind, made in folder; "zero" is an empty file.
void makeArchive(const QString& kind, const QString& path)
{
    if (kind == u"zero") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        return;
    }
    createArchive(path);
    const auto c = Connection::open(path);
    if (kind == u"damaged") {
        // Pages enough that a page in the middle holds rows, then garbage over it.
        c->exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 400) "
                               "insert into paper (id,title,ParentPaperID,indexid,typeid,plaintext) "
                               "select 'x' || i, 'filler ' || i, '0', i, 4, hex(randomblob(300)) from n"));
    } else if (kind == u"deep") {
        // Each item the only child of the one before: 10,000 levels.
        c->exec(QStringLiteral(
            "with recursive n(i) as (select 0 union all select i + 1 from n where i < 9999) "
            "insert into paper (id,title,ParentPaperID,indexid,typeid,plaintext) "
            "select 'd' || i, 'level ' || i, case when i = 0 then '0' else 'd' || (i - 1) end, 0, 4, 'deep' from n"));
    } else if (kind == u"cycle") {
        c->exec(QStringLiteral(
            "insert into paper (id,title,ParentPaperID,indexid,typeid,plaintext) values "
            "('a','alpha','0',0,4,'shown'), ('c1','first','c2',0,4,'hidden'), ('c2','second','c1',0,4,'hidden'), "
            "('c3','below','c2',0,4,'hidden')"));
    }
    c.get();
}

void damageMiddle(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(file.size() / 2 / 4096 * 4096 + 100));
    file.write(QByteArray(400, 'x'));
}

} // namespace

class TestCliArchives : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The single-copy lock of a program another test runs must not matter here.
        static QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QVERIFY2(QFile::exists(cliPath()), "set TM_BIN_DIR to the folder of the built tallowmere-cli");
    }

    // Every command against every kind of hostile archive: its exit code,
    // what it says, and whether the file may change.
    void hostileArchives_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("command"); // {top}: an item at the top, {leaf}: one without children
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");   // in standard output or error
        QTest::addColumn<bool>("unchanged"); // the file stays byte for byte

        const QString empty = QStringLiteral("is empty (0 bytes)");
        const QString damaged = QStringLiteral("is damaged");
        struct Row {
            const char* name;
            QStringList command;
        };
        const Row commands[] = {
            {"ls", {"ls"}},
            {"ls json", {"ls", "--json"}},
            {"ls id", {"ls", "{top}"}},
            {"cat", {"cat", "{leaf}"}},
            {"add", {"add", "{file}", "--yes"}},
            {"add under", {"add", "{file}", "--under", "{leaf}"}},
            {"export", {"export", "{leaf}", "{dest}"}},
            {"rm", {"rm", "{top}", "--yes"}},
            {"check", {"check"}},
            {"backup", {"backup", "{dest}"}},
            {"compact", {"compact"}},
            {"search", {"search", "{word}"}},
            {"passwd", {"passwd", "--password-stdin"}},
            {"init", {"init", "{folder}"}},
        };
        const auto row = [&](const char* kind, const Row& c, int exit, const QString& says, bool unchanged) {
            QTest::addRow("%s %s", kind, c.name) << QString::fromLatin1(kind) << c.command << exit << says << unchanged;
        };
        for (const Row& c : commands) {
            // Nothing is ever written into an empty file, nor made beside it.
            row("zero", c, 2, c.command.first() == u"init" ? QStringLiteral("already exists; not replaced") : empty,
                true);
            // A command that meets damage says so and fails; nothing is written.
            if (c.command.first() == u"check")
                row("damaged", c, 1, QStringLiteral("damaged:"), true);
            else if (c.command.first() == u"init")
                row("damaged", c, 2, QStringLiteral("already exists; not replaced"), true);
            else
                row("damaged", c, 2, damaged, true);
        }
        // Deep and cyclic trees: every command works as on any archive.
        for (const Row& c : commands) {
            const QString name = c.command.first();
            // search writes what the index lacks of the items made here.
            const bool writes = name == u"add" || name == u"rm" || name == u"compact" || name == u"passwd"
                || name == u"search";
            const int exit = name == u"init" ? 2 : 0;
            row("deep", c, exit,
                name == u"ls" && c.command.size() == 1 ? QStringLiteral("(level 9999) level 9999") : QString(),
                !writes);
        }
        for (const Row& c : commands) {
            const QString name = c.command.first();
            // search writes what the index lacks of the items made here.
            const bool writes = name == u"add" || name == u"rm" || name == u"compact" || name == u"passwd"
                || name == u"search";
            int exit = name == u"init" ? 2 : 0;
            QString says;
            if (name == u"check") {
                exit = 1;
                says = QStringLiteral("parent cycle (never shown): c1 \"first\"\n"
                                      "parent cycle (never shown): c2 \"second\"\n"
                                      "below a parent cycle (never shown): c3 \"below\"");
            }
            row("cycle", c, exit, says, !writes);
        }
    }

    void hostileArchives()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, command);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QFETCH(bool, unchanged);

        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("archive"));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/bbk.dat");
        makeArchive(kind, path);
        if (kind == u"damaged")
            damageMiddle(path);
        const QString dest = dir.filePath(QStringLiteral("dest"));
        QDir().mkpath(dest);
        const QString file = dir.filePath(QStringLiteral("new.txt"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("new text\n");
        }
        const bool deep = kind == u"deep";
        const QHash<QString, QString> values {
            {QStringLiteral("{top}"),
             deep                   ? QStringLiteral("d0")
                 : kind == u"cycle" ? QStringLiteral("a")
                                    : QStringLiteral("x1")},
            {QStringLiteral("{leaf}"),
             deep                   ? QStringLiteral("d9999")
                 : kind == u"cycle" ? QStringLiteral("a")
                                    : QStringLiteral("x2")},
            {QStringLiteral("{word}"),
             deep                   ? QStringLiteral("level")
                 : kind == u"cycle" ? QStringLiteral("alpha")
                                    : QStringLiteral("filler")},
            {QStringLiteral("{file}"), file},
            {QStringLiteral("{dest}"), dest},
            {QStringLiteral("{folder}"), folder},
        };
        QStringList args;
        for (const QString& a : command)
            args << values.value(a, a);
        if (command.first() != u"init")
            args << QStringLiteral("--folder") << folder;
        const QByteArray before = digest(path);
        const qint64 sizeBefore = QFileInfo(path).size();

        const Run run = cli(args, command.first() == u"passwd" ? QByteArray("\nnew password\n") : QByteArray());
        const QString told = run.out + u'\n' + run.err;
        QVERIFY2(run.exitCode == exitCode,
                 qPrintable(QStringLiteral("exit %1: %2").arg(run.exitCode).arg(told.left(2000))));
        QVERIFY2(told.contains(says), qPrintable(told.left(2000)));
        if (exitCode == 2)
            QVERIFY2(!run.err.isEmpty() && !run.err.contains(u'\n'), qPrintable(run.err));
        if (unchanged) {
            QCOMPARE(QFileInfo(path).size(), sizeBefore);
            QCOMPARE(digest(path), before);
        }
        if (kind == u"zero") {
            // Not even a lock or journal file beside it.
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList {QStringLiteral("bbk.dat")});
            QVERIFY(QDir(dest).isEmpty());
        }
        if (deep && command.first() == u"ls" && command.contains(QStringLiteral("--json")))
            QCOMPARE(QJsonDocument::fromJson(run.out.toUtf8()).array().size(), 10000);
    }

    // The archive is locked, not the user: a window on one archive (here its
    // lock held as the window holds it) refuses compact and passwd on that
    // archive only; the single-copy lock of a running program no longer
    // matters to them; add and ls work beside the window.
    void lockBelongsToTheArchive()
    {
        test::ArchiveFolder window, other;
        const QStringList atWindow {QStringLiteral("--folder"), window.dir.path()};
        const QStringList atOther {QStringLiteral("--folder"), other.dir.path()};
        InstanceGuard programRuns;
        QVERIFY(programRuns.acquired());
        ArchiveUseLock windowUses(window.path, ArchiveUseLock::Kind::Shared);
        QVERIFY(windowUses.acquired());

        const QByteArray before = digest(window.path);
        const Run compact = cli(QStringList {QStringLiteral("compact")} + atWindow);
        QCOMPARE(compact.exitCode, 2);
        QVERIFY2(compact.err.contains(QStringLiteral("is open in Tallowmere")), qPrintable(compact.err));
        const Run passwd = cli(QStringList {QStringLiteral("passwd"), QStringLiteral("--password-stdin")} + atWindow,
                               "\nsecret\n");
        QCOMPARE(passwd.exitCode, 2);
        QVERIFY2(passwd.err.contains(QStringLiteral("is open in Tallowmere")), qPrintable(passwd.err));
        QCOMPARE(digest(window.path), before);

        QCOMPARE(cli(QStringList {QStringLiteral("compact")} + atOther).exitCode, 0);
        QCOMPARE(cli(QStringList {QStringLiteral("passwd"), QStringLiteral("--password-stdin")} + atOther, "\nsecret\n")
                     .exitCode,
                 0);
        QCOMPARE(test::runShellWithPassword(other.path, QStringLiteral("select count(*) from paper;"),
                                            QStringLiteral("secret"))
                     .out,
                 QStringLiteral("0"));

        QTemporaryDir src;
        QFile note(src.filePath(QStringLiteral("beside.txt")));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("beside the window");
        note.close();
        QCOMPARE(cli(QStringList {QStringLiteral("add"), note.fileName()} + atWindow).exitCode, 0);
        QCOMPARE(cli(QStringList {QStringLiteral("ls")} + atWindow).out.count(QStringLiteral("beside.txt")), 1);
    }

    // While a command has the archive alone (it swaps the file), others wait
    // for it a while and then say why they gave up; the file is left alone.
    void commandsWaitForOneThatHasItAlone()
    {
        test::ArchiveFolder archive;
        ArchiveUseLock compacting(archive.path, ArchiveUseLock::Kind::Alone);
        QVERIFY(compacting.acquired());
        const Run ls = cli({QStringLiteral("ls"), QStringLiteral("--folder"), archive.dir.path()});
        QCOMPARE(ls.exitCode, 2);
        QVERIFY2(ls.err.contains(QStringLiteral("being compacted or given a new password")), qPrintable(ls.err));
    }

    // All matches by default (more than a thousand), --limit N the best N
    // with a note on standard error when it left matches out.
    void searchPrintsAllOrTheLimit_data()
    {
        QTest::addColumn<QStringList>("limit");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("note");
        QTest::newRow("all") << QStringList() << 1500 << QString();
        QTest::newRow("limit cuts") << QStringList {"--limit", "10"} << 10
                                    << QStringLiteral("10 of 1500 matches printed (--limit 10)");
        QTest::newRow("limit above") << QStringList {"--limit", "2000"} << 1500 << QString();
        QTest::newRow("limit exact") << QStringList {"--limit", "1500"} << 1500 << QString();
    }

    void searchPrintsAllOrTheLimit()
    {
        QFETCH(QStringList, limit);
        QFETCH(int, lines);
        QFETCH(QString, note);
        static test::ArchiveFolder archive;
        static bool filled = false;
        if (!filled) {
            archive.connect()->exec(
                QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 1500) "
                               "insert into paper (id,title,ParentPaperID,indexid,typeid,plaintext) "
                               "select 'h' || i, 'harbor ' || i, '0', i, 4, 'text' from n"));
            filled = true;
        }
        const Run run = cli(QStringList {QStringLiteral("search"), QStringLiteral("harbor"), QStringLiteral("--folder"),
                                         archive.dir.path()}
                            + limit);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.split(u'\n').size(), lines);
        if (note.isEmpty())
            QCOMPARE(run.err, QString());
        else
            QVERIFY2(run.err.contains(note), qPrintable(run.err));
    }

    void searchLimitRefusesNonsense()
    {
        test::ArchiveFolder archive;
        for (const char* bad : {"0", "-3", "many"}) {
            const Run run = cli({QStringLiteral("search"), QStringLiteral("x"), QStringLiteral("--limit"),
                                 QString::fromLatin1(bad), QStringLiteral("--folder"), archive.dir.path()});
            QCOMPARE(run.exitCode, 2);
            QVERIFY(run.err.contains(QStringLiteral("--limit")));
        }
    }

    // A query of more words than the index takes in one expression searches
    // for the first ones and says how many were left out.
    void longQuerySearchesTheWordsThatFit()
    {
        test::ArchiveFolder archive;
        archive.connect()->exec(QStringLiteral(
            "insert into paper (id,title,ParentPaperID,indexid,typeid,plaintext) values ('w','words','0',0,4,"
            "'alpha beta gamma')"));
        QStringList words;
        for (int i = 0; i < 5000; ++i)
            words << (i % 2 ? QStringLiteral("alpha") : QStringLiteral("gamma"));
        const Run run = cli(
            {QStringLiteral("search"), words.join(u' '), QStringLiteral("--folder"), archive.dir.path()});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("w\twords"));
        QVERIFY2(run.err.contains(QStringLiteral("only the first 4095 words"))
                     && run.err.contains(QStringLiteral("last 905")),
                 qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TestCliArchives)
#include "test_cli_archives.moc"
