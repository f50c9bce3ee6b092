#pragma once
// A progress reporter that records what long work reported and presses Cancel
// at a chosen point, without a dialog.

#include "common/Progress.h"

#include <QStringList>

#include <functional>

namespace tallowmere::test {

class FakeProgress : public Progress {
public:
    // Asked at every step: true presses Cancel there. Never by default.
    std::function<bool(qint64 done, qint64 total)> cancelWhen;

    QStringList titles;   // every begin()
    int ends = 0;         // every end()
    int steps = 0;        // steps reported
    qint64 lastDone = -1; // the last step's counts and text
    qint64 lastTotal = -1;
    QString lastText;
    bool cancellable = true;              // as last set
    int cancelledAtStep = -1;             // the step at which Cancel was pressed
    bool stepWhileNotCancellable = false; // whether work reported with Cancel gone

    void begin(const QString& title) override
    {
        titles << title;
        cancellable = true;
        cancelled_ = false;
    }
    bool step(qint64 done, qint64 total, const QString& text) override
    {
        ++steps;
        lastDone = done;
        lastTotal = total;
        lastText = text;
        if (!cancellable)
            stepWhileNotCancellable = true;
        if (!cancelled_ && cancellable && cancelWhen && cancelWhen(done, total)) {
            cancelled_ = true;
            cancelledAtStep = steps;
        }
        return cancelled_;
    }
    void setCancellable(bool on) override { cancellable = on; }
    void end() override { ++ends; }

private:
    bool cancelled_ = false;
};

} // namespace tallowmere::test
