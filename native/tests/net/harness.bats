#!/usr/bin/env bats
# The test network harness itself: pairs come and go whole, names never collide, the guard
# tells the harness's app side from everywhere else. Runs in the machine's own namespace.

setup() {
  netns="$BATS_TEST_DIRNAME/../../../scripts/netns"
}

teardown() {
  [[ -n "${BL_NS_APP:-}" ]] && "$netns" down || true
}

# A pair owned by this test's shell. Bats runs a command substitution in a subshell of its own
# that has ended by the time the pair is used, and a run of this checkout starting meanwhile
# would clear a pair whose owner is gone; so the owner is named.
up() {
  local owner=$BASHPID
  eval "$(BL_NS_OWNER=$owner "$netns" up)"
}

gone() {  # gone NS: no namespace, no per-namespace files
  ! ip netns list | awk '{print $1}' | grep -qxF "$1" && [ ! -e "/etc/netns/$1" ]
}

@test "up makes both sides, down ends what runs inside and leaves nothing behind" {
  up
  [ "$BL_APP_ADDR" = 10.213.0.1 ] && [ "$BL_LAN_ADDR" = 10.213.0.7 ]
  [ -f "/etc/netns/$BL_NS_APP/hosts" ] && [ -f "/etc/netns/$BL_NS_LAN/resolv.conf" ]
  "$netns" exec lan sleep 60 &
  sleeper=$!
  # The sleeper enters the namespace a moment after the fork; a loaded machine may take seconds.
  for _ in $(seq 200); do
    [ -n "$(ip netns pids "$BL_NS_LAN")" ] && break
    sleep 0.1
  done
  [ -n "$(ip netns pids "$BL_NS_LAN")" ]
  "$netns" down
  gone "$BL_NS_APP"
  gone "$BL_NS_LAN"
  # Ended by a signal, not by its own end 60 s on (a bare `! cmd` would assert nothing here).
  local ended=0
  wait "$sleeper" || ended=$?
  [ "$ended" -gt 128 ]
  run bash -c 'ip -o link show | grep -q blh0'
  [ "$status" -ne 0 ]
  unset BL_NS_APP BL_NS_LAN
}

@test "the app side routes only over the pair; addr adds addresses on either side" {
  up
  run "$netns" exec app ip -4 route show
  [ "$(echo $output)" = "10.213.0.0/24 dev blh0 proto kernel scope link src 10.213.0.1" ]
  [ -z "$("$netns" exec lan ip -4 route show default)" ]
  "$netns" addr lan 192.168.33.1/24
  "$netns" addr app 192.168.33.2/24
  run "$netns" exec app ip -4 -o addr show dev blh0
  [[ "$output" == *"10.213.0.1/24"* && "$output" == *"192.168.33.2/24"* ]]
  run "$netns" exec lan ip -4 -o addr show dev blh0
  [[ "$output" == *"192.168.33.1/24"* ]]
}

@test "each side resolves names only from its own hosts file" {
  up
  printf '10.213.0.7 device.test\n' | "$netns" hosts
  run "$netns" exec app getent ahosts device.test
  [ "$status" -eq 0 ]
  [[ "${lines[0]}" == "10.213.0.7 "* ]]
  run "$netns" exec lan getent hosts device.test
  [ "$status" -ne 0 ]
  run "$netns" exec app cat /etc/resolv.conf
  [ "$output" = "nameserver 127.0.0.1" ]
  run "$netns" exec app grep '^hosts:' /etc/nsswitch.conf
  [ "$output" = "hosts: files dns" ]
}

@test "two runs at once get distinct names" {
  local owner=$BASHPID
  BL_NS_OWNER=$owner "$netns" up >"$BATS_TEST_TMPDIR/a" &
  BL_NS_OWNER=$owner "$netns" up >"$BATS_TEST_TMPDIR/b" &
  wait
  a=$(cat "$BATS_TEST_TMPDIR/a")
  b=$(cat "$BATS_TEST_TMPDIR/b")
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" != "$b" ]
  (eval "$a" && "$netns" down)
  (eval "$b" && "$netns" down)
  for x in "$a" "$b"; do
    name=$(eval "$x" && echo "$BL_NS_APP")
    gone "$name"
  done
}

@test "pair removes everything even when its command fails" {
  run "$netns" pair -- bash -c 'echo "$BL_NS_APP $BL_NS_LAN"; exit 3'
  [ "$status" -eq 3 ]
  set -- $output
  [[ "$1" == *-app && "$2" == *-lan ]]
  gone "$1"
  gone "$2"
}

@test "up clears pairs left behind by a crashed run of this checkout" {
  # Its owner lives while the pair is made and seen, so no other run of this checkout clears it
  # before it is a leftover; then the owner ends, as a crashed run does.
  sleep 60 &
  owner=$!
  stale=$(BL_NS_OWNER=$owner "$netns" up)
  stale_app=$(eval "$stale" && echo "$BL_NS_APP")
  ip netns list | awk '{print $1}' | grep -qxF "$stale_app"
  kill "$owner"
  wait "$owner" || true
  up
  gone "$stale_app"
}

@test "the guard passes on the app side only" {
  up
  run "$netns" exec app "$netns" guard
  [ "$status" -eq 0 ]
  run "$netns" exec lan "$netns" guard
  [ "$status" -eq 1 ]
  [ "$output" = "refusing to run: not inside the test network harness" ]
  run "$netns" guard
  [ "$status" -eq 1 ]
  [ "$output" = "refusing to run: not inside the test network harness" ]
  # A namespace of the first form is not the harness either.
  run "$netns" run --addr veth0=10.9.0.1/24 -- "$netns" guard
  [ "$status" -eq 1 ]
  [ "$output" = "refusing to run: not inside the test network harness" ]
}

@test "the guard refuses an app side that grew a default route" {
  up
  # Through an address the lan side does not hold: not the one `netns route` gives.
  ip -n "$BL_NS_APP" route add default via 10.213.0.9
  run "$netns" exec app "$netns" guard
  echo "guard said: $output"  # shown only when the case fails
  [ "$status" -eq 1 ]
  # The guard's own line comes last; what `ip netns exec` itself may print first is not its.
  [ "${lines[-1]}" = "refusing to run: not inside the test network harness" ]
}
