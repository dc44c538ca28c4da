#!/usr/bin/env bats
# The AT transport and the serial readers against emulated ports, and the bounded run.

bats_require_minimum_version 1.5.0

load lib/agent
load lib/emulators

FIX_A='$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A'

setup() {
  agent_setup
}

teardown() {
  emulators_stop
}

@test "collect_modem asks the four questions once each, in order, and answers in one line" {
  modem_start
  AGENT_VARS=("AT_PORT=$MODEM_PORT")
  run agent_call collect_modem
  [ "$status" -eq 0 ]
  [ "$output" = "LTE -65 -95 10 -10|AT&T|ok|1024 2048" ]
  [ "$(cat "$MODEM_LOG")" = 'AT+QCSQ
AT+COPS?
AT+CPIN?
AT+QGDCNT?' ]
  [ -z "$(ls -A "$T/tmp")" ]
}

@test "collect_modem: no port, nothing; a silent or failing modem leaves its fields empty" {
  AGENT_VARS=("AT_PORT=$T/absent")
  run agent_call collect_modem
  [ "$status" -eq 0 ]
  [ -z "$output" ]
  modem_start '{"AT+QCSQ": null, "AT+COPS?": "ERROR", "AT+CPIN?": {"cme": 10}}'
  AGENT_VARS=("AT_PORT=$MODEM_PORT")
  run agent_call collect_modem
  [ "$output" = "||missing|1024 2048" ]
}

@test "at_cmd sets the port raw without echo, or the modem hears its own replies" {
  # First a stty that does nothing, on a port nobody has set yet: the fault the setting prevents.
  modem_start
  AGENT_VARS=("AT_PORT=$MODEM_PORT")
  fake stty 'exit 0'
  run agent_call at_cmd 'AT+CPIN?' 1
  # The loop goes on after the exchange; a loaded machine may note it late.
  for _ in $(seq 100); do grep -q 'FAULT echo' "$MODEM_LOG" && break; sleep 0.1; done
  grep -q 'FAULT echo' "$MODEM_LOG"
  emulators_stop
  rm "$T/fakes/stty"
  modem_start
  AGENT_VARS=("AT_PORT=$MODEM_PORT")
  run agent_call at_cmd 'AT+CPIN?' 1
  [[ "$output" == *"+CPIN: READY"* ]] || { echo "[$output] $MODEM_PORT $(cat "$MODEM_LOG")" >&2; false; }
  sleep 1
  run ! grep -q FAULT "$MODEM_LOG"
}

@test "at_cmd: a reply slower than the window is not waited for" {
  modem_start '{"AT+QCSQ": {"lines": ["+QCSQ: \"LTE\",-65,-95,150,-10"], "delay": 4}}'
  AGENT_VARS=("AT_PORT=$MODEM_PORT")
  run agent_call at_cmd 'AT+QCSQ' 1
  [ "$status" -eq 0 ]
  [[ "$output" != *"+QCSQ:"* ]]
  [ -z "$(ls -A "$T/tmp")" ]
}

@test "collect_gps at: the modem's fix" {
  modem_start '{"AT+QGPSLOC=2": "+QGPSLOC: 123519.0,41.49292,-71.31263,1.2,62.0,2,0.00,0.0,0.0,160326,09"}'
  AGENT_VARS=("AT_PORT=$MODEM_PORT" GPS_SOURCE=at)
  run agent_call collect_gps
  [ "$status" -eq 0 ]
  [ "$output" = "41.49292 -71.31263 6" ]
}

@test "collect_gps nmea: a pinned receiver, through noise" {
  nmea_start dev "$FIX_A"
  AGENT_VARS=("GPS_DEVICE=$dev" GPS_SOURCE=nmea AT_PORT=/dev/ttyUSB2)
  run agent_call collect_gps
  [ "$status" -eq 0 ]
  [ "$output" = "48.11730 11.51667" ]
}

@test "collect_gps nmea: a receiver too slow to fill the read in its six seconds still gives its fix" {
  NMEA_RATE=1 nmea_start dev "$FIX_A"
  AGENT_VARS=("GPS_DEVICE=$dev" GPS_SOURCE=nmea AT_PORT=/dev/ttyUSB2)
  run agent_call collect_gps
  [ "$status" -eq 0 ]
  [ "$output" = "48.11730 11.51667" ]
}

@test "http_request hands the address and the credentials to curl on its input, not its arguments" {
  # Like curl: the body to the -o file, the -w text (the status) to standard output.
  fake curl 'printf "%s\n" "$@" >'"$T/args"'; cat >'"$T/stdin"'
out=; while [ $# -gt 0 ]; do [ "$1" = -o ] && out=$2; shift; done
echo body >"$out"; printf 503; exit 22'
  printf 'payload' >"$T/body"
  run agent_call http_request POST 'https://cloud.test/api/agent?t=tok-secret' 15 \
    application/json "$T/body" admin 'pa"ss\word'
  [ "$status" -eq 22 ]
  pid=$(sed -n 's|.*zorv-hub-lite\.http\.\([0-9]*\)\.body$|\1|p' "$T/args")
  [ -n "$pid" ]
  [ "$output" = body ]
  [ "$(cat "$T/args")" = '-f
-sS
--max-time
15
-X
POST
-H
Content-Type: application/json
--data-binary
@'"$T/body"'
-o
'"$T/tmp/zorv-hub-lite.http.$pid.body"'
-w
%{http_code}
-K
-' ]
  [ -z "$(ls "$T/tmp")" ]
  [ "$(cat "$T/stdin")" = 'url = "https://cloud.test/api/agent?t=tok-secret"
user = "admin:pa\"ss\\word"' ]
}
