# The hub watchdog: releases the lockdown once when the hub stops answering.
# Part of zorv-hub-lite: router-agent/assemble puts the parts together into the one program.

# watch_decide HEALTHY FAILS THRESHOLD RELEASED: release, recover or none.
watch_decide() {
  if [ "$1" = 1 ]; then
    if [ "$4" = 1 ]; then echo recover; else echo none; fi
  elif [ "$4" = 1 ] || [ "$2" -lt "$3" ]; then
    echo none
  else
    echo release
  fi
}

# One watchdog step: a run of failed hub probes releases the lockdown (the hub may be the
# vessel's only road to the cloud). It never re-arms it: each apply reloads the firewall, and a
# hub that restarts every few minutes would flap it.
watch_hub() {
  [ "${BANDWIDTH_SAVER:-0}" = 1 ] && return 0
  [ -n "${HUB_WATCH_URL:-}" ] || return 0
  _wh_fails=""
  [ -f "$HUB_WATCH_FAILS_FILE" ] && read -r _wh_fails 2>/dev/null <"$HUB_WATCH_FAILS_FILE"
  _wh_fails=$(conf_int "$_wh_fails" 0)
  _wh_released=0
  [ -e "$HUB_WATCH_RELEASED" ] && _wh_released=1
  if http_request GET "$HUB_WATCH_URL" 8 >/dev/null 2>&1; then
    _wh_healthy=1 _wh_fails=0
  else
    _wh_healthy=0 _wh_fails=$((_wh_fails + 1))
  fi
  printf '%s\n' "$_wh_fails" >"$HUB_WATCH_FAILS_FILE" 2>/dev/null
  case $(watch_decide "$_wh_healthy" "$_wh_fails" "${HUB_WATCH_FAILS:-5}" "$_wh_released") in
    release)
      # Also when there was nothing to release: the release is not tried again every step.
      : >"$HUB_WATCH_RELEASED"
      if release_lockdown; then
        log "hub unreachable ${_wh_fails}x — RELEASED lockdown so the vehicle keeps reporting"
        send_event hub.offline released=1
      else
        log "hub unreachable ${_wh_fails}x — no lockdown rules to release"
        send_event hub.offline released=0
      fi
      ;;
    recover)
      rm -f "$HUB_WATCH_RELEASED"
      log "hub is answering again (network restrictions stay OFF until re-applied in the app)"
      send_event hub.online rearmed=0
      ;;
  esac
  return 0
}
