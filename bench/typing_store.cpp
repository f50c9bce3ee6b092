// bench-typing-store FOLDER [--runs R] [--kb K]
//
// What the store of a text after a pause in typing costs the window's
// thread: a text item of K KB (default 1024) in a fresh archive in FOLDER
// (made again at each start), shown in the editor; each run types one more
// character and times the store as the pause's end runs it (the editor's
// text taken, its lines joined, the row and the full-text index written and
// committed). Prints the median and the longest of R runs (default 9) and
// the aim: at most 50 ms, so that the store is no visible stall.

#include "bench/Output.h"
#include "bench/Runs.h"
#include "catalog/NodeData.h"
#include "common/MainState.h"
#include "content/TypingStore.h"
#include "store/Archive.h"
#include "store/Clock.h"
#include "store/Dataset.h"
#include "store/Statements.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

using namespace tallowmere;
using bench::say;

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const std::optional<int> runs = bench::takeRuns(args, 9);
    const std::optional<int> kb = bench::takeCount(args, QStringLiteral("--kb"), 1024);
    if (!runs || !kb || args.size() != 1) {
        say(QStringLiteral("usage: bench-typing-store FOLDER [--runs R] [--kb K]"));
        return 2;
    }
    QDir().mkpath(args.first());
    const QString path = QDir(args.first()).filePath(QString::fromLatin1(kArchiveFileName));
    QFile::remove(path);
    createArchive(path);

    Dataset pQ;
    if (!openArchiveDatabase(pQ, path)) {
        say(QStringLiteral("cannot open %1").arg(path));
        return 1;
    }
    const QString id = QStringLiteral("2024-01-01 00:00:00");
    runStatement(pQ,
                 QStringLiteral("insert into paper(id,title,ParentPaperID,indexid,typeid,createtime,ModifyTime,"
                                "ExtName,SizeByte) values('%1','Note','0',0,4,'%1','%1','.txt',0)")
                     .arg(id));
    // Lines of words, as notes are written.
    QString text;
    const QString line = QStringLiteral("a line of a long note, with some words in it and a number %1\n");
    for (int n = 0; text.size() < *kb * 1024; ++n)
        text += line.arg(n);

    Clock clock;
    QTreeWidget tree;
    QPlainTextEdit memo;
    QAction autoSave(QStringLiteral("Autosave Text"), nullptr);
    autoSave.setCheckable(true);
    autoSave.setChecked(true);
    MainState state;
    state.pQ = &pQ;
    state.archiveOpen = true;
    state.clock = &clock;
    state.tree = &tree;
    state.memo = &memo;
    state.autoSaveAction = &autoSave;
    state.currentItemId = id;
    memo.setPlainText(text);
    TypingStore typing(state, nullptr);

    std::vector<double> ms;
    for (int i = 0; i < *runs; ++i) {
        memo.moveCursor(QTextCursor::End);
        memo.insertPlainText(QStringLiteral("x"));
        QElapsedTimer t;
        t.start();
        typing.storeNow();
        ms.push_back(t.nsecsElapsed() / 1e6);
        if (memo.document()->isModified()) {
            say(QStringLiteral("the text was not stored"));
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    say(QStringLiteral(
            "store of a %1 KB text after a pause: median %2 ms, longest %3 ms over %4 runs (aim: at most 50 ms)")
            .arg(*kb)
            .arg(ms[ms.size() / 2], 0, 'f', 1)
            .arg(ms.back(), 0, 'f', 1)
            .arg(ms.size()));
    return 0;
}
