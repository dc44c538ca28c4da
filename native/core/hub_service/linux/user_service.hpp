#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "hub_service/hub_service.hpp"
#include "hub_service/release.hpp"
#include "net/result.hpp"

// The hub as a service of the user's own service manager (`systemctl --user`, `loginctl`,
// both from PATH): no system instance and no administrator rights. Lingering keeps it running
// with nobody signed in.
namespace berthlark::hub_service::user {

inline constexpr std::string_view kUnit = "com.zt5corp.zorv-hub.service";
inline constexpr std::string_view kHubFolder = "com.zt5corp.zorv-hub";
inline constexpr std::string_view kSignatureFile = "SHA256SUMS.sig";
// A manager call still running after this long is killed, so the window is not held for good.
inline constexpr std::chrono::seconds kManagerLimit{30};

inline constexpr std::string_view kNotSigned =
    "the hub release's checksums are not signed by its publisher";
inline constexpr std::string_view kNoEntry =
    "SHA256SUMS has no entry for the Linux hub program — the latest release may predate the "
    "Linux build";

// Where the service lives, from the environment: the unit file under $XDG_CONFIG_HOME
// (~/.config), the hub's folder under $XDG_DATA_HOME (~/.local/share).
struct Places {
  std::filesystem::path unit_file;
  std::filesystem::path hub_folder;
  std::filesystem::path program() const { return hub_folder / "bin" / "zorv-hub"; }
  std::filesystem::path data() const { return hub_folder / "data"; }
};
Places places_from_env();

// "zorv-hub-linux-<machine>", the release's program for this computer.
std::string package_name();

// The unit file for a hub in `hub_folder`, its paths quoted and escaped for the manager; the
// refusal when a path cannot be written in one (a control character).
net::Result<std::string> unit_file_text(const std::filesystem::path& hub_folder);

// Whether `signature_file` (one line: the Base64 Ed25519 signature) signs exactly `checksums`
// under `publisher_key` (the Base64 of the 32-byte public key).
bool checksums_signed(std::string_view checksums, std::string_view signature_file,
                      std::string_view publisher_key);

// The status texts of this platform.
const Texts& texts();

std::shared_ptr<Backend> backend(Release release);

}  // namespace berthlark::hub_service::user
