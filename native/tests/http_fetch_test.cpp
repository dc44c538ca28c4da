// The HTTP plug-in's command sequence through the registry (permission table and scope check
// in front), against the https fixture on 127.0.0.1 (testbed/https-fixture), whose log shows
// what reached it.
#include "http_fetch/http_fetch.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "app/units.hpp"
#include "http_fetch/download.hpp"

using berthlark::Json;
namespace ipc = berthlark::ipc;
namespace hf = berthlark::http_fetch;
using namespace std::chrono_literals;

namespace {

// Check ok before calling value(): a failure text is plain words, and parsing it as JSON throws.
struct Answer {
  bool ok = false;
  std::string text;  // the JSON text of the value, or the failure text
  Json value() const { return Json::parse(text); }
};

// The fixture, started once for the suite.
struct Fixture {
  // The server's process id, needed to stop it and to reap it at the end of the suite.
  pid_t pid = -1;
  std::string dir;  // its certificates and log
  Json info;

  // The port is looked up in info by listener name, but the scheme is fixed to https. URLs for the
  // plain listener are therefore put together by hand in the tests.
  std::string url(const std::string& path, const char* listener = "https") const {
    return "https://127.0.0.1:" + std::to_string(info[listener].get<int>()) + path;
  }

  // Reads the whole log file again on each call, so a loop that polls it sees what the fixture has
  // added meanwhile.
  std::vector<Json> log() const {
    std::vector<Json> out;
    std::ifstream in(info["log"].get<std::string>());
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) out.push_back(Json::parse(line));
    }
    return out;
  }

  // The log covers the whole suite, so an empty result means that no test so far caused such an
  // entry.
  std::vector<Json> entries(const std::string& kind, const std::string& listener) const {
    std::vector<Json> out;
    for (auto& e : log()) {
      if (e["kind"] == kind && e["listener"] == listener) out.push_back(e);
    }
    return out;
  }

  // The last request logged for `path`.
  std::optional<Json> request(const std::string& path) const {
    // Each match overwrites the one before. Several tests ask for the same path, such as /echo,
    // and the last entry is the one the running test has just caused.
    std::optional<Json> found;
    for (auto& e : log()) {
      if (e["kind"] == "request" && e["path"] == path) found = e;
    }
    return found;
  }
};

// Set by SetUpTestSuite and null when the server did not start; SetUp turns that null into a
// failed assertion before a test body can use it.
Fixture* fixture = nullptr;

// Forks a node process whose standard output is a pipe and waits for its first line, a JSON object
// that must hold ready: true and that also carries ports and file paths. Returns nullptr when that
// line is missing or different. The caller owns the result and must stop the process, reap it and
// remove its folder.
Fixture* start_fixture() {
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a string literal.
  char dir_template[] = "/tmp/bl-https-fixture.XXXXXX";
  std::string dir = mkdtemp(dir_template);
  int out[2];
  if (pipe(out) != 0) return nullptr;
  pid_t pid = fork();
  if (pid == 0) {
    // Asks the kernel to end the server when the test program dies, so a crash does not leave it
    // running. The setting survives the exec below.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(out[1], 1);
    // Once dup2 has made the pipe the standard output, both original descriptors are surplus in
    // the child.
    close(out[0]);
    close(out[1]);
    std::string testbed = std::string(BERTHLARK_SOURCE_DIR) + "/testbed";
    if (chdir(testbed.c_str()) != 0) _exit(126);
    execlp("node", "node", "--import", "tsx", "https-fixture/server.ts", "--dir", dir.c_str(),
           static_cast<char*>(nullptr));
    // Reached only when exec failed. _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
  }
  // The parent must drop its own write end. Otherwise the read below would never see the end of
  // the pipe if the child died without a line, and the suite would hang.
  close(out[1]);
  // Reading one byte at a time stops exactly at the newline. If the child ends early, the line
  // stays empty or cut short and fails the check below.
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  auto* f = new Fixture;
  f->pid = pid;
  f->dir = dir;
  // With false as the last argument a bad line gives a discarded value instead of an exception.
  // That value is not an object, so the clean-up branch runs.
  f->info = Json::parse(line, nullptr, false);
  if (!f->info.is_object() || !f->info.value("ready", false)) {
    // The process may still be alive though it never became ready, so it is stopped and reaped
    // before its folder goes.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(dir);
    delete f;
    return nullptr;
  }
  return f;
}

class HttpFetch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Nothing may leave through a proxy: the fixture is on loopback.
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      unsetenv(v);
    }
    fixture = start_fixture();
  }
  static void TearDownTestSuite() {
    if (!fixture) return;
    kill(fixture->pid, SIGTERM);
    // Waits for the server to be gone before its folder is removed, so it cannot write its log
    // there during the removal.
    waitpid(fixture->pid, nullptr, 0);
    std::filesystem::remove_all(fixture->dir);
    delete fixture;
    fixture = nullptr;
  }

  // Each test gets a registry of its own. The assertion comes first because the lines below it
  // read through the fixture pointer, and a fatal failure in SetUp also skips the test body.
  void SetUp() override {
    ASSERT_NE(fixture, nullptr) << "the https fixture did not start (node, testbed/node_modules)";
    registry_ = berthlark::app::build_registry();
    // Taken by value, because the name is changed and the command is then moved into the registry.
    // For example, fetch is registered as plugin:http|fetch, the name the page calls.
    for (ipc::Command cmd : hf::commands()) {
      cmd.name = "plugin:http|" + cmd.name;
      registry_.add_plugin(std::move(cmd));
    }
    // This setting is shared by the whole process and not held by the registry, which is why
    // TearDown has to clear it.
    hf::set_extra_ca_file(fixture->info["ca"].get<std::string>());
  }

  void TearDown() override { hf::set_extra_ca_file(std::nullopt); }

  // Starts a call; its answer arrives on the future.
  std::future<Answer> start(const std::string& cmd, const Json& args) {
    // The reply callback shares ownership of the promise, so an answer that comes after the caller
    // has stopped waiting still has a valid promise to set. A promise takes one value; a second
    // answer would throw.
    auto p = std::make_shared<std::promise<Answer>>();
    auto f = p->get_future();
    ipc::Reply reply(cmd, [p](bool ok, std::string text) { p->set_value({ok, std::move(text)}); });
    registry_.invoke(cmd, args, ipc::CallContext{}, reply);
    return f;
  }

  // Blocks until the answer is there. A time-out is turned into a failed Answer, so a test reports
  // it like any other wrong text.
  Answer call(const std::string& cmd, const Json& args) {
    auto f = start(cmd, args);
    // A backstop for a loaded machine, where twenty TLS redirects can take a minute.
    if (f.wait_for(120s) != std::future_status::ready) return {false, "no answer within 120 s"};
    return f.get();
  }

  // Builds the three arguments of a plain request; tests add body or redirect to the result
  // afterwards.
  Json fetch_args(const std::string& url, const std::string& method = "GET",
                  Json headers = Json::array()) {
    return Json{{"url", url}, {"method", method}, {"headers", std::move(headers)}};
  }

  // fetch + fetch_send: the request id and the head (or the failure text).
  std::pair<std::uint64_t, Answer> send(const Json& args) {
    // When fetch itself is refused there is no id, so the pair is 0 and the failure of fetch.
    // Callers can thus look at head.ok alone, whichever of the two steps failed.
    Answer id = call("plugin:http|fetch", args);
    if (!id.ok) return {0, id};
    std::uint64_t rid = id.value().get<std::uint64_t>();
    return {rid, call("plugin:http|fetch_send", {{"rid", rid}})};
  }

  // Reads the body to its end; `chunks` counts the pieces.
  std::string body(std::uint64_t rid, int* chunks = nullptr) {
    // Each read gives one Base64 piece, and JSON null marks the end. Reading up to that null also
    // finishes the request, so its id cannot be used afterwards.
    std::string out;
    for (;;) {
      Answer a = call("plugin:http|fetch_read_body", {{"rid", rid}});
      EXPECT_TRUE(a.ok) << a.text;
      // A failed read ends the loop with what has arrived so far; going on would ask for the same
      // id for ever.
      if (!a.ok) return out;
      Json v = a.value();
      if (v.is_null()) return out;
      std::string b64 = v.get<std::string>();
      // Base64 text is longer than the bytes it stands for, so a buffer of the same length is
      // large enough. Only the first len bytes are kept.
      std::string bytes(b64.size(), '\0');
      std::size_t len = 0;
      EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(),
                                  b64.data(), b64.size(), nullptr, &len, nullptr,
                                  sodium_base64_VARIANT_ORIGINAL),
                0);
      EXPECT_LE(len, hf::kChunkBytes);
      out.append(bytes.data(), len);
      if (chunks) ++*chunks;
    }
  }

  // Compares names without regard to case and returns the first match. A missing header gives
  // nullopt and a header without a value gives an empty string, and tests rely on that difference.
  static std::optional<std::string> header(const Json& pairs, const std::string& name) {
    for (const auto& p : pairs) {
      std::string n = p[0].get<std::string>();
      if (strcasecmp(n.c_str(), name.c_str()) == 0) return p[1].get<std::string>();
    }
    return std::nullopt;
  }

  ipc::Registry registry_;
};

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // Two hex digits for each of the 32 digest bytes and one place for the terminator, 65 in all.
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

// The failure text for an id that is not in the table. It begins with the command that was called,
// so each command is checked for its own name.
std::string unknown(const std::string& cmd, std::uint64_t rid) {
  return cmd + ": unknown request " + std::to_string(rid);
}

TEST_F(HttpFetch, GetGivesTheHeadThenTheBodyThenNull) {
  auto [rid, head] = send(fetch_args(fixture->url("/json")));
  ASSERT_TRUE(head.ok) << head.text;
  Json h = head.value();
  std::vector<std::string> keys;
  for (auto& [k, v] : h.items()) keys.push_back(k);
  // This order is not alphabetical, so the check also depends on Json keeping members in the order
  // they were written.
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "statusText", "url", "headers"}));
  EXPECT_EQ(h["status"], 200);
  EXPECT_EQ(h["statusText"], "OK");
  EXPECT_EQ(h["url"], fixture->url("/json"));
  EXPECT_EQ(header(h["headers"], "x-fixture"), "json");
  Json doc = Json::parse(body(rid));
  EXPECT_EQ(doc["n"], 42);
  // Letters outside ASCII show that the body comes through as UTF-8 unchanged.
  EXPECT_EQ(doc["text"], "Grüße");
  // The request is finished once its end was read.
  Answer again = call("plugin:http|fetch_read_body", {{"rid", rid}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.text, unknown("plugin:http|fetch_read_body", rid));
  EXPECT_EQ(hf::live_requests(), 0u);
}

TEST_F(HttpFetch, PostSendsTheHeadersAndTheBodyByteForByte) {
  std::string text = "Ölstand 🚤 \"ok\"\n";
  // The length macro counts the terminator that sodium writes. The 19 bytes of this text give 28
  // Base64 characters, so the buffer is 29 long and the resize below cuts it back to 28.
  std::string b64(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(text.data()),
                    text.size(), sodium_base64_VARIANT_ORIGINAL);
  b64.resize(b64.size() - 1);
  // Framing headers are libcurl's: a wrong length from the page must not reach the wire.
  Json args = fetch_args(
      fixture->url("/echo"), "post",
      Json::array({Json::array({"X-Trip", "north ✓"}), Json::array({"x-empty", ""}),
                   Json::array({"Content-Length", "1"}), Json::array({"Connection", "upgrade"})}));
  args["body"] = b64;
  auto [rid, head] = send(args);
  ASSERT_TRUE(head.ok) << head.text;
  EXPECT_EQ(body(rid), "echoed");

  auto logged = fixture->request("/echo");
  ASSERT_TRUE(logged);
  // The method was given as "post" and must arrive in capitals.
  EXPECT_EQ((*logged)["method"], "POST");
  Json headers = (*logged)["headers"];
  EXPECT_EQ(header(headers, "X-Trip"), "north ✓");
  // An empty value must still be sent as a header, not dropped; a dropped one would give nullopt
  // here.
  EXPECT_EQ(header(headers, "x-empty"), "");
  // libcurl would otherwise label the body as a form and wait for 100-continue.
  EXPECT_EQ(header(headers, "Content-Type"), std::nullopt);
  EXPECT_EQ(header(headers, "Expect"), std::nullopt);
  // The length counted from the decoded bytes, 19, and not the "1" that was passed in. It counts
  // bytes and not characters, of which there are 15.
  EXPECT_EQ(header(headers, "Content-Length"), std::to_string(text.size()));
  EXPECT_EQ(header(headers, "Connection"), std::nullopt);
  EXPECT_EQ((*logged)["bodyBase64"], b64);
}

TEST_F(HttpFetch, PlainHttpIsRefusedByTheScopeBeforeAnythingConnects) {
  std::string plain = "http://127.0.0.1:" + std::to_string(fixture->info["plain"].get<int>()) + "/";
  // Only fetch is called: the refusal comes at this first step, before there is an id to send.
  Answer a = call("plugin:http|fetch", fetch_args(plain));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "plugin:http|fetch: URL outside the scope https://*/*: " + plain);
  EXPECT_TRUE(fixture->entries("connection", "plain").empty());
}

TEST_F(HttpFetch, RedirectsFollowManualAndError) {
  std::string plain_json =
      "http://127.0.0.1:" + std::to_string(fixture->info["plain"].get<int>()) + "/json";
  {
    // By default a redirect is followed, and the head shows the final status and URL instead of
    // the 302.
    auto [rid, head] = send(fetch_args(fixture->url("/to-https")));
    ASSERT_TRUE(head.ok) << head.text;
    EXPECT_EQ(head.value()["status"], 200);
    EXPECT_EQ(head.value()["url"], fixture->url("/json"));
    EXPECT_EQ(Json::parse(body(rid))["n"], 42);
  }
  {
    auto [rid, head] = send(fetch_args(fixture->url("/to-http")));
    EXPECT_FALSE(head.ok);
    // The text names the redirect's target and not the URL that was asked for, which shows that
    // the scope is checked again on each hop.
    EXPECT_EQ(head.text, "plugin:http|fetch: URL outside the scope https://*/*: " + plain_json);
    EXPECT_TRUE(fixture->entries("connection", "plain").empty());
    // A request that failed is dropped from the table, so no cancel is needed after it.
    EXPECT_EQ(call("plugin:http|fetch_read_body", {{"rid", rid}}).text,
              unknown("plugin:http|fetch_read_body", rid));
  }
  {
    Json args = fetch_args(fixture->url("/to-http"));
    // In manual mode the 302 itself is the answer. Its target is outside the scope, but it is only
    // reported in Location and not followed, so the call succeeds.
    args["redirect"] = "manual";
    auto [rid, head] = send(args);
    ASSERT_TRUE(head.ok) << head.text;
    EXPECT_EQ(head.value()["status"], 302);
    EXPECT_EQ(head.value()["url"], fixture->url("/to-http"));
    EXPECT_EQ(header(head.value()["headers"], "Location"), plain_json);
    // The body of the redirect was not read, so the request is still live and has to be ended
    // here.
    EXPECT_EQ(call("plugin:http|fetch_cancel_body", {{"rid", rid}}).text, "null");
  }
  {
    Json args = fetch_args(fixture->url("/to-https"));
    args["redirect"] = "error";
    auto [rid, head] = send(args);
    EXPECT_FALSE(head.ok);
    // The target is quoted as the server sent it, a bare path, and not resolved to a full URL.
    EXPECT_EQ(head.text, "plugin:http|fetch_send: redirect refused: 302 to /json");
  }
  EXPECT_TRUE(fixture->entries("connection", "plain").empty());
}

TEST_F(HttpFetch, RedirectHopsChangeMethodAndCredentialsAsAFetchDoes) {
  struct Case {
    std::string path;
    std::string want_method;
    bool body_kept;
  };
  // A POST that meets a 303 or a 302 goes on as a GET without its body, while the temporary
  // redirect repeats method and body. Content-Type describes the body, so it is expected exactly
  // where the body is kept.
  for (const Case& c : {Case{"/see-other", "GET", false}, Case{"/temporary", "POST", true},
                        Case{"/to-https", "GET", false}}) {
    Json args = fetch_args(fixture->url(c.path), "POST",
                           Json::array({Json::array({"Content-Type", "text/plain"}),
                                        Json::array({"Authorization", "Bearer t"})}));
    args["body"] = "aGk=";  // "hi"
    auto [rid, head] = send(args);
    ASSERT_TRUE(head.ok) << c.path << ": " << head.text;
    body(rid);
    // The log is searched by the path where the redirect ends, and only /to-https ends at /json.
    std::string landed = c.path == "/to-https" ? "/json" : "/echo";
    auto logged = fixture->request(landed);
    ASSERT_TRUE(logged) << c.path;
    EXPECT_EQ((*logged)["method"], c.want_method) << c.path;
    EXPECT_EQ((*logged)["bodyBase64"], c.body_kept ? "aGk=" : "") << c.path;
    EXPECT_EQ(header((*logged)["headers"], "Content-Type").has_value(), c.body_kept) << c.path;
    // These hops stay on the same scheme, host and port, so the credentials go along.
    EXPECT_EQ(header((*logged)["headers"], "Authorization"), "Bearer t") << c.path;
  }
  // Another origin does not get the credentials.
  auto [rid, head] = send(fetch_args(fixture->url("/cross"), "GET",
                                     Json::array({Json::array({"Authorization", "Bearer t"})})));
  ASSERT_TRUE(head.ok) << head.text;
  // The same server and port under another host name: that alone makes it another origin.
  EXPECT_EQ(head.value()["url"],
            "https://localhost:" + std::to_string(fixture->info["https"].get<int>()) + "/echo");
  body(rid);
  auto logged = fixture->request("/echo");
  ASSERT_TRUE(logged);
  EXPECT_EQ(header((*logged)["headers"], "Authorization"), std::nullopt);
}

TEST_F(HttpFetch, TwentyRedirectsAtMost) {
  // Other tests may ask for /loop too and the log is never emptied, so the requests are counted
  // before and after. Each comparison adds 0 or 1.
  std::size_t before = 0;
  for (auto& e : fixture->log()) before += e["kind"] == "request" && e["path"] == "/loop";
  auto [rid, head] = send(fetch_args(fixture->url("/loop")));
  EXPECT_FALSE(head.ok);
  EXPECT_EQ(head.text, "plugin:http|fetch_send: Number of redirects hit maximum amount");
  std::size_t after = 0;
  for (auto& e : fixture->log()) after += e["kind"] == "request" && e["path"] == "/loop";
  EXPECT_EQ(after - before, 21u);  // the request and 20 hops
}

TEST_F(HttpFetch, BigBodyStreamsInChunks) {
  auto [rid, head] = send(fetch_args(fixture->url("/big")));
  ASSERT_TRUE(head.ok) << head.text;
  // Let the transfer run ahead of the reader: it pauses at its buffer limit and resumes.
  std::this_thread::sleep_for(300ms);
  int chunks = 0;
  std::string bytes = body(rid, &chunks);
  EXPECT_EQ(bytes.size(), fixture->info["bigBytes"].get<std::size_t>());
  // The digest finds pieces that were lost, repeated or swapped, which the size alone would not
  // show.
  EXPECT_EQ(sha256_hex(bytes), fixture->info["bigSha256"]);
  EXPECT_GE(chunks, 80);  // 5 MiB in pieces of at most 64 KiB
}

TEST_F(HttpFetch, CancelClosesTheConnectionAndForgetsTheRequest) {
  Answer id = call("plugin:http|fetch", fetch_args(fixture->url("/silent")));
  ASSERT_TRUE(id.ok) << id.text;
  std::uint64_t rid = id.value().get<std::uint64_t>();
  // start and not call, because /silent sends no answer and call would block until its time limit.
  auto pending = start("plugin:http|fetch_send", {{"rid", rid}});
  // Wait until the fixture holds the request (a TLS handshake, slow on a loaded machine).
  for (int i = 0; i < 3000 && !fixture->request("/silent"); ++i) std::this_thread::sleep_for(10ms);
  auto logged = fixture->request("/silent");
  ASSERT_TRUE(logged);
  // Gives the send time to end wrongly; it must still be waiting when it is looked at without
  // delay below.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);

  // Two answers are due: the cancel gives null for itself, and the send that was waiting fails
  // with its own text.
  EXPECT_EQ(call("plugin:http|fetch_cancel", {{"rid", rid}}).text, "null");
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  Answer send_answer = pending.get();
  EXPECT_FALSE(send_answer.ok);
  EXPECT_EQ(send_answer.text,
            "plugin:http|fetch_send: request " + std::to_string(rid) + " was cancelled");

  bool closed = false;
  for (int i = 0; i < 3000 && !closed; ++i) {
    // Matched by the connection number of the logged request, since connections left idle by
    // earlier tests may close at the same time.
    for (auto& e : fixture->entries("close", "https"))
      closed = closed || e["conn"] == (*logged)["conn"];
    if (!closed) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(closed) << "the fixture saw no close of the /silent connection";
  // Once cancelled, the id is as unknown as one that never existed, and a second cancel is an
  // error too.
  for (const char* cmd : {"plugin:http|fetch_read_body", "plugin:http|fetch_send",
                          "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body"}) {
    EXPECT_EQ(call(cmd, {{"rid", rid}}).text, unknown(cmd, rid));
  }
}

TEST_F(HttpFetch, APageReloadEndsEveryRequest) {
  Answer id = call("plugin:http|fetch", fetch_args(fixture->url("/silent")));
  ASSERT_TRUE(id.ok);
  std::uint64_t rid = id.value().get<std::uint64_t>();
  auto pending = start("plugin:http|fetch_send", {{"rid", rid}});
  // This request has an id but was never sent, so the two live ones cover both states: waiting for
  // the server and not yet started.
  Answer idle = call("plugin:http|fetch", fetch_args(fixture->url("/json")));
  ASSERT_TRUE(idle.ok);
  EXPECT_EQ(hf::live_requests(), 2u);
  hf::cancel_all();
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(pending.get().ok);
  // The unsent request has no pending answer to fail, so its end shows only in its id being
  // unknown.
  EXPECT_EQ(call("plugin:http|fetch_send", {{"rid", idle.value()}}).text,
            unknown("plugin:http|fetch_send", idle.value().get<std::uint64_t>()));
  // The ended send leaves the table as its coroutine unwinds, a moment after it answered.
  for (int i = 0; i < 500 && hf::live_requests() != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(hf::live_requests(), 0u);
}

TEST_F(HttpFetch, TlsIsVerifiedAgainstTheTrustedStoreOnly) {
  // The untrusted listener is the same server with a certificate that the added CA does not vouch
  // for.
  auto [rid, head] = send(fetch_args(fixture->url("/json", "untrusted")));
  EXPECT_FALSE(head.ok);
  EXPECT_TRUE(head.text.starts_with("plugin:http|fetch_send: SSL certificate problem"))
      << head.text;
  // Without the fixture's CA its own port fails the same way.
  hf::set_extra_ca_file(std::nullopt);
  auto [rid2, head2] = send(fetch_args(fixture->url("/json")));
  EXPECT_FALSE(head2.ok);
  EXPECT_TRUE(head2.text.starts_with("plugin:http|fetch_send: SSL certificate problem"))
      << head2.text;
}

TEST_F(HttpFetch, RefusedRequestsNeverConnect) {
  struct Case {
    Json args;
    std::string error;
  };
  std::string url = fixture->url("/echo");
  // Changes one field of a valid GET request, so each row can fail for one reason. The row without
  // a method is written out in full, because this helper can set a field but not leave one out.
  auto with = [&](const char* key, Json value, Json base = Json()) {
    Json a =
        base.is_null() ? Json{{"url", url}, {"method", "GET"}, {"headers", Json::array()}} : base;
    a[key] = std::move(value);
    return a;
  };
  // The value with a NUL is built with its length, 3, since a plain C string would end at the NUL
  // and leave a valid header. The bad Base64 text is sent with a GET and still gets the Base64
  // error, so the body is decoded before the method is held against it.
  const std::vector<Case> cases = {
      {with("headers", Json::array({Json::array({"X-Test", "a\r\nX-Extra: 1"})})),
       "plugin:http|fetch: invalid header X-Test"},
      {with("headers", Json::array({Json::array({"X-Nul", std::string("a\0b", 3)})})),
       "plugin:http|fetch: invalid header X-Nul"},
      {with("headers", Json::array({Json::array({"Bad Name", "v"})})),
       "plugin:http|fetch: invalid header Bad Name"},
      {with("headers", Json::array({Json::array({"", "v"})})),
       "plugin:http|fetch: invalid header "},
      {with("headers", Json::array({"X-Test: 1"})),
       "plugin:http|fetch: argument headers must be an array of [text, text] pairs"},
      {with("method", "GE T"), "plugin:http|fetch: invalid method GE T"},
      {with("method", "connect"), "plugin:http|fetch: method connect is not allowed"},
      {with("body", "aGk="), "plugin:http|fetch: a GET request cannot have a body"},
      {with("body", "not base64!"), "plugin:http|fetch: the body is not Base64"},
      {with("redirect", "sometimes"), "plugin:http|fetch: invalid redirect sometimes"},
      {Json{{"url", url}, {"headers", Json::array()}},
       "plugin:http|fetch: missing argument method"},
  };
  // Closes of idle connections from earlier cases may still arrive; new ones may not.
  auto opened = [] {
    std::size_t n = 0;
    // Counts connections as well as requests, so a connection that was opened and never used would
    // also be noticed.
    for (auto& e : fixture->log()) n += e["kind"] != "close";
    return n;
  };
  std::size_t before = opened();
  for (const auto& c : cases) {
    Answer a = call("plugin:http|fetch", c.args);
    EXPECT_FALSE(a.ok) << c.args.dump();
    EXPECT_EQ(a.text, c.error) << c.args.dump();
  }
  // Leaves the fixture time to log a connection that should not have been made.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(opened(), before);
  EXPECT_EQ(hf::live_requests(), 0u);
}

// The program's own downloads: the same trust, https on every hop, the limits, and a file that
// is either the old one or the whole new one.
TEST_F(HttpFetch, DownloadFileKeepsToHttpsAndItsLimits) {
  namespace fs = std::filesystem;
  // Inside the fixture's folder, so it goes with it at the end. Nothing else is put here, which
  // lets the file count below be exactly one.
  const fs::path dir = fs::path(fixture->dir) / "downloads";
  fs::create_directories(dir);
  const fs::path dest = dir / "file";
  const std::string plain =
      "http://127.0.0.1:" + std::to_string(fixture->info["plain"].get<int>()) + "/json";
  struct Case {
    const char* what;
    std::string url;
    hf::DownloadLimits limits;
    bool ok;
  };
  // The size row allows 1 MiB for a body of 5 MiB, and the time row allows one second for a server
  // that never answers. The other rows use the default limits, so they fail or pass for the reason
  // they name.
  const std::vector<Case> cases = {
      {"the whole body", fixture->url("/big"), {}, true},
      {"an https redirect", fixture->url("/to-https"), {}, true},
      {"over the size limit", fixture->url("/big"), {1024 * 1024, 120s}, false},
      {"a redirect to http", fixture->url("/to-http"), {}, false},
      {"plain http", plain, {}, false},
      {"a 404", fixture->url("/nothing-here"), {}, false},
      {"an untrusted certificate", fixture->url("/json", "untrusted"), {}, false},
      {"a redirect loop", fixture->url("/loop"), {}, false},
      {"no answer within the time limit", fixture->url("/silent"), {1024, 1s}, false},
  };
  for (const auto& c : cases) {
    // Written anew for each row, so what an earlier download left cannot pass for this row's
    // result. The temporary stream closes at the end of the statement, before the download starts.
    std::ofstream(dest, std::ios::trunc) << "old";
    auto failure = hf::download_file(c.url, dest, c.limits);
    // An empty result means success; otherwise it holds the failure text.
    EXPECT_EQ(!failure, c.ok) << c.what << ": " << failure.value_or("");
    std::ifstream in(dest, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), {});
    if (!c.ok) {
      // A failed download must leave the previous content as it was, even when part of the new
      // body had already arrived.
      EXPECT_EQ(got, "old") << c.what;
    } else if (c.url.ends_with("/big")) {
      EXPECT_EQ(sha256_hex(got), fixture->info["bigSha256"]) << c.what;
    } else {
      EXPECT_EQ(Json::parse(got)["fixture"], "berthlark") << c.what;
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1u) << c.what << ": a partial file was left behind";
  }
  // Looks at the whole suite's log: one request on the plain listener from any test so far is a
  // failure.
  for (const auto& e : fixture->entries("request", "plain")) ADD_FAILURE() << e.dump();
}

TEST_F(HttpFetch, UnknownIdsAreNamed) {
  for (const char* cmd : {"plugin:http|fetch_send", "plugin:http|fetch_read_body",
                          "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body"}) {
    EXPECT_EQ(call(cmd, {{"rid", 987654}}).text, unknown(cmd, 987654));
  }
}

}  // namespace
