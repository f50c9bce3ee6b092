#pragma once
// A second start of the program and the copy that runs.

#include <QString>

namespace tallowmere {

// Asks the copy that runs to bring its window to the front, through its
// automation service on the session bus (never starting a copy through the
// bus). False when there is no bus or nobody answered.
bool raiseRunningCopy();

// The one line a second start prints before it ends.
QString secondStartLine(bool raised);

} // namespace tallowmere
