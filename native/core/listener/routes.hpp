#pragma once
#include <map>
#include <string>
#include <string_view>

#include "ipc/events.hpp"

namespace berthlark::listener {

// A query string as a map; never fails: "+" is a space, %XX is decoded, bytes that are not
// UTF-8 become U+FFFD, a repeated name keeps its last value, a bare name has the value "".
std::map<std::string, std::string> parse_query(std::string_view query);

// `k` present, the held key non-empty, and the two equal (in constant time).
bool key_admits(const std::map<std::string, std::string>& query, const std::string& held);

// True when a Shelly event word names a flood, leak or alarm; an all-clear ("..._off") never
// does, so a sensor that has dried does not shut the water off.
bool raises_flood_alarm(std::string_view event);

struct RouteAnswer {
  unsigned status;
  std::string body;
  std::string allow;  // for 405
};

// The two report routes. `target` is the raw request target; `peer` the sender's IPv4 text.
// Emits the events of an admitted report through `app` (emit failures are ignored).
RouteAnswer handle_request(std::string_view method, std::string_view target,
                           const std::string& peer, const std::string& held_key,
                           const ipc::EventSinkPtr& app);

RouteAnswer shelly_local_handler(const std::map<std::string, std::string>& query,
                                 const std::string& peer, const ipc::EventSinkPtr& app);
RouteAnswer flood_webhook_handler(const ipc::EventSinkPtr& app);

}  // namespace berthlark::listener
