// <utility> first: Boost 1.74's awaitable uses std::exchange without including it.
#include "lan_http/lan_http.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <utility>

#include "ipc/failure.hpp"
#include "lan_http/decode.hpp"
#include "lan_http/url.hpp"
#include "net/task.hpp"
#include "runtime/runtime.hpp"
#include "text/ascii.hpp"

namespace berthlark::lan_http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using boost::system::error_code;

bool lan_ipv4_allowed(std::uint32_t addr) {
  const unsigned a = addr >> 24, b = (addr >> 16) & 0xFF;
  return a == 10 || a == 127 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
         (a == 192 && b == 168);
}

bool lan_ipv4_allowed(const asio::ip::address_v4& addr) { return lan_ipv4_allowed(addr.to_uint()); }

namespace {

using Outcome = net::Result<Json>;
using net::failed;

bool is_tchar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_tchar(c); });
}

using text::to_lower;

// What a response header value must be to be returned: visible ASCII or tab throughout.
bool visible_value(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
  });
}

// The reason texts after "Request failed: " and "Reading body failed: ".
std::string describe(const error_code& ec, bool head_done) {
  if (ec == http::error::end_of_stream || ec == asio::error::eof)
    return head_done ? "connection closed before the end of the body"
                     : "connection closed before any answer";
  if (ec == http::error::partial_message)
    return head_done ? "connection closed before the end of the body"
                     : "connection closed in the middle of the answer's head";
  if (ec == http::error::header_limit) return "response head exceeds 64 KiB";
  if (ec.category() == make_error_code(http::error::bad_status).category())
    return "malformed answer: " + to_lower(ec.message());
  return to_lower(ec.message());
}

std::string timeout_text(std::int64_t ms) {
  return "timed out after " + std::to_string(ms) + " ms";
}

// Completes with the lookup's result once a blocking-pool thread has made it; the awaiting
// task holds no worker meanwhile.
template <typename Token>
auto async_lookup(std::string host, std::string port, Token&& token) {
  return asio::async_initiate<Token, void(Lookup)>(
      [](auto handler, std::string host, std::string port) {
        using Handler = decltype(handler);
        struct Pending {
          Handler handler;
          asio::executor_work_guard<asio::associated_executor_t<Handler>> work;
        };
        auto executor = asio::get_associated_executor(handler);
        auto pending =
            std::make_shared<Pending>(Pending{std::move(handler), asio::make_work_guard(executor)});
        runtime::Runtime::instance().blocking().post([pending, host, port] {
          auto result = std::make_shared<Lookup>(net::lookup(host, port));
          auto ex = pending->work.get_executor();
          asio::post(ex, [pending, result] { std::move(pending->handler)(std::move(*result)); });
        });
      },
      token, std::move(host), std::move(port));
}

asio::steady_timer::time_point deadline_after(std::int64_t ms) {
  using clock = asio::steady_timer::clock_type;
  auto now = clock::now();
  auto room = std::chrono::duration_cast<std::chrono::milliseconds>(clock::time_point::max() - now);
  if (ms >= room.count()) return clock::time_point::max();
  return now + std::chrono::milliseconds(ms);
}

asio::awaitable<Outcome> run_request(Request req) {
  // 1. Parse.
  UrlResult parsed = parse_url(req.url);
  if (!parsed.url) co_return failed("Invalid URL: " + parsed.error);
  const Url& url = *parsed.url;
  // 2. Plain http only.
  if (url.scheme != "http")
    co_return failed("lan_http_request only speaks plain http to LAN devices (got " + url.scheme +
                     "://)");
  // 3. Port.
  const std::uint16_t port = url.port.value_or(80);
  // 4. Vet the target; the connection goes to this address and nowhere else.
  asio::ip::address_v4 target;
  switch (url.host_kind) {
    case Url::HostKind::Ipv4:
      if (!lan_ipv4_allowed(url.ipv4))
        co_return failed(url.host + " is not a LAN address — refusing to dial");
      target = asio::ip::address_v4(url.ipv4);
      break;
    case Url::HostKind::Ipv6:
      co_return failed("IPv6 targets are not supported for LAN device HTTP");
    case Url::HostKind::Name: {
      Lookup found = co_await async_lookup(url.host, std::to_string(port), asio::use_awaitable);
      if (!found.error.empty())
        co_return failed("Could not resolve " + url.host + ": " + found.error);
      if (found.addresses.empty()) co_return failed(url.host + " resolved to no addresses");
      for (const auto& a : found.addresses) {
        if (!a.is_v4() || !lan_ipv4_allowed(a.to_v4()))
          co_return failed(url.host + " resolves to " + a.to_string() +
                           " which is not a private LAN address — refusing to dial");
      }
      target = found.addresses.front().to_v4();
      break;
    }
    case Url::HostKind::None:
      co_return failed("Invalid URL: missing host");
  }

  // 6. Method.
  const std::string method = text::to_upper(req.method.value_or("GET"));
  if (!is_token(method)) co_return failed("Invalid method: invalid HTTP method");

  // 7. The request's head, checked whole before anything is dialled: a value holding CR or LF
  // would smuggle extra header lines (or a second request) to the device.
  const std::size_t body_size = req.body ? req.body->size() : 0;
  bool caller_host = false, caller_length = false, caller_accept = false;
  for (const auto& [name, value] : req.headers) {
    bool bad =
        !is_token(name) || value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
    const std::string lname = to_lower(name);
    if (!bad && lname == "host") {
      bad = caller_host;
      caller_host = true;
    } else if (!bad && lname == "content-length") {
      // The caller's length stands in for ours, so it must be the length actually sent.
      bad = caller_length || value != std::to_string(body_size);
      caller_length = true;
    } else if (!bad && lname == "transfer-encoding") {
      bad = true;  // the body always goes by length
    } else if (lname == "accept") {
      caller_accept = true;
    }
    if (bad) co_return failed("Request failed: invalid header " + name);
  }
  std::string head = method + " " + url.target + " HTTP/1.1\r\n";
  if (!caller_host) {
    head += "Host: " + url.host;
    if (url.port) head += ":" + std::to_string(*url.port);
    head += "\r\n";
  }
  for (const auto& [name, value] : req.headers) head += name + ": " + value + "\r\n";
  if (req.body && !caller_length) head += "Content-Length: " + std::to_string(body_size) + "\r\n";
  if (!caller_accept) head += "Accept: */*\r\n";
  head += "\r\n";

  // 5 and 8. One connection, one total deadline from the connect to the last byte of the body.
  const std::int64_t timeout_ms = req.timeout_ms.value_or(kDefaultTimeoutMs);
  if (timeout_ms <= 0) co_return failed("Request failed: " + timeout_text(0));
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  error_code ec;
  stream.socket().open(tcp::v4(), ec);
  if (ec) co_return failed("HTTP client build failed: " + to_lower(ec.message()));
  // The stream's deadline spans every operation until it is set again.
  const auto deadline = deadline_after(timeout_ms);
  stream.expires_at(deadline);
  auto reason = [&](const error_code& e, bool head_done) {
    return e == beast::error::timeout ? timeout_text(timeout_ms) : describe(e, head_done);
  };
  co_await stream.async_connect(tcp::endpoint(target, port),
                                asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return failed("Request failed: " + reason(ec, false));

  std::array<asio::const_buffer, 2> out{asio::buffer(head),
                                        req.body ? asio::buffer(*req.body) : asio::const_buffer()};
  co_await asio::async_write(stream, out, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return failed("Request failed: " + reason(ec, false));

  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(kMaxHeadBytes));
  parser.body_limit(kMaxBodyBytes);
  if (method == "HEAD") parser.skip(true);
  co_await http::async_read_header(stream, buffer, parser,
                                   asio::redirect_error(asio::use_awaitable, ec));
  const std::string too_big = "Reading body failed: response body exceeds 64 MiB";
  if (ec == http::error::body_limit) co_return failed(too_big);  // a declared length too large
  if (ec) co_return failed("Request failed: " + reason(ec, false));

  // 9. Read the rest, then build the result. The stream's timer only cancels a read that is
  // waiting: against a body that is always there to read it may never fire, so the deadline
  // is checked after every read too.
  while (!ec && !parser.is_done()) {
    co_await http::async_read_some(stream, buffer, parser,
                                   asio::redirect_error(asio::use_awaitable, ec));
    if (!ec && !parser.is_done() && asio::steady_timer::clock_type::now() >= deadline)
      ec = beast::error::timeout;
  }
  if (ec == http::error::body_limit) co_return failed(too_big);
  if (ec) co_return failed("Reading body failed: " + reason(ec, true));

  const auto& res = parser.get();
  Json headers = Json::object();
  for (const auto& field : res.base()) {
    std::string_view value(field.value().data(), field.value().size());
    if (!visible_value(value)) continue;
    headers[to_lower(std::string_view(field.name_string().data(), field.name_string().size()))] =
        std::string(value);
  }
  std::optional<std::string> content_type;
  if (auto it = headers.find("content-type"); it != headers.end())
    content_type = it->get<std::string>();
  Json result = Json::object();
  result["status"] = static_cast<std::uint16_t>(res.result_int());
  result["body"] = decode_body(res.body(), content_type);
  result["headers"] = std::move(headers);
  co_return result;
}

}  // namespace

void lan_http_request_async(Request request, std::function<void(net::Result<Json>)> done) {
  net::spawn<Json>("lan_http_request", run_request(std::move(request)), std::move(done));
}

Json lan_http_request(const Request& request) {
  return net::wait<Json>([&request](auto done) { lan_http_request_async(request, done); });
}

Request request_from_args(const ipc::Args& args) {
  Request r;
  r.url = args.text("url");
  r.method = args.opt_text("method");
  if (args.has("headers")) r.headers = args.text_map("headers");
  r.body = args.opt_text("body");
  r.timeout_ms = args.opt_integer("timeoutMs");
  return r;
}

std::vector<ipc::Command> commands() {
  using ipc::ArgType;
  return {{"lan_http_request",
           {{"url", ArgType::Text, true},
            {"method", ArgType::Text, false},
            {"headers", ArgType::TextMap, false},
            {"body", ArgType::Text, false},
            {"timeoutMs", ArgType::NonNegInt, false}},
           // The body only starts the request on a lane and returns: run in the dispatch, it
           // saves the call a hop through a runtime worker before it reaches its lane.
           ipc::RunPlace::Main,
           request_body()}};
}

ipc::Body request_body() {
  return net::task_body<Json>("lan_http_request", [](const ipc::Args& args) {
    return run_request(request_from_args(args));
  });
}

}  // namespace berthlark::lan_http
