# Transport: the one HTTP client call, bounded commands, the modem's AT port.
# Part of zorv-hub-lite: router-agent/assemble puts the parts together into the one program.

# Quotes a value for a curl configuration line.
curl_conf_quote() {
  printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g'
}

# The largest answer http_request keeps (empty: any); a larger one fails as curl's 63 does.
HTTP_MAX_BYTES=""

# http_request METHOD URL SECONDS [CONTENT_TYPE BODY_FILE [USER PASSWORD]]: the agent's only
# HTTP client call. The URL (which carries the device token) and the credentials reach curl on
# its standard input, so no process listing shows them. Prints the body; returns curl's status.
# Run in the current shell (not in $(...)), it leaves the answer's HTTP status in HTTP_CODE.
http_request() {
  _hr_method=$1 _hr_url=$2 _hr_secs=$3 _hr_type=${4:-} _hr_body=${5:-} _hr_user=${6:-}
  _hr_pass=${7:-}
  # A line feed would end the configuration line and let the rest be read as an option.
  case "$_hr_url$_hr_user$_hr_pass" in
    *'
'*) return 2 ;;
  esac
  _hr_tmp="${TMPDIR:-/tmp}/zorv-hub-lite.http.$$"
  _hr_out="$_hr_tmp.body" _hr_code="$_hr_tmp.code" _hr_rcf="$_hr_tmp.rc"
  HTTP_CODE=""
  set -- -f -sS --max-time "$_hr_secs" -X "$_hr_method"
  [ -n "$HTTP_MAX_BYTES" ] && set -- "$@" --max-filesize "$HTTP_MAX_BYTES"
  [ -n "$_hr_type" ] && set -- "$@" -H "Content-Type: $_hr_type"
  [ -n "$_hr_body" ] && set -- "$@" --data-binary "@$_hr_body"
  {
    printf 'url = "%s"\n' "$(curl_conf_quote "$_hr_url")"
    if [ -n "$_hr_user" ]; then
      printf 'user = "%s:%s"\n' "$(curl_conf_quote "$_hr_user")" "$(curl_conf_quote "$_hr_pass")"
    fi
  } | {
    # The body goes to a file so the status line of the answer can be read apart from it.
    (umask 077 && curl "$@" -o "$_hr_out" -w '%{http_code}' -K - >"$_hr_code")
    echo $? >"$_hr_rcf"
  }
  _hr_rc=$(cat "$_hr_rcf" 2>/dev/null)
  HTTP_CODE=$(cat "$_hr_code" 2>/dev/null)
  # A server that gives no length is held to the bound all the same: curl's own status for it.
  if [ -n "$HTTP_MAX_BYTES" ] && [ -f "$_hr_out" ] &&
    [ "$(wc -c <"$_hr_out")" -gt "$HTTP_MAX_BYTES" ]; then
    _hr_rc=63
  fi
  # Nothing of an answer cut at the bound is passed on.
  [ "$_hr_rc" = 63 ] && rm -f "$_hr_out"
  [ -f "$_hr_out" ] && cat "$_hr_out"
  rm -f "$_hr_out" "$_hr_code" "$_hr_rcf"
  return "${_hr_rc:-1}"
}

# How this busybox bounds a command: "applet" (timeout SECS), "old" (timeout -t SECS, before
# 1.30) or "none".
TIMEOUT_KIND=""
timeout_kind() {
  if [ -z "$TIMEOUT_KIND" ]; then
    if ! command -v timeout >/dev/null 2>&1; then
      TIMEOUT_KIND=none
    elif timeout 5 true >/dev/null 2>&1; then
      TIMEOUT_KIND=applet
    elif timeout -t 5 true >/dev/null 2>&1; then
      TIMEOUT_KIND=old
    else
      TIMEOUT_KIND=none
    fi
  fi
  printf '%s\n' "$TIMEOUT_KIND"
}

# run_bounded SECONDS CMD...: runs CMD, ended after SECONDS.
run_bounded() {
  _rb_secs=$1
  shift
  case $(timeout_kind) in
    applet) timeout "$_rb_secs" "$@" ;;
    old) timeout -t "$_rb_secs" "$@" ;;
    *)
      "$@" &
      _rb_pid=$!
      (
        sleep "$_rb_secs" &
        _rb_sleep=$!
        trap 'kill "$_rb_sleep" 2>/dev/null; exit 0' TERM
        wait "$_rb_sleep"
        kill "$_rb_pid" 2>/dev/null
      ) &
      _rb_watch=$!
      wait "$_rb_pid"
      _rb_rc=$?
      kill "$_rb_watch" 2>/dev/null
      wait "$_rb_watch" 2>/dev/null
      return "$_rb_rc"
      ;;
  esac
}

# at_cmd COMMAND [SECONDS]: one exchange with the modem; prints what it answered in the window.
at_cmd() {
  [ -c "$AT_PORT" ] || return 1
  # With echo on, the port would send the modem's own replies back to it.
  stty -F "$AT_PORT" raw -echo 2>/dev/null
  : >"$AT_BUF" 2>/dev/null || return 1
  cat "$AT_PORT" >>"$AT_BUF" 2>/dev/null &
  _at_reader=$!
  if ! printf '%s\r' "$1" >"$AT_PORT" 2>/dev/null; then
    kill "$_at_reader" 2>/dev/null
    wait "$_at_reader" 2>/dev/null
    rm -f "$AT_BUF"
    return 1
  fi
  sleep "${2:-3}"
  kill "$_at_reader" 2>/dev/null
  wait "$_at_reader" 2>/dev/null
  cat "$AT_BUF"
  # The buffer may hold the SIM and carrier state; /tmp keeps nothing it does not need.
  rm -f "$AT_BUF"
}
