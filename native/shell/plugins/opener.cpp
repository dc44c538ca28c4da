#include "shell/plugins/slots.hpp"

namespace berthlark::shell::plugins {

Plugin opener() {
  Plugin p;
  p.group = "opener";
  return p;
}

}  // namespace berthlark::shell::plugins
