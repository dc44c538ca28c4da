/*
 * Sends one JSON command to a device over its own TCP connection and returns the reply's text.
 * post and probe share one path: parse the address, build the request, run exchange, then judge
 * the outcome by the stage that failed. post turns a failure into an error text, while probe turns
 * the outcome into yes or no. The async entry points start these coroutines on the runtime, and
 * the two waiting functions block on the async ones. Calls share no mutable state.
 */
#include "linktap/linktap.hpp"

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "net/task.hpp"
#include "text/utf8.hpp"

namespace berthlark::linktap {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using boost::system::error_code;

// At most three digits reach the sum, so value stays at or below 999. The test for part == 4 comes
// before the write, so a fifth octet cannot go past the array; "1.2.3" fails after the loop
// instead, with part at 3.
std::optional<asio::ip::address_v4> parse_ipv4_literal(std::string_view text) {
  asio::ip::address_v4::bytes_type bytes{};
  std::size_t part = 0, pos = 0;
  for (;;) {
    std::size_t end = text.find('.', pos);
    std::string_view octet = text.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (octet.empty() || octet.size() > 3 || (octet.size() > 1 && octet[0] == '0'))
      return std::nullopt;
    unsigned value = 0;
    for (char c : octet) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255 || part == 4) return std::nullopt;
    bytes[part++] = static_cast<unsigned char>(value);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  if (part != 4) return std::nullopt;
  return asio::ip::address_v4(bytes);
}

// The address goes into the Host header unescaped, so parse_ipv4_literal must have accepted it
// first, as it has in post and probe. "Connection: close" matters too, because exchange reads
// until the peer closes.
std::string request_bytes(std::string_view ip, std::string_view payload) {
  std::string out = "POST /api.shtml HTTP/1.1\r\nHost: ";
  out += ip;
  out += "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: ";
  out += std::to_string(payload.size());
  out += "\r\n\r\n";
  out += payload;
  return out;
}

namespace {

// Unicode White_Space in UTF-8; the reply has been checked to be UTF-8 before trimming.
constexpr std::array<std::string_view, 25> kSpaces{
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

std::string_view trim(std::string_view s) {
  // Repeats until a full pass removes nothing, since one pass tries each space once, in table
  // order. Of a line feed followed by a tab, the first pass takes the line feed and the second the
  // tab.
  for (bool again = true; again;) {
    again = false;
    for (auto sp : kSpaces) {
      if (s.starts_with(sp)) {
        s.remove_prefix(sp.size());
        again = true;
      }
      if (s.ends_with(sp)) {
        s.remove_suffix(sp.size());
        again = true;
      }
    }
  }
  return s;
}

}  // namespace

std::string reply_body(std::string_view reply) {
  for (std::string_view sep : {std::string_view("\r\n\r\n"), std::string_view("\n\n")}) {
    if (auto at = reply.find(sep); at != std::string_view::npos)
      return std::string(trim(reply.substr(at + sep.size())));
  }
  return std::string(reply);
}

bool looks_like_gateway(std::string_view reply) {
  for (std::string_view mark : {"\"ret\"", "\"result\"", "taplinkerId", "gw_id"}) {
    if (reply.find(mark) != std::string_view::npos) return true;
  }
  return false;
}

namespace {

enum class Stage { Done, Connect, Write, Read };

struct Exchange {
  Stage failed = Stage::Done;
  std::string reason;
  std::string received;  // whatever arrived, also after a failure
};

std::string timeout_text(std::chrono::milliseconds limit) {
  return "timed out after " + std::to_string(limit.count()) + " ms";
}

asio::awaitable<Exchange> exchange(asio::ip::address_v4 target, std::string request,
                                   Limits limits) {
  Exchange out;
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  auto fail = [&](Stage stage, const error_code& ec, std::chrono::milliseconds limit) {
    out.failed = stage;
    out.reason = ec == beast::error::timeout ? timeout_text(limit) : ec.message();
  };

  error_code ec;
  stream.socket().open(tcp::v4(), ec);
  if (ec) {
    fail(Stage::Connect, ec, limits.connect);
    co_return out;
  }
  // Each step gets its own term: a peer that stalls fails the step, one that trickles does not.
  stream.expires_after(limits.connect);
  co_await stream.async_connect(tcp::endpoint(target, kPort),
                                asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    fail(Stage::Connect, ec, limits.connect);
    co_return out;
  }

  // async_write_some may take only part of the request, so the loop goes on from sent and renews
  // the deadline for each piece.
  std::size_t sent = 0;
  while (sent < request.size()) {
    stream.expires_after(limits.io);
    std::size_t n =
        co_await stream.async_write_some(asio::buffer(request.data() + sent, request.size() - sent),
                                         asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      fail(Stage::Write, ec, limits.io);
      co_return out;
    }
    sent += n;
  }

  std::array<char, 8192> buf;
  for (;;) {
    stream.expires_after(limits.io);
    std::size_t n = co_await stream.async_read_some(asio::buffer(buf),
                                                    asio::redirect_error(asio::use_awaitable, ec));
    // Appended before ec is looked at, so bytes that came with an error are kept for probe. The
    // subtraction cannot go below zero, because the loop continues only while received is shorter
    // than kMaxReplyBytes.
    out.received.append(buf.data(), std::min(n, kMaxReplyBytes - out.received.size()));
    if (ec == asio::error::eof) break;
    if (ec) {
      fail(Stage::Read, ec, limits.io);
      co_return out;
    }
    if (out.received.size() >= kMaxReplyBytes) {
      out.failed = Stage::Read;
      out.reason = "reply exceeds 1 MiB";
      co_return out;
    }
  }
  co_return out;
}

// The strings are taken by value because the coroutine can outlive the call that created it. The
// address is checked before any connection is opened.
asio::awaitable<net::Result<std::string>> post(std::string ip, std::string payload) {
  auto target = parse_ipv4_literal(ip);
  if (!target) co_return net::failed("Invalid IP: invalid socket address syntax");
  Exchange x = co_await exchange(*target, request_bytes(ip, payload), kPostLimits);
  switch (x.failed) {
    case Stage::Connect:
      co_return net::failed("Failed to connect: " + x.reason);
    case Stage::Write:
      co_return net::failed("Failed to write: " + x.reason);
    case Stage::Read:
      co_return net::failed("Failed to read: " + x.reason);
    case Stage::Done:
      break;
  }
  // The repaired text differs from the received bytes only when they were not valid UTF-8. This
  // has to come before reply_body, whose trim matches whole UTF-8 characters.
  if (text::to_valid_utf8(x.received) != x.received)
    co_return net::failed("Failed to read: stream did not contain valid UTF-8");
  co_return reply_body(x.received);
}

}  // namespace

void raw_linktap_post_async(std::string ip, std::string payload,
                            std::function<void(net::Result<std::string>)> done) {
  net::spawn<std::string>("raw_linktap_post", post(std::move(ip), std::move(payload)),
                          std::move(done));
}

std::string raw_linktap_post(const std::string& ip, const std::string& payload) {
  return net::wait<std::string>(
      [&](auto done) { raw_linktap_post_async(ip, payload, std::move(done)); });
}

asio::awaitable<bool> probe(std::string address, Limits limits) {
  auto target = parse_ipv4_literal(address);
  if (!target) co_return false;
  Exchange x = co_await exchange(*target, request_bytes(address, R"({"cmd":0})"), limits);
  // After a connect or write failure nothing has been read. A read failure goes on to the check,
  // because a gateway that answers but keeps the connection open ends in a time-out with its reply
  // already in received.
  if (x.failed == Stage::Connect || x.failed == Stage::Write) co_return false;
  co_return looks_like_gateway(x.received);
}

// An exception in the probe also counts as no gateway. The limits are probe's defaults: 400 ms to
// connect and 2000 ms for each write or read.
void probe_linktap_api_async(std::string address, std::function<void(bool)> done) {
  net::spawn<bool>(probe(std::move(address)), std::move(done),
                   [](std::exception_ptr) { return false; });
}

// The callback writes to a promise on this stack, so the call has to wait for it. A runtime worker
// blocked here might be the one that the probe needs.
bool probe_linktap_api(const std::string& address) {
  std::promise<bool> promise;
  auto future = promise.get_future();
  probe_linktap_api_async(address, [&promise](bool ok) { promise.set_value(ok); });
  return future.get();
}

std::vector<ipc::Command> commands() {
  using ipc::ArgType;
  return {{"raw_linktap_post",
           {{"ip", ArgType::Text, true}, {"payload", ArgType::Text, true}},
           ipc::RunPlace::Task,
           raw_post_body()}};
}

ipc::Body raw_post_body() {
  return net::task_body<std::string>("raw_linktap_post", [](const ipc::Args& args) {
    return post(args.text("ip"), args.text("payload"));
  });
}

}  // namespace berthlark::linktap
