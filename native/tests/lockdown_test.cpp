/*
 * Pins the exact shell text built for a router firewall lockdown, the parsing of SSH targets, the
 * decoding of UTF-8 that arrives in pieces, and the file of known host keys. The script tests
 * compare whole strings put together as head, allow rules, deny rules and tail, so a change of one
 * character in the builder fails them. The host-key tests run against a real file in a temporary
 * folder and read it back, which checks both the verdicts and the bytes on disk.
 */
#include "lockdown/lockdown.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "ssh/host_keys.hpp"
#include "ssh/transport.hpp"
#include "support/ssh_targets.hpp"

namespace lockdown = berthlark::lockdown;
namespace ssh = berthlark::ssh;

namespace {

// The part every script shares: the guard, the deletion of earlier rules, the guest test.
const std::string kHead = R"sh(set -e
trap 'uci -q revert firewall' EXIT
trap 'exit 1' HUP INT TERM
i=0; DEL=""
while uci -q get "firewall.@rule[$i]" >/dev/null 2>&1; do
case "$(uci -q get "firewall.@rule[$i].name")" in zorv_lk_*) DEL="$i $DEL";; esac
i=$((i+1))
done
for j in $DEL; do uci delete "firewall.@rule[$j]"; done
GUEST=0
if uci show firewall 2>/dev/null | grep -q "name='guest'"; then GUEST=1; fi
)sh";

// Follows the allow rules because the firewall acts on the first rule that matches; placed
// earlier, it would reject the approved devices too. GUEST must already be set by the head.
const std::string kDeny = R"sh(n=$(uci add firewall rule)
uci set firewall.$n.name='zorv_lk_deny'
uci set firewall.$n.src='lan'
uci set firewall.$n.dest='wan'
uci set firewall.$n.target='REJECT'
uci set firewall.$n.proto='all'
if [ "$GUEST" = 1 ]; then
n=$(uci add firewall rule)
uci set firewall.$n.name='zorv_lk_deny_guest'
uci set firewall.$n.src='guest'
uci set firewall.$n.dest='wan'
uci set firewall.$n.target='REJECT'
uci set firewall.$n.proto='all'
fi
)sh";

// The traps are cleared only after the commit: until then a failing step ends the shell through
// set -e, and the EXIT trap reverts the pending changes.
const std::string kTail = R"sh(uci commit firewall
trap - EXIT HUP INT TERM
/etc/init.d/firewall reload >/dev/null 2>&1 || true
sleep 11
echo ZORV_LK_APPLIED
uci show firewall | grep -E 'zorv_lk|src_mac' || echo ZORV_LK_NONE
)sh";

std::string script(bool on, const std::vector<std::string>& macs) {
  auto s = lockdown::build_lockdown_script(on, macs);
  EXPECT_TRUE(s.ok()) << s.error();
  return s ? s.value() : "";
}

// Counts in the last two bytes, so the addresses are distinct up to 65536: index 64 gives
// 02:00:00:00:00:40.
std::vector<std::string> macs(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "02:00:00:00:%02x:%02x", i / 256, i % 256);
    out.push_back(buf);
  }
  return out;
}

TEST(LockdownScript, EmptyListOnWritesOnlyTheDenyRules) {
  EXPECT_EQ(script(true, {}), kHead + kDeny + kTail);
}

TEST(LockdownScript, OneAddressOnWritesItsTwinsBeforeTheDenyRules) {
  const std::string allow = R"sh(n=$(uci add firewall rule)
uci set firewall.$n.name='zorv_lk_allow_0'
uci set firewall.$n.src='lan'
uci set firewall.$n.dest='wan'
uci set firewall.$n.src_mac='00:1a:2b:3c:4d:5e'
uci set firewall.$n.target='ACCEPT'
uci set firewall.$n.proto='all'
if [ "$GUEST" = 1 ]; then
n=$(uci add firewall rule)
uci set firewall.$n.name='zorv_lk_allow_g0'
uci set firewall.$n.src='guest'
uci set firewall.$n.dest='wan'
uci set firewall.$n.src_mac='00:1a:2b:3c:4d:5e'
uci set firewall.$n.target='ACCEPT'
uci set firewall.$n.proto='all'
fi
)sh";
  EXPECT_EQ(script(true, {"00:1a:2b:3c:4d:5e"}), kHead + allow + kDeny + kTail);
}

// The addresses leave no trace in the off script; the head alone removes the rules, by name
// prefix. It puts each match at the front of DEL, so matches at 2 and 5 are deleted as 5, then 2.
// The other way round, deleting 2 would shift 5 to 4.
TEST(LockdownScript, OffOnlyDeletes) {
  EXPECT_EQ(script(false, {"00:1a:2b:3c:4d:5e", "aa:bb:cc:dd:ee:ff"}), kHead + kTail);
}

TEST(LockdownScript, Validation) {
  const std::string bad = "An approved-device entry is not a valid hardware address.";
  struct Case {
    std::vector<std::string> macs;
    std::string error;  // empty: accepted
  };
  // The first two lists sit on either side of the limit. The entry aabbccddeeff00000 has 17
  // characters like a proper address, so a length check alone would pass it, and it stands second,
  // so checking only the first entry would miss it.
  const std::vector<Case> cases = {
      {macs(64), ""},
      {macs(65), "Too many approved devices (max 64)"},
      {{"AA:BB:CC:DD:EE:FF"}, bad},
      {{"aa-bb-cc-dd-ee-ff"}, bad},
      {{"aa:bb:cc:dd:ee:f"}, bad},
      {{"aa:bb:cc:dd:ee:fg"}, bad},
      {{"aa:bb:cc:dd:ee:ff "}, bad},
      {{" aa:bb:cc:dd:ee:ff"}, bad},
      {{"aa:bb:cc:dd:ee:ff", "aabbccddeeff00000"}, bad},
      {{"aa:bb:cc:dd:ee:ff", "00:11:22:33:44:55"}, ""},
  };
  for (const auto& c : cases) {
    // A bad list is refused for off as well, although that script contains no address.
    for (bool on : {true, false}) {
      auto s = lockdown::build_lockdown_script(on, c.macs);
      SCOPED_TRACE((c.macs.empty() ? std::string("[]") : c.macs.back()) + (on ? " on" : " off"));
      if (c.error.empty()) {
        EXPECT_TRUE(s.ok());
      } else {
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error(), c.error);
      }
    }
  }
}

TEST(SshTarget, AddressForms) {
  for (const auto& c : berthlark::testing::ssh_target_cases()) {
    auto t = ssh::lan_target(c.host, 2222);
    if (c.error.empty()) {
      ASSERT_TRUE(t.ok()) << c.host;
      EXPECT_EQ(t.value().address.to_string(), c.host);
      EXPECT_EQ(t.value().port, 2222);
    } else {
      ASSERT_FALSE(t.ok()) << c.host;
      EXPECT_EQ(t.error(), c.error);
    }
  }
}

// One decoder gets all pieces of a case and must hold back an unfinished sequence: after 61 F0 9F
// only the letter a is complete, and the emoji can come out once 98 and 80 have arrived.
TEST(SshDecoding, SequencesCutBetweenPiecesArriveWhole) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::vector<std::string> pieces;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"\xC3", "\xA9"}, "\xC3\xA9"},
      {{"a\xF0\x9F", "\x98", "\x80z"}, "a\xF0\x9F\x98\x80z"},
      {{"\xE2\x82", "\xAC"}, "\xE2\x82\xAC"},
      {{"\xC3x"}, fffd + "x"},
      {{"\xC3", "x"}, fffd + "x"},
      {{"ok\xE2\x82"}, "ok" + fffd},               // cut at the very end
      {{"\xED\xA0", "\x80"}, fffd + fffd + fffd},  // a surrogate is no character, cut or not
      {{"\xFF", "a"}, fffd + "a"},
  };
  for (const auto& c : cases) {
    ssh::StreamDecoder d;
    std::string out;
    for (const auto& p : c.pieces) out += d.feed(p);
    // Brings out what is still held: the two bytes left in the "ok" case become one replacement
    // character instead of vanishing.
    out += d.finish();
    EXPECT_EQ(out, c.text);
  }
}

// Gives each test a fresh folder and a key path whose parent folders do not exist yet, so the
// store has to create them.
class HostKeyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/bl-hostkeys-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/data/com.zt5corp.berthlark/router_host_keys";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string read() const {
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_, path_;
};

// Keys are remembered per address and port. Another key, or the same key text under another type,
// counts as changed and leaves the file as it was; on port 2222 key b is a first contact.
TEST_F(HostKeyStoreTest, RecordsOnceAndRefusesAChangedKey) {
  ssh::HostKeyStore store(path_);
  const ssh::HostKey a{"ssh-ed25519", "AAAAkeyA"}, b{"ssh-ed25519", "AAAAkeyB"},
      rsa{"ssh-rsa", "AAAAkeyA"};
  EXPECT_EQ(store.check("10.213.0.7", 22, a).value(), ssh::KeyVerdict::recorded);
  EXPECT_EQ(store.check("10.213.0.7", 22, a).value(), ssh::KeyVerdict::matched);
  EXPECT_EQ(store.check("10.213.0.7", 22, b).value(), ssh::KeyVerdict::changed);
  EXPECT_EQ(store.check("10.213.0.7", 22, rsa).value(), ssh::KeyVerdict::changed);
  EXPECT_EQ(store.check("10.213.0.7", 2222, b).value(), ssh::KeyVerdict::recorded);
  EXPECT_EQ(read(),
            "[10.213.0.7]:22 ssh-ed25519 AAAAkeyA\n[10.213.0.7]:2222 ssh-ed25519 AAAAkeyB\n");
  struct stat file {
  }, folder{};
  ASSERT_EQ(stat(path_.c_str(), &file), 0);
  ASSERT_EQ(stat((dir_ + "/data/com.zt5corp.berthlark").c_str(), &folder), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(HostKeyStoreTest, UnreadableLinesAreKeptAndIgnored) {
  ssh::HostKeyStore store(path_);
  ASSERT_EQ(store.check("10.0.0.1", 22, {"ssh-ed25519", "K1"}).value(), ssh::KeyVerdict::recorded);
  {
    std::ofstream out(path_, std::ios::app);
    out << "garbage\n[10.0.0.2]:22 ssh-ed25519\n[10.0.0.3]:22 a b c\n";
  }
  EXPECT_EQ(store.check("10.0.0.2", 22, {"ssh-ed25519", "K2"}).value(), ssh::KeyVerdict::recorded);
  EXPECT_EQ(read(),
            "[10.0.0.1]:22 ssh-ed25519 K1\ngarbage\n[10.0.0.2]:22 ssh-ed25519\n"
            "[10.0.0.3]:22 a b c\n[10.0.0.2]:22 ssh-ed25519 K2\n");
}

TEST_F(HostKeyStoreTest, ConcurrentFirstContactsRecordOneEntry) {
  ssh::HostKeyStore store(path_);
  std::vector<std::future<ssh::KeyVerdict>> runs;
  // Each thread offers a different key for the same address, so a lost race would show as a second
  // recorded verdict or a second line.
  for (int i = 0; i < 8; ++i)
    runs.push_back(std::async(std::launch::async, [&store, i] {
      return store.check("10.0.0.9", 22, {"ssh-ed25519", "K" + std::to_string(i)}).value();
    }));
  int recorded = 0;
  for (auto& r : runs) recorded += r.get() == ssh::KeyVerdict::recorded;
  EXPECT_EQ(recorded, 1);
  const std::string text = read();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST(HostKeyPath, FollowsTheDataFolder) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied because setenv may invalidate the memory that getenv returned.
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", "/x/data", 1);
  EXPECT_EQ(ssh::default_host_key_path(), "/x/data/com.zt5corp.berthlark/router_host_keys");
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
