// The hub service manager's shared pieces: the texts it reads from system programs and writes
// for them, the child runner, the private install folder and the user service's unit file.
// The commands themselves run against the stand-in service manager in hub_service_net.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "hub_service/child.hpp"
#include "hub_service/linux/user_service.hpp"
#include "hub_service/listings.hpp"
#include "hub_service/macos/launchd.hpp"
#include "hub_service/release.hpp"

namespace fs = std::filesystem;
namespace hs = berthlark::hub_service;
using namespace std::chrono_literals;

namespace {

// An AppleScript string literal's inside read back: what the shell receives.
std::string applescript_unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash is dropped and the character after it is taken as it stands, so `\\\"` gives
    // back `\"`. A lone backslash at the very end has nothing to protect and is kept.
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

// Whether `pid` has ended (gone, or a zombie nobody has reaped yet), waiting up to 60 s.
bool gone(pid_t pid) {
  // 600 looks with 100 ms between them make up the 60 s.
  for (int i = 0; i < 600; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // A process that has been reaped has no stat entry left, so failing to read one counts as
    // ended.
    if (!std::getline(stat, line)) return true;
    // The command name stands in parentheses and may itself hold spaces or a `)`, so the search
    // runs from the end. In `12 (sleep) Z 1` the state letter is two places after the last `)`.
    auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
      return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

}  // namespace

TEST(HubServiceListings, AppleScriptEscapingKeepsTheScriptWhole) {
  const std::string removal(hs::launchd::kRemoveScript);
  const std::string escaped = hs::escape_applescript(removal);
  // The removal script has quotes of its own, which would end the AppleScript literal early if
  // they went in bare.
  EXPECT_NE(escaped.find(R"([ \"$u\" -gt 0 ])"), std::string::npos) << escaped;
  EXPECT_EQ(applescript_unescape(escaped), removal);
  // Backslashes double first, so the quote's own backslash is not doubled again.
  EXPECT_EQ(hs::escape_applescript(R"(a\"b\c)"), R"(a\\\"b\\c)");
  EXPECT_EQ(applescript_unescape(hs::escape_applescript(R"(a\"b\c)")), R"(a\"b\c)");
  EXPECT_EQ(hs::escape_applescript(""), "");
}

// The listing says whether a service is disabled and the result says whether it starts by itself,
// so the sense is reversed: `true` and `disabled` give false. A label that is not listed, or has
// no `=>`, counts as starting by itself.
TEST(HubServiceListings, PrintDisabledGivesAutoStart) {
  const struct {
    const char* what;
    const char* listing;
    bool auto_start;
  } cases[] = {
      {"disabled;", "disabled services = {\n\t\"com.zt5corp.zorv-hub\" => disabled;\n}\n", false},
      {"true", "\t\"com.zt5corp.zorv-hub\" => true\n", false},
      {"enabled", "\t\"com.zt5corp.zorv-hub\" => enabled\n", true},
      {"false", "\t\"com.zt5corp.zorv-hub\" => false\n", true},
      {"unquoted label, mixed case", "com.zt5corp.zorv-hub => Disabled ;;\n", false},
      {"CRLF", "disabled services = {\r\n\t\"com.zt5corp.zorv-hub\" => disabled\r\n}\r\n", false},
      {"no =>", "\t\"com.zt5corp.zorv-hub\" disabled\n", true},
      {"another label", "\t\"com.zt5corp.zorv-hub-tray\" => disabled\n\t\"x\" => true\n", true},
      {"the first line decides",
       "\t\"com.zt5corp.zorv-hub\" => enabled\n\t\"com.zt5corp.zorv-hub\" => disabled\n", true},
      {"a later line for the label",
       "\t\"other\" => enabled\n\t\"com.zt5corp.zorv-hub\" => disabled\n", false},
      {"empty", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hs::parse_print_disabled(c.listing, hs::launchd::kLabel), c.auto_start) << c.what;
  }
}

TEST(HubServiceListings, ChecksumLinesMatchByTheirEnd) {
  const std::string digest(64, 'a');
  // The name must end the line, so `.sig` behind it is no match, while a `*` or spaces before it
  // do no harm. The length floor is on the whole line: `00  hub.pkg` is 11 bytes and is passed
  // over, `0000000000 hub.pkg` is exactly 18 and counts. The `bbbb` line has 24 bytes, so only its
  // place after the first match rules it out.
  const struct {
    const char* what;
    std::string text;
    std::string name;
    std::optional<std::string> expected;
  } cases[] = {
      {"CRLF", "0000  other.pkg\r\n" + digest + "  zorv-hub-macos.pkg\r\n", "zorv-hub-macos.pkg",
       digest},
      {"last line without a line end", digest + " *zorv-hub-linux-x86_64", "zorv-hub-linux-x86_64",
       digest},
      {"the first match wins", "  " + digest + "  zorv-hub-macos.pkg\nbbbb  zorv-hub-macos.pkg\n",
       "zorv-hub-macos.pkg", digest},
      {".sig behind the name", digest + "  zorv-hub-macos.pkg.sig\n", "zorv-hub-macos.pkg",
       std::nullopt},
      {"under 18 bytes", "00  hub.pkg\n", "hub.pkg", std::nullopt},
      {"18 bytes", "0000000000 hub.pkg\n", "hub.pkg", "0000000000"},
      {"empty", "", "zorv-hub-macos.pkg", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hs::expected_digest(c.text, c.name), c.expected) << c.what;
  }
}

TEST(HubServiceListings, PkgutilListingGivesStatusAndFirstIdentity) {
  const std::string signed_by =
      "Package \"zorv-hub-macos.pkg\":\n"
      "   Status: signed by a developer certificate issued by Apple for distribution\n"
      "   Notarization: trusted by the Apple notary service\n"
      "   Certificate Chain:\n"
      "    1. Developer ID Installer: ZT5 Corp (ZT5C0RP001)\n"
      "       Expires: 2030-01-01 00:00:00 +0000\n"
      "       ------------------------------------------------------------------------\n"
      "    2. Developer ID Certification Authority\n";
  auto ours = hs::parse_pkgutil_signature(signed_by);
  EXPECT_EQ(ours.status,
            "Status: signed by a developer certificate issued by Apple for distribution");
  EXPECT_EQ(ours.identity, "Developer ID Installer: ZT5 Corp (ZT5C0RP001)");

  std::string other = signed_by;
  // The 21 characters are the name with its bracketed identifier. The parser hands back whichever
  // identity comes first in the chain and does not judge it; comparing it with the expected one is
  // left to the caller.
  other.replace(other.find("ZT5 Corp (ZT5C0RP001)"), 21, "Someone Else (XXXXXXXXXX)");
  EXPECT_EQ(hs::parse_pkgutil_signature(other).identity,
            "Developer ID Installer: Someone Else (XXXXXXXXXX)");

  auto none = hs::parse_pkgutil_signature("Package \"x.pkg\":\r\n   Status: no signature\r\n");
  EXPECT_EQ(none.status, "Status: no signature");
  // Without a certificate chain the identity is absent, not an empty string.
  EXPECT_EQ(none.identity, std::nullopt);
}

TEST(HubServiceChild, DrainsBothStreamsAndKeepsTheExitStatus) {
  // 3 MiB on each stream would fill either pipe many times over if one were read after the other.
  auto run = hs::run_child({"/bin/sh", "-c",
                            "head -c 3145728 /dev/zero; head -c 3145728 /dev/zero >&2; "
                            "printf '  bad \\377 text \\n' >&2; exit 3"},
                           {false, 120s});
  EXPECT_FALSE(run.cannot_start);
  EXPECT_FALSE(run.timed_out);
  // Status 3 comes from the shell's last command, so the shell got past both large writes within
  // the limit.
  EXPECT_EQ(run.exit_status, 3);
  // Only the first kChildStreamLimit bytes are kept, although the child wrote 3145728 to this
  // stream.
  EXPECT_EQ(run.out.size(), hs::kChildStreamLimit);
  // The child started and ended in time, so the non-zero status alone makes this false.
  EXPECT_FALSE(run.succeeded());

  auto err = hs::run_child({"/bin/sh", "-c", "printf '  bad \\377 text \\r\\n' >&2"});
  EXPECT_EQ(err.exit_status, 0);
  // The byte 0xFF cannot occur in UTF-8 and becomes U+FFFD, the three bytes EF BF BD. Spaces and
  // line ends are trimmed from both ends.
  EXPECT_EQ(err.err_text(), "bad \xEF\xBF\xBD text");

  // A program that cannot be found is reported through cannot_start, with the system's text for
  // ENOENT.
  auto missing = hs::run_child({"no-such-program-here"}, {true, 10s});
  EXPECT_EQ(missing.cannot_start, "No such file or directory");
}

TEST(HubServiceChild, TheLimitEndsTheChildAndWhatItStarted) {
  const fs::path pidfile = fs::temp_directory_path() / ("bl-child-" + std::to_string(getpid()));
  // A file left by an earlier process with the same pid would otherwise be read as this run's
  // grandchild.
  fs::remove(pidfile);
  const auto started = std::chrono::steady_clock::now();
  // `$!` is the pid of the background sleep. Both sleeps outlast the 5 s limit by far, so only the
  // limit can end this run.
  auto run = hs::run_child(
      {"/bin/sh", "-c", "sleep 300 & echo $! > '" + pidfile.string() + "'; sleep 300"},
      {false, 5s});
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.exit_status, -1);
  EXPECT_FALSE(run.succeeded());
  // The background sleep inherits the output pipes, so a runner that waited for their end without
  // ending the sleep would be held for 300 s. 120 s leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 120s);
  // The background sleep went with its group.
  std::ifstream in(pidfile);
  pid_t grandchild = 0;
  // This has to stop the test: with the pid still 0, gone() would find no such process and pass
  // for the wrong reason.
  ASSERT_TRUE(in >> grandchild) << "the shell did not start within the limit";
  EXPECT_TRUE(gone(grandchild));
  fs::remove(pidfile);
}

// Gives each test an empty temporary folder and points TMPDIR at it, because
// private_install_folder() makes its folder under TMPDIR. The environment belongs to the whole
// process, so the old value is put back afterwards.
class HubServiceFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "bl-hubtmp-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a buffer it may change.
    dir_ = mkdtemp(tmpl.data());
    const char* old = std::getenv("TMPDIR");
    // Copied at once, since the setenv below may invalidate the pointer from getenv.
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      setenv("TMPDIR", saved_->c_str(), 1);
    else
      unsetenv("TMPDIR");
    fs::remove_all(dir_);
  }
  fs::path dir_;
  // Empty when TMPDIR was not set at all, in which case TearDown unsets it again.
  std::optional<std::string> saved_;
};

TEST_F(HubServiceFolder, IsMadePrivateAndRefusedWhenItIsNot) {
  const fs::path folder = dir_ / "zorv-hub-install";
  auto made = hs::private_install_folder();
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made.value(), folder);
  struct stat st {};
  // lstat does not follow links, so the mode is that of the folder itself.
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(hs::private_install_folder());  // an existing private one is fine

  const std::string refusal =
      "the install folder " + folder.string() + " is not private to this user";
  const fs::path elsewhere = dir_ / "elsewhere";
  // Each entry puts something unacceptable where the folder belongs, and all must be refused with
  // the same text. The modes are set by chmod because the umask could strip the write bits at
  // creation. 0703 leaves the group without rights, so that case rests on the others' bits alone.
  std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"a link to a folder",
       [&] {
         fs::create_directory(elsewhere);
         fs::create_directory_symlink(elsewhere, folder);
       }},
      {"writable by the group",
       [&] {
         fs::create_directory(folder);
         chmod(folder.c_str(), 0770);
       }},
      {"writable by others",
       [&] {
         fs::create_directory(folder);
         chmod(folder.c_str(), 0703);
       }},
      {"a file", [&] { std::ofstream(folder) << "x"; }},
  };
  // Only root may give a folder away, so other users skip this case.
  if (geteuid() == 0) {
    cases.push_back({"another user's", [&] {
                       fs::create_directory(folder);
                       ASSERT_EQ(chown(folder.c_str(), 4242, getgid()), 0);
                     }});
  }
  for (const auto& [what, make] : cases) {
    // remove_all deletes a link without following it, so the link's target needs its own removal.
    // Both must be gone before the next entry can create them anew.
    fs::remove_all(folder);
    fs::remove_all(elsewhere);
    make();
    auto r = hs::private_install_folder();
    // Stops here on an unexpected success, as there would be no error to read below.
    ASSERT_FALSE(r) << what;
    EXPECT_EQ(r.error(), refusal) << what;
  }
}

TEST(HubServiceUnitFile, PathsAreEscapedForTheManager) {
  auto plain = hs::user::unit_file_text("/home/sam/.local/share/com.zt5corp.zorv-hub");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain.value(),
            "[Unit]\nDescription=Berthlark hub\n\n[Service]\n"
            "ExecStart=\"/home/sam/.local/share/com.zt5corp.zorv-hub/bin/zorv-hub\"\n"
            "Environment=\"ZORV_HUB_DATA=/home/sam/.local/share/com.zt5corp.zorv-hub/data/\"\n"
            "Restart=on-failure\nRestartSec=5\n\n[Install]\nWantedBy=default.target\n");

  // Holds each character with a meaning in a unit file. In ExecStart `\` becomes `\\`, `"` becomes
  // `\"`, `%` becomes `%%` and `$` becomes `$$`; the space needs nothing inside the quotes.
  auto odd = hs::user::unit_file_text(R"(/h/a b\c"d%e$f)");
  ASSERT_TRUE(odd);
  EXPECT_NE(odd.value().find(R"(ExecStart="/h/a b\\c\"d%%e$$f/bin/zorv-hub")"), std::string::npos)
      << odd.value();
  // The manager expands no variables in Environment=, so `$` stays single there.
  EXPECT_NE(odd.value().find(R"(Environment="ZORV_HUB_DATA=/h/a b\\c\"d%%e$f/data/")"),
            std::string::npos)
      << odd.value();

  // Control characters are refused instead of escaped; a bare line break, for one, would end the
  // setting and start a new line in the file.
  for (const char* folder : {"/h/line\nbreak", "/h/tab\there", "/h/del\x7f"}) {
    auto refused = hs::user::unit_file_text(folder);
    ASSERT_FALSE(refused) << folder;
    EXPECT_EQ(refused.error(),
              "the hub's folder " + std::string(folder) + " cannot be named in a service file");
  }
}

TEST(HubServiceUnitFile, ChecksumsMustBeSignedByThePublisher) {
  // The test release key of testbed/hub (its public half is the local deployment's publisher).
  FILE* pem = std::fopen(BERTHLARK_SOURCE_DIR "/testbed/hub/release-test-key.pem", "r");
  ASSERT_NE(pem, nullptr);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_PrivateKey(pem, nullptr, nullptr, nullptr), &EVP_PKEY_free);
  std::fclose(pem);
  ASSERT_TRUE(key);
  // Returns the signature of the text in base64 on one line, without a line end.
  auto sign = [&](const std::string& text) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char sig[64];
    std::size_t len = sizeof sig;
    // No digest is named and the text is passed in a single call, the form that keys such as
    // Ed25519 require.
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
    EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(text.data()),
                   text.size());
    // 64 bytes encode to 88 characters and a closing NUL, which fits; the returned count leaves
    // the NUL out.
    unsigned char b64[100];
    int n = EVP_EncodeBlock(b64, sig, static_cast<int>(len));
    return std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
  };
  const std::string publisher = berthlark::config::find_deployment("local")->hub_publisher_key;
  const std::string other = berthlark::config::find_deployment("production")->hub_publisher_key;
  const std::string sums = std::string(64, 'a') + "  zorv-hub-linux-x86_64\n";
  const std::string sig = sign(sums);
  // One line end after the signature is optional, but a second signature behind it is refused
  // below, even though each is valid alone.
  EXPECT_TRUE(hs::user::checksums_signed(sums, sig + "\n", publisher));
  EXPECT_TRUE(hs::user::checksums_signed(sums, sig, publisher));
  // The signature covers the exact bytes, so one added space is enough to break it.
  EXPECT_FALSE(hs::user::checksums_signed(sums + " ", sig + "\n", publisher));
  EXPECT_FALSE(hs::user::checksums_signed(sums, sign(sums + "x"), publisher));
  EXPECT_FALSE(hs::user::checksums_signed(sums, sig + "\n" + sig + "\n", publisher));
  EXPECT_FALSE(hs::user::checksums_signed(sums, "", publisher));
  EXPECT_FALSE(hs::user::checksums_signed(sums, sig, other));
  // A publisher key that cannot be read gives a plain false, just like a wrong one.
  EXPECT_FALSE(hs::user::checksums_signed(sums, sig, "not a key"));
}
