#!/usr/bin/env bats
# The relay spool's pure parts: items, the envelope, the boot id and the spool's bound.

bats_require_minimum_version 1.5.0

load lib/agent

setup() {
  agent_setup
  TAB=$'\t'
}

teardown() {
  # A lock's live owner, when a case ended before it did.
  if [ -n "${holder:-}" ]; then kill "$holder" 2>/dev/null || true; fi
}

@test "spool_to_items: newest parameters at the first position, decoding, escaping, filters" {
  local ctl=$'\x01'
  cases=(
    "1${TAB}d1${TAB}ev${TAB}a=1
2${TAB}d2${TAB}ev${TAB}x=0
3${TAB}d1${TAB}ev${TAB}a=2|[{\"device\":\"d1\",\"event\":\"ev\",\"params\":{\"a\":\"2\"}},{\"device\":\"d2\",\"event\":\"ev\",\"params\":{\"x\":\"0\"}}]"
    "1${TAB}d1${TAB}ev${TAB}a=1&b&c=%2x&d=x%20y|[{\"device\":\"d1\",\"event\":\"ev\",\"params\":{\"a\":\"1\",\"c\":\"%2x\",\"d\":\"x y\"}}]"
    "1${TAB}d1${TAB}ev${TAB}p=a+b&q=%22&r=%5c&s=x%01y${ctl}z|[{\"device\":\"d1\",\"event\":\"ev\",\"params\":{\"p\":\"a b\",\"q\":\"\\\"\",\"r\":\"\\\\\",\"s\":\"xyz\"}}]"
    "1${TAB}bad id!${TAB}e.v${TAB}n%21ame=1|[{\"device\":\"badid\",\"event\":\"e.v\",\"params\":{\"n21ame\":\"1\"}}]"
    "1${TAB}d1${TAB}!!${TAB}a=1
2${TAB}d2${TAB}ev|[{\"device\":\"d2\",\"event\":\"ev\",\"params\":{}}]"
    "nothing|[]"
  )
  for c in "${cases[@]}"; do
    got=$(agent_pipe spool_to_items '%s\n' "${c%|*}")
    [ "$got" = "${c##*|}" ] || { printf 'in  %q\nwant %s\ngot  %s\n' "${c%|*}" "${c##*|}" "$got"; false; }
  done
  # An event that filters to empty still lists its device.
  [ "$(agent_pipe spool_devices '1\td1\t!!\ta=1\n2\tbad id!\tev\t\n3\td1\tev\t\n')" = "d1
badid" ]
}

@test "build_batch_json: the fields in their order" {
  run agent_call build_batch_json 7 keyframe '[]' 'a b' abc123
  [ "$output" = '{"v":1,"seq":7,"boot":"abc123","kind":"keyframe","items":[],"ok":["a","b"],"agent":{"av":"0.14.4","tier":"hub-lite"}}' ]
  run agent_call build_batch_json 1 delta '[]' '' abc123
  [[ "$output" == *'"ok":[],'* ]]
}

@test "relay_boot_id: a stored id wins; else the kernel's without dashes, and the count restarts" {
  printf 'stored-Id_1\n' >"$T/state/boot"
  [ "$(agent_call relay_boot_id)" = storedId1 ]
  rm "$T/state/boot"
  echo 5 >"$T/state/seq"
  id=$(agent_call relay_boot_id)
  [ "$id" = "$(tr -d -- '-\n' </proc/sys/kernel/random/boot_id)" ]
  [[ "$id" =~ ^[0-9a-f]{32}$ ]]
  [ "$(cat "$T/state/boot")" = "$id" ]
  [ ! -e "$T/state/seq" ]
  [ "$(agent_call relay_boot_id)" = "$id" ]
}

@test "spool bound, relay off: 5,000 appends over 20 pairs stay within 256 KiB, newest kept" {
  # Four writers at once, as the receiver and the LinkTap pass would be; each owns five of the
  # device and event pairs and makes 1,250 appends. Every append must land, so the writers wait
  # out a compaction however long a loaded machine makes it (the lock's own limit is the next
  # case's).
  local -a writers=()
  AGENT_VARS=(ZORV_RELAY_LOCK_TRIES=12000)
  for w in 0 1 2 3; do
    agent_call eval '
      i=0
      while [ $i -lt 1250 ]; do
        p=$(('"$w"' * 5 + i % 5))
        spool_append "dev_$((p % 10))" "ev.$((p / 10))" "n=$i&pad=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" || exit 1
        i=$((i + 1))
      done' >"$T/writer.$w" 2>&1 &
    writers+=($!)
  done
  for p in "${writers[@]}"; do wait "$p"; done
  [ "$(wc -c <"$T/state/spool")" -le 262144 ]
  grep -qx "zorv-hub-lite: relay: spool compacted" "$T"/writer.*
  if grep -v -x "zorv-hub-lite: relay: spool compacted" "$T"/writer.*; then false; fi
  # The newest line of every device and event is there.
  for ((p = 0; p < 20; p++)); do
    last=$((1245 + p % 5))
    grep -q "dev_$((p % 10))${TAB}ev.$((p / 10))${TAB}n=$last&" "$T/state/spool" ||
      { echo "pair $p: no n=$last" >&2; false; }
  done
  [ ! -e "$T/state/spool.lock" ]
}

@test "spool bound: too many devices to compact drops the oldest lines below 128 KiB" {
  run agent_call eval '
    i=0
    while [ $i -lt 400 ]; do
      spool_append "dev_$i" ev "pad=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" || exit 1
      i=$((i + 1))
    done' 2>&1
  [ "$status" -eq 0 ]
  [ "$(wc -c <"$T/state/spool")" -le 262144 ]
  [[ "$output" =~ "zorv-hub-lite: relay: spool full — dropped "[0-9]+" oldest lines" ]]
  grep -q "dev_399${TAB}" "$T/state/spool"
  run ! grep -q "dev_0${TAB}" "$T/state/spool"
}

@test "spool lock: a dead owner's lock is broken, a live one's makes the writer give up" {
  mkdir "$T/state/spool.lock"
  echo "999999 0" >"$T/state/spool.lock/owner"
  run agent_call spool_append d1 ev a=1
  [ "$status" -eq 0 ]
  grep -q "d1${TAB}ev${TAB}a=1" "$T/state/spool"
  mkdir "$T/state/spool.lock"
  sleep 1000 3>&- &
  holder=$!
  # Stamped ahead: the lock stays young however slowly a loaded machine runs the 100 tries.
  echo "$holder $(($(date +%s) + 600))" >"$T/state/spool.lock/owner"
  run --separate-stderr agent_call spool_append d2 ev a=1
  kill "$holder"
  [ "$status" -eq 1 ]
  [ "$stderr" = "zorv-hub-lite: relay: spool busy — report of d2 dropped" ]
  run ! grep -q d2 "$T/state/spool"
}

# The virtual clock as the agent's `date`, at 1000000000 s, so a lock's age moves without real
# waits; `advance S` moves it.
use_vclock() {
  clock=("VCLOCK_DIR=$T/clock" "VCLOCK_BUSYBOX=$(command -v busybox)")
  install -m 755 "$BATS_TEST_DIRNAME/fakes/vclock" "$T/fakes/vclock"
  ln -s vclock "$T/fakes/date"
  env "${clock[@]}" "$T/fakes/vclock" start 1000000000000
  AGENT_VARS=("${clock[@]}" ZORV_RELAY_LOCK_TRIES=3)
}
advance() {
  env "${clock[@]}" "$T/fakes/vclock" advance "$1"
}

@test "spool lock: a live owner's lock is broken once older than 30 s, never sooner" {
  use_vclock
  sleep 1000 3>&- &
  holder=$!
  # Taken 30 s ago by a live owner: still held.
  mkdir "$T/state/spool.lock"
  echo "$holder 999999970" >"$T/state/spool.lock/owner"
  run --separate-stderr agent_call spool_append d1 ev a=1
  [ "$status" -eq 1 ]
  [ "$stderr" = "zorv-hub-lite: relay: spool busy — report of d1 dropped" ]
  [ ! -e "$T/state/spool" ]
  [ "$(cat "$T/state/spool.lock/owner")" = "$holder 999999970" ]
  # One second later it is 31 s old: broken, the line lands and the writer's own lock goes.
  advance 1
  run agent_call spool_append d2 ev a=2
  kill -0 "$holder" # still alive: broken for its age, not for a dead owner
  kill "$holder"
  [ "$status" -eq 0 ]
  [ "$(cut -f1-4 "$T/state/spool")" = "1000000001${TAB}d2${TAB}ev${TAB}a=2" ]
  [ ! -e "$T/state/spool.lock" ]
  # The drain's hand-over stamps its lock with the same clock, so its age is read alike.
  run agent_call eval 'relay_lock && cat "$RELAY_LOCK/owner"'
  [[ "$output" =~ ^[0-9]+\ 1000000001$ ]]
}

@test "spool lock: one left without an owner line ages from when a waiter first saw it" {
  use_vclock
  # Its taker was killed between making the lock and writing its line.
  mkdir "$T/state/spool.lock"
  run --separate-stderr agent_call spool_append d1 ev a=1
  [ "$status" -eq 1 ]
  [ "$(cat "$T/state/spool.lock/owner")" = "- 1000000000" ]
  advance 30
  run --separate-stderr agent_call spool_append d2 ev a=2
  [ "$status" -eq 1 ]
  advance 1
  run agent_call spool_append d3 ev a=3
  [ "$status" -eq 0 ]
  [ "$(cut -f2 "$T/state/spool")" = d3 ]
  [ ! -e "$T/state/spool.lock" ]
}

@test "spool lock: an owner line that cannot be read counts as stale, never stops the writer" {
  use_vclock
  sleep 1000 3>&- &
  holder=$!
  # A live owner with a word for a time, an oversized time, extra words, an owner that is no
  # pid (0 and -1 would make `kill -0` succeed for the whole group).
  lines=("$holder 12abc" "$holder 1+1" "$holder 999999999999999999999"
    "$holder 999999990 x" "0 999999990" "-1 999999990" "abc 999999990" "$holder" "- x")
  for line in "${lines[@]}"; do
    rm -rf "$T/state/spool" "$T/state/spool.lock"
    mkdir "$T/state/spool.lock"
    printf '%s\n' "$line" >"$T/state/spool.lock/owner"
    run --separate-stderr agent_call spool_append d1 ev a=1
    [ "$status" -eq 0 ] || { printf 'owner %q: status %s, %s\n' "$line" "$status" "$stderr"; false; }
    [ "$(cut -f2-4 "$T/state/spool")" = "d1${TAB}ev${TAB}a=1" ]
    [ ! -e "$T/state/spool.lock" ]
  done
  # A well-formed young line of a live owner still holds; a time with a leading zero is read as
  # decimal (ash would read it as octal, and 9 is no octal digit).
  for since in 999999990 0999999990; do
    rm -rf "$T/state/spool.lock"
    mkdir "$T/state/spool.lock"
    echo "$holder $since" >"$T/state/spool.lock/owner"
    run --separate-stderr agent_call spool_append d2 ev a=2
    [ "$status" -eq 1 ]
    [ "$stderr" = "zorv-hub-lite: relay: spool busy — report of d2 dropped" ]
  done
}
