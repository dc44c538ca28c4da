#pragma once
#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ipc/args.hpp"
#include "ipc/json.hpp"
#include "ipc/registry.hpp"
#include "net/resolver.hpp"
#include "net/result.hpp"

// Plain HTTP from the page to devices on the local network, admitted by address.
namespace berthlark::lan_http {

// One call of lan_http_request, after argument decoding.
struct Request {
  std::string url;
  std::optional<std::string> method;
  std::vector<std::pair<std::string, std::string>> headers;  // in the caller's order
  std::optional<std::string> body;
  std::optional<std::int64_t> timeout_ms;
};

constexpr std::int64_t kDefaultTimeoutMs = 8000;
constexpr std::size_t kMaxBodyBytes = 64u << 20;  // a body is held in memory whole
constexpr std::size_t kMaxHeadBytes = 64u << 10;

// 10/8, 127/8, 169.254/16, 172.16/12 and 192.168/16. `addr` in host byte order.
bool lan_ipv4_allowed(std::uint32_t addr);
bool lan_ipv4_allowed(const boost::asio::ip::address_v4& addr);

// Lookups go through the network layer's seam (net/resolver.hpp); the names stay here for
// the callers that reach it through this unit.
using net::Lookup;
using net::Resolver;
using net::set_resolver;
using net::system_lookup;

// Runs one request on the async runtime; `done` is called once, on a runtime thread, with the
// answer (a JSON object {status, body, headers}) or the failure text. The name lookup waits on
// the blocking pool, never on a worker.
void lan_http_request_async(Request request, std::function<void(net::Result<Json>)> done);

// The same, waiting for the answer; throws ipc::Failure with the failure text. Not for use on
// a runtime worker thread.
Json lan_http_request(const Request& request);

Request request_from_args(const ipc::Args& args);

// The body of the lan_http_request task command.
ipc::Body request_body();

// lan_http_request with its argument table.
std::vector<ipc::Command> commands();

}  // namespace berthlark::lan_http
