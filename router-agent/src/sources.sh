# Platform and position sources, and the collectors.
# Part of zorv-hub-lite: router-agent/assemble puts the parts together into the one program.

detect_platform() {
  if [ -n "${PLATFORM:-}" ]; then
    printf '%s\n' "$PLATFORM"
  elif [ -e /etc/glversion ] || [ -d /etc/gl-metadata ]; then
    echo glinet
  else
    echo generic
  fi
}

find_nmea_device() {
  if [ -n "${GPS_DEVICE:-}" ] && [ -c "$GPS_DEVICE" ]; then
    printf '%s\n' "$GPS_DEVICE"
    return 0
  fi
  for _fn_dev in /dev/ttyACM0 /dev/ttyACM1 /dev/ttyUSB3 /dev/ttyUSB4; do
    [ "$_fn_dev" = "${AT_PORT:-}" ] && continue
    if [ -c "$_fn_dev" ]; then
      printf '%s\n' "$_fn_dev"
      return 0
    fi
  done
  return 1
}

read_nmea_device() {
  _rn_dev=$(find_nmea_device) || return 0
  # dd hands on every byte as it comes: head holds its output until 4096 bytes, so a receiver
  # slower than that in 6 s lost every fix when the bound killed it.
  run_bounded 6 dd if="$_rn_dev" bs=1 count=4096 2>/dev/null | parse_nmea_rmc
}

read_gps_tcp() {
  [ -n "${GPS_HOST:-}" ] || return 0
  if ! command -v nc >/dev/null 2>&1; then
    log "GPS_SOURCE=tcp needs nc (not found)"
    return 0
  fi
  # busybox nc stops at the end of its standard input: give it a FIFO that never ends (opened
  # read-write, so the open does not wait for a writer).
  _gt_fifo="${TMPDIR:-/tmp}/zorv-hub-lite.nc.$$"
  rm -f "$_gt_fifo"
  mkfifo -m 600 "$_gt_fifo" 2>/dev/null || return 0
  run_bounded 8 nc "$GPS_HOST" "$(conf_int "${GPS_PORT:-}" 10110)" <>"$_gt_fifo" 2>/dev/null |
    head -n 40 | parse_nmea_rmc
  rm -f "$_gt_fifo"
}

read_gps_cradlepoint() {
  [ -n "${CRADLEPOINT_HOST:-}" ] || return 0
  http_request GET \
    "http://$CRADLEPOINT_HOST:$(conf_int "${CRADLEPOINT_PORT:-}" 80)/api/status/gps" 10 "" "" \
    "${CRADLEPOINT_USER:-admin}" "${CRADLEPOINT_PASSWORD:-}" 2>/dev/null | parse_cradlepoint_gps
}

read_gpsd() {
  command -v gpspipe >/dev/null 2>&1 || return 0
  # gpspipe waits for ever on a gpsd without a fix; the bound keeps the loop going.
  run_bounded 10 gpspipe -w -n 8 2>/dev/null | parse_gpsd_tpv
}

read_gps_modem() {
  at_cmd 'AT+QGPSLOC=2' 3 2>/dev/null | parse_qgpsloc
}

collect_gps() {
  case ${GPS_SOURCE:-auto} in
    at) read_gps_modem ;;
    gpsd) read_gpsd ;;
    nmea) read_nmea_device ;;
    tcp) read_gps_tcp ;;
    cradlepoint) read_gps_cradlepoint ;;
    auto)
      # A modem without a GPS antenna answers every read with no fix: the receiver still counts.
      _cg_fix=""
      [ "$(detect_platform)" = glinet ] && _cg_fix=$(read_gps_modem)
      [ -n "$_cg_fix" ] || _cg_fix=$(read_nmea_device)
      [ -n "$_cg_fix" ] || _cg_fix=$(read_gpsd)
      [ -n "$_cg_fix" ] && printf '%s\n' "$_cg_fix"
      ;;
  esac
  return 0
}

collect_modem() {
  [ -c "${AT_PORT:-}" ] || return 0
  _cm_sig=$(at_cmd 'AT+QCSQ' 2 | parse_qcsq)
  _cm_car=$(at_cmd 'AT+COPS?' 2 | parse_cops)
  _cm_sim=$(at_cmd 'AT+CPIN?' 2 | parse_cpin)
  _cm_data=$(at_cmd 'AT+QGDCNT?' 2 | parse_qgdcnt)
  printf '%s|%s|%s|%s\n' "$_cm_sig" "$_cm_car" "$_cm_sim" "$_cm_data"
}
