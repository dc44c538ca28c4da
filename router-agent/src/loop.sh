# The main loop.
# Part of zorv-hub-lite: router-agent/assemble puts the parts together into the one program.

RELAY_WANTED=0
LOOP_SLEEPER=""

# Runs the drain a USR1 asked for. The handler only sets the flag: a drain never starts inside
# another, and a signal during a drain gives one more drain after it.
relay_pending() {
  while [ "$RELAY_WANTED" = 1 ]; do
    RELAY_WANTED=0
    drain_relay
  done
}

# loop_wait SECONDS: sleeps until the deadline. The sleep runs in the background so a USR1 ends
# the wait at once (ash runs a trap only when the foreground command ends); after the drain it
# asked for, the rest of the same deadline is slept.
loop_wait() {
  _lw_end=$(($(date +%s) + $1))
  _lw_left=$1
  loop_sleep
}

# loop_wait_until EPOCH: the same, up to a deadline (none when it has passed).
loop_wait_until() {
  _lw_end=$1
  _lw_left=$((_lw_end - $(date +%s)))
  if [ "$_lw_left" -gt 0 ]; then
    loop_sleep
  else
    relay_pending
  fi
}

loop_sleep() {
  while :; do
    sleep "$_lw_left" &
    LOOP_SLEEPER=$!
    wait "$LOOP_SLEEPER"
    kill "$LOOP_SLEEPER" 2>/dev/null
    LOOP_SLEEPER=""
    relay_pending
    _lw_left=$((_lw_end - $(date +%s)))
    [ "$_lw_left" -gt 0 ] || break
  done
}

main() {
  # Until the relay tier is known, a USR1 from the receiver must not end the agent.
  trap '' USR1
  load_config
  log "starting (platform=$(detect_platform), gps every ${GPS_INTERVAL}s, modem every ${MODEM_INTERVAL}s)"
  trap '[ -n "$LOOP_SLEEPER" ] && kill "$LOOP_SLEEPER" 2>/dev/null; exit 0' TERM INT
  # A fleet must not tick in lockstep after a regional power cut.
  relay_on && trap 'RELAY_WANTED=1' USR1
  loop_wait $(($$ % 20))
  _mn_modem=$MODEM_INTERVAL
  # The valves keep a clock of their own: a run's cap must be checked on the valve's cadence,
  # not only once per position report. 0: due now.
  _mn_lt_due=0
  while :; do
    push_gps
    linktap_due
    if [ "$_mn_modem" -ge "$MODEM_INTERVAL" ]; then
      push_modem
      report_update_note
      fetch_mgmt_key
      relay_on && drain_relay
      watch_hub
      _mn_modem=0
    fi
    if [ -e "$HUB_LITE_FOLLOWUP" ]; then
      rm -f "$HUB_LITE_FOLLOWUP"
      FOLLOWUP_REPORT=1
    fi
    if [ "$FOLLOWUP_REPORT" = 1 ]; then
      FOLLOWUP_REPORT=0
      log "command follow-up: reporting the new state"
      push_gps
      push_modem
      _mn_modem=0
    fi
    relay_pending
    _mn_gps_due=$(($(date +%s) + GPS_INTERVAL))
    # The sleep ends at the earlier of the next position pass and the next valve pass.
    while linktap_configured && [ "$_mn_lt_due" -lt "$_mn_gps_due" ]; do
      loop_wait_until "$_mn_lt_due"
      linktap_due
    done
    loop_wait_until "$_mn_gps_due"
    _mn_modem=$((_mn_modem + GPS_INTERVAL))
  done
}

# One valve pass when LINKTAP_POLL seconds have passed since the last one began.
linktap_due() {
  linktap_configured || return 0
  _ld_now=$(date +%s)
  [ "$_ld_now" -ge "$_mn_lt_due" ] || return 0
  linktap_tick
  _mn_lt_due=$((_ld_now + LINKTAP_POLL))
  # A pass that outlasted the interval waits at least a second before the next.
  _ld_now=$(date +%s)
  [ "$_mn_lt_due" -gt "$_ld_now" ] || _mn_lt_due=$((_ld_now + 1))
  return 0
}
