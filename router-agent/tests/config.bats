#!/usr/bin/env bats
# Loading the configuration, its numbers and checks, the version switch and key rewrites.

load lib/agent

setup() {
  agent_setup
}

conf() {
  printf '%s\n' "$@" >"$AGENT_CONF"
}

base='VID="v1"
DEVICE_ID="tqm_net_1"
DEVICE_TOKEN="tok"'

# loaded KEY...: load_config, then each key as KEY=VALUE.
loaded() {
  local script='load_config'
  local k
  for k in "$@"; do script="$script; printf '%s=%s\\n' $k \"\$$k\""; done
  agent_call eval "$script"
}

@test "the default cloud base is production's cloud API base" {
  want=$(node -p 'require(process.argv[1]).cloud_api_base' \
    "$BATS_TEST_DIRNAME/../../config/production.json")
  conf "$base"
  run loaded WORKER_URL
  [ "$status" -eq 0 ]
  [ "$output" = "WORKER_URL=$want" ]
}

@test "intervals: floors, whole numbers only, decimal, defaults for anything else" {
  while read -r key value want; do
    conf "$base" "$key=$value"
    got=$(loaded "$key")
    [ "$got" = "$key=$want" ] || { echo "$key=$value loaded as [$got], want $want" >&2; false; }
  done <<'EOF_CASES'
GPS_INTERVAL 10 30
GPS_INTERVAL 45 45
GPS_INTERVAL abc 120
GPS_INTERVAL 0 120
GPS_INTERVAL -5 120
GPS_INTERVAL 010 30
GPS_INTERVAL 0090 90
GPS_INTERVAL 1.5 120
GPS_INTERVAL 99999999999999999999 120
MODEM_INTERVAL 30 60
MODEM_INTERVAL 1e3 600
MODEM_INTERVAL 900 900
LINKTAP_POLL x 120
LINKTAP_POLL 300 300
KEYFRAME_EVERY 0 6
KEYFRAME_EVERY 3 3
HUB_WATCH_FAILS 2x 5
EOF_CASES
}

@test "absent keys take their defaults" {
  conf "$base"
  run loaded GPS_INTERVAL MODEM_INTERVAL AT_PORT GPS_SOURCE GPS_DEVICE LINKTAP_POLL KEYFRAME_EVERY
  [ "$status" -eq 0 ]
  [ "$output" = "GPS_INTERVAL=120
MODEM_INTERVAL=600
AT_PORT=/dev/ttyUSB2
GPS_SOURCE=auto
GPS_DEVICE=
LINKTAP_POLL=120
KEYFRAME_EVERY=6" ]
}

@test "a file missing what the agent needs stops it with status 1 and the reason" {
  local need="zorv-hub-lite: VID and DEVICE_ID are required in $AGENT_CONF"
  local cred="zorv-hub-lite: DEVICE_TOKEN (preferred) or VEHICLE_KEY is required in $AGENT_CONF"
  local cases=(
    "$need"$'\t''VID=""|DEVICE_ID="d"|DEVICE_TOKEN="t"'
    "$need"$'\t''VID="v"|DEVICE_TOKEN="t"'
    "$cred"$'\t''VID="v"|DEVICE_ID="d"'
    "zorv-hub-lite: WORKER_URL must be https"$'\t''VID="v"|DEVICE_ID="d"|VEHICLE_KEY="k"|WORKER_URL="http://api.example.test"'
  )
  local c lines
  for c in "${cases[@]}"; do
    IFS='|' read -ra lines <<<"${c#*$'\t'}"
    conf "${lines[@]}"
    run agent_call eval 'load_config; echo loaded'
    [ "$status" -eq 1 ] || { echo "${c#*$'\t'}: status $status" >&2; false; }
    [ "$output" = "${c%%$'\t'*}" ] || { echo "${c#*$'\t'}: [$output]" >&2; false; }
  done
  rm -f "$AGENT_CONF"
  run agent_call eval 'load_config; echo loaded'
  [ "$status" -eq 1 ]
  [ "$output" = "$need" ]
}

@test "a key alone is enough; conf_apply_defaults never exits" {
  conf 'VID="v"' 'DEVICE_ID="d"' 'VEHICLE_KEY="k"' 'WORKER_URL="https://api.example.test/x"'
  run loaded WORKER_URL
  [ "$status" -eq 0 ]
  [ "$output" = "WORKER_URL=https://api.example.test/x" ]
  conf 'WORKER_URL="http://x"' 'GPS_INTERVAL=5'
  run agent_call eval 'conf_apply_defaults; echo "$WORKER_URL $GPS_INTERVAL"'
  [ "$status" -eq 0 ]
  [ "$output" = "http://x 30" ]
}

@test "--version and -v print the version without reading the configuration" {
  printf 'echo sourced >&2; exit 7\n' >"$AGENT_CONF"
  for arg in --version -v; do
    run agent_run "$arg"
    [ "$status" -eq 0 ]
    [ "$output" = "0.14.4" ]
  done
}

@test "main loads the configuration, says how it starts, and ends on TERM" {
  conf "$base" GPS_INTERVAL=45 MODEM_INTERVAL=900 PLATFORM=glinet
  # The loop's first wait records its length and ends the agent, before any report is tried.
  fake sleep 'echo "$1" >>'"$T/sleeps"'; kill -TERM "$PPID"; exec busybox sleep 5'
  fake curl 'echo curl >>'"$T/sleeps"'; exit 7'
  run agent_run
  [ "$status" -eq 0 ]
  [ "$output" = "zorv-hub-lite: starting (platform=glinet, gps every 45s, modem every 900s)" ]
  [ "$(wc -l <"$T/sleeps")" -eq 1 ]
  [[ "$(cat "$T/sleeps")" =~ ^([0-9]|1[0-9])$ ]]
  conf 'VID=""'
  run agent_run
  [ "$status" -eq 1 ]
}

@test "library mode defines the functions and runs nothing" {
  conf 'VID=""'
  run agent_call eval 'type load_config collect_gps >/dev/null && echo defined'
  [ "$status" -eq 0 ]
  [ "$output" = defined ]
}

mode_of() {
  stat -c %a "$1"
}

@test "conf_replace_keys: keeps the other lines in order, replaces indented keys, mode 600" {
  conf '# a comment' 'VID="v"' '  MGMT_KEY=old' 'GPS_INTERVAL=120' $'\tMODEM_INTERVAL=600' \
    'MGMT_KEYX=keep' 'DEVICE_ID="d"'
  chmod 644 "$AGENT_CONF"
  run agent_call conf_replace_keys "$AGENT_CONF" GPS_INTERVAL=300 MODEM_INTERVAL=900 MGMT_KEY=abc
  [ "$status" -eq 0 ]
  [ "$(cat "$AGENT_CONF")" = '# a comment
VID="v"
MGMT_KEYX=keep
DEVICE_ID="d"
GPS_INTERVAL=300
MODEM_INTERVAL=900
MGMT_KEY=abc' ]
  [ "$(mode_of "$AGENT_CONF")" = 600 ]
  [ -z "$(ls -A "$T" | grep 'zorv-hub-lite.conf\.')" ]
}

@test "conf_replace_keys: the temporary file is private from its creation" {
  conf 'VID="v"'
  # A chmod that reports the mode the file already has shows what a reader could see before it.
  fake chmod 'stat -c %a "$2" >'"$T/seen"'; exec busybox chmod "$@"'
  run agent_call eval "umask 022; conf_replace_keys '$AGENT_CONF' KEY=1"
  [ "$status" -eq 0 ]
  [ "$(cat "$T/seen")" = 600 ]
}

@test "conf_replace_keys: a missing file stays missing" {
  run agent_call conf_replace_keys "$T/absent.conf" GPS_INTERVAL=300
  [ "$status" -ne 0 ]
  [ ! -e "$T/absent.conf" ]
  [ -z "$(ls -A "$T" | grep absent)" ]
}

@test "conf_replace_keys: an unwritable folder changes nothing and leaves no temporary file" {
  command -v setpriv >/dev/null || skip "setpriv is missing"
  mkdir "$T/ro"
  printf 'VID="v"\nGPS_INTERVAL=120\n' >"$T/ro/c.conf"
  before=$(cat "$T/ro/c.conf")
  chmod 555 "$T/ro"
  # Root writes anywhere: without the override capability it meets the folder's mode, as the
  # router's read-only overlay would.
  local -a envs
  mapfile -t envs < <(agent_env)
  run setpriv --bounding-set=-dac_override,-dac_read_search,-fowner -- env -i "${envs[@]}" \
    $AGENT_SH -c '. "$0"; "$@"' "$AGENT" conf_replace_keys "$T/ro/c.conf" GPS_INTERVAL=300
  chmod 755 "$T/ro"
  [ "$status" -eq 1 ]
  [ "$(cat "$T/ro/c.conf")" = "$before" ]
  [ "$(ls -A "$T/ro")" = c.conf ]
}

@test "conf_replace_keys: a value that sourcing would not read as plain text gives status 2" {
  conf 'VID="v"'
  before=$(cat "$AGENT_CONF")
  for bad in 'A=b c' 'A=$(reboot)' 'A=`x`' 'A="q"' 'A=x;y' 'a=lower' '=x' 'NOEQUALS'; do
    run agent_call conf_replace_keys "$AGENT_CONF" "$bad"
    [ "$status" -eq 2 ] || { echo "$bad: status $status" >&2; false; }
  done
  run agent_call conf_replace_keys "$AGENT_CONF" OK=1 'B=$x'
  [ "$status" -eq 2 ]
  [ "$(cat "$AGENT_CONF")" = "$before" ]
  run agent_call conf_replace_keys "$AGENT_CONF" WORKER_URL=https://a.example.test:8443/p_1-x.y
  [ "$status" -eq 0 ]
}
