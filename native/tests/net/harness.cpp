#include "net/harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

[[noreturn]] void die(const std::string& what) {
  std::cerr << "net suite set-up failed: " << what << std::endl;
  std::exit(1);
}

}  // namespace

ProcessResult run_program(const std::vector<std::string>& argv) {
  int out_pipe[2], err_pipe[2];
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

void netns(const std::vector<std::string>& args) {
  std::vector<std::string> argv{source_dir() + "/scripts/netns"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessResult r = run_program(argv);
  if (r.status != 0) die("scripts/netns " + args.at(0) + ": " + r.err);
}

Device::Device(std::string side, std::vector<std::string> listen) {
  char tmpl[] = "/tmp/bl-device-XXXXXX";
  if (!mkdtemp(tmpl)) die("mkdtemp");
  dir_ = tmpl;
  script_ = dir_ + "/script.json";
  log_ = dir_ + "/log.jsonl";
  const std::string ready = dir_ + "/ready";
  std::ofstream(script_) << "{}";
  std::ofstream(log_).flush();

  std::vector<std::string> argv;
  if (side == "lan") {
    const char* lan = std::getenv("BL_NS_LAN");
    if (!lan) die("BL_NS_LAN is not set");
    argv = {"ip", "netns", "exec", lan};
  }
  for (const char* a : {"node", "--import", "tsx", "device/server.ts"}) argv.emplace_back(a);
  for (const auto& l : listen) {
    argv.emplace_back("--listen");
    argv.push_back(l);
  }
  for (const auto& a : {std::string("--script"), script_, std::string("--log"), log_,
                        std::string("--ready"), ready})
    argv.push_back(a);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&fa, (source_dir() + "/testbed").c_str());
  auto args = c_argv(argv);
  if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0)
    die("cannot start the device stand-in");
  posix_spawn_file_actions_destroy(&fa);

  for (int i = 0; i < 300; ++i) {
    struct stat st;
    if (stat(ready.c_str(), &st) == 0) return;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) die("the device stand-in ended during start-up");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  die("the device stand-in did not get ready");
}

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
std::vector<Json> read_log(const std::string& file) {
  std::ifstream in(file);
  std::vector<Json> out;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(Json::parse(line, nullptr, false));
  return out;
}
}  // namespace

std::vector<Json> Device::since_mark() const {
  auto all = read_log(log_);
  return std::vector<Json>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, all.size())),
                           all.end());
}

void Device::mark() { mark_ = read_log(log_).size(); }

std::vector<Json> Device::wait_entries(std::size_t n, std::chrono::milliseconds limit) const {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto entries = since_mark();
    if (entries.size() >= n || std::chrono::steady_clock::now() >= until) return entries;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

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
