#!/usr/bin/env bats
# The relay drain in a fake router against the cloud API stand-in: sequence numbers, kinds,
# the ok split, retries under the same number, duplicates and refused batches.

bats_require_minimum_version 1.5.0

load lib/router
load lib/testca
load lib/cloud

setup() {
  router_setup
  router_start
  cloud_start
  printf 'VID="v_1"\nDEVICE_ID="rt_1"\nWORKER_URL="https://cloud.test:8788"\nDEVICE_TOKEN="%s"\nHUB_LITE_ENABLED=1\n' \
    "$TOKEN" >"$R/etc/zorv-hub-lite.conf"
  router_clock 1800000000000 auto
  # A boot id of its own: a new one would start the count again.
  echo bootA >"$R/tmp/zorv-relay.boot"
}

teardown() {
  router_stop
  cloud_stop
}

append() { router_agent spool_append "$@"; }
drain() { router_agent drain_relay; }
# The last batch the stand-in got, as "<seq> <kind> <items' devices> | <ok>".
last_batch() {
  cloud_ctl GET agent/batches | jq -r '.batches[-1].envelope |
    "\(.seq) \(.kind) \([.items[].device] | join(",")) | \(.ok | join(","))"'
}

@test "drains: seq 1 a delta, unchanged devices in ok, fields in order" {
  append s1 shelly.measurement 't=1'
  append s2 shelly.measurement 't=2'
  drain
  [ "$(last_batch)" = "1 delta s1,s2 | " ]
  [ "$(cloud_ctl GET agent/batches | jq -r '.batches[-1].keys | join(",")')" = v,seq,boot,kind,items,ok,agent ]
  [ "$(cloud_ctl GET agent/batches | jq -c '.batches[-1].envelope.agent')" = '{"av":"0.14.4","tier":"hub-lite"}' ]
  [ "$(cat "$R/tmp/zorv-relay.seq")" = 1 ]
  append s1 shelly.measurement 't=1'
  append s2 shelly.measurement 't=3'
  drain
  [ "$(last_batch)" = "2 delta s2 | s1" ]
  append s1 shelly.measurement 't=1'
  append s2 shelly.measurement 't=3'
  drain
  [ "$(last_batch)" = "3 delta  | s1,s2" ]
  [ "$(cloud_ctl GET agent/batches | jq -c '.batches[-1].envelope.items')" = '[]' ]
  # Nothing spooled: no post.
  drain
  [ "$(cloud_ctl GET agent/batches | jq '.batches | length')" -eq 3 ]
  # An event that filters to nothing gives no item, yet its device takes part in the ok split.
  append s3 '!!' 'a=1'
  drain
  [ "$(last_batch)" = "4 delta  | " ]
  append s3 '!!' 'a=1'
  drain
  [ "$(last_batch)" = "5 delta  | s3" ]
}

@test "drains: keyframes at 6, 12, 18; a failed 6 is retried as 6 with the lines of then" {
  echo 5 >"$R/tmp/zorv-relay.seq"
  append s1 ev 'a=1'
  cloud_ctl POST faults '{"match":{"path":"/api/agent/batch"},"times":1,"respond":{"status":503}}' >/dev/null
  run --separate-stderr router_agent drain_relay
  [ "$stderr" = "zorv-hub-lite: relay: batch seq=6 failed (will retry with the same seq)" ]
  [ -s "$R/tmp/zorv-relay.spool.sending" ]
  append s2 ev 'b=1'
  drain
  [ "$(last_batch)" = "6 keyframe s1 | " ]
  drain
  [ "$(last_batch)" = "7 delta s2 | " ]
  echo 11 >"$R/tmp/zorv-relay.seq"
  append s1 ev 'a=1'
  drain
  [ "$(last_batch)" = "12 keyframe s1 | " ]
  echo 17 >"$R/tmp/zorv-relay.seq"
  append s1 ev 'a=1'
  drain
  [ "$(last_batch)" = "18 keyframe s1 | " ]
}

@test "drains: an answer of duplicate counts as delivered; an empty seq file gives 1" {
  : >"$R/tmp/zorv-relay.seq"
  append s1 ev 'a=1'
  drain
  [ "$(last_batch)" = "1 delta s1 | " ]
  # The same boot and seq again: the stand-in answers duplicate, the agent moves on.
  echo 0 >"$R/tmp/zorv-relay.seq"
  append s1 ev 'a=2'
  drain
  [ "$(cloud_ctl GET agent/batches | jq '.batches[-1].duplicate')" = true ]
  [ "$(cat "$R/tmp/zorv-relay.seq")" = 1 ]
  [ ! -e "$R/tmp/zorv-relay.spool.sending" ]
  # A new boot id starts the count again.
  append s1 ev 'a=3'
  drain
  rm "$R/tmp/zorv-relay.boot"
  append s1 ev 'a=4'
  drain
  [ "$(last_batch)" = "1 delta s1 | " ]
  boot=$(cloud_ctl GET agent/batches | jq -r '.batches[-1].envelope.boot')
  [[ "$boot" =~ ^[0-9a-f]{32}$ ]]
  [ "$(cloud_ctl GET agent/batches | jq '.batches[-1].duplicate')" = false ]
}

@test "a batch refused three times is dropped; the next carries its devices again" {
  echo 1 >"$R/tmp/zorv-relay.seq"
  append s1 ev 'a=1'
  drain
  append s1 ev 'a=2'
  cloud_ctl POST faults '{"match":{"path":"/api/agent/batch"},"times":3,"respond":{"status":400}}' >/dev/null
  drain || true
  drain || true
  run --separate-stderr router_agent drain_relay
  [ "$stderr" = "zorv-hub-lite: relay: batch seq=3 refused by the cloud (HTTP 400) — dropped" ]
  [ "$(cat "$R/tmp/zorv-relay.seq")" = 3 ]
  [ ! -e "$R/tmp/zorv-relay.spool.sending" ]
  append s1 ev 'a=2'
  drain
  [ "$(last_batch)" = "4 delta s1 | " ]
}

# Slow: the real time limits of the report (15 s) and the batch (20 s).
@test "slow: a hanging report and a hanging batch end at their limits, the batch kept" {
  cloud_ctl POST faults '{"match":{"path":"/api/agent"},"times":1,"hang":true}' >/dev/null
  run --separate-stderr router_agent send_event gps.measurement 'lat=1&lon=2'
  [ "$stderr" = "zorv-hub-lite: send gps.measurement failed (curl rc=28; will retry next tick)" ]
  append s1 ev 'a=1'
  cloud_ctl POST faults '{"match":{"path":"/api/agent/batch"},"times":1,"hang":true}' >/dev/null
  run --separate-stderr router_agent drain_relay
  [ "$stderr" = "zorv-hub-lite: relay: batch seq=1 failed (will retry with the same seq)" ]
  [ -s "$R/tmp/zorv-relay.spool.sending" ]
  run ! grep -q "$TOKEN" "$R/tmp/.test/curl.args" "$CLOUD_LOG"
}

@test "boot id: with no kernel id, 8 random bytes in hex" {
  router_stop
  : >"$BATS_TEST_TMPDIR/no-boot-id"
  router_dev /proc/sys/kernel/random/boot_id "$BATS_TEST_TMPDIR/no-boot-id"
  router_start
  rm -f "$R/tmp/zorv-relay.boot"
  id=$(router_agent relay_boot_id)
  [[ "$id" =~ ^[0-9a-f]{16}$ ]]
  [ "$(cat "$R/tmp/zorv-relay.boot")" = "$id" ]
}

# writer N COUNT: COUNT appends in one agent process, each line a device of its own; a line the
# spool refused is printed.
writer() {
  router_agent eval 'i=0; while [ $i -lt '"$2"' ]; do
      spool_append "w'"$1"'_$i" shelly.measurement "n=$i" || echo "lost w'"$1"'_$i"
      i=$((i + 1))
    done' >"$BATS_TEST_TMPDIR/writer.$1" 2>&1
}

@test "four writers of 500 lines while drains run against a slow cloud: every device delivered" {
  cloud_ctl POST faults '{"match":{"path":"/api/agent/batch"},"times":100000,"delayMs":300}' >/dev/null
  local -a writers=()
  for w in 1 2 3 4; do
    writer "$w" 500 &
    writers+=($!)
  done
  # Drains in turn, as the loop runs them, for as long as the writers write.
  local running=1 p
  while [ "$running" = 1 ]; do
    running=0
    for p in "${writers[@]}"; do kill -0 "$p" 2>/dev/null && running=1; done
    drain || true
  done
  for p in "${writers[@]}"; do wait "$p"; done
  for ((i = 0; i < 5; i++)); do
    [ -e "$R/tmp/zorv-relay.spool" ] || [ -e "$R/tmp/zorv-relay.spool.sending" ] || break
    drain || true
  done
  [ -z "$(cat "$BATS_TEST_TMPDIR"/writer.*)" ]
  [ ! -e "$R/tmp/zorv-relay.spool" ]
  [ ! -e "$R/tmp/zorv-relay.spool.sending" ]
  cloud_ctl GET agent/batches >"$BATS_TEST_TMPDIR/batches.json"
  # The appends raced the hand-overs: more than one batch carried them.
  [ "$(jq '[.batches[] | select(.duplicate | not) | select(.envelope.items | length > 0)] | length' \
    "$BATS_TEST_TMPDIR/batches.json")" -ge 2 ]
  jq -r '.batches[] | select(.duplicate | not) | .envelope.items[].device' \
    "$BATS_TEST_TMPDIR/batches.json" | sort -u >"$BATS_TEST_TMPDIR/got"
  for w in 1 2 3 4; do for ((i = 0; i < 500; i++)); do echo "w${w}_$i"; done; done |
    sort >"$BATS_TEST_TMPDIR/want"
  diff "$BATS_TEST_TMPDIR/want" "$BATS_TEST_TMPDIR/got"
}
