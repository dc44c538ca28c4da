#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ipc/registry.hpp"

// What the page may learn about the operating system: the processor architecture only.
namespace berthlark::os {

// `arch` (named without the plug-in prefix), on the main thread: the architecture the program
// was built for, "x86_64" or "aarch64" (macOS's "arm64"). The permission table refuses every
// other OS query.
std::vector<ipc::Command> commands();

// The start-up check: a build for any other architecture cannot answer `arch`.
std::optional<std::string> check();

}  // namespace berthlark::os
