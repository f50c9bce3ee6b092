#include "catalog/RenameDelete.h"

#include "catalog/CatalogTree.h"
#include "catalog/NodeData.h"
#include "common/ArchiveGuard.h"
#include "common/MainState.h"
#include "common/Progress.h"
#include "common/Prompter.h"
#include "store/Archive.h"
#include "store/Savepoint.h"
#include "store/Statements.h"
#include "store/TypeCode.h"

#include <QScopeGuard>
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

bool deleteCommand(MainState& state, DeletionNotes* notes)
{
    QTreeWidgetItem* node = selectedNode(state.tree);
    if (!node)
        return false;
    requireWritableArchive(state, QStringLiteral("Nothing was deleted"));
    if (!state.prompter || !state.prompter->confirm(state.window, kDeleteQuestion))
        return false;
    DeletionNotes own;
    DeletionNotes& told = notes ? *notes : own;
    if (!deleteBranch(state, node, &told)) {
        if (told.failure.isEmpty()) {
            state.reportStatus(QStringLiteral("The deletion was cancelled; the branch is as it was."));
        } else {
            const QString text = QStringLiteral("The branch could not be deleted: %1").arg(told.failure);
            state.reportStatus(text);
            if (state.prompter)
                state.prompter->error(state.window, text);
        }
        return false;
    }
    if (told.contentKept)
        state.reportStatus(kContentKeptText);
    state.branchDeleted = true;
    return true;
}

namespace {

// Runs one statement of the deletion; throws EngineError when it fails.
void execute(Dataset& pQ, const QString& sql)
{
    pQ.close();
    pQ.setStatement(sql);
    pQ.execute();
    pQ.close();
}

// Why a deletion failed, in words; a full disk with what it still needs.
QString failureText(const EngineError& e, bool withoutOverwriting)
{
    if (!e.diskFull())
        return e.message();
    return withoutOverwriting ? e.userText()
            + QStringLiteral(": even without overwriting the deleted content, a deletion needs some free "
                             "room beside the archive for its journal (a few pages); free some space on that "
                             "disk and try again. Nothing was deleted.")
                              : e.userText() + QStringLiteral(". Nothing was deleted.");
}

} // namespace

bool deleteBranch(MainState& state, QTreeWidgetItem* node, DeletionNotes* notes)
{
    DeletionNotes own;
    DeletionNotes& told = notes ? *notes : own;
    told = {};
    const TNodeData* rec = nodeData(node);
    if (rec && state.pQ) {
        std::shared_ptr<Connection> conn = state.pQ->connection();
        if (!conn) {
            told.failure = QStringLiteral("the archive is not open");
            return false;
        }
        ProgressScope progress(state.progress, state.window, QStringLiteral("Deleting"));
        const int items = nodesIn(node);
        const QString text = QStringLiteral("Deleting %1 items").arg(items);
        const QString statements[] = {
            stmt::deleteItem(rec->ID),
            stmt::deleteChildren(rec->ID),
            stmt::deleteOrphanItems(),
            rec->typeid_ == typeText(kTypePageDotFiles) ? stmt::deleteFileBlocks(rec->ID) : QString(),
        };
        // A transaction of its own, its write lock taken first, so that a
        // crash or a failure leaves the branch whole or gone, and Cancel
        // before its commit leaves it as it was. Inside a caller's
        // transaction a savepoint does the same.
        const bool own = !conn->inTransaction();
        const bool overwriting = conn->secureDelete();
        const auto restore = qScopeGuard([&] {
            if (overwriting && !conn->secureDelete()) {
                try {
                    conn->setSecureDelete(true);
                } catch (const EngineError&) {
                }
            }
        });
        bool deleted = false;
        for (int attempt = 0; !deleted; ++attempt) {
            int done = 0;
            progress.setCancellable(true);
            const auto stopped = [&] { return progress.step(done, 4, text); };
            Savepoint inCaller(*conn, "tm_delete");
            try {
                if (own)
                    conn->exec(QStringLiteral("BEGIN IMMEDIATE"));
                else
                    inCaller.open();
                {
                    ProgressCheckScope check(*conn, [&] { return !stopped(); });
                    for (const QString& statement : statements) {
                        if (stopped())
                            break;
                        if (!statement.isEmpty())
                            execute(*state.pQ, statement);
                        ++done;
                    }
                }
                if (progress.cancelled()) {
                    if (own)
                        conn->rollback();
                    return false;
                }
                // Past this point the branch goes: Cancel is no longer offered.
                progress.setCancellable(false);
                progress.step(done, 4, text);
                if (own)
                    conn->commit();
                else
                    inCaller.release();
                deleted = true;
            } catch (const EngineError& e) {
                if (own)
                    conn->rollback();
                if (progress.cancelled())
                    return false;
                // Overwriting the deleted content journals all of it first: on
                // a nearly full disk the rows go without that.
                if (e.diskFull() && own && attempt == 0 && conn->secureDelete()) {
                    try {
                        conn->setSecureDelete(false);
                        told.contentKept = true;
                        continue;
                    } catch (const EngineError&) {
                    }
                }
                told.contentKept = false;
                told.failure = failureText(e, !conn->secureDelete());
                return false;
            }
        }
    }
    // The node owns its record and its children; all go with it.
    delete node;
    return true;
}

} // namespace tallowmere
