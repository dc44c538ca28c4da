#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent_install/agent_install.hpp"
#include "ipc/registry.hpp"
#include "net/result.hpp"

// The router's USB GPS receiver: the set-up script (modules and an NMEA proof), the listing of
// its serial devices, and pinning the agent to one device or back to automatic choice. Each is
// one connection and one command over the agent profile.
namespace berthlark::agent_install {

constexpr const char* kNoAgentConf =
    "The reporting agent isn't installed on this router yet — set up cloud reporting first.";
constexpr const char* kGpsApplied =
    "GPS receiver setting applied — the agent restarts and uses it on its next fix.";
constexpr const char* kGpsNotConfirmed = "The router did not confirm the GPS setting.";
// A channel that went silent or dropped carries a cut log, not an outcome.
constexpr const char* kSetupCut =
    "The router stopped answering before the USB GPS set-up finished.";
constexpr const char* kListingCut =
    "The router stopped answering before its serial devices could be listed.";

// Every character device among /dev/ttyACM* and /dev/ttyUSB*, one a line, then ZORV_AT_PORT=
// and the configuration's last AT_PORT= value as written (empty when none).
extern const char* const kListSerialPorts;

// Exactly /dev/tty followed by 1 to 32 ASCII letters or digits: the path reaches a shell.
bool valid_serial_device(std::string_view text);

// The set-GPS script: pins `device` (already valid) or returns the agent to automatic choice.
std::string build_set_gps_script(const std::optional<std::string>& device);

// The answer for the set-GPS script's output, or the failure text.
net::Result<std::string> judge_set_gps(const std::string& output);

net::Result<std::string> setup_usb_gps(const std::string& host, const std::string& password,
                                       bool force, std::optional<std::uint16_t> port,
                                       const InstallClient& client = InstallClient());
net::Result<std::string> list_router_serial_ports(const std::string& host,
                                                  const std::string& password,
                                                  std::optional<std::uint16_t> port,
                                                  const InstallClient& client = InstallClient());
net::Result<std::string> set_agent_gps_device(const std::string& host, const std::string& password,
                                              const std::optional<std::string>& device,
                                              std::optional<std::uint16_t> port,
                                              const InstallClient& client = InstallClient());

// Sets the bodies of the declared setup_usb_gps, list_router_serial_ports and
// set_agent_gps_device; they run on the blocking pool.
void install_usb_gps(ipc::Registry& registry);

}  // namespace berthlark::agent_install
