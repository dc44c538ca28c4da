/*
 * Checks how the default gateway list is built from a listing of interfaces and next hops. The
 * table test hands its own lister straight to default_gateways and compares the JSON array that
 * comes back. The registry test instead installs a lister for the whole process and reads the
 * answer of the command, so a guard has to take that lister out again when the test ends.
 */
#include "net/gateways.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <utility>

#include "app/units.hpp"

namespace net = berthlark::net;
using berthlark::Json;

namespace {
struct ListerGuard {
  ~ListerGuard() { net::set_gateway_lister({}); }
};

// The lambda owns a copy of the listing, so the lister still works after the caller's temporary is
// gone.
net::GatewayLister fixed(net::GatewayListing listing) {
  return [listing] { return listing; };
}
}  // namespace

TEST(DefaultGateways, OrdersByInterfaceKeepsPrivateOnceAndNeverFails) {
  struct Case {
    const char* name;
    net::GatewayListing listing;
    Json want;
  };
  // In the first row the order {1, 2, 3} puts both hops of interface 2 ahead of interface 3,
  // though the dump starts with 3. The text that both have appears once, at its place under 2.
  const Case cases[] = {
      {"interface order over dump order, one text once",
       {{1, 2, 3}, {{3, "10.9.0.1"}, {2, "192.168.8.1"}, {3, "192.168.8.1"}, {2, "172.16.0.1"}}},
       Json::array({"192.168.8.1", "172.16.0.1", "10.9.0.1"})},
      {"link-local, shared, public and loopback are dropped",
       {{1, 2},
        {{1, "169.254.1.1"},
         {1, "100.64.0.1"},
         {2, "8.8.8.8"},
         {2, "127.0.0.1"},
         {2, "172.32.0.1"}}},
       Json::array()},
      {"a next hop on an interface the system does not list is dropped",
       {{1}, {{7, "192.168.1.1"}, {1, "10.0.0.1"}}},
       Json::array({"10.0.0.1"})},
      {"no default route", {{1, 2}, {}}, Json::array()},
  };
  ListerGuard guard;
  for (const auto& c : cases) {
    EXPECT_EQ(net::default_gateways(fixed(c.listing)), c.want) << c.name;
  }
  // A lister that throws gives an empty array; the exception does not reach the caller.
  EXPECT_EQ(net::default_gateways([]() -> net::GatewayListing { throw std::runtime_error("x"); }),
            Json::array());
  EXPECT_EQ(net::default_gateways({}), Json::array());
}

TEST(DefaultGateways, TheRegistryAnswersFromTheSeam) {
  ListerGuard guard;
  net::set_gateway_lister(fixed({{4}, {{4, "192.168.8.1"}}}));
  auto registry = berthlark::app::build_registry();
  std::promise<std::pair<bool, std::string>> answer;
  registry.invoke("default_gateways", Json::object(), berthlark::ipc::CallContext{},
                  berthlark::ipc::Reply("default_gateways", [&answer](bool ok, std::string t) {
                    answer.set_value({ok, std::move(t)});
                  }));
  auto got = answer.get_future().get();
  EXPECT_TRUE(got.first);
  EXPECT_EQ(Json::parse(got.second), Json::array({"192.168.8.1"}));
}
