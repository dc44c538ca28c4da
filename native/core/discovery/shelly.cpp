/*
 * Runs an mDNS browse as an IPC command. The command's body reads the timeout and starts a
 * coroutine, which feeds each resolved service into a list it owns and ends with either that list
 * or the browse's failure text. The completion callback then answers the call, turning a list into
 * JSON.
 */
#include "discovery/shelly.hpp"

// clang-format off
#include <utility>  // first: Boost 1.74's awaitable uses std::exchange without it
// clang-format on

#include <algorithm>
#include <boost/asio/awaitable.hpp>

#include "discovery/discovery.hpp"
#include "net/task.hpp"
#include "text/ascii.hpp"

namespace berthlark::discovery {

namespace asio = boost::asio;

void ShellyList::take(const mdns::Service& service) {
  std::string host = service.host;
  while (!host.empty() && host.back() == '.') host.pop_back();
  // Host names compare as DNS names do, without regard to ASCII case.
  const std::string key = text::to_lower(host);
  // The key serves only for comparing: after "Plug-A.local.", a service on "plug-a.local" is
  // dropped, and the entry keeps the spelling "Plug-A.local".
  if (std::any_of(services_.begin(), services_.end(),
                  [&](const ShellyService& s) { return text::to_lower(s.host) == key; }))
    return;
  services_.push_back({service.full_name, std::move(host), service.addresses});
}

Json to_json(const std::vector<ShellyService>& services) {
  Json out = Json::array();
  for (const auto& s : services) {
    Json ips = Json::array();
    for (const auto& ip : s.ips) ips.push_back(ip);
    out.push_back(Json{{"name", s.name}, {"host", s.host}, {"ips", std::move(ips)}});
  }
  return out;
}

namespace {

asio::awaitable<ShellyFound> via_mdns(std::int64_t timeout_secs) {
  ShellyList list;
  // The callback may hold `list` by reference because the coroutine's frame outlives the awaited
  // browse. A browse that ran but found nothing gives an empty list, not a failure.
  std::string failure = co_await mdns::browse(kShellyServiceType, mdns_window(timeout_secs),
                                              [&list](const mdns::Service& s) { list.take(s); });
  if (!failure.empty()) co_return net::failed(failure);
  co_return list.services();
}

}  // namespace

void discover_shelly_async(std::int64_t timeout_secs, std::function<void(ShellyFound)> done) {
  net::spawn<ShellyFound>(via_mdns(timeout_secs), std::move(done), [](std::exception_ptr) {
    return ShellyFound(net::failed("mDNS browse error: internal failure"));
  });
}

std::vector<ipc::Command> shelly_commands() {
  using enum ipc::RunPlace;
  ipc::Body body = [](const ipc::Args& args, const ipc::CallContext&, const ipc::Reply& reply) {
    // `reply` is captured by copy because the body can return before the browse ends.
    discover_shelly_async(args.integer("timeoutSecs"), [reply](ShellyFound found) {
      if (found)
        reply.ok(to_json(found.value()));
      else
        reply.fail(found.error());
    });
  };
  return {{"discover_shelly", {{"timeoutSecs", ipc::ArgType::NonNegInt, true}}, Task, body}};
}

}  // namespace berthlark::discovery
