#!/usr/bin/env bats
# get_local_ip and local_ipv4s against interfaces made in a private namespace.

ipc() {
  "$BL_BUILD_DIR/tools/ipc/berthlark-ipc" "$@"
}

in_ns() {  # in_ns ADDR_SPEC... -- COMMAND
  "$BATS_TEST_DIRNAME/../../../scripts/netns" run "$@"
}

both() {  # prints get_local_ip's answer (or error) and local_ipv4s's, one line each
  in_ns "$@" -- bash -c "'$BL_BUILD_DIR/tools/ipc/berthlark-ipc' get_local_ip 2>&1; '$BL_BUILD_DIR/tools/ipc/berthlark-ipc' local_ipv4s"
}

@test "a public address is the local IP but never a LAN address" {
  run both --addr veth0=203.0.113.5/24
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = '"203.0.113.5"' ]
  [ "${lines[1]}" = '[]' ]
}

@test "a link-local address is the local IP but never a LAN address" {
  run both --addr veth0=169.254.10.20/16
  [ "${lines[0]}" = '"169.254.10.20"' ]
  [ "${lines[1]}" = '[]' ]
}

@test "private addresses come in the interfaces' order" {
  run both --addr veth0=192.168.1.20/24 --addr veth1=10.0.0.5/8
  [ "${lines[0]}" = '"192.168.1.20"' ]
  [ "${lines[1]}" = '["192.168.1.20","10.0.0.5"]' ]
  run both --addr veth0=10.0.0.5/8 --addr veth1=192.168.1.20/24
  [ "${lines[0]}" = '"10.0.0.5"' ]
  [ "${lines[1]}" = '["10.0.0.5","192.168.1.20"]' ]
}

@test "172.16/12 ends at 172.31" {
  run both --addr veth0=172.32.0.1/24 --addr veth1=172.31.255.1/24
  [ "${lines[0]}" = '"172.32.0.1"' ]
  [ "${lines[1]}" = '["172.31.255.1"]' ]
}

@test "an address held by two interfaces is listed twice" {
  run both --addr veth0=192.168.5.5/24 --addr veth1=192.168.5.5/24
  [ "${lines[1]}" = '["192.168.5.5","192.168.5.5"]' ]
}

@test "only loopback and IPv6: no local IP, but a private address on lo is listed" {
  run both --addr lo=10.9.9.9/32 --addr veth0=fd00::5/64
  [ "${lines[0]}" = "Could not determine local IP: The Local IP Address wasn't available in the network interfaces list/table" ]
  [ "${lines[1]}" = '["10.9.9.9"]' ]
}
