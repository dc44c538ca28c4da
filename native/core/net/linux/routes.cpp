/*
 * Asks the kernel over a netlink socket for its IPv4 routes and keeps the next hops of the main
 * table's default routes. linux_gateway_listing first collects the interface indexes, then
 * dump_routes sends one request and passes each route message to read_route, which appends to a
 * shared list. Failures of these system calls leave as std::system_error.
 */
#include "net/linux/routes.hpp"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace berthlark::net {

namespace {

[[noreturn]] void fail(int err) { throw std::system_error(err, std::generic_category()); }

// Closes the socket on each way out of dump_routes, including the throws from fail.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

std::string dotted(const void* data) {
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, data, buf, sizeof buf);
  return buf;
}

// The next hops of one RTM_NEWROUTE message when it is a default route of the main table.
void read_route(const nlmsghdr* h, std::vector<RouteGateway>& out) {
  const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(h));
  // A destination length of 0 is what marks a default route; the type check leaves out blackhole
  // and unreachable ones.
  if (rt->rtm_family != AF_INET || rt->rtm_dst_len != 0 || rt->rtm_type != RTN_UNICAST) return;
  unsigned table = rt->rtm_table;
  int len = static_cast<int>(RTM_PAYLOAD(h));
  std::string gateway;
  unsigned oif = 0;
  const rtattr* multipath = nullptr;
  for (const rtattr* a = RTM_RTA(rt); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
    switch (a->rta_type) {
      case RTA_TABLE:
        // rtm_table has only 8 bits, so the 32-bit attribute replaces it when present.
        if (RTA_PAYLOAD(a) >= sizeof(uint32_t)) std::memcpy(&table, RTA_DATA(a), sizeof(uint32_t));
        break;
      case RTA_GATEWAY:
        if (RTA_PAYLOAD(a) >= 4) gateway = dotted(RTA_DATA(a));
        break;
      case RTA_OIF:
        if (RTA_PAYLOAD(a) >= sizeof(uint32_t)) std::memcpy(&oif, RTA_DATA(a), sizeof(uint32_t));
        break;
      case RTA_MULTIPATH:
        // Only remembered here, because the table that decides whether the route counts may come
        // in a later attribute.
        multipath = a;
        break;
      default:
        break;
    }
  }
  if (table != RT_TABLE_MAIN) return;
  if (!gateway.empty()) out.push_back({oif, gateway});
  if (!multipath) return;
  // Each next hop names its own interface and carries its own attributes.
  int left = static_cast<int>(RTA_PAYLOAD(multipath));
  const auto* nh = static_cast<const rtnexthop*>(RTA_DATA(multipath));
  // Both length checks are needed: a hop shorter than its header could stall the walk, and one
  // longer than the rest would read past the attribute.
  while (left >= static_cast<int>(sizeof(rtnexthop)) && nh->rtnh_len >= sizeof(rtnexthop) &&
         nh->rtnh_len <= left) {
    // RTNH_LENGTH(0) is the 8-byte hop header. A hop of length 16 leaves 8 bytes, just enough for
    // one gateway attribute: 4 bytes of header and 4 of address.
    int alen = nh->rtnh_len - static_cast<int>(RTNH_LENGTH(0));
    for (const rtattr* a = RTNH_DATA(nh); RTA_OK(a, alen); a = RTA_NEXT(a, alen)) {
      if (a->rta_type == RTA_GATEWAY && RTA_PAYLOAD(a) >= 4)
        out.push_back({static_cast<unsigned>(nh->rtnh_ifindex), dotted(RTA_DATA(a))});
    }
    left -= RTNH_ALIGN(nh->rtnh_len);
    nh = RTNH_NEXT(nh);
  }
}

std::vector<RouteGateway> dump_routes() {
  Fd s{socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)};
  if (s.fd < 0) fail(errno);
  // The kernel answers a dump at once; the bound only keeps a broken socket from hanging the
  // main thread.
  timeval tv{2, 0};
  // When the two seconds run out, recv fails with EAGAIN and the loop below throws.
  setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  struct {
    nlmsghdr h;
    rtmsg r;
  } req{};
  req.h.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  req.h.nlmsg_type = RTM_GETROUTE;
  req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  req.h.nlmsg_seq = 1;
  req.r.rtm_family = AF_INET;
  req.r.rtm_table = RT_TABLE_MAIN;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(s.fd, &req, req.h.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
      0)
    fail(errno);
  std::vector<RouteGateway> out;
  alignas(nlmsghdr) char buf[32768];
  // A dump may span several reads, so only NLMSG_DONE ends it successfully.
  for (;;) {
    ssize_t n = recv(s.fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) fail(EPIPE);
    int len = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
      if (h->nlmsg_seq != 1) continue;
      if (h->nlmsg_type == NLMSG_DONE) return out;
      if (h->nlmsg_type == NLMSG_ERROR) {
        const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        // The kernel sends errno values negated, so -13 is thrown as 13. A zero is a plain
        // acknowledgement, which a dump does not expect, hence EPROTO.
        fail(e->error ? -e->error : EPROTO);
      }
      if (h->nlmsg_type == RTM_NEWROUTE) read_route(h, out);
    }
  }
}

}  // namespace

GatewayListing linux_gateway_listing() {
  GatewayListing listing;
  struct if_nameindex* names = if_nameindex();
  if (!names) fail(errno);
  // The array ends with an entry whose index is 0.
  for (struct if_nameindex* it = names; it->if_index != 0; ++it)
    listing.interfaces.push_back(it->if_index);
  // Freed before dump_routes, which can throw.
  if_freenameindex(names);
  listing.gateways = dump_routes();
  return listing;
}

}  // namespace berthlark::net
