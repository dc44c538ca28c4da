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
# shellcheck source=../../standins/lanRouter.bash
. "$(dirname "$0")/../../standins/lanRouter.bash"
lan_router_begin "$work"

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

lan_router_ssh
router_start
lan_router_serve
