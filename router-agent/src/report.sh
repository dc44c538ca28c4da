#!/bin/sh
# The relay's webhook receiver, a CGI behind the agent's uhttpd listener (installed as
# /www/zorv/cgi-bin/report). Sensors programmed in relay mode call it on every event:
#
#   GET or POST ?device=<id>&event=<type>&<value tokens>
#
# Each report becomes one spool line for the agent's next batch. A flood closes the valves
# first; a flood or an alarm wakes the agent (USR1), so its batch need not wait for the modem
# cadence. Nothing from the request reaches a shell: device and event keep only the spool's
# characters, and the rest of the query is only ever stored.

RP_BIN="${ZORV_HUB_LITE_BIN:-/usr/bin/zorv-hub-lite}"
RP_QUERY_MAX=4096
RP_BODY_MAX=65536

#include cgi.sh

# rp_reply CODE TEXT: the answer, and the end of the request.
rp_reply() {
  cgi_head "$1" text/plain
  printf '%s\r\n' "$2"
  exit 0
}

# Three lines: the device and the event (decoded, cut to the spool's characters; a later
# repeat wins), then the other parameters as received, without tabs, CR and LF.
rp_query() {
  awk "$AWK_URLDECODE$AWK_QUERY"'BEGIN {
    keys["device"] = keys["event"] = 1
    rest = query_split(ENVIRON["QUERY_STRING"], keys, val)
    d = urldecode(val["device"], 1); gsub(/[^A-Za-z0-9_.:-]/, "", d)
    e = urldecode(val["event"], 1); gsub(/[^A-Za-z0-9_.-]/, "", e)
    gsub(/[\t\r\n]/, "", rest)
    print d; print e; print rest
  }'
}

# The body is read and dropped.
cgi_body "$RP_BODY_MAX" >/dev/null
[ ${#QUERY_STRING} -le "$RP_QUERY_MAX" ] || rp_reply 414 "query too long"
if [ ! -f "$RP_BIN" ] || [ ! -r "$RP_BIN" ]; then rp_reply 500 "hub-lite not installed"; fi
# Read by the agent's file as it loads.
# shellcheck disable=SC2034
ZORV_HUB_LITE_TEST=1
# shellcheck disable=SC1090
. "$RP_BIN"
command -v spool_append >/dev/null 2>&1 || rp_reply 500 "hub-lite not installed"
conf_apply_defaults

rp_parsed=$(rp_query)
rp_device=$(printf '%s\n' "$rp_parsed" | sed -n 1p)
rp_event=$(printf '%s\n' "$rp_parsed" | sed -n 2p)
rp_rest=$(printf '%s\n' "$rp_parsed" | sed -n 3p)
if [ -z "$rp_device" ] || [ -z "$rp_event" ]; then rp_reply 400 "device and event required"; fi

rp_flood=0
# The valves close before the report waits for anything.
if is_flood_shutoff "$rp_event"; then
  rp_flood=1
  linktap_flood_close
fi
spool_append "$rp_device" "$rp_event" "$rp_rest" || rp_reply 500 "the report could not be spooled"

rp_wake=$rp_flood
case $(printf '%s' "$rp_event" | tr '[:upper:]' '[:lower:]') in *alarm*) rp_wake=1 ;; esac
if [ "$rp_wake" = 1 ]; then
  # The agent's main process only: its subshells would die of the signal, and the oldest
  # match is the main one.
  rp_pid=$(pgrep -o -f '/usr/bin/[z]orv-hub-lite' 2>/dev/null)
  [ -n "$rp_pid" ] && kill -USR1 "$rp_pid" 2>/dev/null
fi
rp_reply 200 OK
