/*
 * Builds the notification group with no commands, check or attach step.
 */
#include "shell/plugins/slots.hpp"

namespace berthlark::shell::plugins {

Plugin notification() {
  Plugin p;
  p.group = "notification";
  return p;
}

}  // namespace berthlark::shell::plugins
