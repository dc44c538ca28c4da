// The hub service commands through the real registry (berthlark-ipc), in a namespace of their
// own made by scripts/test-hub-service: the service manager stand-in (testbed/servicemgr) first
// on PATH, the hub release on https://127.0.0.1:8452/hub/latest/ (the https fixture serving a
// folder this suite writes), and the release's program the hub stand-in on 8722. HOME and the
// XDG folders are the run's own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ipc/json.hpp"
#include "support/child_output.hpp"
#include "support/http_exchange.hpp"

namespace fs = std::filesystem;
using berthlark::Json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Serves both as the file name of the unit and as the name given to the service manager, so the
// two must stay the same.
constexpr const char* kUnit = "com.zt5corp.zorv-hub.service";
constexpr const char* kBase = "https://127.0.0.1:8452/hub/latest";

// An unset variable and an empty one both give an empty string, which is what main tests for.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

fs::path home() { return env("HOME"); }
// The folder where systemd looks for a user's own units.
fs::path unit_file() { return fs::path(env("XDG_CONFIG_HOME")) / "systemd/user" / kUnit; }
fs::path hub_folder() { return fs::path(env("XDG_DATA_HOME")) / "com.zt5corp.zorv-hub"; }
fs::path program_data() { return fs::path(env("XDG_DATA_HOME")) / "com.zt5corp.berthlark"; }
fs::path release_dir() { return env("BL_RELEASE_DIR"); }
fs::path install_folder() { return fs::path(env("TMPDIR")) / "zorv-hub-install"; }

// The release names its program after the machine type, for example zorv-hub-linux-x86_64, so the
// suite offers the one that fits the computer it runs on.
std::string package() {
  utsname u{};
  uname(&u);
  return std::string("zorv-hub-linux-") + u.machine;
}

// A file that cannot be opened reads as an empty string, so a comparison with the expected text
// fails instead of throwing.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole content. The folder must exist already, because the stream does not create
// it.
void spill(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// --- the stand-ins -----------------------------------------------------------------------

using berthlark::test::http_exchange;

Json manager(const std::string& method, const std::string& path, const Json& body = nullptr) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::string sock = env("SERVICEMGR_SOCKET");
  // One byte less than the field is copied, and the structure starts zeroed, so the path stays
  // terminated.
  std::strncpy(sa.sun_path, sock.c_str(), sizeof sa.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    throw std::runtime_error("the service manager stand-in is not at " + sock);
  }
  std::string answer =
      http_exchange(fd, method, "/__testbed/" + path, body.is_null() ? "" : body.dump(), 60000);
  return Json::parse(answer);
}

// The hub's ping on 8722, or nullopt when nothing answers.
std::optional<Json> hub_ping() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(8722);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return std::nullopt;
  }
  // An answer that is not JSON counts as no answer, so a poll simply tries again while the hub is
  // starting.
  Json j = Json::parse(http_exchange(fd, "GET", "/api/hub/ping", "", 30000), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// Polls `cond` every 100 ms for up to `limit` (generous: it only shows the thing happened).
bool eventually(const std::function<bool()>& cond, std::chrono::seconds limit = 60s) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(100ms);
  }
  // One last look after the time is up, for something that came true during the final sleep. It
  // also means the condition runs at least once, whatever the limit.
  return cond();
}

// --- berthlark-ipc ------------------------------------------------------------------------

struct Answer {
  // As with any such answer, value() is only for a successful call; a failure text is not JSON and
  // would throw.
  bool ok = false;
  std::string text;  // the value's JSON, or the failure text
  Json value() const { return Json::parse(text); }
};

// One call through the real registry; `env_over` is put in front of the environment.
Answer ipc(const std::string& cmd, const Json& args = Json::object(),
           const std::map<std::string, std::string>& env_over = {}) {
  // env sets the given variables and then starts the tool, so a changed PATH reaches the tool and
  // what it starts, but not this test program. env itself is named by its full path and does not
  // depend on PATH.
  std::vector<std::string> argv{"/usr/bin/env"};
  for (const auto& [k, v] : env_over) argv.push_back(k + "=" + v);
  argv.insert(argv.end(), {BERTHLARK_IPC_TOOL, cmd, args.dump()});
  auto run = berthlark::test::run_collected(argv);
  // The exit status decides which stream counts: standard output holds the value's JSON, standard
  // error the failure text.
  return run.status == 0 ? Answer{true, run.out} : Answer{false, run.err};
}

// Gives a text in both cases, so a call that failed unexpectedly shows its reason in the
// comparison.
std::string text_of(const Answer& a) { return a.ok ? a.value().get<std::string>() : a.text; }

// After a failure the result is a null value and the expectation has already been recorded, so the
// test goes on and reports more.
Json status(const std::map<std::string, std::string>& env_over = {}) {
  Answer a = ipc("hub_service_status", Json::object(), env_over);
  EXPECT_TRUE(a.ok) << a.text;
  return a.ok ? a.value() : Json();
}

// --- the release --------------------------------------------------------------------------

std::string sha256(const std::string& bytes) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[sizeof d * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, d, sizeof d);
  return hex;
}

// The Base64 Ed25519 signature of `text` with testbed's test release key.
std::string sign(const std::string& text) {
  FILE* pem = std::fopen(BERTHLARK_SOURCE_DIR "/testbed/hub/release-test-key.pem", "r");
  if (!pem) throw std::runtime_error("no test release key");
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_PrivateKey(pem, nullptr, nullptr, nullptr), &EVP_PKEY_free);
  // The key has been read into memory by now, so the file can be closed before it is known whether
  // the key was usable; a null key is caught below.
  std::fclose(pem);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char sig[64];
  std::size_t len = sizeof sig;
  // Ed25519 does its own hashing, so no digest is named and the text is signed in a single call
  // instead of being fed in pieces.
  if (!key || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(text.data()),
                     text.size()) != 1) {
    throw std::runtime_error("cannot sign with the test release key");
  }
  // The 64 bytes of a signature become 88 Base64 characters, and the terminator makes 89, which
  // fits in 100.
  unsigned char b64[100];
  int n = EVP_EncodeBlock(b64, sig, static_cast<int>(len));
  return std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
}

// The release's program: the hub stand-in, unregistered and adoptable. It notes the data
// folder the service hands it, so the unit file's Environment= is seen to arrive.
std::string program_text() {
  // The script puts "seen" directly after the variable without a slash, so the folder it is given
  // must end in one. exec then replaces the shell with node, which leaves the service manager one
  // process to watch and stop.
  return "#!/bin/sh\n"
         "# The hub stand-in as the release's program (test use only).\n"
         "printf '%s\\n' \"$ZORV_HUB_DATA\" > \"${ZORV_HUB_DATA}seen\"\n"
         "cd '" BERTHLARK_SOURCE_DIR
         "/testbed' && exec node --import tsx hub/main.ts "
         "--port 8722 --control-port 8725\n";
}

// As it stands this is a complete and valid release. A test changes the one field it is about and
// calls write(), so a refusal has a single cause.
struct Release {
  std::string program = program_text();
  std::string sums;                      // empty: the right one for `program`
  std::optional<std::string> signature;  // nullopt: the right one for `sums`
  bool without_sums = false;
  Json redirects = Json::object();

  void write() const {
    // Starts from an empty folder, so a file that this release leaves out cannot remain from the
    // one before.
    fs::remove_all(release_dir());
    fs::create_directories(release_dir());
    spill(release_dir() / package(), program);
    // Each line is a digest, two spaces and a file name. The first line is for another system, so
    // the installer has to find its own by name and cannot just take the first.
    std::string s = sums.empty()
                        ? "0000000000000000000000000000000000000000000000000000000000000000"
                          "  zorv-hub-macos.pkg\n" +
                              sha256(program) + "  " + package() + "\n"
                        : sums;
    if (!without_sums) spill(release_dir() / "SHA256SUMS", s);
    // The signature is made over the sums as they are, even changed ones. A release with a wrong
    // digest is thus still properly signed and gets as far as the digest check.
    spill(release_dir() / "SHA256SUMS.sig", signature ? *signature : sign(s) + "\n");
    spill(release_dir() / ".redirects.json", redirects.dump());
  }
};

Json fixture_info() { return Json::parse(slurp(env("BL_HTTPS_FIXTURE"))); }

// The calls the service manager has noted since the last reset, each with the tool's name and its
// arguments.
std::vector<Json> calls() { return manager("GET", "state")["calls"].get<std::vector<Json>>(); }

// Compares whole arguments, so start is not found in restart.
bool logged(const std::string& verb) {
  for (const auto& c : calls()) {
    for (const auto& a : c["argv"]) {
      if (a == verb) return true;
    }
  }
  return false;
}

std::optional<Json> unit_state() {
  // Kept in a variable because the loop only refers into it; a loop over a member of the temporary
  // would read freed memory.
  const Json state = manager("GET", "state");
  for (const auto& u : state["units"]) {
    if (u["name"] == kUnit) return u;
  }
  // The manager does not know the unit at all, which is different from a unit it knows and that is
  // unloaded or inactive.
  return std::nullopt;
}

class HubService : public ::testing::Test {
 protected:
  // Brings the manager, the folders and the release back to a known start. Some tests call it
  // again in their middle to begin anew, so it must also work after a half-finished install.
  void SetUp() override {
    manager("POST", "reset");
    for (const fs::path& p : {fs::path(env("XDG_CONFIG_HOME")), fs::path(env("XDG_DATA_HOME")),
                              fs::path(env("TMPDIR"))}) {
      // Emptying the temporary folder also takes away a link planted as the install folder; the
      // link is removed, not what it points to.
      fs::remove_all(p);
      fs::create_directories(p);
    }
    // The program's own data, which nothing here may touch.
    fs::create_directories(program_data());
    // A file the hub service has no business with. TearDown compares its text, so an install or a
    // remove that reaches too far is noticed in whichever test it happens.
    spill(program_data() / "router_host_keys", "[10.0.0.1]:22 ssh-ed25519 AAAA\n");
    Release().write();
  }

  // The calls have to be read before the reset below, which empties the list. Where a test called
  // SetUp again, only the calls since then are seen.
  void TearDown() override {
    // The user's manager only: no call ever goes to the system instance.
    for (const auto& c : calls()) {
      if (c["tool"] != "systemctl") continue;
      bool user = false;
      for (const auto& a : c["argv"]) user = user || a == "--user";
      EXPECT_TRUE(user) << c.dump();
    }
    manager("POST", "reset");
    EXPECT_EQ(slurp(program_data() / "router_host_keys"), "[10.0.0.1]:22 ssh-ed25519 AAAA\n");
  }

  // A unit file as an install leaves it, loaded, without the download.
  void install_unit_by_hand() {
    // Leaves the unit loaded but neither enabled nor started, the state the page shows as
    // installed with auto-start off.
    fs::create_directories(unit_file().parent_path());
    spill(unit_file(),
          "[Unit]\nDescription=Berthlark hub\n\n[Service]\nExecStart=\"/bin/sleep\" 600\n"
          "Restart=on-failure\nRestartSec=5\n\n[Install]\nWantedBy=default.target\n");
    // The manager learns of a new or changed unit file only when it is told to read its files
    // again.
    manager_call({"daemon-reload"});
  }

  // One call of the stand-in's systemctl, as the program would make it.
  static void manager_call(const std::vector<std::string>& args) {
    std::string cmd = "systemctl --user";
    for (const auto& a : args) cmd += " " + a;
    // A fatal assertion ends this helper only; the test that called it goes on with the failure
    // recorded.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  // Looks at three traces of an install: the program, the unit file and a start sent to the
  // manager. what tells the cases apart in the output.
  static void expect_nothing_installed(const std::string& what) {
    EXPECT_FALSE(fs::exists(hub_folder() / "bin/zorv-hub")) << what;
    EXPECT_FALSE(fs::exists(unit_file())) << what;
    EXPECT_FALSE(logged("start")) << what;
  }
};

}  // namespace

TEST_F(HubService, StatusOfAServiceNotInstalledInstalledOffAndWithoutAManager) {
  // Something else answering on the hub's port does not make the service installed.
  pid_t hub = fork();
  if (hub == 0) {
    // Makes the child the leader of its own process group, so the signal to -hub below also
    // reaches processes that node starts.
    setpgid(0, 0);
    if (chdir(BERTHLARK_SOURCE_DIR "/testbed") != 0) _exit(126);
    execlp("node", "node", "--import", "tsx", "hub/main.ts", "--port", "8722", "--control-port",
           "8725", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Seeing the hub answer also means that the child is past setpgid, so its group exists when it
  // is signalled.
  ASSERT_TRUE(eventually([] { return hub_ping().has_value(); }))
      << "the hub stand-in did not start";
  Json expected = Json::object();
  expected["supported"] = true;
  expected["installed"] = false;
  // running follows from the port answering and installed does not, so the two can differ as they
  // do here.
  expected["running"] = true;
  expected["auto_start"] = false;
  expected["auto_start_note"] =
      "Off also stops the hub. It stays stopped — and cannot be started — until you switch this "
      "back on.";
  expected["auto_start_off_blocked"] =
      "Stop the hub first, with the button above. Switching this off also stops it, and a running "
      "hub must not be stopped by a settings change.";
  expected["start_blocked"] = "Install the background service first.";
  expected["detail"] = "";
  expected["admin_prompt"] = false;
  EXPECT_EQ(status().dump(), expected.dump());  // fields in their order
  kill(-hub, SIGTERM);
  waitpid(hub, nullptr, 0);
  // The port must be free again, or the next status would still count the hub as running.
  ASSERT_TRUE(eventually([] { return !hub_ping().has_value(); }));

  install_unit_by_hand();
  Json off = status();
  EXPECT_EQ(off["installed"], true);
  // Nothing listens on the port now, so this is a service that is installed and off. With the hub
  // not running, switching auto-start off has nothing to block it, and its text is empty.
  EXPECT_EQ(off["running"], false);
  EXPECT_EQ(off["auto_start"], false);
  EXPECT_EQ(off["auto_start_off_blocked"], "");
  // The block comes from auto-start being off; a disabled unit is not to be started from the page.
  EXPECT_EQ(off["start_blocked"],
            "Switch on “Start the hub with this computer” first — starting it is not possible "
            "while that is off.");
  EXPECT_EQ(off["detail"], "Installed, but the hub is not answering right now.");

  // A manager that cannot run says nothing against starting.
  Json unmanaged = status({{"PATH", "/nonexistent"}});
  EXPECT_EQ(unmanaged["installed"], true);
  // The question whether the unit is enabled could not be put, and the answer is then taken as
  // yes. A no would block the start button for a reason nobody has confirmed.
  EXPECT_EQ(unmanaged["auto_start"], true);
  EXPECT_EQ(unmanaged["start_blocked"], "");
}

TEST_F(HubService, InstallRunsTheHubThenStopStartAutoStartAndRemove) {
  // One long run through the life of the service. Each step needs the state the one before it
  // left, so a failure early on can cause others further down.
  Answer installed = ipc("hub_service_install");
  ASSERT_TRUE(installed.ok) << installed.text;
  EXPECT_EQ(text_of(installed),
            "The hub service is installed and starting — this page updates itself.");
  // Asks the manager itself and not the program, so the result does not rest on the program's own
  // account.
  auto unit = unit_state();
  ASSERT_TRUE(unit) << manager("GET", "state").dump();
  EXPECT_EQ((*unit)["loaded"], true);
  EXPECT_EQ((*unit)["enabled"], true);
  EXPECT_EQ((*unit)["active"], true);
  // With lingering on, a user's services start with the computer and not only when that user logs
  // in.
  EXPECT_EQ(manager("GET", "state")["linger"], true);
  // The mask leaves out the file type and compares the mode bits alone. The program must be
  // executable for the manager to start it.
  EXPECT_EQ(fs::status(hub_folder() / "bin/zorv-hub").permissions() & fs::perms::all,
            fs::perms(0755));

  // Running within a generous bound (the hub stand-in compiles its TypeScript as it starts).
  ASSERT_TRUE(eventually([] { return status()["running"] == true; }));
  auto ping = hub_ping();
  ASSERT_TRUE(ping);
  EXPECT_EQ((*ping)["adoptable"], true);
  // The script wrote down the value it was given. It ends in a slash, and the line break comes
  // from the script's printf.
  EXPECT_EQ(slurp(hub_folder() / "data/seen"), (hub_folder() / "data/").string() + "\n");
  Json on = status();
  EXPECT_EQ(on["auto_start"], true);
  EXPECT_EQ(on["start_blocked"], "");
  EXPECT_EQ(on["detail"], "");

  EXPECT_EQ(text_of(ipc("hub_service_stop")), "Hub service stopped.");
  // Read once without polling: by the time the stop has answered, the hub must no longer be there.
  EXPECT_EQ(status()["running"], false);

  EXPECT_EQ(text_of(ipc("hub_service_set_auto_start", {{"enabled", false}})),
            "The hub will not start with this computer until you switch this back on.");
  EXPECT_EQ((*unit_state())["enabled"], false);
  // Marks the end of the list, so that only the calls made by the refused start are looked at
  // below.
  const std::size_t before = calls().size();
  Answer blocked = ipc("hub_service_start");
  EXPECT_FALSE(blocked.ok);
  EXPECT_EQ(blocked.text,
            "Switch on “Start the hub with this computer” first — starting it is not possible "
            "while that is off.");
  const auto since = calls();
  // The refused start may ask whether the unit is enabled, and nothing else. A start sent to the
  // manager would appear here as a different argument list.
  for (std::size_t i = before; i < since.size(); ++i) {
    EXPECT_EQ(since[i]["argv"], Json::array({"--user", "is-enabled", kUnit})) << since[i].dump();
  }

  EXPECT_EQ(text_of(ipc("hub_service_set_auto_start", {{"enabled", true}})),
            "The hub will start with this computer.");
  EXPECT_EQ(manager("GET", "state")["linger"], true);
  EXPECT_EQ(text_of(ipc("hub_service_start")), "Hub service started.");
  // Polled, because the start answers before the hub has begun to listen.
  EXPECT_TRUE(eventually([] { return status()["running"] == true; }));

  EXPECT_EQ(text_of(ipc("hub_service_remove")), "Hub service stopped and removed.");
  EXPECT_FALSE(fs::exists(unit_file()));
  // The data folder lies inside the hub folder, so a remove takes the hub's data along with its
  // program.
  EXPECT_FALSE(fs::exists(hub_folder()));
  // The manager still lists the unit after its file is gone, so unit_state has a value here and
  // shows it stopped and unloaded.
  EXPECT_EQ((*unit_state())["active"], false);
  EXPECT_EQ((*unit_state())["loaded"], false);
  Json after = status();
  EXPECT_EQ(after["installed"], false);
  EXPECT_EQ(after["running"], false);
}

TEST_F(HubService, RefusedReleasesLeaveNothingInstalled) {
  // The refusal quotes the digest of what was really downloaded, so it is worked out from the same
  // program text.
  const std::string digest_of_program = sha256(program_text());
  const Json fixture = fixture_info();
  struct Case {
    std::string what;
    std::function<void()> prepare;
    std::string error;
  };
  // The rows follow the checks an install has to pass. Preparation is a function and not a ready
  // value, because it must run after SetUp has written the valid release.
  const std::vector<Case> cases = {
      {"a bad signature",
       [] {
         Release r;
         // A genuine signature by the right key, but over another text, so only checking it
         // against the sums can refuse it.
         r.signature = sign("something else") + "\n";
         r.write();
       },
       "the hub release's checksums are not signed by its publisher"},
      {"a wrong digest",
       [] {
         Release r;
         // 64 hex digits have the form of a digest, so the line can be parsed and fails only when
         // it is compared.
         r.sums = std::string(64, 'b') + "  " + package() + "\n";
         r.write();
       },
       "hub download does not match its release checksums: " + digest_of_program},
      {"no line for the program",
       [] {
         Release r;
         // The name begins with the program's name and goes on with .sig. A search that accepts a
         // beginning would take this line and report a wrong digest instead of a missing entry.
         r.sums = std::string(64, 'b') + "  " + package() + ".sig\n";
         r.write();
       },
       "SHA256SUMS has no entry for the Linux hub program — the latest release may predate the "
       "Linux build"},
      {"a 404",
       [] {
         Release r;
         r.without_sums = true;
         r.write();
       },
       std::string("download failed: ") + kBase + "/SHA256SUMS"},
      {"a redirect to http",
       [&] {
         Release r;
         r.redirects["SHA256SUMS"] =
             "http://127.0.0.1:" + std::to_string(fixture["plain"].get<int>()) +
             "/hub/latest/SHA256SUMS";
         r.write();
       },
       std::string("download failed: ") + kBase + "/SHA256SUMS"},
      {"a symlinked install folder",
       [] {
         Release().write();
         // This folder is under HOME, which SetUp does not empty; creating it again does no harm
         // when it exists.
         fs::create_directories(home() / "elsewhere");
         fs::create_directory_symlink(home() / "elsewhere", install_folder());
       },
       "the install folder " + install_folder().string() + " is not private to this user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // gtest ran SetUp once for the whole test, so each row calls it again to lose the files and
    // calls of the row before.
    SetUp();
    c.prepare();
    Answer a = ipc("hub_service_install");
    EXPECT_FALSE(a.ok) << a.text;
    EXPECT_EQ(a.text, c.error);
    expect_nothing_installed(c.what);
    // The reset in SetUp emptied the list, so zero means that this install gave up before it
    // reached the manager.
    EXPECT_EQ(calls().size(), 0u) << "the manager was called for " << c.what;
  }
  // https on every hop: the plain copy was never asked for.
  std::ifstream log(fixture["log"].get<std::string>());
  for (std::string line; std::getline(log, line);) {
    // The fixture may be writing while this reads, so a line that does not parse is passed over
    // instead of ending the test.
    Json e = Json::parse(line, nullptr, false);
    EXPECT_FALSE(e.is_object() && e["kind"] == "request" && e["listener"] == "plain") << line;
  }

  // A hub folder that a service file cannot name is refused before anything is fetched.
  SetUp();
  // A line break would end the line in the unit file and let the rest of the path be read as
  // another setting.
  const std::string odd = env("XDG_DATA_HOME") + "/line\nbreak";
  Answer a = ipc("hub_service_install", Json::object(), {{"XDG_DATA_HOME", odd}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "the hub's folder " + odd +
                        "/com.zt5corp.zorv-hub cannot be named in a "
                        "service file");
  // The install folder was not even created, which shows that the refusal comes before the
  // download.
  EXPECT_FALSE(fs::exists(install_folder()));
  expect_nothing_installed("an unnameable folder");
}

TEST_F(HubService, ManagerFailuresReachThePageAsTexts) {
  install_unit_by_hand();
  // Auto-start has to be on first, otherwise the start below would be refused before it reached
  // the fault.
  ASSERT_EQ(text_of(ipc("hub_service_set_auto_start", {{"enabled", true}})),
            "The hub will start with this computer.");

  manager("POST", "fault", {{"verb", "start"}, {"exit", 1}, {"stderr", "  Unit failed.\n"}});
  // The manager's own words become part of the text, with the spaces and line break around them
  // taken off.
  EXPECT_EQ(ipc("hub_service_start").text, "Could not start the hub service: Unit failed.");

  // A megabyte of output is drained, not left to fill the pipe.
  manager("POST", "fault", {{"verb", "is-enabled"}, {"stdoutBytes", 1 << 20}});
  // A pipe holds far less than the 1,048,576 bytes written here. A caller that waited for the exit
  // before reading would wait for ever, as the manager could not finish writing.
  EXPECT_EQ(status()["auto_start"], true);
  manager("POST", "fault", {{"verb", "stop"}, {"stdoutBytes", 1 << 20}, {"exit", 1}});
  // The start above failed, so the hub never ran. The answer is that it is stopped, although the
  // manager's stop ends with status 1.
  EXPECT_EQ(text_of(ipc("hub_service_stop")), "Hub service stopped.");

  manager("POST", "fault", {{"verb", "disable"}, {"exit", 1}, {"stderr", "Access denied\n"}});
  EXPECT_EQ(ipc("hub_service_set_auto_start", {{"enabled", false}}).text,
            "Could not change the hub service's auto-start: Access denied");

  // A manager that never answers is given up on.
  manager("POST", "fault", {{"verb", "stop"}, {"hang", true}});
  const auto started = Clock::now();
  EXPECT_EQ(ipc("hub_service_stop").text,
            "Could not stop the hub service: the service manager did not answer within 30 s");
  // One second less than the limit in the text, so small differences in timing do not fail the
  // test. It shows that the call really waited and did not give up early.
  EXPECT_GE(Clock::now() - started, 29s);

  // A manager that cannot be started at all.
  EXPECT_EQ(ipc("hub_service_stop", Json::object(), {{"PATH", "/nonexistent"}}).text,
            "Could not stop the hub service: No such file or directory");
}

// A hub that keeps writing its data folder, as the real one does, while a busy manager's
// `disable --now` gives up (systemctl's own time-out) before its stop job has run.
TEST_F(HubService, RemoveWaitsForTheHubToStopAndOtherwiseLeavesItWhole) {
  const fs::path data = hub_folder() / "data";
  const auto run_writer = [&] {
    fs::create_directories(unit_file().parent_path());
    // The loop creates the data folder again about every 0.05 s. If a remove deleted the folder
    // while this still ran, the folder would come back and the checks below would find it.
    spill(unit_file(), "[Service]\nExecStart=\"/bin/sh\" \"-c\" \"while :; do mkdir -p '" +
                           data.string() + "'; sleep 0.05; done\"\n");
    manager_call({"daemon-reload"});
    manager_call({"enable", kUnit});
    manager_call({"start", kUnit});
    // The folder appears only once the loop is running, so this waits for the process itself and
    // not just for the manager's word.
    return eventually([&] { return fs::exists(data); });
  };
  ASSERT_TRUE(run_writer());

  // The stop comes a moment after the manager's answer: remove waits for it.
  manager("POST", "fault", {{"verb", "disable"}, {"delayMs", 1500}, {"timeoutMs", 200}});
  // The manager gives up after 200 ms and the stop runs at 1500 ms, so for over a second the
  // command has failed while the hub is still active.
  EXPECT_EQ(text_of(ipc("hub_service_remove")), "Hub service stopped and removed.");
  EXPECT_EQ((*unit_state())["state"], "inactive");
  EXPECT_EQ((*unit_state())["enabled"], false);
  EXPECT_FALSE(fs::exists(unit_file()));
  EXPECT_FALSE(fs::exists(hub_folder()));

  // The stop never comes within the manager's limit: nothing is taken away, and the page is
  // told why.
  SetUp();
  // The first half removed the unit and its folder, so the writer is set up from the beginning.
  ASSERT_TRUE(run_writer());
  // The stop is put off by ten minutes, far beyond the 30 s or so that the remove waits. Nothing
  // clears this fault, yet the last remove succeeds, so it applies to one disable only.
  manager("POST", "fault", {{"verb", "disable"}, {"delayMs", 600000}, {"timeoutMs", 200}});
  const auto asked = Clock::now();
  EXPECT_EQ(ipc("hub_service_remove").text,
            "Could not remove the hub service: the hub is still active (Failed to disable unit: "
            "Connection timed out)");
  EXPECT_GE(Clock::now() - asked, 29s);  // it waited out the manager's limit
  // Each part is still in place: the running unit, its file and its data. A remove that deleted
  // files first would leave a running hub without them.
  EXPECT_EQ((*unit_state())["active"], true);
  EXPECT_TRUE(fs::exists(unit_file()));
  EXPECT_TRUE(fs::exists(data));
  EXPECT_EQ(status()["installed"], true);

  // Once the manager answers again, the same remove finishes.
  EXPECT_EQ(text_of(ipc("hub_service_remove")), "Hub service stopped and removed.");
  EXPECT_FALSE(fs::exists(unit_file()));
  EXPECT_FALSE(fs::exists(hub_folder()));
}

// Refuses to run outside the prepared surroundings, because SetUp deletes whole folders named by
// the environment; with a user's ordinary settings these would be that user's own configuration
// and data.
int main(int argc, char** argv) {
  // Ports 8722 and 8452 are taken here: only inside a namespace of the harness's own.
  std::string guard = std::string(BERTHLARK_SOURCE_DIR) + "/scripts/netns guard --run";
  // A non-zero status covers both a guard that said no and one that could not be started.
  if (std::system(guard.c_str()) != 0) return 1;
  for (const char* v : {"SERVICEMGR_SOCKET", "BL_RELEASE_DIR", "BL_HTTPS_FIXTURE", "TMPDIR",
                        "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    if (env(v).empty()) {
      fprintf(stderr, "run through scripts/test-hub-service (%s is not set)\n", v);
      return 1;
    }
  }
  // Needed before other sodium calls. It gives 1 when the library was already set up, so only a
  // negative result is a failure.
  if (sodium_init() < 0) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
