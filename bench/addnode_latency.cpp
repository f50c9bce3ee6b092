// bench-addnode [--runs R] [--calls N]
//
// Times AddNode as a browser's capture makes it: a client on a connection and
// a thread of its own calls the automation object (TNewNodeImpl) over the
// session bus, blocking as the capture bridge does, while this thread's event
// loop serves the calls and repaints a window with the catalog tree, the text
// editors and the status panels (offscreen), wired to the capture entry and
// the add operation as the main window wires them. Each call adds a page of
// type 7 below the selected item of a fresh archive.
//
// Measured: the wall time per call of N calls with short titles, once into an
// empty tree (the floor) and once into a tree that holds ten items whose
// titles are 1 to 10 MB long (added by AddNode as well, untimed), in turns;
// best of R runs each, of the median and of the mean of a run's calls; the
// disk is synced before the timed calls. Prints both and their ratios (aim:
// at most 1.5). Needs a session bus: run it under dbus-run-session.

#include "bench/Output.h"
#include "bench/Runs.h"
#include "bench/StillWebView.h"
#include "capture/CaptureEntry.h"
#include "capture/CaptureString.h"
#include "capture/NewNodeImpl.h"
#include "catalog/CatalogTree.h"
#include "catalog/MoveItems.h"
#include "catalog/RenameDelete.h"
#include "common/MainState.h"
#include "common/Prompter.h"
#include "content/WebView.h"
#include "store/Archive.h"
#include "store/Clock.h"
#include "store/Dataset.h"
#include "transfer/AddItem.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using namespace tallowmere;

using bench::say;

[[noreturn]] void usage()
{
    std::fputs("usage: bench-addnode [--runs R] [--calls N]\n"
               "  times AddNode over the session bus into an empty tree and into one holding ten titles of 1-10 MB\n"
               "  (run it under dbus-run-session)\n",
               stderr);
    std::exit(2);
}

using bench::StillWebView;

// No dialog is expected; any that comes is answered No or cancelled, and told.
class QuietPrompter : public Prompter {
public:
    bool confirm(QWidget*, const QString& text) override { return told(text), false; }
    void error(QWidget*, const QString& text) override { told(text); }
    void refuse(QWidget*, const QString& text) override { told(text); }
    void message(QWidget*, const QString&, const QString& text) override { told(text); }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    QString chooseFolder(QWidget*, const QString&) override { return {}; }
    bool chooseFont(QWidget*, QFont&) override { return false; }
    bool choosePrinter(QWidget*, QPrinter&) override { return false; }
    bool warn(QWidget*, const QString&, const QString& text) override { return told(text), false; }

private:
    static void told(const QString& text) { say(QStringLiteral("dialog: ") + text.left(200)); }
};

// A title of about mb megabytes of ordinary words.
QString longTitle(int mb)
{
    const QString words = QStringLiteral("A page title that went on and on, as some pages' titles do. ");
    QString title;
    title.reserve((qsizetype(mb) << 20) + words.size());
    while (title.size() < (qsizetype(mb) << 20))
        title += words;
    return title;
}

struct Call {
    QString title;
    int type = 7;
};

// Makes the calls from a thread of its own, on a connection of its own and
// blocking, as the capture bridge calls, while this thread's event loop serves
// them. Returns the wall milliseconds of each call, or an empty list when one
// failed.
std::vector<double> callOverBus(const std::vector<Call>& calls)
{
    static int connections = 0;
    const QString name = QStringLiteral("bench-client-%1").arg(++connections);
    std::vector<double> times;
    QString failure;
    QThread* client = QThread::create([&] {
        {
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
            int n = 0;
            for (const Call& call : calls) {
                QDBusMessage message = QDBusMessage::createMethodCall(
                    QLatin1String(kNewNodeService), QLatin1String(kNewNodePath), QLatin1String(kNewNodeInterface),
                    QStringLiteral("AddNode"));
                const QVariantList list {QStringLiteral("https://example.org/page/%1").arg(n++), call.title};
                message << QVariant::fromValue(list) << qint32(call.type);
                QElapsedTimer t;
                t.start();
                const QDBusMessage reply = bus.call(message, QDBus::Block, 600'000);
                times.push_back(t.nsecsElapsed() / 1e6);
                if (reply.type() != QDBusMessage::ReplyMessage) {
                    failure = reply.errorMessage();
                    break;
                }
            }
        }
        QDBusConnection::disconnectFromBus(name);
    });
    // A loop of its own: quitting the application's would close the windows.
    QEventLoop loop;
    QObject::connect(client, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    client->start();
    loop.exec();
    client->wait();
    delete client;
    if (!failure.isEmpty()) {
        say(QStringLiteral("AddNode failed: ") + failure);
        return {};
    }
    return times;
}

// The parts of the main window that an AddNode touches, built and wired as
// the main window builds them: the catalog tree beside the content area, the
// status panels below, the capture entry and the automation object.
class CaptureWindow : public QWidget {
public:
    CaptureWindow(const QString& archive, Prompter& prompter)
    {
        auto* layout = new QVBoxLayout(this);
        auto* row = new QHBoxLayout;
        layout->addLayout(row, 1);
        m_tree = new CatalogTree(this);
        m_tree->setHeaderHidden(true);
        m_tree->setColumnCount(1);
        m_tree->setIndentation(19);
        m_tree->setIconSize(QSize(16, 16));
        m_tree->setUniformRowHeights(true);
        m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
        m_tree->setFixedWidth(300);
        row->addWidget(m_tree);
        auto* stack = new QStackedWidget(this);
        auto* memo64k = new QPlainTextEdit(stack);
        auto* memo = new QPlainTextEdit(stack);
        auto* webPlace = new QWidget(stack);
        webPlace->setObjectName(QStringLiteral("CppWebBrowser"));
        stack->addWidget(webPlace);
        stack->addWidget(memo64k);
        stack->addWidget(memo);
        row->addWidget(stack, 1);
        auto* status = new QHBoxLayout;
        layout->addLayout(status);
        for (QLabel*& panel : m_panels) {
            panel = new QLabel(this);
            status->addWidget(panel);
        }
        m_autoSave.setCheckable(true);
        m_autoSave.setChecked(true);

        m_pQ = std::make_unique<Dataset>();
        m_state.archiveOpen = openArchiveDatabase(*m_pQ, archive);
        m_state.pQ = m_pQ.get();
        m_state.clock = &m_clock;
        m_state.window = this;
        m_state.tree = m_tree;
        m_state.memo = memo;
        m_state.memo64k = memo64k;
        m_state.web = &m_web;
        m_state.contentStack = stack;
        for (int i = 0; i < 4; ++i)
            m_state.statusPanels[i] = m_panels[i];
        m_state.autoSaveAction = &m_autoSave;
        m_state.prompter = &prompter;
        m_state.tempFolder = QFileInfo(archive).absolutePath() + u'/';
        m_state.programFolder = m_state.tempFolder;
        m_capture = std::make_unique<CaptureEntry>(
            m_state, [this](qint32 code) { addCapturedItem(m_state, code); }, [] {});
        m_newNode = std::make_unique<TNewNodeImpl>([this](const CaptureRequest& r) { m_capture->addNode(r); });
    }

    bool claim() { return m_state.archiveOpen && m_newNode->claim(); }
    QString status() const { return m_panels[0]->text(); }

private:
    CatalogTree* m_tree = nullptr;
    QLabel* m_panels[4] = {};
    QAction m_autoSave {QStringLiteral("Autosave Text"), nullptr};
    StillWebView m_web;
    Clock m_clock;
    std::unique_ptr<Dataset> m_pQ;
    MainState m_state;
    std::unique_ptr<CaptureEntry> m_capture;
    std::unique_ptr<TNewNodeImpl> m_newNode;
};

struct Run {
    double median = 0; // ms, of the timed calls
    double mean = 0;   // ms, of the timed calls
    double setup = 0;  // ms, the untimed long-titled calls together
};

// One run on a fresh archive and a fresh window: the long-titled calls (when
// asked for), then `calls` calls with short titles, timed.
Run runOnce(int calls, bool longTitles, const std::vector<QString>& titles)
{
    QTemporaryDir folder;
    const QString archive = folder.filePath(QString::fromLatin1(kArchiveFileName));
    createArchive(archive);
    QuietPrompter prompter;
    CaptureWindow window(archive, prompter);
    // Tall enough that the long-titled rows stay in view while items are added.
    window.resize(900, 1000);
    window.show();
    QApplication::processEvents();
    if (!window.claim()) {
        say(QStringLiteral("the archive could not be opened or the automation service claimed on the session bus"));
        std::exit(1);
    }

    Run run;
    if (longTitles) {
        std::vector<Call> setup;
        for (const QString& title : titles)
            setup.push_back({title});
        const std::vector<double> times = callOverBus(setup);
        if (times.size() != setup.size())
            std::exit(1);
        for (double t : times)
            run.setup += t;
    }
    // The long titles' megabytes reach the disk now, not during the timed
    // calls, whose commits would wait for them; the floor is synced alike.
    ::sync();
    std::vector<Call> timed;
    for (int i = 0; i < calls; ++i)
        timed.push_back({QStringLiteral("Short page %1").arg(i)});
    std::vector<double> times = callOverBus(timed);
    if (int(times.size()) != calls)
        std::exit(1);
    for (double t : times)
        run.mean += t / calls;
    std::sort(times.begin(), times.end());
    run.median = calls % 2 ? times[calls / 2] : (times[calls / 2 - 1] + times[calls / 2]) / 2;
    if (!window.status().isEmpty())
        say(QStringLiteral("status: ") + window.status().left(200));
    return run;
}

QString ms(double v)
{
    return QStringLiteral("%1 ms").arg(v, 7, 'f', 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const std::optional<int> givenRuns = bench::takeRuns(args, 3);
    const std::optional<int> givenCalls = bench::takeCount(args, QStringLiteral("--calls"), 20);
    if (!givenRuns || !givenCalls || !args.isEmpty())
        usage();
    const int runs = *givenRuns;
    const int calls = *givenCalls;
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fputs("bench-addnode: no session bus; run it as: dbus-run-session -- bench-addnode\n", stderr);
        return 2;
    }

    std::vector<QString> titles;
    qint64 chars = 0;
    for (int mb = 1; mb <= 10; ++mb) {
        titles.push_back(longTitle(mb));
        chars += titles.back().size();
    }

    // In turns, so that both meet the same load of a shared machine.
    Run floor {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), 0};
    Run loaded {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                std::numeric_limits<double>::max()};
    for (int r = 0; r < runs; ++r) {
        const Run empty = runOnce(calls, false, titles);
        floor.median = std::min(floor.median, empty.median);
        floor.mean = std::min(floor.mean, empty.mean);
        const Run withLong = runOnce(calls, true, titles);
        loaded.median = std::min(loaded.median, withLong.median);
        loaded.mean = std::min(loaded.mean, withLong.mean);
        loaded.setup = std::min(loaded.setup, withLong.setup);
    }

    say(QStringLiteral("AddNode over the session bus, a page of type 7 each, the window offscreen"));
    say(QStringLiteral("runs              best of %1, %2 timed calls each (median and mean of a run's calls)")
            .arg(runs)
            .arg(calls));
    say(QStringLiteral("empty tree        %1 median, %2 mean per call").arg(ms(floor.median), ms(floor.mean)));
    say(QStringLiteral("ten long titles   %1 median, %2 mean per call").arg(ms(loaded.median), ms(loaded.mean)));
    say(QStringLiteral("                  (titles of 1-10 MB, %1 M characters; adding them took %2)")
            .arg(chars / 1e6, 0, 'f', 1)
            .arg(ms(loaded.setup).trimmed()));
    say(QStringLiteral("ratio             %1 median, %2 mean  (aim: at most 1.5)")
            .arg(loaded.median / floor.median, 0, 'f', 2)
            .arg(loaded.mean / floor.mean, 0, 'f', 2));
    return 0;
}
