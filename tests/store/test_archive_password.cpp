// An archive password of the user's own: set, changed and removed through
// tallowmere-cli, each result checked with the stock sqlcipher shell; wrong
// passwords change nothing; a change killed at any moment leaves an archive
// that opens with one of the two passwords.

#include "store/Compaction.h"
#include "tests/support/ArchiveFixture.h"
#include "common/InstanceGuard.h"
#include "tests/support/Signal.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

Run cli(const QStringList& args, const QByteArray& input)
{
    QProcess p;
    // A session of its own: no terminal to ask on, whoever runs the test.
    p.setChildProcessModifier([] { ::setsid(); });
    p.start(cliPath(), args);
    if (!p.waitForStarted())
        return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

// passwd with the current and the new password on standard input.
Run passwd(const QString& folder, const QString& current, const QString& next)
{
    return cli({QStringLiteral("passwd"), QStringLiteral("--folder"), folder, QStringLiteral("--password-stdin")},
               (current + u'\n' + next + u'\n').toUtf8());
}

// Reads from a terminal's master side until want is seen (or it ends, or a minute passes).
bool readUntil(int master, QByteArray& seen, const QByteArray& want)
{
    QElapsedTimer clock;
    clock.start();
    while (!seen.contains(want) && clock.elapsed() < 60000) {
        pollfd p {master, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        seen.append(buffer, n);
    }
    return seen.contains(want);
}

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

const QString kRowsScript = QStringLiteral("select id, title from paper order by id;");
const QString kRows = QStringLiteral("a|it's kept");

// What the stock shell reads from file: with the own-password recipe and
// password, or with the built-in recipe when password is empty. Empty when
// it cannot read it.
QString shellRows(const QString& file, const QString& password)
{
    const test::ShellResult r = password.isEmpty() ? test::runShell(file, kRowsScript)
                                                   : test::runShellWithPassword(file, kRowsScript, password);
    return r.exitCode == 0 ? r.out : QString();
}

struct Folder {
    test::ArchiveFolder archive;
    QString folder = archive.dir.path();
    Folder(int blobs = 0)
    {
        auto c = archive.connect();
        c->exec(QStringLiteral("insert into paper (id, title) values ('a', 'it''s kept')"));
        for (int i = 0; i < blobs; ++i)
            c->exec(QStringLiteral("insert into fileblock(paperid,indexid,thesize,TheFileName,block) "
                                   "values('a',%1,1000000,'b',randomblob(1000000))")
                        .arg(i));
    }
};

} // namespace

class TestArchivePassword : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(cliPath()), "set TM_BIN_DIR to the folder of the built tallowmere-cli");
    }

    void roundTrip_data()
    {
        QTest::addColumn<QStringList>("passwords"); // one after another; empty: none
        QTest::newRow("set, change, remove") << QStringList {"first one", "second one", ""};
        QTest::newRow("quote, unicode, backslash")
            << QStringList {"it's 'quoted'", QStringLiteral("n\u00e4he \u2713\\")};
    }

    void roundTrip()
    {
        QFETCH(QStringList, passwords);
        Folder f;
        QString current;
        for (const QString& next : passwords) {
            const Run run = passwd(f.folder, current, next);
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            QCOMPARE(shellRows(f.archive.path, next), kRows);
            if (current != next)
                QVERIFY(shellRows(f.archive.path, current).isEmpty());
            if (!next.isEmpty())
                QVERIFY(shellRows(f.archive.path, QString()).isEmpty());
            QVERIFY(!QFile::exists(f.archive.dir.filePath(QStringLiteral("temp.mdb"))));
            QFileInfo info(f.archive.path);
            QCOMPARE(int(info.permissions() & (QFile::ReadGroup | QFile::ReadOther)), 0);
            current = next;
        }
    }

    // Wrong current passwords, or none where one is needed: refused with the
    // reason, the file byte-identical.
    void wrongPasswordChangesNothing_data()
    {
        QTest::addColumn<QString>("current");
        QTest::newRow("wrong") << QStringLiteral("not it");
        QTest::newRow("none given") << QString();
    }

    void wrongPasswordChangesNothing()
    {
        QFETCH(QString, current);
        Folder f;
        QCOMPARE(passwd(f.folder, QString(), QStringLiteral("secret")).exitCode, 0);
        const QByteArray before = digest(f.archive.path);
        const Run run = passwd(f.folder, current, QStringLiteral("other"));
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QStringLiteral("not an archive")) || run.err.contains(QStringLiteral("password")),
                 qPrintable(run.err));
        QCOMPARE(digest(f.archive.path), before);
        QCOMPARE(shellRows(f.archive.path, QStringLiteral("secret")), kRows);
    }

    // While a window has the archive open (it holds the archive's use lock)
    // the file is not swapped under it; a program running on another archive
    // (the single-copy lock) does not matter.
    void refusedWhileWindowHasIt()
    {
        Folder f;
        const QByteArray before = digest(f.archive.path);
        InstanceGuard programRuns;
        QVERIFY(programRuns.acquired());
        {
            ArchiveUseLock window(f.archive.path, ArchiveUseLock::Kind::Shared);
            QVERIFY(window.acquired());
            const Run run = passwd(f.folder, QString(), QStringLiteral("secret"));
            QCOMPARE(run.exitCode, 2);
            QVERIFY2(run.err.contains(QStringLiteral("is open in Tallowmere")), qPrintable(run.err));
            QCOMPARE(digest(f.archive.path), before);
        }
        QCOMPARE(passwd(f.folder, QString(), QStringLiteral("secret")).exitCode, 0);
    }

    // Without a terminal and without --password-stdin a command says how to
    // give the password.
    void noTerminalSaysHow()
    {
        Folder f;
        QCOMPARE(passwd(f.folder, QString(), QStringLiteral("secret")).exitCode, 0);
        const Run noTerminal = cli({QStringLiteral("passwd"), QStringLiteral("--folder"), f.folder}, QByteArray());
        QCOMPARE(noTerminal.exitCode, 2);
        QVERIFY2(noTerminal.err.contains(QStringLiteral("--password-stdin")), qPrintable(noTerminal.err));
    }

    // On a terminal the passwords are asked without echo.
    void asksOnTheTerminalWithoutEcho()
    {
        Folder f;
        QCOMPARE(passwd(f.folder, QString(), QStringLiteral("secret")).exitCode, 0);
        const QByteArray program = QFile::encodeName(cliPath());
        const QByteArray folder = QFile::encodeName(f.folder);
        int master = -1;
        const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
        QVERIFY(child >= 0);
        if (child == 0) {
            ::execl(program.constData(), "tallowmere-cli", "passwd", "--folder", folder.constData(), nullptr);
            ::_exit(127);
        }
        QByteArray seen;
        QVERIFY2(readUntil(master, seen, "Password of "), seen.constData());
        QVERIFY(::write(master, "secret\n", 7) == 7);
        QVERIFY2(readUntil(master, seen, "New password"), seen.constData());
        QVERIFY(::write(master, "n3w\n", 4) == 4);
        QVERIFY2(readUntil(master, seen, "again"), seen.constData());
        QVERIFY(::write(master, "n3w\n", 4) == 4);
        readUntil(master, seen, "password changed");
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(master);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, seen.constData());
        QVERIFY2(!seen.contains("secret") && !seen.contains("n3w"), seen.constData());
        QCOMPARE(shellRows(f.archive.path, QStringLiteral("n3w")), kRows);
    }

    // The compaction at exit keeps the archive's own password.
    void compactionKeepsThePassword()
    {
        Folder f;
        QByteArray password("kept's");
        const ArchiveKey next = ArchiveKey::forNewFile(password);
        QVERIFY(password.isEmpty());
        changeArchiveKey(f.archive.folder(), ArchiveKey(), next);
        QCOMPARE(shellRows(f.archive.path, QStringLiteral("kept's")), kRows);
        setSessionKey(next);
        QVERIFY(compactArchive(f.archive.folder()));
        QCOMPARE(shellRows(f.archive.path, QStringLiteral("kept's")), kRows);
        // And a key derived from the password and the file opens it as well.
        QByteArray again("kept's");
        QVERIFY(Connection::opensWith(f.archive.path, ArchiveKey::forFile(again, f.archive.path)));
        QVERIFY(!Connection::opensWith(f.archive.path, ArchiveKey()));
        setSessionKey(ArchiveKey());
    }

    // A change stopped at the points of the sequence and killed at random
    // moments: bbk.dat opens with the old password or the new one.
    void killedChangeLeavesOneOfTheTwo_data()
    {
        QTest::addColumn<int>("step"); // -1: a random moment
        QTest::newRow("copy half written") << int(CompactionStep::DuringCopy);
        QTest::newRow("copy written, not renamed") << int(CompactionStep::AfterCopyWritten);
        for (int i = 0; i < 3; ++i)
            QTest::addRow("random %d", i) << -1;
    }

    void killedChangeLeavesOneOfTheTwo()
    {
        QFETCH(int, step);
        Folder f(4);
        QCOMPARE(passwd(f.folder, QString(), QStringLiteral("old")).exitCode, 0);
        if (step >= 0) {
            const pid_t child = ::fork();
            if (child == 0) {
                setCompactionCrashPoint(CompactionStep(step));
                QByteArray oldPassword("old"), newPassword("new");
                const ArchiveKey current = ArchiveKey::forFile(oldPassword, f.archive.path);
                changeArchiveKey(f.archive.folder(), current, ArchiveKey::forNewFile(newPassword));
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 9);
        } else {
            QProcess p;
            p.start(
                cliPath(),
                {QStringLiteral("passwd"), QStringLiteral("--folder"), f.folder, QStringLiteral("--password-stdin")});
            QVERIFY(p.waitForStarted());
            p.write("old\nnew\n");
            p.closeWriteChannel();
            QTest::qWait(QRandomGenerator::global()->bounded(50, 900));
            test::signalProcess(p.processId(), SIGKILL);
            p.waitForFinished();
        }
        const QString old = shellRows(f.archive.path, QStringLiteral("old"));
        const QString now = shellRows(f.archive.path, QStringLiteral("new"));
        QVERIFY2((old == kRows) != (now == kRows), "the archive opens with exactly one of the two passwords");
        // The next change removes what the killed one left.
        const QString current = old == kRows ? QStringLiteral("old") : QStringLiteral("new");
        const Run run = passwd(f.folder, current, QStringLiteral("third"));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(shellRows(f.archive.path, QStringLiteral("third")), kRows);
        QVERIFY(!QFile::exists(f.archive.dir.filePath(QStringLiteral("temp.mdb"))));
        QVERIFY(!QFile::exists(f.archive.dir.filePath(QStringLiteral("temp.mdb-journal"))));
    }
};

QTEST_GUILESS_MAIN(TestArchivePassword)
#include "test_archive_password.moc"
