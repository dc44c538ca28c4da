#!/usr/bin/env bash
# The programs the suites run are the ones the build sends: router-agent/assemble puts them
# together from src/ once per bats run (or once per process outside bats), before any is used.

agent_assemble() {
  local here mark
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  mark=${BATS_RUN_TMPDIR:+$BATS_RUN_TMPDIR/.agent-assembled}
  [[ -n "$mark" && -e "$mark" ]] && return 0
  [[ -z "$mark" && -n "${AGENT_ASSEMBLED:-}" ]] && return 0
  "$here/assemble" || return 1
  if [[ -n "$mark" ]]; then : >"$mark"; else AGENT_ASSEMBLED=1; fi
}
agent_assemble
