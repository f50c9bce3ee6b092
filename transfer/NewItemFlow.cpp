#include "transfer/NewItemFlow.h"

#include "transfer/GiveContent.h"
#include "common/ActionError.h"
#include "common/ArchiveGuard.h"
#include "common/MainState.h"
#include "content/TextFile.h"
#include "content/ViewSwitch.h"
#include "content/WebView.h"
#include "store/TypeCode.h"

#include <QPlainTextEdit>
#include <stdexcept>

namespace tallowmere {

namespace {

// Trims characters of code 32 and below at both ends, as the path field may
// carry a pasted line break or tab.
QString trimControls(const QString& text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).unicode() <= 32)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 32)
        --e;
    return text.mid(b, e - b);
}

void clearEditor(MainState& state)
{
    state.memo->clear();
    state.memo->document()->setModified(false);
}

} // namespace

int newItemFlow(MainState& state)
{
    // Nobody fills in the dialog for an item that could not be stored.
    requireWritableArchive(state, QStringLiteral("Nothing can be added"));
    const NewItemResult result = showNewItemDialog(*state.prompter, state.window);
    state.captureSource = trimControls(result.path);
    state.pendingExt = result.extension;
    state.pendingSize = qint32(std::clamp<qint64>(result.size, INT32_MIN, INT32_MAX));
    state.includeSubdirs = result.includeSubdirectories;

    switch (result.typeCode) {
    case kTypeOtherFile: case kTypeArchiveWaiting: case kTypePageWaiting: case kTypePageDotFilesWaiting:
    case kTypePageUnderscoreFilesWaiting:
        viewSwitch(state, true);
        state.web->navigate(state.captureSource);
        return result.typeCode;
    case kTypeNewText:
        state.captureSource = QStringLiteral("c:\\New Item.txt");
        viewSwitch(state, false);
        clearEditor(state);
        return kTypeText;
    case kTypeDirectory:
        viewSwitch(state, false);
        clearEditor(state);
        return kTypeDirectory;
    case kTypeText: {
        QString reason;
        if (!loadTextFile(state.memo, state.captureSource, &reason))
            throw ActionError(QStringLiteral("The text file \"%1\" could not be read (%2).").arg(state.captureSource, reason));
        viewSwitch(state, false);
        return kTypeText;
    }
    default:
        return result.typeCode;
    }
}

} // namespace tallowmere
