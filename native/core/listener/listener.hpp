#pragma once
#include <string>
#include <vector>

#include "ipc/events.hpp"
#include "ipc/registry.hpp"

namespace berthlark::listener {

constexpr unsigned short kPort = 3030;

// The listener key: the active vehicle's webhook secret, handed over by the front end. Empty
// until then (every report is refused). Written by `set_listener_key`, read by each request.
void set_key(std::string key);
std::string key();

// set_listener_key {key}: hands the key over.
std::vector<ipc::Command> commands();

// Binds 0.0.0.0:3030 and serves on the async runtime. Returns at once; a port that cannot be
// bound ends the listener silently.
void start_webhook_server(ipc::EventSinkPtr app);

}  // namespace berthlark::listener
