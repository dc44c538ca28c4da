#include "shell/plugins/slots.hpp"

namespace berthlark::shell::plugins {

Plugin oauth() {
  Plugin p;
  p.group = "oauth";
  return p;
}

}  // namespace berthlark::shell::plugins
