/*
 * Catches an OAuth redirect on a loopback port and passes its full address on as an event. A GET
 * on any path serves a small page whose script posts the tab's address back, because a browser
 * does not send the fragment in a request. `route` decides each answer from its arguments alone,
 * and the port's Listener emits the event when that answer carries a redirect. Capture maps each
 * bound port to its Listener. Where both locks are held, Capture's is taken first.
 */
#include "oauth/capture.hpp"

#include <sodium.h>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <stdexcept>

#include "httpd/server.hpp"
#include "ipc/failure.hpp"
#include "runtime/runtime.hpp"
#include "text/html.hpp"

namespace berthlark::oauth {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// One browser tab talks to us: a few connections are plenty. Anything over a limit is simply
// a bad request here.
const httpd::Settings kSettings{.max_connections = 16,
                                .limits = {.header_bytes = 8 * 1024,
                                           .body_bytes = kMaxRedirectBody,
                                           .request_time = std::chrono::seconds(10),
                                           .header_refusal = http::status::bad_request,
                                           .body_refusal = http::status::bad_request,
                                           .drain_chunk = 16 * 1024,
                                           .drain_bytes = 64 * kMaxRedirectBody}};

// Posts the page's full address (fragment included) back to this server, then drops the
// fragment from the tab's history so the token does not linger there.
constexpr std::string_view kPageScript =
    "fetch(\"/__redirect\",{method:\"POST\",body:location.href}).then(function(){"
    "history.replaceState(null,\"\",\"/\")},function(){});";

// The policy admits the inline script by the hash of its exact bytes, so page_html must insert
// kPageScript unchanged: one added space or line break between the script tags and the browser
// would refuse to run it.
std::string script_hash() {
  // A repeated sodium_init returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(kPageScript.data()),
                     kPageScript.size());
  // The length macro counts the terminating NUL: a 32-byte digest needs 44 characters plus 1, and
  // the resize below cuts the string back to 44.
  std::string b64(sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  b64.resize(b64.find('\0'));
  return "sha256-" + b64;
}

std::string origin_host(unsigned short port) { return "127.0.0.1:" + std::to_string(port); }

// What location.href can hold: printable ASCII without space (the rest is percent-encoded).
bool url_characters(std::string_view s) {
  for (char c : s) {
    // Compared as unsigned, bytes from 0x80 up fail the upper bound whether or not char is signed;
    // control characters, line breaks and DEL (0x7F) fail as well.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x21 || u > 0x7E) return false;
  }
  return true;
}

Answer plain(int status, std::string text) {
  Answer a;
  a.status = status;
  a.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  a.body = std::move(text);
  return a;
}

}  // namespace

std::string page_html(std::string_view response) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width\"></head>"
         "<body><p>" +
         text::escape_html(response) + "</p><script>" + std::string(kPageScript) +
         "</script></body></html>\n";
}

// Built on the first call and then shared; initialisation of a local static is thread-safe, and if
// script_hash throws, the next call tries again. connect-src 'self' is what lets the script's
// fetch reach this server.
const std::string& page_policy() {
  static const std::string policy =
      "default-src 'none'; script-src '" + script_hash() + "'; connect-src 'self'";
  return policy;
}

// Has no side effects: a set `redirect` in the result tells the caller that an address was
// accepted, and the caller emits it.
Answer route(const Request& request, unsigned short port, std::string_view response) {
  Answer a;
  if (request.method == "GET") {
    a.headers = {{"Content-Type", "text/html; charset=utf-8"},
                 {"Content-Security-Policy", page_policy()}};
    a.body = page_html(response);
  } else if (request.method == "POST") {
    // Host must match exactly, port included. Origin may be absent, which arrives here as empty
    // text, but when present it must be this server's own.
    const std::string host = origin_host(port);
    if (request.target != kRedirectPath) {
      a = plain(404, "Not Found");
    } else if (request.host != host ||
               (!request.origin.empty() && request.origin != "http://" + host)) {
      // Another name for this address (a rebinding page) or another site's page.
      a = plain(400, "Bad Request");
    } else if (request.body.size() > kMaxRedirectBody ||
               !request.body.starts_with("http://" + host + "/") || !url_characters(request.body)) {
      a = plain(400, "Bad Request");
    } else {
      a.status = 204;
      a.redirect = request.body;
    }
  } else {
    a = plain(405, "Method Not Allowed");
    a.headers.emplace_back("Allow", "GET, POST");
  }
  // Added after the branches because `plain` replaces the whole answer, headers included; set
  // earlier, these would be lost on the refusals.
  a.headers.emplace_back("Cache-Control", "no-store");
  a.headers.emplace_back("Referrer-Policy", "no-referrer");
  a.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return a;
}

// One port's server and the settings its page shows. Its fields are touched only under `mu_`,
// from the command thread (bind, close) and the request handlers on the runtime.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(std::string response, ipc::EventSinkPtr events)
      : response_(std::move(response)), events_(std::move(events)) {}

  // The handler holds this listener and the listener holds the server, so each keeps the other
  // alive until `close` or a failed bind resets `server_`. shared_from_this also requires that the
  // listener is already owned by a shared_ptr.
  boost::system::error_code bind(unsigned short port) {
    std::lock_guard lock(mu_);
    server_ = std::make_shared<httpd::Server>(
        runtime::Runtime::instance().io(), kSettings,
        [self = shared_from_this()](httpd::Request& req, const std::string&) {
          return self->respond(req);
        });
    auto ec = server_->bind(asio::ip::address_v4::loopback(), port);
    if (ec) {
      server_.reset();
      return ec;
    }
    // Read back because port 0 asks the system for a free one. It is set before the server starts,
    // since `route` compares Host and Origin with it.
    port_ = server_->port();
    server_->start();
    return ec;
  }

  unsigned short port() const {
    std::lock_guard lock(mu_);
    return port_;
  }

  // The server drops its handler (and with it this listener) once its last connection ends.
  void close() {
    // `answer` emits under this same lock, so once `close` returns, no further redirect from this
    // listener becomes an event.
    std::lock_guard lock(mu_);
    closed_ = true;
    if (server_) server_->close();
    server_.reset();
  }

  // Answers one request; a redirect becomes the event while the listener is open.
  Answer answer(const Request& request) {
    std::lock_guard lock(mu_);
    Answer a = route(request, port_, response_);
    if (!a.redirect) return a;
    // Connections still open after `close` can reach this point; their redirects are refused,
    // while other answers go out as usual.
    if (closed_) return plain(400, "Bad Request");
    // Accepting a redirect does not end the listener: it serves on until it is cancelled, replaced
    // by a start on its port, or Capture is destroyed.
    if (events_) events_->emit(std::string(kRedirectEvent), *a.redirect);
    return a;
  }

  // One request, read whole (bodies up to 8 KiB), as the routes answer it.
  httpd::Response respond(httpd::Request& req) {
    auto text = [](beast::string_view v) { return std::string(v.data(), v.size()); };
    // A missing header reads as empty text, which `route` takes as no Origin but refuses as a
    // Host. The body is moved, so `req` must not be read for it afterwards.
    Request r{text(req.method_string()), text(req.target()), text(req[http::field::host]),
              text(req[http::field::origin]), std::move(req.body())};
    Answer a = answer(r);
    httpd::Response res;
    res.result(static_cast<http::status>(a.status));
    for (auto& [name, value] : a.headers) res.set(name, value);
    res.body() = std::move(a.body);
    return res;
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<httpd::Server> server_;
  std::string response_;
  ipc::EventSinkPtr events_;
  unsigned short port_ = 0;
  bool closed_ = false;
};

// Clearing the map alone would not free the listeners, as each is also held by its own server's
// handler; `close` breaks that cycle.
Capture::~Capture() {
  std::lock_guard lock(mu_);
  for (auto& [port, listener] : listeners_) listener->close();
}

// Tries the ports in order and returns the first that binds. With 8080 and then 0, a busy 8080
// leads to a free port chosen by the system. Only when all fail does the caller get an error, the
// one from the last port tried.
unsigned short Capture::start(const StartConfig& config, ipc::EventSinkPtr events) {
  if (config.ports.empty()) {
    throw ipc::Failure("plugin:oauth|start: argument config.ports must list at least one port");
  }
  std::lock_guard lock(mu_);
  std::string failure;
  for (unsigned short port : config.ports) {
    // A listener of our own on this port must let go of it first, or the bind below would find it
    // taken.
    if (auto held = listeners_.find(port); held != listeners_.end()) {
      held->second->close();
      listeners_.erase(held);
    }
    auto listener = std::make_shared<Listener>(config.response, events);
    if (auto ec = listener->bind(port)) {
      failure = "Could not listen on " + origin_host(port) + ": " + ec.message();
      continue;
    }
    // Keyed by the port actually bound, not the requested one, so that `cancel` finds a listener
    // started with port 0.
    listeners_[listener->port()] = listener;
    return listener->port();
  }
  throw ipc::Failure(failure);
}

// Takes the listener out under the lock but closes it after releasing it: `close` may wait for an
// answer in progress, and `start` and `ports` need not wait with it. An unknown port is ignored,
// so cancelling twice does no harm.
void Capture::cancel(unsigned short port) {
  std::shared_ptr<Listener> listener;
  {
    std::lock_guard lock(mu_);
    auto it = listeners_.find(port);
    if (it == listeners_.end()) return;
    listener = std::move(it->second);
    listeners_.erase(it);
  }
  listener->close();
}

std::vector<unsigned short> Capture::ports() const {
  std::lock_guard lock(mu_);
  std::vector<unsigned short> out;
  for (const auto& [port, listener] : listeners_) out.push_back(port);
  return out;
}

StartConfig parse_config(const Json& config) {
  const std::string cmd = "plugin:oauth|start";
  if (!config.is_object()) throw ipc::Failure(cmd + ": argument config must be an object");
  StartConfig out;
  auto ports = config.find("ports");
  if (ports == config.end() || !ports->is_array() || ports->empty()) {
    throw ipc::Failure(cmd + ": argument config.ports must list at least one port");
  }
  for (const auto& p : *ports) {
    // Checked before the narrowing cast, which would turn 65536 into 0. 80.0 is a floating-point
    // value and is refused, while 0 is allowed and means any free port.
    if (!p.is_number_integer() || p.get<std::int64_t>() < 0 || p.get<std::int64_t>() > 65535) {
      throw ipc::Failure(cmd + ": argument config.ports must hold integers from 0 to 65535");
    }
    out.ports.push_back(static_cast<unsigned short>(p.get<std::int64_t>()));
  }
  auto response = config.find("response");
  // A missing or null response leaves the default of StartConfig in place.
  if (response != config.end() && !response->is_null()) {
    if (!response->is_string())
      throw ipc::Failure(cmd + ": argument config.response must be a text");
    out.response = response->get<std::string>();
  }
  return out;
}

std::vector<ipc::Command> commands(std::shared_ptr<Capture> capture) {
  using ipc::ArgType;
  std::vector<ipc::Command> out;
  out.push_back(ipc::Command{
      "start",
      {{"config", ArgType::Object, true}},
      ipc::RunPlace::Task,
      ipc::sync_body([capture](const ipc::Args& a, const ipc::CallContext& ctx) -> Json {
        return capture->start(parse_config(a.json().at("config")), ctx.events);
      })});
  out.push_back(
      ipc::Command{"cancel",
                   {{"port", ArgType::Port, true}},
                   ipc::RunPlace::Task,
                   ipc::sync_body([capture](const ipc::Args& a, const ipc::CallContext&) -> Json {
                     capture->cancel(static_cast<unsigned short>(a.integer("port")));
                     return nullptr;
                   })});
  return out;
}

// Adds the plug-in prefix that the failure texts already carry: "start" is registered as
// "plugin:oauth|start". The closures in `commands` share `capture`, so the registered commands
// keep it alive.
void install(ipc::Registry& registry, std::shared_ptr<Capture> capture) {
  for (ipc::Command cmd : commands(std::move(capture))) {
    cmd.name = "plugin:oauth|" + cmd.name;
    registry.add_plugin(std::move(cmd));
  }
}

}  // namespace berthlark::oauth
