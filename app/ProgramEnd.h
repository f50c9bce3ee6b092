#pragma once
// The program's ends that bypass the window's close: SIGTERM (logout,
// shutdown, kill), SIGHUP and SIGINT, and the desktop session's end. Each runs
// the closing work that keeps the user's data (the autosave of the text being
// edited, the window's layout) and empties the private folder of shown items; a signal then ends
// the program with success. Compaction waits for the next normal exit.

#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

namespace tallowmere {

struct MainState;

class Progress;

// The compaction at exit, with its progress (pages copied of the total) in a
// small window of its own, the main window being on its way out. Cancel stops
// it and leaves the old archive in place; the next exit compacts again.
// given: a reporter of a test's own instead of the window.
bool compactAtExit(const QString& programFolder, Progress* given = nullptr);

class ProgramEnd : public QObject {
    Q_OBJECT
public:
    // Watches the signals from now on (one watcher at a time); the work runs
    // in the event loop, never in the signal handler.
    ProgramEnd(MainState& state, QString privateFolder, QObject* parent = nullptr);
    ~ProgramEnd() override;

    // What the window keeps in the user's settings, written first by the
    // closing work.
    void setRemember(std::function<void()> remember) { m_remember = std::move(remember); }

    // The window's layout remembered, the autosave of the text being edited
    // and an empty private folder.
    void closingWork();

private:
    void signalArrived();
    void endOnceIdle();

    MainState& m_state;
    QString m_privateFolder;
    QSocketNotifier* m_notifier = nullptr;
    std::function<void()> m_remember;
};

} // namespace tallowmere
