/*
 * Builds the updater group with no commands, check or attach step.
 */
#include "shell/plugins/slots.hpp"

namespace berthlark::shell::plugins {

Plugin updater(const config::Deployment&) {
  Plugin p;
  p.group = "updater";
  return p;
}

}  // namespace berthlark::shell::plugins
