#!/bin/sh
# procd.sh stand-in for fake routers, sourced by the rc.common stand-in. An init script's
# start_service declares instances with procd_open_instance [NAME], procd_set_param
# command|respawn|stderr|stdout ARGS... and procd_close_instance.
#
#   /tmp/.test/procd            one JSON line per declared instance of the running services:
#                               {"service","instance","command":[...],"respawn":[...],
#                               "stderr","stdout"} (parameters only when set); a start replaces
#                               the service's lines, a stop removes them
#   /tmp/.test/procd.supervise  when present, each instance also runs, under a supervisor that
#                               respawns it after the respawn delay on the virtual clock (a run
#                               shorter than the threshold counts as a crash; after the retry
#                               count of crashes in a row it gives up, 0: never); its standard
#                               error (and output) go to /tmp/.test/syslog when asked for
#   /tmp/.test/procd.log        in supervise mode: "SERVICE INSTANCE run|exit STATUS|gave up @<ms>"
# Without a respawn parameter an instance runs once, as with the real procd.
PROCD_D=${VCLOCK_DIR:-/tmp/.test}
PROCD_RUN=$PROCD_D/procd.run

procd_now() {
  if [ -f "$PROCD_D/clock" ]; then cat "$PROCD_D/clock"; else echo "$(($(date +%s) * 1000))"; fi
}

procd_json() {
  printf '"%s"' "$(printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g')"
}

procd_json_list() {
  _pl_out=
  for _pl_a in "$@"; do _pl_out="$_pl_out${_pl_out:+,}$(procd_json "$_pl_a")"; done
  printf '[%s]' "$_pl_out"
}

# procd_drop SERVICE: the service's records removed.
procd_drop() {
  [ -f "$PROCD_D/procd" ] || return 0
  grep -v "^{\"service\":\"$1\"," "$PROCD_D/procd" >"$PROCD_D/procd.new"
  mv -f "$PROCD_D/procd.new" "$PROCD_D/procd"
}

# procd_begin SERVICE: a start replaces whatever of the service runs.
procd_begin() {
  procd_stop "$1"
  PROCD_SERVICE=$1
  PROCD_COUNT=0
}

procd_open_instance() {
  PROCD_COUNT=$((PROCD_COUNT + 1))
  PROCD_INSTANCE=${1:-instance$PROCD_COUNT}
  PROCD_DIR=$PROCD_RUN/$PROCD_SERVICE/$PROCD_INSTANCE
  rm -rf "$PROCD_DIR"
  mkdir -p "$PROCD_DIR"
  PROCD_JSON="{\"service\":$(procd_json "$PROCD_SERVICE"),\"instance\":$(procd_json "$PROCD_INSTANCE")"
}

procd_set_param() {
  _sp_key=$1
  shift
  case $_sp_key in
    command | respawn)
      printf '%s\n' "$@" >"$PROCD_DIR/$_sp_key"
      PROCD_JSON="$PROCD_JSON,\"$_sp_key\":$(procd_json_list "$@")"
      ;;
    stderr | stdout)
      printf '%s\n' "$1" >"$PROCD_DIR/$_sp_key"
      PROCD_JSON="$PROCD_JSON,\"$_sp_key\":$(procd_json "$1")"
      ;;
    *)
      echo "procd stand-in: unknown parameter $_sp_key" >&2
      return 1
      ;;
  esac
}

procd_close_instance() {
  printf '%s}\n' "$PROCD_JSON" >>"$PROCD_D/procd"
  [ -f "$PROCD_D/procd.supervise" ] || return 0
  sh -c '. /lib/functions/procd.sh; procd_supervise "$1" "$2" "$3"' sh \
    "$PROCD_SERVICE" "$PROCD_INSTANCE" "$PROCD_DIR" </dev/null >/dev/null 2>&1 &
  echo $! >"$PROCD_DIR/supervisor"
}

procd_log() {
  echo "$PROCD_SERVICE $PROCD_INSTANCE $* @$(procd_now)" >>"$PROCD_D/procd.log"
}

# procd_supervise SERVICE INSTANCE DIR: runs the instance for as long as its respawn allows.
procd_supervise() {
  PROCD_SERVICE=$1
  PROCD_INSTANCE=$2
  _su_dir=$3
  _su_child=
  trap '[ -n "$_su_child" ] && kill "$_su_child" 2>/dev/null; exit 0' TERM INT
  _su_thr=3600 _su_delay=5 _su_retry=5
  if [ -f "$_su_dir/respawn" ]; then
    { read -r _su_thr; read -r _su_delay; read -r _su_retry; } <"$_su_dir/respawn"
  fi
  _su_err=/dev/null _su_out=/dev/null
  grep -qx 1 "$_su_dir/stderr" 2>/dev/null && _su_err=$_su_dir/log
  grep -qx 1 "$_su_dir/stdout" 2>/dev/null && _su_out=$_su_dir/log
  _su_crashes=0
  while :; do
    set --
    while IFS= read -r _su_a; do set -- "$@" "$_su_a"; done <"$_su_dir/command"
    if [ "$_su_err$_su_out" != /dev/null/dev/null ]; then
      rm -f "$_su_dir/log"
      mkfifo "$_su_dir/log"
      (
        while IFS= read -r _su_line; do
          printf '%s: %s\n' "${1##*/}" "$_su_line" >>"$PROCD_D/syslog"
        done <"$_su_dir/log"
      ) &
    fi
    _su_began=$(date +%s)
    procd_log run
    if [ "$_su_err" = "$_su_out" ]; then
      "$@" </dev/null >"$_su_out" 2>&1 &
    else
      "$@" </dev/null >"$_su_out" 2>"$_su_err" &
    fi
    _su_child=$!
    echo "$_su_child" >"$_su_dir/pid"
    wait "$_su_child"
    procd_log exit $?
    _su_child=
    [ -f "$_su_dir/respawn" ] || break
    if [ $(($(date +%s) - _su_began)) -lt "$_su_thr" ]; then
      _su_crashes=$((_su_crashes + 1))
    else
      _su_crashes=0
    fi
    if [ "$_su_retry" -gt 0 ] && [ "$_su_crashes" -ge "$_su_retry" ]; then
      procd_log gave up
      break
    fi
    sleep "$_su_delay" &
    _su_child=$!
    wait "$_su_child"
    _su_child=
  done
}

# procd_stop SERVICE: its supervisors and instances ended, its records removed.
procd_stop() {
  for _st_dir in "$PROCD_RUN/$1"/*; do
    [ -d "$_st_dir" ] || continue
    for _st_f in supervisor pid; do
      [ -f "$_st_dir/$_st_f" ] && kill "$(cat "$_st_dir/$_st_f")" 2>/dev/null
    done
  done
  rm -rf "${PROCD_RUN:?}/$1"
  procd_drop "$1"
}
