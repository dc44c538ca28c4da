#include <memory>

#include "oauth/capture.hpp"
#include "shell/plugins/slots.hpp"

namespace berthlark::shell::plugins {

// No start-up check: the port is bound per sign-in, and a port that is taken is that call's
// failure, not the program's.
Plugin oauth() {
  Plugin p;
  p.group = std::string(berthlark::oauth::kGroup);
  p.commands = berthlark::oauth::commands(std::make_shared<berthlark::oauth::Capture>());
  return p;
}

}  // namespace berthlark::shell::plugins
