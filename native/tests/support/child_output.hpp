#pragma once
// Runs a child and collects its standard output and standard error from their pipes.
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace berthlark::test {

struct ChildOutput {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Reads both pipes until they close, or until `stall_ms` pass without output (-1: no limit);
// then closes them and waits for `pid`.
inline ChildOutput collect(pid_t pid, int out_fd, int err_fd, int stall_ms = -1) {
  ChildOutput r;
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_fds = 2;
  char buf[65536];
  while (open_fds > 0) {
    const int ready = poll(fds, 2, stall_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Runs `argv` (argv[0] a path) and collects it as above, each stream without its trailing line
// ends. `in_child` runs in the child just before the program starts.
inline ChildOutput run_collected(std::vector<std::string> argv, int stall_ms = -1,
                                 const std::function<void()>& in_child = {}) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    if (in_child) in_child();
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  ChildOutput run = collect(pid, out_pipe[0], err_pipe[0], stall_ms);
  for (std::string* s : {&run.out, &run.err}) {
    while (!s->empty() && s->back() == '\n') s->pop_back();
  }
  return run;
}

}  // namespace berthlark::test
