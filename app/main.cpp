#include "app/AboutBox.h"
#include "app/Application.h"
#include "common/InstanceGuard.h"
#include "app/MainForm.h"
#include "app/ProgramEnd.h"
#include "capture/RaiseRunning.h"
#include "capture/ServerSwitches.h"
#include "common/PrivateFolder.h"
#include "content/WebEngineView.h"
#include "store/Archive.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace tallowmere;

int main(int argc, char** argv)
{
    // Registering and unregistering the automation service need no display,
    // and touch no archive: they run beside a running copy too (an uninstall
    // while the program is still ending must not leave the service behind).
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const ServerSwitch serverRun = serverSwitch(arguments);
    if (serverRun == ServerSwitch::RegServer || serverRun == ServerSwitch::UnregServer) {
        QCoreApplication core(argc, argv);
        QString error;
        const bool done = serverRun == ServerSwitch::RegServer
            ? registerServer(QCoreApplication::applicationFilePath(), &error)
            : unregisterServer(&error);
        if (!done) {
            std::fprintf(stderr, "Tallowmere: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }

    // One copy per user: a second start brings the first one's window to the
    // front, says which archive it has open and ends, touching nothing.
    InstanceGuard guard;
    if (!guard.acquired()) {
        QCoreApplication core(argc, argv);
        const bool raised = raiseRunningCopy();
        const QString own = QCoreApplication::applicationDirPath() + u'/' + QLatin1String(kArchiveFileName);
        std::printf("%s\n", qPrintable(secondStartLine(raised, raised ? runningArchivePath() : QString(), own)));
        return 1;
    }

    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr,
                     "Tallowmere needs a display. Start it from a desktop session, or under a virtual\n"
                     "display: xvfb-run -a %s\n",
                     argv[0]);
        return 1;
    }
    // The web engine's sandbox cannot run as root.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    registerWebSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TApplication app(argc, argv);
    app.setWindowIcon(programIcon());

    // Every normal start keeps the bus able to start the program; a start by
    // the bus or the system does not register itself.
    if (serverRun == ServerSwitch::None)
        registerServer(QCoreApplication::applicationFilePath());

    // Shown items are written in plain text to the private folder; what a
    // crash left there goes now.
    const QString privateFolder = makePrivateFolder();
    emptyPrivateFolder(privateFolder);

    MainFormOptions options;
    options.tempFolder = privateFolder;
    if (argc > 1)
        options.captureString = QString::fromLocal8Bit(argv[1]);
    TForm_Main window(std::move(options));
    if (window.quitAtStart()) {
        emptyPrivateFolder(privateFolder);
        return window.state().unlockCancelled ? 0 : 1;
    }
    window.show();
    ProgramEnd programEnd(window.state(), privateFolder);
    programEnd.setRemember([&window] { window.rememberLayout(); });
    if (!window.claimAutomationService())
        std::fprintf(stderr,
                     "Tallowmere: the automation service %s is not available on the session bus; "
                     "captures from the browser start a second copy, which ends at once.\n",
                     "Brambook.NewNode");
    app.exec();
    emptyPrivateFolder(privateFolder);
    return 0;
}
