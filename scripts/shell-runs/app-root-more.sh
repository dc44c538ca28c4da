# shellcheck shell=bash disable=SC2154 # root, work, app and build are set by scripts/test-shell
# More of the app root at this run's own stand-in set (seeded with the dev account): the page
# shell as served, the demo link, the welcome request and users/{uid}, the social-member exit and
# a pending federated sign-in. Sourced by scripts/test-shell.

run_app_root_more() {
  export TESTBED_RUN_DIR="$work/testbed"
  if { "$root/testbed/start" && "$root/testbed/seed/load" dev; } >"$work/testbed.log" 2>&1; then
    page_suite app-root-more "$app" appRootMore "$(node "$root/web/e2e/runner/cloud-args.mjs")"
    check "app-root-more: one signed-in welcome request from the confirmed account, none from the held one" \
      node "$root/web/e2e/runner/welcome-log.mjs" "$work/app-root-more.stdout"
  else
    fail "app-root-more: the stand-ins start" "$(tail -c 600 "$work/testbed.log")"
  fi
  "$root/testbed/stop" >>"$work/testbed.log" 2>&1 || true
}

shell_runs+=(app-root-more)
