#!/usr/bin/env bats
# scripts/run-suites.mjs: the suites' claims never pass the budget, a light suite fills a gap a
# heavy one leaves, and the table, the failed list and each launcher's $jobs say what happened.

setup() {
  dir=$BATS_TEST_TMPDIR
  cd "$BATS_TEST_DIRNAME/../.."
  # Each launcher logs "+cores name" as it starts and "-cores name" as it ends, under a lock.
  cat >"$dir/suite.sh" <<'EOF'
#!/usr/bin/env bash
# suite.sh NAME SECONDS [STATUS]
( flock 9; echo "+$jobs $1${BL_JOBS_FILE:+ with a file}" >>"$LOGF" ) 9>"$LOGF.lock"
sleep "$2"
( flock 9; echo "-$jobs $1" >>"$LOGF" ) 9>"$LOGF.lock"
exit "${3:-0}"
EOF
  chmod +x "$dir/suite.sh"
  export LOGF=$dir/events
}

# The largest sum of claims running at once in the event log.
peak() {
  awk '{ used += $1; if (used > max) max = used } END { print max }' "$LOGF"
}

@test "claims stay within the budget, in order, with light suites filling the gaps" {
  printf '%s\n' \
    "# a comment" \
    "heavy1 | - | 2 | $dir/suite.sh heavy1 1" \
    "heavy2 | - | 2 | $dir/suite.sh heavy2 1" \
    "light  | - | 1 | $dir/suite.sh light 0.2" \
    "half   | - | 1/2 | $dir/suite.sh half 0.2" \
    "absent | $dir/nothing-here | 1 | $dir/suite.sh absent 0" >"$dir/table"
  run env JOBS=3 node scripts/run-suites.mjs "$dir/reports" <"$dir/table"
  [ "$status" -eq 0 ]
  [ "$(peak)" -le 3 ]
  # light started beside heavy1, before heavy2 could.
  first_two=$(grep '^+' "$LOGF" | head -n 2 | awk '{print $2}' | sort | tr '\n' ' ')
  [ "$first_two" = "heavy1 light " ]
  # "1/2" of 3 cores is 2; a suite whose file is missing does not run.
  grep -qx '+2 half' "$LOGF"
  ! grep -q absent "$LOGF"
  [ "$(sort "$dir/reports/ran" | tr '\n' ' ')" = "half heavy1 heavy2 light " ]
  [ ! -s "$dir/reports/failed" ]
  # The wall-time table lists each suite that ran, slowest first.
  grep -q '^suite ' "$dir/reports/timings.txt"
  [ "$(sed -n 2p "$dir/reports/timings.txt" | awk '{print $1}')" != light ]
  [ "$(grep -c ' ok$' "$dir/reports/timings.txt")" -eq 4 ]
}

@test "a suite that claims more than the budget still runs, alone" {
  printf '%s\n' \
    "big   | - | 9 | $dir/suite.sh big 0.3" \
    "small | - | 1 | $dir/suite.sh small 0.1" >"$dir/table"
  run env JOBS=2 node scripts/run-suites.mjs "$dir/reports" <"$dir/table"
  [ "$status" -eq 0 ]
  # big is clipped to the budget, so small waits for it.
  [ "$(head -n 2 "$LOGF" | tr '\n' ' ')" = "+2 big -2 big " ]
}

@test "a failing suite is named, its status in the table, and the run fails" {
  printf '%s\n' \
    "good | - | 1 | $dir/suite.sh good 0.1" \
    "bad  | - | 1 | $dir/suite.sh bad 0.1 3" >"$dir/table"
  run env JOBS=2 node scripts/run-suites.mjs "$dir/reports" <"$dir/table"
  [ "$status" -eq 1 ]
  [ "$(cat "$dir/reports/failed")" = bad ]
  grep -q '^bad .* exit 3$' "$dir/reports/timings.txt"
  [ -f "$dir/reports/logs/good.log" ]
}

@test "a line without its four fields is refused" {
  printf 'broken | - | 1\n' >"$dir/table"
  run env JOBS=2 node scripts/run-suites.mjs "$dir/reports" <"$dir/table"
  [ "$status" -ne 0 ]
  [[ $output == *"four fields"* ]]
}

@test "a growing claim takes the cores the others free once the last has started" {
  cat >"$dir/grower.sh" <<'EOS'
#!/usr/bin/env bash
echo "at start $(cat "$BL_JOBS_FILE")" >>"$LOGF"
sleep 1
echo "at end $(cat "$BL_JOBS_FILE")" >>"$LOGF"
EOS
  chmod +x "$dir/grower.sh"
  printf '%s\n' \
    "grower | - | 1+ | $dir/grower.sh" \
    "other  | - | 2  | $dir/suite.sh other 0.2" \
    "late   | - | 1  | $dir/suite.sh late 0.1" >"$dir/table"
  run env JOBS=3 node scripts/run-suites.mjs "$dir/reports" <"$dir/table"
  [ "$status" -eq 0 ]
  # While late waits for a core it claims nothing more; once all have started and ended, all 3.
  grep -qx 'at start 1' "$LOGF"
  grep -qx 'at end 3' "$LOGF"
  # Only a growing suite is handed the file.
  [ "$(grep -c '^+' "$LOGF")" -eq 2 ]
  ! grep -q 'with a file' "$LOGF"
}
