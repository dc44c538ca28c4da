#!/usr/bin/env bats
# Position sources and the modem on a fake router, devices at the router's own paths.

load lib/router
load lib/emulators

FIX_A='$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A'
FIX_B='$GPRMC,123520,A,4129.5752,N,07118.7578,W,0.0,0.0,230394,,*1C'
LOC='+QGPSLOC: 123519.0,41.49292,-71.31263,1.2,62.0,2,0.00,0.0,0.0,160326,09'

setup() {
  router_setup
}

teardown() {
  router_stop
  emulators_stop
}

conf() {
  printf '%s\n' "$@" >"$R/etc/zorv-hub-lite.conf"
}

@test "detect_platform: the override wins, then the GL.iNet markers, else generic" {
  router_start
  run router_agent detect_platform
  [ "$output" = generic ]
  run router_agent PLATFORM=generic detect_platform
  [ "$output" = generic ]
  mkdir "$R/etc/gl-metadata"
  run router_agent detect_platform
  [ "$output" = glinet ]
  rmdir "$R/etc/gl-metadata"
  touch "$R/etc/glversion"
  run router_agent detect_platform
  [ "$output" = glinet ]
  conf PLATFORM=generic
  run router_agent detect_platform
  [ "$output" = generic ]
}

@test "collect_modem at the router's AT port; no AT port, nothing" {
  modem_start
  router_dev /dev/ttyUSB2 "$MODEM_PORT"
  router_start
  run router_agent collect_modem
  [ "$output" = "LTE -65 -95 10 -10|AT&T|ok|1024 2048" ]
  [ "$(cat "$MODEM_LOG")" = $'AT+QCSQ\nAT+COPS?\nAT+CPIN?\nAT+QGDCNT?' ]
  [ -z "$(ls "$R/tmp" | grep 'zorv-hub-lite.at.')" ]
  run router_agent AT_PORT=/dev/ttyUSB9 collect_modem
  [ "$status" -eq 0 ]
  [ -z "$output" ]
}

@test "auto on GL.iNet: a modem without a fix falls back to the receiver" {
  modem_start '{"AT+QGPSLOC=2": {"cme": 516}}'
  nmea_start acm "$FIX_B"
  router_dev /dev/ttyUSB2 "$MODEM_PORT"
  router_dev /dev/ttyACM0 "$acm"
  touch "$R/etc/glversion"
  router_start
  run router_agent collect_gps
  [ "$output" = "41.49292 -71.31263" ]
  grep -qx 'AT+QGPSLOC=2' "$MODEM_LOG"
}

@test "auto elsewhere: the receiver, and the modem is not asked" {
  modem_start "{\"AT+QGPSLOC=2\": \"$LOC\"}"
  nmea_start acm "$FIX_A"
  router_dev /dev/ttyUSB2 "$MODEM_PORT"
  router_dev /dev/ttyACM0 "$acm"
  router_start
  run router_agent collect_gps
  [ "$output" = "48.11730 11.51667" ]
  [ ! -s "$MODEM_LOG" ]
}

@test "auto: the receiver that is not the AT port" {
  nmea_start a "$FIX_A"
  nmea_start b "$FIX_B"
  router_dev /dev/ttyUSB3 "$a"
  router_dev /dev/ttyUSB4 "$b"
  router_start
  run router_agent AT_PORT=/dev/ttyUSB3 collect_gps
  [ "$output" = "41.49292 -71.31263" ]
}

@test "nmea: the pinned device; a pinned device that is missing gives the first candidate" {
  nmea_start a "$FIX_A"
  nmea_start b "$FIX_B"
  router_dev /dev/ttyACM1 "$a"
  router_dev /dev/ttyUSB4 "$b"
  router_start
  run router_agent GPS_SOURCE=nmea GPS_DEVICE=/dev/ttyUSB4 collect_gps
  [ "$output" = "41.49292 -71.31263" ]
  run router_agent GPS_SOURCE=nmea GPS_DEVICE=/dev/ttyUSB7 collect_gps
  [ "$output" = "48.11730 11.51667" ]
}

@test "at: the modem's fix" {
  modem_start "{\"AT+QGPSLOC=2\": \"$LOC\"}"
  router_dev /dev/ttyUSB2 "$MODEM_PORT"
  router_start
  run router_agent GPS_SOURCE=at collect_gps
  [ "$output" = "41.49292 -71.31263 6" ]
}

# A silent receiver must never hold the loop, whichever way the router's busybox bounds a command.
@test "read_nmea_device: a silent receiver gives nothing within the bound, in every timeout case" {
  nmea_start dev
  router_dev /dev/ttyACM0 "$dev"
  router_start
  local kind start
  for kind in applet old none; do
    case $kind in
      # Before 1.30 the applet took its limit only as -t SECS.
      old) router_script /usr/bin/timeout '[ "$1" = -t ] || { echo "timeout: invalid option" >&2; exit 1; }
shift; s=$1; shift; exec busybox timeout "$s" "$@"' ;;
      # With no applet the agent's own watchdog sleeps: on the virtual clock, at once.
      none) rm -f "$R/usr/bin/timeout"; router_clock 0 ;;
    esac
    start=$SECONDS
    run timeout 60 bash -c "$(declare -p R ROUTER ROUTER_PIDS); $(declare -f router_run _router_enter router_agent); router_agent eval 'timeout_kind; read_nmea_device'"
    [ "$status" -eq 0 ] || { echo "$kind: status $status" >&2; false; }
    [ "$output" = "$kind" ] || { echo "$kind: [$output]" >&2; false; }
    # The bound is six seconds; sixty is the hang this guards against.
    if [ "$kind" = none ]; then
      [ "$(router_run vclock now)" -eq 6000 ]
    else
      [ $((SECONDS - start)) -ge 5 ]
    fi
  done
  [ -z "$(router_run pgrep -f 'dd if=')" ]
}
