#include "shell/plugins/slots.hpp"

namespace berthlark::shell::plugins {

Plugin http() {
  Plugin p;
  p.group = "http";
  return p;
}

}  // namespace berthlark::shell::plugins
