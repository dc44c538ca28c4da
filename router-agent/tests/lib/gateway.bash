#!/usr/bin/env bash
# The valve gateway stand-in (testbed/linktap/gateway.ts) for the agent's sandbox tests: one
# gateway "GW1" on the namespace's 127.0.0.1:80 with the valves A1 (22 L/min) and B2 (6 L/min),
# its control API on 127.0.0.1:8090, outside the router (which shares the namespace's loopback).
#   gateway_start            starts it; the agent's LINKTAP_HOST is 127.0.0.1
#   gateway_ctl PATH [JSON]  one POST under /__testbed/
#   gateway_valve DEV ACTION [JSON-MEMBERS]   POST /__testbed/valves
#   gateway_step SECONDS     moves the valves' own time on (POST /__testbed/clock)
#   gateway_cmds             the commands received, in order, on one line
#   gateway_bodies CMD       the bodies of that command's requests, one per line
#   gateway_stop             (teardown)

GATEWAY_HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
GATEWAY_PID=""

gateway_start() {
  need_testbed || return 1
  local dir=$BATS_TEST_TMPDIR/gateway
  mkdir -p "$dir"
  GATEWAY_LOG=$dir/requests.log
  : >"$GATEWAY_LOG"
  cat >"$dir/fixture.json" <<'JSON'
{"gateways": [{"address": "127.0.0.1", "port": 80, "gwId": "GW1", "volUnit": "L",
  "valves": [{"id": "A1", "name": "Fresh", "speed": 22}, {"id": "B2", "name": "Deck", "speed": 6}]}]}
JSON
  # fd 3 (bats's) must not stay open in it.
  (cd "$GATEWAY_HERE/testbed" && exec node --import tsx linktap/gateway.ts --fixture \
    "$dir/fixture.json" --control 127.0.0.1:8090 --log "$GATEWAY_LOG" --ready "$dir/ready") \
    >"$dir/out" 2>&1 3>&- </dev/null &
  GATEWAY_PID=$!
  local i
  for ((i = 0; i < 600; i++)); do
    [ -e "$dir/ready" ] && return 0
    kill -0 "$GATEWAY_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "gateway stand-in did not start: $(cat "$dir/out")" >&2
  return 1
}

gateway_stop() {
  if [ -n "$GATEWAY_PID" ]; then
    kill "$GATEWAY_PID" 2>/dev/null || true
    wait "$GATEWAY_PID" 2>/dev/null || true
  fi
  GATEWAY_PID=""
}

gateway_ctl() {
  curl -sS -f -X POST -H 'Content-Type: application/json' --data "${2:-{\}}" \
    "http://127.0.0.1:8090/__testbed/$1" >/dev/null
}

gateway_valve() {
  gateway_ctl valves "{\"devId\":\"$1\",\"action\":\"$2\"${3:+,$3}}"
}

gateway_step() {
  gateway_ctl clock "{\"stepMs\":$(($1 * 1000))}"
}

gateway_cmds() {
  jq -r '.command.cmd' "$GATEWAY_LOG" | tr '\n' ' ' | sed 's/ $//'
}

gateway_bodies() {
  jq -r --argjson c "$1" 'select(.command.cmd == $c) | .raw | sub("^(.|\n)*?\r\n\r\n"; "")' \
    "$GATEWAY_LOG"
}
