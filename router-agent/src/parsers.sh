# Parsers: standard input to standard output, nothing when there is no data.
# Part of zorv-hub-lite: router-agent/assemble puts the parts together into the one program.

parse_qgpsloc() {
  awk -F'[:,]' '
    /\+QGPSLOC:/ {
      lat = $3; lon = $4; hdop = $5
      if (lat !~ /^ *-?[0-9]+(\.[0-9]+)? *$/ || lon !~ /^ *-?[0-9]+(\.[0-9]+)? *$/) exit
      lat += 0; lon += 0
      if ((lat == 0 && lon == 0) || lat > 90 || lat < -90 || lon > 180 || lon < -180) exit
      if (hdop ~ /^ *[0-9]+(\.[0-9]+)? *$/ && hdop + 0 > 0)
        printf "%.5f %.5f %d\n", lat, lon, int(hdop * 5 + 0.5)
      else
        printf "%.5f %.5f\n", lat, lon
      exit
    }'
}

parse_qcsq() {
  tr -d '\r' | awk '
    /\+QCSQ:/ {
      line = $0
      sub(/^.*\+QCSQ: */, "", line)
      n = split(line, f, ",")
      gsub(/"/, "", f[1])
      if (f[1] == "LTE" && n >= 5) {
        print f[1], f[2], f[3], f[4] / 5 - 20, f[5]
      } else if (n >= 3) {
        print f[1], f[2], f[3]
      }
      exit
    }'
}

parse_cops() {
  awk -F'"' '/\+COPS:/ && NF >= 3 { print $2; exit }'
}

parse_qgdcnt() {
  tr -d '\r' | awk '
    /\+QGDCNT:/ {
      line = $0
      sub(/^.*\+QGDCNT: */, "", line)
      split(line, f, ",")
      gsub(/[^0-9]/, "", f[1]); gsub(/[^0-9]/, "", f[2])
      if (f[1] != "" && f[2] != "") print f[1], f[2]
      exit
    }'
}

parse_cpin() {
  awk '
    /\+CPIN: *READY/ { print "ok"; exit }
    /\+CPIN: *SIM P(IN|UK)/ { print "locked"; exit }
    /CME ERROR: *10([^0-9]|$)/ || /SIM not inserted/ { print "missing"; exit }'
}

parse_nmea_rmc() {
  tr -d '\r' | awk '
    function coord(v, hemi, neg,   d) {
      if (v !~ /^[0-9]+(\.[0-9]+)?$/) return ""
      d = int(v / 100)
      v = d + (v - d * 100) / 60
      return (hemi == neg) ? -v : v
    }
    match($0, /[A-Z][A-Z]RMC,/) {
      n = split(substr($0, RSTART), f, ",")
      if (n < 7 || f[3] != "A") next
      if (f[5] != "N" && f[5] != "S") next
      if (f[7] != "E" && f[7] != "W") next
      lat = coord(f[4], f[5], "S"); lon = coord(f[6], f[7], "W")
      if (lat == "" || lon == "") next
      if (lat == 0 && lon == 0) next
      if (lat > 90 || lat < -90 || lon > 180 || lon < -180) next
      out = sprintf("%.5f %.5f", lat, lon)
    }
    END { if (out != "") print out }'
}

parse_cradlepoint_gps() {
  tr -d ' \t\r\n' | awk '
    function member(obj, name,   s) {
      if (!match(obj, "\"" name "\":-?[0-9]+(\\.[0-9]+)?")) return ""
      s = substr(obj, RSTART, RLENGTH)
      sub(/^[^:]*:/, "", s)
      return s
    }
    function angle(text, name,   obj, d, m, s, v) {
      if (!match(text, "\"" name "\":\\{[^}]*\\}")) return ""
      obj = substr(text, RSTART, RLENGTH)
      d = member(obj, "degree"); m = member(obj, "minute"); s = member(obj, "second")
      if (d == "") return ""
      v = (d < 0 ? -d : d) + m / 60 + s / 3600
      return (substr(d, 1, 1) == "-") ? -v : v
    }
    {
      lat = angle($0, "latitude"); lon = angle($0, "longitude")
      if (lat == "" || lon == "" || (lat == 0 && lon == 0)) exit
      printf "%.5f %.5f\n", lat, lon
      exit
    }'
}

parse_gpsd_tpv() {
  awk '
    function member(name,   s) {
      if (!match($0, "\"" name "\":[-+0-9.eE]+")) return ""
      s = substr($0, RSTART, RLENGTH)
      sub(/^[^:]*:/, "", s)
      return s
    }
    /"class":"TPV"/ && /"mode":[23]([^0-9]|$)/ {
      lat = member("lat"); lon = member("lon")
      if (lat == "" || lon == "") next
      eph = member("eph")
      out = lat " " lon (eph == "" ? "" : " " eph)
    }
    END { if (out != "") print out }'
}

# Percent-encodes every byte outside A-Za-z0-9._~- (upper-case hex), so a carrier name with
# "#", "%", "+" or "&" stays one query value. Line feeds are dropped.
urlencode_spaces() {
  od -An -v -tx1 | awk '
    BEGIN { hex = "0123456789abcdef" }
    {
      for (i = 1; i <= NF; i++) {
        h = $i
        if (h == "0a") continue
        c = (index(hex, substr(h, 1, 1)) - 1) * 16 + index(hex, substr(h, 2, 1)) - 1
        if ((c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) ||
            c == 46 || c == 95 || c == 126 || c == 45)
          printf "%c", c
        else
          printf "%%%s", toupper(h)
      }
    }
    END { print "" }'
}
