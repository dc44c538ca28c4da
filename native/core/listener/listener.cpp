#include "listener/listener.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <fcntl.h>

#include <mutex>

#include "runtime/runtime.hpp"

namespace berthlark::listener {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

std::mutex key_mu;
std::string listener_key;

// One connection: reads requests and answers each until the peer closes or stalls.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, ipc::EventSinkPtr app)
      : stream_(std::move(socket)), app_(std::move(app)) {}

  void start() { read(); }

 private:
  void read() {
    req_ = {};
    stream_.expires_after(std::chrono::seconds(30));
    http::async_read(stream_, buffer_, req_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return self->close();
                       self->answer();
                     });
  }

  void answer() {
    auto res = std::make_shared<http::response<http::string_body>>(http::status::not_found,
                                                                   req_.version());
    res->set(http::field::content_type, "text/plain");
    res->body() = "Not Found";
    res->keep_alive(req_.keep_alive());
    res->prepare_payload();
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
                        if (ec || !res->keep_alive()) return self->close();
                        self->read();
                      });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> req_;
  ipc::EventSinkPtr app_;
};

void accept_loop(std::shared_ptr<tcp::acceptor> acceptor, ipc::EventSinkPtr app) {
  acceptor->async_accept([acceptor, app](beast::error_code ec, tcp::socket socket) {
    if (!ec) std::make_shared<Session>(std::move(socket), app)->start();
    if (ec == asio::error::operation_aborted) return;
    accept_loop(acceptor, app);
  });
}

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
    auto acceptor = std::make_shared<tcp::acceptor>(io);
    beast::error_code ec;
    tcp::endpoint ep(asio::ip::address_v4::any(), kPort);
    acceptor->open(ep.protocol(), ec);
    if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor->bind(ep, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return;  // another program holds the port: the listener is simply absent
    // A restarted copy of the program must be able to bind at once.
    ::fcntl(acceptor->native_handle(), F_SETFD, FD_CLOEXEC);
    accept_loop(acceptor, app);
  });
}

}  // namespace berthlark::listener
