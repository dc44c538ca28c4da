// Sensor-device discovery over real multicast, inside the test network harness: this binary
// and berthlark-ipc in the app namespace (10.213.0.1), the mDNS responder stand-in on the lan
// side answering from 10.213.0.7 with testbed/mdns/fixtures/shelly.json and announcing one
// device again from a second lan address, 10.213.0.10. Run by scripts/test-net inside a fresh
// pair.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "app/units.hpp"
#include "discovery/mdns.hpp"
#include "discovery/shelly.hpp"
#include "net/harness.hpp"
#include "support/event_recorder.hpp"

using berthlark::Json;
using berthlark::test::Answer;
using namespace berthlark::nettest;
namespace discovery = berthlark::discovery;
namespace ipc_ns = berthlark::ipc;
namespace mdns = berthlark::mdns;

namespace {

const std::string kPlus1pm = "shellyplus1pm-a8032ab12345";
const std::string kPlusHt = "shellyplusht-c4d8d5000001";

// Both devices, each once: the first with the addresses of its first answer (not those it
// announces later from .10 and then .11), in the order first resolved.
const std::string kBothDevices =
    R"([{"name":"shellyplus1pm-a8032ab12345._shelly._tcp.local.",)"
    R"("host":"shellyplus1pm-a8032ab12345.local","ips":["10.213.0.7","fd00:213::7"]},)"
    R"({"name":"shellyplusht-c4d8d5000001._shelly._tcp.local.",)"
    R"("host":"shellyplusht-c4d8d5000001.local","ips":["10.213.0.9"]}])";

const ipc_ns::Registry& registry() {
  static const ipc_ns::Registry r = berthlark::app::build_registry();
  return r;
}

Answer call(const Json& args) { return berthlark::test::call(registry(), "discover_shelly", args); }

std::future<Answer> call_async(const Json& args) {
  return std::async(std::launch::async, [args] { return call(args); });
}

// The hosts of a reply, in order.
std::vector<std::string> hosts(const std::string& reply) {
  std::vector<std::string> out;
  for (const auto& s : Json::parse(reply)) out.push_back(s["host"].get<std::string>());
  return out;
}

// Whether a socket of this namespace is bound to UDP port 5353.
bool mdns_port_bound() {
  std::ifstream in("/proc/net/udp");
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local;
    fields >> slot >> local;
    if (local.ends_with(":14E9")) return true;
  }
  return false;
}

// berthlark-ipc in a network namespace of its own, made for the one call, whose only interface
// is a loopback (up or down): nothing can leave it.
ProcessResult tool_alone(const Json& args, bool loopback_up) {
  const std::string cmd = "discover_shelly", text = args.dump();
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(120);
    if (loopback_up) {
      int s = socket(AF_INET, SOCK_DGRAM, 0);
      ifreq ifr{};
      std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
      ifr.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
      if (s < 0 || ioctl(s, SIOCSIFFLAGS, &ifr) != 0) _exit(121);
      close(s);
    }
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    execl(BERTHLARK_IPC, BERTHLARK_IPC, cmd.c_str(), text.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProcessResult r = berthlark::test::collect(pid, out_pipe[0], err_pipe[0], 30000);
  while (!r.err.empty() && r.err.back() == '\n') r.err.pop_back();
  return r;
}

}  // namespace

// First, before any responder runs in this pair.
TEST(ShellyDiscoveryAlone, WithNoResponderTheListIsEmptyAtTheDeadline) {
  Reply tool = ipc("discover_shelly", {{"timeoutSecs", 2}});
  EXPECT_TRUE(tool.ok) << tool.text;
  EXPECT_EQ(tool.text, "[]");
  EXPECT_GE(tool.seconds, 2.0);

  Answer in_process = call({{"timeoutSecs", 2}});
  EXPECT_TRUE(in_process.ok) << in_process.text;
  EXPECT_EQ(in_process.text, "[]");
  EXPECT_GE(in_process.seconds, 1.95);
  EXPECT_LT(in_process.seconds, 25.0);
}

TEST(ShellyDiscoveryAlone, WithoutAnInterfaceToAskOnItFailsAtOnce) {
  for (bool loopback_up : {true, false}) {
    ProcessResult r = tool_alone({{"timeoutSecs", 10}}, loopback_up);
    EXPECT_EQ(r.status, 1) << "loopback up: " << loopback_up << ", " << r.err;  // not a crash
    EXPECT_EQ(r.err, "mDNS browse error: no IPv4 interface is up and multicast-capable")
        << "loopback up: " << loopback_up;
  }
}

TEST(ShellyDiscoveryAlone, ASocketThatCannotBeMadeIsADaemonErrorAndTheNextCallRuns) {
  // A call first, so the runtime and the lane the next call lands on hold their descriptors
  // before the limit comes down.
  Answer warm = call({{"timeoutSecs", 0}});
  ASSERT_TRUE(warm.ok) << warm.text;
  // Its socket closes just after it answers: a descriptor freed under the limit would let the
  // next socket through.
  for (int i = 0; i < 500 && mdns_port_bound(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(mdns_port_bound());
  // No descriptor left: the lowest free number becomes the limit.
  int lowest = dup(0);
  ASSERT_GE(lowest, 0);
  close(lowest);
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  Answer starved = call({{"timeoutSecs", 1}});
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_FALSE(starved.ok);
  EXPECT_EQ(starved.text, "mDNS daemon error: Too many open files");

  Answer after = call({{"timeoutSecs", 1}});
  EXPECT_TRUE(after.ok) << after.text;
  EXPECT_EQ(after.text, "[]");
}

class ShellyDiscovery : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    responder =
        new MdnsResponder(source_dir() + "/testbed/mdns/fixtures/shelly.json", "10.213.0.7");
  }
  static void TearDownTestSuite() {
    delete responder;
    responder = nullptr;
  }
  static MdnsResponder* responder;
};
MdnsResponder* ShellyDiscovery::responder = nullptr;

// First with the responder: no announcement of an earlier browse can be in flight.
TEST_F(ShellyDiscovery, ListsEachDeviceOnceWithItsFirstAddresses) {
  // Before each answer the responder sends the fixture's malformed packets; one names
  // "shellyplus-evil" in good records before a broken one, so a decoder that kept part of a
  // packet would list it first.
  Reply r = ipc("discover_shelly", {{"timeoutSecs", 3}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, kBothDevices);
  EXPECT_GE(r.seconds, 3.0);

  // The split one: the browser asked for its SRV and then its address itself.
  bool asked_srv = false, asked_a = false;
  for (const auto& q : responder->queries()) {
    for (const auto& question : q.value("questions", Json::array())) {
      asked_srv |= question["type"] == "SRV" && question["name"] == kPlusHt + "._shelly._tcp.local";
      asked_a |= question["type"] == "A" && question["name"] == kPlusHt + ".local";
    }
  }
  EXPECT_TRUE(asked_srv);
  EXPECT_TRUE(asked_a);

  // The later announcements did reach this side: the same browse, folded instance by instance
  // as it stands at the end, holds the addresses the list above left out. Nothing else of the
  // type was announced, and the web-interface service is not of it.
  auto services = mdns::mdns_browse(discovery::kShellyServiceType, std::chrono::seconds(4));
  std::map<std::string, std::vector<std::string>> by_name;
  for (const auto& s : services) by_name[s.full_name] = s.addresses;
  ASSERT_EQ(by_name.size(), 2u);
  const auto& later = by_name[kPlus1pm + "._shelly._tcp.local."];
  for (const char* address : {"10.213.0.7", "10.213.0.10", "10.213.0.11"})
    EXPECT_NE(std::find(later.begin(), later.end(), address), later.end()) << address;
}

TEST_F(ShellyDiscovery, ArgumentsAreCheckedBeforeAnythingIsSent) {
  const std::size_t asked = responder->queries().size();
  const std::string not_integer =
      "discover_shelly: argument timeoutSecs must be an integer of 0 or more";
  const std::string missing = "discover_shelly: missing argument timeoutSecs";
  struct Case {
    Json args;
    const std::string& text;
  };
  for (const auto& c : std::vector<Case>{{{{"timeoutSecs", -1}}, not_integer},
                                         {{{"timeoutSecs", "3"}}, not_integer},
                                         {{{"timeoutSecs", 2.5}}, not_integer},
                                         {Json::object(), missing},
                                         {{{"timeoutSecs", nullptr}}, missing}}) {
    Reply r = ipc("discover_shelly", c.args);
    EXPECT_FALSE(r.ok) << c.args.dump();
    EXPECT_EQ(r.text, c.text) << c.args.dump();
  }
  EXPECT_EQ(responder->queries().size(), asked);
}

TEST_F(ShellyDiscovery, ZeroEndsAtOnceAndALongerWaitIsCutToTenSeconds) {
  // At once, side by side: each keeps its own window.
  auto capped = call_async({{"timeoutSecs", 30}});
  auto zero = call_async({{"timeoutSecs", 0}});
  auto tool_zero = std::async(std::launch::async, [] {
    return ipc("discover_shelly", {{"timeoutSecs", 0}});
  });

  Answer z = zero.get();
  EXPECT_TRUE(z.ok) << z.text;
  EXPECT_EQ(z.text, "[]");
  EXPECT_LT(z.seconds, 2.0);  // it waited for no answer

  Reply t = tool_zero.get();
  EXPECT_TRUE(t.ok) << t.text;
  EXPECT_EQ(t.text, "[]");

  Answer c = capped.get();
  ASSERT_TRUE(c.ok) << c.text;
  EXPECT_EQ(hosts(c.text), (std::vector<std::string>{kPlus1pm + ".local", kPlusHt + ".local"}));
  EXPECT_GT(c.seconds, 9.9);
  EXPECT_LT(c.seconds, 25.0);  // cut to 10 s, not the 30 asked for
}

int main(int argc, char** argv) {
  // Nothing is sent unless this runs inside the harness's app namespace.
  require_harness();
  netns({"addr", "lan", "10.213.0.10/24"});
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
