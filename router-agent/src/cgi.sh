# The CGI side shared by the management door and the webhook receiver: the status line with its
# phrase, the query splitter and the bounded body reader.
# Part of mgmt and report: router-agent/assemble puts it into each of them.

# cgi_head CODE TYPE: the CGI header. The web server ignores a status without its phrase.
cgi_head() {
  case $1 in
    200) _ch="200 OK" ;;
    400) _ch="400 Bad Request" ;;
    401) _ch="401 Unauthorized" ;;
    404) _ch="404 Not Found" ;;
    414) _ch="414 URI Too Long" ;;
    500) _ch="500 Internal Server Error" ;;
    503) _ch="503 Service Unavailable" ;;
    *) _ch="$1 Error" ;;
  esac
  printf 'Status: %s\r\nContent-Type: %s\r\n\r\n' "$_ch" "$2"
}

# An awk function for the query: query_split(q, keys, val) splits q at "&" and keeps in val the
# value of each pair whose name is a key of keys (a later repeat wins; a name without "=" has
# the value ""); it returns the other non-empty pairs as received, joined with "&". No decoding.
# shellcheck disable=SC2016 # awk's own text
AWK_QUERY='
function query_split(q, keys, val,   n, i, pair, eq, k, rest) {
  n = split(q, pair, "&")
  rest = ""
  for (i = 1; i <= n; i++) {
    eq = index(pair[i], "=")
    k = eq ? substr(pair[i], 1, eq - 1) : pair[i]
    if (k in keys) { val[k] = eq ? substr(pair[i], eq + 1) : ""; continue }
    if (pair[i] == "") continue
    rest = rest (rest == "" ? "" : "&") pair[i]
  }
  return rest
}
'

# cgi_body MAX: the body's first min(CONTENT_LENGTH, MAX) bytes on standard output, never more:
# the web server may keep standard input open after the body, so nothing here waits for its end.
cgi_body() {
  _cb=${CONTENT_LENGTH:-0}
  case $_cb in '' | *[!0-9]*) _cb=0 ;; esac
  while [ "${_cb#0}" != "$_cb" ]; do _cb=${_cb#0}; done
  [ -n "$_cb" ] || return 0
  if [ ${#_cb} -gt ${#1} ] || [ "$_cb" -gt "$1" ]; then _cb=$1; fi
  head -c "$_cb"
}
