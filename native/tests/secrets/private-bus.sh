#!/usr/bin/env bash
# Runs COMMAND against a real Secret Service that touches no real keyring: gnome-keyring on a
# private session bus, in a fresh home under /tmp, with its login collection unlocked by a test
# password. A second, bare bus (no Secret Service, nothing to activate) is offered to COMMAND
# as BERTHLARK_BARE_BUS. Everything started here is stopped by its pid, and the home removed.
#
#   native/tests/secrets/private-bus.sh COMMAND [ARGS...]
set -euo pipefail

if [[ ${1:-} == --inside ]]; then
  shift
  printf '%s' "$BERTHLARK_KEYRING_PASSWORD" |
    gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # The daemon claims its bus name shortly after --unlock returns; a call before that would
  # start a second, locked one through bus activation.
  keyring_pid=
  for _ in $(seq 100); do
    if keyring_pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus \
      /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID \
      string:org.freedesktop.secrets 2>/dev/null); then
      keyring_pid=$(awk '{print $2}' <<<"$keyring_pid")
      break
    fi
    sleep 0.05
  done
  if [[ -z $keyring_pid ]]; then
    echo "private-bus.sh: gnome-keyring did not appear on the private bus" >&2
    exit 1
  fi
  bare_address=$(dbus-daemon --config-file="$HOME/bare-bus.conf" --fork \
    --print-address=1 --print-pid=3 3>"$HOME/bare-bus.pid")
  status=0
  BERTHLARK_BARE_BUS=$bare_address "$@" || status=$?
  kill "$(cat "$HOME/bare-bus.pid")" 2>/dev/null || true
  kill "$keyring_pid" 2>/dev/null || true
  exit "$status"
fi

(($#)) || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
for tool in dbus-run-session dbus-daemon dbus-send gnome-keyring-daemon secret-tool; do
  if ! command -v "$tool" >/dev/null; then
    echo "private-bus.sh: $tool is missing (scripts/install-deps installs it)" >&2
    exit 1
  fi
done

home=$(mktemp -d /tmp/berthlark-keyring.XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
cat >"$home/bare-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$home/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
export XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/run
export BERTHLARK_KEYRING_PASSWORD=berthlark-test BERTHLARK_PRIVATE_KEYRING=$home
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# dbus-run-session warns when it may not raise its file limit; that is harmless here.
dbus-run-session -- "$0" --inside "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
