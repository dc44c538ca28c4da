/*
 * Runs one program to its end and returns its output, error text and exit status in a ChildRun.
 * run_child spawns it with both output streams on pipes, then polls the pipes until both reach end
 * of file or the deadline passes. On a timeout kill_group ends the whole process group; either way
 * the read ends are closed and reap collects the exit status under the same deadline. The calling
 * thread is blocked throughout.
 */
#include "hub_service/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "text/ascii.hpp"
#include "text/utf8.hpp"

extern char** environ;

namespace berthlark::hub_service {

namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor; the -1 after a reset keeps the destructor from closing a number that may
// since belong to another file.
struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// posix_spawn's file actions and attributes, freed on every road out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  // Zero after construction means that both objects are initialised; when just the first one is,
  // the constructor frees it and the destructor must do nothing.
  int rc = 0;
  SpawnSetup() {
    rc = posix_spawn_file_actions_init(&actions);
    if (rc == 0 && (rc = posix_spawnattr_init(&attr)) != 0)
      posix_spawn_file_actions_destroy(&actions);
  }
  ~SpawnSetup() {
    if (rc == 0) {
      posix_spawn_file_actions_destroy(&actions);
      posix_spawnattr_destroy(&attr);
    }
  }
};

// The group number equals the child's pid because run_child spawns it with process group 0; the
// second kill reaches a child that has left that group.
void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

// Waits for the child; past the deadline it is killed. Its pipes are closed by now, so it is
// normally already gone.
void reap(pid_t pid, std::optional<Clock::time_point> deadline, ChildRun& run) {
  int status = 0;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    // Without a deadline, or once the child has been killed, waitpid blocks. A result of 0
    // therefore implies that a deadline is set, which the use of *deadline below relies on.
    pid_t r = ::waitpid(pid, &status, deadline && !run.timed_out ? WNOHANG : 0);
    if (r == pid) break;
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (Clock::now() >= *deadline) {
      run.timed_out = true;
      kill_group(pid);
      continue;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  // A child ended by a signal keeps exit_status at -1, so succeeded() is false for it.
  if (!run.timed_out && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
}

}  // namespace

std::string ChildRun::err_text() const { return std::string(text::trim(text::to_valid_utf8(err))); }

ChildRun run_child(const std::vector<std::string>& argv, const ChildOptions& options) {
  ChildRun run;
  if (argv.empty()) {
    run.cannot_start = std::strerror(EINVAL);
    return run;
  }
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    run.cannot_start = std::strerror(errno);
    return run;
  }
  Fd out_read{out_pipe[0]}, out_write{out_pipe[1]};
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    run.cannot_start = std::strerror(errno);
    return run;
  }
  Fd err_read{err_pipe[0]}, err_write{err_pipe[1]};

  SpawnSetup setup;
  if (setup.rc != 0) {
    run.cannot_start = std::strerror(setup.rc);
    return run;
  }
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_write.fd, 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err_write.fd, 2);
  // The program's own signal state (a blocked SIGCHLD, an ignored SIGPIPE) is not the child's.
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = 0;
  int rc =
      options.search_path
          ? posix_spawnp(&pid, args[0].c_str(), &setup.actions, &setup.attr, cargv.data(), environ)
          : posix_spawn(&pid, args[0].c_str(), &setup.actions, &setup.attr, cargv.data(), environ);
  // posix_spawn returns its error code instead of setting errno.
  if (rc != 0) {
    run.cannot_start = std::strerror(rc);
    return run;
  }
  // While the parent itself holds a write end, the matching read end cannot report end of file and
  // the loop below would not finish.
  out_write.reset();
  err_write.reset();

  const auto deadline = options.limit
                            ? std::optional<Clock::time_point>(Clock::now() + *options.limit)
                            : std::nullopt;
  pollfd fds[2] = {{out_read.fd, POLLIN, 0}, {err_read.fd, POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_streams = 2;
  char buf[65536];
  while (open_streams > 0) {
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) {
        run.timed_out = true;
        break;
      }
      // Rounded up, so the loop does not spin through the last millisecond.
      wait_ms = static_cast<int>(left.count()) + 1;
    }
    int ready = ::poll(fds, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        // With 1,000,000 bytes kept there is room for 48,576 more, so a full read of 65,536 loses
        // its last 16,960; reading goes on so that the child does not block.
        std::size_t room = kChildStreamLimit - std::min(kChildStreamLimit, sinks[i]->size());
        sinks[i]->append(buf, std::min(room, static_cast<std::size_t>(n)));
      } else {
        // A negative descriptor makes poll skip this entry.
        fds[i].fd = -1;  // closed by the Fd holders below
        --open_streams;
      }
    }
  }
  if (run.timed_out) kill_group(pid);
  out_read.reset();
  err_read.reset();
  reap(pid, deadline, run);
  return run;
}

}  // namespace berthlark::hub_service
