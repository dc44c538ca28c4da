#!/usr/bin/env bats
# The USB GPS set-up script under the fake router's busybox (receivers on pseudo-terminals at
# router device paths, the opkg and procd stand-ins), then the three native commands through
# berthlark-ipc over real SSH into the router (OpenSSH inside it on 127.0.0.1:2231).

bats_require_minimum_version 1.5.0

load lib/router
load lib/emulators

REPO=$(cd "$BATS_TEST_DIRNAME/../.." && pwd)
IPC=${BL_BUILD_DIR:-$REPO/build/native}/tools/ipc/berthlark-ipc
SCRIPT=/usr/libexec/test/setup-usb-gps.sh
RMC='$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A'
WARN1="[usb-gps] WARNING: the device is there but sent no NMEA in 8s. It may still be acquiring (a cold"
WARN2="[usb-gps]          start can take minutes with a clear sky view), or it is not a GPS receiver."
APPLIED="GPS receiver setting applied — the agent restarts and uses it on its next fix."
NOT_CONFIRMED="The router did not confirm the GPS setting."

setup() {
  router_setup
  mkdir -p "$R/usr/libexec/test"
  cp "$ROUTER_HERE/setup-usb-gps.sh" "$R$SCRIPT"
  SSH_RUN=""
}

teardown() {
  router_stop
  emulators_stop
  [ -z "$SSH_RUN" ] || "$REPO/testbed/ssh-router/stop" "$SSH_RUN"
}

# receiver PATH [SENTENCE]: a receiver streaming SENTENCE (none: silent), without noise, bound
# at PATH inside the router.
receiver() {
  local n=$((EMU_SEQ++))
  local var=RX$n
  local -a args=(--rate 10)
  if [ -n "${2:-}" ]; then
    printf '%s\n' "$2" >"$BATS_TEST_TMPDIR/rx$n.txt"
    args+=(--fixture "$BATS_TEST_TMPDIR/rx$n.txt")
  fi
  _emu_start "$var" "$BATS_TEST_TMPDIR/rx$n.out" "$EMULATORS/nmea_serial.py" "${args[@]}"
  router_dev "$1" "${!var}"
}

conf() {
  printf '%s\n' "$@" >"$R/etc/zorv-hub-lite.conf"
  chmod 600 "$R/etc/zorv-hub-lite.conf"
}

# gps [ARGS...]: the script as root in the started router; OUT its output (both streams), ERR
# standard error alone, STATUS its exit status, SECS the seconds it took.
gps() {
  local t0=$SECONDS
  STATUS=0
  router_run --keep-caps sh "$SCRIPT" "$@" >"$BATS_TEST_TMPDIR/out" 2>"$BATS_TEST_TMPDIR/err" ||
    STATUS=$?
  SECS=$((SECONDS - t0))
  ERR=$(cat "$BATS_TEST_TMPDIR/err")
  OUT=$(cat "$BATS_TEST_TMPDIR/out" "$BATS_TEST_TMPDIR/err")
}

# parsed OUTPUT: the front end's reading of a set-up output, as JSON.
parsed() {
  (cd "$REPO/testbed" && node --import tsx --input-type=module -e '
    const { parseUsbGpsLog } = await import(process.argv[1]);
    process.stdout.write(JSON.stringify(parseUsbGpsLog(process.argv[2])));' \
    "$REPO/web/src/agent/usbGps.ts" "$1")
}

has_line() { grep -qxF -- "$2" <<<"$1"; }

@test "a receiver at ttyACM0 is proved without any package step" {
  need_testbed
  receiver /dev/ttyACM0 "$RMC"
  router_opkg
  router_start
  gps
  [ "$STATUS" = 0 ]
  has_line "$OUT" "[usb-gps] receiver: /dev/ttyACM0"
  has_line "$OUT" "[usb-gps] OK — receiving NMEA: $RMC"
  [ ! -s "$R/tmp/.test/opkg.log" ]
  # The proof's file is gone.
  local left=("$R"/tmp/usb-gps.*)
  [ ! -e "${left[0]}" ]
  [ "$(parsed "$OUT")" = "$(jq -cn --arg t "Receiver working — receiving NMEA: $RMC" \
    '{ok: true, driversReady: true, text: $t}')" ]
}

@test "the receiver is found past the modem's AT port, among noise" {
  conf 'AT_PORT="/dev/ttyUSB3"'
  receiver /dev/ttyUSB3 "$RMC"
  nmea_start RX4 "$RMC"
  router_dev /dev/ttyUSB4 "$RX4"
  router_opkg
  router_start
  gps
  has_line "$OUT" "[usb-gps] receiver: /dev/ttyUSB4"
  grep -q '^\[usb-gps\] OK — receiving NMEA: \$GP' <<<"$OUT"
}

@test "a forced reinstall updates and reinstalls the three modules" {
  receiver /dev/ttyACM0 "$RMC"
  router_opkg
  router_start
  gps --force-install
  [ "$STATUS" = 0 ]
  has_line "$OUT" "[usb-gps] installing USB serial kernel modules (forced reinstall)"
  [ "$(cat "$R/tmp/.test/opkg.log")" = "update
install --force-reinstall kmod-usb-acm
install --force-reinstall kmod-usb-serial-ftdi
install --force-reinstall kmod-usb-serial-pl2303" ]
  has_line "$OUT" "[usb-gps] receiver: /dev/ttyACM0"
}

@test "a receiver whose node appears with its module is found after the install" {
  receiver /dev/.usb/ttyACM0 "$RMC"
  router_opkg
  echo /dev/.usb/ttyACM0 >"$R/tmp/.test/opkg/acm-link"
  echo fail >"$R/tmp/.test/opkg/install-kmod-usb-serial-ftdi"
  router_start
  gps
  [ "$STATUS" = 0 ]
  has_line "$OUT" "[usb-gps] installing USB serial kernel modules"
  has_line "$OUT" "[usb-gps] note: kmod-usb-serial-ftdi unavailable or already present"
  has_line "$OUT" "[usb-gps] receiver: /dev/ttyACM0"
  has_line "$OUT" "[usb-gps] OK — receiving NMEA: $RMC"
  [ "$(cat "$R/tmp/.test/opkg.log")" = "update
install kmod-usb-acm
install kmod-usb-serial-ftdi
install kmod-usb-serial-pl2303" ]
}

@test "no receiver at all, and a failed package update" {
  need_testbed
  receiver /dev/ttyUSB2 "$RMC"
  router_opkg
  router_start
  gps
  [ "$STATUS" = 1 ]
  [ "$ERR" = "[usb-gps] ERROR: no USB GPS receiver found. Plug it in, then re-run. Checked /dev/ttyACM0-1 and /dev/ttyUSB3-4 (skipping the modem's AT port /dev/ttyUSB2)." ]

  echo fail >"$R/tmp/.test/opkg/update"
  gps
  [ "$STATUS" = 1 ]
  [ "$(tail -n 1 <<<"$ERR")" = "[usb-gps] ERROR: opkg update failed — is the router online?" ]
  [ "$(parsed "$OUT")" = '{"ok":false,"driversReady":false,"text":"opkg update failed — is the router online?"}' ]
}

@test "a silent receiver ends in the warning after 8 s, with and without timeout on PATH" {
  need_testbed
  receiver /dev/ttyACM0
  router_opkg
  router_start
  local kind
  for kind in none old busybox; do
    case $kind in
      none) rm -f "$R/usr/bin/timeout" "$R/bin/timeout" ;;
      old) router_script /usr/bin/timeout '[ "$1" = -t ] || { echo "timeout: invalid option" >&2; exit 1; }
shift; s=$1; shift; exec busybox timeout "$s" "$@"' ;;
      busybox) rm -f "$R/usr/bin/timeout"; ln -s busybox "$R/usr/bin/timeout" ;;
    esac
    gps
    [ "$STATUS" = 0 ]
    has_line "$OUT" "$WARN1"
    has_line "$OUT" "$WARN2"
    # Eight polls of a second; the bound above only catches a hang.
    ((SECS >= 8 && SECS < 60)) || { echo "$kind took $SECS s" >&2; false; }
    [ "$(parsed "$OUT" | jq -r '.ok, (.text | startswith("⚠️ "))')" = $'true\ntrue' ]
  done
}

@test "options, the configuration's note, and the refusals" {
  receiver /dev/ttyACM0 "$RMC"
  router_opkg
  router_start

  conf 'GPS_SOURCE=at'
  gps
  has_line "$OUT" "[usb-gps] NOTE: the hub-lite is set to GPS_SOURCE=at, so it will use the modem's GNSS and ignore this"
  has_line "$OUT" "[usb-gps]       receiver. Set GPS_SOURCE=auto (or nmea) in /etc/zorv-hub-lite.conf to use the dongle."
  [ "$(tail -n 3 "$BATS_TEST_TMPDIR/out" | head -n 1)" = "[usb-gps] Done. The hub-lite picks the receiver up on its next GPS tick — GPS_SOURCE=auto tries the modem" ]

  gps --status
  [ "$OUT" = $'receiver: /dev/ttyACM0\nGPS_SOURCE=at' ]
  rm "$R/etc/zorv-hub-lite.conf"
  gps --status
  [ "$OUT" = $'receiver: /dev/ttyACM0\nhub-lite GPS_SOURCE: unset (defaults to auto)' ]

  gps --bad
  [ "$STATUS" = 2 ]
  [ "$ERR" = "unknown option: --bad" ]
  gps --help
  [ "$STATUS" = 0 ]
  grep -q -- '--force-install' <<<"$OUT"

  STATUS=0
  router_run --keep-caps CAP_SETUID,CAP_SETGID /.host/usr/bin/setpriv --reuid 1000 --regid 1000 \
    --clear-groups sh "$SCRIPT" >/dev/null 2>"$BATS_TEST_TMPDIR/err" || STATUS=$?
  [ "$STATUS" = 1 ]
  [ "$(cat "$BATS_TEST_TMPDIR/err")" = "[usb-gps] ERROR: run as root" ]

  rm -f "$R/bin/opkg"
  gps
  [ "$STATUS" = 1 ]
  [ "$ERR" = "[usb-gps] ERROR: this script targets OpenWrt (no opkg found)" ]
}

# The SSH road ---------------------------------------------------------------------------------

# Starts the router and, inside it, its SSH server on 127.0.0.1:2231.
boot() {
  [ -x "$IPC" ] || { echo "no berthlark-ipc at $IPC: build the native tree first" >&2; return 1; }
  SSH_RUN=$("$REPO/testbed/ssh-router/start" --root "$R" --addr 127.0.0.1 --port 2231)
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

# ipc CMD JSON-EXTRA: one call with the router's address and password added; ANSWER is the
# reply text or the failure text, STATUS the tool's exit status. The password stays out of the
# test's output.
ipc() {
  local args out
  args=$(jq -c --arg p "$(cat "$SSH_RUN/password")" \
    '. + {host: "127.0.0.1", port: 2231, password: $p}' <<<"$2")
  STATUS=0
  out=$(XDG_DATA_HOME=$BATS_TEST_TMPDIR/xdg "$IPC" "$1" "$args" 2>&1) || STATUS=$?
  if [ "$STATUS" = 0 ]; then ANSWER=$(jq -r . <<<"$out"); else ANSWER=$out; fi
}

# The configuration as the front end's buildAgentConfig composes it.
compose() {
  (cd "$REPO/testbed" && node --import tsx --input-type=module -e '
    const { buildAgentConfig } = await import(process.argv[1]);
    process.stdout.write(buildAgentConfig({ vid: "v_1", deviceId: "rt_1", token: "tok-1",
      workerBase: "https://cloud.test:8788" }));' "$REPO/web/src/agent/agentConfig.ts")
}

@test "set_agent_gps_device: devices refused before connecting; no agent; pinned; automatic; read-only /etc" {
  need_testbed
  router_procd
  boot
  local d letters
  letters=$(printf 'a%.0s' {1..32})
  for d in /dev/tty /dev/ttyUSB0\;reboot '/dev/ttyS0 ' ../dev/ttyUSB0 "/dev/tty${letters}a"; do
    ipc set_agent_gps_device "$(jq -cn --arg d "$d" '{device: $d}')"
    [ "$STATUS" = 1 ]
    [ "$ANSWER" = "$d is not a serial device path." ]
  done
  run ! grep -q 'Connection from' "$R/run/sshd.log"

  for d in /dev/ttyACM0 /dev/ttyUSB10 /dev/ttyS0 "/dev/tty$letters"; do
    ipc set_agent_gps_device "$(jq -cn --arg d "$d" '{device: $d}')"
    [ "$ANSWER" = "The reporting agent isn't installed on this router yet — set up cloud reporting first." ]
  done
  [ ! -e "$R/etc/zorv-hub-lite.conf" ]

  local base
  base=$(compose)
  printf '%s\n' "$base" '  GPS_DEVICE=/dev/ttyUSB9' 'GPS_SOURCE=auto' 'AFTER=1' >"$R/etc/zorv-hub-lite.conf"
  chmod 600 "$R/etc/zorv-hub-lite.conf"
  ipc set_agent_gps_device '{"device": "/dev/ttyACM0"}'
  [ "$STATUS" = 0 ]
  [ "$ANSWER" = "$APPLIED" ]
  [ "$(cat "$R/etc/zorv-hub-lite.conf")" = "$(grep -v '^GPS_SOURCE=' <<<"$base")"$'\nAFTER=1\nGPS_SOURCE=nmea\nGPS_DEVICE=/dev/ttyACM0' ]
  [ "$(stat -c %a "$R/etc/zorv-hub-lite.conf")" = 600 ]
  grep -qx 'zorv-hub-lite restart' "$R/tmp/.test/calls"

  echo '	GPS_DEVICE=/dev/ttyACM1' >>"$R/etc/zorv-hub-lite.conf"
  ipc set_agent_gps_device '{"device": null}'
  [ "$ANSWER" = "$APPLIED" ]
  [ "$(grep -c 'GPS_DEVICE' "$R/etc/zorv-hub-lite.conf")" = 0 ]
  [ "$(grep 'GPS_SOURCE' "$R/etc/zorv-hub-lite.conf")" = 'GPS_SOURCE=auto' ]
  [ "$(stat -c %a "$R/etc/zorv-hub-lite.conf")" = 600 ]

  local child=${ROUTER_PIDS[$ROUTER]#* }
  nsenter -t "$child" -m -r -- /.host/usr/bin/mount --bind /etc /etc
  nsenter -t "$child" -m -r -- /.host/usr/bin/mount -o remount,bind,ro /etc
  ipc set_agent_gps_device '{"device": "/dev/ttyACM0"}'
  [ "$STATUS" = 1 ]
  [ "$ANSWER" = "$NOT_CONFIRMED" ]
}

@test "list_router_serial_ports: character devices and the AT port as written" {
  need_testbed
  local p
  for p in 0 1 2; do receiver "/dev/ttyUSB$p"; done
  boot
  router_run sh -c 'echo not a device >/dev/ttyACM9'
  ipc list_router_serial_ports '{}'
  [ "$STATUS" = 0 ]
  [ "$ANSWER" = $'/dev/ttyUSB0\n/dev/ttyUSB1\n/dev/ttyUSB2\nZORV_AT_PORT=' ]
  printf '%s\n' 'AT_PORT=/dev/ttyUSB0' 'AT_PORT="/dev/ttyUSB1"' >"$R/etc/zorv-hub-lite.conf"
  ipc list_router_serial_ports '{"port": null}'
  [ "$ANSWER" = $'/dev/ttyUSB0\n/dev/ttyUSB1\n/dev/ttyUSB2\nZORV_AT_PORT="/dev/ttyUSB1"' ]
}

@test "slow: setup_usb_gps over SSH: the log whatever its outcome; a server gone mid-update fails" {
  need_testbed
  receiver /dev/ttyACM0 "$RMC"
  router_opkg
  boot
  ipc setup_usb_gps '{"force": true}'
  [ "$STATUS" = 0 ]
  has_line "$ANSWER" "[usb-gps] OK — receiving NMEA: $RMC"
  grep -qx 'install --force-reinstall kmod-usb-acm' "$R/tmp/.test/opkg.log"

  : >"$R/tmp/.test/opkg.log"
  echo fail >"$R/tmp/.test/opkg/update"
  ipc setup_usb_gps '{"force": true}'
  [ "$STATUS" = 0 ]
  has_line "$ANSWER" "[usb-gps] ERROR: opkg update failed — is the router online?"

  # A package update silent for 40 s: the keep-alive lines carry the connection through it.
  : >"$R/tmp/.test/opkg.log"
  echo silent >"$R/tmp/.test/opkg/update"
  ipc setup_usb_gps '{"force": true}'
  [ "$STATUS" = 0 ]
  grep -qx ZORV_WORKING <<<"$ANSWER"
  has_line "$ANSWER" "[usb-gps] OK — receiving NMEA: $RMC"

  # The server and its sessions end while the update hangs.
  : >"$R/tmp/.test/opkg.log"
  echo hang >"$R/tmp/.test/opkg/update"
  (
    ipc setup_usb_gps '{"force": true}'
    printf '%s %s' "$STATUS" "$ANSWER" >"$BATS_TEST_TMPDIR/cut"
  ) &
  local call=$! i pid
  for ((i = 0; i < 1200; i++)); do
    grep -qx update "$R/tmp/.test/opkg.log" && break
    sleep 0.05
  done
  for pid in $(router_run pgrep -x sshd); do router_run kill "$pid" || true; done
  wait "$call"
  [ "$(cat "$BATS_TEST_TMPDIR/cut")" = "1 The router stopped answering before the USB GPS set-up finished." ]
}
