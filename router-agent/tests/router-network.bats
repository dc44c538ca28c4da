#!/usr/bin/env bats
# The agent's network reads on a fake router, against stand-ins on the namespace's loopback.

bats_require_minimum_version 1.5.0

load lib/router
load lib/testca

setup() {
  router_setup
  BG=()
}

teardown() {
  router_stop
  local p
  for p in "${BG[@]+"${BG[@]}"}"; do kill "$p" 2>/dev/null || true; done
}

# Waits until something listens on 127.0.0.1:PORT.
listening() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

@test "http_request checks the server against the router's certificates" {
  testca_init "$BATS_TEST_TMPDIR/ca"
  testca_issue "$BATS_TEST_TMPDIR/ca" cloud.test
  testca_init "$BATS_TEST_TMPDIR/other"
  printf 'reply-body\n' >"$BATS_TEST_TMPDIR/index.txt"
  (cd "$BATS_TEST_TMPDIR" && exec openssl s_server -quiet -accept 127.0.0.1:8443 \
    -cert ca/cloud.test.pem -key ca/cloud.test.key -WWW) 3>&- </dev/null >/dev/null 2>&1 &
  BG+=($!)
  listening 8443
  cp "$BATS_TEST_TMPDIR/ca/ca.pem" "$R/etc/ssl/certs/ca-certificates.crt"
  router_start
  run router_agent http_request GET https://cloud.test:8443/index.txt 10
  [ "$status" -eq 0 ]
  [ "$output" = reply-body ]
  cp "$BATS_TEST_TMPDIR/other/ca.pem" "$R/etc/ssl/certs/ca-certificates.crt"
  run --separate-stderr router_agent http_request GET https://cloud.test:8443/index.txt 10
  [ "$status" -eq 60 ]
  [ -z "$output" ]
}

@test "tcp: the fix from an NMEA server; without nc, nothing and the reason" {
  printf '%s\r\n' '$GPGGA,,,,,,0,00,,,M,,M,,*66' \
    '$GPRMC,123520,A,4129.5752,N,07118.7578,W,0.0,0.0,230394,,*1C' >"$BATS_TEST_TMPDIR/feed"
  printf 'while :; do cat "%s"; sleep 0.2; done\n' "$BATS_TEST_TMPDIR/feed" >"$BATS_TEST_TMPDIR/feeder"
  # -ll: a server for every connection, the readiness probe's included. The namespace has only
  # loopback to listen on.
  busybox nc -ll -p 10110 -e busybox sh "$BATS_TEST_TMPDIR/feeder" 3>&- >/dev/null 2>&1 &
  BG+=($!)
  listening 10110
  router_start
  run router_agent GPS_SOURCE=tcp GPS_HOST=127.0.0.1 collect_gps
  [ "$output" = "41.49292 -71.31263" ]
  rm "$R/usr/bin/nc"
  run --separate-stderr router_agent GPS_SOURCE=tcp GPS_HOST=127.0.0.1 collect_gps
  [ -z "$output" ]
  [ "$stderr" = "zorv-hub-lite: GPS_SOURCE=tcp needs nc (not found)" ]
}

@test "gpsd: the TPV fix from gpspipe; no gpspipe, nothing" {
  router_script /usr/bin/gpspipe 'printf "%s\n" "{\"class\":\"VERSION\"}" "{\"class\":\"TPV\",\"mode\":3,\"lat\":41.4929201,\"lon\":-71.3126302,\"eph\":7.5}" "{\"class\":\"TPV\",\"mode\":1}"'
  router_start
  run router_agent GPS_SOURCE=gpsd collect_gps
  [ "$output" = "41.4929201 -71.3126302 7.5" ]
  rm "$R/usr/bin/gpspipe"
  run router_agent GPS_SOURCE=gpsd collect_gps
  [ "$status" -eq 0 ]
  [ -z "$output" ]
}

@test "cradlepoint: the fix from the router's status, with Basic admin:password, never logged" {
  local here=$BATS_TEST_DIRNAME/../..
  need_testbed
  cat >"$BATS_TEST_TMPDIR/script.json" <<'JSON'
{"routes": {"/api/status/gps": {"headers": ["Content-Type: application/json"],
  "body": {"text": "{\"success\": true, \"data\": {\"fix\": {\"latitude\": {\"degree\": 41, \"minute\": 29, \"second\": 34.512}, \"longitude\": {\"degree\": -71, \"minute\": 18, \"second\": 45.468}}}}"}}}}
JSON
  (cd "$here/testbed" && exec node --import tsx device/server.ts --listen 127.0.0.1:8080 \
    --script "$BATS_TEST_TMPDIR/script.json" --log "$BATS_TEST_TMPDIR/device.log" \
    --ready "$BATS_TEST_TMPDIR/ready") 3>&- >/dev/null 2>&1 &
  BG+=($!)
  for _ in $(seq 200); do [ -e "$BATS_TEST_TMPDIR/ready" ] && break; sleep 0.1; done
  router_start
  run router_agent GPS_SOURCE=cradlepoint CRADLEPOINT_HOST=127.0.0.1 CRADLEPOINT_PORT=8080 \
    CRADLEPOINT_PASSWORD=s3cret-Pw collect_gps
  [ "$output" = "41.49292 -71.31263" ]
  grep -q '"requestLine":"GET /api/status/gps HTTP/1.1"' "$BATS_TEST_TMPDIR/device.log"
  grep -q "Authorization: Basic $(printf 'admin:s3cret-Pw' | base64)" "$BATS_TEST_TMPDIR/device.log"
  [ -s "$R/tmp/.test/curl.args" ]
  run ! grep -q 's3cret' "$R/tmp/.test/curl.args"
}
