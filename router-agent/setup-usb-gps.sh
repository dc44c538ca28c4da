#!/bin/sh
# setup-usb-gps.sh: makes a USB GPS receiver plugged into this router usable by the hub-lite.
# Installs the USB serial kernel modules when no receiver is visible (or when forced), then
# proves that the receiver streams NMEA. Log lines go to standard output; a fatal error goes to
# standard error with exit status 1. The outcome is in the words, not the status.
set -e

CONF=/etc/zorv-hub-lite.conf
CANDIDATES="/dev/ttyACM0 /dev/ttyACM1 /dev/ttyUSB3 /dev/ttyUSB4"
MODULES="kmod-usb-acm kmod-usb-serial-ftdi kmod-usb-serial-pl2303"
TICK=
PROOF=

log() { printf '[usb-gps] %s\n' "$*"; }
die() {
  printf '[usb-gps] ERROR: %s\n' "$*" >&2
  exit 1
}

usage() {
  cat <<'USAGE'
usage: setup-usb-gps.sh [--device PATH] [--force-install] [--status]
  --device PATH     use this serial device instead of looking for one
  --force-install   reinstall the USB serial kernel modules even when a receiver is visible
  --status          show the receiver found and the hub-lite's GPS_SOURCE, change nothing
  -h, --help        show this text
USAGE
}

# The last value of KEY in the configuration: leading blanks and one quote character allowed.
conf_value() {
  [ -f "$CONF" ] || return 0
  sed -n "s/^[[:space:]]*$1=[\"']\{0,1\}\([^\"']*\)[\"']\{0,1\}[[:space:]]*\$/\1/p" "$CONF" 2>/dev/null |
    tail -n 1
}

# The first candidate that is a character device, never the modem's AT port: reading that
# would steal the modem's control channel.
find_receiver() {
  for d in $CANDIDATES; do
    [ "$d" = "$AT_PORT" ] && continue
    if [ -c "$d" ]; then
      echo "$d"
      return 0
    fi
  done
  return 1
}

# A package step can be silent for longer than the SSH client waits: a line every 10 s keeps
# the connection alive until it ends.
tick_start() {
  (while :; do
    sleep 10 >/dev/null 2>&1
    echo ZORV_WORKING
  done) &
  TICK=$!
}
tick_stop() {
  [ -n "$TICK" ] || return 0
  kill "$TICK" 2>/dev/null || true
  wait "$TICK" 2>/dev/null || true
  TICK=
}
cleanup() {
  tick_stop
  [ -z "$PROOF" ] || rm -f "$PROOF"
}
trap cleanup EXIT

install_modules() {
  if [ -n "$FORCE" ]; then
    log "installing USB serial kernel modules (forced reinstall)"
  else
    log "installing USB serial kernel modules"
  fi
  tick_start
  if ! opkg update; then
    tick_stop
    die "opkg update failed — is the router online?"
  fi
  for m in $MODULES; do
    if [ -n "$FORCE" ]; then
      opkg install --force-reinstall "$m" || log "note: $m unavailable or already present"
    else
      opkg install "$m" || log "note: $m unavailable or already present"
    fi
  done
  tick_stop
  # The device node appears a moment after its module loads.
  sleep 2
}

# At most 2048 bytes within 8 s, whatever the router's timeout applet does (some lack it, old
# ones spell it differently): a silent receiver ends in the warning, never in a hang.
# The reader's exit is seen by the size of what it wrote: an exited child stays signalable
# until the shell reaps it.
read_proof() {
  : >"$PROOF"
  head -c 2048 <"$1" >"$PROOF" 2>/dev/null &
  reader=$!
  n=0
  while [ "$n" -lt 8 ] && [ "$(wc -c <"$PROOF")" -lt 2048 ]; do
    sleep 1
    n=$((n + 1))
  done
  kill "$reader" 2>/dev/null || true
  wait "$reader" 2>/dev/null || true
  tr -cd '\11\12\15\40-\176' <"$PROOF" | tr '\r' '\n' | grep -m 1 -E '^[$]G[PNLA]' || true
}

DEVICE=
FORCE=
STATUS=
while [ $# -gt 0 ]; do
  case $1 in
    --device)
      [ $# -ge 2 ] || {
        echo "--device needs a path" >&2
        exit 2
      }
      DEVICE=$2
      shift 2
      ;;
    --force-install)
      FORCE=1
      shift
      ;;
    --status)
      STATUS=1
      shift
      ;;
    -h | --help)
      usage
      exit 0
      ;;
    *)
      echo "unknown option: $1" >&2
      exit 2
      ;;
  esac
done

AT_PORT=$(conf_value AT_PORT)
AT_PORT=${AT_PORT:-/dev/ttyUSB2}

if [ -n "$STATUS" ]; then
  dev=$DEVICE
  [ -n "$dev" ] || dev=$(find_receiver) || dev=
  echo "receiver: ${dev:-NONE FOUND}"
  line=
  [ ! -f "$CONF" ] || line=$(grep -E '^[[:space:]]*GPS_SOURCE=' "$CONF" | tail -n 1) || line=
  if [ -n "$line" ]; then
    echo "$line"
  else
    echo "hub-lite GPS_SOURCE: unset (defaults to auto)"
  fi
  exit 0
fi

[ "$(id -u)" = 0 ] || die "run as root"
command -v opkg >/dev/null 2>&1 || die "this script targets OpenWrt (no opkg found)"

# A receiver that is already there needs nothing installed, and updating the package lists on a
# metered link is not free.
if [ -n "$FORCE" ]; then
  install_modules
elif [ -z "$DEVICE" ] && ! find_receiver >/dev/null; then
  install_modules
fi

dev=$DEVICE
[ -n "$dev" ] || dev=$(find_receiver) ||
  die "no USB GPS receiver found. Plug it in, then re-run. Checked /dev/ttyACM0-1 and /dev/ttyUSB3-4 (skipping the modem's AT port $AT_PORT)."
[ -c "$dev" ] || die "$dev is not a character device"
log "receiver: $dev"

PROOF=/tmp/usb-gps.$$
sentence=$(read_proof "$dev")
if [ -n "$sentence" ]; then
  log "OK — receiving NMEA: $sentence"
else
  log "WARNING: the device is there but sent no NMEA in 8s. It may still be acquiring (a cold"
  log "         start can take minutes with a clear sky view), or it is not a GPS receiver."
fi

source=$(conf_value GPS_SOURCE)
case $source in
  at | off)
    log ""
    log "NOTE: the hub-lite is set to GPS_SOURCE=$source, so it will use the modem's GNSS and ignore this"
    log "      receiver. Set GPS_SOURCE=auto (or nmea) in /etc/zorv-hub-lite.conf to use the dongle."
    ;;
esac

log ""
log "Done. The hub-lite picks the receiver up on its next GPS tick — GPS_SOURCE=auto tries the modem"
log "first, then this device. Nothing else to install: position reaches the app through the hub-lite's"
log "normal reports, so it works with nobody aboard."
