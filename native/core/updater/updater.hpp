#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "ipc/registry.hpp"

// The self-update plug-in: `check` reads the update manifest from the deployment's endpoints,
// `download_and_install` fetches the announced package into memory, verifies its signature
// and only then hands it to the platform's installer. Nothing unverified reaches the disk, and
// nothing older than the running version is installed.
namespace berthlark::updater {

constexpr std::string_view kProgressEvent = "updater://progress";
constexpr std::uint64_t kMaxManifestBytes = 1024 * 1024;
constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;

// x.y.z after trimming and dropping one leading "v" or "V"; nullopt for any other form.
using Version = std::array<std::uint64_t, 3>;
std::optional<Version> parse_version(std::string_view text);
std::string to_string(const Version& v);

// The manifest fields the plug-in reads.
struct Platform {
  std::string url;
  std::optional<std::string> signature;  // Base64 of the signature file's text
};
struct Manifest {
  Version version{};
  std::string notes;
  std::optional<std::string> pub_date;
  std::vector<std::pair<std::string, Platform>> platforms;  // by "linux-x86_64", ...
};
// The manifest, or the failure text the check answers with.
struct ParsedManifest {
  std::optional<Manifest> manifest;
  std::string error;
};
ParsedManifest parse_manifest(std::string_view json_text);

// Writes the verified package in place of the installed program; nullopt when done.
using Installer = std::function<std::optional<std::string>(std::string_view package)>;

struct Options {
  bool active = true;
  std::vector<std::string> endpoints;
  std::string pubkey;           // Base64 of the public key's two-line text
  std::string current_version;  // the running version, x.y.z
  std::string platform;         // this build's manifest key, "linux-x86_64"
  Installer install;
};

// The deployment's settings with this build's version and platform; the installer is the
// composition root's to add (the platform backends live outside the core).
Options options_for(const config::Deployment& deployment);

// check and download_and_install, named without the "plugin:updater|" prefix; download and
// install stay the registry's "not built" answers (the page uses neither).
std::vector<ipc::Command> commands(Options options);

// Adds the commands to `registry` as "plugin:updater|<command>".
void install(ipc::Registry& registry, Options options);

}  // namespace berthlark::updater
