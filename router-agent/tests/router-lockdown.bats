#!/usr/bin/env bats
# The lockdown's firewall rules and the hub watchdog in a fake router, against the uci stand-in
# (the SSH router's firewall fixtures), the device stand-in as the hub and the cloud API stand-in.

bats_require_minimum_version 1.5.0

load lib/router
load lib/testca
load lib/cloud

T0=1800000000000
HUB_URL=http://127.0.0.1:8722/api/hub/ping
MARKER=/tmp/zorv-hub-watch.released

setup() {
  router_setup
  router_uci
  router_start
  router_clock "$T0" auto
  HUB_PID=""
}

teardown() {
  router_stop
  cloud_stop
  if [ -n "$HUB_PID" ]; then kill "$HUB_PID" 2>/dev/null || true; fi
}

# The committed rule sections in order, one "name|src|dest|src_mac|target|proto" line each.
rules() {
  awk '
    {
      eq = index($0, "="); key = substr($0, 1, eq - 1); v = substr($0, eq + 1)
      n = split(key, p, ".")
      if (n == 2 && v == "rule") order[++k] = p[2]
      if (n == 3) { gsub(/^\047|\047$/, "", v); opt[p[2], p[3]] = v }
    }
    END {
      for (i = 1; i <= k; i++) {
        s = order[i]; line = ""
        split("name src dest src_mac target proto", f, " ")
        for (j = 1; j <= 6; j++) line = line (j > 1 ? "|" : "") ((s, f[j]) in opt ? opt[s, f[j]] : "-")
        print line
      }
    }' "$R/etc/config/firewall"
}
ours() { rules | grep '^zorv_lk_' || true; }
theirs() { rules | grep -v '^zorv_lk_' || true; }
ucilog() { cat "$R/tmp/.test/uci.log" 2>/dev/null || true; }
reloads() { cat "$R/tmp/.test/calls" 2>/dev/null | grep -c '^firewall reload' || true; }
fixture() { cp "$BATS_TEST_DIRNAME/../../testbed/ssh-router/fixtures/$1" "$R/etc/config/firewall"; }
# The SSH lockdown's dump command, as the native side runs it.
dump() { router_run sh -c "uci show firewall | grep -E 'zorv_lk|src_mac' || echo ZORV_LK_NONE"; }

@test "release_lockdown: rules 7, 5 and 2 deleted in that order, one commit and one reload; none left fails" {
  before=$(theirs)
  run router_agent release_lockdown
  [ "$status" -eq 0 ]
  [ "$(ucilog | grep -E '^-q (delete|commit|add|set|revert) ')" = "-q delete firewall.@rule[7]
-q delete firewall.@rule[5]
-q delete firewall.@rule[2]
-q commit firewall" ]
  [ "$(reloads)" -eq 1 ]
  [ -z "$(ours)" ]
  [ "$(theirs)" = "$before" ]
  # The reload saw the committed configuration.
  run ! grep -q zorv_lk "$R/tmp/.test/firewall/reloads/0"
  grep -q "Block TV" "$R/tmp/.test/firewall/reloads/0"
  : >"$R/tmp/.test/uci.log"
  run router_agent release_lockdown
  [ "$status" -eq 1 ]
  [ -z "$(ucilog | grep -E '^-q (delete|commit|add|set) ')" ]
  [ "$(reloads)" -eq 1 ]
}

@test "lockdown_on and lockdown_off: one zorv_lk_deny_all, the released marker goes; the reasons when there is nothing to do" {
  before=$(theirs)
  touch "$R$MARKER"
  run --separate-stderr router_agent eval 'run_commands l1:lockdown_on; echo "$PENDING_ACK $FOLLOWUP_REPORT"'
  [ "$output" = "l1 1" ]
  [ "$stderr" = "zorv-hub-lite: command: lockdown_on" ]
  [ "$(ours)" = "zorv_lk_deny_all|lan|wan|-|REJECT|any" ]
  [ "$(theirs)" = "$before" ]
  [ ! -e "$R$MARKER" ]
  [ "$(ucilog | grep -c '^-q commit')" -eq 1 ]
  [ "$(reloads)" -eq 1 ]
  run --separate-stderr router_agent run_commands l2:lockdown_off
  [ "$stderr" = "zorv-hub-lite: command: lockdown_off" ]
  [ -z "$(ours)" ]
  run --separate-stderr router_agent run_commands l3:lockdown_off
  [ "$stderr" = "zorv-hub-lite: command: lockdown_off
zorv-hub-lite: lockdown_off: nothing to release" ]
  [ "$(reloads)" -eq 2 ]
  rm "$R/sbin/uci"
  touch "$R$MARKER"
  run --separate-stderr router_agent run_commands l4:lockdown_on
  [ "$stderr" = "zorv-hub-lite: command: lockdown_on
zorv-hub-lite: lockdown_on: uci unavailable" ]
  [ -e "$R$MARKER" ]
}

@test "lockdown_apply_rules: an address in either case; refused lists (the entry never logged), too many, no uci" {
  run --separate-stderr router_agent lockdown_apply_rules 1 AA:bb:0c:1d:2e:3f
  [ "$status" -eq 0 ]
  [ -z "$stderr" ]
  [ "$(ours)" = "zorv_lk_allow_0|lan|wan|AA:bb:0c:1d:2e:3f|ACCEPT|all
zorv_lk_allow_g0|guest|wan|AA:bb:0c:1d:2e:3f|ACCEPT|all
zorv_lk_deny|lan|wan|-|REJECT|all
zorv_lk_deny_guest|guest|wan|-|REJECT|all" ]
  applied=$(cat "$R/etc/config/firewall")
  : >"$R/tmp/.test/uci.log"
  local bad
  for bad in aa-bb-cc-dd-ee-ff aa:bb:cc:dd:ee ''; do
    run --separate-stderr router_agent lockdown_apply_rules 1 00:11:22:33:44:55 "$bad"
    [ "$status" -eq 2 ]
    [ "$stderr" = "zorv-hub-lite: lockdown: an approved-device entry is not a hardware address" ] ||
      { echo "entry '$bad': $stderr" >&2; false; }
  done
  mapfile -t macs < <(for i in $(seq 0 64); do printf '02:00:00:00:00:%02x\n' "$i"; done)
  run --separate-stderr router_agent lockdown_apply_rules 1 "${macs[@]}"
  [ "$status" -eq 2 ]
  [ "$stderr" = "zorv-hub-lite: lockdown: too many approved devices" ]
  # Refused before anything was touched.
  [ ! -s "$R/tmp/.test/uci.log" ]
  [ "$(cat "$R/etc/config/firewall")" = "$applied" ]
  rm "$R/sbin/uci"
  run router_agent lockdown_apply_rules 1 AA:bb:0c:1d:2e:3f
  [ "$status" -eq 1 ]
}

@test "lockdown_apply_rules: a guest zone and two addresses in the table's order; the 11 s wait after the reload" {
  before=$(theirs)
  router_clock "$T0" held
  (
    router_agent lockdown_apply_rules 1 aa:bb:cc:dd:ee:01 aa:bb:cc:dd:ee:02
    echo $? >"$BATS_TEST_TMPDIR/rc"
  ) 3>&- &
  for ((i = 0; i < 600; i++)); do [ -n "$(router_run vclock waiting)" ] && break; sleep 0.05; done
  [ "$(cat "$R/tmp/.test/sleeps")" = 11 ]
  # Waiting, with the rules committed and the firewall reloaded.
  [ "$(reloads)" -eq 1 ]
  [ "$(grep -c "name='zorv_lk_" "$R/tmp/.test/firewall/reloads/0")" -eq 6 ]
  [ ! -e "$BATS_TEST_TMPDIR/rc" ]
  router_run vclock advance 11
  for ((i = 0; i < 600; i++)); do [ -s "$BATS_TEST_TMPDIR/rc" ] && break; sleep 0.05; done
  [ "$(cat "$BATS_TEST_TMPDIR/rc")" = 0 ]
  [ "$(ours)" = "zorv_lk_allow_0|lan|wan|aa:bb:cc:dd:ee:01|ACCEPT|all
zorv_lk_allow_g0|guest|wan|aa:bb:cc:dd:ee:01|ACCEPT|all
zorv_lk_allow_1|lan|wan|aa:bb:cc:dd:ee:02|ACCEPT|all
zorv_lk_allow_g1|guest|wan|aa:bb:cc:dd:ee:02|ACCEPT|all
zorv_lk_deny|lan|wan|-|REJECT|all
zorv_lk_deny_guest|guest|wan|-|REJECT|all" ]
  [ "$(theirs)" = "$before" ]
  # Without a guest zone, no twins; flag 0 removes every rule of ours.
  fixture noguest
  router_clock "$T0" auto
  router_agent lockdown_apply_rules 1 aa:bb:cc:dd:ee:01
  [ "$(ours | cut -d'|' -f1 | tr '\n' ' ')" = "zorv_lk_allow_0 zorv_lk_deny " ]
  router_agent lockdown_apply_rules 0 aa:bb:cc:dd:ee:01
  [ -z "$(ours)" ]
}

@test "lockdown_apply_rules: an add failing at the third rule leaves uci show as it was, nothing committed" {
  before=$(router_run uci show firewall)
  : >"$R/tmp/.test/uci.log"
  rm -f "$R/etc/config/.adds"
  echo 3 >"$R/etc/config/knobs/fail-add"
  run router_agent lockdown_apply_rules 1 aa:bb:cc:dd:ee:01 aa:bb:cc:dd:ee:02
  [ "$status" -eq 1 ]
  [ "$(router_run uci show firewall)" = "$before" ]
  [ "$(ucilog | grep -cE '^-q add ')" -eq 3 ]
  [ -z "$(ucilog | grep '^-q commit')" ]
  ucilog | grep -qx -- '-q revert firewall'
  [ "$(reloads)" -eq 0 ]
}

@test "lockdown_show: the dump's lines; ZORV_LK_NONE with no such line or no uci" {
  run router_agent lockdown_show
  [ "$output" = "$(dump)" ]
  # Each rule of ours by its name, an allow rule also by its address, and Block TV's address.
  [ "${#lines[@]}" -eq 5 ]
  fixture noguest
  router_agent release_lockdown
  run router_agent lockdown_show
  [ "$output" = ZORV_LK_NONE ]
  [ "$(dump)" = ZORV_LK_NONE ]
  fixture guest
  rm "$R/sbin/uci"
  run router_agent lockdown_show
  [ "$output" = ZORV_LK_NONE ]
}

# The device stand-in as the hub on 127.0.0.1:8722, answering as `hub_answers` last said.
hub_start() {
  local here=$BATS_TEST_DIRNAME/../..
  need_testbed || return 1
  hub_answers "$1"
  (cd "$here/testbed" && exec node --import tsx device/server.ts --listen 127.0.0.1:8722 \
    --script "$BATS_TEST_TMPDIR/hub.json" --log "$BATS_TEST_TMPDIR/hub.log" \
    --ready "$BATS_TEST_TMPDIR/hub.ready") 3>&- >/dev/null 2>&1 &
  HUB_PID=$!
  for ((i = 0; i < 600; i++)); do [ -e "$BATS_TEST_TMPDIR/hub.ready" ] && return 0; sleep 0.05; done
  echo "the hub stand-in did not start" >&2
  return 1
}

# hub_answers 200|500|silence: how the hub answers from the next request on.
hub_answers() {
  local route
  case $1 in
    200) route='{"body": {"text": "{\"ok\":true}"}}' ;;
    500) route='{"status": "HTTP/1.1 500 Internal Server Error", "body": {"text": "down"}}' ;;
    silence) route='{"behavior": "silence"}' ;;
  esac
  printf '{"routes": {"*": %s}}\n' "$route" >"$BATS_TEST_TMPDIR/hub.json.new"
  mv "$BATS_TEST_TMPDIR/hub.json.new" "$BATS_TEST_TMPDIR/hub.json"
}

hub_requests() { cat "$BATS_TEST_TMPDIR/hub.log" 2>/dev/null | grep -c '"type":"request"' || true; }

conf() {
  cloud_conf "$@"
}

# probe [LOG-LINE]: one watchdog step, which logs that line or nothing.
probe() {
  run --separate-stderr router_agent watch_hub
  [ "$status" -eq 0 ]
  [ "$stderr" = "${1:+zorv-hub-lite: $1}" ] || { echo "step logged [$stderr], want [${1:-}]" >&2; return 1; }
}

sent() { cloud_reports | tr '\n' ';'; }

@test "watchdog, threshold 5: the fifth failure releases once and says so, the first success once; nothing to release; again after lockdown_on" {
  cloud_start
  conf "HUB_WATCH_URL=$HUB_URL"
  # No lockdown rule, and nothing listening at the hub's address.
  fixture noguest
  router_agent release_lockdown
  for n in 1 2 3 4; do
    probe
    [ "$(cat "$R/tmp/zorv-hub-watch.fails")" = "$n" ]
  done
  [ -z "$(sent)" ]
  probe "hub unreachable 5x — no lockdown rules to release"
  [ "$(sent)" = "hub.offline released=0;" ]
  [ -e "$R$MARKER" ]
  probe
  hub_start 200
  probe "hub is answering again (network restrictions stay OFF until re-applied in the app)"
  [ "$(sent)" = "hub.offline released=0;hub.online rearmed=0;" ]
  [ ! -e "$R$MARKER" ]
  [ "$(cat "$R/tmp/zorv-hub-watch.fails")" = 0 ]
  probe
  # Re-armed from the app; the hub fails again: errors, and once silence past the probe's 8 s.
  router_agent run_commands l1:lockdown_on 2>/dev/null
  [ "$(ours)" = "zorv_lk_deny_all|lan|wan|-|REJECT|any" ]
  hub_answers 500
  probe
  probe
  probe
  hub_answers silence
  probe
  hub_answers 500
  [ "$(ours)" = "zorv_lk_deny_all|lan|wan|-|REJECT|any" ]
  [ "$(sent)" = "hub.offline released=0;hub.online rearmed=0;" ]
  probe "hub unreachable 5x — RELEASED lockdown so the vehicle keeps reporting"
  [ -z "$(ours)" ]
  [ "$(sent)" = "hub.offline released=0;hub.online rearmed=0;hub.offline released=1;" ]
  probe
  hub_answers 200
  probe "hub is answering again (network restrictions stay OFF until re-applied in the app)"
  probe
  [ "$(sent)" = "hub.offline released=0;hub.online rearmed=0;hub.offline released=1;hub.online rearmed=0;" ]
  [ "$(hub_requests)" -eq 10 ]
}

@test "watchdog: BANDWIDTH_SAVER=1 or no HUB_WATCH_URL never probes, never releases" {
  hub_start 500
  # A threshold of 1: any probe of the failing hub would release.
  conf "HUB_WATCH_URL=$HUB_URL" BANDWIDTH_SAVER=1 HUB_WATCH_FAILS=1
  probe
  conf HUB_WATCH_FAILS=1
  probe
  [ "$(hub_requests)" -eq 0 ]
  [ ! -e "$R/tmp/zorv-hub-watch.fails" ]
  [ "$(ours | wc -l)" -eq 3 ]
  conf "HUB_WATCH_URL=$HUB_URL"
  probe
  [ "$(hub_requests)" -eq 1 ]
  [ "$(cat "$R/tmp/zorv-hub-watch.fails")" = 1 ]
}
