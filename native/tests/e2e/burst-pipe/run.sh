#!/usr/bin/env bash
# The burst-pipe acceptance run, wholly inside a fresh pair of the test network harness:
#
#   native/tests/e2e/burst-pipe/run.sh [BUILD_DIR [REPORT.xml]]
#
# BUILD_DIR is the debug build of the local deployment (default $BL_BUILD_DIR, else
# build/native); REPORT.xml (default BUILD_DIR/burst-pipe.xml) gets one case per step, and
# failure artifacts go to burst-pipe-artifacts/ beside it, secrets redacted. Needs root.
#
# The lan side holds the gateway stand-in on <gw-ip>:80 (its control on :8090), the mDNS
# responder announcing "LinkTap Gateway GWE2E0000001" and the flood sensor stand-in on a second
# address, <sensor-ip> (control on :8091). The app side, behind the harness guard, gets a new
# HOME and XDG folders, a private D-Bus bus with the notification recorder and gnome-keyring,
# Xvfb, the cloud stand-ins (Auth and Firestore emulators, cloud API), the hub stand-in on
# 127.0.0.1:8722 and WebKitWebDriver on a free loopback port; then the driver runs there.
# Every process is stopped by its pid, and the pair removed, however the run ends.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
self="$here/run.sh"
netns=$root/scripts/netns
sensor_ip=10.213.0.9
gateway_control_port=8090
sensor_control_port=8091
hub_control_port=8723

# A set-up failure also goes to $BP_SETUP_FAILURE, so the report can name it.
die() {
  echo "burst-pipe: $*" >&2
  [[ -n ${BP_SETUP_FAILURE:-} ]] && printf '%s\n' "$*" | head -c 600 >"$BP_SETUP_FAILURE"
  exit 1
}

# waits FILE SECONDS: until FILE exists.
wait_file() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    [[ -e $1 ]] && return 0
    sleep 0.1
  done
  return 1
}

# stop_pids FILE: ends each pid listed in FILE (SIGTERM, then SIGKILL after 5 s).
stop_pids() {
  local pid i
  [[ -f $1 ]] || return 0
  while read -r pid; do
    [[ $pid =~ ^[0-9]+$ ]] && kill "$pid" 2>/dev/null || true
  done <"$1"
  while read -r pid; do
    [[ $pid =~ ^[0-9]+$ ]] || continue
    for ((i = 0; i < 50; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  done <"$1"
  rm -f "$1"
}

# ---------------------------------------------------------------------------------------------
# Inside the private bus of the app side.
session_side() {
  local build=$1 report=$2 work=$3
  local pids=$work/app.pids
  # shellcheck disable=SC2064 # the paths are fixed now
  trap "stop_pids '$pids'; TESTBED_RUN_DIR='$work/testbed' '$root/testbed/stop' >>'$work/testbed.log' 2>&1 || true" EXIT

  printf 'berthlark-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  local keyring="" i
  for ((i = 0; i < 100; i++)); do
    keyring=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus \
      /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID \
      string:org.freedesktop.secrets 2>/dev/null | awk '{print $2}') && [[ -n $keyring ]] && break
    sleep 0.05
  done
  [[ -n $keyring ]] || die "gnome-keyring did not appear on the private bus"
  echo "$keyring" >>"$pids"

  : >"$work/notified.jsonl"
  "$build/tests/e2e/berthlark-notify-recorder" "$work/notified.jsonl" >"$work/recorder.out" 2>&1 &
  echo $! >>"$pids"
  for ((i = 0; i < 100; i++)); do
    grep -qx ready "$work/recorder.out" 2>/dev/null && break
    sleep 0.1
  done
  grep -qx ready "$work/recorder.out" || die "the notification recorder did not start: $(cat "$work/recorder.out")"

  export TESTBED_RUN_DIR=$work/testbed
  "$root/testbed/start" >"$work/testbed.log" 2>&1 || die "the cloud stand-ins did not start: $(tail -c 1500 "$work/testbed.log")"
  set -a
  # shellcheck disable=SC1091
  . "$TESTBED_RUN_DIR/env"
  set +a

  (cd "$root/testbed" && exec node --import tsx "$here/hub.ts" --control-port "$hub_control_port") \
    >"$work/hub.out" 2>&1 &
  echo $! >>"$pids"
  for ((i = 0; i < 300; i++)); do
    grep -qx ready "$work/hub.out" 2>/dev/null && break
    sleep 0.1
  done
  grep -qx ready "$work/hub.out" || die "the hub stand-in did not start: $(cat "$work/hub.out")"

  local port
  port=$(node -e 'const s = require("net").createServer(); s.listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); });')
  WebKitWebDriver --port="$port" >"$work/webdriver.log" 2>&1 &
  echo $! >>"$pids"

  # WebKitWebDriver starts the program through this, so its stderr lands in a file of ours.
  cat >"$work/program" <<EOF
#!/bin/sh
exec "$build/app/berthlark" "\$@" 2>>"$work/program.stderr"
EOF
  chmod +x "$work/program"
  : >"$work/program.stderr"

  local rc=0
  (cd "$root/testbed" && exec node --import tsx "$here/burst-pipe.e2e.ts" \
    --report "$report" --artifacts "$(dirname "$report")/burst-pipe-artifacts" \
    --webdriver "http://127.0.0.1:$port" --binary "$work/program" \
    --hub-control "http://127.0.0.1:$hub_control_port" \
    --sensor-control "http://$sensor_ip:$sensor_control_port" \
    --gateway-log "$work/gateway.jsonl" --mdns-log "$work/mdns.jsonl" \
    --notify-log "$work/notified.jsonl" --stderr "$work/program.stderr" \
    --app-ip "$BL_APP_ADDR" --gw-ip "$BL_LAN_ADDR" --sensor-ip "$sensor_ip") || rc=$?
  return "$rc"
}

# ---------------------------------------------------------------------------------------------
# The app side of the pair: the guard, fresh folders, an X server, then the private bus.
app_side() {
  local build=$1 report=$2 work=$3
  "$netns" guard
  export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
  export XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export NO_AT_BRIDGE=1
  unset DBUS_SESSION_BUS_ADDRESS BERTHLARK_TEST_FAULT WAYLAND_DISPLAY

  # Servers starting at once may trip over each other's compiled keymaps and end at once:
  # such a start is tried again.
  local xvfb i attempt
  for ((attempt = 0; attempt < 3; attempt++)); do
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    for ((i = 0; i < 100; i++)); do
      [[ -s "$work/display" ]] && break
      kill -0 "$xvfb" 2>/dev/null || break
      sleep 0.1
    done
    [[ -s "$work/display" ]] && break
    sleep "0.$((RANDOM % 5 + 1))"
  done
  [[ -s "$work/display" ]] || die "Xvfb did not start: $(cat "$work/xvfb.log")"
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
  local rc=0
  # dbus-run-session warns when it may not raise its file limit; that is harmless here.
  dbus-run-session -- "$self" --session "$build" "$report" "$work" \
    2> >(grep -v -e 'Failed to set fd limit' -e 'Activating service' -e 'Successfully activated' >&2) || rc=$?
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  return "$rc"
}

# ---------------------------------------------------------------------------------------------
# In the harness's own namespace with the pair's exports: the lan side, then the app side.
pair_side() {
  local build=$1 report=$2 work=$3
  local pids=$work/lan.pids
  # shellcheck disable=SC2064 # the path is fixed now
  trap "stop_pids '$pids'" EXIT
  "$netns" addr lan "$sensor_ip/24"
  : >"$work/gateway.jsonl"
  : >"$work/mdns.jsonl"
  local fixture=$here/fixture.json
  (cd "$root/testbed" && exec "$netns" exec lan node --import tsx linktap/gateway.ts --fixture "$fixture" \
    --control "$BL_LAN_ADDR:$gateway_control_port" --log "$work/gateway.jsonl" --ready "$work/gateway.ready") \
    >"$work/gateway.out" 2>&1 &
  echo $! >>"$pids"
  (cd "$root/testbed" && exec "$netns" exec lan node --import tsx mdns/responder.ts --fixture "$fixture" \
    --interface "$BL_LAN_ADDR" --log "$work/mdns.jsonl" --ready "$work/mdns.ready") \
    >"$work/mdns.out" 2>&1 &
  echo $! >>"$pids"
  (cd "$root/testbed" && exec "$netns" exec lan node --import tsx sensor/sensor.ts --source "$sensor_ip" \
    --control "$sensor_ip:$sensor_control_port" --log "$work/sensor.jsonl" --ready "$work/sensor.ready") \
    >"$work/sensor.out" 2>&1 &
  echo $! >>"$pids"
  local name
  for name in gateway mdns sensor; do
    wait_file "$work/$name.ready" 30 || die "the $name stand-in did not start: $(cat "$work/$name.out")"
  done
  "$netns" exec app "$self" --app "$build" "$report" "$work"
}

main() {
  [[ $(id -u) -eq 0 ]] || die "needs root for its network namespaces"
  local build=${1:-${BL_BUILD_DIR:-$root/build/native}}
  [[ -d $build ]] || die "no build folder $build"
  build=$(cd "$build" && pwd)
  local report=${2:-$build/burst-pipe.xml}
  mkdir -p "$(dirname "$report")"
  report=$(cd "$(dirname "$report")" && pwd)/$(basename "$report")
  rm -f "$report"
  rm -rf "$(dirname "$report")/burst-pipe-artifacts"

  local missing="" bin
  for bin in app/berthlark tests/e2e/berthlark-notify-recorder; do
    [[ -x "$build/$bin" ]] || missing+=" $build/$bin"
  done
  for bin in Xvfb WebKitWebDriver dbus-run-session dbus-send gnome-keyring-daemon node java ip; do
    command -v "$bin" >/dev/null || missing+=" $bin"
  done

  local work rc=0
  work=$(mktemp -d /tmp/bl-burst-pipe.XXXXXX)
  # shellcheck disable=SC2064 # the folder is fixed now
  trap "rm -rf '$work'" EXIT
  export BP_SETUP_FAILURE=$work/setup.failure
  if [[ -n $missing ]]; then
    echo "burst-pipe: missing:$missing (build the native project; scripts/install-deps)" >&2
    rc=1
  else
    # A run must stay well under five minutes; a hung one still leaves its report.
    timeout -k 10 280 "$netns" pair -- "$self" --pair "$build" "$report" "$work" || rc=$?
  fi
  if [[ ! -s $report ]]; then
    local why="the run ended before its driver wrote a report (status $rc)"
    [[ -s $BP_SETUP_FAILURE ]] && why="set-up failed: $(cat "$BP_SETUP_FAILURE")"
    [[ -n $missing ]] && why="missing:$missing"
    (cd "$root/testbed" && node --import tsx "$here/burst-pipe.e2e.ts" --report "$report" --fail-all "$why") || true
    [[ -s $report ]] || printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuites><testcase classname="e2e.burst-pipe" name="the run starts"><failure message="%s"/></testcase></testsuites>\n' \
      "$(printf '%s' "$why" | sed 's/&/\&amp;/g; s/</\&lt;/g; s/"/\&quot;/g')" >"$report"
    ((rc != 0)) || rc=1
  fi
  return "$rc"
}

case "${1:-}" in
  --pair) shift; pair_side "$@" ;;
  --app) shift; app_side "$@" ;;
  --session) shift; session_side "$@" ;;
  *) main "$@" ;;
esac
