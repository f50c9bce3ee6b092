// An archive with a password of its own, as a user meets it in the built
// program under Xvfb: the unlock dialog before anything else, a wrong
// password told and the file left byte-identical, Cancel a clean end, the
// automation service only once the archive is open, and a capture that
// started the program added after the unlock (or refused with the reason).

#include "store/Compaction.h"
#include "tests/support/ArchiveFixture.h"
#include "tests/support/Signal.h"
#include "tests/support/TinyHttpServer.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDirIterator>
#include <QImage>
#include <QUuid>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <cstring>

using namespace tallowmere;

namespace {

constexpr int kWaitMs = 45000;
const QString kPassword = QStringLiteral("it's mine");

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QString xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The visible unlock dialog's window, empty when there is none.
QString unlockDialog()
{
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                    QStringLiteral("archive password")})
        .section(u'\n', 0, 0);
}

// Types text and a key into the unlock dialog (focused first: no window
// manager gives it the focus under Xvfb).
void typeIntoDialog(const QString& text, const QString& key)
{
    const QString window = unlockDialog();
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    if (!text.isEmpty())
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    xdotool({QStringLiteral("key"), key});
}

bool serviceUp()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("Brambook.NewNode")).value();
}

QByteArray captureMessage(const QString& address, const QString& title, int type)
{
    const QByteArray json = QJsonDocument(QJsonObject {{QStringLiteral("list"), QJsonArray {address, title}},
                                                       {QStringLiteral("type"), type}})
                                .toJson(QJsonDocument::Compact);
    const quint32 size = quint32(json.size());
    QByteArray framed(sizeof size, Qt::Uninitialized);
    std::memcpy(framed.data(), &size, sizeof size);
    return framed + json;
}

// The host's one answer, unframed.
QJsonObject answer(const QByteArray& out)
{
    return out.size() > 4 ? QJsonDocument::fromJson(out.mid(4)).object() : QJsonObject();
}

// The files under folder whose bytes hold marker.
QStringList filesHolding(const QString& folder, const QByteArray& marker)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(marker))
            found << f.fileName();
    }
    return found;
}

// The colour a shown page's companion style sheet gives it.
const QColor kShownColour(18, 52, 86);

// How many pixels of the screen have colour.
qsizetype screenShows(QColor colour)
{
    QProcess shot;
    shot.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    if (!shot.waitForFinished(20000))
        return 0;
    const QImage image = QImage::fromData(shot.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
    qsizetype count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += line[x] == colour.rgb();
    }
    return count;
}

} // namespace

class TestUnlock : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_program;

    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString archive() const { return path(QStringLiteral("program/bbk.dat")); }
    QString rows() const
    {
        return test::runShellWithPassword(archive(), QStringLiteral("select title || '|' || typeid from paper;"),
                                          kPassword)
            .out;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/.config")));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), path(QStringLiteral("xdg")));
        env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the real display, where xdotool reaches it
        return env;
    }

    // The browser bridge's host, fed one capture as a browser sends it.
    std::unique_ptr<QProcess> startHost(const QString& title)
    {
        auto host = std::make_unique<QProcess>();
        host->setProcessEnvironment(environment());
        host->start(qEnvironmentVariable("TM_BIN_DIR") + QStringLiteral("/snagwick"), {});
        host->write(captureMessage(QStringLiteral("2024/notes"), title, 4));
        host->closeWriteChannel();
        return host;
    }

    // Starts the program and waits until it asks for the password; true when it
    // does. Seen once under a loaded CI run: the display refused the program's
    // connection right after the previous program ended ("could not connect to
    // display"); a start that ends before its first window is tried once more,
    // as that is no behaviour of the program's own.
    bool startUntilAsked()
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            m_program = std::make_unique<QProcess>();
            m_program->setProcessEnvironment(environment());
            m_program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_program->start(path(QStringLiteral("program/Tallowmere")), {});
            if (!m_program->waitForStarted())
                return false;
            if (QTest::qWaitFor([&] { return !unlockDialog().isEmpty() || m_program->state() != QProcess::Running; },
                                kWaitMs)
                && !unlockDialog().isEmpty())
                return true;
            QTest::qWait(1000);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus (dbus-run-session)");
        QVERIFY(!qEnvironmentVariableIsEmpty("TM_BIN_DIR"));
        QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                 "xdotool is missing (scripts/setup.sh installs it)");
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        for (const char* sub : {"program", "home", "runtime", "xdg", "tmp"})
            QVERIFY(QDir(m_dir->path()).mkpath(QLatin1String(sub)));
        QFile::setPermissions(path(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(QFile::copy(qEnvironmentVariable("TM_BIN_DIR") + QStringLiteral("/Tallowmere"),
                            path(QStringLiteral("program/Tallowmere"))));
        createArchive(archive());
        QByteArray password = kPassword.toUtf8();
        changeArchiveKey(path(QStringLiteral("program/")), ArchiveKey(), ArchiveKey::forNewFile(password));
        // Where the bridge finds the program to start.
        QFile conf(path(QStringLiteral("xdg/Tallowmere.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[General]\nPath=" + path(QStringLiteral("program")).toUtf8() + "\n");
    }

    void cleanup()
    {
        if (m_program) {
            m_program->kill();
            m_program->waitForFinished(10000);
            m_program.reset();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!serviceUp(), 10000);
        m_dir.reset();
    }

    // A wrong password is told and changes nothing; Cancel ends the program
    // with success, the file as it was, no service offered.
    void wrongPasswordThenCancel()
    {
        const QByteArray before = digest(archive());
        QVERIFY(startUntilAsked());
        typeIntoDialog(QStringLiteral("not mine"), QStringLiteral("Return"));
        QTest::qWait(3000);
        QCOMPARE(m_program->state(), QProcess::Running);
        QVERIFY(!unlockDialog().isEmpty());
        QVERIFY(!serviceUp());
        QCOMPARE(digest(archive()), before);

        typeIntoDialog(QString(), QStringLiteral("Escape"));
        QVERIFY(m_program->waitForFinished(kWaitMs));
        QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program->exitCode(), 0);
        QCOMPARE(digest(archive()), before);
    }

    // A capture from the browser starts the program, which asks for the
    // password first: the service comes up once the archive is open, and the
    // page is added then.
    void captureThatStartedTheProgramAfterUnlock()
    {
        auto host = startHost(QStringLiteral("Waited for the password"));
        QTRY_VERIFY_WITH_TIMEOUT(!unlockDialog().isEmpty(), kWaitMs);
        QTest::qWait(1000);
        QVERIFY(!serviceUp());
        QCOMPARE(host->state(), QProcess::Running);
        typeIntoDialog(kPassword, QStringLiteral("Return"));
        QVERIFY(QTest::qWaitFor([&] { return host->state() == QProcess::NotRunning; }, kWaitMs * 2));
        QCOMPARE(answer(host->readAllStandardOutput()), QJsonObject({{QStringLiteral("result"), 1}}));
        QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringLiteral("Waited for the password|4"), kWaitMs);
        // Ends what the bridge started.
        QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(
            QStringLiteral("Brambook.NewNode"));
        QVERIFY(pid.isValid());
        test::signalProcess(pid.value(), SIGTERM);
        // Gone, and its single-instance lock with it, before the next start.
        QTRY_VERIFY_WITH_TIMEOUT(test::signalProcess(pid.value(), 0) != 0, kWaitMs);
    }

    // Locked in the real window (Ctrl+L): a capture over the bus waits for
    // the password and is added after the unlock.
    void captureWhileLockedIsServedAfterUnlock()
    {
        QVERIFY(startUntilAsked());
        typeIntoDialog(kPassword, QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(serviceUp(), kWaitMs);
        const QStringList search {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                  QStringLiteral("^Marmalon")};
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = xdotool(search).section(u'\n', 0, 0)).isEmpty(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(unlockDialog().isEmpty(), kWaitMs);
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+l")});
        QTRY_VERIFY_WITH_TIMEOUT(!unlockDialog().isEmpty(), kWaitMs);

        QProcess call;
        call.start(QStringLiteral("gdbus"),
                   {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"),
                    QStringLiteral("Brambook.NewNode"), QStringLiteral("-o"), QStringLiteral("/NewNode"),
                    QStringLiteral("-m"), QStringLiteral("Brambook.INewNode.AddNode"), QStringLiteral("--"),
                    QStringLiteral("[<'2024/notes'>, <'While locked'>]"), QStringLiteral("4")});
        QVERIFY(call.waitForStarted());
        QTest::qWait(2000);
        QCOMPARE(call.state(), QProcess::Running);
        QVERIFY(!rows().contains(QStringLiteral("While locked")));
        QTRY_VERIFY_WITH_TIMEOUT(!unlockDialog().isEmpty(), kWaitMs);
        typeIntoDialog(kPassword, QStringLiteral("Return"));
        QVERIFY(QTest::qWaitFor([&] { return call.state() == QProcess::NotRunning; }, kWaitMs));
        QCOMPARE(QString::fromUtf8(call.readAllStandardOutput()).trimmed(), QStringLiteral("(1,)"));
        QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringLiteral("While locked|4"), kWaitMs);
        QTest::qWait(500);
        QVERIFY(unlockDialog().isEmpty());
    }

    // A marker text added as a note, a captured page and an imported page
    // with its companion folder, or a single-file web archive (shown when
    // the program ends) is found in plain text in no file of the home,
    // runtime, temporary or program folders, bbk.dat included: while the
    // page is shown, after a normal end and after a kill that leaves the
    // program no time to tidy up. Made at run time, so that no file holds it
    // before.
    void noPlainTextLeftOnDisk_data()
    {
        QTest::addColumn<int>("sig");
        QTest::addColumn<bool>("singleFile");
        QTest::newRow("normal end (SIGTERM)") << int(SIGTERM) << false;
        QTest::newRow("killed while shown (SIGKILL)") << int(SIGKILL) << false;
        QTest::newRow("single-file archive killed while shown (SIGKILL)") << int(SIGKILL) << true;
    }

    void noPlainTextLeftOnDisk()
    {
        QFETCH(int, sig);
        QFETCH(bool, singleFile);
        test::TinyHttpServer http;
        const QByteArray marker = "MARK" + QUuid::createUuid().toByteArray(QUuid::Id128).toUpper();
        http.routes["/marked"] = {200, "<html><head><title>Marked</title></head><body>\n" + marker + "\n</body></html>",
                                  0};
        QVERIFY(http.start());
        {
            // Its companion style sheet colours the page: the colour on the
            // screen shows the page and its companion file loaded.
            const QString page = QStringLiteral(
                                     "<html><head><link rel=stylesheet href=\"Imported_files/style.css\"></head>"
                                     "<body><p>%1</p></body></html>")
                                     .arg(QString::fromLatin1(marker));
            const QString style = QStringLiteral("/* %1 */ html, body { background: %2; }")
                                      .arg(QString::fromLatin1(marker), kShownColour.name());
            // The engine shows a single-file archive only from a file: what
            // it gets is a link to memory.
            const QString archived =
                QStringLiteral("From: <Saved by the test>\r\nSubject: Marked\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: multipart/related; type=\"text/html\"; boundary=\"MarkB\"\r\n\r\n"
                               "--MarkB\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: 7bit\r\n"
                               "Content-Location: http://example.invalid/\r\n\r\n"
                               "<html><body style=\"background: %2\"><p>%1</p></body></html>\r\n--MarkB--\r\n")
                    .arg(QString::fromLatin1(marker), kShownColour.name());
            QByteArray password = kPassword.toUtf8();
            const ArchiveKey key = ArchiveKey::forFile(password, archive());
            auto db = Connection::open(archive(), Connection::Mode::OpenExisting, key);
            db->exec(
                QStringLiteral("insert into paper(id,title,ParentPaperID,indexid,typeid,ExtName,content) "
                               "values('2024-01-01 00:00:00','%1','0',0,%2,'%3',cast('%4' as blob))")
                    .arg(singleFile ? QStringLiteral("Marked archive") : QStringLiteral("Imported.htm"))
                    .arg(singleFile ? 8 : 13)
                    .arg(singleFile ? QStringLiteral(".mht") : QStringLiteral(".htm"), singleFile ? archived : page));
            db->exec(QStringLiteral("insert into fileblock(paperid,indexid,thesize,TheFileName,block) "
                                    "values('2024-01-01 00:00:00',0,%1,'style.css',cast('%2' as blob))")
                         .arg(style.size())
                         .arg(style));
        }
        QVERIFY(startUntilAsked());
        typeIntoDialog(kPassword, QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(serviceUp(), kWaitMs);
        auto addNode = [](const QString& list, int type) {
            QProcess call;
            call.start(QStringLiteral("gdbus"),
                       {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"),
                        QStringLiteral("Brambook.NewNode"), QStringLiteral("-o"), QStringLiteral("/NewNode"),
                        QStringLiteral("-m"), QStringLiteral("Brambook.INewNode.AddNode"), QStringLiteral("--"), list,
                        QString::number(type)});
            (void)QTest::qWaitFor([&] { return call.state() == QProcess::NotRunning; }, kWaitMs);
            return QString::fromUtf8(call.readAllStandardOutput()).trimmed();
        };
        QCOMPARE(addNode(QStringLiteral("[<'note'>, <'Note %1'>]").arg(QString::fromLatin1(marker)), 4),
                 QStringLiteral("(1,)"));
        QCOMPARE(addNode(QStringLiteral("[<'%1'>, <'Marked page'>]").arg(http.url("/marked")), 7),
                 QStringLiteral("(1,)"));
        QTRY_COMPARE_WITH_TIMEOUT(rows().contains(QStringLiteral("Marked page|5")), true, kWaitMs);
        // The imported page shown (a click on its row, the first), from
        // memory: nothing of it is written while it is on display.
        const QString window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral("^Marmalon")})
                                   .section(u'\n', 0, 0);
        QVERIFY(!window.isEmpty());
        bool shown = false;
        for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("40"),
                     QStringLiteral("40"), QStringLiteral("click"), QStringLiteral("1")});
            shown = QTest::qWaitFor([&] { return screenShows(kShownColour) > 10000; }, 5000);
        }
        QVERIFY(shown);
        if (singleFile) {
            QStringList links;
            QDirIterator it(path(QStringLiteral("runtime")), QDir::AllEntries | QDir::System | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                if (const QFileInfo entry(it.next()); entry.isSymLink())
                    links << entry.fileName() + u'>' + entry.symLinkTarget();
            QCOMPARE(links.size(), 1);
            QVERIFY2(
                links.first().startsWith(QStringLiteral("Marked archive.mht>/proc/%1/fd/").arg(m_program->processId())),
                qPrintable(links.first()));
        }
        const char* folders[] = {"home", "runtime", "tmp", "program", "xdg"};
        for (const char* folder : folders)
            QCOMPARE(filesHolding(path(QLatin1String(folder)), marker), QStringList());

        QVERIFY(test::signalProcess(m_program->processId(), sig) == 0);
        QVERIFY(m_program->waitForFinished(kWaitMs));
        if (sig == SIGTERM)
            QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
        for (const char* folder : folders)
            QCOMPARE(filesHolding(path(QLatin1String(folder)), marker), QStringList());
        // The marker is in the archive all the same, under the password.
        QVERIFY(rows().contains(QStringLiteral("Note %1|4").arg(QString::fromLatin1(marker))));
    }

    // Cancelled, the capture is dropped and the browser is told why.
    void cancelledCaptureIsRefusedWithTheReason()
    {
        const QByteArray before = digest(archive());
        auto host = startHost(QStringLiteral("Never added"));
        QTRY_VERIFY_WITH_TIMEOUT(!unlockDialog().isEmpty(), kWaitMs);
        typeIntoDialog(QString(), QStringLiteral("Escape"));
        QVERIFY(QTest::qWaitFor([&] { return host->state() == QProcess::NotRunning; }, kWaitMs * 2));
        const QString error = answer(host->readAllStandardOutput()).value(QStringLiteral("error")).toString();
        QVERIFY2(error.contains(QStringLiteral("password")), qPrintable(error));
        QCOMPARE(digest(archive()), before);
    }
};

QTEST_GUILESS_MAIN(TestUnlock)
#include "test_unlock.moc"
