#include "net/interfaces.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "ipc/failure.hpp"

namespace berthlark::net {

namespace {

std::mutex lister_mu;
InterfaceLister lister_override;

std::vector<InterfaceAddress> system_list() {
  ifaddrs* head = nullptr;
  if (getifaddrs(&head) != 0) throw std::system_error(errno, std::generic_category());
  std::vector<InterfaceAddress> out;
  for (ifaddrs* it = head; it; it = it->ifa_next) {
    if (!it->ifa_addr) continue;
    InterfaceAddress entry;
    entry.interface = it->ifa_name ? it->ifa_name : "";
    entry.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
    char buf[INET6_ADDRSTRLEN] = {};
    if (it->ifa_addr->sa_family == AF_INET) {
      entry.ipv4 = true;
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr, buf, sizeof buf);
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(it->ifa_addr)->sin6_addr, buf,
                sizeof buf);
    } else {
      continue;  // link-layer entries carry no address
    }
    entry.address = buf;
    out.push_back(std::move(entry));
  }
  freeifaddrs(head);
  return out;
}

// getifaddrs opens a netlink socket and dumps every link and address (about ten system calls),
// and the page asks often. A netlink socket subscribed to link and address changes says when the
// list must be read again; between changes, one non-blocking read answers. It is bound before the
// first read, so a change during a read is heard by the next call.
struct Cache {
  std::mutex mu;
  int fd = -2;  // -2: not opened yet; -1: cannot be opened, read every time
  bool valid = false;
  std::vector<InterfaceAddress> list;
};

int open_change_socket() {
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl sa{};
  sa.nl_family = AF_NETLINK;
  sa.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when a change was announced since the last call (or notices were lost).
bool changes_pending(int fd) {
  bool changed = false;
  char buf[8192];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0 || (n < 0 && errno == ENOBUFS)) {
      changed = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return changed;
  }
}

std::vector<InterfaceAddress> cached_system_list() {
  static Cache cache;
  std::lock_guard lock(cache.mu);
  if (cache.fd == -2) cache.fd = open_change_socket();
  if (cache.fd < 0) return system_list();
  if (changes_pending(cache.fd) || !cache.valid) {
    cache.valid = false;
    cache.list = system_list();
    cache.valid = true;
  }
  return cache.list;
}

}  // namespace

std::vector<InterfaceAddress> list_interfaces() {
  InterfaceLister lister;
  {
    std::lock_guard lock(lister_mu);
    lister = lister_override;
  }
  return lister ? lister() : cached_system_list();
}

void set_interface_lister(InterfaceLister lister) {
  std::lock_guard lock(lister_mu);
  lister_override = std::move(lister);
}

bool is_private_ipv4(const std::string& dotted) {
  in_addr a{};
  if (inet_pton(AF_INET, dotted.c_str(), &a) != 1) return false;
  uint32_t ip = ntohl(a.s_addr);
  unsigned o1 = ip >> 24, o2 = (ip >> 16) & 0xff;
  return o1 == 10 || (o1 == 192 && o2 == 168) || (o1 == 172 && o2 >= 16 && o2 <= 31);
}

std::string get_local_ip() {
  const std::string prefix = "Could not determine local IP: ";
  std::vector<InterfaceAddress> list;
  try {
    list = list_interfaces();
  } catch (const std::exception& e) {
    throw ipc::Failure(prefix + "An error occurred executing the underlying strategy error.\n" +
                       e.what());
  }
  for (const auto& entry : list) {
    if (entry.ipv4 && !entry.loopback) return entry.address;
  }
  throw ipc::Failure(prefix +
                     "The Local IP Address wasn't available in the network interfaces list/table");
}

Json local_ipv4s() {
  Json out = Json::array();
  try {
    for (const auto& entry : list_interfaces()) {
      if (entry.ipv4 && is_private_ipv4(entry.address)) out.push_back(entry.address);
    }
  } catch (const std::exception&) {
    return Json::array();
  }
  return out;
}

std::vector<ipc::Command> commands() {
  using ipc::sync_body;
  return {
      {"get_local_ip",
       {},
       ipc::RunPlace::Main,
       sync_body([](const ipc::Args&, const ipc::CallContext&) { return Json(get_local_ip()); })},
      {"local_ipv4s",
       {},
       ipc::RunPlace::Main,
       sync_body([](const ipc::Args&, const ipc::CallContext&) { return local_ipv4s(); })}};
}

}  // namespace berthlark::net
