#!/usr/bin/env bash
# Compares the wire transcripts of two builds, each made with this folder in its tree:
#   native/tests/wire/compare.sh OLD_BUILD NEW_BUILD
# Each transcript runs in a namespace of its own (scripts/netns). Prints the difference and
# fails when there is one.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
(($# == 2)) || { echo "usage: compare.sh OLD_BUILD NEW_BUILD" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$root/scripts/netns" run -- "$1/tests/wire/wire_transcript" >"$out/old.txt"
"$root/scripts/netns" run -- "$2/tests/wire/wire_transcript" >"$out/new.txt"
if diff -u "$out/old.txt" "$out/new.txt"; then
  echo "equal: $(grep -c '^=== ' "$out/new.txt") exchanges"
else
  exit 1
fi
