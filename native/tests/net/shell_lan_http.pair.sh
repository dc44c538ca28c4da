#!/usr/bin/env bash
# lan_http_request from the page of the real shell, in the harness's app namespace, against a
# device stand-in on the lan side: the in-page suite web/e2e/suites/lanHttp.ts.
#   shell_lan_http.pair.sh REPORT.xml   (run by scripts/test-net inside a fresh pair)
# Needs the debug shell (BL_BUILD_DIR/app/berthlark), berthlark-ipc, Xvfb and dbus-run-session
# (scripts/xsession).
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
report=${1:?usage: shell_lan_http.pair.sh REPORT.xml}
build=$(realpath -m "${BL_BUILD_DIR:-$root/build/native}")
"$root/scripts/netns" guard || exit 1

work=$(mktemp -d /tmp/bl-shell-lan.XXXXXX)
trap 'jobs -p | xargs -r kill 2>/dev/null; rm -rf "$work"' EXIT
cases=()
failed=0
add_case() {  # add_case NAME [FAILURE]
  local name failure=${2:-}
  name=$(printf '%s' "$1" | sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g; s/"/\&quot;/g')
  if [[ -z "$failure" ]]; then
    cases+=("<testcase classname=\"shell_lan_http\" name=\"$name\"/>")
  else
    failed=1
    failure=$(printf '%s' "$failure" | sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g')
    cases+=("<testcase classname=\"shell_lan_http\" name=\"$name\"><failure message=\"failed\">$failure</failure></testcase>")
  fi
}
finish() {
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo "<testsuites><testsuite name=\"shell_lan_http\" tests=\"${#cases[@]}\">"
    printf '%s\n' "${cases[@]}"
    echo '</testsuite></testsuites>'
  } >"$report"
  exit $((failed || $1))
}

for need in "$build/app/berthlark" "$build/tools/ipc/berthlark-ipc"; do
  [[ -x "$need" ]] || { add_case "the shell runs" "missing $need"; finish 1; }
done

export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS

node "$root/web/e2e/bundle.mjs" "$work/suites" >/dev/null 2>"$work/bundle.err" ||
  { add_case "the in-page suites bundle" "$(cat "$work/bundle.err")"; finish 1; }

echo '{"routes":{"/ok":{"body":{"text":"ok"}}}}' >"$work/script.json"
(cd "$root/testbed" && exec "$root/scripts/netns" exec lan node --import tsx device/server.ts \
  --listen 10.213.0.7:80 --script "$work/script.json" --log "$work/device.log" \
  --ready "$work/ready" >/dev/null 2>"$work/device.err") &
for ((i = 0; i < 200; i++)); do
  [[ -e "$work/ready" ]] && break
  sleep 0.1
done
[[ -e "$work/ready" ]] || { add_case "the device stand-in starts" "$(cat "$work/device.err")"; finish 1; }

# The page's rejections must be berthlark-ipc's texts, and those the fixed ones.
ipc() { { "$build/tools/ipc/berthlark-ipc" lan_http_request "$1" >/dev/null; } 2>&1; }
declare -A expected=(
  ['{"url":"http://8.8.8.8/"}']='8.8.8.8 is not a LAN address — refusing to dial'
  ['{"url":"http://[::1]:8080/"}']='IPv6 targets are not supported for LAN device HTTP'
  ['{"url":"https://10.213.0.7/"}']='lan_http_request only speaks plain http to LAN devices (got https://)'
)
refusals=()
for a in "${!expected[@]}"; do
  text=$(ipc "$a")
  if [[ "$text" == "${expected[$a]}" ]]; then
    add_case "berthlark-ipc refuses $a"
  else
    add_case "berthlark-ipc refuses $a" "got: $text"
  fi
  refusals+=("$(node -e 'console.log(JSON.stringify({args: JSON.parse(process.argv[1]), error: process.argv[2]}))' "$a" "$text")")
done
json="{\"url\":\"http://10.213.0.7/ok\",\"refusals\":[$(IFS=,; echo "${refusals[*]}")]}"

rc=0
# A backstop only, sized for a machine several times slower than a developer's.
"$root/scripts/xsession" timeout 300 "$build/app/berthlark" --e2e "$work/suites/lanHttp.js" \
  --e2e-args "$json" >"$work/page.out" 2>"$work/page.err" || rc=$?
while IFS= read -r line; do
  case "$line" in
    "ok - "*) add_case "page: ${line#ok - }" ;;
    "not ok - "*) rest=${line#not ok - }; add_case "page: ${rest%%: *}" "${rest#*: }" ;;
  esac
done <"$work/page.out"
summary=$(grep -E '^[0-9]+ passed, 0 failed$' "$work/page.out" || true)
if [[ -n "$summary" && $rc -eq 0 ]]; then
  add_case "page: the suite runs to its end with every case passed"
else
  add_case "page: the suite runs to its end with every case passed" \
    "status $rc; $(tail -c 400 "$work/page.out") $(tail -c 600 "$work/page.err")"
  finish 1
fi
if grep -q '"requestLine":"GET /ok HTTP/1.1"' "$work/device.log"; then
  add_case "the lan-side stand-in logged the page's request"
else
  add_case "the lan-side stand-in logged the page's request" "$(cat "$work/device.log")"
  finish 1
fi
finish 0
