# The anchor watch.
# Part of zorv-hub-lite: router-agent/assemble puts the parts together into the one program.

# The running watch's signature: the first word of the state file, or 0.
anchor_sig() {
  _as_sig=""
  [ -f "$ANCHOR_STATE" ] && read -r _as_sig _as_rest 2>/dev/null <"$ANCHOR_STATE"
  case ${_as_sig#-} in
    '' | *[!0-9]*) echo 0 ;;
    *) printf '%s\n' "$_as_sig" ;;
  esac
}

# anchor_distance LAT1 LON1 LAT2 LON2: whole metres on a sphere of 6371 km (haversine). Some
# busybox builds have an awk without its maths functions: sine, cosine, square root and the
# arc tangent are series here.
anchor_distance() {
  awk -v a1="$1" -v o1="$2" -v a2="$3" -v o2="$4" '
    function sine(x,   t, s, n) {
      x -= 2 * PI * int(x / (2 * PI))
      if (x > PI) x -= 2 * PI
      if (x < -PI) x += 2 * PI
      t = x; s = x
      for (n = 1; n < 40 && (t > 1e-18 || t < -1e-18); n++) {
        t *= -x * x / ((2 * n) * (2 * n + 1))
        s += t
      }
      return s
    }
    function cosine(x) { return sine(x + PI / 2) }
    function root(v,   g, h, n) {
      if (v <= 0) return 0
      g = v > 1 ? v : 1
      for (n = 0; n < 200; n++) {
        h = (g + v / g) / 2
        if (h >= g) break
        g = h
      }
      return g
    }
    # The arc tangent of 0 <= z <= 1: the angle halved three times, then its series.
    function arctan(z,   t, s, n, k) {
      for (k = 0; k < 3; k++) z = z / (1 + root(1 + z * z))
      t = z; s = z
      for (n = 1; n < 60 && (t > 1e-18 || t < -1e-18); n++) {
        t *= -z * z
        s += t / (2 * n + 1)
      }
      return 8 * s
    }
    function angle(y, x) {
      if (x <= 0) return PI / 2
      if (y > x) return PI / 2 - arctan(x / y)
      return arctan(y / x)
    }
    BEGIN {
      PI = 3.141592653589793
      r = 0.017453292519943295
      s1 = sine((a2 - a1) * r / 2); s2 = sine((o2 - o1) * r / 2)
      a = s1 * s1 + cosine(a1 * r) * cosine(a2 * r) * s2 * s2
      if (a > 1) a = 1
      printf "%d\n", 2 * 6371000 * angle(root(a), root(1 - a))
    }'
}

# A reply on standard input to "sig lat lon radiusM warnM", "0" (stand down) or nothing.
parse_anchor() {
  tr -d ' \t\r\n' | awk '
    # Each member ends where its value does ("sig":7x is no signature): the commas are
    # doubled so that neighbours both match.
    function member(name, pat,   s) {
      if (!match(obj, ",\"" name "\":" pat ",")) return ""
      s = substr(obj, RSTART + 1, RLENGTH - 2)
      sub(/^[^:]*:/, "", s)
      return s
    }
    { text = text $0 }
    END {
      at = index(text, "\"anchor\":{")
      if (at == 0) exit
      obj = substr(text, at + 10)
      stop = index(obj, "}")
      if (stop == 0) exit
      obj = "," substr(obj, 1, stop - 1) ","
      gsub(/,/, ",,", obj)
      sig = member("sig", "-?[0-9]+")
      if (sig == "") exit
      if (sig ~ /^-?0+$/) { print "0"; exit }
      lat = member("lat", "-?[0-9.]+"); lon = member("lon", "-?[0-9.]+")
      rad = member("radiusM", "[0-9]+"); warn = member("warnM", "[0-9]+")
      if (lat !~ /[0-9]/ || lon !~ /[0-9]/ || rad == "") exit
      if (warn == "") warn = 0
      print sig, lat, lon, rad + 0, warn + 0
    }'
}

# apply_anchor [SIG [LAT LON RADIUS WARN]]: adopts a configuration; the same signature changes
# nothing, any other starts a new episode.
apply_anchor() {
  [ $# -ge 1 ] || return 0
  [ "$1" = "$(anchor_sig)" ] && return 0
  rm -f "$ANCHOR_ALERTED" "$ANCHOR_WARNED" "$ANCHOR_STREAK" "$ANCHOR_WSTREAK"
  if [ "$1" = 0 ]; then
    rm -f "$ANCHOR_STATE"
    log "anchor watch: disarmed by cloud config"
    return 0
  fi
  [ $# -ge 5 ] || return 0
  printf '%s %s %s %s %s\n' "$1" "$2" "$3" "$4" "$5" >"$ANCHOR_STATE.$$" &&
    mv -f "$ANCHOR_STATE.$$" "$ANCHOR_STATE" || {
    rm -f "$ANCHOR_STATE.$$"
    return 1
  }
  log "anchor watch: armed (radius ${4}m, warn ${5}m, sig $1)"
}

# anchor_ring STREAK LATCH SIG DIST LIMIT EVENT PARAMS: one ring. Two fixes in a row outside
# alarm, once per episode; the latch is stored only once the event is delivered, so a drag
# during a gap in the uplink is sent again with each later fix outside.
anchor_ring() {
  if [ "$4" -gt "$5" ]; then
    _ar_n=""
    [ -f "$1" ] && read -r _ar_n 2>/dev/null <"$1"
    _ar_n=$(($(conf_int "$_ar_n" 0) + 1))
    printf '%s\n' "$_ar_n" >"$1"
    [ "$_ar_n" -ge 2 ] || return 0
    _ar_latch=""
    [ -f "$2" ] && read -r _ar_latch 2>/dev/null <"$2"
    [ "$_ar_latch" = "$3" ] && return 0
    log "anchor watch: $6 at ${4}m (limit ${5}m)"
    if send_event "$6" "$7"; then
      printf '%s\n' "$3" >"$2"
    else
      log "anchor watch: $6 not delivered — will retry on the next fix"
    fi
    return 0
  fi
  rm -f "$1"
  if [ -f "$2" ]; then
    rm -f "$2"
    log "anchor watch: back inside — episode over"
  fi
  return 0
}

# check_anchor LAT LON [ACCURACY]: one fix against the armed watch. A fix counts as outside
# only beyond its own error bar; the warning ring is judged only while the alarm ring holds.
check_anchor() {
  [ -f "$ANCHOR_STATE" ] || return 0
  read -r _ca_sig _ca_lat _ca_lon _ca_rad _ca_warn 2>/dev/null <"$ANCHOR_STATE"
  [ "$(anchor_sig)" != 0 ] || return 0
  _ca_rad=$(file_int "$_ca_rad" "") _ca_warn=$(file_int "$_ca_warn" "")
  [ -n "$_ca_rad" ] && [ -n "$_ca_warn" ] || return 0
  _ca_d=$(anchor_distance "$_ca_lat" "$_ca_lon" "$1" "$2")
  case $_ca_d in '' | *[!0-9]*) return 0 ;; esac
  _ca_acc=${3:-0}
  _ca_acc=${_ca_acc%%.*}
  _ca_acc=$(conf_int "$_ca_acc" 0)
  _ca_lim=$((_ca_rad + _ca_acc))
  anchor_ring "$ANCHOR_STREAK" "$ANCHOR_ALERTED" "$_ca_sig" "$_ca_d" "$_ca_lim" anchor.motion \
    "dist=$_ca_d&limit=$_ca_rad"
  if [ "$_ca_warn" -gt 0 ] && [ "$_ca_d" -le "$_ca_lim" ]; then
    anchor_ring "$ANCHOR_WSTREAK" "$ANCHOR_WARNED" "$_ca_sig" "$_ca_d" \
      $((_ca_warn + _ca_acc)) anchor.warn.motion "dist=$_ca_d&limit=$_ca_warn"
  fi
  return 0
}
