#include "capture/PageCompletion.h"

#include "catalog/NodeData.h"
#include "common/ActionError.h"
#include "common/MainState.h"
#include "common/Progress.h"
#include "content/WebView.h"
#include "store/Archive.h"
#include "store/Statements.h"
#include "store/TypeCode.h"

#include <exception>

namespace tallowmere {

namespace {

// Waiting codes of imported pages and the final code each one turns into.
struct TextOnlyStep {
    TypeCode waiting;
    TypeCode final_;
};
constexpr TextOnlyStep kTextOnlySteps[] = {{kTypeArchiveWaiting, kTypeArchive},
                                           {kTypePageWaiting, kTypePage},
                                           {kTypePageDotFilesWaiting, kTypePageDotFiles},
                                           {kTypePageUnderscoreFilesWaiting, kTypePageUnderscoreFiles}};

// The web view's answers are waited for in an event loop, where the user may
// show another item: what it answers then belongs to that item, not to id.
void requireStillShown(const MainState& state, const QString& id)
{
    if (state.currentItemId != id)
        throw ActionError(
            QStringLiteral("another item was shown while its page was read; it is completed when shown again"));
}

void completeText(MainState& state, const QString& id, TypeCode finalCode)
{
    const QString text = state.web ? state.web->pageText() : QString();
    requireStillShown(state, id);
    Dataset& pQ = *state.pQ;
    if (!runQuery(pQ, stmt::selectTextToComplete(id)))
        throw ActionError(QStringLiteral("the archive could not be read"));
    if (pQ.eof()) {
        pQ.close();
        throw ActionError(QStringLiteral("the item is not in the archive"));
    }
    pQ.edit();
    pQ.fieldByName(QStringLiteral("plaintext")).setValue(text);
    pQ.fieldByName(QStringLiteral("typeid")).setValue(qint32(finalCode));
    pQ.post();
    pQ.close();
}

} // namespace

qint32 storeCompletedPage(MainState& state, const QString& itemId)
{
    if (!state.web)
        throw ActionError(QStringLiteral("there is no web view"));
    // A copy: the caller's may be the window's current item, which changes
    // while the web view is waited for.
    const QString id = itemId;
    const bool shown = state.currentItemId == id;
    Dataset& pQ = *state.pQ;
    const QByteArray document = state.web->saveDocument();
    const QString text = state.web->pageText();
    if (shown)
        requireStillShown(state, id);
    if (!runQuery(pQ, stmt::selectPageToComplete(id)))
        throw ActionError(QStringLiteral("the archive could not be read"));
    if (pQ.eof()) {
        pQ.close();
        throw ActionError(QStringLiteral("the item is not in the archive"));
    }
    pQ.edit();
    pQ.fieldByName(QStringLiteral("content")).setValue(document);
    pQ.fieldByName(QStringLiteral("plaintext")).setValue(text);
    // The size recorded when the item was added is that of the document the
    // web view held then, usually the page before this one.
    pQ.fieldByName(QStringLiteral("sizebyte")).setValue(qint32(document.size()));
    pQ.post();
    pQ.close();
    return qint32(document.size());
}

void completePage(MainState& state, TNodeData* selected)
{
    if (!selected || !state.pQ)
        return;
    // Copies, taken before the web view is waited for: the item is the one
    // whose page was loaded, whatever is added or shown meanwhile.
    const QString code = selected->typeid_;
    const QString id = selected->ID;
    if (state.currentItemId != id)
        return;
    // An automation call that arrives while the web view is waited for is
    // served once the completion has ended: it would add and show an item of
    // its own in the middle of this one's.
    const LongWorkScope busy;
    try {
        TypeCode finalCode = kTypeNone;
        qint32 size = -1;
        if (code == typeText(kTypeCapturedPage)) {
            size = storeCompletedPage(state, id);
            finalCode = kTypePage;
            runStatement(*state.pQ, stmt::setTypeCode(id, kTypePage));
        }
        for (const TextOnlyStep& step : kTextOnlySteps) {
            if (code == typeText(step.waiting)) {
                completeText(state, id, step.final_);
                finalCode = step.final_;
                break;
            }
        }
        if (finalCode == kTypeNone)
            return;
        // Found again: the tree may have been made anew while the web view was waited for.
        if (TNodeData* rec = nodeData(nodeById(state.tree, id))) {
            rec->typeid_ = typeText(finalCode);
            if (size >= 0)
                rec->SizeByte = size;
        }
    } catch (const std::exception& e) {
        state.reportStatus(
            QStringLiteral("The page of item %1 could not be completed: %2").arg(id, QString::fromUtf8(e.what())));
    }
}

} // namespace tallowmere
