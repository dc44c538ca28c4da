#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// One run of a system program for the hub service manager: argv as given (no shell), both
// pipes drained while the child runs, so a chatty program cannot block on a full pipe.
namespace berthlark::hub_service {

// What each stream keeps; the rest is read and dropped.
inline constexpr std::size_t kChildStreamLimit = 1024 * 1024;

struct ChildRun {
  std::optional<std::string> cannot_start;  // the system's text when the program did not start
  bool timed_out = false;                   // killed at the limit
  int exit_status = -1;                     // -1 unless it exited by itself
  std::string out;
  std::string err;

  bool succeeded() const { return !cannot_start && !timed_out && exit_status == 0; }
  // Standard error decoded leniently as UTF-8 and trimmed, for failure texts.
  std::string err_text() const;
};

struct ChildOptions {
  bool search_path = false;                        // look argv[0] up on PATH (else it is a path)
  std::optional<std::chrono::milliseconds> limit;  // none: wait as long as it takes
};

// Runs argv[0] with argv, standard input from /dev/null, in a process group of its own (so that
// the limit ends whatever it started too), with no signal blocked or ignored.
ChildRun run_child(const std::vector<std::string>& argv, const ChildOptions& options = {});

}  // namespace berthlark::hub_service
