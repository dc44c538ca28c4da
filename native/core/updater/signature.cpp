/*
 * Decides whether a package may be installed, in stages that each return their own message on
 * failure. The key and signature texts are split into lines and decoded, then the key id, the
 * package signature, the comment's signature and the version are checked in that order. The
 * version is read from the comment only after the comment's own signature holds, so the order must
 * stay. The strict Base64 decoder also serves the updater's outer decoding of both texts.
 */
#include "updater/signature.hpp"

#include <sodium.h>

#include <array>
#include <vector>

namespace berthlark::updater {

namespace {

constexpr std::size_t kKeyIdBytes = 8;
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The text's lines without their "\n" (a final line break ends the last line; a "\r" before
// it is part of the line, so a file with CR LF endings fails the checks that follow).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    if (eol == std::string_view::npos) {
      out.push_back(text);
      break;
    }
    out.push_back(text.substr(0, eol));
    text.remove_prefix(eol + 1);
  }
  return out;
}

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  // Four characters give at most three bytes; padding makes len smaller, and the string is cut to
  // it below.
  std::string out(text.size() / 4 * 3, '\0');
  std::size_t len = 0;
  // Given an end pointer, libsodium may stop at a foreign character without reporting an error, so
  // success also requires that the whole text was consumed.
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  // Canonical only: the same bytes must encode back to the same text.
  std::string again(sodium_base64_ENCODED_LEN(len, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(again.data(), again.size(), bytes(out), len, sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the terminating NUL, which has to go before the comparison.
  again.resize(again.size() - 1);
  if (again != text) return std::nullopt;
  return out;
}

std::optional<std::string> verify_package(std::string_view public_key, std::string_view signature,
                                          std::string_view package,
                                          std::string_view expected_version) {
  // A return of 1 means libsodium was already initialised; only a negative value is a failure.
  if (sodium_init() < 0) return "The signature check cannot start.";

  const auto key_lines = lines_of(public_key);
  if (key_lines.size() != 2 || !key_lines[0].starts_with(kUntrusted)) {
    return "The update key is malformed.";
  }
  const auto key = base64_decode(key_lines[1]);
  // 2 + 8 + 32 = 42 bytes. The size is tested first, so the fixed offsets below stay in range.
  if (!key || key->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES ||
      key->substr(0, 2) != "Ed") {
    return "The update key is malformed.";
  }
  // Both views point into the decoded key, which must outlive them.
  const std::string_view key_id = std::string_view(*key).substr(2, kKeyIdBytes);
  const std::string_view pk = std::string_view(*key).substr(2 + kKeyIdBytes);

  const auto sig_lines = lines_of(signature);
  if (sig_lines.size() != 4 || !sig_lines[0].starts_with(kUntrusted) ||
      !sig_lines[2].starts_with(kTrusted)) {
    return "The update signature is malformed.";
  }
  const auto sig = base64_decode(sig_lines[1]);
  const auto global = base64_decode(sig_lines[3]);
  // 2 + 8 + 64 = 74 bytes for the package signature, and a bare 64 for the one over the comment.
  if (!sig || sig->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES) {
    return "The update signature is malformed.";
  }
  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") return "The update signature is malformed.";
  // The id only gives a mismatched key a clearer message; the proof is in the signature checks
  // that follow.
  if (std::string_view(*sig).substr(2, kKeyIdBytes) != key_id) {
    return "The update is signed with another key than this build trusts.";
  }
  const std::string_view sig_bytes = std::string_view(*sig).substr(2 + kKeyIdBytes);

  // The verify function returns 0 for a match, so any other value is bad.
  int bad;
  if (algorithm == "ED") {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes(package), package.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(bytes(sig_bytes), hash.data(), hash.size(), bytes(pk));
  } else {
    bad = crypto_sign_verify_detached(bytes(sig_bytes), bytes(package), package.size(), bytes(pk));
  }
  if (bad) return "The update package does not match its signature.";

  const std::string_view comment = sig_lines[2].substr(kTrusted.size());
  // Joining the signature bytes and the comment ties the two together: a comment taken from
  // another signature file fails here.
  std::string signed_text(sig_bytes);
  signed_text.append(comment);
  if (crypto_sign_verify_detached(bytes(*global), bytes(signed_text), signed_text.size(),
                                  bytes(pk))) {
    return "The update signature's trusted comment does not verify.";
  }

  // The signed version: so an older genuine package cannot pass for the announced one.
  std::optional<std::string_view> version;
  // Walks the tab-separated fields: "timestamp:1", a tab and "version:1.2.3" give "1.2.3". If the
  // field occurs twice, the last one counts.
  for (std::string_view rest = comment; !rest.empty();) {
    std::size_t tab = rest.find('\t');
    std::string_view field = rest.substr(0, tab);
    if (field.starts_with("version:")) version = field.substr(8);
    if (tab == std::string_view::npos) break;
    rest.remove_prefix(tab + 1);
  }
  if (!version) return "The update signature names no version.";
  // An exact text comparison: a signed "v1.2.3" does not match "1.2.3".
  if (*version != expected_version) {
    return "The update package is signed for version " + std::string(*version) + ", not " +
           std::string(expected_version) + ".";
  }
  return std::nullopt;
}

}  // namespace berthlark::updater
