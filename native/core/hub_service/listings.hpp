#pragma once
#include <optional>
#include <string>
#include <string_view>

// The texts the hub service manager reads and writes for system programs: an AppleScript string,
// the launchd listing of disabled services, a release's checksum file, the package-signature
// check's listing. Pure functions, shared by every platform.
namespace berthlark::hub_service {

// `script` as the inside of an AppleScript string literal: every backslash doubled first, then
// every double quote preceded by a backslash.
std::string escape_applescript(std::string_view script);

// Whether `label` starts with the computer according to `launchctl print-disabled` output: the
// first line naming it ("label" => value, quotes optional) decides; "true" and "disabled" give
// false, any other value true. No line for the label gives true.
bool parse_print_disabled(std::string_view listing, std::string_view label);

// The first line of a checksum file (its line end, "\n" or "\r\n", dropped) that is at least 18
// bytes long and ends with `file_name`; nullopt when none does.
std::optional<std::string_view> find_checksum_line(std::string_view text,
                                                   std::string_view file_name);

// The first white-space-separated word of `text`; empty when there is none.
std::string_view first_word(std::string_view text);

// What `pkgutil --check-signature` says of a package: its "Status:" line (trimmed) and the
// first entry of its certificate chain (after "1. "), when it lists them.
struct PackageSignature {
  std::string status;
  std::optional<std::string> identity;
};
PackageSignature parse_pkgutil_signature(std::string_view listing);

}  // namespace berthlark::hub_service
