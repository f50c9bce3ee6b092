#pragma once
// Signals to a child the test started. A process id of 0 or less (a child
// that has already ended reports 0) would reach the whole process group,
// the test runner with it, so such a call does nothing and fails.

#include <QtGlobal>

#include <cerrno>
#include <signal.h>

namespace tallowmere::test {

inline int signalProcess(qint64 pid, int sig)
{
    if (pid <= 0) {
        errno = ESRCH;
        return -1;
    }
    return ::kill(pid_t(pid), sig);
}

} // namespace tallowmere::test
