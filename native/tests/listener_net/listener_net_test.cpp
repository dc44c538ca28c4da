// The LAN listener on a real socket, inside a private network namespace.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/units.hpp"
#include "listener/listener.hpp"
#include "support/slow_peer.hpp"

using berthlark::Json;
namespace ipc = berthlark::ipc;

namespace {

// Drives the webhook listener over loopback TCP and checks both the bytes that come back and the
// events it raises. One server, started once for the suite, emits into a recorder shared by all
// tests, whose lock lets the server append while a test reads. Before each test the key is set to
// s3 and the recorder emptied, so event counts start at zero. Helpers send raw bytes and read
// until a close, a marker or a deadline; tests that follow a reply with a look at the recorder
// rely on the events being raised before the answer goes out.
class Recorder : public ipc::EventSink {
 public:
  // The payload is kept as its JSON text, so tests compare plain strings and a null payload shows
  // up as "null".
  void emit(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mu);
    events.emplace_back(event, payload.dump());
  }
  // Swaps in an empty list under a single lock, so an event that arrives meanwhile lands in this
  // batch or the next, and is neither lost nor seen twice.
  std::vector<std::pair<std::string, std::string>> take() {
    std::lock_guard lock(mu);
    return std::exchange(events, {});
  }
  std::size_t size() {
    std::lock_guard lock(mu);
    return events.size();
  }
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> events;
};

// The listener receives this sink once for the whole suite, so tests empty it and must not replace
// it.
std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
const char* kHost = "127.0.0.1";

// Returns -1 when the connection is refused; otherwise the caller owns the descriptor and must
// close it.
int connect_listener() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(berthlark::listener::kPort);
  inet_pton(AF_INET, kHost, &sa.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void send_all(int fd, const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    // MSG_NOSIGNAL turns a write to a connection the server has already closed into an error
    // return; without it SIGPIPE would end the whole test program. Giving up quietly is enough,
    // since the caller judges by the reply.
    ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

// Reads until the peer closes, `until` appears, or `ms` pass.
std::string read_some(int fd, int ms, const std::string& until = "") {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buf[8192];
  for (;;) {
    // The time left is worked out anew on each pass, so a peer that trickles bytes cannot stretch
    // the total beyond `ms`.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // Searches everything read so far, so a marker split across two reads is still found.
    if (!until.empty() && out.find(until) != std::string::npos) break;
  }
  return out;
}

// Reads until the server closes, so a reply on a connection that stays open costs the full 5 s.
// Callers either ask for the close or send something that leads to one.
std::string request(const std::string& raw) {
  int fd = connect_listener();
  if (fd < 0) return "connect failed";
  send_all(fd, raw);
  std::string out = read_some(fd, 5000);
  close(fd);
  return out;
}

// Writes `raw`, then reads until the server closes; "" with `closed` false when it did not
// close within 10 s.
std::string request_until_closed(const std::string& raw, bool& closed) {
  closed = false;
  int fd = connect_listener();
  if (fd < 0) return "connect failed";
  send_all(fd, raw);
  std::string out;
  char buf[8192];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Short waits bring the loop back to its deadline check even when nothing arrives.
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // An orderly end (0) and a reset (-1) both count as closed.
    if (n <= 0) {
      closed = true;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  // Whatever was read is returned either way; only `closed` tells a hang-up from a timeout.
  close(fd);
  return out;
}

// Moves on one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The target goes into the request line as it stands, so it must already be percent-encoded.
// Connection: close lets request() return as soon as the answer is complete.
std::string get(const std::string& target) {
  return request("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
}

// The registry lives only for this call, so the key takes effect through state the listener reads
// outside it. Waiting for the reply ensures that later requests meet the new key, and keeps `done`
// alive while the callback refers to it.
void hand_over(const std::string& key) {
  auto r = berthlark::app::build_registry();
  std::promise<void> done;
  r.invoke("set_listener_key", Json{{"key", key}}, ipc::CallContext{},
           ipc::Reply("set_listener_key", [&](bool, std::string) { done.set_value(); }));
  done.get_future().wait();
}

class Listener : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    berthlark::listener::start_webhook_server(recorder);
    // The port may not accept at once, so this tries for about 2 s (100 times 20 ms). If it never
    // opens, the tests themselves fail to connect.
    for (int i = 0; i < 100; ++i) {
      int fd = connect_listener();
      if (fd >= 0) {
        close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Tests may leave another key behind, so it is set again each time; the recorder is emptied
  // last, to start the test with no events.
  void SetUp() override {
    hand_over("s3");
    recorder->take();
  }
};

}  // namespace

TEST_F(Listener, AdmittedReportRaisesBothEventsInOrder) {
  std::string res =
      get("/api/shelly?vid=v_1&device=shellyplus1-abc&event=flood.alarm&ip=1.2.3.4&k=s3");
  EXPECT_TRUE(res.starts_with("HTTP/1.1 200 OK\r\n")) << res;
  EXPECT_NE(res.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
  EXPECT_TRUE(res.ends_with("\r\n\r\nOK"));
  auto ev = recorder->take();
  ASSERT_EQ(ev.size(), 2u);
  // The alarm comes first and carries no payload; the detailed report follows.
  EXPECT_EQ(ev[0], std::make_pair(std::string("flood-alarm"), std::string("null")));
  EXPECT_EQ(ev[1].second,
            R"({"device":"shellyplus1-abc","event":"flood.alarm","ip":"127.0.0.1","vid":"v_1"})");
}

TEST_F(Listener, KeyHandOverGovernsAdmission) {
  EXPECT_NE(get("/api/shelly?event=x&k=s3").find(" 200 "), std::string::npos);
  // An empty key shuts the door: a request with the former key gets 403, not free entry.
  hand_over("");
  std::string res = get("/api/shelly?event=x&k=s3");
  EXPECT_TRUE(res.starts_with("HTTP/1.1 403 Forbidden")) << res;
  EXPECT_TRUE(res.ends_with("Forbidden"));
  hand_over("other");
  EXPECT_NE(get("/api/shelly?event=x&k=other").find(" 200 "), std::string::npos);
  // x is not a flood word, so each of the two admitted reports raises one event, and the refused
  // one none.
  EXPECT_EQ(recorder->take().size(), 2u);
}

TEST_F(Listener, ExpectContinueThenTheAnswer) {
  int fd = connect_listener();
  ASSERT_GE(fd, 0);
  std::string body(100 * 1024, 'x');
  send_all(fd,
           "POST /api/shelly?vid=v_1&device=d&event=leak&k=s3 HTTP/1.1\r\nHost: x\r\n"
           "Expect: 100-continue\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
  // The body is held back until the interim answer arrives. Stopping at its blank line matters,
  // because the server is now waiting for the body and would leave this read to run out its 3 s.
  std::string first = read_some(fd, 3000, "\r\n\r\n");
  EXPECT_TRUE(first.starts_with("HTTP/1.1 100 Continue\r\n")) << first;
  send_all(fd, body);
  std::string rest = read_some(fd, 3000);
  close(fd);
  EXPECT_NE(rest.find("HTTP/1.1 200 OK"), std::string::npos) << rest;
  auto ev = recorder->take();
  // "leak" raises the alarm as well, so there are two events.
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].first, "flood-alarm");
}

TEST_F(Listener, OversizeHeaderAndBodyAreRefusedAndRaiseNothing) {
  // 9 KiB in one header line, against a header limit of 8 KiB. The key is valid, so only the size
  // can cause the refusal.
  std::string big_header(9 * 1024, 'a');
  std::string res = request(
      "GET /api/shelly?event=flood&k=s3 HTTP/1.1\r\nHost: x\r\nX-Big: " + big_header + "\r\n\r\n");
  EXPECT_TRUE(res.starts_with("HTTP/1.1 431 ")) << res.substr(0, 80);
  int fd = connect_listener();
  ASSERT_GE(fd, 0);
  // Announces 2 MiB but sends only 1 MiB and 4 KiB, so a listener that waited for the whole body
  // would never answer.
  send_all(fd, "POST /api/webhook/flood?k=s3 HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                   std::to_string(2 * 1024 * 1024) + "\r\n\r\n");
  send_all(fd, std::string(1024 * 1024 + 4096, 'y'));
  res = read_some(fd, 5000);
  close(fd);
  EXPECT_TRUE(res.starts_with("HTTP/1.1 413 ")) << res.substr(0, 80);
  EXPECT_EQ(recorder->size(), 0u);
}

TEST_F(Listener, KeepAliveServesSeveralReportsOnOneConnection) {
  int fd = connect_listener();
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 3; ++i) {
    // Without Connection: close the socket stays open for the next round, so the read below needs
    // its marker to end early.
    send_all(fd, "POST /api/webhook/flood?k=s3 HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_NE(read_some(fd, 3000, "OK").find("200 OK"), std::string::npos);
  }
  close(fd);
  // This route raises one event per report, unlike a flood report on /api/shelly, which raises
  // two.
  EXPECT_EQ(recorder->take().size(), 3u);
}

TEST_F(Listener, ConcurrentReportsKeepFloodAlarmsAhead) {
  constexpr int kReports = 200;
  std::vector<std::thread> senders;
  std::atomic<int> ok{0};
  for (int i = 0; i < kReports; ++i) {
    senders.emplace_back([i, &ok] {
      // Odd numbers are floods, so 100 of the 200 reports must raise an alarm.
      std::string event = i % 2 ? "flood.alarm" : "temperature.change";
      std::string res =
          get("/api/shelly?vid=v_1&device=d" + std::to_string(i) + "&event=" + event + "&k=s3");
      if (res.find("HTTP/1.1 200 OK") == 0) ++ok;
    });
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(ok.load(), kReports);
  auto ev = recorder->take();
  int floods = 0, flood_words = 0, shelly = 0;
  for (const auto& [name, payload] : ev) {
    if (name == "flood-alarm") {
      ++floods;
    } else {
      ++shelly;
      if (payload.find("flood.alarm") != std::string::npos) ++flood_words;
      // Events of different reports may interleave, so the pairs need not be adjacent. At each
      // point there must be at least as many alarms as flood reports seen: alarm, alarm, report,
      // report passes, while alarm, report, report fails at 1 against 2.
      EXPECT_GE(floods, flood_words);
    }
  }
  EXPECT_EQ(shelly, kReports);
  EXPECT_EQ(floods, kReports / 2);
}

TEST_F(Listener, SilentConnectionsDoNotBlockReportsAndAreClosed) {
  std::vector<int> silent;
  for (int i = 0; i < 20; ++i) {
    int fd = connect_listener();
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
  }
  // A GET on this route is answered 405, which already shows the listener serving while 20 idle
  // connections are open.
  EXPECT_NE(get("/api/webhook/flood?k=s3").find("405"), std::string::npos);
  EXPECT_NE(request("POST /api/webhook/flood?k=s3 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                    "Content-Length: 0\r\n\r\n")
                .find("200 OK"),
            std::string::npos);
  auto start = std::chrono::steady_clock::now();
  for (int fd : silent) {
    read_some(fd, 15000);  // returns when the server closes the connection
    close(fd);
  }
  // All 20 have been idle since before `start`, so their deadlines run side by side. A listener
  // that timed them out one after another would overrun this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

// A valid flood report after a hostile case: answered 200 with its two events.
void flood_report_is_served(const std::string& device) {
  std::string res = get("/api/shelly?vid=v_1&device=" + device + "&event=flood.alarm&k=s3");
  EXPECT_TRUE(res.starts_with("HTTP/1.1 200 OK\r\n")) << res;
  // Exactly two events also means that the case before left none behind. ASSERT_EQ ends only this
  // helper, before the indexing below; the calling test goes on.
  auto ev = recorder->take();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].first, "flood-alarm");
  EXPECT_EQ(ev[1].second,
            R"({"device":")" + device + R"(","event":"flood.alarm","ip":"127.0.0.1","vid":"v_1"})");
}

TEST_F(Listener, SlowOversizedPeersInRoundsLeaveTheListenerServing) {
  namespace t = berthlark::testing;
  for (int round = 0; round < 20; ++round) {
    auto seen = t::slow_flood(t::ipv4(kHost, berthlark::listener::kPort),
                              "GET /api/shelly?vid=v_1&event=flood.alarm&k=s3 HTTP/1.1", "x");
    ASSERT_EQ(seen.connected, 100) << "round " << round;
    int answered = 0;
    // A peer still writing when the server closes may get a reset that discards the reply, so not
    // every peer must see an answer. Any answer seen must be 431, and each round needs at least
    // one.
    for (const auto& [line, n] : seen.status_lines) {
      EXPECT_EQ(line, "HTTP/1.1 431 Request Header Fields Too Large") << "round " << round;
      answered += n;
    }
    EXPECT_GT(answered, 0) << "round " << round;
  }
  EXPECT_EQ(recorder->size(), 0u);
  flood_report_is_served("after-load");
}

// Senders that trickle a header under the limit past the 10 s request deadline: the deadline
// fires while their reads keep completing, each connection is closed without an answer, and
// the listener goes on serving.
TEST_F(Listener, SlowSendersPastTheRequestDeadlineAreClosedAndTheListenerServes) {
  namespace t = berthlark::testing;
  using namespace std::chrono_literals;
  // At most 4 bytes every 20 ms, until the listener has closed them all (16 s at the most):
  // well under the 8 KiB header limit.
  const t::SlowFlood load{
      .header_bytes = 64, .chunk = 4, .every = 20ms, .lasting = 16s, .until_closed = true};
  auto seen = t::slow_flood(t::ipv4(kHost, berthlark::listener::kPort),
                            "GET /api/shelly?vid=v_1&event=flood.alarm&k=s3 HTTP/1.1", "x", load);
  ASSERT_EQ(seen.connected, load.connections);
  EXPECT_EQ(seen.closed, load.connections);
  // The streamed text is evaluated only when the check fails, so begin() is read only when there
  // is an entry.
  EXPECT_TRUE(seen.status_lines.empty()) << seen.status_lines.begin()->first;
  EXPECT_EQ(recorder->size(), 0u);
  flood_report_is_served("after-slow-senders");
}

TEST_F(Listener, UnsafeFramingAndUnparseableRequestsGet400AndTheConnectionCloses) {
  // A complete report with the right key, placed behind a request whose framing is in doubt. If
  // the listener took it for a second request, it would raise an event and send a second answer.
  const std::string smuggled =
      "POST /api/webhook/flood?k=s3 HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
  // Left without its blank line, so each case can add its own framing headers.
  const std::string flood = "POST /api/webhook/flood?k=s3 HTTP/1.1\r\nHost: x\r\n";
  struct Case {
    const char* name;
    std::string raw;
  };
  // The first case carries a wrong key, so only the report hidden in its body could raise an
  // event. Where chunked meets a length of 5, the body "0\r\n\r\n" is exactly 5 bytes: both
  // readings end at the same place, with the hidden report next in line.
  const std::vector<Case> cases = {
      {"a gzip coding, a whole report as its body",
       "POST /api/webhook/flood?k=wrong HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n" +
           smuggled},
      {"chunked, then gzip", flood + "Transfer-Encoding: chunked, gzip\r\n\r\n" + smuggled},
      {"identity", flood + "Transfer-Encoding: identity\r\n\r\n" + smuggled},
      {"gzip and a length", flood + "Transfer-Encoding: gzip\r\nContent-Length: " +
                                std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled},
      {"chunked and a length",
       flood + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n" + smuggled},
      {"a length and chunked",
       flood + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled},
      {"a bad chunk size", flood + "Transfer-Encoding: chunked\r\n\r\nzz\r\n\r\n" + smuggled},
      {"two lengths that differ", flood + "Content-Length: 0\r\nContent-Length: 3\r\n\r\nabc"},
      {"a garbage request line", "\x16\x03\x01\x02\x05\x01\x05\x01\xfc\x03\x03\r\n\r\n"},
      {"no version", "GET /api/shelly?event=flood&k=s3\r\nHost: x\r\n\r\n"},
      {"an unknown version", "GET /api/shelly?event=flood&k=s3 HTTP/2.5x\r\nHost: x\r\n\r\n"},
      {"a header line without a colon",
       "GET /api/shelly?event=flood&k=s3 HTTP/1.1\r\nHost: x\r\nnot a header\r\n\r\n"},
      {"a space in a header name",
       "GET /api/shelly?event=flood&k=s3 HTTP/1.1\r\nHost: x\r\nX Bad: 1\r\n\r\n"},
      {"a bare LF line end", "GET /api/shelly?event=flood&k=s3 HTTP/1.1\nHost: x\n\n"},
      {"HTTP/1.1 without Host", "GET /api/shelly?event=flood&k=s3 HTTP/1.1\r\n\r\n"},
      {"HTTP/1.1 with two Host lines",
       "GET /api/shelly?event=flood&k=s3 HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n"},
  };
  for (const auto& c : cases) {
    bool closed = false;
    std::string res = request_until_closed(c.raw, closed);
    EXPECT_TRUE(res.starts_with("HTTP/1.1 400 Bad Request\r\n")) << c.name << ": " << res;
    EXPECT_NE(res.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << c.name;
    EXPECT_TRUE(res.ends_with("\r\n\r\nBad Request")) << c.name << ": " << res;
    // A second status line would be the answer to the hidden report.
    EXPECT_EQ(count(res, "HTTP/1."), 1u) << c.name << ": " << res;
    // The close matters as much as the 400: on a connection kept open, the bytes left over could
    // be read as the next request.
    EXPECT_TRUE(closed) << c.name;
    EXPECT_EQ(recorder->size(), 0u) << c.name;
    // Emptied after each case, so one that raises an event does not fail those after it.
    recorder->take();
  }
  flood_report_is_served("after-framing");
}

TEST_F(Listener, Http10WithoutHostAndChunkedBodiesAreServed) {
  EXPECT_TRUE(
      request("GET /api/shelly?event=x&k=s3 HTTP/1.0\r\n\r\n").starts_with("HTTP/1.0 200 OK\r\n"));
  // With chunked as the last coding the end of the body is certain, so this is served although
  // gzip is named and the body {} is not gzip data.
  EXPECT_TRUE(request("POST /api/webhook/flood?k=s3 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                      "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n")
                  .starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(recorder->take().size(), 2u);
}

TEST_F(Listener, AcceptingResumesAfterTheProcessRanOutOfDescriptors) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  // Sockets for the clients first: connecting needs no new descriptor, accepting does.
  std::vector<int> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // F_DUPFD from 0 returns the lowest free descriptor number, despite the variable's name.
  int highest = fcntl(0, F_DUPFD_CLOEXEC, 0);
  close(highest);
  rlimit lowered = before;
  // At most 64 numbers stay free below the new limit, so the fillers use them up quickly however
  // high the old limit was.
  lowered.rlim_cur = static_cast<rlim_t>(highest + 64);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<int> fillers;
  for (int fd; (fd = fcntl(0, F_DUPFD_CLOEXEC, 0)) >= 0;) fillers.push_back(fd);
  ASSERT_EQ(errno, EMFILE);
  auto to = berthlark::testing::ipv4(kHost, berthlark::listener::kPort);
  for (int fd : clients) {
    // The kernel completes the handshake from the listen queue, so connect succeeds and the
    // request waits in the socket before the server accepts anything.
    ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    send_all(fd, "POST /api/webhook/flood?k=s3 HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  }
  // The server tries to accept them and fails for a while.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // From here the clients send nothing more and no new connection comes, so the listener has to
  // take up the queued ones by itself.
  for (int fd : fillers) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  for (int fd : clients) {
    EXPECT_NE(read_some(fd, 10000, "OK").find("HTTP/1.1 200 OK"), std::string::npos);
    close(fd);
  }
  EXPECT_EQ(recorder->take().size(), clients.size());
  flood_report_is_served("after-shortage");
}

int main(int argc, char** argv) {
  // Binding 3030 is allowed only inside a namespace the harness made, never on the
  // machine's own: the current namespace must be one of the harness's named ones.
  struct stat self {};
  bool inside = false;
  // `inside` stays false when the namespace or the directory cannot be read, so a failed check
  // refuses to run.
  if (stat("/proc/self/ns/net", &self) == 0) {
    if (DIR* d = opendir("/run/netns")) {
      while (dirent* e = readdir(d)) {
        struct stat named {};
        std::string path = std::string("/run/netns/") + e->d_name;
        // The entries in /run/netns are mounts of the namespaces themselves, so equal inode and
        // device numbers mean the same namespace. Both are compared because an inode number is
        // unique only within its device.
        if (std::string_view(e->d_name).starts_with("bl") && stat(path.c_str(), &named) == 0 &&
            named.st_ino == self.st_ino && named.st_dev == self.st_dev) {
          inside = true;
        }
      }
      closedir(d);
    }
  }
  if (!inside) {
    fprintf(stderr, "refusing to run: not inside the test network harness\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
