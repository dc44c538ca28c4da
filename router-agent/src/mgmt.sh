#!/bin/sh
# The router's LAN management door, a CGI behind the agent's uhttpd listener (installed as
# /www/zorv/cgi-bin/mgmt). For whoever holds the router's management key: the agent's last
# status, one verb now, and the traffic lockdown with an allow list of devices.
#
#   GET  ?action=status                  the agent's state file as it is (never re-collected)
#   GET  ?action=lockdown                the lockdown's firewall lines
#   POST ?action=command&cmd=VERB        one verb, as the cloud would run it
#   POST ?action=lockdown&catch=0|1      the lockdown, the allowed addresses in the body
#
# Nothing from the request reaches a shell: the query keeps only letters, "_", 0 and 1, the
# body only hexadecimal digits, colons and line feeds.

MG_CONF="${ZORV_HUB_LITE_CONF:-/etc/zorv-hub-lite.conf}"
MG_BIN="${ZORV_HUB_LITE_BIN:-/usr/bin/zorv-hub-lite}"
MG_STATE="${ZORV_HUB_LITE_STATE:-/tmp/zorv-hub-lite.state}"
MG_FOLLOWUP="${ZORV_HUB_LITE_FOLLOWUP:-/tmp/zorv-hub-lite.followup}"
# The allow list rides in the body; 64 addresses take far less.
MG_BODY_MAX=4096
MG_MAX_MACS=64

#include cgi.sh

mg_head() { cgi_head "$1" application/json; }

mg_reply() {
  mg_head "$1"
  printf '%s\r\n' "$2"
}

mg_fail() {
  mg_reply "$1" "{\"error\":\"$2\"}"
  exit 0
}

# Firewall lines as one JSON string's content: backslashes and quotes escaped, other control
# characters dropped, the lines joined with \n.
mg_json_lines() {
  printf '%s' "$1" | tr -d '\000-\011\013-\037\177' | sed 's/\\/\\\\/g; s/"/\\"/g' |
    awk 'NR > 1 { printf "\\n" } { printf "%s", $0 }'
}

mg_have_agent() {
  [ -f "$MG_BIN" ] && [ -r "$MG_BIN" ] || mg_fail 500 "hub-lite not installed"
}

# The agent's functions, in library mode, with its configuration's defaults.
mg_load() {
  mg_have_agent
  # Read by the agent's file as it loads.
  # shellcheck disable=SC2034
  ZORV_HUB_LITE_TEST=1
  # shellcheck disable=SC1090
  . "$MG_BIN"
  command -v run_commands >/dev/null 2>&1 || mg_fail 500 "hub-lite not installed"
  conf_apply_defaults
}

# action, cmd and catch from the query: split at "&", a later repeat wins, no URL decoding, each
# cut to its own characters and length. One line each.
mg_query() {
  awk "$AWK_QUERY"'BEGIN {
    keys["action"] = keys["cmd"] = keys["catch"] = 1
    query_split(ENVIRON["QUERY_STRING"], keys, val)
    a = val["action"]; gsub(/[^a-z]/, "", a)
    c = val["cmd"]; gsub(/[^a-z_]/, "", c)
    t = val["catch"]; gsub(/[^01]/, "", t)
    print substr(a, 1, 16); print substr(c, 1, 32); print substr(t, 1, 1)
  }'
}

# The body's first min(CONTENT_LENGTH, 4096) bytes, never more: the web server may keep standard
# input open after the body, so nothing here waits for its end.
mg_body() {
  cgi_body "$MG_BODY_MAX" | tr -cd '0-9A-Fa-f:\n'
}

mg_status() {
  if [ -f "$MG_STATE" ] && [ -r "$MG_STATE" ]; then
    mg_head 200
    if cat "$MG_STATE" 2>/dev/null; then
      printf '\r\n'
      return 0
    fi
    # Unreadable after all: the header is out, so the body stays valid JSON.
  else
    mg_head 200
  fi
  printf '%s\r\n' '{"v":1,"event":"none","pending":true}'
}

# The verb runs in a program of its own: a step it leaves for later (the reboot 5 s on) is a
# subshell of whatever shell ran it, and a subshell of this one would inherit the saved copy
# of the answer's stream that a redirection here keeps, so the answer would never end.
MG_VERB='ZORV_HUB_LITE_TEST=1; . "$1"; conf_apply_defaults; run_commands "lan:$2"'

# A package upgrade or a rollback must never depend on this request staying open: the web
# server's script time-out could cut it half-way. It runs in a session of its own.
mg_detach() {
  if command -v setsid >/dev/null 2>&1; then set -- setsid; else set --; fi
  "$@" sh -c "$MG_VERB" sh "$MG_BIN" "$mg_cmd" </dev/null >/dev/null 2>&1 &
}

mg_command() {
  [ -n "$mg_cmd" ] || mg_fail 400 "cmd required"
  mg_have_agent
  _mc_follow=0
  case $mg_cmd in
    self_update | rollback_agent) mg_detach ;;
    *)
      # The verb's log goes to the web server's error stream; nothing of it enters the answer.
      sh -c "$MG_VERB" sh "$MG_BIN" "$mg_cmd" </dev/null >/dev/null
      case $mg_cmd in
        reboot | reboot_modem) ;;
        # The running agent reports the new state at its next pass; a variable set in this
        # short-lived process would do nothing. In a subshell: a failed redirection of ":"
        # would end this shell before it answers.
        *) (: >"$MG_FOLLOWUP") 2>/dev/null && _mc_follow=1 ;;
      esac
      ;;
  esac
  mg_reply 200 "{\"status\":\"ok\",\"ran\":\"$mg_cmd\",\"door\":\"lan\",\"followup\":$_mc_follow}"
}

mg_lockdown_apply() {
  [ -n "$mg_catch" ] || mg_fail 400 "catch=0|1 required"
  _ma_macs=$(mg_body)
  mg_load
  # Only hexadecimal digits and colons are left: splitting at line feeds is all it does.
  # shellcheck disable=SC2086
  set -- $_ma_macs
  lockdown_apply_rules "$mg_catch" "$@" >/dev/null
  case $? in
    0) ;;
    2)
      [ $# -gt "$MG_MAX_MACS" ] && mg_fail 400 "too many approved devices"
      mg_fail 400 "an approved-device entry is not a hardware address"
      ;;
    *) mg_fail 500 "uci is unavailable on this router" ;;
  esac
  mg_reply 200 "{\"status\":\"ok\",\"raw\":\"$(mg_json_lines "$(lockdown_show 2>/dev/null)")\"}"
}

# The configuration holds the key; a router that never reached the cloud has none, and then
# cannot tell a crew member from a stranger on the marina Wi-Fi.
if [ -f "$MG_CONF" ]; then
  # shellcheck disable=SC1090
  . "$MG_CONF" >/dev/null 2>&1
fi
[ -n "${MGMT_KEY:-}" ] || mg_fail 503 "this hub-lite has no management key yet"
[ "${HTTP_AUTHORIZATION:-}" = "Bearer $MGMT_KEY" ] || mg_fail 401 "unauthorized"

{
  read -r mg_action
  read -r mg_cmd
  read -r mg_catch
} <<EOF
$(mg_query)
EOF

case ${REQUEST_METHOD:-GET}:$mg_action in
  GET:status) mg_status ;;
  GET:lockdown)
    mg_load
    mg_reply 200 "{\"raw\":\"$(mg_json_lines "$(lockdown_show 2>/dev/null)")\"}"
    ;;
  POST:command) mg_command ;;
  POST:lockdown) mg_lockdown_apply ;;
  *) mg_fail 404 "no such action" ;;
esac
exit 0
