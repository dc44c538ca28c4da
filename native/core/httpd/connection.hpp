#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstddef>
#include <functional>

// The HTTP/1.1 connection loop the program's small servers share. Each server keeps its own
// acceptor, connection count and locking; this is only what one accepted connection does.
namespace berthlark::httpd {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

struct Limits {
  std::size_t header_bytes;
  std::size_t body_bytes;  // read or declared (Content-Length, also before a 100 Continue)
  std::chrono::steady_clock::duration request_time;  // each request's read and each write
  boost::beast::http::status header_refusal;         // the answer to a header over header_bytes
  boost::beast::http::status body_refusal;           // the answer to a body over body_bytes
  // After an answer that closes, unread request bytes are read and dropped, drain_chunk at a
  // time, until the peer is done, a second has passed or more than drain_bytes have come.
  std::size_t drain_chunk;
  std::size_t drain_bytes;
};

// Builds the answer to a request read whole: status, header fields and body. The loop sets
// the version, keep-alive (the request's own) and the length.
using Answer = std::function<Response(Request& request)>;

// Serves `socket` as a task of its own: reads each request whole, answers it through
// `answer`, and keeps the connection while the peer asks for keep-alive. `socket` must have been
// accepted on a strand of its own (asio::make_strand), which every handler then runs on. A
// request over a limit gets a plain-text refusal (the status's reason phrase), and so does one
// that cannot be parsed or whose framing is unsafe (400); the connection then closes. Read or
// write errors and timeouts close it silently. `ended` runs once, when the connection's last
// handler has finished. Both run on a runtime thread with no lock of the loop's held: they may
// take their server's own lock briefly, never wait on the network.
void serve(boost::asio::ip::tcp::socket socket, const Limits& limits, Answer answer,
           std::function<void()> ended);

}  // namespace berthlark::httpd
