/*
 * Runs a plug-in's own check and registers its commands under names prefixed with its group.
 */
#include "shell/plugin.hpp"

#include <cstdlib>

namespace berthlark::shell::plugins {

std::optional<std::string> check(const Plugin& plugin) {
  std::optional<std::string> reason;
#if defined(BERTHLARK_DEBUG_FEATURES)
  if (const char* fault = std::getenv("BERTHLARK_TEST_FAULT");
      fault && std::string(fault) == "plugin:" + plugin.group) {
    reason = "test fault";
  }
#endif
  // A reason already set by the test fault skips the real check.
  if (!reason && plugin.check) reason = plugin.check();
  if (!reason) return std::nullopt;
  return "plug-in " + plugin.group + " failed: " + *reason;
}

void add_commands(ipc::Registry& registry, const Plugin& plugin) {
  // Copied, so renaming leaves the plug-in unchanged; "get" in group "store" becomes
  // "plugin:store|get".
  for (ipc::Command cmd : plugin.commands) {
    cmd.name = "plugin:" + plugin.group + "|" + cmd.name;
    registry.add_plugin(std::move(cmd));
  }
}

}  // namespace berthlark::shell::plugins
