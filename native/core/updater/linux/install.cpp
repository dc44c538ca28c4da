/*
 * Puts a complete new executable in the target's own folder and renames it over the target, so
 * that the path names either the old file or the new one. Every failure after the file is created
 * and before the rename succeeds goes through one clean-up lambda.
 */
#include "updater/linux/install.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace berthlark::updater::linux_install {

namespace {

// Reads errno, so it must run before any other call that may change it.
std::string failed(const char* what) {
  return std::string("The update could not be installed (") + what + ": " + std::strerror(errno) +
         ").";
}

}  // namespace

std::optional<std::string> replace_executable(const std::filesystem::path& target,
                                              std::string_view package) {
  const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  // A name nobody else picks; O_EXCL refuses one that is there (a planted link included).
  unsigned char nonce[8];
  randombytes_buf(nonce, sizeof nonce);
  char hex[sizeof nonce * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, nonce, sizeof nonce);
  // Appended: GCC 12 at -O3 sees a false overlap in "literal" + std::string&&.
  const std::filesystem::path fresh =
      dir / std::string(".").append(target.filename().string()).append(".update-").append(hex);

  int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
  if (fd < 0) return failed("create");
  auto abandon = [&](const char* what) {
    // The text is built first because close and unlink may overwrite errno.
    std::string text = failed(what);
    if (fd >= 0) ::close(fd);
    ::unlink(fresh.c_str());
    return text;
  };
  for (std::size_t off = 0; off < package.size();) {
    ssize_t n = ::write(fd, package.data() + off, package.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return abandon("write");
    off += static_cast<std::size_t>(n);
  }
  // Synced before the rename, or a crash could leave the target's name on a file with missing
  // data.
  if (::fsync(fd) != 0) return abandon("sync");
  // Unlike the mode given to open, this one is not cut down by the umask.
  if (::fchmod(fd, 0755) != 0) return abandon("mode");
  if (::close(fd) != 0) {
    fd = -1;
    return abandon("close");
  }
  fd = -1;
  if (::rename(fresh.c_str(), target.c_str()) != 0) return abandon("rename");
  // The rename is durable once the folder is.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return std::nullopt;
}

}  // namespace berthlark::updater::linux_install
