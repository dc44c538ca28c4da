/*
 * Checks which local IPv4 addresses are picked from an interface listing and which addresses count
 * as private. The first two tests install a lister of their own through a hook that outlasts the
 * test, then look at what the query functions make of its entries or its exception. The last test
 * calls the classifier directly and needs no lister.
 */
#include "net/interfaces.hpp"

#include <gtest/gtest.h>

#include <system_error>

#include "ipc/failure.hpp"

namespace net = berthlark::net;

namespace {
// Puts the empty lister back on scope exit, also when a fatal assertion returns early, so a
// substitute cannot leak into the next test.
struct ListerGuard {
  ~ListerGuard() { net::set_interface_lister({}); }
};
}  // namespace

TEST(Interfaces, FailingListerGivesTheListingTextAndAnEmptyList) {
  ListerGuard guard;
  // The return type is spelled out because a body that only throws would deduce void.
  net::set_interface_lister([]() -> std::vector<net::InterfaceAddress> {
    throw std::system_error(EACCES, std::generic_category());
  });
  try {
    net::get_local_ip();
    FAIL() << "expected a failure";
  } catch (const berthlark::ipc::Failure& f) {
    EXPECT_EQ(std::string(f.what()),
              "Could not determine local IP: An error occurred executing the underlying strategy "
              "error.\n" +
                  std::system_error(EACCES, std::generic_category()).code().message());
  }
  EXPECT_EQ(net::local_ipv4s(), berthlark::Json::array());
}

TEST(Interfaces, LoopbackFlagNotTheAddressDecides) {
  ListerGuard guard;
  net::set_interface_lister([] {
    return std::vector<net::InterfaceAddress>{{"lo", true, true, "10.1.2.3"},
                                              {"en0", false, false, "fe80::1"},
                                              {"en1", true, false, "127.0.0.5"}};
  });
  EXPECT_EQ(net::get_local_ip(), "127.0.0.5");
  EXPECT_EQ(net::local_ipv4s(), berthlark::Json::array({"10.1.2.3"}));
}

TEST(Interfaces, PrivateRanges) {
  for (auto [addr, priv] : std::vector<std::pair<const char*, bool>>{{"10.0.0.0", true},
                                                                     {"10.255.255.255", true},
                                                                     {"11.0.0.1", false},
                                                                     {"172.15.0.1", false},
                                                                     {"172.16.0.1", true},
                                                                     {"172.31.255.255", true},
                                                                     {"172.32.0.1", false},
                                                                     {"192.168.0.1", true},
                                                                     {"192.169.0.1", false},
                                                                     {"169.254.1.1", false},
                                                                     {"127.0.0.1", false},
                                                                     {"not an address", false}}) {
    EXPECT_EQ(net::is_private_ipv4(addr), priv) << addr;
  }
}
