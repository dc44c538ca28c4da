/*
 * Keeps the SSH host keys of routers in a text file and compares a key shown now with the one
 * recorded before. A check makes the folder, takes the lock, reads all lines and looks for the
 * entry; only when there is none does it write a new file and rename it over the old one. The lock
 * spans reading and writing, so two first contacts at the same moment cannot lose each other's
 * line. A lookup takes the same lock but writes nothing to the record.
 */
#include "ssh/host_keys.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace berthlark::ssh {

namespace {

constexpr const char* kFolder = "com.zt5corp.berthlark";
constexpr const char* kFile = "router_host_keys";

std::string entry_name(const std::string& address, std::uint16_t port) {
  return "[" + address + "]:" + std::to_string(port);
}

// Creates each missing folder of `dir` with mode 0700 (the data folder holds no one else's).
bool make_folders(const std::string& dir) {
  // Starts at 1 so that the leading slash does not yield an empty path, and runs to the full
  // length to include the last folder: "/a/b" makes "/a" and then "/a/b".
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  // A file that does not exist gives no lines, so a first run looks like an empty record.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The key of a line for `name`, or nothing when the line is for another entry or unreadable.
std::optional<HostKey> parse_line(const std::string& line, const std::string& name) {
  std::istringstream fields(line);
  std::string who, type, key, extra;
  // Exactly three fields are accepted; a fourth makes the line count as unreadable.
  if (!(fields >> who >> type >> key) || (fields >> extra)) return std::nullopt;
  if (who != name) return std::nullopt;
  return HostKey{type, key};
}

std::optional<HostKey> find_in(const std::vector<std::string>& lines, const std::string& name) {
  for (const auto& line : lines)
    if (auto key = parse_line(line, name)) return key;
  return std::nullopt;
}

// Serialises the store's users: threads of this process, and other processes (berthlark-ipc
// runs beside the program) through an flock on a lock file next to the record.
class StoreLock {
 public:
  // The mutex is one for all stores in the process, whatever their path. It is taken before the
  // file is opened and released after the destructor has closed it. A second StoreLock in the same
  // thread would block forever.
  explicit StoreLock(const std::string& path) : guard_(mutex()) {
    // The lock needs a file of its own: the record is replaced by a rename, and a lock on the old
    // file would not cover the new one.
    fd_ = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0)
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~StoreLock() {
    if (fd_ >= 0) close(fd_);  // releases the flock
  }
  bool held() const { return fd_ >= 0; }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
};

std::string errno_text() { return std::strerror(errno); }

}  // namespace

std::string default_host_key_path() {
  const char* home = std::getenv("HOME");
  std::string base;
#ifdef __APPLE__
  base = std::string(home ? home : "") + "/Library/Application Support";
#else
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is treated as if it were unset.
  if (data && data[0] == '/')
    base = data;
  else
    base = std::string(home ? home : "") + "/.local/share";
#endif
  return base + "/" + kFolder + "/" + kFile;
}

std::optional<HostKey> HostKeyStore::find(const std::string& address, std::uint16_t port) const {
  // Before the first check the folder may be missing; then there is neither a lock file nor a
  // record, and the answer is simply empty.
  StoreLock lock(path_);
  return find_in(read_lines(path_), entry_name(address, port));
}

net::Result<KeyVerdict> HostKeyStore::check(const std::string& address, std::uint16_t port,
                                            const HostKey& key) const {
  // The folder must exist before the lock, whose file lies in it.
  const std::string dir = folder_of(path_);
  if (!make_folders(dir))
    return net::failed("cannot create the host-key folder " + dir + ": " + errno_text());
  StoreLock lock(path_);
  if (!lock.held()) return net::failed("cannot lock the host-key record: " + errno_text());
  const std::string name = entry_name(address, port);
  std::vector<std::string> lines = read_lines(path_);
  // A known entry ends the check without a write, so a changed key never replaces the recorded
  // one.
  if (auto known = find_in(lines, name))
    return *known == key ? KeyVerdict::matched : KeyVerdict::changed;

  lines.push_back(name + " " + key.type + " " + key.base64);
  const std::string tmp = path_ + ".tmp";
  // The fixed name is enough because the lock is held; truncating clears what an interrupted run
  // left behind.
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return net::failed("cannot write the host-key record: " + errno_text());
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  // The mode given to open() counts only for a newly created file, so a leftover one gets it here.
  bool ok = fchmod(fd, 0600) == 0;
  // write() may take less than it was given: if 60 of 100 bytes go out, the next round offers the
  // remaining 40.
  for (std::size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the record's name on an
  // incomplete file.
  ok = ok && fsync(fd) == 0;
  // close() stands first so that it runs even when an earlier step has failed.
  ok = (close(fd) == 0) && ok;
  if (!ok || rename(tmp.c_str(), path_.c_str()) != 0) {
    // Saved before unlink(), which may change errno.
    std::string why = errno_text();
    unlink(tmp.c_str());
    return net::failed("cannot write the host-key record: " + why);
  }
  return KeyVerdict::recorded;
}

}  // namespace berthlark::ssh
