#include "app/units.hpp"

#include "agent_install/installer.hpp"
#include "agent_install/usb_gps.hpp"
#include "config/config.hpp"
#include "discovery/discovery.hpp"
#include "discovery/shelly.hpp"
#include "http_fetch/http_fetch.hpp"
#include "hub_service/hub_service.hpp"
#include "lan_http/lan_http.hpp"
#include "linktap/linktap.hpp"
#include "listener/listener.hpp"
#include "location/commands.hpp"
#include "lockdown/lockdown.hpp"
#include "net/gateways.hpp"
#include "net/interfaces.hpp"
#include "nmea/nmea.hpp"

#if defined(__APPLE__)
#include "hub_service/macos/launchd.hpp"
#include "net/macos/routes.hpp"
#else
#include "hub_service/linux/user_service.hpp"
#include "net/linux/routes.hpp"
#endif

namespace berthlark::app {

namespace {

using ipc::ArgSpec;
using ipc::Command;
constexpr auto Text = ipc::ArgType::Text;
constexpr auto Port = ipc::ArgType::Port;
constexpr auto NonNeg = ipc::ArgType::NonNegInt;
constexpr auto Bool = ipc::ArgType::Bool;
constexpr auto Array = ipc::ArgType::TextArray;
constexpr bool req = true;
constexpr bool opt = false;

// A command whose unit has not landed: its argument table, answering "<cmd> is not built yet".
Command later(std::string name, std::vector<ArgSpec> args, ipc::RunPlace place) {
  ipc::Body body = ipc::not_built(name);
  return Command{std::move(name), std::move(args), place, std::move(body)};
}

// The router commands all reach one router over SSH: address, admin password, optional port.
std::vector<ArgSpec> router(std::vector<ArgSpec> middle, std::vector<ArgSpec> tail = {}) {
  std::vector<ArgSpec> out{{"host", Text, req}, {"password", Text, req}};
  out.insert(out.end(), middle.begin(), middle.end());
  out.insert(out.end(), tail.begin(), tail.end());
  out.push_back({"port", Port, opt});
  return out;
}

// The hub service on this platform, for the deployment's hub release.
std::shared_ptr<hub_service::Backend> hub_service_backend() {
  const auto& d = config::active_deployment();
#if defined(__APPLE__)
  return hub_service::launchd::backend({d.hub_download_base, d.hub_publisher_identity});
#else
  return hub_service::user::backend({d.hub_download_base, d.hub_publisher_key});
#endif
}

void add(ipc::Registry& r, std::vector<Command> commands) {
  for (auto& c : commands) r.add(std::move(c));
}

}  // namespace

ipc::Registry build_registry() {
  using enum ipc::RunPlace;
  ipc::Registry r;

  // The program's commands, in the table's order.
  add(r, linktap::commands());    // raw_linktap_post
  add(r, lan_http::commands());   // lan_http_request
  add(r, nmea::commands());       // read_nmea, start_nmea_listener, stop_nmea_listener
  add(r, discovery::commands());  // discover_gateway, discover_via_mdns, discover_via_subnet_scan
  add(r, discovery::shelly_commands());
  add(r, net::commands());  // get_local_ip, local_ipv4s
#if defined(__APPLE__)
  r.add(net::gateway_command(net::macos_gateway_listing));
#else
  r.add(net::gateway_command(net::linux_gateway_listing));
#endif
  add(r, location::commands());  // macos_current_position, open_os_location_settings
  add(r, hub_service::commands(hub_service_backend()));  // hub_service_status ... _set_auto_start
  r.add(
      later("apply_lockdown", router({{"catchAll", Bool, req}, {"allowMacs", Array, req}}), Task));
  r.add(later("read_lockdown", router({}), Task));
  lockdown::install(r);  // apply_lockdown, read_lockdown
  r.add(later("set_agent_gps_device", router({}, {{"device", Text, opt}}), Task));
  r.add(later("list_router_serial_ports", router({}), Task));
  r.add(later("setup_usb_gps", router({}, {{"force", Bool, opt}}), Task));
  r.add(later("install_router_agent", router({{"config", Text, req}}), Task));
  agent_install::install(r);  // install_router_agent
  // setup_usb_gps, list_router_serial_ports, set_agent_gps_device
  agent_install::install_usb_gps(r);
  add(r, listener::commands());  // set_listener_key

  const auto& app = config::app_config();
  r.set_grants(app.grants);
  auto constant = [&r](const std::string& name, Json value) {
    r.add_plugin(
        Command{name, {}, Main, ipc::sync_body([value](const ipc::Args&, const ipc::CallContext&) {
                  return value;
                })});
  };
  constant("plugin:app|name", app.product_name);
  constant("plugin:app|version", app.version);
  constant("plugin:app|identifier", app.identifier);
  // Without a window (berthlark-ipc) the configured window answers; the shell replaces these
  // with its live window's values.
  constant("plugin:window|title", app.window.title);
  constant("plugin:window|inner_size",
           Json{{"width", app.window.width}, {"height", app.window.height}});
  // The granted plug-in commands answer "not built" until start-up registers the plug-ins
  // (plugins.cpp) with the shell; the http plug-in's scope refuses a call first, with or
  // without a window.
  for (const char* role :
       {"plugin:http|fetch", "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body",
        "plugin:http|fetch_read_body", "plugin:http|fetch_send", "plugin:opener|open",
        "plugin:os|arch", "plugin:process|exit", "plugin:process|restart", "plugin:oauth|start",
        "plugin:oauth|cancel", "plugin:notification|is_permission_granted",
        "plugin:notification|request_permission", "plugin:notification|notify",
        "plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install",
        "plugin:updater|install"}) {
    Command c = later(role, {}, Main);
    if (std::string_view(role) == "plugin:http|fetch") c.admit = http_fetch::admit_fetch;
    r.add_plugin(std::move(c));
  }
  return r;
}

}  // namespace berthlark::app
