#include "opener/opener.hpp"

#include <memory>

#include "shell/plugins/slots.hpp"

#if !defined(__APPLE__)
#include <gio/gio.h>
#endif

namespace berthlark::shell::plugins {

#if defined(__APPLE__)
// NSWorkspace (macos/opener.mm).
std::shared_ptr<opener::Launcher> system_launcher();
#else
namespace {

// The desktop's default handler for the link's scheme, started by GIO from its desktop entry
// (an argument list, never a shell command line).
class GioLauncher final : public opener::Launcher {
 public:
  std::optional<std::string> launch(const std::string& url) override {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::nullopt;
    std::string reason = error ? error->message : "no program opens this link";
    g_clear_error(&error);
    return reason;
  }
};

}  // namespace

std::shared_ptr<opener::Launcher> system_launcher() { return std::make_shared<GioLauncher>(); }
#endif

Plugin opener() {
  Plugin p;
  p.group = "opener";
  auto launcher = system_launcher();
  p.commands.push_back(opener::open_command(launcher));
  // The page's new-window requests take the same road; whatever fails the check is dropped.
  p.attach = [launcher](Host& host) {
    host.on_new_window(
        [launcher](const std::string& url) { opener::open_new_window(*launcher, url); });
  };
  return p;
}

}  // namespace berthlark::shell::plugins
