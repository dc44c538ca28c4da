# shellcheck shell=sh
# Shared by testbed/start and testbed/stop (sourced; `here` is the testbed folder): the record of
# this checkout's stand-in sets, so that a set whose owner was killed (a test file at its time
# limit, a runner ended with SIGKILL) can be found and stopped later.
#
# A set's owner is the process named by TESTBED_OWNER when it started (the test file, the
# runner); $run_dir/owner holds its pid and start time. testbed/.run/sets/ holds one file per set
# started from this checkout, naming its run folder. A set is an orphan once its owner has ended;
# sets without an owner are never reaped.

# shellcheck disable=SC2154 # set by the script that sources this
sets_dir=$here/.run/sets

# The process's start time, which tells it apart from a later one with its pid.
started() { # pid
  sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | awk '{ print $20 }'
}

# The record file of a run folder (an absolute path).
set_entry() { # run_dir
  echo "$sets_dir/$(printf '%s' "$1" | cksum | tr ' ' '-')"
}

# Records the run folder as one of this checkout's sets, owned by `owner` (a live pid).
set_register() { # run_dir owner
  start=$(started "$2")
  [ -n "$start" ] || return 0
  mkdir -p "$sets_dir"
  printf '%s %s\n' "$2" "$start" >"$1/owner"
  printf '%s\n' "$1" >"$(set_entry "$1")"
}

set_forget() { # run_dir
  rm -f "$1/owner" "$(set_entry "$1")"
}

# True when the set in the run folder has an owner and that owner has ended.
set_orphaned() { # run_dir
  [ -f "$1/owner" ] || return 1
  read -r opid ostart <"$1/owner" || return 1
  [ "$(started "$opid")" != "$ostart" ]
}

# The run folders of this checkout's recorded sets.
set_dirs() {
  [ -d "$sets_dir" ] || return 0
  for set_file in "$sets_dir"/*; do
    [ -f "$set_file" ] || continue
    set_dir=$(cat "$set_file")
    if [ -d "$set_dir" ]; then echo "$set_dir"; else rm -f "$set_file"; fi
  done
}
