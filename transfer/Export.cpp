#include "transfer/Export.h"

#include "catalog/NodeData.h"
#include "common/DisplayText.h"
#include "common/ActionError.h"
#include "common/MainState.h"
#include "common/Progress.h"
#include "common/Prompter.h"
#include "common/WaitCursor.h"
#include "content/SafeFileName.h"
#include "content/SizeText.h"
#include "content/ShowItem.h"
#include "content/StoreContent.h"
#include "content/WebView.h"
#include "store/Archive.h"
#include "store/ArchiveKey.h"
#include "store/Statements.h"
#include "store/TypeCode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTreeWidgetItem>

#include <algorithm>
#include <stdexcept>

namespace tallowmere {

namespace {

const QString kAllFiles = QStringLiteral("|All files|*.*");

[[noreturn]] void failAt(const QString& path, const QString& reason)
{
    throw ActionError(QStringLiteral("The file \"%1\" could not be written: %2").arg(QDir::toNativeSeparators(path), reason));
}

[[noreturn]] void failToRead(const TNodeData& rec)
{
    throw ActionError(
        QStringLiteral("The item \"%1\" could not be read from the archive.").arg(displayTitle(rec.Title)));
}

// Where a name's extension begins: a "." with no "/", "\" or ":" after it; -1 without one.
qsizetype extensionDot(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype separator = std::max({name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'), name.lastIndexOf(u':')});
    return dot > separator ? dot : -1;
}

// A column's bytes into a new file (or one emptied), in pieces.
void writeField(const Field& field, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        failAt(path, file.errorString());
    try {
        field.saveToStream(file);
    } catch (const EngineError& e) {
        failAt(path, e.message());
    }
    if (!file.flush())
        failAt(path, file.errorString());
}

// A text item's text as stored, up to its first NUL (lines end in CR LF).
QByteArray storedText(const QByteArray& stored)
{
    const qsizetype nul = stored.indexOf('\0');
    return nul < 0 ? stored : stored.left(nul);
}

// A text item's text up to its first NUL, as stored (lines end in CR LF).
// A target that cannot be opened gives way to the target with "1" appended.
void writeText(const QByteArray& stored, const QString& target)
{
    const QByteArray text = storedText(stored);
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString reason = file.errorString();
        file.setFileName(target + u'1');
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            failAt(target, reason);
    }
    if (file.write(text) != text.size() || !file.flush())
        failAt(file.fileName(), file.errorString());
}

// Runs one export's writing under the hourglass; a failure is told once the
// normal cursor is back.
template <class Work>
void runWithHourglass(MainState& state, Work work)
{
    QString failure;
    {
        WaitCursor hourglass;
        try {
            work();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    if (!failure.isEmpty() && state.prompter)
        state.prompter->error(state.window, failure);
}

// Stored web content leaves through the web view's own save, as the browser
// writes the page. The view must show this item's page, not whatever it
// showed last, so the item is put on display first when it is not.
void exportPage(MainState& state, QTreeWidgetItem* node, const TNodeData& rec, int code)
{
    const bool archive = code == kTypeCapturedArchive;
    const QString ext = archive ? QStringLiteral(".mht") : QStringLiteral(".htm");
    const QString path = state.prompter->saveFileName(state.window, QStringLiteral("Save Web Page"),
                                                      exportFileName(rec.Title, ext), pageExportFilter(archive), ext);
    if (path.isEmpty())
        return;
    // With a password of its own, a single-file archive saved as one is the
    // archive's own bytes, written straight from it, without showing it (which
    // puts a plain copy in the private folder while the view loads it).
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (archive && sessionKey().isOwn() && (suffix == QLatin1String("mht") || suffix == QLatin1String("mhtml"))) {
        runWithHourglass(state, [&] { writeItemToFile(state, node, path); });
        return;
    }
    runWithHourglass(state, [&] {
        if (!state.web)
            throw ActionError(QStringLiteral("There is no web view to save the page with."));
        if (state.currentItemId != rec.ID || !state.webFlag || !state.web->hasDocument())
            showItem(state, rec.ID, rec.typeid_);
        if (!state.web->saveAs(path))
            failAt(path, QStringLiteral("the web view did not save the page"));
    });
}

// A branch export's counts, for its progress; Cancel ends it between files.
struct BranchTally {
    ProgressScope& progress;
    qint64 totalItems = 0;
    qint64 totalBytes = 0;
    qint64 items = 0;
    qint64 bytes = 0;
    QString folder;  // the branch's own folder inside the chosen one
};

struct ExportCancelled { };

void countBranch(QTreeWidgetItem* node, BranchTally& tally)
{
    makeBranch(node);  // written node by node below
    if (const TNodeData* rec = nodeData(node)) {
        ++tally.totalItems;
        tally.totalBytes += qMax(0, rec->SizeByte);
    }
    for (int i = 0; i < node->childCount(); ++i)
        countBranch(node->child(i), tally);
}

// Before each item: the counts so far, and a stop when Cancel was pressed
// (no file of the item is begun).
void reportItem(BranchTally* tally, const QString& path, bool mayStop = true)
{
    if (!tally)
        return;
    constexpr qint64 kItemWeight = 16 * 1024;
    const QString text = QStringLiteral("%1 of %2 items, %3 of %4 written\n%5")
                             .arg(tally->items)
                             .arg(tally->totalItems)
                             .arg(sizeText(tally->bytes), sizeText(tally->totalBytes), path);
    if (tally->progress.step(tally->bytes + tally->items * kItemWeight,
                             tally->totalBytes + tally->totalItems * kItemWeight, text)
        && mayStop)
        throw ExportCancelled{};
}

void itemWritten(BranchTally* tally, const TNodeData& rec)
{
    if (!tally)
        return;
    ++tally->items;
    tally->bytes += qMax(0, rec.SizeByte);
}

void writeBranchCounted(MainState& state, QTreeWidgetItem* node, const QString& folder, BranchTally* tally);

} // namespace

QString exportFilter(int code, const QString& storedExt)
{
    if (code == kTypeText)
        return QStringLiteral("Text files|*.txt") + kAllFiles;
    return storedExt.mid(1, 10) + QStringLiteral(" files|*") + storedExt + kAllFiles;
}

QString pageExportFilter(bool webArchive)
{
    const QString page = QStringLiteral("Web page, complete|*.htm;*.html");
    const QString single = QStringLiteral("Web archive, single file|*.mht;*.mhtml");
    return (webArchive ? single + u'|' + page : page + u'|' + single) + kAllFiles;
}

QString exportFileName(const QString& title, const QString& ext)
{
    return safeFileName(extensionDot(title) >= 0 ? title : title + ext);
}

QString branchFolderName(const QString& title)
{
    QString name = safeFileName(title);
    const qsizetype dot = extensionDot(name);
    if (dot >= 0)
        name.truncate(dot);
    // A title that is all extension (".config", "...") must not name the parent.
    return safeFileName(name);
}

namespace {

// Opens the item's export row on pQ; an item the archive no longer holds is refused.
void readExportRow(Dataset& pQ, const TNodeData& rec)
{
    if (!runQuery(pQ, stmt::selectToExport(rec.ID)))
        failToRead(rec);
    if (pQ.eof())
        throw ActionError(QStringLiteral("The item \"%1\" is not in the archive.").arg(displayTitle(rec.Title)));
}

} // namespace

void writeItemToFile(MainState& state, QTreeWidgetItem* node, const QString& target)
{
    const TNodeData* rec = nodeData(node);
    if (!rec || !state.pQ)
        return;
    Dataset& pQ = *state.pQ;
    const auto closeQuery = qScopeGuard([&pQ] { pQ.close(); });
    readExportRow(pQ, *rec);

    const int code = toIntOr0(rec->typeid_);
    if (code == kTypeText) {
        writeText(pQ.fieldByName(QStringLiteral("plaintext")).asBytes(), target);
        return;
    }
    writeField(pQ.fieldByName(QStringLiteral("content")), target);

    const QString folder = companionFolder(target, code);
    if (folder.isEmpty())
        return;
    if (!runQuery(pQ, stmt::selectFileBlocks(rec->ID)))
        failToRead(*rec);
    if (pQ.eof())
        return;  // no companion files, no folder
    QDir().mkpath(folder);  // a failure shows at the first file
    for (; !pQ.eof(); pQ.next())
        writeField(pQ.fieldByName(QStringLiteral("block")),
                   folder + u'/' + safeFileName(pQ.fieldByName(QStringLiteral("Thefilename")).asString()));
}

void writeItemContent(MainState& state, QTreeWidgetItem* node, QIODevice& out)
{
    const TNodeData* rec = nodeData(node);
    if (!rec || !state.pQ)
        return;
    Dataset& pQ = *state.pQ;
    const auto closeQuery = qScopeGuard([&pQ] { pQ.close(); });
    readExportRow(pQ, *rec);
    try {
        if (toIntOr0(rec->typeid_) == kTypeText) {
            const QByteArray text = storedText(pQ.fieldByName(QStringLiteral("plaintext")).asBytes());
            if (out.write(text) != text.size())
                throw EngineError(out.errorString());
        } else {
            pQ.fieldByName(QStringLiteral("content")).saveToStream(out);
        }
    } catch (const EngineError& e) {
        throw ActionError(QStringLiteral("The content of \"%1\" could not be written: %2").arg(displayTitle(rec->Title), e.message()));
    }
}

QString writeItemInto(MainState& state, QTreeWidgetItem* node, const QString& folder)
{
    const TNodeData* rec = nodeData(node);
    if (!rec)
        return {};
    const QString target = folder + u'/' + exportFileName(rec->Title, rec->ExtName);
    writeItemToFile(state, node, target);
    return target;
}

void writeBranch(MainState& state, QTreeWidgetItem* node, const QString& folder)
{
    writeBranchCounted(state, node, folder, nullptr);
}

namespace {

void writeBranchCounted(MainState& state, QTreeWidgetItem* node, const QString& folder, BranchTally* tally)
{
    const TNodeData* rec = nodeData(node);
    if (!rec)
        return;
    makeChildren(node);
    const QString path = folder + u'/' + branchFolderName(rec->Title);
    if (tally && tally->folder.isEmpty())
        tally->folder = path;
    QDir().mkdir(path);  // an existing folder is reused; a failure shows at the first file

    // The item's own content goes into its folder.
    if (rec->SizeByte > 0) {
        const QString name = rec->Title.contains(u'.') ? rec->Title : rec->Title + rec->ExtName;
        const QString target = path + u'/' + safeFileName(name);
        reportItem(tally, target);
        writeItemToFile(state, node, target);
    }
    itemWritten(tally, *rec);
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem* child = node->child(i);
        const TNodeData* childRec = nodeData(child);
        if (!childRec)
            continue;
        makeChildren(child);
        if (child->childCount() > 0) {
            writeBranchCounted(state, child, path, tally);
        } else {
            const QString target = path + u'/' + exportFileName(childRec->Title, childRec->ExtName);
            reportItem(tally, target);
            writeItemToFile(state, child, target);
            itemWritten(tally, *childRec);
        }
    }
}

} // namespace

void exportItem(MainState& state, QTreeWidgetItem* node)
{
    const TNodeData* rec = nodeData(node);
    if (!rec || !state.prompter || !state.pQ)
        return;
    const int code = toIntOr0(rec->typeid_);
    if (code >= kTypePage && code <= kTypePageUnderscoreFilesWaiting) {
        exportPage(state, node, *rec, code);
        return;
    }
    QString defaultExt = QStringLiteral(".txt");
    if (code != kTypeText) {
        defaultExt.clear();
        if (runQuery(*state.pQ, stmt::selectExtension(rec->ID))
            && !state.pQ->eof())
            defaultExt = state.pQ->fieldByName(QStringLiteral("extname")).asString();
        state.pQ->close();
    }
    const QString path = state.prompter->saveFileName(state.window, QStringLiteral("Save As"),
                                                      exportFileName(rec->Title, defaultExt),
                                                      exportFilter(code, defaultExt),
                                                      defaultExt);
    if (path.isEmpty())
        return;
    runWithHourglass(state, [&] { writeItemToFile(state, node, path); });
}

void exportBranch(MainState& state, QTreeWidgetItem* node)
{
    if (!nodeData(node) || !state.prompter || !state.pQ)
        return;
    const QString folder = state.prompter->chooseFolder(state.window, QStringLiteral("Select a directory"));
    if (folder.isEmpty())
        return;
    runWithHourglass(state, [&] {
        ProgressScope progress(state.progress, state.window, QStringLiteral("Exporting"));
        BranchTally tally{progress};
        countBranch(node, tally);
        try {
            writeBranchCounted(state, node, QDir(folder).absolutePath(), &tally);
            reportItem(&tally, QString(), false);  // the counts as they end
        } catch (const ExportCancelled&) {
            state.reportStatus(QStringLiteral("%1 of %2 items were exported to \"%3\"; the export was cancelled.")
                                   .arg(tally.items)
                                   .arg(tally.totalItems)
                                   .arg(QDir::toNativeSeparators(tally.folder)));
        }
    });
}

} // namespace tallowmere
