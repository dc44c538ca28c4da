#!/usr/bin/env bats
# The closing summary must fail a run with a failure, a missing report, or no test at all.

setup() {
  dir=$(mktemp -d)
}

teardown() {
  rm -rf "$dir"
}

summarize() {
  node "$BATS_TEST_DIRNAME/../summarize.mjs" "$dir" "$@"
}

@test "sums passing reports into one closing line" {
  echo '<testsuite><testcase name="a"/><testcase name="b"></testcase></testsuite>' >"$dir/one.xml"
  echo '<testsuite><testcase name="c"><skipped/></testcase><testcase name="d"/></testsuite>' >"$dir/two.xml"
  run summarize one two
  [ "$status" -eq 0 ]
  [ "${lines[-1]}" = "3 passed, 0 failed, 1 skipped" ]
}

@test "a failure or an error fails the run" {
  echo '<testsuite><testcase classname="k" name="a"><failure message="x"/></testcase><testcase name="b"><error/></testcase><testcase name="c"/></testsuite>' >"$dir/s.xml"
  run summarize s
  [ "$status" -eq 1 ]
  [ "${lines[-1]}" = "1 passed, 2 failed" ]
  # Each failed case is named under its suite's counts.
  [ "${lines[0]}" = "s: 1 passed, 2 failed" ]
  [ "${lines[1]}" = "  failed: k > a" ]
  [ "${lines[2]}" = "  failed: b" ]
}

@test "no test at all fails the run" {
  echo '<testsuite></testsuite>' >"$dir/empty.xml"
  run summarize empty
  [ "$status" -eq 1 ]
  [ "${lines[-1]}" = "0 passed, 0 failed" ]
}

@test "a suite that left no report counts as failed" {
  echo '<testsuite><testcase name="a"/></testsuite>' >"$dir/here.xml"
  run summarize here gone
  [ "$status" -eq 1 ]
  [[ "$output" == *"gone: no report"* ]]
}

@test "a second install-deps installs nothing" {
  run "$BATS_TEST_DIRNAME/../install-deps"
  [ "$status" -eq 0 ]
  [[ "$output" != *"installing"* ]]
  [[ "$output" != *"npm ci"* ]]
}
