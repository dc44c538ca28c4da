#!/usr/bin/env bats
# Valve control in a fake router against the gateway stand-in: the gateway's unit, adopting a
# run started outside, the cut at the cap, a timer end and its restart, the flood close, the
# readings it spools, profiles from a batch reply, and the valves' own cadence in the real loop.

bats_require_minimum_version 1.5.0

load lib/router
load lib/testca
load lib/cloud
load lib/gateway

T0=1800000000000
DAY=$(date -u -d @$((T0 / 1000)) +%F)
LT=/tmp/zorv-linktap

setup() {
  router_setup
}

teardown() {
  router_stop
  gateway_stop
  cloud_stop
}

# conf [LINE...]: the gateway's keys, the cloud's place (no cloud unless the case starts one).
conf() {
  {
    printf '%s\n' VID=v_1 DEVICE_ID=rt_1 DEVICE_TOKEN=dt-none 'WORKER_URL=https://cloud.test:8788' \
      LINKTAP_HOST=127.0.0.1 LINKTAP_GW_ID=GW1 LINKTAP_DEV_IDS=A1,B2
    printf '%s\n' "$@"
  } >"$R/etc/zorv-hub-lite.conf"
}

# A router with the gateway up and the held clock at T0.
up() {
  router_start
  gateway_start
  conf "$@"
  router_clock "$T0" held
}

tick() {
  router_agent linktap_tick
}

now_s() {
  echo $(($(router_run vclock now) / 1000))
}

# The spool's lines of one event, as "<device> <query>".
spooled() {
  awk -F'\t' -v e="$1" '$3 == e { print $2, $4 }' "$R/tmp/zorv-relay.spool" 2>/dev/null
}

watering() { # VALVE: true or false, as the stand-in's model has it
  curl -sS http://127.0.0.1:8090/__testbed/valves | jq --arg v "$1" '.valves[] | select(.id == $v) | .status.watering'
}

count() { # CMD: how many requests of that command the gateway saw
  gateway_cmds | tr ' ' '\n' | grep -cx "$1" || true
}

@test "unit: asked once with command 16; L is L, anything else gal; each request a JSON POST" {
  up
  tick
  [ "$(gateway_cmds)" = "16 3 3" ]
  [ "$(cat "$R$LT/unit")" = L ]
  [ "$(gateway_bodies 16)" = '{"cmd":16,"gw_id":"GW1"}' ]
  [ "$(gateway_bodies 3)" = '{"cmd":3,"gw_id":"GW1","dev_id":"A1"}
{"cmd":3,"gw_id":"GW1","dev_id":"B2"}' ]
  head=$(jq -r 'select(.seq == 1) | .raw' "$GATEWAY_LOG")
  [[ "$head" == "POST /api.shtml HTTP/1.1"$'\r\n'* ]]
  [[ "$head" == *$'\r\n'"Content-Type: application/json"$'\r\n'* ]]
  tick
  [ "$(gateway_cmds)" = "16 3 3 3 3" ]
  for unit in gal 'litres!' ''; do
    rm "$R$LT/unit"
    gateway_ctl options "{\"gateway\":\"GW1\",\"volUnit\":\"$unit\"}"
    tick
    [ "$(cat "$R$LT/unit")" = gal ] || { echo "vol_unit '$unit' stored $(cat "$R$LT/unit")"; false; }
  done
  [ "$(count 16)" -eq 4 ]
}

@test "adopt: a valve opened outside becomes a Normal Run on its profile" {
  up
  mkdir -p "$R$LT"
  printf 'P_DUR=3600\nP_VOL=50\n' >"$R$LT/profile.B2"
  gateway_valve A1 external
  gateway_valve B2 external
  tick
  [ "$(cat "$R$LT/A1")" = "state=watering
started=$(now_s)
stop=
mode=normal
dur=86400
cap=378" ]
  [ "$(grep -E '^(dur|cap)=' "$R$LT/B2" | tr '\n' ' ')" = "dur=3600 cap=50 " ]
  grep -qx 'zorv-hub-lite: linktap: adopted a running cycle on A1 (Normal Run cap 378L)' \
    "$R/tmp/.test/syslog"
  grep -qx 'zorv-hub-lite: linktap: adopted a running cycle on B2 (Normal Run cap 50L)' \
    "$R/tmp/.test/syslog"
  # Adopted once: the next pass changes nothing.
  cp "$R$LT/A1" "$BATS_TEST_TMPDIR/A1"
  router_run vclock advance 120
  tick
  cmp "$R$LT/A1" "$BATS_TEST_TMPDIR/A1"
  [ "$(grep -c adopted "$R/tmp/.test/syslog")" -eq 2 ]
}

@test "cut: past the trigger one stop, none while water still flows, then the end as volume_cap" {
  up
  gateway_valve A1 external
  tick
  started=$(now_s)
  # 22 L/min: 18 minutes are 396 L, past the trigger of 375.07 L.
  gateway_step 1080
  router_run vclock advance 1080
  tick
  [ "$(count 7)" -eq 1 ]
  [ "$(gateway_bodies 7)" = '{"cmd":7,"gw_id":"GW1","dev_id":"A1"}' ]
  [ "$(tr '\n' ' ' <"$R$LT/A1")" = "state=watering started=$started stop=volume_cap mode=normal dur=86400 cap=378 " ]
  grep -qx 'zorv-hub-lite: linktap: volume cap 378L reached on A1 — stop issued' "$R/tmp/.test/syslog"
  # The stop did not land: the valve still waters, and no second stop goes out.
  gateway_valve A1 external
  router_run vclock advance 120
  tick
  [ "$(count 7)" -eq 1 ]
  grep -qx stop=volume_cap "$R$LT/A1"
  gateway_valve A1 close
  router_run vclock advance 120
  tick
  [ ! -e "$R$LT/A1" ]
  run spooled linktap.cycle.change
  [ "${#lines[@]}" -eq 1 ]
  [[ "${lines[0]}" =~ ^lt_A1\ reason=volume_cap\&vol_l=([0-9]+\.[0-9][0-9])\&day=$DAY\&day_vol_l=([0-9.]+)$ ]]
  [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ]
  [ "$(count 6)" -eq 0 ]
}

# timer_end VALVE SECONDS: a run of that length opened outside, adopted, then past its end on
# both clocks, and the pass that sees it closed.
timer_end() {
  gateway_valve "$1" external "\"durationSecs\":$2"
  tick
  gateway_step $(($2 + 1))
  router_run vclock advance $(($2 + 1))
  tick
}

@test "timer end, auto-restart on: a fresh Normal Run on the profile, capped in the gateway's unit" {
  up LINKTAP_AUTO_RESTART=1 LINKTAP_NORMAL_SECS=600
  timer_end A1 600
  [ "$(gateway_bodies 6)" = '{"cmd":6,"gw_id":"GW1","dev_id":"A1","duration":600,"volume_limit":378}' ]
  [ "$(tr '\n' ' ' <"$R$LT/A1")" = "state=watering started=$(now_s) stop= mode=normal dur=600 cap=378 " ]
  grep -qx 'zorv-hub-lite: linktap: timer expired on A1, auto-restart on — fresh Normal Run' \
    "$R/tmp/.test/syslog"
  [ "$(spooled linktap.cycle.change)" = "lt_A1 reason=timer&vol_l=220.00&day=$DAY&day_vol_l=220.00" ]
  [ "$(watering A1)" = true ]

  # A gallon gateway: 378 L is 99.86 gallons (B2: 6 gallons a minute, 227 L in ten minutes).
  gateway_ctl reset
  gateway_ctl options '{"gateway":"GW1","volUnit":"gal"}'
  rm -rf "$R$LT"
  : >"$GATEWAY_LOG"
  timer_end B2 600
  [ "$(gateway_bodies 6)" = '{"cmd":6,"gw_id":"GW1","dev_id":"B2","duration":600,"volume_limit":99.86}' ]
  [ "$(spooled linktap.cycle.change | tail -n1)" = "lt_B2 reason=timer&vol_l=227.12&day=$DAY&day_vol_l=227.12" ]

  # A refused start leaves the valve idle: no cycle file.
  gateway_ctl reset
  gateway_ctl reply '{"mode":"plain","status":"500 Internal Server Error","cmd":6}'
  rm -rf "$R$LT"
  : >"$GATEWAY_LOG"
  timer_end A1 600
  [ "$(count 6)" -eq 1 ]
  [ ! -e "$R$LT/A1" ]
  grep -qx 'zorv-hub-lite: linktap: timer expired on A1, the restart failed — valve left idle' \
    "$R/tmp/.test/syslog"
}

@test "timer end on the default profile: the start asks for the gateway's longest run, and records it" {
  up LINKTAP_AUTO_RESTART=1
  # Slow enough to stay under the cap for a whole day.
  gateway_valve A1 set '"speed":0.2'
  timer_end A1 86400
  [ "$(gateway_bodies 6)" = '{"cmd":6,"gw_id":"GW1","dev_id":"A1","duration":86340,"volume_limit":378}' ]
  grep -qx dur=86340 "$R$LT/A1"
  [ "$(watering A1)" = true ]
}

@test "flood close: every valve stopped, each logged and spooled; the run ends as flood_shutoff, never restarted" {
  up LINKTAP_AUTO_RESTART=1
  gateway_valve A1 set '"speed":0.2'
  gateway_valve A1 external '"durationSecs":86400'
  tick
  started=$(now_s)
  # The last minute of the day's Normal Run.
  gateway_step 86350
  router_run vclock advance 86350
  router_agent linktap_flood_close
  [ "$(gateway_cmds)" = "16 3 3 7 7" ]
  [ "$(gateway_bodies 7)" = '{"cmd":7,"gw_id":"GW1","dev_id":"A1"}
{"cmd":7,"gw_id":"GW1","dev_id":"B2"}' ]
  [ "$(spooled linktap.flood_close.change)" = "lt_A1 ok=1
lt_B2 ok=1" ]
  [ "$(grep flood "$R/tmp/.test/syslog")" = "zorv-hub-lite: flood shutoff: valve A1 close ok=1
zorv-hub-lite: flood shutoff: valve B2 close ok=1" ]
  [ "$(tr '\n' ' ' <"$R$LT/A1")" = "state=watering started=$started mode=normal dur=86400 cap=378 stop=flood_shutoff " ]
  [ ! -e "$R$LT/B2" ]
  router_run vclock advance 30
  tick
  # 0.2 L/min for a day less 50 s, and the seconds of real time the stand-in's valve ran.
  run spooled linktap.cycle.change
  [[ "${lines[0]}" =~ ^lt_A1\ reason=flood_shutoff\&vol_l=(28[789]\.[0-9][0-9])\&day=$(date -u -d @"$(now_s)" +%F)\&day_vol_l=([0-9.]+)$ ]]
  [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ]
  [ "${#lines[@]}" -eq 1 ]
  [ "$(count 6)" -eq 0 ]
  [ ! -e "$R$LT/A1" ]
  # The gateway gone: each close fails, and says so.
  gateway_ctl reply '{"mode":"not-listening"}'
  router_agent linktap_flood_close
  [ "$(spooled linktap.flood_close.change | tail -n2)" = "lt_A1 ok=0
lt_B2 ok=0" ]
  grep -qx 'zorv-hub-lite: flood shutoff: valve B2 close ok=0' "$R/tmp/.test/syslog"
}

@test "readings: each pass spools each valve's reading, with the day once it has a ledger; none for a valve that does not answer" {
  up LINKTAP_DEV_IDS=A1,B2,C3
  tick
  [ "$(spooled linktap.measurement)" = "lt_A1 watering=0&vol_l=0.00
lt_B2 watering=0&vol_l=0.00" ]
  gateway_valve A1 external
  gateway_step 60
  tick
  gateway_valve A1 close
  tick
  run spooled linktap.measurement
  [ "${#lines[@]}" -eq 6 ]
  [[ "${lines[2]}" =~ ^lt_A1\ watering=1\&vol_l=[0-9]+\.[0-9][0-9]$ ]]
  [ "${lines[3]}" = "lt_B2 watering=0&vol_l=0.00" ]
  total=$(sed -n 's/^DAY_VOL=//p' "$R$LT/ledger.A1")
  [ "$(spooled linktap.cycle.change)" = "lt_A1 reason=unknown&vol_l=$total&day=$DAY&day_vol_l=$total" ]
  [ "${lines[4]}" = "lt_A1 watering=0&vol_l=$total&day=$DAY&day_vol_l=$total" ]
  [ "${lines[5]}" = "lt_B2 watering=0&vol_l=0.00" ]
  gateway_ctl reply '{"mode":"not-listening"}'
  tick
  [ "$(spooled linktap.measurement | wc -l)" -eq 6 ]
}

@test "profiles: a batch reply's profiles after its commands; only entries inside profiles, others untouched" {
  router_start
  cloud_start
  cloud_conf LINKTAP_HOST=127.0.0.1 LINKTAP_GW_ID=GW1 LINKTAP_DEV_IDS=A1,B2 HUB_LITE_ENABLED=1
  router_clock "$T0" auto
  mkdir -p "$R$LT"
  echo P_DUR=1 >"$R$LT/profile.A1"
  printf 'P_VOL=12\n' >"$R$LT/profile.B2"
  cloud_ctl POST agent/replies '{"device":"rt_1","road":"batch","body":{"commands":[{"id":"c1","cmd":"report_now"}],"linktap":{"profiles":{"A1":{"durationSecs":3600,"volumeCapL":50,"autoRestart":true}},"other":{"x":{"durationSecs":1}}}}}' >/dev/null
  router_agent spool_append lt_A1 linktap.measurement 'watering=0&vol_l=0.00'
  # Each line the agent logs shows the profile file as it is at that moment.
  run --separate-stderr router_run env ZORV_HUB_LITE_TEST=1 sh -c '. /usr/bin/zorv-hub-lite
    log() { printf "%s [%s]\n" "$*" "$(tr "\n" " " <'"$LT"'/profile.A1)" >&2; }
    conf_apply_defaults; drain_relay'
  [ "$status" -eq 0 ]
  [[ "$stderr" == *"command: report_now [P_DUR=1 ]"* ]]
  [ "$(cat "$R$LT/profile.A1")" = "P_DUR=3600
P_VOL=50
P_AR=1" ]
  [ "$(cat "$R$LT/profile.B2")" = P_VOL=12 ]
  [ "$(ls "$R$LT")" = "profile.A1
profile.B2" ]
}

# step: ends the loop's sleep and waits for its next one; prints "<seconds since the first
# pass> <commands 3> <position reports> <batches>".
step() {
  local n i
  n=$(wc -l <"$R/tmp/.test/sleeps")
  router_run vclock next
  for ((i = 0; i < 1200; i++)); do
    [ "$(wc -l <"$R/tmp/.test/sleeps")" -gt "$n" ] && [ -n "$(router_run vclock waiting)" ] && break
    sleep 0.05
  done
  observe
}

observe() {
  echo "$((($(router_run vclock now) - FIRST) / 1000)) $(count 3) $(cloud_reports | grep -c '^gps\.') $(cloud_ctl GET agent/batches | jq '.batches | length')"
}

# first_pass SECS: the spread-out start ended, and the first pass run up to the loop's sleep
# of SECS; FIRST is the clock at the first pass.
first_pass() {
  to_loop_sleep "$1"
  FIRST=$((T0 + $(head -n1 "$R/tmp/.test/sleeps") * 1000))
}

@test "cadence: command 3 every 120 s while position reports stay 900 s apart and the modem counts position passes" {
  router_script /usr/bin/gpspipe 'echo "{\"class\":\"TPV\",\"mode\":3,\"lat\":41.49292,\"lon\":-71.31263}"'
  router_start
  gateway_start
  cloud_start
  cloud_conf GPS_SOURCE=gpsd GPS_INTERVAL=900 MODEM_INTERVAL=1800 LINKTAP_POLL=120 \
    HUB_LITE_ENABLED=1 LINKTAP_HOST=127.0.0.1 LINKTAP_GW_ID=GW1 LINKTAP_DEV_IDS=A1,B2
  router_clock "$T0" held
  start_agent
  first_pass 120
  got=$(observe)
  for ((s = 0; s < 16; s++)); do
    got+=$'\n'$(step)
  done
  # Wakes at every 120 s and at each position pass; a valve pass at every multiple of 120 s.
  want=""
  for t in 0 120 240 360 480 600 720 840 900 960 1080 1200 1320 1440 1560 1680 1800; do
    want+="${want:+$'\n'}$t $((2 * (t / 120 + 1))) $((t / 900 + 1)) $((t / 1800 + 1))"
  done
  [ "$got" = "$want" ] || { diff <(echo "$want") <(echo "$got"); false; }
}

@test "cadence without the valve keys: every sleep is the position interval" {
  router_script /usr/bin/gpspipe 'echo "{\"class\":\"TPV\",\"mode\":3,\"lat\":41.49292,\"lon\":-71.31263}"'
  router_start
  cloud_start
  cloud_conf GPS_SOURCE=gpsd GPS_INTERVAL=900 LINKTAP_POLL=120 LINKTAP_HOST=127.0.0.1
  router_clock "$T0" held
  start_agent
  first_pass 900
  for ((s = 0; s < 3; s++)); do step >/dev/null; done
  [ "$(tail -n +2 "$R/tmp/.test/sleeps" | tr '\n' ' ')" = "900 900 900 900 " ]
  [ "$(cloud_reports | grep -c '^gps\.')" -eq 4 ]
}
