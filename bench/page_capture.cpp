// bench-page-capture [--runs R] [--mb M]
//
// Times a page captured from the browser as it shows it, from the click to the
// stored row: the extension's capture entry (captureTab, what the menu's click
// runs) in headless Chromium saves the tab's own single-file archive, hands it
// in parts to the host snagwick, which writes it to the runtime folder and
// calls AddCapture of a running Tallowmere, installed into a temporary program
// folder; the call returns once the row is stored. The page is about M MB
// (default 5) of text served on 127.0.0.1.
//
// Floor, in the same run: the browser's own archive save of the same tab
// (the extension's saveArchive: saveAsMHTML and reading its bytes, timed in
// the extension) plus writing
// those bytes once to disk (a file in the temporary folder, synced). Best of
// R runs (default 5) each, every measurement after a pause in which the work
// of the one before dies down; prints both and their ratio (aim: at most 1.5),
// and the stages of the best capture: the extension's (captureStages), the
// host's and the program's (the file named by TM_CAPTURE_TRACE), each in ms
// from the click and from the stage before.
// Needs chromium, a display and a session bus: run it as
//   xvfb-run -a dbus-run-session build/bin/bench-page-capture

#include "bench/DevTools.h"
#include "bench/Output.h"
#include "bench/Runs.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <limits>
#include <unistd.h>

using namespace tallowmere;
using tallowmere::bench::DevTools;
using tallowmere::bench::say;

namespace {

constexpr const char* kExtensionId = "pkmhfhfakdjnpokpekhbkhgdfkfpfmmi";
constexpr int kSettleMs = 2000;

int fail(const QString& why)
{
    say(QStringLiteral("bench-page-capture: ") + why);
    return 2;
}

// About mb MB of text in long paragraphs that do not compress to nothing.
QByteArray makePage(int mb)
{
    QByteArray page = "<html><head><title>Bench page</title></head><body>";
    quint64 seed = 7;
    while (page.size() < qint64(mb) * 1024 * 1024) {
        QByteArray line = "<p>";
        for (int w = 0; w < 150; ++w) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            line += QByteArray::number(seed >> 40, 36) + ' ';
        }
        page += line + "</p>\n";
    }
    return page + "</body></html>";
}

// The stages of one capture, the extension's ([stage, ms since 1970]) and the
// host's and program's from their trace file ("ms stage" lines), in order of
// time: ms from the first, ms from the one before, stage.
QStringList captureStages(const QJsonArray& browserStages, const QString& traceFile)
{
    QList<std::pair<double, QString>> all;
    for (const QJsonValue& s : browserStages)
        all.append({s.toArray().at(1).toDouble(), s.toArray().at(0).toString()});
    QFile file(traceFile);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space > 0)
                all.append({line.left(space).toDouble(), QString::fromUtf8(line.mid(space + 1))});
        }
    }
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList lines;
    for (qsizetype i = 0; i < all.size(); ++i)
        lines << QStringLiteral("%1 %2  %3")
                     .arg(all[i].first - all[0].first, 7, 'f', 1)
                     .arg(i == 0 ? 0.0 : all[i].first - all[i - 1].first, 6, 'f', 1)
                     .arg(all[i].second);
    return lines;
}

bool serviceRunning()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("Brambook.NewNode"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const std::optional<int> givenRuns = bench::takeRuns(args, 5);
    const std::optional<int> givenMb = bench::takeCount(args, QStringLiteral("--mb"), 5);
    if (!givenRuns || !givenMb || !args.isEmpty()) {
        std::fputs("usage: bench-page-capture [--runs R] [--mb M]\n", stderr);
        return 2;
    }
    const int runs = *givenRuns;
    const int mb = *givenMb;
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        return fail(QStringLiteral("chromium is not installed (scripts/setup.sh installs it)"));
    if (!QDBusConnection::sessionBus().isConnected())
        return fail(QStringLiteral("no session bus: run it under dbus-run-session"));
    if (serviceRunning())
        return fail(QStringLiteral("a Tallowmere already offers its service on this bus"));

    QTemporaryDir root;
    const auto at = [&](const char* rel) { return root.filePath(QLatin1String(rel)); };
    for (const char* dir : {"home", "xdg", "run", "prog"})
        QDir().mkpath(at(dir));
    QFile::setPermissions(at("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), at("home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), at("home") + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), at("home") + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), at("xdg"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), at("run"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // The host and the program write their stage times there.
    const QString trace = at("trace.log");
    env.insert(QStringLiteral("TM_CAPTURE_TRACE"), trace);

    // The installation, as a user makes it, into the temporary folders.
    QProcess install;
    QProcessEnvironment installEnv = env;
    installEnv.insert(QStringLiteral("TM_SKIP_BUILD"), QStringLiteral("1"));
    installEnv.insert(QStringLiteral("TM_BUILD_DIR"), QStringLiteral(TM_BUILD_DIR));
    install.setProcessEnvironment(installEnv);
    install.setWorkingDirectory(QStringLiteral(TM_SOURCE_DIR));
    install.start(QStringLiteral(TM_SOURCE_DIR "/scripts/install.sh"), {at("prog")});
    if (!install.waitForFinished(120'000) || install.exitCode() != 0)
        return fail(QStringLiteral("the installation failed: ") + QString::fromUtf8(install.readAllStandardError()));

    // The page, from a server of our own on 127.0.0.1.
    const QByteArray page = makePage(mb);
    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &page] {
                QByteArray request = socket->property("request").toByteArray() + socket->readAll();
                socket->setProperty("request", request);
                if (!request.contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                              + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
                socket->disconnectFromHost();
            });
        }
    });
    if (!server.listen(QHostAddress::LocalHost, 0))
        return fail(QStringLiteral("no port for the page"));
    const QString url = QStringLiteral("http://127.0.0.1:%1/bench").arg(server.serverPort());

    std::unique_ptr<DevTools> devtools;
    QProcess browser;
    QProcess program;
    QByteArray log;
    const QString extension = at("extension");
    if (!DevTools::copyExtension(QStringLiteral(TM_SOURCE_DIR "/snagwick/extension"), extension,
                                 {QStringLiteral("http://127.0.0.1/*")}))
        return fail(QStringLiteral("the extension could not be copied to ") + extension);
    const auto stop = [&] {
        browser.kill();
        browser.waitForFinished();
        program.terminate();
        program.waitForFinished(30'000);
    };
    // Headless Chromium's extension process now and then crashes while the
    // page loads, before anything is measured: the browser is started again
    // then, a few times.
    QString worker;
    int tab = -1;
    QString why;
    for (int start = 1; start <= 3 && tab < 0; ++start) {
        browser.kill();
        browser.waitForFinished();
        log.clear();
        devtools = std::make_unique<DevTools>();
        if (!devtools->startBrowser(browser, env, at("home") + QStringLiteral("/.config/chromium"), extension, &log)) {
            why = QStringLiteral("the browser did not start: ") + QString::fromUtf8(log);
            continue;
        }
        worker = devtools->attachWorker(QLatin1String(kExtensionId));
        tab = worker.isEmpty() ? -1 : devtools->openTab(worker, url, QStringLiteral("/bench"));
        if (worker.isEmpty())
            why = QStringLiteral("the extension's worker did not start: ") + QString::fromUtf8(log);
        else if (tab < 0)
            why = QStringLiteral("the page did not load in the browser; its messages:\n")
                + QString::fromUtf8(log + browser.readAllStandardError()).right(3000);
        if (tab < 0)
            say(QStringLiteral("start %1 of the browser failed: %2").arg(start).arg(why.left(200)));
    }
    if (tab < 0) {
        stop();
        return fail(why);
    }

    // Tallowmere runs already: its start is not part of a capture.
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(at("prog"));
    program.setProgram(at("prog") + QStringLiteral("/Tallowmere"));
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start();
    if (!DevTools::waitFor(serviceRunning, 60'000)) {
        stop();
        return fail(QStringLiteral("Tallowmere did not offer its service"));
    }

    QStringList bestStages;
    double bestFloor = std::numeric_limits<double>::max();
    double bestCapture = std::numeric_limits<double>::max();
    qint64 size = 0;
    const QString file = at("floor.mht");
    // Each measurement starts once the work of the one before (the program
    // shows the stored page) has died down.
    const auto settle = [] { DevTools::waitFor([] { return false; }, kSettleMs); };
    for (int run = 0; run < runs; ++run) {
        settle();
        QFile::remove(trace);
        // The capture, from the click to the stored row.
        const QJsonObject capture =
            devtools
                ->evaluate(
                    worker,
                    QStringLiteral(
                        "(async () => { const t0 = performance.now(); const answer = await captureTab(%1, 'archive');"
                        " return Object.assign(answer, {ms: performance.now() - t0}); })()")
                        .arg(tab),
                    300'000)
                .toObject();
        if (capture.contains(QLatin1String("error")) || !capture.contains(QLatin1String("ms"))) {
            stop();
            return fail(QStringLiteral("the capture failed: ")
                        + QString::fromUtf8(QJsonDocument(capture).toJson(QJsonDocument::Compact)));
        }
        const QStringList stages = captureStages(devtools->evaluate(worker, QStringLiteral("captureStages")).toArray(),
                                                 trace);
        settle();
        // The floor: the browser's own save, then the bytes written once.
        const QJsonObject save =
            devtools
                ->evaluate(
                    worker,
                    QStringLiteral("(async () => { const t0 = performance.now(); const bytes = await saveArchive(%1);"
                                   " return {ms: performance.now() - t0, size: bytes.length}; })()")
                        .arg(tab))
                .toObject();
        size = save.value(QLatin1String("size")).toInteger();
        if (size <= 0) {
            stop();
            return fail(QStringLiteral("the browser saved no archive: ")
                        + QString::fromUtf8(QJsonDocument(save).toJson(QJsonDocument::Compact)));
        }
        const QByteArray bytes(size, 'x');
        QElapsedTimer write;
        write.start();
        {
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != size || !out.flush()) {
                stop();
                return fail(QStringLiteral("cannot write ") + file);
            }
            ::fsync(out.handle());
        }
        const double floor = save.value(QLatin1String("ms")).toDouble() + write.nsecsElapsed() / 1e6;
        QFile::remove(file);

        const double took = capture.value(QLatin1String("ms")).toDouble();
        say(QStringLiteral("run %1: floor %2 ms (save %3 ms), capture %4 ms")
                .arg(run + 1)
                .arg(floor, 0, 'f', 1)
                .arg(save.value(QLatin1String("ms")).toDouble(), 0, 'f', 1)
                .arg(took, 0, 'f', 1));
        bestFloor = std::min(bestFloor, floor);
        if (took < bestCapture)
            bestStages = stages;
        bestCapture = std::min(bestCapture, took);
    }
    stop();
    say(QStringLiteral("page %1 MB, archive %2 bytes; best of %3 runs").arg(mb).arg(size).arg(runs));
    say(QStringLiteral("floor (browser's own save + one write to disk): %1 ms").arg(bestFloor, 0, 'f', 1));
    say(QStringLiteral("capture (click to stored row): %1 ms").arg(bestCapture, 0, 'f', 1));
    say(QStringLiteral("ratio: %1 (aim: at most 1.5)").arg(bestCapture / bestFloor, 0, 'f', 2));
    say(QStringLiteral("stages of the best capture (ms from the click, ms since the stage before):"));
    for (const QString& line : bestStages)
        say(QStringLiteral("  ") + line);
    return 0;
}
