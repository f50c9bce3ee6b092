#include "content/PageSaver.h"

#include "common/Progress.h"
#include "content/WebView.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

namespace tallowmere {

namespace {
// Program-wide: the web view's own save waits in a local event loop, in which
// a second request (another capture) could arrive.
bool g_saveRunning = false;
constexpr int kSingleFileArchive = 1;
// How often the wait reports and looks for Cancel: well within the half
// second in which Cancel must take effect.
constexpr int kWatchMs = 50;
} // namespace

CSaveAsWebbrowser::~CSaveAsWebbrowser()
{
    m_web = nullptr;
}

void CSaveAsWebbrowser::setTargetPath(const QString& path)
{
    m_targetPath = path;
    m_saveType = kSingleFileArchive;
}

bool CSaveAsWebbrowser::save()
{
    if (m_targetPath.isEmpty())
        m_targetPath = QStringLiteral("untitled");
    m_armed = true;
    m_cancelled = false;
    if (!m_web || g_saveRunning)
        return false;
    g_saveRunning = true;
    const auto done = qScopeGuard([this] {
        g_saveRunning = false;
        m_armed = false;
    });
    // As a save dialog does, a name without an extension gets the archive's.
    QString path = m_targetPath;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".mht");

    // The web view waits in event loops of its own; a timer running inside
    // them reports how far the page has loaded and hears Cancel, which stops
    // the load and the save.
    ProgressScope progress(m_progress, m_parent, QStringLiteral("Saving the page"));
    // The view's address stays that of the document shown until the awaited one arrives.
    const QString name = m_pageTitle.isEmpty() ? m_web->address() : m_pageTitle;
    // How far the page has loaded: -1 until the view reports, 100 once loaded.
    int loaded = -1;
    const auto onProgress = QObject::connect(m_web, &WebView::progressChange, [&loaded](int done, int maximum) {
        loaded = done < 0 || maximum <= 0 ? 100 : qBound(0, done * 100 / maximum, 99);
    });
    QTimer watch;
    watch.setInterval(kWatchMs);
    bool stepping = false; // a step runs events, in which the timer must not step again
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (stepping)
            return;
        stepping = true;
        const auto stepped = qScopeGuard([&stepping] { stepping = false; });
        QString text;
        if (loaded < 0)
            text = QStringLiteral("Waiting for the page and saving it");
        else if (loaded < 100)
            text = QStringLiteral("Waiting for the page to load (%1%)").arg(loaded);
        else
            text = QStringLiteral("Saving the page as a single-file archive");
        if (!name.isEmpty())
            text += u'\n' + name;
        // Only the load has a measure; the save itself shows a busy bar.
        const bool measured = loaded >= 0 && loaded < 100;
        if (progress.step(measured ? loaded : 0, measured ? 100 : 0, text)) {
            watch.stop();
            m_cancelled = true;
            m_web->stopLoading();
        }
    });
    watch.start();
    const bool saved = m_web->saveArchive(path);
    watch.stop();
    QObject::disconnect(onProgress);
    if (m_cancelled) {
        // Whatever the engine had begun to write is no whole archive.
        QFile::remove(path);
        return false;
    }
    return saved;
}

bool CSaveAsWebbrowser::saveRunning()
{
    return g_saveRunning;
}

} // namespace tallowmere
