# shellcheck shell=bash disable=SC2154 # root, work, app and build are set by scripts/test-shell
# The LAN listener in the real program, with its reports sent from the lan side of a harness
# pair over the veth. The webhook secret is seeded in the keyring before launch, so the only
# hand-over is the one the page's own app root makes through its Shelly local-event hook.
# Sourced by scripts/test-shell.

run_listener() {
  local key="e2e-listener-$RANDOM$RANDOM$RANDOM"
  printf 'berthlark-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  check "listener: gnome-keyring claims its name on the private bus" secret_service_up
  # The key goes in through the secrets plug-in's own command, never onto any output.
  check "listener: the webhook secret is seeded in the keyring" seed_secret sh_webhook_secret "$key"
  (cd "$root/web" && BL_LISTENER_KEY=$key exec "$root/scripts/netns" exec lan node \
    e2e/runner/lan-sender.mjs --listen "$BL_LAN_ADDR:8090" --target "$BL_APP_ADDR:3030") \
    >"$work/sender.out" 2>&1 &
  check "listener: the sender starts on the lan side" await_ready "$work/sender.out"
  page_suite listener "$app" listener "{\"sender\":\"http://$BL_LAN_ADDR:8090\",\"lan\":\"$BL_LAN_ADDR\"}"
  local keyring
  keyring=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID \
    string:org.freedesktop.secrets 2>/dev/null | awk '{print $2}') || true
  [[ -z $keyring ]] || kill "$keyring" 2>/dev/null || true
}

# seed_secret KEY VALUE: stores VALUE under KEY the way the program does (its schema and label).
seed_secret() {
  local json
  json=$(node -e 'console.log(JSON.stringify({key: process.argv[1], value: process.argv[2]}))' "$1" "$2")
  "$build/tools/ipc/berthlark-ipc" 'plugin:secrets|set' "$json" >/dev/null
}

shell_runs+=(listener)
pair_runs+=(listener)
