// The location fix through the program's registry, against the scripted location service on a
// main thread of the test's own. The scripted service is in debug builds only.
#if defined(BERTHLARK_DEBUG_FEATURES)
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/units.hpp"
#include "location/commands.hpp"
#include "location/scripted/scripted.hpp"
#include "support/run_command.hpp"

using berthlark::Json;
namespace ipc = berthlark::ipc;
namespace location = berthlark::location;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The wait limit of the cases that time out on purpose; the rest wait far longer, so a loaded
// machine's late answer is never taken for a time-out.
constexpr auto kLimit = 2s;
constexpr auto kPatient = 30s;
// The texts as the page shows them, written out here rather than taken from the code.
const std::string kDenied =
    "Location permission denied — allow Berthlark under System Settings → Privacy & Security → "
    "Location Services.";
const std::string kTimedOut = "Timed out waiting for a location fix.";
const std::string kPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_LocationServices";

struct Answer {
  bool ok = false;
  std::string text;
  std::chrono::milliseconds took{0};
};

// One thread draining a queue of jobs and timers: the main thread of these tests. Jobs due at
// the same time run in the order they were posted. A job's escaping exception is counted. The
// queue outlives this object while its thread runs: a job may hold the last reference to it.
class TestMain final : public location::MainThread {
 public:
  TestMain() : thread_([core = core_] { loop(*core); }) { core_->id = thread_.get_id(); }
  ~TestMain() override {
    end();
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  bool on_main_thread() const override { return std::this_thread::get_id() == core_->id; }

  // The loop ends: what is queued is dropped, later posts are refused.
  void end() {
    std::lock_guard lock(core_->mu);
    core_->ended = true;
    core_->cv.notify_all();
  }

  // Runs `fn` on the main thread after every job already due, and waits for it.
  void sync(std::function<void()> fn = [] {}) {
    std::promise<void> ran;
    ASSERT_TRUE(post([&] {
      fn();
      ran.set_value();
    }));
    ASSERT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
  }

  int faults() const { return core_->faults.load(); }

 protected:
  location::Posted schedule(std::function<void()> job, std::chrono::milliseconds delay) override {
    std::lock_guard lock(core_->mu);
    if (core_->ended) return {false, "the window event loop has ended"};
    core_->jobs.emplace(std::make_pair(Clock::now() + delay, core_->seq++), std::move(job));
    core_->cv.notify_all();
    return {};
  }

 private:
  struct Core {
    std::mutex mu;
    std::condition_variable cv;
    std::map<std::pair<Clock::time_point, long>, std::function<void()>> jobs;
    long seq = 0;
    bool ended = false;
    std::atomic<int> faults{0};
    std::thread::id id;
  };

  static void loop(Core& c) {
    std::unique_lock lock(c.mu);
    while (!c.ended) {
      if (c.jobs.empty()) {
        c.cv.wait(lock);
        continue;
      }
      auto due = c.jobs.begin()->first.first;
      if (Clock::now() < due) {
        c.cv.wait_until(lock, due);
        continue;
      }
      auto job = std::move(c.jobs.begin()->second);
      c.jobs.erase(c.jobs.begin());
      lock.unlock();
      try {
        job();
      } catch (...) {
        ++c.faults;
      }
      job = nullptr;  // what it held goes before the next job runs
      lock.lock();
    }
    auto dropped = std::move(c.jobs);
    lock.unlock();
  }

  std::shared_ptr<Core> core_ = std::make_shared<Core>();
  std::thread thread_;
};

// A main-thread seam that fails in its own way.
class ThrowingMain final : public location::MainThread {
 public:
  bool on_main_thread() const override { return false; }

 protected:
  location::Posted schedule(std::function<void()>, std::chrono::milliseconds) override {
    throw std::runtime_error("seam fault");
  }
};

Json located(double lat, double lon, double acc, int after_ms) {
  return {{"locations", Json::array({{{"lat", lat}, {"lon", lon}, {"accuracy", acc}}})},
          {"afterMs", after_ms}};
}

std::future<Answer> start(const ipc::Registry& r, const std::string& cmd) {
  auto p = std::make_shared<std::promise<Answer>>();
  auto f = p->get_future();
  auto t0 = Clock::now();
  r.invoke(
      cmd, Json::object(), ipc::CallContext{}, ipc::Reply(cmd, [p, t0](bool ok, std::string text) {
        p->set_value({ok, std::move(text),
                      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0)});
      }));
  return f;
}

Answer finish(std::future<Answer> f) {
  if (f.wait_for(20s) != std::future_status::ready) return {false, "no answer within 20 s", {}};
  return f.get();
}

bool eventually(const std::function<bool()>& check) {
  for (auto end = Clock::now() + 10s; Clock::now() < end; std::this_thread::sleep_for(5ms)) {
    if (check()) return true;
  }
  return check();
}

class LocationFix : public testing::Test {
 protected:
  // The program's registry with the scripted service in place of this build's answers.
  void use(Json script, std::chrono::milliseconds limit = kPatient, std::string opener = "") {
    auto parsed = location::scripted::parse(script);
    ASSERT_TRUE(parsed) << parsed.error();
    service = std::make_shared<location::scripted::Service>(parsed.value(), main);
    registry.emplace(berthlark::app::build_registry());
    location::install(*registry, {service, main, limit, std::move(opener)});
  }

  Answer call(const std::string& cmd = "macos_current_position") {
    return finish(start(*registry, cmd));
  }

  void TearDown() override {
    // The locator hands its slot back to the main thread once its last holder, the registry
    // or a call still finishing on the blocking pool, lets go of it.
    registry.reset();
    if (service) {
      EXPECT_TRUE(eventually([&] { return service->live_managers() == 0; }));
    }
    main->sync();
    if (service) {
      EXPECT_EQ(service->violations(), 0) << "calls off the main thread";
    }
    EXPECT_EQ(main->faults(), 0) << "a main-thread job threw";
  }

  std::shared_ptr<TestMain> main = std::make_shared<TestMain>();
  std::shared_ptr<location::scripted::Service> service;
  std::optional<ipc::Registry> registry;
};

}  // namespace

TEST_F(LocationFix, AnswersByScript) {
  const Json fix = located(48.1, 11.5, 65, 20);
  const Json authorized = "authorizedWhenInUse";
  struct Case {
    const char* name;
    Json script;
    bool ok;
    std::string text;
    int prompts;
    int requests;
    std::chrono::milliseconds within;
  };
  const std::vector<Case> cases{
      {"a fix",
       {{"status", authorized}, {"responses", {fix}}},
       true,
       R"({"acc":65,"lat":48.1,"lon":11.5})",
       0,
       1,
       10s},
      {"a negative accuracy",
       {{"status", authorized}, {"responses", {located(48.1, 11.5, -1, 20)}}},
       true,
       R"({"acc":null,"lat":48.1,"lon":11.5})",
       0,
       1,
       10s},
      {"denied", {{"status", "denied"}, {"responses", {fix}}}, false, kDenied, 0, 0, 3s},
      {"restricted", {{"status", "restricted"}, {"responses", {fix}}}, false, kDenied, 0, 0, 3s},
      {"allowed at the prompt",
       {{"status", "notDetermined"},
        {"promptAnswer", "allow"},
        {"promptAfterMs", 50},
        {"responses", {fix}}},
       true,
       R"({"acc":65,"lat":48.1,"lon":11.5})",
       1,
       1,
       10s},
      {"denied at the prompt",
       {{"status", "notDetermined"}, {"promptAnswer", "deny"}, {"responses", {fix}}},
       false,
       kDenied,
       1,
       0,
       10s},
      {"the denied code",
       {{"status", authorized},
        {"responses", {{{"error", {{"code", 1}, {"description", "denied"}}}, {"afterMs", 10}}}}},
       false,
       kDenied,
       0,
       1,
       10s},
      {"another error",
       {{"status", authorized},
        {"responses",
         {{{"error", {{"code", 2}, {"description", "The operation couldn't be completed."}}},
           {"afterMs", 10}}}}},
       false,
       "Couldn't get a location fix (The operation couldn't be completed.)",
       0,
       1,
       10s},
      {"an empty list first",
       {{"status", authorized},
        {"responses",
         {{{"locations", Json::array()}, {"afterMs", 10}, {"then", located(48.1, 11.5, 65, 20)}}}}},
       true,
       R"({"acc":65,"lat":48.1,"lon":11.5})",
       0,
       1,
       10s},
      // The second result of one request would throw if it were sent: the faults count shows it.
      {"a fix, then an error",
       {{"status", authorized},
        {"responses",
         {{{"locations", {{{"lat", 48.1}, {"lon", 11.5}, {"accuracy", 65}}}},
           {"afterMs", 20},
           {"then", {{"error", {{"code", 2}, {"description", "late"}}}, {"afterMs", 0}}}}}}},
       true,
       R"({"acc":65,"lat":48.1,"lon":11.5})",
       0,
       1,
       10s},
      {"whole degrees",
       {{"status", "authorizedAlways"}, {"responses", {located(-33, 151, 0, 0)}}},
       true,
       R"({"acc":0,"lat":-33,"lon":151})",
       0,
       1,
       10s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use(c.script);
    Answer a = call();
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_EQ(a.text, c.text);
    EXPECT_LT(a.took, c.within);
    main->sync();  // the clean-up and any late delivery have run
    EXPECT_EQ(service->prompts(), c.prompts);
    EXPECT_EQ(service->location_requests(), c.requests);
    EXPECT_EQ(service->live_managers(), 0) << "the clean-up released the pair";
    EXPECT_EQ(service->violations(), 0);
    registry.reset();
    main->sync();
  }
}

TEST_F(LocationFix, APromptLeftOpenTimesOutAndTheNextRequestSucceeds) {
  use({{"status", "notDetermined"},
       {"promptAnswer", "never"},
       {"responses", {located(48.1, 11.5, 65, 20)}}},
      kLimit);
  Answer first = call();
  EXPECT_FALSE(first.ok);
  EXPECT_EQ(first.text, kTimedOut);
  EXPECT_GE(first.took, kLimit);
  main->sync();
  EXPECT_EQ(service->prompts(), 1);
  EXPECT_EQ(service->live_managers(), 1) << "an unanswered request stays in the slot";

  // The answer comes late: the location reaches the old delegate, which has no one to tell.
  service->answer_prompt(location::scripted::PromptAnswer::Allow);
  ASSERT_TRUE(eventually([&] { return service->location_deliveries() == 1; }));
  main->sync();
  EXPECT_EQ(service->live_managers(), 1) << "nothing cleans up until the next request";

  Answer next = call();
  EXPECT_TRUE(next.ok) << next.text;
  EXPECT_EQ(next.text, R"({"acc":65,"lat":48.1,"lon":11.5})");
  EXPECT_EQ(service->prompts(), 1);
  EXPECT_EQ(service->live_at_first_call(), (std::vector<int>{1, 1}))
      << "the next set-up released the old pair";
  main->sync();
  EXPECT_EQ(service->live_managers(), 0);
}

TEST_F(LocationFix, ANewerRequestEndsTheOneInFlightAtOnce) {
  constexpr auto limit = 5s;
  use({{"status", "authorizedWhenInUse"},
       {"responses", {{{"none", true}}, located(48.1, 11.5, 65, 20)}}},
      limit);
  auto a = start(*registry, "macos_current_position");
  ASSERT_TRUE(eventually([&] { return service->location_requests() == 1; }));
  std::this_thread::sleep_for(100ms);
  auto b = start(*registry, "macos_current_position");
  Answer first = finish(std::move(a));
  Answer second = finish(std::move(b));
  EXPECT_EQ(first.text, kTimedOut);
  EXPECT_LT(first.took, limit / 2) << "ended by the newer request, not by the limit";
  EXPECT_TRUE(second.ok) << second.text;
  EXPECT_EQ(second.text, R"({"acc":65,"lat":48.1,"lon":11.5})");
  EXPECT_EQ(service->live_at_first_call(), (std::vector<int>{1, 1}))
      << "one manager alive once B's set-up has run";
  main->sync();
  EXPECT_EQ(service->live_managers(), 0);
}

TEST_F(LocationFix, TheMainThreadRunsOtherWorkWhileARequestWaits) {
  use({{"status", "authorizedWhenInUse"}, {"responses", {{{"none", true}}}}}, 1s);
  auto pending = start(*registry, "macos_current_position");
  ASSERT_TRUE(eventually([&] { return service->location_requests() == 1; }));
  std::promise<void> ran;
  ASSERT_TRUE(main->post([&] { ran.set_value(); }));
  ASSERT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout) << "the request still waits";
  EXPECT_EQ(finish(std::move(pending)).text, kTimedOut);
}

TEST_F(LocationFix, AMainLoopThatEndedOrAFaultySeamIsTheCallsAnswer) {
  use({{"status", "authorizedWhenInUse"}, {"responses", {located(48.1, 11.5, 65, 0)}}});
  main->end();
  EXPECT_EQ(call().text, "Couldn't reach the main thread: the window event loop has ended");
  registry.reset();
  main = std::make_shared<TestMain>();

  registry.emplace(berthlark::app::build_registry());
  location::install(*registry, {service, std::make_shared<ThrowingMain>(), kLimit, ""});
  Answer a = call();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "seam fault");
}

namespace {

// A stand-in for the system's opener: records its arguments, one a line, and its pid, then
// stays a while, as a program that opens a window does.
std::filesystem::path fake_opener(const std::filesystem::path& dir) {
  auto script = dir / "opener";
  std::ofstream(script) << "#!/bin/sh\n"
                        << "echo $$ >'" << (dir / "pid").string() << "'\n"
                        << "for a in \"$@\"; do printf '%s\\n' \"$a\" >>'"
                        << (dir / "args").string() << "'; done\n"
                        << "sleep 2\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Whether `pid` exists at all, as a running process or as a zombie.
bool exists(pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

bool zombie(pid_t pid) {
  std::string stat = read("/proc/" + std::to_string(pid) + "/stat");
  auto paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

}  // namespace

TEST_F(LocationFix, OpeningTheSettingsStartsTheOpenerWithoutWaitingAndReapsIt) {
  auto dir = std::filesystem::temp_directory_path() / ("location-test-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  use({{"status", "denied"}}, kLimit, fake_opener(dir).string());

  Answer a = call("open_os_location_settings");
  EXPECT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "null");
  ASSERT_TRUE(eventually([&] { return !read(dir / "args").empty(); }));
  pid_t pid = std::stoi(read(dir / "pid"));
  EXPECT_TRUE(exists(pid) && !zombie(pid)) << "the answer came while the opener still ran";
  EXPECT_EQ(read(dir / "args"), kPane + "\n");
  EXPECT_TRUE(eventually([&] { return !exists(pid); })) << "the ended opener was reaped";

  use({{"status", "denied"}}, kLimit, (dir / "absent").string());
  a = call("open_os_location_settings");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "No such file or directory");
  std::filesystem::remove_all(dir);
}

TEST(LocationScript, RefusesWhatItCannotFollow) {
  struct Case {
    const char* script;
    std::string error;
  };
  const std::vector<Case> cases{
      {"[]", "the location script must be a JSON object"},
      {R"({"status": "allowed"})",
       "the location script's status is not a known authorization status"},
      {R"({"promptAnswer": "later"})",
       "the location script's promptAnswer must be allow, deny or never"},
      {R"({"waitLimitMs": -5})",
       "the location script's waitLimitMs must be a whole number of 0 or more"},
      {R"({"responses": [{"afterMs": 5}]})",
       "the location script's responses[0] must hold locations, error or none"},
      {R"({"responses": [{"none": true}, {"locations": [{"lat": "48"}]}]})",
       "the location script's responses[1].locations must hold {lat, lon, accuracy} numbers"},
      {R"({"responses": [{"none": true, "then": {"error": {"code": 2}}}]})",
       "the location script's responses[0].then.error must be {code, description}"},
  };
  for (const auto& c : cases) {
    auto parsed = location::scripted::parse(Json::parse(c.script));
    EXPECT_FALSE(parsed) << c.script;
    if (!parsed) {
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
  auto full = location::scripted::parse(
      {{"status", "notDetermined"}, {"waitLimitMs", 750}, {"openProgram", "/x/open"}});
  ASSERT_TRUE(full);
  EXPECT_EQ(full.value().wait_limit, 750ms);
  EXPECT_EQ(full.value().open_program, "/x/open");
}

namespace {

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

ToolRun run_tool_with(const std::filesystem::path& script, const std::string& cmd) {
  auto err = script.string() + ".err";
  auto r = berthlark::test::run(
      "{ " BERTHLARK_BINARY_DIR "/tools/ipc/berthlark-ipc --test-location " +
      berthlark::test::quote(script) + " " + cmd + " 2>" + berthlark::test::quote(err) + "; }");
  return {r.status, r.output, read(err)};
}

}  // namespace

TEST(LocationTool, TakesTheScriptedServiceWithTheSwitch) {
  auto dir = std::filesystem::temp_directory_path() / ("location-tool-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&](const char* name, const Json& script) {
    std::ofstream(dir / name) << script.dump();
    return dir / name;
  };
  auto allowed = write("allowed.json", {{"status", "authorizedWhenInUse"},
                                        {"responses", {located(48.1, 11.5, 65, 20)}},
                                        {"waitLimitMs", 5000}});
  auto denied = write("denied.json", {{"status", "denied"}});

  ToolRun fix = run_tool_with(allowed, "macos_current_position");
  EXPECT_EQ(fix.status, 0) << fix.err;
  EXPECT_EQ(fix.out, "{\"acc\":65,\"lat\":48.1,\"lon\":11.5}\n");
  ToolRun refused = run_tool_with(denied, "macos_current_position");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, kDenied + "\n");
  ToolRun broken = run_tool_with(dir / "missing.json", "macos_current_position");
  EXPECT_EQ(broken.status, 2);
  EXPECT_EQ(broken.err, "berthlark-ipc: cannot read the location script " +
                            (dir / "missing.json").string() + "\n");
  std::filesystem::remove_all(dir);
}
#endif
