/*
 * Runs commands through the program's registry and checks the answers, from argument decoding to
 * failures inside a command's body, then checks the blocking thread pool when threads cannot be
 * started. Most calls go through call(), which waits for the reply callback and can count answers.
 * The cases in the refusals file are also run through the command-line tool, which must agree with
 * the registry. The listener key, the resolver and the runtime's pool are shared by the whole
 * process, so a test that swaps the resolver or the thread start resets it before it ends.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/units.hpp"
#include "config/config.hpp"
#include "ipc/failure.hpp"
#include "listener/listener.hpp"
#include "net/resolver.hpp"
#include "runtime/runtime.hpp"

using berthlark::Json;
namespace ipc = berthlark::ipc;

namespace {

// `text` holds JSON when `ok` is true and a plain message otherwise.
struct Answer {
  bool ok;
  std::string text;
};

// Runs one call and waits for its single answer; counts every answer that arrives.
Answer call(const ipc::Registry& r, const std::string& cmd, const Json& args,
            std::atomic<int>* count = nullptr) {
  std::promise<Answer> p;
  auto f = p.get_future();
  r.invoke(cmd, args, ipc::CallContext{}, ipc::Reply(cmd, [&p, count](bool ok, std::string t) {
             // Counted before the promise is fulfilled, so the count already includes this answer
             // when call() returns.
             if (count) ++*count;
             p.set_value({ok, std::move(t)});
           }));
  if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    throw std::runtime_error("no answer from " + cmd);
  }
  return f.get();
}

// Each entry has `cmd` and `args`, and then either `error`, the exact refusal text, or optionally
// `ok` for an exact value and `okType` for just its JSON type. A missing file makes the parse
// throw and fails the test.
Json load_cases() {
  std::ifstream in(BERTHLARK_SOURCE_DIR "/native/tests/cases/refusals.json");
  return Json::parse(in);
}

// Runs the built tool through the shell. Both arguments are put in single quotes, so a case must
// not contain one itself. Error output is merged in, and one closing newline is dropped so the
// result can be compared directly with the registry's text.
std::string run_tool(const std::string& cmd, const std::string& args, int* status) {
  std::string line =
      BERTHLARK_BINARY_DIR "/tools/ipc/berthlark-ipc '" + cmd + "' '" + args + "' 2>&1";
  FILE* p = popen(line.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  *status = WEXITSTATUS(pclose(p));
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

TEST(Registry, HoldsTheProgramCommandsByExactName) {
  auto r = berthlark::app::build_registry();
  // An exact count, so adding or removing a command fails here until the number is changed as
  // well.
  EXPECT_EQ(r.names().size(), 27u);
  for (const char* name : {"raw_linktap_post", "lan_http_request", "read_nmea", "set_listener_key",
                           "install_router_agent", "macos_current_position"}) {
    EXPECT_NE(r.find(name), nullptr) << name;
  }
  EXPECT_EQ(r.find("Lan_http_request"), nullptr);
}

TEST(Registry, CaseFileAnswersThroughRegistryAndTool) {
  auto r = berthlark::app::build_registry();
  for (const auto& c : load_cases()) {
    const std::string cmd = c["cmd"];
    SCOPED_TRACE(cmd + " " + c["args"].dump());
    Answer a = call(r, cmd, c["args"]);
    int status = 0;
    // The same call is made a second time, in the tool's own process. A successful case must give
    // an equal value both times, so values that change between runs do not fit in the case file.
    std::string tool = run_tool(cmd, c["args"].dump(), &status);
    if (c.contains("error")) {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.text, c["error"].get<std::string>());
      EXPECT_EQ(status, 1);
      EXPECT_EQ(tool, c["error"].get<std::string>());
    } else {
      EXPECT_TRUE(a.ok) << a.text;
      EXPECT_EQ(status, 0) << tool;
      Json value = Json::parse(a.text);
      if (c.contains("ok")) {
        EXPECT_EQ(value, c["ok"]);
      }
      if (c.contains("okType")) {
        EXPECT_EQ(value.type_name(), c["okType"].get<std::string>());
      }
      EXPECT_EQ(Json::parse(tool), value);
    }
  }
}

TEST(Registry, NullOptionalsDecodeLikeAbsentOnes) {
  std::vector<ipc::ArgSpec> specs{{"url", ipc::ArgType::Text, true},
                                  {"method", ipc::ArgType::Text, false},
                                  {"headers", ipc::ArgType::TextMap, false},
                                  {"body", ipc::ArgType::Text, false},
                                  {"timeoutMs", ipc::ArgType::NonNegInt, false}};
  // A page may send null for an option it leaves out. Both forms must decode to the same
  // arguments, so a body never has to tell null from absent.
  auto with_nulls = ipc::decode_args("lan_http_request",
                                     Json{{"url", "http://10.0.0.1/"},
                                          {"method", nullptr},
                                          {"headers", nullptr},
                                          {"body", nullptr},
                                          {"timeoutMs", nullptr}},
                                     specs);
  auto absent = ipc::decode_args("lan_http_request", Json{{"url", "http://10.0.0.1/"}}, specs);
  ASSERT_TRUE(with_nulls.args && absent.args);
  EXPECT_EQ(with_nulls.args->json(), absent.args->json());
  EXPECT_FALSE(with_nulls.args->opt_text("method"));
}

TEST(Registry, DecodingTypesAndTheFirstFailingKey) {
  using T = ipc::ArgType;
  struct Case {
    T type;
    Json value;
    bool ok;
  };
  // Types are not converted into each other: "80" is no port and 0 is no bool. Ports are tested on
  // both sides of their limits, 0 and 65535. 1e15 is held as a floating-point number but has a
  // whole value, so it passes as an integer.
  const std::vector<Case> cases{
      {T::Port, 0, true},
      {T::Port, 65535, true},
      {T::Port, 65536, false},
      {T::Port, -1, false},
      {T::Port, 1.5, false},
      {T::Port, "80", false},
      {T::NonNegInt, 0, true},
      {T::NonNegInt, 1e15, true},
      {T::NonNegInt, -3, false},
      {T::Bool, false, true},
      {T::Bool, 0, false},
      {T::Text, "", true},
      {T::Text, 5, false},
      {T::TextMap, Json::object(), true},
      {T::TextMap, Json{{"a", "b"}}, true},
      {T::TextMap, Json::array(), false},
      {T::TextArray, Json::array({"a"}), true},
      {T::TextArray, Json::array({nullptr}), false},
  };
  for (const auto& c : cases) {
    auto d = ipc::decode_args("c", Json{{"k", c.value}}, {{"k", c.type, true}});
    EXPECT_EQ(d.args.has_value(), c.ok) << c.value.dump();
  }
  // Both values are wrong, yet the error names only `a`: decoding stops at the first failure.
  auto first =
      ipc::decode_args("c", Json{{"a", 1}, {"b", 2}}, {{"a", T::Text, true}, {"b", T::Text, true}});
  EXPECT_EQ(first.error, "c: argument a must be a text");
}

TEST(Registry, EveryCallIsAnsweredExactlyOnce) {
  ipc::Registry r;
  std::atomic<int> count{0};
  auto add = [&r](const std::string& name, ipc::RunPlace place, ipc::Body body) {
    r.add({name, {}, place, std::move(body)});
  };
  // The bodies cover the ways a command can end: an unexpected exception, a Failure, no reply at
  // all and too many replies. They are spread over the three run places, since the promise of one
  // answer has to hold in each.
  add("throws", ipc::RunPlace::Main,
      [](const ipc::Args&, const ipc::CallContext&, const ipc::Reply&) {
        throw std::logic_error("boom");
      });
  add("fails", ipc::RunPlace::Task,
      [](const ipc::Args&, const ipc::CallContext&, const ipc::Reply&) {
        throw ipc::Failure("plain text");
      });
  add("drops", ipc::RunPlace::Task,
      [](const ipc::Args&, const ipc::CallContext&, const ipc::Reply&) {});
  add("twice", ipc::RunPlace::Blocking,
      [](const ipc::Args&, const ipc::CallContext&, const ipc::Reply& reply) {
        reply.ok(1);
        reply.ok(2);
        reply.fail("late");
      });

  Answer a = call(r, "throws", Json::object(), &count);
  // An ordinary exception is wrapped as an internal error with the command's name, while the text
  // of a Failure below reaches the caller unchanged.
  EXPECT_EQ(a.text, "internal error in throws: boom");
  a = call(r, "fails", Json::object(), &count);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "plain text");
  a = call(r, "drops", Json::object(), &count);
  // The body returned without using its reply, so the answer is made for it; otherwise the caller
  // would wait without end.
  EXPECT_EQ(a.text, "internal error: drops ended without a reply");
  a = call(r, "twice", Json::object(), &count);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "1");
  // Gives a surplus answer time to arrive before counting. Four calls must have produced four
  // answers, although `twice` tried to reply three times.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(count.load(), 4);
}

TEST(Registry, PluginCommandsNeedAGrantAndTheMainWindow) {
  auto r = berthlark::app::build_registry();
  std::promise<Answer> p;
  // Made by hand because call() always uses a default context, and this case needs a different
  // window name.
  ipc::CallContext other;
  other.window = "second";
  r.invoke("plugin:app|version", Json::object(), other,
           ipc::Reply("v", [&p](bool ok, std::string t) {
             p.set_value({ok, t});
           }));
  EXPECT_EQ(p.get_future().get().text, "plugin:app|version is not allowed");
  EXPECT_EQ(call(r, "plugin:http|fetch", Json{{"url", "https://example.test/"}}).text,
            "plugin:http|fetch is not built yet");
  // The URL has no host between its slashes, so it falls outside the scope and is refused before
  // the body is reached.
  EXPECT_EQ(call(r, "plugin:http|fetch", Json{{"url", "https:///x"}}).text,
            "plugin:http|fetch: URL outside the scope https://*/*: https:///x");
  EXPECT_EQ(berthlark::config::app_config().grants.size(), 127u);
}

TEST(Registry, ListenerKeySlotHoldsReplacesAndClears) {
  auto r = berthlark::app::build_registry();
  Answer a = call(r, "set_listener_key", Json{{"key", "first"}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "null");
  // The key set through the registry is read back with a free function, so the slot lives outside
  // `r` and outlasts it. Each set replaces the value before it.
  EXPECT_EQ(berthlark::listener::key(), "first");
  call(r, "set_listener_key", Json{{"key", "second"}});
  EXPECT_EQ(berthlark::listener::key(), "second");
  call(r, "set_listener_key", Json{{"key", ""}});
  EXPECT_EQ(berthlark::listener::key(), "");
  EXPECT_EQ(call(r, "set_listener_key", Json::object()).text,
            "set_listener_key: missing argument key");
}

namespace {

// A thread start that fails while `failing` is set, as std::thread does when the process is
// out of threads.
berthlark::runtime::BlockingPool::ThreadStart flaky_start(std::atomic<bool>& failing) {
  // Keeps a reference to the flag, so a test can switch failures on and off after handing the
  // function over. The flag must outlive each pool that still uses it.
  return [&failing](std::function<void()> body) {
    if (failing) throw std::system_error(EAGAIN, std::generic_category(), "thread start");
    std::thread(std::move(body)).detach();
  };
}

}  // namespace

TEST(BlockingPool, AFailedThreadStartDropsTheJobAndLeavesTheCountAsItWas) {
  std::atomic<bool> failing{true};
  std::atomic<int> ran{0};
  std::promise<void> done;
  // Declared last, so it is gone (its worker has left) before what the job touches.
  berthlark::runtime::BlockingPool pool(2, flaky_start(failing));
  // The failure reaches the poster. The job must not stay queued either: if it did, the next
  // worker would run it as well and `ran` would end at 2 instead of 1.
  EXPECT_THROW(pool.post([&] { ++ran; }), std::system_error);
  EXPECT_EQ(pool.threads(), 0u);
  failing = false;
  pool.post([&] {
    ++ran;
    done.set_value();
  });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(pool.threads(), 1u);
}

TEST(BlockingPool, ACallWhoseThreadCannotStartIsAnsweredWithTheTextAndTheNextCallRuns) {
  auto& pool = berthlark::runtime::Runtime::instance().blocking();
  // Idle threads would take the call without a start: keep each busy until the case ends. The
  // gate is shared with the jobs, which wake after the case has returned.
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
  };
  auto gate = std::make_shared<Gate>();
  // Each posted job occupies one idle thread until the gate opens, and the short sleep lets the
  // worker pick it up before the next look. The bound of 1000 rounds, about two seconds of
  // sleeping, keeps the loop from running forever.
  for (int i = 0; i < 1000 && pool.idle() > 0; ++i) {
    pool.post([gate] {
      std::unique_lock lock(gate->mu);
      gate->cv.wait(lock, [&] { return gate->release; });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(pool.idle(), 0u);
  std::atomic<bool> failing{true};
  pool.set_thread_start(flaky_start(failing));
  auto r = berthlark::app::build_registry();
  std::atomic<int> answers{0};
  // With no idle thread the pool has to start one, which fails. The caller must still get an
  // answer with the system's text for EAGAIN, and not be left waiting.
  Answer a = call(r, "read_nmea", Json{{"host", "h"}, {"port", 1}, {"protocol", "tcp"}}, &answers);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "internal error in read_nmea: thread start: " +
                        std::generic_category().message(EAGAIN));
  failing = false;
  // The body runs now: a lookup that finds nothing answers at once, without any traffic.
  berthlark::net::set_resolver(
      [](const std::string&, const std::string&) { return berthlark::net::Lookup{}; });
  a = call(r, "read_nmea", Json{{"host", "h"}, {"port", 1}, {"protocol", "tcp"}}, &answers);
  berthlark::net::set_resolver({});
  EXPECT_EQ(a.text, "Could not resolve h");
  EXPECT_EQ(answers.load(), 2);
  // Must come before the end of the test: the installed function refers to the local `failing`,
  // while the pool lives on.
  pool.set_thread_start({});
  {
    std::lock_guard lock(gate->mu);
    // Set under the lock so that no worker can miss it between checking the flag and going to
    // sleep; notify_all then frees each parked thread for later tests.
    gate->release = true;
  }
  gate->cv.notify_all();
}
