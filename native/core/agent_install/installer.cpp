/*
 * Turns a settings text into one root shell script, runs it on the router and words the outcome
 * for the user. refuse_config turns the text down or lets it through, connect_router opens the
 * session, the text from build_install_script goes to a remote sh on standard input, and kProbe
 * then runs on the same session so that judge_probe can pick the answer. The refusal has to come
 * first, since the script builder inserts the text without checking it. The registry body runs
 * this chain as one job on the blocking pool.
 */
#include "agent_install/installer.hpp"

#include <exception>
#include <string_view>
#include <utility>

#include "agent_install/scripts.hpp"
#include "runtime/runtime.hpp"

namespace berthlark::agent_install {

namespace {

constexpr std::string_view kSpace = " \t\n\r\f\v";

// The script adds one line feed after the trimmed configuration, so the key line appended later
// starts on a line of its own.
std::string_view trim_end(std::string_view s) {
  auto end = s.find_last_not_of(kSpace);
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

// Digits count only past the first place: AT_PORT passes, while 2G, an indented key and export A
// fail on their first character.
bool key_char(char c, bool first) {
  return (c >= 'A' && c <= 'Z') || c == '_' || (!first && c >= '0' && c <= '9');
}

// Holds nothing that ends a word or starts an expansion in a shell. With a space let in, A=1
// reboot would run reboot when the file is sourced. A carriage return is out too, so a setting
// with a CRLF ending is refused.
bool bare_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '/' || c == ':' || c == '-';
}

// A double-quoted value in which the shell expands and escapes nothing.
bool quoted_value(std::string_view v) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
  // An inner quote would close the value early; the other three start an expansion or an escape.
  // Spaces and semicolons are plain text between quotes, so "a b;c" passes, as does the empty "".
  return v.substr(1, v.size() - 2).find_first_of("\"$`\\") == std::string_view::npos;
}

bool plain_line(std::string_view line) {
  if (line.find_first_not_of(" \t") == std::string_view::npos) return true;  // blank
  // The blank test above guarantees a first character. An indented # is not taken as a comment: it
  // falls through and is refused.
  if (line.front() == '#') return true;
  auto eq = line.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  for (std::size_t i = 0; i < eq; ++i)
    if (!key_char(line[i], i == 0)) return false;
  // The split is at the first equals sign: A="x=y" passes, a bare A=x=y fails on its second one,
  // and A= is a valid empty setting.
  auto value = line.substr(eq + 1);
  if (!value.empty() && value.front() == '"') return quoted_value(value);
  for (char c : value)
    if (!bare_char(c)) return false;
  return true;
}

// cat into a private name, mode, then rename: a running agent never reads a half-written copy
// of itself, and nothing sees the configuration before its mode is set.
void put_file(std::string& s, const char* path, const char* mode, std::string_view text) {
  // The quoted delimiter stops the shell from expanding anything in the text. The line feed after
  // the text puts the closing marker on its own line, which the embedded scripts, stored without
  // trailing white space, would not do.
  s += "zorv_put ";
  s += path;
  s += ' ';
  s += mode;
  s += " <<'";
  s += kMarker;
  s += "'\n";
  s += text;
  s += '\n';
  s += kMarker;
  s += '\n';
}

// set -e ends the run at the first unguarded failure, hence the || true on steps that may fail. A
// tick every 10 s stays well inside the 30 s of silence the agent profile allows. Killing the
// ticker can leave its last sleep behind for some seconds; with its streams on /dev/null it does
// not hold the SSH channel open. In the key loop a file's last MGMT_KEY line counts, and a value
// that is not 64 lower-case hex digits is emptied, so the next file gets its turn.
constexpr const char* kScriptHead = R"(set -e
umask 022
ZORV_TICK=
zorv_put() {
  cat >"$1.zorv.$$"
  chmod "$2" "$1.zorv.$$"
  mv -f "$1.zorv.$$" "$1"
}
# Keeps a slow package step from falling silent for as long as the SSH client waits.
zorv_tick_start() {
  ( while :; do sleep 10 </dev/null >/dev/null 2>&1; echo ZORV_WORKING; done ) &
  ZORV_TICK=$!
}
zorv_tick_stop() {
  [ -n "$ZORV_TICK" ] || return 0
  kill "$ZORV_TICK" 2>/dev/null || true
  wait "$ZORV_TICK" 2>/dev/null || true
  ZORV_TICK=
}
trap 'zorv_tick_stop' EXIT
# The management key survives a reinstall, read before anything is deleted: the current
# file's, else the older layout's, and only in its one form (the file is sourced as root).
ZORV_MK=
for zorv_f in /etc/zorv-hub-lite.conf /etc/zorv-agent.conf; do
  [ -z "$ZORV_MK" ] && [ -f "$zorv_f" ] || continue
  ZORV_MK=$(sed -n 's/^MGMT_KEY=//p' "$zorv_f" 2>/dev/null | tail -n 1) || ZORV_MK=
  case $ZORV_MK in *[!0-9a-f]*) ZORV_MK= ;; esac
  [ ${#ZORV_MK} -eq 64 ] || ZORV_MK=
done
if [ -x /usr/bin/zorv-agent ] || [ -e /etc/init.d/zorv-agent ]; then
  /etc/init.d/zorv-agent stop >/dev/null 2>&1 || true
  /etc/init.d/zorv-agent disable >/dev/null 2>&1 || true
  rm -f /usr/bin/zorv-agent /etc/init.d/zorv-agent /etc/zorv-agent.conf
  echo ZORV_MIGRATED_FROM_AGENT
fi
)";

// The kept key is appended last, so it wins over a MGMT_KEY line in the supplied text when the
// file is sourced. The umask goes back to 022 before mkdir, or the web directories would be closed
// to everyone but root.
constexpr const char* kConfigKey =
    R"(if [ -n "$ZORV_MK" ]; then printf 'MGMT_KEY=%s\n' "$ZORV_MK" >>/etc/zorv-hub-lite.conf.zorv.$$; fi
chmod 600 /etc/zorv-hub-lite.conf.zorv.$$
mv -f /etc/zorv-hub-lite.conf.zorv.$$ /etc/zorv-hub-lite.conf
umask 022
mkdir -p /www/zorv/cgi-bin /www/zorv/api
)";

// Running opkg as an if condition keeps its failure from tripping set -e: the install goes on
// without the web server. The mkdir at the end must come before feed-setup is written.
constexpr const char* kUhttpd = R"(if [ ! -x /usr/sbin/uhttpd ]; then
  zorv_tick_start
  if opkg update && opkg install uhttpd; then
    zorv_tick_stop
    /etc/init.d/uhttpd stop >/dev/null 2>&1 || true
    /etc/init.d/uhttpd disable >/dev/null 2>&1 || true
    echo ZORV_UHTTPD_INSTALLED
  else
    zorv_tick_stop
    echo ZORV_UHTTPD_UNAVAILABLE
  fi
fi
mkdir -p /usr/libexec/zorv-hub-lite
)";

// A failing feed set-up only leaves a word in the output. The pause gives the service time to show
// up in pgrep.
constexpr const char* kScriptTail = R"(zorv_tick_start
if ! /usr/libexec/zorv-hub-lite/feed-setup; then echo ZORV_FEED_SETUP_SKIPPED; fi
zorv_tick_stop
/etc/init.d/zorv-hub-lite enable >/dev/null 2>&1 || true
/etc/init.d/zorv-hub-lite restart >/dev/null 2>&1 || /etc/init.d/zorv-hub-lite start >/dev/null 2>&1 || true
sleep 2
if pgrep -f '/usr/bin/[z]orv-hub-lite' >/dev/null 2>&1; then echo ZORV_RUNNING; fi
echo ZORV_INSTALL_OK
)";

constexpr const char* kRunning =
    "Hub-lite installed and running — the router now reports on its own.";
constexpr const char* kNotYet =
    "Hub-lite installed. It hasn't started reporting yet — it should within a minute.";
// Both suffixes start with a space because they are joined to one of the two sentences above.
constexpr const char* kDirect = " This app can now manage it directly while you're aboard.";
constexpr const char* kCloudOnly =
    " It will be managed through the cloud — the router has no uhttpd, so the direct LAN path "
    "is unavailable on it.";

bool has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

}  // namespace

// The agent's path never appears whole on this line: the shell that runs it would match.
const char* const kProbe =
    "b=/usr/bin/; [ -x \"${b}zorv-hub-lite\" ] && [ -e /etc/zorv-hub-lite.conf ] && echo "
    "FILES_OK; pgrep -f '/usr/bin/[z]orv-hub-lite' >/dev/null 2>&1 && echo RUNNING; [ -x "
    "/www/zorv/cgi-bin/mgmt ] && [ -x /usr/sbin/uhttpd ] && echo DOOR_OK; true";

std::optional<std::string> refuse_config(const std::string& config) {
  if (config.find_first_not_of(kSpace) == std::string::npos) return kNoConfig;
  // Refused anywhere in the text, even inside a comment: a line consisting of the marker would end
  // the here-document and the rest would run as commands.
  if (has(config, kMarker)) return kReservedMarker;
  std::string_view rest(config);
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    auto line = rest.substr(0, nl);
    if (!plain_line(line)) return kNotPlain;
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return std::nullopt;
}

// The order matters: the head defines zorv_put before its first use, umask 077 covers the
// configuration from its creation, and the key and uhttpd pieces each make directories that the
// files after them need.
std::string build_install_script(const std::string& config) {
  std::string s = kScriptHead;
  put_file(s, "/usr/bin/zorv-hub-lite", "755", scripts::agent);
  put_file(s, "/etc/init.d/zorv-hub-lite", "755", scripts::service);
  s += "umask 077\n";
  // The key line goes in before the rename, so the file is never seen without it.
  s += "cat >/etc/zorv-hub-lite.conf.zorv.$$ <<'";
  s += kMarker;
  s += "'\n";
  s += trim_end(config);
  s += '\n';
  s += kMarker;
  s += '\n';
  s += kConfigKey;
  put_file(s, "/www/zorv/cgi-bin/mgmt", "755", scripts::door);
  put_file(s, "/www/zorv/cgi-bin/report", "755", scripts::report);
  put_file(s, "/www/zorv/api/hub", "755", scripts::hub_api);
  s += kUhttpd;
  put_file(s, "/usr/libexec/zorv-hub-lite/feed-setup", "755", scripts::feed_setup);
  // The USB GPS set-up that the app's texts send users to run by hand.
  put_file(s, "/usr/bin/zorv-setup-usb-gps", "755", scripts::usb_gps);
  s += kScriptTail;
  return s;
}

// RUNNING is tested first because a working install prints FILES_OK as well. FILES_OK and RUNNING
// without DOOR_OK give the running sentence with the cloud-only suffix; DOOR_OK alone is still a
// failure.
net::Result<std::string> judge_probe(const std::string& output) {
  const char* suffix = has(output, "DOOR_OK") ? kDirect : kCloudOnly;
  if (has(output, "RUNNING")) return std::string(kRunning) + suffix;
  if (has(output, "FILES_OK")) return std::string(kNotYet) + suffix;
  return net::failed(kNotWritten);
}

net::Result<std::string> install_router_agent(const std::string& host, const std::string& password,
                                              const std::string& config,
                                              std::optional<std::uint16_t> port,
                                              const InstallClient& client) {
  if (auto refusal = refuse_config(config)) return net::failed(*refusal);
  auto session = connect_router(host, port, password, client);
  if (!session) return net::failed(session.error());
  // Sent as standard input, the script and the configuration in it stay off the remote command
  // line. The text this run prints is not read; the probe's is.
  auto installed =
      agent_install::run_remote(*session.value(), "sh -s", build_install_script(config));
  if (!installed) return net::failed(installed.error());
  auto probe = agent_install::run_remote(*session.value(), kProbe);
  if (!probe) return net::failed(probe.error());
  return judge_probe(probe.value().text);
}

void install(ipc::Registry& registry) {
  registry.set_body("install_router_agent",
                    [](const ipc::Args& args, const ipc::CallContext&, const ipc::Reply& reply) {
                      // args and reply are captured by copy because the job may run after this
                      // body has returned.
                      runtime::Runtime::instance().blocking().post([args, reply] {
                        // Turns an exception into a failure reply, so the caller still gets an
                        // answer.
                        try {
                          std::optional<std::uint16_t> port;
                          // A missing port stays empty here and becomes 22 in connect_router.
                          if (auto p = args.opt_integer("port"))
                            port = static_cast<std::uint16_t>(*p);
                          auto result = install_router_agent(
                              args.text("host"), args.text("password"), args.text("config"), port);
                          if (result)
                            reply.ok(result.value());
                          else
                            reply.fail(result.error());
                        } catch (const std::exception& e) {
                          reply.fail("internal error in " + reply.command() + ": " + e.what());
                        }
                      });
                    });
}

}  // namespace berthlark::agent_install
