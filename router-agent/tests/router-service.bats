#!/usr/bin/env bats
# The agent's service script in a fake router under the procd stand-in: the instances it
# declares for each listener setting, enable and stop, and in supervise mode the agent's
# respawn on the virtual clock and the listeners serving the door.

bats_require_minimum_version 1.5.0

load lib/router

T0=1800000000000
SVC=/etc/init.d/zorv-hub-lite
UHTTPD_ARGS='"-f","-h","/www/zorv","-x","/cgi-bin","-x","/api","-p"'

setup() {
  router_setup
  router_procd
}

teardown() {
  router_stop
}

# The declared instances, one "name command... | respawn | stderr" line each, in their order.
instances() {
  jq -r '[.instance, (.command | join(" ")), (.respawn // [] | join(" ")), (.stderr // "-")] |
    join(" | ")' "$R/tmp/.test/procd"
}

# The listener ports declared, in order.
listener_ports() {
  jq -r 'select(.instance | startswith("hub_lite")) | "\(.instance)=\(.command[-1])"' \
    "$R/tmp/.test/procd" | tr '\n' ' '
}

@test "defaults with uhttpd: the agent with its respawn and log, and the two listeners" {
  router_door
  router_start
  router_run "$SVC" start
  [ "$(instances)" = "instance1 | /usr/bin/zorv-hub-lite | 3600 30 0 | 1
hub_lite | /usr/sbin/uhttpd -f -h /www/zorv -x /cgi-bin -x /api -p 0.0.0.0:8722 | 3600 30 0 | -
hub_lite_legacy | /usr/sbin/uhttpd -f -h /www/zorv -x /cgi-bin -x /api -p 0.0.0.0:8181 | 3600 30 0 | -" ]
  # The arguments are separate words, not one string.
  [ "$(jq -c 'select(.instance == "hub_lite") | .command' "$R/tmp/.test/procd")" = \
    "[\"/usr/sbin/uhttpd\",$UHTTPD_ARGS,\"0.0.0.0:8722\"]" ]
}

@test "listener ports from the configuration" {
  router_door
  router_start
  local -a cases=(
    "|hub_lite=0.0.0.0:8722 hub_lite_legacy=0.0.0.0:8181 "
    "RECEIVER_PORT=8181|hub_lite=0.0.0.0:8181 "
    "RECEIVER_PORT=08181|hub_lite=0.0.0.0:8181 "
    "RECEIVER_LEGACY_PORT=0|hub_lite=0.0.0.0:8722 "
    "RECEIVER_PORT=9000 RECEIVER_LEGACY_PORT=9001|hub_lite=0.0.0.0:9000 hub_lite_legacy=0.0.0.0:9001 "
    "RECEIVER_PORT=\"9000\"|hub_lite=0.0.0.0:9000 hub_lite_legacy=0.0.0.0:8181 "
    "RECEIVER_PORT=9000 RECEIVER_LEGACY_PORT=9000|hub_lite=0.0.0.0:9000 "
    "RECEIVER_PORT=abc RECEIVER_LEGACY_PORT=70000|hub_lite=0.0.0.0:8722 hub_lite_legacy=0.0.0.0:8181 "
    "RECEIVER_PORT=0 RECEIVER_LEGACY_PORT=-1|hub_lite=0.0.0.0:8722 hub_lite_legacy=0.0.0.0:8181 "
    "RECEIVER_PORT=65536 RECEIVER_LEGACY_PORT=65535|hub_lite=0.0.0.0:8722 hub_lite_legacy=0.0.0.0:65535 "
  )
  local c conf want
  for c in "${cases[@]}"; do
    conf=${c%%|*}
    want=${c#*|}
    printf '%s\n' VID=v1 $conf >"$R/etc/zorv-hub-lite.conf"
    router_run "$SVC" restart
    [ "$(listener_ports)" = "$want" ] || { echo "$conf: $(listener_ports), want $want" >&2; false; }
    # The agent is declared whatever the listeners.
    [ "$(jq -r .instance "$R/tmp/.test/procd" | head -n1)" = instance1 ]
  done
}

@test "no uhttpd or no document root: the agent only" {
  router_start
  local setup
  for setup in no-uhttpd not-executable no-www; do
    router_door
    case $setup in
      no-uhttpd) rm "$R/usr/sbin/uhttpd" ;;
      not-executable) chmod 644 "$R/usr/sbin/uhttpd" ;;
      no-www) rm -r "$R/www/zorv" ;;
    esac
    router_run "$SVC" start
    [ "$(instances)" = "instance1 | /usr/bin/zorv-hub-lite | 3600 30 0 | 1" ] ||
      { echo "$setup: $(instances)" >&2; false; }
  done
}

@test "enable, disable and stop" {
  router_start
  router_run "$SVC" enable
  [ "$(readlink "$R/etc/rc.d/S95zorv-hub-lite")" = ../init.d/zorv-hub-lite ]
  router_run "$SVC" enabled
  router_run "$SVC" disable
  [ ! -e "$R/etc/rc.d/S95zorv-hub-lite" ]
  run router_run "$SVC" enabled
  [ "$status" -ne 0 ]
  router_run "$SVC" start
  [ -s "$R/tmp/.test/procd" ]
  router_run "$SVC" stop
  [ ! -s "$R/tmp/.test/procd" ]
}

agent_pid() {
  router_run pgrep -f '^/bin/sh /usr/bin/[z]orv-hub-lite' || true
}

# wait_for CMD...: until CMD succeeds (30 s at most).
wait_for() {
  local i
  for ((i = 0; i < 600; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  echo "never: $*" >&2
  return 1
}

sleeper_until() { router_run vclock waiting | grep -q " $1\$"; }
agent_running() { [ -n "$(agent_pid)" ]; }
agent_gone() { [ -z "$(agent_pid)" ]; }
door_up() {
  curl -sf --max-time 10 -H "Authorization: Bearer $KEY" \
    "http://127.0.0.1:$1/cgi-bin/mgmt?action=status" >/dev/null
}

@test "supervised: a killed agent comes back 30 virtual seconds later; the listeners serve the door" {
  router_procd --supervise
  router_door
  KEY=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
  printf '%s\n' VID=v1 DEVICE_ID=r1 DEVICE_TOKEN=t WORKER_URL=https://127.0.0.1:9 \
    "MGMT_KEY=$KEY" >"$R/etc/zorv-hub-lite.conf"
  router_start
  router_clock "$T0" held
  router_run "$SVC" start
  wait_for door_up 8722
  wait_for door_up 8181
  # The agent has reached its first wait.
  wait_for agent_running
  wait_for test -s "$R/tmp/.test/sleeps"
  local first
  first=$(agent_pid)
  wait_for grep -q 'zorv-hub-lite: starting' "$R/tmp/.test/syslog"
  router_run kill "$first"
  wait_for sleeper_until $((T0 + 30000))
  agent_gone
  router_run vclock advance 29
  sleep 0.5
  agent_gone
  router_run vclock advance 1
  wait_for agent_running
  [ "$(agent_pid)" != "$first" ]
  [ "$(grep '^zorv-hub-lite instance1 ' "$R/tmp/.test/procd.log")" = "zorv-hub-lite instance1 run @$T0
zorv-hub-lite instance1 exit 0 @$T0
zorv-hub-lite instance1 run @$((T0 + 30000))" ]
  router_run "$SVC" stop
  wait_for agent_gone
  run ! door_up 8722
  run ! door_up 8181
}
