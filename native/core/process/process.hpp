#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ipc/registry.hpp"

// Ending and restarting the running program from the page.
namespace berthlark::process {

// Flushes and ends the program with a status; empty until the window is up.
using Exit = std::function<void(int status)>;

// `exit` {code?} and `restart` (named without the plug-in prefix), on the main thread. While
// `*exit` is empty each answers that the shell is not running.
std::vector<ipc::Command> commands(std::shared_ptr<const Exit> exit);

// The start-up check: the text is why this process's image, which a restart runs again,
// cannot be read.
std::optional<std::string> check();

}  // namespace berthlark::process
