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

# cmds N [ID_PREFIX]: a reply of N commands, ids PREFIX1..PREFIXN, verbs off the list (nothing
# but a log line and an acknowledgement each).
cmds() {
  local n=$1 p=${2:-c} i out='{"commands":['
  for ((i = 1; i <= n; i++)); do out+="{\"id\":\"$p$i\",\"cmd\":\"no_such_verb\"}"; ((i < n)) && out+=,; done
  printf '%s]}' "$out"
}

@test "parse_commands: at most 64 of a reply, the first ones, each id once; an id over 64 characters is none" {
  got=$(cmds 200 | agent_call parse_commands)
  [ "$(wc -l <<<"$got")" -eq 64 ]
  [ "$(head -n1 <<<"$got") $(tail -n1 <<<"$got")" = "c1:no_such_verb c64:no_such_verb" ]
  long=$(printf 'x%.0s' {1..65})
  reply="{\"commands\":[{\"id\":\"d1\",\"cmd\":\"report_now\"},{\"id\":\"d1\",\"cmd\":\"reboot\"},{\"id\":\"$long\",\"cmd\":\"reboot\"},{\"id\":\"${long:1}\",\"cmd\":\"report_now\"}]}"
  [ "$(agent_pipe parse_commands '%s' "$reply" | tr '\n' ' ')" = "d1:report_now ${long:1}:report_now " ]
}

@test "commands: the largest list the bound allows runs whole under busybox; past it the rest wait, unacknowledged" {
  # 64 commands with ids of 62 to 63 characters: about the most one reply may carry.
  local id61 reply
  id61=$(printf 'i%.0s' {1..61})
  reply=$(cmds 64 "${id61}_")
  AGENT_VARS=("REPLY=$reply")
  run --separate-stderr agent_call eval 'handle_reply "$REPLY"; echo "$PENDING_ACK"'
  [ "$status" -eq 0 ]
  [ "$(tr ',' '\n' <<<"$output" | sort -u | wc -l)" -eq 64 ]
  [ "$(grep -c 'ignoring unknown verb' <<<"$stderr")" -eq 64 ]
  # 100: the first 64 run and are acknowledged; the cloud hands out the rest with its next reply.
  AGENT_VARS=("REPLY=$(cmds 100)")
  run --separate-stderr agent_call eval 'handle_reply "$REPLY"; echo "$PENDING_ACK"'
  [ "$output" = "$(seq -s, -f 'c%g' 1 64)" ]
}

@test "send_event: a reply over 64 KiB is not read, with or without its length given; the report counts as sent" {
  # Like curl: the body to the -o file, the status to standard output; 63 when the length given
  # is over --max-filesize.
  fake curl 'cat >/dev/null; out=; max=; while [ $# -gt 0 ]; do case $1 in -o) out=$2 ;; --max-filesize) max=$2 ;; esac; shift; done
echo "$max" >'"$T/max"'
if [ -e '"$T/length"' ]; then printf 200; exit 63; fi
{ printf "{\"commands\":[{\"id\":\"z1\",\"cmd\":\"report_now\"}],\"pad\":\""; head -c 70000 /dev/zero | tr "\0" x; printf "\"}"; } >"$out"; printf 200'
  AGENT_VARS=(VID=v DEVICE_ID=d DEVICE_TOKEN=t WORKER_URL=https://cloud.test)
  for how in chunked length; do
    [ "$how" = length ] && touch "$T/length"
    run --separate-stderr agent_call eval 'PENDING_ACK=p1; send_event ev; echo "rc=$? ack=[$PENDING_ACK] followup=$FOLLOWUP_REPORT"; ls "$TMPDIR"'
    [ "$output" = "rc=0 ack=[] followup=0" ] || { echo "$how: $output / $stderr" >&2; false; }
    [ "$stderr" = "zorv-hub-lite: reply over 65536 bytes — not read" ]
    [ "$(cat "$T/max")" = 65536 ]
  done
}
