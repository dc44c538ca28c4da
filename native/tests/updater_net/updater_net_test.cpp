// The self-update plug-in through the program's registry against the update host stand-in
// (testbed/update-host), started by this suite inside the harness's namespace and signing
// with the build folder's pair. Each install goes to a temporary file, read back after every
// case: a refused update leaves its bytes, its mode and its folder as they were.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/units.hpp"
#include "config/config.hpp"
#include "http_fetch/http_fetch.hpp"
#include "ipc/json.hpp"
#include "support/event_recorder.hpp"
#include "support/http_exchange.hpp"
#include "updater/linux/install.hpp"
#include "updater/updater.hpp"

namespace fs = std::filesystem;
namespace up = berthlark::updater;
using berthlark::Json;
using namespace std::chrono_literals;

namespace {

// Drives the updater plug-in end to end through the registry. Each test tells the update host
// which release and faults to serve, builds a Plugin around its own target file, runs check and
// download_and_install, and compares the answer text with the target's bytes, mode and folder.
// main starts the host, waits for its ready file and registers the CA named there before the tests
// run. The tests share that one host, so a release, its faults and the request log carry over
// until the next reset.
fs::path work;  // this run's folder: the stand-in's files and the install targets
// -1 means no child to stop; stop_host puts it back so that a second call does nothing.
pid_t host_pid = -1;

// A file that cannot be opened reads as an empty string, so a lost target shows up as a failed
// comparison and not as an exception.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// libsodium's length macro counts the closing NUL: 3 bytes give 5, of which 4 are text. The resize
// drops that NUL, which would otherwise travel inside the JSON string.
std::string b64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Opens a new connection for each call; a null body is sent as empty text. A reply that is not
// JSON comes back as a discarded value instead of throwing, and contains() is false on it.
Json control(const std::string& method, const std::string& path, const Json& body = nullptr) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(8449);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    throw std::runtime_error("the update host's control API does not answer");
  }
  std::string text = berthlark::test::http_exchange(fd, method, "/__testbed/" + path,
                                                    body.is_null() ? "" : body.dump(), 30000);
  return Json::parse(text, nullptr, false);
}

// A package the size of a small program, different for each seed.
std::string package(int seed, std::size_t bytes = 300 * 1024) {
  // The bytes depend on the seed alone, so a run can be repeated. The +1 keeps seed 0 from
  // starting the generator at state 0.
  std::string out(bytes, '\0');
  std::uint32_t x = 0x9e3779b9u * static_cast<std::uint32_t>(seed + 1);
  for (auto& c : out) {
    x = x * 1103515245u + 12345u;
    // Takes the top byte because the low bits of such a generator repeat after short periods.
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// The platform key of the active deployment. Tests use it both to write a manifest entry and to
// build expected messages, so neither is tied to one architecture.
std::string platform() { return up::options_for(berthlark::config::active_deployment()).platform; }

// Masks off the file type so that a regular file compares equal to 0755, and keeps the setuid,
// setgid and sticky bits. A failed stat leaves the zeroed struct and yields 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Sorted because directory iteration has no fixed order. Comparing the whole list also catches a
// temporary file left beside the target.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The registry as the program builds it, with the plug-in installing into `target`.
struct Plugin {
  fs::path dir, target;
  berthlark::ipc::Registry registry = berthlark::app::build_registry();
  std::shared_ptr<berthlark::test::EventRecorder> events =
      std::make_shared<berthlark::test::EventRecorder>();

  // The name must be new within the run: create_directories accepts an existing folder, and files
  // left there would spoil the listing checks. An empty endpoint list keeps the deployment's own.
  explicit Plugin(const std::string& name, bool active = true,
                  std::vector<std::string> endpoints = {}) {
    dir = work / name;
    fs::create_directories(dir);
    target = dir / "berthlark";
    std::ofstream(target, std::ios::binary) << "the installed program";
    // Set explicitly, since the mode of a newly created file depends on the umask.
    fs::permissions(target, fs::perms(0755));
    auto options = up::options_for(berthlark::config::active_deployment());
    options.active = active;
    if (!endpoints.empty()) options.endpoints = std::move(endpoints);
    // Runs the real installer but aims it at the temporary file. The path is captured by copy, so
    // the callback does not refer back to this object.
    options.install = [t = target](std::string_view pkg) {
      return up::linux_install::replace_executable(t, pkg);
    };
    up::install(registry, std::move(options));
  }

  berthlark::test::Answer call(const std::string& cmd, const Json& args = Json::object()) {
    return berthlark::test::call(registry, "plugin:updater|" + cmd, args, events);
  }

  // check, then download_and_install of what it held.
  berthlark::test::Answer update() {
    // A successful check that found nothing answers "null". That becomes a failed answer with its
    // own text, so a refusal case cannot pass on it: the expected error would not be found in it.
    auto checked = call("check");
    if (!checked.ok) return checked;
    Json held = Json::parse(checked.text);
    if (held.is_null()) return {false, "check found no update", 0};
    return call("download_and_install", {{"rid", held["rid"]}});
  }

  // Bytes, mode and listing are tested together, since a refused update could keep the contents
  // and still change the mode or leave a partial download behind.
  bool untouched() const {
    return slurp(target) == "the installed program" && mode_of(target) == 0755 &&
           listing(dir) == std::vector<std::string>{"berthlark"};
  }

  // Keeps the recorded order, which the install test relies on to find Started first and Finished
  // last.
  std::vector<Json> progress() const {
    std::vector<Json> out;
    for (const auto& e : events->events()) {
      if (e.event == up::kProgressEvent) out.push_back(Json::parse(e.json));
    }
    return out;
  }
};

// The reset comes first so that faults from the previous case do not affect this one; the release
// goes last, once its faults are in place. The endpoint-order test also relies on the reset to
// empty the request log. The function returns void because the ASSERT macros require it.
void publish(Json release, const Json& faults = Json::object()) {
  ASSERT_TRUE(control("POST", "reset").value("ok", false));
  ASSERT_TRUE(control("POST", "faults", faults).value("ok", false));
  Json r = control("POST", "release", release);
  ASSERT_TRUE(r.contains("url")) << r.dump();
}

// Each case publishes one bad release and gets its own target folder. The message is checked as
// well as the failure, so a case cannot pass by being refused for some other reason.
TEST(UpdaterPlugin, RefusesEveryBadMissingOrMismatchedPackageWithoutWritingIt) {
  const std::string pkg = package(1);
  // The package is 307200 bytes, so the cut falls at 153600.
  const std::string half = std::to_string(pkg.size() / 2);
  struct Case {
    const char* what;
    Json release;
    Json faults;
    const char* error;
  };
  auto rel = [&](const char* sign, const char* version = "1.1.0") {
    return Json{{"version", version}, {"sign", sign}, {"package", b64(pkg)}};
  };
  // Starts from a well-signed release and swaps in a plain http address, leaving the scheme as the
  // reason to refuse.
  Json http_url = rel("good");
  http_url["platforms"] = {
      {platform(), {{"url", "http://127.0.0.1:8443/packages/berthlark-1.1.0"}}}};
  // Signature trouble goes in the release's sign field, transport trouble in the faults. The
  // oversize case only declares 629145600 bytes against a limit of 536870912; the package itself
  // stays at 300 KiB.
  const Case cases[] = {
      {"no signature", rel("none"), Json::object(), "The update has no signature."},
      {"another key", rel("wrong-key"), Json::object(), "signed with another key"},
      {"one byte changed", rel("tampered"), Json::object(), "does not match its signature"},
      {"bad global signature", rel("bad-global"), Json::object(),
       "trusted comment does not verify"},
      {"an older package's genuine signature", rel("comment-version:1.0.97"), Json::object(),
       "signed for version 1.0.97, not 1.1.0"},
      {"cut at half its declared length",
       rel("good"),
       {{"truncateAt", std::stoi(half)}},
       "could not be downloaded"},
      {"cut without a Content-Length",
       rel("good"),
       {{"truncateAt", std::stoi(half)}, {"noContentLength", true}},
       "could not be downloaded"},
      {"a Content-Length above 512 MiB",
       rel("good"),
       {{"contentLength", 600ll * 1024 * 1024}},
       "larger than 512 MiB"},
      {"an http package address", http_url, Json::object(), "not an https URL"},
      {"an error status", rel("good"), {{"status", 500}}, "could not be downloaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    publish(c.release, c.faults);
    // The distance from the start of the array is the case index, giving folders refused-0,
    // refused-1 and so on.
    Plugin p(std::string("refused-") + std::to_string(&c - cases));
    auto got = p.update();
    EXPECT_FALSE(got.ok) << got.text;
    EXPECT_NE(got.text.find(c.error), std::string::npos) << got.text;
    EXPECT_TRUE(p.untouched()) << slurp(p.target).size() << " bytes, mode " << mode_of(p.target);
  }
}

TEST(UpdaterPlugin, InstallsAGoodOrLegacySignedPackageWithItsProgress) {
  const std::string pkg = package(2);
  struct Case {
    const char* sign;
    bool length;
  };
  // The signature kind and the length flag both go into the folder name, because "good" appears
  // twice.
  for (const Case c : {Case{"good", true}, Case{"legacy-Ed", true}, Case{"good", false}}) {
    SCOPED_TRACE(std::string(c.sign) + (c.length ? "" : " without a Content-Length"));
    publish({{"version", "1.1.0"}, {"sign", c.sign}, {"package", b64(pkg)}},
            c.length ? Json::object() : Json{{"noContentLength", true}});
    Plugin p(std::string("installed-") + c.sign + (c.length ? "" : "-chunked"));
    auto checked = p.call("check");
    ASSERT_TRUE(checked.ok) << checked.text;
    Json held = Json::parse(checked.text);
    EXPECT_EQ(held["version"], "1.1.0");
    // The running version. This literal has to move with the program's version, and the published
    // 1.1.0 must stay above it for check to offer it.
    EXPECT_EQ(held["currentVersion"], "1.0.98");
    EXPECT_EQ(held["body"], "Berthlark 1.1.0");
    EXPECT_TRUE(held["date"].is_string());
    auto got = p.call("download_and_install", {{"rid", held["rid"]}});
    ASSERT_TRUE(got.ok) << got.text;
    // Success carries no value, so the answer is the JSON text null.
    EXPECT_EQ(got.text, "null");
    EXPECT_EQ(slurp(p.target), pkg);
    EXPECT_EQ(mode_of(p.target), 0755u);
    EXPECT_EQ(listing(p.dir), std::vector<std::string>{"berthlark"});

    const auto events = p.progress();
    // At least Started, one Progress and Finished; the indexing below depends on it.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front()["event"], "Started");
    EXPECT_EQ(events.front()["rid"], held["rid"]);
    if (c.length) {
      EXPECT_EQ(events.front()["data"]["contentLength"], pkg.size());
    } else {
      // With no declared length the key is left out altogether, not sent as zero or null.
      EXPECT_FALSE(events.front()["data"].contains("contentLength")) << events.front().dump();
    }
    std::size_t sum = 0;
    // Skips the first and last events, which are not Progress. Writing i + 1 < size avoids
    // subtracting from an unsigned size.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i]["event"], "Progress");
      sum += events[i]["data"]["chunkLength"].get<std::size_t>();
    }
    // The chunk lengths are increments, not running totals, so together they must come to 307200.
    EXPECT_EQ(sum, pkg.size());
    EXPECT_EQ(events.back()["event"], "Finished");
  }
  // The check sent nothing that could carry a credential.
  for (const auto& r : control("GET", "requests")) {
    EXPECT_FALSE(r["headers"].contains("cookie")) << r.dump();
    EXPECT_FALSE(r["headers"].contains("authorization")) << r.dump();
  }
}

// Covers two ways to end up on an old version: a feed that offers one openly, and a package
// swapped after the check.
TEST(UpdaterPlugin, NeverInstallsTheRunningVersionOrAnOlderOne) {
  for (const char* v : {"1.0.97", "1.0.98", "v1.0.98"}) {
    publish({{"version", v}, {"sign", "good"}});
    Plugin p(std::string("same-") + v);
    auto got = p.call("check");
    ASSERT_TRUE(got.ok) << v << ": " << got.text;
    // Nothing newer is a success with null, not an error. "v1.0.98" counts as equal to the running
    // version.
    EXPECT_EQ(got.text, "null") << v;
  }
  // A 1.1.0 held from an earlier check; the feed then swaps in an older signed package.
  publish({{"version", "1.1.0"},
           {"sign", "good"},
           {"name", "berthlark"},
           {"package", b64(package(3))}});
  Plugin p("swapped");
  auto checked = p.call("check");
  ASSERT_TRUE(checked.ok) << checked.text;
  const Json rid = Json::parse(checked.text)["rid"];
  // Posts the release directly, since publish would reset the host in between. Both releases use
  // the same name, so the address held from the check now leads to other bytes.
  Json older = control("POST", "release",
                       {{"version", "1.0.97"},
                        {"sign", "good"},
                        {"name", "berthlark"},
                        {"package", b64(package(4))}});
  ASSERT_TRUE(older.contains("url")) << older.dump();
  auto got = p.call("download_and_install", {{"rid", rid}});
  EXPECT_FALSE(got.ok);
  // The held signature belongs to package(3) while package(4) arrives. The swap is caught by the
  // signature over the bytes, although the older package is itself signed well.
  EXPECT_NE(got.text.find("does not match its signature"), std::string::npos) << got.text;
  EXPECT_TRUE(p.untouched());
  auto unknown = p.call("download_and_install", {{"rid", 999}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_TRUE(p.untouched());
}

TEST(UpdaterPlugin, CheckFailuresNameTheirCause) {
  Plugin p("check");
  // Reset without a release, so the host has no manifest to give.
  ASSERT_TRUE(control("POST", "reset").value("ok", false));
  auto none = p.call("check");
  EXPECT_FALSE(none.ok);
  EXPECT_NE(none.text.find("could not be fetched"), std::string::npos) << none.text;

  publish({{"version", "1.1"}, {"sign", "good"}});
  // Two numbers are not a version; the reader wants three.
  EXPECT_EQ(p.call("check").text, "The update manifest has no valid version.");

  publish({{"version", "1.1.0"}, {"sign", "good"}, {"platforms", Json::array({"darwin-x86_64"})}});
  EXPECT_EQ(p.call("check").text, "No update for this platform (" + platform() + ").");

  publish({{"version", "1.1.0"}, {"sign", "good"}});
  // Endpoints in order: a plain-http one is never asked, a 404 is passed over.
  const std::string feed = up::options_for(berthlark::config::active_deployment()).endpoints[0];
  Plugin ordered("ordered", true,
                 {"http://127.0.0.1:8443/stable/latest.json",
                  "https://127.0.0.1:8443/stable/missing.json", feed});
  auto found = ordered.call("check");
  ASSERT_TRUE(found.ok) << found.text;
  EXPECT_EQ(Json::parse(found.text)["version"], "1.1.0");
  std::vector<std::string> asked;
  for (const auto& r : control("GET", "requests")) asked.push_back(r["path"]);
  // The exact list shows that the http address was never requested and that the 404 did not end
  // the search. It holds only because the last publish cleared the requests of the earlier checks.
  EXPECT_EQ(asked, (std::vector<std::string>{"/stable/missing.json", "/stable/latest.json"}));

  Plugin off("off", false);
  EXPECT_EQ(off.call("check").text, "Updates are switched off in this build.");
  // No check ran here, so rid 1 was never handed out; the expected text shows that the switch is
  // what refuses the call.
  EXPECT_EQ(off.call("download_and_install", {{"rid", 1}}).text,
            "Updates are switched off in this build.");
  EXPECT_TRUE(off.untouched());
}

// Expects the exact message, so this test has to change once either command is built.
TEST(UpdaterPlugin, DownloadAndInstallAloneStayNotBuilt) {
  Plugin p("others");
  for (const char* cmd : {"download", "install"}) {
    auto got = p.call(cmd, {{"rid", 1}});
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.text, std::string("plugin:updater|") + cmd + " is not built yet");
  }
}

// Waits for the child to exit, so the work folder can be removed afterwards. The test for a
// positive pid matters: kill with -1 would signal every process this user may signal.
void stop_host() {
  if (host_pid > 0) {
    kill(host_pid, SIGTERM);
    waitpid(host_pid, nullptr, 0);
    host_pid = -1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const fs::path repo = BERTHLARK_SOURCE_DIR;
  // Fixed loopback ports: only inside a namespace the harness made.
  const std::string guard = "'" + (repo / "scripts/netns").string() + "' guard --run >/dev/null";
  if (std::system(guard.c_str()) != 0) {
    std::fprintf(stderr, "refusing to run: not inside the test network harness\n");
    return 1;
  }
  std::string tmpl = (fs::temp_directory_path() / "bl-updater-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer.
  work = mkdtemp(tmpl.data());
  const fs::path host_dir = work / "host";
  host_pid = fork();
  if (host_pid == 0) {
    // The server script is given by a path relative to testbed, so the child has to change folder
    // before the exec.
    if (chdir((repo / "testbed").c_str()) != 0) _exit(127);
    const std::string dir = host_dir.string();
    const std::string keys = (fs::path(BERTHLARK_BINARY_DIR) / "update-key").string();
    const std::string log = (work / "host.log").string();
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    execlp("node", "node", "--import", "tsx", "update-host/server.ts", "--dir", dir.c_str(),
           "--key-dir", keys.c_str(), nullptr);
    // Reached only when the exec failed. _exit keeps the child from running the parent's exit
    // handlers or flushing its copied stdio buffers.
    _exit(127);
  }
  const fs::path ready = host_dir / "update-host.json";
  // Waits up to 1200 times 100 ms, two minutes, for the host to write its ready file.
  for (int i = 0; i < 1200 && !fs::exists(ready); ++i) std::this_thread::sleep_for(100ms);
  if (!fs::exists(ready)) {
    std::fprintf(stderr, "the update host did not start:\n%s\n", slurp(work / "host.log").c_str());
    stop_host();
    return 1;
  }
  // Must come before the first check, because the host's certificate is verified against this CA.
  berthlark::http_fetch::set_extra_ca_file(Json::parse(slurp(ready))["ca"].get<std::string>());
  const int status = RUN_ALL_TESTS();
  stop_host();
  std::error_code ec;
  // The error_code form does not throw, so a failed cleanup cannot replace the test status.
  fs::remove_all(work, ec);
  return status;
}
