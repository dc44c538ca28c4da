#pragma once
#include <boost/asio/ip/address.hpp>
#include <functional>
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

}  // namespace berthlark::net
