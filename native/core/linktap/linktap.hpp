#pragma once
// clang-format off
#include <utility>  // first: Boost 1.74's awaitable uses std::exchange without it
// clang-format on

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/registry.hpp"
#include "net/result.hpp"

// The valve gateway's local JSON API: "POST /api.shtml" on port 80.
namespace berthlark::linktap {

constexpr std::uint16_t kPort = 80;

// A gateway's replies are small JSON objects; a reply past this is not a gateway's, and must
// not grow our memory without end.
constexpr std::size_t kMaxReplyBytes = 1u << 20;

// Time limits of one exchange: the connect, and each write or read that makes no progress.
struct Limits {
  std::chrono::milliseconds connect;
  std::chrono::milliseconds io;
};
constexpr Limits kPostLimits{std::chrono::milliseconds(3000), std::chrono::milliseconds(5000)};
constexpr Limits kProbeLimits{std::chrono::milliseconds(400), std::chrono::milliseconds(2000)};

// "a.b.c.d": exactly four decimal octets 0-255 without sign, blank or leading zero. Anything
// else (a name, a port, IPv6, the short and octal forms) is no address.
std::optional<boost::asio::ip::address_v4> parse_ipv4_literal(std::string_view text);

// The exact request: Host is `ip` as given, Content-Length counts the payload's bytes.
std::string request_bytes(std::string_view ip, std::string_view payload);

// The reply's body: the text after the first CRLF CRLF, trimmed of white space; else the
// text after the first LF LF, trimmed; else the whole reply unchanged. The status line is
// not looked at, so an error reply still yields its body.
std::string reply_body(std::string_view reply);

// True when a reply holds "ret" or "result" (with their quotes), taplinkerId or gw_id.
bool looks_like_gateway(std::string_view reply);

// One request on its own connection, on the async runtime; `done` is called once, on a
// runtime thread, with the reply body text or the failure text ("Invalid IP: ...", "Failed to
// connect: ...", "Failed to write: ...", "Failed to read: ..."). No thread waits meanwhile.
void raw_linktap_post_async(std::string ip, std::string payload,
                            std::function<void(net::Result<std::string>)> done);
// The same, waiting for the answer; throws ipc::Failure. Not for a runtime worker thread.
std::string raw_linktap_post(const std::string& ip, const std::string& payload);

// True when a gateway answers {"cmd":0} at `address` (an IPv4 literal; anything else is no
// gateway). What arrived before an error or a time-out is still examined.
boost::asio::awaitable<bool> probe(std::string address, Limits limits = kProbeLimits);
void probe_linktap_api_async(std::string address, std::function<void(bool)> done);
// Waits for the probe; not for a runtime worker thread.
bool probe_linktap_api(const std::string& address);

// The body of the raw_linktap_post task command.
ipc::Body raw_post_body();

// raw_linktap_post with its argument table.
std::vector<ipc::Command> commands();

}  // namespace berthlark::linktap
