#include "transfer/NewItemFlow.h"

#include "transfer/GiveContent.h"
#include "common/ActionError.h"
#include "common/ArchiveGuard.h"
#include "common/MainState.h"
#include "common/Progress.h"
#include "common/Prompter.h"
#include "content/StoreContent.h"
#include "content/ShowItem.h"
#include "content/TextEncoding.h"
#include "content/TextFile.h"
#include "catalog/NodeData.h"
#include "catalog/MoveItems.h"
#include "transfer/AddItem.h"
#include "transfer/DirectoryImport.h"
#include "content/ViewSwitch.h"
#include "content/WebView.h"
#include "store/TypeCode.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTreeWidget>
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
    return applyNewItemChoice(state, showNewItemDialog(*state.prompter, state.window));
}

int applyNewItemChoice(MainState& state, const NewItemResult& result)
{
    requireWritableArchive(state, QStringLiteral("Nothing can be added"));
    state.captureSource = trimControls(result.path);
    state.pendingExt = result.extension;
    state.pendingSize = qint32(std::clamp<qint64>(result.size, INT32_MIN, INT32_MAX));
    state.includeSubdirs = result.includeSubdirectories;

    switch (result.typeCode) {
    case kTypeOtherFile:
    case kTypeArchiveWaiting:
    case kTypePageWaiting:
    case kTypePageDotFilesWaiting:
    case kTypePageUnderscoreFilesWaiting:
        // Without a web view (no window) the file is stored all the same.
        if (state.web) {
            viewSwitch(state, true);
            state.web->navigate(state.captureSource);
        }
        return result.typeCode;
    case kTypeNewText:
        state.captureSource = QStringLiteral("c:\\New Item.txt");
        state.pendingExt = QStringLiteral(".txt");
        viewSwitch(state, false);
        clearEditor(state);
        return kTypeText;
    case kTypeDirectory:
        viewSwitch(state, false);
        clearEditor(state);
        return kTypeDirectory;
    case kTypeText: {
        QString reason;
        QByteArray bytes;
        if (!readTextFile(state.captureSource, &bytes, &reason))
            throw ActionError(
                QStringLiteral("The text file \"%1\" could not be read (%2).").arg(state.captureSource, reason));
        std::optional<DecodedText> decoded = decodeText(bytes);
        if (!decoded) {
            // Stored as it is rather than as a text that would differ from it.
            state.reportStatus(notTextNote(state.captureSource));
            if (state.web) {
                viewSwitch(state, true);
                state.web->navigate(state.captureSource);
            }
            return kTypeOtherFile;
        }
        bytes.clear();
        if (state.memo)
            state.memo->setPlainText(decoded->text);
        viewSwitch(state, false);
        return kTypeText;
    }
    default:
        return result.typeCode;
    }
}

int addDroppedPaths(MainState& state, QTreeWidgetItem* target, const QStringList& paths)
{
    requireWritableArchive(state, QStringLiteral("Nothing can be added"));
    if (!autosaveCheck(state))
        return 0;
    int added = 0;
    for (const QString& path : paths) {
        if (!QFileInfo::exists(path))
            continue;
        const int code = applyNewItemChoice(state, newItemOf(path));
        // Without a target each one goes to the end of the top level.
        QTreeWidgetItem* reference = target;
        int placement = kLastChild;
        if (!target && state.tree && state.tree->topLevelItemCount() > 0) {
            reference = state.tree->topLevelItem(state.tree->topLevelItemCount() - 1);
            placement = kBelow;
        }
        ImportSummary imported;
        if (!addItemOrDirectory(state, reference, placement, code, true, &imported))
            continue;
        ++added;
        if (!imported.failure.isEmpty() && state.prompter)
            state.prompter->error(state.window, importSummaryText(imported, path));
    }
    return added;
}

QString notTextNote(const QString& path)
{
    return QStringLiteral("\"%1\" is not text in an encoding that reads back unchanged: it was stored as a file, "
                          "byte for byte.")
        .arg(path);
}

QTreeWidgetItem* addItemOrDirectory(MainState& state, QTreeWidgetItem* reference, int placement, int code,
                                    bool autosaveMade, ImportSummary* imported, QString* failure)
{
    if (code != kTypeDirectory)
        return addItem(state, reference, placement, code, autosaveMade, failure);
    if (!autosaveMade)
        autosaveCheck(state);
    // The reference node stays valid through the estimate's and the
    // question's waits: another program's change does not reload the tree
    // under long work.
    LongWorkScope longWork;
    const ImportPlan plan = planDirectoryImport(state);
    if (!plan.go) {
        // The editor was emptied for the directory's item: the item on
        // display gets its own text back, so that nothing typed next lands in it.
        if (const TNodeData* rec = nodeData(nodeById(state.tree, state.currentItemId)))
            showItem(state, rec->ID, rec->typeid_);
        state.reportStatus(plan.why);
        if (failure)
            *failure = plan.why;
        return nullptr;
    }
    QTreeWidgetItem* node = addItem(state, reference, placement, code, true, failure);
    if (node) {
        const ImportSummary summary = directoryImport(state, &plan);
        if (imported)
            *imported = summary;
    }
    return node;
}

} // namespace tallowmere
