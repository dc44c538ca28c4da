// default_gateways through berthlark-ipc in a `scripts/netns run` namespace whose veths each end
// in a namespace of their own: the routes added here lead nowhere, and nothing leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "net/harness.hpp"

namespace nt = berthlark::nettest;
using berthlark::Json;

namespace {

void ip(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"ip"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = nt::run_program(argv);
  ASSERT_EQ(r.status, 0) << "ip failed: " << r.err;
}

Json gateways() {
  auto reply = nt::ipc("default_gateways", Json::object());
  EXPECT_TRUE(reply.ok) << reply.text;
  return reply.ok ? Json::parse(reply.text) : Json();
}

}  // namespace

TEST(DefaultGatewaysInNamespace, InterfaceOrderPrivateOnlyEachOnce) {
  EXPECT_EQ(gateways(), Json::array());

  ip({"route", "add", "default", "via", "192.168.8.1", "dev", "veth0", "metric", "100"});
  ip({"route", "add", "default", "via", "192.168.8.1", "dev", "veth1", "metric", "200"});
  ip({"route", "add", "default", "via", "169.254.1.1", "dev", "veth2", "metric", "300"});
  ip({"route", "add", "default", "via", "100.64.0.1", "dev", "veth3", "metric", "400"});
  ip({"route", "add", "default", "via", "10.9.0.1", "dev", "veth4", "metric", "50"});
  // veth0 comes before veth4 although the kernel prefers veth4's lower metric.
  EXPECT_EQ(gateways(), Json::array({"192.168.8.1", "10.9.0.1"}));

  // Each next hop of a multipath route counts with its own interface.
  ip({"route", "flush", "exact", "0.0.0.0/0"});
  EXPECT_EQ(gateways(), Json::array());
  ip({"route", "add", "default", "nexthop", "via", "10.9.0.1", "dev", "veth4", "nexthop", "via",
      "192.168.8.1", "dev", "veth1"});
  EXPECT_EQ(gateways(), Json::array({"192.168.8.1", "10.9.0.1"}));
  ip({"route", "flush", "exact", "0.0.0.0/0"});
}

int main(int argc, char** argv) {
  auto guard = nt::run_program({nt::source_dir() + "/scripts/netns", "guard", "--run-links"});
  if (guard.status != 0) {
    std::cerr << guard.err;
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
