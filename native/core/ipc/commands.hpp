#pragma once
#include "ipc/registry.hpp"

namespace berthlark::ipc {

// The registry as the program and berthlark-ipc use it: the 27 program commands with their
// argument tables and run-places, the grants of window `main`, and the plug-in commands the
// core answers itself (application and window information). The shell adds its plug-ins.
Registry build_registry();

}  // namespace berthlark::ipc
