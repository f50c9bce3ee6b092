// bench-fulltext FOLDER [--runs R]
//
// The full-text index over FOLDER/bbk.dat (made by bench-make-archive beside
// this program when missing, 100,000 items), on a copy of it:
// - building the index from nothing, against reading every title and text
//   once through the same engine (aim: at most 2 times), and, last, FTS4
//   alone filling a bare table from the same text: what the build cannot go
//   below;
// - what the index adds to the file (aim: at most 25%);
// - one-word queries, median of R runs, against the same search by "like" in
//   the stock sqlcipher shell, best of 3 (aim: at least 20 times faster, and
//   at most 30 ms); a two-character Chinese query (aim: at most 100 ms).
// Beside each wall time the thread's CPU time, which the load of a shared
// machine does not inflate as it does the wall time.

#include "bench/Output.h"
#include "bench/Runs.h"
#include "bench/Shell.h"
#include "store/Archive.h"
#include "store/FullText.h"
#include "store/StatementCache_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace tallowmere;
using tallowmere::bench::say;

namespace {

double seconds(const std::function<void()>& work)
{
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / 1e9;
}

// The thread's CPU time for work: what the machine's other load does not add to.
double cpuSeconds(const std::function<void()>& work)
{
    timespec a {}, b {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    work();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return double(b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

qint64 pageBytes(Connection& conn)
{
    Dataset ds(std::shared_ptr<Connection>(&conn, [](Connection*) {}));
    if (!runQuery(ds, QStringLiteral("PRAGMA page_count")) || ds.eof())
        return -1;
    return qint64(ds.fieldByName(QStringLiteral("page_count")).asInteger()) * kCipherPageSize;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const std::optional<int> givenRuns = bench::takeRuns(args, 21);
    const int runs = givenRuns.value_or(0);
    if (!givenRuns || args.size() != 1) {
        std::fputs("usage: bench-fulltext FOLDER [--runs R]\n", stderr);
        return 2;
    }
    const QString source = QDir(args.first()).filePath(QString::fromUtf8(kArchiveFileName));
    if (!QFileInfo::exists(source)) {
        const QString maker = QCoreApplication::applicationDirPath() + QStringLiteral("/bench-make-archive");
        if (QProcess::execute(maker, {QStringLiteral("100000"), args.first()}) != 0) {
            std::fputs("bench-fulltext: bench-make-archive failed\n", stderr);
            return 1;
        }
    }
    QTemporaryDir work;
    const QString file = work.filePath(QString::fromUtf8(kArchiveFileName));
    if (!QFile::copy(source, file)) {
        std::fputs("bench-fulltext: cannot copy the archive\n", stderr);
        return 1;
    }

    try {
        auto conn = Connection::open(file);
        fulltext::dropIndex(*conn);
        conn->exec(QStringLiteral("VACUUM"));
        const qint64 before = pageBytes(*conn);

        // Floor: every title and text read once, as the indexing reads them.
        qint64 textBytes = 0;
        double readCpu = 0, buildCpu = 0;
        double read = 0;
        readCpu = cpuSeconds([&] {
            read = seconds([&] {
                engine::Statement st = conn->statements().take("SELECT title, plaintext FROM paper");
                while (sqlite3_step(st.get()) == SQLITE_ROW) {
                    textBytes += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)),
                                                   sqlite3_column_bytes(st.get(), 0))
                                     .size();
                    textBytes += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1)),
                                                   sqlite3_column_bytes(st.get(), 1))
                                     .size();
                }
            });
        });
        int items = 0;
        double build = 0;
        buildCpu = cpuSeconds([&] {
            build = seconds([&] {
                fulltext::createIndex(*conn);
                while (const int n = fulltext::indexPending(*conn, 20000))
                    items += n;
            });
        });
        const qint64 after = pageBytes(*conn);
        say(QStringLiteral("items         %1 (%2 MB of titles and texts)").arg(items).arg(textBytes / 1e6, 0, 'f', 1));
        say(QStringLiteral("read once     %1 ms (CPU %2 ms)")
                .arg(read * 1000, 0, 'f', 0)
                .arg(readCpu * 1000, 0, 'f', 0));
        say(QStringLiteral("index built   %1 ms (CPU %2 ms)  ratio %3, of CPU %4  (aim: at most 2)")
                .arg(build * 1000, 0, 'f', 0)
                .arg(buildCpu * 1000, 0, 'f', 0)
                .arg(build / read, 0, 'f', 2)
                .arg(buildCpu / readCpu, 0, 'f', 2));
        say(QStringLiteral("file          %1 MB without the index, %2 MB with it: +%3%  (aim: at most 25%)")
                .arg(before / 1e6, 0, 'f', 1)
                .arg(after / 1e6, 0, 'f', 1)
                .arg(100.0 * (after - before) / before, 0, 'f', 1));

        struct Query {
            const char* words;
            const char* like; // the shell's statement for the same search
            double aimMs;
        };
        const Query queries[] = {
            {"report", "SELECT id FROM paper WHERE title LIKE '%report%' OR plaintext LIKE '%report%'", 30},
            {"kernel", "SELECT id FROM paper WHERE title LIKE '%kernel%' OR plaintext LIKE '%kernel%'", 30},
            {"会议", "SELECT id FROM paper WHERE title LIKE '%会议%' OR plaintext LIKE '%会议%'", 100},
        };
        for (const Query& q : queries) {
            std::vector<double> times, cpu;
            size_t found = 0;
            qint64 total = 0;
            for (int i = 0; i < runs; ++i) {
                double wall = 0;
                cpu.push_back(cpuSeconds([&] {
                    wall = seconds(
                        [&] { found = fulltext::search(*conn, QString::fromUtf8(q.words), 200, &total).size(); });
                }));
                times.push_back(wall);
            }
            double shell = -1;
            int rows = 0;
            for (int i = 0; i < 3; ++i) {
                const bench::ShellRun s = bench::runShell(file, QString::fromUtf8(q.like));
                rows = s.lines;
                if (s.ok() && (shell < 0 || s.seconds < shell))
                    shell = s.seconds;
            }
            const double ours = median(times);
            say(QStringLiteral("query %1: %2 matches (%3 shown), median %4 ms (CPU %9 ms) (aim: at most %5); "
                               "shell like %6 ms (%7 rows), %8x faster (aim: at least 20)")
                    .arg(QString::fromUtf8(q.words))
                    .arg(total)
                    .arg(found)
                    .arg(ours * 1000, 0, 'f', 1)
                    .arg(q.aimMs)
                    .arg(shell * 1000, 0, 'f', 0)
                    .arg(rows)
                    .arg(shell / ours, 0, 'f', 1)
                    .arg(median(cpu) * 1000, 0, 'f', 1));
        }

        // What limits the build: FTS4 alone filling a bare table of the same
        // kind from the same titles and texts in one statement (no pairs, no
        // bookkeeping). Made last, so the figures above do not see its pages.
        double ftsOnly = 0;
        const double ftsOnlyCpu = cpuSeconds([&] {
            ftsOnly = seconds([&] {
                conn->exec(QStringLiteral(
                    "CREATE VIRTUAL TABLE bench_fts USING fts4(content=\"paper\", title, plaintext, "
                    "tokenize=unicode61 \"remove_diacritics=1\");"
                    "INSERT INTO bench_fts(docid, title, plaintext) SELECT rowid, title, plaintext FROM paper"));
            });
        });
        conn->exec(QStringLiteral("DROP TABLE bench_fts"));
        say(QStringLiteral("FTS4 alone    %1 ms (CPU %2 ms)  ratio %3, of CPU %4  (the same words into a bare table in "
                           "one statement)")
                .arg(ftsOnly * 1000, 0, 'f', 0)
                .arg(ftsOnlyCpu * 1000, 0, 'f', 0)
                .arg(ftsOnly / read, 0, 'f', 2)
                .arg(ftsOnlyCpu / readCpu, 0, 'f', 2));
    } catch (const EngineError& e) {
        std::fputs(qPrintable(QStringLiteral("bench-fulltext: %1\n").arg(e.message())), stderr);
        return 1;
    }
    return 0;
}
