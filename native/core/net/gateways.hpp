#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ipc/json.hpp"
#include "ipc/registry.hpp"

namespace berthlark::net {

// One next hop of a default route, with the interface it leaves by.
struct RouteGateway {
  unsigned interface = 0;  // interface index
  std::string address;     // dotted IPv4 text
};

// What a platform lister reads: the interfaces in the system's order, and the IPv4 default
// routes' next hops in the order the system lists them.
struct GatewayListing {
  std::vector<unsigned> interfaces;
  std::vector<RouteGateway> gateways;
};

// Reads the listing; throws when it cannot.
using GatewayLister = std::function<GatewayListing()>;

// Seam for tests: replaces the platform lister (an empty function restores it).
void set_gateway_lister(GatewayLister lister);

// The private gateways (10/8, 172.16/12, 192.168/16), interface by interface in the system's
// order, each interface's in listing order, each text once. Any failure gives [].
Json default_gateways(const GatewayLister& system);

// default_gateways, answering from `system` unless a test lister is set.
ipc::Command gateway_command(GatewayLister system);

}  // namespace berthlark::net
