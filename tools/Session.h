#pragma once
// The window's operations without a window: a main state over the command's
// archive with the widgets those operations work on (never shown), the tree
// loaded as the window loads it, and the questions answered on the terminal
// or by --yes. Commands that add, export or delete go through here, so they
// follow exactly the rules of the window's own actions.

#include "common/MainState.h"
#include "common/Prompter.h"
#include "store/Clock.h"
#include "store/Dataset.h"
#include "tools/Cli.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStringList>
#include <QTreeWidget>

namespace tallowmere::cli {

// Questions on standard error, answered on standard input (Yes only for "y"
// or "yes"); with --yes every question is answered Yes unasked. Messages are
// kept for the command to report.
class TerminalPrompter : public Prompter {
public:
    explicit TerminalPrompter(bool assumeYes) : m_assumeYes(assumeYes) { }
    QStringList messages; // every error, refusal and message, in order
    QStringList declined; // questions answered No

    bool confirm(QWidget*, const QString& text) override { return ask(text); }
    void error(QWidget*, const QString& text) override { messages << text; }
    void refuse(QWidget*, const QString& text) override { messages << text; }
    void message(QWidget*, const QString&, const QString& text) override { messages << text; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    QString chooseFolder(QWidget*, const QString&) override { return {}; }
    bool chooseFont(QWidget*, QFont&) override { return false; }
    bool choosePrinter(QWidget*, QPrinter&) override { return false; }
    bool warn(QWidget*, const QString&, const QString& text) override { return ask(text); }
    // A question asked ahead of the operation that asks it again: that one
    // gets Yes unasked.
    void answerYesFromNowOn() { m_assumeYes = true; }

private:
    bool ask(const QString& text);
    bool m_assumeYes;
};

class Session {
public:
    // Opens the archive through openArchive() and loads the tree. Throws
    // EngineError when the archive cannot be opened.
    Session(const Args& args, bool assumeYes = false);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The node of the item with this id in the loaded tree, or null (also for
    // rows the tree never shows, as their parent is gone).
    QTreeWidgetItem* node(const QString& id) const;

    // What the operations told the user in message boxes (errors, refusals),
    // one line each; empty when they had nothing to say.
    QStringList told() const;

    Dataset pQ;
    Clock clock;
    TerminalPrompter prompter;
    QTreeWidget tree;
    QPlainTextEdit memo;
    QPlainTextEdit memo64k;
    QLabel panels[4];
    QProgressBar gauge;
    MainState state;
};

// After a committed change: tells a running window on the session bus that
// the archive changed, so that it reloads its tree. Nothing without a bus.
void announceChange(const Session& session);

// A message of the engine or an action in words for the command line: a
// lock held past the wait says so.
QString userMessage(const QString& engineMessage);

} // namespace tallowmere::cli
