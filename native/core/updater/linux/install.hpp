#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace berthlark::updater::linux_install {

// Replaces the executable `target` with `package`: a new file beside it (O_EXCL, 0700), its
// bytes synced, made 0755 and renamed over the target, then the folder synced. On any failure
// the new file is removed and the target is left as it was. nullopt when done.
std::optional<std::string> replace_executable(const std::filesystem::path& target,
                                              std::string_view package);

}  // namespace berthlark::updater::linux_install
