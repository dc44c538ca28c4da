/*
 * Fills the registry that call dispatch looks commands up in. Each row gives a name, the argument
 * specs that are decoded before the body runs, the place the body runs in and, where there is one,
 * the body itself; a row with no body gets one that answers with a failure. Program and plug-in
 * commands go into separate tables, and the grants set here decide which plug-in names may be
 * called. Adding a name again to the same table replaces its entry.
 */
#include "ipc/commands.hpp"

#include "config/config.hpp"
#include "discovery/discovery.hpp"
#include "lan_http/lan_http.hpp"
#include "linktap/linktap.hpp"
#include "listener/listener.hpp"
#include "net/interfaces.hpp"

namespace berthlark::ipc {

namespace {

constexpr auto Text = ArgType::Text;
constexpr auto Port = ArgType::Port;
constexpr auto NonNeg = ArgType::NonNegInt;
constexpr auto Bool = ArgType::Bool;
constexpr auto Map = ArgType::TextMap;
constexpr auto Array = ArgType::TextArray;
constexpr bool req = true;
constexpr bool opt = false;

// not_built copies the name, so it has to be called before the name is moved into the Command.
// Arguments are still decoded for such a command, so bad arguments are reported ahead of the
// not-built answer.
Command cmd(std::string name, std::vector<ArgSpec> args, RunPlace place, Body body = {}) {
  if (!body) body = not_built(name);
  return Command{std::move(name), std::move(args), place, std::move(body)};
}

// The router commands all reach one router over SSH: address, admin password, optional port.
std::vector<ArgSpec> router(std::vector<ArgSpec> middle, std::vector<ArgSpec> tail = {}) {
  // Specs are decoded in this order and the first failing key is the one reported, so the order
  // here decides which error a caller sees. For set_agent_gps_device the list becomes host,
  // password, device, port.
  std::vector<ArgSpec> out{{"host", Text, req}, {"password", Text, req}};
  out.insert(out.end(), middle.begin(), middle.end());
  out.insert(out.end(), tail.begin(), tail.end());
  out.push_back({"port", Port, opt});
  return out;
}

}  // namespace

Registry build_registry() {
  using enum RunPlace;
  Registry r;

  r.add(cmd("raw_linktap_post", {{"ip", Text, req}, {"payload", Text, req}}, Task,
            linktap::raw_post_body()));
  r.add(cmd("lan_http_request",
            {{"url", Text, req},
             {"method", Text, opt},
             {"headers", Map, opt},
             {"body", Text, opt},
             {"timeoutMs", NonNeg, opt}},
            Task, lan_http::request_body()));
  r.add(cmd("read_nmea",
            {{"host", Text, req},
             {"port", Port, req},
             {"protocol", Text, req},
             {"timeoutMs", NonNeg, opt}},
            Blocking));
  r.add(cmd("start_nmea_listener",
            {{"id", Text, req}, {"host", Text, req}, {"port", Port, req}, {"protocol", Text, req}},
            Main));
  r.add(cmd("stop_nmea_listener", {{"id", Text, req}}, Main));
  r.add(cmd("discover_gateway", {}, Task, discovery::gateway_body()));
  r.add(cmd("discover_via_mdns", {{"timeoutSecs", NonNeg, req}}, Task, discovery::mdns_body()));
  r.add(cmd("discover_via_subnet_scan", {}, Task, discovery::scan_body()));
  r.add(cmd("discover_shelly", {{"timeoutSecs", NonNeg, req}}, Task));
  r.add(cmd("get_local_ip", {}, Main,
            sync_body([](const Args&, const CallContext&) { return Json(net::get_local_ip()); })));
  r.add(cmd("local_ipv4s", {}, Main,
            sync_body([](const Args&, const CallContext&) { return net::local_ipv4s(); })));
  r.add(cmd("default_gateways", {}, Main));
  r.add(cmd("macos_current_position", {}, Blocking));
  r.add(cmd("open_os_location_settings", {}, Main));
  r.add(cmd("hub_service_status", {}, Main));
  r.add(cmd("hub_service_install", {}, Main));
  r.add(cmd("hub_service_start", {}, Main));
  r.add(cmd("hub_service_stop", {}, Main));
  r.add(cmd("hub_service_remove", {}, Main));
  r.add(cmd("hub_service_set_auto_start", {{"enabled", Bool, req}}, Main));
  r.add(cmd("apply_lockdown", router({{"catchAll", Bool, req}, {"allowMacs", Array, req}}), Task));
  r.add(cmd("read_lockdown", router({}), Task));
  r.add(cmd("set_agent_gps_device", router({}, {{"device", Text, opt}}), Task));
  r.add(cmd("list_router_serial_ports", router({}), Task));
  r.add(cmd("setup_usb_gps", router({}, {{"force", Bool, opt}}), Task));
  r.add(cmd("install_router_agent", router({{"config", Text, req}}), Task));
  r.add(cmd("set_listener_key", {{"key", Text, req}}, Main,
            sync_body([](const Args& a, const CallContext&) {
              listener::set_key(a.text("key"));
              return Json(nullptr);
            })));

  const auto& app = config::app_config();
  // Granting and registering are separate: a plug-in command added below but absent from the
  // grants is still refused.
  r.set_grants(app.grants);
  // The value is captured by copy, since the body runs after build_registry has returned; r can be
  // captured by reference because the lambda is used only inside this function.
  auto constant = [&r](const std::string& name, Json value) {
    r.add_plugin(
        cmd(name, {}, Main, sync_body([value](const Args&, const CallContext&) { return value; })));
  };
  constant("plugin:app|name", app.product_name);
  constant("plugin:app|version", app.version);
  constant("plugin:app|identifier", app.identifier);
  // Without a window (berthlark-ipc) the configured window answers; the shell replaces these
  // with its live window's values.
  constant("plugin:window|title", app.window.title);
  // Two string-keyed pairs make a JSON object here, not an array, and width stays first because
  // Json keeps insertion order.
  constant("plugin:window|inner_size",
           Json{{"width", app.window.width}, {"height", app.window.height}});
  for (const char* role :
       {"plugin:http|fetch", "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body",
        "plugin:http|fetch_read_body", "plugin:http|fetch_send", "plugin:opener|open",
        "plugin:os|arch", "plugin:process|exit", "plugin:process|restart", "plugin:oauth|start",
        "plugin:oauth|cancel", "plugin:notification|is_permission_granted",
        "plugin:notification|request_permission", "plugin:notification|notify",
        "plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install",
        "plugin:updater|install"}) {
    // With no body these answer that they are not built, whereas a granted name missing from the
    // table would be reported as not available in this shell.
    r.add_plugin(cmd(role, {}, Main));
  }
  return r;
}

}  // namespace berthlark::ipc
