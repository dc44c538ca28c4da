#!/usr/bin/env bats
# Self-update from the package feed, the rollback, and local administration on a fake router,
# against the opkg, init script and uci stand-ins.

bats_require_minimum_version 1.5.0

load lib/router

T0=1800000000000
BIN=/usr/bin/zorv-hub-lite
PREV=/etc/zorv-hub-lite.prev

setup() {
  router_setup
  router_opkg
  router_initd zorv-hub-lite=on
  router_start
  router_clock "$T0" auto
  ORIG=$BATS_TEST_TMPDIR/orig
  cp "$R$BIN" "$ORIG"
}

teardown() {
  router_stop
}

# verb VERB [VAR=VALUE...]: runs the verb as the cloud would (id u1), with its log on stderr and
# the acknowledgement on stdout.
verb() {
  local v=$1
  shift
  run --separate-stderr router_agent "$@" eval "run_commands u1:$v"'; echo "$PENDING_ACK"'
  [ "$status" -eq 0 ]
  [ "$output" = u1 ]
}

restarts() { cat "$R/tmp/.test/calls" 2>/dev/null | grep -c '^zorv-hub-lite restart' || true; }

# restarted_at N MS: waits for the agent's Nth restart and checks it came at that virtual time.
restarted_at() {
  local i
  for ((i = 0; i < 600; i++)); do
    [ "$(restarts)" -ge "$1" ] && break
    sleep 0.05
  done
  [ "$(grep '^zorv-hub-lite restart' "$R/tmp/.test/calls" | sed -n "$1p")" = "zorv-hub-lite restart @$2" ] ||
    { echo "restarts: $(grep restart "$R/tmp/.test/calls"), want @$2 at $1" >&2; false; }
}

@test "self_update: without opkg, skipped; acknowledged; nothing changes" {
  rm "$R/bin/opkg"
  verb self_update
  [ "$stderr" = "zorv-hub-lite: command: self_update
zorv-hub-lite: self_update: no opkg on this platform — skipping" ]
  cmp "$ORIG" "$R$BIN"
  [ ! -e "$R$PREV" ]
  [ "$(restarts)" -eq 0 ]
}

@test "self_update: refused while opkg checks no signature, without a call to opkg" {
  local refused='zorv-hub-lite: self_update: package signature checking is off on this router — refusing to update'
  local line
  while IFS= read -r line; do
    if [ "$line" = none ]; then rm -f "$R/etc/opkg.conf"; else printf 'dest root /\n%s\n' "$line" >"$R/etc/opkg.conf"; fi
    verb self_update
    [ "$stderr" = "zorv-hub-lite: command: self_update
$refused" ] || { echo "[$line]: $stderr" >&2; false; }
  done <<'CASES'
none
# option check_signature
#option check_signature
option check_signature 0
option check_signature '0'
CASES
  [ ! -e "$R/tmp/.test/opkg.log" ]
  [ ! -e "$R$PREV" ]
  # An active line lets it go on: here to a feed that does not verify.
  echo fail >"$R/tmp/.test/opkg/update"
  printf 'dest root /\n  option check_signature 1\n' >"$R/etc/opkg.conf"
  verb self_update
  [ "$(cat "$R/tmp/.test/opkg.log")" = update ]
}

@test "self_update: a feed or upgrade failure, a hung feed, or an unchanged program logs why; nothing restarts" {
  local feed='self_update: feed refresh failed (offline, or the feed signature did not verify)'
  local none='self_update: no upgrade applied (already current, or the package failed verification)'
  local update upgrade want
  while IFS='|' read -r update upgrade want; do
    printf '%s\n' "$update" >"$R/tmp/.test/opkg/update"
    printf '%s\n' "$upgrade" >"$R/tmp/.test/opkg/upgrade"
    verb self_update ZORV_OPKG_SECS=2
    case $want in feed) want=$feed ;; none) want=$none ;; esac
    [ "$stderr" = "zorv-hub-lite: command: self_update
zorv-hub-lite: $want" ] || { echo "$update/$upgrade: $stderr" >&2; false; }
    cmp "$ORIG" "$R$BIN"
    cmp "$ORIG" "$R$PREV"
  done <<'CASES'
fail|good|feed
hang|good|feed
ok|fail|none
ok||none
ok|same|none
CASES
  [ "$(restarts)" -eq 0 ]
  [ "$(tr '\n' ' ' <"$R/tmp/.test/opkg.log")" = "update update update upgrade zorv-hub-lite update upgrade zorv-hub-lite update upgrade zorv-hub-lite " ]
}

@test "self_update: a package manager that fails half-way or before writing leaves the old agent, which runs and notes it for the cloud" {
  router_procd
  INIT=/etc/init.d/zorv-hub-lite
  INIT_ORIG=$BATS_TEST_TMPDIR/init.orig
  cp "$R$INIT" "$INIT_ORIG"
  local none='self_update: no upgrade applied (already current, or the package failed verification)'
  local put='self_update: the package manager failed half-way — the kept'
  local upgrade want note
  while IFS='|' read -r upgrade want note; do
    rm -f "$R/tmp/zorv-hub-lite.update"
    printf '%s\n' "$upgrade" >"$R/tmp/.test/opkg/upgrade"
    verb self_update
    case $want in none) want=$none ;; *) want="$none
zorv-hub-lite: $put $want put back" ;; esac
    [ "$stderr" = "zorv-hub-lite: command: self_update
zorv-hub-lite: $want" ] || { echo "$upgrade: $stderr" >&2; false; }
    # The old program and service script, whole, by rename at their modes; they run.
    cmp "$ORIG" "$R$BIN"
    cmp "$INIT_ORIG" "$R$INIT"
    [ "$(stat -c %a "$R$BIN") $(stat -c %a "$R$INIT")" = "755 755" ]
    [ "$(router_run $BIN --version)" = 0.14.4 ]
    router_run sh -n $INIT
    if [ -n "$note" ]; then
      [ "$(cat "$R/tmp/zorv-hub-lite.update")" = "$note" ]
    else
      [ ! -e "$R/tmp/zorv-hub-lite.update" ]
    fi
  done <<'CASES'
cut|program,service|restored=program,service
written|program,service|restored=program,service
fail|none|
CASES
  # Nothing of this restarted the agent: the program on disk is the one running.
  [ "$(restarts)" -eq 0 ]
}

@test "self_update: a good 0.14.5 installed and restarted; one failing --version or its syntax rolled back and restarted" {
  local upgrade want now n=0
  while IFS='|' read -r upgrade want; do
    cp "$ORIG" "$R$BIN"
    rm -f "$R$PREV"
    printf '%s\n' "$upgrade" >"$R/tmp/.test/opkg/upgrade"
    now=$(router_run vclock now)
    verb self_update
    if [ "$want" = installed ]; then
      [ "$stderr" = "zorv-hub-lite: command: self_update
zorv-hub-lite: self_update: installed 0.14.5; restarting" ] || { echo "$upgrade: $stderr" >&2; false; }
      [ "$(router_run $BIN --version)" = 0.14.5 ]
    else
      [ "$stderr" = "zorv-hub-lite: command: self_update
zorv-hub-lite: self_update: the new hub-lite failed its version check
zorv-hub-lite: rolled back to the previous hub-lite (failed smoke check); restarting" ] ||
        { echo "$upgrade: $stderr" >&2; false; }
      cmp "$ORIG" "$R$BIN"
    fi
    [ "$(stat -c %a "$R$BIN")" = 755 ]
    cmp "$ORIG" "$R$PREV"
    [ "$(stat -c %a "$R$PREV")" = 644 ]
    restarted_at $((++n)) $((now + 2000))
  done <<'CASES'
noversion|rolled back
syntax|rolled back
good|installed
CASES
  [ "$(restarts)" -eq 3 ]
  run ! grep -q -- --force "$R/tmp/.test/opkg.log"
}

@test "rollback_agent: the reason without a kept program; with one, back at 0755 and a restart" {
  verb rollback_agent
  [ "$stderr" = "zorv-hub-lite: command: rollback_agent
zorv-hub-lite: rollback: no previous version kept (requested)" ]
  : >"$R$PREV"
  verb rollback_agent
  [ "$stderr" = "zorv-hub-lite: command: rollback_agent
zorv-hub-lite: rollback: no previous version kept (requested)" ]
  [ "$(restarts)" -eq 0 ]
  sed 's/^HUB_LITE_VERSION=.*/HUB_LITE_VERSION="0.14.3"/' "$ORIG" >"$R$PREV"
  chmod 644 "$R$PREV"
  now=$(router_run vclock now)
  verb rollback_agent
  [ "$stderr" = "zorv-hub-lite: command: rollback_agent
zorv-hub-lite: rolled back to the previous hub-lite (requested); restarting" ]
  cmp "$R$PREV" "$R$BIN"
  [ "$(stat -c %a "$R$BIN")" = 755 ]
  restarted_at 1 $((now + 2000))
}

@test "local administration: off stops and disables what is there; on gives back exactly what off took" {
  router_uci
  router_initd dropbear=on nginx=on uhttpd
  # No clock: the recorder's lines carry no time.
  rm "$R/tmp/.test/clock"
  rcd() { (cd "$R/etc/rc.d" && ls); }
  before=$(rcd)
  verb local_admin_off
  [ "$stderr" = "zorv-hub-lite: command: local_admin_off — disabling ssh + vendor web UI" ]
  grep -qx "dropbear.cfg014dd4.enable='0'" "$R/etc/config/dropbear"
  grep -qx -- "-q commit dropbear" "$R/tmp/.test/uci.log"
  [ ! -e "$R/etc/config/.staged/dropbear" ]
  for s in dropbear nginx uhttpd; do
    grep -qx "$s stop" "$R/tmp/.test/calls"
    grep -qx "$s disable" "$R/tmp/.test/calls"
  done
  [ "$(rcd)" = S50zorv-hub-lite ]
  : >"$R/tmp/.test/calls"
  verb local_admin_on
  [ "$stderr" = "zorv-hub-lite: command: local_admin_on — restoring ssh + vendor web UI" ]
  grep -qx "dropbear.cfg014dd4.enable='1'" "$R/etc/config/dropbear"
  [ "$(rcd)" = "$before" ]
  [ "$(grep -E ' (enable|start)$' "$R/tmp/.test/calls" | tr '\n' ' ')" = "dropbear enable dropbear start nginx enable nginx start " ]
  [ ! -e "$R/etc/zorv-hub-lite.admin-off" ]
  # Without off's record, on enables every one present.
  rm "$R/etc/init.d/nginx"
  : >"$R/tmp/.test/calls"
  verb local_admin_on
  [ "$(grep -E ' (enable|start)$' "$R/tmp/.test/calls" | tr '\n' ' ')" = "dropbear enable dropbear start uhttpd enable uhttpd start " ]
  [ -L "$R/etc/rc.d/S50uhttpd" ]
}
