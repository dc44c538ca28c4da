#include "shell/plugins/slots.hpp"

namespace berthlark::shell::plugins {

Plugin os() {
  Plugin p;
  p.group = "os";
  return p;
}

}  // namespace berthlark::shell::plugins
