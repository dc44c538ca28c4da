#!/usr/bin/env bats
# install-deps as a user who is not root: every apt-get goes through sudo. Fakes on the PATH
# stand in for id, sudo, apt-get and the emulator's dpkg listing; nothing is installed.

setup() {
  fake=$(mktemp -d)
  log=$fake/calls
  cat >"$fake/id" <<'SH'
#!/bin/sh
[ "$1" = "-u" ] && { echo 1000; exit 0; }
exec /usr/bin/id "$@"
SH
  cat >"$fake/sudo" <<SH
#!/bin/sh
echo "sudo \$*" >>"$log"
exec "\$@"
SH
  cat >"$fake/apt-get" <<SH
#!/bin/sh
echo "apt-get \$*" >>"$log"
SH
  # The emulator's jar is not listed, so install-deps asks apt for it.
  cat >"$fake/dpkg" <<'SH'
#!/bin/sh
[ "$1" = "-L" ] && exit 1
exec /usr/bin/dpkg "$@"
SH
  chmod +x "$fake"/*
}

teardown() {
  rm -rf "$fake"
}

@test "a user's emulator install runs apt-get through sudo" {
  PATH="$fake:$PATH" run "$BATS_TEST_DIRNAME/../install-deps"
  [ "$status" -eq 0 ]
  grep -q 'apt-get install .*google-cloud-cli-firestore-emulator' "$log"
  # Every apt-get call came through sudo.
  [ "$(grep -c '^sudo .*apt-get' "$log")" -eq "$(grep -c '^apt-get' "$log")" ]
}
