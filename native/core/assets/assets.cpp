/*
 * Serves packed front-end files from a table: find() maps a request path to its entry,
 * decompress() expands that entry with brotli, and mime_type() names a type from the file's
 * extension. Nothing is cached, so each decompress() call does the full work again.
 */
#include "assets/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <stdexcept>
#include <utility>

#include "text/ascii.hpp"

namespace berthlark::assets {

const Asset* find(const AssetTable& table, std::string_view request_path) {
  // Query and fragment are cut first, so "/app.js?v=2" looks up "/app.js". The match is exact and
  // case-sensitive, and nullptr means no such entry.
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path == "/") path = "/index.html";
  for (const auto& asset : table.entries) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::string decompress(const Asset& asset) {
  std::string out(asset.raw_size, '\0');
  // In: the room available; out: the bytes written. A file longer than raw_size fails in brotli, a
  // shorter one is caught by the second test.
  std::size_t out_size = out.size();
  // The table records each file's size, so one call with an exact buffer suffices; a
  // mismatch means the table is damaged.
  if (BrotliDecoderDecompress(asset.size, asset.data, &out_size,
                              reinterpret_cast<std::uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != asset.raw_size) {
    throw std::runtime_error("packed asset " + std::string(asset.path) + " does not decompress");
  }
  return out;
}

// pack.cpp compares these strings to choose the compression mode and to decide which files get a
// script hash, so changing one changes the packing too.
std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kTypes{{
      {"html", "text/html"},        {"htm", "text/html"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},          {"json", "application/json"},
      {"map", "application/json"},  {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},     {"png", "image/png"},
      {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},       {"gif", "image/gif"},
      {"avif", "image/avif"},       {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},      {"woff", "font/woff"},
      {"ttf", "font/ttf"},          {"otf", "font/otf"},
      {"wasm", "application/wasm"}, {"txt", "text/plain"},
      {"xml", "application/xml"},   {"pbf", "application/x-protobuf"},
      {"mp3", "audio/mpeg"},        {"wav", "audio/wav"},
  }};
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Only the last path segment counts: "/v1.2/readme" has no extension, and "/IMG.PNG" matches
  // "png" after lower-casing.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
  const std::string ext = text::to_lower(name.substr(dot + 1));
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace berthlark::assets
