#pragma once
#include <optional>
#include <string>
#include <string_view>

// The check an update package passes before a byte of it is written: a detached Ed25519
// signature file over the package, under the deployment's public key, with a signed trusted
// comment that names the version being installed.
namespace berthlark::updater {

// Strict Base64 (standard alphabet, padded, canonical); nullopt for anything else.
std::optional<std::string> base64_decode(std::string_view text);

// `public_key`: the key's two-line text ("untrusted comment: ..." and Base64 of "Ed", an 8-byte
// key id and a 32-byte key). `signature`: the signature file's text (an untrusted comment,
// Base64 of "ED" or "Ed", the key id and 64 signature bytes, "trusted comment: ...", Base64 of
// the 64-byte signature over the signature bytes and the trusted comment's text). "ED" signs
// the package's BLAKE2b-512, "Ed" the package itself. The trusted comment must carry the
// tab-separated field "version:<expected_version>". nullopt when all of it holds; else why not.
std::optional<std::string> verify_package(std::string_view public_key, std::string_view signature,
                                          std::string_view package,
                                          std::string_view expected_version);

}  // namespace berthlark::updater
