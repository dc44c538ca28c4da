#!/usr/bin/env bash
# The modem and the NMEA receiver on pseudo-terminals, run outside the agent's reach. Each start
# sets a variable to the device path; emulators_stop (from teardown) ends them all.

EMULATORS="$(cd "$(dirname "${BASH_SOURCE[0]}")/../emulators" && pwd)"
# Debian's interpreter, not whatever a developer's PATH puts first.
EMU_PYTHON=/usr/bin/python3
EMU_PIDS=()
# Numbers the emulators' files: a restarted emulator never reads an earlier one's output.
EMU_SEQ=0
_emu_start() {  # _emu_start VAR OUTFILE PROGRAM ARGS...: sets VAR to the device path
  local var=$1 out=$2
  shift 2
  # fd 3 closed: bats waits for every holder of it before it ends a file.
  "$EMU_PYTHON" "$@" >"$out" 2>>"$out.err" 3>&- &
  EMU_PIDS+=($!)
  local i
  for ((i = 0; i < 200; i++)); do
    if [[ -s "$out" ]]; then
      printf -v "$var" '%s' "$(head -n1 "$out")"
      return 0
    fi
    sleep 0.05
  done
  echo "emulator $1 did not start: $(cat "$out.err")" >&2
  return 1
}

# modem_start [SCENARIO-JSON]: sets MODEM_PORT; the command log is $MODEM_LOG.
modem_start() {
  local n=$((EMU_SEQ++))
  MODEM_LOG=$BATS_TEST_TMPDIR/modem$n.log
  : >"$MODEM_LOG"
  local -a args=(--log "$MODEM_LOG")
  if [[ -n "${1:-}" ]]; then
    printf '%s\n' "$1" >"$BATS_TEST_TMPDIR/modem$n.json"
    args+=(--scenario "$BATS_TEST_TMPDIR/modem$n.json")
  fi
  _emu_start MODEM_PORT "$BATS_TEST_TMPDIR/modem$n.out" "$EMULATORS/modem.py" "${args[@]}"
}

# nmea_start VAR [SENTENCE...]: a receiver streaming those sentences (none: silent) at NMEA_RATE
# lines a second (10); sets VAR.
nmea_start() {
  local var=$1 n=$((EMU_SEQ++))
  shift
  local -a args=(--rate "${NMEA_RATE:-10}")
  if (($#)); then
    printf '%s\n' "$@" >"$BATS_TEST_TMPDIR/nmea$n.txt"
    args+=(--noise --fixture "$BATS_TEST_TMPDIR/nmea$n.txt")
  fi
  _emu_start "$var" "$BATS_TEST_TMPDIR/nmea$n.out" "$EMULATORS/nmea_serial.py" "${args[@]}"
}

emulators_stop() {
  local p
  for p in "${EMU_PIDS[@]+"${EMU_PIDS[@]}"}"; do kill "$p" 2>/dev/null || true; done
  for p in "${EMU_PIDS[@]+"${EMU_PIDS[@]}"}"; do wait "$p" 2>/dev/null || true; done
  EMU_PIDS=()
}
