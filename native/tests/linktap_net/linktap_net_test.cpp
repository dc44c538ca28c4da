// The valve gateway commands and discovery on real sockets, inside the test network harness:
// this binary and berthlark-ipc in the app namespace, the gateway stand-in (.7 "A", .9 "B") and
// the mDNS responder in the lan namespace, .8 a host with nothing listening. scripts/test-linktap
// sets that up and passes the stand-ins' control address and logs in the environment.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "app/units.hpp"
#include "discovery/mdns.hpp"
#include "ipc/failure.hpp"
#include "linktap/linktap.hpp"
#include "runtime/runtime.hpp"
#include "support/child_output.hpp"
#include "support/http_exchange.hpp"

using berthlark::Json;
namespace ipc = berthlark::ipc;
namespace linktap = berthlark::linktap;
namespace mdns = berthlark::mdns;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kA = "10.213.0.7";
constexpr const char* kB = "10.213.0.9";
constexpr const char* kClosed = "10.213.0.8";  // a host with nothing on port 80
constexpr const char* kAbsent = "10.213.0.200";

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The harness's own guard: passes only inside its app namespace.
bool inside_harness() {
  std::string cmd = std::string(BERTHLARK_SOURCE_DIR) + "/scripts/netns guard";
  return std::system(cmd.c_str()) == 0;
}

// --- The stand-ins' control API (plain HTTP, one request per connection) ---------------------

std::string http_exchange(const std::string& method, const std::string& path,
                          const std::string& body = "") {
  std::string control = env("BL_LINKTAP_CONTROL");
  auto colon = control.rfind(':');
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(std::stoi(control.substr(colon + 1))));
  inet_pton(AF_INET, control.substr(0, colon).c_str(), &sa.sin_addr);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    throw std::runtime_error("control API unreachable at " + control);
  }
  return berthlark::test::http_exchange(fd, method, path, body);
}

void reset_stand_ins() { http_exchange("POST", "/__testbed/reset"); }

void set_reply(const std::string& gateway, const std::string& mode, const Json& extra = {}) {
  Json body = extra.is_object() ? extra : Json::object();
  body["gateway"] = gateway;
  body["mode"] = mode;
  std::string answer = http_exchange("POST", "/__testbed/reply", body.dump());
  ASSERT_EQ(answer, R"({"ok":true})") << mode;
}

Json logged_requests() {
  return Json::parse(http_exchange("GET", "/__testbed/requests"))["requests"];
}

std::string base64_decode(const std::string& in) {
  std::string out;
  int val = 0, bits = -8;
  for (unsigned char c : in) {
    int d = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (d < 0) continue;
    val = (val << 6) | d;
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((val >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

std::vector<Json> mdns_queries() {
  std::vector<Json> out;
  std::ifstream in(env("BL_MDNS_LOG"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(Json::parse(line));
  return out;
}

// --- Calls through the program's registry, in this process --------------------------------

struct Answer {
  bool ok = false;
  std::string text;  // the JSON text of the value, or the failure text
  double secs = 0;
  Json value() const { return Json::parse(text); }
};

ipc::Registry& registry() {
  static ipc::Registry r = berthlark::app::build_registry();
  return r;
}

std::future<Answer> call_async(const std::string& cmd, const Json& args = Json::object()) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  auto start = Clock::now();
  registry().invoke(cmd, args, ipc::CallContext{},
                    ipc::Reply(cmd, [promise, start](bool ok, std::string text) {
                      promise->set_value({ok, std::move(text), since(start)});
                    }));
  return future;
}

Answer call(const std::string& cmd, const Json& args = Json::object()) {
  return call_async(cmd, args).get();
}

Answer post(const std::string& ip, const std::string& payload) {
  return call("raw_linktap_post", {{"ip", ip}, {"payload", payload}});
}

// --- berthlark-ipc as a separate process ---------------------------------------------------

using ToolRun = berthlark::test::ChildOutput;

// Runs the tool; with `loopback_only` in a network namespace of its own that holds nothing but
// a loopback interface, made here for the one call (nothing can leave it).
ToolRun run_tool(const std::vector<std::string>& args, bool loopback_only = false) {
  std::vector<std::string> argv{BERTHLARK_IPC_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  return berthlark::test::run_collected(argv, 30000, [loopback_only] {
    if (!loopback_only) return;
    if (unshare(CLONE_NEWNET) != 0) _exit(120);
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    ifr.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
    if (s < 0 || ioctl(s, SIOCSIFFLAGS, &ifr) != 0) _exit(121);
    close(s);
  });
}

class Harness : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(inside_harness()) << "refusing to run: not inside the test network harness";
    reset_stand_ins();
  }
};

}  // namespace

// First, before any scan has asked the kernel about absent neighbours.
TEST_F(Harness, PostFailuresNameTheirStepAndKeepTheirLimits) {
  for (const char* bad : {"192.168.1.50:8080", "gw.local", "::1", "[::1]", "10.1", "010.0.0.1",
                          "10.213.0.9 ", "+10.213.0.9", "10.213.0.256", ""}) {
    Answer a = post(bad, R"({"cmd":0})");
    EXPECT_FALSE(a.ok) << bad;
    EXPECT_EQ(a.text, "Invalid IP: invalid socket address syntax") << bad;
  }

  set_reply(kB, "never-close", {{"body", R"({"ret":0)"}});
  auto refused = call_async("raw_linktap_post", {{"ip", kClosed}, {"payload", "{}"}});
  auto absent = call_async("raw_linktap_post", {{"ip", kAbsent}, {"payload", "{}"}});
  auto stalled = call_async("raw_linktap_post", {{"ip", kB}, {"payload", "{}"}});

  Answer r = refused.get();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "Failed to connect: Connection refused");
  EXPECT_LT(r.secs, 1.0);

  Answer a = absent.get();
  EXPECT_FALSE(a.ok);
  EXPECT_TRUE(a.text.starts_with("Failed to connect: ")) << a.text;
  EXPECT_GT(a.secs, 2.5);
  EXPECT_LT(a.secs, 4.5);

  Answer s = stalled.get();
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.text, "Failed to read: timed out after 5000 ms");
  EXPECT_GT(s.secs, 4.8);
  EXPECT_LT(s.secs, 7.0);
}

TEST_F(Harness, PostSendsExactlyTheRequestBytes) {
  const std::string payload = "{\"cmd\":7,\"gw_id\":\"GW1\",\"dev_id\":\"\xC3\x84\x31\"}";
  ASSERT_EQ(payload.size(), 38u);
  Answer a = post(kB, payload);
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.value(), R"({"ret":1,"msg":"unknown device"})");  // GW1 is not this gateway

  Json log = logged_requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["gateway"], kB);
  EXPECT_EQ(base64_decode(log[0]["rawBase64"].get<std::string>()),
            "POST /api.shtml HTTP/1.1\r\nHost: 10.213.0.9\r\nConnection: close\r\n"
            "Content-Type: application/json\r\nContent-Length: 38\r\n\r\n" +
                payload);
}

TEST_F(Harness, PostCutsTheBodyOutOfWhateverComesBack) {
  struct Case {
    const char* mode;
    Json extra;
    bool ok;
    std::string result;  // the reply text, or the failure text
  };
  const std::vector<Case> cases = {
      {"plain", {{"body", "  {\"ret\":0}  \n"}}, true, R"({"ret":0})"},
      {"lf", {{"body", R"({"a":1})"}}, true, R"({"a":1})"},
      {"bare", {{"body", "  raw text  "}}, true, "  raw text  "},
      {"plain",
       {{"status", "500 Internal Server Error"}, {"body", R"({"ret":1})"}},
       true,
       R"({"ret":1})"},
      {"padded", {{"body", R"({"gw_id":"B"})"}}, true, R"({"gw_id":"B"})"},
      {"html",
       {{"body", R"({"gw_id":"B"})"}},
       true,
       R"(<html><head><title>Gateway</title></head><body><pre>{"gw_id":"B"}</pre></body></html>)"},
      {"not-utf8", {}, false, "Failed to read: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    set_reply(kB, c.mode, c.extra);
    Answer a = post(kB, R"({"cmd":16})");
    EXPECT_EQ(a.ok, c.ok) << c.mode << ": " << a.text;
    EXPECT_EQ(a.ok ? a.value().get<std::string>() : a.text, c.result) << c.mode;
  }

  // The gateway's own answer, unwrapped by nothing: the valve list of "B".
  set_reply(kB, "plain");
  Answer list = post(kB, R"({"cmd":16})");
  ASSERT_TRUE(list.ok) << list.text;
  EXPECT_EQ(Json::parse(list.value().get<std::string>()),
            Json::parse(R"({"ret":0,"gw_id":"B","end_dev":["B200","B201"],)"
                        R"("dev_name":["Fresh Tank",""],"vol_unit":"L"})"));

  // The same road through berthlark-ipc.
  ToolRun tool = run_tool({"raw_linktap_post", R"({"ip":"10.213.0.9","payload":"{\"cmd\":0}"})"});
  EXPECT_EQ(tool.status, 0) << tool.err;
  EXPECT_EQ(tool.out, R"("{\"ret\":0}")");
}

TEST_F(Harness, ProbeLooksForTheGatewaysMarks) {
  struct Case {
    const char* mode;
    const char* body;
    bool gateway;
  };
  const std::vector<Case> cases = {
      {"plain", R"({"ret":0})", true},
      {"plain", R"({"result":"ok"})", true},
      {"plain", R"({"taplinkerId":"T1"})", true},
      {"html", R"({"gw_id":"X"})", true},
      {"plain", R"({"foo":1})", false},
      {"plain", "ret result", false},  // the words without their quotes
      {"not-listening", "", false},
  };
  for (const auto& c : cases) {
    set_reply(kB, c.mode, {{"body", c.body}});
    // The probe's own short limits count a stand-in stalled by a loaded machine as no gateway;
    // a gateway gets three tries, since that stall is not what these cases are about.
    bool found = linktap::probe_linktap_api(kB);
    for (int retry = 0; c.gateway && !found && retry < 2; ++retry)
      found = linktap::probe_linktap_api(kB);
    EXPECT_EQ(found, c.gateway) << c.mode << " " << c.body;
  }
  EXPECT_FALSE(linktap::probe_linktap_api(kClosed));
  EXPECT_FALSE(linktap::probe_linktap_api("fd00:213::1b"));

  // What arrived before the read limit still counts; silence does not.
  set_reply(kB, "never-close", {{"body", R"({"gw_id":"x")"}});
  set_reply(kA, "silent");
  auto start = Clock::now();
  auto open_ended = std::async(std::launch::async, [] { return linktap::probe_linktap_api(kB); });
  auto silent = std::async(std::launch::async, [] { return linktap::probe_linktap_api(kA); });
  EXPECT_TRUE(open_ended.get());
  EXPECT_FALSE(silent.get());
  EXPECT_GT(since(start), 1.9);
  EXPECT_LT(since(start), 3.5);
}

TEST_F(Harness, DiscoveryFindsTheFixturesGateways) {
  // All at once: each must keep its own window, and none may hold another up.
  auto mdns4 = call_async("discover_via_mdns", {{"timeoutSecs", 4}});
  auto mdns0 = call_async("discover_via_mdns", {{"timeoutSecs", 0}});
  auto mdns30 = call_async("discover_via_mdns", {{"timeoutSecs", 30}});
  auto scan = call_async("discover_via_subnet_scan");
  auto both = call_async("discover_gateway");
  auto tool_both = std::async(std::launch::async, [] { return run_tool({"discover_gateway"}); });

  Answer a0 = mdns0.get();
  EXPECT_TRUE(a0.ok) << a0.text;
  EXPECT_EQ(a0.text, "[]");
  EXPECT_LT(a0.secs, 2.0);  // well inside the shortest window: it waited for none

  Answer s = scan.get();
  ASSERT_TRUE(s.ok) << s.text;
  EXPECT_EQ(s.value(), Json::array({kA, kB}));
  EXPECT_LT(s.secs, 20.0);  // about one probe's connect limit, not 254 of them

  Answer a4 = mdns4.get();
  ASSERT_TRUE(a4.ok) << a4.text;
  EXPECT_EQ(a4.value(), Json::array({kB}));  // no printer, no AAAA-only gateway
  // Its own window, not the 10 s cap of the longest browse beside it.
  EXPECT_GT(a4.secs, 3.9);
  EXPECT_LT(a4.secs, 9.5);

  Answer b = both.get();
  ASSERT_TRUE(b.ok) << b.text;
  EXPECT_EQ(b.value(), Json::array({kB, kA}));  // mDNS hits first, then the scan's new ones
  EXPECT_LT(b.secs, 9.5);

  ToolRun t = tool_both.get();
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.out, R"(["10.213.0.9","10.213.0.7"])");

  Answer a30 = mdns30.get();
  ASSERT_TRUE(a30.ok) << a30.text;
  EXPECT_EQ(a30.value(), Json::array({kB}));
  EXPECT_GT(a30.secs, 9.9);
  EXPECT_LT(a30.secs, 25.0);  // capped at 10 s, not the 30 asked for
}

TEST_F(Harness, ScanLeavesTheWorkersFree) {
  auto scan_started = Clock::now();
  auto scan = call_async("discover_via_subnet_scan");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto posts_started = Clock::now();
  // The posts go to a closed port: the kernel refuses them at once, so their answers wait only
  // on the program's workers and never on a stand-in that a loaded machine slows down.
  std::vector<std::future<Answer>> posts;
  for (int i = 0; i < 20; ++i)
    posts.push_back(call_async("raw_linktap_post", {{"ip", kClosed}, {"payload", R"({"cmd":0})"}}));
  double last_post = 0;
  for (auto& p : posts) {
    Answer a = p.get();
    EXPECT_EQ(a.text, "Failed to connect: Connection refused");
    last_post = std::max(last_post, a.secs);
  }
  Answer s = scan.get();
  EXPECT_TRUE(s.ok);
  // Every post is answered while the scan still waits on its absent hosts (400 ms each at the
  // least): a scan that held the workers would answer them only after it ended. Measured
  // against the scan itself, so a machine that stalls both does not fail it.
  double posts_ended =
      std::chrono::duration<double>(posts_started - scan_started).count() + last_post;
  EXPECT_LT(posts_ended, s.secs) << "the last post ended " << posts_ended
                                 << " s after the scan began";
}

TEST_F(Harness, BrowseFollowsEveryStepAndSurvivesMalformedPackets) {
  // Before each answer the responder sends the fixture's malformed packets; one of them names
  // "LinkTap-Evil" at .7 in good records before a broken one, so a decoder that kept part of
  // a packet would list it.
  auto services = mdns::mdns_browse("_http._tcp.local.", std::chrono::milliseconds(2500));
  std::map<std::string, mdns::Service> by_name;
  for (const auto& s : services) by_name[s.full_name] = s;
  ASSERT_EQ(by_name.size(), 3u);
  const auto& b = by_name["LinkTap-GW-B._http._tcp.local."];
  EXPECT_EQ(b.host, "linktap-gw-b.local.");
  EXPECT_EQ(b.port, 80);
  EXPECT_EQ(b.addresses, std::vector<std::string>{kB});
  EXPECT_EQ(by_name["Office Printer._http._tcp.local."].addresses, std::vector<std::string>{kA});
  EXPECT_EQ(by_name["gw-1x._http._tcp.local."].addresses, std::vector<std::string>{"fd00:213::1b"});

  // "B" answers each question alone, so the browser asked for its SRV and then its addresses.
  bool asked_srv = false, asked_a = false;
  for (const auto& q : mdns_queries()) {
    for (const auto& question : q["questions"]) {
      asked_srv |= question["type"] == "SRV" && question["name"] == "LinkTap-GW-B._http._tcp.local";
      asked_a |= question["type"] == "A" && question["name"] == "linktap-gw-b.local";
    }
  }
  EXPECT_TRUE(asked_srv);
  EXPECT_TRUE(asked_a);
}

TEST_F(Harness, BrowseFromAnotherPortWhen5353IsTaken) {
  // A socket that holds 5353 without sharing it.
  int holder = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(5353);
  bool held = false;
  for (int i = 0; i < 50 && !held; ++i) {  // an earlier browse may still be closing its socket
    held = bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(held);
  std::size_t before = mdns_queries().size();
  auto services = mdns::mdns_browse("_http._tcp.local.", std::chrono::milliseconds(1500));
  close(holder);

  bool found = false;
  for (const auto& s : services)
    found |= s.full_name == "LinkTap-GW-B._http._tcp.local." &&
             s.addresses == std::vector<std::string>{kB};
  EXPECT_TRUE(found);
  auto queries = mdns_queries();
  ASSERT_GT(queries.size(), before);
  for (std::size_t i = before; i < queries.size(); ++i) EXPECT_NE(queries[i]["port"], 5353);
}

TEST_F(Harness, WithOnlyALoopbackTheScanFailsAndDiscoveryAnswersEmpty) {
  ToolRun scan = run_tool({"discover_via_subnet_scan"}, true);
  EXPECT_EQ(scan.status, 1);
  EXPECT_EQ(scan.err,
            "Could not determine local IP: The Local IP Address wasn't available in the network "
            "interfaces list/table");

  // Side by side, so both see the same load: the browse that fails at once, whose time is the
  // tool's own start (seconds on a loaded machine), is the measure of "at once".
  const auto start = Clock::now();
  auto timed = [start](std::vector<std::string> args) {
    ToolRun run = run_tool(args, true);
    return std::make_pair(run, since(start));
  };
  auto browse_run =
      std::async(std::launch::async, timed,
                 std::vector<std::string>{"discover_via_mdns", R"({"timeoutSecs":1})"});
  auto both_run =
      std::async(std::launch::async, timed, std::vector<std::string>{"discover_gateway"});
  const auto [browse, failing_at_once] = browse_run.get();
  const auto [both, answered] = both_run.get();
  EXPECT_EQ(browse.status, 1);
  EXPECT_EQ(browse.err, "mDNS browse error: no IPv4 interface is up and multicast-capable");
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.out, "[]");
  // Not after the browse's 4 s window (wall time, which load does not stretch); the margin
  // grows with the start's own time.
  EXPECT_LT(answered, 1.5 * failing_at_once + 3.0);
}

TEST_F(Harness, ASocketThatCannotBeMadeIsADaemonError) {
  // The runtime's reactor holds its descriptors before the limit comes down.
  boost::asio::ip::udp::socket warm(berthlark::runtime::Runtime::instance().io());
  // No descriptor left: the lowest free number becomes the limit.
  int lowest = dup(0);
  ASSERT_GE(lowest, 0);
  close(lowest);
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::string text;
  try {
    mdns::Browser::start("_http._tcp.local.");
  } catch (const ipc::Failure& f) {
    text = f.what();
  }
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(text, "mDNS daemon error: Too many open files");
}

int main(int argc, char** argv) {
  // Nothing is sent unless this runs inside the harness's app namespace.
  if (!inside_harness()) return 1;
  if (env("BL_LINKTAP_CONTROL").empty() || env("BL_MDNS_LOG").empty()) {
    fprintf(stderr, "run through scripts/test-linktap (the stand-ins' addresses are missing)\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
