/*
 * Runs three USB GPS jobs on the router: setting up a receiver, listing serial ports, and pinning
 * or releasing the agent's GPS device. Each one checks its arguments, opens a session of its own
 * through run_once, sends a fixed or freshly built shell text and judges what comes back. The
 * set-up and the listing return the router's text as it is, so they insist on a channel that
 * closed normally; the device change looks for a confirmation word instead. No state is kept
 * between calls.
 */
#include "agent_install/usb_gps.hpp"

#include <exception>
#include <functional>
#include <utility>

#include "agent_install/scripts.hpp"
#include "ssh/command_body.hpp"

namespace berthlark::agent_install {

namespace {

bool alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// The checks made before any connection: the target, then the device.
std::optional<std::string> refuse_target(const std::string& host,
                                         std::optional<std::uint16_t> port) {
  // Uses the same default port as connect_router, so the target checked is the one connected to.
  auto target = lan_target(host, port.value_or(22));
  if (!target) return target.error();
  return std::nullopt;
}

// The session belongs to this call and ends with it, so every command costs one connection and
// login.
net::Result<ssh::RemoteOutput> run_once(const std::string& host, const std::string& password,
                                        std::optional<std::uint16_t> port,
                                        const InstallClient& client, const std::string& command,
                                        const std::optional<std::string>& input = std::nullopt) {
  auto session = connect_router(host, port, password, client);
  if (!session) return net::failed(session.error());
  return agent_install::run_remote(*session.value(), command, input);
}

std::optional<std::uint16_t> port_of(const ipc::Args& args) {
  if (auto p = args.opt_integer("port")) return static_cast<std::uint16_t>(*p);
  return std::nullopt;
}

}  // namespace

// A pattern that matches nothing stays as literal text, and the -c test drops it. The ZORV_AT_PORT
// line is printed even when the file or the key is missing, then with nothing after the equals
// sign; of several AT_PORT lines the last counts.
const char* const kListSerialPorts =
    "for d in /dev/ttyACM* /dev/ttyUSB*; do [ -c \"$d\" ] && echo \"$d\"; done; printf "
    "'ZORV_AT_PORT=%s\\n' \"$(sed -n 's/^AT_PORT=//p' /etc/zorv-hub-lite.conf 2>/dev/null | "
    "tail -n 1)\"";

// Accepts /dev/tty plus 1 to 32 ASCII letters or digits: /dev/ttyUSB0 leaves USB0 and passes,
// while /dev/tty alone or anything with a further slash fails. The device is later placed inside
// single quotes in a root script, and this check is what keeps a quote out of it.
bool valid_serial_device(std::string_view text) {
  constexpr std::string_view prefix = "/dev/tty";
  // A text shorter than the prefix fails here, so the substr below cannot throw.
  if (text.substr(0, prefix.size()) != prefix) return false;
  auto rest = text.substr(prefix.size());
  if (rest.empty() || rest.size() > 32) return false;
  for (char c : rest)
    if (!alnum(c)) return false;
  return true;
}

std::string build_set_gps_script(const std::optional<std::string>& device) {
  // Indented assignments count as assignments where the agent reads the file, so they go too:
  // "automatic" must leave no pinned device behind.
  std::string s =
      "set -e\n"
      "umask 077\n"
      "c=/etc/zorv-hub-lite.conf\n"
      "if [ ! -f \"$c\" ]; then echo ZORV_NO_CONF; exit 0; fi\n"
      "sed -i -E '/^[[:space:]]*GPS_(SOURCE|DEVICE)=/d' \"$c\"\n";
  // printf repeats its format for each argument, so a device of /dev/ttyACM0 appends two lines,
  // GPS_SOURCE=nmea and GPS_DEVICE=/dev/ttyACM0. With the old lines deleted first, repeated calls
  // do not pile up settings.
  if (device)
    s += "printf '%s\\n' 'GPS_SOURCE=nmea' 'GPS_DEVICE=" + *device + "' >>\"$c\"\n";
  else
    s += "echo 'GPS_SOURCE=auto' >>\"$c\"\n";
  // Under set -e a failed edit stops before the last echo. The restart is allowed to fail, so
  // ZORV_GPS_SET confirms the written file, not a running agent.
  s += "chmod 600 \"$c\"\n"
       "/etc/init.d/zorv-hub-lite restart >/dev/null 2>&1 || true\n"
       "echo ZORV_GPS_SET\n";
  return s;
}

// The script exits right after ZORV_NO_CONF, so the two words do not occur together. Output with
// neither, as after a failed edit, is reported as not confirmed.
net::Result<std::string> judge_set_gps(const std::string& output) {
  if (has(output, "ZORV_NO_CONF")) return net::failed(kNoAgentConf);
  if (has(output, "ZORV_GPS_SET")) return std::string(kGpsApplied);
  return net::failed(kGpsNotConfirmed);
}

net::Result<std::string> setup_usb_gps(const std::string& host, const std::string& password,
                                       bool force, std::optional<std::uint16_t> port,
                                       const InstallClient& client) {
  if (auto refusal = refuse_target(host, port)) return net::failed(*refusal);
  // The bare -- ends the options of sh itself, so --force-install reaches the script as its first
  // argument.
  auto out = run_once(host, password, port, client, force ? "sh -s -- --force-install" : "sh -s",
                      std::string(scripts::usb_gps));
  if (!out) return net::failed(out.error());
  // The set-up's text is handed on unjudged, so the ending is the only sign that it is complete.
  if (out.value().ending != ssh::Ending::closed) return net::failed(kSetupCut);
  return std::move(out.value().text);
}

net::Result<std::string> list_router_serial_ports(const std::string& host,
                                                  const std::string& password,
                                                  std::optional<std::uint16_t> port,
                                                  const InstallClient& client) {
  if (auto refusal = refuse_target(host, port)) return net::failed(*refusal);
  auto out = run_once(host, password, port, client, kListSerialPorts);
  if (!out) return net::failed(out.error());
  // A listing cut short would look like a router with fewer ports.
  if (out.value().ending != ssh::Ending::closed) return net::failed(kListingCut);
  return std::move(out.value().text);
}

net::Result<std::string> set_agent_gps_device(const std::string& host, const std::string& password,
                                              const std::optional<std::string>& device,
                                              std::optional<std::uint16_t> port,
                                              const InstallClient& client) {
  if (auto refusal = refuse_target(host, port)) return net::failed(*refusal);
  // No device means automatic, but an empty one is refused: it lacks the /dev/tty prefix.
  if (device && !valid_serial_device(*device))
    return net::failed(*device + " is not a serial device path.");
  auto out = run_once(host, password, port, client, "sh -s", build_set_gps_script(device));
  if (!out) return net::failed(out.error());
  // A cut channel never carries the confirmation, so it reads as not confirmed.
  return judge_set_gps(out.value().text);
}

// Attaches bodies to three commands by name, so the names must match those declared in the
// registry. A missing force counts as false, and a missing device is passed on as absent, which
// selects automatic.
void install_usb_gps(ipc::Registry& registry) {
  registry.set_body("setup_usb_gps", ssh::blocking_body([](const ipc::Args& args) {
                      return setup_usb_gps(args.text("host"), args.text("password"),
                                           args.opt_boolean("force").value_or(false),
                                           port_of(args));
                    }));
  registry.set_body("list_router_serial_ports", ssh::blocking_body([](const ipc::Args& args) {
                      return list_router_serial_ports(args.text("host"), args.text("password"),
                                                      port_of(args));
                    }));
  registry.set_body("set_agent_gps_device", ssh::blocking_body([](const ipc::Args& args) {
                      return set_agent_gps_device(args.text("host"), args.text("password"),
                                                  args.opt_text("device"), port_of(args));
                    }));
}

}  // namespace berthlark::agent_install
