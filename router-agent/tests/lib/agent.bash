#!/usr/bin/env bash
# Function tier: one agent function per call, in library mode, under busybox sh (AGENT_SH picks
# another shell, for example dash). PATH holds only busybox links and the test's fakes; the
# agent's state paths and TMPDIR lie in the test's own folder.

# shellcheck source=assemble.bash
. "$(dirname "${BASH_SOURCE[0]}")/assemble.bash"
AGENT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/zorv-hub-lite"
AGENT_SH=${AGENT_SH:-busybox sh}
# The call's PATH holds no shell of the host: name it by its full path.
AGENT_SH="$(command -v "${AGENT_SH%% *}")${AGENT_SH#"${AGENT_SH%% *}"}"

# agent_setup: call from setup(). Makes $T (the test folder), $T/fakes (first on PATH) and
# $T/bin (busybox links).
agent_setup() {
  T=$BATS_TEST_TMPDIR
  mkdir -p "$T/bin" "$T/fakes" "$T/tmp" "$T/state"
  busybox --install -s "$T/bin" 2>/dev/null || {
    local a
    for a in $(busybox --list); do ln -sf "$(command -v busybox)" "$T/bin/$a"; done
  }
  ln -sf "$(command -v busybox)" "$T/bin/busybox"
  AGENT_CONF=$T/zorv-hub-lite.conf
}

# fake NAME SCRIPT: an executable on the agent's PATH, ahead of busybox.
fake() {
  printf '#!%s\n%s\n' "$(command -v busybox) sh" "$2" >"$T/fakes/$1"
  chmod +x "$T/fakes/$1"
}

# hide NAME: takes a busybox applet off the agent's PATH.
hide() {
  rm -f "$T/bin/$1"
}

# agent_env: the environment every call gets.
agent_env() {
  printf '%s\n' "PATH=$T/fakes:$T/bin" "HOME=$T" "TMPDIR=$T/tmp" ZORV_HUB_LITE_TEST=1 \
    "ZORV_HUB_LITE_CONF=$AGENT_CONF" "ZORV_HUB_LITE_STATE=$T/state/state" \
    "ZORV_HUB_LITE_FOLLOWUP=$T/state/followup" "ZORV_WAN_STATE=$T/state/wan" \
    "ZORV_RELAY_SPOOL=$T/state/spool" "ZORV_RELAY_SEQ=$T/state/seq" \
    "ZORV_RELAY_STATE=$T/state/relay" "ZORV_RELAY_BOOT=$T/state/boot" \
    "ZORV_ANCHOR_STATE=$T/state/anchor" "ZORV_HUB_FAILS=$T/state/hubfails" \
    "ZORV_HUB_RELEASED=$T/state/hubreleased"
}

# agent_call FN ARGS...: FN run in library mode, with extra VAR=VALUE assignments taken from
# AGENT_VARS (an array) before it runs.
agent_call() {
  local -a envs
  mapfile -t envs < <(agent_env)
  # shellcheck disable=SC2086 # AGENT_SH is a command with its arguments
  env -i "${envs[@]}" "${AGENT_VARS[@]+"${AGENT_VARS[@]}"}" $AGENT_SH -c \
    '. "$0"; "$@"' "$AGENT" "$@"
}

# agent_pipe FN INPUT: INPUT (a printf format's output: use %s for literal text) on FN's
# standard input.
agent_pipe() {
  local fn=$1
  shift
  printf "$@" | agent_call "$fn"
}

# agent_run ARGS...: the program itself, not in library mode.
agent_run() {
  local -a envs
  mapfile -t envs < <(agent_env | grep -v '^ZORV_HUB_LITE_TEST=')
  # shellcheck disable=SC2086
  env -i "${envs[@]}" "${AGENT_VARS[@]+"${AGENT_VARS[@]}"}" $AGENT_SH "$AGENT" "$@"
}
