// The Hub Service page's status read: one hub_service_status through the registry for an
// installed service with nothing on 8722 (the unit file's metadata, a refused connect, one
// `systemctl --user is-enabled`), against a bare `is-enabled` round trip of the stand-in
// manager, repetitions interleaved. The goal: under 500 ms (shown as a ratio to the round trip
// measured in the same run). Inside the hub service suite's namespace, with its stand-ins up:
//   scripts/test-hub-service --exec build/native/bench/berthlark_hub_service_status [REPS]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/units.hpp"
#include "ipc/registry.hpp"
#include "rows.hpp"

namespace ipc = berthlark::ipc;
namespace bench = berthlark::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

constexpr const char* kUnit = "com.zt5corp.zorv-hub.service";
constexpr double kGoalMs = 500;

double since_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// `systemctl --user ARGS...` from PATH (the stand-in's); its exit status.
int systemctl(std::vector<std::string> args) {
  args.insert(args.begin(), {"systemctl", "--user"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "systemctl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::atoi(argv[1]) : 30;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (!config || !std::getenv("SERVICEMGR_SOCKET")) {
    std::cerr << "run through scripts/test-hub-service --exec (no stand-in manager)\n";
    return 1;
  }
  const fs::path dir = fs::path(config) / "systemd/user";
  fs::create_directories(dir);
  std::ofstream(dir / kUnit) << "[Service]\nExecStart=\"/bin/sleep\" 600\n";
  if (systemctl({"daemon-reload"}) != 0) return 1;

  const ipc::Registry registry = berthlark::app::build_registry();
  std::vector<double> status_ms, round_trip_ms;
  for (int i = 0; i < reps; ++i) {
    auto start = Clock::now();
    bool right = false;
    registry.invoke("hub_service_status", berthlark::Json::object(), ipc::CallContext{},
                    ipc::Reply("hub_service_status", [&right](bool ok, std::string text) {
                      auto j = berthlark::Json::parse(text, nullptr, false);
                      right = ok && j.is_object() && j["installed"] == true &&
                              j["running"] == false && j["auto_start"] == false;
                    }));
    status_ms.push_back(since_ms(start));
    if (!right) {
      std::cerr << "hub_service_status gave a wrong answer\n";
      return 1;
    }
    start = Clock::now();
    if (systemctl({"is-enabled", kUnit}) != 1) {  // "disabled"
      std::cerr << "the stand-in's is-enabled gave a wrong answer\n";
      return 1;
    }
    round_trip_ms.push_back(since_ms(start));
  }
  fs::remove(dir / kUnit);
  const double figure = bench::quantile(status_ms, 0.5);
  const double baseline = bench::quantile(round_trip_ms, 0.5);
  bench::add_row(
      "hub_service_status, installed, nothing on 8722, vs a bare is-enabled (goal: "
      "under 500 ms)",
      figure, baseline, "ms", kGoalMs / baseline,
      "n=" + std::to_string(reps) + "; status " + bench::iqr(status_ms, 1) + "; is-enabled " +
          bench::iqr(round_trip_ms, 1));
  return 0;
}
