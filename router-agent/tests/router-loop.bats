#!/usr/bin/env bats
# The real agent's loop in a fake router, against the cloud API stand-in over HTTPS: cadence,
# reports and their roads, the door's state file, WAN counting, the follow-up and USR1.

bats_require_minimum_version 1.5.0

load lib/router
load lib/testca
load lib/emulators
load lib/cloud

LOC='+QGPSLOC: 123519.0,41.49292,-71.31263,1.2,62.0,2,0.00,0.0,0.0,160326,09'
T0=1800000000000
MODEM_Q='up=1&mode=LTE&rssi=-65&rsrp=-95&sinr=10&rsrq=-10&carrier=AT%26T&sim=ok&dataMb=0&av=0.14.4'

setup() {
  router_setup
}

teardown() {
  router_stop
  emulators_stop
  cloud_stop
}

# conf [LINE...]: the agent's configuration, the device token's road, position from the modem.
conf() {
  cloud_conf GPS_SOURCE=at "$@"
}

with_modem() {
  modem_start "{\"AT+QGPSLOC=2\": \"$LOC\"}"
  router_dev /dev/ttyUSB2 "$MODEM_PORT"
}

agent_pid() {
  router_run pgrep -o -f '/usr/bin/[z]orv-hub-lite'
}

events() {
  cloud_ctl GET agent/reports | jq -r '.reports[].event' | sed 's/\.measurement//' | tr '\n' ' '
}

@test "first pass: the spread-out start, a position report, the modem report, the interval" {
  with_modem
  router_start
  cloud_start
  conf
  router_clock "$T0" held
  start_agent
  # The first sleep spreads a fleet's ticks: the agent's pid mod 20.
  for ((i = 0; i < 200; i++)); do [ -s "$R/tmp/.test/sleeps" ] && break; sleep 0.05; done
  pid=$(agent_pid)
  [ "$(head -n1 "$R/tmp/.test/sleeps")" = $((pid % 20)) ]
  to_loop_sleep 120
  run cloud_reports
  [ "${lines[0]}" = "gps.measurement lat=41.49292&lon=-71.31263&acc=6&anchorsig=0" ]
  [ "${lines[1]}" = "modem.measurement $MODEM_Q" ]
  [ "${#lines[@]}" -eq 2 ]
  [ "$(tail -n1 "$R/tmp/.test/sleeps")" = 120 ]
  grep -qx 'zorv-hub-lite: starting (platform=generic, gps every 120s, modem every 600s)' \
    "$R/tmp/.test/agent.log"
  [ "$(cloud_ctl GET agent/reports | jq -r '[.reports[].road] | unique | join(",")')" = agent ]
}

@test "cadence: a position report every pass, the modem report on passes 1, 6 and 11" {
  with_modem
  router_start
  cloud_start
  conf
  router_clock "$T0" held
  start_agent
  to_loop_sleep 120
  for ((p = 2; p <= 11; p++)); do next_pass 120; done
  [ "$(events)" = "gps modem gps gps gps gps gps modem gps gps gps gps gps modem " ]
}

@test "follow-up: the door's marker gives one extra pair, then the modem waits five passes" {
  with_modem
  router_start
  cloud_start
  conf
  router_clock "$T0" held
  start_agent
  to_loop_sleep 120
  touch "$R/tmp/zorv-hub-lite.followup"
  next_pass 120
  [ "$(events)" = "gps modem gps gps modem " ]
  [ ! -e "$R/tmp/zorv-hub-lite.followup" ]
  grep -qx 'zorv-hub-lite: command follow-up: reporting the new state' "$R/tmp/.test/agent.log"
  for ((p = 3; p <= 7; p++)); do next_pass 120; done
  [ "$(events)" = "gps modem gps gps modem gps gps gps gps gps modem " ]
}

@test "roads: token and key use only the token's; the key alone the vehicle's" {
  with_modem
  router_start
  cloud_start
  cloud_ctl POST webhooksecret '{"vid":"v_1","secret":"vehicle-secret-1"}' >/dev/null
  conf 'VEHICLE_KEY="vehicle-secret-1"'
  router_clock "$T0" auto
  run router_agent push_gps
  [ "$status" -eq 0 ]
  TOKEN="" conf 'VEHICLE_KEY="vehicle-secret-1"'
  run router_agent push_gps
  [ "$(cloud_ctl GET agent/reports | jq -r '[.reports[].road] | join(",")')" = agent,shelly ]
  cloud_ctl GET requests | jq -r '.requests[] | select(.path | startswith("/api/")) | "\(.path) \(.status)"' >"$BATS_TEST_TMPDIR/req"
  [ "$(cat "$BATS_TEST_TMPDIR/req")" = "/api/agent 200
/api/shelly 200" ]
  # Neither secret in the curl wrapper's log or the stand-in's output.
  run ! grep -q "$TOKEN" "$R/tmp/.test/curl.args"
  run ! grep -q vehicle-secret-1 "$R/tmp/.test/curl.args"
  run ! grep -q "$TOKEN" "$CLOUD_LOG"
  [ "$(cloud_ctl GET requests | grep -c -e "$TOKEN" -e vehicle-secret-1)" = 0 ]
}

@test "roads: no fix, a failing cloud, no AT port" {
  modem_start '{"AT+QGPSLOC=2": {"cme": 516}}'
  router_dev /dev/ttyUSB2 "$MODEM_PORT"
  nmea_start acm '$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A'
  router_dev /dev/ttyACM0 "$acm"
  router_start
  cloud_start
  conf
  router_clock "$T0" auto
  run --separate-stderr router_agent push_gps
  [ "$stderr" = "zorv-hub-lite: no GPS fix this tick" ]
  [ -z "$(cloud_reports)" ]
  # A receiver with a fix, and a cloud that fails once: the next pass sends again.
  conf 'GPS_SOURCE=nmea'
  cloud_ctl POST faults '{"match":{"path":"/api/agent"},"times":1,"respond":{"status":500}}' >/dev/null
  run --separate-stderr router_agent push_gps
  [ "$stderr" = "zorv-hub-lite: send gps.measurement failed (curl rc=22; will retry next tick)" ]
  [ -z "$(cloud_reports)" ]
  run --separate-stderr router_agent push_gps
  [ -z "$stderr" ]
  [ "$(cloud_reports)" = "gps.measurement lat=48.11730&lon=11.51667&anchorsig=0" ]
  run router_agent AT_PORT=/dev/ttyUSB7 push_modem
  [ "$(cloud_reports | wc -l)" -eq 1 ]
}

@test "no AT port: position reports only, no state file" {
  nmea_start acm '$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A'
  router_dev /dev/ttyACM0 "$acm"
  router_start
  cloud_start
  conf 'GPS_SOURCE=nmea'
  router_clock "$T0" auto
  router_agent push_gps
  router_agent push_modem
  [ "$(cloud_reports)" = "gps.measurement lat=48.11730&lon=11.51667&anchorsig=0" ]
  [ ! -e "$R/tmp/zorv-hub-lite.state" ]
}

@test "state file: one JSON line of what the cloud was told, decoded, replaced whole" {
  with_modem
  router_start
  cloud_start
  conf
  router_clock "$T0" auto
  router_agent push_modem
  now=$(($(router_run vclock now) / 1000))
  state=$(cat "$R/tmp/zorv-hub-lite.state")
  [ "$(wc -l <"$R/tmp/zorv-hub-lite.state")" -eq 1 ]
  [ "$state" = "{\"v\":1,\"event\":\"modem.measurement\",\"ts\":$now,\"av\":\"0.14.4\",\"up\":\"1\",\"mode\":\"LTE\",\"rssi\":\"-65\",\"rsrp\":\"-95\",\"sinr\":\"10\",\"rsrq\":\"-10\",\"carrier\":\"AT&T\",\"sim\":\"ok\",\"dataMb\":\"0\"}" ]
  jq -e . <<<"$state" >/dev/null
  [ -z "$(find "$R/tmp" -maxdepth 1 -name 'zorv-hub-lite.state.*')" ]
  [ "$(cloud_reports)" = "modem.measurement $MODEM_Q" ]
  # Whatever the modem names, the file stays valid JSON: no quotes, backslashes or controls.
  router_agent write_state modem.measurement 'carrier=%22A%5Cb%01c%0A%20d%C3%A9&sim=&=x&av=9'
  [ "$(jq -c 'del(.ts)' "$R/tmp/zorv-hub-lite.state")" = \
    '{"v":1,"event":"modem.measurement","av":"0.14.4","carrier":"Abc dé"}' ]
}

@test "WAN usage: baseline first, deltas per kind, resets, bridge ports and LAN skipped" {
  router_start
  conf
  router_netif wwan0 2000000 0
  router_netif br-lan 5000 5000
  router_netif wlan0 7000 7000 --brport
  router_netif eth0.2 300 300
  router_netif tun0 100 100
  run router_agent collect_wan_usage
  [ "$status" -eq 0 ]
  [ -z "$output" ]
  cases=(
    # wwan0 rx tx | eth0.2 rx tx | route | expected
    "2000000 2048|300 300|default via 10.0.0.1 dev wwan0 proto static|wanSrc=cellular&wanKb_cellular=2"
    "1048576 0|300 300||wanKb_cellular=1024"
    "1048576 0|10540 300|default dev eth0.2|wanSrc=wired&wanKb_wired=10"
    "1048576 0|10540 300||"
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r cell wired route want <<<"$c"
    router_netif wwan0 ${cell}
    router_netif eth0.2 ${wired}
    router_netif br-lan 999999 999999
    router_netif wlan0 999999 999999 --brport
    router_netif tun0 999999 999999
    if [ -n "$route" ]; then echo "$route" >"$R/tmp/.test/route"; else rm -f "$R/tmp/.test/route"; fi
    run router_agent collect_wan_usage
    [ "$output" = "$want" ] || { echo "case $c gave '$output'"; false; }
  done
}

@test "USR1, relay on: one drain at once, then the rest of the same sleep" {
  with_modem
  router_start
  cloud_start
  conf 'HUB_LITE_ENABLED=1'
  router_clock "$T0" held
  start_agent
  to_loop_sleep 120
  before=$(router_run vclock waiting | awk '{print $2}')
  slept=$(wc -l <"$R/tmp/.test/sleeps")
  router_agent spool_append sensor_1 shelly.measurement 'temp=21.5'
  router_run kill -USR1 "$(agent_pid)"
  # The drain runs at once, and the agent sleeps again, to the same deadline.
  for ((i = 0; i < 200; i++)); do
    w=$(router_run vclock waiting | awk '{print $2}')
    [ -n "$w" ] && [ "$(wc -l <"$R/tmp/.test/sleeps")" -gt "$slept" ] && break
    sleep 0.05
  done
  [ "$(cloud_ctl GET agent/batches | jq -r '.batches | length')" -eq 1 ]
  [ "$(cloud_ctl GET agent/batches | jq -r '.batches[0].envelope.items[0].device')" = sensor_1 ]
  [ "$(router_run vclock now)" -eq $((before - 120000)) ]
  [ "$w" = "$before" ]
  [ "$(wc -l <"$R/tmp/.test/sleeps")" -eq $((slept + 1)) ]
  grep -qx 'zorv-hub-lite: relay: drained batch seq=1 (delta)' "$R/tmp/.test/agent.log"
}

@test "USR1 during a drain: no second post beside it, one drain after it, then the same sleep" {
  with_modem
  router_start
  # Each batch post's start and end, in order, as the wrapper saw them.
  router_script /usr/bin/curl 'printf "%s\n" "$*" >>/tmp/.test/curl.args
case "$*" in *"-X POST"*) echo start >>/tmp/.test/posts ;; esac
/.host/usr/bin/curl "$@"
rc=$?
case "$*" in *"-X POST"*) echo end >>/tmp/.test/posts ;; esac
exit $rc'
  cloud_start
  cloud_ctl POST faults '{"match":{"path":"/api/agent/batch"},"times":1,"delayMs":8000}' >/dev/null
  conf 'HUB_LITE_ENABLED=1'
  router_clock "$T0" held
  start_agent
  to_loop_sleep 120
  before=$(router_run vclock waiting | awk '{print $2}')
  router_agent spool_append sensor_1 shelly.measurement 'temp=21.5'
  pid=$(agent_pid)
  router_run kill -USR1 "$pid"
  for ((i = 0; i < 400; i++)); do [ -s "$R/tmp/.test/posts" ] && break; sleep 0.05; done
  [ "$(cat "$R/tmp/.test/posts")" = start ]
  # The first post is held by the stand-in: a line and a signal arrive meanwhile.
  router_agent spool_append sensor_2 shelly.measurement 'temp=9'
  router_run kill -USR1 "$pid"
  router_run kill -USR1 "$pid"
  [ "$(cat "$R/tmp/.test/posts")" = start ]
  for ((i = 0; i < 1200; i++)); do
    [ "$(grep -c end "$R/tmp/.test/posts")" -ge 2 ] && [ -n "$(router_run vclock waiting)" ] && break
    sleep 0.05
  done
  [ "$(tr '\n' ' ' <"$R/tmp/.test/posts")" = "start end start end " ]
  [ "$(cloud_ctl GET agent/batches | jq -r '[.batches[] | "\(.envelope.seq):\(.envelope.items[0].device):\(.duplicate)"] | join(" ")')" = \
    "1:sensor_1:false 2:sensor_2:false" ]
  [ "$(router_run vclock waiting | awk '{print $2}')" = "$before" ]
  [ "$(agent_pid)" = "$pid" ]
}

@test "USR1, relay off: ignored, the agent keeps sleeping" {
  with_modem
  router_start
  cloud_start
  conf
  router_clock "$T0" held
  start_agent
  to_loop_sleep 120
  pid=$(agent_pid)
  before=$(router_run vclock waiting)
  router_run kill -USR1 "$pid"
  sleep 1
  [ "$(agent_pid)" = "$pid" ]
  [ "$(router_run vclock waiting)" = "$before" ]
  [ "$(cloud_ctl GET agent/batches | jq '.batches | length')" -eq 0 ]
}
