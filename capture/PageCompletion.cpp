#include "capture/PageCompletion.h"

#include "catalog/NodeData.h"
#include "common/ActionError.h"
#include "common/MainState.h"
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

void completeText(MainState& state, TNodeData& selected, TypeCode finalCode)
{
    Dataset& pQ = *state.pQ;
    if (!runQuery(pQ, stmt::selectTextToComplete(selected.ID)))
        throw ActionError(QStringLiteral("the archive could not be read"));
    if (pQ.eof()) {
        pQ.close();
        throw ActionError(QStringLiteral("the item is not in the archive"));
    }
    const QString text = state.web ? state.web->pageText() : QString();
    pQ.edit();
    pQ.fieldByName(QStringLiteral("plaintext")).setValue(text);
    pQ.fieldByName(QStringLiteral("typeid")).setValue(qint32(finalCode));
    pQ.post();
    pQ.close();
    selected.typeid_ = typeText(finalCode);
}

} // namespace

qint32 storeCompletedPage(MainState& state, const QString& id)
{
    if (!state.web)
        throw ActionError(QStringLiteral("there is no web view"));
    Dataset& pQ = *state.pQ;
    const QByteArray document = state.web->saveDocument();
    const QString text = state.web->pageText();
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
    const QString code = selected->typeid_;
    if (state.currentItemId != selected->ID)
        return;
    try {
        if (code == typeText(kTypeCapturedPage)) {
            selected->SizeByte = storeCompletedPage(state, state.currentItemId);
            selected->typeid_ = typeText(kTypePage);
            runStatement(*state.pQ, stmt::setTypeCode(state.currentItemId, kTypePage));
        }
        for (const TextOnlyStep& step : kTextOnlySteps) {
            if (code == typeText(step.waiting)) {
                completeText(state, *selected, step.final_);
                break;
            }
        }
    } catch (const std::exception& e) {
        state.reportStatus(
            QStringLiteral("The page of item %1 could not be completed: %2").arg(selected->ID, QString::fromUtf8(e.what())));
    }
}

} // namespace tallowmere
