#!/usr/bin/env bash
# Sandbox tier: a fake router per test. A bubblewrap root with busybox at the router's paths,
# the real agent at /usr/bin/zorv-hub-lite, its own /etc, /tmp and /proc, the emulated modem and
# receivers bound at router device paths, and pid, ipc and uts namespaces of its own. It runs in
# the test's network namespace (scripts/test-agent gives each file one); router_setup refuses
# anywhere else (ROUTER_GUARD=--lan: the lan side of a harness pair, for a run of the program).
#
#   router_setup                  from setup(): checks the namespace, makes the root in $R
#   router_dev PATH DEVICE        binds DEVICE (an emulator's pty) at PATH inside
#   router_start                  starts the router (its init waits for ever)
#   router_run [--keep-caps [CAP_A,CAP_B]] CMD...  runs CMD inside: clean environment, no
#                                 capabilities (--keep-caps: root's, as an installer over SSH
#                                 has them; with a list, only those)
#   router_bg [--keep-caps [CAP_A,CAP_B]] CMD...   the same in the background
#   router_clock MS [auto|held]   starts the virtual clock (tests/fakes/vclock)
#   router_netif NAME RX TX [--brport]  an interface's byte counters in /sys/class/net
#   router_uci, router_initd, router_opkg   the uci, init script and opkg stand-ins
#   router_procd [--supervise], router_door, router_listen PORT...   the procd and uhttpd
#                                 stand-ins, the agent's service script and its door
#   start_agent, to_loop_sleep SECS, next_pass SECS   the agent's loop under the held clock
#   router_stop                   ends everything inside (teardown calls it)
#   need_testbed                  fails the case when testbed's npm tree is missing
#
# Several routers: router_setup NAME; ROUTER=NAME selects which one router_* talk to.

# shellcheck source=assemble.bash
. "$(dirname "${BASH_SOURCE[0]}")/assemble.bash"
ROUTER_HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
declare -A ROUTER_PIDS=() ROUTER_ROOTS=() ROUTER_DEVS=()
ROUTER=main

# The part of every router's root that never changes, made once per bats run (its few hundred
# links cost a process each): the folders, the router's own busybox with relative links, so
# nothing written through a link from out here can reach the host's binary, and the host's
# libraries.
_router_base() {
  local base=$BATS_RUN_TMPDIR/router-base
  if [[ ! -e $base.done ]]; then
    rm -rf "$base"
    mkdir -p "$base"/{bin,sbin,usr/bin,usr/sbin,usr/libexec,.host/usr,lib,tmp/.test,www,root,proc,dev}
    mkdir -p "$base"/sys/class/net "$base"/etc/{config,init.d,rc.d,opkg,ssl/certs} \
      "$base/lib/functions"
    cp "$(command -v busybox)" "$base/usr/bin/busybox"
    local p up
    while read -r p; do
      up=${p//[!\/]/}
      up=${up//\//../}
      ln -s "${up}usr/bin/busybox" "$base/$p"
    done < <(busybox --list-full)
    ln -s /.host/usr/lib64 "$base/lib64"
    ln -s /.host/usr/lib/x86_64-linux-gnu "$base/lib/x86_64-linux-gnu"
    ln -s /.host/usr/lib "$base/usr/lib"
    ln -s /.host/usr/share "$base/usr/share"
    # Debian's busybox has no pgrep: the router's comes from procps.
    ln -s /.host/usr/bin/pgrep "$base/usr/bin/pgrep"
    touch "$base.done"
  fi
  printf '%s\n' "$base"
}

router_setup() {
  local name=${1:-main}
  "$ROUTER_HERE/../scripts/netns" guard "${ROUTER_GUARD:---run}" || return 1
  ROUTER=$name
  R=$BATS_TEST_TMPDIR/router-$name
  ROUTER_ROOTS[$name]=$R
  ROUTER_DEVS[$name]=""
  mkdir -p "$R"
  cp -a "$(_router_base)/." "$R/"
  # curl is real, behind a wrapper that logs its arguments (never its standard input).
  router_script /usr/bin/curl 'printf "%s\n" "$*" >>/tmp/.test/curl.args
exec /.host/usr/bin/curl "$@"'
  # The virtual clock (tests/fakes/vclock): idle until router_clock starts it.
  cp "$ROUTER_HERE/tests/fakes/vclock" "$R/usr/bin/vclock"
  chmod 755 "$R/usr/bin/vclock"
  rm -f "$R/bin/date" "$R/bin/sleep"
  ln -s ../usr/bin/vclock "$R/bin/date"
  ln -s ../usr/bin/vclock "$R/bin/sleep"
  cp "$ROUTER_HERE/tests/fakes/recorder" "$R/usr/bin/recorder"
  chmod 755 "$R/usr/bin/recorder"
  local r
  for r in reboot halt poweroff; do
    rm -f "$R/sbin/$r"
    ln -s ../usr/bin/recorder "$R/sbin/$r"
  done
  router_script /usr/bin/logger 'tag=; while [ $# -gt 0 ]; do case $1 in -t) tag=$2; shift 2 ;; -p) shift 2 ;; *) break ;; esac; done
echo "$tag: $*" >>/tmp/.test/syslog'
  printf 'root:x:0:0:root:/root:/bin/sh\nnobody:x:65534:65534:nobody:/var:/bin/false\n' >"$R/etc/passwd"
  printf 'root:x:0:\nnogroup:x:65534:\n' >"$R/etc/group"
  printf '127.0.0.1\tlocalhost\n127.0.0.1\tcloud.test\n::1\tlocalhost\n' >"$R/etc/hosts"
  printf 'hosts: files\n' >"$R/etc/nsswitch.conf"
  : >"$R/etc/ssl/certs/ca-certificates.crt"
  cp "$ROUTER_HERE/zorv-hub-lite" "$R/usr/bin/zorv-hub-lite"
  # `ip route show default` prints the scenario's line (/tmp/.test/route), none when it is
  # absent; anything else is busybox's.
  router_script /sbin/ip 'if [ "$*" = "route show default" ]; then cat /tmp/.test/route 2>/dev/null; exit 0; fi
exec /usr/bin/busybox ip "$@"'
}

# need_testbed: the stand-ins run with node need testbed's npm tree; scripts/install-deps
# installs it, so a missing tree fails the case rather than passing it over.
need_testbed() {
  [ -x "$ROUTER_HERE/../testbed/node_modules/.bin/tsx" ] && return 0
  echo "testbed/node_modules is missing: run scripts/install-deps" >&2
  return 1
}

# router_netif NAME RX TX [--brport]: an interface in the router's /sys/class/net with those
# byte counters (again to change them).
router_netif() {
  local d=$R/sys/class/net/$1
  mkdir -p "$d/statistics"
  printf '%s\n' "$2" >"$d/statistics/rx_bytes"
  printf '%s\n' "$3" >"$d/statistics/tx_bytes"
  if [[ "${4:-}" == --brport ]]; then mkdir -p "$d/brport"; fi
}

# router_uci [FIXTURE]: the uci stand-in (tests/fakes/uci) at /sbin/uci, its state in
# /etc/config (knobs in /etc/config/knobs) and every call in /tmp/.test/uci.log; the firewall
# package from testbed/ssh-router/fixtures (guest by default) and a stock dropbear package; the
# SSH router's firewall stub at /etc/init.d/firewall, each call in /tmp/.test/calls, its reloads
# in /tmp/.test/firewall/reloads/<n> and its knobs in /tmp/.test/firewall/knobs.
router_uci() {
  local fixtures=$ROUTER_HERE/../testbed/ssh-router
  mkdir -p "$R/usr/libexec/test" "$R/etc/config/knobs" "$R/tmp/.test/firewall/reloads" \
    "$R/tmp/.test/firewall/knobs"
  cp "$ROUTER_HERE/tests/fakes/uci" "$fixtures/firewall" "$R/usr/libexec/test/"
  chmod 755 "$R/usr/libexec/test/uci" "$R/usr/libexec/test/firewall"
  router_script /sbin/uci 'export UCI_DIR="${UCI_DIR:-/etc/config}" UCI_LOG="${UCI_LOG-/tmp/.test/uci.log}"
exec /usr/libexec/test/uci "$@"'
  router_script /etc/init.d/firewall 'echo "firewall $*" >>/tmp/.test/calls
export ROUTER_RUN=/tmp/.test/firewall UCI_DIR=/etc/config UCI_LOG=
exec /usr/libexec/test/firewall "$@"'
  cp "$fixtures/fixtures/${1:-guest}" "$R/etc/config/firewall"
  printf '%s\n' dropbear.cfg014dd4=dropbear "dropbear.cfg014dd4.PasswordAuth='on'" \
    "dropbear.cfg014dd4.Port='22'" >"$R/etc/config/dropbear"
}

# router_initd NAME[=on]...: init scripts from the recorder (tests/fakes/recorder) at
# /etc/init.d/NAME; =on also makes the /etc/rc.d link that `enable` makes.
router_initd() {
  local n
  for n in "$@"; do
    ln -sf ../../usr/bin/recorder "$R/etc/init.d/${n%=on}"
    if [[ $n == *=on ]]; then ln -sf "../init.d/${n%=on}" "$R/etc/rc.d/S50${n%=on}"; fi
  done
}

# router_opkg [--unsigned]: the opkg stand-in (tests/fakes/opkg) at /bin/opkg, its scenario in
# /tmp/.test/opkg/, and /etc/opkg.conf with `option check_signature` (--unsigned: without it).
# The uhttpd stand-in waits at /usr/libexec/test/uhttpd for `opkg install uhttpd`.
router_opkg() {
  rm -f "$R/bin/opkg"
  cp "$ROUTER_HERE/tests/fakes/opkg" "$R/bin/opkg"
  mkdir -p "$R/usr/libexec/test"
  cp "$ROUTER_HERE/tests/fakes/uhttpd" "$R/usr/libexec/test/uhttpd"
  chmod 755 "$R/bin/opkg" "$R/usr/libexec/test/uhttpd"
  mkdir -p "$R/tmp/.test/opkg"
  {
    printf 'dest root /\ndest ram /tmp\nlists_dir ext /var/opkg-lists\noption overlay_root /overlay\n'
    if [[ ${1:-} == --unsigned ]]; then echo '# option check_signature'; else echo 'option check_signature'; fi
  } >"$R/etc/opkg.conf"
}

# router_procd [--supervise]: the procd stand-in (tests/fakes/rc.common at /etc/rc.common and
# tests/fakes/procd.sh at /lib/functions/procd.sh, records in /tmp/.test/procd) and the agent's
# own service script at /etc/init.d/zorv-hub-lite. --supervise also runs the instances.
router_procd() {
  cp "$ROUTER_HERE/tests/fakes/rc.common" "$R/etc/rc.common"
  cp "$ROUTER_HERE/tests/fakes/procd.sh" "$R/lib/functions/procd.sh"
  rm -f "$R/etc/init.d/zorv-hub-lite"
  cp "$ROUTER_HERE/zorv-hub-lite.init" "$R/etc/init.d/zorv-hub-lite"
  chmod 755 "$R/etc/rc.common" "$R/etc/init.d/zorv-hub-lite"
  if [[ ${1:-} == --supervise ]]; then touch "$R/tmp/.test/procd.supervise"; fi
}

# router_door: the uhttpd stand-in (tests/fakes/uhttpd, Python from /.host) at /usr/sbin/uhttpd,
# its request log and knobs in /tmp/.test/uhttpd, and the agent's door at
# /www/zorv/cgi-bin/mgmt.
router_door() {
  rm -f "$R/usr/sbin/uhttpd"
  cp "$ROUTER_HERE/tests/fakes/uhttpd" "$R/usr/sbin/uhttpd"
  mkdir -p "$R/www/zorv/cgi-bin" "$R/tmp/.test/uhttpd"
  cp "$ROUTER_HERE/mgmt" "$R/www/zorv/cgi-bin/mgmt"
  chmod 755 "$R/usr/sbin/uhttpd" "$R/www/zorv/cgi-bin/mgmt"
}

# router_listen PORT...: inside the started router, one listener per port as the service runs
# it, its standard error in /tmp/.test/uhttpd/stderr; returns when each answers.
router_listen() {
  local port i
  for port in "$@"; do
    router_bg sh -c "exec /usr/sbin/uhttpd -f -h /www/zorv -x /cgi-bin -x /api -p 0.0.0.0:$port \
      2>>/tmp/.test/uhttpd/stderr"
  done
  for port in "$@"; do
    for ((i = 0; i < 600; i++)); do
      curl -s -o /dev/null --max-time 5 "http://127.0.0.1:$port/" && break
      sleep 0.05
    done
    ((i < 600)) || { echo "no listener on $port: $(cat "$R/tmp/.test/uhttpd/stderr")" >&2; return 1; }
  done
}

# router_clock MS [auto|held]: starts the virtual clock at MS milliseconds after the epoch.
router_clock() {
  printf '%s\n' "$1" >"$R/tmp/.test/clock"
  printf '%s\n' "${2:-auto}" >"$R/tmp/.test/mode"
}

# router_script PATH BODY: an executable busybox script at PATH inside the router.
router_script() {
  # The path may be a busybox link, and a link here points at the host's busybox: replace the
  # link itself, never write through it.
  rm -f "$R$1"
  printf '#!/bin/sh\n%s\n' "$2" >"$R$1"
  chmod 755 "$R$1"
}

router_dev() {
  ROUTER_DEVS[$ROUTER]+=" $1=$2"
}

router_start() {
  local R=${ROUTER_ROOTS[$ROUTER]} info
  info=$BATS_TEST_TMPDIR/router-$ROUTER.info
  : >"$info"
  # A restarted router's mark is its earlier run's.
  rm -f "$R/tmp/.router-ready"
  local -a devs=() spec
  for spec in ${ROUTER_DEVS[$ROUTER]}; do
    devs+=(--dev-bind "${spec#*=}" "${spec%%=*}")
  done
  # As root bwrap keeps every capability unless told otherwise.
  bwrap --unshare-pid --unshare-ipc --unshare-uts --hostname router --die-with-parent \
    --clearenv --cap-drop ALL --bind "$R" / --ro-bind /usr /.host/usr --proc /proc --dev /dev \
    "${devs[@]}" --info-fd 5 -- /usr/bin/busybox sh -c \
    ': >/tmp/.router-ready; exec /usr/bin/busybox sleep 2147483647' 5>"$info" 3>&- &
  ROUTER_PIDS[$ROUTER]=$!
  # bwrap reports the child's pid before the child has built its root: entering it then would
  # land in the host's. The init's mark says the root is in place.
  local i pid=""
  for ((i = 0; i < 1200; i++)); do
    pid=$(sed -n 's/.*"child-pid": *\([0-9]*\).*/\1/p' "$info")
    [[ -n "$pid" && -e "$R/tmp/.router-ready" ]] && break
    pid=""
    sleep 0.05
  done
  [[ -n "$pid" ]] || { echo "router $ROUTER did not start" >&2; return 1; }
  ROUTER_PIDS[$ROUTER]="${ROUTER_PIDS[$ROUTER]} $pid"
}

_router_enter() {
  local child=${ROUTER_PIDS[$ROUTER]#* }
  local -a drop=(/.host/usr/bin/setpriv --bounding-set=-all --inh-caps=-all --)
  if [[ "${1:-}" == --keep-caps ]]; then
    drop=()
    shift
    # --keep-caps CAP_A,CAP_B: only those of root's capabilities.
    if [[ "${1:-}" =~ ^CAP_[A-Z_]+(,CAP_[A-Z_]+)*$ ]]; then
      local caps=${1,,}
      drop=(/.host/usr/bin/setpriv "--bounding-set=-all,${caps//cap_/+}" --inh-caps=-all --)
      shift
    fi
  fi
  nsenter -t "$child" -m -p -i -u -r -w -- "${drop[@]}" \
    /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"
}

router_run() {
  _router_enter "$@" 3>&-
}

router_bg() {
  _router_enter "$@" 3>&- &
}

router_stop() {
  local name pids
  for name in "${!ROUTER_PIDS[@]}"; do
    pids=${ROUTER_PIDS[$name]}
    # The sandbox's init ends and takes its whole pid namespace with it.
    kill ${pids#* } 2>/dev/null || true
    kill ${pids%% *} 2>/dev/null || true
    wait ${pids%% *} 2>/dev/null || true
  done
  ROUTER_PIDS=()
  return 0
}

# router_agent [VAR=VALUE...] FN ARGS...: an agent function inside the router, in library mode,
# after the configuration's defaults (from /etc/zorv-hub-lite.conf when the test wrote one).
router_agent() {
  local -a vars=()
  while [[ "${1:-}" == [A-Z_]*=* ]]; do vars+=("$1"); shift; done
  router_run env ZORV_HUB_LITE_TEST=1 "${vars[@]}" sh -c \
    '. /usr/bin/zorv-hub-lite; conf_apply_defaults; "$@"' sh "$@"
}

# The real agent's loop under the held clock: start_agent runs it (its log in
# /tmp/.test/agent.log); to_loop_sleep and next_pass move the clock.
start_agent() {
  router_bg sh -c 'exec /usr/bin/zorv-hub-lite 2>>/tmp/.test/agent.log'
}

# The held sleep now waiting, as "<seconds>" (none: empty).
waiting_secs() {
  local w now
  w=$(router_run vclock waiting | head -n1)
  [ -n "$w" ] || return 0
  now=$(router_run vclock now)
  echo $(((${w#* } - now) / 1000))
}

# to_loop_sleep SECS: moves the held clock through the modem's reply windows until the loop
# itself waits SECS seconds.
to_loop_sleep() {
  local i s
  for ((i = 0; i < 3000; i++)); do
    s=$(waiting_secs)
    if [ -n "$s" ]; then
      [ "$s" = "$1" ] && return 0
      # The window seen may have closed since (its reply came): then there is none to end.
      router_run vclock next || true
    fi
    sleep 0.02
  done
  echo "the loop never slept $1 s; sleeps: $(tr '\n' ' ' <"$R/tmp/.test/sleeps")" >&2
  return 1
}

# next_pass SECS: ends the loop's sleep and runs one pass up to the next one.
next_pass() {
  router_run vclock next
  # The old sleeper's end must pass before its successor is looked for.
  sleep 0.1
  to_loop_sleep "$1"
}
