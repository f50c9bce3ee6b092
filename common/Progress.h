#pragma once
// How long work reports how far it got and hears a Cancel: the work loops call
// step() between pieces of work; the real reporter is a progress dialog that
// shows itself only when the work lasts longer than about half a second, and
// keeps the window painting meanwhile. Tests hand in a reporter of their own.

#include <QElapsedTimer>
#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

namespace tallowmere {

class Progress {
public:
    virtual ~Progress() = default;
    // One piece of work begins, titled title (e.g. "Importing").
    virtual void begin(const QString& title) = 0;
    // done of total (total <= 0: not known) for the bar and the time left,
    // with text saying what is being done (the counts, the file at hand).
    // True once the user asked to stop.
    virtual bool step(qint64 done, qint64 total, const QString& text) = 0;
    // Past a point of no return Cancel is no longer offered.
    virtual void setCancellable(bool cancellable) = 0;
    // The work has ended (however it ended).
    virtual void end() = 0;
};

// The reporter most work uses: a window-modal progress dialog over parent
// (none for a window of its own), with the count, a bar, the time left when
// it can be estimated, and Cancel. Input other than Cancel stays held off:
// until the dialog shows, events are processed without user input.
class DialogProgress : public Progress {
public:
    explicit DialogProgress(QWidget* parent);
    ~DialogProgress() override;
    void begin(const QString& title) override;
    bool step(qint64 done, qint64 total, const QString& text) override;
    void setCancellable(bool cancellable) override;
    void end() override;

    // The dialog while it exists (for tests that press its Cancel).
    QProgressDialog* dialog() const { return m_dialog.get(); }

private:
    void show();
    QWidget* m_parent;
    std::unique_ptr<QProgressDialog> m_dialog;
    QString m_title;
    QElapsedTimer m_started;
    QElapsedTimer m_lastEvents;
    QElapsedTimer m_lastShown; // the count and label last changed
    bool m_cancelled = false;
    bool m_cancellable = true;
};

// Long work for the length of a scope (longWorkRunning() is true meanwhile),
// also before its progress begins or without any reporter: work that holds
// nodes of the tree while it waits (an estimate on a thread of its own, a
// question) keeps a reload of the tree off until it ends, and a short wait
// for the web view keeps an automation call from changing the item the
// operation works on.
class LongWorkScope {
public:
    LongWorkScope();
    ~LongWorkScope();
    LongWorkScope(const LongWorkScope&) = delete;
    LongWorkScope& operator=(const LongWorkScope&) = delete;
};

// One piece of work's reporter for the length of a scope: the one given (a
// test's), else a dialog over parent. Ends the work whichever way the scope ends.
class ProgressScope {
public:
    ProgressScope(Progress* given, QWidget* parent, const QString& title);
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

    // Remembers a Cancel: once asked, stays asked.
    bool step(qint64 done, qint64 total, const QString& text);
    bool cancelled() const { return m_cancelled; }
    void setCancellable(bool cancellable) { m_progress->setCancellable(cancellable); }

private:
    LongWorkScope m_longWork;
    std::unique_ptr<DialogProgress> m_own;
    Progress* m_progress;
    bool m_cancelled = false;
};

// "1:05 left" style text for the time still needed, empty when it cannot be
// estimated yet (too little done, or no total).
QString timeLeftText(qint64 elapsedMs, qint64 done, qint64 total);

// True while a piece of long work runs (a ProgressScope exists): work that
// would change the window's state, such as an automation call, waits for it.
bool longWorkRunning();

// Presses Cancel on whatever long work runs (the program is being ended).
void stopLongWork();

} // namespace tallowmere
