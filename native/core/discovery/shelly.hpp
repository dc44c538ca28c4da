#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "discovery/mdns.hpp"
#include "ipc/registry.hpp"
#include "net/result.hpp"

// Finding sensor devices on the LAN by their own mDNS service type: a list for callers that
// want one (no screen asks for it; the set-up wizard finds devices in other ways).
namespace berthlark::discovery {

inline constexpr char kShellyServiceType[] = "_shelly._tcp.local.";

struct ShellyService {
  std::string name;              // the instance's full name as announced, trailing dot kept
  std::string host;              // the SRV target without its trailing dots
  std::vector<std::string> ips;  // A and AAAA as text, as of the host's first resolution
};

// Folds a browse's events into the list: one entry per host, in the order hosts were first
// resolved, each with the addresses of that first resolution. A later event for a host already
// listed (the same device on a second interface, a new address, a second instance) is dropped.
class ShellyList {
 public:
  void take(const mdns::Service& service);
  const std::vector<ShellyService>& services() const { return services_; }

 private:
  std::vector<ShellyService> services_;
};

// {"name", "host", "ips"}, in that order, for each service.
Json to_json(const std::vector<ShellyService>& services);

using ShellyFound = net::Result<std::vector<ShellyService>>;

// Browses for min(timeout_secs, 10) s on the async runtime without holding a worker; `done` is
// called once, on a runtime thread.
void discover_shelly_async(std::int64_t timeout_secs, std::function<void(ShellyFound)> done);

// discover_shelly with its argument table.
std::vector<ipc::Command> shelly_commands();

}  // namespace berthlark::discovery
