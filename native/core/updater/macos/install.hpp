#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// macOS: the package is the app bundle as a gzip'd tar archive. Written for the macOS build;
// not built here.
namespace berthlark::updater::macos_install {

// `executable` is the running program inside "<X>.app/Contents/MacOS/"; the archive is unpacked
// into a new folder beside the bundle and swapped in for it in one exchange, after which the
// old bundle is removed. On failure the new folder goes and the old bundle stays as it was.
std::optional<std::string> replace_bundle(const std::filesystem::path& executable,
                                          std::string_view package);

}  // namespace berthlark::updater::macos_install
