#pragma once
// The full-text index of the archive: every item's title and text in an FTS4
// table inside the archive file, so it is encrypted with everything else.
//
// Triggers on paper record which items changed (by id, in plain SQL, so the
// stock shell and older copies that write the archive keep them true), new
// items are noticed by their rowids; the program indexes them: right before a
// search, in slices while the window is idle, and from nothing when an
// archive gets its index.
// Readers that know nothing of the index are not affected by it.

#include <QString>
#include <vector>

namespace tallowmere {

class Connection;

namespace fulltext {

// True when the archive has the index (its tables and triggers).
bool hasIndex(Connection& conn);

// Makes the index's tables and triggers and marks every item as waiting to be
// indexed (indexPending does the work). Does nothing when the index exists.
void createIndex(Connection& conn);

// Takes the index (tables, view, triggers) out of the archive, as an archive
// made by an older copy of the program is.
void dropIndex(Connection& conn);

// How many items wait to be indexed (changed since they were last indexed).
qint64 pendingCount(Connection& conn);

// Compares every item with the index, so that items it would not notice
// otherwise wait to be indexed too (added by another program after paper's
// rowids were renumbered). Made once at each start.
void noticeAll(Connection& conn);

// Indexes up to maxItems of the waiting items inside one savepoint and
// returns how many it did (0 when none wait or the archive has no index).
int indexPending(Connection& conn, int maxItems);

// Chinese, Japanese and Korean text as overlapping pairs of characters
// ("abcd" gives "ab bc cd"), so that any run of two or more characters of a
// longer run is found; other text gives nothing.
QString cjkPairs(const QString& text);

// A user's query as an FTS4 match expression: words matched by prefix,
// "quoted phrases" as phrases, runs of CJK characters as phrases of pairs.
// Punctuation and the index's own operators are taken as plain text. Empty
// when the query has nothing to search for.
// Only the first words and "phrases" of a query up to this many terms in
// either index are searched for: the index refuses a longer expression as a
// whole ("FTS expression tree is too large"; 4,096 terms here).
inline constexpr int kMaxQueryTerms = 4095;
QString matchExpression(const QString& query);

// How many words and "phrases" at the end of query are left out of the search
// (0 for any query of fewer than kMaxQueryTerms); used, when given, receives
// how many are searched for.
int queryWordsLeftOut(const QString& query, int* used = nullptr);

// Marks around the matching words in a hit's snippet.
inline constexpr QChar kMarkStart = QChar(0x2);
inline constexpr QChar kMarkEnd = QChar(0x3);

struct Hit {
    QString id;
    QString title;
    int typeCode = 0;
    QString createTime;
    QString modifyTime;
    qint64 size = 0;
    QString extension;
    QString snippet; // a short passage with the matching words between kMarkStart and kMarkEnd
};

// The best matches for query, best first: items with the words in their title
// above those with them only in their text, then by how well the words match.
// Waiting items are indexed first. Empty for a query with nothing to search.
// total, when given, receives the number of all matches (limit or not).
std::vector<Hit> search(Connection& conn, const QString& query, int limit = 200, qint64* total = nullptr);

// The snippet without its marks.
QString plainSnippet(const QString& snippet);

} // namespace fulltext
} // namespace tallowmere
