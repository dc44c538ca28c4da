# The relay spool: its lock, its bound, and the batch drain.
# Part of zorv-hub-lite: router-agent/assemble puts the parts together into the one program.

RELAY_LOCK="$RELAY_SPOOL.lock"
# Tries 50 ms apart before a writer gives up on a held lock.
RELAY_LOCK_TRIES="${ZORV_RELAY_LOCK_TRIES:-100}"
RELAY_SPOOL_MAX=262144
RELAY_SPOOL_KEEP=131072

relay_on() { [ "${HUB_LITE_ENABLED:-0}" = 1 ]; }

# A short real-time pause (the lock must not wait on a virtual clock).
relay_pause() {
  usleep 50000 2>/dev/null || sleep 1
}

# The spool's writers and the drain's hand-over take this lock (there is no flock applet): a
# directory holding its owner's pid and the time it was taken. A waiter gives up after 5 s; a
# lock whose owner is gone or that is older than 30 s is broken. A lock with no owner line (its
# taker was killed before writing it) is stamped "-" and the waiter's time, so it ages too; the
# stamp is only made when no line is there, and a taker's own line replaces it.
# NOW: the time, when known.
relay_lock() {
  _rl_tries=0
  while ! mkdir "$RELAY_LOCK" 2>/dev/null; do
    _rl_owner="" _rl_since="" _rl_more=""
    read -r _rl_owner _rl_since _rl_more 2>/dev/null <"$RELAY_LOCK/owner"
    if [ -z "$_rl_owner" ] && [ -d "$RELAY_LOCK" ]; then
      (set -C && printf -- '- %s\n' "${1:-$(date +%s)}" >"$RELAY_LOCK/owner") 2>/dev/null
    fi
    # An owner line is a pid (or "-") and a time, nothing else: any other line cannot be read
    # and the lock counts as stale.
    _rl_stale=0
    if [ -n "$_rl_owner" ]; then
      case $_rl_owner in
        - | [1-9] | [1-9]*[0-9]) case $_rl_owner in *[!0-9-]* | ?*-*) _rl_stale=1 ;; esac ;;
        *) _rl_stale=1 ;;
      esac
      [ ${#_rl_owner} -le 10 ] || _rl_stale=1
      _rl_since=$(file_int "$_rl_since" "")
      [ -n "$_rl_since" ] && [ -z "$_rl_more" ] || _rl_stale=1
    fi
    if [ "$_rl_stale" = 0 ] && [ -n "$_rl_owner" ]; then
      if [ "$_rl_owner" != - ] && ! kill -0 "$_rl_owner" 2>/dev/null; then
        _rl_stale=1
      elif [ $(($(date +%s) - _rl_since)) -gt 30 ]; then
        _rl_stale=1
      fi
    fi
    if [ "$_rl_stale" = 1 ]; then
      relay_lock_remove
      continue
    fi
    _rl_tries=$((_rl_tries + 1))
    [ "$_rl_tries" -ge "$RELAY_LOCK_TRIES" ] && return 1
    relay_pause
  done
  printf '%s %s\n' "$$" "${1:-$(date +%s)}" >"$RELAY_LOCK/owner"
}

relay_unlock() {
  relay_lock_remove
}

# The lock taken away in one step: renamed first, then removed, so a waiter never stamps a lock
# half removed (a stamp inside it would make the removal fail and leave the lock standing).
relay_lock_remove() {
  rm -rf "$RELAY_LOCK.gone.$$" 2>/dev/null
  mv -f "$RELAY_LOCK" "$RELAY_LOCK.gone.$$" 2>/dev/null && rm -rf "$RELAY_LOCK.gone.$$"
}

# spool_bound INCOMING: keeps the spool with INCOMING more bytes within RELAY_SPOOL_MAX. First
# only the newest line of each device and event stays (all a batch would carry); if that is
# not enough the oldest lines go until the spool is below RELAY_SPOOL_KEEP.
spool_bound() {
  [ -f "$RELAY_SPOOL" ] || return 0
  _sb_size=$(wc -c <"$RELAY_SPOOL")
  [ $((_sb_size + $1)) -le "$RELAY_SPOOL_MAX" ] && return 0
  awk -F'\t' 'NR == FNR { if (NF >= 3) last[$2 FS $3] = FNR; next }
    NF >= 3 && last[$2 FS $3] == FNR' "$RELAY_SPOOL" "$RELAY_SPOOL" >"$RELAY_SPOOL.tmp" &&
    mv -f "$RELAY_SPOOL.tmp" "$RELAY_SPOOL" || { rm -f "$RELAY_SPOOL.tmp"; return 1; }
  log "relay: spool compacted"
  _sb_size=$(wc -c <"$RELAY_SPOOL")
  [ $((_sb_size + $1)) -le "$RELAY_SPOOL_MAX" ] && return 0
  _sb_dropped=$(awk -v size="$_sb_size" -v keep=$((RELAY_SPOOL_KEEP - $1)) -v out="$RELAY_SPOOL.tmp" '
    { if (size >= keep) { size -= length($0) + 1; n++; next } print > out }
    END { close(out); print n + 0 }' "$RELAY_SPOOL")
  [ -f "$RELAY_SPOOL.tmp" ] || : >"$RELAY_SPOOL.tmp"
  mv -f "$RELAY_SPOOL.tmp" "$RELAY_SPOOL"
  log "relay: spool full — dropped $_sb_dropped oldest lines"
}

# spool_append DEVICE EVENT QUERY: the spool's one writer.
spool_append() {
  case "$1$2$3" in
    *'	'* | *'
'*) return 2 ;;
  esac
  _sa_now=$(date +%s)
  if ! relay_lock "$_sa_now"; then
    log "relay: spool busy — report of $1 dropped"
    return 1
  fi
  spool_bound $((${#_sa_now} + ${#1} + ${#2} + ${#3} + 4))
  printf '%s\t%s\t%s\t%s\n' "$_sa_now" "$1" "$2" "$3" >>"$RELAY_SPOOL"
  _sa_rc=$?
  relay_unlock
  return "$_sa_rc"
}

# Spool lines on standard input to the items array: one item per device and event, at its
# first line's position, with its newest line's parameters.
spool_to_items() {
  awk -F'\t' "$AWK_URLDECODE"'
    function jsonstr(s) {
      s = joinsplit(s, "\\", "\\\\")
      s = joinsplit(s, "\"", "\\\"")
      return dropctl(s)
    }
    NF >= 3 {
      d = $2; e = $3
      gsub(/[^A-Za-z0-9_.:-]/, "", d)
      gsub(/[^A-Za-z0-9_.-]/, "", e)
      if (d == "" || e == "") next
      k = d SUBSEP e
      if (!(k in at)) { at[k] = ++n; dev[n] = d; evt[n] = e }
      q[at[k]] = $4
    }
    END {
      out = ""
      for (i = 1; i <= n; i++) {
        m = split(q[i], kv, "&")
        p = ""
        for (j = 1; j <= m; j++) {
          eq = index(kv[j], "=")
          if (eq == 0) continue
          name = substr(kv[j], 1, eq - 1)
          gsub(/[^A-Za-z0-9_.-]/, "", name)
          if (name == "") continue
          p = p (p == "" ? "" : ",") "\"" name "\":\"" jsonstr(urldecode(substr(kv[j], eq + 1), 1)) "\""
        }
        out = out (i > 1 ? "," : "") "{\"device\":\"" dev[i] "\",\"event\":\"" evt[i] "\",\"params\":{" p "}}"
      }
      print "[" out "]"
    }'
}

spool_devices() {
  awk -F'\t' 'NF >= 3 {
      d = $2
      gsub(/[^A-Za-z0-9_.:-]/, "", d)
      if (d != "" && !(d in seen)) { seen[d] = 1; print d }
    }'
}

# build_batch_json SEQ KIND ITEMS OK_IDS BOOT
build_batch_json() {
  _bb_ok=""
  for _bb_id in $4; do _bb_ok="$_bb_ok${_bb_ok:+,}\"$_bb_id\""; done
  printf '{"v":1,"seq":%s,"boot":"%s","kind":"%s","items":%s,"ok":[%s],"agent":{"av":"%s","tier":"hub-lite"}}\n' \
    "$1" "$5" "$2" "$3" "$_bb_ok" "$HUB_LITE_VERSION"
}

# The router's boot id, kept beside the sequence file: a new one starts the count again at 1.
relay_boot_id() {
  _rb_id=""
  [ -s "$RELAY_BOOT_FILE" ] && _rb_id=$(tr -cd 'A-Za-z0-9' <"$RELAY_BOOT_FILE")
  if [ -z "$_rb_id" ]; then
    _rb_id=$(tr -cd 'A-Za-z0-9' 2>/dev/null </proc/sys/kernel/random/boot_id | cut -c1-32)
    [ -n "$_rb_id" ] ||
      _rb_id=$(head -c 8 /dev/urandom 2>/dev/null | od -An -v -tx1 | tr -cd '0-9a-f')
    if [ -z "$_rb_id" ]; then
      _rb_up=$(cut -d. -f1 /proc/uptime 2>/dev/null)
      _rb_id="p$$u${_rb_up:-0}"
      _rb_id=$(printf '%s' "$_rb_id" | tr -cd 'A-Za-z0-9')
    fi
    rm -f "$RELAY_SEQ_FILE"
    printf '%s\n' "$_rb_id" >"$RELAY_BOOT_FILE"
  fi
  printf '%s\n' "$_rb_id"
}

# One drain of the spool: hand the spool over to .sending (a failed batch is retried first and
# alone), post it under the next sequence number, and advance only when the cloud took it.
drain_relay() {
  _dr_send="$RELAY_SPOOL.sending"
  _dr_items="$RELAY_SPOOL.sending.items"
  [ -s "$RELAY_SPOOL" ] || [ -s "$_dr_send" ] || return 0
  [ -n "${DEVICE_TOKEN:-}" ] || return 1
  if [ ! -s "$_dr_send" ]; then
    relay_lock || return 1
    mv -f "$RELAY_SPOOL" "$_dr_send" 2>/dev/null
    _dr_mv=$?
    relay_unlock
    [ "$_dr_mv" -eq 0 ] || return 1
  fi
  _dr_boot=$(relay_boot_id)
  _dr_seq=$(tr -cd '0-9' 2>/dev/null <"$RELAY_SEQ_FILE")
  _dr_seq=$(($(conf_int "$_dr_seq" 0) + 1))
  _dr_kind="delta"
  [ $((_dr_seq % KEYFRAME_EVERY)) -eq 0 ] && _dr_kind=keyframe
  mkdir -p "$RELAY_STATE_DIR" 2>/dev/null
  # One pass to find each device's newest line and compare it with what was last sent, one
  # to copy the lines of the changed devices; the unchanged ones are printed for `ok`.
  _dr_ok=$(awk -F'\t' -v dir="$RELAY_STATE_DIR" -v kind="$_dr_kind" -v items="$_dr_items" '
    function devid(s) { gsub(/[^A-Za-z0-9_.:-]/, "", s); return s }
    NR == FNR {
      if (NF < 3) next
      d = devid($2)
      if (d == "") next
      if (!(d in sig)) order[++n] = d
      sig[d] = $3 FS $4
      next
    }
    FNR == 1 {
      for (i = 1; i <= n; i++) {
        d = order[i]; f = dir "/" d ".last"; prev = ""
        if (kind == "delta" && (getline prev < f) > 0 && prev == sig[d]) { ok[d] = 1; printf "%s ", d }
        close(f)
      }
    }
    NF >= 3 { d = devid($2); if (d != "" && !(d in ok)) print > items }
    END { close(items) }' "$_dr_send" "$_dr_send")
  if [ -f "$_dr_items" ]; then
    _dr_list=$(spool_to_items <"$_dr_items")
  else
    _dr_list="[]"
  fi
  _dr_body="$RELAY_SPOOL.sending.json"
  build_batch_json "$_dr_seq" "$_dr_kind" "$_dr_list" "$_dr_ok" "$_dr_boot" >"$_dr_body"
  _dr_url="$WORKER_URL/api/agent/batch?vid=$VID&device=$DEVICE_ID&t=$DEVICE_TOKEN"
  [ -n "$PENDING_ACK" ] && _dr_url="$_dr_url&ack=$PENDING_ACK"
  _dr_reply="$RELAY_SPOOL.reply"
  cloud_request POST "$_dr_url" 20 application/json "$_dr_body" >"$_dr_reply"
  _dr_rc=$?
  rm -f "$_dr_body"
  if [ "$_dr_rc" -ne 0 ]; then
    rm -f "$_dr_items" "$_dr_reply"
    # Refusals of this very batch in a row, kept beside the counter (a restart keeps them).
    _dr_refused=0
    case $HTTP_CODE in
      400 | 413)
        read -r _dr_rseq _dr_rn 2>/dev/null <"$RELAY_SEQ_FILE.refused"
        [ "${_dr_rseq:-}" = "$_dr_seq" ] && _dr_refused=$(conf_int "${_dr_rn:-}" 0)
        _dr_refused=$((_dr_refused + 1))
        ;;
    esac
    if [ "$_dr_refused" -ge 3 ]; then
      # The cloud refuses this batch as such: resending it would stop the relay for good.
      log "relay: batch seq=$_dr_seq refused by the cloud (HTTP $HTTP_CODE) — dropped"
      printf '%s\n' "$_dr_seq" >"$RELAY_SEQ_FILE"
      # No .last files: the next delta carries these devices again.
      rm -f "$_dr_send" "$RELAY_SEQ_FILE.refused"
      return 1
    fi
    if [ "$_dr_refused" -gt 0 ]; then
      printf '%s %s\n' "$_dr_seq" "$_dr_refused" >"$RELAY_SEQ_FILE.refused"
    else
      rm -f "$RELAY_SEQ_FILE.refused"
    fi
    log "relay: batch seq=$_dr_seq failed (will retry with the same seq)"
    return 1
  fi
  rm -f "$RELAY_SEQ_FILE.refused"
  PENDING_ACK=""
  printf '%s\n' "$_dr_seq" >"$RELAY_SEQ_FILE"
  awk -F'\t' -v dir="$RELAY_STATE_DIR" '
    NF >= 3 { d = $2; gsub(/[^A-Za-z0-9_.:-]/, "", d); if (d != "") sig[d] = $3 FS $4 }
    END { for (d in sig) { f = dir "/" d ".last"; print sig[d] > f; close(f) } }' "$_dr_send"
  rm -f "$_dr_send" "$_dr_items"
  log "relay: drained batch seq=$_dr_seq ($_dr_kind)"
  _dr_answer=$(cat "$_dr_reply" 2>/dev/null)
  rm -f "$_dr_reply"
  handle_batch_reply "$_dr_answer"
  return 0
}
