#pragma once
#include <memory>

#include "opener/opener.hpp"

namespace berthlark::opener {

// macOS: NSWorkspace, the user's default program for the link's scheme. Written for the macOS
// build (AppKit framework); not built here.
std::shared_ptr<Launcher> workspace_launcher();

}  // namespace berthlark::opener
