// bench-archive-check FOLDER [--runs R]
//
// The background check of FOLDER/bbk.dat (an archive made by
// bench-make-archive): how long the check takes beside the stock sqlcipher
// shell running the same quick check (the floor), and how long the program's
// writes wait while it runs. Each write is one item inserted and committed on
// the program's own connection; they run back to back while the check runs
// (for twice its time alone), and once more with the check taking the file's read lock as a plain reader
// would, to show what reading without locks saves. A check that finds the
// file written to while it read checks again once the writes pause; the time
// it then takes to report is printed too. The rows written are removed at the
// end.

#include "bench/Output.h"
#include "bench/Runs.h"
#include "bench/Shell.h"
#include "store/Archive.h"
#include "store/ArchiveCheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace tallowmere;

using bench::say;

[[noreturn]] void usage()
{
    std::fputs("usage: bench-archive-check FOLDER [--runs R]\n"
               "  times the background quick check of FOLDER/bbk.dat and the writes made while it runs\n",
               stderr);
    std::exit(2);
}

double shellCheckSeconds(const QString& path)
{
    return bench::runShell(path, QStringLiteral("PRAGMA quick_check"), bench::ShellOutput::Discard).seconds;
}

struct Writes {
    int count = 0;
    int failed = 0;
    int slow = 0; // longer than 100 ms
    double longestMs = 0;
    double medianMs = 0;
};

// Commits one item after another on the program's connection until done() is true.
Writes writeWhile(Dataset& pQ, int& serial, const std::function<bool()>& done)
{
    Writes w;
    std::vector<double> times;
    do {
        QElapsedTimer t;
        t.start();
        const bool ok = runStatement(pQ,
                                     QStringLiteral("insert into paper(id,title,ParentPaperID,indexid,typeid) "
                                                    "values('bench-check-%1','bench','bench-check',0,4)")
                                         .arg(++serial));
        times.push_back(t.nsecsElapsed() / 1e6);
        w.failed += ok ? 0 : 1;
        QCoreApplication::processEvents();
    } while (!done());
    std::sort(times.begin(), times.end());
    w.count = int(times.size());
    w.longestMs = times.back();
    w.medianMs = times[times.size() / 2];
    w.slow = int(std::count_if(times.begin(), times.end(), [](double ms) { return ms > 100; }));
    return w;
}

QString describe(const Writes& w)
{
    return QStringLiteral("%1 commits, median %2 ms, longest %3 ms, %5 over 100 ms, %4 failed")
        .arg(w.count)
        .arg(w.medianMs, 0, 'f', 1)
        .arg(w.longestMs, 0, 'f', 1)
        .arg(w.failed)
        .arg(w.slow);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const std::optional<int> givenRuns = bench::takeRuns(args, 3);
    if (!givenRuns || args.size() != 1)
        usage();
    const int runs = *givenRuns;
    const QString path = args[0] + QStringLiteral("/bbk.dat");
    if (!QFileInfo::exists(path)) {
        say(QStringLiteral("no archive at %1 (make one with bench-make-archive)").arg(path));
        return 1;
    }
    say(QStringLiteral("archive     %1 (%2 MB)").arg(path).arg(QFileInfo(path).size() / 1e6, 0, 'f', 1));

    double best = 1e9, floor = 1e9;
    for (int r = 0; r < runs; ++r) {
        floor = std::min(floor, shellCheckSeconds(path));
        ArchiveCheck check;
        bool finished = false;
        QStringList problems;
        QObject::connect(&check, &ArchiveCheck::finished, [&](const QStringList& p) {
            finished = true;
            problems = p;
        });
        QElapsedTimer t;
        t.start();
        check.start(path);
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        best = std::min(best, t.nsecsElapsed() / 1e9);
        if (!problems.isEmpty())
            say(QStringLiteral("the check reports: %1").arg(problems.first()));
    }
    say(QStringLiteral("check       %1 s (shell's quick check %2 s, ratio %3)")
            .arg(best, 0, 'f', 3)
            .arg(floor, 0, 'f', 3)
            .arg(best / floor, 0, 'f', 2));

    Dataset pQ;
    if (!openArchiveDatabase(pQ, path)) {
        say(QStringLiteral("the archive does not open"));
        return 1;
    }
    // Rows of an earlier run that was cut off.
    runStatement(pQ, QStringLiteral("delete from paper where ParentPaperID = 'bench-check'"));
    int serial = 0;
    int quiet = 0;
    const Writes alone = writeWhile(pQ, serial, [&] { return ++quiet >= 50; });
    say(QStringLiteral("writes      alone: %1").arg(describe(alone)));

    {
        // Writes back to back for twice the check's time, then none: the check
        // gives way to all of them and reports once they have stopped.
        ArchiveCheck check;
        bool finished = false;
        QObject::connect(&check, &ArchiveCheck::finished, [&] { finished = true; });
        QElapsedTimer t;
        t.start();
        check.start(path);
        const qint64 writingNs = qint64(2 * best * 1e9);
        const Writes beside = writeWhile(pQ, serial, [&] { return t.nsecsElapsed() > writingNs; });
        const double stopped = t.nsecsElapsed() / 1e9;
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        say(QStringLiteral("            beside the check: %1").arg(describe(beside)));
        say(QStringLiteral("            the check reported %1 s after the writes stopped")
                .arg(t.nsecsElapsed() / 1e9 - stopped, 0, 'f', 2));
    }

    // The same check holding the file's read lock, as a plain reader would.
    {
        std::atomic<bool> finished {false};
        std::thread locked([&] {
            sqlite3* db = nullptr;
            sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_key(db, kArchivePassword, int(std::strlen(kArchivePassword)));
            sqlite3_exec(db, QByteArray("PRAGMA cipher_page_size = " + QByteArray::number(kCipherPageSize)).constData(),
                         nullptr, nullptr, nullptr);
            sqlite3_busy_timeout(db, 60'000);
            sqlite3_exec(db, "PRAGMA quick_check", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            finished = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the check has its lock by now
        const Writes beside = writeWhile(pQ, serial, [&] { return finished.load(); });
        locked.join();
        say(QStringLiteral("            beside a locking check: %1").arg(describe(beside)));
    }
    runStatement(pQ, QStringLiteral("delete from paper where ParentPaperID = 'bench-check'"));
    return 0;
}
