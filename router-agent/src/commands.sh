# Commands carried by replies: reading, running and acknowledging them; the management key.
# Part of zorv-hub-lite: router-agent/assemble puts the parts together into the one program.

# The most commands one reply may carry, and the longest id: the cloud's queue hands out at most
# this many per reply, and the rest come with the next one (unacknowledged, they stay queued).
CMD_MAX=64
CMD_ID_MAX=64
# The largest reply of the cloud the agent reads (a full list of commands takes a few KiB).
CLOUD_REPLY_MAX=65536

# A reply on standard input to one "id:verb" line per command, at most CMD_MAX, each id once.
# Only the array named commands is read, and only up to its first "]" (neither an id nor a verb
# can hold one): whatever else the reply carries is no command. Commands past CMD_MAX are left
# unacknowledged for the next reply. Linear in the reply: split once, never cut from the front.
parse_commands() {
  tr -d ' \t\r\n' | awk -v max="$CMD_MAX" -v idmax="$CMD_ID_MAX" '
    { text = text $0 }
    END {
      at = index(text, "\"commands\":[")
      if (at == 0) exit
      text = substr(text, at + 12)
      stop = index(text, "]")
      if (stop == 0) exit
      n = split(substr(text, 1, stop - 1), objs, /[}],[{]/)
      for (i = 1; i <= n && out < max; i++) {
        obj = objs[i]
        if (!match(obj, /"id":"[A-Za-z0-9_-]+"/)) continue
        id = substr(obj, RSTART + 6, RLENGTH - 7)
        obj = substr(obj, RSTART + RLENGTH)
        if (length(id) > idmax || (id in seen)) continue
        if (!match(obj, /"cmd":"[a-z_]+"/)) continue
        seen[id] = 1
        out++
        print id ":" substr(obj, RSTART + 7, RLENGTH - 8)
      }
    }'
}

# run_commands LINES: runs each "id:verb" line in order and queues its id for acknowledgement,
# whether the verb is known or not. A line of any other form is no command and is not
# acknowledged (the ids ride in a query string). The lines are read once, in the current shell.
run_commands() {
  while IFS= read -r _ru_line; do
    case $_ru_line in *:*) ;; *) continue ;; esac
    _ru_id=${_ru_line%%:*}
    _ru_verb=${_ru_line#*:}
    case $_ru_id in '' | *[!A-Za-z0-9_-]*) continue ;; esac
    case $_ru_verb in '' | *[!a-z_]*) continue ;; esac
    run_verb "$_ru_verb" </dev/null
    case ",$PENDING_ACK," in
      *",$_ru_id,"*) ;;
      *) PENDING_ACK="$PENDING_ACK${PENDING_ACK:+,}$_ru_id" ;;
    esac
  done <<EOF
$1
EOF
  return 0
}

# The commands of a report's or a batch's reply (most replies have none: no process for those).
reply_commands() {
  case $1 in *'"commands"'*) ;; *) return 0 ;; esac
  _rp_lines=$(printf '%s' "$1" | parse_commands)
  [ -n "$_rp_lines" ] && run_commands "$_rp_lines"
  return 0
}

# run_verb VERB: one verb of the allow list. Its failures are logged (AT and service steps fail
# silently); the caller acknowledges it all the same.
run_verb() {
  case $1 in
    report_now)
      log "command: report_now"
      FOLLOWUP_REPORT=1
      ;;
    self_update)
      log "command: self_update"
      self_update
      ;;
    rollback_agent)
      log "command: rollback_agent"
      restore_hub_lite requested
      ;;
    reboot)
      log "command: reboot"
      later 5 reboot
      ;;
    reboot_modem)
      log "command: reboot_modem"
      at_cmd 'AT+CFUN=1,1' 5 >/dev/null 2>&1
      ;;
    reset_data)
      log "command: reset_data"
      at_cmd 'AT+QGDCNT=0' 3 >/dev/null 2>&1
      FOLLOWUP_REPORT=1
      ;;
    local_admin_off)
      log "command: local_admin_off — disabling ssh + vendor web UI"
      local_admin_off
      FOLLOWUP_REPORT=1
      ;;
    local_admin_on)
      log "command: local_admin_on — restoring ssh + vendor web UI"
      local_admin_on
      FOLLOWUP_REPORT=1
      ;;
    interval_saver) set_intervals 1800 3600 ;;
    interval_regular) set_intervals 900 1800 ;;
    interval_often) set_intervals 300 600 ;;
    interval_constant) set_intervals 30 300 ;;
    lockdown_on)
      log "command: lockdown_on"
      # A hub that fails later may release this lockdown again.
      if apply_lockdown; then
        rm -f "$HUB_WATCH_RELEASED"
      else
        log "lockdown_on: uci unavailable"
      fi
      FOLLOWUP_REPORT=1
      ;;
    lockdown_off)
      log "command: lockdown_off"
      release_lockdown || log "lockdown_off: nothing to release"
      FOLLOWUP_REPORT=1
      ;;
    gps_on)
      log "command: gps_on"
      at_cmd 'AT+QGPSCFG="autogps",1' 3 >/dev/null 2>&1
      at_cmd 'AT+QGPS=1' 3 >/dev/null 2>&1
      FOLLOWUP_REPORT=1
      ;;
    *) log "command: ignoring unknown verb" ;;
  esac
  return 0
}

# later SECONDS CMD...: CMD after SECONDS, in the background and cut off from this process's
# standard streams, so whoever reads the verb's output (the door) has its end at once. The wait
# runs in a new sh, not a subshell: a subshell keeps the copies of the streams that the shell
# saved around a redirection, and would hold the reader's end open until CMD ran.
later() {
  sh -c 'sleep "$0" && exec "$@"' "$@" </dev/null >/dev/null 2>&1 &
}

# The agent's service restarted 2 s later, where the router has one.
restart_later() {
  [ -x "$HUB_LITE_INIT" ] && later 2 "$HUB_LITE_INIT" restart
  return 0
}

# set_intervals GPS MODEM: the running loop's intervals (with their floors) and, so that a
# restart keeps them, the configuration's.
set_intervals() {
  log "command: interval -> gps ${1}s modem ${2}s"
  set_loop_intervals "$1" "$2"
  [ -f "$CONF" ] &&
    conf_replace_keys "$CONF" "GPS_INTERVAL=$GPS_INTERVAL" "MODEM_INTERVAL=$MODEM_INTERVAL"
  FOLLOWUP_REPORT=1
}

# The router's management key, asked for once and kept in the configuration. Succeeds when a key
# is held; the older VEHICLE_KEY road cannot ask for one.
fetch_mgmt_key() {
  [ -n "${MGMT_KEY:-}" ] && return 0
  [ -n "${DEVICE_TOKEN:-}" ] || return 1
  _fk_body=$(http_request GET \
    "$WORKER_URL/api/agent/mgmt-key?vid=$VID&device=$DEVICE_ID&t=$DEVICE_TOKEN" 10 2>/dev/null) ||
    return 1
  _fk_key=$(printf '%s' "$_fk_body" | tr -d ' \t\r\n' |
    sed -n 's/.*"key":"\([0-9a-f]*\)".*/\1/p')
  [ ${#_fk_key} -eq 64 ] || return 1
  # Not held unless written: the next modem pass asks again.
  if [ -f "$CONF" ] && ! conf_replace_keys "$CONF" "MGMT_KEY=$_fk_key"; then
    log "management key not stored: the configuration could not be rewritten"
    return 1
  fi
  MGMT_KEY=$_fk_key
  log "management key stored — the app can now reach this hub-lite directly on the LAN"
}
