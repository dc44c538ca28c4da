// The secret store plug-in through the real registry and the libsecret backend, against
// gnome-keyring on a private bus (run.sh). Refuses to run anywhere else, so that it can never
// write to or clear a real keyring.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "app/units.hpp"
#include "secrets/linux/backend.hpp"
#include "secrets/secrets.hpp"
#include "shell/bridge.hpp"

using berthlark::Json;
namespace ipc = berthlark::ipc;
namespace secrets = berthlark::secrets;
namespace shell = berthlark::shell;

namespace {

// GLib's text for a D-Bus call that got no answer within its limit.
constexpr const char* kTimedOut = "Timeout was reached";

// On success `text` holds JSON, such as "null" from a set. On failure it holds the plain error
// message, so parse it only when `ok` is true.
struct Answer {
  bool ok;
  std::string text;
};

// The registry is built on first use and then shared by the tests of this process. They therefore
// also share one backend and one keyring, and it is the clear in SetUp that keeps them apart.
const ipc::Registry& registry() {
  static const ipc::Registry r = [] {
    ipc::Registry out = berthlark::app::build_registry();
    secrets::install(out, secrets::libsecret_backend());
    return out;
  }();
  return r;
}

// Makes the callback interface blocking: the reply fulfils a promise, and the calling thread waits
// on its future. A refusal comes back as an Answer with `ok` false, and only silence throws.
Answer call(const std::string& cmd, const Json& args = Json::object()) {
  // The promise is shared with the callback because it may outlive this frame: an answer that
  // arrives after the throw below still finds a live promise to set. Captured by value, a promise
  // would also make the lambda impossible to copy.
  auto p = std::make_shared<std::promise<Answer>>();
  auto f = p->get_future();
  registry().invoke(cmd, args, ipc::CallContext{}, ipc::Reply(cmd, [p](bool ok, std::string t) {
                      p->set_value({ok, std::move(t)});
                    }));
  // The limit lies above D-Bus's own 25 s, so a call that D-Bus gives up on still returns its
  // error text here instead of ending as "no answer".
  if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    throw std::runtime_error("no answer from " + cmd);
  }
  return f.get();
}

// Throws when the store fails, so that a failure cannot pass for an empty store in the tests that
// compare the result with an empty object.
Json all() {
  Answer a = call("plugin:secrets|get_all");
  if (!a.ok) throw std::runtime_error("get_all failed: " + a.text);
  return Json::parse(a.text);
}

struct Outcome {
  int status;  // exit status, or 128 + signal
  std::string output;
};

// Runs a shell command line and collects its standard output and error.
Outcome run(const std::string& line) {
  // In a pipeline the added redirection covers the last command only. For "printf other |
  // secret-tool store ..." it is secret-tool's errors that are collected, and secret-tool's exit
  // status that the shell returns.
  FILE* p = popen((line + " 2>&1").c_str(), "r");
  if (!p) throw std::runtime_error("popen failed");
  std::string out;
  std::array<char, 4096> buf{};
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  // pclose gives a wait status, not an exit code, so it has to be unpacked: a normal exit with 1
  // gives 1, and an end by signal 9 gives 137.
  int raw = pclose(p);
  int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return {status, out};
}

// The number of items `secret-tool` finds for `key`, and the label they carry.
std::pair<int, std::string> items_for(const std::string& key) {
  // The single quotes keep a key with a space, such as "a b", in one argument. The key itself must
  // not contain a single quote.
  Outcome r = run("secret-tool search --all key '" + key + "'");
  int count = 0;
  std::string label;
  std::size_t pos = 0;
  // Walks the output line by line. A last line without a line feed ends at the end of the text,
  // and `pos` then moves past it, which ends the loop.
  while (pos < r.output.size()) {
    std::size_t eol = r.output.find('\n', pos);
    if (eol == std::string::npos) eol = r.output.size();
    std::string line = r.output.substr(pos, eol - pos);
    // secret-tool heads each item it finds with the item's object path in brackets, so counting
    // those lines counts the items.
    if (line.starts_with("[/")) ++count;
    // The prefix "label = " is eight characters long. When several items match, the label of the
    // last one listed is returned.
    if (line.starts_with("label = ")) label = line.substr(8);
    pos = eol + 1;
  }
  return {count, label};
}

class SecretServiceTest : public ::testing::Test {
 protected:
  // Items outlive a test because the keyring is shared, so each test starts by removing what an
  // earlier one left. A failed ASSERT here keeps the test body from running against a store in an
  // unknown state.
  void SetUp() override { ASSERT_TRUE(call("plugin:secrets|clear").ok); }
};

}  // namespace

TEST_F(SecretServiceTest, SetGetAllRemoveClearRoundTrip) {
  // Another program's item with the same attribute name is neither read nor removed.
  ASSERT_EQ(run("printf other | secret-tool store --label=Other key sh_auth_key").status, 0);
  EXPECT_EQ(call("plugin:secrets|set", {{"key", "sh_auth_key"}, {"value", "k1"}}).text, "null");
  EXPECT_EQ(
      call("plugin:secrets|set", {{"key", "net_cred_tqm_net_aabbccddeeff"}, {"value", "c"}}).text,
      "null");
  EXPECT_EQ(all(), Json({{"net_cred_tqm_net_aabbccddeeff", "c"}, {"sh_auth_key", "k1"}}));
  // The key is removed twice on purpose: the second call finds nothing to remove and must still
  // answer as a success.
  EXPECT_EQ(call("plugin:secrets|remove", {{"key", "sh_auth_key"}}).text, "null");
  EXPECT_EQ(call("plugin:secrets|remove", {{"key", "sh_auth_key"}}).text, "null");
  EXPECT_EQ(all(), Json({{"net_cred_tqm_net_aabbccddeeff", "c"}}));
  EXPECT_EQ(call("plugin:secrets|clear").text, "null");
  EXPECT_EQ(all(), Json::object());
  // After the clear, the foreign item is the one left with this attribute. secret-tool adds a line
  // feed only on a terminal, so the piped output is exactly the stored text.
  Outcome other = run("secret-tool lookup key sh_auth_key");
  EXPECT_EQ(other.output, "other");
  // The plug-in's clear does not touch this item, so SetUp would leave it in the keyring for the
  // tests that follow.
  run("secret-tool clear key sh_auth_key");
}

TEST_F(SecretServiceTest, ASecondSetReplacesTheItem) {
  call("plugin:secrets|set", {{"key", "sh_webhook_secret"}, {"value", "first"}});
  call("plugin:secrets|set", {{"key", "sh_webhook_secret"}, {"value", "second"}});
  // The count is taken from the keyring with secret-tool, because get_all returns an object with
  // one member per key and would hide a second item stored under the same key.
  auto [count, label] = items_for("sh_webhook_secret");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(label, "Berthlark sh_webhook_secret");
  EXPECT_EQ(all()["sh_webhook_secret"], "second");
}

TEST_F(SecretServiceTest, EveryTextSurvives) {
  // A text of 1,048,576 characters, with every 97th replaced by a letter that depends on its
  // position: 0 gives 'a', 97 gives 't', 194 gives 'm'. A lost, repeated or swapped block would
  // therefore change the text, which a plain run of 'x' might not show.
  std::string big(1 << 20, 'x');
  for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('a' + i % 26);
  // Two entries depend on how they are spelled. The "unicode" literal is split before the "e"
  // because a hex escape would otherwise take that letter as another digit. The "nul" text is
  // given its length of 12 (6 + 1 + 5), since construction from the bare literal would stop after
  // "before".
  const std::vector<std::pair<std::string, std::string>> values = {
      {"unicode",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x9a\x93 \xf0\x9f\x9a\xa4"},
      {"quotes", R"(it's "quoted" `back` \slash)"},
      {"newlines", "line 1\nline 2\r\n\ttab"},
      {"empty", ""},
      {"nul", std::string("before\0after", 12)},
      {"json", R"({"ssid":"BoatNetwork","password":"p w","savedAt":1})"},
      {"one_mib", big},
  };
  // All values are stored before any is read, so the single get_all below has to carry the seven
  // of them, the large one included, in one reply.
  for (const auto& [key, value] : values) {
    Answer a = call("plugin:secrets|set", {{"key", key}, {"value", value}});
    EXPECT_TRUE(a.ok) << key << ": " << a.text;
  }
  Json stored = all();
  for (const auto& [key, value] : values) {
    ASSERT_TRUE(stored.contains(key)) << key;
    // Compared with == inside EXPECT_TRUE, so that a mismatch in the large value does not print
    // two texts of a mebibyte each.
    EXPECT_TRUE(stored[key].get<std::string>() == value) << key << " changed";
  }
}

TEST_F(SecretServiceTest, InvalidKeysAreRefusedAndNothingIsStored) {
  // The first key breaks the alphabet with its space, and the second is one character over the
  // limit of 256.
  for (const std::string& key : {std::string("a b"), std::string(257, 'k')}) {
    Answer a = call("plugin:secrets|set", {{"key", key}, {"value", "v"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "invalid secret key");
  }
  EXPECT_EQ(all(), Json::object());
  // get_all leaves out items whose key is not valid, so an empty result alone would not prove that
  // nothing was written. The keyring is asked directly as well.
  EXPECT_EQ(items_for("a b").first, 0);
}

TEST_F(SecretServiceTest, WithoutASecretServiceEachCommandFailsPromptly) {
  const char* bare = std::getenv("BERTHLARK_BARE_BUS");
  // main() has already checked BERTHLARK_IPC and HOME, but not this variable, so it is checked
  // before a string is built from it.
  ASSERT_NE(bare, nullptr);
  const std::string tool = std::getenv("BERTHLARK_IPC");
  const std::string home = std::getenv("HOME");
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"plugin:secrets|get_all", "{}"},
      {"plugin:secrets|set", R"({"key":"k","value":"v"})"},
      {"plugin:secrets|remove", R"({"key":"k"})"},
      {"plugin:secrets|clear", "{}"},
  };
  // Each command runs in a new process, because GLib shares one session bus connection within a
  // process and a changed address would not move this one to another bus. The single quotes carry
  // the JSON arguments through the shell unchanged.
  auto timed = [&](const std::string& bus, const std::string& cmd, const std::string& args) {
    auto started = std::chrono::steady_clock::now();
    // The 90 s limit only ends a child that hangs. `timeout` then exits with 124, which fails the
    // check for status 1 below.
    Outcome r = run("DBUS_SESSION_BUS_ADDRESS='" + bus + "' timeout 90 '" + tool + "' '" + cmd +
                    "' '" + args + "'");
    return std::pair{
        r, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()};
  };
  // A bus without the service, and no bus at all.
  for (const std::string& bus : {std::string(bare), "unix:path=" + home + "/no-bus"}) {
    for (const auto& [cmd, args] : calls) {
      auto [r, secs] = timed(bus, cmd, args);
      // Status 1 is the tool's own failure. It differs from 124 for a child that was stopped and
      // from 127 for a tool that the shell could not find.
      EXPECT_EQ(r.status, 1) << cmd << " on " << bus << ": " << r.output;
      EXPECT_TRUE(r.output.starts_with("Secret store unavailable: ")) << r.output;
      // Refused, not given up on: a call left waiting ends with D-Bus's own time-out (25 s).
      // The error says which, where the clock on a loaded machine cannot.
      EXPECT_EQ(r.output.find(kTimedOut), std::string::npos) << cmd << " after " << secs << " s";
    }
  }
}

TEST_F(SecretServiceTest, OnlyAMessageWithTheLaunchTokenReachesTheGroup) {
  const std::string token = shell::new_token();
  auto message = [](const std::string& t, const std::string& value) {
    Json m = Json::object();
    // An empty `t` leaves the member out altogether, so the loop below tries both a message
    // without a token and one with a wrong token.
    if (!t.empty()) m["token"] = t;
    m["cmd"] = "plugin:secrets|set";
    m["args"] = {{"key", "sh_local_password"}, {"value", value}};
    return m.dump();
  };
  for (const std::string& forged : {std::string(), std::string(32, '0')}) {
    EXPECT_FALSE(shell::read_call(message(forged, "forged"), token).has_value());
  }
  auto good = shell::read_call(message(token, "from the page"), token);
  ASSERT_TRUE(good.has_value());
  auto p = std::make_shared<std::promise<Answer>>();
  // The context must name window "main", because the group refuses calls from other windows.
  ipc::CallContext ctx;
  ctx.window = "main";
  registry().invoke(good->cmd, good->args, ctx, ipc::Reply(good->cmd, [p](bool ok, std::string t) {
                      p->set_value({ok, std::move(t)});
                    }));
  EXPECT_TRUE(p->get_future().get().ok);
  EXPECT_EQ(all(), Json({{"sh_local_password", "from the page"}}));
}

namespace {

// gnome-keyring's own interface takes a master password without a prompt, which needs no
// display: the harness uses it to create and unlock collections.
constexpr const char* kKeyringInterface =
    "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";

// Encodes the password for the session that `svc` holds, so the service must have been opened with
// SECRET_SERVICE_OPEN_SESSION. Creating and unlocking both take the password from here, which
// keeps the two in agreement. The length -1 means that the text ends at its NUL.
GVariant* master_password(SecretService* svc) {
  const char* pw = std::getenv("BERTHLARK_KEYRING_PASSWORD");
  SecretValue* value = secret_value_new(pw ? pw : "berthlark-test", -1, "text/plain");
  GVariant* secret = secret_service_encode_dbus_secret(svc, value);
  secret_value_unref(value);
  return secret;
}

// Locks or unlocks the default collection; false when the keyring refused.
bool set_default_locked(bool lock) {
  GError* err = nullptr;
  SecretService* svc = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
  if (!svc) {
    g_clear_error(&err);
    return false;
  }
  SecretCollection* c = secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT,
                                                         SECRET_COLLECTION_NONE, nullptr, &err);
  bool ok = false;
  if (c) {
    // The path belongs to the proxy `c`, so `c` is released only after the call that uses the
    // path.
    const char* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(c));
    GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(svc));
    // Lock is a method of the standard interface and takes an array of paths, so "[%o]" builds an
    // array of one. The unlock goes through the keyring's own interface, where "@" inserts the
    // secret that is already encoded. The time-out of -1 selects the D-Bus default.
    GVariant* r = lock ? g_dbus_connection_call_sync(bus, "org.freedesktop.secrets",
                                                     "/org/freedesktop/secrets",
                                                     "org.freedesktop.Secret.Service", "Lock",
                                                     g_variant_new_parsed("([%o],)", path), nullptr,
                                                     G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err)
                       : g_dbus_connection_call_sync(
                             bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                             kKeyringInterface, "UnlockWithMasterPassword",
                             g_variant_new("(o@(oayays))", path, master_password(svc)), nullptr,
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
    ok = r != nullptr;
    if (r) g_variant_unref(r);
    g_object_unref(c);
  }
  // g_clear_error does nothing on a null error, so success and failure share this clean-up.
  g_clear_error(&err);
  g_object_unref(svc);
  return ok;
}

}  // namespace

TEST_F(SecretServiceTest, ALockedKeyringFailsEachCallPromptlyAndRecovers) {
  // The item is stored while the keyring is open, so that the last check can tell whether the
  // refused set changed it.
  ASSERT_TRUE(call("plugin:secrets|set", {{"key", "sh_auth_key"}, {"value", "k"}}).ok);
  ASSERT_TRUE(set_default_locked(true));
  // No display: the keyring's unlock prompt cannot appear, so the calls fail at once.
  for (const auto& [cmd, args] : std::vector<std::pair<std::string, Json>>{
           {"plugin:secrets|get_all", Json::object()},
           {"plugin:secrets|set", {{"key", "sh_auth_key"}, {"value", "new"}}}}) {
    auto started = std::chrono::steady_clock::now();
    Answer a = call(cmd, args);
    auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The checks in this loop are EXPECTs, so one that fails still lets the test go on to the
    // unlock. A keyring left locked would fail the clear in the next SetUp.
    EXPECT_FALSE(a.ok) << cmd;
    EXPECT_TRUE(a.text.starts_with("Secret store unavailable: ")) << a.text;
    // Refused, not held on the unlock prompt until D-Bus's own time-out (25 s): the error says
    // which, where the clock on a loaded machine cannot (one took 18 s to fail at once).
    EXPECT_EQ(a.text.find(kTimedOut), std::string::npos) << cmd << " after " << secs << " s";
  }
  ASSERT_TRUE(set_default_locked(false));
  // The value is still "k", so the set that was refused with "new" left the item as it was.
  EXPECT_EQ(all(), Json({{"sh_auth_key", "k"}}));
}

namespace {

// The collection behind the "default" alias, created over the Secret Service API when the
// unlock did not leave one.
bool ensure_default_collection(std::string& error) {
  // Returns true at once when the alias already leads to a collection, so a second run in the same
  // home creates nothing. `error` is written only when the result is false.
  GError* err = nullptr;
  SecretService* svc = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
  if (!svc) {
    error = err ? err->message : "no Secret Service";
    g_clear_error(&err);
    return false;
  }
  SecretCollection* c = secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT,
                                                         SECRET_COLLECTION_NONE, nullptr, &err);
  // Cleared before `err` is used again, because GLib expects a null error on entry and the lookup
  // may have set one.
  g_clear_error(&err);
  if (c) {
    g_object_unref(c);
    g_object_unref(svc);
    return true;
  }
  GVariant* secret = master_password(svc);
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "org.freedesktop.Secret.Collection.Label",
                        g_variant_new_string("Login"));
  // g_variant_new ends the builder behind `&props`, so it needs no clearing of its own. The reply
  // type "(o)" is checked by the call, and the g_variant_get below can rely on it.
  GVariant* r = g_dbus_connection_call_sync(
      g_dbus_proxy_get_connection(G_DBUS_PROXY(svc)), "org.freedesktop.secrets",
      "/org/freedesktop/secrets", kKeyringInterface, "CreateWithMasterPassword",
      g_variant_new("(a{sv}@(oayays))", &props, secret), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
  bool ok = false;
  if (r) {
    const char* path = nullptr;
    // "&o" borrows the path from `r` without copying it, so `r` may be released only after the
    // alias is set.
    g_variant_get(r, "(&o)", &path);
    // Creating the collection is not enough: the tests look it up by the default alias, which has
    // to point to the new path.
    ok = secret_service_set_alias_to_dbus_path_sync(svc, SECRET_COLLECTION_DEFAULT, path, nullptr,
                                                    &err);
    g_variant_unref(r);
  }
  if (!ok) error = err ? err->message : "the collection could not be created";
  g_clear_error(&err);
  g_object_unref(svc);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* keyring = std::getenv("BERTHLARK_PRIVATE_KEYRING");
  const char* home = std::getenv("HOME");
  // This check comes before anything that touches a keyring, because the next step may create a
  // collection. The marker has to equal HOME, so a marker that merely happens to be set is not
  // accepted. Exit status 2 means a wrong environment, and 1 a missing collection or failed tests.
  if (!keyring || !home || std::string(keyring) != home || !std::getenv("BERTHLARK_IPC")) {
    std::fputs(
        "secrets_service_tests: run through native/tests/secrets/run.sh (a private bus "
        "and a fresh home), never against a real keyring\n",
        stderr);
    return 2;
  }
  std::string error;
  if (!ensure_default_collection(error)) {
    std::fprintf(stderr, "secrets_service_tests: no default collection: %s\n", error.c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
