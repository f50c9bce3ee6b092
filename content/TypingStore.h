#pragma once
// The text being edited is stored a short time after typing pauses, so that a
// crash or a power cut loses at most that pause's typing. As the autosave
// check on leaving an item: only a text item, only while "Autosave Text" is
// ticked, and only when the editor holds changes. It never stores into the
// middle of other work: while long work runs, or the archive is inside a
// statement or transaction (a wait for the web view runs the event loop
// there), it tries again after the next pause.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace tallowmere {

struct MainState;

// The user's setting: milliseconds of pause after which the text is stored; 0 is off.
inline constexpr const char* kStoreAfterPauseSetting = "editor/storeAfterPauseMs";
inline constexpr std::chrono::milliseconds kDefaultStorePause {2000};

class TypingStore : public QObject {
    Q_OBJECT
public:
    // Watches state.memo. allowed answers false while the window may not
    // store at all (locked); null: always allowed.
    TypingStore(MainState& state, std::function<bool()> allowed, QObject* parent = nullptr);

    // The pause; zero or less turns the timed store off.
    void setPause(std::chrono::milliseconds pause);
    std::chrono::milliseconds pause() const { return m_pause; }
    // True while a store waits for the pause to end.
    bool pending() const { return m_timer.isActive(); }

    // Stores now what the pause would store (the timer's end).
    void storeNow();

private:
    void edited();

    MainState& m_state;
    std::function<bool()> m_allowed;
    std::chrono::milliseconds m_pause = kDefaultStorePause;
    QTimer m_timer;
};

} // namespace tallowmere
