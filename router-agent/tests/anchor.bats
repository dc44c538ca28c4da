#!/usr/bin/env bats
# The anchor watch's pure parts: the distance and reading the reply's anchor object.

bats_require_minimum_version 1.5.0

load lib/agent

setup() {
  agent_setup
}

@test "anchor_distance: 111 m for a thousandth of a degree; 20 pairs as an independent haversine gives them" {
  [ "$(agent_call anchor_distance 0 0 0 0.001)" = 111 ]
  pairs=(
    "0 0 0 0" "41.49292 -71.31263 41.49300 -71.31263" "41.49292 -71.31263 41.49292 -71.31200"
    "-33.8568 151.2153 -33.8570 151.2160" "51.5007 -0.1246 51.5014 -0.1246"
    "60.1699 24.9384 60.1690 24.9400" "-0.0001 -0.0001 0.0001 0.0001" "89.999 0 89.999 180"
    "10 179.9999 10 -179.9999" "48.11730 11.51667 48.11760 11.51600" "0 0 1 1"
    "-45 -45 45 45" "25.7617 -80.1918 25.7620 -80.1910" "37.8086 -122.4098 37.8087 -122.4100"
    "1.5 -2.25 1.50027 -2.25" "1.5 -2.25 1.5 -2.25032" "64.1466 -21.9426 64.1470 -21.9400"
    "-54.8019 -68.3030 -54.8000 -68.3000" "35.6762 139.6503 35.6760 139.6510" "0 0 0 180"
  )
  for p in "${pairs[@]}"; do
    read -r a1 o1 a2 o2 <<<"$p"
    want=$(awk -v a1="$a1" -v o1="$o1" -v a2="$a2" -v o2="$o2" 'BEGIN {
      pi = atan2(0, -1); k = pi / 180
      h = (1 - cos((a2 - a1) * k)) / 2 + cos(a1 * k) * cos(a2 * k) * (1 - cos((o2 - o1) * k)) / 2
      if (h > 1) h = 1
      printf "%d", 2 * 6371000 * atan2(sqrt(h), sqrt(1 - h))
    }')
    got=$(agent_call anchor_distance "$a1" "$o1" "$a2" "$o2")
    [ "$got" = "$want" ] || { echo "$p: got $got, want $want"; false; }
  done
}

@test "parse_anchor: a configuration, a stand-down, or nothing" {
  cases=(
    '{"anchor":{"sig":7,"lat":1.5,"lon":-2.25,"radiusM":30,"warnM":20}}|7 1.5 -2.25 30 20'
    '{"anchor":{"sig":7,"lat":1.5,"lon":-2.25}}|'
    '{"anchor":{"sig":0}}|0'
    '{"anchor":{"sig":-42,"lat":-1.5,"lon":2.25,"radiusM":50}}|-42 -1.5 2.25 50 0'
    '{"ok":true,\n  "anchor" : {\n "sig" : 9, "lat": 41.49, "lon" : -71.31,\n "radiusM": 40 , "warnM":10 } }|9 41.49 -71.31 40 10'
    '{"anchor":{"lat":1,"lon":2,"radiusM":3}}|'
    '{"anchor":{"sig":"7","lat":1,"lon":2,"radiusM":3}}|'
    '{"anchor":{"sig":7x,"lat":1,"lon":2,"radiusM":3}}|'
    '{"anchor":{"sig":7,"lat":1,"lon":2,"radiusM":-3}}|'
    '{"anchor":{"sig":7,"lat":1,"lon":2,"radiusM":3,"warnM":1.5}}|7 1 2 3 0'
    '{"anchor":{"xsig":7,"sig":8,"lat":1,"lon":2,"radiusM":3}}|8 1 2 3 0'
    '{"anchor":{"sig":7},"lat":1,"lon":2,"radiusM":3}|'
    '{"commands":[]}|'
  )
  for c in "${cases[@]}"; do
    got=$(printf '%b' "${c%|*}" | agent_call parse_anchor)
    [ "$got" = "${c##*|}" ] || { printf 'in   %s\nwant %s\ngot  %s\n' "${c%|*}" "${c##*|}" "$got"; false; }
  done
}

@test "anchor_sig: the state file's first word when it is a whole number, else 0" {
  [ "$(agent_call anchor_sig)" = 0 ]
  for c in "7 1 2 3 0|7" "-12 1 2 3 0|-12" "x 1 2|0" "-|0" "|0" "1.5 1 2 3 0|0"; do
    printf '%s\n' "${c%|*}" >"$T/state/anchor"
    [ "$(agent_call anchor_sig)" = "${c#*|}" ] || { echo "$c"; false; }
  done
}
