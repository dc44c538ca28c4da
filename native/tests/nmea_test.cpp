// The NMEA commands through the program's registry, without a network: name lookups answer
// from the resolver seam, and the only connect goes to a closed loopback port. The network
// cases are in net/nmea_net_test.cpp.
#include "nmea/nmea.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/units.hpp"
#include "net/resolver.hpp"
#include "support/event_recorder.hpp"

using berthlark::Json;
using berthlark::test::call;
using berthlark::test::EventRecorder;
namespace nmea = berthlark::nmea;
namespace net = berthlark::net;
using namespace std::chrono_literals;

namespace {

// Answers every lookup with `answer` and keeps what was asked.
struct SeamResolver {
  std::mutex mu;
  std::vector<std::string> asked;
  explicit SeamResolver(net::Lookup answer = {}) {
    net::set_resolver([this, answer](const std::string& host, const std::string& port) {
      std::lock_guard lock(mu);
      asked.push_back(host + ":" + port);
      return answer;
    });
  }
  ~SeamResolver() { net::set_resolver({}); }
};

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

Json source(const std::string& id, const std::string& host, int port = 10110) {
  return {{"id", id}, {"host", host}, {"port", port}, {"protocol", "tcp"}};
}

}  // namespace

TEST(NmeaRead, LookupOutcomesGiveTheirTextsAndOnlyUdpExactlyBinds) {
  struct Case {
    std::string protocol;
    net::Lookup lookup;
    std::string text;
  };
  const std::vector<Case> cases{
      {"tcp", {}, "Could not resolve seam.test"},
      {"UDP", {}, "Could not resolve seam.test"},
      {"", {}, "Could not resolve seam.test"},
      {"tcp",
       {"Name or service not known", {}},
       "Bad address seam.test:10110: Name or service not known"},
  };
  auto r = berthlark::app::build_registry();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protocol + " " + c.text);
    SeamResolver seam(c.lookup);
    auto a =
        call(r, "read_nmea", {{"host", "seam.test"}, {"port", 10110}, {"protocol", c.protocol}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, c.text);
    std::lock_guard lock(seam.mu);
    EXPECT_EQ(seam.asked, std::vector<std::string>{"seam.test:10110"});
  }
}

// A resolver that holds every lookup until released, as one waiting on a dead name server
// does. Its state outlives the seam: a lookup given up on still returns into it later.
struct HeldResolver {
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    int asked = 0, returned = 0;
  };
  std::shared_ptr<State> state = std::make_shared<State>();
  HeldResolver() {
    net::set_resolver([st = state](const std::string&, const std::string&) {
      std::unique_lock lock(st->mu);
      ++st->asked;
      st->cv.notify_all();
      st->cv.wait_for(lock, 20s, [&] { return st->released; });
      ++st->returned;
      st->cv.notify_all();
      return net::Lookup{"held", {}};
    });
  }
  int asked() {
    std::lock_guard lock(state->mu);
    return state->asked;
  }
  int returned() {
    std::lock_guard lock(state->mu);
    return state->returned;
  }
  ~HeldResolver() {
    net::set_resolver({});
    std::unique_lock lock(state->mu);
    state->released = true;
    state->cv.notify_all();
    state->cv.wait_for(lock, 10s, [&] { return state->returned == state->asked; });
  }
};

// A listener's lookup is given up at the connect limit (the next attempt asks again while the
// first is still held) and at its stop, both while the resolver still holds it.
TEST(NmeaListeners, AHeldLookupEndsAtTheConnectLimitAndAtTheStop) {
  HeldResolver held;
  auto r = berthlark::app::build_registry();
  const std::size_t base = nmea::running_listeners();
  ASSERT_TRUE(call(r, "start_nmea_listener", source("held", "held.test")).ok);
  ASSERT_TRUE(eventually([&] { return held.asked() == 1; }, 30s));
  const auto first = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return held.asked() == 2; }, 30s));
  EXPECT_EQ(held.returned(), 0);  // the first attempt gave its lookup up; it did not end it
  // The connect limit and the back-off after the failed attempt.
  const auto between = std::chrono::steady_clock::now() - first;
  EXPECT_GE(between, nmea::kConnectLimit + nmea::kBackoffWaits * nmea::kBackoffWait);

  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_EQ(call(r, "stop_nmea_listener", {{"id", "held"}}).text, "null");
  ASSERT_TRUE(eventually([&] { return nmea::running_listeners() == base; }, 30s));
  // Ended by the stop, not by the connect limit that the attempt measured above waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, between / 4);
}

TEST(NmeaRegistry, StartReplacesAnIdsFlagAndStopRemovesIt) {
  auto first = nmea::nmea_stop_flag("flags", nmea::FlagOp::Start);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->load());
  auto second = nmea::nmea_stop_flag("flags", nmea::FlagOp::Start);
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  EXPECT_TRUE(first->load());  // the old listener of the id stops
  EXPECT_FALSE(second->load());
  EXPECT_EQ(nmea::nmea_stop_flag("flags", nmea::FlagOp::Stop), second);
  EXPECT_TRUE(second->load());
  EXPECT_EQ(nmea::nmea_stop_flag("flags", nmea::FlagOp::Stop), nullptr);
  EXPECT_EQ(nmea::nmea_stop_flag("never", nmea::FlagOp::Stop), nullptr);
}

// Bad sources are not refused: the listener runs, never emits, and stops when asked.
TEST(NmeaListeners, BadSourcesAnswerNullRunAndStop) {
  SeamResolver seam;  // no address for any name
  auto r = berthlark::app::build_registry();
  const std::size_t base = nmea::running_listeners();
  for (const Json& args : {source("bad", "nothing.test"), source("bad", "127.0.0.1", 0)}) {
    SCOPED_TRACE(args.dump());
    auto rec = std::make_shared<EventRecorder>();
    auto a = call(r, "start_nmea_listener", args, rec);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, "null");
    EXPECT_EQ(nmea::running_listeners(), base + 1);
    std::this_thread::sleep_for(1500ms);  // a failure and part of its back-off
    EXPECT_EQ(call(r, "stop_nmea_listener", {{"id", "bad"}}).text, "null");
    EXPECT_TRUE(eventually([&] { return nmea::running_listeners() == base; }, 10s));
    EXPECT_TRUE(rec->events().empty());
  }
}

TEST(NmeaListeners, RestartingAnIdLeavesOneThreadAndAStopEndsIt) {
  SeamResolver seam;
  auto r = berthlark::app::build_registry();
  const std::size_t base = nmea::running_listeners();
  ASSERT_TRUE(call(r, "start_nmea_listener", source("a", "one.test")).ok);
  ASSERT_TRUE(call(r, "start_nmea_listener", source("a", "two.test")).ok);
  // Both may run for a moment; the old one sees its raised flag within a back-off wait.
  EXPECT_TRUE(eventually([&] { return nmea::running_listeners() == base + 1; }, 10s));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(nmea::running_listeners(), base + 1);
  EXPECT_EQ(call(r, "stop_nmea_listener", {{"id", "never"}}).text, "null");
  EXPECT_EQ(nmea::running_listeners(), base + 1);
  EXPECT_EQ(call(r, "stop_nmea_listener", {{"id", "a"}}).text, "null");
  EXPECT_TRUE(eventually([&] { return nmea::running_listeners() == base; }, 10s));
}

TEST(NmeaSeams, AThreadThatCannotStartFailsTheStartAndTheNextStartWorks) {
  SeamResolver seam;
  auto r = berthlark::app::build_registry();
  const std::size_t base = nmea::running_listeners();
  const std::string reason = std::generic_category().message(EAGAIN);
  nmea::seams::set_thread_start(
      [](std::function<void()>) { throw std::system_error(EAGAIN, std::generic_category()); });
  auto a = call(r, "start_nmea_listener", source("t", "seam.test"));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "Could not start the NMEA listener: " + reason);
  EXPECT_EQ(nmea::running_listeners(), base);
  EXPECT_EQ(nmea::nmea_stop_flag("t", nmea::FlagOp::Stop), nullptr);  // its flag was removed

  // A newer start of the id while this one fails keeps its own flag.
  nmea::StopFlag newer;
  nmea::seams::set_thread_start([&newer](std::function<void()>) {
    newer = nmea::nmea_stop_flag("t", nmea::FlagOp::Start);
    throw std::system_error(EAGAIN, std::generic_category());
  });
  EXPECT_EQ(call(r, "start_nmea_listener", source("t", "seam.test")).text,
            "Could not start the NMEA listener: " + reason);
  ASSERT_TRUE(newer);
  EXPECT_EQ(nmea::nmea_stop_flag("t", nmea::FlagOp::Stop), newer);

  nmea::seams::set_thread_start({});
  a = call(r, "start_nmea_listener", source("t", "seam.test"));
  EXPECT_TRUE(a.ok) << a.text;
  EXPECT_EQ(nmea::running_listeners(), base + 1);
  call(r, "stop_nmea_listener", {{"id", "t"}});
  EXPECT_TRUE(eventually([&] { return nmea::running_listeners() == base; }, 10s));
}

// A broken registry stays broken for the rest of the process: the case runs in a child.
TEST(NmeaSeamsDeathTest, ABrokenRegistryRefusesEveryStartAndStopsStillAnswerNull) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    SeamResolver seam;
    auto r = berthlark::app::build_registry();
    int faults = 0;
    auto expect = [&faults](const berthlark::test::Answer& a, bool ok, const std::string& text) {
      if (a.ok != ok || a.text != text) {
        std::fprintf(stderr, "got %d \"%s\", wanted %d \"%s\"\n", a.ok, a.text.c_str(), ok,
                     text.c_str());
        ++faults;
      }
    };
    nmea::seams::set_registry_fault([] { throw std::runtime_error("lost while held"); });
    expect(call(r, "start_nmea_listener", source("b", "seam.test")), false,
           "internal error in start_nmea_listener: lost while held");
    nmea::seams::set_registry_fault({});
    expect(call(r, "start_nmea_listener", source("b", "seam.test")), false,
           "listener registry unavailable");
    expect(call(r, "start_nmea_listener", source("c", "seam.test")), false,
           "listener registry unavailable");
    expect(call(r, "stop_nmea_listener", {{"id", "b"}}), true, "null");
    if (nmea::nmea_stop_flag("d", nmea::FlagOp::Start) != nullptr) ++faults;
    if (nmea::running_listeners() != 0) ++faults;
    std::exit(faults == 0 ? 0 : 1);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}
