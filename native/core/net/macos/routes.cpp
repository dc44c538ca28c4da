/*
 * Reads the IPv4 routing table in one sysctl dump and collects the IPv4 next hops of routes to
 * 0.0.0.0. dump_routes walks the variable-length messages, and macos_gateway_listing pairs its
 * result with the interface indexes. Failed system calls are thrown as std::system_error.
 */
#include "net/macos/routes.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/sysctl.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace berthlark::net {

namespace {

[[noreturn]] void fail(int err) { throw std::system_error(err, std::generic_category()); }

// Socket addresses in a routing message are padded to the size of a long.
size_t sa_size(const sockaddr* sa) {
  size_t len = sa->sa_len ? sa->sa_len : sizeof(long);
  return (len + sizeof(long) - 1) & ~(sizeof(long) - 1);
}

std::vector<RouteGateway> dump_routes() {
  int mib[6] = {CTL_NET, PF_ROUTE, 0, AF_INET, NET_RT_DUMP, 0};
  size_t size = 0;
  // With no buffer the call only reports the size needed.
  if (sysctl(mib, 6, nullptr, &size, nullptr, 0) != 0) fail(errno);
  std::vector<char> buf(size);
  // This call sets size to the bytes actually written, and the loop is bounded by that, not by the
  // buffer.
  if (sysctl(mib, 6, buf.data(), &size, nullptr, 0) != 0) fail(errno);
  std::vector<RouteGateway> out;
  for (size_t off = 0; off + sizeof(rt_msghdr) <= size;) {
    const auto* rtm = reinterpret_cast<const rt_msghdr*>(buf.data() + off);
    // A zero length would keep off in place and loop forever.
    if (rtm->rtm_msglen == 0) break;
    // Advanced before the checks, so each continue below moves on to the next message.
    off += rtm->rtm_msglen;
    if (!(rtm->rtm_flags & RTF_GATEWAY) || !(rtm->rtm_addrs & RTA_DST) ||
        !(rtm->rtm_addrs & RTA_GATEWAY))
      continue;
    const auto* sa = reinterpret_cast<const sockaddr*>(rtm + 1);
    const sockaddr* dst = nullptr;
    const sockaddr* gw = nullptr;
    const sockaddr* mask = nullptr;
    // The addresses follow the header in bit order, and one whose bit is clear takes no room, so
    // sa moves only for set bits.
    for (int bit = 0; bit < RTAX_MAX; ++bit) {
      if (!(rtm->rtm_addrs & (1 << bit))) continue;
      if (bit == RTAX_DST) dst = sa;
      if (bit == RTAX_GATEWAY) gw = sa;
      if (bit == RTAX_NETMASK) mask = sa;
      sa = reinterpret_cast<const sockaddr*>(reinterpret_cast<const char*>(sa) + sa_size(sa));
    }
    // A gateway can also be a link-layer address, which has no IPv4 text to report.
    if (!dst || !gw || dst->sa_family != AF_INET || gw->sa_family != AF_INET) continue;
    // A default route: destination 0.0.0.0 with an empty or zero mask.
    if (reinterpret_cast<const sockaddr_in*>(dst)->sin_addr.s_addr != 0) continue;
    if (mask && mask->sa_len >= offsetof(sockaddr_in, sin_addr) + 4 &&
        reinterpret_cast<const sockaddr_in*>(mask)->sin_addr.s_addr != 0)
      continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(gw)->sin_addr, text, sizeof text);
    out.push_back({rtm->rtm_index, text});
  }
  return out;
}

}  // namespace

GatewayListing macos_gateway_listing() {
  GatewayListing listing;
  struct if_nameindex* names = if_nameindex();
  if (!names) fail(errno);
  for (struct if_nameindex* it = names; it->if_index != 0; ++it)
    listing.interfaces.push_back(it->if_index);
  // Freed before dump_routes, which can throw.
  if_freenameindex(names);
  listing.gateways = dump_routes();
  return listing;
}

}  // namespace berthlark::net
