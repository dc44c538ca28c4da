#!/usr/bin/env bats
# scripts/lint's rule for the agent's sources: shell arithmetic on a number read from a file
# only after conf_int or file_int.

bats_require_minimum_version 1.5.0

LINT="$BATS_TEST_DIRNAME/../../scripts/lint"

@test "file numbers: arithmetic on a number read from a file is flagged until a check's result is assigned" {
  local flagged=(
    'read -r n <"$f"; echo $((n + 1))'
    'read -r a b 2>/dev/null <"$f"
echo $(($(date +%s) - b))'
    'n=$(cat "$f"); echo $((n * 2))'
    'n=$(tr -cd 0-9 <"$f"); echo $((n))'
    'x=$(($(cat "$f") + 1))'
    'read -r a <"$f"; b=$a; echo $((b + 1))'
    'read -r n <"$f"; [ -n "$n" ] && echo $((n + 1))'
  )
  local clean=(
    'read -r n <"$f"; n=$(file_int "$n" 0); echo $((n + 1))'
    'read -r n <"$f"; x=$(($(conf_int "$n" 0) + 1))'
    'n=$(wc -c <"$f"); echo $((n + 1))'
    'read -r n <"$f"; n=5; echo $((n + 1))'
    'n=$(conf_int "$(cat "$f")" 1); echo $((n))'
    '# read -r n <"$f"; echo $((n + 1))'
  )
  local c
  for c in "${flagged[@]}"; do
    printf '%s\n' "$c" >"$BATS_TEST_TMPDIR/part.sh"
    run "$LINT" --file-numbers "$BATS_TEST_TMPDIR/part.sh"
    [ "$status" -eq 1 ] && [[ "$output" == *"part.sh:"*"pass it through conf_int or file_int first"* ]] ||
      { printf 'not flagged: %s\n%s\n' "$c" "$output"; false; }
  done
  for c in "${clean[@]}"; do
    printf '%s\n' "$c" >"$BATS_TEST_TMPDIR/part.sh"
    run "$LINT" --file-numbers "$BATS_TEST_TMPDIR/part.sh"
    [ "$status" -eq 0 ] || { printf 'flagged: %s\n%s\n' "$c" "$output"; false; }
  done
}
