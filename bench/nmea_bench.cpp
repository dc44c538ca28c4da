// A live NMEA listener on a loopback flood source paced at 1 MB/s for 10 s, next to a bare read
// loop draining a second connection of the same source at the same time without emitting: the
// bytes that reach the event sink per second, the 99th-percentile delay from a read's emit to
// its handling on a main-loop stand-in, and how long an emit holds the socket thread.
// It runs only inside the test network harness:
//   scripts/netns pair -- scripts/netns exec app build-rel/native/bench/berthlark_bench
//     --benchmark_filter=Nmea
// Elsewhere it is skipped with the guard's refusal. It writes its own rows (bench/rows.hpp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "app/units.hpp"
#include "rows.hpp"
#include "stand_in.hpp"

namespace asio = boost::asio;
namespace ipc = berthlark::ipc;
namespace bench = berthlark::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint16_t kFloodPort = 10150;
constexpr double kRate = 1e6;         // bytes per second
constexpr std::size_t kTotal = 10e6;  // ten seconds' worth

// The NMEA stand-in (testbed/nmea) on this namespace's loopback, every connection a paced flood.
class FloodSource {
 public:
  FloodSource() {
    dir_ = "/tmp/bl-bench-nmea-" + std::to_string(getpid());
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ + "/script.json") << R"({"tcp":[{"listen":"127.0.0.1:)" << kFloodPort
                                         << R"(","modes":[{"mode":"flood","bytes":)" << kTotal
                                         << R"(,"bytesPerSec":)" << kRate << "}]}]}";
    std::vector<std::string> argv{
        "node",  "--import",  "tsx",     "nmea/server.ts", "--script", dir_ + "/script.json",
        "--log", "/dev/null", "--ready", dir_ + "/ready"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, (bench::kRoot / "testbed").c_str());
    posix_spawnp(&pid_, "node", &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    for (int i = 0; i < 1200 && !std::filesystem::exists(dir_ + "/ready"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~FloodSource() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    std::filesystem::remove_all(dir_);
  }
  FloodSource(const FloodSource&) = delete;
  FloodSource& operator=(const FloodSource&) = delete;

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

// The shell's side of an emit: the payload is queued for the main loop, which handles it on its
// own thread, as the window shell hands events to its main context.
class MainLoopSink : public ipc::EventSink {
 public:
  MainLoopSink() : loop_([this] { run(); }) {}
  ~MainLoopSink() override {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    loop_.join();
  }

  void emit(const std::string&, const berthlark::Json& payload) override {
    const auto at = Clock::now();
    {
      std::lock_guard lock(mu_);
      queue_.push_back({at, payload["text"].get<std::string>().size()});
      hold_us_.push_back(std::chrono::duration<double, std::micro>(Clock::now() - at).count());
    }
    cv_.notify_one();
  }

  std::size_t bytes() const {
    std::lock_guard lock(mu_);
    return bytes_;
  }
  // First and last handling, the delays (us) and the time each emit held its caller (us).
  struct Figures {
    Clock::time_point first, last;
    std::vector<double> delay_us, hold_us;
  };
  Figures figures() const {
    std::lock_guard lock(mu_);
    return {first_, last_, delay_us_, hold_us_};
  }

 private:
  struct Item {
    Clock::time_point at;
    std::size_t size;
  };
  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return done_ || !queue_.empty(); });
      if (queue_.empty()) return;
      Item item = queue_.front();
      queue_.pop_front();
      const auto now = Clock::now();
      if (bytes_ == 0) first_ = now;
      last_ = now;
      bytes_ += item.size;
      delay_us_.push_back(std::chrono::duration<double, std::micro>(now - item.at).count());
    }
  }
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Item> queue_;
  bool done_ = false;
  std::size_t bytes_ = 0;
  Clock::time_point first_, last_;
  std::vector<double> delay_us_, hold_us_;
  std::thread loop_;
};

struct Drained {
  std::size_t bytes = 0;
  double seconds = 0;
};

// Reads the stream to its end in 2,048-byte reads, emitting nothing.
Drained bare_read() {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), kFloodPort});
  std::array<char, 2048> buf;
  Drained d;
  Clock::time_point first;
  for (;;) {
    boost::system::error_code ec;
    const std::size_t n = socket.read_some(asio::buffer(buf), ec);
    if (ec) break;
    if (d.bytes == 0) first = Clock::now();
    d.bytes += n;
    d.seconds = std::chrono::duration<double>(Clock::now() - first).count();
  }
  return d;
}

void call(const ipc::Registry& r, const std::string& cmd, const berthlark::Json& args,
          ipc::EventSinkPtr events) {
  std::promise<void> p;
  r.invoke(cmd, args, ipc::CallContext{.window = "main", .events = std::move(events)},
           ipc::Reply(cmd, [&p](bool, std::string) { p.set_value(); }));
  p.get_future().wait();
}

void BM_NmeaListenerFlood1MBps(benchmark::State& state) {
  if (!bench::inside_harness()) {
    state.SkipWithError("refusing to run: not inside the test network harness");
    return;
  }
  static FloodSource source;
  const ipc::Registry r = berthlark::app::build_registry();
  for (auto _ : state) {
    auto sink = std::make_shared<MainLoopSink>();
    auto bare = std::async(std::launch::async, bare_read);
    call(r, "start_nmea_listener",
         {{"id", "bench"}, {"host", "127.0.0.1"}, {"port", kFloodPort}, {"protocol", "tcp"}}, sink);
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (sink->bytes() < kTotal && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    call(r, "stop_nmea_listener", {{"id", "bench"}}, nullptr);
    const Drained plain = bare.get();
    const auto f = sink->figures();
    const double listened_s = std::chrono::duration<double>(f.last - f.first).count();
    const double listened_bps =
        listened_s > 0 ? static_cast<double>(sink->bytes()) / listened_s : 0;
    const double plain_bps =
        plain.seconds > 0 ? static_cast<double>(plain.bytes) / plain.seconds : 0;
    state.counters["listener_MBps"] = listened_bps / 1e6;
    state.counters["bare_MBps"] = plain_bps / 1e6;
    // Seconds per delivered megabyte, so that a lower figure is better, as bench/run reads it.
    bench::add_row("NMEA listener, s per MB delivered at 1 MB/s", 1e6 / listened_bps,
                   1e6 / plain_bps, "s/MB", 1.05,
                   bench::fixed(listened_bps / 1e6, 3) + " vs bare " +
                       bench::fixed(plain_bps / 1e6, 3) + " MB/s");
    bench::add_row("NMEA listener, p99 delay from a read's emit to the main loop",
                   bench::quantile(f.delay_us, 0.99), std::nullopt, "us", std::nullopt,
                   bench::iqr(f.delay_us) + " over " + std::to_string(f.delay_us.size()));
    bench::add_row("NMEA listener, p99 time an emit holds the socket thread",
                   bench::quantile(f.hold_us, 0.99), std::nullopt, "us", std::nullopt,
                   bench::iqr(f.hold_us));
  }
}
BENCHMARK(BM_NmeaListenerFlood1MBps)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
