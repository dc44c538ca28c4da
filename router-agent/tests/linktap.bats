#!/usr/bin/env bats
# Valve control's pure parts: which events close the valves, the cycle machine's decision and
# restart rule, reading a status reply, the day's ledger and the profiles of a batch reply.

bats_require_minimum_version 1.5.0

load lib/agent

setup() {
  agent_setup
  AGENT_VARS=("LT_STATE_DIR=$T/state/lt")
}

@test "is_flood_shutoff: alarms close the valves; telemetry and clears do not" {
  for ev in linktap.flood.measurement flood_off leak.off x.change shelly.FLOOD.change \
    temperature.measurement motion; do
    run agent_call is_flood_shutoff "$ev"
    [ "$status" -eq 1 ] || { echo "$ev counted as a flood"; false; }
  done
  for ev in shelly.flood Leak_Detected alarm water.ALARM; do
    run agent_call is_flood_shutoff "$ev"
    [ "$status" -eq 0 ] || { echo "$ev not counted as a flood"; false; }
  done
}

@test "lt_decide: the cut's trigger, adoption, and how a closed run ended" {
  cases=(
    # previous watering litres cap stop elapsed duration speed -> decision
    "watering 1 375.067 378 - 100 86400 22 cut"
    "watering 1 375.06 378 - 100 86400 22 none"
    "watering 1 378 378 - 100 86400 0 cut"
    "watering 1 377.99 378 - 100 86400 0 none"
    "watering 1 1 1 - 100 86400 60 cut"
    "watering 1 500 0 - 100 86400 22 none"
    "watering 1 500 378 volume_cap 100 86400 22 none"
    "idle 1 0 378 - 0 86400 0 adopt"
    "idle 0 0 378 - 0 86400 0 none"
    "watering 0 10 378 manual 86390 86400 0 ended:manual"
    "watering 0 400 378 flood_shutoff 86390 86400 0 ended:flood_shutoff"
    "watering 0 378 378 - 86390 86400 0 ended:volume_cap"
    "watering 0 3 378 - 86350 86400 0 ended:timer"
    "watering 0 3 378 - 86300 86400 0 ended:unknown"
    "watering 0 400 0 - 10 86400 0 ended:unknown"
  )
  for c in "${cases[@]}"; do
    read -r prev w l cap stop el dur sp want <<<"$c"
    [ "$stop" = - ] && stop=""
    got=$(agent_call lt_decide "$prev" "$w" "$l" "$cap" "$stop" "$el" "$dur" "$sp")
    [ "$got" = "$want" ] || { echo "$c: got $got"; false; }
  done
}

@test "lt_should_restart: only a Normal Run that ended on its timer, with auto-restart on" {
  cases=("timer 1 normal 0" "timer 1 - 0" "timer 0 normal 1" "timer 1 washdown 1"
    "timer 1 tankfill 1" "volume_cap 1 normal 1" "flood_shutoff 1 normal 1" "unknown 1 - 1")
  for c in "${cases[@]}"; do
    read -r why ar mode want <<<"$c"
    [ "$mode" = - ] && mode=""
    run agent_call lt_should_restart "$why" "$ar" "$mode"
    [ "$status" -eq "$want" ] || { echo "$c: status $status"; false; }
  done
}

@test "lt_parse_status: watering forms, HTML around the JSON, latched volumes, gallons, no remain_duration" {
  cases=(
    'L|{"is_watering":true,"volume":12.5,"remain_duration":30,"speed":6}|1 12.50 6.00 30'
    'L|{"is_watering":1,"volume":0,"speed":0}|1 0.00 0.00 -'
    'L|{"is_watering":"true","volume":1}|1 1.00 0.00 -'
    'L|{"is_watering":"1","volume":1}|1 1.00 0.00 -'
    'L|{"is_watering":false,"volume":1}|0 1.00 0.00 -'
    'L|{"is_watering":0,"volume":1}|0 1.00 0.00 -'
    'L|{"is_watering":"false"}|0 0.00 0.00 -'
    'L|{"is_watering":10}|0 0.00 0.00 -'
    'L|<html><body><pre>{"is_watering":true,"volume":7,\n"speed":3}</pre></body></html>|1 7.00 3.00 -'
    'L|{"is_watering":false,"volume":15900000,"speed":6}|0 0.00 6.00 -'
    'L|{"is_watering":true,"volume":-4,"speed":200000}|1 0.00 0.00 -'
    'gal|{"is_watering":true,"volume":100,"remain_duration":5,"speed":2}|1 378.54 7.57 5'
    'L|{"is_watering": true, "volume": 4, "speed":6}|1 4.00 6.00 -'
    'L|{"ret":1,"msg":"unknown device"}|0 0.00 0.00 -'
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r unit reply want <<<"$c"
    got=$(printf '%b' "$reply" | agent_call lt_parse_status "$unit")
    [ "$got" = "$want" ] || { printf 'in   %s\nwant %s\ngot  %s\n' "$reply" "$want" "$got"; false; }
  done
}

@test "lt_start_body and linktap_stop_body: the gateway's longest run, the cap in its unit" {
  AGENT_VARS+=(LINKTAP_GW_ID=GW1)
  [ "$(agent_call lt_start_body A1 86400 378 gal)" = '{"cmd":6,"gw_id":"GW1","dev_id":"A1","duration":86340,"volume_limit":99.86}' ]
  [ "$(agent_call lt_start_body A1 3600 50.5 L)" = '{"cmd":6,"gw_id":"GW1","dev_id":"A1","duration":3600,"volume_limit":50.5}' ]
  [ "$(agent_call linktap_stop_body A1)" = '{"cmd":7,"gw_id":"GW1","dev_id":"A1"}' ]
  AGENT_VARS+=('LINKTAP_GW_ID=a"b\c')
  [ "$(agent_call linktap_stop_body A1)" = '{"cmd":7,"gw_id":"a\"b\\c","dev_id":"A1"}' ]
}

@test "lt_ledger_apply: a washdown moves the day but adds nothing; the next UTC day starts from 0" {
  f=$T/state/ledger
  [ "$(agent_call lt_ledger_apply washdown 2 2027-01-15 "$f")" = 0.00 ]
  [ "$(agent_call lt_ledger_apply normal 3 2027-01-15 "$f")" = 3.00 ]
  [ "$(cat "$f")" = "DAY=2027-01-15
DAY_VOL=3.00" ]
  [ "$(agent_call lt_ledger_apply normal 0.126 2027-01-15 "$f")" = 3.13 ]
  [ "$(agent_call lt_ledger_apply tankfill 1.5 2027-01-16 "$f")" = 1.50 ]
  [ "$(cat "$f")" = "DAY=2027-01-16
DAY_VOL=1.50" ]
}

@test "lt_day_key: the UTC date" {
  fake date 'case "$*" in "-u +%F") echo 2027-01-15 ;; *) echo local ;; esac'
  [ "$(agent_call lt_day_key)" = 2027-01-15 ]
}

@test "lt_parse_profiles and lt_apply_profiles: flat entries inside profiles only, one line per field set" {
  reply='{"commands":[{"id":"c1","cmd":"report_now"}],"linktap":{"profiles":{"A1":{"durationSecs":3600,"volumeCapL":50,"autoRestart":true}},"other":{"x":{"durationSecs":1}}}'
  [ "$(agent_pipe lt_parse_profiles '%s' "$reply")" = "A1 3600 50 1" ]
  reply=$'{"linktap" : { "profiles":{\n "A-1!":{"volumeCapL":12.5, "autoRestart":false},"B2":{"durationSecs":60.5},"":{"durationSecs":1},\n"C3":{"durationSecs":9}},"D4":{"durationSecs":9}}}'
  [ "$(agent_pipe lt_parse_profiles '%s' "$reply")" = "A1 - 12.5 0
B2 - - -
C3 9 - -" ]
  [ -z "$(agent_pipe lt_parse_profiles '%s' '{"profiles":{"A1":{"durationSecs":1}}}')" ]
  mkdir -p "$T/state/lt"
  echo P_DUR=7 >"$T/state/lt/profile.Z9"
  printf 'P_DUR=1\nP_VOL=2\nP_AR=1\n' >"$T/state/lt/profile.A1"
  agent_call lt_apply_profiles "$(agent_pipe lt_parse_profiles '%s' "$reply")"
  [ "$(cat "$T/state/lt/profile.A1")" = "P_VOL=12.5
P_AR=0" ]
  [ ! -s "$T/state/lt/profile.B2" ]
  [ "$(cat "$T/state/lt/profile.C3")" = P_DUR=9 ]
  [ "$(cat "$T/state/lt/profile.Z9")" = P_DUR=7 ]
  [ ! -e "$T/state/lt/profile.D4" ]
}

@test "lt_load_state and lt_profile: nothing leaks from the valve before; a file is read, never run" {
  mkdir -p "$T/state/lt"
  printf 'state=watering\nstarted=1800000000\nstop=volume_cap\nmode=washdown\ndur=600\ncap=20\n' >"$T/state/lt/A1"
  printf 'state=watering\nstarted=$(touch %s)\nstop=rm\nmode=x\ncap=1e9\n' "$T/ran" >"$T/state/lt/B2"
  printf 'P_DUR=120\nP_AR=2\nP_VOL=$(touch %s)\n' "$T/ran" >"$T/state/lt/profile.B2"
  run agent_call eval 'lt_load_state "$LT_STATE_DIR/A1" 86400 378; lt_load_state "$LT_STATE_DIR/B2" 1 2
    echo "$LT_STATE $LT_STARTED [$LT_STOP] $LT_MODE $LT_DUR $LT_CAP"
    lt_load_state "$LT_STATE_DIR/none" 5 6; echo "$LT_STATE $LT_STARTED [$LT_STOP] $LT_MODE $LT_DUR $LT_CAP"
    LINKTAP_NORMAL_VOL_L=40 LINKTAP_AUTO_RESTART=1; lt_profile B2; echo "$LT_P_DUR $LT_P_VOL $LT_P_AR"
    lt_profile A1; echo "$LT_P_DUR $LT_P_VOL $LT_P_AR"'
  [ "${lines[0]}" = "watering 0 [] normal 1 2" ]
  [ "${lines[1]}" = "idle 0 [] normal 5 6" ]
  [ "${lines[2]}" = "120 40 1" ]
  [ "${lines[3]}" = "86400 40 1" ]
  [ ! -e "$T/ran" ]
}
