#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "hub_service/hub_service.hpp"
#include "hub_service/release.hpp"

// The hub as a launchd daemon of the system domain with a tray agent for the console user,
// installed by the system installer from the release's signed package; every change goes
// through one administrator prompt (osascript). Not built on Linux (the core's build leaves out
// every macos/ folder).
namespace berthlark::hub_service::launchd {

inline constexpr std::string_view kLabel = "com.zt5corp.zorv-hub";
inline constexpr std::string_view kDaemonPlist =
    "/Library/LaunchDaemons/com.zt5corp.zorv-hub.plist";
inline constexpr std::string_view kPackage = "zorv-hub-macos.pkg";

// The administrator scripts, each run as one `do shell script`, with the reasons their failures
// name.
inline constexpr std::string_view kStartScript =
    "launchctl bootstrap system /Library/LaunchDaemons/com.zt5corp.zorv-hub.plist 2>/dev/null; "
    "launchctl kickstart system/com.zt5corp.zorv-hub";
inline constexpr std::string_view kStopScript =
    "launchctl bootout system/com.zt5corp.zorv-hub 2>/dev/null || true";
inline constexpr std::string_view kEnableScript = "launchctl enable system/com.zt5corp.zorv-hub";
inline constexpr std::string_view kDisableScript = "launchctl disable system/com.zt5corp.zorv-hub";
// Stops the console user's tray agent (when someone is signed in at the console) and the
// daemon, deletes both property lists and the hub's data folder.
inline constexpr std::string_view kRemoveScript =
    "u=$(stat -f %u /dev/console 2>/dev/null || echo 0); [ \"$u\" -gt 0 ] && launchctl bootout "
    "gui/$u/com.zt5corp.zorv-hub-tray 2>/dev/null; launchctl bootout system/com.zt5corp.zorv-hub "
    "2>/dev/null; rm -f /Library/LaunchDaemons/com.zt5corp.zorv-hub.plist "
    "/Library/LaunchAgents/com.zt5corp.zorv-hub-tray.plist; rm -rf '/Library/Application "
    "Support/Berthlark'";

inline constexpr std::string_view kOsascript = "/usr/bin/osascript";
inline constexpr std::string_view kLaunchctl = "/bin/launchctl";
inline constexpr std::string_view kPkgutil = "/usr/sbin/pkgutil";
inline constexpr std::string_view kOpen = "/usr/bin/open";

// Runs `script` as one `do shell script` with administrator privileges; the system shows its
// prompt. The failure is "Could not <reason>: <cause>".
Done run_admin(std::string_view script, std::string_view reason);

std::shared_ptr<Backend> backend(Release release);

}  // namespace berthlark::hub_service::launchd
