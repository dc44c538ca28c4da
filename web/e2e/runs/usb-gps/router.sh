#!/usr/bin/env bash
# The travel router of the usb-gps run, on the lan side of its harness pair: the agent sandbox's
# fake router with the agent's configuration installed (mode 600), its service script under a
# procd stand-in that only records, the opkg stand-in, a USB receiver streaming $GPRMC at
# /dev/ttyACM0, and OpenSSH inside it on BL_LAN_ADDR:22.
#
#   router.sh WORK   ready once WORK/router.ready exists; WORK/router.ssh names the SSH run folder
#                    (its password file: read it, never print it), WORK/router.root its root
set -euo pipefail
work=$1
# shellcheck source=../../standins/lanRouter.bash
. "$(dirname "$0")/../../standins/lanRouter.bash"
# shellcheck source=../../../../router-agent/tests/lib/emulators.bash
. "$(dirname "$0")/../../../../router-agent/tests/lib/emulators.bash"
lan_router_begin "$work"
trap 'emulators_stop; lan_router_finish' EXIT

router_setup
router_opkg
router_procd
printf '%s\n' 'VID="v_run"' 'DEVICE_ID="tqm_net_5e1f00aa0b01"' 'GPS_INTERVAL=120' \
  'GPS_SOURCE=auto' 'AT_PORT=/dev/ttyUSB2' 'HUB_LITE_ENABLED=1' >"$R/etc/zorv-hub-lite.conf"
chmod 600 "$R/etc/zorv-hub-lite.conf"
nmea_start RECEIVER '$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A'
router_dev /dev/ttyACM0 "$RECEIVER"

lan_router_ssh
router_start
lan_router_serve
