#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "httpd/connection.hpp"

// One small HTTP/1.1 server of the program: the listening socket, the accept loop with its
// connection cap, and each accepted connection served by the shared loop (connection.hpp).
namespace berthlark::httpd {

struct Settings {
  std::size_t max_connections;  // further accepts wait until a connection ends
  Limits limits;
};

// Answers one request read whole; `peer` is the remote address as text ("" when unknown).
// Runs on a runtime thread, never under the server's lock.
using Handler = std::function<Response(Request& request, const std::string& peer)>;

class Server : public std::enable_shared_from_this<Server> {
 public:
  Server(boost::asio::io_context& io, Settings settings, Handler handler);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens, binds and listens on `address`:`port` (0: any free port) with address reuse, never
  // port sharing, so no second program can listen beside us; the socket is not inherited by
  // programs we start. Only a failed bind ends a server.
  boost::system::error_code bind(const boost::asio::ip::address& address, unsigned short port);
  unsigned short port() const;

  // Starts the accept loop. An accept error (out of descriptors or buffers, a connection the
  // peer aborted) is waited out briefly, then accepting goes on.
  void start();
  // Stops accepting; connections being served finish on their own.
  void close();

 private:
  void accept_locked();
  void on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
  void connection_ended();

  mutable std::mutex mu_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer backoff_;
  Settings settings_;
  Handler handler_;
  unsigned short port_ = 0;
  bool closed_ = false;
  std::size_t open_ = 0;
  bool waiting_ = false;
};

}  // namespace berthlark::httpd
