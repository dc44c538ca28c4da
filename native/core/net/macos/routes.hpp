#pragma once
#include "net/gateways.hpp"

namespace berthlark::net {

// The IPv4 default routes from the routing sysctl dump (NET_RT_DUMP), with the interfaces from
// if_nameindex().
GatewayListing macos_gateway_listing();

}  // namespace berthlark::net
