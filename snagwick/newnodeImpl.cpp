#include "snagwick/newnodeImpl.h"

#include "capture/InstallPath.h"

#include "capture/CaptureString.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>

namespace tallowmere {

namespace {

// AddNode waits until the page has been added, which for an archive includes
// waiting for the page to load and saving it.
constexpr int kAddNodeTimeoutMs = 300'000;
// A started program offers its service once its window exists (the web
// engine makes that take seconds on a busy machine) and, for an archive with
// a password of its own, once the user has typed it.
constexpr int kServiceWaitMs = 300'000;
// A started copy that ended at once found another copy starting (one runs per
// user): that one gets this long to offer the service.
constexpr int kOtherCopyWaitMs = 15'000;
constexpr int kPollMs = 50;

// An element as text; false for one that has none (a list, an object).
bool elementText(const QVariant& value, QString& text)
{
    const int type = value.userType();
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList || type == QMetaType::QVariantMap
        || !value.canConvert<QString>())
        return false;
    text = value.toString();
    return true;
}

// The list as it goes over the bus: texts with their NULs replaced, as the
// command line carries them; every other element as the caller gave it.
QVariantList withoutNuls(QVariantList list)
{
    for (QVariant& element : list)
        if (element.userType() == QMetaType::QString)
            element = withoutNul(element.toString());
    return list;
}

// True while the process lives (a zombie counts as ended).
bool processRunning(qint64 pid)
{
#ifdef Q_OS_LINUX
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype name = line.lastIndexOf(')');
    const char state = name >= 0 && name + 2 < line.size() ? line.at(name + 2) : 'X';
    return state != 'Z' && state != 'X';
#else
    Q_UNUSED(pid);
    return true;
#endif
}

} // namespace

TnewnodeImpl::TnewnodeImpl(const QDBusConnection& bus) : m_bus(bus) { }

qint32 TnewnodeImpl::fail(const QString& reason)
{
    m_lastError = reason;
    return kE_FAIL;
}

QString TnewnodeImpl::installFolder()
{
    return readInstallPath();
}

bool TnewnodeImpl::serviceRunning() const
{
    return m_bus.isConnected() && m_bus.interface()
        && m_bus.interface()->isServiceRegistered(QLatin1String(kNewNodeService)).value();
}

qint32 TnewnodeImpl::addnode(const QVariantList& pList, qint32 pType)
{
    m_lastError.clear();
    if (pList.isEmpty())
        return fail(QStringLiteral("There is no page address to capture."));
    if (!serviceRunning()) {
        CaptureRequest request;
        request.typeCode = pType;
        if (!elementText(pList.first(), request.address) || !elementText(pList.last(), request.title))
            return fail(QStringLiteral("The page address and title must be text."));
        request.address = withoutNul(request.address);
        request.title = withoutNul(request.title);
        // With a session bus every capture goes to the started program over
        // it: a command-line argument has room for 128 KiB only, and a copy
        // that ends at once because another one is starting would drop the
        // capture it was given.
        if (!m_bus.isConnected())
            return startWith(request);
        const qint32 started = startForService();
        if (started != kS_FALSE)
            return started;
    }

    return callService(QStringLiteral("AddNode"), {QVariant::fromValue(withoutNuls(pList)), pType});
}

qint32 TnewnodeImpl::addCapture(const QString& path, const QString& kind, const QString& url, const QString& title)
{
    m_lastError.clear();
    if (!m_bus.isConnected())
        return fail(QStringLiteral("There is no session bus to hand the page to Tallowmere over."));
    if (!serviceRunning()) {
        const qint32 started = startForService();
        if (started != kS_FALSE)
            return started;
    }
    return callService(QStringLiteral("AddCapture"), {path, kind, withoutNul(url), withoutNul(title)});
}

qint32 TnewnodeImpl::callService(const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kNewNodeService), QLatin1String(kNewNodePath),
                                                       QLatin1String(kNewNodeInterface), method);
    call.setArguments(arguments);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kAddNodeTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return fail(QStringLiteral("Tallowmere did not take the page: ") + reply.errorMessage());
    return kS_FALSE;
}

QString TnewnodeImpl::programPath()
{
    const QString folder = installFolder();
    return folder.isEmpty() ? QStringLiteral("Tallowmere") : QDir(folder).filePath(QStringLiteral("Tallowmere"));
}

bool TnewnodeImpl::startProgram(const QStringList& arguments, qint64* pid)
{
    // No shell in between: an argument is one argument whatever it holds. The
    // program gets none of our standard channels: in the native host they are
    // the browser's message pipe.
    QProcess start;
    start.setProgram(programPath());
    start.setArguments(arguments);
    start.setWorkingDirectory(installFolder());
    start.setStandardInputFile(QProcess::nullDevice());
    start.setStandardOutputFile(QProcess::nullDevice());
    start.setStandardErrorFile(QProcess::nullDevice());
    return start.startDetached(pid);
}

qint32 TnewnodeImpl::startWith(const CaptureRequest& request)
{
    if (!fitsCommandLine(request))
        return fail(QStringLiteral("There is no session bus, and this capture cannot travel whole on Tallowmere's "
                                   "command line (it is larger than 128 KiB or its address holds \"()\")."));
    if (!startProgram({makeCaptureString(request.typeCode, request.address, request.title)}, nullptr))
        return fail(QStringLiteral("Tallowmere could not be started as %1.").arg(programPath()));
    return kS_FALSE;
}

qint32 TnewnodeImpl::startForService()
{
    qint64 pid = 0;
    if (!startProgram({}, &pid))
        return fail(QStringLiteral("Tallowmere could not be started as %1.").arg(programPath()));
    QDeadlineTimer deadline(kServiceWaitMs);
    bool ended = false;
    while (!serviceRunning()) {
        if (!ended && !processRunning(pid)) {
            ended = true;
            deadline = QDeadlineTimer(std::min<qint64>(deadline.remainingTime(), kOtherCopyWaitMs));
        }
        if (deadline.hasExpired())
            return fail(ended
                            ? QStringLiteral("Tallowmere (%1) ended before it offered its automation service %2 "
                                             "(the archive's password was not given, or the archive did not open); "
                                             "the page was not added.")
                                  .arg(programPath(), QLatin1String(kNewNodeService))
                            : QStringLiteral("Tallowmere (%1) was started but did not offer its automation service %2 "
                                             "within %3 seconds.")
                                  .arg(programPath(), QLatin1String(kNewNodeService))
                                  .arg(kServiceWaitMs / 1000));
        QThread::msleep(kPollMs);
    }
    return kS_FALSE;
}

} // namespace tallowmere
