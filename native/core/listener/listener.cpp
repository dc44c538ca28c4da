#include "listener/listener.hpp"

#include <fcntl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <mutex>

#include "httpd/connection.hpp"
#include "listener/routes.hpp"
#include "runtime/runtime.hpp"

namespace berthlark::listener {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Limits the server sets for itself: devices send small reports.
constexpr std::size_t kBodyLimit = 1024 * 1024;
constexpr std::size_t kMaxConnections = 128;
constexpr httpd::Limits kLimits{.header_bytes = 8 * 1024,
                                .body_bytes = kBodyLimit,
                                .request_time = std::chrono::seconds(10),
                                .header_refusal = http::status::request_header_fields_too_large,
                                .body_refusal = http::status::payload_too_large,
                                .drain_chunk = 64 * 1024,
                                .drain_bytes = 4 * kBodyLimit};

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
  if (!a.allow.empty()) res.set(http::field::allow, a.allow);
  res.body() = std::move(a.body);
  return res;
}

// The accept loop; at most kMaxConnections sessions at once, further accepts wait.
class Server : public std::enable_shared_from_this<Server> {
 public:
  Server(asio::io_context& io, ipc::EventSinkPtr app) : acceptor_(io), app_(std::move(app)) {}

  bool bind() {
    beast::error_code ec;
    tcp::endpoint ep(asio::ip::address_v4::any(), kPort);
    acceptor_.open(ep.protocol(), ec);
    // Asio's address reuse (never SO_REUSEPORT): no second process can share the port.
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return false;
    // A restarted copy of the program must be able to bind at once.
    ::fcntl(acceptor_.native_handle(), F_SETFD, FD_CLOEXEC);
    return true;
  }

  void accept() {
    {
      std::lock_guard lock(mu_);
      if (open_ >= kMaxConnections) {
        waiting_ = true;
        return;
      }
    }
    acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      if (ec) return;  // the accept loop ends silently
      ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
      {
        std::lock_guard lock(self->mu_);
        ++self->open_;
      }
      beast::error_code peer_ec;
      auto ep = socket.remote_endpoint(peer_ec);
      std::string peer = peer_ec ? std::string() : ep.address().to_string();
      httpd::serve(
          std::move(socket), kLimits,
          [app = self->app_, peer = std::move(peer)](httpd::Request& req) {
            return answer(req, peer, app);
          },
          [self] { self->session_ended(); });
      self->accept();
    });
  }

  void session_ended() {
    bool resume = false;
    {
      std::lock_guard lock(mu_);
      --open_;
      resume = waiting_;
      waiting_ = false;
    }
    if (resume) accept();
  }

 private:
  tcp::acceptor acceptor_;
  ipc::EventSinkPtr app_;
  std::mutex mu_;
  std::size_t open_ = 0;
  bool waiting_ = false;
};

}  // namespace

void set_key(std::string key) {
  std::lock_guard lock(key_mu);
  listener_key = std::move(key);
}

std::string key() {
  std::lock_guard lock(key_mu);
  return listener_key;
}

void start_webhook_server(ipc::EventSinkPtr app) {
  auto& io = runtime::Runtime::instance().io();
  asio::post(io, [&io, app = std::move(app)] {
    auto server = std::make_shared<Server>(io, app);
    if (!server->bind()) return;  // port taken: the listener is simply absent
    server->accept();
  });
}

}  // namespace berthlark::listener
