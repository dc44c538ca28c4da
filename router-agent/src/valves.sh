# LinkTap valves.
# Part of zorv-hub-lite: router-agent/assemble puts the parts together into the one program.

# The gateway's longest run, one minute short of a day: a longer start is refused.
LT_MAX_RUN_SECS=86340
LT_GALLON=3.785411784

linktap_configured() {
  [ -n "${LINKTAP_HOST:-}" ] && [ -n "${LINKTAP_GW_ID:-}" ] && [ -n "${LINKTAP_DEV_IDS:-}" ]
}

lt_dir() {
  printf '%s\n' "${LT_STATE_DIR:-/tmp/zorv-linktap}"
}

# LinkTap actions go to the system log.
lt_log() {
  logger -t zorv-hub-lite "$*" 2>/dev/null || log "$*"
}

# The configured valve ids: letters and digits only, at most 16, empty ones skipped.
lt_valve_ids() {
  printf '%s\n' "${LINKTAP_DEV_IDS:-}" | awk -F, '{
      for (i = 1; i <= NF; i++) {
        v = $i
        gsub(/[^A-Za-z0-9]/, "", v)
        v = substr(v, 1, 16)
        if (v != "") print v
      }
    }'
}

# The gateway id as a JSON string's content.
lt_gw_json() {
  printf '%s' "${LINKTAP_GW_ID:-}" | sed 's/\\/\\\\/g; s/"/\\"/g'
}

# is_flood_shutoff EVENT: true for an alarm that must close the valves. Telemetry
# (.measurement, .change) and clears (_off, .off) never are.
is_flood_shutoff() {
  _fs_ev=$(printf '%s' "$1" | tr 'A-Z' 'a-z')
  case $_fs_ev in
    *.measurement | *.change | *_off | *.off) return 1 ;;
    *flood* | *leak* | *alarm*) return 0 ;;
  esac
  return 1
}

linktap_stop_body() {
  printf '{"cmd":7,"gw_id":"%s","dev_id":"%s"}\n' "$(lt_gw_json)" "$1"
}

# lt_start_body VALVE SECONDS CAP_L UNIT: a start of at most the gateway's longest run, its cap
# in the gateway's unit (2 decimals, trailing zeros dropped).
lt_start_body() {
  _sb_secs=$(conf_int "$2" "$LT_MAX_RUN_SECS")
  [ "$_sb_secs" -gt "$LT_MAX_RUN_SECS" ] && _sb_secs=$LT_MAX_RUN_SECS
  _sb_vol=$(awk -v v="$3" -v unit="$4" -v gal="$LT_GALLON" 'BEGIN {
      v += 0
      if (unit != "L") v /= gal
      s = sprintf("%.2f", v)
      sub(/0+$/, "", s); sub(/\.$/, "", s)
      print s
    }')
  printf '{"cmd":6,"gw_id":"%s","dev_id":"%s","duration":%s,"volume_limit":%s}\n' \
    "$(lt_gw_json)" "$1" "$_sb_secs" "$_sb_vol"
}

# lt_post BODY SECONDS: one request to the gateway; prints its reply.
lt_post() {
  _lp_file="${TMPDIR:-/tmp}/zorv-hub-lite.lt.$$"
  (umask 077 && printf '%s' "$1" >"$_lp_file") || return 1
  http_request POST "http://$LINKTAP_HOST/api.shtml" "$2" application/json "$_lp_file" 2>/dev/null
  _lp_rc=$?
  rm -f "$_lp_file"
  return "$_lp_rc"
}

# Closes every valve, before anything goes to the cloud. A failed stop is not retried: the
# alarm is on its way to the cloud, and every start carries its own duration and cap.
linktap_flood_close() {
  linktap_configured || return 0
  _fc_dir=$(lt_dir)
  for _fc_v in $(lt_valve_ids); do
    _fc_ok=0
    lt_post "$(linktap_stop_body "$_fc_v")" 5 >/dev/null && _fc_ok=1
    spool_append "lt_$_fc_v" linktap.flood_close.change "ok=$_fc_ok"
    lt_log "flood shutoff: valve $_fc_v close ok=$_fc_ok"
    # The run's end is then a flood shut-off, never restarted; its other fields stay.
    if [ -f "$_fc_dir/$_fc_v" ]; then
      { grep -v '^stop=' "$_fc_dir/$_fc_v"; echo stop=flood_shutoff; } >"$_fc_dir/$_fc_v.$$" &&
        mv -f "$_fc_dir/$_fc_v.$$" "$_fc_dir/$_fc_v"
      rm -f "$_fc_dir/$_fc_v.$$"
    fi
  done
  return 0
}

# lt_parse_status UNIT: a command 3 reply (perhaps inside an HTML page) on standard input to
# "watering litres speed remain": speed in L/min, remain "-" when the reply has none. A volume
# or speed outside 0 to 100000 is a latched value of an idle gateway: 0.
lt_parse_status() {
  tr -d '\r\n' | awk -v unit="$1" -v gal="$LT_GALLON" '
    function num(name,   s) {
      if (!match(text, "\"" name "\":[ \t]*-?[0-9.]+([eE][-+]?[0-9]+)?")) return 0
      s = substr(text, RSTART, RLENGTH)
      sub(/^[^:]*:[ \t]*/, "", s)
      s += 0
      if (s < 0 || s > 100000) s = 0
      if (unit != "L") s *= gal
      return s
    }
    { text = text $0 }
    END {
      w = 0
      if (match(text, /"is_watering":[ \t]*("true"|"1"|true|1)/)) {
        rest = substr(text, RSTART + RLENGTH, 1)
        if (rest !~ /[0-9.A-Za-z_]/) w = 1
      }
      rem = "-"
      if (match(text, /"remain_duration":[ \t]*[0-9]+/)) {
        rem = substr(text, RSTART, RLENGTH)
        sub(/^[^:]*:[ \t]*/, "", rem)
      }
      printf "%d %.2f %.2f %s\n", w, num("volume"), num("speed"), rem
    }'
}

# lt_decide PREV WATERING LITRES CAP STOP ELAPSED DURATION SPEED: adopt, cut, none or
# ended:<reason>. What this system did outranks what is inferred.
lt_decide() {
  awk -v prev="$1" -v w="$2" -v l="$3" -v cap="$4" -v stop="$5" -v el="$6" -v dur="$7" \
    -v sp="$8" 'BEGIN {
      l += 0; cap += 0; sp += 0
      if (prev != "watering") { print (w == 1 ? "adopt" : "none"); exit }
      if (w == 1) {
        # The litres that flow in the 8 s a stop takes to land.
        trig = cap - sp * 8 / 60
        if (trig < 0) trig = 0
        print ((stop == "" && cap > 0 && l >= trig) ? "cut" : "none")
        exit
      }
      if (stop != "") print "ended:" stop
      else if (cap > 0 && l >= cap) print "ended:volume_cap"
      else if (el + 0 >= dur - 60) print "ended:timer"
      else print "ended:unknown"
    }'
}

# lt_should_restart REASON AUTO_RESTART MODE: only a Normal Run that ended on its timer.
lt_should_restart() {
  [ "$1" = timer ] && [ "$2" = 1 ] && { [ -z "$3" ] || [ "$3" = normal ]; }
}

lt_day_key() {
  date -u +%F
}

# lt_num TEXT: TEXT when it is a plain decimal number, else nothing.
lt_num() {
  case $1 in
    '' | .* | *.*.* | *[!0-9.]*) return 1 ;;
  esac
  printf '%s\n' "$1"
}

# lt_profile VALVE: the effective profile in LT_P_DUR, LT_P_VOL, LT_P_AR: the profile file's
# fields, else the configuration's.
lt_profile() {
  LT_P_DUR="" LT_P_VOL="" LT_P_AR=""
  if [ -f "$(lt_dir)/profile.$1" ]; then
    while IFS='=' read -r _pf_k _pf_v; do
      case $_pf_k in
        P_DUR) LT_P_DUR=$(conf_int "$_pf_v" "") ;;
        P_VOL) LT_P_VOL=$(lt_num "$_pf_v") ;;
        P_AR) case $_pf_v in 0 | 1) LT_P_AR=$_pf_v ;; esac ;;
      esac
    done <"$(lt_dir)/profile.$1"
  fi
  [ -n "$LT_P_DUR" ] || LT_P_DUR=$(conf_int "${LINKTAP_NORMAL_SECS:-}" 86400)
  [ -n "$LT_P_VOL" ] || LT_P_VOL=$(lt_num "${LINKTAP_NORMAL_VOL_L:-}") || LT_P_VOL=378
  if [ -z "$LT_P_AR" ]; then
    LT_P_AR=0
    [ "${LINKTAP_AUTO_RESTART:-0}" = 1 ] && LT_P_AR=1
  fi
  return 0
}

# lt_load_state FILE DURATION CAP: the cycle file in LT_STATE, LT_STARTED, LT_STOP, LT_MODE,
# LT_DUR, LT_CAP, every one cleared first; absent fields are an idle valve, or a Normal Run on
# the profile (DURATION, CAP). The file is read, never run.
lt_load_state() {
  LT_STATE=idle LT_STARTED=0 LT_STOP="" LT_MODE=normal LT_DUR=$2 LT_CAP=$3
  [ -f "$1" ] || return 0
  while IFS='=' read -r _ls_k _ls_v; do
    case $_ls_k in
      state) case $_ls_v in idle | watering) LT_STATE=$_ls_v ;; esac ;;
      started) LT_STARTED=$(file_int "$_ls_v" 0) ;;
      stop) case $_ls_v in volume_cap | manual | flood_shutoff) LT_STOP=$_ls_v ;; esac ;;
      mode) case $_ls_v in normal | washdown | tankfill) LT_MODE=$_ls_v ;; esac ;;
      dur) LT_DUR=$(conf_int "$_ls_v" "$2") ;;
      cap) LT_CAP=$(lt_num "$_ls_v") || LT_CAP=$3 ;;
    esac
  done <"$1"
  return 0
}

# lt_write_state FILE STARTED STOP MODE DURATION CAP: a watering cycle, replaced whole.
lt_write_state() {
  printf 'state=watering\nstarted=%s\nstop=%s\nmode=%s\ndur=%s\ncap=%s\n' "$2" "$3" "$4" "$5" \
    "$6" >"$1.$$" && mv -f "$1.$$" "$1"
  _lw_rc=$?
  rm -f "$1.$$"
  return "$_lw_rc"
}

# lt_ledger_apply MODE LITRES DAY FILE: the day's total after this run, printed. A new day
# starts from 0; a washdown adds nothing but still moves the day on.
lt_ledger_apply() {
  _la_day="" _la_vol=""
  if [ -f "$4" ]; then
    while IFS='=' read -r _la_k _la_v; do
      case $_la_k in
        DAY) _la_day=$_la_v ;;
        DAY_VOL) _la_vol=$(lt_num "$_la_v") ;;
      esac
    done <"$4"
  fi
  [ "$_la_day" = "$3" ] || _la_vol=0
  _la_add=$2
  [ "$1" = washdown ] && _la_add=0
  _la_total=$(awk -v a="${_la_vol:-0}" -v b="$_la_add" 'BEGIN { printf "%.2f\n", a + b }')
  printf 'DAY=%s\nDAY_VOL=%s\n' "$3" "$_la_total" >"$4.$$" && mv -f "$4.$$" "$4"
  rm -f "$4.$$"
  printf '%s\n' "$_la_total"
}

# The gateway's volume unit, asked for once per boot: L, or gal for anything else (litres
# would under-count the cap 3.79 times). Nothing when the gateway did not answer.
lt_unit() {
  _lu_file="$(lt_dir)/unit"
  if [ -f "$_lu_file" ]; then
    read -r _lu_unit <"$_lu_file"
    case $_lu_unit in L | gal) printf '%s\n' "$_lu_unit"; return 0 ;; esac
  fi
  _lu_reply=$(lt_post "{\"cmd\":16,\"gw_id\":\"$(lt_gw_json)\"}" 10) || return 1
  _lu_unit=gal
  case $(printf '%s' "$_lu_reply" | tr -d ' \t\r\n') in *'"vol_unit":"L"'*) _lu_unit=L ;; esac
  printf '%s\n' "$_lu_unit" >"$_lu_file.$$" && mv -f "$_lu_file.$$" "$_lu_file"
  rm -f "$_lu_file.$$"
  printf '%s\n' "$_lu_unit"
}

# One pass over the valves: read each, adopt outside runs, cut at the cap, classify ends and
# restart a Normal Run that ended on its timer, keep the day's ledger, report each reading.
linktap_tick() {
  linktap_configured || return 0
  _lt_dir=$(lt_dir)
  mkdir -p "$_lt_dir" 2>/dev/null
  if ! _lt_unit=$(lt_unit); then
    lt_log "linktap: gateway $LINKTAP_HOST did not answer"
    return 0
  fi
  for _lt_v in $(lt_valve_ids); do
    lt_profile "$_lt_v"
    _lt_reply=$(lt_post "{\"cmd\":3,\"gw_id\":\"$(lt_gw_json)\",\"dev_id\":\"$_lt_v\"}" 10) ||
      continue
    # An answer without a valve status (an unknown valve, an error) is no reading.
    case $_lt_reply in *'"is_watering"'*) ;; *) continue ;; esac
    # shellcheck disable=SC2046
    set -- $(printf '%s' "$_lt_reply" | lt_parse_status "$_lt_unit")
    _lt_w=$1 _lt_l=$2 _lt_sp=$3
    _lt_file="$_lt_dir/$_lt_v"
    lt_load_state "$_lt_file" "$LT_P_DUR" "$LT_P_VOL"
    _lt_now=$(date +%s)
    _lt_dec=$(lt_decide "$LT_STATE" "$_lt_w" "$_lt_l" "$LT_CAP" "$LT_STOP" \
      $((_lt_now - LT_STARTED)) "$LT_DUR" "$_lt_sp")
    case $_lt_dec in
      adopt)
        lt_write_state "$_lt_file" "$_lt_now" "" normal "$LT_P_DUR" "$LT_P_VOL"
        lt_log "linktap: adopted a running cycle on $_lt_v (Normal Run cap ${LT_P_VOL}L)"
        ;;
      cut)
        lt_post "$(linktap_stop_body "$_lt_v")" 5 >/dev/null
        lt_write_state "$_lt_file" "$LT_STARTED" volume_cap "$LT_MODE" "$LT_DUR" "$LT_CAP"
        lt_log "linktap: volume cap ${LT_CAP}L reached on $_lt_v — stop issued"
        ;;
      ended:*)
        _lt_why=${_lt_dec#ended:}
        rm -f "$_lt_file"
        _lt_day=$(lt_day_key)
        _lt_total=$(lt_ledger_apply "$LT_MODE" "$_lt_l" "$_lt_day" "$_lt_dir/ledger.$_lt_v")
        spool_append "lt_$_lt_v" linktap.cycle.change \
          "reason=$_lt_why&vol_l=$_lt_l&day=$_lt_day&day_vol_l=$_lt_total"
        if lt_should_restart "$_lt_why" "$LT_P_AR" "$LT_MODE"; then
          _lt_secs=$LT_P_DUR
          [ "$_lt_secs" -gt "$LT_MAX_RUN_SECS" ] && _lt_secs=$LT_MAX_RUN_SECS
          if lt_post "$(lt_start_body "$_lt_v" "$_lt_secs" "$LT_P_VOL" "$_lt_unit")" 5 \
            >/dev/null; then
            lt_write_state "$_lt_file" "$_lt_now" "" normal "$_lt_secs" "$LT_P_VOL"
            lt_log "linktap: timer expired on $_lt_v, auto-restart on — fresh Normal Run"
          else
            lt_log "linktap: timer expired on $_lt_v, the restart failed — valve left idle"
          fi
        fi
        ;;
    esac
    _lt_q="watering=$_lt_w&vol_l=$_lt_l"
    if [ -f "$_lt_dir/ledger.$_lt_v" ]; then
      _lt_lday="" _lt_lvol=""
      while IFS='=' read -r _lt_k _lt_x; do
        case $_lt_k in DAY) _lt_lday=$_lt_x ;; DAY_VOL) _lt_lvol=$_lt_x ;; esac
      done <"$_lt_dir/ledger.$_lt_v"
      _lt_q="$_lt_q&day=$_lt_lday&day_vol_l=$_lt_lvol"
    fi
    spool_append "lt_$_lt_v" linktap.measurement "$_lt_q"
  done
  return 0
}

# A batch reply on standard input to one "id durationSecs volumeCapL autoRestart" line per
# valve profile ("-" for a missing field). Only the flat entries right inside
# "linktap":{"profiles":{ are read: the first text that is no such entry ends the list.
lt_parse_profiles() {
  tr -d ' \t\r\n' | awk '
    function member(name, pat,   s) {
      if (!match(obj, "[{,]\"" name "\":" pat "[,}]")) return "-"
      s = substr(obj, RSTART + 1, RLENGTH - 2)
      sub(/^[^:]*:/, "", s)
      return s
    }
    { text = text $0 }
    END {
      at = index(text, "\"linktap\":{\"profiles\":{")
      if (at == 0) exit
      text = substr(text, at + 23)
      while (match(text, /^"[^"]*":\{[^{}]*\}/)) {
        entry = substr(text, 1, RLENGTH)
        text = substr(text, RLENGTH + 1)
        id = substr(entry, 2, index(substr(entry, 2), "\"") - 1)
        obj = substr(entry, index(entry, "{"))
        gsub(/[^A-Za-z0-9]/, "", id)
        id = substr(id, 1, 16)
        if (id != "") {
          ar = member("autoRestart", "(true|false)")
          if (ar == "true") ar = 1; else if (ar == "false") ar = 0
          print id, member("durationSecs", "[0-9]+"), member("volumeCapL", "[0-9]+(\\.[0-9]+)?"), ar
        }
        if (substr(text, 1, 1) != ",") break
        text = substr(text, 2)
      }
    }'
}

# lt_apply_profiles LINES: rewrites each named valve's whole profile file, one line per field
# the vehicle set. Valves the reply does not name keep theirs.
lt_apply_profiles() {
  [ -n "$1" ] || return 0
  _ap_dir=$(lt_dir)
  mkdir -p "$_ap_dir" 2>/dev/null
  printf '%s\n' "$1" | while read -r _ap_id _ap_dur _ap_vol _ap_ar; do
    case $_ap_id in '' | *[!A-Za-z0-9]*) continue ;; esac
    {
      [ "$_ap_dur" != - ] && printf 'P_DUR=%s\n' "$_ap_dur"
      [ "$_ap_vol" != - ] && printf 'P_VOL=%s\n' "$_ap_vol"
      [ "$_ap_ar" != - ] && printf 'P_AR=%s\n' "$_ap_ar"
      :
    } >"$_ap_dir/profile.$_ap_id.$$" && mv -f "$_ap_dir/profile.$_ap_id.$$" "$_ap_dir/profile.$_ap_id"
    rm -f "$_ap_dir/profile.$_ap_id.$$"
  done
  return 0
}
