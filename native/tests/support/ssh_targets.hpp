#pragma once
// Router addresses as typed, with the refusal each gives (empty: admitted). The unit cases read
// them all; the network cases check that no refusal reaches a router.
#include <string>
#include <vector>

namespace berthlark::testing {

struct SshTargetCase {
  std::string host, error;
};

inline const std::vector<SshTargetCase>& ssh_target_cases() {
  static const std::vector<SshTargetCase> cases = {
      {"router.lan", "router.lan is not an IP address — enter the router's LAN address"},
      {" 10.213.0.7", " 10.213.0.7 is not an IP address — enter the router's LAN address"},
      {"10.213.0.7 ", "10.213.0.7  is not an IP address — enter the router's LAN address"},
      {"010.0.0.1", "010.0.0.1 is not an IP address — enter the router's LAN address"},
      {"[fe80::1]", "[fe80::1] is not an IP address — enter the router's LAN address"},
      {"fe80::1", "IPv6 routers are not supported for agent install"},
      {"::ffff:10.0.0.1", "IPv6 routers are not supported for agent install"},
      {"8.8.8.8", "8.8.8.8 is not a LAN address — refusing to connect"},
      {"172.32.0.1", "172.32.0.1 is not a LAN address — refusing to connect"},
      {"172.31.255.254", ""},
      {"169.254.1.1", ""},
      {"127.0.0.1", ""},
      {"192.168.8.1", ""},
  };
  return cases;
}

}  // namespace berthlark::testing
