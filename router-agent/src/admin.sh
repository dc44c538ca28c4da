# Local administration: SSH and the router's own web servers off and back on.
# Part of zorv-hub-lite: router-agent/assemble puts the parts together into the one program.

# Which local administration services local_admin_off found enabled (local_admin_on gives back
# exactly those).
ADMIN_OFF_RECORD=/etc/zorv-hub-lite.admin-off

# The services a local_admin_off record names (only those it may name).
admin_record() {
  while read -r _ar_svc; do
    case $_ar_svc in dropbear | nginx | uhttpd) printf '%s\n' "$_ar_svc" ;; esac
  done <"$ADMIN_OFF_RECORD"
}

# SSH and the router's own web servers off. Their failures are ignored: such a command only
# arrives in the reply to a report that reached the cloud.
local_admin_off() {
  # A second off keeps what the first one found.
  _lo_was=""
  [ -f "$ADMIN_OFF_RECORD" ] && _lo_was=$(admin_record)
  for _lo_svc in dropbear nginx uhttpd; do
    [ -x "/etc/init.d/$_lo_svc" ] && "/etc/init.d/$_lo_svc" enabled >/dev/null 2>&1 &&
      _lo_was="$_lo_was$NL$_lo_svc"
  done
  printf '%s\n' "$_lo_was" | awk 'NF && !seen[$1]++' >"$ADMIN_OFF_RECORD.$$" 2>/dev/null &&
    mv -f "$ADMIN_OFF_RECORD.$$" "$ADMIN_OFF_RECORD" 2>/dev/null
  rm -f "$ADMIN_OFF_RECORD.$$" 2>/dev/null
  uci -q set 'dropbear.@dropbear[0].enable=0' 2>/dev/null && uci -q commit dropbear 2>/dev/null
  for _lo_svc in dropbear nginx uhttpd; do
    [ -x "/etc/init.d/$_lo_svc" ] || continue
    "/etc/init.d/$_lo_svc" stop >/dev/null 2>&1
    "/etc/init.d/$_lo_svc" disable >/dev/null 2>&1
  done
  return 0
}

# Gives back what local_admin_off took: SSH always, the web servers it found enabled (without its
# record, every one present).
local_admin_on() {
  if [ -f "$ADMIN_OFF_RECORD" ]; then
    _lo_on="dropbear$NL$(admin_record)"
  else
    _lo_on="dropbear${NL}nginx${NL}uhttpd"
  fi
  uci -q set 'dropbear.@dropbear[0].enable=1' 2>/dev/null && uci -q commit dropbear 2>/dev/null
  for _lo_svc in dropbear nginx uhttpd; do
    case "$NL$_lo_on$NL" in *"$NL$_lo_svc$NL"*) ;; *) continue ;; esac
    [ -x "/etc/init.d/$_lo_svc" ] || continue
    "/etc/init.d/$_lo_svc" enable >/dev/null 2>&1
    "/etc/init.d/$_lo_svc" start >/dev/null 2>&1
  done
  rm -f "$ADMIN_OFF_RECORD"
  return 0
}
