# shellcheck shell=bash disable=SC2154 # root, work and app are set by scripts/test-shell
# The Fresh Water page in the real program (web/e2e/suites/freshWater.ts), in a harness pair:
# the program, the cloud stand-ins (seeded with the dev account) and the hub stand-in on the app
# side's loopback, the gateway stand-in on the lan side (10.213.0.7:80, control on :8081). When
# the suite asks, a flood report goes from the lan side to the program's listener on the app
# side's veth address. Sourced by scripts/test-shell.

shell_runs+=(fresh-water)
pair_runs+=(fresh-water)

run_fresh_water() {
  local out="$work/fresh-water.stdout" fixture="$work/gateway.json" json pid i
  export TESTBED_RUN_DIR="$work/testbed"
  if ! { "$root/testbed/start" && "$root/testbed/seed/load" dev && "$root/testbed/hub/start"; } \
    >"$work/testbed.log" 2>&1; then
    fail "fresh-water: the stand-ins start" "$(tail -c 600 "$work/testbed.log")"
    "$root/testbed/stop" >>"$work/testbed.log" 2>&1 || true
    return
  fi
  # The hub stand-in's valve, behind the gateway stand-in's one gateway.
  cat >"$fixture" <<JSON
{"gateways":[{"address":"$BL_LAN_ADDR","port":80,"gwId":"GW-STANDIN","volUnit":"L",
  "valves":[{"id":"7E3F1A2B004B1200","name":"Fresh water","speed":6}]}]}
JSON
  (cd "$root/testbed" && exec "$root/scripts/netns" exec lan node --import tsx linktap/gateway.ts \
    --fixture "$fixture" --control "$BL_LAN_ADDR:8081" --ready "$work/gateway.ready") \
    >"$work/gateway.out" 2>&1 &
  for ((i = 0; i < 200; i++)); do
    [[ -e $work/gateway.ready ]] && break
    sleep 0.1
  done
  check "fresh-water: the gateway stand-in starts on the lan side" test -e "$work/gateway.ready"

  json=$(node -e 'const a = JSON.parse(process.argv[1]);
    Object.assign(a, {gateway: process.argv[2], gatewayControl: `http://${process.argv[2]}:8081`,
      gatewayId: "GW-STANDIN", hubControl: "http://127.0.0.1:8723", valveId: "7E3F1A2B004B1200"});
    console.log(JSON.stringify(a))' "$(node "$root/web/e2e/runner/cloud-args.mjs")" "$BL_LAN_ADDR")
  # In the background, so that the flood report can go out when the suite asks for it.
  page_suite fresh-water "$app" freshWater "$json" &
  pid=$!
  if wait_line "$out" "fresh-water: send the flood report" 150 >/dev/null; then
    check "fresh-water: the listener answers the lan side's flood report with 200" \
      node "$root/web/e2e/runner/fresh-water-flood.mjs" "$root/scripts/netns" "$BL_APP_ADDR:3030" <<<"$json"
  else
    fail "fresh-water: the suite asks for the flood report" "$(tail -c 400 "$out")"
  fi
  wait "$pid" || true
  "$root/testbed/stop" >>"$work/testbed.log" 2>&1 || true
}
