#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/registry.hpp"

// The system opener: hands a link to the program the desktop has for it. Text from the page,
// device names from the LAN among it, reaches it, so it opens web and mail links only and
// never lets the caller pick the program.
namespace berthlark::opener {

inline constexpr std::string_view kLinksOnly =
    "plugin:opener|open: only http, https and mailto links can be opened";
inline constexpr std::string_view kNoProgramChoice =
    "plugin:opener|open: choosing the program is not supported";

// An absolute http or https URL with a host, or a mailto: link; no blank or control character.
bool is_openable(std::string_view url);

// The desktop's handler for links, one per platform.
class Launcher {
 public:
  virtual ~Launcher() = default;
  // Opens a link that passed is_openable; the text is why it could not be opened.
  virtual std::optional<std::string> launch(const std::string& url) = 0;
};

// `open` {path, with?} (named without the plug-in prefix), on the main thread.
ipc::Command open_command(std::shared_ptr<Launcher> launcher);

// A new-window request of the page (target="_blank", window.open): opened by the system
// when it passes the same check, dropped otherwise.
void open_new_window(Launcher& launcher, const std::string& url);

}  // namespace berthlark::opener
