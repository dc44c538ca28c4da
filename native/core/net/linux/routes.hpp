#pragma once
#include "net/gateways.hpp"

namespace berthlark::net {

// The main IPv4 routing table's default routes over rtnetlink, each next hop of a multipath
// route with its own interface; the interfaces from if_nameindex().
GatewayListing linux_gateway_listing();

}  // namespace berthlark::net
