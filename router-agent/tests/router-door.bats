#!/usr/bin/env bats
# The LAN management door in a fake router, through the uhttpd stand-in on both listener ports:
# the key, the query, status, verbs, and the lockdown with its allow list, against the uci, opkg
# and recorder stand-ins and the modem emulator.

bats_require_minimum_version 1.5.0

load lib/router
load lib/emulators

T0=1800000000000
PORTS=(8722 8181)
A1=aa:bb:cc:00:00:01
A2=AA:BB:CC:00:00:02

setup() {
  router_setup
  router_door
  KEY=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
  conf "MGMT_KEY=$KEY"
  AUTH=(-H "Authorization: Bearer $KEY")
}

teardown() {
  router_stop
  emulators_stop
}

# conf LINE...: the agent's configuration; its cloud is a closed loopback port.
conf() {
  printf '%s\n' VID=v1 DEVICE_ID=r1 WORKER_URL=https://127.0.0.1:9 "$@" >"$R/etc/zorv-hub-lite.conf"
  chmod 600 "$R/etc/zorv-hub-lite.conf"
}

# up [auto|held]: the router with its clock and both listeners.
up() {
  router_start
  router_clock "$T0" "${1:-auto}"
  router_listen "${PORTS[@]}"
}

# door PORT METHOD QUERY [CURL ARGS...]: one request; sets CODE, LINE (the status line), TYPE and
# BODY (the raw body, CR LF included).
door() {
  local port=$1 method=$2 query=$3 h=$BATS_TEST_TMPDIR/head b=$BATS_TEST_TMPDIR/body
  shift 3
  rm -f "$h" "$b"
  curl -sS --max-time 120 -X "$method" -D "$h" -o "$b" "$@" \
    "http://127.0.0.1:$port/cgi-bin/mgmt?$query"
  LINE=$(head -n1 "$h" | tr -d '\r')
  CODE=$(echo "$LINE" | cut -d' ' -f2)
  TYPE=$(grep -i '^content-type:' "$h" | tr -d '\r' | cut -d' ' -f2-)
  BODY=$(cat "$b"; echo x)
  BODY=${BODY%x}
}

phrase() {
  case $1 in
    200) echo OK ;;
    400) echo "Bad Request" ;;
    401) echo Unauthorized ;;
    404) echo "Not Found" ;;
    500) echo "Internal Server Error" ;;
    503) echo "Service Unavailable" ;;
  esac
}

# answer CODE JSON: the last answer was CODE with its phrase, JSON and a body of JSON and CR LF.
answer() {
  [ "$LINE" = "HTTP/1.1 $1 $(phrase "$1")" ] || { echo "status line: $LINE, want $1" >&2; return 1; }
  [ "$TYPE" = application/json ] || { echo "content type: $TYPE" >&2; return 1; }
  [ "$BODY" = "$2"$'\r\n' ] || { echo "body: $(printf '%q' "$BODY"), want $2" >&2; return 1; }
}

# both METHOD QUERY CODE JSON [CURL ARGS...]: the same answer on both ports.
both() {
  local method=$1 query=$2 code=$3 json=$4 port
  shift 4
  for port in "${PORTS[@]}"; do
    door "$port" "$method" "$query" "$@"
    answer "$code" "$json" || { echo "on port $port: $method ?$query" >&2; return 1; }
  done
}

# The key appears in no log of the router.
key_unlogged() {
  run ! grep -rqF "$KEY" "$R/tmp/.test"
}

@test "no management key: 503 for every request, whatever it carries" {
  conf
  up
  local err='{"error":"this hub-lite has no management key yet"}'
  both GET action=status 503 "$err"
  both POST "action=command&cmd=reboot" 503 "$err" "${AUTH[@]}"
  both GET "" 503 "$err" -H "Authorization: Bearer "
  [ ! -e "$R/tmp/.test/calls" ] || run ! grep -q reboot "$R/tmp/.test/calls"
}

@test "the key: only exactly Bearer and the key passes" {
  up
  local no='{"error":"unauthorized"}'
  both GET action=status 401 "$no" -H "Authorization: bearer $KEY"
  both GET action=status 401 "$no" -H "Authorization: Bearer $KEY "
  both GET action=status 401 "$no" -H "Authorization: Bearer ${KEY%?}"
  both GET action=status 401 "$no"
  both GET action=status 200 '{"v":1,"event":"none","pending":true}' "${AUTH[@]}"
  key_unlogged
  # The request log holds the requests, their Authorization redacted.
  [ "$(jq -r 'select(.headers.Authorization) | .headers.Authorization' \
    "$R/tmp/.test/uhttpd/requests.log" | sort -u)" = "[redacted]" ]
  # A header of another name never reaches the door.
  both GET action=status 401 "$no" -H "X-Authorization: Bearer $KEY"
}

@test "the query: unknown, cut or mis-cased actions and the wrong method are 404" {
  up
  local none='{"error":"no such action"}'
  both GET action=STATUS 404 "$none" "${AUTH[@]}"
  both GET "action=status&action=zzz" 404 "$none" "${AUTH[@]}"
  both GET "action=command&cmd=report_now" 404 "$none" "${AUTH[@]}"
  both POST action=status 404 "$none" "${AUTH[@]}"
  both GET "" 404 "$none" "${AUTH[@]}"
  # Only a-z survive, at most 16 of them; the later repeat wins.
  both GET "action=zzz&action=st%61tus" 404 "$none" "${AUTH[@]}"
  both GET "action=zzz&action=sta-tus" 200 '{"v":1,"event":"none","pending":true}' "${AUTH[@]}"
  [ ! -e "$R/tmp/zorv-hub-lite.followup" ]
}

@test "status: pending before a report, then the state file byte for byte without a modem command" {
  modem_start
  router_dev /dev/ttyUSB2 "$MODEM_PORT"
  up
  both GET action=status 200 '{"v":1,"event":"none","pending":true}' "${AUTH[@]}"
  router_agent push_modem 2>/dev/null || true
  [ -s "$R/tmp/zorv-hub-lite.state" ]
  grep -q '"rssi":"-65"' "$R/tmp/zorv-hub-lite.state"
  local before
  before=$(wc -l <"$MODEM_LOG")
  [ "$before" -gt 0 ]
  for port in "${PORTS[@]}"; do
    door "$port" GET action=status "${AUTH[@]}"
    [ "$LINE" = "HTTP/1.1 200 OK" ] && [ "$TYPE" = application/json ]
    cmp <(printf '%s' "$BODY") <(cat "$R/tmp/zorv-hub-lite.state"; printf '\r\n')
  done
  [ "$(wc -l <"$MODEM_LOG")" -eq "$before" ]
  # It needs no agent program.
  rm "$R/usr/bin/zorv-hub-lite"
  door 8181 GET action=status "${AUTH[@]}"
  [ "$CODE" = 200 ]
  cmp <(printf '%s' "$BODY") <(cat "$R/tmp/zorv-hub-lite.state"; printf '\r\n')
}

@test "lockdown read: the dump as one JSON string, escaped and joined; ZORV_LK_NONE without uci" {
  router_uci
  # A rule name with quotes, a backslash and a tab.
  printf '%s\n' 'firewall.cfg0f92bd=rule' \
    "firewall.cfg0f92bd.name='zorv_lk_x \"q\" \\b"$'\t'"t'" >>"$R/etc/config/firewall"
  up
  local raw
  raw=$(router_run sh -c "uci show firewall | grep -E 'zorv_lk|src_mac'" |
    jq -Rs 'sub("\n$"; "") | gsub("\t"; "")')
  [[ $raw == *'\"q\" \\b'* && $raw == *'\n'* ]]
  both GET action=lockdown 200 "{\"raw\":$raw}" "${AUTH[@]}"
  jq -e .raw <<<"$BODY" >/dev/null
  rm "$R/sbin/uci"
  both GET action=lockdown 200 '{"raw":"ZORV_LK_NONE"}' "${AUTH[@]}"
}

@test "without the agent program every action that needs it is 500" {
  router_uci
  up
  rm "$R/usr/bin/zorv-hub-lite"
  local gone='{"error":"hub-lite not installed"}'
  both GET action=lockdown 500 "$gone" "${AUTH[@]}"
  both POST "action=command&cmd=report_now" 500 "$gone" "${AUTH[@]}"
  both POST "action=lockdown&catch=1" 500 "$gone" "${AUTH[@]}" --data-binary "$A1"
  [ ! -e "$R/tmp/zorv-hub-lite.followup" ]
}

@test "reboot: answered with followup 0 before the recorder logs the reboot 5 virtual seconds on" {
  up held
  for port in "${PORTS[@]}"; do
    door "$port" POST "action=command&cmd=reboot" "${AUTH[@]}"
    answer 200 '{"status":"ok","ran":"reboot","door":"lan","followup":0}'
  done
  [ ! -e "$R/tmp/zorv-hub-lite.followup" ]
  run ! grep -q '^reboot' "$R/tmp/.test/calls"
  router_run vclock advance 5
  for ((i = 0; i < 200; i++)); do
    [ "$(grep -c '^reboot' "$R/tmp/.test/calls" 2>/dev/null)" = 2 ] && break
    sleep 0.05
  done
  [ "$(grep '^reboot' "$R/tmp/.test/calls")" = "reboot  @$((T0 + 5000))
reboot  @$((T0 + 5000))" ]
}

@test "verbs: the follow-up marker, an unknown verb dropped, cmd required, an interval verb" {
  up
  for port in "${PORTS[@]}"; do
    rm -f "$R/tmp/zorv-hub-lite.followup"
    door "$port" POST "action=command&cmd=report_now" "${AUTH[@]}"
    answer 200 '{"status":"ok","ran":"report_now","door":"lan","followup":1}'
    [ -e "$R/tmp/zorv-hub-lite.followup" ]
  done
  : >"$R/tmp/.test/uhttpd/stderr"
  both POST "action=command&cmd=Report-Now!" 200 \
    '{"status":"ok","ran":"eportow","door":"lan","followup":1}' "${AUTH[@]}"
  [ "$(grep -c 'command: ignoring unknown verb' "$R/tmp/.test/uhttpd/stderr")" -eq 2 ]
  both POST "action=command" 400 '{"error":"cmd required"}' "${AUTH[@]}"
  both POST "action=command&cmd=-!" 400 '{"error":"cmd required"}' "${AUTH[@]}"
  door 8181 POST "action=command&cmd=interval_often" "${AUTH[@]}"
  answer 200 '{"status":"ok","ran":"interval_often","door":"lan","followup":1}'
  [ "$(tail -n2 "$R/etc/zorv-hub-lite.conf")" = "GPS_INTERVAL=300
MODEM_INTERVAL=600" ]
  grep -qx "MGMT_KEY=$KEY" "$R/etc/zorv-hub-lite.conf"
  # A marker that cannot be made is not claimed.
  rm -f "$R/tmp/zorv-hub-lite.followup"
  chmod 555 "$R/tmp"
  door 8722 POST "action=command&cmd=report_now" "${AUTH[@]}"
  chmod 755 "$R/tmp"
  answer 200 '{"status":"ok","ran":"report_now","door":"lan","followup":0}'
  [ ! -e "$R/tmp/zorv-hub-lite.followup" ]
  key_unlogged
}

@test "self_update runs detached: answered at once while opkg's update hangs" {
  router_opkg
  printf 'hang\n' >"$R/tmp/.test/opkg/update"
  up
  door 8181 POST "action=command&cmd=self_update" "${AUTH[@]}"
  answer 200 '{"status":"ok","ran":"self_update","door":"lan","followup":0}'
  [ ! -e "$R/tmp/zorv-hub-lite.followup" ]
  for ((i = 0; i < 600; i++)); do
    grep -qx update "$R/tmp/.test/opkg.log" 2>/dev/null && break
    sleep 0.05
  done
  [ "$(cat "$R/tmp/.test/opkg.log")" = update ]
  # Still running after the answer, with opkg hanging: the request never waited for it.
  router_run pgrep -f '[r]un_commands.*self_update' >/dev/null
  door 8722 POST "action=command&cmd=rollback_agent" "${AUTH[@]}"
  answer 200 '{"status":"ok","ran":"rollback_agent","door":"lan","followup":0}'
}

# macs N: N valid addresses, one a line.
macs() {
  local i
  for ((i = 0; i < $1; i++)); do printf 'aa:bb:cc:00:%02x:%02x\n' $((i / 256)) $((i % 256)); done
}

@test "lockdown apply: catch required, the list's faults, and no uci" {
  router_uci
  up
  both POST action=lockdown 400 '{"error":"catch=0|1 required"}' "${AUTH[@]}" --data-binary "$A1"
  both POST "action=lockdown&catch=2" 400 '{"error":"catch=0|1 required"}' "${AUTH[@]}"
  both POST "action=lockdown&catch=1" 400 '{"error":"too many approved devices"}' "${AUTH[@]}" \
    --data-binary "$(macs 65)"
  both POST "action=lockdown&catch=1" 400 \
    '{"error":"an approved-device entry is not a hardware address"}' "${AUTH[@]}" \
    --data-binary $'12:34:56:78:9a\n'"$A1"
  run ! grep -qs '^firewall reload' "$R/tmp/.test/calls"
  rm "$R/sbin/uci"
  both POST "action=lockdown&catch=1" 500 '{"error":"uci is unavailable on this router"}' \
    "${AUTH[@]}" --data-binary "$A1"
}

# allow_rules: the committed src_mac lines of the lockdown's allow rules.
allow_macs() {
  grep -o "src_mac='[^']*'" "$R/etc/config/firewall" | sort
}

@test "lockdown apply: two addresses after the 11 s wait, also while standard input stays open" {
  router_uci noguest
  up
  local keep
  for keep in no yes; do
    if [ "$keep" = yes ]; then touch "$R/tmp/.test/uhttpd/keep-stdin"; fi
    for port in "${PORTS[@]}"; do
      local t0
      t0=$(router_run vclock now)
      door "$port" POST "action=lockdown&catch=1" "${AUTH[@]}" --data-binary "$A1"$'\r\n'"$A2"
      [ "$CODE" = 200 ] || { echo "keep-stdin $keep, port $port: $LINE $BODY" >&2; false; }
      [ $(($(router_run vclock now) - t0)) -ge 11000 ]
      local raw
      raw=$(router_run sh -c "uci show firewall | grep -E 'zorv_lk|src_mac'" | jq -Rs 'sub("\n$"; "")')
      answer 200 "{\"status\":\"ok\",\"raw\":$raw}"
      jq -r .raw <<<"$BODY" | grep -qF "src_mac='$A1'"
      jq -r .raw <<<"$BODY" | grep -qF "src_mac='$A2'"
    done
  done
  # The fixture's own src_mac rule, then the two allowed.
  [ "$(allow_macs | grep -ci 'aa:bb:cc:00:00:0')" = 2 ]
  key_unlogged
}

@test "lockdown apply: the body is cut at 4096 bytes" {
  router_uci noguest
  up
  local pad
  pad=$(head -c $((4096 - 18)) /dev/zero | tr '\0' z)
  # The bad entry lies past byte 4096 of a 5000-byte body: it is never read.
  local body="$A1"$'\n'"$pad"$'\n'"12:34"
  body+=$(head -c $((5000 - ${#body})) /dev/zero | tr '\0' z)
  [ "${#body}" -eq 5000 ]
  door 8181 POST "action=lockdown&catch=1" "${AUTH[@]}" --data-binary "$body"
  [ "$CODE" = 200 ] || { echo "$LINE $BODY" >&2; false; }
  jq -r .raw <<<"$BODY" | grep -qF "src_mac='$A1'"
  # The same entry inside the first 4096 bytes is.
  door 8181 POST "action=lockdown&catch=1" "${AUTH[@]}" --data-binary "$A1"$'\n12:34\n'"$pad"
  answer 400 '{"error":"an approved-device entry is not a hardware address"}'
}

@test "the uhttpd stand-in: the CGI environment, path information, a bare status, files" {
  mkdir -p "$R/www/zorv/api"
  printf '#!/bin/sh\nprintf "Status: 201 Made\\r\\nX-Seen: yes\\r\\n\\r\\n"\nenv | sort\n' \
    >"$R/www/zorv/api/hub"
  printf '#!/bin/sh\nprintf "Status: 503\\r\\n\\r\\nbare"\n' >"$R/www/zorv/cgi-bin/bare"
  chmod 755 "$R/www/zorv/api/hub" "$R/www/zorv/cgi-bin/bare"
  printf 'hello\n' >"$R/www/zorv/index.html"
  up
  local out
  out=$(curl -sS -i --max-time 30 -H 'Cookie: c=1' -H 'X-Other: 1' -H 'Content-Type: text/plain' \
    --data-binary abc "http://127.0.0.1:8722/api/hub/ping/more?x=1" | tr -d '\r')
  [[ $out == "HTTP/1.1 201 Made"* ]]
  [[ $out == *$'\nX-Seen: yes\n'* ]]
  local want
  for want in REQUEST_METHOD=POST QUERY_STRING=x=1 CONTENT_LENGTH=3 CONTENT_TYPE=text/plain \
    PATH_INFO=/ping/more SCRIPT_NAME=/api/hub REMOTE_ADDR=127.0.0.1 SERVER_PORT=8722 HTTP_COOKIE=c=1; do
    [[ $out == *$'\n'"$want"$'\n'* ]] || { echo "no $want in: $out" >&2; false; }
  done
  [[ $out != *HTTP_X_OTHER* && $out != *ZORV_* ]]
  [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:8181/cgi-bin/bare")" = 200 ]
  [ "$(curl -s "http://127.0.0.1:8181/")" = hello ]
  [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:8181/cgi-bin/none")" = 404 ]
  [ "$(curl -s -o /dev/null -w '%{http_code}' --path-as-is "http://127.0.0.1:8181/../etc/passwd")" = 403 ]
}
