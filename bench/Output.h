#pragma once
// The benchmarks' one way of printing a line: flushed at once, so a long run
// shows its figures as they come.

#include <QString>

#include <cstdio>

namespace tallowmere::bench {

inline void say(const QString& text)
{
    std::fputs(qPrintable(text + u'\n'), stdout);
    std::fflush(stdout);
}

} // namespace tallowmere::bench
