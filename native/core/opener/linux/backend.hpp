#pragma once
#include <memory>

#include "opener/opener.hpp"

namespace berthlark::opener {

// The desktop's default handler for the link's scheme, started by GIO from its desktop entry
// (an argument list, never a shell command line).
std::shared_ptr<Launcher> gio_launcher();

}  // namespace berthlark::opener
