#!/usr/bin/env bash
# The travel router of the agent-console run, on the lan side of its harness pair: the agent
# sandbox's fake router (router-agent/tests/lib/router.bash) before the agent is installed, with
# its service manager, package manager and stock web server, and OpenSSH inside it on
# BL_LAN_ADDR:22 (testbed/ssh-router --root), so the program's installer runs under the
# router's busybox. The router resolves cloud.test to the app side, where the cloud stand-in
# serves HTTPS, and trusts only the run's test CA.
#
#   router.sh WORK CA_FILE   ready once WORK/router.ready exists; WORK/router.ssh names the SSH
#                            run folder (its password file: read it, never print it), and
#                            WORK/router.root the router's root
set -euo pipefail
work=$1 ca=$2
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
# The install writes the agent, its service script and its door.
rm -f "$R/usr/bin/zorv-hub-lite"
router_opkg
router_initd uhttpd=on
router_procd --supervise
rm -f "$R/etc/init.d/zorv-hub-lite"
cp "$ROUTER_HERE/tests/fakes/uhttpd" "$R/usr/sbin/uhttpd"
chmod 755 "$R/usr/sbin/uhttpd"
mkdir -p "$R/tmp/.test/uhttpd"
printf '127.0.0.1\tlocalhost\n%s\tcloud.test\n::1\tlocalhost\n' "$BL_APP_ADDR" >"$R/etc/hosts"
cp "$ca" "$R/etc/ssl/certs/ca-certificates.crt"

SSH_RUN=$("$repo/testbed/ssh-router/start" --root "$R" --addr "$BL_LAN_ADDR" --port 22)
printf '%s\n' "$SSH_RUN" >"$work/router.ssh"
printf '%s\n' "$R" >"$work/router.root"
router_start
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
