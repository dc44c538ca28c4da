// Kept out of berthlark_core: it brings GIO, which only the program links.
#include "opener/linux/backend.hpp"

#include <gio/gio.h>

#include <string>

namespace berthlark::opener {

namespace {

class GioLauncher final : public Launcher {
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

std::shared_ptr<Launcher> gio_launcher() { return std::make_shared<GioLauncher>(); }

}  // namespace berthlark::opener
