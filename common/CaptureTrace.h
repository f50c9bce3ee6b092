#pragma once
// Stage times of a page handed over by the browser, for the capture
// benchmark: with TM_CAPTURE_TRACE naming a file, the host and the program
// append one line per stage, "<milliseconds since 1970> <stage>", so that
// their times line up with the browser's. Without it nothing is written.
// Header-only, so that the bridge and the program share it without linking
// each other.

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tallowmere {

inline void traceCapture(const char* stage)
{
    static const char* const path = std::getenv("TM_CAPTURE_TRACE");
    if (!path || !*path)
        return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const double ms = double(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) / 1000.0;
    if (std::FILE* out = std::fopen(path, "a")) {
        std::fprintf(out, "%.3f %s\n", ms, stage);
        std::fclose(out);
    }
}

} // namespace tallowmere
