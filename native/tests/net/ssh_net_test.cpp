// The router SSH transport and the lockdown commands against SSH routers (testbed/ssh-router:
// OpenSSH or Dropbear under busybox with the uci stand-in) on the lan side of the harness pair,
// and one on the app side's loopback. Run by scripts/test-net inside a fresh pair.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "agent_install/agent_install.hpp"
#include "lockdown/lockdown.hpp"
#include "net/harness.hpp"
#include "ssh/host_keys.hpp"
#include "support/ssh_targets.hpp"

using berthlark::Json;
using namespace berthlark::nettest;
using namespace std::chrono_literals;
namespace agent = berthlark::agent_install;
namespace lockdown = berthlark::lockdown;
namespace ssh = berthlark::ssh;

namespace {

// The usual lan-side router address. Several expected messages and record lookups below spell it
// out instead of using this constant, so a change here has to be made there too.
const std::string kLan = "10.213.0.7";
const std::string kRefused =
    "The router refused the admin password over SSH — check the password, and that SSH access "
    "is enabled on the LAN.";
const std::string kBadMac = "An approved-device entry is not a valid hardware address.";

// A file that cannot be opened gives an empty string, not an error, so a host-key record that does
// not exist yet reads as one with no entries.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Drops every trailing newline. The start script's output is used as a path prefix, and a newline
// left on it would break each file name built from it.
std::string chomp(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// berthlark-ipc with a text reply decoded from its JSON.
Reply call(const std::string& cmd, const Json& args) {
  // Only a successful reply is JSON; an error's text is already plain and stays as it is. A
  // success whose JSON is not a string throws and so fails the test.
  Reply r = ipc(cmd, args);
  if (r.ok) r.text = Json::parse(r.text).get<std::string>();
  return r;
}

// Asked for at every use, not kept in a constant: main sets XDG_DATA_HOME only after the namespace
// constants are initialised.
std::string store_path() { return ssh::default_host_key_path(); }

// The record's lines for one address and port.
std::vector<std::string> entries(const std::string& who) {
  // All matching lines are kept, duplicates included, so that callers can check that an address
  // was recorded exactly once.
  std::vector<std::string> out;
  std::istringstream in(slurp(store_path()));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(who + " ", 0) == 0) out.push_back(line);
  return out;
}

// The whole record is read before the output stream truncates it, so the two steps must keep this
// order. Other routers' lines are written back unchanged, and an absent entry is no error.
void drop_entry(const std::string& who) {
  std::istringstream in(slurp(store_path()));
  std::string line, kept;
  while (std::getline(in, line))
    if (line.rfind(who + " ", 0) != 0) kept += line + "\n";
  std::ofstream(store_path()) << kept;
}

// One SSH router of testbed/ssh-router, stopped when it goes.
class Router {
 public:
  // Starts the server through the script, which prints the run directory on standard output; the
  // password, log, keys, knobs and reload snapshots are all reached through that path. A failed
  // start throws, and as the object was then never completed, the destructor does not run and no
  // stop is attempted.
  Router(const std::string& addr, int port, std::vector<std::string> more = {},
         std::string side = "lan")
      : addr_(addr), port_(port) {
    std::vector<std::string> argv{source_dir() + "/testbed/ssh-router/start",
                                  "--ns",
                                  side,
                                  "--addr",
                                  addr,
                                  "--port",
                                  std::to_string(port)};
    argv.insert(argv.end(), more.begin(), more.end());
    // Finds the server kind among the extra options, as public_key must read the two kinds' key
    // files differently. The i + 1 bound keeps a trailing "--server" without a value, or an empty
    // list, from reading past the end.
    for (std::size_t i = 0; i + 1 < more.size(); ++i)
      if (more[i] == "--server") dropbear_ = more[i + 1] == "dropbear";
    auto r = run_program(argv);
    if (r.status != 0) throw std::runtime_error("ssh-router start failed: " + r.err);
    run_ = chomp(r.out);
  }
  ~Router() { run_program({source_dir() + "/testbed/ssh-router/stop", run_}); }
  // Not copyable: the copy would hold the same run directory, and the first of the two to go would
  // stop the server under the other.
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  std::string password() const { return slurp(run_ + "/password"); }
  std::string log() const { return slurp(run_ + "/server.log"); }
  std::string file(const std::string& rel) const { return slurp(run_ + "/" + rel); }
  // Replaces the file's content. The directory must exist already, since an output stream does not
  // create one, and a failed write goes unreported.
  void put(const std::string& rel, const std::string& text) const {
    std::ofstream(run_ + "/" + rel) << text;
  }
  // Quick applies: the script's settling sleep is divided down.
  void fast() const { put("knobs/sleep-divisor", "100"); }
  // The form the host-key record uses. The port is always written, even 22, and this same text
  // appears in the changed-key message.
  std::string who() const { return "[" + addr_ + "]:" + std::to_string(port_); }
  int port() const { return port_; }
  const std::string& addr() const { return addr_; }
  // "<type> <base64>" of one of the router's host keys.
  std::string public_key(const std::string& type) const {
    std::string text;
    if (dropbear_) {
      // Dropbear keeps its keys in a format of its own, so its tool is asked for the public half.
      // It prints other lines around the key, hence the filter on the type prefixes.
      auto r = run_program({"dropbearkey", "-y", "-f", run_ + "/keys/" + type + ".dropbear"});
      std::istringstream in(r.out);
      std::string line;
      while (std::getline(in, line))
        if (line.rfind("ssh-", 0) == 0 || line.rfind("ecdsa-", 0) == 0) text = line;
    } else {
      text = file("keys/" + type + ".pub");
    }
    // Keeps the first two fields and drops the trailing comment of a public key line, as the
    // record holds only the type and the base64 text.
    std::istringstream fields(text);
    std::string t, k;
    fields >> t >> k;
    return t + " " + k;
  }
  // Snapshots are numbered from 0, one for each reload, and counting stops at the first missing
  // number. The size of the result is therefore the number of reloads so far.
  std::vector<std::string> reloads() const {
    std::vector<std::string> out;
    for (int i = 0; std::filesystem::exists(run_ + "/reloads/" + std::to_string(i)); ++i)
      out.push_back(file("reloads/" + std::to_string(i)));
    return out;
  }

  // Arguments that reach this router, with `more` laid over them: passing {"password", "wrong"}
  // replaces the real password and leaves the rest. Port 22 is left out, so routers on it also
  // exercise the default port.
  Json args(Json more = Json::object()) const {
    Json a = {{"host", addr_}, {"password", password()}};
    if (port_ != 22) a["port"] = port_;
    for (auto& [k, v] : more.items()) a[k] = v;
    return a;
  }
  Reply read() const { return call("read_lockdown", args()); }
  Reply apply(bool on, const std::vector<std::string>& macs) const {
    return call("apply_lockdown", args({{"catchAll", on}, {"allowMacs", macs}}));
  }
  // A command on the router through the transport itself (agent profile).
  std::string sh(const std::string& command) const {
    auto s = agent::connect_router(addr_, port_, password());
    if (!s) throw std::runtime_error(s.error());
    auto out = agent::run_remote(*s.value(), command);
    if (!out) throw std::runtime_error(out.error());
    return out.value().text;
  }

 private:
  std::string addr_;
  int port_;
  bool dropbear_ = false;
  std::string run_;
};

// Distinct, valid lower-case addresses with the index in the last two bytes: 64 gives
// 02:00:00:00:00:40 and 300 gives 02:00:00:00:01:2c.
std::vector<std::string> macs(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "02:00:00:00:%02x:%02x", i / 256, i % 256);
    out.push_back(buf);
  }
  return out;
}

// The dump a router shows after an apply: the hand-written rule's src_mac line (the fixture
// "guest" has it at rule 1), then the new rules from index `base` on.
std::string expected_dump(bool guest, bool block_tv, bool on, const std::vector<std::string>& m,
                          int base) {
  std::string out;
  if (block_tv) out += "firewall.@rule[1].src_mac='11:22:33:44:55:66'\n";
  int n = base;
  // Each call takes the next rule index, so the order of calls is the order of rules in the
  // configuration. An empty address stands for a deny rule, which has a name line but no src_mac
  // line.
  auto rule = [&](const std::string& name, const std::string& mac) {
    const std::string at = "firewall.@rule[" + std::to_string(n++) + "].";
    out += at + "name='" + name + "'\n";
    if (!mac.empty()) out += at + "src_mac='" + mac + "'\n";
  };
  // With the guest network every device takes two rules. For four devices and base 6, device 0 is
  // at 6 and 7, device 3 at 12 and 13, and the two deny rules follow at 14 and 15. Without it the
  // four are at base to base + 3 and the single deny rule comes next.
  if (on) {
    for (std::size_t i = 0; i < m.size(); ++i) {
      rule("zorv_lk_allow_" + std::to_string(i), m[i]);
      if (guest) rule("zorv_lk_allow_g" + std::to_string(i), m[i]);
    }
    rule("zorv_lk_deny", "");
    if (guest) rule("zorv_lk_deny_guest", "");
  }
  // The marker stands in for an empty dump. A src_mac line of a hand-written rule is enough to
  // suppress it, even with the lockdown off.
  return out.empty() ? "ZORV_LK_NONE\n" : out;
}

// Reduces a full configuration listing to the lines a lockdown dump holds, so a reload snapshot
// can be compared with expected_dump. Order is kept, and a line that matches both words is taken
// once.
std::string dump_of(const std::string& show) {
  std::istringstream in(show);
  std::string line, out;
  while (std::getline(in, line))
    if (line.find("zorv_lk") != std::string::npos || line.find("src_mac") != std::string::npos)
      out += line + "\n";
  return out.empty() ? "ZORV_LK_NONE\n" : out;
}

// The dump of the fixture "guest" as it starts: old lockdown rules at 2, 5 and 7.
const std::string kFixtureDump =
    "firewall.@rule[1].src_mac='11:22:33:44:55:66'\n"
    "firewall.@rule[2].name='zorv_lk_allow_0'\n"
    "firewall.@rule[2].src_mac='de:ad:be:ef:00:01'\n"
    "firewall.@rule[5].name='zorv_lk_deny_all'\n"
    "firewall.@rule[7].name='zorv_lk_deny'\n";

const std::vector<std::string> kFour = {"00:1a:2b:3c:4d:5e", "00:1a:2b:3c:4d:5f",
                                        "a4:83:e7:00:00:01", "f0:18:98:aa:bb:cc"};

TEST(SshTarget, RefusalsNeverConnect) {
  Router r(kLan, 22);
  // Taken after the start, so that whatever the server logs while starting does not count as a
  // connection.
  const std::string before = r.log();
  for (const auto& c : berthlark::testing::ssh_target_cases()) {
    // Cases with an empty error are the accepted hosts; only the refused ones belong here.
    if (c.error.empty()) continue;
    for (const char* cmd : {"read_lockdown", "apply_lockdown"}) {
      // Everything but the host is valid, the password included, so the host alone can be the
      // cause of the refusal. Both commands get the same object, although reading has no use for
      // the last two fields.
      Json a = {{"host", c.host},
                {"password", r.password()},
                {"catchAll", true},
                {"allowMacs", Json::array()}};
      auto reply = call(cmd, a);
      EXPECT_FALSE(reply.ok) << cmd << " " << c.host;
      EXPECT_EQ(reply.text, c.error) << cmd;
    }
    auto direct = agent::connect_router(c.host, std::nullopt, r.password());
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(direct.error(), c.error);
  }
  EXPECT_EQ(r.log(), before);  // nothing reached the router
}

TEST(SshTarget, LanRangesAreAdmittedAndNoPortMeans22) {
  Router r22(kLan, 22);
  Router edge("172.31.255.254", 22), link("169.254.1.1", 22), loop("127.0.0.1", 22, {}, "app");
  for (const Router* r : {&r22, &edge, &link, &loop}) {
    auto reply = r->read();
    EXPECT_TRUE(reply.ok) << r->addr() << ": " << reply.text;
    EXPECT_EQ(reply.text, kFixtureDump);
  }
  // An explicit null must mean the same as a missing port. It reaches the same router as before,
  // so the record still has one entry, filed under port 22.
  Json null_port = r22.args();
  null_port["port"] = nullptr;
  auto reply = call("read_lockdown", null_port);
  EXPECT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(entries("[10.213.0.7]:22").size(), 1u);
}

TEST(SshTransport, ClosedPortFailsAtOnceAndWrongPasswordIsRefused) {
  Router r(kLan, 2101);
  // What a call of the tool costs in this run when it fails before any connection: its start,
  // seconds on a loaded machine.
  auto refused = call("read_lockdown", {{"host", kLan}});
  EXPECT_FALSE(refused.ok);
  auto closed = call("read_lockdown", {{"host", kLan}, {"password", "x"}, {"port", 2999}});
  EXPECT_FALSE(closed.ok);
  EXPECT_EQ(closed.text.rfind("Could not open an SSH connection to 10.213.0.7: ", 0), 0u)
      << closed.text;
  // Something must follow the prefix: the message has to carry the underlying reason.
  EXPECT_GT(closed.text.size(),
            std::string("Could not open an SSH connection to 10.213.0.7: ").size());
  EXPECT_LT(closed.seconds, 2 * refused.seconds + 3);  // at once, not at the 15 s connect limit

  auto wrong = call("read_lockdown", r.args({{"password", "not-the-password"}}));
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.text, kRefused);
}

// `key` is the name the start script and key files use, `type` the algorithm name written in the
// record. Ports differ between the cases, so one case's recorded key cannot clash with another's.
struct KeyCase {
  std::string server, key, type;
  int port;
};

class HostKeys : public ::testing::TestWithParam<KeyCase> {};

// First contact records; a new key after a restart is refused before any password; deleting
// the line lets the new key be recorded.
TEST_P(HostKeys, RecordedOnceAndAChangeIsRefusedBeforeSignIn) {
  const auto& c = GetParam();
  const std::vector<std::string> opts = {"--server", c.server, "--key", c.key};
  std::string first;
  // Earlier tests may have recorded another router's key for this port, as port 22 is used above.
  // A leftover line would turn the first contact below into a changed-key refusal.
  drop_entry("[10.213.0.7]:" + std::to_string(c.port));
  {
    // The inner scope stops this router before the second one starts on the same address and port.
    Router r(kLan, c.port, opts);
    auto reply = r.read();
    ASSERT_TRUE(reply.ok) << reply.text;
    auto e = entries(r.who());
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0], r.who() + " " + r.public_key(c.key));
    EXPECT_EQ(e[0].substr(r.who().size() + 1, c.type.size() + 1), c.type + " ");
    first = e[0];
    struct stat st {};
    ASSERT_EQ(stat(store_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(r.read().ok);  // the same key again
  }
  Router r(kLan, c.port, opts);  // a new key at the same address and port
  auto reply = r.read();
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text,
            "Could not open an SSH connection to 10.213.0.7: The router's SSH host key has "
            "changed since it was first recorded, so the connection was refused. Clear the "
            "recorded key only if the router was reset or replaced: delete the line for " +
                r.who() + " in " + store_path() + ".");
  // The refused contact must neither replace the recorded key nor add the new one beside it;
  // otherwise the next call would be let through.
  EXPECT_EQ(entries(r.who()), std::vector<std::string>{first});
  const std::string log = r.log();
  // Leaving off the first letter matches both "Password" and "password". No such line in the
  // server's log shows that the client broke off before offering one.
  EXPECT_EQ(log.find("assword"), std::string::npos) << log;
  EXPECT_FALSE(r.apply(true, {}).ok);

  drop_entry(r.who());
  reply = r.read();
  EXPECT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(entries(r.who()), std::vector<std::string>{r.who() + " " + r.public_key(c.key)});
}

// The port is part of the test name because OpenSSH with ed25519 occurs twice, on 22 and 2222, and
// names within a suite must be unique.
INSTANTIATE_TEST_SUITE_P(Servers, HostKeys,
                         ::testing::Values(KeyCase{"openssh", "ed25519", "ssh-ed25519", 22},
                                           KeyCase{"openssh", "rsa", "ssh-rsa", 2201},
                                           KeyCase{"openssh", "ecdsa", "ecdsa-sha2-nistp256", 2202},
                                           KeyCase{"openssh", "ed25519", "ssh-ed25519", 2222},
                                           KeyCase{"dropbear", "ed25519", "ssh-ed25519", 2211},
                                           KeyCase{"dropbear", "rsa", "ssh-rsa", 2212}),
                         [](const auto& info) {
                           return info.param.server + "_" + info.param.key + "_" +
                                  std::to_string(info.param.port);
                         });

TEST(HostKeysMore, SeveralKeysShowTheRecordedOne) {
  Router r(kLan, 2231, {"--key", "rsa", "--key", "ed25519"});
  // Recorded as RSA (say by an earlier firmware): the RSA key must be what the router shows.
  {
    // The directory is missing if this test is the first to touch the record, for example when run
    // through a filter. The line is then appended so that other routers' entries survive.
    std::filesystem::create_directories(std::filesystem::path(store_path()).parent_path());
    std::ofstream(store_path(), std::ios::app) << r.who() << " " << r.public_key("rsa") << "\n";
  }
  // The client has to ask for the recorded RSA type. Left to its first choice it would be shown
  // the ed25519 key, which does not match the record, and the router would seem to have changed.
  for (int i = 0; i < 3; ++i) {
    auto reply = r.read();
    EXPECT_TRUE(reply.ok) << reply.text;
  }
  // First contact records ed25519 (the client's first choice) and passes from then on.
  Router both(kLan, 2232, {"--key", "ed25519", "--key", "rsa"});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(both.read().ok);
  EXPECT_EQ(entries(both.who()),
            std::vector<std::string>{both.who() + " " + both.public_key("ed25519")});
}

TEST(HostKeysMore, ConcurrentFirstContactsRecordOneEntry) {
  Router r(kLan, 2240);
  // Declared after the router, so these futures, which wait for their threads when destroyed, are
  // gone before it stops. The explicit async policy matters: deferred calls would run one by one
  // in get() and never race for the record.
  std::vector<std::future<Reply>> calls;
  for (int i = 0; i < 8; ++i)
    calls.push_back(std::async(std::launch::async, [&r] { return r.read(); }));
  for (auto& c : calls) {
    auto reply = c.get();
    EXPECT_TRUE(reply.ok) << reply.text;
  }
  EXPECT_EQ(entries(r.who()).size(), 1u);
}

TEST(RunRemote, OutputIsEverythingPrintedWhateverTheStatus) {
  Router r(kLan, 2301);
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string command, text;
  };
  // A non-zero status is no error, and both output streams are merged in order of arrival. Bytes
  // C3 and A9 are one character sent in two pieces 0.3 s apart, so decoding has to wait for the
  // second; C3 followed by "x" can never be completed and becomes the replacement character.
  const std::vector<Case> cases = {
      {"echo oops >&2; exit 3", "oops\n"},
      {"true", ""},
      {"printf '\\303'; sleep 0.3; printf '\\251'", "\xC3\xA9"},
      {"printf '\\303x'", fffd + "x"},
      {"printf out; printf err >&2; sleep 0.2; printf ' more'", "outerr more"},
  };
  for (const auto& c : cases) {
    auto s = agent::connect_router(kLan, r.port(), r.password());
    ASSERT_TRUE(s.ok()) << s.error();
    auto out = agent::run_remote(*s.value(), c.command);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out.value().text, c.text) << c.command;
    EXPECT_EQ(out.value().ending, ssh::Ending::closed);
  }
  // A script of 1 MiB on standard input runs to its end.
  std::string script;
  while (script.size() < (1u << 20)) script += ": filler line to make the script long ........\n";
  // The sum is worked out by the remote shell, so "end-42" can come only from the last line being
  // executed, not from script text echoed back. The filler lines are no-ops and print nothing.
  script += "echo end-$((40+2))\n";
  auto s = agent::connect_router(kLan, r.port(), r.password());
  ASSERT_TRUE(s.ok()) << s.error();
  auto out = agent::run_remote(*s.value(), "sh -s", script);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out.value().text, "end-42\n");
}

TEST(RunRemote, NoSessionsAllowed) {
  Router r(kLan, 2302, {"--max-sessions", "0"});
  auto s = agent::connect_router(kLan, r.port(), r.password());
  // Sign-in must still succeed with no sessions allowed, which places the failure in run_remote
  // and not in the connect.
  ASSERT_TRUE(s.ok()) << s.error();
  auto out = agent::run_remote(*s.value(), "true");
  ASSERT_FALSE(out.ok());
  const std::string prefix = "Could not open a session on the router: ";
  EXPECT_EQ(out.error().rfind(prefix, 0), 0u) << out.error();
  EXPECT_GT(out.error().size(), prefix.size());
}

// A server that cannot start the command (Dropbear with too few open files for the command's
// pipes; signing in still fits) refuses the exec: an error, not empty output.
TEST(RunRemote, ARefusedExecFails) {
  Router r(kLan, 2303, {"--server", "dropbear", "--max-files", "10"});
  auto s = agent::connect_router(kLan, r.port(), r.password());
  ASSERT_TRUE(s.ok()) << s.error();
  auto out = agent::run_remote(*s.value(), "echo ran");
  ASSERT_FALSE(out.ok()) << out.value().text;
  const std::string prefix = "Could not run a command on the router: ";
  EXPECT_EQ(out.error().rfind(prefix, 0), 0u) << out.error();
  EXPECT_GT(out.error().size(), prefix.size());
}

// Every case that waits out a real time-out, run at once.
TEST(Silence, TimeOutsHoldTheirBounds) {
  Device silent("lan", {"10.213.0.7:2400"});  // takes the connection, never says a word
  Router agent_r(kLan, 2401), slow_reload(kLan, 2402, {"--fixture", "noguest"}),
      slower_reload(kLan, 2403), hang(kLan, 2404);
  // The script says nothing from its start to the mark after the reload and its 11 s wait: 31 s
  // of silence with a 20 s reload, 51 s with a 40 s one, against the 45 s limit. A loaded
  // machine's uci calls add to the first, so that router has the smaller fixture (fewer calls
  // before the reload).
  slow_reload.put("knobs/reload-delay", "20");
  slower_reload.put("knobs/reload-delay", "40");
  // Longer than the 45 s silence limit, so the read gives up while the listing is still held back.
  hang.put("uci/knobs/show-hang", "50");

  using Timed = std::pair<Reply, double>;
  // Each case gets a thread of its own, so the test lasts about as long as its slowest case and
  // not their sum. The lambdas refer to the routers above, which must outlive the futures.
  auto timed = [](std::function<Reply()> f) {
    return std::async(std::launch::async, [f] { return f(); });
  };
  auto to_silent = timed([] {
    return call("read_lockdown", {{"host", kLan}, {"password", "x"}, {"port", 2400}});
  });
  auto to_nobody = timed([] {
    return call("read_lockdown", {{"host", "10.213.0.99"}, {"password", "x"}});
  });
  auto reload20 = timed([&] { return slow_reload.apply(true, {"00:1a:2b:3c:4d:5e"}); });
  auto reload40 = timed([&] { return slower_reload.apply(true, {"00:1a:2b:3c:4d:5e"}); });
  auto hung = timed([&] { return hang.read(); });
  // Runs in this process and not through the command-line client, so it keeps its own time,
  // counted from before the connect. The reply's ok field is reused to say whether the channel
  // ended by silence. The 35 s sleep outlasts the agent profile's limit, so "late" is not seen
  // while "early" is kept.
  auto early = std::async(std::launch::async, [&] {
    auto started = std::chrono::steady_clock::now();
    auto s = agent::connect_router(kLan, agent_r.port(), agent_r.password());
    if (!s) return Timed{Reply{false, s.error(), 0}, 0};
    auto out = agent::run_remote(*s.value(), "echo early; sleep 35; echo late");
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!out) return Timed{Reply{false, out.error(), secs}, secs};
    return Timed{Reply{out.value().ending == ssh::Ending::silent, out.value().text, secs}, secs};
  });

  for (auto* f : {&to_silent, &to_nobody}) {
    auto reply = f->get();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text.rfind("Timed out connecting to ", 0), 0u) << reply.text;
    EXPECT_NE(reply.text.find(" — is SSH enabled on the router?"), std::string::npos);
    // The upper bounds only show that the time-out fires; a loaded machine adds seconds to
    // starting the command-line client and to the key exchange.
    EXPECT_GE(reply.seconds, 14.5);
    EXPECT_LE(reply.seconds, 60) << reply.text;
  }
  auto e = early.get();
  EXPECT_TRUE(e.first.ok) << "the channel should end by silence";
  EXPECT_EQ(e.first.text, "early\n");
  EXPECT_GE(e.second, 29.5);
  EXPECT_LE(e.second, 75) << e.first.text;

  auto confirmed = reload20.get();
  EXPECT_TRUE(confirmed.ok) << confirmed.text;
  EXPECT_EQ(confirmed.text.rfind("ZORV_LK_APPLIED\n", 0), 0u) << confirmed.text;
  EXPECT_GE(confirmed.seconds, 31) << "the reload's 20 s and the 11 s wait were both waited out";
  EXPECT_EQ(slow_reload.reloads().size(), 1u);
  auto unconfirmed = reload40.get();
  EXPECT_FALSE(unconfirmed.ok);
  EXPECT_EQ(unconfirmed.text, lockdown::kNotConfirmed);
  EXPECT_GE(unconfirmed.seconds, 45) << "given up only after the lockdown profile's silence";
  auto stopped = hung.get();
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.text, lockdown::kStoppedAnswering);
}

TEST(Lockdown, ValidationComesBeforeAnyConnection) {
  Router r(kLan, 2501);
  const std::string before = r.log();
  struct Case {
    std::vector<std::string> macs;
    std::string error;
  };
  // One address above the limit, then entries with one flaw each: upper case, dashes, a missing
  // digit, a non-hex digit and a trailing space. Entries are neither normalised nor trimmed.
  const std::vector<Case> cases = {
      {macs(65), "Too many approved devices (max 64)"},
      {{"AA:BB:CC:DD:EE:FF"}, kBadMac},
      {{"aa-bb-cc-dd-ee-ff"}, kBadMac},
      {{"aa:bb:cc:dd:ee:f"}, kBadMac},
      {{"aa:bb:cc:dd:ee:fg"}, kBadMac},
      {{"aa:bb:cc:dd:ee:ff "}, kBadMac},
  };
  // Turning the lockdown off writes no allow rules, yet its address list is checked all the same.
  for (const auto& c : cases)
    for (bool on : {true, false}) {
      auto reply = r.apply(on, c.macs);
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.text, c.error);
    }
  EXPECT_EQ(r.log(), before);
  // 64 addresses pass the check: the call goes on to connect (to a closed port here).
  auto reply = call("apply_lockdown", {{"host", kLan},
                                       {"password", "x"},
                                       {"port", 2999},
                                       {"catchAll", true},
                                       {"allowMacs", macs(64)}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text.rfind("Could not open an SSH connection to 10.213.0.7: ", 0), 0u)
      << reply.text;
}

struct ApplyCase {
  std::string name, fixture;
  bool on;
  std::vector<std::string> macs;
  // To a shell, an unquoted firewall.@rule[0] is a pattern that matches this file's name. Were the
  // script to leave such an argument unquoted, it would be replaced by the file name and address
  // the wrong thing.
  bool glob_bait;  // a file "firewall.@rule0" in root's home
};

class Apply : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(Apply, RewritesOnlyTheLockdownRules) {
  const auto& c = GetParam();
  // Shared by all cases, so each router has a port not used by another case: 2600, 2601 and so on.
  // Reusing one would meet the previous router's recorded key and be refused.
  static int port = 2600;
  Router r(kLan, port++, {"--fixture", c.fixture});
  r.fast();
  if (c.glob_bait) r.put("home/firewall.@rule0", "");
  const bool guest = c.fixture == "guest";
  // New rules go after those that remain once the old lockdown rules are removed: from index 6 in
  // the guest fixture, from 5 in the other. Only the guest fixture has the hand-written src_mac
  // rule, hence `guest` for both flags.
  const std::string dump = expected_dump(guest, guest, c.on, c.macs, guest ? 6 : 5);

  auto reply = r.apply(c.on, c.macs);
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(reply.text, "ZORV_LK_APPLIED\n" + dump);
  auto reloads = r.reloads();
  ASSERT_EQ(reloads.size(), 1u);
  EXPECT_EQ(dump_of(reloads[0]), dump);  // the reload came after the commit
  if (guest) {
    EXPECT_EQ(r.sh("uci get 'firewall.@rule[1].name'"), "Block TV\n");
  }

  // A second apply must remove the first one's rules before adding its own. If rules piled up, the
  // indexes and the dump would differ from the first reply.
  auto again = r.apply(c.on, c.macs);
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_EQ(again.text, reply.text);
  auto read = r.read();
  ASSERT_TRUE(read.ok) << read.text;
  EXPECT_EQ(read.text, dump);
}

// EmptyOn leaves just the two deny rules. Off passes four addresses and expects none of them in
// the dump, and OffNothingLeft ends with the empty marker because that fixture has no src_mac line
// either.
INSTANTIATE_TEST_SUITE_P(Cases, Apply,
                         ::testing::Values(ApplyCase{"FourGuest", "guest", true, kFour, false},
                                           ApplyCase{"FourNoGuest", "noguest", true, kFour, false},
                                           ApplyCase{"EmptyOn", "guest", true, {}, false},
                                           ApplyCase{"Off", "guest", false, kFour, false},
                                           ApplyCase{"OffNothingLeft", "noguest", false, {}, false},
                                           ApplyCase{"GlobBait", "guest", true, kFour, true}),
                         [](const auto& info) { return info.param.name; });

TEST(Lockdown, AFailedApplyLeavesTheRouterAsItWas) {
  Router r(kLan, 2701);
  r.fast();
  auto before = r.read();
  ASSERT_TRUE(before.ok) << before.text;
  r.put("uci/knobs/fail-add", "3");
  auto reply = r.apply(true, kFour);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text, lockdown::kNotConfirmed);
  // No staged change may remain, or the next commit by anyone would put a half-built lockdown into
  // force. The commit below proves it: the configuration reads the same afterwards.
  EXPECT_EQ(r.sh("uci changes firewall"), "");
  EXPECT_EQ(r.read().text, before.text);
  r.sh("uci commit firewall");
  EXPECT_EQ(r.read().text, before.text);
  EXPECT_TRUE(r.reloads().empty());
}

TEST(Lockdown, NoUciOnTheRouter) {
  // Applying must not claim success here, while reading still succeeds: its reply is whatever the
  // router printed, the shell's complaint as well as the marker.
  Router r(kLan, 2702, {"--no-uci"});
  r.fast();
  auto reply = r.apply(true, kFour);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text, lockdown::kNotConfirmed);
  auto read = r.read();
  ASSERT_TRUE(read.ok) << read.text;
  // The shell's complaint comes on the error stream, which the channel may hand over before or
  // after the marker.
  EXPECT_NE(read.text.find("uci: not found\n"), std::string::npos) << read.text;
  EXPECT_NE(read.text.find("ZORV_LK_NONE\n"), std::string::npos) << read.text;
}

TEST(Dropbear, SignInApplyAndRefusal) {
  Router r(kLan, 2801, {"--server", "dropbear"});
  r.fast();
  auto wrong = call("read_lockdown", r.args({{"password", "wrong"}}));
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.text, kRefused);
  auto reply = r.apply(true, kFour);
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(reply.text, "ZORV_LK_APPLIED\n" + expected_dump(true, true, true, kFour, 6));
  EXPECT_EQ(r.reloads().size(), 1u);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  require_harness();  // before anything is sent

  // Both sides get an address in each extra subnet, so the app side can reach the routers there
  // directly.
  netns({"addr", "lan", "172.31.255.254/24", "169.254.1.1/16"});
  netns({"addr", "app", "172.31.255.1/24", "169.254.1.2/16"});
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char data[] = "/tmp/bl-ssh-data-XXXXXX";
  if (!mkdtemp(data)) return 1;
  // Set before the tests run, so that the client processes inherit it and share one record with
  // the code called in this process.
  setenv("XDG_DATA_HOME", data, 1);  // the host-key record of this run only
  // The status is held back so that the directory is removed whether or not the tests passed.
  int status = RUN_ALL_TESTS();
  std::filesystem::remove_all(data);
  return status;
}
