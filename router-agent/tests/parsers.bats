#!/usr/bin/env bats
# The parsers: captured modem, receiver and router texts in, plain words out.

load lib/agent

setup() {
  agent_setup
}

# check FN EXPECTED INPUT-FORMAT [ARGS...]: FN given that input prints exactly EXPECTED.
check() {
  local fn=$1 want=$2
  shift 2
  local got
  got=$(agent_pipe "$fn" "$@")
  if [ "$got" != "$want" ]; then
    printf '%s on %q:\n  want [%s]\n  got  [%s]\n' "$fn" "$(printf "$@")" "$want" "$got" >&2
    return 1
  fi
}

@test "parse_qgpsloc: a fix with HDOP gives lat lon and the accuracy; no fix gives nothing" {
  check parse_qgpsloc "41.49292 -71.31263 6" '%s\r\n\r\nOK\r\n' \
    '+QGPSLOC: 123519.0,41.49292,-71.31263,1.2,62.0,2,0.00,0.0,0.0,160326,09'
  check parse_qgpsloc "41.49292 -71.31263" 'AT+QGPSLOC=2\r\r\n%s\r\n' '+QGPSLOC: 123519.0,41.49292,-71.31263,0,62.0,2'
  check parse_qgpsloc "-33.80000 151.20000 3" '%s\n' '+QGPSLOC: 010203.0,-33.8,151.2,0.5,1,2'
  check parse_qgpsloc "" '%s\n' '+QGPSLOC: 123519.0,0.0,0.0,1.2,62.0'
  check parse_qgpsloc "" '%s\n' '+QGPSLOC: 123519.0,91.00000,-71.31263,1.2,62.0'
  check parse_qgpsloc "" '%s\n' '+QGPSLOC: 123519.0,41.0,-181.0,1.2,62.0'
  check parse_qgpsloc "" '%s\r\n' '+CME ERROR: 516'
}

@test "parse_qcsq: LTE gives five words with SINR in dB, other modes three, no service nothing" {
  check parse_qcsq "LTE -65 -95 10 -10" '%s\r\n\r\nOK\r\n' '+QCSQ: "LTE",-65,-95,150,-10'
  check parse_qcsq "LTE -70 -101 -3.4 -12" 'AT+QCSQ\r\r\n%s\r\n' '+QCSQ: "LTE",-70,-101,83,-12'
  check parse_qcsq "WCDMA -70 -80" '%s\r\n' '+QCSQ: "WCDMA",-70,-80,-10'
  check parse_qcsq "" '%s\r\n' '+QCSQ: "NOSERVICE"'
  check parse_qcsq "" '%s\r\n' 'ERROR'
}

@test "parse_cops and parse_qgdcnt" {
  check parse_cops "AT&T Mobility" '%s\r\n\r\nOK\r\n' '+COPS: 0,0,"AT&T Mobility",7'
  check parse_cops "" '%s\r\n' '+COPS: 0'
  check parse_cops "AT&T" 'AT+COPS?\r\r\n%s\r\n' '+COPS: 0,0,"AT&T",7'
  check parse_qgdcnt "1024 2048" '%s\r\n\r\nOK\r\n' '+QGDCNT: 1024,2048'
  check parse_qgdcnt "1024 2048" 'AT+QGDCNT?\r\r\n%s\r\n' '+QGDCNT: 1024,2048'
  check parse_qgdcnt "" '%s\r\n' '+QGDCNT: 1024'
}

@test "parse_cpin: ready, locked and missing SIMs" {
  check parse_cpin ok 'AT+CPIN?\r\r\n%s\r\n\r\nOK\r\n' '+CPIN: READY'
  check parse_cpin locked '%s\r\n' '+CPIN: SIM PIN'
  check parse_cpin locked '%s\r\n' '+CPIN: SIM PUK'
  check parse_cpin missing '%s\r\n' '+CME ERROR: 10'
  check parse_cpin missing '%s\r\n' '+CME ERROR: SIM not inserted'
  check parse_cpin "" '%s\r\n' '+CME ERROR: 100'
  check parse_cpin "" '%s\r\n' 'ERROR'
}

@test "parse_nmea_rmc: valid fixes, hemispheres, void status, the last fix, noise" {
  local a='$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A'
  check parse_nmea_rmc "48.11730 11.51667" '%s\r\n' "$a"
  check parse_nmea_rmc "-48.11730 -11.51667" '%s\r\n' \
    '$GPRMC,123519,A,4807.038,S,01131.000,W,022.4,084.4,230394,003.1,W*6A'
  check parse_nmea_rmc "" '%s\r\n' '$GPRMC,123519,V,4807.038,N,01131.000,E,,,230394,,*6A'
  check parse_nmea_rmc "" '%s\r\n' '$GPRMC,123519,A,0000.000,N,00000.000,E,,,230394,,*6A'
  check parse_nmea_rmc "41.49292 -71.31263" '%s\r\n%s\r\n' "$a" \
    '$GPRMC,123520,A,4129.5752,N,07118.7578,W,0.0,0.0,230394,,*1C'
  check parse_nmea_rmc "41.49292 -71.31263" '%s\n%s\n%s\n%s\n' '$GPGSV,3,1,11,03,03,111,00*74' \
    $'\x01\xff#garbage' 'zz$GNRMC,123520,A,4129.5752,N,07118.7578,W,0.0,0.0,230394,,*1C' \
    '$GNGGA,123520,4129.5752,N,07118.7578,W,1,08,0.9,545.4,M,46.9,M,,*47'
}

@test "parse_cradlepoint_gps: degree sign, minutes and seconds; 0/0 gives nothing" {
  check parse_cradlepoint_gps "-0.50000 -71.31263" '%s' '{"success": true, "data": {"fix": {
    "latitude": {"degree": -0, "minute": 30, "second": 0.0},
    "longitude": {"degree": -71, "minute": 18, "second": 45.468}}}}'
  check parse_cradlepoint_gps "41.49292 2.50000" '%s' \
    '{"data":{"fix":{"longitude":{"minute":30,"degree":2,"second":0},"latitude":{"degree":41,"minute":29,"second":34.512}}}}'
  check parse_cradlepoint_gps "" '%s' \
    '{"data":{"fix":{"latitude":{"degree":0,"minute":0,"second":0},"longitude":{"degree":0,"minute":0,"second":0}}}}'
  check parse_cradlepoint_gps "" '%s' '{"success":false}'
}

@test "parse_gpsd_tpv: the last TPV with a 2D or 3D fix, as gpsd wrote it" {
  check parse_gpsd_tpv "41.492920123 -71.312630456 8.7" '%s\n%s\n%s\n' \
    '{"class":"VERSION","release":"3.22"}' \
    '{"class":"TPV","device":"/dev/ttyACM0","mode":3,"lat":41.492920123,"lon":-71.312630456,"eph":8.7}' \
    '{"class":"TPV","device":"/dev/ttyACM0","mode":1}'
  check parse_gpsd_tpv "1.5 2.5" '%s\n' '{"class":"TPV","mode":2,"lat":1.5,"lon":2.5}'
  check parse_gpsd_tpv "" '%s\n' '{"class":"TPV","mode":1,"lat":1.5,"lon":2.5}'
  check parse_gpsd_tpv "" '%s\n' '{"class":"SKY","mode":3,"lat":1.5,"lon":2.5}'
}

@test "urlencode_spaces: every byte outside the unreserved set, upper-case hex" {
  check urlencode_spaces "AT%26T%20Mobility%20%231%2B%25" '%s\n' "AT&T Mobility #1+%"
  check urlencode_spaces "a.b_c~d-e%3D%22%27%C3%A9" '%s' "a.b_c~d-e=\"'é"
}
