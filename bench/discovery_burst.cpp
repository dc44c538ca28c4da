// Gateway discovery's probe burst against the rest of the program: a lan_http_request to the
// device stand-in, timed one after another while a /24 subnet scan (254 probes at once) is in
// flight, against the same requests with no scan, repetitions interleaved. The goal: the
// requests' p95 during the burst within one loopback round trip (measured in the same run) of
// their p95 at idle. Meant for two cores, inside the test network harness (the stand-in itself
// is given every core, so only this program is squeezed):
//   scripts/netns pair -- scripts/netns exec app taskset -c 0,1
//       build/native/bench/berthlark_discovery_burst [REPS]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/units.hpp"
#include "discovery/discovery.hpp"
#include "ipc/registry.hpp"
#include "rows.hpp"
#include "stand_in.hpp"

namespace ipc = berthlark::ipc;
namespace bench = berthlark::bench;
namespace discovery = berthlark::discovery;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRequestsPerRep = 40;

double since_us(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// One lan_http_request through the registry; its latency in µs, or -1 when the answer was wrong.
double timed_request() {
  static const ipc::Registry registry = berthlark::app::build_registry();
  static const berthlark::Json args = {
      {"url", "http://127.0.0.1:" + std::to_string(bench::kDevicePort) + "/rpc"},
      {"method", "POST"},
      {"body", R"({"id":1})"}};
  std::promise<bool> answered;
  auto start = Clock::now();
  registry.invoke("lan_http_request", args, ipc::CallContext{},
                  ipc::Reply("lan_http_request", [&answered](bool ok, std::string text) {
                    auto j = berthlark::Json::parse(text, nullptr, false);
                    answered.set_value(ok && j.is_object() && j.value("status", 0) == 200 &&
                                       j.value("body", std::string()) == bench::kDeviceBody);
                  }));
  bool right = answered.get_future().get();
  return right ? since_us(start) : -1;
}

// The median round trip of one byte each way over an established loopback TCP connection.
double loopback_round_trip_us() {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    return -1;
  std::thread echo([listener] {
    int c = accept(listener, nullptr, nullptr);
    char b;
    while (recv(c, &b, 1, 0) == 1) send(c, &b, 1, 0);
    close(c);
  });
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::vector<double> rtts;
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
    for (int i = 0; i < 400; ++i) {
      char b = 'x';
      auto start = Clock::now();
      if (send(fd, &b, 1, 0) != 1 || recv(fd, &b, 1, 0) != 1) break;
      rtts.push_back(since_us(start));
    }
  }
  close(fd);
  echo.join();
  close(listener);
  return rtts.size() == 400 ? bench::quantile(rtts, 0.5) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::inside_harness()) {
    std::fprintf(stderr, "refusing to run: not inside the test network harness\n");
    return 2;
  }
  const int reps = argc > 1 ? std::atoi(argv[1]) : 10;
  bench::StandIn stand_in;
  if (!stand_in.ready()) {
    std::fprintf(stderr, "the device stand-in did not start\n");
    return 1;
  }
  cpu_set_t every;
  CPU_ZERO(&every);
  for (long i = 0, n = sysconf(_SC_NPROCESSORS_ONLN); i < n; ++i) CPU_SET(i, &every);
  sched_setaffinity(stand_in.pid(), sizeof every, &every);

  for (int i = 0; i < 20; ++i) timed_request();  // warm both ends
  std::vector<double> idle, burst, first, scan_ms;
  int wrong = 0;
  auto batch = [&](std::vector<double>& into) {
    for (int i = 0; i < kRequestsPerRep; ++i) {
      double us = timed_request();
      if (us < 0)
        ++wrong;
      else
        into.push_back(us);
    }
  };
  for (int rep = 0; rep < reps; ++rep) {
    batch(idle);
    std::promise<discovery::Found> scanned;
    auto start = Clock::now();
    discovery::discover_via_subnet_scan_async(
        [&scanned](discovery::Found f) { scanned.set_value(std::move(f)); });
    batch(burst);
    if (burst.size() >= kRequestsPerRep) first.push_back(burst[burst.size() - kRequestsPerRep]);
    auto found = scanned.get_future().get();
    scan_ms.push_back(since_us(start) / 1000);
    if (!found) {
      std::fprintf(stderr, "the scan failed: %s\n", found.error().c_str());
      return 1;
    }
  }
  const double rtt = loopback_round_trip_us();
  if (wrong || rtt < 0) {
    std::fprintf(stderr, "%d wrong answers; loopback round trip %.1f us\n", wrong, rtt);
    return 1;
  }
  const double idle_p95 = bench::quantile(idle, 0.95), burst_p95 = bench::quantile(burst, 0.95);
  bench::add_row("request p95 during a 254-probe scan (2 cores)", burst_p95, idle_p95, "us",
                 (idle_p95 + rtt) / idle_p95,
                 "n=" + std::to_string(burst.size()) + " requests in " + std::to_string(reps) +
                     " scans; goal = idle p95 + one loopback round trip (" + bench::fixed(rtt, 1) +
                     " us); medians burst " + bench::fixed(bench::quantile(burst, 0.5), 0) +
                     ", idle " + bench::fixed(bench::quantile(idle, 0.5), 0) +
                     " us, first request after the scan starts " +
                     bench::fixed(bench::quantile(first, 0.5), 0) + " us; scan " +
                     bench::iqr(scan_ms, 0) + " ms");
  return 0;
}
