#include "listener/listener.hpp"

#include <fcntl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <mutex>
#include <optional>

#include "listener/routes.hpp"
#include "runtime/runtime.hpp"

namespace berthlark::listener {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Limits the server sets for itself: devices send small reports.
constexpr std::size_t kHeaderLimit = 8 * 1024;
constexpr std::size_t kBodyLimit = 1024 * 1024;
constexpr auto kRequestTime = std::chrono::seconds(10);
constexpr std::size_t kMaxConnections = 128;

std::mutex key_mu;
std::string listener_key;

class Server;

// One connection, served as its own task: reads each request whole (the body is read and
// dropped), answers it, and keeps the connection while the peer asks for keep-alive.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<Server> server, ipc::EventSinkPtr app)
      : stream_(std::move(socket)), server_(std::move(server)), app_(std::move(app)) {
    beast::error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = ep.address().to_string();
  }
  ~Session();

  void start() { read_header(); }

 private:
  void read_header() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(kRequestTime);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec == http::error::header_limit) return fail(http::status::request_header_fields_too_large);
    if (ec == http::error::body_limit) return fail(http::status::payload_too_large);
    if (ec) return close();
    const auto& req = parser_->get();
    auto expect = req[http::field::expect];
    if (beast::iequals(expect, "100-continue")) {
      auto length = parser_->content_length();
      if (length && *length > kBodyLimit) return fail(http::status::payload_too_large);
      auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                     req.version());
      http::async_write(stream_, *cont,
                        [self = shared_from_this(), cont](beast::error_code ec, std::size_t) {
                          if (ec) return self->close();
                          self->read_body();
                        });
      return;
    }
    read_body();
  }

  void read_body() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec == http::error::body_limit) {
                         return self->fail(http::status::payload_too_large);
                       }
                       if (ec) return self->close();
                       self->answer();
                     });
  }

  void answer() {
    const auto& req = parser_->get();
    auto sv = [](beast::string_view v) { return std::string_view(v.data(), v.size()); };
    RouteAnswer a = handle_request(sv(req.method_string()), sv(req.target()), peer_, key(), app_);
    auto res = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(a.status), req.version());
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    if (!a.allow.empty()) res->set(http::field::allow, a.allow);
    res->body() = std::move(a.body);
    res->keep_alive(req.keep_alive());
    res->prepare_payload();
    write(res);
  }

  void fail(http::status status) {
    auto res = std::make_shared<http::response<http::string_body>>(status, 11);
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    res->body() = std::string(http::obsolete_reason(status));
    res->keep_alive(false);
    res->prepare_payload();
    write(res);
  }

  void write(std::shared_ptr<http::response<http::string_body>> res) {
    stream_.expires_after(kRequestTime);
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        if (!res->keep_alive()) return self->drain_and_close();
                        self->read_header();  // an idle keep-alive connection gets 10 s
                      });
  }

  // Closing with unread request bytes would reset the connection and could destroy the
  // answer before the peer reads it: end our side, then read and drop briefly.
  void drain_and_close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(std::chrono::seconds(1));
    drain_buf_.resize(64 * 1024);
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(drain_buf_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->drained_ += n;
                              if (ec || self->drained_ > 4 * kBodyLimit) return self->close();
                              self->drain();
                            });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Server> server_;
  ipc::EventSinkPtr app_;
  std::string peer_;
  std::vector<char> drain_buf_;
  std::size_t drained_ = 0;
};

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
      std::make_shared<Session>(std::move(socket), self, self->app_)->start();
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

Session::~Session() { server_->session_ended(); }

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
