#include "net/resolver.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace berthlark::net {

namespace asio = boost::asio;

Lookup system_lookup(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  errno = 0;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
  Lookup out;
  if (rc != 0) {
    out.error = rc == EAI_SYSTEM ? std::string(std::strerror(errno)) : gai_strerror(rc);
    return out;
  }
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
      out.addresses.push_back(asio::ip::address_v4(ntohl(sin->sin_addr.s_addr)));
    } else if (ai->ai_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
      asio::ip::address_v6::bytes_type bytes;
      std::memcpy(bytes.data(), sin6->sin6_addr.s6_addr, bytes.size());
      out.addresses.push_back(asio::ip::address_v6(bytes, sin6->sin6_scope_id));
    }
  }
  freeaddrinfo(res);
  return out;
}

namespace {

std::mutex resolver_mu;
Resolver& resolver_slot() {
  static Resolver slot;
  return slot;
}

}  // namespace

void set_resolver(Resolver resolver) {
  std::lock_guard lock(resolver_mu);
  resolver_slot() = std::move(resolver);
}

Lookup lookup(const std::string& host, const std::string& port) {
  Resolver r;
  {
    std::lock_guard lock(resolver_mu);
    r = resolver_slot();
  }
  return r ? r(host, port) : system_lookup(host, port);
}

}  // namespace berthlark::net
