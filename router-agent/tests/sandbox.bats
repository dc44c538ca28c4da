#!/usr/bin/env bats
# The fake router itself: what the agent can reach and what it cannot.

bats_require_minimum_version 1.5.0

load lib/router

setup() {
  router_setup
}

teardown() {
  router_stop
}

@test "inside: only loopback, no capabilities unless kept, no python, reboot only records" {
  router_start
  run router_run ip -o link
  [ "$status" -eq 0 ]
  [ "$(printf '%s\n' "$output" | awk -F': ' '{print $2}')" = lo ]
  run router_run awk '/^CapEff/ {print $2}' /proc/self/status
  [ "$output" = 0000000000000000 ]
  # An installer's commands keep root's capabilities.
  run router_run --keep-caps awk '/^CapEff/ {print $2}' /proc/self/status
  [ "$output" != 0000000000000000 ]
  run router_run sh -c 'command -v python3 || echo none'
  [ "$output" = none ]
  run router_run reboot
  [ "$status" -eq 0 ]
  echo 3 >"$R/tmp/.test/halt.status"
  router_clock 5000
  run router_run halt -f
  [ "$status" -eq 3 ]
  [ "$(cat "$R/tmp/.test/calls")" = $'reboot \nhalt -f @5000' ]
  rm "$R/tmp/.test/clock"
  run router_run sh -c 'echo $$; hostname'
  [ "${lines[1]}" = router ]
}

@test "two routers each see only their own agent" {
  router_script /usr/bin/zorv-hub-lite 'sleep 600'
  router_start
  router_bg /usr/bin/zorv-hub-lite
  router_setup second
  router_script /usr/bin/zorv-hub-lite 'sleep 600'
  router_start
  router_bg /usr/bin/zorv-hub-lite
  local r n
  for r in main second; do
    ROUTER=$r
    for _ in $(seq 50); do
      n=$(router_run pgrep -f '/usr/bin/[z]orv-hub-lite' | wc -l)
      [ "$n" -ge 1 ] && break
      sleep 0.1
    done
    [ "$n" -eq 1 ] || { echo "router $r sees $n" >&2; false; }
  done
}

@test "router_stop leaves no process, mount or namespace behind" {
  router_start
  router_bg sleep 600
  local child=${ROUTER_PIDS[main]#* }
  local ns
  ns=$(readlink "/proc/$child/ns/pid")
  router_stop
  for _ in $(seq 50); do
    [ -z "$(find /proc/[0-9]*/ns/pid -maxdepth 0 -lname "$ns" 2>/dev/null)" ] && break
    sleep 0.1
  done
  [ -z "$(find /proc/[0-9]*/ns/pid -maxdepth 0 -lname "$ns" 2>/dev/null)" ]
  run ! grep -q "$R" /proc/self/mountinfo
}

@test "no clock: date and sleep are the applets" {
  router_start
  run router_run date -u +%Y
  [ "$output" = "$(date -u +%Y)" ]
  run router_run sh -c 'sleep 0.2 && echo slept'
  [ "$output" = slept ]
  [ ! -e "$R/tmp/.test/sleeps" ]
}

# The clock's lock, held from out here: a sleep that has done its real wait stops at it.
hold_clock() { mkdir "$R/tmp/.test/clock.lock"; }
free_clock() { rmdir "$R/tmp/.test/clock.lock"; }

@test "auto clock: sleeps in turn add up, side by side they overlap, a killed one moves nothing" {
  router_start
  router_clock 1000000
  router_run sh -c 'sleep 120; sleep 5'
  [ "$(router_run vclock now)" -eq 1125000 ]
  # Both read the clock before either can move it.
  hold_clock
  router_bg sh -c 'sleep 5 & sleep 5 & wait'
  local pair=$!
  for _ in $(seq 100); do
    [ "$(grep -c . "$R/tmp/.test/sleeps")" -eq 4 ] && break
    sleep 0.1
  done
  free_clock
  # Both done (each takes the lock to move the clock), before the lock is held again.
  wait "$pair"
  [ "$(router_run vclock now)" -eq 1130000 ]
  hold_clock
  router_run sh -c 'sleep 50 & p=$!; busybox usleep 300000; kill $p; wait $p' || true
  free_clock
  sleep 0.3
  [ "$(router_run vclock now)" -eq 1130000 ]
  [ "$(cat "$R/tmp/.test/sleeps")" = $'120\n5\n5\n5\n50' ]
}

@test "held clock: a sleep ends only when the clock is moved to its end" {
  router_start
  router_clock 0 held
  router_bg sh -c 'sleep 30; echo woke >/tmp/.test/woke'
  for _ in $(seq 100); do
    [ -n "$(router_run vclock waiting)" ] && break
    sleep 0.1
  done
  [ "$(router_run vclock waiting | awk '{print $2}')" = 30000 ]
  router_run vclock advance 29.5
  sleep 0.5
  [ ! -e "$R/tmp/.test/woke" ]
  router_run vclock next
  for _ in $(seq 100); do
    [ -e "$R/tmp/.test/woke" ] && break
    sleep 0.1
  done
  [ -e "$R/tmp/.test/woke" ]
  [ "$(router_run vclock now)" -eq 30000 ]
  [ -z "$(router_run vclock waiting)" ]
  # One killed while waiting is no longer listed, and moved nothing.
  router_run sh -c 'sleep 40 & p=$!; busybox usleep 300000; kill $p; wait $p' || true
  [ -z "$(router_run vclock waiting)" ]
  [ "$(router_run vclock now)" -eq 30000 ]
}

@test "date follows the clock: a second after 23:59:59 is the next day" {
  router_start
  router_clock $(((20000 * 86400 - 1) * 1000))
  run router_run date -u +%F
  [ "$output" = 2024-10-03 ]
  run router_run date -u '+%F %T'
  [ "$output" = "2024-10-03 23:59:59" ]
  router_run sleep 1
  run router_run date -u +%F
  [ "$output" = 2024-10-04 ]
}
