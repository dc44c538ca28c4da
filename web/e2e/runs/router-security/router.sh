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
# shellcheck source=../../standins/lanRouter.bash
. "$(dirname "$0")/../../standins/lanRouter.bash"
lan_router_begin "$work"

router_setup
router_uci
# The fixture's older lockdown rules go: this router starts with none, only "Block TV".
fw=$R/etc/config/firewall
sed -n "s/^firewall\.\([^.=]*\)\.name='zorv_lk_.*'\$/\1/p" "$fw" | while read -r id; do
  sed -i "/^firewall\.${id}[.=]/d" "$fw"
done
router_procd
router_door
lan_router_ssh
router_start
router_listen 8181 8722
lan_router_serve
