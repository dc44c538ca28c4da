/*
 * Runs a small HTTP server that hands each request to handle_request and sends the answer back as
 * plain text. start_webhook_server posts the binding to the runtime, and set_listener_key may
 * supply the key before or after that. The key is shared between threads, so it sits behind a
 * mutex; it is read afresh for each request, and a new key takes effect without a restart.
 */
#include "listener/listener.hpp"

#include <boost/beast/http.hpp>
#include <memory>
#include <mutex>

#include "httpd/server.hpp"
#include "listener/routes.hpp"
#include "runtime/runtime.hpp"

namespace berthlark::listener {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Limits the server sets for itself: devices send small reports.
constexpr std::size_t kBodyLimit = 1024 * 1024;
// A header past 8 KiB is refused with 431 and a body past 1 MiB with 413.
const httpd::Settings kSettings{
    .max_connections = 128,
    .limits = {.header_bytes = 8 * 1024,
               .body_bytes = kBodyLimit,
               .request_time = std::chrono::seconds(10),
               .header_refusal = http::status::request_header_fields_too_large,
               .body_refusal = http::status::payload_too_large,
               .drain_chunk = 64 * 1024,
               .drain_bytes = 4 * kBodyLimit}};

std::mutex key_mu;
std::string listener_key;

// One request, read whole (the body is read and dropped): the routes' answer as plain text.
httpd::Response answer(const httpd::Request& req, const std::string& peer,
                       const ipc::EventSinkPtr& app) {
  auto sv = [](beast::string_view v) { return std::string_view(v.data(), v.size()); };
  RouteAnswer a = handle_request(sv(req.method_string()), sv(req.target()), peer, key(), app);
  httpd::Response res;
  res.result(static_cast<http::status>(a.status));
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  // Only the 405 answers carry an Allow list.
  if (!a.allow.empty()) res.set(http::field::allow, a.allow);
  res.body() = std::move(a.body);
  return res;
}

}  // namespace

void set_key(std::string key) {
  std::lock_guard lock(key_mu);
  listener_key = std::move(key);
}

// Returns a copy made under the lock, so a request compares against one whole key even while
// set_key is replacing it.
std::string key() {
  std::lock_guard lock(key_mu);
  return listener_key;
}

std::vector<ipc::Command> commands() {
  return {{"set_listener_key",
           {{"key", ipc::ArgType::Text, true}},
           ipc::RunPlace::Main,
           ipc::sync_body([](const ipc::Args& a, const ipc::CallContext&) {
             set_key(a.text("key"));
             return Json(nullptr);
           })}};
}

void start_webhook_server(ipc::EventSinkPtr app) {
  auto& io = runtime::Runtime::instance().io();
  // Both lambdas hold the sink by value, since this function may return before either of them
  // runs.
  asio::post(io, [&io, app = std::move(app)] {
    auto server = std::make_shared<httpd::Server>(
        io, kSettings,
        [app](httpd::Request& req, const std::string& peer) { return answer(req, peer, app); });
    // A port that is taken leaves the listener simply absent.
    if (server->bind(asio::ip::address_v4::any(), kPort)) return;
    server->start();
  });
}

}  // namespace berthlark::listener
