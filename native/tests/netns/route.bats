#!/usr/bin/env bats
# `route app default via ADDR` in a harness pair, and the guard's view of such a route.

setup() { cd "$BATS_TEST_DIRNAME/../../.."; }

refusal="refusing to run: not inside the test network harness"

in_pair() { scripts/netns pair -- bash -c "$1"; }

@test "route gives the app side a default route to a lan-side address; guard accepts it" {
  run in_pair 'scripts/netns addr lan 192.168.8.1/24 && scripts/netns addr app 192.168.8.23/24 &&
    scripts/netns route app default via 192.168.8.1 &&
    scripts/netns exec app ip -4 route show default &&
    scripts/netns exec app scripts/netns guard'
  [ "$status" -eq 0 ]
  [[ "$output" == *"default via 192.168.8.1 dev blh0"* ]]
}

@test "route refuses a hop the lan side does not hold, and other forms" {
  run in_pair 'scripts/netns addr app 192.168.8.23/24 && scripts/netns route app default via 192.168.8.1'
  [ "$status" -ne 0 ]
  [[ "$output" == *"is not an address of the lan side"* ]]
  run in_pair 'scripts/netns addr lan 192.168.8.1/24 && scripts/netns route lan default via 192.168.8.1'
  [ "$status" -ne 0 ]
  run in_pair 'scripts/netns route app 10.0.0.0/8 via 10.213.0.7'
  [ "$status" -ne 0 ]
}

@test "guard refuses any other default route on either side" {
  run in_pair 'scripts/netns addr app 192.168.8.23/24 &&
    scripts/netns exec app ip route add default via 192.168.8.9 dev blh0 &&
    scripts/netns exec app scripts/netns guard'
  [ "$status" -eq 1 ]
  [[ "$output" == *"$refusal"* ]]
  run in_pair 'scripts/netns addr lan 192.168.8.1/24 &&
    scripts/netns exec lan ip route add default via 10.213.0.1 dev blh0 &&
    scripts/netns exec lan scripts/netns guard --lan'
  [ "$status" -eq 1 ]
  [[ "$output" == *"$refusal"* ]]
}
