#pragma once
// clang-format off
#include <utility>  // first: Boost 1.74's awaitable uses std::exchange without it
// clang-format on

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "discovery/mdns_wire.hpp"

// Our own multicast-DNS service browser: no daemon, no system library. It asks on every usable
// IPv4 interface, follows PTR to SRV to A/AAAA, and asks for what the answers lack.
namespace berthlark::mdns {

struct Service {
  std::string full_name;  // "<instance>.<type>", with the trailing dot
  std::string host;       // the SRV target
  std::uint16_t port = 0;
  std::vector<std::string> addresses;  // A and AAAA as text, in order of arrival
};

// Bounds on what one browse keeps, whatever the LAN sends.
constexpr std::size_t kMaxInstances = 256;
constexpr std::size_t kMaxAddressesPerHost = 16;

// The browse's bookkeeping, without sockets: what is known and what to ask next.
class BrowseState {
 public:
  explicit BrowseState(Name service_type);

  // Takes one response; gives the services that it resolved or gave a new address.
  std::vector<Service> apply(const Message& response);
  // A whole query round: the type's PTR, and whatever the answers so far lack.
  std::vector<Question> questions(std::chrono::steady_clock::time_point now);
  // Only what the answers lack, leaving out what was asked less than `gap` ago.
  std::vector<Question> follow_ups(std::chrono::steady_clock::time_point now,
                                   std::chrono::milliseconds gap = std::chrono::seconds(1));
  // The resolved services, in the order their instances were first seen.
  std::vector<Service> services() const;

 private:
  struct Instance {
    Name name;
    bool has_srv = false;
    Name host;
    std::uint16_t port = 0;
    bool reported = false;
    std::size_t reported_addresses = 0;
  };
  struct Host {
    Name name;
    std::vector<std::string> addresses;
  };
  Instance* find_instance(const Name& name);
  Host* find_host(const Name& name);
  Service service_of(const Instance& in) const;
  std::vector<Question> lacking() const;
  void mark_asked(const std::vector<Question>& qs, std::chrono::steady_clock::time_point now);

  Name type_;
  std::vector<Instance> instances_;
  std::vector<Host> hosts_;
  std::map<std::string, std::chrono::steady_clock::time_point> asked_;
};

// An IPv4 interface that can send multicast: up, multicast-capable, not loopback.
struct Interface {
  std::string name;
  unsigned index = 0;
  boost::asio::ip::address_v4 address;
  boost::asio::ip::address_v4 netmask;
};
std::vector<Interface> multicast_interfaces();

// A packet counts only from a source on the subnet of the interface it came in on.
bool accept_source(const std::vector<Interface>& interfaces, unsigned arrived_on,
                   const boost::asio::ip::address_v4& source);

class Browser : public std::enable_shared_from_this<Browser> {
 public:
  // Opens the socket (5353 with address reuse, joined per interface; an ephemeral port when
  // 5353 cannot be bound) and sends the first query. Throws ipc::Failure: "mDNS daemon error:
  // ..." when the socket cannot be set up, "mDNS browse error: ..." when no interface could
  // send. Queries go again at 1 s and 3 s until stop().
  static std::shared_ptr<Browser> start(const std::string& service_type);

  // The services resolved or grown since the last call, in order of arrival.
  std::vector<Service> take_events();
  std::vector<Service> services() const;
  void stop();

  struct Impl;
  explicit Browser(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  ~Browser();

 private:
  std::shared_ptr<Impl> impl_;
};

// Takes each service of a browse as it resolves or gains an address, in order of arrival.
using Fold = std::function<void(const Service&)>;

// The one browse every caller runs: starts a browser for `service_type`, hands its events to
// `fold` until `window` has passed (a window of 0 hands over none), and stops it. Completes with
// the browser's failure text ("mDNS daemon error: ..." or "mDNS browse error: ..."), or an empty
// text when it ran. It waits on the runtime's timers, so it holds no worker meanwhile.
boost::asio::awaitable<std::string> browse(std::string service_type,
                                           std::chrono::milliseconds window, Fold fold);

struct BrowseResult {
  std::string error;  // empty on success
  std::vector<Service> services;
};

// Browses for `duration` on the async runtime; `done` is called once, on a runtime thread, with
// every service found, in the order first resolved, each with all its addresses.
void mdns_browse_async(std::string service_type, std::chrono::milliseconds duration,
                       std::function<void(BrowseResult)> done);
// The same, waiting; throws ipc::Failure. Not for a runtime worker thread.
std::vector<Service> mdns_browse(const std::string& service_type,
                                 std::chrono::milliseconds duration);

}  // namespace berthlark::mdns
