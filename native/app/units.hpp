#pragma once
#include "ipc/registry.hpp"

// The composition root: which units make up the program.
namespace berthlark::app {

// The registry as the program and berthlark-ipc use it: the 27 program commands with their
// argument tables and run-places, the grants of window `main`, and the plug-in commands the
// core answers itself (application and window information). Start-up adds the plug-ins
// (plugins.hpp) through the shell.
ipc::Registry build_registry();

}  // namespace berthlark::app
