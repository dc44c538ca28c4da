/*
 * Turns a platform's listing of interfaces and default routes into a JSON array of private gateway
 * addresses. The lister is either the one passed in or an installed override, and the command
 * built here captures the platform's.
 */
#include "net/gateways.hpp"

#include <algorithm>
#include <mutex>

#include "net/interfaces.hpp"

namespace berthlark::net {

namespace {
std::mutex lister_mu;
GatewayLister lister_override;
}  // namespace

void set_gateway_lister(GatewayLister lister) {
  std::lock_guard lock(lister_mu);
  lister_override = std::move(lister);
}

Json default_gateways(const GatewayLister& system) {
  GatewayLister lister;
  {
    std::lock_guard lock(lister_mu);
    // Copied under the lock and called after its release, so a slow route read does not hold up
    // set_gateway_lister.
    lister = lister_override ? lister_override : system;
  }
  Json out = Json::array();
  if (!lister) return out;
  GatewayListing listing;
  try {
    listing = lister();
  } catch (...) {
    return Json::array();
  }
  std::vector<std::string> seen;
  // Interfaces drive the order; a gateway whose index is not listed is dropped.
  for (unsigned index : listing.interfaces) {
    for (const auto& g : listing.gateways) {
      if (g.interface != index || !is_private_ipv4(g.address)) continue;
      if (std::find(seen.begin(), seen.end(), g.address) != seen.end()) continue;
      seen.push_back(g.address);
      out.push_back(g.address);
    }
  }
  return out;
}

ipc::Command gateway_command(GatewayLister system) {
  return {"default_gateways",
          {},
          ipc::RunPlace::Main,
          ipc::sync_body([system = std::move(system)](const ipc::Args&, const ipc::CallContext&) {
            return default_gateways(system);
          })};
}

}  // namespace berthlark::net
