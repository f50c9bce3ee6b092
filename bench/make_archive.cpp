// bench-make-archive N FOLDER [--seed S] [--wide W] [--password-stdin]
//
// Makes FOLDER/bbk.dat and fills it with N items shaped like a long-used
// archive: a tree about six levels deep, folders, text notes, pages (some with
// companion files), files and web archives. With --wide W the tree has a
// branch of at least W children (one folder of W items is put in, counted in
// N, when the shape has none), for the operations that work on one branch. Everything is written through the
// program's own store code (statements on a Dataset, row editing for bodies
// and blobs), so the file is what the program itself would have made.

#include "store/Archive.h"
#include "store/ArchiveKey.h"
#include "store/Compaction.h"
#include "store/Statements.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <cstdio>
#include <vector>

namespace {

using namespace tallowmere;

constexpr int kMaxDepth = 6;
constexpr int kBatch = 2000; // items per transaction

// Each line is flushed at once, so progress lines on stderr and the summary on stdout appear as
// they are written, even when piped.
void say(FILE* to, const QString& text)
{
    std::fputs(qPrintable(text + u'\n'), to);
    std::fflush(to);
}

// Every bad argument ends here with status 2; it never returns to the caller.
[[noreturn]] void usage()
{
    say(stderr,
        QStringLiteral("usage: bench-make-archive N FOLDER [--seed S] [--wide W] [--password-stdin]\n"
                       "  makes FOLDER/bbk.dat holding N items (FOLDER is created; bbk.dat must not exist);\n"
                       "  with --wide W one branch has at least W children;\n"
                       "  with --password-stdin keyed with a password of its own, the first line of stdin"));
    std::exit(2);
}

// Kinds of item the generator makes, each mapped to a stored type code.
enum class Kind { Folder, Note, Page, PageWithFiles, File, Archive };

// Items are shaped first and inserted later; an item's children need its id as their parent id, so
// a parent must be inserted before any child.
struct Item {
    int parent = -1; // index into the item list, -1 for the top level
    // Top-level items have depth 1, their children 2, and so on up to kMaxDepth (or one more for
    // the wide folder's leaves).
    int depth = 1;
    Kind kind = Kind::Note;
    // Position among siblings, 0..k-1, set in main after shaping, possibly shuffled.
    int position = 0;
    std::vector<int> children;
    QString id; // given at insertion
};

// Word pool for titles and prose; picks are uniform over the whole array.
const char* const kWords[] = {
    "annual",    "report",   "notes",     "draft",   "budget",  "meeting", "minutes", "travel",  "plan",   "recipe",
    "garden",    "invoice",  "letter",    "summary", "project", "ideas",   "reading", "list",    "photos", "tax",
    "review",    "archive",  "manual",    "install", "guide",   "kernel",  "build",   "release", "backup", "server",
    "quarterly", "market",   "research",  "paper",   "lecture", "course",  "chapter", "history", "family", "weekend",
    "checklist", "contract", "insurance", "health",  "music",   "old",     "new",     "final",   "misc",
};
// Words with an apostrophe, mixed into titles and prose so that stored text carries quote
// characters.
const char* const kApostropheWords[] = {"Tom's", "don't", "O'Brien", "children's", "it's", "Anna's", "year's"};
// Multi-byte UTF-8 titles, used whole or appended to Latin titles and prose.
const char* const kChinese[] = {"读书笔记", "会议记录", "旅行计划", "工作总结", "学习资料", "技术文档",
                                "家庭相册", "财务报表", "项目进度", "参考文献", "日记",     "网页收藏"};
// For files, the chosen extension is both the stored extension and a suffix on the title.
const char* const kFileExts[] = {".pdf", ".png", ".jpg", ".doc", ".zip", ".xls", ".gif", ".txt", ".c", ".odt"};
// Companion file names are taken as a run of consecutive entries from a random start, wrapping at
// the end.
const char* const kCompanionNames[] = {"style.css", "logo.png", "script.js", "banner.jpg", "icon.gif", "print.css"};

// All randomness comes from one seeded generator, so the same seed and the same sequence of calls
// give the same archive; adding or reordering a draw anywhere changes everything drawn after it.
class Generator {
public:
    explicit Generator(quint32 seed) : rng_(seed) { }

    // Returns a value in [0, n).
    int below(int n) { return int(rng_.bounded(quint32(n))); }
    // Inclusive on both ends: between(1, 5) is 1 + below(5), so 1 to 5.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    // True for percent of 100 outcomes: chance(8) is true when below(100) gives 0..7.
    bool chance(int percent) { return below(100) < percent; }

    QString word() { return QString::fromLatin1(kWords[below(std::size(kWords))]); }

    QString title()
    {
        // 8 in 100 titles are one Chinese phrase, half of those with a number from 1 to 99
        // appended.
        if (chance(8))
            return QString::fromUtf8(kChinese[below(std::size(kChinese))])
                + (chance(50) ? QString::number(between(1, 99)) : QString());
        QStringList words;
        const int n = between(1, 5);
        for (int i = 0; i < n; ++i)
            words << (chance(6) ? QString::fromLatin1(kApostropheWords[below(std::size(kApostropheWords))]) : word());
        // Capitalizes the first character; every word in the pools is non-empty, so words[0][0]
        // exists.
        words[0][0] = words[0][0].toUpper();
        // 5 in 100 Latin titles get a Chinese phrase appended as a last word.
        if (chance(5))
            words << QString::fromUtf8(kChinese[below(std::size(kChinese))]);
        return words.join(u' ');
    }

    // Prose of roughly the given number of UTF-8 bytes, a few lines long.
    QString prose(int bytes)
    {
        QString text;
        int line = 0;
        // The loop measures QString length, not UTF-8 bytes, so where Chinese phrases appear
        // (three bytes per character) the UTF-8 size exceeds the requested count.
        while (text.size() < bytes) {
            if (chance(4)) {
                text += QString::fromUtf8(kChinese[below(std::size(kChinese))]);
            } else {
                text += chance(3) ? QString::fromLatin1(kApostropheWords[below(std::size(kApostropheWords))]) : word();
            }
            // Every word counts as 8 characters whatever its length; after nine words the line is
            // past 70 and each further word has a 30 in 100 chance to end the line with ".\n".
            line += 8;
            if (line > 70 && chance(30)) {
                text += QStringLiteral(".\n");
                line = 0;
            } else {
                text += u' ';
            }
        }
        return text;
    }

    // Builds a small HTML page: escaped title in head and h1, one paragraph per line of body; with
    // files it also refers to a stylesheet and an image under page.files/.
    QByteArray html(const QString& title, const QString& body, bool withFiles)
    {
        QString h = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>") + title.toHtmlEscaped()
            + QStringLiteral("</title>");
        if (withFiles)
            h += QStringLiteral("<link rel=\"stylesheet\" href=\"page.files/style.css\">");
        h += QStringLiteral("</head><body><h1>") + title.toHtmlEscaped() + QStringLiteral("</h1>\n");
        for (const QString& para : body.split(u'\n'))
            h += QStringLiteral("<p>") + para.toHtmlEscaped() + QStringLiteral("</p>\n");
        if (withFiles)
            h += QStringLiteral("<img src=\"page.files/logo.png\">\n");
        h += QStringLiteral("</body></html>\n");
        return h.toUtf8();
    }

    QByteArray bytes(int n)
    {
        QByteArray b(n, Qt::Uninitialized);
        // Four bytes per generated number; the last step copies only what is left, e.g. n = 10
        // copies 4, 4, then 2.
        for (int i = 0; i < n; i += 4) {
            const quint32 r = rng_.generate();
            std::memcpy(b.data() + i, &r, std::min(4, n - i));
        }
        return b;
    }

    // Exposed so that generateDouble and std::shuffle draw from the same stream as everything
    // else.
    QRandomGenerator& rng() { return rng_; }

private:
    QRandomGenerator rng_;
};

// The tree's shape: breadth first from the top level, each item at depth below
// the maximum getting around b children, b chosen so that N items fill about
// kMaxDepth levels.
std::vector<Item> shapeTree(int n, Generator& g)
{
    // Branching factor b is the sixth root of n, at least 2: n = 1,000,000 gives b = 10, n = 50
    // gives about 1.92, raised to 2.
    const double b = std::max(2.0, std::pow(double(n), 1.0 / kMaxDepth));
    std::vector<Item> items;
    items.reserve(n);
    // Top level is round(b), at least 3 but never more than n: n = 1,000,000 gives 10, n = 2 gives
    // 2.
    const int topLevel = std::min(n, std::max(3, int(std::lround(b))));
    for (int i = 0; i < topLevel; ++i)
        items.push_back(Item {-1, 1, Kind::Note, 0, {}, {}});
    // Breadth first: items are appended in depth order, so at walks parents level by level until n
    // items exist or no parent is left.
    for (size_t at = 0; int(items.size()) < n && at < items.size(); ++at) {
        // Since depths never decrease along the list, the first item at the deepest level means
        // every later one is there too.
        if (items[at].depth >= kMaxDepth)
            break;
        // A few items stay leaves even above the deepest level.
        if (items[at].depth > 1 && g.chance(15))
            continue;
        // Children per parent vary from 0.4b to 1.7b, at least one: with b = 10, 4 to 17.
        const int k = std::max(1, int(std::lround(b * (0.4 + 1.3 * g.rng().generateDouble()))));
        for (int c = 0; c < k && int(items.size()) < n; ++c)
            items.push_back(Item {int(at), items[at].depth + 1, Kind::Note, 0, {}, {}});
    }
    // When the deepest level is reached first, the rest go below random items
    // above it, so the top level stays small.
    std::vector<int> roomy;
    // Every item above the deepest level may still take children, including those skipped as
    // leaves in the breadth-first pass.
    for (int i = 0; i < int(items.size()); ++i)
        if (items[i].depth < kMaxDepth)
            roomy.push_back(i);
    // roomy is non-empty whenever n > 0, since top-level items have depth 1; with n = 0 this loop
    // never runs.
    while (int(items.size()) < n) {
        const int parent = roomy[g.below(int(roomy.size()))];
        items.push_back(Item {parent, items[parent].depth + 1, Kind::Note, 0, {}, {}});
        if (items.back().depth < kMaxDepth)
            roomy.push_back(int(items.size()) - 1);
    }

    // Children lists are built only now, in index order, from the parent links.
    for (int i = 0; i < int(items.size()); ++i)
        if (items[i].parent >= 0)
            items[items[i].parent].children.push_back(i);

    // Items with children are mostly folders; leaves split 40 notes, 22 pages, 10 pages with
    // files, 18 files and 10 archives out of 100.
    for (Item& it : items) {
        if (!it.children.empty()) {
            it.kind = g.chance(75) ? Kind::Folder : Kind::Note; // notes with sub-notes too
        } else {
            const int r = g.below(100);
            it.kind = r < 40 ? Kind::Note
                : r < 62     ? Kind::Page
                : r < 72     ? Kind::PageWithFiles
                : r < 90     ? Kind::File
                             : Kind::Archive;
        }
    }
    return items;
}

int mostChildren(const std::vector<Item>& items, int topLevel)
{
    // The top level counts as a branch too, so its size is the starting value.
    int most = topLevel;
    for (const Item& it : items)
        most = std::max(most, int(it.children.size()));
    return most;
}

// The shape of n items with one branch of at least wide children: when the
// usual shape has none, a folder of wide leaves goes below the first top-level
// item, in place of as many items of the usual shape.
std::vector<Item> shapeTreeWithWide(int n, int wide, Generator& g)
{
    const auto countTop = [](const std::vector<Item>& items) {
        return int(std::count_if(items.begin(), items.end(), [](const Item& it) { return it.parent < 0; }));
    };
    std::vector<Item> items = shapeTree(n, g);
    // With no --wide, or when some branch is already wide enough, the first shape is kept.
    if (wide <= 0 || mostChildren(items, countTop(items)) >= wide)
        return items;
    // Reshapes with n - wide - 1 items so that adding one folder and wide leaves gives exactly n;
    // main requires n >= wide + 2, so items[0] exists. This second shape draws fresh values and
    // differs from the first.
    items = shapeTree(n - wide - 1, g);
    const int folder = int(items.size());
    // items[0] is a top-level item, since shapeTree puts the top level first, so the new folder
    // sits at depth 2.
    items.push_back(Item {0, 2, Kind::Folder, 0, {}, {}});
    items[0].children.push_back(folder);
    // A leaf kind cannot hold children, so item 0 becomes a folder; a note keeps its kind, as
    // notes may hold sub-notes.
    if (items[0].kind != Kind::Folder && items[0].kind != Kind::Note)
        items[0].kind = Kind::Folder;
    // The wide folder's leaves take the same kind split as ordinary leaves, all at depth 3.
    for (int c = 0; c < wide; ++c) {
        const int r = g.below(100);
        const Kind kind = r < 40 ? Kind::Note
            : r < 62             ? Kind::Page
            : r < 72             ? Kind::PageWithFiles
            : r < 90             ? Kind::File
                                 : Kind::Archive;
        items[folder].children.push_back(int(items.size()));
        items.push_back(Item {folder, 3, kind, 0, {}, {}});
    }
    return items;
}

// Folders and notes share code 4; insert tells them apart by the hasSubFolders flag, which is set
// only for folders.
int typeCode(Kind k)
{
    switch (k) {
    case Kind::Folder:
    case Kind::Note:
        return 4;
    case Kind::Page:
        return 5;
    case Kind::PageWithFiles:
        return 10;
    case Kind::File:
        return 0;
    case Kind::Archive:
        return 8;
    }
    return 0;
}

// Inserts one item per call on the shared dataset: its row, then its body and content, then any
// companion file rows; the clock starts at a fixed time and only moves forward.
class Filler {
public:
    Filler(Dataset& ds, Generator& g) : ds_(ds), g_(g), clock_(QDateTime(QDate(2011, 3, 14), QTime(9, 26, 53))) { }

    // parentId must be the id of an item already inserted, or "0" for the top level.
    void insert(Item& item, const QString& parentId)
    {
        // Ids are the creation time; a second item in the same second gets a counter suffix.
        advanceClock();
        const QString stamp = clock_.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // counter_ is never reset, so suffixes keep growing over the whole run: three items in one
        // second get the stamp, then stamp plus "1", then "2", and a later repeat in another
        // second continues from "3".
        item.id = stamp == lastStamp_ ? stamp + QString::number(++counter_) : stamp;
        lastStamp_ = stamp;

        const int type = typeCode(item.kind);
        QString title = g_.title();
        QString ext;
        QString body;
        QByteArray content;
        qint64 size = 0;
        // Folders get no body or content; notes get prose only; pages and archives get prose plus
        // an HTML or MIME wrapper as content; files get random bytes.
        switch (item.kind) {
        case Kind::Folder:
            ext = QStringLiteral(".txt");
            break;
        case Kind::Note:
            ext = QStringLiteral(".txt");
            body = g_.prose(g_.chance(80) ? g_.between(200, 1500) : g_.between(1500, 6000));
            // Stored size is the UTF-8 size of a note's body, the content size for the other kinds
            // with content, and 0 for folders.
            size = body.toUtf8().size();
            break;
        case Kind::Page:
        case Kind::PageWithFiles:
            ext = QStringLiteral(".htm");
            body = g_.prose(g_.between(300, 3000));
            content = g_.html(title, body, item.kind == Kind::PageWithFiles);
            size = content.size();
            break;
        case Kind::File:
            ext = QString::fromLatin1(kFileExts[g_.below(std::size(kFileExts))]);
            title += ext;
            content = g_.bytes(g_.chance(85) ? g_.between(500, 8000) : g_.between(8000, 64000));
            size = content.size();
            break;
        case Kind::Archive:
            ext = QStringLiteral(".mht");
            body = g_.prose(g_.between(300, 2000));
            content = QByteArrayLiteral(
                          "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\n"
                          "Content-Type: text/html; charset=\"utf-8\"\r\n\r\n")
                + g_.html(title, body, false) + g_.bytes(g_.between(500, 6000)).toBase64()
                + QByteArrayLiteral("\r\n--b--\r\n");
            size = content.size();
            break;
        }
        // The first 19 characters of the id are the bare timestamp, which drops any counter
        // suffix.
        const QString created = item.id.left(19);
        // 30 in 100 notes look edited later, between one minute and 200 days after creation; the
        // clock itself is not moved by this.
        const QString modified = item.kind == Kind::Note && g_.chance(30)
            ? clock_.addSecs(g_.between(60, 86400 * 200)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
            : created;

        const QString sql = stmt::insertImportedItem({.title = title,
                                                      .id = item.id,
                                                      .parentId = parentId,
                                                      .position = QString::number(item.position),
                                                      .typeCode = QString::number(type),
                                                      .hasSubFolders = item.kind == Kind::Folder,
                                                      .createTime = created,
                                                      .modifyTime = modified,
                                                      .extension = ext,
                                                      .size = qint32(size)});
        // Errors are thrown as EngineError, which main catches and ends with status 1.
        if (!runStatement(ds_, sql))
            throw EngineError(QStringLiteral("cannot insert item %1").arg(item.id));

        // Folders have neither body nor content and skip the second step.
        if (!body.isEmpty() || !content.isEmpty())
            storeContent(item.id, body, content);
        if (item.kind == Kind::PageWithFiles)
            storeCompanionFiles(item.id);
        ++made_;
        // Counts content bytes only, not prose bodies or companion blocks.
        blobBytes_ += content.size();
    }

    qint64 blobBytes() const { return blobBytes_; }
    int companionRows() const { return companionRows_; }

private:
    void advanceClock()
    {
        // Mostly bursts (imports, quick captures) and now and then a pause of hours or days.
        const int r = g_.below(100);
        // 40 in 100 steps take no time (giving counter suffixes), 45 take 1 to 30 s, 12 take a
        // minute to two hours, and 3 take two hours to three days.
        const int secs = r < 40 ? 0
            : r < 85            ? g_.between(1, 30)
            : r < 97            ? g_.between(60, 7200)
                                : g_.between(7200, 86400 * 3);
        clock_ = clock_.addSecs(secs);
    }

    // The body and the bytes go in as the program stores content: select the
    // one row, edit, set the fields, post.
    void storeContent(const QString& id, const QString& body, const QByteArray& content)
    {
        // An empty result means the row just inserted was not found, which is treated as an error.
        if (!runQuery(ds_, stmt::selectForStoring(id)) || ds_.eof())
            throw EngineError(QStringLiteral("cannot select item %1").arg(id));
        ds_.edit();
        if (!body.isEmpty())
            ds_.fieldByName(QStringLiteral("plaintext")).setValue(body);
        if (!content.isEmpty()) {
            QBuffer in;
            in.setData(content);
            in.open(QIODevice::ReadOnly);
            ds_.fieldByName(QStringLiteral("content")).loadFromStream(in);
        }
        // Closing after the post frees the dataset for the next statement.
        ds_.post();
        ds_.close();
    }

    void storeCompanionFiles(const QString& id)
    {
        // One to three files; first = 5 with n = 3 names them print.css, style.css, logo.png.
        const int n = g_.between(1, 3);
        const int first = g_.below(int(std::size(kCompanionNames)));
        std::vector<QByteArray> blocks;
        for (int i = 0; i < n; ++i) {
            blocks.push_back(g_.bytes(g_.between(300, 12000)));
            const QString name = QString::fromLatin1(kCompanionNames[(first + i) % std::size(kCompanionNames)]);
            // Each row is inserted with its size and name first; the bytes go in below.
            if (!runStatement(ds_, stmt::insertFileBlock(id, i, blocks.back().size(), name)))
                throw EngineError(QStringLiteral("cannot insert a companion file of %1").arg(id));
        }
        if (!runQuery(ds_, stmt::selectFileBlocksForStoring(id)))
            throw EngineError(QStringLiteral("cannot select the companion files of %1").arg(id));
        // Each row's edit is posted when the dataset moves on to the next.
        for (size_t i = 0; !ds_.eof() && i < blocks.size(); ++i) {
            ds_.edit();
            // The buffer reads blocks[i] in place, so blocks must stay alive until the field is
            // loaded.
            QBuffer in(&blocks[i]);
            in.open(QIODevice::ReadOnly);
            ds_.fieldByName(QStringLiteral("block")).loadFromStream(in);
            ds_.next();
            // Counts only rows that received bytes; if fewer rows come back than blocks, the rest
            // stay without bytes.
            ++companionRows_;
        }
        ds_.close();
    }

    Dataset& ds_;
    Generator& g_;
    QDateTime clock_;
    QString lastStamp_;
    int counter_ = 0;
    int made_ = 0;
    int companionRows_ = 0;
    qint64 blobBytes_ = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    // With no --seed, the seed is 1, so runs without it repeat exactly.
    quint32 seed = 1;
    // Each option is removed with its value once read, so only the two positional arguments
    // remain.
    if (const int at = args.indexOf(QStringLiteral("--seed")); at >= 0) {
        if (at + 1 >= args.size())
            usage();
        bool ok = false;
        seed = args.at(at + 1).toUInt(&ok);
        if (!ok)
            usage();
        args.remove(at, 2);
    }
    int wide = 0;
    if (const int at = args.indexOf(QStringLiteral("--wide")); at >= 0) {
        bool ok = false;
        // A missing value leaves ok false, which ends in usage.
        wide = at + 1 < args.size() ? args.at(at + 1).toInt(&ok) : 0;
        if (!ok || wide < 1)
            usage();
        args.remove(at, 2);
    }
    QByteArray password;
    if (const int at = args.indexOf(QStringLiteral("--password-stdin")); at >= 0) {
        char line[1024];
        if (!std::fgets(line, sizeof line, stdin))
            usage();
        // Drops the trailing newline if one was read, then clears the stack buffer so the password
        // is left only in the QByteArray.
        password = QByteArray(line).chopped(line[std::strlen(line) - 1] == '\n' ? 1 : 0);
        wipe(line, sizeof line);
        if (password.isEmpty())
            usage();
        // This option takes no value, so only one entry is removed.
        args.remove(at);
    }
    if (args.size() != 2)
        usage();
    bool ok = false;
    const int n = args.at(0).toInt(&ok);
    // The wide shape needs at least one ordinary item besides the folder and its wide leaves,
    // hence n >= wide + 2.
    if (!ok || n < 0 || (wide > 0 && n < wide + 2))
        usage();
    const QString folder = args.at(1);
    if (!QDir().mkpath(folder)) {
        say(stderr, QStringLiteral("bench-make-archive: cannot make the folder %1").arg(folder));
        return 1;
    }
    const QString path = QDir(folder).absoluteFilePath(QString::fromUtf8(kArchiveFileName));

    QElapsedTimer timer;
    timer.start();
    Generator g(seed);
    // The whole shape is drawn before any row is written, from the same generator the filler uses
    // later.
    std::vector<Item> items = shapeTreeWithWide(n, wide, g);

    // Positions 0..k-1 among siblings; for about a third of the parents they
    // are shuffled, as after moves and inserts above or below.
    std::vector<int> topLevel;
    for (int i = 0; i < int(items.size()); ++i)
        if (items[i].parent < 0)
            topLevel.push_back(i);
    // Positions are 0..k-1 in child order; in 35 of 100 sibling groups they are shuffled.
    auto placeChildren = [&](std::vector<int>& kids) {
        std::vector<int> positions(kids.size());
        for (size_t i = 0; i < kids.size(); ++i)
            positions[i] = int(i);
        if (g.chance(35))
            std::shuffle(positions.begin(), positions.end(), g.rng());
        for (size_t i = 0; i < kids.size(); ++i)
            items[kids[i]].position = positions[i];
    };
    // Top level first, then each item's children in index order; this order of draws is part of
    // what the seed reproduces.
    placeChildren(topLevel);
    for (Item& it : items)
        placeChildren(it.children);

    int deepest = 0;
    for (const Item& it : items)
        deepest = std::max(deepest, it.depth);

    try {
        // Timing covers shaping, filling and any key change.
        createArchive(path);
        Dataset ds;
        if (!openArchiveDatabase(ds, path))
            throw EngineError(QStringLiteral("cannot open the new archive %1").arg(path));
        runStatement(ds, QStringLiteral("insert into config (times, ifonlyhtm) values (0, 0)"));
        Filler filler(ds, g);
        const auto connection = ds.connection();

        // Items are inserted in an order that mixes the branches (a parent always
        // before its children), as an archive grows over the years; so row order,
        // id order and tree order all differ.
        std::vector<int> ready(topLevel.begin(), topLevel.end());
        int done = 0;
        // Rows go in transactions of kBatch items, with a commit and a fresh begin after each
        // batch.
        connection->begin();
        while (!ready.empty()) {
            // A random ready item is taken out by moving the last one into its slot, then its
            // children become ready, so branches interleave while parents still precede children.
            const int pick = g.below(int(ready.size()));
            const int i = ready[pick];
            ready[pick] = ready.back();
            ready.pop_back();
            Item& it = items[i];
            filler.insert(it, it.parent < 0 ? QStringLiteral("0") : items[it.parent].id);
            ready.insert(ready.end(), it.children.begin(), it.children.end());
            if (++done % kBatch == 0) {
                connection->commit();
                // Progress appears every 20,000 items, that is every tenth batch.
                if (done % 20000 == 0)
                    say(stderr, QStringLiteral("  %1 items, %2 s").arg(done).arg(timer.elapsed() / 1000.0, 0, 'f', 1));
                connection->begin();
            }
        }
        // Commits the last, partial batch.
        connection->commit();
        ds.close();
        // The dataset lets go of its connection before the file is rekeyed.
        ds.setConnection({});
        if (!password.isEmpty())
            changeArchiveKey(QFileInfo(path).absolutePath() + u'/', ArchiveKey(), ArchiveKey::forNewFile(password));

        const double seconds = timer.elapsed() / 1000.0;
        const qint64 fileSize = QFileInfo(path).size();
        say(stdout, QStringLiteral("archive     %1").arg(path));
        say(stdout, QStringLiteral("items       %1 (depth %2, seed %3)").arg(done).arg(deepest).arg(seed));
        // The top level is counted as a branch here too.
        say(stdout, QStringLiteral("widest      %1 children").arg(mostChildren(items, int(topLevel.size()))));
        say(stdout, QStringLiteral("companion   %1 fileblock rows").arg(filler.companionRows()));
        say(stdout, QStringLiteral("content     %1 MB of blobs").arg(filler.blobBytes() / 1e6, 0, 'f', 1));
        say(stdout,
            QStringLiteral("time        %1 s (%2 items/s)")
                .arg(seconds, 0, 'f', 2)
                .arg(seconds > 0 ? done / seconds : 0.0, 0, 'f', 0));
        say(stdout, QStringLiteral("file size   %1 bytes (%2 MB)").arg(fileSize).arg(fileSize / 1e6, 0, 'f', 1));
    } catch (const EngineError& e) {
        say(stderr, QStringLiteral("bench-make-archive: ") + e.message());
        return 1;
    }
    return 0;
}
