#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ipc/registry.hpp"
#include "net/result.hpp"
#include "ssh/transport.hpp"

// The firewall lockdown over SSH: rules named zorv_lk_ that let approved hardware addresses
// through and reject the rest of the LAN (and the guest network) towards the WAN.
namespace berthlark::lockdown {

constexpr std::size_t kMaxAllowMacs = 64;

constexpr const char* kDumpCommand =
    "uci show firewall | grep -E 'zorv_lk|src_mac' || echo ZORV_LK_NONE";
constexpr const char* kNotConfirmed =
    "The router did not confirm the change — its firewall state is unknown. Reload to see what "
    "is actually applied.";
constexpr const char* kStoppedAnswering =
    "The router stopped answering before its firewall rules could be read.";

// The script that rewrites every zorv_lk_ rule; validates the list first. Pure.
net::Result<std::string> build_lockdown_script(bool catch_all,
                                               const std::vector<std::string>& allow_macs);

// An authenticated connection with the lockdown profile (45 s of silence ends a command).
net::Result<std::unique_ptr<ssh::Session>> ssh_session(const std::string& host, std::uint16_t port,
                                                       const std::string& password,
                                                       const ssh::Client& client = ssh::Client());

// The whole output (the marker line, then the firewall dump), or a failure text. These block
// their thread for as long as the router takes.
net::Result<std::string> apply_lockdown(const std::string& host, const std::string& password,
                                        bool catch_all, const std::vector<std::string>& allow_macs,
                                        std::uint16_t port);
net::Result<std::string> read_lockdown(const std::string& host, const std::string& password,
                                       std::uint16_t port);

// Sets the bodies of the declared commands apply_lockdown and read_lockdown: each hands its
// exchange to the blocking pool, so no runtime worker waits on a router.
void install(ipc::Registry& registry);

}  // namespace berthlark::lockdown
