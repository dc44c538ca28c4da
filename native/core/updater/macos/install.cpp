/*
 * Feeds the archive to the system's tar in a child process, which unpacks it into a hidden staging
 * folder beside the installed bundle. The result is checked for the expected bundle layout before
 * the two bundles trade places. Until that swap the installed bundle is not touched, so a failure
 * only has to remove the staging folder.
 */
#include "updater/macos/install.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

extern char** environ;

namespace berthlark::updater::macos_install {

namespace {

namespace fs = std::filesystem;

std::string failed(const std::string& what) {
  return "The update could not be installed (" + what + ").";
}

// tar -xzf - -C `into`, fed from `package` through a pipe (no shell, fixed arguments).
std::optional<std::string> unpack(std::string_view package, const fs::path& into) {
  int in[2];
  if (::pipe(in) != 0) return failed(std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  // Without this the child would hold the pipe's write end itself and its read would never reach
  // end-of-file.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  const std::string dir = into.string();
  const char* argv[] = {"/usr/bin/tar", "-xzf", "-", "-C", dir.c_str(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) {
    ::close(in[1]);
    return failed(std::strerror(rc));
  }
  for (std::size_t off = 0; off < package.size();) {
    ssize_t n = ::write(in[1], package.data() + off, package.size() - off);
    if (n < 0 && errno == EINTR) continue;
    // A failed write only ends the feeding; the result comes from tar's exit status.
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  ::close(in[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return failed("the archive does not unpack");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> replace_bundle(const fs::path& executable, std::string_view package) {
  // <X>.app/Contents/MacOS/<exe>
  const fs::path bundle = executable.parent_path().parent_path().parent_path();
  // For /Applications/X.app/Contents/MacOS/x the three parents lead to X.app; other layouts stop
  // here, before the disk is changed.
  if (bundle.extension() != ".app") return failed("the program is not inside an app bundle");
  const fs::path staging = bundle.parent_path() / ("." + bundle.filename().string() + ".update");
  std::error_code ec;
  // Clears what an interrupted run left, since create_directory returns false for a folder that
  // exists.
  fs::remove_all(staging, ec);
  if (!fs::create_directory(staging, ec)) return failed(ec.message());
  auto abandon = [&](const std::string& text) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return text;
  };
  if (auto bad = unpack(package, staging)) return abandon(*bad);
  const fs::path fresh = staging / bundle.filename();
  if (!fs::is_directory(fresh / "Contents" / "MacOS")) {
    return abandon(failed("the archive holds no " + bundle.filename().string()));
  }
  // One exchange: the bundle path always names a whole bundle, old or new.
  if (::renamex_np(fresh.c_str(), bundle.c_str(), RENAME_SWAP) != 0) {
    return abandon(failed(std::strerror(errno)));
  }
  // The update is already in place, so a failed removal is not reported.
  fs::remove_all(staging, ec);  // the old bundle, now at the staging path
  return std::nullopt;
}

}  // namespace berthlark::updater::macos_install
