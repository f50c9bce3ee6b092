// The built program as a user starts it: its own program folder, one copy at a time.

#include "tests/support/ArchiveFixture.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace tallowmere;

namespace {

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// True once some process holds the single-instance lock in folder.
bool lockHeld(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder + "/BrambookMutex").constData(), O_RDWR);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!held)
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return held;
}

// Stands in for a running copy: holds the lock and serves Raise and
// ArchivePath on the bus (an older copy serves no ArchivePath).
class RunningCopy : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "Brambook.INewNode")
public:
    int raised = 0;
    QString archive;
public slots:
    void Raise() { ++raised; }
    QString ArchivePath() { return archive; }
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_program;
    QString m_runtime;

    QProcessEnvironment environment(bool display = true) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        if (display) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        return env;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString bin = qEnvironmentVariable("TM_BIN_DIR");
        QVERIFY2(!bin.isEmpty(), "TM_BIN_DIR is not set");
        QDir(m_dir.path()).mkpath(QStringLiteral("program"));
        QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
        m_runtime = m_dir.filePath(QStringLiteral("runtime"));
        m_program = m_dir.filePath(QStringLiteral("program/Tallowmere"));
        QVERIFY(QFile::copy(bin + QStringLiteral("/Tallowmere"), m_program));
        createArchive(m_dir.filePath(QStringLiteral("program/bbk.dat")));
        Connection::open(m_dir.filePath(QStringLiteral("program/bbk.dat")))
            ->exec(QStringLiteral("insert into paper(id,title,ParentPaperID,indexid,typeid) "
                                  "values('2024-01-01 00:00:00','Kept','0',0,4)"));
    }

    // A second start asks the running copy, over its automation service, to
    // come to the front, says so in one line and ends with 1.
    void secondStartRaisesTheFirst()
    {
        const int fd = ::open(QFile::encodeName(m_runtime + "/BrambookMutex").constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0);
        RunningCopy copy;
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerObject(QStringLiteral("/NewNode"), &copy, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("Brambook.NewNode")));

        // The line names the archive the running window has open, and says
        // so plainly when it is not the one of this program folder.
        const QString own = QFileInfo(m_program).absolutePath() + QStringLiteral("/bbk.dat");
        const struct {
            QString running;
            QByteArray line;
        } cases[] = {
            {QString(), "Tallowmere is already running: its window was brought to the front.\n"},
            {own,
             "Tallowmere is already running with the archive " + QFile::encodeName(own)
                 + ": its window was brought to the front.\n"},
            {QStringLiteral("/elsewhere/bbk.dat"),
             "Tallowmere is already running with the archive /elsewhere/bbk.dat, not " + QFile::encodeName(own)
                 + " (one window runs at a time): its window was brought to the front.\n"},
        };
        QProcess second;
        for (const auto& c : cases) {
            copy.archive = c.running;
            const int raisedBefore = copy.raised;
            second.setProcessEnvironment(environment());
            second.start(m_program, {});
            // The call is served by this event loop while the program waits for it.
            QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);
            QCOMPARE(copy.raised, raisedBefore + 1);
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 1);
            QCOMPARE(second.readAllStandardOutput(), c.line);
        }

        // Nobody serving: the start says so all the same, and the bus starts no copy.
        bus.unregisterService(QStringLiteral("Brambook.NewNode"));
        bus.unregisterObject(QStringLiteral("/NewNode"));
        second.start(m_program, {});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(second.readAllStandardOutput().startsWith("Tallowmere is already running ("));
        ::close(fd);
    }

    void secondStartEndsAtOnceFirstUntouched()
    {
        const QString archive = m_dir.filePath(QStringLiteral("program/bbk.dat"));
        QProcess first;
        first.setProcessEnvironment(environment());
        first.start(m_program, {});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(lockHeld(m_runtime), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("Brambook.NewNode")), 30000);
        // The first copy's own writes after its start (the search index made
        // in the background) come first: the archive is taken once it is still.
        QByteArray before = digest(archive);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QTest::qWait(1000);
                const QByteArray now = digest(archive);
                const bool still = now == before;
                before = now;
                return still;
            }(),
            30000);

        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(m_program, {});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        // The running copy answered over its automation service.
        QVERIFY(second.readAllStandardOutput().contains("brought to the front"));

        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(digest(archive), before);
        first.kill();
        first.waitForFinished();

        // The kernel dropped the lock with the process: the next start runs.
        QVERIFY(!lockHeld(m_runtime));
    }

    void withoutDisplaySaysWhatToDo()
    {
        QProcess p;
        p.setProcessEnvironment(environment(false));
        p.start(m_program, {});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains("xvfb-run"));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
