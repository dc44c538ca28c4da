#include "process/relaunch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#if defined(__APPLE__)
#include <crt_externs.h>
#include <mach-o/dyld.h>
#endif

extern char** environ;

namespace berthlark::process {

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\0', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

void nap_ms(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Whether `pid` still runs, from its stat line (a zombie holds nothing any more). Only
// async-signal-safe calls: this runs in the forked waiter.
bool running(pid_t pid, const char* stat_path) {
#if defined(__APPLE__)
  (void)stat_path;
  return ::kill(pid, 0) == 0;
#else
  (void)pid;
  int fd = ::open(stat_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[256];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  const char* paren = std::strrchr(buf, ')');
  return paren && paren[1] == ' ' && paren[2] != 'Z' && paren[2] != 'X';
#endif
}

// Closes every descriptor from 3 on except `keep`.
void close_all_but(int keep) {
  auto close_range = [](unsigned first, unsigned last) {
    if (first > last) return;
#if defined(SYS_close_range)
    if (::syscall(SYS_close_range, first, last, 0U) == 0) return;
#endif
    long max = ::sysconf(_SC_OPEN_MAX);
    unsigned end = max > 0 ? static_cast<unsigned>(max) : 65536U;
    for (unsigned fd = first; fd <= last && fd < end; ++fd) ::close(static_cast<int>(fd));
  };
  if (keep < 3) return close_range(3, ~0U);
  close_range(3, static_cast<unsigned>(keep) - 1);
  close_range(static_cast<unsigned>(keep) + 1, ~0U);
}

}  // namespace

std::optional<Image> current_image(std::string& error) {
  Image image;
#if defined(__APPLE__)
  char path[4096];
  uint32_t size = sizeof path;
  if (_NSGetExecutablePath(path, &size) != 0) {
    error = "the executable's path is too long";
    return std::nullopt;
  }
  image.exe = path;
  int argc = *_NSGetArgc();
  char** argv = *_NSGetArgv();
  for (int i = 0; i < argc; ++i) image.argv.emplace_back(argv[i]);
#else
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    error = std::string("cannot read /proc/self/exe: ") + std::strerror(errno);
    return std::nullopt;
  }
  image.exe.assign(path, static_cast<std::size_t>(n));
  // An update may have replaced the file: the path names the new one.
  constexpr std::string_view kDeleted = " (deleted)";
  if (image.exe.ends_with(kDeleted)) image.exe.resize(image.exe.size() - kDeleted.size());
  image.argv = split_nul(slurp("/proc/self/cmdline"));
#endif
  if (image.argv.empty()) image.argv.push_back(image.exe);
  for (char** e = environ; e && *e; ++e) image.env.emplace_back(*e);
  if (::access(image.exe.c_str(), X_OK) != 0) {
    error = "cannot run " + image.exe + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return image;
}

std::vector<pid_t> children() {
  std::vector<pid_t> out;
#if !defined(__APPLE__)
  pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (dirent* d = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(d->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::string stat = slurp("/proc/" + std::string(d->d_name) + "/stat");
    auto paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream fields(stat.substr(paren + 2));
    char state = 0;
    long ppid = 0;
    fields >> state >> ppid;
    if (ppid == self && state != 'Z') out.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
#endif
  return out;
}

std::optional<std::string> spawn_after_exit(const Image& image, const std::vector<pid_t>& also,
                                            int wait_ms) {
  // Everything the waiter touches is made before the fork: after it only async-signal-safe
  // calls are allowed.
  std::vector<char*> argv;
  for (const auto& a : image.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : image.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::vector<std::string> stat_paths;
  for (pid_t p : also) stat_paths.push_back("/proc/" + std::to_string(p) + "/stat");

  int gone[2];
#if defined(__APPLE__)
  if (::pipe(gone) != 0) return std::string("pipe: ") + std::strerror(errno);
  ::fcntl(gone[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(gone[1], F_SETFD, FD_CLOEXEC);
#else
  if (::pipe2(gone, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
#endif
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(gone[0]);
    ::close(gone[1]);
    return std::string("fork: ") + std::strerror(err);
  }
  if (pid == 0) {
    // Let go of everything the old copy holds at once (its sockets to the web view's helpers,
    // the listener, the website data), or they would outlive it in this waiter.
    close_all_but(gone[0]);
    // The write end closes when the old copy ends: then read sees end-of-file.
    char byte;
    while (::read(gone[0], &byte, 1) != 0 && errno == EINTR) {
    }
    long deadline = now_ms() + wait_ms;
    for (std::size_t i = 0; i < also.size(); ++i) {
      while (running(also[i], stat_paths[i].c_str()) && now_ms() < deadline) nap_ms(20);
    }
    ::close(gone[0]);
    // Start the copy as a fresh launch would: default signal handling, nothing blocked.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(image.exe.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(gone[0]);
  // gone[1] stays open until this process ends; it is close-on-exec, so no helper keeps it.
  return std::nullopt;
}

}  // namespace berthlark::process
