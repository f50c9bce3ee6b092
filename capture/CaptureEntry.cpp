#include "capture/CaptureEntry.h"

#include "common/MainState.h"
#include "content/StoreContent.h"
#include "content/ViewSwitch.h"
#include "content/WebView.h"
#include "store/TypeCode.h"

#include <QPlainTextEdit>
#include <QScopeGuard>

namespace tallowmere {

CaptureEntry::CaptureEntry(MainState& state, AddBelowSelected add, CompletePage complete)
    : m_state(state), m_add(std::move(add)), m_complete(std::move(complete))
{
}

void CaptureEntry::addNode(const CaptureRequest& request)
{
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
    if (m_adding)
        m_held = true;
    else if (m_complete)
        m_complete();
}

} // namespace tallowmere
