# shellcheck shell=bash
# shellcheck disable=SC2154 # root, work and app come from scripts/test-shell, which sources this
# Valve gateway discovery in the real program (web/e2e/suites/discovery.ts), in a harness pair:
# the program on the app side, the discovery fixture (testbed/linktap/fixtures/discovery.json)
# on the lan side — the gateway stand-in as "A" on .7 and "B" on .9, nothing on .8, the mDNS
# responder announcing "LinkTap-GW-B" (.9), "Office Printer" (.7's address) and "gw-1x" (AAAA
# only). The app side has only loopback and the veth, and no route beyond the veth's /24, so the
# scan sweeps that /24 alone and the mDNS queries leave by the veth alone.

shell_runs+=(discovery)
pair_runs+=(discovery)

# wait_file FILE: waits up to 20 s for FILE to exist.
wait_file() {
  local i
  for ((i = 0; i < 200; i++)); do
    [[ -e $1 ]] && return 0
    sleep 0.1
  done
  return 1
}

run_discovery() {
  local fixture="$root/testbed/linktap/fixtures/discovery.json" name
  # Discovery scans and browses every network the program sees: never outside the harness.
  if ! "$root/scripts/netns" guard 2>"$work/guard.err"; then
    fail "discovery: the run is on the harness app side" "$(cat "$work/guard.err")"
    return
  fi
  pass "discovery: the run is on the harness app side"
  "$root/scripts/netns" addr lan 10.213.0.8/24 10.213.0.9/24
  (cd "$root/testbed" && exec "$root/scripts/netns" exec lan node --import tsx linktap/gateway.ts \
    --fixture "$fixture" --log "$work/gateway.log" --ready "$work/gateway.ready") \
    >"$work/gateway.out" 2>&1 &
  (cd "$root/testbed" && exec "$root/scripts/netns" exec lan node --import tsx mdns/responder.ts \
    --fixture "$fixture" --interface 10.213.0.7 --log "$work/mdns.log" --ready "$work/mdns.ready") \
    >"$work/mdns.out" 2>&1 &
  for name in gateway mdns; do
    if ! wait_file "$work/$name.ready"; then
      fail "discovery: the $name stand-in starts on the lan side" "$(cat "$work/$name.out")"
      return
    fi
  done
  : >>"$work/gateway.log"
  : >>"$work/mdns.log"
  page_suite discovery "$app" discovery null
  check "discovery: the stand-ins saw the probes, the exact {\"cmd\":16} and the browse, all from the app side" \
    node "$root/web/e2e/runner/discovery-logs.mjs" "$work/gateway.log" "$work/mdns.log" 10.213.0.1
}
