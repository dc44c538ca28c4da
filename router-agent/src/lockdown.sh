# The traffic lockdown: firewall rules named zorv_lk_.
# Part of zorv-hub-lite: router-agent/assemble puts the parts together into the one program.

LOCKDOWN_MAX_MACS=64

have_uci() { command -v uci >/dev/null 2>&1; }

# valid_mac TEXT: six pairs of hexadecimal digits (either case) joined by colons.
valid_mac() {
  _vm_h='[0-9A-Fa-f][0-9A-Fa-f]'
  # shellcheck disable=SC2254 # each pair is a pattern
  case $1 in
    $_vm_h:$_vm_h:$_vm_h:$_vm_h:$_vm_h:$_vm_h) return 0 ;;
  esac
  return 1
}

# lockdown_rules SHOW: the indices of the zorv_lk_ rules in that `uci show firewall` text,
# highest first (a deletion renumbers the sections after it). A rule's index is its place among
# the rule sections, named or anonymous, in the order uci lists them.
lockdown_rules() {
  printf '%s\n' "$1" | awk '
    {
      eq = index($0, "=")
      if (eq == 0) next
      n = split(substr($0, 1, eq - 1), p, ".")
      v = substr($0, eq + 1)
      if (n == 2 && v == "rule") at[p[2]] = count++
      else if (n == 3 && p[3] == "name" && (p[2] in at) && index(v, "\047zorv_lk_") == 1)
        out = at[p[2]] " " out
    }
    END { printf "%s", out }'
}

# lockdown_delete INDICES: those rule sections, staged, in the order given.
lockdown_delete() {
  for _ld_i in $1; do
    uci -q delete "firewall.@rule[$_ld_i]" || return 1
  done
  return 0
}

# lockdown_add NAME SRC TARGET PROTO [MAC]: one rule section at the end of the list, staged.
lockdown_add() {
  _la_sec=$(uci -q add firewall rule) || return 1
  case $_la_sec in '' | *[!A-Za-z0-9_]*) return 1 ;; esac
  uci -q set "firewall.$_la_sec.name=$1" &&
    uci -q set "firewall.$_la_sec.src=$2" &&
    uci -q set "firewall.$_la_sec.dest=wan" &&
    { [ -z "${5:-}" ] || uci -q set "firewall.$_la_sec.src_mac=$5"; } &&
    uci -q set "firewall.$_la_sec.target=$3" &&
    uci -q set "firewall.$_la_sec.proto=$4"
}

# lockdown_finish STATUS: after staging that ended with STATUS 0, commits and reloads the
# firewall (a failed reload is ignored: the committed rules take effect at the next one). After a
# failure, or when the commit fails, reverts what was staged: `uci show` shows staged changes, and
# what it reads back must be what the router enforces.
lockdown_finish() {
  if [ "$1" -eq 0 ] && uci -q commit firewall; then
    /etc/init.d/firewall reload >/dev/null 2>&1
    return 0
  fi
  uci -q revert firewall
  return 1
}

# Every zorv_lk_ rule removed. Fails without uci or without such a rule (nothing committed).
release_lockdown() {
  have_uci || return 1
  _rk_del=$(lockdown_rules "$(uci -q show firewall)")
  [ -n "$_rk_del" ] || return 1
  lockdown_delete "$_rk_del"
  lockdown_finish $?
}

# The cloud verb's lockdown: a verb has no arguments, so no allowed device, only zorv_lk_deny_all.
apply_lockdown() {
  have_uci || return 1
  lockdown_delete "$(lockdown_rules "$(uci -q show firewall)")" &&
    lockdown_add zorv_lk_deny_all lan REJECT any
  lockdown_finish $?
}

# lockdown_apply_rules CATCH MAC...: the door's lockdown. With CATCH 1 an allow rule per address
# (and its guest twin when there is a guest zone), then the rejects; with 0 none. 0 when applied,
# 2 for a bad list (its entries are never logged), 1 without uci or when a rule cannot be added.
lockdown_apply_rules() {
  have_uci || return 1
  _lr_catch=$1
  shift
  if [ $# -gt "$LOCKDOWN_MAX_MACS" ]; then
    log "lockdown: too many approved devices"
    return 2
  fi
  for _lr_mac in "$@"; do
    if ! valid_mac "$_lr_mac"; then
      log "lockdown: an approved-device entry is not a hardware address"
      return 2
    fi
  done
  _lr_show=$(uci -q show firewall)
  _lr_guest=0
  case $_lr_show in *"name='guest'"*) _lr_guest=1 ;; esac
  lockdown_delete "$(lockdown_rules "$_lr_show")" && lockdown_allow "$_lr_catch" "$_lr_guest" "$@"
  lockdown_finish $? || return 1
  # The rules take effect about 10 s after the reload returns; what is read next must be what
  # the router enforces.
  sleep 11
  return 0
}

# lockdown_allow CATCH GUEST MAC...: the rules of lockdown_apply_rules, staged, in their order.
lockdown_allow() {
  [ "$1" = 1 ] || return 0
  _lg_guest=$2
  shift 2
  _lg_i=0
  for _lg_mac in "$@"; do
    lockdown_add "zorv_lk_allow_$_lg_i" lan ACCEPT all "$_lg_mac" || return 1
    if [ "$_lg_guest" = 1 ]; then
      lockdown_add "zorv_lk_allow_g$_lg_i" guest ACCEPT all "$_lg_mac" || return 1
    fi
    _lg_i=$((_lg_i + 1))
  done
  lockdown_add zorv_lk_deny lan REJECT all || return 1
  [ "$_lg_guest" = 1 ] || return 0
  lockdown_add zorv_lk_deny_guest guest REJECT all
}

# The lockdown's lines as the firewall dump shows them, ZORV_LK_NONE when there are none.
lockdown_show() {
  have_uci && uci show firewall 2>/dev/null | grep -E 'zorv_lk|src_mac' && return 0
  echo ZORV_LK_NONE
}
