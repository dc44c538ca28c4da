/*
 * Looks for gateways in two ways, by browsing mDNS and by probing the 254 host addresses of the
 * local /24, and can run both at once and merge the results. An address is reported only after
 * linktap::probe() accepts it, whichever way it was found. The work runs as coroutines on the
 * runtime, with shared state held by shared_ptr until the last callback ends. The command bodies
 * at the end pass the outcome to the caller's reply.
 */
#include "discovery/discovery.hpp"

// clang-format off
#include <utility>  // first: Boost 1.74's awaitable uses std::exchange without it
// clang-format on

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <mutex>

#include "discovery/mdns.hpp"
#include "ipc/failure.hpp"
#include "linktap/linktap.hpp"
#include "net/interfaces.hpp"
#include "net/task.hpp"
#include "runtime/runtime.hpp"
#include "text/ascii.hpp"

namespace berthlark::discovery {

namespace asio = boost::asio;

std::chrono::milliseconds mdns_window(std::int64_t timeout_secs) {
  // Out-of-range values are clamped, not refused: 25 gives 10 s, and -3 gives 0.
  return std::chrono::seconds(std::clamp<std::int64_t>(timeout_secs, 0, kMaxMdnsSeconds));
}

bool is_gateway_service_name(std::string_view full_name) {
  const std::string lower = text::to_lower(full_name);
  // The marks match anywhere in the name, so "GW-02A1._http._tcp.local." passes through "gw-0".
  for (std::string_view mark : {"linktap", "gw-0", "gw-1", "gw-2"})
    if (lower.find(mark) != std::string::npos) return true;
  return false;
}

namespace {

// Posts an early failure to the runtime instead of calling done directly, so done does not run
// inside the caller's own stack, where a lock might be held.
void answer_later(std::function<void(Found)> done, Found found) {
  asio::post(
      runtime::Runtime::instance().io(),
      [done = std::move(done), found = std::move(found)]() mutable { done(std::move(found)); });
}

asio::awaitable<Found> via_mdns(std::int64_t timeout_secs) {
  std::vector<std::string> candidates;  // in order of arrival, each once
  // The callback holds candidates by reference, which works because this coroutine's frame stays
  // alive while it awaits the browse.
  std::string failure = co_await mdns::browse(
      kGatewayServiceType, mdns_window(timeout_secs), [&](const mdns::Service& s) {
        if (!is_gateway_service_name(s.full_name)) return;
        for (const auto& a : s.addresses)
          if (std::find(candidates.begin(), candidates.end(), a) == candidates.end())
            candidates.push_back(a);
      });
  if (!failure.empty()) co_return net::failed(failure);

  // One at a time, in candidate order; an IPv6 address is no IPv4 literal and never answers.
  std::vector<std::string> found;
  // Probes start after the browse window closes, so their time adds to it.
  for (const auto& candidate : candidates)
    if (co_await linktap::probe(candidate)) found.push_back(candidate);
  co_return found;
}

Json to_json(const std::vector<std::string>& addresses) {
  Json out = Json::array();
  for (const auto& a : addresses) out.push_back(a);
  return out;
}

}  // namespace

void discover_via_mdns_async(std::int64_t timeout_secs, std::function<void(Found)> done) {
  net::spawn<Found>(via_mdns(timeout_secs), std::move(done), [](std::exception_ptr) {
    return Found(net::failed("mDNS browse error: internal failure"));
  });
}

void discover_via_subnet_scan_async(std::function<void(Found)> done) {
  std::string local;
  try {
    // Runs on the calling thread, before any probe is started.
    local = net::get_local_ip();
  } catch (const ipc::Failure& f) {
    answer_later(std::move(done), net::failed(f.what()));
    return;
  }
  if (local.find(':') != std::string::npos) {
    answer_later(std::move(done), net::failed("IPv6 networks not supported for subnet scan"));
    return;
  }
  // The /24 of the address, whatever the netmask: every probe is in flight at once, as
  // asynchronous sockets, so the scan costs about one probe's limits and holds no thread. They
  // share one lane, so a call made during the scan does not queue behind 254 probe starts.
  struct Scan {
    std::string prefix;
    std::function<void(Found)> done;
    // Slot n - 1 belongs to host n, so probes write without a lock.
    std::array<std::atomic<bool>, 254> hits{};
    std::atomic<int> left{254};
  };
  auto scan = std::make_shared<Scan>();
  scan->prefix = local.substr(0, local.rfind('.') + 1);
  scan->done = std::move(done);
  const net::Lane lane = net::take_lane();
  for (int n = 1; n <= 254; ++n) {
    net::spawn_on<bool>(
        lane, linktap::probe(scan->prefix + std::to_string(n)),
        [scan, n](bool ok) {
          scan->hits[static_cast<std::size_t>(n - 1)].store(ok, std::memory_order_relaxed);
          // fetch_sub returns the value before the decrement, so 1 marks the last probe. Its
          // acquire-release order makes the relaxed stores of the other 253 visible to the loop
          // below.
          if (scan->left.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
          std::vector<std::string> found;
          // Walking the slots gives ascending host order, whatever order the probes ended in.
          for (int h = 1; h <= 254; ++h)
            if (scan->hits[static_cast<std::size_t>(h - 1)].load(std::memory_order_relaxed))
              found.push_back(scan->prefix + std::to_string(h));
          scan->done(std::move(found));
        },
        [](std::exception_ptr) { return false; });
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
      if (mdns) out = mdns.value();
      if (scan)
        for (const auto& a : scan.value())
          if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
      done(std::move(out));
    }
  };
  auto both = std::make_shared<Both>();
  both->done = std::move(done);
  // Each returned callback holds a share of Both, so the state outlives this function. The member
  // pointer selects which result it fills.
  auto settle = [both](Found Both::*slot) {
    return [both, slot](Found found) {
      std::unique_lock lock(both->mu);
      both.get()->*slot = std::move(found);
      if (--both->left == 0) {
        // Both results are in by now, so finish() needs no lock, and done runs without the mutex
        // held.
        lock.unlock();
        both->finish();
      }
    };
  };
  discover_via_mdns_async(kMdnsSecondsInGateway, settle(&Both::mdns));
  discover_via_subnet_scan_async(settle(&Both::scan));
}

std::vector<ipc::Command> commands() {
  using ipc::ArgType;
  using enum ipc::RunPlace;
  return {{"discover_gateway", {}, Task, gateway_body()},
          {"discover_via_mdns", {{"timeoutSecs", ArgType::NonNegInt, true}}, Task, mdns_body()},
          {"discover_via_subnet_scan", {}, Task, scan_body()}};
}

ipc::Body mdns_body() {
  // The body returns at once; the callback keeps its own copy of reply for the later answer.
  return [](const ipc::Args& args, const ipc::CallContext&, const ipc::Reply& reply) {
    discover_via_mdns_async(args.integer("timeoutSecs"),
                            [reply](Found found) { net::answer(reply, found); });
  };
}

ipc::Body scan_body() {
  return [](const ipc::Args&, const ipc::CallContext&, const ipc::Reply& reply) {
    discover_via_subnet_scan_async([reply](Found found) { net::answer(reply, found); });
  };
}

ipc::Body gateway_body() {
  return [](const ipc::Args&, const ipc::CallContext&, const ipc::Reply& reply) {
    // Replies with success even when both parts failed; the list is then empty.
    discover_gateway_async(
        [reply](std::vector<std::string> addresses) { reply.ok(to_json(addresses)); });
  };
}

}  // namespace berthlark::discovery
