// lan_http_request's body decoding next to copying the bytes, and a 5 MiB body in each
// multi-byte encoding next to the UTF-8 pass-through; and the time of 50 requests to the device
// stand-in while slow name lookups are pending (lan_bridge.cpp sets requests against libcurl).
// The network benchmark runs only inside the test network harness:
//   scripts/netns pair -- scripts/netns exec app build/native/bench/berthlark_bench
//     --benchmark_filter=LanHttp
// Elsewhere they are skipped with the guard's refusal; the decoding ones run anywhere.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "app/units.hpp"
#include "lan_http/decode.hpp"
#include "runtime/runtime.hpp"
#include "stand_in.hpp"

namespace asio = boost::asio;
namespace ipc = berthlark::ipc;

namespace {

using berthlark::bench::inside_harness;
using berthlark::bench::kDevicePort;

void need_stand_in() { static berthlark::bench::StandIn stand_in; }

const std::string kUrl = "http://127.0.0.1:" + std::to_string(kDevicePort) + "/rpc";
const berthlark::Json kArgs = {
    {"url", kUrl}, {"method", "POST"}, {"body", R"({"id":1,"method":"Shelly.GetStatus"})"}};

const ipc::Registry& registry() {
  static const ipc::Registry r = berthlark::app::build_registry();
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

bool network_ready(benchmark::State& state) {
  if (!inside_harness()) {
    state.SkipWithError("refusing to run: not inside the test network harness");
    return false;
  }
  need_stand_in();
  return true;
}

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

// A 5 MiB answer body in each multi-byte encoding, decoded the way lan_http_request decodes
// (by the Content-Type charset), next to a UTF-8 body of the same size passing through. Each
// body is half two-byte characters (every valid pair of the encoding in turn), half ASCII.
const std::vector<std::string> kBodyEncodings = {"UTF-8",    "GBK",         "gb18030",   "Big5",
                                                 "EUC-JP",   "ISO-2022-JP", "Shift_JIS", "EUC-KR",
                                                 "UTF-16LE", "UTF-16BE"};

std::string body_5mib(const std::string& encoding) {
  namespace lh = berthlark::lan_http;
  constexpr std::size_t kSize = 5u << 20;
  const std::string ascii = "temp=21.5;ok;";
  std::string out;
  if (encoding == "UTF-8" || encoding == "UTF-16LE" || encoding == "UTF-16BE") {
    for (char32_t c = 0x4E00; out.size() < kSize; c = c == 0x9FFF ? 0x4E00 : c + 1) {
      std::string piece;
      for (int k = 0; k < 8; ++k) {
        char32_t cp = c + k;
        if (encoding == "UTF-8") {
          piece += static_cast<char>(0xE0 | (cp >> 12));
          piece += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          piece += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          char hi = static_cast<char>(cp >> 8), lo = static_cast<char>(cp & 0xFF);
          piece += encoding == "UTF-16LE" ? std::string{lo, hi} : std::string{hi, lo};
        }
      }
      for (char a : ascii)
        piece += encoding == "UTF-16LE"   ? std::string{a, '\0'}
                 : encoding == "UTF-16BE" ? std::string{'\0', a}
                                          : std::string{a};
      out += piece;
      c += 7;
    }
  } else {
    // The pairs that decode to one character without error.
    const bool jis7 = encoding == "ISO-2022-JP";
    std::vector<std::string> pairs;
    for (int lead = jis7 ? 0x21 : 0x81; lead <= (jis7 ? 0x7E : 0xFE); ++lead)
      for (int trail = jis7 ? 0x21 : 0x40; trail <= (jis7 ? 0x7E : 0xFE); ++trail) {
        std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
        std::string text = lh::decode_as(jis7 ? "\x1B$B" + pair : pair, encoding);
        if (text.find("\xEF\xBF\xBD") == std::string::npos && text.size() >= 2)
          pairs.push_back(pair);
      }
    for (std::size_t i = 0; out.size() < kSize;) {
      if (jis7) out += "\x1B$B";
      for (int k = 0; k < 8; ++k, i = (i + 1) % pairs.size()) out += pairs[i];
      if (jis7) out += "\x1B(B";
      out += ascii;
    }
  }
  out.resize(kSize - kSize % 2);
  return out;
}

void BM_LanHttpDecodeBody5MiB(benchmark::State& state) {
  const std::string& encoding = kBodyEncodings[static_cast<std::size_t>(state.range(0))];
  const std::string body = body_5mib(encoding);
  const std::string content_type = "text/html; charset=" + encoding;
  std::size_t text_size = 0;
  for (auto _ : state) {
    std::string text = berthlark::lan_http::decode_body(body, content_type);
    text_size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetLabel(encoding + " (" + std::to_string(text_size >> 10) + " KiB of UTF-8 out)");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_LanHttpDecodeBody5MiB)
    ->DenseRange(0, static_cast<int>(kBodyEncodings.size()) - 1)
    ->Unit(benchmark::kMillisecond);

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
