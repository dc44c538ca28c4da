// lan_http_request through the registry against libcurl in the same process, making the same
// requests to the device stand-in (one connection per request): 200 one after another, and 50
// at once. Both sides check each answer's status and body. Repetitions are paired and
// interleaved (the side that goes first alternates), and the rows carry the medians. Runs only
// inside the test network harness:
//   scripts/netns pair -- scripts/netns exec app build/native/bench/berthlark_lan_bridge [REPS]
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/units.hpp"
#include "ipc/registry.hpp"
#include "rows.hpp"
#include "stand_in.hpp"

namespace ipc = berthlark::ipc;
namespace bench = berthlark::bench;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kUrl = "http://127.0.0.1:" + std::to_string(bench::kDevicePort) + "/rpc";
// Has to outlive the transfers: CURLOPT_POSTFIELDS keeps the pointer and does not copy the data.
const std::string kBody = R"({"id":1,"method":"Shelly.GetStatus"})";

std::atomic<int> g_wrong{0};  // answers that were not 200 with the stand-in's body

// Built on first use, which falls in main's warm-up pass and so stays out of the timings.
const ipc::Registry& registry() {
  static const ipc::Registry r = berthlark::app::build_registry();
  return r;
}

// ---- the registry side -------------------------------------------------------------------

std::future<void> registry_calls(int n) {
  static const berthlark::Json args = {{"url", kUrl}, {"method", "POST"}, {"body", kBody}};
  // The counter and promise are shared with the replies because those may arrive after this
  // function has returned. n must be at least 1, since with 0 no reply would ever complete the
  // future.
  auto left = std::make_shared<std::atomic<int>>(n);
  auto done = std::make_shared<std::promise<void>>();
  auto f = done->get_future();
  for (int i = 0; i < n; ++i) {
    registry().invoke("lan_http_request", args, ipc::CallContext{},
                      ipc::Reply("lan_http_request", [left, done](bool ok, std::string text) {
                        bool right = false;
                        if (ok) {
                          // With exceptions turned off, bad JSON gives a discarded value that
                          // fails is_object and is counted as a wrong answer.
                          auto j = berthlark::Json::parse(text, nullptr, false);
                          right = j.is_object() && j.value("status", 0) == 200 &&
                                  j.value("body", std::string()) == bench::kDeviceBody;
                        }
                        if (!right) ++g_wrong;
                        // The wrong answer is counted before this decrement, so g_wrong is
                        // complete once the future is ready. The decrement is atomic, so just one
                        // reply sees zero: with n = 50 the fiftieth sets the promise, whatever the
                        // order of arrival.
                        if (--*left == 0) done->set_value();
                      }));
  }
  return f;
}

// Waits for each answer before the next call, so one request is in flight at a time.
void registry_sequential(int n) {
  for (int i = 0; i < n; ++i) registry_calls(1).wait();
}

void registry_concurrent(int n) { registry_calls(n).wait(); }

// ---- the libcurl side --------------------------------------------------------------------

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  // libcurl may deliver a body in several pieces, hence the append. Returning less than was
  // offered would abort the transfer.
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One libcurl handle with the buffer it writes to. The handle holds the address of body, so
// copying is deleted, and curl_concurrent keeps each object behind a unique_ptr so that a growing
// vector does not move it.
struct Easy {
  CURL* h = curl_easy_init();
  std::string body;
  Easy() {
    curl_easy_setopt(h, CURLOPT_URL, kUrl.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, kBody.c_str());
    // The option is read as a long through variadic arguments, so the cast is required.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(kBody.size()));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);  // one connection per request, as ours
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  }
  ~Easy() { curl_easy_cleanup(h); }
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;
  void check(CURLcode rc) const {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK || status != 200 || body != bench::kDeviceBody) ++g_wrong;
  }
};

void curl_sequential(int n) {
  Easy easy;
  for (int i = 0; i < n; ++i) {
    // collect only appends, so without this the second answer would follow the first and fail the
    // comparison.
    easy.body.clear();
    easy.check(curl_easy_perform(easy.h));
  }
}

void curl_concurrent(int n) {
  CURLM* multi = curl_multi_init();
  std::vector<std::unique_ptr<Easy>> easies;
  for (int i = 0; i < n; ++i) {
    easies.push_back(std::make_unique<Easy>());
    curl_multi_add_handle(multi, easies.back()->h);
  }
  int running = n;
  while (running > 0) {
    curl_multi_perform(multi, &running);
    // Sleeps until a socket is active, for at most a second, instead of spinning. It is skipped
    // once the last transfer has ended.
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    // A finished message names only the raw handle, so the owning Easy is searched for to check
    // its status and body.
    for (auto& e : easies)
      if (e->h == msg->easy_handle) e->check(msg->data.result);
  }
  // Handles leave the multi handle before it is cleaned up; the Easy objects free them afterwards,
  // when easies goes out of scope.
  for (auto& e : easies) curl_multi_remove_handle(multi, e->h);
  curl_multi_cleanup(multi);
}

double ms(const std::function<void()>& fn) {
  auto start = Clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The same index in the three vectors belongs to the same repetition.
struct Pair {
  std::string name;
  std::function<void()> ours, curl;
  std::vector<double> ours_ms, curl_ms, ratio;
};

}  // namespace

int main(int argc, char** argv) {
  if (!bench::inside_harness()) {
    std::fprintf(stderr, "refusing to run: not inside the test network harness\n");
    return 2;
  }
  const int reps = argc > 1 ? std::atoi(argv[1]) : 15;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  bench::StandIn stand_in;
  if (!stand_in.ready()) {
    std::fprintf(stderr, "the device stand-in did not start\n");
    return 1;
  }
  std::vector<Pair> pairs;
  pairs.push_back({"lan_http_request 200 sequential",
                   [] { registry_sequential(200); },
                   [] { curl_sequential(200); },
                   {},
                   {},
                   {}});
  pairs.push_back({"lan_http_request 50 concurrent",
                   [] { registry_concurrent(50); },
                   [] { curl_concurrent(50); },
                   {},
                   {},
                   {}});
  for (auto& p : pairs) {  // warm both sides (connections, allocator, lazy start-up)
    p.curl();
    p.ours();
  }
  // Drops wrong answers from the warm-up, so only measured repetitions can fail the run.
  g_wrong = 0;
  for (int rep = 0; rep < reps; ++rep) {
    for (auto& p : pairs) {
      double a = 0, b = 0;
      // libcurl goes first in even repetitions and the registry in odd ones, so neither side
      // always gains from running second.
      if (rep % 2 == 0) {
        b = ms(p.curl);
        a = ms(p.ours);
      } else {
        a = ms(p.ours);
        b = ms(p.curl);
      }
      p.ours_ms.push_back(a);
      p.curl_ms.push_back(b);
      // Taken per repetition, so a slow spell that hits both sides largely cancels out: 12 ms
      // against 8 ms gives 1.5, and so does 24 against 16.
      p.ratio.push_back(a / b);
    }
  }
  // A single wrong answer discards the whole run before a row is added, since a failed request may
  // finish sooner than a real one.
  if (g_wrong) {
    std::fprintf(stderr, "%d answers were not 200 with the stand-in's body\n", g_wrong.load());
    return 1;
  }
  for (auto& p : pairs) {
    bench::add_row(p.name, bench::quantile(p.ours_ms, 0.5), bench::quantile(p.curl_ms, 0.5), "ms",
                   1.5,
                   "n=" + std::to_string(reps) + "; ours " + bench::iqr(p.ours_ms) + "; libcurl " +
                       bench::iqr(p.curl_ms) + "; paired ratio " + bench::iqr(p.ratio));
  }
  curl_global_cleanup();
  return 0;
}
