#!/usr/bin/env bats
# Commands carried by a reply: which ones are read, running them in order, their
# acknowledgements, the interval verbs; the hub watchdog's decision.

bats_require_minimum_version 1.5.0

load lib/agent

setup() {
  agent_setup
}

@test "parse_commands: the commands array only, up to its first ], each object's id and verb" {
  local cases=(
    '{"commands":[{"id":"a1","cmd":"report_now"},{"id":"b-2","cmd":"rm -rf"}]}|a1:report_now'
    # Commands anywhere else in the reply are not commands.
    '{"commands":[{"id":"x1","cmd":"report_now"}],"other":[{"id":"z9","cmd":"reboot"}]}|x1:report_now'
    '{"other":[{"id":"z9","cmd":"reboot"}],"commands":[]}|'
    $'{ "commands" : [\n  { "id": "A_1", "cmd": "gps_on" },\n\t{"id":"c-3","cmd":"interval_often"} ] }|A_1:gps_on c-3:interval_often'
    '{"commands":[{"cmd":"reboot"},{"id":"n1"},{"id":"n;2","cmd":"reboot"},{"id":"u1","cmd":"Reboot"}]}|'
    # The verb follows the id.
    '{"commands":[{"cmd":"reboot","id":"q1"},{"id":"q2","cmd":"report_now"}]}|q2:report_now'
    '{"commands":[{"id":"a1","cmd":"reboot"}|'
    '{"commands":"reboot"}|'
    'garbage|'
    '|'
  )
  local c got
  for c in "${cases[@]}"; do
    got=$(agent_pipe parse_commands '%s' "${c%|*}" | tr '\n' ' ')
    [ "${got% }" = "${c##*|}" ] || { printf 'in   %s\nwant %s\ngot  %s\n' "${c%|*}" "${c##*|}" "$got"; false; }
  done
}

@test "run_commands: in order, each id acknowledged once, an unknown verb too; other lines are no commands" {
  run --separate-stderr agent_call eval 'run_commands "a1:report_now
k9:make_coffee
bad id:report_now
x2:
:report_now
a1:report_now
q-2:Report_now
n5"; echo "ack=$PENDING_ACK followup=$FOLLOWUP_REPORT"'
  [ "$status" -eq 0 ]
  [ "$output" = "ack=a1,k9 followup=1" ]
  [ "$stderr" = "zorv-hub-lite: command: report_now
zorv-hub-lite: command: ignoring unknown verb
zorv-hub-lite: command: report_now" ]
  # A reply's commands join the acknowledgements still pending.
  run agent_call eval 'PENDING_ACK=p0; handle_reply "{\"commands\":[{\"id\":\"k9\",\"cmd\":\"make_coffee\"}]}" 2>/dev/null; echo "$PENDING_ACK $FOLLOWUP_REPORT"'
  [ "$output" = "p0,k9 0" ]
}

@test "interval verbs: the running intervals, their lines at the configuration's end, mode 600" {
  local verb gps modem
  printf '# mine\nVID="v1"\nGPS_INTERVAL=120\n  MODEM_INTERVAL=600\nX=1\n' >"$AGENT_CONF"
  chmod 644 "$AGENT_CONF"
  while read -r verb gps modem; do
    run --separate-stderr agent_call eval "conf_apply_defaults; run_commands i1:$verb"'; echo "$GPS_INTERVAL $MODEM_INTERVAL $FOLLOWUP_REPORT"'
    [ "$output" = "$gps $modem 1" ]
    [ "$stderr" = "zorv-hub-lite: command: interval -> gps ${gps}s modem ${modem}s" ]
    [ "$(cat "$AGENT_CONF")" = "# mine
VID=\"v1\"
X=1
GPS_INTERVAL=$gps
MODEM_INTERVAL=$modem" ]
    [ "$(stat -c %a "$AGENT_CONF")" = 600 ]
  done <<'CASES'
interval_saver 1800 3600
interval_regular 900 1800
interval_often 300 600
interval_constant 30 300
CASES
  # The floors hold; without a configuration file none is made.
  rm "$AGENT_CONF"
  run agent_call eval 'set_intervals 10 20 2>/dev/null; echo "$GPS_INTERVAL $MODEM_INTERVAL"'
  [ "$output" = "30 60" ]
  [ ! -e "$AGENT_CONF" ]
}

@test "watch_decide: healthy, failures, threshold, released" {
  local healthy fails threshold released want
  while read -r healthy fails threshold released want; do
    [ "$(agent_call watch_decide "$healthy" "$fails" "$threshold" "$released")" = "$want" ] ||
      { echo "watch_decide $healthy $fails $threshold $released: want $want" >&2; false; }
  done <<'CASES'
1 0 5 1 recover
1 0 5 0 none
0 9 5 1 none
0 5 5 0 release
0 4 5 0 none
CASES
}
