/*
 * Starts a Node child process that answers HTTP requests with a fixed body, and reports whether
 * the process runs inside the test network. The constructor writes a script to a directory named
 * after the process id, spawns the server and polls for its ready file; the destructor ends the
 * child and deletes the directory. Port and directory are fixed per process, so two live instances
 * would collide.
 */
#pragma once
// The device stand-in (testbed/device) on this namespace's loopback, for the network benchmarks,
// and the harness guard they all share.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace berthlark::bench {

// Two steps up from this source: /src/bench/stand_in.hpp gives /src/bench, then /src.
inline const std::filesystem::path kRoot =
    std::filesystem::path(__FILE__).parent_path().parent_path();
constexpr std::uint16_t kDevicePort = 8080;
// What the stand-in answers every request with.
inline const std::string kDeviceBody = R"({"id":1,"result":{"ok":true}})";

// True only inside a harness "app" namespace (scripts/netns guard).
inline bool inside_harness() {
  // The guard command runs on the first call only; later calls reuse its result.
  static const bool inside = [] {
    std::string cmd = (kRoot / "scripts/netns").string() + " guard 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
  }();
  return inside;
}

class StandIn {
 public:
  StandIn() {
    dir_ = "/tmp/bl-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(dir_);
    // The escaped text must stay equal to kDeviceBody, which is written out separately.
    std::ofstream(dir_ + "/script.json")
        << R"({"routes":{"*":{"headers":["Content-Type: application/json"],)"
           R"("body":{"text":"{\"id\":1,\"result\":{\"ok\":true}}"}}}})";
    std::vector<std::string> argv{"node",     "--import",
                                  "tsx",      "device/server.ts",
                                  "--listen", "127.0.0.1:" + std::to_string(kDevicePort),
                                  "--script", dir_ + "/script.json",
                                  "--log",    "/dev/null",
                                  "--ready",  dir_ + "/ready"};
    // These pointers borrow from argv's strings, so argv must stay unchanged until the spawn.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // The relative device/server.ts resolves against this directory.
    posix_spawn_file_actions_addchdir_np(&fa, (kRoot / "testbed").c_str());
    posix_spawnp(&pid_, "node", &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // Waits at most 600 × 50 ms, about 30 s.
    for (int i = 0; i < 600 && !ready(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~StandIn() {
    kill(pid_, SIGTERM);
    // Reaps the child before its directory is removed.
    waitpid(pid_, nullptr, 0);
    std::filesystem::remove_all(dir_);
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  bool ready() const { return std::filesystem::exists(dir_ + "/ready"); }
  pid_t pid() const { return pid_; }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

}  // namespace berthlark::bench
