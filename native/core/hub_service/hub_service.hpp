#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/json.hpp"
#include "ipc/registry.hpp"

// The hub service manager: the hub program as a background service of this computer, its
// state, install, start, stop, removal and auto-start. The commands are the same everywhere;
// a platform backend (linux/: the user's own service manager; macos/: launchd with the
// administrator prompt) does the work. Every command runs on the main thread and holds it.
namespace berthlark::hub_service {

inline constexpr std::uint16_t kHubPort = 8722;
inline constexpr std::chrono::milliseconds kProbeWindow{400};

inline constexpr std::string_view kNotInstalled = "Install the background service first.";
inline constexpr std::string_view kNotAnswering =
    "Installed, but the hub is not answering right now.";
inline constexpr std::string_view kStarted = "Hub service started.";
inline constexpr std::string_view kStopped = "Hub service stopped.";
inline constexpr std::string_view kRemoved = "Hub service stopped and removed.";
inline constexpr std::string_view kAutoStartOn = "The hub will start with this computer.";
inline constexpr std::string_view kAutoStartOff =
    "The hub will not start with this computer until you switch this back on.";

// The platform's own wording of the status, and whether its actions raise an administrator
// prompt (the page words its prompt sentence by it).
struct Texts {
  std::string_view auto_start_note;
  std::string_view auto_start_off_blocked;  // shown while the hub runs
  std::string_view start_blocked_off;       // installed, auto-start off
  std::string_view installed;               // the install command's success
  bool admin_prompt = false;
};

// What the status is made of.
struct Probes {
  bool installed = false;
  bool running = false;
  bool auto_start = false;
};

// Why starting is not possible now, or empty: not installed, or installed with auto-start off.
std::string start_blocked(const Probes& probes, const Texts& texts);

// `HubServiceStatus`: supported, installed, running, auto_start, auto_start_note,
// auto_start_off_blocked, start_blocked, detail, admin_prompt, in that order.
Json compose_status(const Probes& probes, const Texts& texts);

// Whether something accepts a TCP connection on 127.0.0.1:`port` within `window` (closed at once).
bool port_answers(std::uint16_t port = kHubPort, std::chrono::milliseconds window = kProbeWindow);

// A failure text, or nothing when the step worked.
using Done = std::optional<std::string>;

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const Texts& texts() const = 0;
  virtual bool installed() = 0;
  // Asked only when installed; a manager that cannot say gives true.
  virtual bool auto_start() = 0;
  virtual Done install() = 0;
  virtual Done start() = 0;
  virtual Done stop() = 0;
  virtual Done remove() = 0;
  virtual Done set_auto_start(bool enabled) = 0;
};

// The probes as they stand: `installed`, `running` (the hub's port), `auto_start` when installed.
Probes probe(Backend& backend);

// hub_service_status, hub_service_install, hub_service_start, hub_service_stop,
// hub_service_remove and hub_service_set_auto_start, on the main thread.
std::vector<ipc::Command> commands(std::shared_ptr<Backend> backend);

}  // namespace berthlark::hub_service
