# The configuration: loading it with its defaults and floors, the integer checks, rewriting keys.
# Part of zorv-hub-lite: router-agent/assemble puts the parts together into the one program.

# conf_int VALUE DEFAULT: VALUE when it is a whole number above 0 written in decimal digits,
# else DEFAULT. Leading zeros are dropped so the shell never reads the number as octal; more
# than nine significant digits is no sensible interval and would overflow the arithmetic.
conf_int() {
  case $1 in
    '' | *[!0-9]*) printf '%s\n' "$2"; return 0 ;;
  esac
  _ci=$1
  while [ "${_ci#0}" != "$_ci" ]; do _ci=${_ci#0}; done
  if [ -z "$_ci" ] || [ ${#_ci} -gt 9 ]; then
    printf '%s\n' "$2"
  else
    printf '%s\n' "$_ci"
  fi
}

# file_int VALUE DEFAULT: VALUE when it is a whole number of at most 18 decimal digits (0
# allowed), else DEFAULT; leading zeros dropped. Every number read from a file passes here (or
# through conf_int) before shell arithmetic: a word that is no number stops busybox ash with
# "arithmetic syntax error", and a leading zero reads as octal.
file_int() {
  case $1 in
    '' | *[!0-9]*) printf '%s\n' "$2"; return 0 ;;
  esac
  _fi=$1
  while [ "${_fi#0}" != "$_fi" ]; do _fi=${_fi#0}; done
  if [ ${#_fi} -gt 18 ]; then
    printf '%s\n' "$2"
  else
    printf '%s\n' "${_fi:-0}"
  fi
}

# set_loop_intervals GPS MODEM: the loop's intervals, with their defaults and floors.
set_loop_intervals() {
  GPS_INTERVAL=$(conf_int "$1" 120)
  [ "$GPS_INTERVAL" -lt 30 ] && GPS_INTERVAL=30
  MODEM_INTERVAL=$(conf_int "$2" 600)
  [ "$MODEM_INTERVAL" -lt 60 ] && MODEM_INTERVAL=60
  return 0
}

# Steps 1 and 2 of loading: source the file, then defaults and floors. Never exits.
conf_apply_defaults() {
  if [ -f "$CONF" ]; then
    # shellcheck disable=SC1090
    case $CONF in
      */*) . "$CONF" ;;
      *) . "./$CONF" ;;
    esac
  fi
  WORKER_URL="${WORKER_URL:-$HUB_LITE_DEFAULT_WORKER_URL}"
  set_loop_intervals "${GPS_INTERVAL:-}" "${MODEM_INTERVAL:-}"
  AT_PORT="${AT_PORT:-/dev/ttyUSB2}"
  GPS_SOURCE="${GPS_SOURCE:-auto}"
  GPS_DEVICE="${GPS_DEVICE:-}"
  LINKTAP_POLL=$(conf_int "${LINKTAP_POLL:-}" 120)
  KEYFRAME_EVERY=$(conf_int "${KEYFRAME_EVERY:-}" 6)
  HUB_WATCH_FAILS=$(conf_int "${HUB_WATCH_FAILS:-}" 5)
  return 0
}

load_config() {
  conf_apply_defaults
  if [ -z "${VID:-}" ] || [ -z "${DEVICE_ID:-}" ]; then
    printf 'zorv-hub-lite: VID and DEVICE_ID are required in %s\n' "$CONF" >&2
    exit 1
  fi
  if [ -z "${DEVICE_TOKEN:-}" ] && [ -z "${VEHICLE_KEY:-}" ]; then
    printf 'zorv-hub-lite: DEVICE_TOKEN (preferred) or VEHICLE_KEY is required in %s\n' "$CONF" >&2
    exit 1
  fi
  case $WORKER_URL in
    https://*) ;;
    *)
      echo "zorv-hub-lite: WORKER_URL must be https" >&2
      exit 1
      ;;
  esac
}

# conf_replace_keys FILE KEY=VALUE...: drops every assignment of those keys (indented ones too),
# appends the new lines and renames the result over FILE. Status 1 when FILE is missing or the
# rewrite fails (FILE is then untouched), 2 for a key or value that could not be sourced safely.
conf_replace_keys() {
  _cr_file=$1
  shift
  for _cr_pair in "$@"; do
    _cr_key=${_cr_pair%%=*}
    _cr_val=${_cr_pair#*=}
    case $_cr_pair in *=*) ;; *) return 2 ;; esac
    case $_cr_key in '' | [!A-Z_]* | *[!A-Z0-9_]*) return 2 ;; esac
    case $_cr_val in *[!A-Za-z0-9._:/-]*) return 2 ;; esac
  done
  [ -f "$_cr_file" ] || return 1
  _cr_tmp="$_cr_file.$$"
  _cr_keys=""
  for _cr_pair in "$@"; do _cr_keys="$_cr_keys ${_cr_pair%%=*}"; done
  if (
    umask 077
    awk -v keys="$_cr_keys" '
      BEGIN { n = split(keys, k, " "); for (i = 1; i <= n; i++) drop[k[i]] = 1 }
      {
        line = $0
        sub(/^[ \t]+/, "", line)
        eq = index(line, "=")
        if (eq > 1 && (substr(line, 1, eq - 1) in drop)) next
        print
      }' "$_cr_file" >"$_cr_tmp" &&
      printf '%s\n' "$@" >>"$_cr_tmp" &&
      chmod 600 "$_cr_tmp" &&
      mv -f "$_cr_tmp" "$_cr_file"
  ) 2>/dev/null; then
    return 0
  fi
  rm -f "$_cr_tmp" 2>/dev/null
  return 1
}
