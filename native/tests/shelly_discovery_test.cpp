// The sensor-device list folded from browse events, its JSON form, the browse window, and the
// bound on what a browse keeps. No sockets: the network cases run inside the test harness.
#include <gtest/gtest.h>

#include <limits>

#include "discovery/discovery.hpp"
#include "discovery/shelly.hpp"

namespace discovery = berthlark::discovery;
namespace mdns = berthlark::mdns;
using Strings = std::vector<std::string>;

namespace {

// The port is fixed at 80 because the entries compared below do not hold one.
mdns::Service event(std::string name, std::string host, Strings addresses) {
  return {std::move(name), std::move(host), 80, std::move(addresses)};
}

// Holds just the fields under test and adds the comparison that EXPECT_EQ needs on whole lists.
struct Entry {
  std::string name, host;
  Strings ips;
  bool operator==(const Entry&) const = default;
};

// Uses a new list for each case and takes the events in the order given, so the order of a case's
// vector stands for the order of arrival.
std::vector<Entry> fold(const std::vector<mdns::Service>& events) {
  discovery::ShellyList list;
  for (const auto& e : events) list.take(e);
  std::vector<Entry> out;
  for (const auto& s : list.services()) out.push_back({s.name, s.host, s.ips});
  return out;
}

}  // namespace

TEST(ShellyDiscovery, OneEntryPerHostWithItsFirstAddressesInTheOrderFirstResolved) {
  const std::string a = "a._shelly._tcp.local.", b = "b._shelly._tcp.local.";
  struct Case {
    const char* what;
    std::vector<mdns::Service> events;
    std::vector<Entry> listed;
  };
  const std::vector<Case> cases = {
      {"nothing resolved", {}, {}},
      {"the host loses its trailing dot, the name keeps it",
       {event(a, "a.local.", {"10.0.0.2", "fd00::2"})},
       {{a, "a.local", {"10.0.0.2", "fd00::2"}}}},
      {"every trailing dot", {event(a, "a.local..", {"10.0.0.2"})}, {{a, "a.local", {"10.0.0.2"}}}},
      {"a later address of the same host is dropped",
       {event(a, "a.local.", {"10.0.0.2"}), event(a, "a.local.", {"10.0.0.2", "10.0.0.3"})},
       {{a, "a.local", {"10.0.0.2"}}}},
      {"the host again in other letters, as from a second interface",
       {event(a, "a.local.", {"10.0.0.2"}), event(a, "A.LOCAL.", {"192.168.33.2"})},
       {{a, "a.local", {"10.0.0.2"}}}},
      {"a second instance on a host already listed",
       {event(a, "h.local.", {"10.0.0.2"}), event(b, "h.local.", {"10.0.0.2"})},
       {{a, "h.local", {"10.0.0.2"}}}},
      {"in the order hosts were first resolved",
       {event(b, "b.local.", {"10.0.0.3"}), event(a, "a.local.", {"10.0.0.2"}),
        event(b, "b.local.", {"10.0.0.3", "10.0.0.4"})},
       {{b, "b.local", {"10.0.0.3"}}, {a, "a.local", {"10.0.0.2"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(fold(c.events), c.listed) << c.what;
}

TEST(ShellyDiscovery, SerialisesNameHostIpsInThatOrder) {
  std::vector<discovery::ShellyService> services = {
      {"zeta._shelly._tcp.local.", "zeta.local", {"10.0.0.9", "fd00::9"}},
      {"alpha._shelly._tcp.local.", "alpha.local", {}},
  };
  // Compares the text and not parsed values, because the order of the members is part of what is
  // tested. The services also keep their given order, zeta before alpha, and one without addresses
  // gets an empty array instead of losing the member.
  EXPECT_EQ(
      discovery::to_json(services).dump(),
      R"([{"name":"zeta._shelly._tcp.local.","host":"zeta.local","ips":["10.0.0.9","fd00::9"]},)"
      R"({"name":"alpha._shelly._tcp.local.","host":"alpha.local","ips":[]}])");
  EXPECT_EQ(discovery::to_json({}).dump(), "[]");
}

TEST(ShellyDiscovery, TheWindowIsTheAskedSecondsUpToTen) {
  using std::chrono::milliseconds;
  struct Case {
    std::int64_t secs;
    milliseconds window;
  };
  // The window is the seconds times 1000, with the seconds held to 10. The largest 64-bit value
  // checks that they are limited before the multiplication, which would overflow otherwise.
  for (const auto& c :
       std::vector<Case>{{0, milliseconds(0)},
                         {3, milliseconds(3000)},
                         {10, milliseconds(10000)},
                         {11, milliseconds(10000)},
                         {30, milliseconds(10000)},
                         {std::numeric_limits<std::int64_t>::max(), milliseconds(10000)}})
    EXPECT_EQ(discovery::mdns_window(c.secs), c.window) << c.secs;
}

TEST(ShellyDiscovery, AnAnswerNamingMoreInstancesThanTheBoundKeepsTheFirstOnes) {
  mdns::BrowseState state(mdns::parse_name(discovery::kShellyServiceType));
  mdns::Message m;
  // In a DNS header 0x8000 marks a response and 0x0400 an authoritative one, as mDNS answers are.
  m.flags = 0x8400;
  const std::size_t sent = mdns::kMaxInstances + 44;
  for (std::size_t i = 0; i < sent; ++i) {
    const std::string n = std::to_string(i);
    const auto instance = mdns::parse_name("d" + n + "._shelly._tcp.local");
    const auto host = mdns::parse_name("d" + n + ".local");
    // Fills in what the three records have in common. The target, port or address is added
    // afterwards according to the type.
    auto record = [&](mdns::Name name, std::uint16_t type) {
      mdns::Record r;
      r.name = std::move(name);
      r.type = type;
      r.ttl = 120;
      return r;
    };
    // Every instance gets the whole chain that leads to an address: PTR from the service type to
    // the instance, SRV from the instance to its host and port, and A from the host to its
    // address.
    mdns::Record ptr = record(mdns::parse_name("_shelly._tcp.local"), mdns::kPtr);
    ptr.target = instance;
    mdns::Record srv = record(instance, mdns::kSrv);
    srv.target = host;
    srv.port = 80;
    mdns::Record a = record(host, mdns::kA);
    // Appended: GCC 12 at -O3 reports a false -Wrestrict in "literal" + std::string&&.
    a.address = std::string("10.1.")
                    .append(std::to_string(i / 256))
                    .append(".")
                    .append(std::to_string(i % 256));
    // The three records stay together and the instances go in by number, so "the first ones" are
    // d0, d1 and so on.
    m.records.insert(m.records.end(), {ptr, srv, a});
  }
  discovery::ShellyList list;
  // Everything arrives in one message, so the bound has to hold within a single answer and not
  // just between answers.
  for (const auto& s : state.apply(m)) list.take(s);
  const auto& kept = list.services();
  // An ASSERT, because front() and back() below need a list that is not empty.
  ASSERT_EQ(kept.size(), mdns::kMaxInstances);
  EXPECT_EQ(kept.front().host, "d0.local");
  const std::string last = std::to_string(mdns::kMaxInstances - 1);
  EXPECT_EQ(kept.back().host, "d" + last + ".local");
  EXPECT_EQ(kept.back().ips, Strings{"10.1.0.255"});
}
