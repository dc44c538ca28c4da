#!/usr/bin/env bats
# The anchor watch in the real agent's loop on a fake router, against the cloud API stand-in:
# arming from report replies, the report's tags, a reboot that heals itself, the two rings, and
# an alarm that is sent again until it is delivered. Fixes come one per pass from gpspipe.

bats_require_minimum_version 1.5.0

load lib/router
load lib/testca
load lib/cloud

T0=1800000000000
ANCHOR='"lat":41.5,"lon":-71.3'
LOG=/tmp/.test/agent.log

setup() {
  router_setup
  router_script /usr/bin/gpspipe 'cat /tmp/.test/fix'
  router_start
  cloud_start
  cloud_conf GPS_SOURCE=gpsd
  router_clock "$T0" held
}

teardown() {
  router_stop
  cloud_stop
}

# fix METRES [EPH]: the next pass's fix, METRES (and half a metre) north of the anchor.
fix() {
  local lat
  lat=$(awk -v d="$1" 'BEGIN { printf "%.9f", 41.5 + (d + 0.5) / 6371000 / 0.017453292519943295 }')
  printf '{"class":"TPV","mode":3,"lat":%s,"lon":-71.3%s}\n' "$lat" "${2:+,\"eph\":$2}" \
    >"$R/tmp/.test/fix"
}

# arm JSON-MEMBERS: the stand-in's next report reply carries that anchor object.
arm() {
  cloud_ctl POST agent/replies "{\"device\":\"rt_1\",\"road\":\"report\",\"body\":{\"anchor\":{$1}}}" >/dev/null
}

pass() { # METRES [EPH]: one more pass with that fix
  fix "$@"
  next_pass 120
}

first_pass() {
  fix "$@"
  start_agent
  to_loop_sleep 120
}

# The anchor tags of each position report, in order.
tags() {
  cloud_ctl GET agent/reports |
    jq -r '.reports[] | select(.event == "gps.measurement") | .raw | [scan("anchor[a-z]*=[^&]*")] | join("&")'
}

alarms() {
  cloud_ctl GET agent/reports | jq -r '.reports[] | select(.event | startswith("anchor.")) | "\(.event) \(.raw)"'
}

state() { # FILE: its content, or "-" when it is absent
  cat "$R/tmp/zorv-anchor.$1" 2>/dev/null || echo -
}

@test "arming: a reply arms it, the same signature changes nothing, a new one starts afresh, sig 0 stands down; reports tag it; a reboot heals" {
  arm "\"sig\":7,$ANCHOR,\"radiusM\":30"
  first_pass 10 5.7
  [ "$(state state)" = "7 41.5 -71.3 30 0" ]
  grep -qx 'zorv-hub-lite: anchor watch: armed (radius 30m, warn 0m, sig 7)' "$R$LOG"
  # Latches and streaks of this episode: the same signature leaves them, the fix moves the streak.
  for f in alerted=7 warned=7 streak=5 wstreak=3; do echo "${f#*=}" >"$R/tmp/zorv-anchor.${f%=*}"; done
  arm "\"sig\":7,\"lat\":42,\"lon\":-70,\"radiusM\":99"
  pass 100 5.7
  [ "$(state state)" = "7 41.5 -71.3 30 0" ]
  [ "$(state alerted) $(state warned) $(state streak) $(state wstreak)" = "7 7 6 3" ]
  [ -z "$(alarms)" ]
  arm "\"sig\":8,$ANCHOR,\"radiusM\":30"
  pass 100 5.7
  [ "$(state state)" = "8 41.5 -71.3 30 0" ]
  [ "$(state alerted) $(state warned) $(state streak) $(state wstreak)" = "- - 1 -" ]
  arm '"sig":0'
  pass 100 5.7
  [ "$(state state) $(state streak)" = "- -" ]
  grep -qx 'zorv-hub-lite: anchor watch: disarmed by cloud config' "$R$LOG"
  pass 100 5.7
  arm "\"sig\":-3,$ANCHOR,\"radiusM\":30"
  pass 10
  # A reboot empties /tmp: the next report says 0, and its reply arms the watch again.
  rm -f "$R"/tmp/zorv-anchor.*
  arm "\"sig\":-3,$ANCHOR,\"radiusM\":30"
  pass 10
  [ "$(state state)" = "-3 41.5 -71.3 30 0" ]
  pass 10
  [ "$(tags | tr '\n' ' ')" = "anchorsig=0 anchorsig=7&anchorwatch=1 anchorsig=7&anchorwatch=1 anchorsig=8&anchorwatch=1 anchorsig=0 anchorsig=0 anchorsig=0 anchorsig=-3&anchorwatch=1 " ]
  [ "$(grep -c 'anchor watch: armed' "$R$LOG")" -eq 4 ]
}

@test "rings: the fix's error bar, two fixes outside alarm once an episode, back inside heals; the warning ring only inside the alarm ring" {
  # The arming reply's own fix is judged: 36 m is outside 30 m with 5.7 m of error.
  arm "\"sig\":7,$ANCHOR,\"radiusM\":30"
  first_pass 36 5.7
  [ "$(state streak)" = 1 ]
  pass 34 5.7
  [ "$(state streak)" = - ]
  pass 36 5.7
  [ -z "$(alarms)" ]
  pass 40 5.7
  [ "$(alarms)" = "anchor.motion dist=40&limit=30" ]
  grep -qx 'zorv-hub-lite: anchor watch: anchor.motion at 40m (limit 35m)' "$R$LOG"
  [ "$(state alerted)" = 7 ]
  pass 50 5.7
  [ "$(alarms | wc -l)" -eq 1 ]
  pass 10 5.7
  grep -qx 'zorv-hub-lite: anchor watch: back inside — episode over' "$R$LOG"
  [ "$(state alerted)" = - ]
  pass 36 5.7
  pass 37 5.7
  [ "$(alarms | tail -n1)" = "anchor.motion dist=37&limit=30" ]
  arm "\"sig\":11,$ANCHOR,\"radiusM\":50,\"warnM\":20"
  pass 60 0
  [ "$(state streak) $(state wstreak)" = "1 -" ]
  pass 25 0
  [ "$(state streak) $(state wstreak)" = "- 1" ]
  pass 25 0
  [ "$(alarms | tr '\n' ';')" = "anchor.motion dist=40&limit=30;anchor.motion dist=37&limit=30;anchor.warn.motion dist=25&limit=20;" ]
  grep -qx 'zorv-hub-lite: anchor watch: anchor.warn.motion at 25m (limit 20m)' "$R$LOG"
  [ "$(state warned)" = 11 ]
}

@test "retry: an alarm whose send fails stays unlatched, goes again with the next fix outside, then once delivered never again" {
  arm "\"sig\":7,$ANCHOR,\"radiusM\":30"
  first_pass 40
  # The stand-in fails this pass's position report and its alarm.
  cloud_ctl POST faults '{"match":{"path":"/api/agent"},"times":2,"respond":{"status":500}}' >/dev/null
  pass 41
  [ "$(state alerted)" = - ]
  [ -z "$(alarms)" ]
  [ "$(grep 'anchor' "$R$LOG" | tail -n3)" = "zorv-hub-lite: anchor watch: anchor.motion at 41m (limit 30m)
zorv-hub-lite: send anchor.motion failed (curl rc=22; will retry next tick)
zorv-hub-lite: anchor watch: anchor.motion not delivered — will retry on the next fix" ]
  pass 42
  [ "$(alarms)" = "anchor.motion dist=42&limit=30" ]
  [ "$(state alerted)" = 7 ]
  pass 43
  [ "$(alarms)" = "anchor.motion dist=42&limit=30" ]
  [ "$(grep -c 'not delivered' "$R$LOG")" -eq 1 ]
  # The warning ring does the same.
  arm "\"sig\":12,$ANCHOR,\"radiusM\":50,\"warnM\":20"
  pass 25
  cloud_ctl POST faults '{"match":{"path":"/api/agent"},"times":2,"respond":{"status":500}}' >/dev/null
  pass 26
  [ "$(state warned)" = - ]
  grep -qx 'zorv-hub-lite: anchor watch: anchor.warn.motion not delivered — will retry on the next fix' "$R$LOG"
  pass 27
  pass 28
  [ "$(alarms | grep -c warn)" -eq 1 ]
  [ "$(alarms | tail -n1)" = "anchor.warn.motion dist=27&limit=20" ]
  [ "$(state warned)" = 12 ]
}
