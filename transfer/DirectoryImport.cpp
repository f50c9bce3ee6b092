#include "transfer/DirectoryImport.h"

#include "catalog/NodeData.h"
#include "catalog/TreeImages.h"
#include "common/DisplayText.h"
#include "common/MainState.h"
#include "common/Progress.h"
#include "common/Prompter.h"
#include "common/WaitCursor.h"
#include "content/SizeText.h"
#include "content/StoreContent.h"
#include "content/TextEncoding.h"
#include "content/TextFile.h"
#include "store/Archive.h"
#include "store/Clock.h"
#include "store/Savepoint.h"
#include "store/Statements.h"
#include "store/TypeCode.h"
#include "transfer/FileTypeRule.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QSet>
#include <QTreeWidget>

#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <dirent.h>
#include <fcntl.h>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tallowmere {

namespace {

constexpr qint64 kAskAbove = 10485760;

// Items go to the archive in transactions of up to this many items or bytes,
// or of what came in within this time. A commit waits for its syncs, tens of
// milliseconds whatever it holds, so a few large ones cost far less than many
// small ones; a crash loses no more than the last seconds of the import,
// whole items only.
constexpr int kBatchItems = 20000;
constexpr qint64 kBatchBytes = qint64(32) << 20;
constexpr qint64 kBatchMs = 3000;
// How long a commit waits for other programs that hold the archive (a backup
// of a large archive takes a while) before the batch is given up.
constexpr qint64 kCommitPatienceMs = 120000;
// Room for a whole batch in the page cache, so that pages are not spilled
// (each spill syncs the journal) before the batch commits. In KiB.
constexpr int kImportCacheKiB = 64 * 1024;
// New nodes go into the tree together at most this often.
constexpr qint64 kShowNodesEveryMs = 250;
// Files up to this size are read ahead whole; larger ones go into the archive
// in pieces from the file.
constexpr qint64 kReadAheadBytes = qint64(1) << 20;

// What a directory entry is to the walks.
enum class Kind {
    File,   // a regular file
    Folder, // a directory the recursive walk enters
    Other,  // links (never followed), hidden or read-only directories, devices, pipes
};

struct Entry {
    QString name;   // as shown: bytes that are not UTF-8 read as replacement characters
    QByteArray raw; // as the file system holds it, by which it is read
    Kind kind = Kind::Other;
    qint64 size = 0;
    bool hidden = false;
};

struct Listing {
    std::vector<Entry> entries; // in the order the file system lists them
    QString error;              // why the directory could not be read
};

// "Read-only" is the permission bits for us, not whether we could write after
// all (root can write anywhere).
bool writableByUs(const struct stat& st)
{
    if (st.st_uid == geteuid())
        return st.st_mode & S_IWUSR;
    if (st.st_gid == getegid())
        return st.st_mode & S_IWGRP;
    return st.st_mode & S_IWOTH;
}

QString joined(const QString& dir, const QString& name)
{
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

QByteArray joined(const QByteArray& dir, const QByteArray& name)
{
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

// A name that is not UTF-8 has no QString path that reaches it: such a file
// is read by the name the file system holds.
bool reachableByText(const QByteArray& raw)
{
    return QFile::encodeName(QFile::decodeName(raw)) == raw;
}

bool isDirectory(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Listed by the names the file system holds, so that a name that is not
// UTF-8 is found, read and walked like any other.
Listing listDirectory(const QByteArray& dir)
{
    Listing listing;
    DIR* d = ::opendir(dir.constData());
    if (!d) {
        listing.error = QString::fromLocal8Bit(std::strerror(errno));
        return listing;
    }
    const int fd = ::dirfd(d);
    while (const dirent* de = ::readdir(d)) {
        const char* raw = de->d_name;
        if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0)
            continue;
        Entry e;
        e.raw = raw;
        e.name = QFile::decodeName(e.raw);
        e.hidden = raw[0] == '.';
        struct stat st;
        // Never through a link: a link is an entry of its own kind, so a
        // cycle of links cannot make the walk endless.
        if (::fstatat(fd, raw, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISREG(st.st_mode)) {
                e.kind = Kind::File;
                e.size = st.st_size;
            } else if (S_ISDIR(st.st_mode) && !e.hidden && writableByUs(st)) {
                e.kind = Kind::Folder;
            }
        }
        listing.entries.push_back(std::move(e));
    }
    ::closedir(d);
    return listing;
}

// Exact letter case: INDEX.HTM is not imported.
bool supported(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView ext = QStringView(name).mid(dot);
    return ext == u".htm" || ext == u".html" || isWebArchiveExtension(ext) || isTextExtension(ext);
}

QSet<QByteArray> fileNames(const Listing& listing)
{
    QSet<QByteArray> names;
    for (const Entry& e : listing.entries) {
        if (e.kind == Kind::File)
            names.insert(e.raw);
    }
    return names;
}

// The type code of a page by the file type rule, its companion folder looked
// for by the names the file system holds (".files" first).
int pageTypeCode(const QByteArray& page)
{
    const QByteArray stem = page.left(page.lastIndexOf('.'));
    if (isDirectory(stem + ".files"))
        return kTypePageDotFilesWaiting;
    if (isDirectory(stem + "_files"))
        return kTypePageUnderscoreFilesWaiting;
    return kTypePageWaiting;
}

bool isPage(const FileType& type)
{
    return type.extension == QLatin1String(".htm") || type.extension == QLatin1String(".html");
}

// The file's type; a page's companion folder is looked for by its name on disk.
FileType typeOf(const QString& path, const QByteArray& native)
{
    FileType type = fileTypeOf(path);
    if (isPage(type))
        type.typeCode = pageTypeCode(native);
    return type;
}

// The companion folder a page's store takes (as companionFolder names it), by
// the names the file system holds.
QByteArray nativeCompanionFolder(const QByteArray& page, int code)
{
    // The suffix as the store's rule gives it: "page.htm" becomes "page" and the suffix.
    const QString suffix = companionFolder(QStringLiteral("page.htm"), code).mid(4);
    if (suffix.isEmpty())
        return {};
    const qsizetype slash = page.lastIndexOf('/');
    const qsizetype dot = page.lastIndexOf('.');
    const QByteArray stem = dot > slash + 1 ? page.left(dot) : page; // ".name" has no extension
    return stem + suffix.toLatin1();
}

// A sub-directory that a page beside it stores as its companion folder (the
// page's item holds its files). Only the folder the page's store really takes
// counts: beside a page with both ".files" and "_files", the "_files" folder
// is imported as a folder of its own rather than lost.
bool isCompanionFolder(const QByteArray& dir, const QByteArray& name, const QSet<QByteArray>& files)
{
    if (!name.contains(".files") && !name.contains("_files"))
        return false;
    const QByteArray stem = name.left(name.size() - 6);
    const QByteArray folder = joined(dir, name);
    for (const char* ext : {".htm", ".html"}) {
        const QByteArray page = stem + ext;
        if (!files.contains(page))
            continue;
        const QByteArray pagePath = joined(dir, page);
        if (nativeCompanionFolder(pagePath, pageTypeCode(pagePath)) == folder)
            return true;
    }
    return false;
}

// The plain files of a companion folder as its store takes them (no hidden
// files, no links, no sub-folders, in name order); none when the folder
// cannot be listed.
std::optional<std::vector<NativeFile>> companionFiles(const QByteArray& folder)
{
    const Listing listing = listDirectory(folder);
    if (!listing.error.isEmpty())
        return std::nullopt;
    std::vector<NativeFile> files;
    for (const Entry& e : listing.entries) {
        if (e.kind == Kind::File && !e.hidden)
            files.push_back({e.name, joined(folder, e.raw), e.size});
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const NativeFile& a, const NativeFile& b) { return a.name < b.name; });
    return files;
}

// A companion folder's files when one of them has a name that no QString path
// reaches; otherwise the store lists the folder itself.
std::optional<std::vector<NativeFile>> unreachableCompanionFiles(const QByteArray& folder)
{
    std::vector<NativeFile> files = companionFiles(folder).value_or(std::vector<NativeFile> {});
    const bool reachable = reachableByText(folder)
        && std::all_of(files.begin(), files.end(), [](const NativeFile& f) { return reachableByText(f.path); });
    if (reachable)
        return std::nullopt;
    return files;
}

// A file of a page's companion folder, read ahead.
struct CompanionBlock {
    QString name;
    qint64 size = 0;
    QByteArray bytes;
};

// A companion folder's files read whole; none when one of them is larger
// than what is read ahead or cannot be read now.
std::optional<std::vector<CompanionBlock>> companionBlocks(const QByteArray& folder)
{
    const std::optional<std::vector<NativeFile>> files = companionFiles(folder);
    if (!files
        || std::any_of(files->begin(), files->end(), [](const NativeFile& f) { return f.size > kReadAheadBytes; }))
        return std::nullopt;
    std::vector<CompanionBlock> blocks;
    blocks.reserve(files->size());
    for (const NativeFile& file : *files) {
        CompanionBlock block {file.name, file.size, {}};
        if (!readNativeFile(file.path, &block.bytes) || block.bytes.size() != file.size)
            return std::nullopt;
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// What an import takes in: its supported files and their bytes; and the
// files it leaves out because of their type, counted on the same walk.
struct Estimate {
    qint64 bytes = 0;
    qint64 files = 0;
    int passedOver = 0;
    qint64 folders = 0; // folder items the walk with sub-directories makes
};

void addEstimate(const QByteArray& dir, Estimate& total)
{
    const Listing listing = listDirectory(dir);
    const QSet<QByteArray> files = fileNames(listing);
    for (const Entry& e : listing.entries) {
        if (e.kind == Kind::File && supported(e.name)) {
            total.bytes += e.size;
            ++total.files;
        } else if (e.kind == Kind::File) {
            ++total.passedOver;
        } else if (e.kind == Kind::Folder && !isCompanionFolder(dir, e.raw, files)) {
            ++total.folders;
            addEstimate(joined(dir, e.raw), total);
        }
    }
}

Estimate flatEstimate(const QByteArray& dir)
{
    Estimate total;
    for (const Entry& e : listDirectory(dir).entries) {
        if (e.kind != Kind::File || e.hidden)
            continue;
        if (supported(e.name)) {
            total.bytes += e.size;
            ++total.files;
        } else {
            ++total.passedOver;
        }
    }
    return total;
}

// Runs work on a thread of its own while the window keeps painting (its input
// held off, as under the hourglass), or while meanwhile, when given, keeps
// the progress going (which lets the window paint).
template <class Work>
auto offTheWindowThread(Work work, const std::function<void()>& meanwhile = {})
{
    auto result = std::async(std::launch::async, std::move(work));
    while (result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (meanwhile)
            meanwhile();
        else
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return result.get();
}

// The import's transactions. Batches are savepoints, so that an import inside
// a caller's transaction nests; outside one, releasing a batch commits it.
class Batches {
public:
    // waiting is called again and again while a commit runs (one that waits
    // for a reader of the archive may take seconds), to keep the progress
    // going; it answers true once the user asked to stop.
    Batches(MainState& state, std::function<bool()> waiting)
        : conn_(state.pQ ? state.pQ->connection() : nullptr), waiting_(std::move(waiting))
    {
        if (conn_) {
            try {
                Dataset pragma(conn_);
                pragma.setStatement(QStringLiteral("PRAGMA cache_size"));
                pragma.open();
                cacheSize_ = pragma.fieldByName(QStringLiteral("cache_size")).asInteger();
                conn_->exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kImportCacheKiB));
            } catch (const EngineError&) {
                cacheSize_.reset();
            }
            batch_.emplace(*conn_, "tm_import");
        }
        begin();
    }
    ~Batches()
    {
        commit();
        if (conn_ && cacheSize_) {
            try {
                conn_->exec(QStringLiteral("PRAGMA cache_size = %1").arg(*cacheSize_));
            } catch (const EngineError&) {
            }
        }
    }
    Batches(const Batches&) = delete;
    Batches& operator=(const Batches&) = delete;

    // One more item is in the batch; true when the batch is due to be committed.
    bool itemDone(qint64 bytes)
    {
        ++items_;
        bytes_ += bytes;
        return items_ >= kBatchItems || bytes_ >= kBatchBytes || began_.elapsed() >= kBatchMs;
    }

    void begin()
    {
        items_ = 0;
        bytes_ = 0;
        began_.start();
        if (!batch_)
            return;
        try {
            batch_->open();
        } catch (const EngineError&) {
        }
    }

    // Commits the batch. The reason when it could not be committed; then
    // nothing of the batch stays in the archive.
    QString commit()
    {
        if (!batch_ || !batch_->isOpen())
            return {};
        // A reader of the archive (a backup, another program's long read)
        // holds a commit off; it is tried again for a while, and once more
        // after a Cancel, which asks to keep what was made.
        QElapsedTimer waited;
        waited.start();
        bool cancelled = false;
        for (bool lastTry = false;;) {
            try {
                // A commit writes and syncs a whole batch, which takes longer
                // than the window may wait: it runs on a thread of its own
                // while this one waits for it. The connection is the engine's
                // serialized kind, and nothing else uses it meanwhile (long
                // work holds off whatever would).
                offTheWindowThread([this] { batch_->release(); },
                                   [&] {
                                       if (waiting_())
                                           cancelled = true;
                                   });
                return {};
            } catch (const EngineError& e) {
                const bool heldOff = conn_->lastFailureWasBusy() && conn_->inTransaction();
                if (heldOff && !lastTry && waited.elapsed() < kCommitPatienceMs) {
                    lastTry = cancelled;
                    continue;
                }
                batch_->rollback();
                return e.message();
            }
        }
    }

private:
    std::shared_ptr<Connection> conn_;
    std::function<bool()> waiting_;
    std::optional<Savepoint> batch_;
    int items_ = 0;
    qint64 bytes_ = 0;
    QElapsedTimer began_;
    std::optional<int> cacheSize_; // the connection's own, given back at the end
};

// One item's row and content land together or not at all, also when an
// exception ends the import in the middle of the item: what the item wrote is
// deleted again. (A savepoint per item would cost more: it copies every page
// the item touches into the statement journal.)
class ItemScope {
public:
    explicit ItemScope(Dataset* pQ) : pQ_(pQ) { }
    ~ItemScope()
    {
        if (done_ || id_.isEmpty() || !pQ_)
            return;
        runStatement(*pQ_, stmt::deleteFileBlocks(id_));
        runStatement(*pQ_, stmt::deleteItem(id_));
    }
    ItemScope(const ItemScope&) = delete;
    ItemScope& operator=(const ItemScope&) = delete;

    // The item's row is in, under this id.
    void inserted(const QString& id) { id_ = id; }
    void done() { done_ = true; }

private:
    Dataset* pQ_;
    QString id_;
    bool done_ = false;
};

// What goes into an item's row with it (neither, for a folder item).
struct RowContent {
    const QByteArray* bytes = nullptr; // a file's bytes
    const QByteArray* text = nullptr;  // a text item's text, in UTF-8
};

// A text file that could not be read ends the import.
struct UnreadableText {
    QString path;
    QString reason;
};

// What the walk hands to the import, in the order of the walk.
struct Step {
    enum class Kind {
        File,        // a file to import
        FolderBegin, // a folder item, whose steps follow up to its FolderEnd
        FolderEnd,
        Status,     // a line for the status bar
        Unreadable, // a text file that could not be read: the last step
    };
    Kind kind = Kind::File;
    QString path;         // File, Unreadable: the file; FolderBegin: the folder's name; Status: the line
    QString reason;       // Unreadable
    qint64 size = 0;      // File: its size on disk
    qint32 counter = 0;   // File, FolderBegin: the id counter of the item
    FileType type;        // File
    GivenContent content; // File: what was read of it ahead
    // File, a page with a companion folder: its files as the store takes
    // them, read whole; none when one of them is large or cannot be read now
    // (the store then reads them and says what went wrong).
    std::optional<std::vector<CompanionBlock>> blocks;
    qint64 heldBytes() const
    {
        qint64 held = (content.text ? content.text->size() : 0) + (content.bytes ? content.bytes->size() : 0);
        if (blocks) {
            for (const CompanionBlock& block : *blocks)
                held += block.bytes.size();
        }
        return held;
    }
};

// The steps between the walk, which reads ahead on a thread of its own, and
// the import, which stores them. Bounded, so that the walk stays only a
// little ahead; the import takes every step there is at once, so that the two
// meet rarely.
class StepQueue {
public:
    // False when the import has stopped taking steps.
    bool push(Step step)
    {
        std::unique_lock lock(mutex_);
        if (!stopped_ && (steps_.size() >= kMaxSteps || bytes_ >= kMaxBytes)) {
            pushWaiting_ = true;
            changed_.wait(lock, [&] { return stopped_ || (steps_.size() < kMaxSteps && bytes_ < kMaxBytes); });
            pushWaiting_ = false;
        }
        if (stopped_)
            return false;
        bytes_ += step.heldBytes();
        steps_.push_back(std::move(step));
        if (takeWaiting_)
            changed_.notify_all();
        return true;
    }
    // Every step there is (waiting for one at most for a while, so that the
    // window's thread gets back to its events: steps may come back empty);
    // false once the walk has ended and every step is taken.
    bool take(std::deque<Step>& steps)
    {
        steps.clear();
        std::unique_lock lock(mutex_);
        if (steps_.empty() && !ended_) {
            takeWaiting_ = true;
            changed_.wait_for(lock, std::chrono::milliseconds(20), [&] { return !steps_.empty() || ended_; });
            takeWaiting_ = false;
        }
        if (steps_.empty())
            return !ended_;
        steps.swap(steps_);
        bytes_ = 0;
        if (pushWaiting_)
            changed_.notify_all();
        return true;
    }
    // The walk has ended, with the error that ended it, if any.
    void end(std::exception_ptr error = nullptr)
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        error_ = error;
        changed_.notify_all();
    }
    // The import takes no more steps.
    void stop()
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        steps_.clear();
        changed_.notify_all();
    }
    std::exception_ptr error()
    {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    static constexpr size_t kMaxSteps = 1024;
    static constexpr qint64 kMaxBytes = qint64(16) << 20;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Step> steps_;
    qint64 bytes_ = 0;
    bool ended_ = false;
    bool stopped_ = false;
    bool pushWaiting_ = false;
    bool takeWaiting_ = false;
    std::exception_ptr error_;
};

// The walks, on the reading thread: which entries become items, in which
// order, with which id counters, and their content read ahead. Touches
// neither the archive nor the tree.
class Walk {
public:
    explicit Walk(StepQueue& queue) : queue_(queue) { }

    // False when the import stopped taking steps or a text was unreadable.
    // dir as shown, native as the file system names it.
    bool flat(const QString& dir, const QByteArray& native)
    {
        const Listing listing = readListing(dir, native);
        for (const Entry& e : listing.entries) {
            if (e.kind != Kind::File || e.hidden)
                continue;
            if (supported(e.name) && !file(joined(dir, e.name), joined(native, e.raw), e.size))
                return false;
            ++counter_;
        }
        return true;
    }

    bool recursive(const QString& dir, const QByteArray& native)
    {
        // The listing's own "." and ".." count as entries, so the first item
        // inside a folder is at least two above the folder item.
        counter_ += 2;
        const Listing listing = readListing(dir, native);
        const QSet<QByteArray> files = fileNames(listing);
        for (const Entry& e : listing.entries) {
            if (e.kind == Kind::Folder) {
                if (!isCompanionFolder(native, e.raw, files)) {
                    Step begin;
                    begin.kind = Step::Kind::FolderBegin;
                    begin.path = e.name;
                    begin.counter = counter_;
                    if (!queue_.push(std::move(begin)) || !recursive(joined(dir, e.name), joined(native, e.raw)))
                        return false;
                    Step end;
                    end.kind = Step::Kind::FolderEnd;
                    if (!queue_.push(std::move(end)))
                        return false;
                }
            } else if (e.kind == Kind::File && supported(e.name)) {
                if (!file(joined(dir, e.name), joined(native, e.raw), e.size))
                    return false;
            }
            ++counter_;
        }
        return true;
    }

private:
    Listing readListing(const QString& dir, const QByteArray& native)
    {
        Listing listing = listDirectory(native);
        if (!listing.error.isEmpty()) {
            Step status;
            status.kind = Step::Kind::Status;
            status.path = QStringLiteral("The directory \"%1\" could not be read: %2").arg(dir, listing.error);
            queue_.push(std::move(status));
        }
        return listing;
    }

    // path as shown (and titled), native as the file system names it, by
    // which it is read.
    bool file(const QString& path, const QByteArray& native, qint64 size)
    {
        Step step;
        step.path = path;
        step.size = size;
        step.counter = counter_;
        step.type = typeOf(path, native);
        const bool reachable = reachableByText(native);
        if (step.type.typeCode == kTypeText) {
            // Read before the row is made: an unreadable text leaves no item
            // without content. The text is stored as the editor would give it
            // back, without the editor's work of laying it out.
            QByteArray bytes;
            if (!readNativeFile(native, &bytes, &step.reason)) {
                step.kind = Step::Kind::Unreadable;
                queue_.push(std::move(step));
                return false;
            }
            // A file that is no text reading back unchanged is kept as a
            // file, byte for byte.
            if (const std::optional<DecodedText> decoded = decodeText(bytes)) {
                step.content.text = storedTextOf(decoded->text).toUtf8();
            } else {
                step.type.typeCode = kTypeOtherFile;
                step.content.bytes = std::move(bytes);
            }
        } else {
            // Read whole when small; a larger file, or one that cannot be read
            // now, is read by the store, which says what went wrong.
            QByteArray bytes;
            if (size <= kReadAheadBytes && readNativeFile(native, &bytes) && bytes.size() == size)
                step.content.bytes = std::move(bytes);
            else if (!reachable)
                step.content.nativeFile = native;
            const QByteArray folder = nativeCompanionFolder(native, step.type.typeCode);
            if (!folder.isEmpty() && step.content.bytes)
                step.blocks = companionBlocks(folder);
            if (!folder.isEmpty() && !step.blocks)
                step.content.companionFiles = unreachableCompanionFiles(folder);
        }
        return queue_.push(std::move(step));
    }

    StepQueue& queue_;
    qint32 counter_ = 0;
};

// A node the import adds below: the import keeps its id and the position of
// its next child itself, so that no record is read back from the tree.
struct ParentSlot {
    QTreeWidgetItem* node = nullptr;
    QString id;
    int next = 0;
};

// The import's side: each step's item stored, and its node in the tree, on
// the thread of the window while the walk reads ahead. The tree gets a node
// only for an item whose row is in; a batch that could not be committed
// takes its nodes out again, so the tree and the counts show what the
// archive holds. The first item or batch that cannot be stored ends the
// import (its folder's children would have no parent), with the reason.
class Importer {
public:
    Importer(MainState& state, ProgressScope& progress, Estimate total)
        : state_(state), progress_(progress), total_(total),
          batches_(state, [this] { return reportProgress(QString()); })
    {
    }
    ~Importer() { finish(); }

    // Items made and committed, the folder items among them.
    int itemsMade() const { return items_; }
    // Why the import stopped short of the end, when something could not be stored.
    QString failure() const { return failure_; }

    void run(QTreeWidgetItem* parent, const QString& dir, bool recursive)
    {
        StepQueue queue;
        std::thread reader([&queue, dir, recursive] {
            try {
                Walk walk(queue);
                if (recursive)
                    walk.recursive(dir, QFile::encodeName(dir));
                else
                    walk.flat(dir, QFile::encodeName(dir));
                queue.end();
            } catch (...) {
                queue.end(std::current_exception());
            }
        });
        // However the import ends, the reader is stopped and waited for.
        const auto joined = qScopeGuard([&] {
            queue.stop();
            reader.join();
        });
        makeChildren(parent); // the new children go after those still in the records
        parents_ = {ParentSlot {parent, nodeData(parent)->ID, parent->childCount()}};
        std::deque<Step> steps;
        while (queue.take(steps)) {
            // Between items only: each item stays whole.
            if (reportProgress(steps.empty() ? QString() : steps.front().path))
                return;
            for (const Step& step : steps) {
                switch (step.kind) {
                case Step::Kind::File:
                    if (reportProgress(step.path))
                        return;
                    if (!addFileItem(parents_.back(), step))
                        return;
                    ++files_;
                    bytes_ += step.size;
                    break;
                case Step::Kind::FolderBegin: {
                    QTreeWidgetItem* folder = addFolderItem(parents_.back(), step.path, step.counter);
                    if (!folder)
                        return;
                    parents_.push_back(ParentSlot {folder, nodeData(folder)->ID, 0});
                    break;
                }
                case Step::Kind::FolderEnd:
                    if (parents_.size() > 1)
                        parents_.pop_back();
                    break;
                case Step::Kind::Status:
                    state_.reportStatus(step.path);
                    break;
                case Step::Kind::Unreadable:
                    throw UnreadableText {step.path, step.reason};
                }
                if (!failure_.isEmpty())
                    return;
            }
        }
        if (std::exception_ptr error = queue.error())
            std::rethrow_exception(error);
        // The counts as they end, reaching the totals when all went in.
        reportProgress(QString());
    }

    // Commits what is still open; what cannot be committed leaves the tree
    // and the counts. Once only.
    void finish()
    {
        if (finished_)
            return;
        finished_ = true;
        endBatch();
    }

private:
    // True once the user asked to stop. The bar moves by bytes, each file
    // weighed as a little more than its bytes (an item costs a row).
    bool reportProgress(const QString& path)
    {
        constexpr qint64 kItemWeight = 16 * 1024;
        if (!lastShown_.isValid() || lastShown_.elapsed() >= kShowNodesEveryMs)
            showWaitingNodes();
        const QString text = QStringLiteral("%1 of %2 files, %3 of %4, %5 items made\n%6")
                                 .arg(files_)
                                 .arg(total_.files)
                                 .arg(sizeText(bytes_), sizeText(total_.bytes))
                                 .arg(items_)
                                 .arg(path.isEmpty() ? lastPath_ : path);
        if (!path.isEmpty())
            lastPath_ = path;
        return progress_.step(bytes_ + files_ * kItemWeight, total_.bytes + total_.files * kItemWeight, text);
    }

    // Id, parent, position and times of a new child of parent.
    TNodeData newRecord(const ParentSlot& parent, const QString& title, qint32 counter) const
    {
        const QString stamp = state_.clock ? state_.clock->timestamp() : Clock().timestamp();
        TNodeData rec;
        rec.ID = stamp + QString::number(counter);
        rec.Title = title;
        rec.ParentPaperID = parent.id;
        rec.indexid = QString::number(parent.next);
        rec.createtime = stamp;
        rec.ModifyTime = stamp;
        return rec;
    }
    // Inserts the row (with the content it is written with, if any) under
    // the record's id or, when another item holds that id already (an import
    // in the same second), under the first free id with a "-n" suffix, so
    // that storing never writes into another item's row. The record takes the
    // id used. False, with the reason, when no row could be inserted.
    bool insertRow(TNodeData& rec, bool typeCodeAsText, const RowContent& content, QString& failure)
    {
        if (!state_.pQ) {
            failure = QStringLiteral("the archive is not open");
            return false;
        }
        const QString base = rec.ID;
        QString id = base;
        stmt::ImportedItem row {.title = rec.Title,
                                .id = id,
                                .parentId = rec.ParentPaperID,
                                .position = rec.indexid,
                                .typeCode = rec.typeid_,
                                .typeCodeAsText = typeCodeAsText,
                                .hasSubFolders = rec.HasSubFolders,
                                .createTime = rec.createtime,
                                .modifyTime = rec.ModifyTime,
                                .extension = rec.ExtName,
                                .size = rec.SizeByte};
        // A text is stored as the store stores an edited text: its size is
        // the size of the text kept.
        if (content.text)
            row.size = qint32(content.text->size());
        try {
            for (int n = 1;; ++n) {
                row.id = id;
                if (insertImportedItem(*state_.pQ, row, content.bytes, content.text)) {
                    rec.ID = id;
                    return true;
                }
                id = base + u'-' + QString::number(n);
            }
        } catch (const EngineError& e) {
            failure = e.message();
            return false;
        }
    }

    // A node for the record, below parent: at once below a folder that is
    // not in the tree yet, else with the others waiting for the tree.
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, TNodeData rec)
    {
        auto* node = new TNode(std::move(rec));
        applyTreeImage(node);
        makeChildren(parent);
        if (!parent->treeWidget()) {
            parent->addChild(node);
            return node;
        }
        if (waitingNodes_.empty() || waitingNodes_.back().first != parent)
            waitingNodes_.push_back({parent, {}});
        waitingNodes_.back().second.push_back(node);
        return node;
    }

    // The waiting nodes into the tree, each parent's in one go.
    void showWaitingNodes()
    {
        for (auto& [parent, nodes] : waitingNodes_)
            parent->addChildren(nodes);
        waitingNodes_.clear();
        lastShown_.restart();
    }

    void stopAt(const TNodeData& rec, const QString& reason)
    {
        failure_ = QStringLiteral("\"%1\" could not be added to the archive: %2").arg(displayTitle(rec.Title), reason);
    }

    QTreeWidgetItem* addFolderItem(ParentSlot& parent, const QString& name, qint32 counter)
    {
        TNodeData rec = newRecord(parent, name, counter);
        rec.typeid_ = typeText(kTypeText);
        rec.HasSubFolders = true;
        rec.ExtName = QStringLiteral(".txt");
        rec.SizeByte = 0;
        return addItem(parent, std::move(rec), false, nullptr, 0);
    }

    bool addFileItem(ParentSlot& parent, const Step& step)
    {
        const QString& path = step.path;
        state_.captureSource = path;
        TNodeData rec = newRecord(parent, path.mid(path.lastIndexOf(u'/') + 1), step.counter);
        rec.typeid_ = QString::number(step.type.typeCode);
        rec.HasSubFolders = false;
        rec.ExtName = step.type.extension;
        rec.SizeByte = qint32(step.size); // the low 32 bits, as sizes are held
        return addItem(parent, std::move(rec), true, &step.content, step.size, step.blocks ? &*step.blocks : nullptr)
            != nullptr;
    }

    // The item's row, with its type code written as text for a file item (a
    // folder item's as a number), then its content when it has some, then
    // its node. A text, or a file read whole (with the files of its companion
    // folder, if it has one), goes into the archive with its row, one
    // statement each; other content (large files, read in pieces) is stored
    // after the row. Null, with the failure kept, when the item could not be
    // stored: then nothing of it stays, in the archive or in the tree.
    QTreeWidgetItem* addItem(ParentSlot& parent, TNodeData rec, bool typeCodeAsText, const GivenContent* content,
                             qint64 bytes, const std::vector<CompanionBlock>* blocks = nullptr)
    {
        RowContent whole;
        bool storeAfter = content != nullptr;
        if (content && content->text) {
            whole.text = &*content->text;
            storeAfter = false;
        } else if (content && content->bytes && !content->pageText
                   && (blocks || companionFolder(state_.captureSource, rec.typeid_.toInt()).isEmpty())) {
            whole.bytes = &*content->bytes;
            storeAfter = false;
        }
        ItemScope item(state_.pQ);
        QString failure;
        if (!insertRow(rec, typeCodeAsText, whole, failure)) {
            stopAt(rec, failure);
            return nullptr;
        }
        item.inserted(rec.ID);
        if (blocks && !storeAfter && !insertBlocks(rec.ID, *blocks))
            storeAfter = true; // the store tries again, and says what went wrong
        if (storeAfter) {
            // The item's node is made after its content is stored, so
            // there is no node for the store to update; without the tree
            // it does not search the whole tree for one.
            MainState store = state_;
            store.tree = nullptr;
            if (!storeContent(store, rec.ID, StoreScope::AnyItem, content, &failure)) {
                stopAt(rec, failure);
                return nullptr; // the item's scope takes its row out again
            }
        }
        ++items_;
        ++parent.next;
        QTreeWidgetItem* node = addNode(parent.node, std::move(rec));
        item.done();
        batchNodes_.push_back(node);
        if (batches_.itemDone(bytes) && endBatch())
            batches_.begin();
        return failure_.isEmpty() ? node : nullptr;
    }

    // Commits the batch. When that fails, its items leave the tree and the
    // counts, and the import stops. True when the batch is in.
    bool endBatch()
    {
        showWaitingNodes();
        const QString failure = batches_.commit();
        if (failure.isEmpty()) {
            batchNodes_.clear();
            return true;
        }
        const int lost = int(batchNodes_.size());
        items_ -= lost;
        // Children were made after their folder: the last first.
        for (auto it = batchNodes_.rbegin(); it != batchNodes_.rend(); ++it)
            delete *it;
        batchNodes_.clear();
        if (failure_.isEmpty())
            failure_ = lost == 1
                ? QStringLiteral("the last item could not be written to the archive: %1").arg(failure)
                : QStringLiteral("the last %1 items could not be written to the archive: %2").arg(lost).arg(failure);
        return false;
    }

    // The companion files' rows of the item id, in their order; on failure
    // none of them stays.
    bool insertBlocks(const QString& id, const std::vector<CompanionBlock>& blocks)
    {
        Dataset& pQ = *state_.pQ;
        // Rows left under this id by an item deleted earlier are not its files.
        if (!runStatement(pQ, stmt::deleteFileBlocks(id)))
            return false;
        try {
            for (size_t i = 0; i < blocks.size(); ++i)
                insertFileBlock(pQ, id, int(i), blocks[i].size, blocks[i].name, blocks[i].bytes);
            return true;
        } catch (const EngineError&) {
            runStatement(pQ, stmt::deleteFileBlocks(id));
            return false;
        }
    }

    MainState& state_;
    ProgressScope& progress_;
    const Estimate total_;
    int items_ = 0;
    qint64 files_ = 0;
    qint64 bytes_ = 0;
    QString lastPath_;
    QString failure_;
    std::vector<ParentSlot> parents_;
    std::vector<QTreeWidgetItem*> batchNodes_; // made since the last commit, in their order
    // New nodes wait for the tree, by parent in the order they were made, and
    // go in a few times a second: a node put into the tree on its own costs
    // the view work for every row, and where a screen reader listens, an
    // accessibility event each (seconds for a large import).
    std::vector<std::pair<QTreeWidgetItem*, QList<QTreeWidgetItem*>>> waitingNodes_;
    QElapsedTimer lastShown_;
    bool finished_ = false;
    // Last, so that its last commit, which reports progress, comes first when the importer goes.
    Batches batches_;
};

bool onlyFolders(const QByteArray& dir)
{
    bool folders = false;
    for (const Entry& e : listDirectory(dir).entries) {
        if (e.kind == Kind::File && !e.hidden)
            return false;
        folders = folders || e.kind == Kind::Folder;
    }
    return folders;
}

// What the import takes in, counted off the window's thread under the hourglass.
Estimate estimateOf(const QString& dir, bool recursive)
{
    WaitCursor hourglass;
    return offTheWindowThread([dir, recursive] {
        Estimate e;
        if (recursive)
            addEstimate(QFile::encodeName(dir), e);
        else
            e = flatEstimate(QFile::encodeName(dir));
        return e;
    });
}

QString passedOverText(int passedOver)
{
    if (passedOver == 1)
        return QStringLiteral(" 1 file was passed over because of its type.");
    if (passedOver > 1)
        return QStringLiteral(" %1 files were passed over because of their type.").arg(passedOver);
    return {};
}

} // namespace

QString importSummaryText(const ImportSummary& summary, const QString& directory)
{
    if (summary.onlySubdirectories)
        return QStringLiteral("Nothing was found to import in \"%1\": it holds only sub-directories, and "
                              "\"Include all subdirectories\" was not chosen.")
            .arg(directory);
    const QString text = summary.imported == 1 ? QStringLiteral("Imported 1 item.")
                                               : QStringLiteral("Imported %1 items.").arg(summary.imported);
    if (!summary.failure.isEmpty())
        return text + QStringLiteral(" The import stopped: %1.").arg(summary.failure);
    return text + passedOverText(summary.passedOver);
}

ImportPlan planDirectoryImport(MainState& state)
{
    ImportPlan plan;
    const QString dir = state.captureSource;
    const bool recursive = state.includeSubdirs;
    const Estimate total = estimateOf(dir, recursive);
    plan.bytes = total.bytes;
    plan.files = total.files;
    plan.passedOver = total.passedOver;
    plan.folders = total.folders;
    if (total.files == 0 && (!recursive || total.folders == 0)) {
        const QByteArray native = QFile::encodeName(dir);
        const QString unreadable = listDirectory(native).error;
        if (!unreadable.isEmpty())
            plan.why = QStringLiteral("The directory \"%1\" could not be read: %2").arg(dir, unreadable);
        else if (!recursive && onlyFolders(native))
            plan.why = importSummaryText(ImportSummary {.onlySubdirectories = true}, dir);
        else
            plan.why = QStringLiteral("Nothing was found to import in \"%1\": it holds no page, web archive or "
                                      "text file.")
                           .arg(dir)
                + passedOverText(total.passedOver);
        return plan;
    }
    // Totals are summed in 64 bits: a sum that wrapped past 2 GiB would skip the question.
    if (total.bytes > kAskAbove
        && !(state.prompter && state.prompter->confirm(state.window, largeImportQuestion(total.bytes)))) {
        plan.declined = true;
        plan.why = QStringLiteral("Nothing was imported from \"%1\": the import was declined.").arg(dir);
        return plan;
    }
    plan.go = true;
    return plan;
}

qint64 estimateWithSubdirs(const QString& directory)
{
    Estimate total;
    addEstimate(QFile::encodeName(directory), total);
    return total.bytes;
}

qint64 estimateWithoutSubdirs(const QString& directory)
{
    return flatEstimate(QFile::encodeName(directory)).bytes;
}

QString largeImportQuestion(qint64 total)
{
    return QStringLiteral("The total size is ") + sizeText(total)
        + QStringLiteral(",there'll be a long time to wait! Go ahead?");
}

ImportSummary directoryImport(MainState& state, const ImportPlan* planned)
{
    ImportSummary summary;
    // The tree is not reloaded under the import (another program's change
    // waits for it), so its nodes stay valid from here to the end.
    LongWorkScope longWork;
    QTreeWidgetItem* parent = state.tree ? state.tree->currentItem() : nullptr;
    if (!nodeData(parent))
        return summary;
    const QString dir = state.captureSource;
    // Children stored without their parent would be lost at the next clean-up.
    if (!state.pQ || !itemExists(*state.pQ, nodeData(parent)->ID)) {
        summary.failure = QStringLiteral(
            "the directory's own item is not in the archive, so nothing can be stored below it");
        state.reportStatus(importSummaryText(summary, dir));
        return summary;
    }

    const Estimate total = planned ? Estimate {planned->bytes, planned->files, planned->passedOver, planned->folders}
                                   : estimateOf(dir, state.includeSubdirs);
    if (state.includeSubdirs)
        state.pendingSize = qint32(qMin<qint64>(total.bytes, INT_MAX));
    // Totals are summed in 64 bits: a sum that wrapped past 2 GiB would skip the question.
    if (!planned && total.bytes > kAskAbove
        && !(state.prompter && state.prompter->confirm(state.window, largeImportQuestion(total.bytes))))
        return summary;

    std::optional<UnreadableText> unreadable;
    {
        WaitCursor hourglass;
        ProgressScope progress(state.progress, state.window, QStringLiteral("Importing"));
        // The importer commits what it made when it goes, also on Cancel.
        std::optional<Importer> importer;
        try {
            importer.emplace(state, progress, total);
            importer->run(parent, dir, state.includeSubdirs);
        } catch (const UnreadableText& e) {
            unreadable = e;
        }
        if (importer) {
            importer->finish();
            summary.imported = importer->itemsMade();
            summary.failure = importer->failure();
        }
        summary.cancelled = progress.cancelled();
        importer.reset();
        if (state.memo) {
            state.memo->clear();
            state.memo->document()->setModified(false);
        }
    }
    if (!summary.failure.isEmpty()) {
        state.reportStatus(importSummaryText(summary, dir));
    } else if (summary.cancelled) {
        state.reportStatus(QStringLiteral("%1 items were imported; the import was cancelled.").arg(summary.imported));
    } else {
        summary.passedOver = total.passedOver;
        summary.onlySubdirectories = summary.imported == 0 && !state.includeSubdirs
            && onlyFolders(QFile::encodeName(dir));
        state.reportStatus(importSummaryText(summary, dir));
    }
    // Asked once the items made so far are committed and the cursor is back.
    if (unreadable && state.prompter)
        state.prompter->error(state.window,
                              QStringLiteral("The text file \"%1\" could not be read (%2). The import stopped there.")
                                  .arg(unreadable->path, unreadable->reason));
    return summary;
}

} // namespace tallowmere
