/*
 * Installs, controls and removes the hub as a systemd service of the signed-in user, by writing a
 * unit file and calling systemctl and loginctl as child processes. install() downloads into a
 * private folder, checks the signature over the checksum list and then the program's digest
 * against that list, and puts files in place after that. The calls to the manager go through
 * manager_run, which bounds each one by kManagerLimit; manager() turns its result into a failure
 * text. remove() works in the opposite order: it stops the hub, confirms that it has stopped, and
 * then deletes the unit file and the hub's folder.
 */
#include "hub_service/linux/user_service.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "hub_service/child.hpp"
#include "text/ascii.hpp"

namespace berthlark::hub_service::user {

namespace fs = std::filesystem;

namespace {

// Filled by position, in the field order of Texts. The commands keep views of these strings, so
// they need static storage. The final false says that no administrator prompt appears, as the
// user's own manager does the work.
const Texts kTexts{
    "Off also stops the hub. It stays stopped — and cannot be started — until you switch this "
    "back on.",
    "Stop the hub first, with the button above. Switching this off also stops it, and a running "
    "hub must not be stopped by a settings change.",
    "Switch on “Start the hub with this computer” first — starting it is not possible while that "
    "is off.",
    "The hub service is installed and starting — this page updates itself.",
    false,
};

// Each reason completes the sentence that could_not begins: with the cause "timed out",
// kStopReason gives "Could not stop the hub service: timed out".
constexpr std::string_view kInstallReason = "install the hub service";
constexpr std::string_view kStartReason = "start the hub service";
constexpr std::string_view kStopReason = "stop the hub service";
constexpr std::string_view kAutoStartReason = "change the hub service's auto-start";
constexpr std::string_view kRemoveReason = "remove the hub service";

std::string could_not(std::string_view reason, std::string_view cause) {
  return "Could not " + std::string(reason) + ": " + std::string(cause);
}

// An XDG base folder: the variable when it holds an absolute path, else ~/<fallback>.
fs::path base_folder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // A relative value is ignored like an unset one. With XDG_CONFIG_HOME set to /srv/cfg the result
  // is /srv/cfg; set to cfg, with HOME at /home/u, it is /home/u/.config.
  if (value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  std::string dir = home && home[0] ? home : "";
  if (dir.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid())) dir = pw->pw_dir;
  }
  return fs::path(dir) / fallback;
}

bool has_control(std::string_view s) {
  // Read as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and pass for control
  // characters. A line break matters most here: it would end the unit-file line and let the rest
  // of a path be read as another setting.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// The inside of a double-quoted unit-file value: C escapes for `\` and `"`, `%` doubled (the
// manager's specifiers) and, where the manager expands variables, `$` doubled.
std::string quoted(std::string_view value, bool expands_variables) {
  // With variables expanded, /srv/a$b/50% becomes "/srv/a$$b/50%%"; without, the dollar sign stays
  // single and the percent sign is still doubled.
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%') out += '%';
    if (c == '$' && expands_variables) out += '$';
    out += c;
  }
  return out + "\"";
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// To be called straight after the failing call, before another one can change errno.
std::string errno_text() { return std::strerror(errno); }

// `dest` written whole by `fill` under a temporary name beside it, then renamed over it.
Done write_atomically(const fs::path& dest, mode_t mode, const std::function<Done(int)>& fill) {
  // Appended: GCC 12 at -O3 sees a false overlap in "literal" + std::string&&.
  std::string tmpl =
      (dest.parent_path() / std::string(".").append(dest.filename().string()).append(".new-XXXXXX"))
          .string();
  // The six X characters are replaced in tmpl itself, which then holds the real name for rename
  // and unlink. A destination x.service gives .x.service.new- and six characters. Being in the
  // same folder keeps it on the same file system, without which rename could not replace the
  // destination in one step.
  Fd out{::mkostemp(tmpl.data(), O_CLOEXEC)};
  if (out.fd < 0) return errno_text();
  Done failure = fill(out.fd);
  // mkostemp creates the file with mode 0600, so the wanted mode has to be set; fchmod, unlike
  // open, is not narrowed by the umask.
  if (!failure && ::fchmod(out.fd, mode) != 0) failure = errno_text();
  // Flushed before the rename, so that a crash does not leave the final name on a file whose
  // contents had not reached the disk.
  if (!failure && ::fsync(out.fd) != 0) failure = errno_text();
  if (!failure && ::rename(tmpl.c_str(), dest.c_str()) != 0) failure = errno_text();
  if (failure) ::unlink(tmpl.c_str());
  return failure;
}

Done write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return errno_text();
    // A write may take fewer bytes than asked; the next pass goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

Done copy_all(int from, int to) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_text();
    if (n == 0) return std::nullopt;
    if (auto failure = write_all(to, std::string_view(buf, static_cast<std::size_t>(n)))) {
      return failure;
    }
  }
}

Done make_folders(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

// Keeps no state but the release: the paths and the unit's state are looked up again on each call,
// so changes made outside the program are seen.
class UserService final : public Backend {
 public:
  explicit UserService(Release release) : release_(std::move(release)) {}

  const Texts& texts() const override { return kTexts; }

  bool installed() override {
    struct stat st {};
    // lstat does not follow links, so a unit file that is a dangling link still counts as
    // installed and can be removed.
    return ::lstat(places_from_env().unit_file.c_str(), &st) == 0;
  }

  bool auto_start() override {
    // The answer is read from the first output line and not from the exit status, because
    // is-enabled also exits with an error for a unit that is merely disabled. The line "disabled"
    // gives false; "enabled", other states and empty output give true.
    ChildRun run = manager_run({"systemctl", "--user", "is-enabled", std::string(kUnit)});
    if (run.cannot_start || run.timed_out) return true;
    std::string_view first = run.out;
    first = text::trim(first.substr(0, first.find('\n')));
    return first != "disabled" && first != "masked" && first != "masked-runtime";
  }

  Done install() override {
    const Places places = places_from_env();
    // Made before the download, so a folder that cannot be written in a unit file fails the
    // install at once.
    auto unit = unit_file_text(places.hub_folder);
    if (!unit) return unit.error();
    auto folder = private_install_folder();
    if (!folder) return folder.error();
    const std::string package = package_name();
    for (std::string_view name : {kChecksumFile, kSignatureFile, std::string_view(package)}) {
      if (auto failure = download(release_, name, folder.value())) return failure;
    }
    auto sums = read_file(folder.value() / kChecksumFile);
    if (!sums) return sums.error();
    auto signature = read_file(folder.value() / kSignatureFile);
    if (!signature) return signature.error();
    // The signature covers the checksum list and the list covers the program, so this check has to
    // pass before a digest from the list counts for anything.
    if (!checksums_signed(sums.value(), signature.value(), release_.publisher)) {
      return std::string(kNotSigned);
    }
    auto expected = expected_digest(sums.value(), package);
    if (!expected) return std::string(kNoEntry);
    // The program is read once: the bytes hashed are the bytes copied into place.
    Fd program{::open((folder.value() / package).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (program.fd < 0) return errno_text();
    auto digest = sha256_hex(program.fd);
    if (!digest) return digest.error();
    if (digest.value() != *expected) return digest_mismatch(digest.value());
    // Hashing has moved the read position, and copy_all starts from wherever it stands; without
    // the rewind the installed program would lack the bytes already read.
    if (::lseek(program.fd, 0, SEEK_SET) != 0) return errno_text();

    // Checked: only now is anything put in place.
    for (const fs::path& dir :
         {places.program().parent_path(), places.data(), places.unit_file.parent_path()}) {
      if (auto failure = make_folders(dir)) return failure;
    }
    if (auto failure = write_atomically(places.program(), 0755,
                                        [&](int out) { return copy_all(program.fd, out); })) {
      return failure;
    }
    if (auto failure = write_atomically(places.unit_file, 0644,
                                        [&](int out) { return write_all(out, unit.value()); })) {
      return failure;
    }
    // The order matters: the manager must reload before it knows the new unit, and lingering lets
    // the user's manager run without a sign-in. enable covers later starts of that manager and
    // start covers now. The first call that fails ends the install.
    for (auto& call : std::vector<std::vector<std::string>>{
             {"systemctl", "--user", "daemon-reload"},
             {"loginctl", "enable-linger"},
             {"systemctl", "--user", "enable", std::string(kUnit)},
             {"systemctl", "--user", "start", std::string(kUnit)}}) {
      if (auto failure = manager(call, kInstallReason)) return failure;
    }
    return std::nullopt;
  }

  Done start() override {
    // running stays false here because start_blocked does not look at it, which saves a probe of
    // the port.
    Probes p;
    p.installed = installed();
    p.auto_start = p.installed && auto_start();
    // The manager would start a disabled unit; the page's rule is that it cannot be.
    if (std::string blocked = start_blocked(p, kTexts); !blocked.empty()) return blocked;
    if (auto failure = manager({"systemctl", "--user", "daemon-reload"}, kStartReason)) {
      return failure;
    }
    return manager({"systemctl", "--user", "start", std::string(kUnit)}, kStartReason);
  }

  Done stop() override {
    // With check_status off, an unsuccessful exit is not reported; a failure here means that
    // systemctl could not be started or did not answer in time.
    return manager({"systemctl", "--user", "stop", std::string(kUnit)}, kStopReason, false);
  }

  Done set_auto_start(bool enabled) override {
    if (!enabled) {
      // With --now the hub is stopped as well, as the status texts tell the user.
      return manager({"systemctl", "--user", "disable", "--now", std::string(kUnit)},
                     kAutoStartReason);
    }
    // Lingering makes the user's manager start with the computer, not at sign-in.
    if (auto failure = manager({"loginctl", "enable-linger"}, kAutoStartReason)) return failure;
    return manager({"systemctl", "--user", "enable", std::string(kUnit)}, kAutoStartReason);
  }

  Done remove() override {
    const Places places = places_from_env();
    // One bound for the whole stop: the manager may give up on its own job and still be
    // stopping the hub when `disable --now` returns, or time out while the hub runs on.
    const auto deadline = std::chrono::steady_clock::now() + kManagerLimit;
    ChildRun off = manager_run({"systemctl", "--user", "disable", "--now", std::string(kUnit)});
    if (off.cannot_start) return could_not(kRemoveReason, *off.cannot_start);
    const std::string cause = off.timed_out          ? no_answer()
                              : off.exit_status != 0 ? off.err_text()
                                                     : std::string();
    // Nothing is deleted while the hub may still run: it would write its folder again.
    if (auto failure = wait_until_stopped(deadline, cause)) return failure;
    // The combined call failed although the hub has stopped. Disabling once more, without the
    // stop, takes the enablement links away while the unit file that describes them is still
    // there. Without a unit file this is skipped.
    if (!off.succeeded() && installed()) {
      if (auto failure =
              manager({"systemctl", "--user", "disable", std::string(kUnit)}, kRemoveReason)) {
        return failure;
      }
    }
    // A file that is already gone is no failure, so a removal that broke off halfway can be
    // repeated.
    if (::unlink(places.unit_file.c_str()) != 0 && errno != ENOENT) {
      return could_not(kRemoveReason, errno_text());
    }
    if (auto failure = manager({"systemctl", "--user", "daemon-reload"}, kRemoveReason)) {
      return failure;
    }
    // remove_all takes a link away without following it.
    std::error_code ec;
    // This takes the hub's data as well as its program, since both lie under hub_folder.
    fs::remove_all(places.hub_folder, ec);
    if (ec) return could_not(kRemoveReason, ec.message());
    for (const fs::path& left : {places.unit_file, places.hub_folder}) {
      // The link itself is examined, not its target. Any result other than a clear "not found"
      // counts as still there, including a path that could not be examined.
      if (fs::symlink_status(left, ec).type() != fs::file_type::not_found) {
        return could_not(kRemoveReason, left.string() + " is still there");
      }
    }
    return std::nullopt;
  }

 private:
  static ChildRun manager_run(const std::vector<std::string>& argv) {
    // The true asks for a PATH lookup, needed because callers pass bare names such as systemctl.
    return run_child(argv, ChildOptions{true, kManagerLimit});
  }

  static std::string no_answer() {
    return "the service manager did not answer within " + std::to_string(kManagerLimit.count()) +
           " s";
  }

  // Asks the manager for the unit's state until it is no longer running or `deadline` passes
  // (asked once more then); `cause` is why the stop itself did not succeed, if it did not.
  static Done wait_until_stopped(std::chrono::steady_clock::time_point deadline,
                                 const std::string& cause) {
    for (;;) {
      ChildRun run = manager_run({"systemctl", "--user", "is-active", std::string(kUnit)});
      if (run.cannot_start) return could_not(kRemoveReason, *run.cannot_start);
      if (run.timed_out) return could_not(kRemoveReason, no_answer());
      std::string_view state = run.out;
      state = text::trim(state.substr(0, state.find('\n')));
      // is-active prints a state even for a stopped unit, so no output means that the question
      // itself failed and standard error holds the cause.
      if (state.empty()) return could_not(kRemoveReason, run.err_text());
      // Other states, such as "active" or "deactivating", lead to another round. The exit status
      // is not used, as it is also unsuccessful for a stopped unit.
      if (state == "inactive" || state == "failed" || state == "unknown") return std::nullopt;
      // Tested after the query, so the state is asked at least once even when disable --now has
      // used up the whole limit. A hub still stopping then gives "the hub is still deactivating",
      // with the cause of the failed stop in brackets if there is one.
      if (std::chrono::steady_clock::now() >= deadline) {
        std::string why = "the hub is still " + std::string(state);
        if (!cause.empty()) why += " (" + cause + ")";
        return could_not(kRemoveReason, why);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  // One call of the manager; with `check_status` an unsuccessful exit is a failure too.
  static Done manager(const std::vector<std::string>& argv, std::string_view reason,
                      bool check_status = true) {
    ChildRun run = manager_run(argv);
    if (run.cannot_start) return could_not(reason, *run.cannot_start);
    if (run.timed_out) return could_not(reason, no_answer());
    if (check_status && run.exit_status != 0) return could_not(reason, run.err_text());
    return std::nullopt;
  }

  Release release_;
};

}  // namespace

Places places_from_env() {
  Places p;
  p.unit_file = base_folder("XDG_CONFIG_HOME", ".config") / "systemd" / "user" / kUnit;
  p.hub_folder = base_folder("XDG_DATA_HOME", ".local/share") / kHubFolder;
  return p;
}

std::string package_name() {
  utsname u{};
  ::uname(&u);
  // On a 64-bit x86 machine this gives zorv-hub-linux-x86_64. install() uses the name both for the
  // download and to find the digest in the checksum list.
  return "zorv-hub-linux-" + std::string(u.machine);
}

net::Result<std::string> unit_file_text(const fs::path& hub_folder) {
  // unit_file stays empty in this Places, so program() and data() must depend on hub_folder alone.
  Places p;
  p.hub_folder = hub_folder;
  const std::string program = p.program().string();
  // Joining an empty name adds a closing slash: /srv/hub becomes /srv/hub/.
  const std::string data = (p.data() / "").string();
  if (has_control(program) || has_control(data)) {
    return net::failed("the hub's folder " + hub_folder.string() +
                       " cannot be named in a service file");
  }
  return "[Unit]\n"
         "Description=Berthlark hub\n"
         "\n"
         "[Service]\n"
         "ExecStart=" +
         quoted(program, true) +
         "\n"
         "Environment=" +
         quoted("ZORV_HUB_DATA=" + data, false) +
         "\n"
         "Restart=on-failure\n"
         "RestartSec=5\n"
         "\n"
         "[Install]\n"
         "WantedBy=default.target\n";
}

bool checksums_signed(std::string_view checksums, std::string_view signature_file,
                      std::string_view publisher_key) {
  // A repeated sodium_init returns 1, which is fine; just a negative result is a failure.
  if (sodium_init() < 0) return false;
  auto decode = [](std::string_view b64, std::size_t want) -> std::optional<std::string> {
    // The 3 spare bytes let slightly overlong input decode so that the length test rejects it: 65
    // bytes fit the 67 allotted for a 64-byte signature, but 65 is not 64. Longer input fails in
    // the decoder for lack of room. The end pointer has to be compared too, because when it is
    // passed libsodium stops at a foreign character without reporting an error.
    std::string out(want + 3, '\0');
    std::size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(),
                          b64.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != b64.data() + b64.size() || len != want) {
      return std::nullopt;
    }
    out.resize(len);
    return out;
  };
  // One line: the Base64 text, with or without its line end.
  std::string_view line = signature_file;
  // The order handles a Windows line end: the line feed goes first, then the carriage return
  // before it. A second line would remain and make the decoding fail.
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  auto signature = decode(line, crypto_sign_BYTES);
  auto key = decode(publisher_key, crypto_sign_PUBLICKEYBYTES);
  // A malformed key gives the same false as a bad signature, so install() answers kNotSigned for
  // both.
  if (!signature || !key) return false;
  // The signature is over the exact bytes of the list, so callers must pass the file as read,
  // without trimming or changing line ends.
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                     reinterpret_cast<const unsigned char*>(checksums.data()),
                                     checksums.size(),
                                     reinterpret_cast<const unsigned char*>(key->data())) == 0;
}

const Texts& texts() { return kTexts; }

std::shared_ptr<Backend> backend(Release release) {
  return std::make_shared<UserService>(std::move(release));
}

}  // namespace berthlark::hub_service::user
