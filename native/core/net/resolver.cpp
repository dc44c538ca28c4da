/*
 * Resolves host names through a replaceable resolver, with getaddrinfo as the default. lookup runs
 * on the caller's thread; lookup_within runs the same lookup on a detached thread and waits for a
 * bounded time. A failed lookup comes back as a Lookup with error text, while nullopt means the
 * wait was given up.
 */
#include "net/resolver.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace berthlark::net {

namespace asio = boost::asio;

Lookup system_lookup(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo would return each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  errno = 0;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
  Lookup out;
  if (rc != 0) {
    // Only EAI_SYSTEM leaves its reason in errno; other codes have their own texts.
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
      // The scope id must be kept, since a link-local address cannot be reached without its
      // interface.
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
    // Copied so that the lookup itself runs without the lock.
    r = resolver_slot();
  }
  return r ? r(host, port) : system_lookup(host, port);
}

std::optional<Lookup> lookup_within(const std::string& host, const std::string& port,
                                    std::chrono::milliseconds limit,
                                    const std::function<bool()>& keep_waiting) {
  struct Pending {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Lookup> result;
  };
  // Shared with the thread, which may outlive this call and still needs somewhere to store its
  // result.
  auto pending = std::make_shared<Pending>();
  try {
    std::thread([pending, host, port] {
      Lookup found = lookup(host, port);
      std::lock_guard lock(pending->mu);
      pending->result = std::move(found);
      pending->cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return Lookup{e.code().message(), {}};
  }
  const auto until = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(pending->mu);
  // The result is tested before the clock, so an answer that is already there wins even at the
  // deadline.
  while (!pending->result) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until || (keep_waiting && !keep_waiting())) return std::nullopt;
    // Waits in slices to ask keep_waiting again: a limit of 120 ms gives about 50, 50 and 20.
    pending->cv.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                   until - now, std::chrono::milliseconds(50)));
  }
  return std::move(pending->result);
}

}  // namespace berthlark::net
