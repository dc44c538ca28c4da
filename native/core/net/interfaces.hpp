#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ipc/json.hpp"
#include "ipc/registry.hpp"

namespace berthlark::net {

struct InterfaceAddress {
  std::string interface;
  bool ipv4 = false;
  bool loopback = false;  // the interface's loopback flag
  std::string address;    // numeric text
};

// Lists the computer's interface addresses in the operating system's order; entries without
// an address are skipped. Throws std::system_error when the listing fails.
using InterfaceLister = std::function<std::vector<InterfaceAddress>()>;
std::vector<InterfaceAddress> list_interfaces();

// Seam for tests: replaces the lister (an empty function restores the system's).
void set_interface_lister(InterfaceLister lister);

// True for 10/8, 172.16/12 and 192.168/16.
bool is_private_ipv4(const std::string& dotted);

// The first non-loopback IPv4 address of any kind; throws ipc::Failure otherwise.
std::string get_local_ip();
// Every private IPv4 address in listing order (duplicates kept); never fails.
Json local_ipv4s();

// get_local_ip and local_ipv4s.
std::vector<ipc::Command> commands();

}  // namespace berthlark::net
