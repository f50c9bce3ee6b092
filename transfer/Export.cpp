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
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QTreeWidgetItem>

#include <algorithm>
#include <climits>
#include <optional>
#include <stdexcept>

#include <unistd.h>

namespace tallowmere {

namespace {

const QString kAllFiles = QStringLiteral("|All files|*.*");

[[noreturn]] void failAt(const QString& path, const QString& reason)
{
    throw ActionError(
        QStringLiteral("The file \"%1\" could not be written: %2").arg(QDir::toNativeSeparators(path), reason));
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

// Asks for the file an item is saved to; a file there already is replaced
// only when the user says so, else the dialog opens again.
QString askSavePath(MainState& state, const QString& caption, const QString& proposedName, const QString& filter,
                    const QString& defaultExt)
{
    for (;;) {
        const QString path = state.prompter->saveFileName(state.window, caption, proposedName, filter, defaultExt);
        const QFileInfo chosen(path);
        if (path.isEmpty() || chosen.isDir() || !(chosen.exists() || chosen.isSymLink()))
            return path;
        if (state.prompter->confirm(state.window,
                                    QStringLiteral("The file \"%1\" already exists.\nDo you want to replace it?")
                                        .arg(QDir::toNativeSeparators(path))))
            return path;
    }
}

// Stored web content leaves through the web view's own save, as the browser
// writes the page. The view must show this item's page, not whatever it
// showed last, so the item is put on display first when it is not.
void exportPage(MainState& state, QTreeWidgetItem* node, const TNodeData& rec, int code)
{
    const bool archive = code == kTypeCapturedArchive;
    const QString ext = archive ? QStringLiteral(".mht") : QStringLiteral(".htm");
    const QString path = askSavePath(state, QStringLiteral("Save Web Page"), exportFileName(rec.Title, ext),
                                     pageExportFilter(archive), ext);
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
};

struct ExportCancelled { };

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
        throw ExportCancelled {};
}

void itemWritten(BranchTally* tally, const TNodeData& rec)
{
    if (!tally)
        return;
    ++tally->items;
    tally->bytes += qMax(0, rec.SizeByte);
}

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
        return;            // no companion files, no folder
    QDir().mkpath(folder); // a failure shows at the first file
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
        throw ActionError(QStringLiteral("The content of \"%1\" could not be written: %2")
                              .arg(displayTitle(rec->Title), e.message()));
    }
}

namespace {

bool onDisk(const QFileInfo& entry)
{
    return entry.exists() || entry.isSymLink(); // a dangling link holds its name too
}

// The longest path the file system takes below folder, in bytes.
qsizetype longestPath(const QString& folder)
{
    const long max = ::pathconf(QFile::encodeName(folder).constData(), _PC_PATH_MAX);
    return (max > 0 ? max : PATH_MAX) - 1; // the count includes the closing NUL
}

// Works out an export's names: each folder's names given so far, and what
// the folder holds already.
class Planner {
public:
    Planner(MainState& state, const QString& folder, ExistingFiles existing, ExportPlan& plan)
        : m_state(state), m_existing(existing), m_plan(plan), m_longest(longestPath(folder))
    {
    }

    // A folder named wanted (or its distinct name) in parent; an existing folder is reused.
    QString folderIn(const QString& parent, const QString& wanted, const TNodeData& rec)
    {
        bool moved = false;
        for (int n = 1;; ++n) {
            const QString name = n == 1 ? wanted : numberedFileName(wanted, n);
            if (given(parent, name))
                continue;
            const QFileInfo there(parent + u'/' + name);
            if (onDisk(there) && !there.isDir()) {
                moved = true;
                continue;
            }
            take(parent, name, moved);
            return fitting(there.filePath(), rec);
        }
    }

    // The file for rec's content named wanted (or its distinct name) in parent,
    // a page with its companion folder beside it.
    QString fileIn(const QString& parent, const QString& wanted, const TNodeData& rec)
    {
        const int code = toIntOr0(rec.typeid_);
        const bool companions = !companionFolder(QStringLiteral("page.htm"), code).isEmpty();
        const QStringList companionNames = companions ? companionNamesOf(rec) : QStringList();
        bool moved = false;
        for (int n = 1;; ++n) {
            const QString name = n == 1 ? wanted : numberedFileName(wanted, n);
            const QString companion = companions ? companionFolder(name, code) : QString();
            if (given(parent, name) || (!companion.isEmpty() && given(parent, companion)))
                continue;
            int clashes = 0;
            const QFileInfo file(parent + u'/' + name);
            bool blocked = file.isDir(); // never replaced by a file
            if (!blocked && onDisk(file))
                ++clashes;
            if (!blocked && !companionNames.isEmpty()) {
                const QFileInfo folder(parent + u'/' + companion);
                blocked = onDisk(folder) && !folder.isDir();
                for (qsizetype i = 0; !blocked && folder.isDir() && i < companionNames.size(); ++i) {
                    const QFileInfo inside(folder.filePath() + u'/' + companionNames[i]);
                    blocked = inside.isDir();
                    clashes += onDisk(inside) ? 1 : 0;
                }
            }
            if (blocked || (clashes > 0 && m_existing == ExistingFiles::KeepBoth)) {
                moved = true;
                continue;
            }
            m_plan.existing += clashes;
            take(parent, name, moved);
            if (!companion.isEmpty()) {
                m_given[parent].insert(companion);
                for (const QString& inside : companionNames)
                    fitting(parent + u'/' + companion + u'/' + inside, rec);
            }
            return fitting(file.filePath(), rec);
        }
    }

private:
    bool given(const QString& parent, const QString& name) const
    {
        const auto it = m_given.constFind(parent);
        return it != m_given.cend() && it->contains(name);
    }

    void take(const QString& parent, const QString& name, bool moved)
    {
        m_given[parent].insert(name);
        if (moved)
            ++m_plan.renamed;
    }

    // The companion files' names as writeItemToFile gives them.
    QStringList companionNamesOf(const TNodeData& rec)
    {
        QStringList names;
        Dataset& pQ = *m_state.pQ;
        const auto closeQuery = qScopeGuard([&pQ] { pQ.close(); });
        if (!runQuery(pQ, stmt::selectFileBlockNames(rec.ID)))
            failToRead(rec);
        for (; !pQ.eof(); pQ.next())
            names << safeFileName(pQ.fieldByName(QStringLiteral("Thefilename")).asString());
        return names;
    }

    // A path the file system takes; a longer one refuses the whole export
    // before anything is written.
    QString fitting(const QString& path, const TNodeData& rec) const
    {
        const qsizetype bytes = QFile::encodeName(path).size();
        if (bytes > m_longest)
            throw ActionError(QStringLiteral("The export was refused, nothing was written: the path of \"%1\" would be "
                                             "%2 bytes long, and the file system takes at most %3. Export a branch "
                                             "further down, or into a folder nearer the top.")
                                  .arg(displayTitle(rec.Title), QString::number(bytes), QString::number(m_longest)));
        return path;
    }

    MainState& m_state;
    ExistingFiles m_existing;
    ExportPlan& m_plan;
    qsizetype m_longest;
    QHash<QString, QSet<QString>> m_given;
};

// Writes plan's steps in order, reporting each file to tally when there is one.
void writeSteps(MainState& state, const ExportPlan& plan, BranchTally* tally)
{
    for (const ExportPlan::Step& step : plan.steps) {
        if (step.folder) {
            QDir().mkdir(step.path); // an existing folder is reused; a failure shows at the first file
        } else {
            reportItem(tally, step.path);
            writeItemToFile(state, step.node, step.path);
        }
        if (step.endsItem)
            itemWritten(tally, *nodeData(step.node));
    }
}

} // namespace

ExportPlan planExport(MainState& state, QTreeWidgetItem* node, const QString& folder, bool asBranch,
                      ExistingFiles existing)
{
    ExportPlan plan;
    if (!nodeData(node) || !state.pQ)
        return plan;
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    Planner planner(state, base, existing, plan);
    // Depth first in tree order, without recursion: a chain of any depth is
    // walked on the heap.
    struct Visit {
        QTreeWidgetItem* node;
        QString parent;
        bool branch;
    };
    std::vector<Visit> pending {{node, base, asBranch}};
    while (!pending.empty()) {
        const Visit visit = std::move(pending.back());
        pending.pop_back();
        const TNodeData* rec = nodeData(visit.node);
        if (!rec)
            continue;
        ++plan.totalItems;
        plan.totalBytes += qMax(0, rec->SizeByte);
        makeChildren(visit.node);
        if (!visit.branch) {
            const QString path = planner.fileIn(visit.parent, exportFileName(rec->Title, rec->ExtName), *rec);
            plan.steps.push_back({visit.node, path, false, true});
            continue;
        }
        const QString path = planner.folderIn(visit.parent, branchFolderName(rec->Title), *rec);
        const bool content = rec->SizeByte > 0;
        plan.steps.push_back({visit.node, path, true, !content});
        // The item's own content goes into its folder.
        if (content) {
            const QString name = safeFileName(rec->Title.contains(u'.') ? rec->Title : rec->Title + rec->ExtName);
            plan.steps.push_back({visit.node, planner.fileIn(path, name, *rec), false, true});
        }
        for (int i = visit.node->childCount() - 1; i >= 0; --i) {
            QTreeWidgetItem* child = visit.node->child(i);
            makeChildren(child);
            pending.push_back({child, path, child->childCount() > 0});
        }
    }
    if (!plan.steps.empty())
        plan.top = plan.steps.front().path;
    return plan;
}

void writeExport(MainState& state, const ExportPlan& plan)
{
    writeSteps(state, plan, nullptr);
}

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
        if (runQuery(*state.pQ, stmt::selectExtension(rec->ID)) && !state.pQ->eof())
            defaultExt = state.pQ->fieldByName(QStringLiteral("extname")).asString();
        state.pQ->close();
    }
    const QString path = askSavePath(state, QStringLiteral("Save As"), exportFileName(rec->Title, defaultExt),
                                     exportFilter(code, defaultExt), defaultExt);
    if (path.isEmpty())
        return;
    runWithHourglass(state, [&] { writeItemToFile(state, node, path); });
}

void exportBranch(MainState& state, QTreeWidgetItem* node)
{
    if (!nodeData(node) || !state.prompter || !state.pQ)
        return;
    const QString chosen = state.prompter->chooseFolder(state.window, QStringLiteral("Select a directory"));
    if (chosen.isEmpty())
        return;
    const QString folder = QDir(chosen).absolutePath();
    std::optional<ExportPlan> plan;
    runWithHourglass(state, [&] { plan = planExport(state, node, folder, true, ExistingFiles::Replace); });
    if (!plan)
        return;
    if (plan->existing > 0) {
        const QString question = QStringLiteral("%1 %2 in \"%3\" would be replaced by this export.")
                                     .arg(QString::number(plan->existing),
                                          plan->existing == 1 ? QStringLiteral("file") : QStringLiteral("files"),
                                          QDir::toNativeSeparators(plan->top))
            + QStringLiteral("\n\n\"Replace\" writes over them, \"Keep both\" gives the exported files names of "
                             "their own (such as \"Name (2).txt\"), \"Cancel\" writes nothing.");
        const int answer = state.prompter->choose(
            state.window, QStringLiteral("Export this branch"), question,
            {QStringLiteral("Replace"), QStringLiteral("Keep both"), QStringLiteral("Cancel")});
        if (answer == 1) {
            plan.reset();
            runWithHourglass(state, [&] { plan = planExport(state, node, folder, true, ExistingFiles::KeepBoth); });
            if (!plan)
                return;
        } else if (answer != 0) {
            return;
        }
    }
    runWithHourglass(state, [&] {
        ProgressScope progress(state.progress, state.window, QStringLiteral("Exporting"));
        BranchTally tally {progress, plan->totalItems, plan->totalBytes};
        try {
            writeSteps(state, *plan, &tally);
            reportItem(&tally, QString(), false); // the counts as they end
        } catch (const ExportCancelled&) {
            state.reportStatus(QStringLiteral("%1 of %2 items were exported to \"%3\"; the export was cancelled.")
                                   .arg(tally.items)
                                   .arg(tally.totalItems)
                                   .arg(QDir::toNativeSeparators(plan->top)));
        }
    });
}

} // namespace tallowmere
