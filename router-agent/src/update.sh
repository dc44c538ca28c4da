# Self-update from the signed feed, its recovery, and the rollback.
# Part of zorv-hub-lite: router-agent/assemble puts the parts together into the one program.

OPKG_CONF=/etc/opkg.conf
# Bound of one package manager step: the feed may lie behind a slow cellular link.
OPKG_SECS="${ZORV_OPKG_SECS:-120}"

# Where the running program lies: on the command path, else the installed place.
hub_lite_path() {
  _hp_path=$(command -v zorv-hub-lite 2>/dev/null)
  case $_hp_path in
    /*) printf '%s\n' "$_hp_path" ;;
    *) echo /usr/bin/zorv-hub-lite ;;
  esac
}

# True when the package manager checks the feed's signatures: an option check_signature line
# that is not commented out and not set to 0. Some firmware ships without one.
opkg_checks_signatures() {
  [ -f "$OPKG_CONF" ] || return 1
  awk '$1 == "option" && $2 == "check_signature" {
      v = $3; gsub(/["\047]/, "", v)
      if (v != "0") found = 1
    }
    END { exit !found }' "$OPKG_CONF"
}

file_sum() {
  { sha256sum "$1" 2>/dev/null || md5sum "$1" 2>/dev/null; } | cut -d' ' -f1
}

# install_copy SOURCE TARGET MODE: TARGET becomes a copy of SOURCE with MODE, by rename, so a
# running program is never rewritten in place.
install_copy() {
  if cp "$1" "$2.$$" 2>/dev/null && chmod "$3" "$2.$$" 2>/dev/null &&
    mv -f "$2.$$" "$2" 2>/dev/null; then
    return 0
  fi
  rm -f "$2.$$" 2>/dev/null
  return 1
}

# hub_lite_works PATH: the program parses and answers its version (as a program: the door runs
# verbs in library mode, which it would inherit). Prints the version.
hub_lite_works() {
  sh -n "$1" 2>/dev/null || return 1
  _hw_ver=$(
    unset ZORV_HUB_LITE_TEST
    run_bounded 10 "$1" --version 2>/dev/null
  ) || return 1
  _hw_ver=${_hw_ver%%"$NL"*}
  case $_hw_ver in
    [0-9]*) case $_hw_ver in *[!A-Za-z0-9._+~-]*) return 1 ;; esac ;;
    *) return 1 ;;
  esac
  printf '%s\n' "$_hw_ver"
}

# update_recover PROGRAM: after a package manager step that failed, the program and its service
# script are what was kept before it began. A step cut half-way (flash full, power lost) may have
# left either of them changed or broken; each one that differs from its kept copy is put back,
# and the next modem report tells the cloud. Fails when something changed could not be put back.
update_recover() {
  _uv_what=""
  if [ "$(file_sum "$1")" != "$(file_sum "$HUB_LITE_BACKUP")" ] || ! hub_lite_works "$1" >/dev/null; then
    if install_copy "$HUB_LITE_BACKUP" "$1" 755; then
      _uv_what="program"
    else
      log "self_update: the program changed and could not be put back"
      return 1
    fi
  fi
  if [ -f "$HUB_LITE_INIT_BACKUP" ] &&
    [ "$(file_sum "$HUB_LITE_INIT")" != "$(file_sum "$HUB_LITE_INIT_BACKUP")" ]; then
    if install_copy "$HUB_LITE_INIT_BACKUP" "$HUB_LITE_INIT" 755; then
      _uv_what="$_uv_what${_uv_what:+,}service"
    else
      log "self_update: the service script changed and could not be put back"
      return 1
    fi
  fi
  [ -n "$_uv_what" ] || return 0
  log "self_update: the package manager failed half-way — the kept $_uv_what put back"
  printf 'restored=%s\n' "$_uv_what" >"$HUB_LITE_UPDATE_NOTE" 2>/dev/null
  return 0
}

# report_update_note: the note a recovered update left, as an event of its own; kept until the
# cloud has it.
report_update_note() {
  [ -f "$HUB_LITE_UPDATE_NOTE" ] || return 0
  _rn_note=""
  read -r _rn_note 2>/dev/null <"$HUB_LITE_UPDATE_NOTE"
  case $_rn_note in restored=*) ;; *) _rn_note=restored=unknown ;; esac
  _rn_note=$(printf '%s' "$_rn_note" | tr -cd 'a-z=,')
  send_event agent.update.failed "${_rn_note}&av=$HUB_LITE_VERSION" && rm -f "$HUB_LITE_UPDATE_NOTE"
  return 0
}

# From the signed feed only: the package manager must check signatures, no option weakens that,
# and the new program must parse and print its version before it runs, else the kept one comes
# back. The program and its service script are kept first: a package manager step that fails
# may have written either of them half-way.
self_update() {
  if ! command -v opkg >/dev/null 2>&1; then
    log "self_update: no opkg on this platform — skipping"
    return 0
  fi
  if ! opkg_checks_signatures; then
    log "self_update: package signature checking is off on this router — refusing to update"
    return 1
  fi
  _su_secs=$(conf_int "$OPKG_SECS" 120)
  _su_bin=$(hub_lite_path)
  _su_sum=$(file_sum "$_su_bin")
  if [ -z "$_su_sum" ] || ! install_copy "$_su_bin" "$HUB_LITE_BACKUP" 644; then
    log "self_update: the running hub-lite could not be kept — not updating"
    return 1
  fi
  rm -f "$HUB_LITE_INIT_BACKUP"
  if [ -f "$HUB_LITE_INIT" ] && ! install_copy "$HUB_LITE_INIT" "$HUB_LITE_INIT_BACKUP" 644; then
    log "self_update: the service script could not be kept — not updating"
    return 1
  fi
  if ! run_bounded "$_su_secs" opkg update >/dev/null 2>&1; then
    log "self_update: feed refresh failed (offline, or the feed signature did not verify)"
    update_recover "$_su_bin"
    return 1
  fi
  if ! run_bounded "$_su_secs" opkg upgrade zorv-hub-lite >/dev/null 2>&1; then
    log "self_update: no upgrade applied (already current, or the package failed verification)"
    update_recover "$_su_bin"
    return 1
  fi
  if [ "$(file_sum "$_su_bin")" = "$_su_sum" ]; then
    log "self_update: no upgrade applied (already current, or the package failed verification)"
    return 1
  fi
  if ! _su_ver=$(hub_lite_works "$_su_bin") ||
    { [ -f "$HUB_LITE_INIT" ] && ! sh -n "$HUB_LITE_INIT" 2>/dev/null; }; then
    log "self_update: the new hub-lite failed its version check"
    [ -f "$HUB_LITE_INIT_BACKUP" ] && install_copy "$HUB_LITE_INIT_BACKUP" "$HUB_LITE_INIT" 755
    restore_hub_lite "failed smoke check"
    return 1
  fi
  log "self_update: installed $_su_ver; restarting"
  restart_later
}

# restore_hub_lite REASON: the kept program back in place, then a restart.
restore_hub_lite() {
  if [ ! -s "$HUB_LITE_BACKUP" ]; then
    log "rollback: no previous version kept ($1)"
    return 1
  fi
  if ! install_copy "$HUB_LITE_BACKUP" "$(hub_lite_path)" 755; then
    log "rollback: copy failed"
    return 1
  fi
  log "rolled back to the previous hub-lite ($1); restarting"
  restart_later
}
