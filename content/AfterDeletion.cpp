#include "content/AfterDeletion.h"

#include "catalog/NodeData.h"
#include "catalog/RenameDelete.h"
#include "common/MainState.h"
#include "content/ShowItem.h"
#include "content/StoreContent.h"
#include "content/ViewSwitch.h"
#include "content/WebView.h"
#include "store/Archive.h"
#include "store/Statements.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace tallowmere {

namespace {

// True only when the archive answers that it holds no such item: an archive
// that cannot be read now must not cost the user an edit.
bool knownGone(MainState& state, const QString& id)
{
    if (id.isEmpty() || !state.pQ || !runQuery(*state.pQ, stmt::selectItemId(id)))
        return false;
    const bool gone = state.pQ->eof();
    state.pQ->close();
    return gone;
}

// No item is current any more; the editors let go of its text and of any
// unsaved edit of it.
void letGo(MainState& state)
{
    for (QPlainTextEdit* editor : {state.memo, state.memo64k}) {
        if (!editor)
            continue;
        editor->clear();
        editor->document()->setModified(false);
    }
    state.currentItemId.clear();
    state.pendingSize = 0;
}

// The content area empty: the editor in front, a blank page, the status
// panels without an item's times, size and type.
void showNothing(MainState& state)
{
    letGo(state);
    if (state.web)
        state.web->navigate(QStringLiteral("about:blank"));
    clearDetails(state);
    viewSwitch(state, false);
}

} // namespace

void showAfterDeletion(MainState& state)
{
    if (knownGone(state, state.currentItemId))
        letGo(state);
    // The page on display is replaced by the next item's own; a blank page
    // loaded in between could finish afterwards and be taken for it.
    if (const TNodeData* rec = nodeData(selectedNode(state.tree))) {
        showItem(state, rec->ID, rec->typeid_);
        return;
    }
    // Nothing left to show; an item still on display keeps its edit.
    if (autosaveCheck(state))
        showNothing(state);
}

} // namespace tallowmere
