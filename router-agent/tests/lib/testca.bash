#!/usr/bin/env bash
# Certificate authorities of the run's own, made with openssl once per bats run (keys take a
# while to make) and copied into each test folder that asks.
#   testca_init DIR            DIR/ca.pem (and its key): the run's CA named after DIR's last part
#   testca_issue DIR NAME      DIR/NAME.key and DIR/NAME.pem, a leaf for host NAME from DIR's CA

_testca_cache() {
  printf '%s/testca-%s' "${BATS_RUN_TMPDIR:?}" "$(basename "$1")"
}

testca_init() {
  local dir=$1 cache
  cache=$(_testca_cache "$dir")
  if [[ ! -s "$cache/ca.pem" ]]; then
    mkdir -p "$cache"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=agent test CA" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
      -keyout "$cache/ca.key" -out "$cache/ca.pem" 2>/dev/null
  fi
  mkdir -p "$dir"
  cp "$cache/ca.key" "$cache/ca.pem" "$dir/"
}

testca_issue() {
  local dir=$1 name=$2 cache
  cache=$(_testca_cache "$dir")
  if [[ ! -s "$cache/$name.pem" ]]; then
    openssl req -newkey rsa:2048 -nodes -subj "/CN=$name" -keyout "$cache/$name.key" \
      -out "$cache/$name.csr" 2>/dev/null
    printf 'subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
      "$name" >"$cache/$name.ext"
    openssl x509 -req -in "$cache/$name.csr" -CA "$cache/ca.pem" -CAkey "$cache/ca.key" \
      -CAcreateserial -days 2 -extfile "$cache/$name.ext" -out "$cache/$name.pem" 2>/dev/null
  fi
  cp "$cache/$name.key" "$cache/$name.pem" "$dir/"
}
