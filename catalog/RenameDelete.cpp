#include "catalog/RenameDelete.h"

#include "catalog/CatalogTree.h"
#include "catalog/NodeData.h"
#include "common/ArchiveGuard.h"
#include "common/MainState.h"
#include "common/Progress.h"
#include "common/Prompter.h"
#include "store/Archive.h"
#include "store/Statements.h"
#include "store/TypeCode.h"

#include <QTreeWidget>

#include <optional>

namespace tallowmere {

namespace {

// Leading and trailing characters of code 32 or below count as blanks.
bool blanksOnly(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() > 32)
            return false;
    return true;
}

// The record's code as its text: "010" or " 10" is no such code.
bool keepsCompanionFolder(const QString& code)
{
    return code == typeText(kTypePageDotFiles) || code == typeText(kTypePageUnderscoreFiles)
           || code == typeText(kTypePageDotFilesWaiting) || code == typeText(kTypePageUnderscoreFilesWaiting);
}

// Counted from the records where the branch's nodes are not made.
int nodesIn(QTreeWidgetItem* node)
{
    return int(branchIds(node).size());
}

} // namespace

QTreeWidgetItem* selectedNode(QTreeWidget* tree)
{
    if (!tree)
        return nullptr;
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void beginRename(CatalogTree& tree)
{
    tree.setLabelEditing(true);
}

QString finishRename(MainState& state, CatalogTree& tree, QTreeWidgetItem* node, const QString& text)
{
    tree.setLabelEditing(false);
    TNodeData* rec = nodeData(node);
    if (!rec)
        return node ? node->text(0) : text;
    if (keepsCompanionFolder(rec->typeid_)) {
        // The companion folder's name follows the title; a new title would lose it.
        if (state.prompter)
            state.prompter->refuse(state.window, kNoRenameText);
        return rec->Title;
    }
    try {
        requireWritableArchive(state, QStringLiteral("The item keeps its title"));
    } catch (const ActionError& e) {
        // Said here: the label editor is closing and must get the old title back.
        if (state.prompter)
            state.prompter->refuse(state.window, e.message());
        return rec->Title;
    }
    const QString title = blanksOnly(text) ? QStringLiteral("_") : text;
    if (state.pQ)
        runStatement(*state.pQ, stmt::renameItem(rec->ID, title));
    rec->Title = title;
    return title;
}

bool deleteCommand(MainState& state)
{
    QTreeWidgetItem* node = selectedNode(state.tree);
    if (!node)
        return false;
    requireWritableArchive(state, QStringLiteral("Nothing was deleted"));
    if (!state.prompter || !state.prompter->confirm(state.window, kDeleteQuestion))
        return false;
    if (!deleteBranch(state, node)) {
        state.reportStatus(QStringLiteral("The deletion was cancelled; the branch is as it was."));
        return false;
    }
    state.branchDeleted = true;
    return true;
}

bool deleteBranch(MainState& state, QTreeWidgetItem* node)
{
    const TNodeData* rec = nodeData(node);
    if (rec && state.pQ) {
        ProgressScope progress(state.progress, state.window, QStringLiteral("Deleting"));
        const int items = nodesIn(node);
        // One transaction, so that a crash leaves the branch whole or gone,
        // and Cancel before its commit leaves it as it was.
        std::shared_ptr<Connection> conn = state.pQ->connection();
        bool inTransaction = false;
        if (conn) {
            try {
                conn->begin();
                inTransaction = true;
            } catch (const EngineError&) {
            }
        }
        // Without a transaction nothing could be undone: no Cancel then.
        progress.setCancellable(inTransaction);
        const QString text = QStringLiteral("Deleting %1 items").arg(items);
        int done = 0;
        const auto stopped = [&] { return inTransaction && progress.step(done, 4, text); };
        std::optional<ProgressCheckScope> check;
        if (conn)
            check.emplace(*conn, [&] { return !stopped(); });
        const QString statements[] = {
            stmt::deleteItem(rec->ID),
            stmt::deleteChildren(rec->ID),
            stmt::deleteOrphanItems(),
            rec->typeid_ == typeText(kTypePageDotFiles) ? stmt::deleteFileBlocks(rec->ID) : QString(),
        };
        for (const QString& statement : statements) {
            if (stopped())
                break;
            if (!statement.isEmpty())
                runStatement(*state.pQ, statement);
            ++done;
        }
        check.reset();
        if (inTransaction && progress.cancelled()) {
            conn->rollback();
            return false;
        }
        // Past this point the branch goes: Cancel is no longer offered.
        progress.setCancellable(false);
        progress.step(done, 4, text);
        if (inTransaction) {
            try {
                conn->commit();
            } catch (const EngineError&) {
                conn->rollback();
            }
        }
    }
    // The node owns its record and its children; all go with it.
    delete node;
    return true;
}

} // namespace tallowmere
