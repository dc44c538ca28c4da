#!/usr/bin/env bash
# The cloud API stand-in (testbed/cloud) for the agent's sandbox tests: HTTPS on 8788 for
# cloud.test with a certificate of the run's CA (which becomes the router's only trust), its
# control calls on 127.0.0.1:8787 of the test's namespace.
#   cloud_start        starts it (testbed/start --only cloud) and mints TOKEN for vehicle v_1,
#                      device rt_1
#   cloud_ctl METHOD PATH [JSON]   one control call under /__testbed/
#   cloud_conf [LINE...]   the agent's configuration for it
#   cloud_stop         (teardown)

CLOUD_HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
CLOUD_PID=""

cloud_ctl() {
  curl -sS -f -X "$1" -H 'Content-Type: application/json' ${3:+--data "$3"} \
    "http://127.0.0.1:8787/__testbed/$2"
}

cloud_start() {
  need_testbed || return 1
  local ca=$BATS_TEST_TMPDIR/ca
  testca_init "$ca"
  testca_issue "$ca" cloud.test
  cp "$ca/ca.pem" "$R/etc/ssl/certs/ca-certificates.crt"
  CLOUD_RUN=$BATS_TEST_TMPDIR/testbed
  CLOUD_LOG=$CLOUD_RUN/cloud.log
  # The cloud API alone, as a developer starts it; fd 3 (bats's) must not stay open in it.
  if ! TESTBED_RUN_DIR=$CLOUD_RUN BERTHLARK_CLOUD_TLS_CERT="$ca/cloud.test.pem" \
    BERTHLARK_CLOUD_TLS_KEY="$ca/cloud.test.key" "$CLOUD_HERE/testbed/start" --only cloud \
    >"$BATS_TEST_TMPDIR/testbed-start.log" 2>&1 3>&- </dev/null; then
    echo "cloud stand-in did not start: $(cat "$BATS_TEST_TMPDIR/testbed-start.log")" >&2
    return 1
  fi
  CLOUD_PID=$(cat "$CLOUD_RUN/cloud.pid")
  local i
  for ((i = 0; i < 300; i++)); do
    if (exec 3<>/dev/tcp/127.0.0.1/8788) 2>/dev/null; then
      # shellcheck disable=SC2034 # the tests read it
      TOKEN=$(cloud_ctl POST agent/tokens '{"vid":"v_1","deviceId":"rt_1"}' | jq -r .token)
      return 0
    fi
    sleep 0.1
  done
  echo "cloud stand-in served no HTTPS: $(cat "$CLOUD_LOG")" >&2
  return 1
}

cloud_stop() {
  if [ -n "$CLOUD_PID" ]; then
    TESTBED_RUN_DIR=$CLOUD_RUN "$CLOUD_HERE/testbed/stop" 3>&- || true
  fi
  CLOUD_PID=""
}

# "<event> <parameters>" per report, in the order received.
cloud_reports() {
  cloud_ctl GET agent/reports | jq -r '.reports[] | "\(.event) \(.raw)"'
}

# cloud_conf [LINE...]: the agent's configuration for this stand-in (vehicle v_1, router rt_1,
# the device token's road when TOKEN is set), then each LINE; mode 600.
cloud_conf() {
  {
    printf 'VID="v_1"\nDEVICE_ID="rt_1"\nWORKER_URL="https://cloud.test:8788"\n'
    [ -n "${TOKEN:-}" ] && printf 'DEVICE_TOKEN="%s"\n' "$TOKEN"
    printf '%s\n' "$@"
  } >"$R/etc/zorv-hub-lite.conf"
  chmod 600 "$R/etc/zorv-hub-lite.conf"
}
