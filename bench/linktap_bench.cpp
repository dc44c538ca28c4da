// Gateway discovery inside the test network harness: a /24 scan with one answering host,
// against one probe of a silent host (a scan should cost about one probe's connect limit, not a
// multiple), with the peak threads and descriptors it needs; and discover_gateway's wall time
// against its 4 s mDNS window. Outside the harness every case refuses before sending anything:
//
//   scripts/netns pair -- scripts/netns exec app build/native/bench/berthlark_bench
//       --benchmark_filter=Linktap
//
// The answering host is this namespace's own address (10.213.0.1), served here; the lan side's
// .7 has nothing on port 80 and every other host of the /24 is silent.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "discovery/discovery.hpp"
#include "linktap/linktap.hpp"

namespace {

namespace discovery = berthlark::discovery;

constexpr const char* kSilentHost = "10.213.0.200";
constexpr const char* kOwnAddress = "10.213.0.1";

bool inside_harness() {
  static const bool inside = [] {
    std::string here = __FILE__;
    std::string repo = here.substr(0, here.rfind("/bench/"));
    std::string guard = repo + "/scripts/netns guard";
    return here.starts_with("/") && std::system(guard.c_str()) == 0;
  }();
  return inside;
}

bool refuse(benchmark::State& state) {
  if (inside_harness()) return false;
  state.SkipWithError("refusing to run: not inside the test network harness");
  for (auto _ : state) {
  }
  return true;
}

// A gateway on our own address, answering every probe.
void serve_one_gateway() {
  static std::once_flag once;
  std::call_once(once, [] {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(80);
    inet_pton(AF_INET, kOwnAddress, &sa.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 64) != 0) return;
    std::thread([fd] {
      const std::string reply =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
          "9\r\n\r\n{\"ret\":0}";
      for (;;) {
        int c = accept(fd, nullptr, nullptr);
        if (c < 0) continue;
        char buf[512];
        std::string got;
        while (got.find("{\"cmd\":0}") == std::string::npos) {
          ssize_t n = recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          got.append(buf, static_cast<std::size_t>(n));
        }
        send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(c);
      }
    }).detach();
  });
}

std::size_t count_entries(const char* dir) {
  std::size_t n = 0;
  if (DIR* d = opendir(dir)) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n > 2 ? n - 2 : 0;  // "." and ".."
}

// Samples the process's threads and descriptors every millisecond while `work` runs.
template <typename Work>
void with_peaks(benchmark::State& state, Work work) {
  std::atomic<bool> running{true};
  std::size_t peak_threads = 0, peak_fds = 0;
  std::thread sampler([&] {
    while (running) {
      peak_threads = std::max(peak_threads, count_entries("/proc/self/task"));
      peak_fds = std::max(peak_fds, count_entries("/proc/self/fd"));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  work();
  running = false;
  sampler.join();
  state.counters["peak_threads"] = static_cast<double>(peak_threads);
  state.counters["peak_fds"] = static_cast<double>(peak_fds);
}

void BM_LinktapProbeSilentHost(benchmark::State& state) {
  if (refuse(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(berthlark::linktap::probe_linktap_api(kSilentHost));
}
BENCHMARK(BM_LinktapProbeSilentHost)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LinktapSubnetScan(benchmark::State& state) {
  if (refuse(state)) return;
  serve_one_gateway();
  std::size_t hits = 0;
  with_peaks(state, [&] {
    for (auto _ : state) {
      std::promise<discovery::Found> done;
      discovery::discover_via_subnet_scan_async(
          [&done](discovery::Found f) { done.set_value(std::move(f)); });
      auto found = done.get_future().get();
      hits = found ? found.value().size() : 0;
    }
  });
  state.counters["hosts_found"] = static_cast<double>(hits);
}
BENCHMARK(BM_LinktapSubnetScan)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LinktapDiscoverGateway(benchmark::State& state) {
  if (refuse(state)) return;
  serve_one_gateway();
  with_peaks(state, [&] {
    for (auto _ : state) {
      std::promise<std::vector<std::string>> done;
      discovery::discover_gateway_async(
          [&done](std::vector<std::string> found) { done.set_value(std::move(found)); });
      benchmark::DoNotOptimize(done.get_future().get());
    }
  });
  state.counters["mdns_window_ms"] = discovery::kMdnsSecondsInGateway * 1000.0;
}
BENCHMARK(BM_LinktapDiscoverGateway)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
