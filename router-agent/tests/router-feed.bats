#!/usr/bin/env bats
# The feed set-up script in a fake router (the feed line, the key file, re-runs, a read-only
# /etc/opkg), its literals against the deployment's agent_feed setting, and the configuration
# generator's checks of that setting.

bats_require_minimum_version 1.5.0

load lib/router

HERE=$BATS_TEST_DIRNAME/../..
FEED_SETUP=/usr/libexec/zorv-hub-lite/feed-setup

setup() {
  router_setup
  mkdir -p "$R/usr/libexec/zorv-hub-lite"
  cp "$HERE/router-agent/feed-setup" "$R$FEED_SETUP"
  chmod 755 "$R$FEED_SETUP"
  URL=$(jq -r .agent_feed.url "$HERE/config/production.json")
  FP=$(jq -r .agent_feed.key_fingerprint "$HERE/config/production.json")
  KEY_BODY=$(jq -r .agent_feed.key_body "$HERE/config/production.json")
}

teardown() {
  router_stop
}

@test "twice over earlier feeds: one line for this feed, the others kept, the key at mode 644" {
  printf '%s\n' 'src/gz zorv_hublite old' 'src/gz other http://x' \
    'src/gz zorv_hublite_beta http://y' >"$R/etc/opkg/customfeeds.conf"
  # A last line without its line feed.
  printf '# end' >>"$R/etc/opkg/customfeeds.conf"
  router_start
  local i
  for i in 1 2; do
    run --separate-stderr router_run "$FEED_SETUP"
    [ "$status" -eq 0 ]
    [ "$output" = "ZORV_FEED_CONFIGURED $FP" ]
  done
  [ "$(cat "$R/etc/opkg/customfeeds.conf")" = "src/gz other http://x
src/gz zorv_hublite_beta http://y
# end
src/gz zorv_hublite $URL" ]
  [ "$(stat -c %a "$R/etc/opkg/keys/$FP")" = 644 ]
  cmp "$R/etc/opkg/keys/$FP" <(printf '%s\n' "$KEY_BODY")
  [ "$(wc -l <"$R/etc/opkg/keys/$FP")" -eq 2 ]
  # Nothing is left beside them.
  [ "$(ls -A "$R/etc/opkg" | tr '\n' ' ')" = "customfeeds.conf keys " ]
  [ "$(ls -A "$R/etc/opkg/keys")" = "$FP" ]
}

@test "no customfeeds.conf: the one line is written" {
  router_start
  run --separate-stderr router_run "$FEED_SETUP"
  [ "$status" -eq 0 ]
  [ "$(cat "$R/etc/opkg/customfeeds.conf")" = "src/gz zorv_hublite $URL" ]
}

@test "read-only /etc/opkg: a failure and no marker, the feeds untouched" {
  printf 'src/gz other http://x\n' >"$R/etc/opkg/customfeeds.conf"
  router_start
  chmod 555 "$R/etc/opkg"
  run --separate-stderr router_run "$FEED_SETUP"
  [ "$status" -ne 0 ]
  [ -z "$output" ]
  [ ! -e "$R/etc/opkg/keys" ]
  # The key folder writable, the feeds' folder not: the key lands, the second step fails.
  chmod 755 "$R/etc/opkg"
  mkdir "$R/etc/opkg/keys"
  chmod 555 "$R/etc/opkg"
  run --separate-stderr router_run "$FEED_SETUP"
  [ "$status" -ne 0 ]
  [ -z "$output" ]
  [ -f "$R/etc/opkg/keys/$FP" ]
  [ "$(cat "$R/etc/opkg/customfeeds.conf")" = "src/gz other http://x" ]
  chmod 755 "$R/etc/opkg"
}

# literals_match FILE: the script's three literals equal config/production.json's agent_feed.
literals_match() {
  local have
  have=$(bash -c 'eval "$(sed -n "/^FEED_URL=/p; /^KEY_FINGERPRINT=/p; /^KEY_BODY=/,/'"'"'\$/p" "$1")"
    jq -cn --arg u "$FEED_URL" --arg f "$KEY_FINGERPRINT" --arg k "$KEY_BODY" \
      "{url: \$u, key_fingerprint: \$f, key_body: \$k}"' _ "$1")
  [ "$have" = "$(jq -c .agent_feed "$HERE/config/production.json")" ]
}

@test "the script's literals are the production deployment's agent_feed" {
  literals_match "$HERE/router-agent/feed-setup"
  local edit copy=$BATS_TEST_TMPDIR/feed-setup
  for edit in 's/^FEED_URL=.https/&s/' "s/^KEY_FINGERPRINT='./&0/" \
    '/^KEY_BODY=/{n;s/^R/S/}' '/^KEY_BODY=/s/comment: /comment:  /'; do
    sed "$edit" "$HERE/router-agent/feed-setup" >"$copy"
    ! cmp -s "$copy" "$HERE/router-agent/feed-setup" || { echo "$edit changed nothing" >&2; false; }
    run literals_match "$copy"
    [ "$status" -ne 0 ] || { echo "$edit still matches" >&2; false; }
  done
}

# generate EDIT: the configuration generator over production.json changed by the jq EDIT.
generate() {
  local dir=$BATS_TEST_TMPDIR/config
  mkdir -p "$dir"
  jq "$1" "$HERE/config/production.json" >"$dir/production.json"
  run node "$HERE/native/tools/gen-config.mjs" --config-dir "$dir" --deployment production
}

@test "the configuration generator refuses a malformed agent_feed" {
  generate .
  [ "$status" -eq 0 ] || { echo "$output" >&2; false; }
  local -a cases=(
    '.agent_feed.url = "http://feed.example.test/agent" => agent_feed.url'
    '.agent_feed.url = "https://feed.example.test/a b" => agent_feed.url'
    '.agent_feed.key_fingerprint |= .[1:] => agent_feed.key_fingerprint'
    '.agent_feed.key_fingerprint |= ascii_upcase => agent_feed.key_fingerprint'
    '.agent_feed.key_fingerprint = "0123456789abcdef" => its key id is not agent_feed.key_fingerprint'
    '.agent_feed.key_body |= split("\n")[1] => agent_feed.key_body'
    '.agent_feed.key_body |= sub("\n"; "\nnot base64 ") => agent_feed.key_body'
    '.agent_feed.key_body |= sub("^untrusted comment: "; "comment ") => agent_feed.key_body'
    'del(.agent_feed) => agent_feed must be'
  )
  local c
  for c in "${cases[@]}"; do
    generate "${c%% => *}"
    [ "$status" -eq 1 ] || { echo "${c%% => *}: status $status" >&2; false; }
    [[ $output == *"gen-config: "*"${c#* => }"* ]] || { echo "${c%% => *}: $output" >&2; false; }
  done
}
