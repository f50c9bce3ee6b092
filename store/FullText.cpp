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

// The index: title (with its CJK pairs), text and the text's CJK pairs,
// matched without case and accents. The map gives each item a docid of its own, so that the index
// does not depend on paper's rowids (a compaction may renumber them).
const char* const kSchema = R"sql(
CREATE VIRTUAL TABLE paper_fts USING fts4(title, body, pairs, tokenize=unicode61 "remove_diacritics=1");
CREATE TABLE paper_fts_map (docid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE);
CREATE TABLE paper_fts_pending (id TEXT PRIMARY KEY);
CREATE TRIGGER paper_fts_insert AFTER INSERT ON paper BEGIN
  INSERT OR IGNORE INTO paper_fts_pending(id) VALUES (new.id);
END;
CREATE TRIGGER paper_fts_update AFTER UPDATE OF id, title, plaintext ON paper BEGIN
  INSERT OR IGNORE INTO paper_fts_pending(id) VALUES (old.id);
  INSERT OR IGNORE INTO paper_fts_pending(id) VALUES (new.id);
END;
CREATE TRIGGER paper_fts_delete AFTER DELETE ON paper BEGIN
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

// The part of the index's terms that a word or phrase of the query gives:
// its plain words as one quoted phrase (inside quotes the index's operators
// are plain words), prefixed when typed as a word; each run of CJK characters
// as a phrase of its pairs.
void addTerm(QStringList& terms, const QString& words, bool prefix)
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
        // The pairs are tokens of their own, so a phrase of them needs no column.
        if (run.size() == 1) {
            terms << u'"' + QString::fromUcs4(run.data(), 1) + QStringLiteral("*\"");
        } else if (run.size() > 1) {
            QStringList pairs;
            for (size_t k = 0; k + 1 < run.size(); ++k)
                pairs << QString::fromUcs4(run.data() + k, 2);
            terms << u'"' + pairs.join(u' ') + u'"';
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

    Savepoint savepoint(conn, "tm_index");
    savepoint.open();
    for (const QString& id : ids) {
        qint64 docid = -1;
        {
            Statement st = prepared(conn, "SELECT docid FROM paper_fts_map WHERE id = ?");
            bindText(st.get(), 1, id);
            if (stepRow(conn, st.get(), "cannot read the index"))
                docid = sqlite3_column_int64(st.get(), 0);
        }
        if (docid >= 0) {
            Statement st = prepared(conn, "DELETE FROM paper_fts WHERE docid = ?");
            sqlite3_bind_int64(st.get(), 1, docid);
            engine::runToEnd(conn.handle(), st.get());
        }
        bool present = false;
        QString title, body;
        {
            Statement st = prepared(conn, "SELECT title, plaintext FROM paper WHERE id = ?");
            bindText(st.get(), 1, id);
            if (stepRow(conn, st.get(), "cannot read an item to index")) {
                present = true;
                title = columnText(st.get(), 0);
                body = columnText(st.get(), 1);
            }
        }
        if (present) {
            if (docid < 0) {
                Statement st = prepared(conn, "INSERT INTO paper_fts_map(id) VALUES (?)");
                bindText(st.get(), 1, id);
                engine::runToEnd(conn.handle(), st.get());
                docid = sqlite3_last_insert_rowid(conn.handle());
            }
            Statement st = prepared(conn, "INSERT INTO paper_fts(docid, title, body, pairs) VALUES (?, ?, ?, ?)");
            sqlite3_bind_int64(st.get(), 1, docid);
            // A title's pairs go with the title, so that they count as a title match.
            const QString titlePairs = cjkPairs(title);
            bindText(st.get(), 2, titlePairs.isEmpty() ? title : title + u'\n' + titlePairs);
            bindText(st.get(), 3, body);
            bindText(st.get(), 4, cjkPairs(body));
            engine::runToEnd(conn.handle(), st.get());
        } else if (docid >= 0) {
            Statement st = prepared(conn, "DELETE FROM paper_fts_map WHERE docid = ?");
            sqlite3_bind_int64(st.get(), 1, docid);
            engine::runToEnd(conn.handle(), st.get());
        }
        Statement st = prepared(conn, "DELETE FROM paper_fts_pending WHERE id = ?");
        bindText(st.get(), 1, id);
        engine::runToEnd(conn.handle(), st.get());
    }
    savepoint.release();
    return int(ids.size());
}

QString matchExpression(const QString& query)
{
    QStringList terms;
    // "..." is a phrase; an unclosed quote runs to the end.
    const QStringList parts = query.split(u'"');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i % 2 == 1) {
            addTerm(terms, parts[i], false);
        } else {
            for (const QString& word : parts[i].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                addTerm(terms, word, true);
        }
    }
    return terms.join(u' ');
}

std::vector<Hit> search(Connection& conn, const QString& query, int limit, qint64* total)
{
    if (total)
        *total = 0;
    const QString match = matchExpression(query);
    if (match.isEmpty() || limit <= 0 || !hasIndex(conn))
        return {};
    indexPending(conn, kIndexBeforeSearch);

    // Every match with its figures, ranked here: few enough to sort, and
    // snippets are then made only for the best.
    std::vector<Ranked> ranked;
    {
        Statement st = prepared(conn,
                                "SELECT docid, matchinfo(paper_fts, 'pcnalx') FROM paper_fts WHERE paper_fts MATCH ?");
        bindText(st.get(), 1, match);
        while (stepRow(conn, st.get(), "cannot search the index")) {
            const auto* info = static_cast<const quint32*>(sqlite3_column_blob(st.get(), 1));
            const int words = sqlite3_column_bytes(st.get(), 1) / int(sizeof(quint32));
            if (!info || words < 3)
                continue;
            const quint32 phrases = info[0], columns = info[1];
            const double rows = info[2];
            const quint32* average = info + 3;
            const quint32* length = average + columns;
            const quint32* hits = length + columns;
            if (words < int(3 + 2 * columns + 3 * phrases * columns))
                continue;
            Ranked r {sqlite3_column_int64(st.get(), 0), 0, 0};
            for (quint32 p = 0; p < phrases; ++p) {
                for (quint32 c = 0; c < columns; ++c) {
                    const quint32* x = hits + 3 * (p * columns + c);
                    const double weight = c == 0 ? 3.0 : 1.0;
                    r.score += weight * bm25(x[0], x[2], rows, length[c], average[c]);
                    if (c == 0 && x[0] > 0)
                        ++r.titlePhrases;
                }
            }
            ranked.push_back(r);
        }
    }
    if (total)
        *total = qint64(ranked.size());
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.titlePhrases != b.titlePhrases)
            return a.titlePhrases > b.titlePhrases;
        if (a.score != b.score)
            return a.score > b.score;
        return a.docid < b.docid;
    });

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

    if (!hits.empty()) {
        QStringList wanted;
        for (const auto& [docid, index] : byDocid)
            if (int(index) < kSnippets)
                wanted << QString::number(docid);
        const QString sql = QStringLiteral("SELECT docid, snippet(paper_fts, char(2), char(3), '...', 1, 12) FROM "
                                           "paper_fts WHERE paper_fts MATCH ? AND docid IN (%1)")
                                .arg(wanted.join(u','));
        Statement st = engine::prepareOne(conn.handle(), sql.toUtf8());
        bindText(st.get(), 1, match);
        while (stepRow(conn, st.get(), "cannot make the snippets of the found items")) {
            const auto it = byDocid.find(sqlite3_column_int64(st.get(), 0));
            if (it != byDocid.end())
                hits[it->second].snippet = columnText(st.get(), 1).simplified();
        }
        // Words found only as CJK pairs are not marked by the index's
        // snippet, which may not even show them: cut the passage here.
        const QStringList runs = cjkRuns(query);
        for (size_t i = 0; i < hits.size() && int(i) < kSnippets && !runs.isEmpty(); ++i) {
            if (hits[i].snippet.contains(kMarkStart))
                continue;
            Statement text = prepared(conn, "SELECT plaintext FROM paper WHERE id = ?");
            bindText(text.get(), 1, hits[i].id);
            if (stepRow(conn, text.get(), "cannot read a found item"))
                hits[i].snippet = passageAround(columnText(text.get(), 0), runs, hits[i].snippet);
        }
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
