#include "store/FullText.h"

#include "store/Connection.h"
#include "store/Savepoint.h"
#include "store/StatementCache_p.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tallowmere::fulltext {

namespace {

// The index reads titles and texts from paper itself (external content,
// through a view keyed by the map's docids, which a compaction keeps while it
// may renumber paper's rows), so the texts are not stored twice. What the
// index holds of a row must be taken out while the row still holds it: the
// BEFORE triggers do that in plain SQL. Changed and deleted rows wait in
// paper_fts_pending for the program. New rows are noticed by their rowids,
// above the last one seen (paper_fts_seen): a trigger on every insert would
// cost each insert a trigger program of its own, which an import pays for in
// full. A deletion of the last row lowers the mark, since SQLite gives its
// rowid out again; rowids renumbered (a compaction, VACUUM) and a start get a
// full comparison with the map. Triggers run only for rows that the index
// knows. CJK text is indexed as pairs in a small table of its own.
const char* const kSchema = R"sql(
CREATE TABLE paper_fts_map (docid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, indexed INTEGER NOT NULL DEFAULT 0,
  paired INTEGER NOT NULL DEFAULT 0);
CREATE VIEW paper_fts_source AS
  SELECT m.docid AS rowid, p.title AS title, p.plaintext AS plaintext FROM paper_fts_map m JOIN paper p ON p.id = m.id;
CREATE VIRTUAL TABLE paper_fts USING fts4(content="paper_fts_source", title, plaintext, tokenize=unicode61 "remove_diacritics=1");
CREATE VIRTUAL TABLE paper_fts_pairs USING fts4(title, plaintext, tokenize=unicode61);
CREATE TABLE paper_fts_pending (id TEXT PRIMARY KEY);
CREATE TABLE paper_fts_seen (one INTEGER PRIMARY KEY CHECK (one = 1), last INTEGER NOT NULL);
INSERT INTO paper_fts_seen VALUES (1, 0);
CREATE TRIGGER paper_fts_before_update BEFORE UPDATE OF id, title, plaintext ON paper
WHEN EXISTS (SELECT 1 FROM paper_fts_map WHERE id = old.id AND indexed = 1) BEGIN
  DELETE FROM paper_fts WHERE docid = (SELECT docid FROM paper_fts_map WHERE id = old.id);
  UPDATE paper_fts_map SET indexed = 0 WHERE id = old.id;
END;
CREATE TRIGGER paper_fts_before_delete BEFORE DELETE ON paper
WHEN EXISTS (SELECT 1 FROM paper_fts_map WHERE id = old.id AND indexed = 1) BEGIN
  DELETE FROM paper_fts WHERE docid = (SELECT docid FROM paper_fts_map WHERE id = old.id);
  UPDATE paper_fts_map SET indexed = 0 WHERE id = old.id;
END;
CREATE TRIGGER paper_fts_after_update AFTER UPDATE OF id, title, plaintext ON paper
WHEN new.id IS NOT old.id OR EXISTS (SELECT 1 FROM paper_fts_map WHERE id = old.id) BEGIN
  INSERT OR IGNORE INTO paper_fts_pending(id) VALUES (old.id);
  INSERT OR IGNORE INTO paper_fts_pending(id) VALUES (new.id);
END;
CREATE TRIGGER paper_fts_after_delete AFTER DELETE ON paper BEGIN
  INSERT OR IGNORE INTO paper_fts_pending(id) VALUES (old.id);
  UPDATE paper_fts_seen SET last = (SELECT coalesce(max(rowid), 0) FROM paper)
    WHERE last >= old.rowid AND old.rowid > (SELECT coalesce(max(rowid), 0) FROM paper);
END;

)sql";

using engine::Statement;

// A kept statement of the connection, ready to bind.
Statement prepared(Connection& conn, const char* sql)
{
    return conn.statements().take(QByteArray(sql));
}

void bindText(sqlite3_stmt* st, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(st, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt* st, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, column)),
                             sqlite3_column_bytes(st, column));
}

bool stepRow(Connection& conn, sqlite3_stmt* st, const char* what)
{
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        engine::fail(conn.handle(), QString::fromLatin1(what));
    return false;
}

bool isCjk(QChar::Script script)
{
    return script == QChar::Script_Han || script == QChar::Script_Hiragana || script == QChar::Script_Katakana
        || script == QChar::Script_Hangul || script == QChar::Script_Bopomofo;
}

// True when a text column may hold CJK characters: all of them are three
// bytes or more in UTF-8, led by a byte from 0xE1 on. A cheap test before the
// text is decoded.
bool mayHaveCjk(sqlite3_stmt* st, int column)
{
    const auto* p = static_cast<const unsigned char*>(sqlite3_column_text(st, column));
    const int n = sqlite3_column_bytes(st, column);
    return p && std::any_of(p, p + n, [](unsigned char c) { return c >= 0xE1 && c <= 0xF0; });
}

// A word of the query as it is looked for in a snippet's text.
struct Word {
    QString folded;
    bool prefix;
};

bool isWordChar(char32_t c)
{
    return QChar::isLetterOrNumber(c) || QChar::category(c) == QChar::Mark_NonSpacing;
}

// A word without case and accents, as the index compares words.
QString fold(QStringView word)
{
    bool ascii = true;
    for (QChar c : word)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return word.toString().toLower();
    QString out = word.toString().normalized(QString::NormalizationForm_KD);
    out.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    return out.toCaseFolded();
}

// The part of the index's terms that a word or phrase of the query gives:
// its plain words as one quoted phrase (inside quotes the index's operators
// are plain words), prefixed when typed as a word; each run of CJK characters
// as a phrase of its pairs.
void addTerm(QStringList& terms, QStringList& cjkTerms, std::vector<Word>& folded, const QString& words, bool prefix)
{
    QStringList plain;
    QString word;
    std::u32string run;
    auto endWord = [&] {
        if (!word.isEmpty())
            plain << word;
        word.clear();
    };
    auto endRun = [&] {
        // Pairs are looked up in the table of pairs, as a phrase.
        if (run.size() == 1) {
            cjkTerms << u'"' + QString::fromUcs4(run.data(), 1) + QStringLiteral("*\"");
        } else if (run.size() > 1) {
            QStringList pairs;
            for (size_t k = 0; k + 1 < run.size(); ++k)
                pairs << QString::fromUcs4(run.data() + k, 2);
            cjkTerms << u'"' + pairs.join(u' ') + u'"';
        }
        run.clear();
    };
    for (char32_t c : words.toUcs4()) {
        if (isCjk(QChar::script(c))) {
            endWord();
            run.push_back(c);
            continue;
        }
        endRun();
        if (isWordChar(c))
            word += QString::fromUcs4(&c, 1);
        else
            endWord();
    }
    endWord();
    endRun();
    if (!plain.isEmpty())
        terms << u'"' + plain.join(u' ') + (prefix ? QStringLiteral("*\"") : QStringLiteral("\""));
    for (qsizetype i = 0; i < plain.size(); ++i)
        folded.push_back({fold(plain[i]), prefix && i + 1 == plain.size()});
}

// The runs of CJK characters of a query.
QStringList cjkRuns(const QString& query)
{
    QStringList runs;
    QString run;
    for (char32_t c : query.toUcs4()) {
        if (isCjk(QChar::script(c))) {
            run += QString::fromUcs4(&c, 1);
        } else if (!run.isEmpty()) {
            runs << run;
            run.clear();
        }
    }
    if (!run.isEmpty())
        runs << run;
    return runs;
}

// A short passage of text around the first of the query's words or CJK runs
// found in it, each of them there between the marks; the text's beginning
// when none is in it (the item matched by its title).
QString makeSnippet(const QString& text, const std::vector<Word>& words, const QStringList& runs)
{
    constexpr qsizetype kBefore = 20;
    constexpr qsizetype kLength = 160;
    std::vector<std::pair<qsizetype, qsizetype>> marks; // start, length
    qsizetype windowEnd = text.size();
    auto found = [&](qsizetype at, qsizetype length) {
        if (marks.empty())
            windowEnd = std::min(text.size(), at + kLength);
        marks.emplace_back(at, length);
    };
    for (qsizetype i = 0; i < windowEnd && !words.empty();) {
        if (!text[i].isLetterOrNumber() && text[i].category() != QChar::Mark_NonSpacing && !text[i].isSurrogate()) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < text.size()
               && (text[j].isLetterOrNumber() || text[j].category() == QChar::Mark_NonSpacing || text[j].isSurrogate()))
            ++j;
        const QString word = fold(QStringView(text).mid(i, j - i));
        if (std::any_of(words.begin(), words.end(),
                        [&](const Word& w) { return w.prefix ? word.startsWith(w.folded) : word == w.folded; }))
            found(i, j - i);
        i = j;
    }
    for (const QString& run : runs) {
        for (qsizetype at = text.indexOf(run); at >= 0 && at < windowEnd; at = text.indexOf(run, at + run.size()))
            found(at, run.size());
    }
    std::sort(marks.begin(), marks.end());
    // The passage begins a few words before the first mark, on a word's
    // beginning, so that a narrow column still shows the mark.
    qsizetype from = marks.empty() ? 0 : std::max<qsizetype>(0, marks.front().first - kBefore);
    if (from > 0) {
        const qsizetype space = text.indexOf(u' ', from);
        if (space >= 0 && space < marks.front().first)
            from = space + 1;
    }
    const qsizetype to = std::min(text.size(), from + kLength);
    QString out = from > 0 ? QStringLiteral("...") : QString();
    qsizetype at = from;
    for (const auto& [start, length] : marks) {
        if (start < at || start + length > to)
            continue;
        out += text.mid(at, start - at) + kMarkStart + text.mid(start, length) + kMarkEnd;
        at = start + length;
    }
    out += text.mid(at, to - at);
    if (to < text.size())
        out += QStringLiteral("...");
    return out.simplified();
}

struct Ranked {
    qint64 docid;
    int titlePhrases; // phrases found in the title
    double score;
};

// The page cache a search keeps (KiB).
constexpr int kCacheKiB = 32768;
// Waiting items are indexed before a search up to this many; more (a large
// import) are left to the indexing in the background.
constexpr int kIndexBeforeSearch = 200;

// A connection's default page cache (2 MB) is smaller than the lists of a
// common word and than what indexing merges: pages kept decrypted are not
// read and decrypted again by the next keystroke's search or the next batch.
void keepPages(Connection& conn)
{
    Statement st = prepared(conn, "PRAGMA cache_size");
    if (stepRow(conn, st.get(), "cannot read the page cache's size") && sqlite3_column_int64(st.get(), 0) > -kCacheKiB
        && sqlite3_column_int64(st.get(), 0) < kCacheKiB / 4)
        conn.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kCacheKiB));
}

} // namespace

bool hasIndex(Connection& conn)
{
    Statement st = prepared(conn, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'paper_fts_seen'");
    return stepRow(conn, st.get(), "cannot read the archive's tables");
}

void createIndex(Connection& conn)
{
    // A read-only archive is searched with what its index holds, if it has one.
    if (conn.readOnly() || hasIndex(conn))
        return;
    // What an index of an earlier layout left goes first.
    dropIndex(conn);
    Savepoint savepoint(conn, "tm_fulltext");
    savepoint.open();
    conn.exec(QString::fromUtf8(kSchema));
    savepoint.release();
}

void dropIndex(Connection& conn)
{
    Savepoint savepoint(conn, "tm_fulltext");
    savepoint.open();
    conn.exec(
        QStringLiteral("DROP TRIGGER IF EXISTS paper_fts_before_update; DROP TRIGGER IF EXISTS paper_fts_before_delete;"
                       "DROP TRIGGER IF EXISTS paper_fts_after_insert; DROP TRIGGER IF EXISTS paper_fts_after_update;"
                       "DROP TRIGGER IF EXISTS paper_fts_after_delete; DROP TABLE IF EXISTS paper_fts; DROP TABLE IF "
                       "EXISTS paper_fts_pairs;"
                       "DROP TABLE IF EXISTS paper_fts_seen;"
                       "DROP VIEW IF EXISTS paper_fts_source; DROP TABLE IF EXISTS paper_fts_map; DROP TABLE IF EXISTS "
                       "paper_fts_pending;"));
    savepoint.release();
}

namespace {

// More new rows than this are looked for in the index of ids rather than by rowid.
constexpr qint64 kNoticeByRowid = 2000;

// Rows added since the last look are put with the waiting ones: those above
// the last rowid seen, or, with everything (or when paper's rowids went below
// the mark), every row that the map lacks.
void noticeNew(Connection& conn, bool everything)
{
    if (conn.readOnly())
        return;
    qint64 top = 0, last = 0;
    {
        Statement st = prepared(conn, "SELECT (SELECT coalesce(max(rowid), 0) FROM paper), last FROM paper_fts_seen");
        if (!stepRow(conn, st.get(), "cannot read the index"))
            return;
        top = sqlite3_column_int64(st.get(), 0);
        last = sqlite3_column_int64(st.get(), 1);
    }
    if (!everything && top == last)
        return;
    // All of them through the index of ids, which is far smaller than the
    // rows; a few new ones through the rowids. Many new ones (an index made
    // from nothing, a large import by another program) through the index of
    // ids too: the rowids would read every new row whole.
    const bool all = everything || top < last;
    const bool many = top - last > kNoticeByRowid;
    const char* const missing = all ? "SELECT id FROM paper p WHERE id IS NOT NULL AND NOT EXISTS "
                                      "(SELECT 1 FROM paper_fts_map m WHERE m.id = p.id)"
        : many                      ? "SELECT id FROM paper p WHERE +rowid > ?1 AND id IS NOT NULL AND NOT EXISTS "
                                      "(SELECT 1 FROM paper_fts_map m WHERE m.id = p.id)"
                                    : "SELECT id FROM paper p WHERE rowid > ?1 AND id IS NOT NULL AND NOT EXISTS "
                                      "(SELECT 1 FROM paper_fts_map m WHERE m.id = p.id)";
    // Read first, so that nothing is written (and no reader of the file kept
    // waiting) when nothing is new.
    bool any = false;
    {
        Statement st = prepared(conn, (QByteArray(missing) + " LIMIT 1").constData());
        if (!all)
            sqlite3_bind_int64(st.get(), 1, last);
        any = stepRow(conn, st.get(), "cannot read the items to index");
    }
    if (!any && top == last)
        return;
    Savepoint savepoint(conn, "tm_notice");
    savepoint.open();
    if (any) {
        Statement st = prepared(conn,
                                (QByteArray("INSERT OR IGNORE INTO paper_fts_pending(id) ") + missing).constData());
        if (!all)
            sqlite3_bind_int64(st.get(), 1, last);
        engine::runToEnd(conn.handle(), st.get());
    }
    if (top != last) {
        Statement mark = prepared(conn, "UPDATE paper_fts_seen SET last = ?");
        sqlite3_bind_int64(mark.get(), 1, top);
        engine::runToEnd(conn.handle(), mark.get());
    }
    savepoint.release();
}

} // namespace

void noticeAll(Connection& conn)
{
    if (hasIndex(conn))
        noticeNew(conn, true);
}

qint64 pendingCount(Connection& conn)
{
    if (!hasIndex(conn))
        return 0;
    noticeNew(conn, false);
    Statement st = prepared(conn, "SELECT count(*) FROM paper_fts_pending");
    stepRow(conn, st.get(), "cannot count the items waiting to be indexed");
    return sqlite3_column_int64(st.get(), 0);
}

namespace {

// The pairs of UTF-8 text, as UTF-8. Only the characters outside ASCII are
// decoded (the rest cannot be CJK), and the pairs are copied as bytes: most
// text of an archive has no CJK at all, and the rest is mostly ASCII.
QByteArray cjkPairsUtf8(const char* text, qsizetype n)
{
    QByteArray out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    qsizetype previous = -1; // where the CJK character just before begins, -1 when none is
    for (qsizetype i = 0; i < n;) {
        const unsigned char lead = s[i];
        if (lead < 0x80) {
            previous = -1;
            ++i;
            continue;
        }
        // Invalid bytes count as one character that is not CJK, as decoding them would.
        int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        char32_t c = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : lead & 0x1F;
        bool valid = length > 1 && lead < 0xF5 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            valid = (s[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        valid = valid
            && c >= (length == 4       ? 0x10000u
                         : length == 3 ? 0x800u
                                       : 0x80u)
            && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        if (!valid)
            length = 1;
        if (valid && isCjk(QChar::script(c))) {
            if (previous >= 0) {
                if (!out.isEmpty())
                    out += ' ';
                out.append(text + previous, i + length - previous);
            }
            previous = i;
        } else {
            previous = -1;
        }
        i += length;
    }
    return out;
}

// The pairs of a text column, without decoding text that has no CJK.
QByteArray columnPairs(sqlite3_stmt* st, int column)
{
    if (!mayHaveCjk(st, column))
        return {};
    return cjkPairsUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, column)),
                        sqlite3_column_bytes(st, column));
}

} // namespace

QString cjkPairs(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return QString::fromUtf8(cjkPairsUtf8(utf8.constData(), utf8.size()));
}

int indexPending(Connection& conn, int maxItems)
{
    if (maxItems <= 0 || conn.readOnly() || !hasIndex(conn))
        return 0;
    noticeNew(conn, false);
    keepPages(conn);
    {
        Statement st = prepared(conn, "SELECT 1 FROM paper_fts_pending LIMIT 1");
        if (!stepRow(conn, st.get(), "cannot read the items waiting to be indexed"))
            return 0;
    }

    // A batch is worked in a few statements over all of it (the batch the
    // outer loop of each join: without statistics the planner would rather
    // scan a whole table in the order wanted than sort), and every text is
    // read once: the words go to the index as the row is read, its CJK pairs
    // after. The index keeps what it is given in memory and writes it out
    // when a row comes out of docid order, so the rows come in docid order and
    // the bookkeeping is written after them.
    Savepoint savepoint(conn, "tm_index");
    savepoint.open();
    auto run = [&](const char* sql) {
        Statement st = prepared(conn, sql);
        if (sqlite3_bind_parameter_count(st.get()) > 0)
            sqlite3_bind_int(st.get(), 1, maxItems);
        engine::runToEnd(conn.handle(), st.get());
        return sqlite3_changes(conn.handle());
    };
    conn.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS fts_batch (id TEXT PRIMARY KEY)"));
    run("DELETE FROM temp.fts_batch");
    const int batch = run("INSERT INTO temp.fts_batch(id) SELECT id FROM paper_fts_pending LIMIT ?");
    if (batch == 0) {
        savepoint.release();
        return 0;
    }

    // Rows gone: their words went with the row (the triggers), their pairs
    // go here.
    std::vector<qint64> unpair;
    {
        Statement st = prepared(conn,
                                "SELECT m.docid FROM temp.fts_batch b CROSS JOIN paper_fts_map m ON m.id = b.id "
                                "WHERE m.paired = 1 AND NOT EXISTS (SELECT 1 FROM paper p WHERE p.id = b.id)");
        while (stepRow(conn, st.get(), "cannot read the index"))
            unpair.push_back(sqlite3_column_int64(st.get(), 0));
    }
    run("DELETE FROM paper_fts_map WHERE id IN (SELECT id FROM temp.fts_batch) "
        "AND NOT EXISTS (SELECT 1 FROM paper p WHERE p.id = paper_fts_map.id)");
    // New rows get docids in the order of their rows in paper.
    run("INSERT INTO paper_fts_map(id) SELECT p.id FROM temp.fts_batch b CROSS JOIN paper p ON p.id = b.id "
        "WHERE NOT EXISTS (SELECT 1 FROM paper_fts_map m WHERE m.id = b.id) ORDER BY p.rowid");
    run("DELETE FROM paper_fts_pending WHERE id IN (SELECT id FROM temp.fts_batch)");

    struct Pairs {
        qint64 docid;
        QByteArray title, body;
    };
    std::vector<Pairs> pairs;
    std::vector<std::pair<qint64, int>> flags; // docid, paired now
    {
        // The batch put in docid order first: sorting the rows read would
        // copy every text of the batch into the sorter.
        conn.exec(
            QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS fts_order (docid INTEGER PRIMARY KEY, id TEXT NOT NULL, "
                           "indexed INTEGER NOT NULL, paired INTEGER NOT NULL)"));
        run("DELETE FROM temp.fts_order");
        run("INSERT INTO temp.fts_order(docid, id, indexed, paired) SELECT m.docid, m.id, m.indexed, m.paired "
            "FROM temp.fts_batch b CROSS JOIN paper_fts_map m ON m.id = b.id");
        Statement rows = prepared(conn,
                                  "SELECT o.docid, o.indexed, o.paired, p.title, p.plaintext "
                                  "FROM temp.fts_order o CROSS JOIN paper p ON p.id = o.id ORDER BY o.docid");
        Statement insert = prepared(conn, "INSERT INTO paper_fts(docid, title, plaintext) VALUES (?, ?, ?)");
        sqlite3_stmt* const st = rows.get();
        while (stepRow(conn, st, "cannot read an item to index")) {
            const qint64 docid = sqlite3_column_int64(st, 0);
            const bool paired = sqlite3_column_int(st, 2) != 0;
            if (sqlite3_column_int(st, 1) == 0) {
                sqlite3_bind_int64(insert.get(), 1, docid);
                sqlite3_bind_value(insert.get(), 2, sqlite3_column_value(st, 3));
                sqlite3_bind_value(insert.get(), 3, sqlite3_column_value(st, 4));
                engine::runToEnd(conn.handle(), insert.get());
                sqlite3_reset(insert.get());
            }
            Pairs p {docid, columnPairs(st, 3), columnPairs(st, 4)};
            const bool has = !p.title.isEmpty() || !p.body.isEmpty();
            if (paired)
                unpair.push_back(docid);
            if (has)
                pairs.push_back(std::move(p));
            if (has != paired)
                flags.emplace_back(docid, has ? 1 : 0);
        }
    }
    run("UPDATE paper_fts_map SET indexed = 1 WHERE indexed = 0 AND id IN (SELECT id FROM temp.fts_batch) "
        "AND EXISTS (SELECT 1 FROM paper p WHERE p.id = paper_fts_map.id)");
    // The flags through a table of the connection's own: one update per row
    // of the map costs more than indexing the row's pairs. Below, one
    // statement each, bound again for every row (a lookup in the connection's
    // cache per row costs more than the row's write).
    if (!flags.empty()) {
        conn.exec(
            QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS fts_flags (docid INTEGER PRIMARY KEY, paired INTEGER)"));
        Statement st = prepared(conn, "INSERT INTO temp.fts_flags(docid, paired) VALUES (?, ?)");
        for (const auto& [docid, paired] : flags) {
            sqlite3_bind_int64(st.get(), 1, docid);
            sqlite3_bind_int(st.get(), 2, paired);
            engine::runToEnd(conn.handle(), st.get());
            sqlite3_reset(st.get());
        }
        run("UPDATE paper_fts_map SET paired = (SELECT f.paired FROM temp.fts_flags f WHERE f.docid = "
            "paper_fts_map.docid) "
            "WHERE docid IN (SELECT docid FROM temp.fts_flags)");
        run("DELETE FROM temp.fts_flags");
    }
    if (!unpair.empty()) {
        Statement st = prepared(conn, "DELETE FROM paper_fts_pairs WHERE docid = ?");
        for (qint64 docid : unpair) {
            sqlite3_bind_int64(st.get(), 1, docid);
            engine::runToEnd(conn.handle(), st.get());
            sqlite3_reset(st.get());
        }
    }
    if (!pairs.empty()) {
        Statement st = prepared(conn, "INSERT INTO paper_fts_pairs(docid, title, plaintext) VALUES (?, ?, ?)");
        for (const Pairs& p : pairs) {
            sqlite3_bind_int64(st.get(), 1, p.docid);
            // Empty rather than null, as a column without pairs has always been stored.
            sqlite3_bind_text(st.get(), 2, p.title.constData(), int(p.title.size()), SQLITE_STATIC);
            sqlite3_bind_text(st.get(), 3, p.body.constData(), int(p.body.size()), SQLITE_STATIC);
            engine::runToEnd(conn.handle(), st.get());
            sqlite3_reset(st.get());
        }
    }
    run("DELETE FROM temp.fts_batch");
    run("DELETE FROM temp.fts_order");
    savepoint.release();
    return batch;
}

namespace {

// A query as the two match expressions it gives: for the index of words and
// for the index of CJK pairs (each empty when the query has none).
struct Match {
    QString words;
    QString pairs;
    std::vector<Word> plain; // the query's words, folded, for marking them in a snippet
    QStringList runs;        // its runs of CJK characters
    int used = 0;            // words and "phrases" of the query searched for
    int leftOut = 0;         // those after them, which the index could not take
};

Match parse(const QString& query)
{
    QStringList terms, cjkTerms;
    std::vector<Word> folded;
    Match m;
    // The query's words and phrases in order, each searched for while the
    // index takes them (it refuses an expression of more terms as a whole).
    QStringList units;
    QList<bool> quoted;
    // "..." is a phrase; an unclosed quote runs to the end.
    const QStringList parts = query.split(u'"');
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i % 2 == 1) {
            units << parts[i];
            quoted << true;
        } else {
            for (const QString& word : parts[i].split(blanks, Qt::SkipEmptyParts)) {
                units << word;
                quoted << false;
            }
        }
    }
    qsizetype stop = units.size();
    for (qsizetype i = 0; i < units.size(); ++i) {
        const qsizetype termsBefore = terms.size(), cjkBefore = cjkTerms.size();
        const size_t foldedBefore = folded.size();
        addTerm(terms, cjkTerms, folded, units[i], !quoted[i]);
        if (terms.size() > kMaxQueryTerms || cjkTerms.size() > kMaxQueryTerms) {
            terms.resize(termsBefore);
            cjkTerms.resize(cjkBefore);
            folded.resize(foldedBefore);
            stop = i;
            break;
        }
    }
    for (qsizetype i = 0; i < units.size(); ++i)
        (i < stop ? m.used : m.leftOut) += units[i].trimmed().isEmpty() ? 0 : 1;
    m.words = terms.join(u' ');
    m.pairs = cjkTerms.join(u' ');
    m.plain = std::move(folded);
    // The CJK runs of the words searched for.
    m.runs = cjkRuns(stop < units.size() ? units.mid(0, stop).join(u' ') : query);
    return m;
}

// Every match of expression in table in docid order, with its rank figures
// from matchinfo: "pcy", the hits of each phrase in each column of the row.
// Figures of the whole table ("x", "l") would cost a second pass over every
// match or a lookup per row; so every phrase counts alike, a hit in the title
// three times one in the text, and more hits count less and less.
std::vector<Ranked> rankMatches(Connection& conn, const char* sql, const QString& expression)
{
    constexpr double k1 = 1.2;
    std::vector<Ranked> out;
    Statement st = prepared(conn, sql);
    bindText(st.get(), 1, expression);
    while (stepRow(conn, st.get(), "cannot search the index")) {
        const auto* info = static_cast<const quint32*>(sqlite3_column_blob(st.get(), 1));
        const int words = sqlite3_column_bytes(st.get(), 1) / int(sizeof(quint32));
        if (!info || words < 2)
            continue;
        const quint32 phrases = info[0], columns = info[1];
        const quint32* hits = info + 2;
        if (words < int(2 + phrases * columns))
            continue;
        Ranked r {sqlite3_column_int64(st.get(), 0), 0, 0};
        for (quint32 p = 0; p < phrases; ++p) {
            for (quint32 c = 0; c < columns; ++c) {
                const double tf = hits[p * columns + c];
                if (tf > 0)
                    r.score += (c == 0 ? 3.0 : 1.0) * tf * (k1 + 1) / (tf + k1);
            }
            r.titlePhrases += hits[p * columns] > 0 ? 1 : 0;
        }
        out.push_back(r);
    }
    return out;
}

} // namespace

int queryWordsLeftOut(const QString& query, int* used)
{
    const Match m = parse(query);
    if (used)
        *used = m.used;
    return m.leftOut;
}

QString matchExpression(const QString& query)
{
    const Match m = parse(query);
    return m.pairs.isEmpty() ? m.words : m.words.isEmpty() ? m.pairs : m.words + u' ' + m.pairs;
}

std::vector<Hit> search(Connection& conn, const QString& query, int limit, qint64* total)
{
    if (total)
        *total = 0;
    const Match match = parse(query);
    if ((match.words.isEmpty() && match.pairs.isEmpty()) || limit <= 0 || !hasIndex(conn))
        return {};
    indexPending(conn, kIndexBeforeSearch);

    keepPages(conn);

    // Every match with its figures, ranked here: few enough to sort, and
    // snippets are then made only for the best.
    std::vector<Ranked> ranked;
    if (!match.words.isEmpty())
        ranked = rankMatches(conn, "SELECT docid, matchinfo(paper_fts, 'pcy') FROM paper_fts WHERE paper_fts MATCH ?",
                             match.words);
    if (!match.pairs.isEmpty()) {
        auto pairs = rankMatches(conn,
                                 "SELECT docid, matchinfo(paper_fts_pairs, 'pcy') FROM paper_fts_pairs "
                                 "WHERE paper_fts_pairs MATCH ?",
                                 match.pairs);
        if (match.words.isEmpty()) {
            ranked = std::move(pairs);
        } else {
            // Both kinds of words must match: the two lists are in docid order.
            std::vector<Ranked> both;
            auto other = pairs.begin();
            for (const Ranked& r : ranked) {
                while (other != pairs.end() && other->docid < r.docid)
                    ++other;
                if (other != pairs.end() && other->docid == r.docid)
                    both.push_back({r.docid, r.titlePhrases + other->titlePhrases, r.score + other->score});
            }
            ranked = std::move(both);
        }
    }
    if (total)
        *total = qint64(ranked.size());
    auto better = [](const Ranked& a, const Ranked& b) {
        if (a.titlePhrases != b.titlePhrases)
            return a.titlePhrases > b.titlePhrases;
        if (a.score != b.score)
            return a.score > b.score;
        return a.docid < b.docid;
    };
    // Deleted items may still be among them until they are indexed away, so
    // a few more than wanted are put in order.
    const size_t wanted = std::min(ranked.size(), size_t(limit) + 64);
    std::partial_sort(ranked.begin(), ranked.begin() + qsizetype(wanted), ranked.end(), better);
    ranked.resize(wanted);

    std::vector<Hit> hits;
    for (const Ranked& r : ranked) {
        if (int(hits.size()) >= limit)
            break;
        // Items deleted since they were indexed have no row (and are indexed away next time).
        Statement st = prepared(conn,
                                "SELECT p.id, p.title, p.typeid, p.createtime, p.modifytime, p.sizebyte, p.extname, "
                                "p.plaintext FROM paper_fts_map m JOIN paper p ON p.id = m.id WHERE m.docid = ?");
        sqlite3_bind_int64(st.get(), 1, r.docid);
        if (!stepRow(conn, st.get(), "cannot read a found item"))
            continue;
        Hit hit;
        hit.id = columnText(st.get(), 0);
        hit.title = columnText(st.get(), 1);
        hit.typeCode = sqlite3_column_int(st.get(), 2);
        hit.createTime = columnText(st.get(), 3);
        hit.modifyTime = columnText(st.get(), 4);
        hit.size = sqlite3_column_int64(st.get(), 5);
        hit.extension = columnText(st.get(), 6);
        hit.snippet = makeSnippet(columnText(st.get(), 7), match.plain, match.runs);
        hits.push_back(std::move(hit));
    }
    return hits;
}

QString plainSnippet(const QString& snippet)
{
    QString out = snippet;
    out.remove(kMarkStart);
    out.remove(kMarkEnd);
    return out;
}

} // namespace tallowmere::fulltext
