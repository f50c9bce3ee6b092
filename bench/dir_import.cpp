// bench-dir-import [--files N] [--runs R] [--keep FOLDER] [--without-lookup-indexes] [--also-silent]
//                  [--accessibility]
//
// Imports a generated directory of N files of about 10 KB (pages, some with a
// companion folder, texts, web archives, files the import passes over) with
// its sub-directories into a fresh archive, and copies the same directory with
// `cp -r` in the same run as the floor. Prints both times, the import's CPU
// time (user and system, which load on a shared machine does not inflate as it
// does the wall times), of which the thread that stores (the rest reads
// ahead), and its throughput as a ratio to the copy's (aim: at least 0.4). Best of R runs each;
// the source is read once before, so both read it from the page cache, and
// the disk is synced before each, so neither pays for the other's writes.
// The import runs as in the program, over a window with its progress dialog
// shown; a 10 ms timer on the window's thread records the longest time the
// event loop was held up (aim: at most 200 ms). With --without-lookup-indexes
// the archive's lookup indexes are dropped before the import, which tells what
// keeping them costs in time and file size. With --also-silent each run
// imports once more with a reporter that does nothing, which tells what the
// progress costs. The stock sqlcipher shell stores the same files into an
// archive keyed as the program keys it, one statement each in one transaction
// (its readfile()), in the same runs: what the archive's page encryption
// allows a program at best.
// With --accessibility the import runs as a screen reader's user has it: on a
// real display (run it under xvfb-run and dbus-run-session), the tree shown
// in the window, Qt's accessibility bridge on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON)
// and a client on the accessibility bus (at-spi2-core's) asking the window's
// accessible object for its children every 0.1 s; it prints, beside the
// longest stall, how long after the start the progress dialog showed (aim:
// within about 500 ms).

#include "bench/Output.h"
#include "bench/Runs.h"
#include "bench/DirectoryGenerator.h"
#include "bench/Shell.h"
#include "common/Progress.h"
#include "common/Prompter.h"
#include "store/Archive.h"
#include "transfer/DirectoryImport.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QProcess>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace tallowmere;

using bench::say;

[[noreturn]] void usage()
{
    std::fputs(
        "usage: bench-dir-import [--files N] [--runs R] [--keep FOLDER] [--without-lookup-indexes] [--also-silent]\n"
        "  imports a generated directory of N files (default 10000) and compares with cp -r\n"
        "  --keep FOLDER  work in FOLDER (made if missing) and leave the directory and archive there\n"
        "  --without-lookup-indexes  import into an archive without them, as the stock shell makes one\n"
        "  --also-silent  import once more per run without progress reporting, for its cost\n"
        "  --accessibility  with the tree shown and a client on the accessibility bus (needs a display\n"
        "                   and a session bus: xvfb-run -a dbus-run-session bench-dir-import --accessibility)\n",
        stderr);
    std::exit(2);
}

// Answers Yes: the benchmark times the import, not the question.
class YesPrompter : public Prompter {
public:
    bool confirm(QWidget*, const QString&) override { return true; }
    void error(QWidget*, const QString& text) override { say(QStringLiteral("error: ") + text); }
    void refuse(QWidget*, const QString& text) override { say(QStringLiteral("refused: ") + text); }
    void message(QWidget*, const QString& caption, const QString& text) override { say(caption + u':' + text); }
    // The import asks for nothing else; every other dialog is cancelled.
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    QString chooseFolder(QWidget*, const QString&) override { return {}; }
    bool chooseFont(QWidget*, QFont&) override { return false; }
    bool choosePrinter(QWidget*, QPrinter&) override { return false; }
    bool warn(QWidget*, const QString&, const QString&) override { return false; }
};

// Hears every step and reports nothing: the floor of what reporting costs.
class SilentProgress : public Progress {
public:
    void begin(const QString&) override { }
    bool step(qint64, qint64, const QString&) override { return false; }
    void setCancellable(bool) override { }
    void end() override { }
};

void readAll(const QString& root)
{
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QByteArray sink;
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            sink = f.readAll();
    }
}

double copyMs(const QString& from, const QString& to)
{
    QElapsedTimer t;
    t.start();
    const int rc = QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), from, to});
    const double ms = t.nsecsElapsed() / 1e6;
    if (rc != 0) {
        std::fprintf(stderr, "bench-dir-import: cp -r failed\n");
        std::exit(1);
    }
    return ms;
}

// The stock shell storing every file of source into a new archive at file.
double shellMs(const QString& source, const QString& file)
{
    QFile::remove(file);
    QString sql = QStringLiteral("CREATE TABLE paper (id TEXT NOT NULL UNIQUE, title TEXT, content BLOB);\nBEGIN;\n");
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    for (int n = 1; it.hasNext(); ++n) {
        QString path = it.next();
        path.replace(u'\'', QStringLiteral("''"));
        sql += QStringLiteral("INSERT INTO paper VALUES('%1', '%2', readfile('%2'));\n").arg(n).arg(path);
    }
    sql += QStringLiteral("COMMIT");
    const bench::ShellRun run = bench::runShell(file, sql, bench::ShellOutput::Discard);
    QFile::remove(file);
    if (!run.ok()) {
        std::fprintf(stderr, "bench-dir-import: the shell failed: %s\n", run.error.constData());
        std::exit(1);
    }
    return run.seconds * 1000;
}

struct ImportRun {
    double ms = 0;
    double userMs = 0; // CPU time of the import, which load on the machine does not inflate
    double sysMs = 0;
    double storingMs = 0; // CPU time of the thread that stores (the rest reads ahead)
    long faults = 0;      // memory pages touched for the first time
    int rows = 0;
    double stallMs = 0;   // the longest the window's event loop was held up
    double dialogMs = -1; // when the progress dialog showed, after the start (-1: never)
};

// A client of the accessibility bus, as a screen reader is one: every 0.1 s
// it asks each application's root for its windows and each window for its
// children. Runs until killed.
const char* const kAccessibilityClient = R"(
bus=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress \
      | sed -e "s/^('//" -e "s/',)$//")
[ -n "$bus" ] || { echo "no accessibility bus" >&2; exit 1; }
ask() { gdbus call --address "$bus" --dest "$1" --object-path "$2" --method org.a11y.atspi.Accessible.GetChildren 2>/dev/null; }
while :; do
  for app in $(ask org.a11y.atspi.Registry /org/a11y/atspi/accessible/root | grep -o "':[0-9.]*'" | tr -d "'"); do
    for window in $(ask "$app" /org/a11y/atspi/accessible/root | grep -o "'/org/a11y/atspi/accessible/[0-9a-z_]*'" | tr -d "'"); do
      ask "$app" "$window" >/dev/null
    done
  done
  sleep 0.1
done
)";

// The machine's load (1, 5 and 15 minutes), printed beside the figures: on a
// shared machine they drift with it.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readLine()).section(u' ', 0, 2);
}

double msOf(const timeval& t)
{
    return t.tv_sec * 1e3 + t.tv_usec / 1e3;
}

ImportRun importMs(const QString& archivePath, const QString& source, bool withoutIndexes, bool silent = false,
                   bool accessibility = false)
{
    QFile::remove(archivePath);
    createArchive(archivePath);
    Dataset pQ;
    if (!openArchiveDatabase(pQ, archivePath)) {
        std::fprintf(stderr, "bench-dir-import: cannot open %s\n", qPrintable(archivePath));
        std::exit(1);
    }
    // Dropped after the open, which would make them again.
    if (withoutIndexes && !runStatement(pQ, QStringLiteral("drop index paper_parent; drop index fileblock_paper"))) {
        std::fprintf(stderr, "bench-dir-import: cannot drop the lookup indexes\n");
        std::exit(1);
    }
    YesPrompter prompter;
    bench::ImportTarget target(pQ, prompter, source);
    // A window for the progress dialog to show over, and a timer that notes
    // how late its ticks come: the longest stall of the event loop.
    QWidget window;
    window.resize(800, 600);
    // Shown, the tree's rows cost the view (and the accessibility bridge) what they cost in the program.
    QHBoxLayout layout(&window);
    if (accessibility)
        layout.addWidget(&target.tree);
    const auto unparent = qScopeGuard([&] { target.tree.setParent(nullptr); });
    window.show();
    target.state.window = &window;
    QProcess client;
    if (accessibility) {
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromLatin1(kAccessibilityClient)});
        client.waitForStarted();
        QElapsedTimer settle; // the client finds the window first
        settle.start();
        while (settle.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const auto stopClient = qScopeGuard([&] {
        client.kill();
        client.waitForFinished();
    });
    SilentProgress quiet;
    if (silent)
        target.state.progress = &quiet;
    constexpr int kTickMs = 10;
    QElapsedTimer sinceTick;
    double worstGap = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QElapsedTimer t;
    double dialogMs = -1;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worstGap = std::max(worstGap, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
        if (dialogMs < 0 && t.isValid())
            if (auto* dialog = window.findChild<QProgressDialog*>(); dialog && dialog->isVisible())
                dialogMs = t.nsecsElapsed() / 1e6;
    });
    tick.start(kTickMs);
    sinceTick.start();

    rusage before {};
    rusage threadBefore {};
    ::getrusage(RUSAGE_SELF, &before);
    ::getrusage(RUSAGE_THREAD, &threadBefore);
    t.start();
    directoryImport(target.state);
    ImportRun r;
    r.ms = t.nsecsElapsed() / 1e6;
    r.dialogMs = dialogMs;
    // The gap still open at the end counts too.
    r.stallMs = std::max(worstGap, sinceTick.nsecsElapsed() / 1e6) - kTickMs;
    tick.stop();
    rusage after {};
    rusage threadAfter {};
    ::getrusage(RUSAGE_SELF, &after);
    ::getrusage(RUSAGE_THREAD, &threadAfter);
    r.faults = after.ru_minflt - before.ru_minflt;
    r.storingMs = msOf(threadAfter.ru_utime) + msOf(threadAfter.ru_stime) - msOf(threadBefore.ru_utime)
        - msOf(threadBefore.ru_stime);
    r.userMs = msOf(after.ru_utime) - msOf(before.ru_utime);
    r.sysMs = msOf(after.ru_stime) - msOf(before.ru_stime);
    if (!target.status.text().isEmpty())
        say(QStringLiteral("status: ") + target.status.text());
    if (runQuery(pQ, QStringLiteral("select count(*) as n from paper")))
        r.rows = pQ.fieldByName(QStringLiteral("n")).asInteger();
    pQ.close();
    return r;
}

} // namespace

int main(int argc, char* argv[])
{
    bool accessibility = false;
    for (int i = 1; i < argc; ++i)
        accessibility = accessibility || std::strcmp(argv[i], "--accessibility") == 0;
    if (accessibility) {
        // Read when the application starts: the bridge speaks to the
        // accessibility bus as it does for a screen reader.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        if (qgetenv("QT_QPA_PLATFORM") == "offscreen" || qEnvironmentVariableIsEmpty("DISPLAY")
            || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            std::fputs("bench-dir-import: --accessibility needs a display and a session bus: "
                       "xvfb-run -a dbus-run-session bench-dir-import --accessibility\n",
                       stderr);
            return 2;
        }
    } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);

    QStringList args = app.arguments().mid(1);
    const std::optional<int> givenFiles = bench::takeCount(args, QStringLiteral("--files"), 10000);
    const std::optional<int> givenRuns = bench::takeRuns(args, 1);
    const bool withoutIndexes = args.removeOne(QStringLiteral("--without-lookup-indexes"));
    const bool alsoSilent = args.removeOne(QStringLiteral("--also-silent"));
    args.removeOne(QStringLiteral("--accessibility"));
    QString keep;
    if (const qsizetype at = args.indexOf(QStringLiteral("--keep")); at >= 0 && at + 1 < args.size()) {
        keep = args.at(at + 1);
        args.remove(at, 2);
    }
    if (!givenFiles || !givenRuns || !args.isEmpty())
        usage();
    const int files = *givenFiles;
    const int runs = *givenRuns;

    QTemporaryDir temp;
    const QString work = keep.isEmpty() ? temp.path() : QDir(keep).absolutePath();
    QDir().mkpath(work);
    const QString source = work + QStringLiteral("/source");
    if (QFileInfo::exists(source)) {
        std::fprintf(stderr, "bench-dir-import: %s exists already\n", qPrintable(source));
        return 1;
    }

    QElapsedTimer t;
    t.start();
    const bench::GeneratedDirectory made = bench::DirectoryGenerator(7).make(source, files);
    say(QStringLiteral("generated %1 files (%2 to import, %3 folders), %4 MB in %5 s")
            .arg(made.files)
            .arg(made.imported)
            .arg(made.folders)
            .arg(made.bytes / 1048576.0, 0, 'f', 1)
            .arg(t.elapsed() / 1000.0, 0, 'f', 2));
    readAll(source);
    say(QStringLiteral("load average before the runs: ") + loadAverage());

    double bestCopy = std::numeric_limits<double>::max();
    double bestShell = std::numeric_limits<double>::max();
    double bestImport = std::numeric_limits<double>::max();
    double bestCpu = std::numeric_limits<double>::max();
    ImportRun cpu; // the run of least CPU time
    double bestSilent = std::numeric_limits<double>::max();
    double bestSilentCpu = std::numeric_limits<double>::max();
    int rows = 0;
    double worstStall = 0;  // over every run
    double worstDialog = 0; // the latest the progress dialog showed (-1: never, in some run)
    QStringList copies;
    for (int run = 0; run < runs; ++run) {
        // Each copy goes to a directory of its own, removed only at the end:
        // making files right after many were deleted costs the file system
        // much more (it passes over the inodes it freed a moment ago), which
        // would make the floor slower than a plain copy is.
        const QString copy = work + QStringLiteral("/copy%1").arg(run);
        copies << copy;
        // Each starts with nothing of the other's left to write back.
        ::sync();
        bestCopy = std::min(bestCopy, copyMs(source, copy));
        ::sync();
        bestShell = std::min(bestShell, shellMs(source, work + QStringLiteral("/shell.dat")));
        ::sync();
        const ImportRun r = importMs(work + QStringLiteral("/bbk.dat"), source, withoutIndexes, false, accessibility);
        bestImport = std::min(bestImport, r.ms);
        if (r.userMs + r.sysMs < bestCpu) {
            bestCpu = r.userMs + r.sysMs;
            cpu = r;
        }
        rows = r.rows;
        worstStall = std::max(worstStall, r.stallMs);
        if (worstDialog >= 0)
            worstDialog = r.dialogMs < 0 ? -1 : std::max(worstDialog, r.dialogMs);
        say(QStringLiteral("run %1: import %2 ms, longest stall %3 ms, progress dialog %4")
                .arg(run + 1)
                .arg(r.ms, 0, 'f', 0)
                .arg(r.stallMs, 0, 'f', 0)
                .arg(r.dialogMs < 0 ? QStringLiteral("never shown")
                                    : QStringLiteral("shown after %1 ms").arg(r.dialogMs, 0, 'f', 0)));
        if (alsoSilent) {
            ::sync();
            const ImportRun q = importMs(work + QStringLiteral("/bbk.dat"), source, withoutIndexes, true);
            bestSilent = std::min(bestSilent, q.ms);
            bestSilentCpu = std::min(bestSilentCpu, q.userMs + q.sysMs);
            say(QStringLiteral("run %1: import without progress %2 ms").arg(run + 1).arg(q.ms, 0, 'f', 0));
        }
    }

    for (const QString& copy : copies)
        QDir(copy).removeRecursively();
    say(QStringLiteral("load average after the runs: ") + loadAverage());

    const double mb = made.bytes / 1048576.0;
    const int expectedRows = 1 + made.imported + made.folders;
    say(QStringLiteral("archive: %1 bytes%2")
            .arg(QFileInfo(work + QStringLiteral("/bbk.dat")).size())
            .arg(withoutIndexes ? QStringLiteral(" (without the lookup indexes)") : QString()));
    say(QStringLiteral("cp -r:  %1 ms (%2 MB/s)").arg(bestCopy, 0, 'f', 0).arg(mb / (bestCopy / 1000), 0, 'f', 1));
    say(QStringLiteral("stock shell, same files into an archive: %1 ms (%2 MB/s), ratio to the copy %3")
            .arg(bestShell, 0, 'f', 0)
            .arg(mb / (bestShell / 1000), 0, 'f', 1)
            .arg(bestCopy / bestShell, 0, 'f', 2));
    say(QStringLiteral("import: %1 ms (%2 MB/s), %3 rows (expected %4)")
            .arg(bestImport, 0, 'f', 0)
            .arg(mb / (bestImport / 1000), 0, 'f', 1)
            .arg(rows)
            .arg(expectedRows));
    say(QStringLiteral("import CPU: %1 ms (user %2 ms, sys %3 ms; the storing thread %4 ms), %5 page faults")
            .arg(bestCpu, 0, 'f', 0)
            .arg(cpu.userMs, 0, 'f', 0)
            .arg(cpu.sysMs, 0, 'f', 0)
            .arg(cpu.storingMs, 0, 'f', 0)
            .arg(cpu.faults));
    say(QStringLiteral("ratio (import throughput / copy throughput): %1 (aim: at least 0.4); to the stock shell's: %2")
            .arg(bestCopy / bestImport, 0, 'f', 2)
            .arg(bestShell / bestImport, 0, 'f', 2));
    if (alsoSilent)
        say(QStringLiteral("import without progress reporting: %1 ms wall, %2 ms CPU (ratio %3)")
                .arg(bestSilent, 0, 'f', 0)
                .arg(bestSilentCpu, 0, 'f', 0)
                .arg(bestCopy / bestSilent, 0, 'f', 2));
    const QString mode = accessibility ? QStringLiteral("tree shown, accessibility client asking")
                                       : QStringLiteral("progress shown");
    say(QStringLiteral("longest event-loop stall during the import, %1: %2 ms (aim: at most 200 ms; worst of %3 runs)")
            .arg(mode)
            .arg(worstStall, 0, 'f', 0)
            .arg(runs));
    say(QStringLiteral("progress dialog, %1: %2 (aim: within about 500 ms; latest of %3 runs)")
            .arg(mode)
            .arg(worstDialog < 0 ? QStringLiteral("not shown in every run")
                                 : QStringLiteral("shown after %1 ms").arg(worstDialog, 0, 'f', 0))
            .arg(runs));
    return rows == expectedRows ? 0 : 1;
}
