#include "store/FullText.h"

#include "store/Connection.h"
#include "store/Savepoint.h"
#include "store/StatementCache_p.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tallowmere::fulltext {

namespace {

// The index reads titles and texts from paper itself (external content,
// through a view keyed by the map's docids, which a compaction keeps while it
// may renumber paper's rows), so the texts are not stored twice. What the
// index holds of a row must be taken out while the row still holds it: the
// BEFORE triggers do that in plain SQL. New and changed rows wait in
// paper_fts_pending for the program. CJK text is indexed as pairs in a small
// table of its own.
const char* const kSchema = R"sql(
CREATE TABLE paper_fts_map (docid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, indexed INTEGER NOT NULL DEFAULT 0,
  paired INTEGER NOT NULL DEFAULT 0);
CREATE VIEW paper_fts_source AS
  SELECT m.docid AS rowid, p.title AS title, p.plaintext AS plaintext FROM paper_fts_map m JOIN paper p ON p.id = m.id;
CREATE VIRTUAL TABLE paper_fts USING fts4(content="paper_fts_source", title, plaintext, tokenize=unicode61 "remove_diacritics=1");
CREATE VIRTUAL TABLE paper_fts_pairs USING fts4(title, plaintext, tokenize=unicode61);
CREATE TABLE paper_fts_pending (id TEXT PRIMARY KEY);
CREATE TRIGGER paper_fts_before_update BEFORE UPDATE OF id, title, plaintext ON paper BEGIN
  DELETE FROM paper_fts WHERE docid = (SELECT docid FROM paper_fts_map WHERE id = old.id AND indexed = 1);
  UPDATE paper_fts_map SET indexed = 0 WHERE id = old.id AND indexed = 1;
END;
CREATE TRIGGER paper_fts_before_delete BEFORE DELETE ON paper BEGIN
  DELETE FROM paper_fts WHERE docid = (SELECT docid FROM paper_fts_map WHERE id = old.id AND indexed = 1);
  UPDATE paper_fts_map SET indexed = 0 WHERE id = old.id AND indexed = 1;
END;
CREATE TRIGGER paper_fts_after_insert AFTER INSERT ON paper BEGIN
  INSERT OR IGNORE INTO paper_fts_pending(id) VALUES (new.id);
END;
CREATE TRIGGER paper_fts_after_update AFTER UPDATE OF id, title, plaintext ON paper BEGIN
  INSERT OR IGNORE INTO paper_fts_pending(id) VALUES (old.id);
  INSERT OR IGNORE INTO paper_fts_pending(id) VALUES (new.id);
END;
CREATE TRIGGER paper_fts_after_delete AFTER DELETE ON paper BEGIN
  INSERT OR IGNORE INTO paper_fts_pending(id) VALUES (old.id);
END;
INSERT OR IGNORE INTO paper_fts_pending(id) SELECT id FROM paper WHERE id IS NOT NULL;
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

// The part of the index's terms that a word or phrase of the query gives:
// its plain words as one quoted phrase (inside quotes the index's operators
// are plain words), prefixed when typed as a word; each run of CJK characters
// as a phrase of its pairs.
void addTerm(QStringList& terms, QStringList& cjkTerms, const QString& words, bool prefix)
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
        if (QChar::isLetterOrNumber(c) || QChar::category(c) == QChar::Mark_NonSpacing)
            word += QString::fromUcs4(&c, 1);
        else
            endWord();
    }
    endWord();
    endRun();
    if (!plain.isEmpty())
        terms << u'"' + plain.join(u' ') + (prefix ? QStringLiteral("*\"") : QStringLiteral("\""));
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

// A passage of text around the first of runs found in it, the run marked;
// otherwise fallback.
QString passageAround(const QString& text, const QStringList& runs, const QString& fallback)
{
    constexpr qsizetype kContext = 24;
    qsizetype at = -1;
    qsizetype length = 0;
    for (const QString& run : runs) {
        const qsizetype i = text.indexOf(run);
        if (i >= 0 && (at < 0 || i < at)) {
            at = i;
            length = run.size();
        }
    }
    if (at < 0)
        return fallback;
    const qsizetype from = std::max<qsizetype>(0, at - kContext);
    const qsizetype to = std::min(text.size(), at + length + kContext);
    QString out = from > 0 ? QStringLiteral("...") : QString();
    out += text.mid(from, at - from) + kMarkStart + text.mid(at, length) + kMarkEnd
        + text.mid(at + length, to - at - length);
    if (to < text.size())
        out += QStringLiteral("...");
    return out.simplified();
}

// BM25 of one phrase in one column, from matchinfo's figures.
double bm25(double tf, double docsWithHits, double rows, double length, double average)
{
    if (tf <= 0)
        return 0;
    constexpr double k1 = 1.2;
    constexpr double b = 0.75;
    const double idf = std::log(1.0 + (rows - docsWithHits + 0.5) / (docsWithHits + 0.5));
    const double norm = average > 0 ? length / average : 1.0;
    return idf * tf * (k1 + 1) / (tf + k1 * (1 - b + b * norm));
}

struct Ranked {
    qint64 docid;
    int titlePhrases; // phrases found in the title
    double score;
};

// Waiting items are indexed before a search up to this many; more (a large
// import) are left to the indexing in the background.
constexpr int kIndexBeforeSearch = 2000;
// Snippets are made for this many of the best hits.
constexpr int kSnippets = 60;

} // namespace

bool hasIndex(Connection& conn)
{
    Statement st = prepared(conn, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'paper_fts_pending'");
    return stepRow(conn, st.get(), "cannot read the archive's tables");
}

void createIndex(Connection& conn)
{
    if (hasIndex(conn))
        return;
    Savepoint savepoint(conn, "tm_fulltext");
    savepoint.open();
    conn.exec(QString::fromUtf8(kSchema));
    savepoint.release();
}

void dropIndex(Connection& conn)
{
    Savepoint savepoint(conn, "tm_fulltext");
    savepoint.open();
    conn.exec(QStringLiteral(
        "DROP TRIGGER IF EXISTS paper_fts_before_update; DROP TRIGGER IF EXISTS paper_fts_before_delete;"
        "DROP TRIGGER IF EXISTS paper_fts_after_insert; DROP TRIGGER IF EXISTS paper_fts_after_update;"
        "DROP TRIGGER IF EXISTS paper_fts_after_delete; DROP TABLE IF EXISTS paper_fts; DROP TABLE IF EXISTS paper_fts_pairs;"
        "DROP VIEW IF EXISTS paper_fts_source; DROP TABLE IF EXISTS paper_fts_map; DROP TABLE IF EXISTS paper_fts_pending;"));
    savepoint.release();
}

qint64 pendingCount(Connection& conn)
{
    if (!hasIndex(conn))
        return 0;
    Statement st = prepared(conn, "SELECT count(*) FROM paper_fts_pending");
    stepRow(conn, st.get(), "cannot count the items waiting to be indexed");
    return sqlite3_column_int64(st.get(), 0);
}

QString cjkPairs(const QString& text)
{
    QString out;
    const QList<uint> ucs = text.toUcs4();
    for (qsizetype i = 0; i < ucs.size();) {
        if (!isCjk(QChar::script(ucs[i]))) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < ucs.size() && isCjk(QChar::script(ucs[j])))
            ++j;
        for (qsizetype k = i; k + 1 < j; ++k) {
            if (!out.isEmpty())
                out += u' ';
            out += QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs.constData()) + k, 2);
        }
        i = j;
    }
    return out;
}

int indexPending(Connection& conn, int maxItems)
{
    if (maxItems <= 0 || !hasIndex(conn))
        return 0;
    QStringList ids;
    {
        Statement st = prepared(conn, "SELECT id FROM paper_fts_pending LIMIT ?");
        sqlite3_bind_int(st.get(), 1, maxItems);
        while (stepRow(conn, st.get(), "cannot read the items waiting to be indexed"))
            ids << columnText(st.get(), 0);
    }
    if (ids.isEmpty())
        return 0;

    // The index keeps what it is given in memory and writes it out when
    // anything else is written in the transaction meanwhile: so first the
    // bookkeeping of the whole batch, then the index's own inserts in a row.
    Savepoint savepoint(conn, "tm_index");
    savepoint.open();
    std::vector<qint64> toIndex;  // present rows not in the index
    std::vector<std::pair<qint64, bool>> toPair;  // present rows: docid, had pairs
    std::vector<qint64> unpair;   // rows gone that had pairs
    for (const QString& id : ids) {
        qint64 docid = -1;
        bool indexed = false, paired = false;
        {
            Statement st = prepared(conn, "SELECT docid, indexed, paired FROM paper_fts_map WHERE id = ?");
            bindText(st.get(), 1, id);
            if (stepRow(conn, st.get(), "cannot read the index")) {
                docid = sqlite3_column_int64(st.get(), 0);
                indexed = sqlite3_column_int(st.get(), 1) != 0;
                paired = sqlite3_column_int(st.get(), 2) != 0;
            }
        }
        Statement row = prepared(conn, "SELECT 1 FROM paper WHERE id = ?");
        bindText(row.get(), 1, id);
        if (stepRow(conn, row.get(), "cannot read an item to index")) {
            if (docid < 0) {
                Statement st = prepared(conn, "INSERT INTO paper_fts_map(id) VALUES (?)");
                bindText(st.get(), 1, id);
                engine::runToEnd(conn.handle(), st.get());
                docid = sqlite3_last_insert_rowid(conn.handle());
            }
            if (!indexed)
                toIndex.push_back(docid);
            toPair.emplace_back(docid, paired);
        } else if (docid >= 0) {
            if (paired)
                unpair.push_back(docid);
            Statement st = prepared(conn, "DELETE FROM paper_fts_map WHERE docid = ?");
            sqlite3_bind_int64(st.get(), 1, docid);
            engine::runToEnd(conn.handle(), st.get());
        }
        Statement st = prepared(conn, "DELETE FROM paper_fts_pending WHERE id = ?");
        bindText(st.get(), 1, id);
        engine::runToEnd(conn.handle(), st.get());
    }
    for (qint64 docid : toIndex) {
        Statement st = prepared(conn, "UPDATE paper_fts_map SET indexed = 1 WHERE docid = ?");
        sqlite3_bind_int64(st.get(), 1, docid);
        engine::runToEnd(conn.handle(), st.get());
    }

    // The words, in docid order; the row's values as they stand, which the
    // source view gives too, so that the triggers take out what went in.
    std::sort(toIndex.begin(), toIndex.end());
    for (qint64 docid : toIndex) {
        Statement st = prepared(conn, "INSERT INTO paper_fts(docid, title, plaintext) "
                                      "SELECT rowid, title, plaintext FROM paper_fts_source WHERE rowid = ?");
        sqlite3_bind_int64(st.get(), 1, docid);
        engine::runToEnd(conn.handle(), st.get());
    }

    // The pairs of CJK text: only rows that had some are deleted first, and
    // only text that may hold CJK characters is decoded.
    struct Pairs {
        qint64 docid;
        QString title, body;
    };
    std::vector<Pairs> pairs;
    std::vector<qint64> changedPairs;
    for (const auto& [docid, paired] : toPair) {
        Statement st = prepared(conn, "SELECT title, plaintext FROM paper_fts_source WHERE rowid = ?");
        sqlite3_bind_int64(st.get(), 1, docid);
        if (!stepRow(conn, st.get(), "cannot read an item to index"))
            continue;
        Pairs p{docid, mayHaveCjk(st.get(), 0) ? cjkPairs(columnText(st.get(), 0)) : QString(),
                mayHaveCjk(st.get(), 1) ? cjkPairs(columnText(st.get(), 1)) : QString()};
        const bool has = !p.title.isEmpty() || !p.body.isEmpty();
        if (paired)
            unpair.push_back(docid);
        if (has)
            pairs.push_back(std::move(p));
        if (has != paired)
            changedPairs.push_back(docid);
    }
    for (qint64 docid : unpair) {
        Statement st = prepared(conn, "DELETE FROM paper_fts_pairs WHERE docid = ?");
        sqlite3_bind_int64(st.get(), 1, docid);
        engine::runToEnd(conn.handle(), st.get());
    }
    for (qint64 docid : changedPairs) {
        Statement st = prepared(conn, "UPDATE paper_fts_map SET paired = 1 - paired WHERE docid = ?");
        sqlite3_bind_int64(st.get(), 1, docid);
        engine::runToEnd(conn.handle(), st.get());
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pairs& a, const Pairs& b) { return a.docid < b.docid; });
    for (const Pairs& p : pairs) {
        Statement st = prepared(conn, "INSERT INTO paper_fts_pairs(docid, title, plaintext) VALUES (?, ?, ?)");
        sqlite3_bind_int64(st.get(), 1, p.docid);
        bindText(st.get(), 2, p.title);
        bindText(st.get(), 3, p.body);
        engine::runToEnd(conn.handle(), st.get());
    }
    savepoint.release();
    return int(ids.size());
}

namespace {

// A query as the two match expressions it gives: for the index of words and
// for the index of CJK pairs (each empty when the query has none).
struct Match {
    QString words;
    QString pairs;
};

Match parse(const QString& query)
{
    QStringList terms, cjkTerms;
    // "..." is a phrase; an unclosed quote runs to the end.
    const QStringList parts = query.split(u'"');
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i % 2 == 1) {
            addTerm(terms, cjkTerms, parts[i], false);
        } else {
            for (const QString& word : parts[i].split(blanks, Qt::SkipEmptyParts))
                addTerm(terms, cjkTerms, word, true);
        }
    }
    return {terms.join(u' '), cjkTerms.join(u' ')};
}

// Every match of expression in table, with its rank figures from matchinfo
// ("pcnx": no lengths, which would cost a lookup per row).
std::unordered_map<qint64, Ranked> rankMatches(Connection& conn, const char* sql, const QString& expression)
{
    std::unordered_map<qint64, Ranked> out;
    Statement st = prepared(conn, sql);
    bindText(st.get(), 1, expression);
    while (stepRow(conn, st.get(), "cannot search the index")) {
        const auto* info = static_cast<const quint32*>(sqlite3_column_blob(st.get(), 1));
        const int words = sqlite3_column_bytes(st.get(), 1) / int(sizeof(quint32));
        if (!info || words < 3)
            continue;
        const quint32 phrases = info[0], columns = info[1];
        const double rows = info[2];
        const quint32* hits = info + 3;
        if (words < int(3 + 3 * phrases * columns))
            continue;
        Ranked r{sqlite3_column_int64(st.get(), 0), 0, 0};
        for (quint32 p = 0; p < phrases; ++p) {
            bool inTitle = false;
            for (quint32 c = 0; c < columns; ++c) {
                const quint32* x = hits + 3 * (p * columns + c);
                const double weight = c == 0 ? 3.0 : 1.0;
                r.score += weight * bm25(x[0], x[2], rows, 1, 1);
                inTitle = inTitle || (c == 0 && x[0] > 0);
            }
            r.titlePhrases += inTitle ? 1 : 0;
        }
        out.emplace(r.docid, r);
    }
    return out;
}

} // namespace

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

    // Every match with its figures, ranked here: few enough to sort, and
    // snippets are then made only for the best.
    std::unordered_map<qint64, Ranked> found;
    if (!match.words.isEmpty())
        found = rankMatches(conn, "SELECT docid, matchinfo(paper_fts, 'pcnx') FROM paper_fts WHERE paper_fts MATCH ?",
                            match.words);
    if (!match.pairs.isEmpty()) {
        auto pairs = rankMatches(conn, "SELECT docid, matchinfo(paper_fts_pairs, 'pcnx') FROM paper_fts_pairs "
                                       "WHERE paper_fts_pairs MATCH ?",
                                 match.pairs);
        if (match.words.isEmpty()) {
            found = std::move(pairs);
        } else {
            // Both kinds of words must match.
            for (auto it = found.begin(); it != found.end();) {
                const auto other = pairs.find(it->first);
                if (other == pairs.end()) {
                    it = found.erase(it);
                } else {
                    it->second.titlePhrases += other->second.titlePhrases;
                    it->second.score += other->second.score;
                    ++it;
                }
            }
        }
    }
    std::vector<Ranked> ranked;
    ranked.reserve(found.size());
    for (const auto& [docid, r] : found)
        ranked.push_back(r);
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
    std::unordered_map<qint64, size_t> byDocid;
    for (const Ranked& r : ranked) {
        if (int(hits.size()) >= limit)
            break;
        // Items deleted since they were indexed have no row (and are indexed away next time).
        Statement st = prepared(conn,
                                "SELECT p.id, p.title, p.typeid, p.createtime, p.modifytime, p.sizebyte, p.extname "
                                "FROM paper_fts_map m JOIN paper p ON p.id = m.id "
                                "WHERE m.docid = ?");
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
        byDocid[r.docid] = hits.size();
        hits.push_back(std::move(hit));
    }

    if (!hits.empty() && !match.words.isEmpty()) {
        QStringList wanted;
        for (const auto& [docid, index] : byDocid)
            if (int(index) < kSnippets)
                wanted << QString::number(docid);
        const QString sql = QStringLiteral("SELECT docid, snippet(paper_fts, char(2), char(3), '...', 1, 12) FROM "
                                           "paper_fts WHERE paper_fts MATCH ? AND docid IN (%1)")
                                .arg(wanted.join(u','));
        Statement st = engine::prepareOne(conn.handle(), sql.toUtf8());
        bindText(st.get(), 1, match.words);
        while (stepRow(conn, st.get(), "cannot make the snippets of the found items")) {
            const auto it = byDocid.find(sqlite3_column_int64(st.get(), 0));
            if (it != byDocid.end())
                hits[it->second].snippet = columnText(st.get(), 1).simplified();
        }
    }
    // Words found as CJK pairs have no snippet of the index: the passage is
    // cut here, around the first of them in the text.
    const QStringList runs = match.pairs.isEmpty() ? QStringList() : cjkRuns(query);
    for (size_t i = 0; i < hits.size() && int(i) < kSnippets && !runs.isEmpty(); ++i) {
        if (hits[i].snippet.contains(kMarkStart))
            continue;
        Statement text = prepared(conn, "SELECT plaintext FROM paper WHERE id = ?");
        bindText(text.get(), 1, hits[i].id);
        if (stepRow(conn, text.get(), "cannot read a found item"))
            hits[i].snippet = passageAround(columnText(text.get(), 0), runs, hits[i].snippet);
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
