#include "app/ProgramEnd.h"

#include "common/MainState.h"
#include "common/PrivateFolder.h"
#include "common/Progress.h"
#include "store/Compaction.h"
#include "content/StoreContent.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tallowmere {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The self-pipe: the handler writes the signal's number into one end, the
// event loop reads it from the other.
int g_pipe[2] = {-1, -1};

extern "C" void onEndSignal(int signal)
{
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool compactAtExit(const QString& programFolder, Progress* given)
{
    ProgressScope progress(given, nullptr, QStringLiteral("Compacting the archive"));
    return compactArchive(programFolder, [&](qint64 copied, qint64 total) {
        return !progress.step(copied, total, QStringLiteral("%1 of %2 pages copied").arg(copied).arg(total));
    });
}

ProgramEnd::ProgramEnd(MainState& state, QString privateFolder, QObject* parent)
    : QObject(parent), m_state(state), m_privateFolder(std::move(privateFolder))
{
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) {
        std::perror("Tallowmere: no signal pipe");
        return;
    }
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK); // a full pipe must never block the handler
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ProgramEnd::signalArrived);

    struct sigaction action { };
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);

    // The session manager asks before it ends the session; it may end the
    // program without a signal we could catch.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(
            app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { closingWork(); },
            Qt::DirectConnection);
    }
}

ProgramEnd::~ProgramEnd()
{
    for (int signal : kSignals)
        ::signal(signal, SIG_DFL);
}

void ProgramEnd::closingWork()
{
    if (m_remember)
        m_remember();
    // A failed store says why in the status bar; there is nothing more to do
    // on the way out but to say it here too.
    if (!autosaveCheck(m_state))
        std::fprintf(stderr, "Tallowmere: the edited text could not be stored\n");
    dropMemoryFiles();
    if (!m_privateFolder.isEmpty())
        emptyPrivateFolder(m_privateFolder);
}

void ProgramEnd::signalArrived()
{
    char byte = 0;
    if (::read(g_pipe[0], &byte, 1) != 1)
        return;
    m_notifier->setEnabled(false); // one ending is enough
    endOnceIdle();
}

void ProgramEnd::endOnceIdle()
{
    // Long work runs this from inside its own steps: it is stopped, and the
    // ending waits until it has come back out, its work whole.
    if (longWorkRunning()) {
        stopLongWork();
        QTimer::singleShot(50, this, &ProgramEnd::endOnceIdle);
        return;
    }
    closingWork();
    QCoreApplication::exit(0);
}

} // namespace tallowmere
