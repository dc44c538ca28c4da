// The secret store plug-in over a fake backend: key checks, argument decoding, dispatch onto
// the blocking pool, one backend call at a time, and how store failures reach the page.
#include "secrets/secrets.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "app/units.hpp"

using berthlark::Json;
namespace ipc = berthlark::ipc;
namespace secrets = berthlark::secrets;

namespace {

// Keeps the items in memory and passes every operation through enter() before it touches them. A
// simulated failure throws there, so a failed call is logged but changes nothing. Tests set the
// public fields before a call and read them after its reply.
class FakeBackend : public secrets::SecretBackend {
 public:
  std::map<std::string, std::string> items;
  // A list of pairs can hold what the map cannot, such as a second entry for a key that is already
  // in `items`.
  std::vector<std::pair<std::string, std::string>> extra;  // listed as well (foreign items)
  std::string failure;                                     // non-empty: every call fails
  std::vector<std::string> log;
  std::vector<std::thread::id> threads;
  std::atomic<int> inside{0};
  // The highest value that `inside` has reached. It stays at 1 as long as no two calls overlap.
  std::atomic<int> most_inside{0};
  // Stretches each call, so that calls running at the same time would be seen to overlap.
  std::chrono::milliseconds hold{0};

  std::vector<std::pair<std::string, std::string>> list() override {
    enter("list");
    std::vector<std::pair<std::string, std::string>> out(items.begin(), items.end());
    // The foreign items come after the map's own, so a duplicate key in `extra` is the second one
    // that the reader meets.
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  }
  void put(const std::string& key, const std::string& value) override {
    enter("put " + key);
    items[key] = value;
  }
  void erase(const std::string& key) override {
    enter("erase " + key);
    items.erase(key);
  }
  void erase_all() override {
    enter("erase_all");
    items.clear();
  }

 private:
  // Guards `log` and `threads` only. `items` relies on the calls coming one at a time.
  std::mutex mu_;
  void enter(const std::string& what) {
    int now = ++inside;
    int seen = most_inside.load();
    // Raises the mark without a lock. When the exchange fails, `seen` is loaded again: with `now`
    // 2 and another thread having just stored 3, `seen` becomes 3 and the loop ends without
    // lowering the mark.
    while (now > seen && !most_inside.compare_exchange_weak(seen, now)) {
    }
    // The wait comes before the lock and after the count, so a call that overlaps is counted at
    // once and not held back by the mutex.
    if (hold.count() > 0) std::this_thread::sleep_for(hold);
    {
      std::lock_guard lock(mu_);
      log.push_back(what);
      threads.push_back(std::this_thread::get_id());
    }
    // Counted down before the throw, so that a failing call does not stay in the count.
    --inside;
    if (!failure.empty()) throw secrets::StoreError(failure);
  }
};

struct Answer {
  bool ok;
  std::string text;
};

// Returns without waiting, which lets a test have several calls under way. The promise is shared
// with the callback, so it lives until the answer comes even if the caller drops the future.
std::future<Answer> start(const ipc::Registry& r, const std::string& cmd, const Json& args,
                          const std::string& window = "main") {
  auto p = std::make_shared<std::promise<Answer>>();
  auto f = p->get_future();
  ipc::CallContext ctx;
  ctx.window = window;
  r.invoke(cmd, args, ctx, ipc::Reply(cmd, [p](bool ok, std::string t) {
             p->set_value({ok, std::move(t)});
           }));
  return f;
}

Answer call(const ipc::Registry& r, const std::string& cmd, const Json& args = Json::object(),
            const std::string& window = "main") {
  auto f = start(r, cmd, args, window);
  // Throws after ten seconds, so that a lost reply fails the test instead of hanging the run.
  if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    throw std::runtime_error("no answer from " + cmd);
  }
  return f.get();
}

// GoogleTest builds a new fixture for each test, so no items or log entries carry over. `backend`
// must stay declared before `registry`: members are initialised in that order, and the registry's
// initialiser uses the backend.
struct SecretsTest : ::testing::Test {
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  ipc::Registry registry = [this] {
    ipc::Registry r = berthlark::app::build_registry();
    secrets::install(r, backend);
    return r;
  }();
};

}  // namespace

TEST(SecretKeys, OneTo256CharactersOfTheKeyAlphabet) {
  // The limits are tried from both sides: 256 characters pass, 257 and none do not. The key with a
  // NUL is given its length of 3, because without it the string would end at "a", which is a valid
  // key.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a", true},
      {"net_cred_tqm_net_aabbccddeeff", true},
      {"lt_hublite_key_v_a1b2c3d4e_tqm_net_0a1b2c3d4e5f", true},
      {"A-Z.0:9_", true},
      {std::string(256, 'k'), true},
      {std::string(257, 'k'), false},
      {"", false},
      {"a b", false},
      {"a/b", false},
      {"sh_wifi_\xc3\xbc", false},
      {std::string("a\0b", 3), false},
      {"key\n", false},
  };
  for (const auto& [key, valid] : cases) {
    // Long keys are cut to 20 characters in the message, with their size in front.
    EXPECT_EQ(secrets::valid_key(key), valid) << key.size() << " chars: " << key.substr(0, 20);
  }
}

TEST_F(SecretsTest, SetGetAllRemoveClearRoundTrip) {
  Answer a = call(registry, "plugin:secrets|set", {{"key", "sh_auth_key"}, {"value", "k1"}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "null");
  // An empty value is stored like any other and does not remove the key. The set after it
  // overwrites k1 with k2, so two entries remain.
  call(registry, "plugin:secrets|set", {{"key", "net_cred_x"}, {"value", ""}});
  call(registry, "plugin:secrets|set", {{"key", "sh_auth_key"}, {"value", "k2"}});
  EXPECT_EQ(call(registry, "plugin:secrets|get_all").text,
            R"({"net_cred_x":"","sh_auth_key":"k2"})");

  // An absent key is fine to remove.
  for (const char* key : {"sh_auth_key", "sh_auth_key", "never_set"}) {
    a = call(registry, "plugin:secrets|remove", {{"key", key}});
    EXPECT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, "null");
  }
  EXPECT_EQ(call(registry, "plugin:secrets|get_all").text, R"({"net_cred_x":""})");
  a = call(registry, "plugin:secrets|clear");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "null");
  EXPECT_EQ(call(registry, "plugin:secrets|get_all").text, "{}");
  EXPECT_EQ(backend->log.back(), "list");
  // Shows that clear uses the backend's erase_all instead of erasing key by key.
  EXPECT_NE(std::find(backend->log.begin(), backend->log.end(), "erase_all"), backend->log.end());
}

TEST_F(SecretsTest, RefusalsNameTheirCauseAndNeverReachTheStore) {
  const std::string long_key(257, 'k');
  // The argument cases separate three causes: a null value counts as missing, the number 5 as the
  // wrong type, and an array as no argument object at all. The last command does not exist, and
  // its text is the one that a forbidden window gets too.
  const std::vector<std::tuple<std::string, Json, std::string>> cases = {
      {"plugin:secrets|set", {{"key", "a b"}, {"value", "v"}}, "invalid secret key"},
      {"plugin:secrets|set", {{"key", long_key}, {"value", "v"}}, "invalid secret key"},
      {"plugin:secrets|set", {{"key", ""}, {"value", "v"}}, "invalid secret key"},
      {"plugin:secrets|remove", {{"key", "a b"}}, "invalid secret key"},
      {"plugin:secrets|set", {{"key", "k"}}, "plugin:secrets|set: missing argument value"},
      {"plugin:secrets|set",
       {{"key", "k"}, {"value", nullptr}},
       "plugin:secrets|set: missing argument value"},
      {"plugin:secrets|set",
       {{"key", "k"}, {"value", 5}},
       "plugin:secrets|set: argument value must be a text"},
      {"plugin:secrets|remove", Json::object(), "plugin:secrets|remove: missing argument key"},
      {"plugin:secrets|set", Json::array(), "plugin:secrets|set: arguments must be a JSON object"},
      {"plugin:secrets|get", Json::object(), "plugin:secrets|get is not allowed"},
  };
  for (const auto& [cmd, args, text] : cases) {
    Answer a = call(registry, cmd, args);
    EXPECT_FALSE(a.ok) << cmd << " " << args.dump();
    EXPECT_EQ(a.text, text) << cmd << " " << args.dump();
  }
  // The log gets an entry for every backend call, even a failing one, so an empty log proves that
  // the refusals came before the store.
  EXPECT_TRUE(backend->log.empty());
}

TEST_F(SecretsTest, OnlyWindowMainMayCallTheGroup) {
  for (const char* cmd : {"plugin:secrets|get_all", "plugin:secrets|clear"}) {
    Answer a = call(registry, cmd, Json::object(), "second");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, std::string(cmd) + " is not allowed");
  }
  EXPECT_TRUE(backend->log.empty());
}

TEST_F(SecretsTest, AStoreFailureIsOneTextNamingTheCause) {
  // With this set, each backend operation throws a StoreError. The page must see its text
  // unchanged behind one fixed prefix, whichever command was called.
  backend->failure = "Cannot autolaunch D-Bus without X11 $DISPLAY";
  const std::vector<std::pair<std::string, Json>> cases = {
      {"plugin:secrets|get_all", Json::object()},
      {"plugin:secrets|set", {{"key", "k"}, {"value", "v"}}},
      {"plugin:secrets|remove", {{"key", "k"}}},
      {"plugin:secrets|clear", Json::object()},
  };
  for (const auto& [cmd, args] : cases) {
    Answer a = call(registry, cmd, args);
    EXPECT_FALSE(a.ok) << cmd;
    EXPECT_EQ(a.text, "Secret store unavailable: Cannot autolaunch D-Bus without X11 $DISPLAY");
  }
}

TEST_F(SecretsTest, GetAllLeavesOutItemsThisProgramCannotHaveWritten) {
  backend->items = {{"b_key", "line 1\nline \"2\" \xc3\xbc"}, {"a_key", std::string("x\0y", 3)}};
  // Each entry has its own reason to be left out: a key with spaces, a value that is not UTF-8 and
  // so cannot go into JSON text, and a key that was already listed.
  backend->extra = {{"not a key", "v"}, {"c_key", "\xff\xfe"}, {"b_key", "duplicate"}};
  Answer a = call(registry, "plugin:secrets|get_all");
  ASSERT_TRUE(a.ok) << a.text;
  Json all = Json::parse(a.text);
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(all["a_key"], std::string("x\0y", 3));
  // Of the two items under b_key the first one listed is kept.
  EXPECT_EQ(all["b_key"], "line 1\nline \"2\" \xc3\xbc");
}

TEST_F(SecretsTest, CallsRunOffTheCallerOneAtATime) {
  backend->hold = std::chrono::milliseconds(5);
  std::vector<std::future<Answer>> calls;
  // Appended rather than "literal" + std::string&&: GCC 12 at -O3 reports a false -Wrestrict
  // overlap in the insert that operator+ does there.
  for (int i = 0; i < 12; ++i) {
    // Twelve sets go to three keys, k0 to k2, four for each, and none waits for the one before.
    // They compete for the store both on the same key and on different ones.
    calls.push_back(start(
        registry, "plugin:secrets|set",
        {{"key", std::string("k").append(std::to_string(i % 3))}, {"value", std::to_string(i)}}));
  }
  calls.push_back(start(registry, "plugin:secrets|get_all", Json::object()));
  for (auto& f : calls) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(f.get().ok);
  }
  // With each call held for 5 ms, calls running side by side would raise this mark to 2 or more.
  EXPECT_EQ(backend->most_inside.load(), 1);
  // Twelve sets and one get_all make 13 entries. The vector is read without the lock because all
  // the replies are in by now.
  ASSERT_EQ(backend->threads.size(), 13u);
  for (auto id : backend->threads) EXPECT_NE(id, std::this_thread::get_id());
}
