// The full-text index on a real archive: what a query finds and in which
// order, that writes by any path (the stock shell among them) are indexed,
// and that readers knowing nothing of the index are not disturbed.

#include "store/Archive.h"
#include "store/Compaction.h"
#include "store/FullText.h"
#include "store/Statements.h"
#include "store/TypeCode.h"
#include "tests/support/ArchiveFixture.h"

#include <QtTest>

using namespace tallowmere;
using namespace tallowmere::test;

namespace {

// One row to insert. Its id string is also used as the row's create and modify time, so the ids
// double as timestamps.
struct Item {
    const char* id;
    const char* title;
    const char* text;
};

// A small archive whose items each answer one kind of query.
const Item kItems[] = {
    {"2024-01-01 10:00:01", "Café au lait", "A recipe for the morning."},
    {"2024-01-01 10:00:02", "Ships", "The old harbor was full of boats at dawn."},
    {"2024-01-01 10:00:03", "Harbor master", "Notes on tides."},
    {"2024-01-01 10:00:04", "Chinese notes", "这是一个中文字符的测试文本"},
    {"2024-01-01 10:00:05", "Quotes", "quick brown fox jumps over the lazy dog"},
    {"2024-01-01 10:00:06", "Reversed", "the dog is lazy and the fox is brown and quick"},
    {"2024-01-01 10:00:07", "Operators AND OR NOT", "C++ and e-mail: a-b"},
};

// Writes an item in two steps. The insert statement sets title, id, parent, type and times. The
// row is then reopened with selectForStoring and its plaintext field is edited and posted. The
// text therefore reaches the row through a later edit, not through the insert itself.
void insert(Connection& conn, const Item& item)
{
    // The no-op deleter lets the dataset share the caller's connection without owning it. When the
    // dataset goes away at the end of this function, the connection stays open for the caller.
    Dataset ds(std::shared_ptr<Connection>(&conn, [](Connection*) {}));
    QVERIFY(runStatement(ds,
                         stmt::insertItem({.title = QString::fromUtf8(item.title),
                                           .id = QString::fromUtf8(item.id),
                                           .parentId = QStringLiteral("0"),
                                           .typeCode = kTypeText,
                                           .createTime = QString::fromUtf8(item.id),
                                           .modifyTime = QString::fromUtf8(item.id),
                                           .extension = QStringLiteral(".txt")})));
    QVERIFY(runQuery(ds, stmt::selectForStoring(QString::fromUtf8(item.id))));
    ds.edit();
    // The text goes in as raw bytes, so each item's UTF-8 literal is stored unchanged, CJK
    // characters included.
    ds.fieldByName(QStringLiteral("plaintext")).setText(QByteArray(item.text));
    ds.post();
    ds.close();
}

// Keeps the hits in the order search returned them, so comparing against an expected list also
// checks the ranking.
QStringList titles(const std::vector<fulltext::Hit>& hits)
{
    QStringList out;
    for (const auto& h : hits)
        out << h.title;
    return out;
}

} // namespace

// Each test builds its own archive through ArchiveFolder. The exception is queries, whose data
// rows all share one archive.
class TestFullText : public QObject {
    Q_OBJECT
private slots:
    // An empty expected list means the query must find nothing. Rows with two titles fix the order
    // as well as the set.
    void queries_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected"); // titles, best first
        QTest::newRow("no accents finds accents") << "cafe" << QStringList {"Café au lait"};
        QTest::newRow("accents find plain") << "CAFÉ" << QStringList {"Café au lait"};
        // "harb" matches the title "Harbor master" and the word "harbor" inside the text of Ships;
        // the title match is expected first.
        QTest::newRow("prefix") << "harb" << QStringList {"Harbor master", "Ships"};
        QTest::newRow("title beats text") << "harbor" << QStringList {"Harbor master", "Ships"};
        QTest::newRow("phrase") << "\"quick brown fox\"" << QStringList {"Quotes"};
        QTest::newRow("words in any order") << "fox quick" << QStringList {"Quotes", "Reversed"};
        QTest::newRow("chinese part of a longer run") << "中文" << QStringList {"Chinese notes"};
        QTest::newRow("chinese longer part") << "字符的测" << QStringList {"Chinese notes"};
        // Neither the pair "文中" nor its characters in that order appear in the Chinese text, so
        // nothing is found.
        QTest::newRow("chinese not in order") << "文中" << QStringList {};
        QTest::newRow("no match") << "zeppelin" << QStringList {};
        QTest::newRow("operators are words") << "AND OR" << QStringList {"Operators AND OR NOT"};
        // A leading minus does not exclude "fox": both rows that contain fox are still found.
        QTest::newRow("minus is no operator") << "-fox" << QStringList {"Quotes", "Reversed"};
        QTest::newRow("punctuation only") << "*:()\"-^" << QStringList {};
        QTest::newRow("empty") << "" << QStringList {};
        QTest::newRow("unclosed quote") << "\"lazy dog" << QStringList {"Quotes"};
        // "title:ships" is treated as plain words, not as a search on the title column. Neither
        // word appears as searched in any row, so it finds nothing.
        QTest::newRow("column names are words") << "title:ships" << QStringList {};
        // More terms than the index takes in one expression: the first ones are searched for.
        QTest::newRow("more words than fit")
            << QStringList(5000, QStringLiteral("harbor")).join(u' ') << QStringList {"Harbor master", "Ships"};
        QTest::newRow("more cjk words than fit")
            << QStringList(5000, QStringLiteral("中文")).join(u' ') << QStringList {"Chinese notes"};
        // 4095 phrases reach the limit that wordsLeftOut shows. "zeppelin", the 4096th term, is
        // left out, so the row with "quick brown" in order is still found. Reversed has those
        // words out of order and stays out.
        QTest::newRow("more phrases than fit") << QStringList(4095, QStringLiteral("\"quick brown\"")).join(u' ')
                + QStringLiteral(" zeppelin") << QStringList {"Quotes"};
    }

    // "used" is how many terms are searched, and "leftOut" how many are dropped. The limit is 4095
    // terms per index.
    void wordsLeftOut_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("used");
        QTest::addColumn<int>("leftOut");
        // The quoted phrase counts as one term, so harbor, the phrase and 中文 make 3.
        QTest::newRow("few") << "harbor \"quick fox\" 中文" << 3 << 0;
        QTest::newRow("just fits") << QStringList(4095, QStringLiteral("w")).join(u' ') << 4095 << 0;
        QTest::newRow("one more") << QStringList(4096, QStringLiteral("w")).join(u' ') << 4095 << 1;
        // "中文" is counted apart from the Latin words, so it fits. "x" is the 4096th Latin word and
        // is left out, giving used = 4095 + 1 = 4096 and leftOut = 1.
        QTest::newRow("mixed words count per index")
            << QStringList(4095, QStringLiteral("w")).join(u' ') + QStringLiteral(" 中文 x") << 4096 << 1;
        // Punctuation-only terms count as used but never fill the limit: 5000 of them, none left
        // out.
        QTest::newRow("punctuation fits anywhere") << QStringList(5000, QStringLiteral("*")).join(u' ') << 5000 << 0;
    }

    void wordsLeftOut()
    {
        QFETCH(QString, query);
        QFETCH(int, used);
        QFETCH(int, leftOut);
        // Starts at -1 so that a call which never writes the count fails the compare.
        int searched = -1;
        QCOMPARE(fulltext::queryWordsLeftOut(query, &searched), leftOut);
        QCOMPARE(searched, used);
    }

    void queries()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        // Static, so the archive and connection live across every data row of queries. They are
        // built only on the first row. The index is created before the items are inserted, so
        // their writes go in while the index already exists.
        static ArchiveFolder archive;
        static std::shared_ptr<Connection> conn;
        if (!conn) {
            conn = archive.connect();
            fulltext::createIndex(*conn);
            for (const Item& item : kItems)
                insert(*conn, item);
        }
        const auto hits = fulltext::search(*conn, query);
        QCOMPARE(titles(hits), expected);
        // Every hit must carry a snippet; the title names the failing hit.
        for (const auto& h : hits)
            QVERIFY2(!h.snippet.isEmpty(), qPrintable(h.title));
    }

    // Every row's title and text is findable after each kind of write, and a
    // deleted row no longer is; the stock shell writes through the triggers.
    void writesKeepTheIndexTrue()
    {
        ArchiveFolder archive;
        {
            // The inner block drops this connection before the shell opens the archive file.
            auto conn = archive.connect();
            fulltext::createIndex(*conn);
            insert(*conn, kItems[1]);
        }
        // Another program: rename, new text, a new row, a deletion.
        const ShellResult shell = runShell(
            archive.path,
            QStringLiteral("UPDATE paper SET title = 'Galleons' WHERE id = '2024-01-01 10:00:02';"
                           "INSERT INTO paper(id, title, ParentPaperID, indexid, typeid, plaintext) "
                           "VALUES ('2024-01-02 09:00:00', 'Lighthouse', '0', 1, 4, 'beacon keeper');"
                           "INSERT INTO paper(id, title, ParentPaperID, indexid, typeid) VALUES ('2024-01-02 "
                           "09:00:01', 'Gone', '0', 2, 4);"
                           "DELETE FROM paper WHERE id = '2024-01-02 09:00:01';"));
        QCOMPARE(shell.exitCode, 0);
        auto conn = archive.connect();
        // Changes made by the shell are waiting to be indexed at this point. Only searches follow,
        // and the count is 0 at the end, so searching brings the waiting rows in.
        QVERIFY(fulltext::pendingCount(*conn) > 0);
        QCOMPARE(titles(fulltext::search(*conn, "galleons")), QStringList {"Galleons"});
        // The Ships text holds no word "ships", so a hit could only come from the old title.
        QCOMPARE(titles(fulltext::search(*conn, "ships")), QStringList {});
        QCOMPARE(titles(fulltext::search(*conn, "beacon")), QStringList {"Lighthouse"});
        // The row titled Gone was inserted and deleted in the same shell run, so it must not be
        // found.
        QCOMPARE(titles(fulltext::search(*conn, "gone")), QStringList {});
        QCOMPARE(fulltext::pendingCount(*conn), 0);
    }

    // An archive of today gets its index from nothing; readers that know
    // nothing of it (the stock shell, the program's own statements) work on.
    void indexBuiltFromNothing()
    {
        ArchiveFolder archive;
        {
            auto conn = archive.connect();
            // Writes without an index present. hasIndex is then false, and search returns no hits
            // rather than failing.
            fulltext::dropIndex(*conn);
            for (const Item& item : kItems)
                insert(*conn, item);
            QVERIFY(!fulltext::hasIndex(*conn));
            QCOMPARE(fulltext::search(*conn, "harbor").size(), size_t(0));
            fulltext::createIndex(*conn);
            // Creating the index over existing rows leaves each of the 7 rows waiting to be
            // indexed.
            QCOMPARE(fulltext::pendingCount(*conn), qint64(std::size(kItems)));
            int done = 0;
            // Indexes at most 3 rows per call. For 7 rows the calls return 3, 3, 1, then 0, which
            // ends the loop with done = 7.
            while (int n = fulltext::indexPending(*conn, 3))
                done += n;
            QCOMPARE(done, int(std::size(kItems)));
            fulltext::createIndex(*conn); // a second time changes nothing
            QCOMPARE(fulltext::pendingCount(*conn), qint64(0));
        }
        // The shell must see all rows and an intact file. The expected output is "7\nok".
        const ShellResult shell = runShell(archive.path,
                                           QStringLiteral("SELECT count(*) FROM paper; PRAGMA integrity_check;"));
        QCOMPARE(shell.out, QStringLiteral("%1\nok").arg(std::size(kItems)));
        Dataset pQ;
        // The program's own way of opening an archive must still work with the index in place.
        QVERIFY(openArchiveDatabase(pQ, archive.path));
    }

    // A compaction may renumber paper's rows; the index follows ids.
    void compactionKeepsTheIndex()
    {
        ArchiveFolder archive;
        {
            auto conn = archive.connect();
            fulltext::createIndex(*conn);
            for (const Item& item : kItems)
                insert(*conn, item);
            // Indexing after the inserts and again after the deletions leaves nothing waiting
            // before the compaction.
            fulltext::indexPending(*conn, 100);
            Dataset ds(conn);
            QVERIFY(runStatement(ds, stmt::deleteItem(QString::fromUtf8(kItems[0].id))));
            QVERIFY(runStatement(ds, stmt::deleteItem(QString::fromUtf8(kItems[1].id))));
            fulltext::indexPending(*conn, 100);
        }
        QVERIFY(compactArchive(archive.folder()));
        auto conn = archive.connect();
        const auto hits = fulltext::search(*conn, "harbor");
        QCOMPARE(titles(hits), QStringList {"Harbor master"});
        // The hit's id must still be the Harbor master item's id after the rows are renumbered.
        QCOMPARE(hits.front().id, QString::fromUtf8(kItems[2].id));
    }

    // New rows are noticed by rowid: a deletion of the last row gives its
    // rowid out again, and a compaction renumbers the rows below the mark.
    void newRowsAreNoticed()
    {
        ArchiveFolder archive;
        {
            auto conn = archive.connect();
            fulltext::createIndex(*conn);
            for (const Item& item : kItems)
                insert(*conn, item);
            QCOMPARE(titles(fulltext::search(*conn, "tides")), QStringList {"Harbor master"});
        }
        // Deletes the row with the highest rowid, which holds the last inserted item. The Lantern
        // row can then get that same rowid, and the "wick" search checks that it is still taken as
        // new.
        const ShellResult shell = runShell(
            archive.path,
            QStringLiteral("DELETE FROM paper WHERE rowid = (SELECT max(rowid) FROM paper);"
                           "INSERT INTO paper(id, title, ParentPaperID, indexid, typeid, plaintext) "
                           "VALUES ('2024-01-03 09:00:00', 'Lantern', '0', 1, 4, 'wick and oil');"));
        QCOMPARE(shell.exitCode, 0);
        {
            auto conn = archive.connect();
            QCOMPARE(titles(fulltext::search(*conn, "wick")), QStringList {"Lantern"});
            Dataset ds(conn);
            // Deletes the first four items, among them Harbor master, the only row containing
            // "tides".
            for (int i = 0; i < 4; ++i)
                QVERIFY(runStatement(ds, stmt::deleteItem(QString::fromUtf8(kItems[i].id))));
            fulltext::indexPending(*conn, 100);
        }
        QVERIFY(compactArchive(archive.folder()));
        {
            auto conn = archive.connect();
            // These two rows are inserted after the compaction has renumbered the remaining rows.
            insert(*conn, {"2024-01-03 09:00:01", "Candle", "beeswax"});
            insert(*conn, {"2024-01-03 09:00:02", "Torch", "pitch"});
            fulltext::noticeAll(*conn); // as a start does
            QCOMPARE(titles(fulltext::search(*conn, "beeswax")), QStringList {"Candle"});
            QCOMPARE(titles(fulltext::search(*conn, "pitch")), QStringList {"Torch"});
            // "tides" belonged to a deleted row and must stay gone after the compaction.
            QCOMPARE(titles(fulltext::search(*conn, "tides")), QStringList {});
            QCOMPARE(fulltext::pendingCount(*conn), 0);
        }
    }

    // A read-only archive is searched as its index stands; nothing is written.
    void readOnlyArchive()
    {
        ArchiveFolder archive;
        {
            auto conn = archive.connect();
            fulltext::createIndex(*conn);
            insert(*conn, kItems[2]);
            fulltext::indexPending(*conn, 100);
            insert(*conn, kItems[1]);
        }
        // Ships was inserted after the last indexing call, so it is still waiting. In read-only
        // mode, search answers from the index as it stands.
        auto conn = Connection::open(archive.path, Connection::Mode::ReadOnly);
        QVERIFY(conn->readOnly());
        QCOMPARE(titles(fulltext::search(*conn, "tides")), QStringList {"Harbor master"});
        // Nothing can be written, so no row is indexed. noticeAll and createIndex below only have
        // to return without failing.
        QCOMPARE(fulltext::indexPending(*conn, 100), 0);
        fulltext::noticeAll(*conn);
        fulltext::createIndex(*conn);
    }

    void pairs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Each run of two or more CJK characters gives its overlapping pairs, space-separated:
        // "中文字" gives "中文 文字". Single characters give nothing.
        QTest::newRow("runs among latin") << "abc 中文字 x 日本"
                                          << "中文 文字 日本";
        QTest::newRow("no cjk") << "plain Café"
                                << "";
        QTest::newRow("single characters") << "中 x 文"
                                           << "";
        QTest::newRow("kana and hangul") << "ひらがな 한국어"
                                         << "ひら らが がな 한국 국어";
        // Characters outside the basic plane count as one character each, not as two UTF-16 units.
        QTest::newRow("beyond the basic plane") << "𠀀𠀁中"
                                                << "𠀀𠀁 𠀁中";
        QTest::newRow("accent between breaks a run") << "中é文"
                                                     << "";
        // The invalid byte decodes to a non-CJK character, leaving "中" alone with no pair and "文字"
        // as one pair.
        QTest::newRow("invalid text breaks a run") << QString::fromUtf8("中\xff文字") << "文字";
    }

    void pairs()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(fulltext::cjkPairs(text), expected);
        // A query of only whitespace gives an empty match expression.
        QCOMPARE(fulltext::matchExpression("  \t "), QString());
    }
};

// Runs the tests with a console application object and no GUI. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestFullText)
#include "test_fulltext.moc"
