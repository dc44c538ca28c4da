#!/usr/bin/env bats
# guard --run-links: a `run` namespace with veths of its own passes, whatever routes it holds;
# anywhere else the harness's refusal.

setup() { cd "$BATS_TEST_DIRNAME/../../.."; }

refusal="refusing to run: not inside the test network harness"

@test "guard --run-links accepts run's veths and their routes" {
  run scripts/netns run --addr veth0=192.168.8.23/24 --addr veth1=10.9.0.2/24 -- bash -c \
    'ip route add default via 192.168.8.1 dev veth0 && scripts/netns guard --run-links'
  [ "$status" -eq 0 ]
  run scripts/netns run -- scripts/netns guard --run-links
  [ "$status" -eq 0 ]
}

@test "guard --run-links refuses outside run, a borrowed name, and a foreign link" {
  run scripts/netns guard --run-links
  [ "$status" -eq 1 ]
  [ "$output" = "$refusal" ]
  run scripts/netns run --addr veth0=192.168.8.23/24 -- env BL_NS=elsewhere \
    scripts/netns guard --run-links
  [ "$status" -eq 1 ]
  [ "$output" = "$refusal" ]
  # A veth whose far end is not one of run's own namespaces.
  run scripts/netns run -- bash -c \
    'ip link add stray type veth peer name stray1 && scripts/netns guard --run-links'
  [ "$status" -eq 1 ]
  [ "$output" = "$refusal" ]
}
