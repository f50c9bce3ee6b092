#pragma once
// The state the main window shares with the operations of every subsystem:
// the archive state and the views. Operations receive this struct (or only
// the part they need), so they can be driven in tests without the whole window.

#include "common/ArchiveState.h"
#include "common/Views.h"

namespace tallowmere {

struct MainState : ArchiveState, Views { };

} // namespace tallowmere
