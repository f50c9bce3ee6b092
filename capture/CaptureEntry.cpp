#include "capture/CaptureEntry.h"

#include "common/CaptureTrace.h"

#include "common/ActionError.h"
#include "common/MainState.h"
#include "common/Progress.h"
#include "content/ShowItem.h"
#include "content/StoreContent.h"
#include "content/ViewSwitch.h"
#include "content/WebView.h"
#include "store/Archive.h"
#include "store/TypeCode.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

namespace tallowmere {

CaptureEntry::CaptureEntry(MainState& state, AddBelowSelected add, CompletePage complete)
    : m_state(state), m_add(std::move(add)), m_complete(std::move(complete))
{
}

void CaptureEntry::addNode(const CaptureRequest& request)
{
    if (request.page) {
        handedOver(request);
        return;
    }
    capture(request);
    // A directory's capture ends on the directory's own item, a text item.
    viewSwitch(m_state, request.typeCode != kTypeDirectory);
}

void CaptureEntry::commandLine(const QString& captureString)
{
    viewSwitch(m_state, true);
    capture(parseCaptureString(captureString));
}

void CaptureEntry::capture(const CaptureRequest& request)
{
    if (m_state.web)
        m_state.web->navigate(request.address);
    m_state.captureSource = request.title;
    if (!m_add)
        return;
    if (request.typeCode == kTypeDirectory)
        prepareDirectory();
    {
        m_adding = true;
        m_held = false;
        const auto done = qScopeGuard([this] { m_adding = false; });
        m_add(request.typeCode);
    }
    if (m_held) {
        m_held = false;
        if (m_complete)
            m_complete();
    }
}

void CaptureEntry::handedOver(const CaptureRequest& request)
{
    // The page is here already: the address is not loaded again (that load
    // would lack the browser's cookies and the user's changes to the page).
    m_state.captureSource = request.title.isEmpty() ? QUrl(request.address).host() : request.title;
    if (m_state.captureSource.isEmpty())
        m_state.captureSource = request.address;
    if (!m_add)
        return;
    const QString before = m_state.currentItemId;
    {
        m_state.givenPage = request.page;
        m_state.givenText = request.pageText;
        const auto done = qScopeGuard([this] {
            m_state.givenPage.reset();
            m_state.givenText.clear();
        });
        m_add(request.typeCode);
    }
    traceCapture("program: row committed");
    const QString id = m_state.currentItemId;
    // The add says a failed store in the status bar; the caller must hear it too.
    if (id == before || !m_state.pQ || !itemExists(*m_state.pQ, id))
        throw ActionError(QStringLiteral("it could not be stored in the archive (the status bar says why)"));
    // Shown once the caller has its answer: the row is what it waits for.
    const QString code = QString::number(request.typeCode);
    QObject* context = m_state.window ? static_cast<QObject*>(m_state.window) : QCoreApplication::instance();
    QTimer::singleShot(0, context, [state = &m_state, id, code] {
        if (state->currentItemId != id)
            return; // another item was shown meanwhile
        try {
            showItem(*state, id, code);
            viewSwitch(*state, true);
        } catch (const std::exception& e) {
            state->reportStatus(QStringLiteral("The page was stored but cannot be shown: ")
                                + QString::fromUtf8(e.what()));
        }
    });
}

void CaptureEntry::prepareDirectory()
{
    // As the New Item dialog's way to a directory: the edits on display are
    // kept first, then the directory's own item starts as an empty text in
    // the editor, which stays in front through the import (the web view's
    // gauge would lie over the status bar).
    autosaveCheck(m_state);
    viewSwitch(m_state, false);
    if (m_state.memo) {
        m_state.memo->clear();
        m_state.memo->document()->setModified(false);
    }
}

void CaptureEntry::documentComplete()
{
    if (m_adding) {
        m_held = true;
    } else if (longWorkRunning()) {
        // Long work keeps the events going and may be inside a statement:
        // the page is completed once the work has ended.
        QTimer::singleShot(100, [this, alive = std::weak_ptr<int>(m_alive)] {
            if (!alive.expired())
                documentComplete();
        });
    } else if (m_complete) {
        m_complete();
    }
}

} // namespace tallowmere
