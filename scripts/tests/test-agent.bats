#!/usr/bin/env bats
# scripts/test-agent: every bats file runs in a namespace of its own and counts in the report.

setup() {
  dir=$BATS_TEST_TMPDIR
  mkdir -p "$dir/t"
  cd "$BATS_TEST_DIRNAME/../.."
}

@test "the report holds every file's cases, each file run inside its own namespace" {
  # Written with printf: bats would read a case line in this file's own text as one of its cases.
  for n in one two three; do
    printf '@%s "%s" {\n  scripts/netns guard --run\n  echo "$BL_NS" >%s\n}\n' \
      test "$n runs in a namespace" "$dir/$n.ns" >"$dir/t/$n.bats"
  done
  printf '@%s "fails" {\n  false\n}\n' test >"$dir/t/broken.bats"
  run env AGENT_TESTS="$dir/t" scripts/test-agent "$dir/report.xml"
  [ "$status" -eq 1 ]
  [ "$(grep -c '<testcase' "$dir/report.xml")" -eq 4 ]
  [ "$(grep -c '<failure' "$dir/report.xml")" -eq 1 ]
  [ "$(sort -u "$dir"/*.ns | wc -l)" -eq 3 ]
}

@test "a file that cannot run still counts as a failure" {
  printf '@%s "unclosed" {\n  true\n' test >"$dir/t/bad.bats"
  run env AGENT_TESTS="$dir/t" scripts/test-agent "$dir/report.xml"
  [ "$status" -eq 1 ]
  grep -q '<failure' "$dir/report.xml"
}

@test "guard --run refuses outside a run namespace" {
  run scripts/netns guard --run
  [ "$status" -eq 1 ]
  [ "$output" = "refusing to run: not inside the test network harness" ]
  run scripts/netns run -- env BL_NS=elsewhere scripts/netns guard --run
  [ "$status" -eq 1 ]
  run scripts/netns run -- scripts/netns guard --run
  [ "$status" -eq 0 ]
}
