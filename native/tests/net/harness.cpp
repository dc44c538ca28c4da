#include "net/harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/beast/core/detail/base64.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace berthlark::nettest {

std::string source_dir() { return BERTHLARK_SOURCE_DIR; }

namespace {

// The result points into the strings of argv, so argv must outlive it unchanged. The closing null
// marks the end of the list for the spawn call.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

std::string chomp(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Never returns, so callers need no error path, and start_stand_in can end in a call to it without
// returning a value.
[[noreturn]] void die(const std::string& what) {
  std::cerr << "net suite set-up failed: " << what << std::endl;
  std::exit(1);
}

}  // namespace

ProcessResult run_program(const std::vector<std::string>& argv) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the pipe ends out of other children. The copies that dup2 makes as
  // descriptors 1 and 2 lose the flag, so this child keeps just those.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) die("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  auto args = c_argv(argv);
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent has to give up the write ends: while it held them, reading the pipes would never
  // reach end of file, even after the child exits.
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProcessResult result;
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = "cannot start " + argv[0];
    return result;
  }
  return test::collect(pid, out_pipe[0], err_pipe[0]);
}

void require_harness() {
  ProcessResult guard = run_program({source_dir() + "/scripts/netns", "guard"});
  if (guard.status != 0) {
    std::cerr << chomp(guard.err) << std::endl;
    std::exit(1);
  }
}

// args needs at least one entry, the subcommand, which the failure message names.
void netns(const std::vector<std::string>& args) {
  std::vector<std::string> argv{source_dir() + "/scripts/netns"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessResult r = run_program(argv);
  if (r.status != 0) die("scripts/netns " + args.at(0) + ": " + r.err);
}

namespace {

// Starts a testbed stand-in (`script`, under testbed/) on the "lan" or "app" side and waits for
// its ready file. Node and its TypeScript loader take many seconds to start on a loaded
// machine: up to 60 s.
pid_t start_stand_in(const std::string& side, const std::string& script,
                     const std::vector<std::string>& args, const std::string& ready,
                     const std::string& what) {
  // For "lan" the command becomes ip netns exec, the namespace and then node; any other side runs
  // in the namespace of the tests.
  std::vector<std::string> argv;
  if (side == "lan") {
    const char* lan = std::getenv("BL_NS_LAN");
    if (!lan) die("BL_NS_LAN is not set");
    argv = {"ip", "netns", "exec", lan};
  }
  for (const char* a : {"node", "--import", "tsx"}) argv.emplace_back(a);
  argv.push_back(script);
  argv.insert(argv.end(), args.begin(), args.end());

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  // The script path is relative to testbed/, so the child starts there. Other relative paths in
  // args would be resolved from there too.
  posix_spawn_file_actions_addchdir_np(&fa, (source_dir() + "/testbed").c_str());
  auto c_args = c_argv(argv);
  pid_t pid = -1;
  if (posix_spawnp(&pid, c_args[0], &fa, nullptr, c_args.data(), environ) != 0)
    die("cannot start " + what);
  posix_spawn_file_actions_destroy(&fa);
  // 1200 rounds of 50 ms make the 60 s.
  for (int i = 0; i < 1200; ++i) {
    struct stat st;
    if (stat(ready.c_str(), &st) == 0) return pid;
    int status;
    // With WNOHANG the call gives 0 while the child runs, so an early crash is noticed at once
    // instead of after the full wait.
    if (waitpid(pid, &status, WNOHANG) == pid) die(what + " ended during start-up");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  die(what + " did not get ready");
}

}  // namespace

Device::Device(std::string side, std::vector<std::string> listen) {
  char tmpl[] = "/tmp/bl-device-XXXXXX";
  if (!mkdtemp(tmpl)) die("mkdtemp");
  dir_ = tmpl;
  script_ = dir_ + "/script.json";
  log_ = dir_ + "/log.jsonl";
  const std::string ready = dir_ + "/ready";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // server starts.
  std::ofstream(script_) << "{}";
  std::ofstream(log_).flush();

  std::vector<std::string> args;
  for (const auto& l : listen) {
    args.emplace_back("--listen");
    args.push_back(l);
  }
  for (const auto& a : {std::string("--script"), script_, std::string("--log"), log_,
                        std::string("--ready"), ready})
    args.push_back(a);
  pid_ = start_stand_in(side, "device/server.ts", args, ready, "the device stand-in");
}

// Waits for the process to end before deleting its files, so it cannot write to them afterwards;
// rmdir needs the folder empty.
Device::~Device() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
  std::remove(script_.c_str());
  std::remove(log_.c_str());
  std::remove((dir_ + "/ready").c_str());
  rmdir(dir_.c_str());
}

void Device::script(const Json& routes) {
  const std::string tmp = script_ + ".tmp";
  std::ofstream(tmp) << Json{{"routes", routes}}.dump();
  std::rename(tmp.c_str(), script_.c_str());  // never a half-written script
}

namespace {
// A line that does not parse, such as one still being written, becomes a discarded value instead
// of an exception. It still counts as an entry, and a missing file gives an empty list.
std::vector<Json> read_log(const std::string& file) {
  std::ifstream in(file);
  std::vector<Json> out;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(Json::parse(line, nullptr, false));
  return out;
}
}  // namespace

// The clamp keeps the start inside the list: a mark of 5 with 3 entries gives an empty result.
std::vector<Json> Device::since_mark() const {
  auto all = read_log(log_);
  return std::vector<Json>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, all.size())),
                           all.end());
}

void Device::mark() { mark_ = read_log(log_).size(); }

// Reads the log at least once, even with a limit of zero. At the deadline it returns what is
// there, so callers must check the count themselves.
std::vector<Json> Device::wait_entries(std::size_t n, std::chrono::milliseconds limit) const {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto entries = since_mark();
    if (entries.size() >= n || std::chrono::steady_clock::now() >= until) return entries;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

NmeaSource::NmeaSource(const std::string& side, const Json& script) {
  char tmpl[] = "/tmp/bl-nmea-XXXXXX";
  if (!mkdtemp(tmpl)) die("mkdtemp");
  dir_ = tmpl;
  const std::string script_file = dir_ + "/script.json", ready = dir_ + "/ready";
  log_ = dir_ + "/log.jsonl";
  std::ofstream(script_file) << script.dump();
  std::ofstream(log_).flush();

  pid_ = start_stand_in(side, "nmea/server.ts",
                        {"--script", script_file, "--log", log_, "--ready", ready}, ready,
                        "the NMEA stand-in");
}

// Resetting pid_ makes a second call, including the one from the destructor, do nothing; the old
// number could by then belong to another process.
void NmeaSource::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

NmeaSource::~NmeaSource() {
  stop();
  for (const char* f : {"/script.json", "/log.jsonl", "/ready"}) std::remove((dir_ + f).c_str());
  rmdir(dir_.c_str());
}

std::vector<Json> NmeaSource::log() const { return read_log(log_); }

// A conn of 0 selects every connection. The is_object test comes first because value() throws on
// anything else, such as a line that did not parse.
std::vector<Json> NmeaSource::entries(const std::string& type, int conn) const {
  std::vector<Json> out;
  for (auto& e : read_log(log_))
    if (e.is_object() && e.value("type", "") == type && (conn == 0 || e.value("conn", 0) == conn))
      out.push_back(e);
  return out;
}

std::vector<Json> NmeaSource::wait_entries(const std::string& type, std::size_t n,
                                           std::chrono::milliseconds limit) const {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto found = entries(type);
    if (found.size() >= n || std::chrono::steady_clock::now() >= until) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string NmeaSource::written(int conn) const {
  std::string out;
  for (const auto& e : entries("write", conn)) {
    const std::string b64 = e.value("base64", "");
    // decoded_size is an upper bound that ignores padding: "TQ==" reserves 3 bytes but decodes to
    // 1, so only the first n are appended.
    std::string bytes(boost::beast::detail::base64::decoded_size(b64.size()), '\0');
    auto [n, used] = boost::beast::detail::base64::decode(bytes.data(), b64.data(), b64.size());
    (void)used;
    out.append(bytes.data(), n);
  }
  return out;
}

MdnsResponder::MdnsResponder(const std::string& fixture, const std::string& interface) {
  char tmpl[] = "/tmp/bl-mdns-XXXXXX";
  if (!mkdtemp(tmpl)) die("mkdtemp");
  dir_ = tmpl;
  log_ = dir_ + "/log.jsonl";
  const std::string ready = dir_ + "/ready";
  std::ofstream(log_).flush();
  pid_ = start_stand_in(
      "lan", "mdns/responder.ts",
      {"--fixture", fixture, "--interface", interface, "--log", log_, "--ready", ready}, ready,
      "the mDNS responder");
}

MdnsResponder::~MdnsResponder() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
  for (const char* f : {"/log.jsonl", "/ready"}) std::remove((dir_ + f).c_str());
  rmdir(dir_.c_str());
}

std::vector<Json> MdnsResponder::queries() const { return read_log(log_); }

// The JSON travels as a single argument with no shell in between, so it needs no quoting. The time
// measured includes starting the process, and the text comes from standard output on success and
// from standard error otherwise.
Reply ipc(const std::string& cmd, const Json& args) {
  auto start = std::chrono::steady_clock::now();
  ProcessResult r = run_program({BERTHLARK_IPC, cmd, args.dump()});
  Reply reply;
  reply.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  reply.ok = r.status == 0;
  reply.text = chomp(reply.ok ? r.out : r.err);
  return reply;
}

}  // namespace berthlark::nettest
