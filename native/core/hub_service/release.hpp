#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "net/result.hpp"

// Fetching and checking a hub release, the same on every platform: a private folder to put it
// in, the downloads (https on every hop, in the program), the checksum file's entry and the
// SHA-256 of what came.
namespace berthlark::hub_service {

inline constexpr std::string_view kInstallFolder = "zorv-hub-install";
inline constexpr std::string_view kChecksumFile = "SHA256SUMS";

// Where a release is and whose it is: the download base (https, no trailing "/") and the
// publisher (the checksum file's Ed25519 key on Linux, the installer's signing identity on
// macOS).
struct Release {
  std::string download_base;
  std::string publisher;
};

// `zorv-hub-install` in the system's temporary directory, made 0700 when missing. One that
// exists must be a folder itself (not a link), owned by this user and writable by no one else;
// nothing else can then swap a checked file before it is used.
net::Result<std::filesystem::path> private_install_folder();

// "<base>/<name>" into `folder`/<name> (written under a temporary name and renamed, so an old
// copy is replaced whole). The failure text is "download failed: <url>".
std::optional<std::string> download(const Release& release, std::string_view name,
                                    const std::filesystem::path& folder);

// The whole file as bytes; the system's text when it cannot be read.
net::Result<std::string> read_file(const std::filesystem::path& path);

// The SHA-256 of everything `fd` reads from where it stands, as lower-case hex.
net::Result<std::string> sha256_hex(int fd);

// The digest `file_name`'s line of the checksum text gives, or nullopt when it has no line.
std::optional<std::string> expected_digest(std::string_view checksums, std::string_view file_name);

// The refusal of a download whose digest is not the expected one.
std::string digest_mismatch(std::string_view computed);

}  // namespace berthlark::hub_service
