#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// A blocking download of one file over https, for the program's own downloads (the hub
// release); the page's fetch is the engine of http_fetch.hpp. Same trust store, https on every
// hop (redirects included), a size and a time limit.
namespace berthlark::http_fetch {

struct DownloadLimits {
  std::uint64_t max_bytes = 512ull * 1024 * 1024;
  std::chrono::milliseconds max_time = std::chrono::seconds(120);
};

// GETs `url` into `dest`: written under a temporary name beside it and renamed over it once
// complete, so `dest` is either the old file or the whole new one. An HTTP error status is a
// failure. nullopt when done; else what went wrong.
std::optional<std::string> download_file(const std::string& url, const std::filesystem::path& dest,
                                         const DownloadLimits& limits = {});

}  // namespace berthlark::http_fetch
