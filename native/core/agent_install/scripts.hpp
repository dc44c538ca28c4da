#pragma once
#include <string_view>

// The router agent's programs as the installer writes them, generated at build time from
// router-agent/ with their trailing white space removed.
namespace berthlark::agent_install::scripts {

extern const std::string_view agent;       // zorv-hub-lite
extern const std::string_view service;     // zorv-hub-lite.init
extern const std::string_view door;        // mgmt
extern const std::string_view feed_setup;  // feed-setup
extern const std::string_view report;      // report, the relay's webhook receiver
extern const std::string_view hub_api;     // hub-api, the hub API gateway
extern const std::string_view usb_gps;     // setup-usb-gps.sh, the USB GPS set-up

}  // namespace berthlark::agent_install::scripts
