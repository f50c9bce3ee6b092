#include "content/StoreContent.h"

#include "catalog/NodeData.h"
#include "common/ActionError.h"
#include "common/MainState.h"
#include "content/ShowItem.h"
#include "content/TextFile.h"
#include "content/WebView.h"
#include "store/Archive.h"
#include "store/Clock.h"
#include "store/Savepoint.h"
#include "store/Statements.h"
#include "store/TypeCode.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <exception>

namespace tallowmere {

namespace {

// Fails the store with a reason the user can read.
[[noreturn]] void fail(const QString& reason)
{
    throw ActionError(reason);
}

// The editor's lines joined with CR LF, as text items are stored.
QString editorText(const QPlainTextEdit* memo)
{
    QString text = memo ? memo->toPlainText() : QString();
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

// The companion folder's files: plain files directly in it, no hidden files,
// no sub-folders, no links, in name order.
QFileInfoList companionFiles(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    return QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
}

// The companion files as a caller found them, read by their names on disk,
// one open at a time.
void storeGivenCompanionFiles(Dataset& pQ, const QString& id, const std::vector<NativeFile>& files)
{
    if (!runStatement(pQ, stmt::deleteFileBlocks(id)))
        fail(QStringLiteral("its old companion files could not be removed"));
    if (files.empty())
        return;
    for (size_t i = 0; i < files.size(); ++i) {
        const QString insert = stmt::insertFileBlock(id, int(i), files[i].size, files[i].name);
        if (!runStatement(pQ, insert))
            fail(QStringLiteral("the companion file \"%1\" could not be recorded").arg(files[i].name));
    }
    if (!runQuery(pQ, stmt::selectFileBlocksForStoring(id)))
        fail(QStringLiteral("its companion files could not be read back"));
    for (; !pQ.eof(); pQ.next()) { // next() posts the edit
        const int at = toIntOr0(pQ.fieldByName(QStringLiteral("indexid")).asString());
        if (at < 0 || size_t(at) >= files.size())
            fail(QStringLiteral("its companion files could not be read back"));
        pQ.edit();
        QFile file;
        QString reason;
        if (!openNativeFile(file, files[at].path, &reason))
            fail(QStringLiteral("the companion file \"%1\" could not be read: %2").arg(files[at].name, reason));
        pQ.fieldByName(QStringLiteral("block")).loadFromStream(file);
    }
    pQ.close();
}

void storeCompanionFolder(Dataset& pQ, const QString& id, const QString& folder)
{
    // A second store of the same item must not give each file two rows.
    if (!runStatement(pQ, stmt::deleteFileBlocks(id)))
        fail(QStringLiteral("its old companion files could not be removed"));
    const QFileInfoList files = companionFiles(folder);
    if (files.isEmpty())
        return;
    int number = 0;
    for (const QFileInfo& file : files) {
        const QString insert = stmt::insertFileBlock(id, number++, file.size(), file.fileName());
        if (!runStatement(pQ, insert))
            fail(QStringLiteral("the companion file \"%1\" could not be recorded").arg(file.fileName()));
    }
    if (!runQuery(pQ, stmt::selectFileBlocksForStoring(id)))
        fail(QStringLiteral("its companion files could not be read back"));
    const QString base = QDir(folder).absolutePath() + u'/';
    while (!pQ.eof()) {
        pQ.edit();
        pQ.fieldByName(QStringLiteral("block"))
            .loadFromFile(base + pQ.fieldByName(QStringLiteral("Thefilename")).asString());
        pQ.next(); // posts the edit
    }
    pQ.close();
}

void loadNativeFile(Field field, const QByteArray& path)
{
    QFile file;
    QString reason;
    if (!openNativeFile(file, path, &reason))
        fail(QStringLiteral("cannot read %1: %2").arg(QFile::decodeName(path), reason));
    field.loadFromStream(file);
}

// What a stored text item's tree record takes once the store holds.
struct StoredText {
    qint32 size = 0;
    QString modifyTime;
};

// The steps of the store inside the caller's transaction. The code of the
// stored row, or -1 when the row is left alone on purpose (scope).
int storeRow(MainState& state, const QString& id, StoreScope scope, const GivenContent* given, Savepoint& savepoint,
             StoredText& storedText)
{
    Dataset& pQ = *state.pQ;
    if (!runQuery(pQ, stmt::selectForStoring(id)))
        fail(QStringLiteral("the archive could not be read"));
    if (pQ.eof())
        fail(QStringLiteral("the item is not in the archive"));
    const int code = toIntOr0(pQ.fieldByName(QStringLiteral("typeID")).asString());
    if (scope == StoreScope::TextOnly && code != kTypeText) {
        pQ.close();
        return -1;
    }
    const QString folder = companionFolder(state.captureSource, code);
    if (!folder.isEmpty())
        savepoint.open(); // the content and the companion files
    pQ.edit();
    if (code == kTypeCapturedPage) {
        const bool givenPage = given && given->bytes;
        if (!state.web && !givenPage)
            fail(QStringLiteral("there is no web view"));
        const QByteArray document = givenPage ? *given->bytes : state.web->saveDocument();
        pQ.fieldByName(QStringLiteral("content")).setValue(document);
        pQ.fieldByName(QStringLiteral("sizebyte")).setValue(qint32(document.size()));
        pQ.fieldByName(QStringLiteral("extname")).setValue(QStringLiteral(".htm"));
        pQ.post();
        state.pendingSize = qint32(document.size());
        state.pendingExt = QStringLiteral(".htm");
    } else if (code == kTypeText) {
        const QByteArray text = given && given->text ? *given->text : editorText(state.memo).toUtf8();
        const qint32 size = qint32(text.size());
        const QString now = state.clock ? state.clock->timestamp() : Clock().timestamp();
        pQ.fieldByName(QStringLiteral("plaintext")).setText(text);
        pQ.fieldByName(QStringLiteral("sizebyte")).setValue(size);
        pQ.fieldByName(QStringLiteral("modifytime")).setValue(now);
        pQ.post();
        storedText = {size, now};
    } else {
        if (state.captureSource.isEmpty() && !(given && given->bytes))
            fail(QStringLiteral("no file was given"));
        if (given && given->bytes)
            pQ.fieldByName(QStringLiteral("content")).setValue(*given->bytes);
        else if (given && given->nativeFile)
            loadNativeFile(pQ.fieldByName(QStringLiteral("content")), *given->nativeFile);
        else
            pQ.fieldByName(QStringLiteral("content")).loadFromFile(state.captureSource);
        if (given && given->pageText)
            pQ.fieldByName(QStringLiteral("plaintext")).setValue(*given->pageText);
        pQ.post();
        if (!folder.isEmpty() && given && given->companionFiles)
            storeGivenCompanionFiles(pQ, id, *given->companionFiles);
        else if (!folder.isEmpty())
            storeCompanionFolder(pQ, id, folder);
    }
    pQ.close();
    return code;
}

void reportFailure(MainState& state, const QString& id, const QString& reason, QString* failure)
{
    if (failure)
        *failure = reason;
    else
        state.reportStatus(QStringLiteral("The content of item %1 could not be stored: %2").arg(id, reason));
}

} // namespace

QString companionFolder(const QString& path, int code)
{
    QString suffix;
    if (code == kTypePageDotFiles || code == kTypePageDotFilesWaiting)
        suffix = QStringLiteral(".files");
    else if (code == kTypePageUnderscoreFiles || code == kTypePageUnderscoreFilesWaiting)
        suffix = QStringLiteral("_files");
    else
        return {};
    const int slash = path.lastIndexOf(u'/');
    const int dot = path.lastIndexOf(u'.');
    const QString stem = dot > slash + 1 ? path.left(dot) : path; // ".name" has no extension
    return stem + suffix;
}

bool storeContent(MainState& state, const QString& id, StoreScope scope, const GivenContent* given, QString* failure)
{
    if (id.isEmpty())
        return true;
    if (!state.pQ || !state.pQ->connection()) {
        reportFailure(state, id, QStringLiteral("the archive is not open"), failure);
        return false;
    }
    Connection& db = *state.pQ->connection();
    int stored = -1;
    StoredText storedText;
    try {
        // A store of more than one change (content and companion files) is
        // undone whole; one of a single statement needs no savepoint, which
        // would copy every page it touches into the statement journal.
        Savepoint savepoint(db, "tm_store");
        try {
            stored = storeRow(state, id, scope, given, savepoint, storedText);
            savepoint.release();
        } catch (...) {
            state.pQ->close(); // pending edits are dropped, then the savepoint is rolled back
            throw;
        }
    } catch (const ActionError& e) {
        reportFailure(state, id, e.message(), failure);
        return false;
    } catch (const EngineError& e) {
        reportFailure(state, id, e.userText(), failure);
        return false;
    } catch (const std::exception& e) {
        reportFailure(state, id, QString::fromLocal8Bit(e.what()), failure);
        return false;
    } catch (...) {
        reportFailure(state, id, QStringLiteral("unknown error"), failure);
        return false;
    }
    // Only a text that is safely in the archive counts as saved.
    if (stored == kTypeText) {
        if (state.memo && !(given && given->text))
            state.memo->document()->setModified(false);
        if (TNodeData* rec = nodeData(nodeById(state.tree, id))) {
            rec->SizeByte = storedText.size;
            rec->ModifyTime = storedText.modifyTime;
        }
    }
    return true;
}

bool storeEditedText(MainState& state)
{
    if (!state.memo || !state.memo->document()->isModified() || state.currentItemId.isEmpty())
        return true;
    if (!storeContent(state, state.currentItemId, StoreScope::TextOnly))
        return false;
    // The status bar describes the item as it is stored now: its new size and time.
    if (const TNodeData* rec = nodeData(nodeById(state.tree, state.currentItemId)))
        showDetails(state, rec->createtime, rec->ModifyTime, rec->SizeByte, rec->ExtName);
    return true;
}

bool autosaveCheck(MainState& state)
{
    if (!state.memo || !state.memo->document()->isModified())
        return true;
    if (!state.autoSaveAction || !state.autoSaveAction->isChecked())
        return true;
    return storeContent(state, state.currentItemId, StoreScope::TextOnly);
}

} // namespace tallowmere
