// A page captured from a real browser: Chromium runs headless with the
// extension loaded, the installation is made by the install script into a
// temporary program folder and home, and the extension's capture is run inside
// its own service worker (the context menu itself cannot be clicked headless).
// The page must arrive in the archive with Tallowmere running and with
// Tallowmere closed, read back by the sqlcipher shell. Pages handed over as the
// browser shows them (its archive, its document and text) must hold what only
// this browser saw: text behind a cookie and text a script added.

#include "bench/DevTools.h"
#include "tests/support/ArchiveFixture.h"
#include "tests/support/TinyHttpServer.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDirIterator>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QWebSocket>
#include <QtTest>

#include <csignal>

using namespace tallowmere;

namespace {

constexpr const char* kExtensionId = "pkmhfhfakdjnpokpekhbkhgdfkfpfmmi";
constexpr int kWaitMs = 60'000;

} // namespace

class TestBrowserCapture : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_home, m_prog;
    QProcessEnvironment m_env;
    test::TinyHttpServer m_http;
    QProcess m_browser;
    bench::DevTools m_devtools;
    QString m_worker; // debugging session with the extension's service worker
    int m_privateTab = -1;

    QString path(const QString& rel) const { return m_root.filePath(rel); }

    // What the archive holds for the row with this title, as the shell reads it.
    QString row(const QString& title, const QString& columns) const
    {
        return test::runShell(m_prog + QStringLiteral("/bbk.dat"),
                              QStringLiteral("select %1 from paper where title = %2;").arg(columns, quoted(title)))
            .out;
    }

    QJsonValue evaluate(const QString& expression, int waitMs = kWaitMs)
    {
        return m_devtools.evaluate(m_worker, expression, waitMs);
    }

    int openTab(const QString& path, const QString& arrival = {})
    {
        return m_devtools.openTab(m_worker, m_http.url(path), arrival.isEmpty() ? path : arrival);
    }

    QJsonObject captureTab(int tab, const QString& kind)
    {
        return evaluate(QStringLiteral("captureTab(%1, '%2')").arg(tab).arg(kind)).toObject();
    }

    // The content of the newest row of this title and type code, as stored.
    QByteArray content(const QString& title, int code)
    {
        const QString file = path(QStringLiteral("content.bin"));
        QFile::remove(file);
        test::runShell(m_prog + QStringLiteral("/bbk.dat"),
                       QStringLiteral("select writefile(%1, content) from paper where title = %2 and typeid = %3 "
                                      "order by id desc limit 1;")
                           .arg(quoted(file), quoted(title))
                           .arg(code));
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QJsonObject capture(const QString& address, const QString& title, int type)
    {
        const QString expression =
            QStringLiteral("capture(%1, %2, %3)")
                .arg(QString::fromUtf8(QJsonDocument(QJsonArray {address}).toJson(QJsonDocument::Compact))
                         .mid(1)
                         .chopped(1),
                     QString::fromUtf8(QJsonDocument(QJsonArray {title}).toJson(QJsonDocument::Compact))
                         .mid(1)
                         .chopped(1))
                .arg(type);
        return evaluate(expression).toObject();
    }

    bool serviceRunning() const
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("Brambook.NewNode"));
    }

    void stopProgram()
    {
        QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-f"), m_prog + QStringLiteral("/Tallowmere")});
        QVERIFY(QTest::qWaitFor([this] { return !serviceRunning(); }, kWaitMs));
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
            QFAIL("chromium is not installed (scripts/setup.sh installs it)");
        m_home = path(QStringLiteral("home"));
        m_prog = path(QStringLiteral("prog"));
        for (const char* dir : {"home", "xdg", "run", "prog"})
            QVERIFY(QDir().mkpath(path(QLatin1String(dir))));
        QFile::setPermissions(path(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Everything the installation writes goes below the temporary root.
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), m_home);
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/.local/share"));
        m_env.insert(QStringLiteral("XDG_CONFIG_DIRS"), path(QStringLiteral("xdg")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        m_env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the program shows its window on the virtual display

        QProcess install;
        install.setProcessEnvironment([this] {
            QProcessEnvironment e = m_env;
            e.insert(QStringLiteral("TM_SKIP_BUILD"), QStringLiteral("1"));
            e.insert(QStringLiteral("TM_BUILD_DIR"), qEnvironmentVariable("TM_BIN_DIR") + QStringLiteral("/.."));
            return e;
        }());
        install.start(qEnvironmentVariable("TM_SOURCE_DIR") + QStringLiteral("/scripts/install.sh"), {m_prog});
        QVERIFY(install.waitForFinished(kWaitMs));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
        QVERIFY(QFile::exists(m_home + QStringLiteral("/.config/chromium/NativeMessagingHosts/snagwick.newnode.json")));

        m_http.routes["/recipe"] = {
            200, "<html><head><title>Leek soup</title></head><body><p>RUNNINGCAPTURE leeks</p></body></html>", 0};
        m_http.routes["/garden"] = {
            200, "<html><head><title>Garden</title></head><body><p>CLOSEDCAPTURE basil</p></body></html>", 0};
        QVERIFY(m_http.start());

        // A login that sets a cookie, and a page that shows its private text
        // only with that cookie; its script adds text after the page loaded.
        m_http.routes["/login"] = {200, "<html><body><script>location.replace('/private')</script></body></html>", 0,
                                   "Set-Cookie: tm_session=open; Path=/\r\n"};
        m_http.handlers["/private"] = [](const QByteArray& request) {
            const bool in = request.contains("tm_session=open");
            return test::TinyHttpServer::Route {
                200,
                QByteArray("<html><head><title>Private notes</title></head><body><p>")
                    + (in ? "PRIVATETEXT only for you" : "Please log in")
                    + "</p><script>addEventListener('load', () => { const p = document.createElement('p');"
                      " p.textContent = 'SCRIPTTEXT added'; document.body.append(p); });</script></body></html>"};
        };
        // About 30 MB of text that does not compress to nothing, in long
        // paragraphs (the browser lays out a few thousand of them quickly).
        QByteArray big = "<html><head><title>Big page</title></head><body>";
        quint64 seed = 1;
        while (big.size() < 30'000'000) {
            QByteArray line = "<p>";
            for (int w = 0; w < 150; ++w) {
                seed = seed * 6364136223846793005u + 1442695040888963407u;
                line += QByteArray::number(seed >> 40, 36) + ' ';
            }
            big += line + "</p>\n";
        }
        m_http.routes["/big"] = {200, big + "</body></html>", 0};

        // The browser, with the extension, its debugging port chosen by itself.
        const QString extension = path(QStringLiteral("extension"));
        QVERIFY(bench::DevTools::copyExtension(qEnvironmentVariable("TM_SOURCE_DIR")
                                                   + QStringLiteral("/snagwick/extension"),
                                               extension, {QStringLiteral("http://127.0.0.1/*")}));
        QByteArray log;
        QVERIFY2(
            m_devtools.startBrowser(m_browser, m_env, m_home + QStringLiteral("/.config/chromium"), extension, &log),
            log.constData());

        // The extension's service worker.
        m_worker = m_devtools.attachWorker(QLatin1String(kExtensionId));
        QVERIFY2(!m_worker.isEmpty(), log.constData());
    }

    void cleanupTestCase()
    {
        m_browser.kill();
        m_browser.waitForFinished();
        QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-f"), m_prog + QStringLiteral("/Tallowmere")});
    }

    // Tallowmere is running: the page arrives through the automation service
    // as a single-file archive.
    void captureWhileRunning()
    {
        QProcess program;
        program.setProcessEnvironment(m_env);
        program.setProgram(m_prog + QStringLiteral("/Tallowmere"));
        program.setWorkingDirectory(m_prog);
        QVERIFY(program.startDetached());
        QVERIFY(QTest::qWaitFor([this] { return serviceRunning(); }, kWaitMs));

        const QJsonObject answer = capture(m_http.url("/recipe"), QStringLiteral("Leek soup"), 8);
        QVERIFY2(!answer.contains(QLatin1String("error")), QJsonDocument(answer).toJson().constData());
        QVERIFY(QTest::qWaitFor(
            [this] { return !row(QStringLiteral("Leek soup"), QStringLiteral("typeid")).isEmpty(); }, kWaitMs));
        QVERIFY(QTest::qWaitFor(
            [this] {
                return row(QStringLiteral("Leek soup"),
                           QStringLiteral("typeid || ExtName || (instr(content, cast('RUNNINGCAPTURE' as blob)) > 0)"))
                    == QLatin1String("8.mht1");
            },
            kWaitMs));
        stopProgram();
    }

    // Tallowmere is closed: the bridge starts it from the install folder with
    // the capture string; the page is kept with its text.
    void captureWhileClosed()
    {
        QVERIFY(!serviceRunning());
        const QJsonObject answer = capture(m_http.url("/garden"), QStringLiteral("Garden"), 7);
        QVERIFY2(!answer.contains(QLatin1String("error")), QJsonDocument(answer).toJson().constData());
        QVERIFY(QTest::qWaitFor([this] { return serviceRunning(); }, kWaitMs));
        QVERIFY(QTest::qWaitFor(
            [this] {
                return row(QStringLiteral("Garden"),
                           QStringLiteral("typeid || (instr(plaintext, 'CLOSEDCAPTURE') > 0)"))
                    == QLatin1String("51");
            },
            kWaitMs));
        stopProgram();
    }

    // Tallowmere is closed and started by the host: the page behind the
    // cookie, as its script changed it, arrives both ways without a second
    // load (which would lack the cookie and the script's text).
    void captureAsShown()
    {
        QVERIFY(!serviceRunning());
        // The login sets the cookie and goes on to the private page.
        m_privateTab = openTab(QStringLiteral("/login"), QStringLiteral("/private"));
        QVERIFY(m_privateTab >= 0);

        QJsonObject answer = captureTab(m_privateTab, QStringLiteral("text"));
        QVERIFY2(!answer.contains(QLatin1String("error")), QJsonDocument(answer).toJson().constData());
        QVERIFY(serviceRunning());
        const QString db = m_prog + QStringLiteral("/bbk.dat");
        // Read as the shell reads it, again while the program that has just
        // started still holds the file (its first writes at start).
        QString stored;
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    stored = test::runShell(
                                 db,
                                 QStringLiteral(
                                     "select typeid || extname || (instr(content, cast('PRIVATETEXT' as blob)) > 0)"
                                     " || (instr(content, cast('SCRIPTTEXT' as blob)) > 0) || (instr(plaintext, "
                                     "'PRIVATETEXT') > 0)"
                                     " || (instr(plaintext, 'SCRIPTTEXT') > 0) || (instr(plaintext, 'log in') > 0)"
                                     " from paper where title = 'Private notes';"))
                                 .out;
                    return stored == QLatin1String("5.htm11110");
                },
                kWaitMs),
            qPrintable(stored));

        answer = captureTab(m_privateTab, QStringLiteral("archive"));
        QVERIFY2(!answer.contains(QLatin1String("error")), QJsonDocument(answer).toJson().constData());
        const QByteArray archive = content(QStringLiteral("Private notes"), 8);
        QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex()),
                 answer.value(QLatin1String("sha256")).toString());
        QByteArray decoded = archive;
        decoded.replace("=\r\n", ""); // the archive's soft line breaks
        QVERIFY(decoded.contains("PRIVATETEXT"));
        QVERIFY(decoded.contains("SCRIPTTEXT"));
        QVERIFY(!decoded.contains("Please log in"));
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    stored =
                        test::runShell(
                            db,
                            QStringLiteral(
                                "select extname || sizebyte from paper where typeid = 8 and title = 'Private notes';"))
                            .out;
                    return stored == QStringLiteral(".mht") + QString::number(archive.size());
                },
                kWaitMs),
            qPrintable(stored));
    }

    // A page of about 30 MB arrives whole: the stored archive is the
    // browser's archive, byte for byte.
    void largePageArrivesWhole()
    {
        const int tab = openTab(QStringLiteral("/big"));
        QVERIFY(tab >= 0);
        const QJsonObject answer = captureTab(tab, QStringLiteral("archive"));
        QVERIFY2(!answer.contains(QLatin1String("error")), QJsonDocument(answer).toJson().constData());
        QVERIFY(answer.value(QLatin1String("size")).toInteger() > 30'000'000);
        // The program reads the stored page again to show it and indexes it
        // once the answer is out; the shell reads once it gets the file.
        QByteArray archive;
        (void)QTest::qWaitFor(
            [&] {
                archive = content(QStringLiteral("Big page"), 8);
                return archive.size() == answer.value(QLatin1String("size")).toInteger();
            },
            kWaitMs);
        QCOMPARE(archive.size(), answer.value(QLatin1String("size")).toInteger());
        QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex()),
                 answer.value(QLatin1String("sha256")).toString());
        // Nothing is left in the runtime folder.
        QCOMPARE(QDir(path(QStringLiteral("run"))).entryList({QStringLiteral("snagwick-*")}, QDir::Files),
                 QStringList());
    }

    void quickCapturesAllArrive_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::newRow("text") << "text" << 5;
        QTest::newRow("archive") << "archive" << 8;
    }

    // Twenty clicks on one tab at once are twenty items, of either entry:
    // the browser's archive saves of one tab take turns.
    void quickCapturesAllArrive()
    {
        QFETCH(QString, kind);
        QFETCH(int, code);
        QVERIFY(m_privateTab >= 0);
        const QString count =
            QStringLiteral("select count(*) from paper where title = 'Private notes' and typeid = %1;").arg(code);
        // The shell is asked again while the program holds the file for a write.
        const auto counted = [&] {
            test::ShellResult r;
            QTest::qWaitFor(
                [&] {
                    r = test::runShell(m_prog + QStringLiteral("/bbk.dat"), count);
                    return r.exitCode == 0 && !r.out.isEmpty();
                },
                kWaitMs);
            return r.out.toInt();
        };
        const int before = counted();
        const QJsonArray answers = evaluate(QStringLiteral(
                                                "Promise.all(Array.from({length: 20}, () => captureTab(%1, '%2')))")
                                                .arg(m_privateTab)
                                                .arg(kind),
                                            4 * kWaitMs)
                                       .toArray();
        QCOMPARE(answers.size(), 20);
        for (const QJsonValue& a : answers)
            QVERIFY2(!a.toObject().contains(QLatin1String("error")), QJsonDocument(a.toObject()).toJson().constData());
        int now = 0;
        QVERIFY2(QTest::qWaitFor([&] { return (now = counted()) == before + 20; }, kWaitMs),
                 qPrintable(QString::number(now)));
        if (kind == QLatin1String("archive"))
            stopProgram();
    }

    // No host registered: the extension answers with an error (and tells the user).
    void missingHostIsReported()
    {
        QVERIFY(QFile::remove(m_home + QStringLiteral("/.config/chromium/NativeMessagingHosts/snagwick.newnode.json")));
        const QJsonObject answer = capture(m_http.url("/garden"), QStringLiteral("Nowhere"), 8);
        QVERIFY(answer.contains(QLatin1String("error")));
        QCOMPARE(row(QStringLiteral("Nowhere"), QStringLiteral("count(*)")), QStringLiteral("0"));
    }

    // Uninstalling removes every registration and the programs, never the archive.
    void uninstallKeepsTheArchive()
    {
        QProcess uninstall;
        uninstall.setProcessEnvironment(m_env);
        uninstall.start(qEnvironmentVariable("TM_SOURCE_DIR") + QStringLiteral("/scripts/uninstall.sh"), {m_prog});
        QVERIFY(uninstall.waitForFinished(kWaitMs));
        QVERIFY2(uninstall.exitCode() == 0, uninstall.readAllStandardError().constData());
        for (const QString& gone : {m_home + QStringLiteral("/.mozilla/native-messaging-hosts/snagwick.newnode.json"),
                                    m_home + QStringLiteral("/.local/share/dbus-1/services/Brambook.NewNode.service"),
                                    m_home + QStringLiteral("/.local/share/applications/tallowmere.desktop"),
                                    m_prog + QStringLiteral("/Tallowmere"), m_prog + QStringLiteral("/snagwick")})
            QVERIFY2(!QFile::exists(gone), qPrintable(gone));
        QSettings record(path(QStringLiteral("xdg/Tallowmere.conf")), QSettings::IniFormat);
        QVERIFY(!record.contains(QStringLiteral("Path")));
        QCOMPARE(row(QStringLiteral("Leek soup"), QStringLiteral("typeid")), QStringLiteral("8"));
    }
};

QTEST_MAIN(TestBrowserCapture)
#include "test_browser_capture.moc"
