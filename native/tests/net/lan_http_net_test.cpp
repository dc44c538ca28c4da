// lan_http_request end to end: berthlark-ipc in the harness's app namespace, device stand-ins
// on the lan side and on the app side's loopback. Run by scripts/test-net inside a fresh pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/beast/core/detail/base64.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "lan_http/lan_http.hpp"
#include "net/harness.hpp"
#include "net/interfaces.hpp"
#include "support/encoding_reference.hpp"

using berthlark::Json;
using namespace berthlark::nettest;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<Device> lan;   // 10.213.0.7 and the other lan-side addresses, port 80
std::unique_ptr<Device> loop;  // the app side's loopback, ports 80 and 8080

// U+FFFD as its three UTF-8 bytes: what a decoder puts in place of input it can't read.
const std::string kReplacement = "\xEF\xBF\xBD";

Json routes() {
  return {
      {"/ok", {{"body", {{"text", "ok"}}}}},
      {"/redirect",
       {{"status", "HTTP/1.1 302 Found"}, {"headers", {"Location: http://10.213.0.7/target"}}}},
      {"/auth",
       {{"status", "HTTP/1.1 401 Unauthorized"},
        {"headers", {"WWW-Authenticate: Digest realm=\"dev\", nonce=\"n1\""}}}},
      {"/error", {{"status", "HTTP/1.1 500 Internal Server Error"}, {"body", {{"text", "boom"}}}}},
      {"/headers",
       {{"headers",
         {"X-Latin: caf\u00e9", "X-Tab: a\tb", "X-Rep: first", "X-Rep: second",
          "X-Rep: th\u00efrd"}}}},
      {"/http10",
       {{"status", "HTTP/1.0 200 OK"},
        {"framing", "close"},
        {"body", {{"text", "ended by close"}}}}},
      {"/chunked",
       {{"framing", "chunked"},
        {"chunkSize", 7},
        {"body", {{"text", "a chunked body in pieces"}}}}},
      {"/big20",
       {{"framing", "chunked"},
        {"chunkSize", 65536},
        {"body", {{"repeat", "0123456789abcdef"}, {"bytes", 20 << 20}}}}},
      {"/big65", {{"body", {{"repeat", "x"}, {"bytes", 65 << 20}}}}},
      {"/big65close", {{"framing", "close"}, {"body", {{"repeat", "x"}, {"bytes", 65 << 20}}}}},
      {"/latin",
       {{"headers", {"Content-Type: text/plain; charset=iso-8859-1"}},
        {"body", {{"base64", "Y2Fm6SCA"}}}}},
      {"/latin-plain",
       {{"headers", {"Content-Type: text/plain"}}, {"body", {{"base64", "Y2Fm6SCA"}}}}},
      {"/utf8bom",
       {{"headers", {"Content-Type: text/plain; charset=iso-8859-1"}},
        {"body", {{"text", "b\u00f6m"}, {"bom", true}}}}},
      {"/utf16le",
       {{"body",
         {{"text", "gr\u00fc\u00dfe \U0001F600"}, {"charset", "utf-16le"}, {"bom", true}}}}},
      {"/utf16be",
       {{"body",
         {{"text", "gr\u00fc\u00dfe \U0001F600"}, {"charset", "utf-16be"}, {"bom", true}}}}},
      {"/sjis",
       {{"headers", {"Content-Type: text/plain; charset=shift_jis"}},
        {"body", {{"base64", "k/qWe4zq"}}}}},
      {"/unknown-label",
       {{"headers", {"Content-Type: text/plain; charset=x-no-such-label"}},
        {"body", {{"text", "na\u00efve"}}}}},
      {"/bad-utf8", {{"body", {{"base64", "YfCfmGLAr2PtoIBk"}}}}},
      {"/silence", {{"behavior", "silence"}}},
      {"/trickle", {{"trickleMs", 100}, {"body", {{"repeat", "t"}, {"bytes", 40}}}}},
      {"/flood", {{"framing", "close"}, {"flood", true}}},
      {"/flood-chunked", {{"framing", "chunked"}, {"flood", true}}},
      {"*", {{"body", {{"text", "any"}}}}},
  };
}

// Runs the command through berthlark-ipc and parses its reply. A failed call is recorded without
// stopping the test, and the caller gets a null Json, so its own comparisons fail as well.
Json call_ok(const Json& args) {
  Reply r = ipc("lan_http_request", args);
  EXPECT_TRUE(r.ok) << args.dump() << " failed: " << r.text;
  return r.ok ? Json::parse(r.text) : Json();
}

// The counterpart for calls that must fail: returns the failure text for the caller to compare. If
// the call succeeds after all, the message quotes at most 200 bytes of the reply, since some
// bodies here run to many MiB.
std::string call_fail(const Json& args) {
  Reply r = ipc("lan_http_request", args);
  EXPECT_FALSE(r.ok) << args.dump() << " answered " << r.text.substr(0, 200);
  return r.text;
}

std::vector<Json> requests(const std::vector<Json>& entries) {
  std::vector<Json> out;
  for (const auto& e : entries)
    if (e["type"] == "request") out.push_back(e);
  return out;
}

// Marks both logs before each test, so that since_mark() and wait_entries() show just the traffic
// of the running test.
class LanHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    lan->mark();
    loop->mark();
  }
  // Nothing reached either stand-in (a connection would be logged within a moment).
  void expect_silent_stand_ins() {
    // Absence can only be shown by waiting: the lan log gets 300 ms to show something. The
    // loopback log has had that time too by then, so 50 ms more is enough. front() in the messages
    // is evaluated only when the expectation fails, that is when there was an entry to print.
    EXPECT_TRUE(lan->wait_entries(1, 300ms).empty()) << lan->since_mark().front().dump();
    EXPECT_TRUE(loop->wait_entries(1, 50ms).empty()) << loop->since_mark().front().dump();
  }
};

TEST_F(LanHttp, AdmittedTargetsAreReachedOnceEach) {
  struct Case {
    std::string url, local;
    Device* device;
  };
  // One address from each admitted range: 10/8, 192.168/16, 172.16/12 (172.31 is its last /16),
  // link-local 169.254/16 and loopback. In the last case 0x7f is 127 and the final part fills the
  // remaining three bytes, so 0x7f.1 is 127.0.0.1.
  const std::vector<Case> cases = {
      {"http://10.213.0.7/ok", "10.213.0.7:80", lan.get()},
      {"http://192.168.33.1/rpc", "192.168.33.1:80", lan.get()},
      {"http://172.31.0.1/", "172.31.0.1:80", lan.get()},
      {"http://169.254.1.1/", "169.254.1.1:80", lan.get()},
      {"http://127.0.0.2:8080/", "127.0.0.2:8080", loop.get()},
      {"http://0x7f.1:8080/", "127.0.0.1:8080", loop.get()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    lan->mark();
    loop->mark();
    Json res = call_ok({{"url", c.url}});
    EXPECT_EQ(res["status"], 200);
    auto reqs = requests(c.device->since_mark());
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["local"], c.local);
    Device* other = c.device == lan.get() ? loop.get() : lan.get();
    EXPECT_TRUE(other->since_mark().empty());
  }
}

TEST_F(LanHttp, RefusedTargetsAreNeverDialled) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://8.8.8.8/", "8.8.8.8 is not a LAN address \u2014 refusing to dial"},
      {"http://172.32.0.1/", "172.32.0.1 is not a LAN address \u2014 refusing to dial"},
      {"http://134744072/", "8.8.8.8 is not a LAN address \u2014 refusing to dial"},
      {"http://203.0.113.9/", "203.0.113.9 is not a LAN address \u2014 refusing to dial"},
      {"https://192.168.1.1/",
       "lan_http_request only speaks plain http to LAN devices (got https://)"},
      {"ftp://10.213.0.7/", "lan_http_request only speaks plain http to LAN devices (got ftp://)"},
      {"http://[fe80::1]/", "IPv6 targets are not supported for LAN device HTTP"},
      {"http://[::1]:8080/", "IPv6 targets are not supported for LAN device HTTP"},
      {"http://dual.test/",
       "dual.test resolves to ::1 which is not a private LAN address \u2014 refusing to dial"},
      {"http://pub.test/",
       "pub.test resolves to 203.0.113.9 which is not a private LAN address \u2014 refusing to "
       "dial"},
  };
  for (const auto& [url, text] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(call_fail({{"url", url}}), text);
  }
  // Only the prefix is checked here; the rest is the URL parser's own wording.
  EXPECT_TRUE(call_fail({{"url", "not a url"}}).starts_with("Invalid URL: "));
  // One check covers all the cases above, since the logs were last marked in SetUp().
  expect_silent_stand_ins();
}

// Hosts as the URL standard reads them: international names are looked up in their ASCII
// form (in a process that never set a locale), and names that read as IPv4 addresses are
// vetted as those addresses. The hosts file knows only the ASCII forms.
TEST_F(LanHttp, HostsAreReadAsTheUrlStandardReadsThem) {
  struct Case {
    std::string url, local, host_line;
    Device* device;
  };
  // Spellings that the URL standard maps to plain ASCII: umlauts become xn-- names, upper case
  // becomes lower, fullwidth and circled digits become digits, the ideographic full stop becomes a
  // dot, and the soft hyphen vanishes. Percent escapes are undone before that mapping. The Host
  // line shows the mapped form, with the port when it isn't 80.
  const std::vector<Case> cases = {
      {"http://b\u00FCcher.test/ok", "10.213.0.7:80", "Host: xn--bcher-kva.test", lan.get()},
      {"http://\uFF44\uFF45\uFF56\uFF49\uFF43\uFF45.test/ok", "10.213.0.7:80", "Host: device.test",
       lan.get()},
      {"http://M\u00DCnchen.Test/ok", "10.213.0.7:80", "Host: xn--mnchen-3ya.test", lan.get()},
      {"http://\uFF11\uFF10.\uFF12\uFF11\uFF13.\uFF10.\uFF17/ok", "10.213.0.7:80",
       "Host: 10.213.0.7", lan.get()},
      {"http://\uFF11\uFF12\uFF17.\uFF10.\uFF10.\uFF11:8080/", "127.0.0.1:8080",
       "Host: 127.0.0.1:8080", loop.get()},
      {"http://127\u30020\u30020\u30021:8080/", "127.0.0.1:8080", "Host: 127.0.0.1:8080",
       loop.get()},
      {"http://1\u00AD27.0.0.1:8080/", "127.0.0.1:8080", "Host: 127.0.0.1:8080", loop.get()},
      {"http://\u2460\u2461\u2466.0.0.1:8080/", "127.0.0.1:8080", "Host: 127.0.0.1:8080",
       loop.get()},
      {"http://\uFF10\uFF58\uFF17\uFF46.1:8080/", "127.0.0.1:8080", "Host: 127.0.0.1:8080",
       loop.get()},
      {"http://%EF%BC%91%EF%BC%92%EF%BC%97.0.0.1:8080/", "127.0.0.1:8080", "Host: 127.0.0.1:8080",
       loop.get()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    lan->mark();
    loop->mark();
    Json res = call_ok({{"url", c.url}});
    EXPECT_EQ(res["status"], 200);
    auto reqs = requests(c.device->since_mark());
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["local"], c.local);
    // Index 0 works because the client sends Host before the other headers.
    EXPECT_EQ(reqs[0]["headers"][0], c.host_line);
  }
}

TEST_F(LanHttp, MappedHostsThatAreRefusedStayRefused) {
  // Vetting has to come after the mapping, or these would pass as unknown names. Fullwidth
  // brackets are not IPv6 brackets when the URL is split: in the first such case the colon ends
  // the host and the rest fails as a port; in the second, with no colon, the bracket that comes
  // out of the mapping is not allowed in a domain.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://\uFF18.\uFF18.\uFF18.\uFF18/",
       "8.8.8.8 is not a LAN address \u2014 refusing to dial"},
      {"http://%32%30%33.0.113.9/", "203.0.113.9 is not a LAN address \u2014 refusing to dial"},
      {"http://\uFF11\uFF17\uFF12.\uFF13\uFF12.\uFF10.\uFF11/",
       "172.32.0.1 is not a LAN address \u2014 refusing to dial"},
      {"http://\u2467.8.8.8/", "8.8.8.8 is not a LAN address \u2014 refusing to dial"},
      {"http://\uFF50\uFF55\uFF42.test/",
       "pub.test resolves to 203.0.113.9 which is not a private LAN address \u2014 refusing to "
       "dial"},
      {"http://DU\uFF21L.test/",
       "dual.test resolves to ::1 which is not a private LAN address \u2014 refusing to dial"},
      {"http://\uFF3B::1\uFF3D/", "Invalid URL: invalid port"},
      {"http://\uFF3B10.213.0.7\uFF3D/", "Invalid URL: invalid domain character"},
      {"http://[::1]:8080/", "IPv6 targets are not supported for LAN device HTTP"},
  };
  for (const auto& [url, text] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(call_fail({{"url", url}}), text);
  }
  expect_silent_stand_ins();
}

// encode() writes into memory the caller provides, so the string is first sized with
// encoded_size() and then cut to the count of characters written. Empty input gives an empty
// string. The functions are in a detail namespace of Boost.Beast, which carries no promise of
// stability between releases.
std::string base64(const std::string& bytes) {
  namespace b64 = boost::beast::detail::base64;
  std::string out(b64::encoded_size(bytes.size()), '\0');
  out.resize(b64::encode(out.data(), bytes.data(), bytes.size()));
  return out;
}

// Every label of the encoding table, over the decoder corpus, served by the stand-in with the
// label as its Content-Type charset: lan_http_request's bodies are the reference's text. One
// input of each encoding also goes through berthlark-ipc, the command as the program ships it.
TEST_F(LanHttp, EveryLabelDecodesAsTheReference) {
  namespace ref = berthlark::test::encoding;
  for (const auto& [encoding, labels] : ref::label_table()) {
    SCOPED_TRACE(encoding);
    const std::vector<std::string> inputs = ref::corpus(encoding);
    // Labels are aliases of one encoding, so the expected texts are computed once and reused for
    // each label.
    std::vector<std::string> want;
    for (const auto& in : inputs) want.push_back(ref::decode(encoding, in));
    for (const auto& label : labels) {
      // This local hides the function routes() inside the loop. The script built from it replaces
      // the whole earlier one, including "*", so just the /cs/N paths are answered while it is in
      // place.
      Json routes = Json::object();
      for (std::size_t i = 0; i < inputs.size(); ++i)
        routes["/cs/" + std::to_string(i)] = {
            {"headers", {"Content-Type: text/plain; charset=\"" + label + "\""}},
            {"body", {{"base64", base64(inputs[i])}}}};
      lan->script(routes);
      for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Called in this process, which spares a program start for every label and input.
        berthlark::lan_http::Request req;
        req.url = "http://10.213.0.7/cs/" + std::to_string(i);
        req.timeout_ms = 30000;
        Json res = berthlark::lan_http::lan_http_request(req);
        // first_difference() gives an empty string for equal texts, so a failure prints where they
        // part instead of two whole bodies.
        EXPECT_EQ(ref::first_difference(res["body"].get<std::string>(), want[i]), "")
            << label << ", input " << i;
      }
      // One call per encoding through the program, with its first label and input 0. This needs a
      // corpus with at least one input.
      if (label == labels.front()) {
        Reply r =
            ipc("lan_http_request", {{"url", "http://10.213.0.7/cs/0"}, {"timeoutMs", 30000}});
        ASSERT_TRUE(r.ok) << r.text.substr(0, 300);
        EXPECT_EQ(ref::first_difference(Json::parse(r.text)["body"].get<std::string>(), want[0]),
                  "")
            << label << " through berthlark-ipc";
      }
    }
  }
  // Outside the loop the name means the function again. The later tests need these routes.
  lan->script(routes());
}

TEST_F(LanHttp, UnresolvableNameNamesTheResolversText) {
  // nowhere.test isn't in the hosts file. The text after the prefix comes from the system's
  // resolver and may vary, so the test asks only that there is some.
  std::string text = call_fail({{"url", "http://nowhere.test/"}});
  const std::string prefix = "Could not resolve nowhere.test: ";
  ASSERT_TRUE(text.starts_with(prefix)) << text;
  EXPECT_GT(text.size(), prefix.size());
}

TEST_F(LanHttp, NameGoesToTheFirstAddressOfTheLookupOnly) {
  // The order of the two addresses is the resolver's choice, so the test asks getent, whose ahosts
  // lookup goes through getaddrinfo. The first field of its first line is the address the client
  // has to dial.
  ProcessResult getent = run_program({"getent", "ahosts", "two.test"});
  ASSERT_EQ(getent.status, 0) << getent.err;
  std::string first = getent.out.substr(0, getent.out.find_first_of(" \t"));
  ASSERT_TRUE(first == "10.213.0.10" || first == "10.213.0.11") << getent.out;

  Json res = call_ok({{"url", "http://two.test/ok"}});
  EXPECT_EQ(res["body"], "ok");
  // Two entries make up one exchange: the connection and its request. A try at the second address
  // would add more.
  auto entries = lan->wait_entries(2, 300ms);
  auto reqs = requests(entries);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["local"], first + ":80");
  EXPECT_EQ(reqs[0]["headers"][0], "Host: two.test");
  EXPECT_EQ(entries.size(), 2u) << "one connection, one request";
}

TEST_F(LanHttp, RequestBytesAreExactlyTheCallersPlusHostLengthAndAccept) {
  // Host comes first, then the caller's headers in their own order and spelling, then
  // Content-Length if there is a body, then Accept. The header names are picked so that order
  // shows: sorted by byte value, Zed would come before x-second. The method is sent in upper case.
  call_ok({{"url", "http://10.213.0.7/echo/a?b=1&c=d"},
           {"method", "post"},
           {"headers", Json::object({{"X-First", "1"}, {"x-second", "two"}, {"Zed", "3"}})},
           {"body", "hello"}});
  // An empty body is still a body and sends Content-Length: 0, while the calls below without one
  // send no such header.
  call_ok({{"url", "http://10.213.0.7/"}, {"body", ""}});
  call_ok({{"url", "http://10.213.0.7/"}, {"headers", {{"Accept", "application/json"}}}});
  // 80 is the default port for http, so it is dropped from the Host line.
  call_ok({{"url", "http://10.213.0.7:80/p"}});
  // A caller's own host header takes the place of the generated one, whatever its letter case, and
  // the same holds for Accept above.
  call_ok({{"url", "http://192.168.33.1/"}, {"headers", {{"host", "device.local"}}}});
  auto reqs = requests(lan->since_mark());
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_EQ(reqs[0]["requestLine"], "POST /echo/a?b=1&c=d HTTP/1.1");
  EXPECT_EQ(reqs[0]["headers"], Json({"Host: 10.213.0.7", "X-First: 1", "x-second: two", "Zed: 3",
                                      "Content-Length: 5", "Accept: */*"}));
  EXPECT_EQ(reqs[0]["body"], "hello");
  EXPECT_EQ(reqs[1]["headers"], Json({"Host: 10.213.0.7", "Content-Length: 0", "Accept: */*"}));
  EXPECT_EQ(reqs[2]["headers"], Json({"Host: 10.213.0.7", "Accept: application/json"}));
  EXPECT_EQ(reqs[3]["requestLine"], "GET /p HTTP/1.1");
  EXPECT_EQ(reqs[3]["headers"], Json({"Host: 10.213.0.7", "Accept: */*"}));
  EXPECT_EQ(reqs[4]["headers"], Json({"host: device.local", "Accept: */*"}));
}

TEST_F(LanHttp, NullOptionalsSendTheSameBytesAsAbsentOnes) {
  call_ok({{"url", "http://10.213.0.7/same"}});
  call_ok({{"url", "http://10.213.0.7/same"},
           {"method", nullptr},
           {"headers", nullptr},
           {"body", nullptr},
           {"timeoutMs", nullptr}});
  auto reqs = requests(lan->since_mark());
  ASSERT_EQ(reqs.size(), 2u);
  // The body is compared in base64, so that a difference in raw bytes can't be lost in text.
  for (const char* key : {"requestLine", "headers", "bodyBase64"})
    EXPECT_EQ(reqs[0][key], reqs[1][key]) << key;
  EXPECT_EQ(reqs[0]["requestLine"], "GET /same HTTP/1.1");
}

// Pins the order of the checks. With a bad method and a refused address together, the address is
// reported, so it is vetted first. Header errors carry the "Request failed" prefix although
// nothing has been sent. The line break in X-A would otherwise put a header of its own, X-Extra,
// into the request.
TEST_F(LanHttp, BadMethodsAndHeadersAreRefusedBeforeDialling) {
  EXPECT_EQ(call_fail({{"url", "http://10.213.0.7/"}, {"method", "GET X"}}),
            "Invalid method: invalid HTTP method");
  EXPECT_EQ(call_fail({{"url", "http://8.8.8.8/"}, {"method", "GET X"}}),
            "8.8.8.8 is not a LAN address \u2014 refusing to dial");
  EXPECT_EQ(call_fail({{"url", "http://10.213.0.7/"}, {"headers", {{"X-A", "a\r\nX-Extra: 1"}}}}),
            "Request failed: invalid header X-A");
  EXPECT_EQ(call_fail({{"url", "http://10.213.0.7/"}, {"headers", {{"Bad Name", "v"}}}}),
            "Request failed: invalid header Bad Name");
  expect_silent_stand_ins();
}

TEST_F(LanHttp, EveryStatusIsAResultAndRedirectsAreNotFollowed) {
  Json redirect = call_ok({{"url", "http://10.213.0.7/redirect"}});
  EXPECT_EQ(redirect["status"], 302);
  EXPECT_EQ(redirect["headers"]["location"], "http://10.213.0.7/target");
  Json auth = call_ok({{"url", "http://10.213.0.7/auth"}});
  EXPECT_EQ(auth["status"], 401);
  EXPECT_EQ(auth["headers"]["www-authenticate"], "Digest realm=\"dev\", nonce=\"n1\"");
  Json error = call_ok({{"url", "http://10.213.0.7/error"}});
  EXPECT_EQ(error["status"], 500);
  EXPECT_EQ(error["body"], "boom");
  // The three calls log six entries, a connection and a request each. Asking for a seventh makes
  // this wait the full 300 ms in a good run, which gives a followed redirect time to show.
  auto reqs = requests(lan->wait_entries(7, 300ms));
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& r : reqs) EXPECT_NE(r["requestLine"], "GET /target HTTP/1.1");
}

// Names come back in lower case. A value with non-ASCII characters is left out, while a tab is
// kept. X-Rep combines both rules: its third value is dropped as non-ASCII, so the last one that
// remains is "second".
TEST_F(LanHttp, ResponseHeadersKeepVisibleValuesAndTheLastRepeat) {
  Json res = call_ok({{"url", "http://10.213.0.7/headers"}});
  const Json& h = res["headers"];
  EXPECT_FALSE(h.contains("x-latin"));
  EXPECT_EQ(h["x-tab"], "a\tb");
  EXPECT_EQ(h["x-rep"], "second");
}

TEST_F(LanHttp, BodiesArriveWholeWhateverTheirFraming) {
  EXPECT_EQ(call_ok({{"url", "http://10.213.0.7/http10"}})["body"], "ended by close");
  EXPECT_EQ(call_ok({{"url", "http://10.213.0.7/chunked"}})["body"], "a chunked body in pieces");
  // 20 MiB may take longer than the default 8 s on a loaded machine.
  Json big = call_ok({{"url", "http://10.213.0.7/big20"}, {"timeoutMs", 60000}});
  // A reference into big, which avoids copying 20 MiB; big has to outlive it.
  const std::string& body = big["body"].get_ref<const std::string&>();
  // 20 << 20 is 20971520, a multiple of the 16-byte pattern, so the body also ends on a whole
  // pattern. A piece lost or doubled at either end would show below.
  ASSERT_EQ(body.size(), 20u << 20);
  EXPECT_EQ(body.substr(0, 16), "0123456789abcdef");
  EXPECT_EQ(body.substr(body.size() - 16), "0123456789abcdef");
}

TEST_F(LanHttp, ResultKeysComeInOrder) {
  Reply r = ipc("lan_http_request", {{"url", "http://10.213.0.7/ok"}});
  ASSERT_TRUE(r.ok) << r.text;
  // Compared as text, because looking keys up in parsed JSON would say nothing about their order.
  EXPECT_TRUE(r.text.starts_with("{\"status\":200,\"body\":\"ok\",\"headers\":{")) << r.text;
}

// A byte order mark wins over the charset (/utf8bom declares iso-8859-1 yet reads as UTF-8) and
// isn't part of the text. iso-8859-1 is read as windows-1252, as on the web, hence the euro sign
// in /latin. Without a charset, or with an unknown one, UTF-8 applies. In /bad-utf8 the number of
// replacement characters counts too: one, two, then three.
TEST_F(LanHttp, BodiesAreDecodedByBomThenCharsetThenUtf8) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/latin", "caf\u00e9 \u20ac"},
      {"/latin-plain", "caf" + kReplacement + " " + kReplacement},
      {"/utf8bom", "b\u00f6m"},
      {"/utf16le", "gr\u00fc\u00dfe \U0001F600"},
      {"/utf16be", "gr\u00fc\u00dfe \U0001F600"},
      {"/sjis", "\u65e5\u672c\u8a9e"},
      {"/unknown-label", "na\u00efve"},
      {"/bad-utf8", "a" + kReplacement + "b" + kReplacement + kReplacement + "c" + kReplacement +
                        kReplacement + kReplacement + "d"},
  };
  for (const auto& [path, text] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(call_ok({{"url", "http://10.213.0.7" + path}})["body"], text);
  }
}

// The bounds are the time-out plus a margin that scales with what a call of the tool costs in
// this run (its start dominates on a loaded machine); each rules out a time-out not kept.
TEST_F(LanHttp, TimeOutsCoverTheWholeExchange) {
  double overhead = 0;
  for (int i = 0; i < 2; ++i) {
    Reply ok = ipc("lan_http_request", {{"url", "http://10.213.0.7/ok"}});
    ASSERT_TRUE(ok.ok) << ok.text;
    overhead = std::max(overhead, ok.seconds);
  }
  // If the slower of the two calls took 0.1 s, the margin is 0.8 s and the 500 ms case below has
  // to end within 1.3 s.
  const double margin = 0.5 + 3 * overhead;

  Reply quick = ipc("lan_http_request", {{"url", "http://10.213.0.7/silence"}, {"timeoutMs", 500}});
  EXPECT_FALSE(quick.ok);
  EXPECT_EQ(quick.text, "Request failed: timed out after 500 ms");
  // The lower bound sits a little under the time-out and rules out a call that gives up early.
  EXPECT_GE(quick.seconds, 0.45);
  EXPECT_LT(quick.seconds, 0.5 + margin);

  // Here the response has begun, so the failure is reported for the body. The time-out counts from
  // the start of the exchange: if each arriving piece restarted it, gaps of 100 ms would never add
  // up to 1000 ms.
  Reply trickle =
      ipc("lan_http_request", {{"url", "http://10.213.0.7/trickle"}, {"timeoutMs", 1000}});
  EXPECT_FALSE(trickle.ok);
  EXPECT_EQ(trickle.text, "Reading body failed: timed out after 1000 ms");

  // Without timeoutMs the limit is 8000 ms, so this step alone takes about 8 s.
  Reply dflt = ipc("lan_http_request", {{"url", "http://10.213.0.7/silence"}});
  EXPECT_FALSE(dflt.ok);
  EXPECT_EQ(dflt.text, "Request failed: timed out after 8000 ms");
  EXPECT_GE(dflt.seconds, 7.5);
  EXPECT_LT(dflt.seconds, 8.0 + margin);
}

// A body that is always there to read: the time-out still ends the call, long before the
// size cap would. The time-out is a fraction of what reading the cap would take in this run.
TEST_F(LanHttp, ATimeOutHoldsAgainstABodyFasterThanItIsRead) {
  Reply ok = ipc("lan_http_request", {{"url", "http://10.213.0.7/ok"}});
  Reply big = ipc("lan_http_request", {{"url", "http://10.213.0.7/big20"}, {"timeoutMs", 60000}});
  ASSERT_TRUE(ok.ok && big.ok) << ok.text << big.text.substr(0, 200);
  // Subtracting the small call leaves the cost of the 20 MiB alone. With 2.1 s and 0.1 s that is
  // 0.1 s per MiB, giving a time-out of 400 ms, while reading up to the cap would take 6.4 s. The
  // floor of 0.001 covers a difference that is zero or negative through noise; the clamp below
  // then makes it 300 ms.
  const double per_mib = std::max(0.001, (big.seconds - ok.seconds) / 20);
  // About 4 MiB's worth of that body (a flood arrives a few times faster still): far below the
  // 64 MiB cap, well above a call's own cost.
  const auto timeout_ms = static_cast<std::int64_t>(std::clamp(per_mib * 4 * 1000, 300.0, 4000.0));
  const double margin = 0.5 + 3 * ok.seconds;
  for (const char* path : {"/flood", "/flood-chunked"}) {
    SCOPED_TRACE(path);
    Reply flood = ipc("lan_http_request", {{"url", std::string("http://10.213.0.7") + path},
                                           {"timeoutMs", timeout_ms}});
    // The exact text matters: a call stopped by the size cap fails too, but with "response body
    // exceeds 64 MiB".
    EXPECT_FALSE(flood.ok);
    EXPECT_EQ(flood.text,
              "Reading body failed: timed out after " + std::to_string(timeout_ms) + " ms");
    EXPECT_LT(flood.seconds, timeout_ms / 1000.0 + margin);
  }
}

TEST_F(LanHttp, OversizedBodiesAndAbsentListenersFail) {
  // A generous time-out: these cases are about the size limit, and 64 MiB may take longer
  // than the default 8 s on a loaded machine.
  EXPECT_EQ(call_fail({{"url", "http://10.213.0.7/big65"}, {"timeoutMs", 60000}}),
            "Reading body failed: response body exceeds 64 MiB");
  // No length is announced with this framing, so the limit has to be found by counting the bytes
  // as they arrive.
  EXPECT_EQ(call_fail({{"url", "http://10.213.0.7/big65close"}, {"timeoutMs", 60000}}),
            "Reading body failed: response body exceeds 64 MiB");
  // Nothing listens on port 81 of this address, so the connection itself is refused.
  EXPECT_EQ(call_fail({{"url", "http://10.213.0.7:81/"}}), "Request failed: connection refused");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  require_harness();  // before anything is sent

  netns({"addr", "lan", "10.213.0.10/24", "10.213.0.11/24", "192.168.33.1/24", "172.31.0.1/24",
         "169.254.1.1/16", "203.0.113.9/24"});
  netns({"addr", "app", "192.168.33.2/24", "172.31.0.2/24", "169.254.1.2/16"});
  // The process id keeps runs at the same time from sharing a file.
  const std::string hosts = "/tmp/bl-lan-http-hosts-" + std::to_string(getpid());
  // The temporary stream closes at the end of this statement, so the file is complete before netns
  // reads it.
  std::ofstream(hosts) << "127.0.0.1 dual.test\n::1 dual.test\n"
                          "10.213.0.10 two.test\n10.213.0.11 two.test\n"
                          "203.0.113.9 pub.test\n"
                          "10.213.0.7 xn--bcher-kva.test\n10.213.0.7 device.test\n"
                          "10.213.0.7 xn--mnchen-3ya.test\n";
  netns({"hosts", hosts});
  std::remove(hosts.c_str());

  lan = std::make_unique<Device>(
      "lan", std::vector<std::string>{"10.213.0.7:80", "10.213.0.10:80", "10.213.0.11:80",
                                      "192.168.33.1:80", "172.31.0.1:80", "169.254.1.1:80",
                                      "203.0.113.9:80"});
  // ::1 is listened on as well, so that a dial to an IPv6 target or to either address of dual.test
  // would be seen.
  loop = std::make_unique<Device>(
      "app", std::vector<std::string>{"127.0.0.2:8080", "127.0.0.1:8080", "127.0.0.1:80",
                                      "[::1]:80", "[::1]:8080"});
  lan->script(routes());
  loop->script(routes());
  int status = RUN_ALL_TESTS();
  lan.reset();
  loop.reset();
  return status;
}

// The address list is kept between calls; an address added or removed in this namespace must
// show in the very next call.
TEST(LocalAddresses, AChangeShowsInTheNextCall) {
  const Json probe = "10.213.77.1";
  auto has = [&] {
    const Json list = berthlark::net::local_ipv4s();
    return std::find(list.begin(), list.end(), probe) != list.end();
  };
  // Also the precondition: if the address were already there, adding it would prove nothing.
  ASSERT_FALSE(has());
  ASSERT_FALSE(has());  // a second call, answered from what was kept
  // A /32 on the loopback device brings in no further network. A status other than 0 stops the
  // test, since the address list would not have changed.
  ASSERT_EQ(std::system("ip addr add 10.213.77.1/32 dev lo"), 0);
  EXPECT_TRUE(has());
  // Asked twice, so that the new address is also in the list that is kept after the change.
  EXPECT_TRUE(has());
  // Checks removal in the same way and leaves the namespace as it was found.
  ASSERT_EQ(std::system("ip addr del 10.213.77.1/32 dev lo"), 0);
  EXPECT_FALSE(has());
}
