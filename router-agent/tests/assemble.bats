#!/usr/bin/env bats
# router-agent/assemble: the one program per job's parts, as the suites run it and the build
# embeds it.

bats_require_minimum_version 1.5.0

load lib/assemble

HERE="$(cd "$BATS_TEST_DIRNAME/.." && pwd)"

# copy: a scratch router-agent/ with the assembler and the parts, in $C.
copy() {
  C=$BATS_TEST_TMPDIR/ra
  mkdir -p "$C"
  cp -r "$HERE/assemble" "$HERE/src" "$C/"
}

@test "the suites' programs are src/ put together, part by part, each part once and in order" {
  copy
  "$C/assemble" "$BATS_TEST_TMPDIR/out"
  for p in zorv-hub-lite mgmt report; do
    cmp "$BATS_TEST_TMPDIR/out/$p" "$HERE/$p"
    [ "$(stat -c %a "$HERE/$p")" = 755 ]
  done
  # The agent is its top file with each include line replaced by that part, nothing lost.
  local parts n=0 part
  parts=$(sed -n 's/^#include //p' "$HERE/src/zorv-hub-lite.sh")
  [ "$(wc -l <<<"$parts")" -ge 12 ]
  for part in $parts; do
    grep -qF -f <(grep -v '^$' "$HERE/src/$part" | head -n 3) "$HERE/zorv-hub-lite"
    n=$((n + $(grep -vc '^$' "$HERE/src/$part")))
  done
  [ "$(grep -vc '^$' "$HERE/zorv-hub-lite")" -eq $((n + $(grep -v '^#include ' "$HERE/src/zorv-hub-lite.sh" | grep -vc '^$'))) ]
  # The door and the receiver share one CGI piece: one table of status phrases each, from it.
  for p in mgmt report; do
    [ "$(grep -c '"400 Bad Request"' "$HERE/$p")" -eq 1 ]
    [ "$(grep -c '^cgi_body()' "$HERE/$p")" -eq 1 ]
  done
  [ "$(grep -c '"400 Bad Request"' "$HERE/zorv-hub-lite")" -eq 0 ]
}

@test "assemble refuses a missing part, a part in no program and a program that does not parse; rewrites only on change" {
  copy
  local out=$BATS_TEST_TMPDIR/out
  "$C/assemble" "$out"
  touch -d '2001-01-01' "$out/zorv-hub-lite"
  "$C/assemble" "$out"
  [ "$(stat -c %Y "$out/zorv-hub-lite")" = "$(date -d 2001-01-01 +%s)" ]
  cp "$out/zorv-hub-lite" "$BATS_TEST_TMPDIR/good"
  printf '# nothing\n' >"$C/src/stray.sh"
  run "$C/assemble" "$out"
  [ "$status" -ne 0 ] && [[ "$output" == *"src/stray.sh is in no program"* ]]
  rm "$C/src/stray.sh"
  sed -i 's/^#include valves.sh$/#include valve.sh/' "$C/src/zorv-hub-lite.sh"
  run "$C/assemble" "$out"
  [ "$status" -ne 0 ] && [[ "$output" == *"no part valve.sh"* ]]
  sed -i 's/^#include valve.sh$/#include valves.sh/' "$C/src/zorv-hub-lite.sh"
  printf 'if then fi (\n' >>"$C/src/anchor.sh"
  run "$C/assemble" "$out"
  [ "$status" -ne 0 ] && [[ "$output" == *"zorv-hub-lite does not parse"* ]]
  # A refused assembly leaves the last good program in place.
  cmp "$out/zorv-hub-lite" "$BATS_TEST_TMPDIR/good"
}
