#!/usr/bin/env bash
# The secret store's integration suite against gnome-keyring on a private bus.
#
#   native/tests/secrets/run.sh [BUILD_DIR [REPORT.xml]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath -m "${1:-${BL_BUILD_DIR:-$here/../../../build/native}}")
args=()
[[ -n ${2:-} ]] && args=(--gtest_output="xml:$(realpath -m "$2")")
export BERTHLARK_IPC=$build/tools/ipc/berthlark-ipc
# A hung keyring call must not hold the whole test run.
exec "$here/private-bus.sh" timeout 300 "$build/tests/secrets/secrets_service_tests" "${args[@]}"
