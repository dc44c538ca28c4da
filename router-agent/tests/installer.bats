#!/usr/bin/env bats
# install_router_agent through berthlark-ipc over real SSH into a fake router: OpenSSH runs
# inside the router (testbed/ssh-router --root), so the install script and the probe run under
# the router's busybox and see its processes. Then the webhook receiver and the hub API gateway
# behind the agent's own listener, against the valve gateway and cloud stand-ins.

bats_require_minimum_version 1.5.0

load lib/router
load lib/testca
load lib/emulators
load lib/cloud
load lib/gateway

REPO=$(cd "$BATS_TEST_DIRNAME/../.." && pwd)
IPC=${BL_BUILD_DIR:-$REPO/build/native}/tools/ipc/berthlark-ipc
T0=1800000000000
OLD_KEY=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef
RUNNING="Hub-lite installed and running — the router now reports on its own."
NOT_YET="Hub-lite installed. It hasn't started reporting yet — it should within a minute."
DIRECT=" This app can now manage it directly while you're aboard."
CLOUD=" It will be managed through the cloud — the router has no uhttpd, so the direct LAN path is unavailable on it."
LOC='+QGPSLOC: 123519.0,41.49292,-71.31263,1.2,62.0,2,0.00,0.0,0.0,160326,09'

setup() {
  [ -x "$IPC" ] || { echo "no berthlark-ipc at $IPC: build the native tree first" >&2; return 1; }
  router_setup
  # The router starts without the agent: the install must write it.
  rm -f "$R/usr/bin/zorv-hub-lite"
  SSH_RUN=""
}

teardown() {
  router_stop
  emulators_stop
  cloud_stop
  gateway_stop
  [ -z "$SSH_RUN" ] || "$REPO/testbed/ssh-router/stop" "$SSH_RUN"
}

# prepare [--records-only] [--no-uhttpd]: the router's service manager, package manager and
# stock web server; uhttpd is present unless told otherwise.
prepare() {
  local supervise=--supervise
  router_opkg
  router_initd uhttpd=on
  while [ $# -gt 0 ]; do
    case $1 in
      --records-only) supervise= ;;
      --no-uhttpd) NO_UHTTPD=1 ;;
    esac
    shift
  done
  router_procd $supervise
  # The procd stand-in's copy of the service script is the installer's to write.
  rm -f "$R/etc/init.d/zorv-hub-lite"
  if [ -z "${NO_UHTTPD:-}" ]; then
    cp "$ROUTER_HERE/tests/fakes/uhttpd" "$R/usr/sbin/uhttpd"
    chmod 755 "$R/usr/sbin/uhttpd"
  fi
  mkdir -p "$R/tmp/.test/uhttpd"
}

old_layout() {
  router_script /usr/bin/zorv-agent 'exit 0'
  router_initd zorv-agent=on
  printf 'VID="v_old"\nMGMT_KEY=%s\n' "$OLD_KEY" >"$R/etc/zorv-agent.conf"
}

# Starts the router and, inside it, its SSH server on 127.0.0.1:2222.
boot() {
  SSH_RUN=$("$REPO/testbed/ssh-router/start" --root "$R" --addr 127.0.0.1 --port 2222)
  router_start
  router_bg --keep-caps CAP_SYS_CHROOT,CAP_SETUID,CAP_SETGID /usr/libexec/ssh-router
  local i
  for ((i = 0; i < 1200; i++)); do
    [ -s "$R/run/sshd.pid" ] && return 0
    sleep 0.05
  done
  echo "sshd did not start: $(cat "$R/run/sshd.log" 2>/dev/null)" >&2
  return 1
}

# compose [LINE...]: the configuration as the front end's buildAgentConfig composes it (relay
# on, this cloud stand-in), then each LINE.
compose() {
  (cd "$REPO/testbed" && node --import tsx --input-type=module -e '
    const { buildAgentConfig } = await import(process.argv[1]);
    process.stdout.write(buildAgentConfig({ vid: "v_1", deviceId: "rt_1", token: process.argv[2],
      workerBase: "https://cloud.test:8788", relay: true }));' \
    "$REPO/web/src/agent/agentConfig.ts" "${TOKEN:-tok-1}") || return 1
  [ $# -eq 0 ] || printf '%s\n' "$@"
}

# install CONFIG [PASSWORD]: one install_router_agent call; ANSWER is its reply text or its
# failure text, STATUS the tool's exit status. The password never reaches the test's output.
install() {
  local pw=${2-$(cat "$SSH_RUN/password")} args out
  args=$(jq -cn --arg c "$1" --arg p "$pw" \
    '{host: "127.0.0.1", port: 2222, password: $p, config: $c}')
  STATUS=0
  out=$(XDG_DATA_HOME=$BATS_TEST_TMPDIR/xdg "$IPC" install_router_agent "$args" 2>&1) || STATUS=$?
  if [ "$STATUS" = 0 ]; then ANSWER=$(jq -r . <<<"$out"); else ANSWER=$out; fi
}

# The source with its trailing white space removed, as the installer writes it.
same_as_source() {
  diff <(cat "$R$1") <(printf '%s\n' "$(cat "$ROUTER_HERE/$2")")
}

# The assembled programs (router-agent/assemble ends each in one line feed): the installer sends
# them byte for byte as the suites run them.
same_bytes() {
  cmp "$R$1" "$ROUTER_HERE/$2"
}

mode() { stat -c %a "$R$1"; }

# router_readonly PATH: PATH bound read-only inside the started router.
router_readonly() {
  local child=${ROUTER_PIDS[$ROUTER]#* }
  nsenter -t "$child" -m -r -- /.host/usr/bin/mount --bind "$1" "$1"
  nsenter -t "$child" -m -r -- /.host/usr/bin/mount -o remount,bind,ro "$1"
}

with_modem() {
  modem_start "{\"AT+QGPSLOC=2\": \"$LOC\"}"
  router_dev /dev/ttyUSB2 "$MODEM_PORT"
}

first_report() {
  [ -n "$(cloud_ctl GET agent/reports | jq -r '.reports[0].event // empty')" ]
}

# wait_for CMD...: until CMD succeeds (120 s).
wait_for() {
  local i
  for ((i = 0; i < 1200; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

@test "refusals never connect; a wrong password gives the transport's refusal" {
  prepare
  boot
  local base
  base=$(compose)
  base=$base$'\n'
  local -a configs=($'  \n\t\n' "${base}VID=\"a ZORV_EOF_7f3a\"" "${base}VID=\"\$(reboot)\""
    "${base}echo hi" "${base}X=a b")
  local -a answers=("No agent configuration was supplied."
    "The configuration contains a reserved marker and cannot be installed."
    "The configuration contains a line that is not a plain setting and cannot be installed."
    "The configuration contains a line that is not a plain setting and cannot be installed."
    "The configuration contains a line that is not a plain setting and cannot be installed.")
  local i
  for i in "${!configs[@]}"; do
    install "${configs[$i]}"
    [ "$STATUS" = 1 ]
    [ "$ANSWER" = "${answers[$i]}" ]
  done
  run ! grep -q 'Connection from' "$R/run/sshd.log"
  install "$base" not-the-password
  [ "$ANSWER" = "The router refused the admin password over SSH — check the password, and that SSH access is enabled on the LAN." ]
  grep -q 'Connection from' "$R/run/sshd.log"
  [ ! -e "$R/usr/bin/zorv-hub-lite" ]
}

@test "full install over the old layout: files, modes, the kept key, the first report, the door; a reinstall" {
  with_modem
  prepare
  old_layout
  boot
  cloud_start
  local conf
  conf=$(compose)
  install "$conf"$'\n'
  [ "$STATUS" = 0 ]
  [ "$ANSWER" = "$RUNNING$DIRECT" ]
  [ "$(mode /usr/bin/zorv-hub-lite) $(mode /etc/init.d/zorv-hub-lite) $(mode /etc/zorv-hub-lite.conf)" = "755 755 600" ]
  [ "$(mode /www/zorv/cgi-bin/mgmt) $(mode /usr/libexec/zorv-hub-lite/feed-setup)" = "755 755" ]
  [ "$(mode /www/zorv/cgi-bin/report) $(mode /www/zorv/api/hub)" = "755 755" ]
  same_bytes /usr/bin/zorv-hub-lite zorv-hub-lite
  same_as_source /etc/init.d/zorv-hub-lite zorv-hub-lite.init
  same_bytes /www/zorv/cgi-bin/mgmt mgmt
  same_as_source /usr/libexec/zorv-hub-lite/feed-setup feed-setup
  same_bytes /www/zorv/cgi-bin/report report
  same_as_source /www/zorv/api/hub hub-api
  [ "$(mode /usr/bin/zorv-setup-usb-gps)" = 755 ]
  same_as_source /usr/bin/zorv-setup-usb-gps setup-usb-gps.sh
  [ "$(cat "$R/etc/zorv-hub-lite.conf")" = "$conf"$'\n'"MGMT_KEY=$OLD_KEY" ]
  [ ! -e "$R/usr/bin/zorv-agent" ]
  [ ! -e "$R/etc/init.d/zorv-agent" ]
  [ ! -e "$R/etc/zorv-agent.conf" ]
  grep -q '^zorv-agent stop' "$R/tmp/.test/calls"
  grep -q '^zorv-agent disable' "$R/tmp/.test/calls"
  # The feed is configured, and uhttpd was there: no package step.
  grep -qx 'src/gz zorv_hublite .*' "$R/etc/opkg/customfeeds.conf"
  [ ! -s "$R/tmp/.test/opkg.log" ]
  wait_for first_report ||
    { echo "no report reached the cloud: $(cat "$R/tmp/.test/syslog" 2>/dev/null)" >&2; false; }
  wait_for curl -s -o /dev/null --max-time 5 http://127.0.0.1:8181/
  [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 60 -H "Authorization: Bearer $OLD_KEY" \
    'http://127.0.0.1:8181/cgi-bin/mgmt?action=status')" = 200 ]

  echo 'GPS_DEVICE=/dev/ttyACM0' >>"$R/etc/zorv-hub-lite.conf"
  install "$conf"
  [ "$ANSWER" = "$RUNNING$DIRECT" ]
  [ "$(cat "$R/etc/zorv-hub-lite.conf")" = "$conf"$'\n'"MGMT_KEY=$OLD_KEY" ]
}

@test "no uhttpd and no package for it: reports through the cloud only, no listener" {
  prepare --no-uhttpd
  echo fail >"$R/tmp/.test/opkg/install"
  # A key in any other form than 64 lower-case hex digits is not carried over.
  printf 'MGMT_KEY=%s\n' "${OLD_KEY^^}" >"$R/etc/zorv-hub-lite.conf"
  boot
  install "$(compose)"
  [ "$ANSWER" = "$RUNNING$CLOUD" ]
  run ! grep -q MGMT_KEY "$R/etc/zorv-hub-lite.conf"
  [ "$(cat "$R/tmp/.test/opkg.log")" = $'update\ninstall uhttpd' ]
  grep -q '"service":"zorv-hub-lite"' "$R/tmp/.test/procd"
  run ! grep -q '"instance":"hub_lite' "$R/tmp/.test/procd"
  run ! grep -q '^uhttpd ' "$R/tmp/.test/calls"
}

@test "no uhttpd, the package installs: the direct path, the stock web server stopped and disabled" {
  prepare --no-uhttpd
  boot
  install "$(compose)"
  [ "$ANSWER" = "$RUNNING$DIRECT" ]
  [ -x "$R/usr/sbin/uhttpd" ]
  grep -q '^uhttpd stop' "$R/tmp/.test/calls"
  grep -q '^uhttpd disable' "$R/tmp/.test/calls"
  grep -q '"instance":"hub_lite"' "$R/tmp/.test/procd"
}

@test "a service manager that starts nothing: installed, not yet reporting; the current key wins" {
  prepare --records-only
  old_layout
  local key=${OLD_KEY//0/f}
  printf 'MGMT_KEY=%s\nMGMT_KEY=%s\n' "$OLD_KEY" "$key" >"$R/etc/zorv-hub-lite.conf"
  boot
  install "$(compose)"
  [ "$ANSWER" = "$NOT_YET$DIRECT" ]
  [ "$(grep MGMT_KEY "$R/etc/zorv-hub-lite.conf")" = "MGMT_KEY=$key" ]
  grep -q '"service":"zorv-hub-lite"' "$R/tmp/.test/procd"
}

@test "a read-only /usr/bin: the files were not written" {
  prepare
  old_layout
  boot
  router_readonly /usr/bin
  install "$(compose)"
  [ "$STATUS" = 1 ]
  [ "$ANSWER" = "The hub-lite files were not written to the router. Check that the admin account has full access (some firmware restricts SSH to a limited shell)." ]
}

@test "a read-only /etc/opkg: installed and running, the feed not configured" {
  prepare
  boot
  router_readonly /etc/opkg
  install "$(compose)"
  [ "$ANSWER" = "$RUNNING$DIRECT" ]
  [ ! -e "$R/etc/opkg/customfeeds.conf" ]
  [ -z "$(ls -A "$R/etc/opkg/keys" 2>/dev/null)" ]
}

@test "slow: a package update silent for 40 s does not cut the install off" {
  prepare --no-uhttpd
  echo silent >"$R/tmp/.test/opkg/update"
  boot
  install "$(compose)"
  [ "$ANSWER" = "$RUNNING$DIRECT" ]
  [ "$(cat "$R/tmp/.test/opkg.log")" = $'update\ninstall uhttpd' ]
}

# report GET-QUERY: the receiver on the legacy port, as "<status> <body>".
report() {
  curl -s --max-time 60 -w '%{http_code} ' -o "$BATS_TEST_TMPDIR/report.body" \
    "http://127.0.0.1:8181/cgi-bin/report?$1"
  tr -d '\r\n' <"$BATS_TEST_TMPDIR/report.body"
}

spool() { cat "$R/tmp/zorv-relay.spool" 2>/dev/null; }

sole_sleeper_until() { [ "$(router_run vclock waiting | awk '{print $2}')" = "$1" ]; }
last_delivered() { [ "$(cat "$R/tmp/zorv-relay-state/shellyflood-1.last" 2>/dev/null)" = "$1" ]; }

flood_batch() {
  [ "$(cloud_ctl GET agent/batches | jq -c --argjson n "$BATCHES" '.batches[$n:] |
    map(.envelope.items[]) | map(select(.device == "shellyflood-1" or
    .event == "linktap.flood_close.change")) | map(.device)')" = '["lt_A1","lt_B2","shellyflood-1"]' ]
}

@test "receiver and gateway: a flood closes the valves, spools and wakes the agent; the rest spools" {
  with_modem
  prepare
  boot
  cloud_start
  gateway_start
  install "$(compose LINKTAP_HOST=127.0.0.1 LINKTAP_GW_ID=GW1 'LINKTAP_DEV_IDS="A1,B2"')"
  [ "$ANSWER" = "$RUNNING$DIRECT" ]
  # The installed service again, now under the held clock, so the agent's sleep can be seen.
  router_clock "$T0" held
  router_run /etc/init.d/zorv-hub-lite restart
  to_loop_sleep 120
  wait_for curl -s -o /dev/null --max-time 5 http://127.0.0.1:8181/
  local batches deadline now
  batches=$(cloud_ctl GET agent/batches | jq '.batches | length')
  deadline=$(router_run vclock waiting | awk '{print $2}')
  now=$(router_run vclock now)

  [ "$(report 'device=shellyflood-1&event=flood.alarm&ip=10.0.0.5')" = "200 OK" ]
  [ "$(gateway_bodies 7 | jq -r .dev_id | tr '\n' ' ')" = "A1 B2 " ]
  # The valves' lines went into the spool before the report's: items keep the spool's order.
  BATCHES=$batches
  wait_for flood_batch
  # The agent writes what it delivered once the cloud has answered, a moment after the batch.
  wait_for last_delivered $'flood.alarm\tip=10.0.0.5'
  [ "$(cloud_ctl GET agent/batches | jq -c '[.batches[].envelope.items[] | select(.device == "shellyflood-1") | .params]')" = '[{"ip":"10.0.0.5"}]' ]
  # Delivered at once: the clock never moved, and once the woken loop sleeps again it sleeps to
  # the same deadline (for a moment the old sleeper may linger, or the new one not yet be there).
  [ "$(router_run vclock now)" = "$now" ]
  wait_for sole_sleeper_until "$deadline"

  local sevens
  sevens=$(gateway_bodies 7 | wc -l)
  [ "$(report 'device=shellyflood-1&event=temperature.change&tC=21.5')" = "200 OK" ]
  sleep 2
  spool | grep -qP '^\d+\tshellyflood-1\ttemperature.change\ttC=21.5$'
  [ "$(gateway_bodies 7 | wc -l)" = "$sevens" ]
  [ "$(spool | wc -l)" = 1 ]
  # A POST's body, even past 64 KiB, is only read and dropped.
  head -c 70000 /dev/zero | tr '\0' a >"$BATS_TEST_TMPDIR/body"
  [ "$(curl -s --max-time 60 -w ' %{http_code}' --data-binary "@$BATS_TEST_TMPDIR/body" \
    'http://127.0.0.1:8181/cgi-bin/report?device=sensor+2&event=humidity.change&rh=40' | tr -d '\r\n')" = "OK 200" ]
  spool | grep -qP '^\d+\tsensor2\thumidity.change\trh=40$'

  [ "$(report 'device=%20&event=flood.alarm')" = "400 device and event required" ]
  [ "$(report "device=x&event=y&pad=$(printf 'a%.0s' {1..5000})")" = "414 query too long" ]
  [ "$(spool | wc -l)" = 2 ]

  local port
  for port in 8722 8181; do
    [ "$(curl -s --max-time 60 "http://127.0.0.1:$port/api/hub/ping" | tr -d '\r\n')" = '{"ok":true,"tier":"hub-lite","av":"0.14.4"}' ]
    [ "$(curl -s --max-time 60 -w ' %{http_code}' "http://127.0.0.1:$port/api/hub/status" | tr -d '\r\n')" = '{"error":"not found"} 404' ]
  done
}
