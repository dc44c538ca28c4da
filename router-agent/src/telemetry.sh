# Telemetry: the report requests and their replies, WAN usage, the door's state file.
# Part of zorv-hub-lite: router-agent/assemble puts the parts together into the one program.

# build_report_url EVENT PARAMS: the device token's road when there is one, else the vehicle key's.
build_report_url() {
  if [ -n "${DEVICE_TOKEN:-}" ]; then
    printf '%s/api/agent?vid=%s&device=%s&event=%s&t=%s' "$WORKER_URL" "$VID" "$DEVICE_ID" "$1" \
      "$DEVICE_TOKEN"
  else
    printf '%s/api/shelly?vid=%s&device=%s&event=%s&k=%s' "$WORKER_URL" "$VID" "$DEVICE_ID" "$1" \
      "${VEHICLE_KEY:-}"
  fi
  [ -n "${2:-}" ] && printf '&%s' "$2"
  printf '\n'
}

# cloud_request ARGS...: http_request to the cloud, its reply held to CLOUD_REPLY_MAX. A request
# the cloud took whose reply is over the bound succeeds with an empty reply: the cloud has the
# report and its acknowledgements, and whatever the reply carried comes again with the next one.
cloud_request() {
  HTTP_MAX_BYTES=$CLOUD_REPLY_MAX
  http_request "$@" 2>/dev/null
  _cr_rc=$?
  HTTP_MAX_BYTES=""
  if [ "$_cr_rc" = 63 ]; then
    case $HTTP_CODE in
      2??)
        log "reply over $CLOUD_REPLY_MAX bytes — not read"
        return 0
        ;;
    esac
  fi
  return "$_cr_rc"
}

# send_event EVENT PARAMS: one report; a failed one is dropped (the next pass has fresher data).
send_event() {
  _se_url=$(build_report_url "$1" "${2:-}")
  [ -n "$PENDING_ACK" ] && _se_url="$_se_url&ack=$PENDING_ACK"
  _se_reply="${TMPDIR:-/tmp}/zorv-hub-lite.reply.$$"
  cloud_request GET "$_se_url" 15 >"$_se_reply"
  _se_rc=$?
  if [ "$_se_rc" -ne 0 ]; then
    rm -f "$_se_reply"
    log "send $1 failed (curl rc=$_se_rc; will retry next tick)"
    return 1
  fi
  PENDING_ACK=""
  _se_body=$(cat "$_se_reply")
  rm -f "$_se_reply"
  handle_reply "$_se_body"
  return 0
}

# A report's reply: its commands, then the anchor watch's configuration.
handle_reply() {
  reply_commands "$1"
  case $1 in
    *'"anchor"'*)
      # shellcheck disable=SC2046 # the words of the configuration
      apply_anchor $(printf '%s' "$1" | parse_anchor)
      ;;
  esac
  return 0
}

# A batch's reply: its commands first, then the valve profiles, so a verb and a profile change
# in one reply act as the verb, then the state.
handle_batch_reply() {
  reply_commands "$1"
  case $1 in
    *'"linktap"'*) lt_apply_profiles "$(printf '%s' "$1" | lt_parse_profiles)" ;;
  esac
  return 0
}

push_gps() {
  _pg_fix=$(collect_gps)
  if [ -z "$_pg_fix" ]; then
    log "no GPS fix this tick"
    return 0
  fi
  # shellcheck disable=SC2086
  set -- $_pg_fix
  _pg_params="lat=$1&lon=$2"
  [ -n "${3:-}" ] && _pg_params="$_pg_params&acc=$3"
  _pg_sig=$(anchor_sig)
  _pg_params="$_pg_params&anchorsig=${_pg_sig:-0}"
  [ "${_pg_sig:-0}" != 0 ] && _pg_params="$_pg_params&anchorwatch=1"
  send_event gps.measurement "$_pg_params"
  # After the send, so a watch armed by this very reply judges this fix.
  check_anchor "$1" "$2" "${3:-}"
}

push_modem() {
  _pm_all=$(collect_modem)
  [ -n "$_pm_all" ] || return 0
  _pm_sig=${_pm_all%%|*}
  _pm_rest=${_pm_all#*|}
  _pm_car=${_pm_rest%%|*}
  _pm_rest=${_pm_rest#*|}
  _pm_sim=${_pm_rest%%|*}
  _pm_data=${_pm_rest#*|}
  _pm_p="up=1"
  # shellcheck disable=SC2086
  set -- $_pm_sig
  [ -n "${1:-}" ] && _pm_p="$_pm_p&mode=$(printf '%s' "$1" | urlencode_spaces)"
  [ -n "${2:-}" ] && _pm_p="$_pm_p&rssi=$2"
  [ -n "${3:-}" ] && _pm_p="$_pm_p&rsrp=$3"
  [ -n "${4:-}" ] && _pm_p="$_pm_p&sinr=$4"
  [ -n "${5:-}" ] && _pm_p="$_pm_p&rsrq=$5"
  [ -n "$_pm_car" ] && _pm_p="$_pm_p&carrier=$(printf '%s' "$_pm_car" | urlencode_spaces)"
  [ -n "$_pm_sim" ] && _pm_p="$_pm_p&sim=$_pm_sim"
  # shellcheck disable=SC2086
  set -- $_pm_data
  if [ -n "${2:-}" ]; then
    # awk's doubles: the counters may pass what a 32-bit shell's arithmetic holds.
    _pm_p="$_pm_p&dataMb=$(awk -v a="$1" -v b="$2" 'BEGIN { printf "%d", (a + b) / 1048576 }')"
  fi
  _pm_p="$_pm_p&av=$HUB_LITE_VERSION"
  _pm_wan=$(collect_wan_usage)
  [ -n "$_pm_wan" ] && _pm_p="$_pm_p&$_pm_wan"
  # The door's answer is true whether or not the uplink works.
  write_state modem.measurement "$_pm_p"
  send_event modem.measurement "$_pm_p"
}

# wan_kind NAME: sets WAN_KIND to cellular, wired, wifi or other.
wan_kind() {
  case $1 in
    wwan* | rmnet* | usb*) WAN_KIND=cellular ;;
    eth0 | wan | eth0.2) WAN_KIND=wired ;;
    apcli* | sta* | wlan*) WAN_KIND=wifi ;;
    *) WAN_KIND=other ;;
  esac
}

# wan_delta PREVIOUS CURRENT: bytes since the last reading. A first sight only records the
# baseline; a counter below the stored one was reset and counts from zero.
wan_delta() {
  _wd_prev=$(file_int "$1" "") _wd_now=$(file_int "$2" 0)
  if [ -z "$_wd_prev" ]; then
    echo 0
  elif [ "$_wd_now" -lt "$_wd_prev" ]; then
    echo "$_wd_now"
  else
    echo $((_wd_now - _wd_prev))
  fi
}

collect_wan_usage() {
  _wu_dev=$(ip route show default 2>/dev/null |
    awk '{ for (i = 1; i < NF; i++) if ($i == "dev") { print $(i + 1); exit } }')
  _wu_cell=0 _wu_wired=0 _wu_wifi=0
  mkdir -p "$WAN_STATE_DIR" 2>/dev/null
  for _wu_if in /sys/class/net/*; do
    _wu_name=${_wu_if##*/}
    case $_wu_name in lo | br-* | '*') continue ;; esac
    # Bridge ports are the access point's radios and the LAN ports.
    [ -e "$_wu_if/brport" ] && continue
    wan_kind "$_wu_name"
    [ "$WAN_KIND" = other ] && continue
    read -r _wu_rx 2>/dev/null <"$_wu_if/statistics/rx_bytes" || continue
    read -r _wu_tx 2>/dev/null <"$_wu_if/statistics/tx_bytes" || continue
    _wu_rx=$(file_int "$_wu_rx" "") _wu_tx=$(file_int "$_wu_tx" "")
    [ -n "$_wu_rx" ] && [ -n "$_wu_tx" ] || continue
    _wu_total=$((_wu_rx + _wu_tx))
    _wu_prev=""
    [ -f "$WAN_STATE_DIR/$_wu_name" ] && read -r _wu_prev <"$WAN_STATE_DIR/$_wu_name"
    _wu_kb=$(($(wan_delta "$_wu_prev" "$_wu_total") / 1024))
    printf '%s\n' "$_wu_total" >"$WAN_STATE_DIR/$_wu_name" 2>/dev/null
    case $WAN_KIND in
      cellular) _wu_cell=$((_wu_cell + _wu_kb)) ;;
      wired) _wu_wired=$((_wu_wired + _wu_kb)) ;;
      wifi) _wu_wifi=$((_wu_wifi + _wu_kb)) ;;
    esac
  done
  _wu_out=""
  if [ -n "$_wu_dev" ]; then
    wan_kind "$_wu_dev"
    _wu_out="wanSrc=$WAN_KIND"
  fi
  [ "$_wu_cell" -gt 0 ] && _wu_out="$_wu_out&wanKb_cellular=$_wu_cell"
  [ "$_wu_wired" -gt 0 ] && _wu_out="$_wu_out&wanKb_wired=$_wu_wired"
  [ "$_wu_wifi" -gt 0 ] && _wu_out="$_wu_out&wanKb_wifi=$_wu_wifi"
  [ -n "$_wu_out" ] && printf '%s\n' "${_wu_out#&}"
  return 0
}

# Shared by the state file and the spool: decodes %XX (either case) and leaves any other % as
# it is; with plus set, + is a space.
AWK_URLDECODE='
function urldecode(v, plus,   out, h, c1, c2) {
  if (plus) gsub(/\+/, " ", v)
  out = ""
  while (match(v, /%[0-9A-Fa-f][0-9A-Fa-f]/)) {
    h = tolower(substr(v, RSTART + 1, 2))
    c1 = index("0123456789abcdef", substr(h, 1, 1)) - 1
    c2 = index("0123456789abcdef", substr(h, 2, 1)) - 1
    out = out substr(v, 1, RSTART - 1) sprintf("%c", c1 * 16 + c2)
    v = substr(v, RSTART + 3)
  }
  return out v
}
function dropctl(v) {
  if (CTL == "") CTL = "[" sprintf("%c", 1) "-" sprintf("%c", 31) sprintf("%c", 127) "]"
  gsub(CTL, "", v)
  return v
}
function joinsplit(v, sep, with,   n, p, i, out) {
  n = split(v, p, sep)
  out = p[1]
  for (i = 2; i <= n; i++) out = out with p[i]
  return out
}
'

# write_state EVENT PARAMS: the door's copy of the last modem report, as the cloud was told it
# (decoded), replaced by rename so a reader never sees half of it.
write_state() {
  _ws_tmp="$HUB_LITE_STATE.$$"
  printf '%s\n' "$2" | awk -v ev="$1" -v ts="$(date +%s)" -v av="$HUB_LITE_VERSION" \
    "$AWK_URLDECODE"'
    {
      n = split($0, kv, "&")
      for (i = 1; i <= n; i++) {
        eq = index(kv[i], "=")
        if (eq < 2) continue
        k = substr(kv[i], 1, eq - 1); v = substr(kv[i], eq + 1)
        if (k == "av") continue
        k = clean(urldecode(k, 0)); v = clean(urldecode(v, 0))
        if (k == "" || v == "") continue
        out = out ",\"" k "\":\"" v "\""
      }
    }
    function clean(s) {
      gsub(/"/, "", s)
      s = joinsplit(s, "\\", "")
      return dropctl(s)
    }
    END { printf "{\"v\":1,\"event\":\"%s\",\"ts\":%s,\"av\":\"%s\"%s}\n", ev, ts, av, out }' \
    >"$_ws_tmp" 2>/dev/null && mv -f "$_ws_tmp" "$HUB_LITE_STATE" 2>/dev/null
  _ws_rc=$?
  rm -f "$_ws_tmp" 2>/dev/null
  return "$_ws_rc"
}
