#!/usr/bin/env bash
# The enrolled router of the connectivity run, on the lan side of its harness pair: the agent
# sandbox's fake router (router-agent/tests/lib/router.bash) with the agent installed and its
# management door behind the uhttpd stand-in on 8181 and 8722. The run's steps write its
# configuration (the management key the cloud stand-in holds for it) and its last status.
#
#   router.sh WORK   ready once WORK/enrolled.ready exists; WORK/enrolled.root names its root
set -euo pipefail
work=$1
repo=$(cd "$(dirname "$0")/../../../.." && pwd)
# router.bash keeps its roots under the test's own folders.
export BATS_TEST_TMPDIR=$work/enrolled BATS_RUN_TMPDIR=$work/enrolled
mkdir -p "$BATS_TEST_TMPDIR"
# shellcheck disable=SC2034 # read by router_setup
ROUTER_GUARD=--lan
# shellcheck source=../../../../router-agent/tests/lib/router.bash
. "$repo/router-agent/tests/lib/router.bash"

trap router_stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

router_setup
router_uci
router_procd
router_door
printf '%s\n' "$R" >"$work/enrolled.root"
router_start
router_listen 8181 8722
touch "$work/enrolled.ready"
# Until the run ends it (SIGTERM): the router's end takes everything inside with it.
sleep 2147483647 &
wait $!
