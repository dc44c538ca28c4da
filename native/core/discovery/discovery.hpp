#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/registry.hpp"
#include "net/result.hpp"

// Finding the valve gateway on the LAN: an mDNS browse and a /24 scan, each candidate
// confirmed by the gateway probe.
namespace berthlark::discovery {

// The addresses found, or the failure text.
using Found = net::Result<std::vector<std::string>>;

constexpr std::int64_t kMaxMdnsSeconds = 10;
// How long a discovery command browses for its `timeoutSecs`: at most kMaxMdnsSeconds.
std::chrono::milliseconds mdns_window(std::int64_t timeout_secs);
constexpr int kMdnsSecondsInGateway = 4;
inline constexpr char kGatewayServiceType[] = "_http._tcp.local.";

// A browsed service may be a gateway when its full name, lower-cased, holds "linktap",
// "gw-0", "gw-1" or "gw-2".
bool is_gateway_service_name(std::string_view full_name);

// Each runs on the async runtime and calls `done` once, on a runtime thread; none holds a
// worker while it waits.
void discover_via_mdns_async(std::int64_t timeout_secs, std::function<void(Found)> done);
void discover_via_subnet_scan_async(std::function<void(Found)> done);
// Both at once; never fails (a part that fails adds nothing).
void discover_gateway_async(std::function<void(std::vector<std::string>)> done);

// The bodies of the three task commands.
ipc::Body mdns_body();
ipc::Body scan_body();
ipc::Body gateway_body();

// discover_gateway, discover_via_mdns and discover_via_subnet_scan with their argument tables.
std::vector<ipc::Command> commands();

}  // namespace berthlark::discovery
