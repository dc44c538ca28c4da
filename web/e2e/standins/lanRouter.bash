# shellcheck shell=bash
# What the runs' lan-side travel routers share (a run's router.sh sources this): the agent
# sandbox's fake router (router-agent/tests/lib/router.bash) kept under WORK, and OpenSSH inside
# it on BL_LAN_ADDR:22 (testbed/ssh-router --root).
#
#   lan_router_begin WORK   keeps the routers under WORK and sets the traps that end them
#   lan_router_ssh          after the router's set-up: its SSH server's run folder in
#                           WORK/router.ssh (its password file: read it, never print it) and its
#                           root in WORK/router.root
#   lan_router_serve        after router_start: sshd up, WORK/router.ready, then waits for the
#                           run's SIGTERM
set -euo pipefail
lan_router_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
# At the top level: its tables are declared as it is read, and inside a function they would be
# that function's own.
# shellcheck source=../../../router-agent/tests/lib/router.bash
. "$lan_router_repo/router-agent/tests/lib/router.bash"

lan_router_begin() {
  lan_router_work=$1
  # router.bash keeps its roots under the test's own folders.
  export BATS_TEST_TMPDIR=$lan_router_work/router BATS_RUN_TMPDIR=$lan_router_work/router
  mkdir -p "$BATS_TEST_TMPDIR"
  # shellcheck disable=SC2034 # read by router_setup
  ROUTER_GUARD=--lan
  SSH_RUN=""
  trap lan_router_finish EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
}

lan_router_finish() {
  router_stop
  [ -z "$SSH_RUN" ] || "$lan_router_repo/testbed/ssh-router/stop" "$SSH_RUN"
}

lan_router_ssh() {
  SSH_RUN=$("$lan_router_repo/testbed/ssh-router/start" --root "$R" --addr "$BL_LAN_ADDR" --port 22)
  printf '%s\n' "$SSH_RUN" >"$lan_router_work/router.ssh"
  printf '%s\n' "$R" >"$lan_router_work/router.root"
}

lan_router_serve() {
  local i
  # Port 22 is a privileged port: the server also keeps the right to bind it.
  router_bg --keep-caps CAP_SYS_CHROOT,CAP_SETUID,CAP_SETGID,CAP_NET_BIND_SERVICE /usr/libexec/ssh-router
  for ((i = 0; i < 1200; i++)); do
    [ -s "$R/run/sshd.pid" ] && break
    sleep 0.05
  done
  [ -s "$R/run/sshd.pid" ] || { echo "sshd did not start: $(cat "$R/run/sshd.log" 2>/dev/null)" >&2; exit 1; }
  touch "$lan_router_work/router.ready"
  # Until the run ends it (SIGTERM): the router's end takes everything inside with it.
  sleep 2147483647 &
  wait $!
}
