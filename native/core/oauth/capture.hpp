#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/events.hpp"
#include "ipc/registry.hpp"

// OAuth redirect capture: a small web server on a loopback port that the system browser is
// sent back to after a sign-in. The identity provider puts the ID token into the URL's
// fragment, which a browser never sends to a server, so the page it gets here posts its own
// address back to us, and that address goes to the front end as the event `oauth://url`.
namespace berthlark::oauth {

inline constexpr std::string_view kGroup = "oauth";
inline constexpr std::string_view kRedirectEvent = "oauth://url";
inline constexpr std::string_view kRedirectPath = "/__redirect";
// A redirect address with an ID token is a few KiB at most.
inline constexpr std::size_t kMaxRedirectBody = 8 * 1024;

struct StartConfig {
  std::vector<unsigned short> ports;  // tried in order; 0 takes any free port
  std::string response;               // the text the loopback page shows
};

// One HTTP request as the server sees it (the parts the routes look at).
struct Request {
  std::string method;
  std::string target;
  std::string host;    // the Host header; empty when absent
  std::string origin;  // the Origin header; empty when absent
  std::string body;
};

struct Answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Set when the request delivered a redirect address: the event's payload.
  std::optional<std::string> redirect;
};

// The loopback page for `response`.
std::string page_html(std::string_view response);
// The page's own policy: nothing but its one inline script (by hash) and fetches to itself.
const std::string& page_policy();

// The routes of a listener on 127.0.0.1:`port` that shows `response`: any GET gets the page;
// POST /__redirect with Host "127.0.0.1:<port>" and a body that is an address on that origin
// (at most 8 KiB of URL characters) answers 204 with `redirect` set; every other POST 400.
Answer route(const Request& request, unsigned short port, std::string_view response);

class Listener;

// The listeners of this process by port. Thread-safe.
class Capture {
 public:
  Capture() = default;
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Listens on the first of `config.ports` that binds on 127.0.0.1 and returns that port.
  // A port this capture already holds is released and bound anew with the new settings.
  // Throws ipc::Failure "Could not listen on 127.0.0.1:<port>: <reason>" (the last port tried)
  // when none binds.
  unsigned short start(const StartConfig& config, ipc::EventSinkPtr events);
  // Stops the listener on `port`; a port it does not hold is not an error.
  void cancel(unsigned short port);
  // The ports listened on, ascending.
  std::vector<unsigned short> ports() const;

 private:
  mutable std::mutex mu_;
  std::map<unsigned short, std::shared_ptr<Listener>> listeners_;
};

// The `config` argument of `start`: {ports: [port, ...] (at least one), response?: text}.
// Throws ipc::Failure naming the field that is wrong.
StartConfig parse_config(const Json& config);

// `start` {config: {ports, response}} -> port and `cancel` {port} -> null, named within the
// group; both run on the async runtime.
std::vector<ipc::Command> commands(std::shared_ptr<Capture> capture);

// Adds the commands to `registry` as "plugin:oauth|<command>".
void install(ipc::Registry& registry, std::shared_ptr<Capture> capture);

}  // namespace berthlark::oauth
