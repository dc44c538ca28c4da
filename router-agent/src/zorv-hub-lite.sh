#!/bin/sh
# zorv-hub-lite: the travel router's agent. Reads position and modem state and reports them
# outbound over HTTPS to the cloud API. POSIX sh for busybox ash.
#
# With ZORV_HUB_LITE_TEST set the file only defines its functions (the management door and the
# webhook receiver source it that way).
# The path variables are read by the parts that source this file.
# shellcheck disable=SC2034

HUB_LITE_VERSION="0.14.4"
# The production cloud API base; a configuration's WORKER_URL overrides it.
HUB_LITE_DEFAULT_WORKER_URL="https://api.berthlark.invalid"

CONF="${ZORV_HUB_LITE_CONF:-/etc/zorv-hub-lite.conf}"
HUB_LITE_BACKUP="/etc/zorv-hub-lite.prev"
HUB_LITE_INIT=/etc/init.d/zorv-hub-lite
HUB_LITE_INIT_BACKUP="/etc/zorv-hub-lite.init.prev"
# A failed self-update that had to put the kept program back, until a report tells the cloud.
HUB_LITE_UPDATE_NOTE="${ZORV_HUB_LITE_UPDATE_NOTE:-/tmp/zorv-hub-lite.update}"
HUB_LITE_STATE="${ZORV_HUB_LITE_STATE:-/tmp/zorv-hub-lite.state}"
HUB_LITE_FOLLOWUP="${ZORV_HUB_LITE_FOLLOWUP:-/tmp/zorv-hub-lite.followup}"
AT_BUF="${TMPDIR:-/tmp}/zorv-hub-lite.at.$$"
RELAY_SPOOL="${ZORV_RELAY_SPOOL:-/tmp/zorv-relay.spool}"
RELAY_SEQ_FILE="${ZORV_RELAY_SEQ:-/tmp/zorv-relay.seq}"
RELAY_STATE_DIR="${ZORV_RELAY_STATE:-/tmp/zorv-relay-state}"
RELAY_BOOT_FILE="${ZORV_RELAY_BOOT:-/tmp/zorv-relay.boot}"
ANCHOR_STATE="${ZORV_ANCHOR_STATE:-/tmp/zorv-anchor.state}"
ANCHOR_ALERTED="${ZORV_ANCHOR_ALERTED:-/tmp/zorv-anchor.alerted}"
ANCHOR_WARNED="${ZORV_ANCHOR_WARNED:-/tmp/zorv-anchor.warned}"
ANCHOR_STREAK="${ZORV_ANCHOR_STREAK:-/tmp/zorv-anchor.streak}"
ANCHOR_WSTREAK="${ZORV_ANCHOR_WSTREAK:-/tmp/zorv-anchor.wstreak}"
HUB_WATCH_FAILS_FILE="${ZORV_HUB_FAILS:-/tmp/zorv-hub-watch.fails}"
HUB_WATCH_RELEASED="${ZORV_HUB_RELEASED:-/tmp/zorv-hub-watch.released}"
WAN_STATE_DIR="${ZORV_WAN_STATE:-/tmp/zorv-wan-state}"

NL='
'

PENDING_ACK=""
FOLLOWUP_REPORT=0

log() {
  printf 'zorv-hub-lite: %s\n' "$*" >&2
}

#include config.sh
#include transport.sh
#include parsers.sh
#include sources.sh
#include telemetry.sh
#include relay.sh
#include commands.sh
#include update.sh
#include admin.sh
#include lockdown.sh
#include watchdog.sh
#include anchor.sh
#include valves.sh
#include loop.sh

if [ -z "${ZORV_HUB_LITE_TEST:-}" ]; then
  case ${1:-} in
    -v | --version)
      printf '%s\n' "$HUB_LITE_VERSION"
      exit 0
      ;;
  esac
  main "$@"
fi
