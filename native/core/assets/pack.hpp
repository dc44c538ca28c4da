#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assets.hpp"

// Build-time half of the asset table: reads a front-end build folder and writes the sources
// that embed it (used by native/tools/pack_assets and by the tests).
namespace berthlark::assets {

struct PackedFile {
  std::string path;                      // "/" + path relative to the folder, "/" separators
  std::vector<std::uint8_t> compressed;  // brotli
  std::size_t raw_size = 0;
  std::string script_hash;  // "'sha256-<Base64>'" for scripts, else empty
};

struct PackedTable {
  std::vector<PackedFile> files;  // sorted by path
};

// True for the files that are served as scripts (".js" and ".mjs") and so need a hash.
bool is_script(std::string_view path);

// "'sha256-<Base64 of the SHA-256 of bytes>'", a content security policy source.
std::string script_hash(std::string_view bytes);

// Every regular file below `dir`, compressed at brotli `quality` (0 to 11). Throws
// std::runtime_error when the folder or a file cannot be read.
PackedTable pack_directory(const std::filesystem::path& dir, int quality = 11);

// The hashes of the table's scripts, in path order.
std::vector<std::string> script_hashes(const PackedTable& table);

// Entries pointing into `table` (which must outlive them), for serving it without embedding.
std::vector<Asset> asset_entries(const PackedTable& table);

// Writes assets.bin (the compressed files back to back), assets_blob.S (which embeds it with
// .incbin) and assets_index.cpp (the table behind embedded()) into `out_dir`.
void write_sources(const PackedTable& table, const std::filesystem::path& out_dir);

}  // namespace berthlark::assets
