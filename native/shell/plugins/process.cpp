#include "shell/plugins/slots.hpp"

namespace berthlark::shell::plugins {

Plugin process() {
  Plugin p;
  p.group = "process";
  return p;
}

}  // namespace berthlark::shell::plugins
