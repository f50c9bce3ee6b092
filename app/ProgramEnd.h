#pragma once
// The program's ends that bypass the window's close: SIGTERM (logout,
// shutdown, kill), SIGHUP and SIGINT, and the desktop session's end. Each runs
// the closing work that keeps the user's data (the autosave of the text being
// edited) and empties the private folder of shown items; a signal then ends
// the program with success. Compaction waits for the next normal exit.

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace tallowmere {

struct MainState;

class ProgramEnd : public QObject {
    Q_OBJECT
public:
    // Watches the signals from now on (one watcher at a time); the work runs
    // in the event loop, never in the signal handler.
    ProgramEnd(MainState& state, QString privateFolder, QObject* parent = nullptr);
    ~ProgramEnd() override;

    // The autosave of the text being edited and an empty private folder.
    void closingWork();

private:
    void signalArrived();

    MainState& m_state;
    QString m_privateFolder;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace tallowmere
