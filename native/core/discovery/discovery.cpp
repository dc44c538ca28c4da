#include "discovery/discovery.hpp"

// clang-format off
#include <utility>  // first: Boost 1.74's awaitable uses std::exchange without it
// clang-format on

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <mutex>

#include "discovery/mdns.hpp"
#include "ipc/failure.hpp"
#include "linktap/linktap.hpp"
#include "net/interfaces.hpp"
#include "runtime/runtime.hpp"

namespace berthlark::discovery {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

bool is_gateway_service_name(std::string_view full_name) {
  std::string lower(full_name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  for (std::string_view mark : {"linktap", "gw-0", "gw-1", "gw-2"})
    if (lower.find(mark) != std::string::npos) return true;
  return false;
}

namespace {

void answer_later(std::function<void(Found)> done, Found found) {
  asio::post(
      runtime::Runtime::instance().io(),
      [done = std::move(done), found = std::move(found)]() mutable { done(std::move(found)); });
}

asio::awaitable<Found> via_mdns(std::int64_t timeout_secs) {
  std::shared_ptr<mdns::Browser> browser;
  try {
    browser = mdns::Browser::start(kGatewayServiceType);
  } catch (const ipc::Failure& f) {
    co_return Found{{}, f.what()};
  }
  std::vector<std::string> candidates;  // in order of arrival, each once
  auto take = [&] {
    for (const auto& service : browser->take_events()) {
      if (!is_gateway_service_name(service.full_name)) continue;
      for (const auto& a : service.addresses)
        if (std::find(candidates.begin(), candidates.end(), a) == candidates.end())
          candidates.push_back(a);
    }
  };
  const auto deadline =
      Clock::now() + std::chrono::seconds(std::min(timeout_secs, kMaxMdnsSeconds));
  asio::steady_timer timer(co_await asio::this_coro::executor);
  boost::system::error_code ec;
  while (Clock::now() < deadline) {
    timer.expires_after(
        std::min<Clock::duration>(std::chrono::milliseconds(200), deadline - Clock::now()));
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    take();
  }
  browser->stop();

  // One at a time, in candidate order; an IPv6 address is no IPv4 literal and never answers.
  Found found;
  for (const auto& candidate : candidates)
    if (co_await linktap::probe(candidate)) found.addresses.push_back(candidate);
  co_return found;
}

Json to_json(const std::vector<std::string>& addresses) {
  Json out = Json::array();
  for (const auto& a : addresses) out.push_back(a);
  return out;
}

void answer(const ipc::Reply& reply, const Found& found) {
  if (found.error.empty())
    reply.ok(to_json(found.addresses));
  else
    reply.fail(found.error);
}

}  // namespace

void discover_via_mdns_async(std::int64_t timeout_secs, std::function<void(Found)> done) {
  asio::co_spawn(asio::make_strand(runtime::Runtime::instance().io()), via_mdns(timeout_secs),
                 [done = std::move(done)](std::exception_ptr error, Found found) {
                   if (error) found = Found{{}, "mDNS browse error: internal failure"};
                   done(std::move(found));
                 });
}

void discover_via_subnet_scan_async(std::function<void(Found)> done) {
  std::string local;
  try {
    local = net::get_local_ip();
  } catch (const ipc::Failure& f) {
    answer_later(std::move(done), Found{{}, f.what()});
    return;
  }
  if (local.find(':') != std::string::npos) {
    answer_later(std::move(done), Found{{}, "IPv6 networks not supported for subnet scan"});
    return;
  }
  // The /24 of the address, whatever the netmask: every probe is in flight at once, as
  // asynchronous sockets, so the scan costs about one probe's limits and holds no thread.
  struct Scan {
    std::string prefix;
    std::function<void(Found)> done;
    std::array<std::atomic<bool>, 254> hits{};
    std::atomic<int> left{254};
  };
  auto scan = std::make_shared<Scan>();
  scan->prefix = local.substr(0, local.rfind('.') + 1);
  scan->done = std::move(done);
  for (int n = 1; n <= 254; ++n) {
    linktap::probe_linktap_api_async(scan->prefix + std::to_string(n), [scan, n](bool ok) {
      scan->hits[static_cast<std::size_t>(n - 1)].store(ok, std::memory_order_relaxed);
      if (scan->left.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
      Found found;
      for (int h = 1; h <= 254; ++h)
        if (scan->hits[static_cast<std::size_t>(h - 1)].load(std::memory_order_relaxed))
          found.addresses.push_back(scan->prefix + std::to_string(h));
      scan->done(std::move(found));
    });
  }
}

void discover_gateway_async(std::function<void(std::vector<std::string>)> done) {
  struct Both {
    std::mutex mu;
    Found mdns, scan;
    int left = 2;
    std::function<void(std::vector<std::string>)> done;

    void finish() {
      // mDNS hits first, then the scan's new ones; a part that failed adds nothing.
      std::vector<std::string> out;
      if (mdns.error.empty()) out = mdns.addresses;
      if (scan.error.empty())
        for (const auto& a : scan.addresses)
          if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
      done(std::move(out));
    }
  };
  auto both = std::make_shared<Both>();
  both->done = std::move(done);
  auto settle = [both](Found Both::*slot) {
    return [both, slot](Found found) {
      std::unique_lock lock(both->mu);
      both.get()->*slot = std::move(found);
      if (--both->left == 0) {
        lock.unlock();
        both->finish();
      }
    };
  };
  discover_via_mdns_async(kMdnsSecondsInGateway, settle(&Both::mdns));
  discover_via_subnet_scan_async(settle(&Both::scan));
}

ipc::Body mdns_body() {
  return [](const ipc::Args& args, const ipc::CallContext&, const ipc::Reply& reply) {
    discover_via_mdns_async(args.integer("timeoutSecs"),
                            [reply](Found found) { answer(reply, found); });
  };
}

ipc::Body scan_body() {
  return [](const ipc::Args&, const ipc::CallContext&, const ipc::Reply& reply) {
    discover_via_subnet_scan_async([reply](Found found) { answer(reply, found); });
  };
}

ipc::Body gateway_body() {
  return [](const ipc::Args&, const ipc::CallContext&, const ipc::Reply& reply) {
    discover_gateway_async(
        [reply](std::vector<std::string> addresses) { reply.ok(to_json(addresses)); });
  };
}

}  // namespace berthlark::discovery
