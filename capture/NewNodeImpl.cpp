/*
 * Exposes a session-bus object whose AddNode and AddCapture calls turn their arguments into a
 * CaptureRequest and hand it to the capture callback. take either serves a request at once through
 * serve, or, while a capture or long work is running, delays the bus reply and queues the call in
 * m_waiting. serveWaiting later serves the front of that queue and sends the reply or error
 * itself. serve sets m_serving for the callback's whole run, and afterServing then schedules the
 * next queued call or, once the queue is empty, the close that approveClose postponed. Calls reach
 * the object only after claim has registered it; release answers every call still queued with an
 * error.
 */
#include "capture/NewNodeImpl.h"

#include "common/CaptureTrace.h"
#include "capture/PageHandover.h"
#include "common/Progress.h"
#include "common/Prompter.h"
#include "store/TypeCode.h"
#include "newnodeadaptor.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QScopeGuard>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <exception>

#include <unistd.h>

namespace tallowmere {

namespace {

// How often a call that waits for long work looks again.
constexpr int kLongWorkPollMs = 100;

// The three outcomes of classify: AddNode rejects a call if any element is a List, and needs Text
// at both ends of pList.
enum class Element { Text, List, Other };

// A byte string as text: a NUL that ends it is its terminator, one inside it
// is kept as U+FFFD, as the bridge sends it, so nothing behind it is lost.
QString bytesText(QByteArray bytes)
{
    // Only one trailing NUL is dropped, so "ab\0\0" becomes "ab\0" and the remaining NUL is left
    // to withoutNul.
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    return withoutNul(QString::fromUtf8(bytes));
}

// What one element of pList is: text (or something that reads as text), a list
// (the form a two-dimensional array takes), or something that has no text.
Element classify(const QVariant& value, QString* text)
{
    // userType rather than a plain type check, so bus types such as QDBusVariant and QDBusArgument
    // are told apart by their registered ids.
    const int type = value.userType();
    // A value wrapped in a bus variant is unwrapped and classified by what it holds, recursively,
    // so nested wrappers come down to their innermost value.
    if (type == qMetaTypeId<QDBusVariant>())
        return classify(qvariant_cast<QDBusVariant>(value).variant(), text);
    // A QDBusArgument is a bus value that was not turned into a Qt type; only its array kind
    // counts as a list, and none of its content is read as text.
    if (type == qMetaTypeId<QDBusArgument>()) {
        const auto kind = qvariant_cast<QDBusArgument>(value).currentType();
        return kind == QDBusArgument::ArrayType ? Element::List : Element::Other;
    }
    // Lists that were already demarshalled count as lists, whatever their elements hold.
    if (type == QMetaType::QStringList || type == QMetaType::QVariantList)
        return Element::List;
    // Byte arrays, object paths and signatures get their own conversions, a byte is written as its
    // number, and the listed scalar types go through toString; any other type returns Other and
    // leaves *text untouched.
    QString t;
    if (type == QMetaType::QByteArray)
        t = bytesText(value.toByteArray());
    else if (type == qMetaTypeId<QDBusObjectPath>())
        t = qvariant_cast<QDBusObjectPath>(value).path();
    else if (type == qMetaTypeId<QDBusSignature>())
        t = qvariant_cast<QDBusSignature>(value).signature();
    else if (type == QMetaType::UChar)
        t = QString::number(value.value<uchar>());
    else if (type == QMetaType::QString || type == QMetaType::Bool || type == QMetaType::Int || type == QMetaType::UInt
             || type == QMetaType::LongLong || type == QMetaType::ULongLong || type == QMetaType::Double
             || type == QMetaType::Short || type == QMetaType::UShort)
        t = value.toString();
    else
        return Element::Other;
    // text may be null when only the kind is wanted, as in AddNode's scan for lists.
    if (text)
        *text = t;
    return Element::Text;
}

// Error names sent to bus callers: InvalidArgs when a call's arguments are refused, Failed when
// the capture itself failed or the object is closing.
const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString kFailed = QStringLiteral("org.freedesktop.DBus.Error.Failed");

} // namespace

// m_bus holds a connection with an empty name until claim stores the one the object was registered
// on.
TNewNodeImpl::TNewNodeImpl(Capture capture, QObject* parent)
    : QObject(parent), m_capture(std::move(capture)), m_bus(QString())
{
    // The adaptor is created as a child of this object, so it lives as long as the object does;
    // registerObject with ExportAdaptors publishes its methods.
    new INewNodeAdaptor(this);
}

TNewNodeImpl::~TNewNodeImpl()
{
    // Destruction gives up the name and answers queued calls, just as an explicit release does.
    release();
}

bool TNewNodeImpl::claim(const QDBusConnection& bus)
{
    // A second claim returns true without registering again; a disconnected bus leaves the object
    // unclaimed.
    if (m_claimed || !bus.isConnected())
        return m_claimed;
    QDBusConnection connection(bus);
    // The object is registered first, then the name; if the name is taken, the object registration
    // is undone so that nothing stays half-exported.
    if (!connection.registerObject(QLatin1String(kNewNodePath), this, QDBusConnection::ExportAdaptors))
        return false;
    if (!connection.registerService(QLatin1String(kNewNodeService))) {
        connection.unregisterObject(QLatin1String(kNewNodePath));
        return false;
    }
    // Kept so that release and serveWaiting send on the same connection the calls arrived on.
    m_bus = connection;
    m_claimed = true;
    return true;
}

void TNewNodeImpl::release()
{
    if (!m_claimed)
        return;
    // Cleared first, so a later release, such as the destructor's after an explicit one, returns
    // at once.
    m_claimed = false;
    m_bus.unregisterService(QLatin1String(kNewNodeService));
    m_bus.unregisterObject(QLatin1String(kNewNodePath));
    // Calls still waiting would otherwise never be answered.
    for (const Waiting& w : m_waiting)
        m_bus.send(w.call.createErrorReply(kFailed, QStringLiteral("Tallowmere is closing; the page was not added.")));
    m_waiting.clear();
}

void TNewNodeImpl::Raise()
{
    if (m_raise)
        m_raise();
}

QString TNewNodeImpl::ArchivePath()
{
    // Without a callback, the caller gets an empty string rather than an error.
    return m_archivePath ? m_archivePath() : QString();
}

int TNewNodeImpl::AddNode(const QVariantList& pList, int pType)
{
    // The bus error is sent only for bus calls; a direct caller just gets kAddNodeIgnored.
    const auto refuse = [this](const QString& text) {
        if (calledFromDBus())
            sendErrorReply(kInvalidArgs, text);
        return kAddNodeIgnored;
    };
    if (pList.isEmpty())
        return refuse(QStringLiteral("pList holds no elements: AddNode needs the page address and title."));
    // A list element anywhere rejects the call without an error reply: a bus caller gets
    // kAddNodeIgnored as an ordinary answer.
    for (const QVariant& element : pList)
        if (classify(element, nullptr) == Element::List)
            return kAddNodeIgnored;
    CaptureRequest request;
    request.typeCode = pType;
    // The address is the first element and the title the last; a single element supplies both, and
    // elements in between are never read.
    if (classify(pList.first(), &request.address) != Element::Text)
        return refuse(QStringLiteral("The first element of pList (the page address) cannot be read as text."));
    if (classify(pList.last(), &request.title) != Element::Text)
        return refuse(QStringLiteral("The last element of pList (the page title) cannot be read as text."));

    return take(request);
}

int TNewNodeImpl::take(const CaptureRequest& request)
{
    // Long work (an import, say) keeps the window's events going; a call
    // that arrives meanwhile waits for it as it would for another call.
    if ((m_serving || longWorkRunning()) && calledFromDBus()) {
        // With a delayed reply, the return value below is not sent; the stored message is answered
        // later by serveWaiting or by release.
        setDelayedReply(true);
        m_waiting.push_back({message(), request});
        // While a capture is being served, afterServing schedules serveWaiting; only long work
        // needs a poll started here.
        if (!m_serving)
            QTimer::singleShot(kLongWorkPollMs, this, &TNewNodeImpl::serveWaiting);
        return kAddNodeIgnored;
    }
    // A call that stored nothing says so: the bus caller hears the reason.
    const QString failure = serve(request);
    if (failure.isEmpty())
        return kAddNodeDone;
    // A direct caller only sees kAddNodeIgnored, and the failure text goes nowhere.
    if (calledFromDBus())
        sendErrorReply(kFailed, failure);
    return kAddNodeIgnored;
}

int TNewNodeImpl::AddCapture(const QString& path, const QString& kind, const QString& url, const QString& title)
{
    traceCapture("program: call");
    const auto refuse = [this](const QString& text) {
        if (calledFromDBus())
            sendErrorReply(kInvalidArgs, text + QStringLiteral(" Nothing was stored."));
        return kAddNodeIgnored;
    };
    // Only a file the bridge left for us is read and removed: any other
    // caller on the bus could name any file.
    const QFileInfo file(path);
    const QString folder = handoverFolder();
    // The file must be an absolute path to a regular file, not a symlink, lying directly in the
    // runtime folder (compared by canonical paths), named with the handover prefix and owned by
    // this process's user.
    if (folder.isEmpty() || !file.isAbsolute() || file.isSymLink() || !file.isFile()
        || QFileInfo(file.absolutePath()).canonicalFilePath() != QFileInfo(folder).canonicalFilePath()
        || !file.fileName().startsWith(QLatin1String(kHandoverPrefix)) || file.ownerId() != ::getuid())
        return refuse(QStringLiteral("%1 is not a page handed over in %2.").arg(path, folder));
    // Both kinds are compared exactly, so case matters.
    const bool archive = kind == QLatin1String(kCaptureKindArchive);
    if (!archive && kind != QLatin1String(kCaptureKindText))
        return refuse(
            QStringLiteral("The kind of a handed-over page is \"archive\" or \"text\", not \"%1\".").arg(kind));

    QByteArray bytes;
    {
        QFile in(path);
        // A file that does not open gives size 0 and no bytes; whole is then false, and the
        // refusal carries the open error.
        const bool opened = in.open(QIODevice::ReadOnly);
        const qint64 size = opened ? in.size() : 0;
        // The size is checked before reading, so an oversized page is never loaded, yet it is
        // removed all the same; with the default 512 MB, a file of 629,145,600 bytes exceeds
        // 536,870,912 and is refused as "600.0 MB".
        if (opened && size > captureLimitBytes()) {
            in.remove();
            return refuse(captureTooLarge(size));
        }
        if (opened)
            bytes = in.readAll();
        // A short read, such as a file that shrank or a read error, counts as unreadable.
        const bool whole = opened && bytes.size() == size;
        // Taken before remove, which could replace it with its own error.
        const QString reason = in.errorString();
        in.remove(); // read or not, the page is handed over once
        if (!whole)
            return refuse(QStringLiteral("The handed-over page %1 could not be read: %2.").arg(path, reason));
    }

    traceCapture("program: file read");
    CaptureRequest request;
    // The address and title come from the call's arguments, not from the file.
    request.address = withoutNul(url);
    request.title = withoutNul(title);
    if (archive) {
        request.typeCode = kTypeCapturedArchive;
        request.page = std::move(bytes);
    } else {
        QByteArray document, text;
        // For example, the bytes "5\nhelloworld" give document "hello" and text "world".
        if (!splitTextCapture(bytes, &document, &text))
            return refuse(QStringLiteral("The handed-over page is not a document followed by its text."));
        request.typeCode = kTypePage;
        request.page = std::move(document);
        request.pageText = QString::fromUtf8(text);
    }
    return take(request);
}

QString TNewNodeImpl::serve(const CaptureRequest& request)
{
    // m_serving covers the whole callback, including any event loop it runs, so calls that arrive
    // meanwhile are queued by take.
    m_serving = true;
    // The guard runs on every return, the catch paths included, so m_serving is always cleared and
    // the queue moves on.
    const auto done = qScopeGuard([this] {
        m_serving = false;
        afterServing();
    });
    // Exceptions from the callback become an error text for the caller instead of propagating out
    // of the call.
    try {
        if (m_capture)
            m_capture(request);
    } catch (const std::exception& e) {
        return QStringLiteral("The page could not be added: ") + QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("The page could not be added.");
    }
    return {};
}

// Queued calls come before a postponed close: the close runs only once the queue is empty.
void TNewNodeImpl::afterServing()
{
    // From the event loop, not from inside the call that has just ended.
    if (!m_waiting.empty())
        QTimer::singleShot(0, this, &TNewNodeImpl::serveWaiting);
    else if (m_closeAgain)
        QTimer::singleShot(0, this, [this] {
            // Checked again when the timer fires, because a call may have started or been queued
            // meanwhile; its own afterServing will schedule the close later.
            if (serving() || !m_closeAgain)
                return;
            // Moved out and cleared before it runs, so it runs once, and a later close while
            // serving asks the user again.
            auto closeAgain = std::move(m_closeAgain);
            m_closeAgain = nullptr;
            closeAgain();
        });
}

void TNewNodeImpl::serveWaiting()
{
    // Several timers may be pending at once (take's poll and afterServing); the extra ones find a
    // capture running or the queue empty and do nothing.
    if (m_serving || m_waiting.empty())
        return;
    // Long work is still running: look again in 100 ms instead of serving inside it.
    if (longWorkRunning()) {
        QTimer::singleShot(kLongWorkPollMs, this, &TNewNodeImpl::serveWaiting);
        return;
    }
    // Calls are served in the order they arrived.
    Waiting next = std::move(m_waiting.front());
    m_waiting.pop_front();
    const QString failure = serve(next.request);
    // The reply is built from the stored message and sent on m_bus, because the original call has
    // already returned.
    m_bus.send(failure.isEmpty() ? next.call.createReply(kAddNodeDone) : next.call.createErrorReply(kFailed, failure));
}

bool TNewNodeImpl::approveClose(Prompter& prompter, QWidget* parent, std::function<void()> closeAgain)
{
    // Nothing is running or queued, so the window closes at once.
    if (!serving())
        return true;
    // A second close attempt while one is already pending returns false without warning again.
    if (m_closeAgain)
        return false; // already closing once the calls are served
    // Declining the warning keeps the window open and stores nothing to run later.
    if (!prompter.warn(parent, QLatin1String(kServerWarningCaption), QLatin1String(kServerWarningText)))
        return false;
    // The warning was accepted: false for now, and afterServing runs closeAgain once the last call
    // has been served.
    m_closeAgain = std::move(closeAgain);
    return false;
}

} // namespace tallowmere
