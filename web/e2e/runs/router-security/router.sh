#!/usr/bin/env bash
# The travel router of the router-security run, on the lan side of its harness pair: the agent
# sandbox's fake router (router-agent/tests/lib/router.bash) with the agent's management door
# behind the uhttpd stand-in on 8181 and 8722, uci with the guest firewall (zones lan, wan and
# guest, the hand-written "Block TV" rule) and the firewall-reload stand-in, and OpenSSH inside
# it on BL_LAN_ADDR:22 (testbed/ssh-router --root), so the door and SSH change one firewall.
# The run's steps write its configuration (the management key the cloud stand-in holds for it).
#
#   router.sh WORK   ready once WORK/router.ready exists; WORK/router.root names its root and
#                    WORK/router.ssh the SSH run folder (its password file: read it, never
#                    print it)
set -euo pipefail
work=$1
repo=$(cd "$(dirname "$0")/../../../.." && pwd)
# router.bash keeps its roots under the test's own folders.
export BATS_TEST_TMPDIR=$work/router BATS_RUN_TMPDIR=$work/router
mkdir -p "$BATS_TEST_TMPDIR"
# shellcheck disable=SC2034 # read by router_setup
ROUTER_GUARD=--lan
# shellcheck source=../../../../router-agent/tests/lib/router.bash
. "$repo/router-agent/tests/lib/router.bash"

SSH_RUN=""
finish() {
  router_stop
  [ -z "$SSH_RUN" ] || "$repo/testbed/ssh-router/stop" "$SSH_RUN"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

router_setup
router_uci
# The fixture's older lockdown rules go: this router starts with none, only "Block TV".
fw=$R/etc/config/firewall
sed -n "s/^firewall\.\([^.=]*\)\.name='zorv_lk_.*'\$/\1/p" "$fw" | while read -r id; do
  sed -i "/^firewall\.${id}[.=]/d" "$fw"
done
router_procd
router_door
SSH_RUN=$("$repo/testbed/ssh-router/start" --root "$R" --addr "$BL_LAN_ADDR" --port 22)
printf '%s\n' "$SSH_RUN" >"$work/router.ssh"
printf '%s\n' "$R" >"$work/router.root"
router_start
router_listen 8181 8722
# Port 22 is a privileged port: the server also keeps the right to bind it.
router_bg --keep-caps CAP_SYS_CHROOT,CAP_SETUID,CAP_SETGID,CAP_NET_BIND_SERVICE /usr/libexec/ssh-router
for ((i = 0; i < 1200; i++)); do
  [ -s "$R/run/sshd.pid" ] && break
  sleep 0.05
done
[ -s "$R/run/sshd.pid" ] || { echo "sshd did not start: $(cat "$R/run/sshd.log" 2>/dev/null)" >&2; exit 1; }
touch "$work/router.ready"
# Until the run ends it (SIGTERM): the router's end takes everything inside with it.
sleep 2147483647 &
wait $!
