// lan_http_request against the device stand-in, next to a bare Beast client making the same
// requests; body decoding next to copying the bytes; and the time of 50 requests while slow
// name lookups are pending. The network benchmarks run only inside the test network harness:
//   scripts/netns pair -- scripts/netns exec app build/native/bench/berthlark_bench
//     --benchmark_filter=LanHttp
// Elsewhere they are skipped with the guard's refusal; the decoding ones run anywhere.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <utility>

#include "ipc/commands.hpp"
#include "lan_http/decode.hpp"
#include "runtime/runtime.hpp"

extern char** environ;

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace ipc = berthlark::ipc;
using asio::ip::tcp;

namespace {

const std::filesystem::path kRoot = std::filesystem::path(__FILE__).parent_path().parent_path();
constexpr std::uint16_t kDevicePort = 8080;

bool inside_harness() {
  static const bool inside = [] {
    std::string cmd = (kRoot / "scripts/netns").string() + " guard 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
  }();
  return inside;
}

// The device stand-in on this namespace's loopback, started once for the whole run.
class StandIn {
 public:
  StandIn() {
    dir_ = "/tmp/bl-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ + "/script.json")
        << R"({"routes":{"*":{"headers":["Content-Type: application/json"],)"
           R"("body":{"text":"{\"id\":1,\"result\":{\"ok\":true}}"}}}})";
    std::vector<std::string> argv{"node",     "--import",
                                  "tsx",      "device/server.ts",
                                  "--listen", "127.0.0.1:" + std::to_string(kDevicePort),
                                  "--script", dir_ + "/script.json",
                                  "--log",    "/dev/null",
                                  "--ready",  dir_ + "/ready"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, (kRoot / "testbed").c_str());
    posix_spawnp(&pid_, "node", &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    for (int i = 0; i < 300 && !std::filesystem::exists(dir_ + "/ready"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~StandIn() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    std::filesystem::remove_all(dir_);
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

void need_stand_in() { static StandIn stand_in; }

const std::string kUrl = "http://127.0.0.1:" + std::to_string(kDevicePort) + "/rpc";
const berthlark::Json kArgs = {
    {"url", kUrl}, {"method", "POST"}, {"body", R"({"id":1,"method":"Shelly.GetStatus"})"}};

const ipc::Registry& registry() {
  static const ipc::Registry r = ipc::build_registry();
  return r;
}

// Starts `n` calls through the registry; the future is ready when all have answered.
std::future<void> registry_calls(int n, const berthlark::Json& args, std::atomic<int>* failures) {
  auto left = std::make_shared<std::atomic<int>>(n);
  auto done = std::make_shared<std::promise<void>>();
  auto f = done->get_future();
  for (int i = 0; i < n; ++i) {
    registry().invoke("lan_http_request", args, ipc::CallContext{},
                      ipc::Reply("lan_http_request", [left, done, failures](bool ok, std::string) {
                        if (!ok && failures) ++*failures;
                        if (--*left == 0) done->set_value();
                      }));
  }
  return f;
}

// The same request from a bare Beast client on the same runtime.
asio::awaitable<void> beast_request() {
  tcp::socket socket(co_await asio::this_coro::executor);
  co_await socket.async_connect({asio::ip::make_address_v4("127.0.0.1"), kDevicePort},
                                asio::use_awaitable);
  http::request<http::string_body> req{http::verb::post, "/rpc", 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(kDevicePort));
  req.set(http::field::accept, "*/*");
  req.body() = R"({"id":1,"method":"Shelly.GetStatus"})";
  req.prepare_payload();
  co_await http::async_write(socket, req, asio::use_awaitable);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> res;
  co_await http::async_read(socket, buffer, res, asio::use_awaitable);
}

std::future<void> beast_calls(int n) {
  auto left = std::make_shared<std::atomic<int>>(n);
  auto done = std::make_shared<std::promise<void>>();
  auto f = done->get_future();
  auto& io = berthlark::runtime::Runtime::instance().io();
  for (int i = 0; i < n; ++i)
    asio::co_spawn(asio::make_strand(io), beast_request(), [left, done](std::exception_ptr) {
      if (--*left == 0) done->set_value();
    });
  return f;
}

bool network_ready(benchmark::State& state) {
  if (!inside_harness()) {
    state.SkipWithError("refusing to run: not inside the test network harness");
    return false;
  }
  need_stand_in();
  return true;
}

void BM_LanHttpRegistrySequential200(benchmark::State& state) {
  if (!network_ready(state)) return;
  std::atomic<int> failures{0};
  for (auto _ : state)
    for (int i = 0; i < 200; ++i) registry_calls(1, kArgs, &failures).wait();
  if (failures) state.SkipWithError("some calls failed");
}
BENCHMARK(BM_LanHttpRegistrySequential200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LanHttpBareBeastSequential200(benchmark::State& state) {
  if (!network_ready(state)) return;
  for (auto _ : state)
    for (int i = 0; i < 200; ++i) beast_calls(1).wait();
}
BENCHMARK(BM_LanHttpBareBeastSequential200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LanHttpRegistryConcurrent50(benchmark::State& state) {
  if (!network_ready(state)) return;
  std::atomic<int> failures{0};
  for (auto _ : state) registry_calls(50, kArgs, &failures).wait();
  if (failures) state.SkipWithError("some calls failed");
}
BENCHMARK(BM_LanHttpRegistryConcurrent50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LanHttpBareBeastConcurrent50(benchmark::State& state) {
  if (!network_ready(state)) return;
  for (auto _ : state) beast_calls(50).wait();
}
BENCHMARK(BM_LanHttpBareBeastConcurrent50)->Unit(benchmark::kMillisecond)->UseRealTime();

// A DNS stand-in on this namespace's 127.0.0.1:53 (where the harness's resolv.conf points)
// that answers every query with "no such name" after 2 s.
class SlowDns {
 public:
  SlowDns() : socket_(io_, asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 53)) {
    // Never stopped: it lives for the whole run, like the port it holds.
    std::thread([this] {
      for (;;) {
        std::array<char, 512> buf;
        asio::ip::udp::endpoint from;
        boost::system::error_code ec;
        std::size_t n = socket_.receive_from(asio::buffer(buf), from, 0, ec);
        if (ec) return;
        if (n < 12) continue;
        std::string reply(buf.data(), n);
        reply[2] = static_cast<char>(reply[2] | 0x80);           // a response
        reply[3] = static_cast<char>((reply[3] & 0xF0) | 0x83);  // recursion available, NXDOMAIN
        std::thread([this, reply, from] {
          std::this_thread::sleep_for(std::chrono::seconds(2));
          boost::system::error_code ignored;
          socket_.send_to(asio::buffer(reply), from, 0, ignored);
        }).detach();
      }
    }).detach();
  }

 private:
  asio::io_context io_;
  asio::ip::udp::socket socket_;
};

// 50 concurrent requests, with (range 1) or without (range 0) eight lookups pending on the
// slow DNS stand-in: the lookups wait on the blocking pool, so the two should match.
void BM_LanHttpConcurrent50WhileLookupsWait(benchmark::State& state) {
  if (!network_ready(state)) return;
  const bool slow = state.range(0) == 1;
  static SlowDns* dns = nullptr;
  if (slow && !dns) dns = new SlowDns();  // lives for the run: port 53 is held once
  std::atomic<int> failures{0};
  for (auto _ : state) {
    std::future<void> lookups;
    if (slow) {
      state.PauseTiming();
      lookups = registry_calls(8, {{"url", "http://slow.test/"}}, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // lookups under way
      state.ResumeTiming();
    }
    registry_calls(50, kArgs, &failures).wait();
    if (slow) {
      state.PauseTiming();
      lookups.wait();
      state.ResumeTiming();
    }
  }
  if (failures) state.SkipWithError("some calls failed");
}
BENCHMARK(BM_LanHttpConcurrent50WhileLookupsWait)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- decoding --------------------------------------------------------------------------

std::string sample(bool utf8) {
  // Mostly ASCII text with accented letters, as device pages are.
  const std::string unit =
      utf8 ? "Temp\xC3\xA9rature: 21.5 \xE2\x82\xAC ok; " : "Temp\xE9rature: 21.5 \x80 ok; ";
  std::string out;
  while (out.size() < (10u << 20)) out += unit;
  return out;
}

void BM_LanHttpDecodeWindows1252_10MiB(benchmark::State& state) {
  const std::string bytes = sample(false);
  for (auto _ : state)
    benchmark::DoNotOptimize(berthlark::lan_http::decode_as(bytes, "windows-1252"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LanHttpDecodeWindows1252_10MiB)->Unit(benchmark::kMillisecond);

void BM_LanHttpDecodeUtf8_10MiB(benchmark::State& state) {
  const std::string bytes = sample(true);
  for (auto _ : state) benchmark::DoNotOptimize(berthlark::lan_http::decode_as(bytes, "UTF-8"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LanHttpDecodeUtf8_10MiB)->Unit(benchmark::kMillisecond);

void BM_LanHttpCopy10MiB(benchmark::State& state) {
  const std::string bytes = sample(true);
  for (auto _ : state) {
    std::string copy(bytes);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LanHttpCopy10MiB)->Unit(benchmark::kMillisecond);

}  // namespace
