// The launchd backend of the hub service manager. Not built on Linux (the core's build leaves
// out every macos/ folder); the macOS build compiles it with the core.
#include "hub_service/macos/launchd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "hub_service/child.hpp"
#include "hub_service/listings.hpp"
#include "text/utf8.hpp"

namespace berthlark::hub_service::launchd {

namespace {

const Texts kTexts{
    "Off also stops the hub. macOS will not keep a disabled service loaded, so it stays stopped "
    "— and cannot be started — until you switch this back on.",
    "Stop the hub first, with the button above. On macOS switching this off also stops it, and a "
    "running hub must not be stopped by a settings change.",
    "Switch on “Start the hub with this computer” first — macOS will not load a disabled "
    "service, so starting it is not possible while that is off.",
    "The hub installer is open — finish it there, then come back; this page updates itself.",
    true,
};

constexpr std::string_view kNoEntry =
    "SHA256SUMS has no entry for the macOS pkg — the latest release may predate the pkg build";

ChildRun run(std::vector<std::string> argv) { return run_child(argv); }

class Launchd final : public Backend {
 public:
  explicit Launchd(Release release) : release_(std::move(release)) {}

  const Texts& texts() const override { return kTexts; }

  bool installed() override {
    struct stat st {};
    return ::stat(std::string(kDaemonPlist).c_str(), &st) == 0;
  }

  bool auto_start() override {
    ChildRun listing = run({std::string(kLaunchctl), "print-disabled", "system"});
    if (!listing.succeeded()) return true;
    return parse_print_disabled(text::to_valid_utf8(listing.out), kLabel);
  }

  Done install() override {
    auto folder = private_install_folder();
    if (!folder) return folder.error();
    for (std::string_view name : {kChecksumFile, kPackage}) {
      if (auto failure = download(release_, name, folder.value())) return failure;
    }
    auto sums = read_file(folder.value() / kChecksumFile);
    if (!sums) return sums.error();
    auto expected = expected_digest(sums.value(), kPackage);
    if (!expected) return std::string(kNoEntry);
    const std::string package = (folder.value() / kPackage).string();
    int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::string(std::strerror(errno));
    auto digest = sha256_hex(fd);
    ::close(fd);
    if (!digest) return digest.error();
    if (digest.value() != *expected) return digest_mismatch(digest.value());

    ChildRun check = run({std::string(kPkgutil), "--check-signature", package});
    if (check.cannot_start) return *check.cannot_start;
    PackageSignature signature = parse_pkgutil_signature(text::to_valid_utf8(check.out));
    if (check.exit_status != 0 || signature.identity != release_.publisher) {
      std::string found = check.exit_status == 0 && signature.identity ? *signature.identity
                          : !signature.status.empty()                  ? signature.status
                                                                       : check.err_text();
      return "the hub installer is not signed by its publisher: " + found;
    }
    // The installer takes it from here; its exit status says nothing about the installation.
    ChildRun opened = run({std::string(kOpen), package});
    if (opened.cannot_start) return *opened.cannot_start;
    return std::nullopt;
  }

  Done start() override { return run_admin(kStartScript, "start the hub service"); }
  Done stop() override { return run_admin(kStopScript, "stop the hub service"); }
  Done remove() override { return run_admin(kRemoveScript, "remove the hub service"); }
  Done set_auto_start(bool enabled) override {
    return run_admin(enabled ? kEnableScript : kDisableScript,
                     "change the hub service's auto-start");
  }

 private:
  Release release_;
};

}  // namespace

Done run_admin(std::string_view script, std::string_view reason) {
  const std::string command =
      "do shell script \"" + escape_applescript(script) + "\" with administrator privileges";
  // No limit: the prompt waits for the user.
  ChildRun admin = run({std::string(kOsascript), "-e", command});
  const std::string prefix = "Could not " + std::string(reason) + ": ";
  if (admin.cannot_start) return prefix + *admin.cannot_start;
  if (admin.exit_status != 0) return prefix + admin.err_text();
  return std::nullopt;
}

std::shared_ptr<Backend> backend(Release release) {
  return std::make_shared<Launchd>(std::move(release));
}

}  // namespace berthlark::hub_service::launchd
