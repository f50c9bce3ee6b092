#include "content/WebEngineView.h"

#include "common/Prompter.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMenu>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QPrinter>
#include <QScopeGuard>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>

#include <sys/stat.h>

namespace tallowmere {

namespace {

// Stored documents are served under this scheme. It is neither local nor
// secure: its pages never load files, and a relative link resolves inside
// the scheme, where nothing but the document exists. What they name on the
// web is left out (StoredItemGuard).
constexpr char kScheme[] = "tmdoc";

// Items of an archive with a password of its own are shown from memory under
// this scheme, as file:// would show them from disk: a local scheme, which web
// content cannot reach, whose pages load their companion files beside them.
constexpr char kFileScheme[] = "tmfile";

// Zoom factors the view steps through; the engine accepts 0.25 to 5.0.
constexpr std::array<double, 12> kZoomFactors {0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
constexpr int kDefaultZoomLevel = 4;
static_assert(kZoomFactors[kDefaultZoomLevel] == 1.0);

// Time limits of the waits (milliseconds).
constexpr int kBlankPageMs = 10'000;
constexpr int kDocumentLoadMs = 60'000;
constexpr int kReadMs = 30'000;
constexpr int kNavigationBeforeSaveMs = 30'000;
constexpr int kSaveStartMs = 15'000;
constexpr int kSaveMs = 120'000;
constexpr int kPdfMs = 60'000;
constexpr int kPrintMs = 120'000;

// Chromium normalises addresses a little (a trailing slash on a bare host).
bool sameUrl(const QUrl& a, const QUrl& b)
{
    const auto opts = QUrl::StripTrailingSlash | QUrl::NormalizePathSegments;
    return a.adjusted(opts) == b.adjusted(opts);
}

// The process's umask, read without changing it (umask() would, for a
// moment, for every thread).
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    return 022;
}

bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ws")
        || scheme == QLatin1String("wss") || scheme == QLatin1String("ftp");
}

// Where a page of the archive may go on its own: its own document, the files
// shown with it, and a blank page.
bool staysInArchive(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String(kScheme) || scheme == QLatin1String(kFileScheme) || scheme == QLatin1String("file")
        || scheme == QLatin1String("about");
}

// Links the user's own programs open: the browser, the mail program.
bool opensOutside(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp")
        || scheme == QLatin1String("mailto");
}

} // namespace

// A stored item is a snapshot: showing it must not tell any site that it is
// being read, nor change it with what the site serves today. While the view
// shows what the archive holds (anything but a live page loaded for a
// capture), every request for the web is refused. The engine may ask from a
// thread of its own, hence the atomic and the queued report.
class StoredItemGuard : public QWebEngineUrlRequestInterceptor {
public:
    StoredItemGuard(std::function<void()> leftOut, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), m_leftOut(std::move(leftOut))
    {
    }

    void setLive(bool live) { m_live = live; }
    bool live() const { return m_live; }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (m_live || !isWebScheme(info.requestUrl()))
            return;
        info.block(true);
        // Told on the guard's own thread; dropped once the guard (and the view) is gone.
        QMetaObject::invokeMethod(this, m_leftOut, Qt::QueuedConnection);
    }

private:
    std::atomic<bool> m_live {false};
    std::function<void()> m_leftOut;
};

// Serves the documents given to loadDocument from memory. Only the document on
// display and the one being loaded are kept; everything else is not found.
class DocumentSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void clear() { m_docs.clear(); }

    QUrl add(const QByteArray& html, const QUrl& onDisplay)
    {
        for (auto it = m_docs.begin(); it != m_docs.end();) {
            if (it.key() == onDisplay.path())
                ++it;
            else
                it = m_docs.erase(it);
        }
        const QString path = QStringLiteral("/document/%1").arg(++m_serial);
        m_docs.insert(path, html);
        QUrl url;
        url.setScheme(QString::fromLatin1(kScheme));
        url.setPath(path);
        return url;
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const auto it = m_docs.constFind(job->requestUrl().path());
        if (it == m_docs.constEnd()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(it.value());
        buffer->open(QIODevice::ReadOnly);
        // saveDocument hands out UTF-8, whatever charset the markup declares.
        job->reply("text/html;charset=utf-8", buffer);
    }

private:
    QHash<QString, QByteArray> m_docs;
    quint64 m_serial = 0;
};

// Serves the files given to showFiles from memory: only the last set, under
// a path of its own, so that the relative links of its main file resolve
// among its companion files and an address of an earlier set finds nothing.
class FileSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    QUrl show(const QString& main, const QHash<QString, QByteArray>& files)
    {
        m_base = QStringLiteral("/shown/%1/").arg(++m_serial);
        m_main = main;
        m_files = files;
        QUrl url;
        url.setScheme(QString::fromLatin1(kFileScheme));
        url.setPath(m_base + main);
        return url;
    }

    void clear()
    {
        m_files.clear();
        m_main.clear();
    }

    // The set whose main file url is, if it is still held.
    bool holds(const QUrl& url) const
    {
        return url.scheme() == QLatin1String(kFileScheme) && !m_main.isEmpty()
            && url.path(QUrl::FullyDecoded) == m_base + m_main;
    }
    const QString& main() const { return m_main; }
    const QHash<QString, QByteArray>& files() const { return m_files; }

    // The set as files: its main file at path, the others beside it under
    // their own relative paths, which its links name. The engine's own save
    // would keep their in-memory addresses.
    bool saveTo(const QString& path) const
    {
        const QDir dir = QFileInfo(path).absoluteDir();
        for (auto it = m_files.constBegin(); it != m_files.constEnd(); ++it) {
            const QString target = it.key() == m_main ? path : dir.filePath(it.key());
            if (!QDir().mkpath(QFileInfo(target).absolutePath()))
                return false;
            QSaveFile file(target);
            if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size() || !file.commit())
                return false;
        }
        return true;
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const QString path = job->requestUrl().path(QUrl::FullyDecoded);
        const auto it = path.startsWith(m_base) ? m_files.constFind(path.mid(m_base.size())) : m_files.constEnd();
        if (it == m_files.constEnd()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // Typed by name as a file would be, by its bytes where the name says nothing.
        const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(it.key(), it.value());
        auto* buffer = new QBuffer(job);
        buffer->setData(it.value());
        buffer->open(QIODevice::ReadOnly);
        job->reply(type.name().toLatin1(), buffer);
    }

private:
    QHash<QString, QByteArray> m_files;
    QString m_main;
    QString m_base;
    quint64 m_serial = 0;
};

void registerWebSchemes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
    QWebEngineUrlScheme files(kFileScheme);
    files.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Not secure: a page's pictures from the web would count as mixed content.
    files.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(files);
}

struct WebEngineView::SaveJob {
    QString path;
    QPointer<QWebEngineDownloadRequest> request;
};

WebEngineView::WebEngineView(QObject* parent) : WebView(parent), m_zoomLevel(kDefaultZoomLevel)
{
    // Off the record: no cache, cookies or storage of any page on disk.
    m_profile = new QWebEngineProfile(this);
    m_documents = new DocumentSchemeHandler(this);
    m_profile->installUrlSchemeHandler(kScheme, m_documents);
    m_files = new FileSchemeHandler(this);
    m_profile->installUrlSchemeHandler(kFileScheme, m_files);
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, &WebEngineView::onDownloadRequested);

    m_view = new QWebEngineView;
    m_page = new QWebEnginePage(m_profile, m_view);
    m_view->setPage(m_page);
    m_guard = new StoredItemGuard(
        [this] {
            if (!m_guard->live() && !m_leftOutTold) {
                m_leftOutTold = true;
                emit webContentLeftOut();
            }
        },
        this);
    m_page->setUrlRequestInterceptor(m_guard);
    // A stored page does not leave the archive by itself (a refresh, a
    // script's redirect, the history); a link the user clicks goes to the
    // user's browser instead.
    connect(m_page, &QWebEnginePage::navigationRequested, this, [this](QWebEngineNavigationRequest& request) {
        if (m_guard->live() || !request.isMainFrame() || staysInArchive(request.url()))
            return;
        request.reject();
        if (request.navigationType() == QWebEngineNavigationRequest::LinkClickedNavigation
            && opensOutside(request.url()))
            emit outsideLinkClicked(request.url());
    });
    connect(m_page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        // This view opens no windows; a link meant for one opens outside too.
        if (!m_guard->live() && request.isUserInitiated() && opensOutside(request.requestedUrl()))
            emit outsideLinkClicked(request.requestedUrl());
    });
    connect(m_page, &QWebEnginePage::loadProgress, this, [this](int progress) { emit progressChange(progress, 100); });
    connect(m_page, &QWebEnginePage::loadingChanged, this, &WebEngineView::onLoadingChanged);

    // The page's own menu, without the entries that would open windows or
    // start downloads: this view has no second window and keeps no downloads,
    // so they would silently do nothing.
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = m_view->createStandardContextMenu();
        for (QWebEnginePage::WebAction a :
             {QWebEnginePage::SavePage, QWebEnginePage::ViewSource, QWebEnginePage::OpenLinkInNewWindow,
              QWebEnginePage::OpenLinkInNewTab, QWebEnginePage::OpenLinkInNewBackgroundTab,
              QWebEnginePage::DownloadLinkToDisk, QWebEnginePage::DownloadImageToDisk,
              QWebEnginePage::DownloadMediaToDisk, QWebEnginePage::InspectElement})
            menu->removeAction(m_page->action(a));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_view->mapToGlobal(pos));
    });
}

WebEngineView::~WebEngineView()
{
    // The page must go before its profile, the profile before its handler.
    delete m_view.data();
    delete m_profile;
}

QWidget* WebEngineView::widget()
{
    return m_view;
}

void WebEngineView::navigate(const QString& address)
{
    // A path may hold "#" or "?", which belong to the file name.
    const QUrl url = QDir::isAbsolutePath(address) && !address.contains(QLatin1String("://"))
        ? QUrl::fromLocalFile(address)
        : QUrl::fromUserInput(address, QString(), QUrl::AssumeLocalFile);
    // What was shown from memory is not kept once something else is shown.
    m_files->clear();
    m_documents->clear();
    startLoad(url);
}

void WebEngineView::showFiles(const QString& main, const QHash<QString, QByteArray>& files)
{
    startLoad(m_files->show(main, files));
}

void WebEngineView::startLoad(const QUrl& url)
{
    // An address the engine cannot even start on would leave a load pending.
    if (!m_page || !url.isValid() || url.isEmpty())
        return;
    m_navPending = true;
    m_expectedStarted = false;
    m_expectedUrl = url;
    // Only a page loaded from the web (a capture's) runs its scripts and
    // reaches the web. Scripts of a stored page already ran when it was
    // captured; run again they would add their text a second time, and a
    // page imported from disk was never meant to run in this program.
    const bool live = isWebScheme(url);
    m_guard->setLive(live);
    m_leftOutTold = false;
    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, live);
    // A file of the archive shown from disk or from memory is local content,
    // which the engine would keep from the web on its own, without a word.
    // The guard refuses those requests instead, so that the user is told.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, !live);
    m_page->load(url);
    emit stateChanged();
}

void WebEngineView::onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    const auto status = info.status();
    if (status == QWebEngineLoadingInfo::LoadStartedStatus) {
        if (m_navPending && sameUrl(info.url(), m_expectedUrl))
            m_expectedStarted = true;
        emit stateChanged();
        return;
    }
    // A stopped load was cancelled or replaced: the previous document stays and
    // nothing completed.
    const bool stopped = status == QWebEngineLoadingInfo::LoadStoppedStatus;
    const bool ok = status == QWebEngineLoadingInfo::LoadSucceededStatus;
    if (m_navPending && (m_expectedStarted || sameUrl(info.url(), m_expectedUrl))) {
        m_navPending = false;
        m_lastLoadOk = ok;
    }
    if (!stopped)
        m_hasDocument = true;
    // The engine may reset the zoom when the document changes; keep the view's level.
    if (m_page && m_page->zoomFactor() != zoomFactorOf(m_zoomLevel))
        m_page->setZoomFactor(zoomFactorOf(m_zoomLevel));
    emit progressChange(-1, 100);
    if (!stopped)
        emit documentComplete(addressOf(info.url()), ok);
    emit stateChanged();
}

bool WebEngineView::hasDocument() const
{
    return m_hasDocument && m_page;
}

QString WebEngineView::address() const
{
    return m_page ? addressOf(m_page->url()) : QString();
}

QString WebEngineView::addressOf(const QUrl& url) const
{
    // A stored document has no address of its own.
    if (url.scheme() == QLatin1String(kScheme))
        return QStringLiteral("about:blank");
    return url.toString();
}

void WebEngineView::loadDocument(const QByteArray& html)
{
    if (!m_page)
        throw std::runtime_error("The web view is gone");
    if (!m_hasDocument) {
        if (!m_navPending)
            navigate(QStringLiteral("about:blank"));
        // Only bounded: the document below loads without the blank page too.
        waitForNavigation(kBlankPageMs);
    }
    const QUrl url = m_documents->add(html, m_page->url());
    m_files->clear();
    startLoad(url);
    if (!waitForNavigation(kDocumentLoadMs))
        throw std::runtime_error("The document did not finish loading in time");
    if (m_expectedUrl != url)
        return; // a newer load, started while this one ran, replaced it
    if (!m_lastLoadOk)
        throw std::runtime_error("The document could not be loaded");
}

std::optional<QString> WebEngineView::readPage(PageRead read)
{
    auto result = std::make_shared<std::optional<QString>>();
    QPointer<WebEngineView> self(this);
    (m_page->*read)([result, self](const QString& answer) {
        *result = answer;
        if (self)
            emit self->stateChanged();
    });
    if (!waitUntil([&] { return result->has_value(); }, kReadMs))
        return std::nullopt;
    return *result;
}

QByteArray WebEngineView::saveDocument()
{
    if (!hasDocument())
        return {};
    const std::optional<QString> html = readPage(&QWebEnginePage::toHtml);
    // An empty answer here would be stored as the item's document: fail loudly.
    if (!html)
        throw std::runtime_error("The web view did not hand out its document in time");
    return html->toUtf8();
}

QString WebEngineView::pageText()
{
    if (!hasDocument())
        return {};
    return readPage(&QWebEnginePage::toPlainText).value_or(QString());
}

double WebEngineView::zoomFactorOf(int level)
{
    return kZoomFactors.at(level);
}

int WebEngineView::defaultZoomLevel()
{
    return kDefaultZoomLevel;
}

int WebEngineView::zoomLevel() const
{
    return m_zoomLevel;
}

bool WebEngineView::setZoomLevel(int level)
{
    if (level < 0 || level >= zoomLevelCount())
        return false;
    m_zoomLevel = level;
    if (m_page)
        m_page->setZoomFactor(zoomFactorOf(level));
    return true;
}

int WebEngineView::zoomLevelCount() const
{
    return int(kZoomFactors.size());
}

bool WebEngineView::saveAs(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool archive = suffix == QLatin1String("mht") || suffix == QLatin1String("mhtml");

    return savePage(path,
                    archive ? QWebEngineDownloadRequest::MimeHtmlSaveFormat
                            : QWebEngineDownloadRequest::CompleteHtmlSaveFormat);
}

bool WebEngineView::saveArchive(const QString& path)
{
    return savePage(path, QWebEngineDownloadRequest::MimeHtmlSaveFormat);
}

bool WebEngineView::savePage(const QString& path, int format)
{
    if (m_busy || !m_page || path.isEmpty())
        return false;
    m_busy = true;
    m_stopSave = false;
    SaveJob job {QFileInfo(path).absoluteFilePath(), {}};
    const auto done = qScopeGuard([this] {
        m_busy = false;
        m_save = nullptr;
    });

    // Saving now would save the previous page; after the limit, save what has
    // loaded. Loads the page started itself (a followed link) count too.
    waitUntil([this] { return m_stopSave || (!m_navPending && !(m_page && m_page->isLoading())); },
              kNavigationBeforeSaveMs);
    if (m_stopSave || !hasDocument())
        return false;
    if (format == QWebEngineDownloadRequest::CompleteHtmlSaveFormat && m_files->holds(m_page->url()))
        return m_files->saveTo(job.path);

    m_save = &job;
    m_page->save(job.path, QWebEngineDownloadRequest::SavePageFormat(format));
    // A page that never finished loading is not saved and nothing is signalled.
    if (!waitUntil([&] { return m_stopSave || !job.request.isNull(); }, kSaveStartMs))
        return false;
    const bool finished = waitUntil([&] { return m_stopSave || !job.request || job.request->isFinished(); }, kSaveMs);
    if (!job.request)
        return false;
    if (!finished || m_stopSave) {
        if (!job.request->isFinished())
            job.request->cancel();
        return false;
    }
    return job.request->state() == QWebEngineDownloadRequest::DownloadCompleted && QFileInfo(job.path).size() > 0;
}

void WebEngineView::stopLoading()
{
    if (m_busy)
        m_stopSave = true;
    const bool loading = m_navPending || (m_page && m_page->isLoading());
    if (m_page && loading)
        m_page->triggerAction(QWebEnginePage::Stop);
    // The stopped load ends nothing: its document will not come. The engine
    // does not always report the end of a load that never got an answer.
    m_navPending = false;
    if (loading)
        emit progressChange(-1, 100);
    if (m_save && m_save->request && !m_save->request->isFinished())
        m_save->request->cancel();
    emit stateChanged();
}

bool WebEngineView::isOwnSave(QWebEngineDownloadRequest* request) const
{
    if (request->isSavePageDownload())
        return true;
    // A document the engine cannot write out as a page (a single-file archive,
    // a PDF, a picture) it saves as a download of its own address instead.
    return request->state() == QWebEngineDownloadRequest::DownloadRequested && m_page
        && sameUrl(request->url(), m_page->url());
}

void WebEngineView::onDownloadRequested(QWebEngineDownloadRequest* request)
{
    // Only our own page saves are accepted; any other download is cancelled by
    // leaving it unaccepted. A file we were asked to show and that the engine
    // would only download is handed on.
    if (!m_save || m_save->request || request->page() != m_page || !isOwnSave(request)) {
        // A page save comes accepted already: one whose wait was given up
        // (stopped, or out of time) must not write its file afterwards.
        if (request->isSavePageDownload() && !request->isFinished()) {
            request->cancel();
            return;
        }
        if (request->page() == m_page && request->state() == QWebEngineDownloadRequest::DownloadRequested
            && request->url().isLocalFile() && sameUrl(request->url(), m_expectedUrl)) {
            // Told from the event loop: whoever hears it may load a page, which
            // must not happen inside the engine's download callback.
            const QString path = request->url().toLocalFile();
            QMetaObject::invokeMethod(
                this, [this, path] { emit cannotShow(path); }, Qt::QueuedConnection);
        } else if (request->page() == m_page && request->state() == QWebEngineDownloadRequest::DownloadRequested
                   && sameUrl(request->url(), m_expectedUrl) && m_files->holds(request->url())) {
            QMetaObject::invokeMethod(
                this, [this, main = m_files->main(), files = m_files->files()] { emit needsDisk(main, files); },
                Qt::QueuedConnection);
        }
        return;
    }
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, &WebEngineView::stateChanged);
    m_save->request = request;
    // A page save comes already aimed at the path given to save() and accepted;
    // should it ever wait for us, aim and accept it here.
    if (request->state() == QWebEngineDownloadRequest::DownloadRequested) {
        const QFileInfo target(m_save->path);
        request->setDownloadDirectory(target.absolutePath());
        request->setDownloadFileName(target.fileName());
        request->accept();
    }
    emit stateChanged();
}

bool WebEngineView::printToPdf(const QString& path)
{
    return printToPdf(path, QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()), {});
}

bool WebEngineView::printToPdf(const QString& path, const QPageLayout& layout, const QPageRanges& ranges)
{
    if (m_busy || !hasDocument() || path.isEmpty())
        return false;
    m_busy = true;
    const QString target = QFileInfo(path).absoluteFilePath();
    auto result = std::make_shared<std::optional<bool>>();
    const auto connection = connect(m_page, &QWebEnginePage::pdfPrintingFinished, this,
                                    [this, result, target](const QString& file, bool ok) {
                                        if (file == target) {
                                            *result = ok;
                                            emit stateChanged();
                                        }
                                    });
    const auto done = qScopeGuard([this, connection] {
        disconnect(connection);
        m_busy = false;
    });
    m_page->printToPdf(target, layout, ranges);
    if (!waitUntil([&] { return result->has_value(); }, kPdfMs))
        return false;
    if (!**result || QFileInfo(target).size() <= 0)
        return false;
    // The engine makes the file for its owner alone; a printed page is a
    // document like any other the user saves, its mode as the umask says.
    ::chmod(QFile::encodeName(target).constData(), 0666 & ~currentUmask());
    return true;
}

void WebEngineView::print(Prompter& prompter)
{
    if (m_busy || !hasDocument() || !m_view)
        return;
    // The engine prints asynchronously and needs the printer until it reports
    // the end, which may come after our wait has given up.
    auto* printer = new QPrinter(QPrinter::HighResolution);
    if (!prompter.choosePrinter(m_view, *printer) || !m_view || m_busy) {
        delete printer;
        return;
    }
    // A PDF file is written by the engine itself, with the page's text as
    // text; through the printer it would become one picture per page.
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        const QString path = printer->outputFileName();
        const QPageLayout layout = printer->pageLayout();
        const QPageRanges ranges = printer->pageRanges();
        delete printer;
        if (!printToPdf(path, layout, ranges) && m_view)
            prompter.error(m_view, QStringLiteral("The page could not be printed to %1.").arg(path));
        return;
    }
    m_busy = true;
    const auto done = qScopeGuard([this] { m_busy = false; });
    auto finished = std::make_shared<bool>(false);
    QPointer<WebEngineView> self(this);
    connect(
        m_view, &QWebEngineView::printFinished, m_view,
        [printer, finished, self](bool) {
            *finished = true;
            QTimer::singleShot(0, [printer] { delete printer; });
            if (self)
                emit self->stateChanged();
        },
        Qt::SingleShotConnection);
    m_view->print(printer);
    waitUntil([&] { return *finished; }, kPrintMs);
}

bool WebEngineView::waitForNavigation(int timeoutMs)
{
    return waitUntil([this] { return !m_navPending; }, timeoutMs);
}

bool WebEngineView::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer tick;
        tick.setSingleShot(true);
        connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &WebEngineView::stateChanged, &loop, &QEventLoop::quit);
        // The tick only bounds each round; the signals above end it early.
        tick.start(int(std::min<qint64>(deadline.remainingTime(), 100)));
        // Once the program is ending no loop runs any more (exec returns at
        // once): waiting on would only hold the end up until the deadline.
        if (loop.exec() != 0)
            return false;
    }
    return true;
}

} // namespace tallowmere
