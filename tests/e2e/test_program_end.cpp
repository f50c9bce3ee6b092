// How the built program ends: what a crash left in the private folder goes at
// start; ended by SIGTERM, SIGHUP or SIGINT it keeps the text being edited and
// empties the private folder; a normal exit empties it too; killed outright
// a few seconds after typing paused, it has stored the typing already. Driven under Xvfb
// by xdotool as a user would, the archive read back by the sqlcipher shell.

#include "tests/support/ArchiveFixture.h"
#include "tests/support/Signal.h"

#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace tallowmere;

namespace {

constexpr int kWaitMs = 45000;

// Where the window's controls are, in window coordinates (the window keeps
// its size; no window manager moves it under Xvfb).
constexpr int kTreeX = 40;
constexpr int kNoteRowY = 40;
constexpr int kFileRowY = 58;
const QPoint kEditor(400, 200);
const QPoint kExitButton(234, 17);

int modeOf(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Runs xdotool and gives its output; empty on failure.
QString xdotool(const QStringList& args, int timeoutMs = 10000)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

class TestProgramEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_program;
    QString m_window;
    bool m_withRuntime = true;

    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString archive() const { return path(QStringLiteral("program/bbk.dat")); }
    QString privateFolder() const
    {
        return path(m_withRuntime ? QStringLiteral("runtime") : QStringLiteral("tmp")) + QStringLiteral("/Tallowmere-")
            + QString::number(::getuid());
    }
    QString shell(const QString& sql) const { return test::runShell(archive(), sql + u';').out; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        if (m_withRuntime)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        else
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/.config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("home/.local/share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("home/.cache")));
        env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the real display, where xdotool reaches it
        return env;
    }

    // Starts the program and returns once its window is on the display.
    void start()
    {
        m_program = std::make_unique<QProcess>();
        m_program->setProcessEnvironment(environment());
        m_program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program->start(path(QStringLiteral("program/Tallowmere")), {});
        QVERIFY(m_program->waitForStarted());
        const QStringList search {QStringLiteral("search"),
                                  QStringLiteral("--all"),
                                  QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--pid"),
                                  QString::number(m_program->processId()),
                                  QStringLiteral("--name"),
                                  QStringLiteral("^Marmalon")};
        QTRY_VERIFY_WITH_TIMEOUT(!(m_window = xdotool(search).section(u'\n', 0, 0)).isEmpty()
                                     || m_program->state() != QProcess::Running,
                                 kWaitMs);
        QVERIFY2(
            !m_window.isEmpty(),
            qPrintable(
                QStringLiteral("the program ended before its window showed: exit code %1").arg(m_program->exitCode())));
    }

    void click(QPoint at)
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_window, QString::number(at.x()),
                 QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    }

    // Shows the file item by a click on its row; a click that came before the
    // window took input is made again.
    bool showFile(const QString& shown)
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            click({kTreeX, kFileRowY});
            if (QTest::qWaitFor([&] { return QFileInfo::exists(shown); }, kWaitMs / 10))
                return true;
        }
        return false;
    }

    // Ends the program with a signal and waits for it.
    void endWith(int signal)
    {
        QVERIFY(test::signalProcess(m_program->processId(), signal) == 0);
        QVERIFY(m_program->waitForFinished(kWaitMs));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("TM_BIN_DIR"));
        QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                 "xdotool is missing (scripts/setup.sh installs it)");
    }

    void init()
    {
        m_withRuntime = true;
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        for (const char* sub : {"program", "home", "runtime", "tmp", "outside"})
            QVERIFY(QDir(m_dir->path()).mkpath(QLatin1String(sub)));
        QFile::setPermissions(path(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(QFile::copy(qEnvironmentVariable("TM_BIN_DIR") + QStringLiteral("/Tallowmere"),
                            path(QStringLiteral("program/Tallowmere"))));
        createArchive(archive());
        Connection::open(archive())->exec(
            QStringLiteral("insert into "
                           "paper(id,title,ParentPaperID,indexid,typeid,createtime,ModifyTime,ExtName,SizeByte,content,"
                           "plaintext) values"
                           "('2024-01-01 00:00:01','A note','0',0,4,'2024-01-01 00:00:01','2024-01-01 "
                           "00:00:01','.txt',6,null,'before'),"
                           "('2024-01-01 00:00:02','doc.txt','0',1,0,'2024-01-01 00:00:02','2024-01-01 "
                           "00:00:02','.txt',5,X'6869686921',null)"));
    }

    void cleanup()
    {
        if (m_program) {
            m_program->kill();
            m_program->waitForFinished(10000);
            m_program.reset();
        }
        m_dir.reset();
    }

    // What a crash left goes at the next start; links there are removed,
    // what they point at stays.
    void leftoversGoAtStart()
    {
        writeFile(path(QStringLiteral("outside/victim.txt")), "keep");
        writeFile(path(QStringLiteral("outside/victims/inner.txt")), "keep");
        QVERIFY(QDir().mkpath(privateFolder()));
        writeFile(privateFolder() + QStringLiteral("/old.htm"), "old");
        writeFile(privateFolder() + QStringLiteral("/old.files/a.png"), "old");
        QVERIFY(QFile::link(path(QStringLiteral("outside/victim.txt")), privateFolder() + QStringLiteral("/link.htm")));
        QVERIFY(QFile::link(path(QStringLiteral("outside/victims")), privateFolder() + QStringLiteral("/link.files")));
        QFile::setPermissions(privateFolder(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        start();
        QCOMPARE(entries(privateFolder()), QStringList());
        QCOMPARE(entries(path(QStringLiteral("outside"))), (QStringList {"victim.txt", "victims"}));
        QCOMPARE(entries(path(QStringLiteral("outside/victims"))), QStringList {"inner.txt"});
        endWith(SIGTERM);
    }

    void signalKeepsEditedText_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("withRuntime");
        QTest::newRow("SIGTERM") << int(SIGTERM) << true;
        QTest::newRow("SIGHUP") << int(SIGHUP) << true;
        QTest::newRow("SIGINT, no runtime directory") << int(SIGINT) << false;
    }

    // A file shown goes to the private folder, mode 0600; the note typed into
    // and not yet stored is stored when a signal ends the program, which ends
    // with success and leaves the private folder empty.
    void signalKeepsEditedText()
    {
        QFETCH(int, signal);
        QFETCH(bool, withRuntime);
        m_withRuntime = withRuntime;
        // The store after a pause in typing would come first otherwise: here the signal's store is seen.
        QSettings(path(QStringLiteral("home/.config/Tallowmere.conf")), QSettings::IniFormat)
            .setValue(QStringLiteral("editor/storeAfterPauseMs"), 0);
        start();

        const QString shown = privateFolder() + QStringLiteral("/doc.txt");
        QVERIFY(showFile(shown));
        QCOMPARE(modeOf(shown), 0600);
        QCOMPARE(modeOf(privateFolder()), 0700);

        click({kTreeX, kNoteRowY});
        click(kEditor);
        xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral(" typed words")});
        QTest::qWait(1500); // lets the program take the keys before the signal
        QCOMPARE(shell(QStringLiteral("select plaintext from paper where title='A note'")), QStringLiteral("before"));

        endWith(signal);
        QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program->exitCode(), 0);
        QCOMPARE(shell(QStringLiteral("select plaintext, SizeByte from paper where title='A note'")),
                 QStringLiteral("before typed words|18"));
        QCOMPARE(entries(privateFolder()), QStringList());
        // The window's layout and selection are kept for the next start too.
        QSettings settings(path(QStringLiteral("home/.config/Tallowmere.conf")), QSettings::IniFormat);
        QVERIFY(!settings.value(QStringLiteral("Window/geometry")).toByteArray().isEmpty());
        settings.beginGroup(QStringLiteral("Tree"));
        QCOMPARE(settings.childGroups().size(), 1);
        QCOMPARE(settings.value(settings.childGroups().first() + QStringLiteral("/selected")).toString(),
                 QStringLiteral("2024-01-01 00:00:01"));
    }

    // Typing is stored once it pauses: a kill that no program can answer
    // (SIGKILL) a few seconds later loses none of it.
    void typingStoredAfterPause()
    {
        start();
        // A shown file says the window takes input.
        QVERIFY(showFile(privateFolder() + QStringLiteral("/doc.txt")));
        click({kTreeX, kNoteRowY});
        click(kEditor);
        xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral(" typed words")});
        QTest::qWait(3500);
        QVERIFY(test::signalProcess(m_program->processId(), SIGKILL) == 0);
        QVERIFY(m_program->waitForFinished(kWaitMs));
        QCOMPARE(m_program->exitStatus(), QProcess::CrashExit);
        QCOMPARE(shell(QStringLiteral("select plaintext, SizeByte from paper where title='A note'")),
                 QStringLiteral("before typed words|18"));
    }

    // The Exit button, confirmed: the private folder is emptied as well.
    void normalExitEmptiesFolder()
    {
        start();
        QVERIFY(showFile(privateFolder() + QStringLiteral("/doc.txt")));
        click(kExitButton);
        QString confirm;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(confirm = xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Confirm")})
                            .section(u'\n', 0, 0))
                 .isEmpty(),
            kWaitMs);
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), confirm});
        xdotool({QStringLiteral("key"), QStringLiteral("--window"), confirm, QStringLiteral("alt+y")});
        QVERIFY(m_program->waitForFinished(kWaitMs));
        QCOMPARE(m_program->exitCode(), 0);
        QCOMPARE(entries(privateFolder()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestProgramEnd)
#include "test_program_end.moc"
