#pragma once
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Host-name lookups of every unit that connects by name go through one seam, so tests can
// answer what no hosts file can (no address at all) and count lookups.
namespace berthlark::net {

struct Lookup {
  std::string error;                                // the resolver's text; empty on success
  std::vector<boost::asio::ip::address> addresses;  // in the resolver's order
};
using Resolver = std::function<Lookup(const std::string& host, const std::string& port)>;

// getaddrinfo on an ASCII name: any family, stream sockets, numeric service, no AI_ADDRCONFIG
// (so ::1 shows).
Lookup system_lookup(const std::string& host, const std::string& port);

// Installs `resolver` for every later lookup; an empty one restores system_lookup.
void set_resolver(Resolver resolver);

// One lookup through the installed resolver (system_lookup when none). Blocks.
Lookup lookup(const std::string& host, const std::string& port);

// The same lookup on a thread of its own, waited for at most `limit` and only while
// `keep_waiting` (asked every 50 ms) answers true: nullopt when either gave up first. A
// resolver cannot be interrupted, so its thread ends whenever the resolver returns.
std::optional<Lookup> lookup_within(const std::string& host, const std::string& port,
                                    std::chrono::milliseconds limit,
                                    const std::function<bool()>& keep_waiting = {});

}  // namespace berthlark::net
