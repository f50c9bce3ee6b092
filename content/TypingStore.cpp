#include "content/TypingStore.h"

#include "common/MainState.h"
#include "common/Progress.h"
#include "content/StoreContent.h"
#include "store/Connection.h"
#include "store/Dataset.h"

#include <QAction>
#include <QPlainTextEdit>

namespace tallowmere {

TypingStore::TypingStore(MainState& state, std::function<bool()> allowed, QObject* parent)
    : QObject(parent), m_state(state), m_allowed(std::move(allowed))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(m_pause);
    connect(&m_timer, &QTimer::timeout, this, &TypingStore::storeNow);
    if (m_state.memo)
        connect(m_state.memo, &QPlainTextEdit::textChanged, this, &TypingStore::edited);
}

void TypingStore::setPause(std::chrono::milliseconds pause)
{
    m_pause = pause;
    if (pause.count() <= 0) {
        m_timer.stop();
        return;
    }
    m_timer.setInterval(pause);
}

void TypingStore::edited()
{
    // An item shown fills the editor too; the store finds nothing modified then.
    if (m_pause.count() > 0)
        m_timer.start();
}

void TypingStore::storeNow()
{
    m_timer.stop();
    QPlainTextEdit* memo = m_state.memo;
    if (!memo || !memo->document()->isModified() || m_state.currentItemId.isEmpty())
        return;
    if (!m_state.autoSaveAction || !m_state.autoSaveAction->isChecked())
        return;
    if (!m_state.pQ || !m_state.pQ->connection() || (m_allowed && !m_allowed()))
        return;
    // Other work holds the archive (an import's batch, an add waiting for the
    // web view): its statement or transaction must not take this store in.
    if (longWorkRunning() || m_state.pQ->isOpen() || m_state.pQ->connection()->inTransaction()) {
        if (m_pause.count() > 0)
            m_timer.start();
        return;
    }
    storeEditedText(m_state);
}

} // namespace tallowmere
