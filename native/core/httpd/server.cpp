/*
 * Listens on one port and takes connections one accept at a time, handing each socket to serve()
 * and counting those still open. While the loop runs, either one accept or one backoff wait is
 * pending; at the cap neither is, and waiting_ marks that the next connection to end must restart
 * the loop. The mutex guards the acceptor, the timer and the counters, while serve() and the
 * handler are called outside it. Callers bind first, then start once, with the Server already held
 * by a shared_ptr, since pending handlers keep it alive through shared_from_this.
 */
#include "httpd/server.hpp"

#include <fcntl.h>

#include <boost/asio/strand.hpp>
#include <chrono>
#include <utility>

namespace berthlark::httpd {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Long enough for a passing shortage of descriptors to clear, short enough that the route
// is back before a device's next report.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);

}  // namespace

Server::Server(asio::io_context& io, Settings settings, Handler handler)
    : acceptor_(io), backoff_(io), settings_(std::move(settings)), handler_(std::move(handler)) {}

error_code Server::bind(const asio::ip::address& address, unsigned short port) {
  std::lock_guard lock(mu_);
  error_code ec;
  tcp::endpoint ep(address, port);
  acceptor_.open(ep.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(ep, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  // Read back because port 0 lets the system pick the number.
  if (!ec) port_ = acceptor_.local_endpoint(ec).port();
  if (ec) {
    error_code ignored;
    acceptor_.close(ignored);
    return ec;
  }
  // A relaunched program must be able to bind at once, so it must not inherit the socket.
  ::fcntl(acceptor_.native_handle(), F_SETFD, FD_CLOEXEC);
  return ec;
}

unsigned short Server::port() const {
  std::lock_guard lock(mu_);
  return port_;
}

void Server::start() {
  std::lock_guard lock(mu_);
  accept_locked();
}

void Server::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  error_code ignored;
  acceptor_.close(ignored);
  backoff_.cancel();
}

void Server::accept_locked() {
  // Also stops a backoff wait that had already expired when close() cancelled the timer.
  if (closed_) return;
  if (open_ >= settings_.max_connections) {
    waiting_ = true;
    return;
  }
  // Each connection gets a strand of its own: its handlers never run beside each other.
  acceptor_.async_accept(asio::make_strand(acceptor_.get_executor()),
                         [self = shared_from_this()](error_code ec, tcp::socket socket) {
                           self->on_accept(ec, std::move(socket));
                         });
}

void Server::on_accept(error_code ec, tcp::socket socket) {
  if (ec) {
    std::lock_guard lock(mu_);
    if (closed_ || ec == asio::error::operation_aborted) return;
    backoff_.expires_after(kAcceptBackoff);
    backoff_.async_wait([self = shared_from_this()](error_code wait_ec) {
      if (wait_ec) return;
      std::lock_guard lock(self->mu_);
      self->accept_locked();
    });
    return;
  }
  ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    // Counted before serve(), since its ended callback, which subtracts one, can run on another
    // thread before this method goes on.
    ++open_;
  }
  error_code peer_ec;
  auto ep = socket.remote_endpoint(peer_ec);
  std::string peer = peer_ec ? std::string() : ep.address().to_string();
  serve(
      std::move(socket), settings_.limits,
      [self = shared_from_this(), peer = std::move(peer)](Request& req) {
        return self->handler_(req, peer);
      },
      [self = shared_from_this()] { self->connection_ended(); });
  std::lock_guard lock(mu_);
  accept_locked();
}

void Server::connection_ended() {
  std::lock_guard lock(mu_);
  --open_;
  // With a cap of 2, the loop finds open_ at 2 after the second accept and sets waiting_; the
  // first end brings it to 1 and accepting resumes.
  if (waiting_) {
    waiting_ = false;
    accept_locked();
  }
}

}  // namespace berthlark::httpd
