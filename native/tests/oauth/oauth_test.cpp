// The OAuth redirect capture through the real registry, with a real browser as the visitor.
// Everything runs in a network namespace of its own (only `lo`, made by this program before
// any test starts), so nothing can reach another address and port 14205 is ours.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "app/units.hpp"
#include "oauth/capture.hpp"
#include "support/slow_peer.hpp"

using berthlark::Json;
namespace ipc = berthlark::ipc;
namespace oauth = berthlark::oauth;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Several cases spell this port out as text ("14205" in Host lines, URLs and error messages) and
// use 14206 as the port next to it, so a change here has to be made there too.
constexpr unsigned short kPort = 14205;

// One command's answer. On success `text` is the result as JSON, such as `14205` or `null`; on
// failure it is the plain error message.
struct Answer {
  bool ok;
  std::string text;
};

// The page's events, in arrival order.
class Recorder : public ipc::EventSink {
 public:
  // Stores the event under the lock before waking waiters, because the test thread may be inside
  // wait_for() or events() while a redirect is being delivered.
  void emit(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mu_);
    events_.emplace_back(event, payload);
    cv_.notify_all();
  }
  // Returns a copy, so a case can look through the events without holding the lock while more
  // arrive.
  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Waits for at least `n` events and returns false when `limit` passes first. More than `n` also
  // counts as success, so a case that needs an exact number checks the size afterwards.
  bool wait_for(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return events_.size() >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, Json>> events_;
};

// The program's registry, the plug-in's commands installed as start-up installs them.
class OAuthCapture : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each case, so each one gets its own registry, capture and
  // recorder. Without the recorder in the context the cases would have nowhere to look for
  // redirect events.
  void SetUp() override {
    oauth::install(registry_, std::make_shared<oauth::Capture>());
    ctx_.events = recorder_;
  }

  // Turns the callback-style invoke into a blocking call: the reply fulfils a promise and this
  // thread waits up to 10 seconds for it. Silence is recorded as a test failure and comes back as
  // a false answer, so a caller's ASSERT on `ok` stops the case.
  Answer call(const std::string& cmd, const Json& args) {
    std::promise<Answer> p;
    auto f = p.get_future();
    registry_.invoke(cmd, args, ctx_, ipc::Reply(cmd, [&p](bool ok, std::string t) {
                       p.set_value({ok, std::move(t)});
                     }));
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer from " << cmd;
      return {false, ""};
    }
    return f.get();
  }

  // Builds the nested argument object, for example {"config": {"ports": [14205], "response":
  // "Signed in"}}. `ports` is passed as ready JSON so a case can list one or several.
  Answer start(const Json& ports, const std::string& response = "Signed in") {
    return call("plugin:oauth|start", {{"config", {{"ports", ports}, {"response", response}}}});
  }

  Answer cancel(unsigned short port) { return call("plugin:oauth|cancel", {{"port", port}}); }

  // Cancels both ports a case may have started on, 14205 and its neighbour 14206, so the next case
  // finds them free. Cancelling a port that is not held just answers null, so no case has to say
  // which one it used.
  void TearDown() override {
    for (unsigned short port : {kPort, static_cast<unsigned short>(kPort + 1)}) cancel(port);
  }

  ipc::Registry registry_ = berthlark::app::build_registry();
  ipc::CallContext ctx_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

// An HTTP response flattened for comparison. Header names are looked up with exact case, and a
// header that was not sent reads as an empty text, which then fails the comparison.
struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

// One request written byte for byte (so Host and Origin are what the case says) to 127.0.0.1.
Reply raw_request(unsigned short port, const std::string& text) {
  // Each request gets its own connection and blocks until one whole response is parsed. The calls
  // without an error code throw, so a refused connection or a broken response fails the running
  // case.
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), port});
  asio::write(socket, asio::buffer(text));
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  Reply r;
  r.status = static_cast<int>(res.result_int());
  for (const auto& field : res) {
    r.headers[std::string(field.name_string())] = std::string(field.value());
  }
  r.body = res.body();
  return r;
}

// Content-Length is worked out from `body`, so the framing is right and a refusal comes from what
// the case changed. `extra` goes between two header lines and must therefore be whole lines, each
// ending in \r\n.
Reply post(unsigned short port, const std::string& body, const std::string& host,
           const std::string& extra = "", const std::string& target = "/__redirect") {
  return raw_request(port, "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra +
                               "Content-Type: text/plain;charset=UTF-8\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                               body);
}

// Sends the matching Host for `port`, for cases that look at the page and not at the Host check.
Reply get(unsigned short port, const std::string& target) {
  return raw_request(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                               std::to_string(port) + "\r\nConnection: close\r\n\r\n");
}

// The local address of every listening TCP socket of this process on `port`.
std::vector<std::string> listening_addresses(unsigned short port) {
  std::vector<std::string> out;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* e = readdir(dir)) {
    int fd = std::atoi(e->d_name);
    // Skips the standard streams, and also the "." and ".." entries, which atoi turns into 0.
    if (fd <= 2) continue;
    int listening = 0;
    socklen_t len = sizeof listening;
    // Descriptors that are not sockets, such as the one opened for this directory, fail the query;
    // connected sockets answer 0. Both are passed over.
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) continue;
    sockaddr_storage ss{};
    socklen_t sl = sizeof ss;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &sl) != 0) continue;
    if (ss.ss_family != AF_INET) {
      // A listening socket of another family is reported whatever its port, so an additional IPv6
      // listener would break the comparison with the single expected address.
      out.push_back("family " + std::to_string(ss.ss_family));
      continue;
    }
    auto* in = reinterpret_cast<sockaddr_in*>(&ss);
    if (ntohs(in->sin_port) != port) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    out.emplace_back(text);
  }
  closedir(dir);
  return out;
}

// A socket of "another program" holding 127.0.0.1:port; -1 when the port cannot be bound.
int hold_port(unsigned short port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Earlier cases leave connections in TIME_WAIT; a listener elsewhere still blocks the port.
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The listen matters as much as the bind: with SO_REUSEADDR on both sides Linux lets a second
  // socket bind the same address, unless the first one is listening.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string sha256_base64(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // The 32-byte digest becomes 44 characters of padded base64, the form a policy's sha256 source
  // uses. The buffer length includes the closing NUL, which ends the text on return. Needs
  // sodium_init(), which main calls before the tests.
  char out[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(out, sizeof out, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return out;
}

TEST_F(OAuthCapture, StartListensOnLoopbackAndServesTheEscapedPageUnderItsPolicy) {
  // The response text carries tags, an ampersand and quotes, so each kind of escaping can be seen
  // in the served page below.
  Answer a = start(Json::array({kPort}), "<b>Signed in</b> & \"done\"");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "14205");
  EXPECT_EQ(listening_addresses(kPort), std::vector<std::string>{"127.0.0.1"});

  // An arbitrary path with a query still gets the page, since a provider may send the browser back
  // to any address on this port.
  Reply page = get(kPort, "/any/path?x=1");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers["Content-Type"], "text/html; charset=utf-8");
  EXPECT_EQ(page.headers["Cache-Control"], "no-store");
  EXPECT_EQ(page.headers["Referrer-Policy"], "no-referrer");
  EXPECT_NE(page.body.find("&lt;b&gt;Signed in&lt;/b&gt; &amp; &quot;done&quot;"),
            std::string::npos);
  EXPECT_EQ(page.body.find("<b>"), std::string::npos);

  // One inline script, and the policy names exactly its hash.
  std::smatch m;
  // The hash is taken over the exact bytes between the tags, as a browser does it. A change of one
  // space in the script without a new hash would make the browser refuse to run it.
  ASSERT_TRUE(std::regex_search(page.body, m, std::regex("<script>([^<]*)</script>")));
  EXPECT_EQ(page.body.find("<script", m.position(0) + 1), std::string::npos);
  EXPECT_EQ(page.headers["Content-Security-Policy"], "default-src 'none'; script-src 'sha256-" +
                                                         sha256_base64(m[1].str()) +
                                                         "'; connect-src 'self'");
  // Fetching the page alone announces nothing; an event needs the POST that the page's script
  // sends.
  EXPECT_TRUE(recorder_->events().empty());
}

TEST_F(OAuthCapture, BrowserVisitPostsTheFullAddressWithItsFragment) {
  ASSERT_TRUE(start(Json::array({kPort}), "You can close this tab.").ok);
  // A browser does not send the part after # to the server. The tokens can therefore arrive only
  // if the served script really runs and posts the whole address.
  const std::string url =
      "http://127.0.0.1:14205/?authuser=0#id_token=eyJhbGciOiJub25lIn0.eyJzdWIiOiIxIn0.&state=" +
      std::string(64, 'a');
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char profile[] = "/tmp/oauth-chromium-XXXXXX";
  ASSERT_NE(mkdtemp(profile), nullptr);
  // The URL is in single quotes because & and # mean something to the shell. Virtual time gives
  // the page's script 5000 ms of page time to post before the DOM is dumped, and `timeout` ends a
  // browser that hangs.
  std::string line =
      "timeout 240 chromium --headless --no-sandbox --disable-gpu --dump-dom "
      "--virtual-time-budget=5000 --disable-background-networking --no-first-run "
      "--user-data-dir=" +
      std::string(profile) + " '" + url + "' 2>/dev/null";
  FILE* p = popen(line.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string dom;
  std::array<char, 4096> buf{};
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) dom.append(buf.data(), n);
  int status = pclose(p);
  // The profile is removed before the exit status is asserted, so a failed browser run leaves no
  // directory behind.
  std::system(("rm -rf " + std::string(profile)).c_str());
  ASSERT_EQ(WEXITSTATUS(status), 0) << "chromium failed (is it installed? scripts/install-deps)";
  EXPECT_NE(dom.find("You can close this tab."), std::string::npos) << dom;

  ASSERT_TRUE(recorder_->wait_for(1, std::chrono::seconds(10)));
  auto events = recorder_->events();
  ASSERT_GE(events.size(), 1u);
  EXPECT_EQ(events[0].first, "oauth://url");
  EXPECT_EQ(events[0].second, url);
}

TEST_F(OAuthCapture, OnlyARedirectForThisOriginBecomesAnEvent) {
  ASSERT_TRUE(start(Json::array({kPort})).ok);
  const std::string host = "127.0.0.1:14205";
  const std::string good = "http://127.0.0.1:14205/#id_token=a.b.&state=s";
  struct Case {
    const char* name;
    std::string body, host, extra, target;
    int status;
  };
  // Each row starts from an acceptable redirect and spoils one thing, so its status points at one
  // rule. Host must be the literal address and port, because other names can resolve to this
  // machine too. The oversized body is 24 bytes of address plus 8192 of filler, 8216 in all. Only
  // the wrong path gives 404; the rest give 400.
  const std::vector<Case> refused = {
      {"wrong Host", good, "localhost:14205", "", "/__redirect", 400},
      {"rebinding name", good, "evil.test:14205", "", "/__redirect", 400},
      {"other port in Host", good, "127.0.0.1:14206", "", "/__redirect", 400},
      {"foreign Origin", good, host, "Origin: https://evil.test\r\n", "/__redirect", 400},
      {"body for another origin", "http://127.0.0.1:14206/#id_token=a.b.", host, "", "/__redirect",
       400},
      {"body for another host", "http://localhost:14205/#id_token=a", host, "", "/__redirect", 400},
      {"body not a URL", "id_token=a.b.", host, "", "/__redirect", 400},
      {"body with a space", "http://127.0.0.1:14205/# id_token=a", host, "", "/__redirect", 400},
      {"body over 8 KiB", "http://127.0.0.1:14205/#" + std::string(8 * 1024, 'x'), host, "",
       "/__redirect", 400},
      {"header over 8 KiB", good, host, "X-Pad: " + std::string(9 * 1024, 'p') + "\r\n",
       "/__redirect", 400},
      {"other path", good, host, "", "/redirect", 404},
  };
  for (const auto& c : refused) {
    Reply r = post(kPort, c.body, c.host, c.extra, c.target);
    EXPECT_EQ(r.status, c.status) << c.name;
  }
  EXPECT_TRUE(recorder_->events().empty());

  // At the limit, from the page itself (its own Origin): delivered.
  std::string longest = "http://127.0.0.1:14205/#";
  // Pads the 24-byte prefix with 8168 characters to exactly 8192 bytes, the largest body accepted.
  // Together with the refused 8216-byte body this shows that the limit itself is still allowed.
  longest += std::string(8 * 1024 - longest.size(), 'y');
  EXPECT_EQ(post(kPort, good, host, "Origin: http://127.0.0.1:14205\r\n").status, 204);
  EXPECT_EQ(post(kPort, longest, host).status, 204);
  ASSERT_TRUE(recorder_->wait_for(2, std::chrono::seconds(5)));
  auto events = recorder_->events();
  // Exactly two events, in posting order. An event from a refused case that came late would show
  // up here as an extra one.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].second, good);
  EXPECT_EQ(events[1].second, longest);
  // Still listening after a redirect, until cancelled.
  EXPECT_EQ(get(kPort, "/").status, 200);
  EXPECT_EQ(raw_request(kPort,
                        "PUT / HTTP/1.1\r\nHost: 127.0.0.1:14205\r\nContent-Length: 0\r\n"
                        "Connection: close\r\n\r\n")
                .status,
            405);
}

// Reads what is left on a connection until the server closes it; false when it stays open.
bool closes_after(asio::ip::tcp::socket& socket, std::string& rest) {
  beast::error_code ec;
  char buf[4096];
  for (;;) {
    std::size_t n = socket.read_some(asio::buffer(buf), ec);
    // End of stream and reset both count as closed: a server that closes while request bytes are
    // still unread causes a reset instead of a clean end.
    if (ec) return ec == asio::error::eof || ec == asio::error::connection_reset;
    rest.append(buf, n);
  }
}

TEST_F(OAuthCapture, UnsafeFramingAndUnparseableRequestsGet400AndCloseWithNoEvent) {
  ASSERT_TRUE(start(Json::array({kPort})).ok);
  const std::string host = "Host: 127.0.0.1:14205\r\n";
  const std::string good = "http://127.0.0.1:14205/#id_token=a.b.&state=s";
  // A complete, acceptable redirect that most cases append to a bad request. If the server
  // misjudged where the bad request ends and read on, this would be answered with a second
  // response and raise an event.
  const std::string redirect = "POST /__redirect HTTP/1.1\r\n" + host +
                               "Content-Length: " + std::to_string(good.size()) + "\r\n\r\n" + good;
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"gzip", "POST /x HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip\r\n\r\n" + redirect},
      {"chunked, gzip",
       "POST /x HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked, gzip\r\n\r\n" + redirect},
      {"identity",
       "POST /x HTTP/1.1\r\n" + host + "Transfer-Encoding: identity\r\n\r\n" + redirect},
      {"a coding and a length", "POST /__redirect HTTP/1.1\r\n" + host +
                                    "Transfer-Encoding: gzip\r\nContent-Length: " +
                                    std::to_string(good.size()) + "\r\n\r\n" + good},
      {"a garbage request line", "hello there\r\n\r\n" + redirect},
      {"a header line without a colon", "GET / HTTP/1.1\r\n" + host + "oops\r\n\r\n" + redirect},
      {"no Host on HTTP/1.1", "GET / HTTP/1.1\r\n\r\n" + redirect},
      {"two Host lines", "GET / HTTP/1.1\r\n" + host + host + "\r\n" + redirect},
  };
  for (const auto& [name, raw] : cases) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), kPort});
    asio::write(socket, asio::buffer(raw));
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    EXPECT_EQ(res.result_int(), 400u) << name;
    EXPECT_EQ(res.body(), "Bad Request") << name;
    // The parser may have read beyond the first response. Those bytes are put in front of what is
    // still to come, so a second response cannot hide in the buffer.
    std::string rest(static_cast<const char*>(buffer.data().data()), buffer.size());
    EXPECT_TRUE(closes_after(socket, rest)) << name;
    EXPECT_EQ(rest, "") << name;
  }
  EXPECT_TRUE(recorder_->events().empty());
  // HTTP/1.0 does not require a Host line, so the request that is refused as 1.1 above gets the
  // page here.
  EXPECT_EQ(raw_request(kPort, "GET / HTTP/1.0\r\n\r\n").status, 200);
}

TEST_F(OAuthCapture, SlowOversizedPeersInRoundsLeaveAPendingSignInAbleToFinish) {
  namespace t = berthlark::testing;
  ASSERT_TRUE(start(Json::array({kPort})).ok);
  EXPECT_EQ(get(kPort, "/").status, 200);  // the browser tab has opened the page
  // Twenty rounds of 100 connections make 2000 in all. Repeating them shows whether the listener
  // recovers after each flood, as connections left behind in one round would add up in the next.
  for (int round = 0; round < 20; ++round) {
    auto seen =
        t::slow_flood(t::ipv4("127.0.0.1", kPort), "POST /__redirect HTTP/1.1", "127.0.0.1:14205");
    ASSERT_EQ(seen.connected, 100) << "round " << round;
    // Checks which status lines came back, not how many: anything other than a 400 fails, and a
    // peer that got no status line is not counted.
    for (const auto& [line, n] : seen.status_lines) {
      EXPECT_EQ(line, "HTTP/1.1 400 Bad Request") << "round " << round;
    }
  }
  EXPECT_TRUE(recorder_->events().empty());
  const std::string good = "http://127.0.0.1:14205/#id_token=a.b.&state=after-load";
  // The sign-in begun before the load must still complete on the same listener, with no new start
  // in between.
  EXPECT_EQ(post(kPort, good, "127.0.0.1:14205").status, 204);
  ASSERT_TRUE(recorder_->wait_for(1, std::chrono::seconds(10)));
  EXPECT_EQ(recorder_->events().at(0).second, good);
}

TEST_F(OAuthCapture, APortHeldElsewhereIsRefusedAndTheNextListedOneIsTaken) {
  int fd = hold_port(kPort);
  ASSERT_GE(fd, 0);
  Answer refused = start(Json::array({kPort}));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "Could not listen on 127.0.0.1:14205: Address already in use");

  // With 14205 still held, the list is tried in order and 14206 is taken. The answer is the port
  // actually in use, which the caller needs to build its redirect address.
  Answer next = start(Json::array({kPort, kPort + 1}));
  ASSERT_TRUE(next.ok) << next.text;
  EXPECT_EQ(next.text, "14206");
  close(fd);
}

TEST_F(OAuthCapture, CancelReleasesThePortAndRestartReplacesTheListener) {
  ASSERT_TRUE(start(Json::array({kPort}), "first").ok);
  // Starting again on a port this capture already holds replaces its listener and does not fail
  // with "Address already in use". The single address and the new page text show that the old one
  // is gone.
  Answer again = start(Json::array({kPort}), "second");
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_EQ(again.text, "14205");
  EXPECT_EQ(listening_addresses(kPort).size(), 1u);
  EXPECT_NE(get(kPort, "/").body.find("second"), std::string::npos);

  Answer c = cancel(kPort);
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.text, "null");
  EXPECT_TRUE(listening_addresses(kPort).empty());
  // Binding the port as another program would is the real proof of release; the descriptor check
  // above sees only this process.
  int fd = hold_port(kPort);
  EXPECT_GE(fd, 0) << "the port did not bind after cancel";
  if (fd >= 0) close(fd);
  // Not held (any more): still null.
  EXPECT_EQ(cancel(kPort).text, "null");
  EXPECT_EQ(cancel(kPort + 7).text, "null");
}

TEST_F(OAuthCapture, MalformedSettingsAreRefusedByName) {
  const std::string s = "plugin:oauth|start: argument ";
  // Each row gets a step further into the checks, from a missing config to a wrong response type,
  // and the text names the exact field. 70000 is above 65535, and "14205" is refused because a
  // text is not converted to a number.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::object(), "plugin:oauth|start: missing argument config"},
      {{{"config", "14205"}}, s + "config must be an object"},
      {{{"config", {{"response", "x"}}}}, s + "config.ports must list at least one port"},
      {{{"config", {{"ports", Json::array()}}}}, s + "config.ports must list at least one port"},
      {{{"config", {{"ports", {70000}}}}}, s + "config.ports must hold integers from 0 to 65535"},
      {{{"config", {{"ports", {"14205"}}}}}, s + "config.ports must hold integers from 0 to 65535"},
      {{{"config", {{"ports", {kPort}}, {"response", 5}}}}, s + "config.response must be a text"},
  };
  for (const auto& [args, text] : cases) {
    Answer a = call("plugin:oauth|start", args);
    EXPECT_FALSE(a.ok) << args.dump();
    EXPECT_EQ(a.text, text) << args.dump();
  }
  // None of the refused starts may leave a listener, not even the last one, whose port was valid.
  EXPECT_TRUE(listening_addresses(kPort).empty());
  EXPECT_EQ(call("plugin:oauth|cancel", Json::object()).text,
            "plugin:oauth|cancel: missing argument port");
}

// Brings `lo` up in the fresh namespace and checks that nothing else is there.
bool isolated_loopback() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq ifr{};
  std::snprintf(ifr.ifr_name, IFNAMSIZ, "lo");
  bool up = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP;
  up = up && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  close(fd);
  if (!up) return false;
  struct if_nameindex* names = if_nameindex();
  // The list ends with an entry whose name is null, so a null second name means `lo` is the only
  // interface.
  bool only_lo =
      names && names[0].if_name && std::string(names[0].if_name) == "lo" && !names[1].if_name;
  if_freenameindex(names);
  return only_lo;
}

}  // namespace

int main(int argc, char** argv) {
  // First run: start again inside a new user and network namespace.
  if (!std::getenv("BERTHLARK_OAUTH_NETNS")) {
    // The variable survives the exec and marks the second run. Without it each run would start
    // unshare again without end.
    setenv("BERTHLARK_OAUTH_NETNS", "1", 1);
    // `oauth_tests --x` becomes `unshare -rn -- oauth_tests --x`. -r maps the user to root in a
    // new user namespace, which gives the right to bring `lo` up; -n makes the network namespace;
    // -- keeps unshare from reading the test options as its own.
    std::vector<char*> args = {const_cast<char*>("unshare"), const_cast<char*>("-rn"),
                               const_cast<char*>("--")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    // Returns only when unshare could not be started, so the lines after it are the failure path.
    execvp("unshare", args.data());
    std::perror("oauth_tests: unshare -rn");
    return 1;
  }
  // Also catches a run where the variable was already set from outside and no namespace was made.
  if (!isolated_loopback()) {
    std::fputs("oauth_tests: not in a fresh network namespace with only lo; refusing to run\n",
               stderr);
    return 1;
  }
  if (sodium_init() < 0) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
