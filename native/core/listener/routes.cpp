/*
 * Decides the answer to one webhook request and passes accepted reports on as application events.
 * handle_request checks path, method and key in that order and only then calls the handler for the
 * route, so a refused request emits nothing. No state is held here: the key and the event sink
 * come in with each call.
 */
#include "listener/routes.hpp"

#include <sodium.h>

#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace berthlark::listener {

namespace {

std::string decode_component(std::string_view s) {
  // Decoding comes first because one character may be spread over several escapes, as in %C3%A9.
  // Before decoding, the UTF-8 repair would see only ASCII there.
  return text::to_valid_utf8(text::percent_decode(s, true));
}

void emit(const ipc::EventSinkPtr& app, const std::string& event, const Json& payload) {
  if (!app) return;
  try {
    app->emit(event, payload);
  } catch (...) {
    // A failed emit never changes the answer.
  }
}

// Lower-cases what full Unicode lower-casing could turn into the letters searched for: the
// ASCII capitals and U+212A KELVIN SIGN, which lower-cases to "k".
std::string fold_event(std::string_view event) {
  std::string out;
  out.reserve(event.size());
  for (std::size_t i = 0; i < event.size(); ++i) {
    char c = event[i];
    if (text::lower(c) != c) {
      out.push_back(text::lower(c));
    } else if (event.substr(i, 3) == "\xE2\x84\xAA") {
      out.push_back('k');
      // Together with the loop's own step this skips the sign's three bytes.
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// Pairs are split before decoding, so an escaped %26 or %3D stays inside its value. A later
// duplicate wins, and a name without '=' gets an empty value: "a=1&&a=2&b" gives a = "2" and b =
// "".
std::map<std::string, std::string> parse_query(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    std::string name = decode_component(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : decode_component(pair.substr(eq + 1));
    out.insert_or_assign(std::move(name), std::move(value));
  }
  return out;
}

bool key_admits(const std::map<std::string, std::string>& query, const std::string& held) {
  auto it = query.find("k");
  if (it == query.end() || held.empty()) return false;
  const std::string& k = it->second;
  // sodium_memcmp reads the same number of bytes from both sides, so the lengths must match first.
  // An empty held key is refused above; otherwise "k=" would match it.
  if (k.size() != held.size()) return false;
  return sodium_memcmp(k.data(), held.data(), held.size()) == 0;
}

bool raises_flood_alarm(std::string_view event) {
  std::string lower = fold_event(event);
  // The ending is tested first, so "flood_off" raises nothing although it contains "flood".
  if (lower.ends_with("_off")) return false;
  for (const char* word : {"flood", "leak", "alarm"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

RouteAnswer shelly_local_handler(const std::map<std::string, std::string>& query,
                                 const std::string& peer, const ipc::EventSinkPtr& app) {
  auto value = [&query](const char* name) {
    auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
  };
  Json payload = Json::object();
  payload["device"] = value("device");
  payload["event"] = value("event");
  payload["ip"] = peer;
  payload["vid"] = value("vid");
  // The alarm goes out ahead of the general event, which follows whether or not there was an
  // alarm.
  if (raises_flood_alarm(payload["event"].get<std::string>())) emit(app, "flood-alarm", nullptr);
  emit(app, "shelly-local-event", payload);
  return {200, "OK", {}};
}

RouteAnswer flood_webhook_handler(const ipc::EventSinkPtr& app) {
  emit(app, "flood-alarm", nullptr);
  return {200, "OK", {}};
}

RouteAnswer handle_request(std::string_view method, std::string_view target,
                           const std::string& peer, const std::string& held_key,
                           const ipc::EventSinkPtr& app) {
  std::size_t q = target.find('?');
  std::string_view path = target.substr(0, q);
  std::string_view query = q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
  bool shelly = path == "/api/shelly";
  bool flood = path == "/api/webhook/flood";
  if (!shelly && !flood) return {404, "Not Found", {}};
  if (shelly && method != "GET" && method != "POST")
    return {405, "Method Not Allowed", "GET, POST"};
  if (flood && method != "POST") return {405, "Method Not Allowed", "POST"};
  auto params = parse_query(query);
  if (!key_admits(params, held_key)) return {403, "Forbidden", {}};
  return shelly ? shelly_local_handler(params, peer, app) : flood_webhook_handler(app);
}

}  // namespace berthlark::listener
