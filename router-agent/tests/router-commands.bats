#!/usr/bin/env bats
# Commands in the real agent on a fake router, against the cloud API stand-in: a reply's commands
# in the loop, acknowledgements on reports and batches, the cloud's queue, the modem verbs, the
# reboot, and the management key.

bats_require_minimum_version 1.5.0

load lib/router
load lib/testca
load lib/emulators
load lib/cloud

T0=1800000000000
# A management key of the test's own (none is asked for while one is held).
KEY=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef

setup() {
  router_setup
}

teardown() {
  router_stop
  emulators_stop
  cloud_stop
}

# conf [LINE...]: the agent's configuration, position from the modem unless a line says otherwise.
conf() {
  cloud_conf GPS_SOURCE=at "$@"
}

reply() { # ROAD BODY: the stand-in's next reply to this router on that road
  cloud_ctl POST agent/replies "{\"device\":\"rt_1\",\"road\":\"$1\",\"body\":$2}" >/dev/null
}

# "<event> <ack>" per report, in the order received.
acks() {
  cloud_ctl GET agent/reports | jq -r '.reports[] | "\(.event) \(.ack)"' | tr '\n' ';'
}

key_requests() {
  cloud_ctl GET requests | jq '[.requests[] | select(.path == "/api/agent/mgmt-key")] | length'
}

@test "loop: report_now runs, a verb off the list does not; the next report acknowledges a1 only, in a follow-up pass; interval_constant sets the next sleep" {
  # Positions from gpsd, no modem: a pass waits only in its loop sleep.
  router_script /usr/bin/gpspipe 'echo "{\"class\":\"TPV\",\"mode\":3,\"lat\":41.49292,\"lon\":-71.31263}"'
  router_start
  cloud_start
  conf GPS_SOURCE=gpsd "MGMT_KEY=$KEY"
  reply report '{"commands":[{"id":"a1","cmd":"report_now"},{"id":"b-2","cmd":"rm -rf"}]}'
  reply report '{"commands":[{"id":"i1","cmd":"interval_constant"}]}'
  router_clock "$T0" held
  start_agent
  to_loop_sleep 30
  [ "$(acks)" = "gps.measurement null;gps.measurement a1;" ]
  log=$R/tmp/.test/agent.log
  [ "$(grep '^zorv-hub-lite: command' "$log")" = "zorv-hub-lite: command: report_now
zorv-hub-lite: command follow-up: reporting the new state
zorv-hub-lite: command: interval -> gps 30s modem 300s" ]
  [ "$(tail -n2 "$R/etc/zorv-hub-lite.conf")" = "GPS_INTERVAL=30
MODEM_INTERVAL=300" ]
  [ "$(stat -c %a "$R/etc/zorv-hub-lite.conf")" = 600 ]
}

@test "acknowledgements: kept over a failed report, cleared by a success, also on batches; the cloud's queue until acknowledged" {
  router_start
  cloud_start
  conf
  router_clock "$T0" auto
  reply report '{"commands":[{"id":"c1","cmd":"report_now"}]}'
  router_agent eval 'send_event t.one; up=$WORKER_URL; WORKER_URL=https://cloud.test:9
    send_event t.failed; WORKER_URL=$up; send_event t.two; send_event t.three' 2>/dev/null
  [ "$(acks)" = "t.one null;t.two c1;t.three null;" ]
  # A batch carries them, and its reply's commands ride on the next report.
  reply report '{"commands":[{"id":"c2","cmd":"report_now"}]}'
  reply batch '{"commands":[{"id":"b1","cmd":"make_coffee"}]}'
  router_agent eval 'send_event t.four; spool_append s1 ev a=1; drain_relay; send_event t.five' 2>/dev/null
  [ "$(cloud_ctl GET agent/batches | jq -r '.batches[-1].ack')" = c2 ]
  [ "$(acks)" = "t.one null;t.two c1;t.three null;t.four null;t.five b1;" ]
  # Queued in the cloud: delivered until acknowledged. A process's acknowledgements end with it.
  cloud_ctl POST agent/commands '{"vid":"v_1","deviceId":"rt_1","cmd":"report_now","id":"q1"}' >/dev/null
  run --separate-stderr router_agent send_event t.six
  [ "$stderr" = "zorv-hub-lite: command: report_now" ]
  run --separate-stderr router_agent eval 'send_event t.seven; send_event t.eight'
  [ "$stderr" = "zorv-hub-lite: command: report_now" ]
  run --separate-stderr router_agent send_event t.nine
  [ -z "$stderr" ]
  [ "$(acks)" = "t.one null;t.two c1;t.three null;t.four null;t.five b1;t.six null;t.seven null;t.eight q1;t.nine null;" ]
}

@test "modem verbs: the AT commands in their windows; a follow-up only after reset_data and gps_on" {
  modem_start
  router_dev /dev/ttyUSB2 "$MODEM_PORT"
  router_start
  router_clock "$T0" auto
  local verb followup want windows n i
  while IFS='|' read -r verb followup want windows; do
    n=$(wc -l <"$MODEM_LOG")
    : >"$R/tmp/.test/sleeps"
    run --separate-stderr router_agent eval "run_commands m1:$verb"'; echo "$FOLLOWUP_REPORT $PENDING_ACK"'
    [ "$output" = "$followup m1" ]
    [ "$stderr" = "zorv-hub-lite: command: $verb" ]
    [ "$(tr '\n' ' ' <"$R/tmp/.test/sleeps")" = "$windows" ]
    for ((i = 0; i < 200; i++)); do
      [ "$(tail -n +$((n + 1)) "$MODEM_LOG" | tr '\n' ' ')" = "$want" ] && break
      sleep 0.05
    done
    [ "$(tail -n +$((n + 1)) "$MODEM_LOG" | tr '\n' ' ')" = "$want" ] ||
      { echo "$verb: the modem got [$(tail -n +$((n + 1)) "$MODEM_LOG" | tr '\n' ' ')]" >&2; false; }
  done <<'CASES'
reboot_modem|0|AT+CFUN=1,1 |5 
reset_data|1|AT+QGDCNT=0 |3 
gps_on|1|AT+QGPSCFG="autogps",1 AT+QGPS=1 |3 3 
CASES
}

@test "reboot: none from outside the commands array; run_commands returns and its output ends while the reboot waits; reboot 5 virtual seconds later" {
  router_start
  router_clock "$T0" held
  run --separate-stderr router_agent handle_reply \
    '{"commands":[{"id":"x1","cmd":"report_now"}],"other":[{"id":"z9","cmd":"reboot"}]}'
  [ "$stderr" = "zorv-hub-lite: command: report_now" ]
  [ -z "$(router_run vclock waiting)" ]
  [ ! -e "$R/tmp/.test/calls" ]
  out=$BATS_TEST_TMPDIR/out
  { router_agent run_commands r1:reboot 2>&1; echo "rc=$?"; } 3>&- | { cat; echo eof; } >"$out" &
  for ((i = 0; i < 600; i++)); do grep -q '^eof$' "$out" && break; sleep 0.05; done
  [ "$(cat "$out")" = "zorv-hub-lite: command: reboot
rc=0
eof" ]
  for ((i = 0; i < 600; i++)); do [ -n "$(router_run vclock waiting)" ] && break; sleep 0.05; done
  [ "$(router_run vclock waiting | awk '{print $2}')" = $((T0 + 5000)) ]
  [ ! -e "$R/tmp/.test/calls" ]
  router_run vclock advance 5
  for ((i = 0; i < 600; i++)); do [ -s "$R/tmp/.test/calls" ] && break; sleep 0.05; done
  [ "$(cat "$R/tmp/.test/calls")" = "reboot  @$((T0 + 5000))" ]
}

@test "management key: 64 hex digits stored last (mode 600) with the log; 63, 65 or upper case store nothing" {
  router_start
  cloud_start
  conf 'X=1'
  router_clock "$T0" auto
  local how
  for how in short long upper; do
    cloud_ctl POST agent/mgmt-key "{\"vid\":\"v_1\",\"deviceId\":\"rt_1\",\"answer\":\"$how\"}" >/dev/null
    run --separate-stderr router_agent fetch_mgmt_key
    [ "$status" -eq 1 ] || { echo "$how: stored" >&2; false; }
    [ -z "$stderr" ]
    run ! grep -q MGMT_KEY "$R/etc/zorv-hub-lite.conf"
  done
  key=$(cloud_ctl POST agent/mgmt-key '{"vid":"v_1","deviceId":"rt_1","answer":"valid"}' | jq -r .key)
  run --separate-stderr router_agent fetch_mgmt_key
  [ "$status" -eq 0 ]
  [ "$stderr" = "zorv-hub-lite: management key stored — the app can now reach this hub-lite directly on the LAN" ]
  [ "$(tail -n1 "$R/etc/zorv-hub-lite.conf")" = "MGMT_KEY=$key" ]
  [ "$(stat -c %a "$R/etc/zorv-hub-lite.conf")" = 600 ]
  [ "$(key_requests)" -eq 4 ]
  # A key held, or only the vehicle key's road: no request.
  run router_agent fetch_mgmt_key
  [ "$status" -eq 0 ]
  TOKEN="" conf 'VEHICLE_KEY="vehicle-secret-1"'
  run router_agent fetch_mgmt_key
  [ "$status" -eq 1 ]
  [ "$(key_requests)" -eq 4 ]
  run ! grep -q "$key" "$R/tmp/.test/curl.args"
}

@test "management key in the loop: a refused key is asked for again at the next modem pass, a stored one never" {
  # No position source and no modem: each pass is the loop sleep and the modem cadence's steps.
  router_start
  cloud_start
  conf GPS_SOURCE=tcp GPS_INTERVAL=30 MODEM_INTERVAL=60
  cloud_ctl POST agent/mgmt-key '{"vid":"v_1","deviceId":"rt_1","answer":"upper"}' >/dev/null
  router_clock "$T0" held
  start_agent
  to_loop_sleep 30
  [ "$(key_requests)" -eq 1 ]
  cloud_ctl POST agent/mgmt-key '{"vid":"v_1","deviceId":"rt_1","answer":"valid"}' >/dev/null
  next_pass 30
  [ "$(key_requests)" -eq 1 ]
  next_pass 30
  [ "$(key_requests)" -eq 2 ]
  grep -q '^MGMT_KEY=' "$R/etc/zorv-hub-lite.conf"
  next_pass 30
  next_pass 30
  [ "$(key_requests)" -eq 2 ]
}

@test "the cloud's queue: 150 commands reach the agent 64 to a reply, none dropped; a recovered update is reported" {
  router_start
  cloud_start
  conf "MGMT_KEY=$KEY"
  router_clock "$T0" auto
  for ((i = 1; i <= 150; i++)); do
    cloud_ctl POST agent/commands "{\"vid\":\"v_1\",\"deviceId\":\"rt_1\",\"cmd\":\"no_such_verb\",\"id\":\"q$i\"}" >/dev/null
  done
  run --separate-stderr router_agent eval 'send_event t.one; send_event t.two; send_event t.three; send_event t.four; echo "$PENDING_ACK"'
  [ "$status" -eq 0 ]
  [ "$(grep -c 'ignoring unknown verb' <<<"$stderr")" -eq 150 ]
  [ "$(cloud_ctl GET agent/commands | jq '.commands | length')" -eq 0 ]
  [ "$(cloud_ctl GET agent/reports | jq -r '.reports[] | .ack // "-"' | awk -F, '{ print NF }' | tr '\n' ' ')" = "1 64 64 22 " ]
  # A self-update the agent recovered from is an event of its own, sent once.
  printf 'restored=program,service\n' >"$R/tmp/zorv-hub-lite.update"
  router_agent eval 'report_update_note; report_update_note' 2>/dev/null
  [ "$(cloud_ctl GET agent/reports | jq -r '.reports[] | select(.event == "agent.update.failed") | .raw')" = "restored=program%2Cservice&av=0.14.4" ]
  [ ! -e "$R/tmp/zorv-hub-lite.update" ]
}
