#include "transfer/AddItem.h"

#include "content/AfterDeletion.h"
#include "content/ShowItem.h"

#include "common/CaptureTrace.h"

#include "catalog/MoveItems.h"
#include "catalog/NodeData.h"
#include "catalog/Siblings.h"
#include "catalog/TreeImages.h"
#include "content/PageSaver.h"
#include "catalog/RenameDelete.h"
#include "common/ActionError.h"
#include "common/ArchiveGuard.h"
#include "common/MainState.h"
#include "common/Prompter.h"
#include "content/StoreContent.h"
#include "content/WebView.h"
#include "store/Archive.h"
#include "store/ArchiveKey.h"
#include "store/Clock.h"
#include "store/EngineError.h"
#include "store/Savepoint.h"
#include "store/Statements.h"
#include "store/TypeCode.h"
#include "transfer/DirectoryImport.h"
#include "transfer/FileTypeRule.h"
#include "transfer/NewItemFlow.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTreeWidget>

namespace tallowmere {

namespace {

// The shift of later siblings, the new row and its content as one
// transaction, so that neither a crash nor a failure in between leaves an item
// without its content, or siblings moved for an item that is not there. The
// reason when it failed; then nothing of it stays.
QString storeNewItem(MainState& state, qint32 code, const QString& shift, const QString& insert, const QString& id)
{
    Dataset& pQ = *state.pQ;
    if (!pQ.connection())
        return QStringLiteral("the archive is not open");
    // The web view hands its page out from an event loop, in which the user's
    // other actions run: they must not become part of this transaction.
    GivenContent page;
    if (state.givenPage && (code == kTypeCapturedArchive || code == kTypePage)) {
        page.bytes = state.givenPage;
        page.pageText = state.givenText;
    } else if (code == kTypeCapturedPage && state.web) {
        try {
            page.bytes = state.web->saveDocument();
        } catch (const std::exception& e) {
            return QStringLiteral("the web view did not hand out its page: ") + QString::fromLocal8Bit(e.what());
        }
    }
    try {
        Savepoint whole(*pQ.connection(), "tm_add");
        whole.open();
        if (!shift.isEmpty() && !runStatement(pQ, shift))
            return QStringLiteral("the items below it could not be moved down");
        if (!runStatement(pQ, insert))
            return QStringLiteral("its row could not be inserted");
        QString failure;
        if (!storeContent(state, id, StoreScope::AnyItem, page.bytes ? &page : nullptr, &failure))
            return QStringLiteral("its content could not be written: ") + failure;
        traceCapture("program: row written, commit");
        whole.release();
    } catch (const EngineError& e) {
        return e.userText();
    }
    return {};
}

// After a failed add the views show again the item shown before (or, when
// there was none, what the tree has selected), as the add's flow may have put
// its own text or page in front. An edit of the item shown before that is
// still in the editor stays there, as the add found it. Without a web view
// (no window) nothing is shown.
void restoreShownItem(MainState& state, const QString& shownBefore)
{
    if (!state.web || (state.memo && state.memo->document()->isModified()))
        return;
    try {
        if (const TNodeData* rec = nodeData(nodeById(state.tree, shownBefore)))
            showItem(state, rec->ID, rec->typeid_);
        else
            showAfterDeletion(state);
    } catch (const std::exception& e) {
        state.reportStatus(QString::fromUtf8(e.what()));
    }
}

// What a capture stores, recorded as its row's extension and size: a file's
// own, a text's ".txt"; a page's and a web archive's are set when they are stored.
void pendingOfCapture(MainState& state, qint32 typeCode)
{
    state.pendingExt.clear();
    state.pendingSize = 0;
    switch (typeCode) {
    case kTypeNone:
    case kTypeCapturedPage:
    case kTypeCapturedArchive:
        return;
    case kTypeText:
    case kTypeNewText:
    case kTypeDirectory:
        state.pendingExt = QStringLiteral(".txt");
        return;
    default:
        if (state.givenPage)
            return;
        state.pendingExt = fileTypeOf(state.captureSource).extension;
        state.pendingSize = qint32(std::min<qint64>(QFileInfo(state.captureSource).size(), INT32_MAX));
    }
}

} // namespace

QString titleFromSource(const QString& source, int typeCode)
{
    if (typeCode == kTypeCapturedPage)
        return source;
    const qsizetype cut = std::max({source.lastIndexOf(QLatin1Char('/')), source.lastIndexOf(QLatin1Char('\\')),
                                    source.lastIndexOf(QLatin1Char(':'))});
    return cut < 0 ? source : source.mid(cut + 1);
}

QString newItemId(Dataset& pQ, const Clock& clock)
{
    const QString stamp = clock.timestamp();
    if (!itemExists(pQ, stamp))
        return stamp;
    for (int n = 1;; ++n) {
        const QString id = stamp + QString::number(n);
        if (!itemExists(pQ, id))
            return id;
    }
}

QTreeWidgetItem* addItem(MainState& state, QTreeWidgetItem* reference, int placement, qint32 typeCode,
                         bool autosaveMade, QString* failureOut)
{
    if (!autosaveMade)
        autosaveCheck(state);
    if (typeCode == kTypeNone || !state.pQ || !state.tree)
        return nullptr;
    requireWritableArchive(state, QStringLiteral("Nothing was added"));
    Dataset& pQ = *state.pQ;
    QTreeWidget* tree = state.tree;

    TNodeData rec;
    rec.ID = newItemId(pQ, *state.clock);
    // A document the browser handed over keeps its whole title, as a captured page does.
    const bool givenDocument = state.givenPage && typeCode == kTypePage;
    bool savedFromView = false; // the web view wrote the page to the private folder
    rec.Title = titleFromSource(state.captureSource, givenDocument ? qint32(kTypeCapturedPage) : typeCode);
    const qint32 storedCode = typeCode == kTypeDirectory ? qint32(kTypeText) : typeCode;
    rec.typeid_ = QString::number(storedCode);
    rec.HasSubFolders = false;
    rec.createtime = rec.ModifyTime = rec.ID.left(19);

    if (state.givenPage && (typeCode == kTypeCapturedArchive || givenDocument)) {
        // The browser's own bytes: nothing to save from the web view.
        state.pendingExt = givenDocument ? QStringLiteral(".htm") : QStringLiteral(".mht");
        state.pendingSize = qint32(std::min<qint64>(state.givenPage->size(), INT32_MAX));
    } else if (typeCode == kTypeCapturedArchive) {
        savedFromView = true;
        state.captureSource = state.tempFolder + state.clock->now().toString(QStringLiteral("yyyyMMddHHmmss"))
            + QStringLiteral(".mht");
        {
            CSaveAsWebbrowser saver;
            saver.attach(state.web);
            saver.setProgress(state.progress, state.window);
            saver.setPageTitle(rec.Title);
            saver.setTargetPath(state.captureSource);
            saver.save();
            // An item made now would hold no page, or part of one: the
            // capture is dropped whole and can simply be made again.
            if (saver.cancelled()) {
                state.reportStatus(QStringLiteral("The page capture was cancelled: nothing was added"));
                return nullptr;
            }
        }
        // The row records what it holds: an archive of this size.
        state.pendingExt = QStringLiteral(".mht");
        state.pendingSize = qint32(std::min<qint64>(QFileInfo(state.captureSource).size(), INT32_MAX));
    }

    // Parent, position and the node's place.
    TNodeData* ref = nodeData(reference);
    QTreeWidgetItem* parentNode = nullptr;
    int insertAt = -1; // -1: append
    int position = 0;
    QString parentId = QStringLiteral("0");
    QString shift;      // the statement that moves later siblings down, if any
    int shiftFrom = -1; // tree index from which later siblings' records shift
    if (ref && placement == kLastChild) {
        parentNode = reference;
        parentId = ref->ID;
        makeChildren(reference);
        const int children = reference->childCount();
        if (children > 0)
            if (const TNodeData* last = nodeData(reference->child(children - 1)))
                position = toIntOr0(last->indexid) + 1;
    } else if (ref && (placement == kAbove || placement == kBelow)) {
        parentNode = reference->parent();
        parentId = ref->ParentPaperID;
        const int p = toIntOr0(ref->indexid);
        const int at = indexInParent(reference);
        if (placement == kAbove) {
            position = p;
            shift = stmt::shiftSiblings(true, parentId, p);
            insertAt = at;
            shiftFrom = at + 1;
        } else {
            position = p + 1;
            if (at + 1 < siblingCount(tree, parentNode)) {
                shift = stmt::shiftSiblings(false, parentId, p + 1);
                insertAt = at + 1;
                shiftFrom = at + 2;
            }
        }
    }
    rec.ParentPaperID = parentId;
    rec.indexid = QString::number(position);

    auto* node = new TNode(rec);
    applyTreeImage(node);
    insertSibling(tree, parentNode, insertAt, node);

    if (ref && placement == kLastChild)
        reference->setExpanded(true);

    const QString shownBefore = state.currentItemId;
    state.currentItemId = rec.ID;
    const QString failure = storeNewItem(state, storedCode, shift,
                                         stmt::insertItem({.title = rec.Title,
                                                           .id = rec.ID,
                                                           .parentId = rec.ParentPaperID,
                                                           .position = position,
                                                           .typeCode = storedCode,
                                                           .createTime = rec.createtime,
                                                           .modifyTime = rec.ModifyTime,
                                                           .extension = state.pendingExt,
                                                           .size = state.pendingSize}),
                                         rec.ID);
    // The engine saves a page only to a file; for an archive with a password
    // of its own that plain copy goes as soon as the archive holds the page.
    if (savedFromView && sessionKey().isOwn())
        QFile::remove(state.captureSource);
    // The pending fields served this add; the next one brings its own.
    const QString ext = state.pendingExt;
    const qint32 size = state.pendingSize;
    state.pendingExt.clear();
    state.pendingSize = 0;

    if (!failure.isEmpty()) {
        // The tree shows only what the archive holds: the node goes again,
        // and the item shown before is current again.
        delete node;
        state.currentItemId = shownBefore;
        restoreShownItem(state, shownBefore);
        const QString text = QStringLiteral("The new item could not be stored: ") + failure;
        if (failureOut) {
            *failureOut = failure;
        } else {
            state.reportStatus(text);
            if (state.prompter)
                state.prompter->error(state.window, text);
        }
        return nullptr;
    }
    // The siblings' records follow the archive, which has moved them.
    if (shiftFrom >= 0)
        shiftRecords(tree, parentNode, shiftFrom);
    node->data().ExtName = ext;
    // A text's record has its size from the store already.
    if (storedCode != kTypeText)
        node->data().SizeByte = size;
    // The new item's details, not those of the item shown before.
    showDetails(state, node->data().createtime, node->data().ModifyTime, node->data().SizeByte, node->data().ExtName);

    tree->setCurrentItem(node);
    return node;
}

void addCapturedItem(MainState& state, qint32 typeCode)
{
    const QString source = state.captureSource;
    if (typeCode == kTypeDirectory && !QFileInfo(source).isDir()) {
        const QString text = QStringLiteral("The directory \"%1\" does not exist; nothing was added.").arg(source);
        state.reportStatus(text);
        throw ActionError(text);
    }
    pendingOfCapture(state, typeCode);
    QString failure;
    ImportSummary imported;
    addItemOrDirectory(state, selectedNode(state.tree), kBelow, typeCode, false, &imported, &failure);
    if (!failure.isEmpty()) {
        if (typeCode != kTypeDirectory)
            state.reportStatus(QStringLiteral("The new item could not be stored: ") + failure);
        throw ActionError(failure + QStringLiteral("; nothing was stored"));
    }
    // The caller hears a stopped import as a failure, with its reason.
    if (!imported.failure.isEmpty())
        throw ActionError(importSummaryText(imported, source));
}

} // namespace tallowmere
